// TR-DOS disk images (".trd"), SCL archives (".scl") and Hobeta files ($b, $c, $d).
#pragma once

#include <string>

#include "formats/disk/commondisks.h"

namespace kv {

// Results are codes of the shared disk message list (DiskMessage); 0 on success.
int ReadTrdFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);
int ReadSclFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);
// typeText: "$B", "$C" or "$D"; fileType the table row (25, 26 or 27).
int ReadHobetaFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                   int fileType, const std::string& typeText);

}  // namespace kv
