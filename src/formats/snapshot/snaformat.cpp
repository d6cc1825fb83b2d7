#include "formats/snapshot/snaformat.h"

namespace kv {
std::string SnaMessage(int) { return {}; }
std::string SpMessage(int) { return {}; }
std::string SnxMessage(int) { return {}; }
std::string SemMessage(int) { return {}; }
std::string SimpleSnapshotMessage(int) { return {}; }
int ReadSnaFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadSpFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadZxFile(TSpectrumFile&, TStream&, const std::string&, int64_t) { return 1; }
int ReadSnxFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadSemFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadSitFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadSnpFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadAchFile(TSpectrumFile&, TStream&, bool, const std::string&, int64_t) { return 1; }
int ReadPrgFile(TSpectrumFile&, TStream&, const std::string&, int64_t) { return 1; }
int ReadRawFile(TSpectrumFile&, TStream&, const std::string&, int64_t) { return 1; }
}  // namespace kv
