#include "formats/snapshot/szxformat.h"

namespace kv {
bool ReadSzxFile(TSpectrumFile&, TStream&, const std::string&, int64_t, IProgress*) { return false; }
}  // namespace kv
