// The meta file (".tmb"): a stored block list of the file model itself, with every
// block's kind, values, data, pause, entry grouping and picture settings. A group
// of tape blocks is packed into a metablock whose data is a complete meta file.
#pragma once

#include <string>
#include <string_view>

#include "model/SpectrumFile.h"

namespace kv {

// Reader errors.
constexpr int kMetaTruncated = 2;    // the file ends inside the header or a record
constexpr int kMetaShortRead = 3;
constexpr int kMetaBadHeader = 4;
constexpr int kMetaBadBlock = 5;     // unknown kind, or values that do not fit the kind's format
// Writer errors.
constexpr int kMetaWriteFailed = 1;
constexpr int kMetaUnmatchedValues = 6;

constexpr int kMetaHeaderSize = 41;
constexpr int kMetaRecordHeaderSize = 34;
constexpr int kMetaVersion = 104;

// topLevel: loaded as a file of its own (adds the file-type and version lines);
// false when a metablock is unpacked.
int LoadMetaFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                 bool topLevel, int64_t fileSize);

// allBlocks false leaves out the version and file-info lines, and file-type lines
// other than the DSK container lines.
int WriteMetaFile(const TSpectrumFile& file, TStream& stream, bool allBlocks, IProgress* progress);

// Renders values (joined by kValueSeparator) into format: "d" conversions take
// digits only, "x" hexadecimal digits only, "s" any text; no width or precision is
// applied. False when a value is missing, does not fit, or is left over.
bool FormatFromValues(std::string_view values, std::string_view format, std::string& text);

// A description of an error number, for logs and the command-line tool (the program
// itself shows no message for meta file errors).
std::string MetaErrorDescription(int code);

std::string HundredthsToText(int n);
int TextToHundredths(std::string_view text);

}  // namespace kv
