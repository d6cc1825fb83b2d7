#include "formats/disk/trdimage.h"

namespace kv {
int ReadTrdFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t, IProgress*) { return 2; }
int ReadSclFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t, IProgress*) { return 2; }
int ReadHobetaFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t, int, const std::string&) { return 2; }
}  // namespace kv
