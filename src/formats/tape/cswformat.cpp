#include "formats/tape/cswformat.h"

namespace kv {
std::string CswErrorMessage(int) { return {}; }
int DecodeCsw(TStream&, int64_t, int, int64_t& pulses, TDataPtr&, uint64_t) { pulses = 0; return kCswReadError; }
uint64_t CswMaxBytesForPulses(int64_t) { return 0; }
int LoadCswFile(TSpectrumFile&, TStream&, const std::string&, bool, int64_t) { return kCswReadError; }
}  // namespace kv
