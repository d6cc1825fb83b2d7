// Shared helpers of the tests: fixture paths, loading bytes, building small tapes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "formats/picture/Bitmap.h"
#include "model/SpectrumFile.h"

namespace kvtest {

// Full path of a file below the shared fixtures folder ("tape/standard-tap.tap").
std::string FixturePath(const std::string& relative);
// The bytes of a fixture; the test fails when it is missing.
kv::TDataBuffer ReadFixture(const std::string& relative);

// Loads bytes as a file of the given name into file (cleared first); returns the type id.
int LoadBytes(kv::TSpectrumFile& file, const kv::TDataBuffer& bytes, const std::string& name,
              const kv::TLoadOptions& options = {});

// Makes LoadBytes read with SkipInfoBlocks on or off for a scope, whatever the
// options given; tests of the readers switch between the window's lines and all lines.
class TSkipInfoBlocksScope {
 public:
  explicit TSkipInfoBlocksScope(bool on);
  ~TSkipInfoBlocksScope();
  TSkipInfoBlocksScope(const TSkipInfoBlocksScope&) = delete;
  TSkipInfoBlocksScope& operator=(const TSkipInfoBlocksScope&) = delete;

 private:
  int previous_;
};

// One TAP block with its 2-byte length, the flag, the data and the checksum
// (the correct one unless badChecksum is given).
kv::TDataBuffer TapBlock(uint8_t flag, const kv::TDataBuffer& data, int badChecksum = -1);
// The 17 bytes of a standard header.
kv::TDataBuffer TapeHeader(uint8_t type, const std::string& name, uint16_t length, uint16_t param1, uint16_t param2);
kv::TDataBuffer Concat(std::initializer_list<kv::TDataBuffer> parts);
// Bytes given as numbers, and the bytes of a text.
kv::TDataBuffer BytesOf(std::initializer_list<int> values);
kv::TDataBuffer TextBytes(const std::string& text);
// A tokenized BASIC line: its number (high byte first), the length of the rest, the
// bytes and ENTER.
kv::TDataBuffer BasicLine(int number, const kv::TDataBuffer& bytes);
// Run-length packs plain as a Z80 snapshot writer does: runs of five or more equal
// bytes, and every ED byte, become ED ED n b. With endMarker the data ends with
// 00 ED ED 00.
kv::TDataBuffer PackZ80(const kv::TDataBuffer& plain, bool endMarker);

// A picture's width and height, to compare in one assertion.
inline std::pair<int, int> SizeOf(const kv::TBitmap& picture) { return {picture.Width(), picture.Height()}; }

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const kv::TDataBuffer& bytes);

}  // namespace kvtest
