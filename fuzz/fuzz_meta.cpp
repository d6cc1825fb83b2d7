// The meta file reader, and the writer's round trip: whatever the reader accepts and
// the writer can write must read back into the same records and data.
#include <cstdlib>

#include "FuzzSupport.h"
#include "formats/tape/metaformat.h"
#include "model/Loader.h"
#include "model/ReaderOptions.h"
#include "model/SpectrumFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Seeds: every sample that loads, written as a meta file.
  kvfuzz::MakeSeeds([](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    kv::TSpectrumFile file;
    kv::TBufferStream in(bytes.data(), bytes.size());
    if (file.LoadFromStream(in, path.filename().string(), static_cast<int64_t>(bytes.size()), 0) == 0)
      return std::vector<uint8_t>();
    file.SplitAll(true);
    kv::TMemoryStream out;
    if (kv::WriteMetaFile(file, out, true, nullptr) != 0) return std::vector<uint8_t>();
    return out.TakeBytes();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::TSpectrumFile file;
  kv::TBufferStream in(data, size);
  if (kv::LoadMetaFile(file, in, "", nullptr, false, static_cast<int64_t>(size)) != 0) return 0;
  kv::TMemoryStream written;
  if (kv::WriteMetaFile(file, written, true, nullptr) != 0) return 0;
  kv::TSpectrumFile again;
  kv::TBufferStream back(written.Bytes());
  if (kv::LoadMetaFile(again, back, "", nullptr, false, written.Size()) != 0) std::abort();
  if (again.BlockCount() != file.BlockCount()) std::abort();
  for (int i = 0; i < file.BlockCount(); ++i) {
    if (again.BlockRecord(i) != file.BlockRecord(i)) std::abort();
    if (file.BlockLength(i) > 0 && (!again.BlockData(i) || !file.BlockData(i) || *again.BlockData(i) != *file.BlockData(i)))
      std::abort();
  }
  // Restructuring what was read must not break either.
  file.SplitAll(true);
  return 0;
}
