#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "formats/snapshot/z80format.h"
#include "model/FileTypes.h"

using namespace kv;
using kvtest::Concat;
using kvtest::PackZ80;

namespace {

constexpr int kPage = 16384;

// 16K of memory that differs from page to page and holds ED bytes and long runs.
TDataBuffer PageBytes(int seed) {
  TDataBuffer page(kPage, static_cast<uint8_t>(seed));
  for (int i = 0; i < 512; ++i) page[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + seed);
  page[600] = 0xED;
  page[601] = 0xED;
  page[602] = 0x00;
  return page;
}

// A memory page as stored in a version 2 or 3 file.
TDataBuffer Page(int number, const TDataBuffer& plain) {
  const TDataBuffer packed = PackZ80(plain, false);
  return Concat({{static_cast<uint8_t>(packed.size()), static_cast<uint8_t>(packed.size() >> 8),
                  static_cast<uint8_t>(number)},
                 packed});
}
TDataBuffer RawPage(int number, const TDataBuffer& plain) {
  return Concat({{0xFF, 0xFF, static_cast<uint8_t>(number)}, plain});
}

// The header of a snapshot; offsets as in the file.
struct Header {
  TDataBuffer bytes = TDataBuffer(87, 0);
  Header& Set(size_t offset, int value) {
    bytes[offset] = static_cast<uint8_t>(value);
    return *this;
  }
  Header& SetWord(size_t offset, int value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  // The main header alone (version 1: PC at offset 6 must not be 0).
  TDataBuffer Version1() const { return TDataBuffer(bytes.begin(), bytes.begin() + 30); }
  // Main header, length word and an additional header of that length.
  TDataBuffer Extended(int extraLength) const {
    TDataBuffer out(bytes.begin(), bytes.begin() + 32 + extraLength);
    out[30] = static_cast<uint8_t>(extraLength);
    out[31] = 0;
    return out;
  }
};

// A version 2 (23) or version 3 (54, 55) header for hardware mode and the pages.
TDataBuffer Snapshot(int extraLength, int mode, std::initializer_list<TDataBuffer> pages, int port7ffd = 0,
                     int port1ffd = 0) {
  Header h;
  h.SetWord(8, 0xFF00).SetWord(32, 0x8000).Set(34, mode).Set(35, port7ffd).Set(86, port1ffd);
  TDataBuffer out = h.Extended(extraLength);
  for (const auto& p : pages) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Loaded {
  int type;
  int error;
  std::string message;
  std::vector<std::string> shown;
};

Loaded Load(TSpectrumFile& f, const TDataBuffer& bytes, bool showErrors = false) {
  std::vector<std::string> shown;
  f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
  TLoadOptions options;
  options.ShowErrors = showErrors;
  const int type = kvtest::LoadBytes(f, bytes, "t.z80", options);
  f.OnShowMessage = nullptr;
  return {type, f.LastReaderError(), f.LastReaderMessage(), shown};
}

int FindKind(const TSpectrumFile& f, int kind, int from = 0) {
  for (int i = from; i < f.BlockCount(); ++i)
    if (f.BlockKind(i) == kind) return i;
  return -1;
}

int CountKind(const TSpectrumFile& f, int kind) {
  int n = 0;
  for (int i = 0; i < f.BlockCount(); ++i) n += f.BlockKind(i) == kind;
  return n;
}

// The details of the z80switch line with the given name, or "(none)".
std::string Switch(const TSpectrumFile& f, const std::string& name) {
  for (int i = 0; i < f.BlockCount(); ++i)
    if (f.BlockKind(i) == z80switch && f.BlockTitle(i) == "  " + name) return f.BlockDetails(i);
  return "(none)";
}

std::string DetailsOf(const TSpectrumFile& f, int kind) {
  const int i = FindKind(f, kind);
  return i < 0 ? "(none)" : f.BlockDetails(i);
}

// The RAM page numbers of the page blocks, in list order.
std::vector<int> RamPages(const TSpectrumFile& f) {
  std::vector<int> pages;
  for (int i = 0; i < f.BlockCount(); ++i)
    if (RamPageOfKind(f.BlockKind(i)) >= 0) pages.push_back(RamPageOfKind(f.BlockKind(i)));
  return pages;
}

TDataBuffer DataOf(const TSpectrumFile& f, int i) {
  const TDataBuffer* d = f.BlockData(i);
  return d ? *d : TDataBuffer();
}

TDataBuffer PageData(const TSpectrumFile& f, int page) {
  int index;
  return f.FindRamPage(page, index) ? DataOf(f, index) : TDataBuffer();
}

}  // namespace

// --- the run-length scheme

TEST(Z80Decoder, CountsAndDecodesEachForm) {
  struct Case {
    const char* what;
    TDataBuffer packed;
    bool marker;
    TDataBuffer expected;
  };
  const std::vector<Case> cases = {
      {"plain bytes", {1, 2, 3, 4, 5}, true, {1, 2, 3, 4, 5}},
      {"a run", {9, 0xED, 0xED, 4, 0xAA, 8}, true, {9, 0xAA, 0xAA, 0xAA, 0xAA, 8}},
      {"a run of ED bytes", {0xED, 0xED, 2, 0xED}, true, {0xED, 0xED}},
      {"a run of length 0 gives nothing", {7, 0xED, 0xED, 0, 0x55, 7}, true, {7, 7}},
      {"end marker stops", {1, 2, 0, 0xED, 0xED, 0, 3, 4}, true, {1, 2}},
      {"end marker ignored without the flag", {1, 0, 0xED, 0xED, 0, 3}, false, {1, 0}},
      {"ED ED among the last three bytes is copied", {5, 0xED, 0xED, 9}, true, {5, 0xED, 0xED, 9}},
      {"a lone ED is a plain byte", {0xED, 1, 2, 3, 4}, true, {0xED, 1, 2, 3, 4}},
      {"empty input", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Z80CountDecoded(c.packed.data(), c.packed.size(), c.marker),
              static_cast<int64_t>(c.expected.size()));
    TDataBuffer out(c.expected.size());
    Z80Decode(c.packed.data(), c.packed.size(), c.marker, out.data(), out.size());
    EXPECT_EQ(out, c.expected);
  }
  // The "without the flag" case runs on: ED ED 00 03 is an empty run.
  const TDataBuffer noFlag = {1, 0, 0xED, 0xED, 0, 3};
  EXPECT_EQ(Z80CountDecoded(noFlag.data(), noFlag.size(), false), 2);
}

TEST(Z80Decoder, NeverWritesBeyondTheOutput) {
  const TDataBuffer packed = {1, 2, 0xED, 0xED, 200, 0x77, 3, 4, 5};
  ASSERT_EQ(Z80CountDecoded(packed.data(), packed.size(), true), 205);
  // A buffer with guard bytes behind a 10-byte window.
  TDataBuffer out(16, 0xCC);
  Z80Decode(packed.data(), packed.size(), true, out.data(), 10);
  EXPECT_EQ(TDataBuffer(out.begin(), out.begin() + 10), (TDataBuffer{1, 2, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77,
                                                                     0x77, 0x77}));
  EXPECT_EQ(TDataBuffer(out.begin() + 10, out.end()), TDataBuffer(6, 0xCC));
}

// The scheme read one byte at a time, as the format describes it: the fast walker
// must give the same count and bytes on any input.
TDataBuffer DecodeByteByByte(const TDataBuffer& data, bool stopAtEndMarker) {
  TDataBuffer out;
  size_t i = 0;
  while (data.size() - i >= 4) {
    if (stopAtEndMarker && data[i] == 0 && data[i + 1] == 0xED && data[i + 2] == 0xED && data[i + 3] == 0)
      return out;
    if (data[i] == 0xED && data[i + 1] == 0xED) {
      out.insert(out.end(), data[i + 2], data[i + 3]);
      i += 4;
    } else {
      out.push_back(data[i++]);
    }
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.end());
  return out;
}

TEST(Z80Decoder, AgreesWithTheByteByByteReading) {
  std::mt19937 random(1234);
  // Inputs dense in 00 and ED so that runs, lone EDs and markers meet every edge.
  const uint8_t alphabet[] = {0x00, 0xED, 0xED, 0xED, 0x03, 0x41};
  for (int round = 0; round < 20000; ++round) {
    TDataBuffer packed(random() % 24);
    for (uint8_t& b : packed) b = alphabet[random() % sizeof alphabet];
    for (bool marker : {false, true}) {
      const TDataBuffer expected = DecodeByteByByte(packed, marker);
      ASSERT_EQ(Z80CountDecoded(packed.data(), packed.size(), marker), static_cast<int64_t>(expected.size()));
      // A window of every size up to the whole output, with guard bytes behind it.
      const size_t window = random() % (expected.size() + 1);
      TDataBuffer out(window + 4, 0xCC);
      Z80Decode(packed.data(), packed.size(), marker, out.data(), window);
      ASSERT_EQ(TDataBuffer(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(window)),
                TDataBuffer(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(window)));
      ASSERT_EQ(TDataBuffer(out.end() - 4, out.end()), TDataBuffer(4, 0xCC));
    }
  }
}

TEST(Z80Decoder, PackedPagesRoundTrip) {
  for (int seed : {0, 0xED, 0x5A}) {
    const TDataBuffer plain = PageBytes(seed);
    const TDataBuffer packed = PackZ80(plain, true);
    ASSERT_EQ(Z80CountDecoded(packed.data(), packed.size(), true), kPage);
    TDataBuffer out(kPage);
    Z80Decode(packed.data(), packed.size(), true, out.data(), out.size());
    EXPECT_EQ(out, plain) << seed;
  }
}

// --- the sample files

TEST(Z80Format, SampleFilesOfEachMachine) {
  struct Case {
    const char* file;
    const char* version;
    const char* hardware;
    const char* pc;
    const char* sp;
    std::vector<int> pagesKept;  // RAM page blocks left in the list
    bool has48KBlock;
    const char* banks;  // the "Paged RAM banks" details, or "(none)"
  };
  const std::vector<Case> cases = {
      {"empty.z80", "3", "Spectrum 48k", "PC:1234", "SP :8000", {}, true, "(none)"},
      {"p48k.z80", "3", "Spectrum 48k", "PC:0039", "SP :FF44", {}, true, "(none)"},
      {"p16k.z80", "3", "Spectrum 16k", "PC:0039", "SP :7F44", {}, true, "(none)"},
      {"ptc2048.z80", "3", "Timex TC2048", "PC:0038", "SP :FF46", {}, true, "(none)"},
      {"pts2068.z80", "3", "Timex TS2068", "PC:0038", "SP :61EE", {}, true, "(none)"},
      {"demo_msgs_hilow.z80", "2", "Spectrum 48k", "PC:0038", "SP :FF3D", {}, true, "(none)"},
      {"newbench.z80", "2", "Spectrum 48k", "PC:15FE", "SP :FF4A", {}, true, "(none)"},
      {"p128.z80", "3", "Spectrum 128k", "PC:0039", "SP :5BF7", {0, 1, 2, 3, 4, 5, 6, 7}, true,
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7"},
      {"pplus2a40.z80", "3", "Spectrum +2A", "PC:0039", "SP :5BF7", {0, 1, 2, 3, 4, 5, 6, 7}, true,
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7"},
      {"hires128.z80", "2", "Spectrum 128k", "PC:8101", "SP :7FE4", {0, 1, 2, 3, 4, 5, 6, 7}, true,
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7"},
      {"BBG128.z80", "2", "Spectrum 128k", "PC:0038", "SP :FF3E", {0, 1, 2, 3, 4, 5, 6, 7}, true,
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
      // A +3 file with only the three 48K pages: nothing to join for bank 0 at C000h.
      {"plus3.z80", "3", "Spectrum +3", "PC:1234", "SP :8000", {1, 2, 5}, false,
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TSpectrumFile f;
    const Loaded r = Load(f, kvtest::ReadFixture(std::string("snapshot/") + c.file));
    ASSERT_EQ(r.type, ftidZ80) << r.message;
    EXPECT_EQ(f.BlockDetails(0), "Z80 snapshot files ");
    EXPECT_EQ(DetailsOf(f, commonversioninfo), c.version);
    EXPECT_EQ(DetailsOf(f, hardwaretype), c.hardware);
    EXPECT_EQ(DetailsOf(f, pcinfo), c.pc);
    EXPECT_NE(DetailsOf(f, reg3info).find(c.sp), std::string::npos) << DetailsOf(f, reg3info);
    EXPECT_EQ(RamPages(f), c.pagesKept);
    const int block = FindKind(f, standardblock);
    EXPECT_EQ(block >= 0, c.has48KBlock);
    if (block >= 0) {
      EXPECT_EQ(f.BlockLength(block), 49152);
      EXPECT_EQ(f.BlockAddress(block, false), 16384);
    }
    EXPECT_EQ(DetailsOf(f, commonrambankinfo), c.banks);
  }
}

// The header bytes that the samples' descriptions give, each on its own line.
TEST(Z80Format, SamplePortsAndTimexRegisters) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/plus3.z80")).type, ftidZ80);
  EXPECT_EQ(DetailsOf(f, out1ffdinfo), "Value:AA");
  EXPECT_EQ(DetailsOf(f, out7ffdinfo), "Value:00");

  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/BBG128.z80")).type, ftidZ80);
  EXPECT_EQ(DetailsOf(f, out7ffdinfo), "Value:30");
  EXPECT_EQ(DetailsOf(f, out1ffdinfo), "(none)");  // version 2

  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/ptc2048.z80")).type, ftidZ80);
  EXPECT_EQ(FindKind(f, out7ffdinfo), -1);
  EXPECT_EQ(f.BlockTitle(FindKind(f, szxtimexCLDregsinfo)), "  Timex SCLD registers");
  EXPECT_EQ(Switch(f, "Interface 1 ROM paged?"), "(none)");
}

// The memory decoded from the samples against the same programs saved as SNA files.
TEST(Z80Format, SampleMemoryMatchesTheSnaSaves) {
  const TDataBuffer sna48 = kvtest::ReadFixture("snapshot/p48k.sna");
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/p48k.z80")).type, ftidZ80);
  const TDataBuffer memory = DataOf(f, FindKind(f, standardblock));
  ASSERT_EQ(memory.size(), 49152u);
  ASSERT_EQ(sna48.size(), 27u + 49152u);
  // Saved a few instructions apart: only a few stack and system variable bytes differ.
  int differences = 0;
  for (size_t i = 0; i < memory.size(); ++i) differences += memory[i] != sna48[27 + i];
  EXPECT_LT(differences, 64);

  // The 128K save holds banks 5, 2 and 7 (the paged one) first: banks 2 and 7 are
  // the same, bank 5 differs in its stack and system variables only.
  const TDataBuffer sna128 = kvtest::ReadFixture("snapshot/p128.sna");
  ASSERT_EQ(Load(f, kvtest::ReadFixture("snapshot/p128.z80")).type, ftidZ80);
  ASSERT_GE(sna128.size(), 27u + 3 * kPage);
  const TDataBuffer bank5 = PageData(f, 5);
  ASSERT_EQ(bank5.size(), static_cast<size_t>(kPage));
  differences = 0;
  for (size_t i = 0; i < bank5.size(); ++i) differences += bank5[i] != sna128[27 + i];
  EXPECT_LT(differences, 64);
  EXPECT_EQ(PageData(f, 2), TDataBuffer(sna128.begin() + 27 + kPage, sna128.begin() + 27 + 2 * kPage));
  EXPECT_EQ(PageData(f, 7), TDataBuffer(sna128.begin() + 27 + 2 * kPage, sna128.begin() + 27 + 3 * kPage));
  // The 48K block shows banks 5, 2 and 7 (port 7FFDh = 07).
  EXPECT_EQ(DataOf(f, FindKind(f, standardblock)), Concat({PageData(f, 5), PageData(f, 2), PageData(f, 7)}));
}

// --- the lines of each version

TEST(Z80Format, Version3LinesInOrder) {
  Header h;
  h.Set(0, 0x12).Set(1, 0x34).SetWord(2, 0x5678).SetWord(4, 0x9ABC).SetWord(8, 0xFEDC).Set(10, 0x3F).Set(11, 0x05);
  h.Set(12, 0xFF);  // version 3 keeps 255: border 7, R bit 7
  h.SetWord(13, 0x1111).SetWord(15, 0x2222).SetWord(17, 0x3333).SetWord(19, 0x4444).Set(21, 0x55).Set(22, 0x66);
  h.SetWord(23, 0x7777).SetWord(25, 0x8888).Set(27, 3).Set(28, 0);
  h.Set(29, 0x02 | 0x04 | 0x30 | 0x80);  // IM 2, issue 2, sync Low, joystick 2
  h.SetWord(32, 0xABCD).Set(34, 4).Set(35, 0x13).Set(36, 0xFF).Set(37, 0x01 | 0x04 | 0x40).Set(38, 0x0E);
  for (int r = 0; r < 16; ++r) h.Set(39 + static_cast<size_t>(r), r * 17);
  h.SetWord(55, 0x5678).Set(57, 0x02).Set(59, 0xFF).Set(60, 0).Set(61, 0xFF).Set(62, 0);
  for (int k = 0; k < 5; ++k) h.SetWord(63 + 2 * static_cast<size_t>(k), 0x100 + k).SetWord(73 + 2 * static_cast<size_t>(k), 0xA0 + k);
  h.Set(83, 16).Set(84, 0xFF).Set(85, 1).Set(86, 0x04);

  TSpectrumFile f;
  const Loaded r = Load(f, h.Extended(55));
  ASSERT_EQ(r.type, ftidZ80) << r.message;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"FILE TYPE", "Z80 snapshot files "},
      {"FILE INFO", "Format:Z80,  CRC:,  Size:87"},
      {"  Version", "3"},
      {"  Registers", "A :12  F :34  BC :5678  DE :1111  HL :9ABC"},
      {"  Registers", "A\xB4:55  F\xB4:66  BC\xB4:2222  DE\xB4:3333  HL\xB4:4444"},
      {"  Registers", "I :3F  R :85  IX :8888  IY :7777  SP :FEDC"},
      {"  Program counter", "PC:ABCD"},
      {"  Interrupt mode", "IM:2"},
      {"  Interrupt flipflop 1", "IFF1:1"},
      {"  Interrupt flipflop 2", "IFF2:0"},
      {"  Border colour", "Border:7"},
      {"  Issue2 on?", "Yes"},
      {"  Double int. freq?", "No"},
      {"  Video synchronisation", "Low"},
      {"  Joystick", "User defined"},
      {"  Hardware", "Spectrum 128k"},
      {"  Last OUT to port 7FFDh", "Value:13"},
      {"  Interface 1 ROM paged?", "Yes"},
      {"  Last OUT to port FFFDh", "Value:0E"},
      {"  R register emulation", "Yes"},
      {"  LDIR emulation", "No"},
      {"  AY sound in use", "Yes"},
      {"  Fuller audio box", "Yes"},
      {"  AY registers", "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
      {"  Time state", "153208"},  // 2 * 65536 + 0x5678
      {"  M.G.T. ROM paged?", "Yes"},
      {"  Multiface ROM paged?", "No"},
      {"  is 0000..1FFF ROM?", "Yes"},
      {"  is 2000..3FFF ROM?", "No"},
      {"  Joystick mappings", "0100 0101 0102 0103 0104"},
      {"  Joystick keys", "00A0 00A1 00A2 00A3 00A4"},
      {"  M.G.T. type", "Plus D"},
      {"  Disciple inhibitor in?", "Yes"},
      {"  Disciple pageable?", "No"},
      {"  Last OUT to port 1FFDh", "Value:04"},
      // No pages: nothing to join, but the paging line is there.
      {"  Paged RAM banks", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 3"},
  };
  ASSERT_EQ(f.BlockCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < f.BlockCount(); ++i) {
    EXPECT_EQ(f.BlockTitle(i), expected[static_cast<size_t>(i)].first) << i;
    EXPECT_EQ(f.BlockDetails(i), expected[static_cast<size_t>(i)].second) << i;
  }
  // Each line opens its own entry; the register lines share the first one's.
  EXPECT_EQ(f.BlockEntry(3), f.BlockEntry(9));
  EXPECT_EQ(f.BlockEntry(10), f.BlockEntry(3) + 1);
  EXPECT_EQ(f.BlockEntry(f.BlockCount() - 1), f.BlockEntry(10) + f.BlockCount() - 11);
}

// Flags 1 = 255 reads as 1 in version 2 but as it is in version 3; the joystick names
// and the "Fuller audio box" (bits 2 and 6 together) differ likewise.
TEST(Z80Format, VersionDependentFields) {
  struct Case {
    int extra;
    int flags1;
    int flags2;
    int emulation;
    const char* border;
    const char* r;
    const char* joystick;
    const char* fuller;
  };
  const std::vector<Case> cases = {
      {54, 0xFF, 0x80, 0x40, "Border:7", "R :80", "User defined", "No"},
      {23, 0xFF, 0x80, 0x44, "Border:0", "R :80", "Sinclair 2 left", "Yes"},
      {23, 0x0A, 0x40, 0x04, "Border:5", "R :00", "Kempston", "No"},
      {55, 0x0C, 0xC0, 0x44, "Border:6", "R :00", "Sinclair 2 right", "Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extra << "/" << c.flags1);
    Header h;
    h.Set(12, c.flags1).Set(29, c.flags2).Set(37, c.emulation);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, h.Extended(c.extra)).type, ftidZ80);
    EXPECT_EQ(DetailsOf(f, borderinfo), c.border);
    EXPECT_EQ(DetailsOf(f, reg3info).substr(0, 12), std::string("I :00  ") + c.r);
    EXPECT_EQ(DetailsOf(f, joystickinfo), c.joystick);
    EXPECT_EQ(Switch(f, "Fuller audio box"), c.fuller);
    EXPECT_EQ(Switch(f, "Time state") == "(none)", c.extra == 23);
    EXPECT_EQ(FindKind(f, out1ffdinfo) >= 0, c.extra == 55);
  }
}

TEST(Z80Format, HardwareByModeVersionAndModifyBit) {
  struct Case {
    int extra;
    int mode;
    bool modified;
    const char* hardware;
  };
  const std::vector<Case> cases = {
      {54, 3, false, "Spectrum 48k + M.G.T."},
      {54, 3, true, "Spectrum 16k + M.G.T."},
      {23, 3, false, "Spectrum 128k"},
      {23, 3, true, "Spectrum +2"},
      {23, 4, false, "Spectrum 128k + IF1"},
      {55, 4, true, "Spectrum +2"},
      {54, 0, true, "Spectrum 16k"},
      {54, 7, true, "Spectrum +2A"},
      {23, 9, false, "Pentagon 128k"},
      {54, 10, false, "Scorpion 256k"},
      {54, 11, false, "Didaktik+Kompakt"},
      {54, 12, true, "Spectrum +2"},
      {54, 15, false, "Timex TC2068"},
      {23, 128, false, "Timex TS2068"},
      {54, 16, false, "Invalid"},
      {54, 200, false, "Invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extra << "/" << c.mode << "/" << c.modified);
    Header h;
    h.Set(34, c.mode).Set(37, c.modified ? 0x80 : 0);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, h.Extended(c.extra)).type, ftidZ80);
    EXPECT_EQ(DetailsOf(f, hardwaretype), c.hardware);
  }
}

// SamRam shows the latch state and Timex machines their SCLD ports instead of 7FFDh.
TEST(Z80Format, PortLinesBySortOfMachine) {
  Header h;
  h.Set(35, 0x5A).Set(36, 0xFF);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, h.Set(34, 2).Extended(54)).type, ftidZ80);
  EXPECT_EQ(DetailsOf(f, hardwaretype), "SamRam");
  EXPECT_EQ(f.BlockTitle(FindKind(f, state74ls259info)), "  SamRam 74LS259 state");
  EXPECT_EQ(DetailsOf(f, state74ls259info), "Value:5A");
  EXPECT_EQ(Switch(f, "Interface 1 ROM paged?"), "Yes");
  EXPECT_EQ(FindKind(f, out7ffdinfo), -1);

  ASSERT_EQ(Load(f, h.Set(34, 14).Set(36, 0x3C).Extended(54)).type, ftidZ80);
  EXPECT_EQ(DetailsOf(f, szxtimexCLDregsinfo), "Port F4h:5A;  Port FFh:3C");
  EXPECT_EQ(FindKind(f, state74ls259info), -1);
}

TEST(Z80Format, MgtTypeNamesAndNoLineForOthers) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Disciple + Epson"}, {1, "Disciple + HP"}, {16, "Plus D"}, {2, "(none)"}, {255, "(none)"}};
  for (const auto& [value, name] : cases) {
    Header h;
    TSpectrumFile f;
    ASSERT_EQ(Load(f, h.Set(83, value).Extended(54)).type, ftidZ80);
    EXPECT_EQ(Switch(f, "M.G.T. type"), name) << value;
  }
}

// --- memory pages, joining and paging

TEST(Z80Format, Version2With48KPagesJoinsThemInMemoryOrder) {
  const TDataBuffer p4 = PageBytes(4), p5 = PageBytes(5), p8 = PageBytes(8);
  TSpectrumFile f;
  // Stored out of order, with the 4000h page uncompressed between the others.
  const Loaded r = Load(f, Snapshot(23, 0, {Page(5, p5), RawPage(8, p8), Page(4, p4)}));
  ASSERT_EQ(r.type, ftidZ80) << r.message;
  EXPECT_TRUE(RamPages(f).empty());
  EXPECT_EQ(CountKind(f, standardblock), 1);
  const int block = f.BlockCount() - 1;
  EXPECT_EQ(f.BlockKind(block), standardblock);
  EXPECT_EQ(f.BlockAddress(block, false), 16384);
  // Page 8 is RAM 5 (4000h), page 4 RAM 1 (8000h), page 5 RAM 2 (C000h).
  EXPECT_EQ(DataOf(f, block), Concat({p8, p4, p5}));
  EXPECT_EQ(FindKind(f, commonrambankinfo), -1);
  // The entries close up behind the removed page blocks.
  EXPECT_EQ(f.BlockEntry(block), f.BlockEntry(block - 1) + 1);
}

TEST(Z80Format, SixteenKSnapshotKeepsItsOnePage) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, Snapshot(23, 0, {Page(8, PageBytes(1))})).type, ftidZ80);
  EXPECT_EQ(RamPages(f), std::vector<int>{5});
  EXPECT_EQ(f.BlockTitle(f.BlockCount() - 1), "  RAM page 5");
  EXPECT_EQ(FindKind(f, standardblock), -1);
}

