#include "formats/tape/basformat.h"

namespace kv {
int LoadBasinCode(TSpectrumFile&, TStream&, const std::string&, bool, int64_t) { return 1; }
int LoadBasinData(TSpectrumFile&, TStream&, const std::string&, bool, int64_t) { return 1; }
void LoadBasinText(const std::string&, TSpectrumFile&, TStream&, std::string& errorText, bool, int64_t,
                   const std::string&) {
  errorText = "not read";
}
bool TokenizeProgram(const std::vector<std::string>&, TMemoryStream&, int) { return false; }
}  // namespace kv
