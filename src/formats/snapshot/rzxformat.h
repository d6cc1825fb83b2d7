// RZX input recordings (".rzx"): a snapshot and the keypresses of a whole session. The
// container holds tagged blocks: who made it, the snapshot (usually zlib-compressed
// Z80 or SZX data), and the input recording, whose frames are counted, not decoded.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

// The creator and its version, the number of input frames, and the first embedded
// snapshot through its own reader (so that its screen makes the thumbnail). 0 on
// success, else the error code reported (RzxErrorDescription).
int ReadRzxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                bool skipInfo = false);
std::string RzxErrorDescription(int code);

}  // namespace kv
