#include "formats/tape/mdrformat.h"

namespace kv {
bool LoadMdrFile(TSpectrumFile&, TStream&, const std::string&, IProgress*, int64_t) { return false; }
}  // namespace kv
