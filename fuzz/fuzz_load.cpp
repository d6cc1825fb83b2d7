// Every reader through the loader, then the restructuring and the pictures, as the
// file list does for a thumbnail. Input: a file-type byte, an option byte, the file.
// A type without an extension (row 0, +3DOS files) names the file without one, so that
// the loader goes by the content (signatures, +3DOS headers, snapshot sizes).
//   option bit 0: pad or cut the file to the size that the type's size rule looks for
//                 (819200 bytes for ".dsk", 137923 for ".mdr")
//   option bit 1: show the lines that describe the tape signal
//   option bit 2: the readers' first option off

#include <zlib.h>

#include <fstream>

#include "FuzzSupport.h"
#include "formats/Loader.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/scrformat.h"
#include "model/FileTypes.h"
#include "model/SpectrumFile.h"

// An RZX recording around a sample Z80 snapshot (packed), for the RZX reader's seeds.
void MakeRzxSeed() {
  const char* from = std::getenv("KV_SEEDS_FROM");
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!from || !to) return;
  std::ifstream in(std::filesystem::path(from) / "snapshot" / "p48k.z80", std::ios::binary);
  const std::vector<uint8_t> z80((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (z80.empty()) return;
  uLongf packedSize = compressBound(z80.size());
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, z80.data(), z80.size(), 9) != Z_OK) return;
  packed.resize(packedSize);
  std::vector<uint8_t> seed = {kv::ftidRzx, 0, 'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0};
  const auto u32 = [&seed](uint32_t v) {
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  seed.push_back(0x30);
  u32(static_cast<uint32_t>(5 + 12 + packed.size()));
  u32(2);  // compressed
  seed.insert(seed.end(), {'z', '8', '0', 0});
  u32(static_cast<uint32_t>(z80.size()));
  seed.insert(seed.end(), packed.begin(), packed.end());
  seed.push_back(0x80);
  u32(5 + 13);
  u32(100);
  seed.push_back(0);
  u32(0);
  u32(0);
  kvfuzz::WriteSeed(to, "rzx", seed);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kvfuzz::MakeSeeds([](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const int type = kv::FileTypeByExtension(path.filename().string());
    if (type == 0 || !kv::ReaderForType(type)) return std::vector<uint8_t>();
    std::vector<uint8_t> seed = {static_cast<uint8_t>(type), 0};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    return seed;
  });
  MakeRzxSeed();
  // Pictures of image files are decoded as the window decodes them.
  kv::UseQtImageDecoder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int type = data[0] % kv::kFileTypeCount;
  const uint8_t options = data[1];
  const kv::TFileTypeRow& row = kv::FileTypeRow(type);
  // Rows without an extension (and row 0) give a name without one: the content decides.
  const std::string name = row.ExtensionCount == 0 ? std::string("fuzz") : "fuzz." + std::string(row.Extensions[0]);

  std::vector<uint8_t> bytes(data + 2, data + size);
  if (options & 1) {
    if (type == kv::ftidDsk) bytes.resize(819200, 0);
    if (type == kv::ftidMdr) bytes.resize(137923, 0);
  }
  kv::TLoadOptions load;
  load.SkipInfoBlocks = !(options & 2);
  load.ReaderOption1 = !(options & 4);
  std::vector<std::string> info;
  load.InfoList = &info;

  kv::TSpectrumFile file;
  kv::TBufferStream stream(bytes.data(), bytes.size());
  if (LoadSpectrumFile(file, stream, name, static_cast<int64_t>(bytes.size()), 0, load) == 0) {
    file.Clear();
    return 0;
  }
  file.SplitAll(true);
  file.MarkPictureLengths("49152; 6911; 6913");
  const auto& kinds = kv::ThumbnailPictureKinds();
  const int count = file.CountPictureBlocks(true, kinds);
  for (int n = 1; n <= count && n <= 16; ++n) {
    kv::TBitmap thumb(64, 48);
    kv::PictureOfBlock(thumb, file, file.FindPictureBlock(n, true, kinds), false);
  }
  return 0;
}