TEST(Z80Format, PagingOf128KMachines) {
  struct Case {
    const char* what;
    int extra;
    int mode;
    int port7ffd;
    int port1ffd;
    std::vector<int> pages;  // pages shown at 0000h (-1 ROM), 4000h, 8000h, C000h
  };
  const std::vector<Case> cases = {
      {"128K, bank 3", 54, 4, 0x03, 0, {-1, 5, 2, 3}},
      {"128K, only the low bits count", 54, 4, 0x1E, 0, {-1, 5, 2, 6}},
      {"Pentagon", 54, 9, 0x04, 0, {-1, 5, 2, 4}},
      {"+3 normal paging", 55, 7, 0x01, 0x00, {-1, 5, 2, 1}},
      {"+3 special mode 0", 55, 7, 0x00, 0x01, {0, 1, 2, 3}},
      {"+3 special mode 3", 55, 7, 0x00, 0x07, {4, 7, 6, 3}},
      {"+3 port 1FFDh only from a 55-byte header", 54, 7, 0x02, 0x01, {-1, 5, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TDataBuffer> plain;
    TDataBuffer bytes = Snapshot(c.extra, c.mode, {}, c.port7ffd, c.port1ffd);
    for (int p = 0; p < 8; ++p) {
      plain.push_back(PageBytes(p * 16));
      const TDataBuffer page = Page(p + 3, plain.back());
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    TSpectrumFile f;
    ASSERT_EQ(Load(f, bytes).type, ftidZ80);
    EXPECT_EQ(RamPages(f), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(PageData(f, p), plain[static_cast<size_t>(p)]) << p;
    const bool rom = c.pages[0] < 0;
    std::string banks = rom ? "0000h:ROM" : "0000h:RAM " + std::to_string(c.pages[0]);
    banks += ";  4000h:RAM " + std::to_string(c.pages[1]) + ";  8000h:RAM " + std::to_string(c.pages[2]) +
             ";  C000h:RAM " + std::to_string(c.pages[3]);
    EXPECT_EQ(DetailsOf(f, commonrambankinfo), banks);
    const int block = FindKind(f, standardblock);
    ASSERT_GE(block, 0);
    TDataBuffer expected;
    for (size_t s = rom ? 1 : 0; s < 4; ++s) {
      const TDataBuffer& page = plain[static_cast<size_t>(c.pages[s])];
      expected.insert(expected.end(), page.begin(), page.end());
    }
    EXPECT_EQ(DataOf(f, block), expected);
    EXPECT_EQ(f.BlockAddress(block, false), rom ? 16384 : 0);
  }
}

// Scorpion pages 3..18 are RAM pages 0..15; bit 4 of port 1FFDh selects the upper half.
TEST(Z80Format, ScorpionSixteenPages) {
  TDataBuffer bytes = Snapshot(55, 10, {}, 0x02, 0x10);
  for (int p = 0; p < 16; ++p) {
    const TDataBuffer page = Page(p + 3, PageBytes(p));
    bytes.insert(bytes.end(), page.begin(), page.end());
  }
  TSpectrumFile f;
  ASSERT_EQ(Load(f, bytes).type, ftidZ80);
  EXPECT_EQ(RamPages(f).size(), 16u);
  EXPECT_EQ(f.BlockTitle(FindKind(f, rampage15block)), "  RAM page 15");
  EXPECT_EQ(DetailsOf(f, commonrambankinfo), "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 10");
  EXPECT_EQ(DataOf(f, FindKind(f, standardblock)), Concat({PageBytes(5), PageBytes(2), PageBytes(10)}));
}

// Pages numbered from 0 are kept as they are.
TEST(Z80Format, PageNumberBase) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, Snapshot(54, 4, {Page(2, PageBytes(2)), Page(7, PageBytes(7)), Page(0, PageBytes(0))}, 2)).type,
            ftidZ80);
  EXPECT_EQ(RamPages(f), (std::vector<int>{2, 7, 0}));
  EXPECT_EQ(PageData(f, 7), PageBytes(7));
}

// A page past the last RAM page block (63, after the base is taken off) keeps its
// bytes as a plain 16K data block after a line naming the RAM page it claimed; the
// other pages, the paging and the joined 48K memory come out as without it.
TEST(Z80Format, PagesBeyondTheLastPageBlockStayVisible) {
  struct Case {
    const char* name;
    int mode;
    std::vector<int> stored;       // page numbers in file order; page n holds PageBytes(n)
    std::vector<int> ramPages;     // the page blocks
    std::vector<int> outOfRange;   // stored numbers of the pages past 63, in order
    std::vector<int> claimed;      // their RAM page numbers on the lines
    const char* banks;             // the paging line, or "(none)"
    std::vector<int> joined;       // stored numbers of the pages in the memory image, if any
  };
  const Case cases[] = {
      {"128K from 3", 4, {3, 67, 5, 66, 8, 255}, {0, 2, 63, 5}, {67, 255}, {64, 252},
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0", {8, 5, 3}},
      {"128K from 0", 4, {0, 64, 5, 2}, {0, 5, 2}, {64}, {64},
       "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 0", {5, 2, 0}},
      {"48K", 0, {4, 100, 5, 8}, {}, {100}, {97}, "(none)", {8, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataBuffer bytes = Snapshot(54, c.mode, {});
    for (const int number : c.stored) {
      const TDataBuffer page = Page(number, PageBytes(number));
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    TSpectrumFile f;
    const Loaded r = Load(f, bytes);
    ASSERT_EQ(r.type, ftidZ80) << r.message;
    EXPECT_EQ(RamPages(f), c.ramPages);

    std::vector<std::string> claimed, expected;
    for (const int number : c.claimed) expected.push_back(std::to_string(number));
    for (int i = 0; i < f.BlockCount(); ++i) {
      if (f.BlockKind(i) != z80switch || f.BlockTitle(i) != "  RAM page out of range") continue;
      claimed.push_back(f.BlockDetails(i));
      const size_t k = claimed.size() - 1;
      ASSERT_LT(i + 1, f.BlockCount());
      EXPECT_EQ(f.BlockKind(i + 1), standardblock);
      EXPECT_EQ(f.BlockLength(i + 1), kPage);
      EXPECT_EQ(f.BlockEntry(i + 1), f.BlockEntry(i)) << "the data belongs to its line";
      if (k < c.outOfRange.size()) {
        EXPECT_EQ(DataOf(f, i + 1), PageBytes(c.outOfRange[k])) << "page " << c.outOfRange[k];
      }
    }
    EXPECT_EQ(claimed, expected);

    EXPECT_EQ(DetailsOf(f, commonrambankinfo), c.banks);
    TDataBuffer joined;
    for (const int number : c.joined) joined = Concat({joined, PageBytes(number)});
    const int memory = c.mode == 0 ? f.BlockCount() - 1 : FindKind(f, commonrambankinfo) - 1;
    ASSERT_GE(memory, 0);
    EXPECT_EQ(f.BlockKind(memory), standardblock);
    EXPECT_EQ(DataOf(f, memory), joined);
  }
}

// --- version 1

TEST(Z80Format, Version1CompressedAndPlainMemory) {
  TDataBuffer memory(49152);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>((i / 300) * 13);
  memory[1000] = 0xED;
  Header h;
  h.Set(0, 0xAA).SetWord(6, 0x8000).SetWord(8, 0x5FFF).Set(11, 0x7F).Set(29, 0x01);

  struct Case {
    const char* what;
    int flags1;
    TDataBuffer memoryBytes;
    const char* border;
    const char* r;
    const char* compressed;
  };
  const std::vector<Case> cases = {
      {"compressed, with end marker", 0x20 | 0x10 | 0x04, PackZ80(memory, true), "Border:2", "R :7F", "Yes"},
      {"compressed, no end marker", 0x21, PackZ80(memory, false), "Border:0", "R :FF", "Yes"},
      {"plain", 0x06, memory, "Border:3", "R :7F", "No"},
      {"flags 255 taken as 1: plain", 0xFF, memory, "Border:0", "R :FF", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.Set(12, c.flags1);
    TSpectrumFile f;
    const Loaded r = Load(f, Concat({h.Version1(), c.memoryBytes}));
    ASSERT_EQ(r.type, ftidZ80) << r.message;
    ASSERT_EQ(f.BlockCount(), 18);
    EXPECT_EQ(f.BlockDetails(2), "1");
    EXPECT_EQ(f.BlockDetails(6), "PC:8000");
    EXPECT_EQ(f.BlockDetails(7), "IM:1");
    EXPECT_EQ(f.BlockDetails(5).substr(0, 12), std::string("I :00  ") + c.r);
    EXPECT_EQ(f.BlockDetails(10), c.border);
    EXPECT_EQ(f.BlockTitle(11), "  SamRom on?");
    EXPECT_EQ(f.BlockDetails(11), (c.flags1 & 0x10) && c.flags1 != 0xFF ? "Yes" : "No");
    EXPECT_EQ(f.BlockTitle(12), "  48k block compressed?");
    EXPECT_EQ(f.BlockDetails(12), c.compressed);
    EXPECT_EQ(f.BlockTitle(13), "  Issue2 on?");
    EXPECT_EQ(f.BlockTitle(16), "  Joystick");
    EXPECT_EQ(f.BlockDetails(16), "Cursor/Protek/AGF");
    EXPECT_EQ(FindKind(f, hardwaretype), -1);
    EXPECT_EQ(f.BlockKind(17), standardblock);
    EXPECT_EQ(f.BlockAddress(17, false), 16384);
    EXPECT_EQ(DataOf(f, 17), memory);
  }
}

// --- failures

TEST(Z80Format, FailuresGiveTheCodeOfTheLastVersionTried) {
  TDataBuffer memory(49152, 0x11);
  Header v1;
  v1.SetWord(6, 0x1234).Set(12, 0x20);
  // The data ends with the run ED ED n 11 and the end marker: one more in the run.
  TDataBuffer long1 = PackZ80(memory, true);
  long1[long1.size() - 6] = static_cast<uint8_t>(long1[long1.size() - 6] + 1);
  const TDataBuffer goodPage = Page(8, PageBytes(8));

  struct Case {
    const char* what;
    TDataBuffer bytes;
    int error;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, kZ80UnexpectedEnd},
      {"short header", TDataBuffer(29, 1), kZ80UnexpectedEnd},
      {"version 1 decoding to 49151 bytes", Concat({v1.Version1(), PackZ80(TDataBuffer(49151, 0x11), true)}),
       kZ80UnpackError},
      {"version 1 decoding to 49153 bytes", Concat({v1.Version1(), long1}), kZ80UnpackError},
      {"version 1 compressed, nothing after the header", v1.Version1(), kZ80UnexpectedEnd},
      {"version 1 plain, one byte short", Concat({Header().SetWord(6, 1).Version1(), TDataBuffer(49151)}),
       kZ80ReadError},
      {"version 1 plain, one byte too many", Concat({Header().SetWord(6, 1).Version1(), TDataBuffer(49153)}),
       kZ80ReadError},
      {"additional header of an unknown length", Header().Extended(30), kZ80DecodeError},
      // A version 2 or 3 file that fails in its pages ends with the version 1 attempt,
      // which rejects PC = 0.
      {"page cut short", Concat({Snapshot(54, 0, {goodPage}), {0x10, 0x00, 4, 1, 2}}), kZ80DecodeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    const Loaded r = Load(f, c.bytes, true);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.message, Z80Message(c.error));
    ASSERT_EQ(r.shown.size(), 1u);
    EXPECT_EQ(r.shown[0], Z80Message(c.error));
  }
  // Without ShowErrors nothing is shown.
  TSpectrumFile f;
  EXPECT_TRUE(Load(f, TDataBuffer(10), false).shown.empty());
}

TEST(Z80Format, MessagesOfEachCode) {
  EXPECT_EQ(Z80Message(kZ80ReadError), "File read error!");
  EXPECT_EQ(Z80Message(kZ80UnexpectedEnd), "Unexpected end of file!");
  EXPECT_EQ(Z80Message(kZ80UnpackError), "Unpacking error!");
  EXPECT_EQ(Z80Message(kZ80DecodeError), "File decoding error!");
  EXPECT_EQ(Z80Message(kZ80PagesDoNotMatch), "RAM pages do not match to model!");
}

// The version 2 and 3 readers' own codes, as the SLT reader sees them.
TEST(Z80Format, ExtendedReadersPageErrors) {
  const TDataBuffer good = Page(8, PageBytes(8));
  const TDataBuffer badPacked = Page(4, TDataBuffer(kPage - 1, 4));
  struct Case {
    const char* what;
    TDataBuffer pages;
    int error;
  };
  const std::vector<Case> cases = {
      {"two bytes after a page", Concat({good, {0x05, 0x00}}), kZ80UnexpectedEnd},
      {"stored bytes cut", Concat({good, {0x10, 0x00, 4, 1, 2}}), kZ80ReadError},
      {"uncompressed page cut", Concat({good, {0xFF, 0xFF, 4}, TDataBuffer(16383)}), kZ80ReadError},
      {"page decoding to 16383 bytes", Concat({good, badPacked}), kZ80UnpackError},
      {"page of length 0", Concat({good, {0, 0, 4}}), kZ80UnpackError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDataBuffer bytes = Concat({Snapshot(23, 0, {}), c.pages});
    TSpectrumFile f;
    TBufferStream s(bytes);
    EXPECT_EQ(ReadZ80Version2(f, s, false), c.error);
    // The header lines stay; no page was added.
    EXPECT_EQ(f.BlockDetails(0), "2");
    EXPECT_TRUE(RamPages(f).empty());
    EXPECT_EQ(FindKind(f, standardblock), -1);
  }
  const TDataBuffer v2 = Snapshot(23, 0, {good});
  TSpectrumFile f;
  TBufferStream s(v2);
  EXPECT_EQ(ReadZ80Version3(f, s, false), kZ80DecodeError);  // a 23-byte header is not version 3
  EXPECT_EQ(f.BlockCount(), 0);
}

TEST(Z80Format, BrokenSamples) {
  struct Case {
    const char* file;
    int error;
    int linesLeft;  // blocks behind FILE TYPE and FILE INFO left by the failed attempts
  };
  const std::vector<Case> cases = {
      {"unreal-ng-empty.z80", kZ80UnexpectedEnd, 0},
      {"truncated_header.z80", kZ80UnexpectedEnd, 0},
      {"invalid_gif.z80", kZ80UnexpectedEnd, 0},
      {"invalid_png.z80", kZ80UnexpectedEnd, 0},
      {"invalid_jpeg.z80", kZ80UnexpectedEnd, 0},
      {"invalid_text.z80", kZ80UnexpectedEnd, 0},
      {"invalid_markdown.z80", kZ80UnexpectedEnd, 0},
      {"invalid_extlen.z80", kZ80DecodeError, 0},
      // Version 1, flags 255 read as 1 (not compressed), and no memory after the header.
      {"invalid_header_size.z80", kZ80ReadError, 1},
      // Version 1 data that decodes to 2357 bytes.
      {"truncated_v1.z80", kZ80UnpackError, 1},
      // The version 2 attempt fails in page 8 after adding its header lines.
      {"truncated_v2.z80", kZ80DecodeError, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TSpectrumFile f;
    const Loaded r = Load(f, kvtest::ReadFixture(std::string("broken/") + c.file));
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(f.BlockCount() - 2, c.linesLeft);
    EXPECT_EQ(FindKind(f, standardblock), -1);
  }
  // The v2 reader itself stops with a short read in page 8.
  const TDataBuffer truncated = kvtest::ReadFixture("broken/truncated_v2.z80");
  TSpectrumFile f;
  TBufferStream s(truncated);
  EXPECT_EQ(ReadZ80Version2(f, s, false), kZ80ReadError);
}

// --- stop-when-complete

TEST(Z80Format, StopWhenCompleteLeavesTheStreamBehindTheLastPage) {
  struct Case {
    const char* what;
    int extra;
    int mode;
    std::vector<int> pages;
    int readersPages;  // pages read before the stop
  };
  const std::vector<Case> cases = {
      {"48K", 54, 0, {8, 4, 5}, 3},
      {"48K with a page repeated first", 23, 0, {4, 4, 5, 8}, 4},
      {"128K numbered from 3", 54, 4, {3, 4, 5, 6, 7, 8, 9, 10}, 8},
      {"128K numbered from 0", 23, 3, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
      {"SamRam", 54, 2, {4, 5, 6, 7, 8}, 5},
      {"Timex TS2068", 55, 128, {5, 8, 4}, 3},
  };
  const TDataBuffer trailer = {0x00, 0x00, 0x00, 'S', 'L', 'T', 0xAA};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDataBuffer bytes = Snapshot(c.extra, c.mode, {});
    for (int p : c.pages) {
      const TDataBuffer page = Page(p, PageBytes(p));
      bytes.insert(bytes.end(), page.begin(), page.end());
    }
    const size_t end = bytes.size();
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    TSpectrumFile f;
    TBufferStream s(bytes);
    const int result = c.extra == 23 ? ReadZ80Version2(f, s, true) : ReadZ80Version3(f, s, true);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(s.Position(), static_cast<int64_t>(end));
    // Without the mode the trailer is read as a page of length 0.
    TSpectrumFile g;
    TBufferStream s2(bytes);
    EXPECT_EQ(c.extra == 23 ? ReadZ80Version2(g, s2, false) : ReadZ80Version3(g, s2, false), kZ80UnpackError);
  }
  // Hardware without a complete set reads on to the end.
  TDataBuffer didaktik = Snapshot(54, 11, {Page(4, PageBytes(4)), Page(5, PageBytes(5)), Page(8, PageBytes(8))});
  didaktik.insert(didaktik.end(), trailer.begin(), trailer.end());
  TSpectrumFile f;
  TBufferStream s(didaktik);
  EXPECT_EQ(ReadZ80Version3(f, s, true), kZ80UnpackError);
}

TEST(Z80Format, TooManyPagesAreRefused) {
  // 300 copies of a 260-byte page: far more pages than there are page numbers.
  TDataBuffer bytes = Snapshot(54, 0, {});
  const TDataBuffer page = Page(4, TDataBuffer(kPage, 0));
  for (int k = 0; k < 300; ++k) bytes.insert(bytes.end(), page.begin(), page.end());
  TSpectrumFile f;
  TBufferStream s(bytes);
  EXPECT_EQ(ReadZ80Version3(f, s, false), kZ80DecodeError);
  EXPECT_TRUE(RamPages(f).empty());
}

// Damaged copies of every sample end in a loaded file or one of the reader's codes.
TEST(Z80Format, DamagedSamplesEndCleanly) {
  std::mt19937 random(80);
  for (const char* name : {"snapshot/empty.z80", "snapshot/p128.z80", "snapshot/plus3.z80", "snapshot/newbench.z80",
                           "snapshot/pts2068.z80", "broken/truncated_v1.z80", "broken/truncated_v2.z80"}) {
    SCOPED_TRACE(name);
    const TDataBuffer original = kvtest::ReadFixture(name);
    std::vector<TDataBuffer> variants;
    for (size_t cut = 0; cut < original.size(); cut += 1 + original.size() / 97) {
      variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (int k = 0; k < 40; ++k) {
      TDataBuffer changed = original;
      for (int n = 0; n < 3; ++n) {
        const size_t at = random() % changed.size();
        changed[at] = static_cast<uint8_t>(random());
      }
      // Also aim at the header and the first page header.
      changed[random() % std::min<size_t>(changed.size(), 90)] = static_cast<uint8_t>(random());
      variants.push_back(changed);
    }
    for (const TDataBuffer& bytes : variants) {
      TSpectrumFile f;
      const Loaded r = Load(f, bytes);
      if (r.type == ftidZ80) continue;
      EXPECT_EQ(r.type, 0);
      EXPECT_GE(r.error, kZ80ReadError) << bytes.size();
      EXPECT_LE(r.error, kZ80DecodeError) << bytes.size();
    }
  }
}
