// The meta file reader, and the writer's round trip: whatever the reader accepts and
// the writer can write must read back into the same records and data.
#include <cstdlib>

#include "FuzzSupport.h"
#include "formats/Loader.h"
#include "model/MetaFile.h"
#include "model/SpectrumFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Seeds: every sample that loads, written as a meta file.
  kvfuzz::MakeSeeds([](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    kv::TSpectrumFile file;
    kv::TBufferStream in(bytes.data(), bytes.size());
    if (LoadSpectrumFile(file, in, path.filename().string(), static_cast<int64_t>(bytes.size()), 0) == 0)
      return std::vector<uint8_t>();
    file.SplitAll(true);
    kv::TMemoryStream out;
    if (kv::WriteMetaFile(file, out, true, nullptr) != 0) return std::vector<uint8_t>();
    return out.TakeBytes();
  });
  return 0;
}

namespace {

// Writes a file object as a meta file and reads it back; false when it cannot be written.
bool RoundTrip(const kv::TSpectrumFile& file, kv::TSpectrumFile& again) {
  kv::TMemoryStream written;
  if (kv::WriteMetaFile(file, written, true, nullptr) != 0) return false;
  kv::TBufferStream back(written.Bytes());
  if (kv::LoadMetaFile(again, back, "", nullptr, false, written.Size()) != 0) std::abort();
  return true;
}

bool SameBlocks(const kv::TSpectrumFile& a, const kv::TSpectrumFile& b, bool sameRecords) {
  if (a.BlockCount() != b.BlockCount()) return false;
  for (int i = 0; i < a.BlockCount(); ++i) {
    if (a.BlockKind(i) != b.BlockKind(i)) return false;
    if (sameRecords && a.BlockRecord(i) != b.BlockRecord(i)) return false;
    if (a.BlockLength(i) > 0 && (!a.BlockData(i) || !b.BlockData(i) || *a.BlockData(i) != *b.BlockData(i)))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TSpectrumFile file;
  kv::TBufferStream in(data, size);
  if (kv::LoadMetaFile(file, in, "", nullptr, false, static_cast<int64_t>(size)) != 0) return 0;
  // A file read from outside keeps its values as written (hex digits in either case);
  // written out they take the model's own form. So the first round trip keeps the
  // blocks and their data, and from then on the records stay exactly the same.
  kv::TSpectrumFile again, third;
  if (!RoundTrip(file, again)) return 0;
  if (!SameBlocks(file, again, false)) std::abort();
  if (!RoundTrip(again, third) || !SameBlocks(again, third, true)) std::abort();
  // Restructuring what was read must not break either.
  file.SplitAll(true);
  return 0;
}
