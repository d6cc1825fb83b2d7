#include "formats/tape/tzxformat.h"

namespace kv {
std::string TzxErrorMessage(int) { return {}; }
int LoadTzxFile(TSpectrumFile&, TStream&, const std::string&, std::vector<std::string>*, IProgress*, bool, bool, int64_t) { return kTzxReadError; }
std::string ArchiveInfoName(int) { return {}; }
std::string ArchiveInfoProperty(int) { return {}; }
}  // namespace kv
