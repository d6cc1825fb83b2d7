/*
 * Builds PZX tape images byte by byte and checks how the PZX reader turns them into listing lines.
 * The helpers write little-endian fields, frame a body with a four-character tag and a 32-bit
 * length, and compose PZXT, PULS, DATA and PAUS blocks from those frames. Each test loads the
 * bytes through Load under a .pzx name, then compares every line's kind, title, details and, where
 * asked, entry and pause. Blocks 0 and 1 hold the file's properties, so expected tape lines start
 * at index 2. TSkipInfoBlocksScope and Load's flags choose between interpreted and raw lines, an
 * info list, and shown errors.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formats/tape/pzxformat.h"
#include "model/FileTypes.h"

using namespace kv;
using kvtest::TSkipInfoBlocksScope;
using kvtest::Concat;

namespace {

// Appends the low 16 bits of v, low byte first; the casts drop higher bits, so PutU16(b, 0x12345)
// writes 0x45, 0x23.
void PutU16(TDataBuffer& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes v as two little-endian halves, low half first, so 0x80000010 becomes the bytes 10 00 00
// 80.
void PutU32(TDataBuffer& b, uint32_t v) {
  PutU16(b, v & 0xFFFF);
  PutU16(b, v >> 16);
}

// The tag bytes are copied as given and the length counts only the body, so an 8-byte frame always
// precedes the body; every caller here passes a four-character tag.
TDataBuffer Block(const std::string& tag, const TDataBuffer& body) {
  TDataBuffer b(tag.begin(), tag.end());
  PutU32(b, static_cast<uint32_t>(body.size()));
  return Concat({b, body});
}

// Body is the two version bytes followed by each text with a zero terminator; ArchiveTexts passes
// a title first and then tag and value texts in turn.
TDataBuffer Pzxt(uint8_t major, uint8_t minor, const std::vector<std::string>& texts = {}) {
  TDataBuffer body = {major, minor};
  for (const std::string& t : texts) {
    body.insert(body.end(), t.begin(), t.end());
    body.push_back(0);
  }
  return Block("PZXT", body);
}

// A PULS block of (duration, count) items, each in its shortest encoding.
TDataBuffer Puls(const std::vector<std::pair<uint32_t, uint32_t>>& items) {
  TDataBuffer body;
  for (const auto& [duration, count] : items) {
    // A first word with bit 15 set is read as a repeat count, so a count word is written when
    // count is above 1 and also before every long duration, whose own first word has bit 15 set;
    // for example (70000, 1) gives 0x8001, 0x8001, 0x1170.
    if (count > 1 || duration > 0x7FFF) PutU16(body, 0x8000 | count);
    // Durations above 0x7FFF take two words: bit 15 with the high bits, then the low 16 bits.
    if (duration > 0x7FFF) {
      PutU16(body, 0x8000 | (duration >> 16));
      PutU16(body, duration & 0xFFFF);
    } else {
      // A short duration with count 1 is a single word, so (667, 1) writes just 667.
      PutU16(body, duration);
    }
  }
  return Block("PULS", body);
}

// Writes the given 16-bit words unencoded, which lets tests build exact item streams and malformed
// ones such as a count word with no duration.
TDataBuffer PulsWords(const std::vector<uint16_t>& words) {
  TDataBuffer body;
  for (uint16_t w : words) PutU16(body, w);
  return Block("PULS", body);
}

// Body layout: 32-bit bit count with bit 31 as the initial high level, a 16-bit tail, the numbers
// of zero and one pulses as single bytes, those pulse durations, then the data bytes. The helper
// never checks bits against the byte count, so Errors can build mismatched blocks with it.
TDataBuffer Data(uint32_t bits, const std::vector<uint16_t>& zero, const std::vector<uint16_t>& one,
                 const TDataBuffer& bytes, bool high = false, uint16_t tail = 0) {
  TDataBuffer body;
  PutU32(body, bits | (high ? 0x80000000u : 0));
  PutU16(body, tail);
  body.push_back(static_cast<uint8_t>(zero.size()));
  body.push_back(static_cast<uint8_t>(one.size()));
  for (uint16_t p : zero) PutU16(body, p);
  for (uint16_t p : one) PutU16(body, p);
  return Block("DATA", Concat({body, bytes}));
}

// Whole bytes with the ROM loader's bit pulses.
TDataBuffer RomData(const TDataBuffer& bytes, int usedBits = 8) {
  // All bytes but the last count 8 bits and the last counts usedBits, so a 3-byte buffer gives 24
  // bits with 8 and 23 with 7.
  return Data(static_cast<uint32_t>((bytes.size() - 1) * 8 + usedBits), {855, 855}, {1710, 1710}, bytes);
}

// Bit 31 marks a high level. The tests read 3500 T-states as one millisecond: 3500000 gives a
// pause of 1000, 7000 gives 2, and 3499 gives 0.
TDataBuffer Paus(uint32_t tstates, bool high = false) {
  TDataBuffer body;
  PutU32(body, tstates | (high ? 0x80000000u : 0));
  return Block("PAUS", body);
}

// A tape block as its bytes on tape: flag, data, checksum.
TDataBuffer TapeBytes(uint8_t flag, const TDataBuffer& data) {
  TDataBuffer b = {flag};
  b.insert(b.end(), data.begin(), data.end());
  // The checksum byte is the data's XOR with the flag, so the XOR of all the returned bytes is
  // zero.
  b.push_back(static_cast<uint8_t>(XorChecksum(data.data(), data.size()) ^ flag));
  return b;
}

// A whole header block as on tape, flag 0 plus checksum; interpreted, it is titled BYTES "code"
// CODE 32768,3.
const TDataBuffer kHeader = TapeBytes(0, kvtest::TapeHeader(3, "code", 3, 32768, 32768));
// A pilot of 3223 pulses of 2168 T-states and the two sync pulses, which the interpreted tests
// read as a standard leader.
const TDataBuffer kRomLeader = Puls({{2168, 3223}, {667, 1}, {735, 1}});

// One expected line; entry 0 and pause -2 skip those checks, while pause -1 is what the reader
// reports for a tape block that no PAUS follows.
struct Line {
  int kind;
  std::string title;
  std::string details;
  int entry;       // 0: not checked
  int pause = -2;  // -2: not checked
};

void ExpectLines(const TSpectrumFile& f, const std::vector<Line>& lines) {
  // The count is asserted first, so the loop never reads past the file's blocks and an extra or
  // missing line fails the test.
  ASSERT_EQ(f.BlockCount(), 2 + static_cast<int>(lines.size()));
  for (size_t k = 0; k < lines.size(); ++k) {
    const int i = 2 + static_cast<int>(k);
    const Line& l = lines[k];
    EXPECT_EQ(f.BlockKind(i), l.kind) << "line " << i;
    EXPECT_EQ(f.BlockTitle(i), l.title) << "line " << i;
    EXPECT_EQ(f.BlockDetails(i), l.details) << "line " << i;
    if (l.entry) {
      EXPECT_EQ(f.BlockEntry(i), l.entry) << "line " << i;
    }
    if (l.pause != -2) {
      EXPECT_EQ(f.BlockPause(i), l.pause) << "line " << i;
    }
  }
}

// interpret goes to ReaderOption1, which turns pulses and data into tape blocks when set; the
// result is ftidPzx on success and 0 on a reader error.
int Load(TSpectrumFile& f, const TDataBuffer& bytes, bool interpret = true,
         std::vector<std::string>* infoList = nullptr, bool showErrors = false) {
  TLoadOptions options;
  options.ReaderOption1 = interpret;
  options.InfoList = infoList;
  options.ShowErrors = showErrors;
  return kvtest::LoadBytes(f, bytes, "t.pzx", options);
}

}  // namespace

TEST(PzxFormat, ArchiveInfoFixture) {
  const TDataBuffer bytes = kvtest::ReadFixture("tape/pzx-archive-info-tags.pzx");
  {
    // With skipping off, the archive texts and the pulses all become lines, and the info list
    // receives label and value pairs.
    TSkipInfoBlocksScope skip(false);
    TSpectrumFile f;
    std::vector<std::string> info;
    ASSERT_EQ(Load(f, bytes, true, &info), ftidPzx);
    EXPECT_EQ(f.BlockDetails(0), "Perfect tape files ");
    EXPECT_EQ(f.BlockDetails(1), "Format:PZX,  CRC:,  Size:48");
    ExpectLines(f, {{tzxarchiveblock, "  Archive info \"Title\"", "\"Test Game\"", 3},
                    {tzxarchiveblock, "  Archive info \"Author\"", "\"Joe Bloggs\"", 3},
                    {tzxgenericpulses, "  Sequence of pulses", "3500", 4}});
    // Title is listed as Game Name and Author as Author(s), and each value ends in \x01.
    EXPECT_EQ(info, (std::vector<std::string>{"Game Name", "Test Game\x01", "Author(s)", "Joe Bloggs\x01"}));
  }
  {
    // The switch on: the archive lines only for an InfoList, the pulses never.
    TSkipInfoBlocksScope skip(true);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, bytes), ftidPzx);
    // Skipping with no info list leaves only the two property blocks.
    EXPECT_EQ(f.BlockCount(), 2);
    std::vector<std::string> info;
    // Reloading into the same file replaces its blocks: the archive lines come back for the info
    // list, but the pulses stay out.
    ASSERT_EQ(Load(f, bytes, true, &info), ftidPzx);
    ExpectLines(f, {{tzxarchiveblock, "  Archive info \"Title\"", "\"Test Game\"", 3},
                    {tzxarchiveblock, "  Archive info \"Author\"", "\"Joe Bloggs\"", 3}});
    EXPECT_EQ(info.size(), 4u);
  }
}

// A DATA block of one bit followed by pulses that start with a zero duration.
TEST(PzxFormat, ZeroTailFixture) {
  TSkipInfoBlocksScope skip(false);
  const TDataBuffer bytes = kvtest::ReadFixture("tape/zero-tail.pzx");
  TSpectrumFile f;
  // Interpreted, the single data byte is too short for a tape block, so it is a fragment with a
  // pure data addition of one used bit, and its pause is -1 because pulses follow instead of a
  // PAUS.
  ASSERT_EQ(Load(f, bytes, true), ftidPzx);
  ExpectLines(f, {{fragmentblock, "  Fragment data", "", 3, -1},
                  {tzxpuredata, "  - Pure data addition", "0-Bit pulse length:855;  1-Bit pulse length:1710;  Last bits:1",
                   3},
                  {tzxgenericpulses, "  Sequence of pulses", "0, 200 *2", 4}});
  ASSERT_NE(f.BlockData(2), nullptr);
  EXPECT_EQ(*f.BlockData(2), TDataBuffer{1}) << "one byte is too short for flag and checksum";

  // Raw, the DATA block is one line with its bit pulses and level, and the zero duration that
  // opens the next pulses stays visible as a 0 item.
  ASSERT_EQ(Load(f, bytes, false), ftidPzx);
  ExpectLines(f, {{pzxdatablock, "  Data stream (Last bits:1;  Extra pulse:0)",
                   "0-Bit pulses:855, 855;  1-Bit pulses:1710, 1710;  Initial signal level:high", 3, -1},
                  {tzxgenericpulses, "  Sequence of pulses", "0, 200 *2", 4}});
  ASSERT_NE(f.BlockData(2), nullptr);
  EXPECT_EQ(*f.BlockData(2), TDataBuffer{1});
}

TEST(PzxFormat, LoadedByExtension) {
  TSpectrumFile f;
  // The extension is matched regardless of case, and a PZXT 1.0 header alone adds no lines.
  EXPECT_EQ(kvtest::LoadBytes(f, Pzxt(1, 0), "GAME.PZX"), ftidPzx);
  EXPECT_EQ(f.BlockCount(), 2);
  EXPECT_EQ(kvtest::LoadBytes(f, {}, "empty.pzx"), ftidPzx) << "an empty file has no blocks and no error";
  // The seven trailing bytes are shorter than a block frame and are passed over without an error.
  EXPECT_EQ(kvtest::LoadBytes(f, Concat({Pzxt(1, 0), {'P', 'U', 'L', 'S', 0, 0, 0}}), "x.pzx"), ftidPzx)
      << "fewer than 8 bytes at the end are no block";
}

// With Interpret, pulses and data that a Spectrum loader would read become tape blocks.
TEST(PzxFormat, InterpretedLoaderSignals) {
  TSkipInfoBlocksScope skip(false);
  // Details of the turbo addition when ROM timings are kept but the last byte uses 7 bits, which
  // alone keeps the block from being standard.
  const std::string turboShape =
      "Pilot pulse length:2168;  1st sync pulses:667;  2nd sync pulses:735;  0-Bit pulse length:855;  "
      "1-Bit pulse length:1710;  Pilot tone pulses:3223;  Last bits:7";
  const std::string header = "BYTES \"code\" CODE 32768,3";
  struct Case {
    const char* what;
    TDataBuffer tape;
    std::vector<Line> lines;
  };
  // In these cases pilots of 3223 and 3000 ROM pulses make standard blocks, 2999 and 256 make
  // turbo additions, and 255 stays a pure tone. A PAUS right after a tape block becomes its pause,
  // while one behind another block stays a Pause line; bit pulses of unequal length give
  // generalized data.
  const std::vector<Case> cases = {
      {"standard block with a pause of one second", Concat({kRomLeader, RomData(kHeader), Paus(3500000)}),
       {{tapebyteheader, header, "", 3, 1000}}},
      {"a leading zero duration only sets the level",
       Concat({Puls({{0, 1}, {2168, 3000}, {667, 1}, {735, 1}}), RomData(kHeader), Paus(3499)}),
       {{tapebyteheader, header, "", 3, 0}}},
      {"no pause block after it", Concat({kRomLeader, RomData(kHeader)}), {{tapebyteheader, header, "", 3, -1}}},
      {"bad checksum", Concat({kRomLeader, RomData({255, 1, 2, 0})}),
       {{brokenblock, "  Broken standard data", "Parity:0", 3, -1}}},
      {"7 used bits: turbo shape", Concat({kRomLeader, RomData(kHeader, 7), Paus(7000)}),
       {{tapebyteheader, header, "", 3, 2}, {tzxturbodata, "  - Turbo data addition", turboShape, 3, 2}}},
      {"turbo with one item of two sync pulses",
       Concat({Puls({{1000, 256}, {300, 2}}), Data(16, {400, 400}, {800, 800}, {0x42, 0x42})}),
       {{customblock, "  Custom data", "Flag:66", 3, -1},
        {tzxturbodata, "  - Turbo data addition",
         "Pilot pulse length:1000;  1st sync pulses:300;  2nd sync pulses:300;  0-Bit pulse length:400;  "
         "1-Bit pulse length:800;  Pilot tone pulses:256;  Last bits:8",
         3}}},
      {"a pilot of 2999 pulses is turbo",
       Concat({Puls({{2168, 2999}, {667, 1}, {735, 1}}), RomData(kHeader)}),
       {{tapebyteheader, header, "", 3},
        {tzxturbodata, "  - Turbo data addition",
         "Pilot pulse length:2168;  1st sync pulses:667;  2nd sync pulses:735;  0-Bit pulse length:855;  "
         "1-Bit pulse length:1710;  Pilot tone pulses:2999;  Last bits:8",
         3}}},
      {"a pilot of 255 pulses is no loader signal: pulses, then pure data",
       Concat({Puls({{2168, 255}, {667, 1}, {735, 1}}), RomData(kHeader), Paus(3500)}),
       {{tzxpuretone, "  Pure tone", "Pulses count:255;  T-State length:2168", 3},
        {tzxgenericpulses, "  Sequence of pulses", "667, 735", 4},
        {tapebyteheader, header, "", 5, 1},
        {tzxpuredata, "  - Pure data addition", "0-Bit pulse length:855;  1-Bit pulse length:1710;  Last bits:8", 5}}},
      {"unequal bit pulses: pulses, then a generalized block whose pause stays a block",
       Concat({kRomLeader, Data(12, {855, 855, 100}, {1710}, {0xAB, 0xC0}), Paus(35000)}),
       {{tzxpuretone, "  Pure tone", "Pulses count:3223;  T-State length:2168", 3},
        {tzxgenericpulses, "  Sequence of pulses", "667, 735", 4},
        {tzxgeneralizeddata, "  Generalized data",
         "Total symbols:12;  Max pulses per symbol:3;  Total bits:12;  Bits per symbol:1", 4, 10},
        {tzxdatasymbols, "  - Data symbol #0", "Polarity:Opposite as current;  Pulse lengths:855, 855, 100", 4},
        {tzxdatasymbols, "  - Data symbol #1", "Polarity:Opposite as current;  Pulse lengths:1710, 0, 0", 4},
        {tzxdatastream, "  - Data stream", "", 4},
        {tzxpauseblock, "  Pause", "Delay in ms:10", 5}}},
      {"direct recording bits", Concat({Data(10, {79, 0}, {0, 79}, {1, 2}), Paus(7000)}),
       {{tzxdirectrecording, "  Direct recording", "T-States per sample:79;  Lastbits:2", 3, 2}}},
      {"a pause that is not right after the block stays a block",
       Concat({RomData(kHeader), Block("BRWS", {'x'}), Paus(7000)}),
       {{tapebyteheader, header, "", 3, -1},
        {tzxpuredata, "  - Pure data addition", "0-Bit pulse length:855;  1-Bit pulse length:1710;  Last bits:8", 3},
        {browsepoint, "  Browse point", "x", 4},
        {tzxpauseblock, "  Pause", "Delay in ms:2", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    // A fresh file per case; on failure the reader's message is printed.
    ASSERT_EQ(Load(f, c.tape), ftidPzx) << f.LastReaderMessage();
    ExpectLines(f, c.lines);
  }

  // The tape block holds the data without flag and checksum; the generalized data
  // stream holds all the bytes.
  TSpectrumFile f;
  // Interpreted, the block's data drops the flag and checksum and leaves only the header bytes.
  ASSERT_EQ(Load(f, Concat({kRomLeader, RomData(kHeader)})), ftidPzx);
  ASSERT_NE(f.BlockData(2), nullptr);
  EXPECT_EQ(*f.BlockData(2), kvtest::TapeHeader(3, "code", 3, 32768, 32768));
  // Without a leader and with unequal bit pulses, the four lines are generalized data, two symbols
  // and the data stream, which holds both bytes.
  ASSERT_EQ(Load(f, Data(12, {1, 2, 3}, {4}, {0xAB, 0xC0})), ftidPzx);
  ASSERT_EQ(f.BlockCount(), 6);
  ASSERT_NE(f.BlockData(5), nullptr);
  EXPECT_EQ(*f.BlockData(5), (TDataBuffer{0xAB, 0xC0}));
}

// The tape blocks stay when the signal lines are switched off; the pauses they
// took are still theirs.
TEST(PzxFormat, InterpretedWithInfoLinesOff) {
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  // The tape chains a standard block of 7 used bits with its pause, loose pulses, a pause, a STOP
  // body of 3 bytes and direct recording bits. With info lines skipped, only the header and the
  // direct recording stay; the header keeps its 2 ms pause, the turbo addition is dropped, and the
  // bad STOP raises no error.
  ASSERT_EQ(Load(f, Concat({kRomLeader, RomData(kHeader, 7), Paus(7000), Puls({{500, 3}}), Paus(3500),
                            Block("STOP", {0, 0, 0}), Data(10, {79, 0}, {0, 79}, {1, 2})})),
            ftidPzx);
  ExpectLines(f, {{tapebyteheader, "BYTES \"code\" CODE 32768,3", "", 3, 2},
                  {tzxdirectrecording, "  Direct recording", "T-States per sample:79;  Lastbits:2", 4, -1}});
}

// Without Interpret every block is shown as it is stored.
TEST(PzxFormat, RawBlocks) {
  TSkipInfoBlocksScope skip(false);
  TSpectrumFile f;
  // Raw, a STOP body starting with 0 and one starting with 1 give different stop lines, BRWS text
  // ends at its zero byte, an unknown tag becomes a custom info line, and an empty BRWS is still a
  // browse point.
  ASSERT_EQ(Load(f, Concat({kRomLeader, RomData(kHeader), Paus(3500000, true), Block("STOP", {0, 0}),
                            Block("STOP", {1, 0}), Block("BRWS", {'L', 'e', 'v', 'e', 'l', ' ', '2', 0}),
                            Block("XTRA", {1, 2, 3}), Block("BRWS", {})}),
                 false),
            ftidPzx);
  // Raw, the whole leader is one pulse line with repeat counts, and the PAUS with bit 31 set shows
  // its high level.
  ExpectLines(f, {{tzxgenericpulses, "  Sequence of pulses", "2168 *3223, 667, 735", 3},
                  {pzxdatablock, "  Data stream (Last bits:8;  Extra pulse:0)",
                   "0-Bit pulses:855, 855;  1-Bit pulses:1710, 1710;  Initial signal level:low", 4, -1},
                  {pzxpauseblock, "  Pause", "Delay in ms:1000;  Initial signal level:high", 5},
                  {tzxstopblock, "  Stop the tape", "", 6},
                  {tzxstoptape48kblock, "  Stop tape at 48k", "", 7},
                  {browsepoint, "  Browse point", "Level 2", 8},
                  {tzxcustominfoblock, "  Custom info \"XTRA\"", "", 9},
                  {browsepoint, "  Browse point", "", 10}});
  EXPECT_EQ(f.BlockLength(3), static_cast<int>(kHeader.size()));
  ASSERT_NE(f.BlockData(3), nullptr);
  EXPECT_EQ(*f.BlockData(3), kHeader) << "flag and checksum stay in a raw data block";
  ASSERT_NE(f.BlockData(8), nullptr);
  // The unknown XTRA block keeps its body as that line's data.
  EXPECT_EQ(*f.BlockData(8), (TDataBuffer{1, 2, 3}));
}

// Pulse items as stored: repeat counts, 31-bit durations, and how Interpret splits
// them into lines of fewer than 256 pulses and pure tones.
TEST(PzxFormat, PulseLines) {
  TSkipInfoBlocksScope skip(false);
  struct Case {
    const char* what;
    TDataBuffer tape;
    bool interpret;
    std::vector<Line> lines;
  };
  // Interpreted, a line closes at 255 pulses or before a pure tone: 200 + 55 fill the first, 900
  // is cut off by the 255-pulse tone, 254 + 1 fill the next, and 602 stands alone; 254 equal
  // pulses stay in a pulse line.
  const TDataBuffer mixed =
      Puls({{700, 200}, {800, 55}, {900, 1}, {1000, 255}, {600, 254}, {601, 1}, {602, 1}});
  TDataBuffer singles;
  {
    std::vector<std::pair<uint32_t, uint32_t>> items;
    // 256 single pulses alternating 100 and 101; the first 255 fill a line and the last, k = 255,
    // is 101 on a line of its own.
    for (uint32_t k = 0; k < 256; ++k) items.push_back({100 + k % 2, 1});
    singles = Puls(items);
  }
  std::string firstSingles;
  // Builds the expected details of the first 255 pulses, comma separated.
  for (int k = 0; k < 255; ++k) firstSingles += (k ? ", " : "") + std::to_string(100 + k % 2);
  // In the encodings case, 0x8001, 0x8001, 0x0000 decode to one pulse of 65536, and 0x8002,
  // 0xFFFF, 0xFFFF to two pulses of 2147483647.
  const std::vector<Case> cases = {
      {"encodings",
       PulsWords({0x8003, 2168, 0x8000, 0x1234, 0x8001, 0x8001, 0x0000, 0x8002, 0xFFFF, 0xFFFF, 0x7FFF}), false,
       {{tzxgenericpulses, "  Sequence of pulses", "2168 *3, 4660, 65536, 2147483647 *2, 32767", 3}}},
      {"mixed counts, raw", mixed, false,
       {{tzxgenericpulses, "  Sequence of pulses",
         "700 *200, 800 *55, 900, 1000 *255, 600 *254, 601, 602", 3}}},
      {"mixed counts, interpreted", mixed, true,
       {{tzxgenericpulses, "  Sequence of pulses", "700 *200, 800 *55", 3},
        {tzxgenericpulses, "  Sequence of pulses", "900", 4},
        {tzxpuretone, "  Pure tone", "Pulses count:255;  T-State length:1000", 5},
        {tzxgenericpulses, "  Sequence of pulses", "600 *254, 601", 6},
        {tzxgenericpulses, "  Sequence of pulses", "602", 7}}},
      {"256 single pulses", singles, true,
       {{tzxgenericpulses, "  Sequence of pulses", firstSingles, 3},
        {tzxgenericpulses, "  Sequence of pulses", "101", 4}}},
      {"a long 31-bit tone", Puls({{0x7FFFFFFF, 32767}}), true,
       {{tzxpuretone, "  Pure tone", "Pulses count:32767;  T-State length:2147483647", 3}}},
      {"no pulses", Block("PULS", {}), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    // Each case is loaded with its own interpret setting into a fresh file.
    ASSERT_EQ(Load(f, c.tape, c.interpret), ftidPzx) << f.LastReaderMessage();
    ExpectLines(f, c.lines);
  }
}

TEST(PzxFormat, Errors) {
  TSkipInfoBlocksScope skip(false);
  struct Case {
    const char* what;
    TDataBuffer tape;
    int error;
    std::string message;
    int blocks;  // lines left behind
  };
  TDataBuffer overlong = Concat({Pzxt(1, 0), kRomLeader, Paus(3500)});
  // The PAUS length field starts 8 bytes from the end, before its 4-byte body, so 5 claims one
  // byte more than the file holds.
  overlong[overlong.size() - 8] = 5;  // PAUS body length 5, 4 bytes follow
  TDataBuffer hugeLength = Concat({Pzxt(1, 0), Block("DATA", {})});
  // The empty DATA block ends with its length field, so its top byte set to 0xFF claims 0xFF000000
  // bytes.
  hugeLength[hugeLength.size() - 1] = 0xFF;
  // blocks counts the lines kept: the PAUS before a bad PZXT and the pulses before a bad PAUS
  // leave one line each, while the bad DATA after a ROM leader leaves none. A DATA block must hold
  // exactly the bytes its bit count needs.
  const std::vector<Case> cases = {
      {"PZXT without version", Block("PZXT", {1}), kPzxMissingVersion, "Missing version number in PZXT header!", 2},
      {"PZXT version 1.1", Concat({Paus(3500), Pzxt(1, 1)}), kPzxUnsupportedVersion, "Unsupported PZX version!", 3},
      {"PZXT version 2.0", Pzxt(2, 0), kPzxUnsupportedVersion, "Unsupported PZX version!", 2},
      {"PAUS of 3 bytes", Concat({Puls({{500, 1}}), Block("PAUS", {1, 2, 3})}), kPzxBadPause, "Bad pause block!", 3},
      {"STOP of 3 bytes", Block("STOP", {0, 0, 0}), kPzxBadStop, "Bad stop block!", 2},
      {"PULS of an odd length", Block("PULS", {1, 0, 2}), kPzxBadPulses, "Bad pulse block!", 2},
      {"PULS count without duration", PulsWords({0x8005}), kPzxBadPulses, "Bad pulse block!", 2},
      {"PULS 31-bit duration without low word", PulsWords({500, 0x8002, 0x8001}), kPzxBadPulses, "Bad pulse block!", 2},
      {"DATA header cut short", Block("DATA", {8, 0, 0, 0, 0, 0, 2}), kPzxBadDataHeader, "Bad data header!", 2},
      {"DATA bit pulses cut short", Block("DATA", {8, 0, 0, 0, 0, 0, 2, 2, 1, 0, 1, 0, 1, 0}), kPzxBadDataHeader,
       "Bad data header!", 2},
      {"DATA with one byte too many", Data(8, {1, 1}, {2, 2}, {1, 2}), kPzxBadDataHeader, "Bad data header!", 2},
      {"DATA of 9 bits in one byte", Data(9, {1, 1}, {2, 2}, {1}), kPzxBadDataHeader, "Bad data header!", 2},
      {"DATA of 2^31-1 bits in one byte", Data(0x7FFFFFFF, {1, 1}, {2, 2}, {1}), kPzxBadDataHeader,
       "Bad data header!", 2},
      {"bad DATA after pulses: no pulse lines", Concat({kRomLeader, Data(9, {855, 855}, {1710, 1710}, {1})}),
       kPzxBadDataHeader, "Bad data header!", 2},
      {"last body longer than the file", overlong, kPzxInternalError, "Internal error!", 2},
      {"body length near 4 GiB", hugeLength, kPzxInternalError, "Internal error!", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    std::vector<std::string> shown;
    f.OnShowMessage = [&](const std::string& m) { shown.push_back(m); };
    // Without ShowErrors the error code and message are recorded but nothing reaches
    // OnShowMessage.
    EXPECT_EQ(Load(f, c.tape), 0);
    EXPECT_EQ(f.LastReaderError(), c.error);
    EXPECT_EQ(f.LastReaderMessage(), c.message);
    EXPECT_EQ(f.BlockCount(), c.blocks) << "lines added before the error stay";
    EXPECT_TRUE(shown.empty());
    // Raw loading with ShowErrors fails the same way and shows the message once.
    EXPECT_EQ(Load(f, c.tape, false, nullptr, true), 0);
    EXPECT_EQ(f.LastReaderError(), c.error);
    EXPECT_EQ(shown, std::vector<std::string>{c.message}) << "shown with ShowErrors";
  }
}

// A malformed STOP block is only looked at when its line is wanted.
TEST(PzxFormat, StopBlockIgnoredWithInfoLinesOff) {
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  // The 3-byte STOP body is not checked while info lines are skipped, so the load fails only on
  // the 1-byte PAUS body.
  EXPECT_EQ(Load(f, Concat({Block("STOP", {0, 0, 0}), Block("PAUS", {1})})), 0);
  EXPECT_EQ(f.LastReaderError(), kPzxBadPause) << "a PAUS body is checked all the same";
}

TEST(PzxFormat, ArchiveTexts) {
  TSkipInfoBlocksScope skip(false);
  TSpectrumFile f;
  std::vector<std::string> info;
  // The first text is the title, then tags and values: PUBLISHER is listed as Publisher, the tag
  // Unknown with value x gives no line, and Comment without a value shows an empty one.
  ASSERT_EQ(Load(f,
                 Pzxt(1, 0,
                      {"Game", "PUBLISHER", "Soft Co", "Software House", "Soft Co", "Unknown", "x", "Type",
                       "Arcade", "Protection", "Speedlock", "Loader", "Alkatraz", "Price", "2.99", "Comment"}),
                 true, &info),
            ftidPzx);
  ExpectLines(f, {{tzxarchiveblock, "  Archive info \"Title\"", "\"Game\"", 3},
                  {tzxarchiveblock, "  Archive info \"Publisher\"", "\"Soft Co\"", 3},
                  {tzxarchiveblock, "  Archive info \"Software house\"", "\"Soft Co\"", 3},
                  {tzxarchiveblock, "  Archive info \"Type\"", "\"Arcade\"", 3},
                  {tzxarchiveblock, "  Archive info \"Protection\"", "\"Speedlock\"", 3},
                  {tzxarchiveblock, "  Archive info \"Loader\"", "\"Alkatraz\"", 3},
                  {tzxarchiveblock, "  Archive info \"Price\"", "\"2.99\"", 3},
                  {tzxarchiveblock, "  Archive info \"Comment\"", "\"\"", 3}});
  // Only some tags reach the info list: Type under Genre, Protection and Loader both under Loader;
  // Software House, Price and Comment add nothing.
  EXPECT_EQ(info, (std::vector<std::string>{"Game Name", "Game\x01", "Publisher", "Soft Co\x01", "Genre",
                                            "Arcade\x01", "Loader", "Speedlock\x01", "Loader", "Alkatraz\x01"}));
}

TEST(PzxFormat, ProgressCountsBlocks) {
  // Records every progress call so the maximum and the reported positions can be compared.
  struct Recorder : IProgress {
    int64_t max = -1;
    std::vector<int64_t> positions;
    void SetMax(int64_t m) override { max = m; }
    void SetPosition(int64_t p) override { positions.push_back(p); }
  } progress;
  TSpectrumFile f;
  TLoadOptions options;
  options.Progress = &progress;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/zero-tail.pzx"), "z.pzx", options), ftidPzx);
  // The maximum is 3 for this fixture and the third position reported reaches it.
  EXPECT_EQ(progress.max, 3);
  ASSERT_GE(progress.positions.size(), 3u);
  EXPECT_EQ(progress.positions[2], 3);
}
