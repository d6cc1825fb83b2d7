#include "formats/tape/pzxformat.h"

namespace kv {
std::string PzxErrorMessage(int) { return {}; }
int LoadPzxFile(bool, TSpectrumFile&, TStream&, std::vector<std::string>*, IProgress*, bool, int64_t, const std::string&) { return kPzxInternalError; }
}  // namespace kv
