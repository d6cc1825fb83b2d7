#include "formats/snapshot/sltformat.h"

namespace kv {
std::string SltMessage(int) { return {}; }
int ReadSltFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
bool ReadPokeFile(TSpectrumFile&, TStream&, const std::string&, int64_t) { return false; }
bool ReadDocumentFile(TSpectrumFile&, TStream&, int, const std::string&, int64_t) { return false; }
}  // namespace kv
