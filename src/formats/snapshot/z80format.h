// Z80 snapshots (".z80"): three header versions, run-length compressed memory, the
// hardware table with its paging models.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int kZ80ReadError = 1;
constexpr int kZ80UnexpectedEnd = 2;
constexpr int kZ80UnpackError = 3;
constexpr int kZ80DecodeError = 4;
constexpr int kZ80PagesDoNotMatch = 5;

std::string Z80Message(int code);

// Adds the file-type lines for type 4, then tries the version 3, 2 and 1 readers,
// rewinding before each; the result is that of the last attempt (0 success).
// stopWhenComplete stops reading pages once the hardware's page set is complete.
int ReadZ80File(TSpectrumFile& file, TStream& stream, bool showErrors, bool stopWhenComplete,
                const std::string& crcText, int64_t fileSize);

// The version 3 and version 2 readers, as the SLT reader uses them.
int ReadZ80Version3(TSpectrumFile& file, TStream& stream, bool stopWhenComplete);
int ReadZ80Version2(TSpectrumFile& file, TStream& stream, bool stopWhenComplete);

// The run-length scheme: the decoded length of length bytes, and the decoding into
// output (never beyond outputSize). With stopAtEndMarker, 00 ED ED 00 ends the data.
int64_t Z80CountDecoded(const uint8_t* data, size_t length, bool stopAtEndMarker);
void Z80Decode(const uint8_t* data, size_t length, bool stopAtEndMarker, uint8_t* output, size_t outputSize);

}  // namespace kv
