// Every reader through the loader, then the restructuring and the pictures, as the
// file list does for a thumbnail. Input: a file-type byte, an option byte, the file.
//   option bit 0: pad or cut the file to the size that the type's size rule looks for
//                 (819200 bytes for ".dsk", 137923 for ".mdr")
//   option bit 1: show the lines that describe the tape signal
//   option bit 2: the readers' first option off
#include <QImage>

#include "FuzzSupport.h"
#include "formats/picture/scrformat.h"
#include "model/FileTypes.h"
#include "model/Loader.h"
#include "model/ReaderOptions.h"
#include "model/SpectrumFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvfuzz::MakeSeeds([](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const int type = kv::FileTypeByExtension(path.filename().string());
    if (type == 0 || !kv::ReaderForType(type)) return std::vector<uint8_t>();
    std::vector<uint8_t> seed = {static_cast<uint8_t>(type), 0};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int type = data[0] % kv::kFileTypeCount;
  const uint8_t options = data[1];
  const kv::TFileTypeRow& row = kv::FileTypeRow(type);
  if (row.ExtensionCount == 0) return 0;
  const std::string name = "fuzz." + std::string(row.Extensions[0]);

  std::vector<uint8_t> bytes(data + 2, data + size);
  if (options & 1) {
    if (type == kv::ftidDsk) bytes.resize(819200, 0);
    if (type == kv::ftidMdr) bytes.resize(137923, 0);
  }
  kv::SetSkipInfoBlocks(!(options & 2));
  kv::TLoadOptions load;
  load.ReaderOption1 = !(options & 4);
  std::vector<std::string> info;
  load.InfoList = &info;

  kv::TSpectrumFile file;
  kv::TBufferStream stream(bytes.data(), bytes.size());
  if (file.LoadFromStream(stream, name, static_cast<int64_t>(bytes.size()), 0, load) == 0) {
    file.Clear();
    return 0;
  }
  file.SplitAll(true);
  file.MarkPictureLengths("49152; 6911; 6913");
  const auto& kinds = kv::ThumbnailPictureKinds();
  const int count = file.CountPictureBlocks(true, kinds);
  for (int n = 1; n <= count && n <= 16; ++n) {
    QImage thumb(64, 48, QImage::Format_RGB32);
    kv::PictureOfBlock(thumb, file, file.FindPictureBlock(n, true, kinds), false);
  }
  return 0;
}
