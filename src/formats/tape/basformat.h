// BASin files: code and data files (".bsc", ".bsd": a tape header followed by the
// data) and BASIC program text (".bas"), which the tokenizer turns into a program
// as the Spectrum stores it.
#pragma once

#include <string>
#include <vector>

#include "model/SpectrumFile.h"

namespace kv {

// 0 or an error number.
int LoadBasinCode(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors, int64_t fileSize);
int LoadBasinData(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors, int64_t fileSize);

// errorText receives the first error message, empty on success. fileName is the
// file's name without its folder.
void LoadBasinText(const std::string& fileName, TSpectrumFile& file, TStream& stream, std::string& errorText,
                   bool showErrors, int64_t fileSize, const std::string& crcText);

// Writes the program lines for the numbered text lines to stream; false on failure.
bool TokenizeProgram(const std::vector<std::string>& lines, TMemoryStream& stream, int level);

}  // namespace kv
