#include "formats/disk/dskimage.h"

namespace kv {
int ReadDskFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t, IProgress*) { return 2; }
}  // namespace kv
