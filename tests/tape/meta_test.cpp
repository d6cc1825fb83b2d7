/*
 * Tests the meta file writer and reader. Block lists are written to an in-memory stream and read
 * back, and hand-built files are read directly. A file is a 41-byte header followed by records.
 * Each record has a 34-byte head (kind, data length, pause, values length, entry number, extra
 * length and 12 zero bytes), then the values text, the data bytes and the extra text. The tests
 * also cover grouping into entries, the extra fields (address and picture offset/size), reader and
 * writer errors, and the text helpers FormatFromValues, HundredthsToText and TextToHundredths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "TestSupport.h"
#include "model/MetaFile.h"
#include "model/FileTypes.h"

using namespace kv;

namespace {

// Writes every block by default and expects the writer to return 0.
TDataBuffer WriteMeta(const TSpectrumFile& f, bool allBlocks = true) {
  TMemoryStream stream;
  EXPECT_EQ(WriteMetaFile(f, stream, allBlocks, nullptr), 0);
  return stream.TakeBytes();
}

int ReadMeta(TSpectrumFile& f, const TDataBuffer& bytes, bool topLevel = false) {
  TBufferStream stream(bytes);
  // The byte count passed in bounds how far the reader may read. Tests use it to check truncation.
  return LoadMetaFile(f, stream, "", nullptr, topLevel, static_cast<int64_t>(bytes.size()));
}

// Data is compared only when the length is positive. An empty block may therefore hold no buffer
// on one side and an empty one on the other.
void ExpectSameBlocks(const TSpectrumFile& a, const TSpectrumFile& b, const std::string& what) {
  ASSERT_EQ(a.BlockCount(), b.BlockCount()) << what;
  for (int i = 0; i < a.BlockCount(); ++i) {
    EXPECT_EQ(a.BlockRecord(i), b.BlockRecord(i)) << what << " block " << i;
    const TDataBuffer* da = a.BlockData(i);
    const TDataBuffer* db = b.BlockData(i);
    if (a.BlockLength(i) > 0) {
      ASSERT_TRUE(da && db) << what << " block " << i;
      EXPECT_EQ(*da, *db) << what << " block " << i;
    }
  }
}

// A record of the meta format, written by hand.
TDataBuffer Record(uint16_t kind, int32_t dataLength, int32_t pause, const std::string& values, int32_t entry,
                   const TDataBuffer& data = {}, const std::string& extra = {},
                   std::optional<int32_t> valuesLength = std::nullopt) {
  // A valuesLength override stores a length that does not match the text, such as -1.
  TMemoryStream s;
  s.WriteU16(kind);
  s.WriteI32(dataLength);
  s.WriteI32(pause);
  s.WriteI32(valuesLength.value_or(static_cast<int32_t>(values.size())));
  s.WriteI32(entry);
  s.WriteI32(static_cast<int32_t>(extra.size()));
  // The 12 zero bytes make the record head 2 + 5 * 4 + 12 = 34 bytes.
  const uint8_t zeros[12] = {};
  s.WriteAll(zeros, 12);
  s.WriteAll(values.data(), values.size());
  s.WriteAll(data.data(), data.size());
  s.WriteAll(extra.data(), extra.size());
  return s.TakeBytes();
}

TDataBuffer Header() {
  // Twenty text bytes, then 26, then the byte 104, which the loader shows as version "1.04". The
  // remaining bytes up to 41 stay zero.
  TDataBuffer h(41, 0);
  const std::string text = "Tamberlyne Meta File";
  std::copy(text.begin(), text.end(), h.begin());
  h[20] = 26;
  h[21] = 104;
  return h;
}

}  // namespace

// Writing a file object and reading it back gives the same records and data, for
// every sample that loads, as loaded and as restructured for the window.
TEST(MetaFile, RoundTripOfEveryLoadableFixture) {
  int files = 0;
  // Every fixture that loads is used. Files the loaders reject are skipped.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kvtest::FixturePath(""))) {
    if (!entry.is_regular_file()) continue;
    TDataBuffer bytes;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), bytes));
    TSpectrumFile original;
    if (kvtest::LoadBytes(original, bytes, entry.path().filename().string()) == 0) continue;
    ++files;
    for (int pass = 0; pass < 2; ++pass) {
      // The second pass writes the restructured list as well: blocks split and picture lengths
      // marked.
      if (pass == 1) {
        original.SplitAll(true);
        original.MarkPictureLengths("49152; 6911; 6913");
      }
      TSpectrumFile copy;
      ASSERT_EQ(ReadMeta(copy, WriteMeta(original)), 0) << entry.path();
      ExpectSameBlocks(original, copy, entry.path().filename().string() + (pass ? " restructured" : ""));
    }
  }
  // The floor keeps the test from passing when no fixtures are found.
  EXPECT_GE(files, 11);
}

TEST(MetaFile, PicturesAddressesAndGroupingSurvive) {
  TSpectrumFile f;
  f.AddDataBlock(screensblock, MakeBuffer(6784), 6784, 3000, false);
  f.SetBlockAddress(0, 16384);
  // A negative picture offset and a picture size larger than the 6784 data bytes must both survive
  // the round trip.
  f.SetBlockPictureOffset(0, -128);
  f.SetBlockPictureSize(0, 6912);
  f.AddInfo(tzxturbodata, {1, 2, 3, 4, 5, 6, 7}, true);
  f.AddInfo(tzxtextblock, {"caf\xE9 \"x\""}, false);
  f.AddInfo(commonversioninfo, {"1.20"}, false);
  f.AddDataBlock(fragmentblock, nullptr, 0, -1, false);
  // The copy already holds one line, so the read blocks are shifted to indices 1 to 5 and their
  // entry numbers continue from it.
  TSpectrumFile copy;
  copy.AddInfo(commonfiletypeinfo, {"already here"}, false);
  ASSERT_EQ(ReadMeta(copy, WriteMeta(f)), 0);
  ASSERT_EQ(copy.BlockCount(), 6);
  EXPECT_EQ(copy.BlockEntry(1), 2) << "entries continue after the existing ones";
  EXPECT_EQ(copy.BlockEntry(2), 2) << "the timing line stays in its block's entry";
  EXPECT_EQ(copy.BlockAddress(1, false), 16384);
  EXPECT_EQ(copy.BlockPictureOffset(1), -128);
  EXPECT_EQ(copy.BlockPictureSize(1), 6912);
  EXPECT_EQ(copy.BlockPause(1), 3000);
  EXPECT_EQ(copy.BlockDetails(3), "\"caf\xE9 \"x\"\"");
  // A fragment with no data buffer is still written and read back with length 0.
  EXPECT_EQ(copy.BlockField(5, rfLength), "0");
}

TEST(MetaFile, LoadedAsAFile) {
  TSpectrumFile f;
  const TDataBuffer headerOnly = Header();
  EXPECT_EQ(kvtest::LoadBytes(f, headerOnly, "x.tmb"), 55);
  ASSERT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockDetails(0), "Tamberlyne meta files ");
  EXPECT_EQ(f.BlockDetails(1), "Format:TMB,  CRC:,  Size:41");
  EXPECT_EQ(f.BlockDetails(2), "1.04");

  TSpectrumFile source;
  source.AddBlock(tapebyteheader, {"code", 32768, 3}, MakeBuffer(17), 17, -1, false);
  source.AddDataBlock(standardblock, MakeBuffer(3), 3, 1000, false);
  // The first record's values are "code", "32768" and "3" joined by byte 1: 12 bytes, plus 17 data
  // bytes. The second record has 3 data bytes and no values.
  EXPECT_EQ(WriteMeta(source).size(), 41u + (34 + 12 + 17) + (34 + 3 + 0));
  // An upper-case extension is recognised too. The loader adds its three lines before the two
  // blocks it read.
  EXPECT_EQ(kvtest::LoadBytes(f, WriteMeta(source), "x.TMB"), 55);
  ASSERT_EQ(f.BlockCount(), 5);
  EXPECT_EQ(f.BlockTitle(3), "BYTES \"code\" CODE 32768,3");
  EXPECT_EQ(f.BlockPause(4), 1000);
}

TEST(MetaFile, WriterLeavesOutPropertyLinesUnlessAskedForAll) {
  TSpectrumFile f;
  f.AddFileTypeAndVersion(1, "12345678", "1.0", 10);
  f.AddInfo(commonfiletypeinfo, {"Extended DSK"}, false);
  f.AddDataBlock(standardblock, MakeBuffer(3), 3, -1, false);
  TSpectrumFile copy;
  // With allBlocks false, the lines from AddFileTypeAndVersion are dropped. The remaining lines
  // are renumbered from entry 1.
  ASSERT_EQ(ReadMeta(copy, WriteMeta(f, false)), 0);
  ASSERT_EQ(copy.BlockCount(), 2);
  EXPECT_EQ(copy.BlockDetails(0), "Extended DSK");
  EXPECT_EQ(copy.BlockKind(1), standardblock);
  EXPECT_EQ(copy.BlockEntry(0), 1);

  // A block whose values cannot be matched to its format stops the writer.
  f.AddInfo(pcinfo, {0x12345}, false);
  TMemoryStream stream;
  EXPECT_EQ(WriteMetaFile(f, stream, true, nullptr), kMetaUnmatchedValues);
}

TEST(MetaFile, ReaderErrors) {
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int error;
    int blocksRead;
  };
  const TDataBuffer good = Record(standardblock, 2, -1, "", 0, {1, 2});
  TDataBuffer badSignature = Header();
  badSignature[3] = 'X';
  TDataBuffer badEnd = Header();
  badEnd[20] = 27;
  TDataBuffer cutRecord = kvtest::Concat({Header(), good});
  cutRecord.pop_back();
  // A record cut inside its data reads no block. A partial head after a complete record keeps that
  // record. A kind of 288 is rejected. A value that is negative, left over or missing is rejected.
  // A data length beyond the file is reported as truncation.
  const std::vector<Case> cases = {
      {"shorter than the header", TDataBuffer(40, 0), kMetaTruncated, 0},
      {"wrong text", badSignature, kMetaBadHeader, 0},
      {"wrong end byte", badEnd, kMetaBadHeader, 0},
      {"record cut short", cutRecord, kMetaTruncated, 0},
      {"record header cut short", kvtest::Concat({Header(), good, TDataBuffer(10, 0)}), kMetaTruncated, 1},
      {"negative values length", kvtest::Concat({Header(), Record(standardblock, 0, -1, "", 0, {}, {}, -1)}),
       kMetaTruncated, 0},
      {"kind 288", kvtest::Concat({Header(), good, Record(288, 0, -1, "", 1)}), kMetaBadBlock, 1},
      {"negative number", kvtest::Concat({Header(), Record(tzxpauseblock, 0, -1, "-5", 0)}), kMetaBadBlock, 0},
      {"value left over", kvtest::Concat({Header(), Record(standardblock, 0, -1, "x", 0)}), kMetaBadBlock, 0},
      {"value missing", kvtest::Concat({Header(), Record(tapebyteheader, 0, -1, "a\x01" "1", 0)}), kMetaBadBlock, 0},
      {"data longer than the file", kvtest::Concat({Header(), Record(standardblock, 1 << 30, -1, "", 0)}),
       kMetaTruncated, 0},
  };
  for (const Case& c : cases) {
    TSpectrumFile f;
    EXPECT_EQ(ReadMeta(f, c.bytes), c.error) << c.what;
    EXPECT_EQ(f.BlockCount(), c.blocksRead) << c.what;
  }
}

TEST(MetaFile, EntryNumbersAndExtraText) {
  // Stored entry numbers 7, 7 and 9 become 1, 1 and 2: equal numbers share an entry. The extra
  // text holds address, picture offset and picture size separated by byte 1. An empty or
  // non-numeric field keeps -1.
  const TDataBuffer bytes =
      kvtest::Concat({Header(), Record(tapeprogramheader, 0, -1, "prog\x01" "5\x01" "0", 7),
                      Record(programblock, 5, 20, "", 7, {1, 2, 3, 4, 5}, "23755\x01" "0\x01"),
                      Record(tzxpauseblock, 0, -1, "100", 9, {}, "x\x01-3\x01" "6912")});
  TSpectrumFile f;
  ASSERT_EQ(ReadMeta(f, bytes), 0);
  ASSERT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockEntry(0), 1);
  EXPECT_EQ(f.BlockEntry(1), 1) << "same entry number as the record before";
  EXPECT_EQ(f.BlockEntry(2), 2);
  EXPECT_EQ(f.BlockAddress(1, false), 23755);
  EXPECT_EQ(f.BlockPictureSize(1), -1);
  EXPECT_EQ(f.BlockAddress(2, false), -1) << "a field that is no number is left out";
  EXPECT_EQ(f.BlockPictureOffset(2), -3);
  EXPECT_EQ(f.BlockPictureSize(2), 6912);
  EXPECT_EQ(f.BlockDetails(0), "Prog:5;  Vars:0");
}

TEST(MetaFile, FormatFromValuesAndVersions) {
  struct Case {
    const char* values;
    const char* format;
    bool ok;
    const char* text;
  } cases[] = {
      {"12\x01" "0", "Prog:%d;  Vars:%d", true, "Prog:12;  Vars:0"},
      {" 7 ", "%4.4d", true, "7"},
      {"1bF4", "PC:%4.4x", true, "PC:1bF4"},
      {"-1", "%d", false, ""},
      {"1bG4", "%x", false, ""},
      {"", "%s", true, ""},
      {"", "no values", true, "no values"},
      {"x", "no values", false, ""},
      {"a\x01" "b", "%s", false, ""},
      {"50", "%d% done", true, "50% done"},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(FormatFromValues(c.values, c.format, text), c.ok) << c.format;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.format;
    }
  }
  // Two decimal places are always written, so 120 gives "1.20". A whole number such as "2" reads
  // as 200. Text that is not a number, or empty text, gives -1.
  EXPECT_EQ(HundredthsToText(104), "1.04");
  EXPECT_EQ(HundredthsToText(120), "1.20");
  EXPECT_EQ(TextToHundredths("1.04"), 104);
  EXPECT_EQ(TextToHundredths("2"), 200);
  EXPECT_EQ(TextToHundredths("abc"), -1);
  EXPECT_EQ(TextToHundredths(""), -1);
}
