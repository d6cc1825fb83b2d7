// The commands of kestrelview-cli that need only the readers: info, crc, types,
// extract, list and thumb. Plain C++ on the core library, so that the lean tool runs them
// without starting Qt; archive entries (ARCHIVE/ENTRY) are read through a reader the
// full tool sets.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace kv::cli {

// Reads the bytes of ARCHIVE/ENTRY. False (why says why) when path names no readable
// entry of an archive; also false, with why empty, when path is not of that form.
using TArchiveEntryReader = bool (*)(const std::string& path, std::string& bytes, std::string& entry,
                                     std::string& why);
// Without a reader, every path is a plain file.
void SetArchiveEntryReader(TArchiveEntryReader reader);

int CmdInfo(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdCrc(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdTypes(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdExtract(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdList(const Arguments& a, std::ostream& out, std::ostream& err);
// Pictures of image files (BMP, GIF, JPEG, PNG) need the image decoder set.
int CmdThumb(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace kv::cli
