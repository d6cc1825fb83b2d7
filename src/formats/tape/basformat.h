// BASin files: code and data files (".bsc", ".bsd": a tape header followed by the
// data) and BASIC program text (".bas"), which the tokenizer turns into a program
// as the Spectrum stores it.
#pragma once

#include <cstdint>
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
// A line starts with its number; a line without a number continues the line before
// it after a ":". level selects the keywords: 1 the 48K keywords, 2 also the 128K
// ones (SPECTRUM, PLAY), 3 and above the 48K keywords and those of the extended
// BASIC on codes 128-164.
bool TokenizeProgram(const std::vector<std::string>& lines, TMemoryStream& stream, int level);
// The same, also giving the message of a failure (a line number out of range, a line
// too long, a failed write).
bool TokenizeProgram(const std::vector<std::string>& lines, TMemoryStream& stream, int level, std::string& message);

// In the lines given to TokenizeProgram, this byte marks the byte after it as
// protected: it is copied as it is, never taken as a keyword, number, name or
// quote. The text reader marks the bytes of "\#" codes, of AT and TAB and every
// control character this way.
constexpr char kProtectedByteMark = '\x0F';

// The hidden five-byte form of a number as a program line or the variables area
// stores it: the short form for whole numbers from -65535 to 65535, otherwise
// exponent and mantissa. False when the value has no such form (too big, too small,
// not finite).
bool SpectrumNumberBytes(double value, uint8_t bytes[5]);

// Error numbers of the code and data file readers.
constexpr int kBasinUnexpectedEnd = 1;
constexpr int kBasinReadError = 2;
constexpr int kBasinLengthMismatch = 3;
constexpr int kBasinNotAnArray = 4;
std::string BasinErrorMessage(int code);

}  // namespace kv
