// +3 and CPC disk images (".dsk"): standard and extended containers.
#pragma once

#include <string>

#include "formats/disk/commondisks.h"

namespace kv {

// A code of the shared disk message list (DiskMessage); 0 on success.
int ReadDskFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);

}  // namespace kv
