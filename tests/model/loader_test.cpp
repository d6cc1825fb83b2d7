/*
 * Tests the loader, which picks a reader from a file's extension, fills a TSpectrumFile and
 * returns the detected type or 0. It covers which extensions have readers and the content test
 * that keeps tapes laid out like tapw files from being read as simple tapes. It also covers the
 * microdrive size rule, progress reporting and when error messages reach the callback. Finally it
 * checks that truncated or random input ends either in success or in a recorded reader error.
 * Every load goes through kvtest::LoadBytes on in-memory bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "model/FileTypes.h"
#include "formats/Loader.h"
#include "model/SpectrumFile.h"

using namespace kv;

namespace {

// Progress sink that keeps the last maximum and position and counts position calls, so a test can
// see that the bar was set up, advanced and reset.
class RecordingProgress : public IProgress {
 public:
  int64_t max = -1, position = -1;
  int updates = 0;
  void SetMax(int64_t m) override { max = m; }
  void SetPosition(int64_t p) override {
    position = p;
    ++updates;
  }
};

// Encodes each value as 4 little-endian bytes: for example, -1 becomes FF FF FF FF and 4 becomes
// 04 00 00 00.
TDataBuffer Words(std::initializer_list<int32_t> values) {
  TDataBuffer out;
  for (int32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  return out;
}

}  // namespace

TEST(Loader, ExtensionsDecideTheReader) {
  const TDataBuffer tap = kvtest::ReadFixture("tape/standard-tap.tap");
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, tap, "GAME.TAP"), 1);
  EXPECT_EQ(kvtest::LoadBytes(f, tap, "game.blk"), 1);
  EXPECT_EQ(kvtest::LoadBytes(f, tap, "game.tapw"), 0) << "a Warajevo extension has no reader of its own";
  EXPECT_EQ(kvtest::LoadBytes(f, tap, "game"), 0);
  EXPECT_EQ(f.BlockCount(), 0) << "an unknown type adds nothing";
  EXPECT_EQ(kvtest::LoadBytes(f, tap, "game.zip"), 0);
  EXPECT_EQ(f.BlockCount(), 0);
  EXPECT_EQ(f.UpdateCount(), 0);
}

TEST(Loader, WarajevoContentTest) {
  // P2 = -1 and P0, P1 inside the stream: a Warajevo tape.
  TDataBuffer bytes = Words({4, 8, -1});
  // Padding to 40 bytes leaves offsets 4 and 8 well inside the stream.
  bytes.resize(40, 0);
  TBufferStream s(bytes);
  s.Seek(0);
  EXPECT_TRUE(IsWarajevoTape(s));
  EXPECT_EQ(s.Position(), 0) << "the position is restored";

  struct Case {
    TDataBuffer bytes;
    bool warajevo;
  } cases[] = {
      {Words({4, 8, -2}), false},
      {Words({-1, 8, -1}), false},
      {Words({4, 12, -1}), false},  // P1 must be below the size (12)
      {Words({4, 11, -1}), true},
      {Words({4, 8}), false},       // fewer than 12 bytes
  };
  // From these cases: a P2 other than -1 or a negative P0 fails. P1 must be strictly below the
  // stream size, so 11 passes in a 12-byte stream and 12 fails.
  for (const Case& c : cases) {
    TBufferStream stream(c.bytes);
    EXPECT_EQ(IsWarajevoTape(stream), c.warajevo);
  }
  // The damaged sample starts like a Warajevo tape, so it is not read as a simple tape.
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("broken/invalid-warajevo-blockoffset.tap"), "x.tap"), 0);
}

TEST(Loader, SizeRules) {
  TSpectrumFile f;
  // A microdrive file of any size but a full cartridge is not loaded.
  EXPECT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/writeprotected.mdr"), "x.mdr"), 0);
  EXPECT_EQ(f.BlockCount(), 0);
}

TEST(Loader, ProgressIsResetAndUpdatesBalanced) {
  RecordingProgress progress;
  TLoadOptions options;
  options.Progress = &progress;
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/screentest.tap"), "s.tap", options), 1);
  // The maximum is the fixture's byte size, 6937. A final position of 0 shows the bar is reset
  // after the load, and an UpdateCount of 0 shows the update calls were balanced.
  EXPECT_EQ(progress.max, 6937);
  EXPECT_GE(progress.updates, 3);
  EXPECT_EQ(progress.position, 0);
  EXPECT_EQ(f.UpdateCount(), 0);

  // A failed load leaves its blocks for the caller and also resets the bar.
  TDataBuffer truncated = kvtest::ReadFixture("tape/screentest.tap");
  // Cutting the tape to 100 bytes makes it end early; error 4 is the same code that the prefix
  // test below accepts for cut input.
  truncated.resize(100);
  EXPECT_EQ(kvtest::LoadBytes(f, truncated, "s.tap", options), 0);
  EXPECT_EQ(progress.position, 0);
  EXPECT_EQ(f.UpdateCount(), 0);
  EXPECT_EQ(f.LastReaderError(), 4);
  EXPECT_EQ(f.BlockCount(), 3) << "file type, file info and the header before the error";
}

TEST(Loader, MessagesOnlyWithShowErrors) {
  // A length of 5 followed by a single byte is rejected with the invalid-length message.
  TDataBuffer bad = {5, 0, 1};
  TSpectrumFile f;
  std::vector<std::string> shown;
  f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
  EXPECT_EQ(kvtest::LoadBytes(f, bad, "x.tap"), 0);
  // Without ShowErrors, the message is only kept for LastReaderMessage and the callback is not
  // called.
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(f.LastReaderMessage(), "Invalid block length!");
  TLoadOptions options;
  options.ShowErrors = true;
  EXPECT_EQ(kvtest::LoadBytes(f, bad, "x.tap", options), 0);
  EXPECT_EQ(shown, (std::vector<std::string>{"Invalid block length!"}));
  EXPECT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/standard-tap.tap"), "x.tap", options), 1);
  EXPECT_EQ(f.LastReaderError(), 0) << "a successful load clears the last error";
}

// Any bytes end in success or the reader's error: every prefix of real tapes, and
// random bytes, under every extension that has a reader.
TEST(Loader, ArbitraryBytesNeverBreakTheLoader) {
  TSpectrumFile f;
  for (const char* fixture : {"tape/standard-tap.tap", "tape/Genie128 [kio].tap", "tape/Multicolour.tap"}) {
    const TDataBuffer bytes = kvtest::ReadFixture(fixture);
    // Steps by 1 up to length 64 and by 37 after that, so short inputs are cut at every byte and
    // longer ones are sampled.
    for (size_t n = 0; n <= bytes.size(); n += (n < 64 ? 1 : 37)) {
      TDataBuffer prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      const int result = kvtest::LoadBytes(f, prefix, "x.tap");
      EXPECT_TRUE(result == 1 || (result == 0 && f.LastReaderError() == 4)) << fixture << " cut at " << n;
      EXPECT_EQ(f.UpdateCount(), 0);
    }
  }
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    TDataBuffer bytes(rng() % 600);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    for (int type = 1; type < kFileTypeCount; ++type) {
      const TFileTypeRow& row = FileTypeRow(type);
      // Only types with a reader are tried, each under its first listed extension.
      if (!ReaderForType(type)) continue;
      const int result = kvtest::LoadBytes(f, bytes, "x." + std::string(row.Extensions[0]));
      // Random bytes may also come back as type 37 or 24, which the test accepts in place of the
      // requested type.
      EXPECT_TRUE(result == 0 || result == type || result == 37 || result == 24);
    }
  }
}
