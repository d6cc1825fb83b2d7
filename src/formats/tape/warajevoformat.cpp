#include "formats/tape/warajevoformat.h"

namespace kv {
std::string WarajevoErrorDescription(int) { return {}; }
int LoadWarajevoFile(bool, TSpectrumFile&, TStream&, const std::string&, int64_t) { return kWarajevoBadHeader; }
bool UnpackWarajevo(const uint8_t*, size_t, int, int, TDataBuffer&) { return false; }
}  // namespace kv
