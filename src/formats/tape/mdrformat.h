// Microdrive cartridge images (".mdr" of 137923 bytes): 254 sectors from which the
// stored files are rebuilt.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int64_t kMdrCartridgeSize = 137923;

// True on success; fails only when the cartridge cannot be read.
bool LoadMdrFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                 int64_t fileSize);

}  // namespace kv
