// +D / DISCiPLE disk images: ".mgt" and ".img" (the same disk, other track order).
#pragma once

#include <string>

#include "formats/disk/commondisks.h"

namespace kv {

enum class TMgtLayout { Mgt = 1, Img = 2 };

// A code of the shared disk message list (DiskMessage); 0 on success.
int ReadMgtFile(TMgtLayout layout, TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                int64_t fileSize, IProgress* progress);

}  // namespace kv
