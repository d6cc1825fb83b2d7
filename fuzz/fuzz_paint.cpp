// The paint program's picture and map parsers, drawers and readers.

#include "FuzzSupport.h"
#include "formats/picture/paintformat.h"
#include "model/SpectrumFile.h"

// Seeds are written only when KV_SEEDS_TO is set. There are two: a lone picture, and a map made of
// a base picture, map positions and a second picture, ending with its end marker.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!to) return 0;
  std::filesystem::create_directories(to);
  const std::string picture = "Daubhaven image\r\n0110000000000000\r\n0000000011111111\r\n\r\n38 07\r\n";
  const std::string map = "[Base DHP picture]\r\n" + picture + "[Map positions]\r\n(8,0),(0,0)\r\n[Map DHP picture]\r\n" +
                          "Daubhaven image\r\n10000001\r\n01111110\r\n\r\n0A\r\n[End of file]\r\n";
  kvfuzz::WriteSeed(to, "picture", std::vector<uint8_t>(picture.begin(), picture.end()));
  kvfuzz::WriteSeed(to, "map", std::vector<uint8_t>(map.begin(), map.end()));
  return 0;
}

// The same bytes go as text to both drawers and as a stream to the map reader. Both drawers are
// handed the same bitmap object, one after the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kv::TBitmap image;
  kv::DrawPaintPicture(text, image);
  kv::DrawPaintMap(text, image);
  kv::TSpectrumFile file;
  kv::TBufferStream stream(data, size);
  kv::ReadPaintMap(file, stream, false, "", static_cast<int64_t>(size));
  return 0;
}
