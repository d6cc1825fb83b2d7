// Perfect tape files (".pzx"): the tape signal as pulses and bit-encoded data
// blocks, shown either as raw blocks or with the standard and turbo loader signals
// turned into ordinary tape blocks.
#pragma once

#include <string>
#include <vector>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int kPzxMissingVersion = 4;
constexpr int kPzxUnsupportedVersion = 5;
constexpr int kPzxBadPause = 6;
constexpr int kPzxBadStop = 7;
constexpr int kPzxBadPulses = 8;
constexpr int kPzxInternalError = 9;
constexpr int kPzxBadDataHeader = 10;

std::string PzxErrorMessage(int code);

// interpret: recognise standard and turbo loader signals (the loader's ReaderOption1).
// infoList, when given, receives the property name and the value + code 1 of each
// text of the PZXT header that names a game property.
// skipInfo leaves out the lines that only describe the tape signal.
int LoadPzxFile(bool interpret, TSpectrumFile& file, TStream& stream, std::vector<std::string>* infoList,
                IProgress* progress, bool showErrors, int64_t fileSize, const std::string& crcText,
                bool skipInfo = false);

}  // namespace kv
