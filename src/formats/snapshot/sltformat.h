// Super level loader snapshots (".slt": a Z80 snapshot with level data), POKE files
// (".pok") and plain documents (".txt", ".asc" and the sibling editor's documents).
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

std::string SltMessage(int code);

int ReadSltFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);

// Always succeeds: malformed lines are ignored.
bool ReadPokeFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize);

// fileType 14 (text), 53, 54 or 56 (documents); true when the whole stream was read.
bool ReadDocumentFile(TSpectrumFile& file, TStream& stream, int fileType, const std::string& crcText,
                      int64_t fileSize);

}  // namespace kv
