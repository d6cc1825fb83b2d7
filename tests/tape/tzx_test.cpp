/*
 * Tests the TZX tape reader by loading fixture tapes, or tapes built byte by byte, into a
 * TSpectrumFile. Each test then checks the kind, title and details of every resulting line, and in
 * places pauses, entries, lengths, data and error numbers. Tzx writes the ten header bytes and
 * then the given blocks, Str, W and D encode length-prefixed strings and little-endian fields, and
 * Custom wraps a body in a custom info block. TSkipInfoBlocksScope decides whether signal and
 * information lines are hidden, and an info list, when passed, collects archive properties as name
 * and value pairs. Indices 0 to 2 of a loaded file are its file type, file info and version lines,
 * so comparisons start at index 3.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "formats/tape/tzxformat.h"
#include "model/TextFields.h"

using namespace kv;
using kvtest::TSkipInfoBlocksScope;
using kvtest::Concat;

namespace {

// A TZX file: header of the given version, then the blocks' bytes.
TDataBuffer Tzx(int major, int minor, std::initializer_list<TDataBuffer> blocks) {
  // The ten header bytes are the seven signature characters, byte 26, then the major and minor
  // version, so Tzx(1, 20, {}) declares version 1.20 and holds no blocks.
  TDataBuffer out = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 26, static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// One length byte and then the characters: Str("Game") gives {4, 'G', 'a', 'm', 'e'} and Str("")
// the single byte 0.
TDataBuffer Str(const std::string& s) {
  TDataBuffer out(s.size() + 1);
  out[0] = static_cast<uint8_t>(s.size());
  std::copy(s.begin(), s.end(), out.begin() + 1);
  return out;
}

// Low byte first, so W(2168) gives {0x78, 0x08}; D does the same over four bytes.
TDataBuffer W(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
TDataBuffer D(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// Block id 0x35, the identification padded with spaces to 16 characters, the body's length as four
// bytes, then the body; the reader picks the POKES, screen, picture and other decodings by that
// identification.
TDataBuffer Custom(const std::string& id, const TDataBuffer& body) {
  TDataBuffer out = {0x35};
  std::string padded = id;
  padded.resize(16, ' ');
  out.insert(out.end(), padded.begin(), padded.end());
  return Concat({out, D(static_cast<uint32_t>(body.size())), body});
}

// One shown line of a loaded file, so that a whole expected listing can be written as a table.
struct Line {
  int kind;
  std::string title;
  std::string details;
};

// Starting at 3 skips the file type, file info and version lines, so by default only the tape's
// own lines are collected.
std::vector<Line> LinesFrom(const TSpectrumFile& f, int first = 3) {
  std::vector<Line> lines;
  for (int i = first; i < f.BlockCount(); ++i) lines.push_back({f.BlockKind(i), f.BlockTitle(i), f.BlockDetails(i)});
  return lines;
}

void ExpectLines(const TSpectrumFile& f, const std::vector<Line>& expected, int first = 3) {
  const std::vector<Line> got = LinesFrom(f, first);
  // A count mismatch stops the test here, before the loop would index lines that do not exist.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << "line " << i;
    EXPECT_EQ(got[i].title, expected[i].title) << "line " << i;
    EXPECT_EQ(got[i].details, expected[i].details) << "line " << i;
  }
}

// Returns the loader's result; these tests expect 2 for a tape that loads and 0 for one that
// fails.
int Load(TSpectrumFile& f, const TDataBuffer& bytes, std::vector<std::string>* infoList = nullptr) {
  TLoadOptions options;
  options.InfoList = infoList;
  return kvtest::LoadBytes(f, bytes, "t.tzx", options);
}

}  // namespace

// Every block kind of the generator's sample, with all lines shown.
TEST(Tzx, CompleteSampleWithAllLines) {
  // False keeps every line, signal and information lines included, while this scope lives.
  TSkipInfoBlocksScope all(false);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/complete-tzx.tzx")), 2);
  EXPECT_EQ(f.BlockDetails(2), "1.20");
  ExpectLines(f, {
      {fragmentblock, "  Fragment data", ""},
      {brokencustomblock, "  Broken custom data", "Flag:0;  Parity:160"},
      {tzxturbodata, "  - Turbo data addition",
       "Pilot pulse length:1000;  1st sync pulses:123;  2nd sync pulses:456;  0-Bit pulse length:789;  "
       "1-Bit pulse length:400;  Pilot tone pulses:5;  Last bits:4"},
      {tzxpuretone, "  Pure tone", "Pulses count:666;  T-State length:535"},
      {tzxgenericpulses, "  Sequence of pulses", "772, 297, 692"},
      {brokenblock, "  Broken standard data", "Parity:252"},
      {tzxpuredata, "  - Pure data addition", "0-Bit pulse length:552;  1-Bit pulse length:1639;  Last bits:6"},
      {tzxpauseblock, "  Pause", "Delay in ms:618"},
      {tzxgroupstartblock, "Group Start", "\"Group Start\""},
      {tzxgroupendblock, "Group End", ""},
      {tzxjumpblock, "  Jump to block 0014", ""},
      {tzxpuretone, "  Pure tone", "Pulses count:678;  T-State length:303"},
      {tzxloopstartblock, "Loop 3 times", ""},
      {tzxpuretone, "  Pure tone", "Pulses count:185;  T-State length:837"},
      {tzxloopendblock, "Loop End", ""},
      {tzxstoptape48kblock, "  Stop tape at 48k", ""},
      {tzxtextblock, "  Text", "\"Comment here\""},
      {tzxmessageblock, "  Message", "\"A message\";  Display time in s:1"},
      {tzxarchiveblock, "  Archive info \"Title\"", "\"Full title\""},
      {tzxarchiveblock, "  Archive info \"Year\"", "\"Year\""},
      {tzxhardwareblock, "  Hardware info \"Computer\"", "\"ZX Spectrum 48K Plus\";  \"runs & could use\""},
      {tzxhardwareblock, "  Hardware info \"ROM/RAM type add-on\"", "\"Multiface 128k\";  \"doesn't run on\""},
      {tzxcustominfoblock, "  Custom info \"Complete TZX\"", ""},
      {tzxpuretone, "  Pure tone", "Pulses count:941;  T-State length:820"},
  });
  // Pauses sit on the data lines: 2345 on the fragment and 987 on the broken custom data.
  EXPECT_EQ(f.BlockPause(3), 2345);
  EXPECT_EQ(f.BlockPause(4), 987);
  EXPECT_EQ(f.BlockPause(5), 987) << "the turbo timing line carries the pause too";
  // The turbo timing line belongs to the data line before it and shares its entry; the two archive
  // lines at 21 and 22 come from one archive block and share one too.
  EXPECT_EQ(f.BlockEntry(5), f.BlockEntry(4));
  EXPECT_EQ(f.BlockEntry(22), f.BlockEntry(21));
  // Index 25 is the custom info line, whose body is kept as the line's data.
  EXPECT_EQ(std::string(f.BlockData(25)->begin(), f.BlockData(25)->end()), "Arbitrary custom data");
}

// The program itself runs with the signal lines left out.
TEST(Tzx, CompleteSampleAsTheProgramShowsIt) {
  // True hides signal and information lines, leaving data lines and the pulse sequence.
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/complete-tzx.tzx")), 2);
  ExpectLines(f, {{fragmentblock, "  Fragment data", ""},
                  {brokencustomblock, "  Broken custom data", "Flag:0;  Parity:160"},
                  {tzxgenericpulses, "  Sequence of pulses", "772, 297, 692"},
                  {brokenblock, "  Broken standard data", "Parity:252"}});

  std::vector<std::string> info;
  // The same file is loaded again; the count check below shows the earlier lines are replaced, not
  // added to.
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/complete-tzx.tzx"), &info), 2);
  // Each archive entry gives a property name, then its text ending in byte 1; the Title entry is
  // named Game Name.
  EXPECT_EQ(info, (std::vector<std::string>{"Game Name", "Full title\x01", "Year", "Year\x01"}));
  EXPECT_EQ(f.BlockCount(), 3 + 4 + 2) << "with an info list the archive lines come too";
}

TEST(Tzx, ArchiveInformationOfARealTape) {
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  std::vector<std::string> info;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/Fuller Box & Orator Demonstration.tzx"), &info), 2);
  EXPECT_EQ(info, (std::vector<std::string>{
                      "Game Name", "Fuller Box & Orator Demonstration\x01", "Publisher", "Fuller Micro Systems\x01",
                      "Year", "1983\x01", "Language", "English\x01", "Genre", "Utility\x01", "Loader", "None\x01"}));
  EXPECT_EQ(f.BlockDetails(8), "\"\xA3" "54.95\"") << "Price has no property but is shown";
  EXPECT_EQ(f.BlockDetails(11), "\"TZXed by Andrew Barker\rFor Tony Barnett\"");
  EXPECT_EQ(f.BlockTitle(12), "PROGR \"DEMO\" LINE 1");
  EXPECT_EQ(f.BlockPause(12), 973);
  EXPECT_EQ(f.BlockPause(13), 4917);
  EXPECT_EQ(f.BlockPause(14), 973);
  EXPECT_EQ(f.BlockPause(15), 22686);
  EXPECT_EQ(f.BlockLength(15), 5879);
}

TEST(Tzx, TurboBlocksOfARealCopier) {
  TSkipInfoBlocksScope all(false);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/Copiador Primi.tzx")), 2);
  // Three property lines and six tape lines.
  ASSERT_EQ(f.BlockCount(), 9);
  EXPECT_EQ(f.BlockDetails(3), "Prog:209;  Vars:789");
  for (int i : {5, 7}) {
    EXPECT_EQ(f.BlockKind(i), customblock);
    EXPECT_EQ(f.BlockDetails(i), "Flag:170");
    EXPECT_EQ(f.BlockPause(i), 0);
    EXPECT_EQ(f.BlockDetails(i + 1),
              "Pilot pulse length:1700;  1st sync pulses:450;  2nd sync pulses:450;  0-Bit pulse length:200;  "
              "1-Bit pulse length:400;  Pilot tone pulses:2058;  Last bits:8");
  }
  EXPECT_EQ(f.BlockLength(5), 5468);
  EXPECT_EQ(f.BlockLength(7), 485);
}

TEST(Tzx, SmallSamples) {
  TSkipInfoBlocksScope all(false);
  struct Case {
    const char* file;
    std::vector<Line> lines;
  } cases[] = {
      {"tape/jump.tzx",
       {{tzxjumpblock, "  Jump to block 0006", ""},
        {tzxpuretone, "  Pure tone", "Pulses count:678;  T-State length:303"},
        {tzxpuretone, "  Pure tone", "Pulses count:678;  T-State length:303"}}},
      {"tape/loop.tzx", {{tzxloopstartblock, "Loop 2 times", ""}, {tzxloopendblock, "Loop End", ""}}},
      {"tape/loopend.tzx", {{tzxloopendblock, "Loop End", ""}}},
      {"tape/empty-drb.tzx", {{tzxdirectrecording, "  Direct recording", "T-States per sample:0;  Lastbits:0"}}},
      {"tape/raw-data-block.tzx",
       {{tzxdirectrecording, "  Direct recording", "T-States per sample:10;  Lastbits:4"}}},
      {"tape/trailing-pause-block.tzx",
       {{fragmentblock, "  Fragment data", ""}, {tzxpauseblock, "  Pause", "Delay in ms:1000"}}},
      {"tape/turbo-zeropilot.tzx",
       {{fragmentblock, "  Fragment data", ""},
        {tzxturbodata, "  - Turbo data addition",
         "Pilot pulse length:2168;  1st sync pulses:667;  2nd sync pulses:735;  0-Bit pulse length:855;  "
         "1-Bit pulse length:1710;  Pilot tone pulses:0;  Last bits:0"}}},
      {"tape/no-pilot-gdb.tzx",
       {{cswsetsignallevel, "  Set signal level", "Signal level:high"},
        {tzxgeneralizeddata, "  Generalized data",
         "Total symbols:16;  Max pulses per symbol:2;  Total bits:16;  Bits per symbol:1"},
        {tzxdatasymbols, "  - Data symbol #0", "Polarity:Opposite as current;  Pulse lengths:820, 820"},
        {tzxdatasymbols, "  - Data symbol #1", "Polarity:Opposite as current;  Pulse lengths:771, 1542"},
        {tzxdatastream, "  - Data stream", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, kvtest::ReadFixture(c.file)), 2);
    ExpectLines(f, c.lines);
  }
  // One file serves three loads, and the indices below show that each load starts over.
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/raw-data-block.tzx")), 2);
  EXPECT_EQ(*f.BlockData(3), (TDataBuffer{0xF0, 0xF0, 0xB0}));
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/turbo-zeropilot.tzx")), 2);
  // This fixture declares 1.32; a pilot count of 0 still gives a timing line.
  EXPECT_EQ(f.BlockDetails(2), "1.32");
  EXPECT_EQ(f.BlockPause(3), 1000);
  ASSERT_EQ(Load(f, kvtest::ReadFixture("tape/no-pilot-gdb.tzx")), 2);
  // Index 7 is the data stream: 16 bits at one bit per symbol make two bytes.
  EXPECT_EQ(*f.BlockData(7), (TDataBuffer{0xFF, 0xFF}));
}

TEST(Tzx, DamagedSamplesEndInTheirErrors) {
  // Both settings must end in the same error except for test.tzx, whose result depends on whether
  // the CSW block is decoded.
  for (bool skip : {false, true}) {
    TSkipInfoBlocksScope scope(skip);
    struct Case {
      const char* file;
      int error;
    } cases[] = {
        {"broken/invalid.tzx", kTzxUnknownBlock},
        {"broken/invalid-archiveinfo.tzx", kTzxUnexpectedEnd},
        {"broken/invalid-custominfo.tzx", kTzxUnexpectedEnd},
        {"broken/invalid-gdb.tzx", kTzxUnexpectedEnd},
        {"broken/invalid-hardwareinfo.tzx", kTzxUnexpectedEnd},
        // A 10-byte custom-info identification makes the reader take text as a length.
        {"broken/test.tzx", skip ? kTzxUnexpectedEnd : kTzxCswError},
    };
    for (const Case& c : cases) {
      TSpectrumFile f;
      // A failed load returns 0, yet it keeps the lines read before the fault.
      EXPECT_EQ(Load(f, kvtest::ReadFixture(c.file)), 0) << c.file;
      EXPECT_EQ(f.LastReaderError(), c.error) << c.file << " skip " << skip;
      EXPECT_EQ(f.LastReaderMessage(), TzxErrorMessage(c.error));
      EXPECT_GE(f.BlockCount(), 3) << "the lines before the error stay";
    }
  }
  // The sample with every block, up to the broken custom info, when the CSW block is not decoded.
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  std::vector<std::string> info;
  // With the CSW block skipped the reader runs on to the broken custom info block; the last line
  // before it is an archive entry with id 0x10, shown as (10), and the info list holds seven name
  // and value pairs.
  EXPECT_EQ(Load(f, kvtest::ReadFixture("broken/test.tzx"), &info), 0);
  EXPECT_EQ(f.BlockKind(f.BlockCount() - 1), tzxarchiveblock);
  EXPECT_EQ(f.BlockTitle(f.BlockCount() - 1), "  Archive info \"(10)\"");
  EXPECT_EQ(info.size(), 14u);
}

TEST(Tzx, HeaderAndVersionRules) {
  TSkipInfoBlocksScope all(false);
  TSpectrumFile f;
  // The header stops after the major version, so the minor byte is missing.
  EXPECT_EQ(Load(f, {'Z', 'X', 'T', 'a', 'p', 'e', '!', 26, 1}), 0);
  EXPECT_EQ(f.LastReaderError(), kTzxUnexpectedEnd);
  // Byte 27 stands where the signature needs 26.
  EXPECT_EQ(Load(f, {'Z', 'X', 'T', 'a', 'p', 'e', '!', 27, 1, 20}), 0);
  EXPECT_EQ(f.LastReaderMessage(), "Bad signature!");

  // A CSW block whose length of 10 covers the pause word, three sample rate bytes, compression 1
  // and a pulse count of 0.
  const TDataBuffer csw = Concat({{0x18}, D(10), W(0), {0x44, 0xAC, 0}, {1}, D(0)});
  const TDataBuffer c64 = Concat({{0x16}, TDataBuffer(37, 0), {0, 0, 0}});
  struct Case {
    int minor;
    TDataBuffer block;
    bool loads;
  } cases[] = {
      {13, csw, false}, {20, csw, true}, {20, c64, false}, {13, c64, true},
      // Minor version 2 is version 1.02: the old block set.
      {2, csw, false},  {2, c64, true},
  };
  // Block 0x18 is read only at minor 20 and block 0x16 only below it; outside a version's set the
  // load fails as an unknown block.
  for (const Case& c : cases) {
    EXPECT_EQ(Load(f, Tzx(1, c.minor, {c.block})) != 0, c.loads) << "minor " << c.minor << " block " << int(c.block[0]);
    if (!c.loads) {
      EXPECT_EQ(f.LastReaderMessage(), "Unknown TZX block!");
    }
  }
  Load(f, Tzx(1, 2, {}));
  // The minor number is printed as is, so 1.02 shows as 1.2.
  EXPECT_EQ(f.BlockDetails(2), "1.2");
}

TEST(Tzx, BlockContents) {
  TSkipInfoBlocksScope all(false);
  struct Case {
    const char* what;
    // At 1.20 hardware type 0x10 is Graphics and computer 0x1E has a name, while at 1.13 both show
    // as hex in parentheses; a POKES body is decoded at 1.13 but stays a plain custom info line at
    // 1.20.
    int minor;
    // The emulation flag word 0x0209 sets bits 0, 3 and 9, and the R register, video
    // synchronisation and autoload lines are the ones that show a set value.
    TDataBuffer block;
    // Empty descriptions get defaults: Loading Screen for the screen and Instructions for the
    // Scrivel text; picture type 1 shows as JPG and snapshot type 1 as SNA.
    std::vector<Line> lines;
  };
  TDataBuffer screen(6912, 0x38);
  // Equal pulses collapse, so 2168 three times shows as 2168 *3, and a count with no pulse words
  // after it gives no line. Call and select offsets are signed words added to the block's entry
  // number, 4 here: 4 + 3 = 7, and 0xFFFF is -1, giving 3.
  const std::vector<Case> cases = {
      {"pulse runs", 20, Concat({{0x13, 5}, W(2168), W(2168), W(2168), W(667), W(735)}),
       {{tzxgenericpulses, "  Sequence of pulses", "2168 *3, 667, 735"}}},
      {"pulses missing at the end", 20, {0x13, 5}, {}},
      {"stop", 20, {0x20, 0, 0}, {{tzxstopblock, "  Stop the tape", ""}}},
      {"call and return", 20, Concat({{0x26}, W(2), W(3), W(0xFFFF), {0x27}}),
       // Targets count entries: the three property lines come first.
       {{tzxcallblock, "  Call block 0007", ""}, {tzxcallblock, "  Call block 0003", ""}, {tzxreturnblock, "  Return", ""}}},
      {"select", 20, Concat({{0x28}, W(0), {2}, W(1), Str("Game"), W(2), Str("Menu")}),
       {{tzxselectionblock, "  Select block 0005", "Title:\"Game\""},
        {tzxselectionblock, "  Select block 0006", "Title:\"Menu\""}}},
      {"unknown archive id", 20, Concat({{0x32}, W(6), {1, 0x10}, Str("Other")}),
       {{tzxarchiveblock, "  Archive info \"(10)\"", "\"Other\""}}},
      {"hardware lists of 1.20", 20, {0x33, 3, 0, 0x1E, 1, 0x10, 0, 3, 0x11, 2, 7},
       {{tzxhardwareblock, "  Hardware info \"Computer\"", "\"Inves Spectrum+\";  \"runs & uses\""},
        {tzxhardwareblock, "  Hardware info \"Graphics\"", "\"WRX Hi-Res\";  \"doesn't run on\""},
        {tzxhardwareblock, "  Hardware info \"(11)\"", "\"(02)\";  \"\""}}},
      {"hardware lists before 1.20", 13, {0x33, 3, 0, 0x1D, 0, 0, 0x1E, 1, 0x10, 0, 0},
       {{tzxhardwareblock, "  Hardware info \"Computer\"", "\"Commodore 128\";  \"runs & could use\""},
        {tzxhardwareblock, "  Hardware info \"Computer\"", "\"(1E)\";  \"runs & uses\""},
        {tzxhardwareblock, "  Hardware info \"(10)\"", "\"(00)\";  \"runs & could use\""}}},
      {"emulation info", 13, Concat({{0x34}, W(0x0209), {3}, W(50), {0, 0, 0}}),
       {{rreginfo, "  R register emulation", "Yes"},
        {ldirinfo, "  LDIR emulation", "No"},
        {videosyncinfo, "  Video synchronisation", "High"},
        {tzxemulationblock, "  Emulation info \"R register emulation\"", "Yes"},
        {tzxemulationblock, "  Emulation info \"LDIR emulation\"", "No"},
        {tzxemulationblock, "  Emulation info \"Hi-res color emulation\"", "No"},
        {tzxemulationblock, "  Emulation info \"Video synchronisation\"", "High"},
        {tzxemulationblock, "  Emulation info \"Fast loading at ROM loader\"", "No"},
        {tzxemulationblock, "  Emulation info \"Border emulation\"", "No"},
        {tzxemulationblock, "  Emulation info \"Screen refresh mode\"", "No"},
        {tzxemulationblock, "  Emulation info \"Playing tape immediately\"", "No"},
        {tzxemulationblock, "  Emulation info \"Autoload enabled\"", "Yes"},
        {tzxemulationblock, "  Emulation info \"Screen refresh delay\"", "3"},
        {tzxemulationblock, "  Emulation info \"Interrupt frequency\"", "50"}}},
      {"pokes, old file", 13,
       Custom("POKES", Concat({Str("Trainers"), {1}, Str("Lives"), {2}, {0x03}, W(23456), {5, 7}, {0x38}, W(40000),
                               {1, 2}})),
       {{tzxpoketrainerlist, "  POKE Trainer list", "\"Trainers\""},
        {tzxtrainerblock, "  - Trainer 1", "\"Lives\""},
        {tzxpokeblock, "    - POKE 23456,5", "RAM page:3;  Old value:7"},
        {tzxpokeblock, "    - POKE 40000,?", "RAM page:?;  Old value:?"}}},
      {"pokes, new file", 20, Custom("POKES", Concat({Str("T"), {0}})),
       {{tzxcustominfoblock, "  Custom info \"POKES\"", ""}}},
      {"screen", 13, Custom("Spectrum Screen", Concat({Str(""), {4}, screen})),
       {{tzxseparatescreensblock, "  Screen data", "\"Loading Screen\";  Border:4"}}},
      {"scrivel", 13, Custom("SCRIVEL DOCUMENT", Concat({Str(""), {'a', 'b'}})),
       {{tzxscrivelblock, "  Scrivel text", "\"Instructions\""}}},
      {"picture", 13, Custom("PICTURE", Concat({{1}, Str("Cover"), {0xFF, 0xD8}})),
       {{tzxpictureblock, "  Picture data", "\"Cover\";  Type:JPG"}}},
      {"instructions", 13, Custom("INSTRUCTIONS", {'R', 'u', 'n'}), {{tzxasciiblock, "  Instructions", ""}}},
      {"snapshot", 13, {0x40, 1, 2, 0, 0, 0xAA, 0xBB}, {{tzxsnapshotblock, "  Snapshot data", "Type:SNA"}}},
      {"glue", 20, {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 26, 1, 20}, {{tzxskipblock, "  Skip", ""}}},
      {"c64 turbo", 13, Concat({{0x17}, D(18), W(100), W(200), {0x0E}, W(3), {0x55, 8, 1}, W(2), {0xAA}, W(50), {1, 0, 0},
                                {0x42}}),
       {{tzxc64turboblock, "  C64 turbo data",
         "0-Bit pulses:100;  1-Bit pulses:200;  Additional bits:2;  Playing bits type:after the byte;  Value of bits:1;  "
         "Lead-in bytes:3;  Lead-in byte:85;  Last bits:8;  Data endianess:MS bit first;  Trailing bytes:2;  "
         "Trailing byte:170"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, Tzx(1, c.minor, {c.block})), 2) << f.LastReaderMessage();
    ExpectLines(f, c.lines);
  }
}

TEST(Tzx, BlockErrors) {
  TSkipInfoBlocksScope all(false);
  struct Case {
    const char* what;
    int minor;
    TDataBuffer block;
    int error;
  };
  // The generalized block holds 14 bytes of fixed fields, 5 for each of its two symbols and 2 data
  // bytes, 26 in all, where 8 one-bit symbols take one byte; the reader ends with an unexpected
  // end.
  const std::vector<Case> cases = {
      {"signal level 2", 20, {0x2B, 1, 0, 0, 0, 2}, kTzxBadSignalLevel},
      {"signal level cut", 20, {0x2B, 1, 0, 0}, kTzxUnexpectedEnd},
      {"standard block without data", 20, {0x10, 0, 0, 9}, kTzxNoData},
      {"turbo data past the end", 20, Concat({{0x11}, TDataBuffer(15, 0), {0xFF, 0xFF, 0x00}}), kTzxNoData},
      {"picture type 3", 13, Custom("PICTURE", Concat({{3}, Str("x")})), kTzxBadPictureType},
      {"pokes longer than the block", 13, Custom("POKES", Concat({Str("T"), {1}, Str("x"), {5}})), kTzxReadError},
      {"screen of the wrong size", 13, Custom("SPECTRUM SCREEN", Concat({Str("x"), {4}, TDataBuffer(100, 0)})),
       kTzxReadError},
      {"generalized data that does not add up", 20,
       Concat({{0x19}, D(14 + 5 + 5 + 2), W(0), D(0), {0, 0}, D(8), {2, 2}, {0}, W(1), W(1), {0}, W(2), W(2), {0xAA, 0}}),
       kTzxUnexpectedEnd},
      {"csw compression 3", 20, Concat({{0x18}, D(10), W(0), {0x44, 0xAC, 0}, {3}, D(0)}), kTzxUnknownCswCompression},
      {"csw pulse count wrong", 20, Concat({{0x18}, D(12), W(0), {0x44, 0xAC, 0}, {1}, D(5), {10, 20}}), kTzxCswError},
      {"glue with the wrong text", 20, {0x5A, 'Z', 'T', 'a', 'p', 'e', '!', 26, 1, 20}, kTzxBadSignature},
      {"direct recording past the end", 20, Concat({{0x15}, W(79), W(0), {8}, {0xFF, 0xFF, 0x7F}}), kTzxUnexpectedEnd},
  };
  // In the CSW case a count of 5 pulses stands against two sample bytes; in the direct recording
  // case the three length bytes claim far more samples than follow.
  for (const Case& c : cases) {
    TSpectrumFile f;
    EXPECT_EQ(Load(f, Tzx(1, c.minor, {c.block})), 0) << c.what;
    EXPECT_EQ(f.LastReaderError(), c.error) << c.what;
  }
  // With a generalized block that adds up, the same bytes load.
  TSpectrumFile f;
  // 25 = 14 + 5 + 5 + 1, with the one data byte that 8 one-bit symbols need.
  EXPECT_EQ(Load(f, Tzx(1, 20, {Concat({{0x19}, D(14 + 5 + 5 + 1), W(0), D(0), {0, 0}, D(8), {2, 2}, {0}, W(1), W(1),
                                        {0}, W(2), W(2), {0xAA}})})),
            2);
  EXPECT_EQ(f.BlockKind(f.BlockCount() - 1), tzxdatastream);
}

TEST(Tzx, SkippedLinesStillMovePastTheirData) {
  TSkipInfoBlocksScope skip(true);
  // A 1000 ms pause, a text, an archive entry, a three-sample direct recording, instructions and a
  // snapshot: all hidden, yet each must be stepped over by its length for the next one to be
  // found.
  const TDataBuffer tape = Tzx(1, 13, {
      {0x20, 0xE8, 0x03},
      Concat({{0x30}, Str("text")}),
      Concat({{0x32}, W(8), {1, 0}, Str("Game")}),
      Concat({{0x15}, W(79), W(0), {8}, {3, 0, 0}, {1, 2, 3}}),
      Custom("INSTRUCTIONS", {'a', 'b', 'c'}),
      {0x40, 0, 2, 0, 0, 1, 2},
  });
  TSpectrumFile f;
  ASSERT_EQ(Load(f, tape), 2);
  EXPECT_EQ(f.BlockCount(), 3) << "only the file type, file info and version lines";
  std::vector<std::string> info;
  // Only the archive line returns with an info list; the other hidden blocks stay hidden.
  ASSERT_EQ(Load(f, tape, &info), 2);
  EXPECT_EQ(f.BlockCount(), 4);
  EXPECT_EQ(f.BlockKind(3), tzxarchiveblock);
  EXPECT_EQ(info, (std::vector<std::string>{"Game Name", "Game\x01"}));
}

TEST(Tzx, GroupsPackedIntoMetablocks) {
  TSkipInfoBlocksScope all(false);
  const TDataBuffer header = kvtest::TapBlock(0, kvtest::TapeHeader(3, "code", 2, 32768, 32768));
  const TDataBuffer tape = Tzx(1, 20, {
      Concat({{0x30}, Str("before")}),
      Concat({{0x21}, Str("Outer")}),
      Concat({{0x10}, W(1000), header}),
      Concat({{0x21}, Str("Inner")}),
      Concat({{0x10}, W(1000), kvtest::TapBlock(255, {1, 2})}),
      {0x22},
      {0x22},
      Concat({{0x30}, Str("after")}),
  });
  TSpectrumFile plain;
  ASSERT_EQ(Load(plain, tape), 2);
  TSpectrumFile packed;
  TBufferStream stream(tape);
  // This direct call returns 0 on success; with these arguments the outer group, the inner one
  // inside it, becomes one metablock titled by the outer name.
  ASSERT_EQ(LoadTzxFile(packed, stream, "", nullptr, nullptr, true, false, static_cast<int64_t>(tape.size())), 0);
  // Three property lines, the text before, the metablock and the text after.
  ASSERT_EQ(packed.BlockCount(), 6);
  EXPECT_EQ(packed.BlockKind(4), metablock);
  EXPECT_EQ(packed.BlockDetails(4), "Title:\"Outer\"");
  EXPECT_EQ(packed.BlockDetails(5), "\"after\"");
  // Splitting every metablock back must give the same records, in the same order, as the plain
  // load.
  packed.SplitAll(true);
  ASSERT_EQ(packed.BlockCount(), plain.BlockCount());
  for (int i = 0; i < plain.BlockCount(); ++i) EXPECT_EQ(packed.BlockRecord(i), plain.BlockRecord(i)) << i;
}

// Cut and damaged real tapes end in success or an error of the reader.
TEST(Tzx, DamagedBytesNeverBreakTheReader) {
  // A fixed seed, so each run damages the same bytes.
  std::mt19937 rng(17);
  for (bool skip : {false, true}) {
    TSkipInfoBlocksScope scope(skip);
    for (const char* fixture : {"tape/complete-tzx.tzx", "broken/test.tzx", "tape/Rotatrix.tzx"}) {
      const TDataBuffer bytes = kvtest::ReadFixture(fixture);
      for (int round = 0; round < 200; ++round) {
        // A random cut anywhere from an empty file to the whole file.
        TDataBuffer damaged(bytes.begin(), bytes.begin() + static_cast<long>(rng() % (bytes.size() + 1)));
        // Up to three random bytes past the ten header bytes are overwritten, so the damage lands
        // in block bytes.
        for (int k = 0; k < 3 && damaged.size() > 10; ++k) damaged[10 + rng() % (damaged.size() - 10)] = rng();
        TSpectrumFile f;
        std::vector<std::string> info;
        const int result = Load(f, damaged, &info);
        // Either a full load or an error number that has a message; anything else fails the test.
        EXPECT_TRUE(result == 2 || !TzxErrorMessage(f.LastReaderError()).empty()) << fixture << " round " << round;
      }
    }
  }
}
