/*
 * Tests the SZX snapshot reader by loading byte buffers through kvtest::LoadBytes and checking the
 * display lines a TSpectrumFile then exposes: each line's kind, title, details, data, address and
 * entry. Buffers come either from fixture samples or from the small builders (B, W, D, Text,
 * Deflate, Block, Szx, Ramp, Spcr), which lay out little-endian fields, 8-byte block headers and
 * zlib streams. ExpectLines checks the lines from kFirstBlockLine to the end, after the four
 * header lines. TSkipInfoBlocksScope sets SkipInfoBlocks for the length of a scope, so many cases
 * load the same bytes once with it off and once with it on. Failing loads must return 0 and keep
 * only the lines read before the failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "TestSupport.h"
#include "formats/snapshot/szxformat.h"

using namespace kv;
using kvtest::TSkipInfoBlocksScope;
using kvtest::Concat;

namespace {

// Load returns this type number when an SZX file loads; every failing case expects 0 instead.
constexpr int kSzxType = 6;
// FILE TYPE, FILE INFO, version, hardware: the blocks of a file start after them.
constexpr int kFirstBlockLine = 4;

// Each int keeps only its low byte, so B({0xFE}) gives the single byte FEh and B({256}) would give
// 00h.
TDataBuffer B(std::initializer_list<int> bytes) {
  TDataBuffer out;
  for (const int b : bytes) out.push_back(static_cast<uint8_t>(b));
  return out;
}
// W and D write 16- and 32-bit values low byte first: W(0x1234) gives 34 12, and D(5000) gives 88
// 13 00 00.
TDataBuffer W(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
TDataBuffer D(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
TDataBuffer Filled(size_t n, int value) { return TDataBuffer(n, static_cast<uint8_t>(value)); }
// Text padded with zero bytes to width (or just zero-terminated when width is 0).
TDataBuffer Text(const std::string& s, size_t width = 0) {
  TDataBuffer out(s.begin(), s.end());
  // A width shorter than the text cuts it, so the zero terminator is kept only when width is 0 or
  // larger than the text. Text("tzx", 16) gives the three letters and thirteen zero bytes, and
  // Text("cart.mdr") gives nine bytes.
  out.resize(width ? width : s.size() + 1, 0);
  return out;
}

// Writes a zlib stream at level 9 (header, deflate data and a 4-byte Adler-32 trailer). The buffer
// is sized by compressBound and then shrunk to what compress2 wrote. A failing compress2 is
// recorded as a test failure, but the buffer is still returned.
TDataBuffer Deflate(const TDataBuffer& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  TDataBuffer out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// A block: its id (shorter ids padded with zero bytes), its size and its body.
TDataBuffer Block(const std::string& id, const TDataBuffer& body) {
  // The 8-byte block header is the id, cut or zero-padded to four bytes, then the body size as D.
  // Block("XY", B({1, 2, 3})) gives 'X' 'Y' 00 00 03 00 00 00 01 02 03.
  TDataBuffer out(4, 0);
  std::copy_n(id.begin(), std::min<size_t>(id.size(), 4), out.begin());
  return Concat({out, D(static_cast<uint32_t>(body.size())), body});
}

// The 8-byte file header is the signature "ZXST", the major and minor version, the machine id and
// a zero byte; the blocks follow it unchanged. The default version 1.5 is what the version line
// shows as "1.5".
TDataBuffer Szx(int machine, std::initializer_list<TDataBuffer> blocks, int major = 1, int minor = 5) {
  TDataBuffer out = {
      'Z', 'X', 'S', 'T', static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(machine), 0};
  for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The RAMP body is a 16-bit flags word (1 here for a deflated page, 0 for a stored one), the page
// number byte, then the data. The data therefore starts 11 bytes after the block's first byte.
TDataBuffer Ramp(int page, const TDataBuffer& data, bool compress) {
  return Block("RAMP", Concat({W(compress ? 1 : 0), B({page}), compress ? Deflate(data) : data}));
}
// The body is eight bytes: border, the last OUT to 7FFDh, 1FFDh and FEh, then four zero bytes.
// "short SPCR" in BadBlocksFailTheFile gives only seven bytes and fails.
TDataBuffer Spcr(int border, int p7ffd, int p1ffd, int fe) {
  return Block("SPCR", Concat({B({border, p7ffd, p1ffd, fe}), D(0)}));
}

// The name "snap.szx" is passed as the file name. The progress sink is optional and is left null
// unless a test records positions.
int Load(TSpectrumFile& f, const TDataBuffer& bytes, IProgress* progress = nullptr) {
  TLoadOptions options;
  options.Progress = progress;
  return kvtest::LoadBytes(f, bytes, "snap.szx", options);
}

// One expected display line. A negative length means the line must carry no data buffer, and a
// negative fill skips the byte-by-byte check.
struct Line {
  int kind;
  std::string title;
  std::string details;
  int length = -1;  // bytes of data the line holds; -1 for none
  int fill = -1;    // the value of every data byte, when they are all the same
};

// Compares the lines from first on, and checks that every line of the file can
// be read back through its kind's display format (right number and type of values).
void ExpectLines(const TSpectrumFile& f, const std::vector<Line>& expected, int first = kFirstBlockLine) {
  // This first pass covers every line, the four header lines included, before the expected list is
  // compared.
  for (int i = 0; i < f.BlockCount(); ++i) {
    int kind;
    std::string values;
    EXPECT_TRUE(f.BlockValues(i, kind, values))
        << "line " << i << ": " << f.BlockTitle(i) << " / " << f.BlockDetails(i);
  }
  // The count runs from first to the end, so an expected list must name every trailing line,
  // including the memory image and the banks line.
  ASSERT_EQ(f.BlockCount() - first, static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    const int i = first + static_cast<int>(k);
    const Line& e = expected[k];
    EXPECT_EQ(f.BlockKind(i), e.kind) << "line " << i;
    EXPECT_EQ(f.BlockTitle(i), e.title) << "line " << i;
    EXPECT_EQ(f.BlockDetails(i), e.details) << "line " << i;
    // Lines expected without data must give a null BlockData, not an empty buffer.
    if (e.length < 0) {
      EXPECT_EQ(f.BlockData(i), nullptr) << "line " << i;
      continue;
    }
    EXPECT_EQ(f.BlockLength(i), e.length) << "line " << i;
    ASSERT_NE(f.BlockData(i), nullptr) << "line " << i;
    EXPECT_EQ(f.BlockData(i)->size(), static_cast<size_t>(e.length)) << "line " << i;
    if (e.fill >= 0) {
      EXPECT_TRUE(std::all_of(f.BlockData(i)->begin(), f.BlockData(i)->end(), [&](uint8_t b) { return b == e.fill; }))
          << "line " << i;
    }
  }
}

// Banks builds the paging line, whose details name the RAM or ROM seen at each of the four 16K
// regions. Switch builds a szxswitch line whose title is the name indented by two spaces.
Line Banks(const std::string& details) { return {commonrambankinfo, "  Paged RAM banks", details}; }
Line Switch(const std::string& name, const std::string& value) { return {szxswitch, "  " + name, value}; }
const std::string k48kBanks = "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0";

}  // namespace

// The one-block samples, each with the lines it gives (and the paging lines of its machine).
TEST(Szx, OneBlockSamples) {
  // Info blocks are shown here, so every line of each sample is listed.
  TSkipInfoBlocksScope all(false);
  struct Case {
    const char* fixture;
    const char* hardware;
    std::vector<Line> lines;
  };
  const std::vector<Case> cases = {
      {"snapshot/szx-chunks/Z80R.szx",
       "Spectrum 48k",
       {{reg1info, "  Registers", "A :C4  F :1F  BC :0306  DE :06E4  HL :0154"},
        {reg2info, "  Registers", "A\xB4:69  F\xB4:07  BC\xB4:E7DC  DE\xB4:C3D0  HL\xB4:DCCB"},
        {reg3info, "  Registers", "I :19  R :84  IX :8BA3  IY :1C13  SP :F86D"},
        {pcinfo, "  Program counter", "PC:C81E"},
        {iminfo, "  Interrupt mode", "IM:2"},
        {iff1info, "  Interrupt flipflop 1", "IFF1:1"},
        {iff2info, "  Interrupt flipflop 2", "IFF2:0"},
        Switch("Cycles start", "40"),
        Switch("Hold interrupt req. cycles", "8"),
        Switch("Last instruction EI?", "Yes"),
        Switch("Last instruction HALT?", "No"),
        Switch("bit x,(hl) register", "56323"),
        Banks(k48kBanks)}},
      {"snapshot/szx-chunks/SPCR.szx",
       "Spectrum +3",
       {{borderinfo, "  Border colour", "Border:2"},
        {out7ffdinfo, "  Last OUT to port 7FFDh", "Value:6F"},
        {out1ffdinfo, "  Last OUT to port 1FFDh", "Value:28"},
        {szxoutfeinfo, "  Last OUT to port FEh", "Value:FA"},
        Banks("0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7")}},
      {"snapshot/szx-chunks/AY.szx",
       "Spectrum 48k",
       {Switch("Fuller Box emulation?", "Yes"),
        Switch("Melodik Soundbox emulation?", "No"),
        {ayregsinfo, "  AY registers", "73 03 B1 00 BB 0C 19 0F 1E 07 11 71 6C 0A 2B 41"},
        Switch("Selected AY register", "8"),
        Banks(k48kBanks)}},
      {"snapshot/szx-chunks/JOY.szx",
       "Spectrum 48k",
       {{szxjoystickspecialinfo, "  Joystick Player 1", "Kempston"},
        {szxjoystickspecialinfo, "  Joystick Player 2", "Sinclair 1"},
        Switch("- Always port 31?", "Yes"),
        Banks(k48kBanks)}},
      {"snapshot/szx-chunks/KEYB.szx",
       "Spectrum 48k",
       {{szxkeyboardspecialinfo, "  Keyboard", "Issue 2:Yes;  Joystick emulation:Cursor"}, Banks(k48kBanks)}},
      {"snapshot/szx-chunks/PLTT.szx",
       "Spectrum 48k",
       {{ulapluspalette, "  ULAplus palette", "", 64},
        {ulaplusreginfo, "  ULAplus registers", "Enabled:Yes;  Current register:63"},
        Banks(k48kBanks)}},
      {"snapshot/szx-chunks/SCLD.szx",
       "Timex Sinclair TC2048",
       {{szxtimexCLDregsinfo, "  Timex SCLD registers", "Port F4h:49;  Port FFh:9D"}, Banks(k48kBanks)}},
      {"snapshot/szx-chunks/B128.szx",
       "Spectrum 48k",
       {{szxbeta128block, "  Beta 128 interface",
         "Drives:2;  Paged:Yes;  Auto boot:No;  Custom ROM:No;  System:11;  Track:05;  Sector:03;  Data:AA;  "
         "Status:FF"},
        Banks(k48kBanks)}},
      {"snapshot/szx-chunks/RAMP.szx",
       "Spectrum 48k",
       {{rampage0block, "  RAM page 0", "", 16384, 0}, Banks(k48kBanks)}},
      {"snapshot/szx-chunks/RAMP-uncompressed.szx",
       "Spectrum 48k",
       {{rampage0block, "  RAM page 0", "", 16384, 0}, Banks(k48kBanks)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, kvtest::ReadFixture(c.fixture)), kSzxType);
    EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
    EXPECT_EQ(f.BlockDetails(0), "Spectaculator snapshot files ");
    EXPECT_EQ(f.BlockKind(1), commonfileinfo);
    EXPECT_EQ(f.BlockDetails(2), "1.5");
    EXPECT_EQ(f.BlockKind(3), hardwaretype);
    EXPECT_EQ(f.BlockDetails(3), c.hardware);
    ExpectLines(f, c.lines);
  }

  // The ULAplus palette line holds 64 bytes, and its first byte is palette entry 0.
  TSpectrumFile palette;
  ASSERT_EQ(Load(palette, kvtest::ReadFixture("snapshot/szx-chunks/PLTT.szx")), kSzxType);
  EXPECT_EQ((*palette.BlockData(4))[0], 0x5A) << "palette entry 0";
}

// A real 48K snapshot with stored (uncompressed) pages: registers, pages 5, 2, 0 and
// their 48K memory image at 16384.
TEST(Szx, Real48kSnapshotJoinsItsPages) {
  // SkipInfoBlocks is on, so the creator block must not produce a line.
  TSkipInfoBlocksScope skip(true);
  const TDataBuffer bytes = kvtest::ReadFixture("snapshot/random.szx");
  TSpectrumFile f;
  ASSERT_EQ(Load(f, bytes), kSzxType);
  EXPECT_EQ(f.BlockDetails(1), "Format:SZX,  CRC:,  Size:49402");
  int pc = -1;
  std::vector<int> pageOrder;
  for (int i = 0; i < f.BlockCount(); ++i) {
    if (f.BlockKind(i) == szxcreatorblock) ADD_FAILURE() << "the creator is left out with SkipInfoBlocks on";
    if (f.BlockKind(i) == pcinfo) pc = i;
    // RamPageOfKind maps a RAM page line kind to its page number and gives a negative value for
    // any other kind; this loop collects the pages in line order.
    if (RamPageOfKind(f.BlockKind(i)) >= 0) pageOrder.push_back(RamPageOfKind(f.BlockKind(i)));
  }
  ASSERT_GE(pc, 0);
  EXPECT_EQ(f.BlockDetails(pc), "PC:FFFF");
  EXPECT_EQ(pageOrder, (std::vector<int>{5, 2, 0}));

  // The reader adds the joined memory image and then the paging line after the file's own blocks.
  const int last = f.BlockCount() - 1;
  EXPECT_EQ(f.BlockKind(last), commonrambankinfo);
  EXPECT_EQ(f.BlockDetails(last), k48kBanks);
  const int memory = last - 1;
  ASSERT_EQ(f.BlockKind(memory), standardblock);
  EXPECT_EQ(f.BlockLength(memory), 49152);
  EXPECT_EQ(f.BlockAddress(memory, false), 16384);
  // The pages are stored in the file in the order 5, 2, 0, which is also the
  // order of the memory at 4000h, 8000h and C000h.
  const TDataBuffer* data = f.BlockData(memory);
  // Walks the raw file from the end of the 8-byte header. Each block spans 8 header bytes plus the
  // size in its header's bytes 4 to 7, which PeekU32 reads.
  size_t offset = 8;
  for (int k = 0; k < 3; ++k) {
    while (std::memcmp(bytes.data() + offset, "RAMP", 4) != 0) offset += 8 + PeekU32(bytes.data() + offset + 4);
    // The page data begins 11 bytes into its block (8 header bytes, 2 flag bytes, 1 page byte).
    // Comparing raw bytes works only because these pages are stored, not deflated.
    EXPECT_TRUE(std::equal(data->begin() + k * 16384, data->begin() + (k + 1) * 16384, bytes.begin() + offset + 11))
        << "page " << k;
    // Steps past this RAMP block, so the next search finds the following page.
    offset += 8 + PeekU32(bytes.data() + offset + 4);
  }
  // Three from the end, because the memory image and the banks line follow the file's last block.
  const int printer = f.BlockCount() - 3;  // the last block, before the memory image and the banks
  EXPECT_EQ(f.BlockTitle(printer), "  ZX Printer Emulation?");
  EXPECT_EQ(f.BlockDetails(printer), "Yes");
}

// The creator block and the grouping of lines into entries, on a file written by an
// old library (whose A and F are in the other order: the reader shows the bytes as
// the format places them, A as the high byte).
TEST(Szx, CreatorAndEntries) {
  TSkipInfoBlocksScope all(false);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/empty.szx")), kSzxType);
  // This sample is version 1.3, and its version and hardware lines share one entry.
  EXPECT_EQ(f.BlockDetails(2), "1.3");
  EXPECT_EQ(f.BlockEntry(3), f.BlockEntry(2)) << "version and machine are one entry";
  ASSERT_EQ(f.BlockKind(4), szxcreatorblock);
  EXPECT_EQ(f.BlockDetails(4), "Name:\"snapconv\";  Version:10.1");
  const TDataBuffer* custom = f.BlockData(4);
  ASSERT_NE(custom, nullptr);
  // The creator line's data is the block's variable part. The 36-byte minimum matches "short
  // creator" in BadBlocksFailTheFile, where 35 bytes fail.
  EXPECT_EQ(f.BlockLength(4), 90 - 36);
  EXPECT_EQ(std::string(custom->begin(), custom->begin() + 18), "libspectrum: 0.5.0");

  ASSERT_EQ(f.BlockKind(5), reg1info);
  EXPECT_EQ(f.BlockDetails(5), "A :34  F :12  BC :0000  DE :0000  HL :0000");
  EXPECT_EQ(f.BlockDetails(6), "A\xB4:78  F\xB4:56  BC\xB4:0000  DE\xB4:0000  HL\xB4:0000");
  EXPECT_NE(f.BlockEntry(5), f.BlockEntry(4));
  // The register lines and the Z80R switches make one entry; every RAM page has its own.
  int firstSwitch = 5;
  while (f.BlockKind(firstSwitch) != szxswitch) ++firstSwitch;
  for (int i = 6; i <= firstSwitch + 4; ++i) EXPECT_EQ(f.BlockEntry(i), f.BlockEntry(5)) << i;
  std::set<int> pageEntries;
  int pages = 0;
  // Three pages with three distinct entries shows that each RAM page forms an entry of its own.
  for (int i = 0; i < f.BlockCount(); ++i)
    if (RamPageOfKind(f.BlockKind(i)) >= 0) {
      ++pages;
      pageEntries.insert(f.BlockEntry(i));
      EXPECT_EQ(f.BlockLength(i), 16384);
    }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(pageEntries.size(), 3u);

  // This scope stays in force until the end of the test, on top of the earlier one. Its destructor
  // runs first, then the outer scope's.
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile skipped;
  ASSERT_EQ(Load(skipped, kvtest::ReadFixture("snapshot/empty.szx")), kSzxType);
  EXPECT_EQ(skipped.BlockCount(), f.BlockCount() - 1) << "only the creator block is left out";
  EXPECT_EQ(skipped.BlockKind(4), reg1info);
}

TEST(Szx, SixteenKMachineShowsItsMemoryAsOneBlock) {
  TSpectrumFile f;
  // Machine 0 shows its one page 5 as a standard data block at 16384. It gets no "RAM page 5" line
  // and no paging line, which is why the expected list ends with the data.
  ASSERT_EQ(Load(f, Szx(0, {Spcr(1, 0, 0, 0), Ramp(5, Filled(16384, 0x55), true)})), kSzxType);
  EXPECT_EQ(f.BlockDetails(3), "Spectrum 16k");
  ExpectLines(f, {{borderinfo, "  Border colour", "Border:1"},
                  {out7ffdinfo, "  Last OUT to port 7FFDh", "Value:00"},
                  {out1ffdinfo, "  Last OUT to port 1FFDh", "Value:00"},
                  {szxoutfeinfo, "  Last OUT to port FEh", "Value:00"},
                  {standardblock, "  Standard data", "", 16384, 0x55}});
  EXPECT_EQ(f.BlockAddress(f.BlockCount() - 1, false), 16384);

  TSpectrumFile empty;
  // With no blocks at all, no memory image is made, and only the file type, file info, version and
  // hardware lines remain.
  ASSERT_EQ(Load(empty, Szx(0, {})), kSzxType);
  EXPECT_EQ(empty.BlockCount(), kFirstBlockLine) << "no page 5, nothing to show";
}

// A 128K machine with 7FFDh = 17h sees RAM 7 at C000h; the pages stay beside the image.
TEST(Szx, BankedMachinePagesTheBankOfPort7ffd) {
  // The low three bits of 17h are 7, so C000h shows RAM 7.
  std::vector<TDataBuffer> blocks = {Spcr(0, 0x17, 0, 0)};
  // Page n is filled with 10h+n, so each byte of the image names its page. Even pages are deflated
  // and odd ones stored, to cover both paths in one file.
  for (int page = 0; page < 8; ++page) blocks.push_back(Ramp(page, Filled(16384, 0x10 + page), page % 2 == 0));
  // The blocks are collected in a vector and appended by hand, because Szx takes only an
  // initializer list.
  TDataBuffer bytes = Szx(2, {});
  for (const auto& b : blocks) bytes.insert(bytes.end(), b.begin(), b.end());
  TSpectrumFile f;
  ASSERT_EQ(Load(f, bytes), kSzxType);
  const int last = f.BlockCount() - 1;
  EXPECT_EQ(f.BlockDetails(last), "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7");
  const TDataBuffer* memory = f.BlockData(last - 1);
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(memory->size(), 49152u);
  // Bytes 15h, 12h and 17h are pages 5, 2 and 7 at 4000h, 8000h and C000h.
  EXPECT_EQ((*memory)[0], 0x15);
  EXPECT_EQ((*memory)[16384], 0x12);
  EXPECT_EQ((*memory)[32768], 0x17);
  int pages = 0;
  // All eight page lines stay in addition to the joined image.
  for (int i = 0; i < f.BlockCount(); ++i) pages += RamPageOfKind(f.BlockKind(i)) >= 0;
  EXPECT_EQ(pages, 8);
}

// Every machine id reaches its paging model: the last line names the banks (or,
// for the Spectrum SE, there is none).
TEST(Szx, MachinesAndTheirPaging) {
  struct Case {
    int machine;
    int p7ffd, p1ffd;
    const char* hardware;
    const char* banks;  // nullptr: no paging line
  };
  // Each case gives a machine id, its port values and the expected paging line. For the 128K,
  // 7FFDh = 13h has low bits 3, so the case expects RAM 3 at C000h. The +2A and +3 cases set 1FFDh
  // so that RAM fills all four regions, including 0000h.
  const Case cases[] = {
      {1, 0x07, 0, "Spectrum 48k", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      {2, 0x13, 0, "Spectrum 128k", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 3"},
      {3, 0x01, 0, "Spectrum +2", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 1"},
      {4, 0x00, 0x01, "Spectrum +2A", "0000h:RAM 0;  4000h:RAM 1;  8000h:RAM 2;  C000h:RAM 3"},
      {5, 0x04, 0x07, "Spectrum +3", "0000h:RAM 4;  4000h:RAM 7;  8000h:RAM 6;  C000h:RAM 3"},
      {6, 0x06, 0x04, "Spectrm +3E", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 6"},
      {7, 0xC2, 0, "Pentagon 128k", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 2"},
      {8, 0x03, 0, "Timex Sinclair TC2048", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      {9, 0x03, 0, "Timex Sinclair TC2068", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      {10, 0x01, 0x10, "Scorpion ZS-256", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 9"},
      {11, 0x01, 0, "Spectrum SE", nullptr},
      {12, 0x03, 0, "Timex Sinclair TS2068", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      {13, 0x41, 0, "Pentagon 512k", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 9"},
      {14, 0x61, 0, "Pentagon 1024k", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 41"},
      {15, 0x07, 0, "Spectrum 48k (NTSC)", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      {16, 0x05, 0, "Spectrum 128Ke", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    TSpectrumFile f;
    // Only an SPCR block is given, so the lines are the four header lines, the four SPCR lines
    // and, if the model has one, the paging line.
    ASSERT_EQ(Load(f, Szx(c.machine, {Spcr(0, c.p7ffd, c.p1ffd, 0)})), kSzxType);
    EXPECT_EQ(f.BlockDetails(3), c.hardware);
    // Port 1FFDh of the others is port EFF7h on the Pentagon 1024.
    EXPECT_EQ(f.BlockKind(6), c.machine == 14 ? outeff7info : out1ffdinfo);
    const int last = f.BlockCount() - 1;
    if (c.banks) {
      EXPECT_EQ(f.BlockKind(last), commonrambankinfo);
      EXPECT_EQ(f.BlockDetails(last), c.banks);
    } else {
      // The Spectrum SE case expects no paging line, so the SPCR port FEh line is last.
      EXPECT_EQ(f.BlockKind(last), szxoutfeinfo);
    }
  }

  TSpectrumFile noSpcr;
  // No SPCR block means every port counts as zero, so the 128K shows RAM 0 at C000h.
  ASSERT_EQ(Load(noSpcr, Szx(2, {})), kSzxType);
  EXPECT_EQ(noSpcr.BlockDetails(noSpcr.BlockCount() - 1), "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0")
      << "without SPCR the ports count as 0";
}

TEST(Szx, UnknownBlocksAreNamedAndPassed) {
  TSpectrumFile f;
  // Machine 11 adds no paging line, so the listed lines are the last ones. "XY" and "DIDE" are not
  // recognised and are shown by id, while "SIDE" with an empty body gives the IDE line.
  ASSERT_EQ(Load(f, Szx(11, {Block("XY", B({1, 2, 3})), Block("DIDE", Filled(20, 0)), Block("SIDE", {})})), kSzxType);
  ExpectLines(f, {Switch("Unknown block", "XY"),
                  Switch("Unknown block", "DIDE"),
                  {szxsimpleideinfo, "  Simple IDE interface", "Enabled:Yes"}});
}

// The blocks that carry payloads and the small hardware blocks, shown in full; with
// SkipInfoBlocks on, the payload blocks add nothing.
TEST(Szx, HardwareAndPayloadBlocks) {
  // A General Sound body with no ROM payload: 11 leading bytes, 29 zero bytes, the cycle count
  // D(1234) and two more bytes, 46 bytes in all. The 45-byte "short General Sound" case fails.
  const TDataBuffer gsFixed = Concat({B({1, 2, 63, 32, 0, 1, 128, 0, 255, 7, 2}), Filled(29, 0), D(1234), B({5, 9})});
  struct Case {
    const char* name;
    TDataBuffer block;
    bool skipped;  // nothing is added when SkipInfoBlocks is on
    std::vector<Line> lines;
  };
  // Each case is one block, its lines with info blocks shown, and whether SkipInfoBlocks drops it
  // entirely.
  const std::vector<Case> cases = {
      {"multiface", Block("MFCE", Concat({B({1, 0x23}), Deflate(Filled(16384, 0xAB))})), true,
       {{szxmultifaceblock, "  Multiface",
         "Type:Multiface 128;  Paged:Yes;  Software lockout:No;  Red button disabled:No;  Disabled:No;  "
         "Write over ROM:Yes",
         16384, 0xAB}}},
      {"multiface 1, stored", Block("MFCE", Concat({B({0, 0x1C}), Filled(8192, 1)})), true,
       {{szxmultifaceblock, "  Multiface",
         "Type:Multiface 1;  Paged:No;  Software lockout:Yes;  Red button disabled:Yes;  Disabled:Yes;  "
         "Write over ROM:No",
         8192, 1}}},
      {"embedded tape", [] {
         // The unpacked size 5000 and the packed size come before the 16-byte extension field and
         // the packed bytes. The line shows the inflated 5000 bytes.
         const TDataBuffer packed = Deflate(Filled(5000, 0x13));
         return Block("TAPE", Concat({W(3), W(3), D(5000), D(static_cast<uint32_t>(packed.size())), Text("tzx", 16),
                                      packed}));
       }(),
       true, {{szxembeddedtapeblock, "  Embedded tape", "Extension:\"tzx\";  Current block:3", 5000, 0x13}}},
      {"linked tape", Block("TAPE", Concat({W(7), W(0), D(0), D(16), Filled(16, 0), Text("games/manic.tap", 16)})),
       true, {{szxlinkedtapeblock, "  Linked tape", "File:\"games/manic.tap\";  Current block:7"}}},
      {"microdrive", Block("MDRV", Concat({W(0), B({1, 1}), W(100), W(0), D(9), Text("cart.mdr")})), true,
       {{szxlinkedcartridgeblock, "  Microdrive cartridge", "Drive 1: \"cart.mdr\";  Motor on:Yes"}}},
      {"+3 disk", Block("DSK", Concat({W(4), B({1}), D(9), Text("disk.dsk")})), true,
       {{szxlinkeddskblock, "  Disk image", "Drive B: \"disk.dsk\";  Side B"}}},
      {"interface 1 without ROM", Block("IF1", Concat({W(5), B({2}), Filled(35, 0), W(0)})), true,
       {{szxinterface1block, "  Interface 1 ROM", ""}}},
      {"interface 1 ROM", Block("IF1", Concat({W(1), B({2}), Filled(35, 0), W(8192), Filled(8192, 0x21)})), true,
       {{szxinterface1block, "  Interface 1 ROM", "", 8192, 0x21}}},
      {"interface 2 cartridge", [] {
         // The 32-bit value before the stream is its packed size; a size past the block's end
         // fails as "cartridge beyond block".
         const TDataBuffer packed = Deflate(Filled(16384, 0x11));
         return Block("IF2R", Concat({D(static_cast<uint32_t>(packed.size())), packed}));
       }(),
       true, {{szxinterface2block, "  Interface 2 ROM", "", 16384, 0x11}}},
      {"custom ROM", Block("ROM", Concat({W(1), D(32768), Deflate(Filled(32768, 0xF3))})), true,
       {{romblock, "  ROM data", "", 32768, 0xF3}}},
      {"Beta 128 with ROM", Block("B128", Concat({D(0x2F), B({4, 0, 1, 2, 3, 4}), Deflate(Filled(16384, 0xC9))})),
       true,
       {{szxbeta128block, "  Beta 128 interface",
         "Drives:4;  Paged:Yes;  Auto boot:Yes;  Custom ROM:Yes;  System:00;  Track:01;  Sector:02;  Data:03;  "
         "Status:04",
         16384, 0xC9}}},
      {"linked Beta disk", Block("BDSK", Concat({D(4), B({1, 40, 1}), Text("games.scl")})), true,
       {{szxlinkedbeta128diskblock, "  Linked Beta 128 disk",
         "Drive B: \"games.scl\";  Type:SCL;  Cylinder:40;  Write-protected:Yes"}}},
      {"embedded Beta disk", Block("BDSK", Concat({D(3), B({0, 0, 0}), Deflate(Filled(655360, 0xE5))})), true,
       {{szxembeddedbeta128diskblock, "  Embedded Beta 128 disk",
         "Drive A;  Type:TRD;  Cylinder:0;  Write-protected:No", 655360, 0xE5}}},
      {"General Sound", Block("GS", gsFixed), false,
       {Switch("GS Model", "512k"), Switch("- ROM/RAM page", "2"), Switch("- Cycles start", "1234"),
        Switch("- Hold interrupt req. cycles", "5"), Switch("- Last instruction EI?", "No"),
        Switch("- Last instruction HALT?", "Yes"), Switch("- bit x,(hl) register", "9"),
        {szxgschannelvolumes, "  - Channel volumes", "63, 32, 0, 1"},
        {szxgschanneloutputs, "  - Channel outputs", "128, 0, 255, 7"}}},
      {"General Sound RAM page", Block("GSRP", Concat({W(1), B({3}), Deflate(Filled(32768, 0x44))})), true,
       {{szxgeneralsoundrampage, "  General Sound RAM page", "Page:3", 32768, 0x44}}},
      {"ZXATASP RAM page", Block("ATRP", Concat({W(0), B({7}), Filled(16384, 0x45)})), true,
       {{szxZXATASPrampage, "  ZXATASP RAM page", "Page:7", 16384, 0x45}}},
      {"ZXCF RAM page", Block("CFRP", Concat({W(1), B({63}), Deflate(Filled(16384, 0x46))})), true,
       {{szxcompactflashrampage, "  ZXCF RAM page", "Page:63", 16384, 0x46}}},
      {"+D", Block("PLSD", Concat({D(1), D(8192), D(8192), B({2, 0x10, 2, 1, 2, 3, 4}), Filled(8192, 0x31),
                                   Filled(8192, 0x32)})),
       true,
       {{szxplusdinfo, "  +D interface",
         "ROM:Custom;  Paged:Yes;  Drives:2;  Control:10;  Track:01;  Sector:02;  Data:03;  Status:04", 8192, 0x31},
        {szxplusdromblock, "  +D ROM", "", 8192, 0x32}}},
      {"+D disk", Block("PDSK", Concat({D(0), B({1, 3, 0}), Text("work.mgt")})), true,
       {{szxlinkedplusdiskblock, "  Linked +D disk",
         "Drive 2: \"work.mgt\";  Type:MGT;  Cylinder:3;  Write-protected:No"}}},
      {"Timex dock page", Block("DOCK", Concat({W(7), B({5}), Deflate(Filled(8192, 0x77))})), true,
       {{szxtimexrampage, "  Timex memory page", "Read:Yes;  Write:Yes;  Bank:DOCK bank;  Page:5", 8192, 0x77}}},
      {"Timex EXROM page", Block("DOCK", Concat({W(0), B({1}), Filled(8192, 0x78)})), true,
       {{szxtimexrampage, "  Timex memory page", "Read:Yes;  Write:No;  Bank:EXROM bank;  Page:1", 8192, 0x78}}},
      {"microSpeech", Block("USPE", B({1})), false, {{szxmicrospeechinfo, "  Currah microSpeech", "Paged:Yes"}}},
      {"SpecDrum", Block("DRUM", B({0xFE})), false, {{szxspecdruminfo, "  SpecDrum", "Volume:-2"}}},
      {"mouse", Block("AMXM", B({2, 1, 2, 3, 4, 5, 6})), false,
       {{szxmouseinfo, "  Mouse", "Type:Kempston;  Control registers:A:01 02 03, B:04 05 06"}}},
      {"printer", Block("ZXPR", W(0)), false, {Switch("ZX Printer Emulation?", "No")}},
      {"+3 drives", Block("+3", B({2, 1})), false, {{szxplus3info, "  +3 disk drives", "Drives:2;  Motor on:Yes"}}},
      {"Covox", Block("COVX", B({200, 0, 0, 0})), false, {{szxcovoxinfo, "  Covox", "Amplitude:200"}}},
      {"ZXCF", Block("ZXCF", Concat({W(1), B({0x80, 32})})), false,
       {{szxcompactflash, "  ZXCF interface", "Upload:Yes;  Memory control:80;  RAM pages:32"}}},
      {"ZXATASP", Block("ZXAT", Concat({W(2), B({1, 2, 3, 4, 8, 5})})), false,
       {{szxZXATASPblock, "  ZXATASP interface",
         "Upload:No;  Write-protected:Yes;  Port A:01;  Port B:02;  Port C:03;  Control:04;  RAM pages:8;  "
         "Active page:5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Spectrum SE has no paging lines: the block's lines are the last ones.
    const TDataBuffer bytes = Concat({Szx(11, {c.block}), Block("SIDE", {})});
    // A known line after the tested block checks that nothing extra trails it and that reading
    // goes on past it.
    const Line ide = {szxsimpleideinfo, "  Simple IDE interface", "Enabled:Yes"};
    {
      TSkipInfoBlocksScope all(false);
      TSpectrumFile f;
      ASSERT_EQ(Load(f, bytes), kSzxType);
      std::vector<Line> lines = c.lines;
      lines.push_back(ide);
      ExpectLines(f, lines);
    }
    {
      TSkipInfoBlocksScope skip(true);
      TSpectrumFile f;
      ASSERT_EQ(Load(f, bytes), kSzxType);
      // With SkipInfoBlocks on, payload blocks add no line at all, so only the IDE line remains;
      // the small hardware blocks keep theirs.
      std::vector<Line> lines = c.skipped ? std::vector<Line>{} : c.lines;
      lines.push_back(ide);
      ExpectLines(f, lines);
    }
  }
}

TEST(Szx, GeneralSoundRomIsAPayload) {
  // A General Sound body of the same 46-byte fixed size, differing from gsFixed-style bodies in
  // its eleventh byte, with a deflated 32K ROM after the fixed bytes.
  const TDataBuffer gs =
      Block("GS", Concat({B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}), Filled(35, 0), Deflate(Filled(32768, 0x5A))}));
  {
    TSkipInfoBlocksScope all(false);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, Szx(11, {gs})), kSzxType);
    EXPECT_EQ(f.BlockDetails(4), "128k");
    EXPECT_EQ(f.BlockDetails(5), "ROM");
    const int rom = f.BlockCount() - 1;
    EXPECT_EQ(f.BlockKind(rom), szxgeneralsoundblock);
    EXPECT_EQ(f.BlockLength(rom), 32768);
    // The ROM data line joins the entry of the GS model line.
    EXPECT_EQ(f.BlockEntry(rom), f.BlockEntry(4));
  }
  TSkipInfoBlocksScope skip(true);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, Szx(11, {gs})), kSzxType);
  // With SkipInfoBlocks on, the ROM line is dropped, and the channel outputs line ends the file.
  EXPECT_EQ(f.BlockKind(f.BlockCount() - 1), szxgschanneloutputs);
}

// Compressed pages must inflate to exactly their size: short, long, endless and
// broken streams fail the whole file, whose earlier lines stay.
TEST(Szx, RamPagesOfTheWrongSizeFailTheFile) {
  const TDataBuffer page = Filled(16384, 0x42);
  TDataBuffer unterminated = Deflate(page);
  // Cutting six bytes removes the 4-byte trailer and the end of the deflate data, so the stream
  // never reaches its last block.
  unterminated.resize(unterminated.size() - 6);
  // All the bytes come out, but the stream's closing checksum is missing.
  TDataBuffer unchecked = Deflate(page);
  unchecked.resize(unchecked.size() - 4);
  TDataBuffer corrupt = Deflate(page);
  // One flipped byte sits in the middle of the deflate data and one in the trailer.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() - 1] ^= 0xFF;
  struct Case {
    const char* name;
    TDataBuffer block;
  };
  const Case cases[] = {
      {"inflates to 16383", Ramp(0, Filled(16383, 0x42), true)},
      {"inflates to 16385", Ramp(0, Filled(16385, 0x42), true)},
      {"inflates to 4M", Ramp(0, Filled(4 << 20, 0), true)},
      {"stream cut before its end", Block("RAMP", Concat({W(1), B({0}), unterminated}))},
      {"stream without its checksum", Block("RAMP", Concat({W(1), B({0}), unchecked}))},
      {"corrupt stream", Block("RAMP", Concat({W(1), B({0}), corrupt}))},
      {"no stream at all", Block("RAMP", Concat({W(1), B({0})}))},
      {"stored 16383 bytes", Ramp(0, Filled(16383, 0), false)},
      {"stored 16385 bytes", Ramp(0, Filled(16385, 0), false)},
      {"two bytes", Block("RAMP", W(0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool skip : {false, true}) {
      TSkipInfoBlocksScope scope(skip);
      TSpectrumFile f;
      // The bad block sits between two good pages, so the test can see which lines stay.
      EXPECT_EQ(Load(f, Szx(1, {Spcr(3, 0, 0, 0), Ramp(5, page, true), c.block, Ramp(2, page, true)})), 0);
      EXPECT_NE(f.LastReaderError(), 0);
      // Nine lines remain: the four header lines, the four SPCR lines and the page 5 line. Page 2,
      // the memory image and the paging line are all missing.
      ASSERT_EQ(f.BlockCount(), kFirstBlockLine + 5) << "the lines before the bad page stay, nothing after it";
      EXPECT_EQ(f.BlockKind(kFirstBlockLine + 4), rampage5block);
    }
  }
  TSpectrumFile f;
  // A stored full page numbered 63 loads.
  ASSERT_EQ(Load(f, Szx(1, {Ramp(63, page, false)})), kSzxType) << "the highest page number";
}

// A page numbered past the last RAM page block (63) keeps its bytes as a plain 16K
// data block after a line naming the page; the pages around it and the paging load
// as without it. Its size is checked like any page's.
TEST(Szx, PagesBeyondTheLastPageBlockStayVisible) {
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "stored");
    TSpectrumFile f;
    // Pages 64 and 255 are out of range, placed before and after page 2. Their compression follows
    // the loop, while pages 5 and 0 are always deflated.
    const TDataBuffer bytes =
        Szx(2, {Spcr(0, 0x10, 0, 0), Ramp(5, Filled(16384, 0x15), true), Ramp(64, Filled(16384, 0x64), compress),
                Ramp(2, Filled(16384, 0x12), compress), Ramp(255, Filled(16384, 0xFF), compress),
                Ramp(0, Filled(16384, 0x10), true)});
    ASSERT_EQ(Load(f, bytes), kSzxType) << f.LastReaderMessage();
    // The four SPCR lines come first, so the compared lines start four after the header lines.
    const int first = kFirstBlockLine + 4;  // after the four SPCR lines
    ExpectLines(f,
                {{rampage5block, "  RAM page 5", "", 16384, 0x15},
                 Switch("RAM page out of range", "64"),
                 {standardblock, "  Standard data", "", 16384, 0x64},
                 {rampage2block, "  RAM page 2", "", 16384, 0x12},
                 Switch("RAM page out of range", "255"),
                 {standardblock, "  Standard data", "", 16384, 0xFF},
                 {rampage0block, "  RAM page 0", "", 16384, 0x10},
                 {standardblock, "  Standard data", "", 49152},
                 Banks("0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0")},
                first);
    // The image holds only pages 5, 2 and 0, so the out-of-range pages add none of their bytes to
    // it.
    const TDataBuffer& memory = *f.BlockData(f.BlockCount() - 2);
    EXPECT_EQ(memory, Concat({Filled(16384, 0x15), Filled(16384, 0x12), Filled(16384, 0x10)}));
    EXPECT_EQ(f.BlockEntry(first + 2), f.BlockEntry(first + 1)) << "the data belongs to its line";
  }

  TSpectrumFile f;
  // The same object is loaded twice; each failing load must still return 0.
  EXPECT_EQ(Load(f, Szx(2, {Ramp(64, Filled(16383, 0), false)})), 0) << "a page of the wrong size still fails";
  EXPECT_EQ(Load(f, Szx(2, {Ramp(64, Filled(16385, 0x64), true)})), 0);
}

// Blocks whose contents contradict themselves. Those marked skipped are not even
// looked at with SkipInfoBlocks on, so the file then loads.
TEST(Szx, BadBlocksFailTheFile) {
  struct Case {
    const char* name;
    TDataBuffer block;
    bool skipped;
    // Every case uses the default version 1.5, where a KEYB block needs its joystick byte.
    int major = 1, minor = 5;
  };
  TDataBuffer endless = Deflate(Filled(8192, 1));
  // Without its 4-byte Adler-32 trailer, the stream inflates its bytes but never reports a
  // complete end.
  endless.resize(endless.size() - 4);
  const std::vector<Case> cases = {
      {"short Z80R", Block("Z80R", Filled(36, 0)), false},
      {"short SPCR", Block("SPCR", Filled(7, 0)), false},
      {"short AY", Block("AY", Filled(17, 0)), false},
      {"keyboard joystick 9", Block("KEYB", Concat({D(0), B({9})})), false},
      {"keyboard without joystick in 1.5", Block("KEYB", D(0)), false},
      {"joystick 9", Block("JOY", Concat({D(0), B({0, 9})})), false},
      {"short palette", Block("PLTT", Filled(65, 0)), false},
      {"short General Sound", Block("GS", Filled(45, 0)), false},
      {"short creator", Block("CRTR", Filled(35, 0)), true},
      {"multiface RAM 8191", Block("MFCE", Concat({B({0, 2}), Deflate(Filled(8191, 0))})), true},
      {"multiface stored 16383", Block("MFCE", Concat({B({0, 0x20}), Filled(16383, 0)})), true},
      {"tape longer than its block", Block("TAPE", Concat({W(0), W(1), D(10), D(11), Filled(16, 0), Filled(10, 0)})),
       true},
      {"tape inflating short",
       [] {
         const TDataBuffer packed = Deflate(Filled(4999, 0));
         return Block("TAPE",
                      Concat({W(0), W(3), D(5000), D(static_cast<uint32_t>(packed.size())), Filled(16, 0), packed}));
       }(),
       true},
      {"tape of 4G",
       [] {
         const TDataBuffer packed = Deflate(Filled(1000, 0));
         return Block("TAPE", Concat({W(0), W(3), D(0xFFFFFFFF), D(static_cast<uint32_t>(packed.size())), Filled(16, 0),
                                      packed}));
       }(),
       true},
      {"cartridge name beyond block", Block("MDRV", Concat({W(0), B({1, 0}), W(0), W(0), D(50), Text("a")})), true},
      {"interface 1 ROM of 1000", Block("IF1", Concat({W(1), B({1}), Filled(35, 0), W(1000), Filled(1000, 0)})), true},
      {"cartridge beyond block", Block("IF2R", Concat({D(100), Deflate(Filled(16384, 0))})), true},
      {"ROM of 0 bytes", Block("ROM", Concat({W(0), D(0)})), true},
      {"ROM of 70000 bytes", Block("ROM", Concat({W(1), D(70000), Deflate(Filled(70000, 0))})), true},
      {"Beta ROM stored short", Block("B128", Concat({D(2), B({1, 0, 0, 0, 0, 0}), Filled(100, 0)})), true},
      {"Beta disk not inflating", Block("BDSK", Concat({D(3), B({0, 0, 0}), Filled(100, 0x55)})), true},
      {"General Sound ROM endless", Block("GS", Concat({Filled(10, 0), B({0xC0}), Filled(35, 0), endless})), true},
      {"+D RAM 8191", Block("PLSD", Concat({D(0), D(8191), D(0), B({0, 0, 1, 0, 0, 0, 0}), Filled(8191, 0)})), true},
      {"+D custom ROM missing", Block("PLSD", Concat({D(0), D(8192), D(0), B({2, 0, 1, 0, 0, 0, 0}), Filled(8192, 0)})),
       true},
      {"dock page 8000", Block("DOCK", Concat({W(0), B({0}), Filled(8000, 0)})), true},
      {"interface page short", Block("ATRP", Concat({W(0), B({0}), Filled(100, 0)})), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Machine 11 leaves out the paging line; the block alone decides the result.
    const TDataBuffer bytes = Szx(11, {c.block}, c.major, c.minor);
    {
      TSkipInfoBlocksScope all(false);
      TSpectrumFile f;
      EXPECT_EQ(Load(f, bytes), 0);
    }
    TSkipInfoBlocksScope skip(true);
    TSpectrumFile f;
    // Blocks marked skipped are payload blocks that SkipInfoBlocks keeps from being parsed, so the
    // same file loads.
    EXPECT_EQ(Load(f, bytes), c.skipped ? kSzxType : 0);
  }
}

TEST(Szx, KeyboardOfVersionOneZeroHasNoJoystick) {
  // Under version 1.0 the joystick byte is not read, present or not, and the details show
  // "Default".
  for (const TDataBuffer& body : {D(1), Concat({D(1), B({3})})}) {
    TSpectrumFile f;
    ASSERT_EQ(Load(f, Szx(1, {Block("KEYB", body)}, 1, 0)), kSzxType);
    EXPECT_EQ(f.BlockDetails(2), "1.0");
    EXPECT_EQ(f.BlockDetails(4), "Issue 2:Yes;  Joystick emulation:Default");
  }
  TSpectrumFile f;
  // Under version 1.1 the fifth byte is read, and byte 8 shows as "Disabled"; D(0) gives "Issue
  // 2:No".
  ASSERT_EQ(Load(f, Szx(1, {Block("KEYB", Concat({D(0), B({8})}))}, 1, 1)), kSzxType);
  EXPECT_EQ(f.BlockDetails(4), "Issue 2:No;  Joystick emulation:Disabled");
}

TEST(Szx, HeaderAndFramingFailures) {
  struct Case {
    const char* name;
    TDataBuffer bytes;
    int linesLeft;
  };
  const TDataBuffer good = Szx(1, {Spcr(0, 0, 0, 0)});
  const std::vector<Case> cases = {
      {"empty file", {}, 2},
      {"seven header bytes", TDataBuffer(good.begin(), good.begin() + 7), 2},
      {"other signature", Concat({{'Z', 'X', 'S', 'U'}, TDataBuffer(good.begin() + 4, good.end())}), 2},
      {"machine 17", Szx(17, {}), 2},
      {"machine 255", Szx(255, {}), 2},
      {"block header of 7 bytes", Concat({Szx(1, {Spcr(0, 0, 0, 0)}), B({'Z', '8', '0', 'R', 37, 0, 0})}), 8},
      {"block longer than the file",
       Concat({Szx(1, {Spcr(0, 0, 0, 0)}), Block("USPE", B({1})),
               B({'C', 'R', 'T', 'R', 0x00, 0x00, 0xFF, 0xFF, 1, 2, 3})}),
       9},
      {"unknown block longer than the file", Concat({Szx(1, {}), B({'Q', 'Q', 'Q', 'Q', 10, 0, 0, 0, 1})}), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool skip : {false, true}) {
      TSkipInfoBlocksScope scope(skip);
      TSpectrumFile f;
      EXPECT_EQ(Load(f, c.bytes), 0);
      EXPECT_EQ(f.BlockCount(), c.linesLeft);
      EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
    }
  }
  // The sample of a creator block whose length runs far past the end of the file.
  for (bool skip : {false, true}) {
    TSkipInfoBlocksScope scope(skip);
    TSpectrumFile f;
    EXPECT_EQ(Load(f, kvtest::ReadFixture("broken/invalid.szx")), 0);
    EXPECT_EQ(f.BlockDetails(2), "1.3");
  }
}

TEST(Szx, ProgressFollowsTheBlocks) {
  // Records the maximum and every position the loader reports.
  struct Recorder : IProgress {
    int64_t max = -1;
    std::vector<int64_t> positions;
    void SetMax(int64_t m) override { max = m; }
    void SetPosition(int64_t p) override { positions.push_back(p); }
  } progress;
  const TDataBuffer bytes = kvtest::ReadFixture("snapshot/empty.szx");
  TSpectrumFile f;
  ASSERT_EQ(Load(f, bytes, &progress), kSzxType);
  // The maximum is the file's byte count.
  EXPECT_EQ(progress.max, static_cast<int64_t>(bytes.size()));
  // After the header, once per block (8 of them); the loader resets the bar to 0 at the end.
  const std::vector<int64_t> expected = {8, 106, 151, 167, 181, 194, 248, 298, 348, 0};
  EXPECT_EQ(progress.positions, expected);
}

// Real files cut anywhere and with bytes changed: a cut inside a block always fails
// (its size then lies), a cut between blocks loads, and damaged bytes end in
// success or failure, never in anything else.
TEST(Szx, DamagedSamplesNeverBreakTheReader) {
  const char* fixtures[] = {"snapshot/empty.szx",
                            "snapshot/random.szx",
                            "snapshot/szx-chunks/Z80R.szx",
                            "snapshot/szx-chunks/SPCR.szx",
                            "snapshot/szx-chunks/AY.szx",
                            "snapshot/szx-chunks/B128.szx",
                            "snapshot/szx-chunks/JOY.szx",
                            "snapshot/szx-chunks/KEYB.szx",
                            "snapshot/szx-chunks/PLTT.szx",
                            "snapshot/szx-chunks/RAMP.szx",
                            "snapshot/szx-chunks/RAMP-uncompressed.szx",
                            "snapshot/szx-chunks/SCLD.szx",
                            "broken/invalid.szx"};
  // A fixed seed keeps the damaged buffers the same on every run.
  std::mt19937 rng(2026);
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const TDataBuffer bytes = kvtest::ReadFixture(fixture);
    // Where the header and each block end.
    std::set<size_t> boundaries = {8};
    // A header can be read only when at least 8 bytes remain. A block whose size runs past the
    // file adds no boundary, which ends the list there.
    for (size_t at = 8; at + 8 <= bytes.size();) {
      at += 8 + PeekU32(bytes.data() + at + 4);
      if (at <= bytes.size()) boundaries.insert(at);
    }
    std::set<size_t> cuts;
    // Every cut length for files up to 4096 bytes, and every 509th one for larger files.
    for (size_t n = 0; n<bytes.size(); n += bytes.size()> 4096 ? 509 : 1) cuts.insert(n);
    // Cuts within three bytes of each boundary, kept short of the full file size.
    for (const size_t b : boundaries)
      for (int d = -3; d <= 3; ++d)
        if (static_cast<int64_t>(b) + d >= 0 && b + d < bytes.size()) cuts.insert(b + d);
    for (bool skip : {false, true}) {
      TSkipInfoBlocksScope scope(skip);
      for (const size_t n : cuts) {
        TSpectrumFile f;
        const int result = Load(f, TDataBuffer(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        // A cut loads only when it lands exactly where a block ends; any other cut leaves a block
        // whose size runs past the data.
        EXPECT_EQ(result, boundaries.count(n) ? kSzxType : 0) << "cut at " << n << (skip ? " (skipping)" : "");
      }
      for (int round = 0; round < 150; ++round) {
        TDataBuffer damaged = bytes;
        const int changes = 1 + static_cast<int>(rng() % 4);
        // One to four bytes are replaced at random positions with random values.
        for (int k = 0; k < changes; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        TSpectrumFile f;
        const int result = Load(f, damaged);
        // A failed load must also record an error code, and the file type line must still be
        // there.
        EXPECT_TRUE(result == kSzxType || (result == 0 && f.LastReaderError() != 0)) << "round " << round;
        EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo) << "round " << round;
      }
    }
  }
}
