#include "formats/disk/mgtimage.h"

namespace kv {
int ReadMgtFile(TMgtLayout, TSpectrumFile&, TStream&, bool, const std::string&, int64_t, IProgress*) { return 2; }
}  // namespace kv
