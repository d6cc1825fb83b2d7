/*
 * Helpers the tests share. They read fixtures by a path below KV_FIXTURES_DIR and load raw bytes
 * through LoadSpectrumFile from an in-memory stream, with a thread-local switch that a
 * TSkipInfoBlocksScope uses to override SkipInfoBlocks. They also build tape bytes by hand (TAP
 * blocks, 17-byte headers, BASIC lines, Z80 run-length data) and make temporary folders that are
 * removed with everything in them.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "formats/Loader.h"
#include "model/BlockFormat.h"

namespace kvtest {

std::string FixturePath(const std::string& relative) { return std::string(KV_FIXTURES_DIR) + "/" + relative; }

kv::TDataBuffer ReadFixture(const std::string& relative) {
  kv::TDataBuffer bytes;
  std::string error;
  EXPECT_TRUE(kv::ReadWholeFile(FixturePath(relative), bytes, &error)) << relative << ": " << error;
  return bytes;
}

namespace {
// -1: the options decide; 0 or 1: a TSkipInfoBlocksScope decides.
thread_local int scopedSkipInfoBlocks = -1;
}  // namespace

// Saving the previous value lets nested scopes hand the outer setting back when they end, in
// reverse order.
TSkipInfoBlocksScope::TSkipInfoBlocksScope(bool on) : previous_(scopedSkipInfoBlocks) {
  scopedSkipInfoBlocks = on ? 1 : 0;
}
TSkipInfoBlocksScope::~TSkipInfoBlocksScope() { scopedSkipInfoBlocks = previous_; }

int LoadBytes(kv::TSpectrumFile& file, const kv::TDataBuffer& bytes, const std::string& name,
              const kv::TLoadOptions& options) {
  file.Clear();
  kv::TBufferStream stream(bytes);
  kv::TLoadOptions used = options;
  // Only a live scope on this thread overrides the caller's option; -1 keeps it.
  if (scopedSkipInfoBlocks >= 0) used.SkipInfoBlocks = scopedSkipInfoBlocks == 1;
  return LoadSpectrumFile(file, stream, name, static_cast<int64_t>(bytes.size()), 0, used);
}

kv::TDataBuffer TapBlock(uint8_t flag, const kv::TDataBuffer& data, int badChecksum) {
  // The length counts the flag and the checksum as well: 3 data bytes give 5, written low byte
  // first as 05 00.
  const size_t length = data.size() + 2;
  kv::TDataBuffer out = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), flag};
  out.insert(out.end(), data.begin(), data.end());
  // The checksum is the XOR of the flag and every data byte.
  const uint8_t checksum = static_cast<uint8_t>(kv::XorChecksum(data.data(), data.size()) ^ flag);
  out.push_back(badChecksum >= 0 ? static_cast<uint8_t>(badChecksum) : checksum);
  return out;
}

kv::TDataBuffer TapeHeader(uint8_t type, const std::string& name, uint16_t length, uint16_t param1, uint16_t param2) {
  // Space filling pads names shorter than ten characters, and longer names are cut at ten.
  kv::TDataBuffer h(17, ' ');
  h[0] = type;
  for (size_t i = 0; i < 10 && i < name.size(); ++i) h[1 + i] = static_cast<uint8_t>(name[i]);
  // Writes little-endian words at offsets 11, 13 and 15.
  auto word = [&h](size_t at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  word(11, length);
  word(13, param1);
  word(15, param2);
  return h;
}

kv::TDataBuffer BytesOf(std::initializer_list<int> values) {
  kv::TDataBuffer out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

kv::TDataBuffer TextBytes(const std::string& text) { return kv::TDataBuffer(text.begin(), text.end()); }

kv::TDataBuffer BasicLine(int number, const kv::TDataBuffer& bytes) {
  const size_t length = bytes.size() + 1;
  return Concat({BytesOf({number >> 8, number & 0xFF, static_cast<int>(length & 0xFF), static_cast<int>(length >> 8)}),
                 bytes, BytesOf({13})});
}

kv::TDataBuffer Concat(std::initializer_list<kv::TDataBuffer> parts) {
  kv::TDataBuffer out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

kv::TDataBuffer PackZ80(const kv::TDataBuffer& plain, bool endMarker) {
  kv::TDataBuffer out;
  size_t i = 0;
  while (i < plain.size()) {
    size_t run = 1;
    while (i + run < plain.size() && plain[i + run] == plain[i] && run < 255) ++run;
    // A lone ED is escaped as ED ED 01 ED. Five zeros become ED ED 05 00, while four stay literal.
    // The 255 cap keeps the count within one byte.
    if (run >= 5 || plain[i] == 0xED) {
      out.insert(out.end(), {0xED, 0xED, static_cast<uint8_t>(run), plain[i]});
      i += run;
    } else {
      out.push_back(plain[i++]);
    }
  }
  if (endMarker) out.insert(out.end(), {0x00, 0xED, 0xED, 0x00});
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces XXXXXX in place, so pattern becomes the folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kvtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a temporary folder";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const kv::TDataBuffer& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good()) << path;
}

}  // namespace kvtest
