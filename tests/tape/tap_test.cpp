/*
 * Loads TAP images, both sample fixtures and tapes built with TapBlock and TapeHeader, and checks
 * how each block is classified and listed. ExpectBlocks requires the two property blocks plus
 * exactly the expected blocks and compares kind, title, details, length and entry from index 2.
 * Other tests cover header types and names, data bytes and their CRC, fragments of length 0 and 1,
 * lengths running past the end with their error, and ReadTapeBlock with a three-byte length field.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formats/tape/tapformat.h"
#include "model/CRC32.h"

using namespace kv;
using kvtest::Concat;
using kvtest::TapBlock;
using kvtest::TapeHeader;

namespace {

struct ExpectedBlock {
  int kind;
  std::string title;
  std::string details;
  // Length of the block's data without flag and checksum, so every header here has 17.
  int length;
};

void ExpectBlocks(const TSpectrumFile& f, const std::vector<ExpectedBlock>& expected, int firstIndex = 2) {
  ASSERT_EQ(f.BlockCount(), firstIndex + static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    const int i = firstIndex + static_cast<int>(k);
    EXPECT_EQ(f.BlockKind(i), expected[k].kind) << "block " << i;
    EXPECT_EQ(f.BlockTitle(i), expected[k].title) << "block " << i;
    EXPECT_EQ(f.BlockDetails(i), expected[k].details) << "block " << i;
    EXPECT_EQ(f.BlockLength(i), expected[k].length) << "block " << i;
    // Each tape block's entry is its own index plus one, so the block at index 2 is entry 3.
    EXPECT_EQ(f.BlockEntry(i), i + 1) << "each tape block is an entry of its own";
  }
}

}  // namespace

// The sample tapes, block by block, as their descriptions give them.
TEST(TapFormat, SampleTapes) {
  struct Case {
    const char* file;
    std::vector<ExpectedBlock> blocks;
  };
  const std::vector<Case> cases = {
      {"tape/standard-tap.tap",
       {{tapeprogramheader, "PROGR \"Test\"", "Prog:12;  Vars:0", 17}, {standardblock, "  Standard data", "", 12}}},
      {"tape/basictest.tap",
       {{tapeprogramheader, "PROGR \"BASIC\"", "Prog:78;  Vars:112", 17}, {standardblock, "  Standard data", "", 190}}},
      {"tape/arraytest_char.tap",
       {{tapealphaheader, "DATA$ \"c\"", "s$();  Len:31", 17}, {standardblock, "  Standard data", "", 31}}},
      {"tape/arraytest_number.tap",
       {{tapenumheader, "DATA# \"x\"", "x();  Len:1005", 17}, {standardblock, "  Standard data", "", 1005}}},
      {"tape/screentest.tap",
       {{tapescreensheader, "BYTES \"SCREENTEST\" SCREEN$", "", 17}, {standardblock, "  Standard data", "", 6912}}},
      {"tape/Multicolour.tap",
       {{tapeprogramlineheader, "PROGR \"Multi64\" LINE 1", "Prog:182;  Vars:0", 17},
        {standardblock, "  Standard data", "", 182},
        {tapebyteheader, "BYTES \"MultiCODE\" CODE 32768,93", "", 17},
        {standardblock, "  Standard data", "", 93}}},
      {"tape/scroll2017.tap",
       {{tapeprogramlineheader, "PROGR \"Loader\" LINE 10", "Prog:32;  Vars:0", 17},
        {standardblock, "  Standard data", "", 32},
        {tapebyteheader, "BYTES \"Loader\" CODE 24064,146", "", 17},
        {standardblock, "  Standard data", "", 146},
        {standardblock, "  Standard data", "", 6912},
        {standardblock, "  Standard data", "", 2020}}},
      // A damaged tape: a header cut one byte short, and a header with a wrong checksum.
      {"tape/Genie128 [kio].tap",
       {{brokencustomblock, "  Broken custom data", "Flag:0;  Parity:0", 16},
        {standardblock, "  Standard data", "", 233},
        {tapebyteheader, "BYTES \"g128.c\" CODE 27000,5050", "", 17},
        {standardblock, "  Standard data", "", 5050},
        {tapeprogramlineheader, "PROGR \"genie128\" LINE 20", "Prog:214;  Vars:19", 17},
        {standardblock, "  Standard data", "", 233},
        {tapebrokenheader, "BROKEN HEADER \"g128.c\"", "Type:3;  Len:5050;  Param1:27000;  Param2:32982;  Parity:253",
         17},
        {standardblock, "  Standard data", "", 5050}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TDataBuffer bytes = kvtest::ReadFixture(c.file);
    TSpectrumFile f;
    // LoadBytes returns 1 for these TAP files, and the size property is the fixture's byte count.
    ASSERT_EQ(kvtest::LoadBytes(f, bytes, c.file), 1);
    EXPECT_EQ(f.BlockDetails(0), "Simple tape files ");
    EXPECT_EQ(f.BlockDetails(1), "Format:TAP/BLK,  CRC:,  Size:" + std::to_string(bytes.size()));
    ExpectBlocks(f, c.blocks);
  }
}

TEST(TapFormat, DataBlocksHoldOnlyTheDataBytes) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/screentest.tap"), "s.tap"), 1);
  const TDataBuffer screen = kvtest::ReadFixture("picture/screentest.dat");
  ASSERT_NE(f.BlockData(3), nullptr);
  // The data block holds just the screen bytes, and its CRC text is the CRC-32 of those bytes.
  EXPECT_EQ(*f.BlockData(3), screen);
  EXPECT_EQ(f.BlockCRC(3), Crc32Text(Crc32OfBuffer(screen.data(), screen.size())));
  ASSERT_NE(f.BlockData(2), nullptr);
  // The header's data keeps its 17 bytes, the first being type 3.
  EXPECT_EQ(f.BlockData(2)->size(), 17u) << "a header keeps its 17 bytes";
  EXPECT_EQ((*f.BlockData(2))[0], 3);
}

TEST(TapFormat, HeaderClassification) {
  struct Case {
    const char* what;
    TDataBuffer tape;
    int kind;
    std::string title;
    std::string details;
  };
  const std::vector<Case> cases = {
      {"no autostart", TapBlock(0, TapeHeader(0, "prog", 300, 32768, 250)), tapeprogramheader, "PROGR \"prog\"",
       "Prog:250;  Vars:50"},
      {"autostart", TapBlock(0, TapeHeader(0, "prog", 300, 10, 250)), tapeprogramlineheader,
       "PROGR \"prog\" LINE 10", "Prog:250;  Vars:50"},
      {"program length beyond the data", TapBlock(0, TapeHeader(0, "p", 100, 40000, 250)), tapeprogramheader,
       "PROGR \"p\"", "Prog:250;  Vars:0"},
      {"screen", TapBlock(0, TapeHeader(3, "pic", 6912, 16384, 32768)), tapescreensheader,
       "BYTES \"pic\" SCREEN$", ""},
      {"screen-sized but one byte more", TapBlock(0, TapeHeader(3, "pic", 6913, 16384, 32768)), tapebyteheader,
       "BYTES \"pic\" CODE 16384,6913", ""},
      {"custom type", TapBlock(0, TapeHeader(7, "odd", 5, 1, 2)), tapecustomheader, "CUSTOM HEADER \"odd\"",
       "Type:7;  Len:5;  Param1:1;  Param2:2"},
      {"ten blanks", TapBlock(0, TapeHeader(0, "", 0, 32768, 0)), tapeprogramheader, "PROGR \"\"",
       "Prog:0;  Vars:0"},
      {"control characters", TapBlock(0, TapeHeader(3, std::string("a\x01" "b\x10\x10", 5), 1, 2, 3)),
       tapebyteheader, "BYTES \"a?b\" CODE 2,1", ""},
      {"bad checksum, any type", TapBlock(0, TapeHeader(3, "pic", 6912, 16384, 32768), 0x12), tapebrokenheader,
       "BROKEN HEADER \"pic\"", "Type:3;  Len:6912;  Param1:16384;  Param2:32768;  Parity:18"},
      {"broken data", TapBlock(255, {1, 2, 3}, 9), brokenblock, "  Broken standard data", "Parity:9"},
      {"custom data", TapBlock(0x42, {1, 2, 3}), customblock, "  Custom data", "Flag:66"},
      {"broken custom data", TapBlock(0x42, {1, 2, 3}, 1), brokencustomblock, "  Broken custom data",
       "Flag:66;  Parity:1"},
      {"flag 0, 16 bytes", TapBlock(0, TDataBuffer(16, 0)), customblock, "  Custom data", "Flag:0"},
  };
  for (const Case& c : cases) {
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, c.tape, "t.tap"), 1) << c.what;
    ASSERT_EQ(f.BlockCount(), 3) << c.what;
    EXPECT_EQ(f.BlockKind(2), c.kind) << c.what;
    EXPECT_EQ(f.BlockTitle(2), c.title) << c.what;
    EXPECT_EQ(f.BlockDetails(2), c.details) << c.what;
  }
}

TEST(TapFormat, FragmentsAndErrors) {
  TSpectrumFile f;
  // An empty file: only the property lines.
  EXPECT_EQ(kvtest::LoadBytes(f, {}, "e.tap"), 1);
  EXPECT_EQ(f.BlockCount(), 2);

  // Length 0 and 1: fragments taken as they are.
  EXPECT_EQ(kvtest::LoadBytes(f, {0, 0, 1, 0, 0xAA}, "f.tap"), 1);
  ASSERT_EQ(f.BlockCount(), 4);
  EXPECT_EQ(f.BlockKind(2), fragmentblock);
  EXPECT_EQ(f.BlockLength(2), 0);
  EXPECT_EQ(f.BlockData(2), nullptr);
  EXPECT_EQ(f.BlockCRC(2), "");
  EXPECT_EQ(f.BlockKind(3), fragmentblock);
  ASSERT_NE(f.BlockData(3), nullptr);
  EXPECT_EQ(*f.BlockData(3), TDataBuffer{0xAA});

  // A trailing single byte: error 4 after the complete blocks.
  const TDataBuffer good = TapBlock(255, {1, 2, 3});
  // The byte 7 is too short for a length field, so loading fails with error 4 while the two good
  // blocks before it stay.
  EXPECT_EQ(kvtest::LoadBytes(f, Concat({good, good, {7}}), "t.tap"), 0);
  EXPECT_EQ(f.LastReaderError(), kTapInvalidBlockLength);
  EXPECT_EQ(f.LastReaderMessage(), "Invalid block length!");
  EXPECT_EQ(f.BlockCount(), 4);

  // A length that runs past the end, and a huge length over a tiny file.
  EXPECT_EQ(kvtest::LoadBytes(f, Concat({good, {10, 0, 255, 1, 2}}), "t.tap"), 0);
  EXPECT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(kvtest::LoadBytes(f, {0xFF, 0xFF, 255}, "t.tap"), 0);
  EXPECT_EQ(f.LastReaderError(), kTapInvalidBlockLength);
  EXPECT_EQ(kvtest::LoadBytes(f, {1, 0}, "t.tap"), 0) << "a one-byte fragment with no byte";
}

TEST(TapFormat, ReadTapeBlockWithThreeByteLength) {
  // The length field is 5 in three little-endian bytes and counts the flag, three data bytes and
  // the checksum, while Length reports only the 3 data bytes.
  TDataBuffer bytes = {5, 0, 0, 0x10, 1, 2, 3, 0x10 ^ 1 ^ 2 ^ 3};
  TBufferStream s(bytes);
  TTapeBlock b = ReadTapeBlock(s, TLengthWidth::Triple);
  ASSERT_EQ(b.Length, 3);
  EXPECT_EQ(b.Flag, 0x10);
  EXPECT_EQ(b.Checksum, 0x10 ^ 1 ^ 2 ^ 3);
  EXPECT_FALSE(b.IsFragment);
  EXPECT_EQ(*b.Data, (TDataBuffer{1, 2, 3}));

  TDataBuffer lying = {0xFF, 0xFF, 0xFF, 1, 2};
  TBufferStream s2(lying);
  // Length -1 marks a failed read: here a length far past the buffer, and below a length field cut
  // short.
  EXPECT_EQ(ReadTapeBlock(s2, TLengthWidth::Triple).Length, -1);
  TDataBuffer cut = {3, 0};
  TBufferStream s3(cut);
  EXPECT_EQ(ReadTapeBlock(s3, TLengthWidth::Triple).Length, -1);
}
