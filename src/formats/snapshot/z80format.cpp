#include "formats/snapshot/z80format.h"

namespace kv {
std::string Z80Message(int) { return {}; }
int ReadZ80File(TSpectrumFile&, TStream&, bool, bool, const std::string&, int64_t) { return kZ80ReadError; }
int ReadZ80Version3(TSpectrumFile&, TStream&, bool) { return kZ80ReadError; }
int ReadZ80Version2(TSpectrumFile&, TStream&, bool) { return kZ80ReadError; }
int64_t Z80CountDecoded(const uint8_t*, size_t, bool) { return 0; }
void Z80Decode(const uint8_t*, size_t, bool, uint8_t*, size_t) {}
}  // namespace kv
