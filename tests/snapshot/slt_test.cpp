/*
 * Exercises the SLT, POKE and document readers by loading byte buffers into a fresh TSpectrumFile
 * and checking the resulting block list: kind, title, details, data and the entry each block
 * belongs to. An SLT buffer is built as a Z80 snapshot, the signature, a table of eight-byte
 * entries closed by an all-zero entry, and then each entry's packed data in table order. Load
 * wraps kvtest::LoadBytes so each test gets the returned type, the reader's error code and
 * message, and every message passed to OnShowMessage. Failure cases also check that the message
 * helper maps each error code to the text the reader reported.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "formats/snapshot/sltformat.h"
#include "formats/snapshot/z80format.h"
#include "model/FileTypes.h"

using namespace kv;
using kvtest::Concat;
using kvtest::PackZ80;

namespace {

// Type the loader returns for an SLT file; a failed load returns 0 instead.
constexpr int kSltType = 43;
// Type the loader returns for a POKE file, even for the empty and damaged samples below.
constexpr int kPokeType = 15;

// Must follow the embedded snapshot directly; a wrong last byte gives error 5, and a cut signature
// gives error 2.
const TDataBuffer kSignature = {0x00, 0x00, 0x00, 'S', 'L', 'T'};

// One table entry: type, parameter, data length.
TDataBuffer Entry(int type, int parameter, uint32_t length) {
  // Packs type and parameter as little-endian 16-bit values and the length as little-endian
  // 32-bit, eight bytes in all; Entry(1, 2, 300) gives 01 00 02 00 2C 01 00 00.
  return {static_cast<uint8_t>(type),      static_cast<uint8_t>(type >> 8),
          static_cast<uint8_t>(parameter), static_cast<uint8_t>(parameter >> 8),
          static_cast<uint8_t>(length),    static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
}
// A table holding only this entry adds no blocks to the snapshot's own.
const TDataBuffer kEndEntry = Entry(0, 0, 0);

TDataBuffer Screen() {
  TDataBuffer screen(6912, 0);
  // 6144 pixel bytes, every third holding i / 24 truncated so the bytes vary along the image, then
  // 768 attribute bytes of 38h; the image must come back byte for byte after PackZ80 and the
  // loader's unpacking.
  for (size_t i = 0; i < 6144; i += 3) screen[i] = static_cast<uint8_t>(i / 24);
  std::fill(screen.begin() + 6144, screen.end(), 0x38);
  return screen;
}

struct Loaded {
  // Load's result: the type the load returned, the reader's error code and message, and the
  // messages shown during the load.
  int type;
  int error;
  std::string message;
  std::vector<std::string> shown;
};

Loaded Load(TSpectrumFile& f, const TDataBuffer& bytes, const std::string& name, bool showErrors = false) {
  std::vector<std::string> shown;
  // The lambda holds a reference to the local vector, so it is cleared below before the vector
  // goes out of scope.
  f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
  TLoadOptions options;
  // With ShowErrors false, shown should stay empty; the Failures test passes true and expects
  // exactly one message.
  options.ShowErrors = showErrors;
  const int type = kvtest::LoadBytes(f, bytes, name, options);
  f.OnShowMessage = nullptr;
  return {type, f.LastReaderError(), f.LastReaderMessage(), shown};
}

int FindKind(const TSpectrumFile& f, int kind) {
  // Returns the index of the first block of the given kind, or -1 when there is none, which the
  // Failures test uses to show no level block was added.
  for (int i = 0; i < f.BlockCount(); ++i)
    if (f.BlockKind(i) == kind) return i;
  return -1;
}

TDataBuffer DataOf(const TSpectrumFile& f, int i) {
  // Copies the block's data, or gives an empty buffer when BlockData returns null, so blocks
  // without data still compare.
  const TDataBuffer* d = f.BlockData(i);
  return d ? *d : TDataBuffer();
}

struct Line {
  std::string title;
  std::string details;
};

void ExpectLines(const TSpectrumFile& f, int first, const std::vector<Line>& expected) {
  // An ASSERT, so the loop never indexes past the last block; the blocks from first to the end
  // must match expected exactly, in order.
  ASSERT_EQ(f.BlockCount() - first, static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    const int i = first + static_cast<int>(k);
    EXPECT_EQ(f.BlockTitle(i), expected[k].title) << i;
    EXPECT_EQ(f.BlockDetails(i), expected[k].details) << i;
  }
}

}  // namespace

// --- SLT

// A level entry, an entry of another type that is stepped over, and a loading screen.
TEST(SltFormat, LevelDataAndLoadingScreenBehindTheSnapshot) {
  TDataBuffer level(3000);
  // The first 1000 bytes step by 3 (wrapping at 256); the last 2000 are EDh, the byte that opens a
  // run record in the packed data, so the packer must handle long runs of it.
  for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(i < 1000 ? i * 3 : 0xED);
  const TDataBuffer packedLevel = PackZ80(level, false);
  const TDataBuffer packedScreen = PackZ80(Screen(), false);
  // Data of entry type 2, which the loader steps over without adding a block.
  const TDataBuffer other = {1, 2, 3, 4, 5, 6, 7};

  struct Case {
    const char* snapshot;
    const char* version;
    const char* hardware;
  };
  // Each snapshot fixture with the version and hardware texts the Z80 reader shows for it.
  const std::vector<Case> cases = {
      {"snapshot/empty.z80", "3", "Spectrum 48k"},
      {"snapshot/p48k.z80", "3", "Spectrum 48k"},
      {"snapshot/p128.z80", "3", "Spectrum 128k"},
      {"snapshot/pts2068.z80", "3", "Timex TS2068"},
      {"snapshot/newbench.z80", "2", "Spectrum 48k"},  // read by the version 2 reader
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot);
    const TDataBuffer z80 = kvtest::ReadFixture(c.snapshot);
    // Entries: level 2, an unknown type 2 with parameter 9, and the screen with parameter 5, which
    // shows as the border colour.
    const TDataBuffer slt = Concat({z80, kSignature, Entry(1, 2, static_cast<uint32_t>(packedLevel.size())),
                                    Entry(2, 9, static_cast<uint32_t>(other.size())),
                                    Entry(3, 5, static_cast<uint32_t>(packedScreen.size())), kEndEntry,
                                    packedLevel, other, packedScreen});
    TSpectrumFile f;
    const Loaded r = Load(f, slt, "game.slt");
    ASSERT_EQ(r.type, kSltType) << r.message;
    EXPECT_EQ(f.BlockDetails(0), "Super level loader traps ");
    // The size is that of the whole SLT buffer, not of the snapshot alone.
    EXPECT_EQ(f.BlockDetails(1), "Format:SLT,  CRC:,  Size:" + std::to_string(slt.size()));
    EXPECT_EQ(f.BlockDetails(2), c.version);

    // The snapshot as the Z80 reader shows it, then the SLT blocks.
    TSpectrumFile alone;
    ASSERT_EQ(Load(alone, z80, "game.z80").type, ftidZ80);
    // Exactly three blocks are added (level, screen, border); the type 2 entry adds none.
    ASSERT_EQ(f.BlockCount(), alone.BlockCount() + 3);
    // Blocks 0 and 1 describe the file and differ between the two loads, so the comparison starts
    // at 2.
    for (int i = 2; i < alone.BlockCount(); ++i) {
      EXPECT_EQ(f.BlockKind(i), alone.BlockKind(i)) << i;
      EXPECT_EQ(f.BlockDetails(i), alone.BlockDetails(i)) << i;
      EXPECT_EQ(f.BlockCRC(i), alone.BlockCRC(i)) << i;
    }
    EXPECT_EQ(f.BlockDetails(FindKind(f, hardwaretype)), c.hardware);

    // The SLT blocks start right where the plain Z80 list ends.
    const int levelIndex = alone.BlockCount();
    EXPECT_EQ(f.BlockKind(levelIndex), sltlevelblock);
    EXPECT_EQ(f.BlockTitle(levelIndex), "  Level data");
    EXPECT_EQ(f.BlockDetails(levelIndex), "Level:2");
    EXPECT_EQ(DataOf(f, levelIndex), level);
    EXPECT_EQ(f.BlockKind(levelIndex + 1), screensblock);
    EXPECT_EQ(DataOf(f, levelIndex + 1), Screen());
    EXPECT_EQ(f.BlockKind(levelIndex + 2), sltborderblock);
    EXPECT_EQ(f.BlockTitle(levelIndex + 2), "  Border colour");
    EXPECT_EQ(f.BlockDetails(levelIndex + 2), "Border:5");
    // The border joins the screen's entry; the level has its own.
    EXPECT_EQ(f.BlockEntry(levelIndex + 2), f.BlockEntry(levelIndex + 1));
    EXPECT_EQ(f.BlockEntry(levelIndex + 1), f.BlockEntry(levelIndex) + 1);
  }
}

// The entries are unpacked without an end marker: 00 ED ED 00 is an empty run.
TEST(SltFormat, EntriesHaveNoEndMarker) {
  // Unpacks as 01, 00, ED ED 00 09 (zero copies of 09), 02, then ED ED 03 44 (three 44h), giving
  // 01 00 02 44 44 44; the 00 ED ED 00 sequence must not stop the data early.
  const TDataBuffer packed = {1, 0x00, 0xED, 0xED, 0x00, 0x09, 2, 0xED, 0xED, 3, 0x44};
  const TDataBuffer slt = Concat({kvtest::ReadFixture("snapshot/empty.z80"), kSignature,
                                  Entry(1, 7, static_cast<uint32_t>(packed.size())), Entry(1, 8, 0), kEndEntry,
                                  packed});
  TSpectrumFile f;
  ASSERT_EQ(Load(f, slt, "t.slt").type, kSltType);
  // The level with length 0 adds nothing.
  const int level = f.BlockCount() - 1;
  // The level-8 entry with length 0 adds no block, so the last block is level 7.
  EXPECT_EQ(f.BlockDetails(level), "Level:7");
  EXPECT_EQ(DataOf(f, level), (TDataBuffer{1, 0, 2, 0x44, 0x44, 0x44}));
  // Only one level block exists: the first one found is the last block.
  EXPECT_EQ(FindKind(f, sltlevelblock), level);
}

TEST(SltFormat, EmptyTableEndsTheFile) {
  const TDataBuffer z80 = kvtest::ReadFixture("snapshot/empty.z80");
  TSpectrumFile f, alone;
  // With nothing but the end entry the last block is the snapshot's own standard memory block.
  ASSERT_EQ(Load(f, Concat({z80, kSignature, kEndEntry}), "t.slt").type, kSltType);
  ASSERT_EQ(Load(alone, z80, "t.z80").type, ftidZ80);
  EXPECT_EQ(f.BlockCount(), alone.BlockCount());
  EXPECT_EQ(f.BlockKind(f.BlockCount() - 1), standardblock);
}

TEST(SltFormat, Failures) {
  const TDataBuffer z80 = kvtest::ReadFixture("snapshot/empty.z80");
  const TDataBuffer levelBytes = PackZ80(TDataBuffer(100, 1), false);
  TDataBuffer bomb;  // 20000 stored bytes that unpack to over a megabyte
  // Each ED ED FF 00 record unpacks to 255 zero bytes; 5000 of them give 1,275,000 bytes from
  // 20000 stored.
  for (int k = 0; k < 5000; ++k) bomb.insert(bomb.end(), {0xED, 0xED, 0xFF, 0x00});
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int error;
    const char* message;
  };
  // Codes: 3 when the leading Z80 cannot be read, a version 1 snapshot (non-zero PC word at offset
  // 6) included; 2 when data ends early; 5 for a wrong signature; 4 when unpacking fails. The
  // skipped length 0xFFFFFFF0 must count as running past the end.
  const std::vector<Case> cases = {
      {"no snapshot", TDataBuffer(40, 0x41), 3, "Cannot read included Z80 snapshot!"},
      {"version 1 snapshot", Concat({TDataBuffer{1, 2, 3, 4, 5, 6, 0x34, 0x12}, TDataBuffer(49174)}), 3,
       "Cannot read included Z80 snapshot!"},
      {"nothing behind the snapshot", z80, 2, "Unexpected end of file!"},
      {"signature cut", Concat({z80, {0, 0, 0, 'S', 'L'}}), 2, "Unexpected end of file!"},
      {"wrong signature", Concat({z80, {0, 0, 0, 'S', 'L', 'X'}, kEndEntry}), 5, "Invalid signature!"},
      {"table without its end", Concat({z80, kSignature, Entry(1, 1, 4), {0, 0, 0}}), 2,
       "Unexpected end of file!"},
      {"level data cut", Concat({z80, kSignature, Entry(1, 1, 500), kEndEntry, levelBytes}), 2,
       "Unexpected end of file!"},
      {"stepped-over entry runs past the end",
       Concat({z80, kSignature, Entry(2, 0, 0xFFFFFFF0u), Entry(1, 1, static_cast<uint32_t>(levelBytes.size())),
               kEndEntry, levelBytes}),
       2, "Unexpected end of file!"},
      {"level unpacking beyond any memory", Concat({z80, kSignature, Entry(1, 1, 20000), kEndEntry, bomb}), 4,
       "Uncompressing error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    // ShowErrors is true, so every failure must show its message exactly once.
    const Loaded r = Load(f, c.bytes, "t.slt", true);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.shown, std::vector<std::string>{c.message});
    EXPECT_EQ(SltMessage(c.error), c.message);
    // No failure leaves a level block behind.
    EXPECT_EQ(FindKind(f, sltlevelblock), -1);
  }
  // Code 1 has a message though no case here produces it.
  EXPECT_EQ(SltMessage(1), "File read error!");
}

TEST(SltFormat, DamagedFilesEndCleanly) {
  const TDataBuffer packedScreen = PackZ80(Screen(), false);
  // Fixed seed, so the changed bytes are the same on every run.
  std::mt19937 random(43);
  for (const char* snapshot : {"snapshot/empty.z80", "snapshot/newbench.z80"}) {
    const TDataBuffer slt = Concat({kvtest::ReadFixture(snapshot), kSignature,
                                    Entry(3, 1, static_cast<uint32_t>(packedScreen.size())), Entry(1, 4, 6),
                                    kEndEntry, packedScreen, {1, 2, 0xED, 0xED, 9, 9}});
    std::vector<TDataBuffer> variants;
    // About 120 prefixes, stepping 1 + size / 120 from 0 to short of the whole file.
    for (size_t cut = 0; cut < slt.size(); cut += 1 + slt.size() / 120)
      variants.emplace_back(slt.begin(), slt.begin() + static_cast<std::ptrdiff_t>(cut));
    for (int k = 0; k < 60; ++k) {
      TDataBuffer changed = slt;
      // Three random positions get random values; a position may be hit twice.
      for (int n = 0; n < 3; ++n) changed[random() % changed.size()] = static_cast<uint8_t>(random());
      variants.push_back(changed);
    }
    for (const TDataBuffer& bytes : variants) {
      TSpectrumFile f;
      const Loaded r = Load(f, bytes, "t.slt");
      // A variant that still loads is accepted; any other must fail with type 0 and a code from 1
      // to 5.
      if (r.type == kSltType) continue;
      EXPECT_EQ(r.type, 0);
      EXPECT_GE(r.error, 1) << bytes.size();
      EXPECT_LE(r.error, 5) << bytes.size();
    }
  }
}

// --- POKE files

TEST(PokeFormat, TrainersOfTheSampleFile) {
  TSpectrumFile f;
  const Loaded r = Load(f, kvtest::ReadFixture("snapshot/TESTING.POK"), "TESTING.POK");
  ASSERT_EQ(r.type, kPokeType);
  EXPECT_EQ(f.BlockDetails(0), "Poke files ");
  EXPECT_EQ(f.BlockDetails(1), "Format:POK,  CRC:,  Size:305");
  // Trainers are numbered from 1 and their names quoted; POKE lines show address,value, then page
  // and old value. The fifth name is kept whole despite its length.
  ExpectLines(f, 2,
              {{"  POKE Trainer list", "\"Poke file\""},
               {"  - Trainer 1", "\"Infinite ammo\""},
               {"    - POKE 38678,183", "RAM page:2;  Old value:53"},
               {"    - POKE 39353,183", "RAM page:2;  Old value:53"},
               {"  - Trainer 2", "\"Infinite injury\""},
               {"    - POKE 43301,183", "RAM page:2;  Old value:60"},
               {"  - Trainer 3", "\"No injury\""},
               {"    - POKE 39856,201", "RAM page:2;  Old value:192"},
               {"  - Trainer 4", "\"No backstabbing\""},
               {"    - POKE 41734,0", "RAM page:2;  Old value:61"},
               {"  - Trainer 5", "\"Very verylonglineexceedmaximumcharactersallowed\""},
               {"    - POKE 41734,0", "RAM page:2;  Old value:61"}});
  // The whole list is one entry.
  EXPECT_EQ(f.BlockEntry(2), f.BlockEntry(f.BlockCount() - 1));
  // The list's entry directly follows the file-info entry.
  EXPECT_EQ(f.BlockEntry(2), f.BlockEntry(1) + 1);
}

// Lines end at CR only: a file with LF line ends is one line.
TEST(PokeFormat, LineFeedOnlyFileIsOneLine) {
  TSpectrumFile f;
  // Type, file info, list and a single trainer make four blocks.
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/testlongpoke.POK"), "t.pok").type, kPokeType);
  ASSERT_EQ(f.BlockCount(), 4);
  EXPECT_EQ(f.BlockTitle(3), "  - Trainer 1");
  // The LF bytes are dropped as non-printable, so the POKE text stays inside the trainer name.
  EXPECT_EQ(f.BlockDetails(3),
            "\"holacomoestaspacoquetepasaamigoqueestascansadoytucomoestasporqueyoestoymuybienZ 8 16384 255 1Y\"");
}

TEST(PokeFormat, PokeLineFields) {
  struct Case {
    const char* line;
    std::vector<Line> lines;  // after the trainer line
  };
  // Fields are letter, bank, address, value, old value. Value 256, bank 8 and old value 0 show
  // '?'; a $ address is converted ($4000 as 16384) while a $ value is shown as written; text in
  // bank or value shows '?', text in old value is kept; extra fields are ignored; a missing value
  // is '?' and a missing old value empty. A text address, a lone letter, Q or lowercase m adds no
  // line.
  const std::vector<Case> cases = {
      {"M  8  23456  256  0", {{"    - POKE 23456,?", "RAM page:?;  Old value:?"}}},
      {"Z 7 16384 255 1", {{"    - POKE 16384,255", "RAM page:7;  Old value:1"}}},
      {"M 0 $4000 $FF 12", {{"    - POKE 16384,$FF", "RAM page:0;  Old value:12"}}},
      {"M x 30000 abc old", {{"    - POKE 30000,?", "RAM page:?;  Old value:old"}}},
      {"  M 1 30000 5 6 7 8  ", {{"    - POKE 30000,5", "RAM page:1;  Old value:6"}}},
      {"M 1 30000", {{"    - POKE 30000,?", "RAM page:1;  Old value:"}}},
      {"M 2 ADDR 10 0", {}},
      {"M", {}},
      {"Q 2 30000 10 0", {}},
      {"m 2 30000 10 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The N line names the trainer; CR ends each line.
    const std::string text = std::string("Ntrainer\r") + c.line + "\r";
    TSpectrumFile f;
    ASSERT_EQ(Load(f, TDataBuffer(text.begin(), text.end()), "t.pok").type, kPokeType);
    // Block 2 is the list line, so the comparison starts at the trainer in block 3.
    std::vector<Line> expected = {{"  - Trainer 1", "\"trainer\""}};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    ExpectLines(f, 3, expected);
  }
}

// Only printable characters are kept, lines are trimmed, and "Y" ends the list.
TEST(PokeFormat, CharactersTrimmingAndEnd) {
  // Traced: the LF after the first CR is dropped; "  N  Second  " is trimmed at both ends but
  // keeps the spaces after N; both tabs in "\tM 1 2\t0000 3 4" are dropped, joining the address
  // into 20000; \x01 is dropped; Y ends the list, so the last two lines are never read.
  const std::string text =
      "NFirst\r\n  N  Second  \r\tM 1 2\t0000 3 4\rNAfter\x01 tab\rY\rNNot read\rM 1 40000 1 1\r";
  TSpectrumFile f;
  ASSERT_EQ(Load(f, TDataBuffer(text.begin(), text.end()), "t.pok").type, kPokeType);
  ExpectLines(f, 3,
              {{"  - Trainer 1", "\"First\""},
               {"  - Trainer 2", "\"  Second\""},
               {"    - POKE 20000,3", "RAM page:1;  Old value:4"},
               {"  - Trainer 3", "\"After tab\""}});
}

TEST(PokeFormat, LargeAndBrokenSamplesReadWhatTheyCan) {
  struct Case {
    const char* file;
    int trainers;
    int pokes;
  };
  const std::vector<Case> cases = {
      {"snapshot/toomanylines.POK", 58, 65},
      {"snapshot/toomanypokes.POK", 33, 40},
      {"broken/linetoolarge.POK", 15, 22},
      // LF line ends: one line starting with "Z" whose address field is text.
      {"broken/corrupt.POK", 0, 0},
      {"broken/unreal-ng-empty.z80", 0, 0},  // an empty file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, kvtest::ReadFixture(c.file), "t.pok").type, kPokeType);
    int trainers = 0, pokes = 0;
    for (int i = 0; i < f.BlockCount(); ++i) {
      trainers += f.BlockKind(i) == tzxtrainerblock;
      // Each comparison adds 0 or 1.
      pokes += f.BlockKind(i) == tzxpokeblock;
    }
    EXPECT_EQ(trainers, c.trainers);
    EXPECT_EQ(pokes, c.pokes);
    // The list block comes first even when no trainer was read.
    EXPECT_EQ(f.BlockKind(2), tzxpoketrainerlist);
  }
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/toomanylines.POK"), "t.pok").type, kPokeType);
  // A POKE with bank 8 shows its page as '?'.
  EXPECT_NE(f.BlockDetails(FindKind(f, tzxpokeblock)).find("RAM page:?"), std::string::npos);  // bank 8
}

// --- documents

TEST(DocumentFormat, EachTypeHoldsTheWholeFile) {
  const std::string text = "Line one\r\nLine two";
  TDataBuffer bytes(text.begin(), text.end());
  // CR LF and these three bytes stay in the block unchanged.
  bytes.insert(bytes.end(), {0x1A, 0x00, 0xFF});  // kept as they are
  struct Case {
    const char* name;
    int type;
    int kind;
    const char* title;
    const char* details;
  };
  // The extension alone picks the type, block kind and texts; TXT and ASC share type 14.
  const std::vector<Case> cases = {
      {"read.txt", 14, tzxasciiblock, "  Instructions", ""},
      {"READ.ASC", 14, tzxasciiblock, "  Instructions", ""},
      {"doc.qmd", 53, tzxscrivelblock, "  Scrivel text", "\"QMD-document\""},
      {"lib.qml", 54, tzxscrivelblock, "  Scrivel text", "\"QML-document\""},
      {"doc.qme", 56, quillmarkdocument, "  Quillmark document", "\"QME-document\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, bytes, c.name).type, c.type);
    ASSERT_EQ(f.BlockCount(), 3);
    EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
    EXPECT_EQ(f.BlockKind(2), c.kind);
    EXPECT_EQ(f.BlockTitle(2), c.title);
    EXPECT_EQ(f.BlockDetails(2), c.details);
    // The block holds the whole file, its length is the file size and its CRC is eight characters.
    EXPECT_EQ(DataOf(f, 2), bytes);
    EXPECT_EQ(f.BlockLength(2), static_cast<int>(bytes.size()));
    EXPECT_EQ(f.BlockCRC(2).size(), 8u);
  }
}

TEST(DocumentFormat, EmptyTextFileGivesAnEmptyBlock) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, {}, "empty.txt").type, 14);
  ASSERT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockKind(2), tzxasciiblock);
  // An empty file still adds the block, with length 0 and an empty CRC.
  EXPECT_EQ(f.BlockField(2, rfLength), "0");
  EXPECT_EQ(f.BlockCRC(2), "");
}

TEST(DocumentFormat, ReaderReportsWhetherTheStreamWasRead) {
  const TDataBuffer bytes = {'a', 'b', 'c'};
  TSpectrumFile f;
  TBufferStream s(bytes);
  // The given CRC text and size go into the file-info line, and the whole stream is consumed.
  EXPECT_TRUE(ReadDocumentFile(f, s, 14, "12345678", 3));
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(f.BlockDetails(1), "Format:TXT/ASC,  CRC:12345678,  Size:3");
  // A type that is not a document.
  TSpectrumFile g;
  TBufferStream s2(bytes);
  // Type 4 is not a document type, so ReadDocumentFile returns false.
  EXPECT_FALSE(ReadDocumentFile(g, s2, 4, "", 3));
}
