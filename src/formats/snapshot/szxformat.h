// Spectaculator snapshots (".szx"): an 8-byte header and a sequence of tagged blocks,
// some of them zlib-compressed.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

// True on success; shows no messages.
// skipInfo leaves out the payload lines of the blocks that only describe the machine.
bool ReadSzxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize,
                 IProgress* progress, bool skipInfo = false);

}  // namespace kv
