/*
 * Checks the SNA, SP, ZX, SNX, SEM, SIT, SNP, ACH, PRG and RAW readers against sample files and
 * files built here. Each builder writes a Regs set into its format's byte layout, followed by
 * Pattern memory, so the register lines a reader shows can be compared with RegisterLines of the
 * same Regs and a field taken from the wrong offset shows up. Tests load with kvtest::LoadBytes,
 * then compare the block list with ExpectLines, data and address with ExpectData, and entry
 * grouping with ExpectEntries. Broken-file cases check the returned 0, the error code, its message
 * and how many blocks stay; the last test cuts and changes files at random.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "TestSupport.h"
#include "model/FileTypes.h"
#include "formats/snapshot/snaformat.h"

using namespace kv;
using kvtest::Concat;

namespace {

// ---------------------------------------------------------------- helpers

struct Line {
  // Expected kind, title and details of one block.
  int kind;
  std::string title;
  std::string details;
};

void ExpectLines(const TSpectrumFile& f, int first, const std::vector<Line>& expected) {
  // An ASSERT, so the loop below never reads past the last block.
  ASSERT_EQ(f.BlockCount() - first, static_cast<int>(expected.size()));
  for (size_t k = 0; k < expected.size(); ++k) {
    const int i = first + static_cast<int>(k);
    EXPECT_EQ(f.BlockKind(i), expected[k].kind) << "block " << i;
    EXPECT_EQ(f.BlockTitle(i), expected[k].title) << "block " << i;
    EXPECT_EQ(f.BlockDetails(i), expected[k].details) << "block " << i;
  }
}

// A register set as the register lines show it; a negative IM or IFF leaves its line out.
struct Regs {
  // Register values as shown, not as stored; RegisterLines leaves out IM, IFF1 or IFF2 when that
  // field is negative.
  int a, f, bc, de, hl, a2, f2, bc2, de2, hl2, i, r, ix, iy, sp, pc, im, iff1, iff2;
};

// Every field different, so that a field read from the wrong place shows.
constexpr Regs kRegs = {0x11, 0x22, 0x3344, 0x5566, 0x7788, 0x99, 0xAA, 0xBBCC, 0xDDEE, 0xF102,
                        0x13, 0x24, 0x3546, 0x5768, 0x8000, 0x9ABC, 2, 1, 0};

std::string Hex(const char* format, int a, int b, int c, int d, int e) {
  // Formats up to five values; callers pass 0 for the arguments their format does not use.
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c, d, e);
  return text;
}

std::vector<Line> RegisterLines(const Regs& r) {
  // Always three register lines and the PC line, then IM, IFF1 and IFF2 only when not negative;
  // for kRegs the first line reads "A :11  F :22  BC :3344  DE :5566  HL :7788".
  std::vector<Line> lines = {
      {reg1info, "  Registers", Hex("A :%02X  F :%02X  BC :%04X  DE :%04X  HL :%04X", r.a, r.f, r.bc, r.de, r.hl)},
      {reg2info, "  Registers",
       Hex("A\xB4:%02X  F\xB4:%02X  BC\xB4:%04X  DE\xB4:%04X  HL\xB4:%04X", r.a2, r.f2, r.bc2, r.de2, r.hl2)},
      {reg3info, "  Registers", Hex("I :%02X  R :%02X  IX :%04X  IY :%04X  SP :%04X", r.i, r.r, r.ix, r.iy, r.sp)},
      {pcinfo, "  Program counter", Hex("PC:%04X", r.pc, 0, 0, 0, 0)},
  };
  if (r.im >= 0) lines.push_back({iminfo, "  Interrupt mode", Hex("IM:%X", r.im, 0, 0, 0, 0)});
  if (r.iff1 >= 0) lines.push_back({iff1info, "  Interrupt flipflop 1", Hex("IFF1:%X", r.iff1, 0, 0, 0, 0)});
  if (r.iff2 >= 0) lines.push_back({iff2info, "  Interrupt flipflop 2", Hex("IFF2:%X", r.iff2, 0, 0, 0, 0)});
  return lines;
}

std::vector<Line> Join(std::initializer_list<std::vector<Line>> parts) {
  // Appends the parts in the order given.
  std::vector<Line> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Line Hardware(const std::string& text) { return {hardwaretype, "  Hardware", text}; }
Line Border(int colour) { return {borderinfo, "  Border colour", "Border:" + std::to_string(colour)}; }
Line Switch(int kind, const std::string& name, const std::string& value) { return {kind, "  " + name, value}; }
Line Memory() { return {standardblock, "  Standard data", ""}; }
// Page kinds are rampage0block plus the page number.
Line Page(int n) { return {rampage0block + n, "  RAM page " + std::to_string(n), ""}; }

void Put16(TDataBuffer& b, size_t at, int v) {
  // Low byte first; PutBE16 below writes the high byte first, as the ZX state needs.
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutBE16(TDataBuffer& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Memory whose bytes differ from page to page and along each page.
TDataBuffer Pattern(size_t size, int seed) {
  TDataBuffer b(size);
  // Byte i is seed * 37 + i * 13 + (i >> 9), truncated; the last term changes every 512 bytes, so
  // the pattern shifts along each page. Seed 1 starts 37, 50, 63.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed * 37 + i * 13 + (i >> 9));
  return b;
}
// Page n gets seed n + 1.
TDataBuffer RamPage(int n) { return Pattern(16384, n + 1); }

TDataBuffer Slice(const TDataBuffer& b, size_t from, size_t size) {
  // Copies bytes [from, from + size); callers keep the range inside b.
  return TDataBuffer(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + size));
}

// The 27-byte SNA header of a register set.
TDataBuffer SnaHeader(const Regs& r, int border) {
  // Holds I, the alternate set, HL, DE, BC, IY, IX, an IFF byte, R, F, A, SP, IM and border, but
  // no PC, which a 48K SNA keeps on the stack.
  TDataBuffer h(27);
  h[0] = static_cast<uint8_t>(r.i);
  Put16(h, 1, r.hl2);
  Put16(h, 3, r.de2);
  Put16(h, 5, r.bc2);
  h[7] = static_cast<uint8_t>(r.f2);
  h[8] = static_cast<uint8_t>(r.a2);
  Put16(h, 9, r.hl);
  Put16(h, 11, r.de);
  Put16(h, 13, r.bc);
  Put16(h, 15, r.iy);
  Put16(h, 17, r.ix);
  // IFF1 in bit 0 and IFF2 in bit 2; kRegs gives 01.
  h[19] = static_cast<uint8_t>(r.iff1 | (r.iff2 << 2));
  h[20] = static_cast<uint8_t>(r.r);
  h[21] = static_cast<uint8_t>(r.f);
  h[22] = static_cast<uint8_t>(r.a);
  Put16(h, 23, r.sp);
  h[25] = static_cast<uint8_t>(r.im);
  h[26] = static_cast<uint8_t>(border);
  return h;
}

// A 48K memory image with the PC pushed at SP (when SP lies inside it).
TDataBuffer Memory48WithPc(int sp, int pc) {
  // Memory from 4000h; PC is written low byte first at offset SP - 4000h when the whole word fits,
  // so SP 8000h puts it at offset 4000h.
  TDataBuffer m = Pattern(49152, 9);
  if (sp >= 0x4000 && sp <= 0xFFFE) Put16(m, static_cast<size_t>(sp - 0x4000), pc);
  return m;
}

// 27 + 49152 = 49179 bytes, the size the damaged-file test treats as a 48K SNA.
TDataBuffer Sna48(const Regs& r, int border = 3) { return Concat({SnaHeader(r, border), Memory48WithPc(r.sp, r.pc)}); }

// A 128K SNA: pages 5, 2 and the paged bank, the extension, then the given pages.
TDataBuffer Sna128(const Regs& r, int port7ffd, int trdos, const std::vector<int>& tail) {
  // Bits 0 to 2 of port7ffd pick the third page: 13h gives bank 3.
  TDataBuffer out = Concat({SnaHeader(r, 4), RamPage(5), RamPage(2), RamPage(port7ffd & 7)});
  // Extension: PC low, PC high, the 7FFDh value and the TR-DOS flag.
  out.push_back(static_cast<uint8_t>(r.pc));
  out.push_back(static_cast<uint8_t>(r.pc >> 8));
  out.push_back(static_cast<uint8_t>(port7ffd));
  out.push_back(static_cast<uint8_t>(trdos));
  // For a valid file the tail holds the pages not stored before the extension.
  for (int page : tail) out = Concat({out, RamPage(page)});
  return out;
}

// Every line but the registers opens an entry; the register lines join the line before them.
void ExpectEntries(const TSpectrumFile& f) {
  // Register kinds are taken as the range reg1info to iff2info; each such block shares the
  // previous block's entry, and every other block starts the next one.
  for (int i = 1; i < f.BlockCount(); ++i) {
    const bool registerLine = f.BlockKind(i) >= reg1info && f.BlockKind(i) <= iff2info;
    EXPECT_EQ(f.BlockEntry(i), f.BlockEntry(i - 1) + (registerLine ? 0 : 1)) << "block " << i;
  }
}

void ExpectData(const TSpectrumFile& f, int i, const TDataBuffer& bytes, int address) {
  // An ASSERT, so a missing buffer is never dereferenced below.
  ASSERT_NE(f.BlockData(i), nullptr) << "block " << i;
  EXPECT_EQ(f.BlockLength(i), static_cast<int>(bytes.size())) << "block " << i;
  EXPECT_TRUE(*f.BlockData(i) == bytes) << "block " << i;
  EXPECT_EQ(f.BlockAddress(i, false), address) << "block " << i;
}

std::string FileInfo(const std::string& format, size_t size) {
  // These readers leave the CRC field empty.
  return "Format:" + format + ",  CRC:,  Size:" + std::to_string(size);
}

// ---------------------------------------------------------------- builders of the other formats

TDataBuffer SpFile(const Regs& r, int length, int address, int status, int border = 6) {
  // "SP", data length, load address, register words with F low and A high, R, I, SP, PC, border at
  // 34 and the status word at 36; bytes 32, 33 and 35 stay zero. Data is length bytes of Pattern
  // seed 3.
  TDataBuffer h(38);
  h[0] = 'S';
  h[1] = 'P';
  Put16(h, 2, length);
  Put16(h, 4, address);
  Put16(h, 6, r.bc);
  Put16(h, 8, r.de);
  Put16(h, 10, r.hl);
  Put16(h, 12, r.f | (r.a << 8));
  Put16(h, 14, r.ix);
  Put16(h, 16, r.iy);
  Put16(h, 18, r.bc2);
  Put16(h, 20, r.de2);
  Put16(h, 22, r.hl2);
  Put16(h, 24, r.f2 | (r.a2 << 8));
  h[26] = static_cast<uint8_t>(r.r);
  h[27] = static_cast<uint8_t>(r.i);
  Put16(h, 28, r.sp);
  Put16(h, 30, r.pc);
  h[34] = static_cast<uint8_t>(border);
  Put16(h, 36, status);
  return Concat({h, Pattern(static_cast<size_t>(length), 3)});
}

TDataBuffer ZxState(const Regs& r, size_t size, int colour, int sound, int halted, int imCode) {
  // Fields at fixed offsets, words high byte first; a size of 194 or 202 selects the variant. Only
  // IFF1 is stored, so ZX shows no IFF2 line.
  TDataBuffer s(size);
  s[142] = static_cast<uint8_t>(r.iff1);
  s[145] = static_cast<uint8_t>(colour);
  PutBE16(s, 150, r.bc);
  PutBE16(s, 152, r.bc2);
  PutBE16(s, 154, r.de);
  PutBE16(s, 156, r.de2);
  PutBE16(s, 158, r.hl);
  PutBE16(s, 160, r.hl2);
  PutBE16(s, 162, r.ix);
  PutBE16(s, 164, r.iy);
  s[166] = static_cast<uint8_t>(r.i);
  s[167] = static_cast<uint8_t>(r.r);
  s[171] = static_cast<uint8_t>(r.a2);
  s[173] = static_cast<uint8_t>(r.a);
  s[175] = static_cast<uint8_t>(r.f2);
  s[177] = static_cast<uint8_t>(r.f);
  PutBE16(s, 180, r.pc);
  PutBE16(s, 184, r.sp);
  PutBE16(s, 186, sound);
  PutBE16(s, 188, halted);
  PutBE16(s, 190, imCode);
  return s;
}

TDataBuffer ZxFile(size_t stateSize, int colour = 1, int sound = 1, int halted = 0, int imCode = 1) {
  // 49284 memory bytes, which the reader places at 16252 (16384 - 132), then the state block.
  return Concat({Pattern(49284, 4), ZxState(kRegs, stateSize, colour, sound, halted, imCode)});
}

// SNX data that expands to 49152 bytes starting 41 42 00 00 00 00 AA BB CC 55 55 ...
TDataBuffer SnxPacked() {
  // E1 41 42 copies two bytes; F3 00 repeats 00 four times; 00 03 00 AA BB CC is a long record of
  // count 3 with flag 00, copying three bytes; then count 49143, high byte first, with flag FF
  // repeats 55h. 2 + 4 + 3 + 49143 = 49152.
  TDataBuffer packed = {0xE1, 0x41, 0x42, 0xF3, 0x00, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
  const int fill = 49152 - 9;
  packed.push_back(static_cast<uint8_t>(fill >> 8));
  packed.push_back(static_cast<uint8_t>(fill));
  packed.push_back(0xFF);
  packed.push_back(0x55);
  return packed;
}

TDataBuffer SnxFile(const Regs& r, const TDataBuffer& packed) {
  // "XSNA", two zero bytes, the 27-byte SNA header with border 2 at offset 6, zeros up to 43
  // bytes, then the packed data.
  TDataBuffer h(43);
  h[0] = 'X';
  h[1] = 'S';
  h[2] = 'N';
  h[3] = 'A';
  const TDataBuffer sna = SnaHeader(r, 2);
  std::copy(sna.begin(), sna.end(), h.begin() + 6);
  return Concat({h, packed});
}

TDataBuffer SemFile(const Regs& r, size_t cutTail = 0) {
  // A six-byte signature, 49152 memory bytes, 34 register bytes as words, then a six-byte tail;
  // cutTail removes bytes from the end to make short files.
  TDataBuffer regs(34);
  regs[0] = static_cast<uint8_t>(r.f);
  regs[1] = static_cast<uint8_t>(r.a);
  Put16(regs, 2, r.bc);
  Put16(regs, 4, r.de);
  Put16(regs, 6, r.hl);
  regs[8] = static_cast<uint8_t>(r.f2);
  regs[9] = static_cast<uint8_t>(r.a2);
  Put16(regs, 10, r.bc2);
  Put16(regs, 12, r.de2);
  Put16(regs, 14, r.hl2);
  Put16(regs, 16, r.pc);
  Put16(regs, 18, r.sp);
  Put16(regs, 20, r.ix);
  Put16(regs, 22, r.iy);
  // The high bytes are FFh, so reading a whole word here instead of its low byte would show a
  // wrong value.
  Put16(regs, 24, 0xFF00 | r.i);  // only the low bytes count
  Put16(regs, 26, 0xFF00 | r.r);
  Put16(regs, 28, 0xFF00 | r.iff1);
  Put16(regs, 30, 0xFF00 | r.iff2);
  Put16(regs, 32, 0xFF00 | r.im);
  // 3039h = 12345 and C9h = 201 as little-endian words, then 64h = 100.
  const TDataBuffer tail = {0x39, 0x30, 0xC9, 0x00, 0x64, 0x00};  // POKE 12345,201; speed 100
  TDataBuffer out = Concat({{5, 'S', 'P', 'E', 'C', '1'}, Pattern(49152, 5), regs, tail});
  out.resize(out.size() - cutTail);
  return out;
}

TDataBuffer SitFile(const Regs& r, int border) {
  // 28 bytes of registers with IM and border but no IFF, then 64K of memory, shown from address 0.
  TDataBuffer h(28);
  Put16(h, 0, r.bc);
  Put16(h, 2, r.de);
  Put16(h, 4, r.hl);
  h[6] = static_cast<uint8_t>(r.f);
  h[7] = static_cast<uint8_t>(r.a);
  Put16(h, 8, r.ix);
  Put16(h, 10, r.iy);
  Put16(h, 12, r.sp);
  Put16(h, 14, r.pc);
  h[16] = static_cast<uint8_t>(r.r);
  h[17] = static_cast<uint8_t>(r.i);
  Put16(h, 18, r.bc2);
  Put16(h, 20, r.de2);
  Put16(h, 22, r.hl2);
  h[24] = static_cast<uint8_t>(r.f2);
  h[25] = static_cast<uint8_t>(r.a2);
  h[26] = static_cast<uint8_t>(r.im);
  h[27] = static_cast<uint8_t>(border);
  return Concat({h, Pattern(65536, 6)});
}

TDataBuffer SnpFile(const Regs& r) {
  // Memory first, then a 31-byte register block whose bytes 2 and 3 stay zero.
  TDataBuffer b(31);
  b[0] = static_cast<uint8_t>(r.f);
  b[1] = static_cast<uint8_t>(r.a);
  Put16(b, 4, r.bc);
  Put16(b, 6, r.de);
  Put16(b, 8, r.hl);
  Put16(b, 10, r.pc);
  Put16(b, 12, r.sp);
  Put16(b, 14, r.ix);
  Put16(b, 16, r.iy);
  // Zero stands for a set flip-flop and FFh for a clear one.
  b[18] = r.iff2 ? 0 : 0xFF;  // stored inverted
  b[19] = r.iff1 ? 0 : 0xFF;
  b[20] = static_cast<uint8_t>(r.im);
  b[21] = static_cast<uint8_t>(r.r);
  b[22] = static_cast<uint8_t>(r.i);
  b[23] = static_cast<uint8_t>(r.f2);
  b[24] = static_cast<uint8_t>(r.a2);
  Put16(b, 25, r.bc2);
  Put16(b, 27, r.de2);
  Put16(b, 29, r.hl2);
  return Concat({Pattern(49152, 7), b});
}

TDataBuffer AchFile(const Regs& r, int border) {
  // Register pairs are split: pair writes the high and low bytes at two separate offsets.
  // Unwritten bytes stay EEh, so a read from a wrong offset shows.
  TDataBuffer h(256, 0xEE);  // unused slot bytes hold noise
  auto pair = [&h](size_t high, size_t low, int v) {
    h[high] = static_cast<uint8_t>(v >> 8);
    h[low] = static_cast<uint8_t>(v);
  };
  h[0] = static_cast<uint8_t>(r.a);
  h[4] = static_cast<uint8_t>(r.f);
  pair(8, 12, r.bc);
  pair(16, 20, r.de);
  pair(24, 28, r.hl);
  Put16(h, 32, r.pc);
  Put16(h, 40, r.sp);
  h[148] = static_cast<uint8_t>(r.r);
  h[156] = static_cast<uint8_t>(border);
  // IM as a word, with the following word zero.
  Put16(h, 164, r.im);
  Put16(h, 166, 0);
  h[190] = static_cast<uint8_t>(r.i);
  // The IFF2 byte is shown as stored; no IFF1 is written.
  h[191] = static_cast<uint8_t>(r.iff2);
  h[236] = static_cast<uint8_t>(r.a2);
  h[237] = static_cast<uint8_t>(r.f2);
  pair(240, 241, r.bc2);
  pair(244, 245, r.de2);
  pair(246, 247, r.hl2);
  Put16(h, 248, r.ix);
  Put16(h, 252, r.iy);
  return Concat({h, Pattern(65536, 8)});
}

// PRG keeps R, F, A and PC on the stack: sp is the stored stack pointer.
TDataBuffer PrgFile(const Regs& r, int sp, int iffByte) {
  // 256-byte header with registers from offset 220, the IFF byte at 238 and SP at 240, then 48K of
  // memory from 4000h.
  TDataBuffer h(256);
  Put16(h, 220, r.iy);
  Put16(h, 222, r.ix);
  Put16(h, 224, r.de2);
  Put16(h, 226, r.bc2);
  Put16(h, 228, r.hl2);
  h[230] = static_cast<uint8_t>(r.f2);
  h[231] = static_cast<uint8_t>(r.a2);
  Put16(h, 232, r.de);
  Put16(h, 234, r.bc);
  Put16(h, 236, r.hl);
  h[238] = static_cast<uint8_t>(iffByte);
  h[239] = static_cast<uint8_t>(r.i);
  Put16(h, 240, sp);
  TDataBuffer m = Pattern(49152, 10);
  // R, F, A and PC go at SP + 1 to SP + 5 only when SP is 4000h to FFF8h, which keeps the last
  // byte inside memory; the reader then shows SP + 6, as 6000h shows 6006h below.
  if (sp >= 0x4000 && sp <= 0xFFF8) {
    const size_t at = static_cast<size_t>(sp - 0x4000);
    m[at + 1] = static_cast<uint8_t>(r.r);
    m[at + 2] = static_cast<uint8_t>(r.f);
    m[at + 3] = static_cast<uint8_t>(r.a);
    Put16(m, at + 4, r.pc);
  }
  return Concat({h, m});
}

TDataBuffer RawFile(int saveType, int length, int address, size_t dataSize) {
  // Filled with 77h: save type, length and load address, then dataSize pattern bytes, which may
  // differ from length.
  TDataBuffer h(9, 0x77);
  h[0] = static_cast<uint8_t>(saveType);
  Put16(h, 1, length);
  Put16(h, 3, address);
  return Concat({h, Pattern(dataSize, 11)});
}

}  // namespace

// ---------------------------------------------------------------- SNA

// The 48K samples: registers from the header, PC popped from the stack, one memory block.
TEST(SnaFormat, Sample48kSnapshots) {
  const TDataBuffer bytes = kvtest::ReadFixture("snapshot/p48k.sna");
  TSpectrumFile f;
  // The stored SP FF46h is shown as FF48h because the PC word is popped from it.
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "p48k.sna"), 5);
  EXPECT_EQ(f.BlockDetails(0), "Mirage Microdriver snapshots ");
  EXPECT_EQ(f.BlockDetails(1), FileInfo("SNA", bytes.size()));
  // I 3F, HL' 0038, DE' 00B8, BC' 1720, F' 44, A' 00, HL 5CB8, DE 5CB9, BC 1721, IY 5C3A,
  // IX 03D4, flags 0, R 62, F 5C, A 00, SP FF46, IM 1, border 7; PC 0038 lies at FF46.
  ExpectLines(f, 2,
              Join({{Hardware("Spectrum 48k"), Memory()},
                    RegisterLines({0x00, 0x5C, 0x1721, 0x5CB9, 0x5CB8, 0x00, 0x44, 0x1720, 0x00B8, 0x0038, 0x3F, 0x62,
                                   0x03D4, 0x5C3A, 0xFF48, 0x0038, 1, 0, 0}),
                    {Border(7)}}));
  // The memory block is the 49152 bytes after the header, loaded at 16384.
  ExpectData(f, 3, Slice(bytes, 27, 49152), 16384);
  ExpectEntries(f);

  // The same object is reused; the values below show the new load's lines replaced the old ones.
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("snapshot/z80full.sna"), "z80full.sna"), 5);
  EXPECT_EQ(f.BlockDetails(6), "I :3F  R :7D  IX :B7DA  IY :5C3A  SP :7FE8");
  EXPECT_EQ(f.BlockDetails(7), "PC:8000");
  EXPECT_EQ(f.BlockDetails(9), "IFF1:0");
  EXPECT_EQ(f.BlockDetails(10), "IFF2:1");
}

// The 128K samples: eight pages in file order, the paged bank renumbered, the paging line.
TEST(SnaFormat, Sample128kSnapshots) {
  struct Case {
    const char* file;
    std::vector<Line> lines;
    int pagedBank;
  };
  // Order: page 5, page 2, the paged bank, hardware, registers, border, 7FFDh value, TR-DOS, the
  // other pages in file order, the joined 48K block and the paged-banks line. 07h pages bank 7,
  // 1Dh bank 5.
  const std::vector<Case> cases = {
      {"snapshot/p128.sna",
       Join({{Page(5), Page(2), Page(7), Hardware("Spectrum 128k")},
             RegisterLines({0x1D, 0x5C, 0x0001, 0xEC39, 0x5C3B, 0x00, 0x44, 0x1701, 0x0068, 0x0038, 0x00, 0x73,
                            0xFD6C, 0x5C3A, 0x5BF9, 0x0038, 1, 0, 0}),
             {Border(7), {out7ffdinfo, "  Last OUT to port 7FFDh", "Value:07"},
              Switch(snaswitch, "TR-DOS paged?", "No"), Page(0), Page(1), Page(3), Page(4), Page(6), Memory(),
              {commonrambankinfo, "  Paged RAM banks", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7"}}}),
       7},
      // Bank 5 paged at C000h: six pages follow the extension.
      {"snapshot/7threality.sna",
       Join({{Page(5), Page(2), Page(5), Hardware("Spectrum 128k")},
             RegisterLines({0x00, 0x44, 0x7FFD, 0x57FF, 0x6F76, 0x38, 0x28, 0x0000, 0x6D5F, 0x2758, 0x63, 0x46,
                            0x2F1B, 0x5C3A, 0x61A1, 0x6D9B, 2, 1, 1}),
             {Border(0), {out7ffdinfo, "  Last OUT to port 7FFDh", "Value:1D"},
              Switch(snaswitch, "TR-DOS paged?", "No"), Page(0), Page(1), Page(3), Page(4), Page(6), Page(7),
              Memory(),
              {commonrambankinfo, "  Paged RAM banks", "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 5"}}}),
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const TDataBuffer bytes = kvtest::ReadFixture(c.file);
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, bytes, "x.sna"), 5);
    ExpectLines(f, 2, c.lines);
    ExpectEntries(f);
    // The page blocks hold the file's pages; the joined block sees 5, 2 and the paged bank
    // (for bank 5 that is the page at 4000h once more).
    const TDataBuffer page5 = Slice(bytes, 27, 16384);
    // Pages follow the 27-byte header, 16384 bytes apart.
    const TDataBuffer page2 = Slice(bytes, 27 + 16384, 16384);
    const TDataBuffer paged = c.pagedBank == 5 ? page5 : Slice(bytes, 27 + 32768, 16384);
    ExpectData(f, 3, page2, 32768);
    // Block 4 holds the third stored page, whatever bank it is.
    EXPECT_TRUE(*f.BlockData(4) == Slice(bytes, 27 + 32768, 16384));
    // Block 16 follows three pages, hardware, seven register lines, border, 7FFDh and TR-DOS;
    // 49183 = 27 + 3 * 16384 + 4 extension bytes.
    EXPECT_TRUE(*f.BlockData(16) == Slice(bytes, 49183, 16384)) << "page 0 follows the extension";
    // The next-to-last block joins 5, 2 and the paged bank at 16384.
    ExpectData(f, f.BlockCount() - 2, Concat({page5, page2, paged}), 16384);
  }
}

// Register fields and the 128K lines of built files, including the renumbering of the
// third page when a bank other than 0 was paged.
TEST(SnaFormat, BuiltSnapshots) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, Sna48(kRegs), "a.sna"), 5);
  // The 48K reader pops PC, so SP shows 2 higher; the 128K case below keeps SP as stored, since PC
  // comes from the extension.
  Regs shown = kRegs;
  shown.sp += 2;
  ExpectLines(f, 2, Join({{Hardware("Spectrum 48k"), Memory()}, RegisterLines(shown), {Border(3)}}));

  // 7FFDh = 13h: bank 3 at C000h, TR-DOS paged.
  const std::vector<int> tail = {0, 1, 4, 6, 7};
  // Blocks 16 to 20 hold pages 0, 1, 4, 6 and 7 in order and block 21 the joined memory.
  ASSERT_EQ(kvtest::LoadBytes(f, Sna128(kRegs, 0x13, 1, tail), "b.sna"), 5);
  ExpectLines(f, 2,
              Join({{Page(5), Page(2), Page(3), Hardware("Spectrum 128k")},
                    RegisterLines(kRegs),
                    {Border(4), {out7ffdinfo, "  Last OUT to port 7FFDh", "Value:13"},
                     Switch(snaswitch, "TR-DOS paged?", "Yes"), Page(0), Page(1), Page(4), Page(6), Page(7), Memory(),
                     {commonrambankinfo, "  Paged RAM banks",
                      "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 3"}}}));
  for (const auto& [index, page] : std::vector<std::pair<int, int>>{{4, 3}, {16, 0}, {20, 7}})
    EXPECT_TRUE(*f.BlockData(index) == RamPage(page)) << "page " << page;
  ExpectData(f, 21, Concat({RamPage(5), RamPage(2), RamPage(3)}), 16384);

  // Bank 2 paged: the file stores page 2 twice and six pages after the extension.
  ASSERT_EQ(kvtest::LoadBytes(f, Sna128(kRegs, 0x02, 0, {0, 1, 3, 4, 6, 7}), "c.sna"), 5);
  EXPECT_EQ(f.BlockKind(4), rampage2block);
  EXPECT_EQ(f.BlockDetails(f.BlockCount() - 1), "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 2");
}

TEST(SnaFormat, StackPointerLimitsOf48kSnapshots) {
  struct Case {
    int sp;
    bool valid;
  };
  // Valid SP runs from 4000h to FFFDh; 3FFFh, FFFEh and 0 are refused.
  for (const Case& c : std::vector<Case>{{0x3FFF, false}, {0x4000, true}, {0xFFFD, true}, {0xFFFE, false},
                                          {0x0000, false}}) {
    SCOPED_TRACE(c.sp);
    Regs r = kRegs;
    r.sp = c.sp;
    r.pc = 0x1357;
    TSpectrumFile f;
    const int result = kvtest::LoadBytes(f, Sna48(r), "s.sna");
    if (c.valid) {
      ASSERT_EQ(result, 5);
      EXPECT_EQ(f.BlockDetails(7), "PC:1357");
      // The SP field ends the third register line and shows SP + 2.
      EXPECT_EQ(f.BlockDetails(6).substr(f.BlockDetails(6).size() - 4), Hex("%04X", c.sp + 2, 0, 0, 0, 0));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(f.LastReaderError(), kSnaInvalidStackPointer);
      EXPECT_EQ(f.LastReaderMessage(), "Invalid stack pointer!");
      // Type, file info, hardware and memory stay.
      EXPECT_EQ(f.BlockCount(), 4) << "the lines before the check stay";
      EXPECT_EQ(f.BlockKind(3), standardblock);
    }
  }
}

// Broken files end in the right code, keeping what was added before it.
TEST(SnaFormat, BrokenFiles) {
  struct Case {
    std::string what;
    TDataBuffer bytes;
    int code;
    int blocks;  // blocks left in the file object
  };
  auto fixture = [](const char* name) { return kvtest::ReadFixture(std::string("broken/") + name); };
  const TDataBuffer good48 = Sna48(kRegs);
  // Blocks left: 2 is the file lines only; 4 adds hardware and memory; 16 is all lines up to
  // TR-DOS of a 128K file (2 + 3 pages + hardware + 7 register lines + border + 7FFDh + TR-DOS). A
  // file longer than 49179 bytes is read as 128K, so one or three spare bytes make an unreadable
  // extension. Bank 5 or 2 paged repeats a stored page, so six pages must follow; otherwise five.
  std::vector<Case> cases = {
      {"empty.sna", fixture("empty.sna"), kSnaUnexpectedEnd, 2},
      {"truncated_header.sna", fixture("truncated_header.sna"), kSnaUnexpectedEnd, 2},
      {"header_only.sna", fixture("header_only.sna"), kSnaCannotBuild48k, 2},
      {"all_ff.sna", fixture("all_ff.sna"), kSnaCannotBuild48k, 2},
      {"text_file.sna", fixture("text_file.sna"), kSnaCannotBuild48k, 2},
      {"truncated_48k.sna", fixture("truncated_48k.sna"), kSnaCannotBuild48k, 4},
      {"sp-2000.sna", fixture("sp-2000.sna"), kSnaInvalidStackPointer, 4},
      {"sp-ffff.sna", fixture("sp-ffff.sna"), kSnaInvalidStackPointer, 4},
      // Header, three pages and the extension, but no further pages.
      {"truncated_128k.sna", fixture("truncated_128k.sna"), kSnaInvalidPageCount, 16},
      {"26 bytes", TDataBuffer(26), kSnaUnexpectedEnd, 2},
      {"one page short", Slice(good48, 0, good48.size() - 16384), kSnaCannotBuild48k, 4},
      {"one byte short", Slice(good48, 0, good48.size() - 1), kSnaCannotBuild48k, 4},
      {"128K extension cut after 1 byte", Concat({good48, {0x00}}), kSnaReadError, 5},
      {"128K extension cut after 3 bytes", Concat({good48, {0x00, 0x00, 0x03}}), kSnaReadError, 5},
      {"tail not a multiple of 16K", Concat({Sna128(kRegs, 3, 0, {0, 1, 4, 6, 7}), {0}}), kSnaInvalidFileSize, 16},
      {"four pages where five belong", Sna128(kRegs, 3, 0, {0, 1, 4, 6}), kSnaInvalidPageCount, 16},
      {"bank 5 paged but only five pages", Sna128(kRegs, 5, 0, {0, 1, 3, 4, 6}), kSnaInvalidPageCount, 16},
      {"bank 0 paged but six pages", Sna128(kRegs, 0, 0, {1, 3, 4, 6, 7, 7}), kSnaInvalidPageCount, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "broken.sna"), 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.LastReaderMessage(), SnaMessage(c.code));
    EXPECT_EQ(f.BlockCount(), c.blocks);
  }
  EXPECT_EQ(SnaMessage(kSnaInvalidFileSize), "Invalid file size!");
  EXPECT_EQ(SnaMessage(kSnaPageReadError), "Error reading 128k RAM page!");
  EXPECT_EQ(SnaMessage(kSnaCannotBuild48k), "Unable to build 48k block!");
  EXPECT_EQ(SnaMessage(kSnaInvalidPageCount), "Invalid RAM page count!");
  // A code without a message gives an empty string.
  EXPECT_EQ(SnaMessage(16), "");
}

// A message box only with the show-messages option, and only for readers that have messages.
TEST(SnaFormat, MessagesAreShownOnlyWhenAsked) {
  struct Case {
    const char* name;
    TDataBuffer bytes;
    std::string shown;  // empty: nothing shown even when asked
  };
  // An SP length of 32768 gives the page-size message; ZX, PRG and RAW set an error but show
  // nothing even when asked.
  const std::vector<Case> cases = {
      {"a.sna", TDataBuffer(10), "Unexpected end of file!"},
      {"a.sp", SpFile(kRegs, 32768, 16384, 0), "Bad RAM page size (must be 16k or 48k)!"},
      {"a.snx", TDataBuffer(50, 'X'), "Invalid header!"},
      {"a.sem", {5, 'S', 'P', 'E', 'C', '2'}, "Invalid header!"},
      {"a.sit", TDataBuffer(100), "Unexpected end of file!"},
      {"a.zx", TDataBuffer(100), ""},
      {"a.prg", TDataBuffer(100), ""},
      {"a.raw", TDataBuffer(3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool show : {false, true}) {
      TSpectrumFile f;
      std::vector<std::string> shown;
      f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
      TLoadOptions options;
      options.ShowErrors = show;
      EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, c.name, options), 0);
      EXPECT_NE(f.LastReaderError(), 0);
      // Exactly one message appears only with ShowErrors set and a reader that has messages.
      if (show && !c.shown.empty()) {
        EXPECT_EQ(shown, std::vector<std::string>{c.shown});
      } else {
        EXPECT_TRUE(shown.empty());
      }
    }
  }
}

// ---------------------------------------------------------------- SP

TEST(SpFormat, SampleSnapshot) {
  const TDataBuffer bytes = kvtest::ReadFixture("snapshot/p48k.sp");
  TSpectrumFile f;
  // Type 49; hardware comes from the data length, 48k for 49152 bytes.
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "p48k.sp"), 49);
  EXPECT_EQ(f.BlockDetails(0), "SPECTRUM snapshot files ");
  EXPECT_EQ(f.BlockDetails(1), FileInfo("SP", bytes.size()));
  // Status word 7F00h: IM 1, both flip-flops off, no flash.
  ExpectLines(f, 2,
              Join({RegisterLines({0x00, 0x5C, 0x1720, 0x00B8, 0x0038, 0x00, 0x44, 0x1721, 0x5CB9, 0x0000, 0x3F, 0x48,
                                   0x03D4, 0x5C3A, 0xFF4A, 0x0039, 1, 0, 0}),
                    {Hardware("48k"), Border(7), Switch(spswitch, "Flashing?", "No"), Memory()}}));
  // The memory follows the 38-byte header.
  ExpectData(f, f.BlockCount() - 1, Slice(bytes, 38, 49152), 16384);
  ExpectEntries(f);
}

TEST(SpFormat, StatusWordAndLength) {
  struct Case {
    int status;
    int im, iff1, iff2;
    const char* flashing;
  };
  // Per the cases: bit 0 is IFF1, bit 2 IFF2, bit 1 gives IM 2, bit 3 gives IM 0 whatever bit 1
  // says, neither gives IM 1; bit 5 sets flashing (25h sets bits 0, 2 and 5).
  for (const Case& c : std::vector<Case>{{0x0000, 1, 0, 0, "No"},
                                          {0x0001, 1, 1, 0, "No"},
                                          {0x0004, 1, 0, 1, "No"},
                                          {0x0002, 2, 0, 0, "No"},
                                          {0x000A, 0, 0, 0, "No"},  // bit 3 wins over bit 1
                                          {0x0008, 0, 0, 0, "No"},
                                          {0x0025, 1, 1, 1, "Yes"}}) {
    SCOPED_TRACE(c.status);
    TSpectrumFile f;
    // Length 16384 shows as 16k hardware; the data goes to the header's address 32768.
    ASSERT_EQ(kvtest::LoadBytes(f, SpFile(kRegs, 16384, 32768, c.status, 2), "a.sp"), 49);
    Regs shown = kRegs;
    shown.im = c.im;
    shown.iff1 = c.iff1;
    shown.iff2 = c.iff2;
    ExpectLines(f, 2,
                Join({RegisterLines(shown),
                      {Hardware("16k"), Border(2), Switch(spswitch, "Flashing?", c.flashing), Memory()}}));
    ExpectData(f, f.BlockCount() - 1, Pattern(16384, 3), 32768);
  }
}

TEST(SpFormat, BrokenFiles) {
  TDataBuffer badSignature = SpFile(kRegs, 49152, 16384, 0);
  badSignature[1] = 'Q';
  const TDataBuffer good = SpFile(kRegs, 16384, 16384, 0);
  struct Case {
    std::string what;
    TDataBuffer bytes;
    int code;
  };
  // The length must be 16384 or 49152; every failure keeps only the two file lines.
  const std::vector<Case> cases = {
      {"empty", {}, kSpUnexpectedEnd},
      {"37-byte header", Slice(good, 0, 37), kSpUnexpectedEnd},
      {"bad signature", badSignature, kSpBadSignature},
      {"length 32768", SpFile(kRegs, 32768, 16384, 0), kSpBadPageSize},
      {"length 0", SpFile(kRegs, 0, 16384, 0), kSpBadPageSize},
      {"memory one byte short", Slice(good, 0, good.size() - 1), kSpUnexpectedEnd},
      {"header only", Slice(good, 0, 38), kSpUnexpectedEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "b.sp"), 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.LastReaderMessage(), SpMessage(c.code));
    EXPECT_EQ(f.BlockCount(), 2) << "nothing but the file lines";
  }
  EXPECT_EQ(SpMessage(kSpBadSignature), "Bad signature!");
}

// ---------------------------------------------------------------- ZX

TEST(ZxFormat, BothVariants) {
  struct Case {
    size_t stateSize;
    const char* variant;
  };
  // The state size picks the variant name shown in the file info.
  for (const Case& c : std::vector<Case>{{194, "WinSpecEm"}, {202, "KGB"}}) {
    SCOPED_TRACE(c.variant);
    const TDataBuffer bytes = ZxFile(c.stateSize);
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, bytes, "a.zx"), 48);
    EXPECT_EQ(f.BlockDetails(0), "KGB snapshot files ");
    EXPECT_EQ(f.BlockKind(1), commonfileinfo);
    EXPECT_EQ(f.BlockDetails(1), FileInfo(c.variant, bytes.size()));
    Regs shown = kRegs;
    shown.im = 2;  // code 1
    shown.iff2 = -1;
    ExpectLines(f, 2,
                Join({RegisterLines(shown),
                      {Switch(zxswitch, "Colour mode?", "Yes"), Switch(zxswitch, "Sound mode", "Pitch"),
                       Switch(zxswitch, "Halted?", "No"), Memory()}}));
    // 16252 = 16384 - 132, so the 49152 bytes from 16384 end the 49284-byte block.
    ExpectData(f, f.BlockCount() - 1, Pattern(49284, 4), 16252);
    ExpectEntries(f);
  }
}

TEST(ZxFormat, StateFlags) {
  struct Case {
    int colour, sound, halted, imCode;
    const char* colourText;
    const char* soundText;
    const char* haltedText;
    int im;
  };
  // Colour byte 0 shows No, 1 and 80h Yes; sound word 0 Simple, 1 Pitch, 2 ROM only, 3 empty;
  // halted word 0 No, 1 and 100h Yes; IM code 0 gives IM 1, 1 IM 2, 2 and 100h IM 0.
  const std::vector<Case> cases = {
      {0, 0, 0x0000, 0, "No", "Simple", "No", 1},   {1, 2, 0x0001, 1, "Yes", "ROM only", "Yes", 2},
      {0, 1, 0x0100, 2, "No", "Pitch", "Yes", 0},   {0x80, 3, 0, 0x0100, "Yes", "", "No", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soundText);
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, ZxFile(194, c.colour, c.sound, c.halted, c.imCode), "a.zx"), 48);
    // Blocks 2 to 5 are three register lines and PC, then IM at 6, IFF1 at 7, colour at 8, sound
    // at 9 and halted at 10.
    EXPECT_EQ(f.BlockDetails(6), Hex("IM:%X", c.im, 0, 0, 0, 0));
    EXPECT_EQ(f.BlockDetails(8), c.colourText);
    EXPECT_EQ(f.BlockTitle(9), "  Sound mode");
    EXPECT_EQ(f.BlockDetails(9), c.soundText);
    EXPECT_EQ(f.BlockDetails(10), c.haltedText);
  }
}

TEST(ZxFormat, RejectedFiles) {
  // Only 49284 + 194 and 49284 + 202 are accepted; the 10 spare bytes let 49284 + 203 be cut from
  // the buffer.
  for (size_t size : {size_t{0}, size_t{49283}, size_t{49284}, size_t{49284 + 193}, size_t{49284 + 195},
                      size_t{49284 + 200}, size_t{49284 + 203}}) {
    SCOPED_TRACE(size);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, Slice(Concat({ZxFile(202), TDataBuffer(10)}), 0, size), "r.zx"), 0);
    EXPECT_EQ(f.LastReaderError(), 1);
    // Even the file-info line is not added.
    EXPECT_EQ(f.BlockCount(), 1) << "only the file type line";
    EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
  }
}

// ---------------------------------------------------------------- SNX

TEST(SnxFormat, RunLengthRecords) {
  struct Case {
    std::string what;
    TDataBuffer packed;
    size_t expected;
    bool valid;
    TDataBuffer out;
  };
  // E0h to EFh copy low nibble + 1 bytes; F0h to FFh repeat the next byte low nibble + 1 times; a
  // first byte below E0h starts a long record whose count is it and the next byte, high first,
  // then a flag: FFh repeats one byte, any other copies count bytes. Count 0 yields nothing.
  // Overrunning expected, input ending early or a short total fail; DF FF gives 57343.
  const std::vector<Case> cases = {
      {"short repeat", {0xF3, 0x00}, 4, true, {0, 0, 0, 0}},
      {"short copy", {0xE1, 0x41, 0x42}, 2, true, {0x41, 0x42}},
      {"longest short records", Concat({{0xFF, 0x07}, {0xEF}, Pattern(16, 1)}), 32, true,
       Concat({TDataBuffer(16, 7), Pattern(16, 1)})},
      {"long repeat", {0x00, 0x03, 0xFF, 0x07}, 3, true, {7, 7, 7}},
      {"long copy, any flag but FFh", {0x00, 0x02, 0x01, 0x09, 0x08}, 2, true, {9, 8}},
      {"long count with high byte", Concat({{0x01, 0x02, 0xFF, 0x33}}), 258, true, TDataBuffer(258, 0x33)},
      {"zero count", {0x00, 0x00, 0xFF, 0x07, 0x00, 0x00, 0x00, 0xE0, 0x01}, 1, true, {1}},
      {"nothing", {}, 0, true, {}},
      {"copy past the end", {0xE2, 0x41, 0x42}, 3, false, {}},
      {"repeat without its byte", {0xF3}, 4, false, {}},
      {"long record without flag", {0x00, 0x05}, 5, false, {}},
      {"long repeat without its byte", {0x00, 0x05, 0xFF}, 5, false, {}},
      {"long copy past the end", {0x00, 0x05, 0x00, 1, 2}, 5, false, {}},
      {"repeat beyond the expected size", {0xF3, 0x00}, 3, false, {}},
      {"copy beyond the expected size", {0xE2, 1, 2, 3}, 2, false, {}},
      {"less than expected", {0xF3, 0x00}, 5, false, {}},
      {"huge count", {0xDF, 0xFF, 0xFF, 0x00}, 49152, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBufferStream s(c.packed);
    TDataBuffer out;
    EXPECT_EQ(ExpandSnxData(s, c.expected, out), c.valid);
    if (c.valid) {
      EXPECT_EQ(out, c.out);
    }
    // Even on failure the output never grows past the expected size.
    EXPECT_LE(out.size(), c.expected);
  }
}

TEST(SnxFormat, BuiltSnapshot) {
  Regs r = kRegs;
  r.sp = 0x4000;  // PC comes from the first two bytes: 41h 42h
  TSpectrumFile f;
  const TDataBuffer bytes = SnxFile(r, SnxPacked());
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "a.snx"), 52);
  EXPECT_EQ(f.BlockDetails(0), "Specci snapshot files ");
  EXPECT_EQ(f.BlockDetails(1), FileInfo("SNX", bytes.size()));
  Regs shown = r;
  // PC is popped from the first two memory bytes 41h 42h, so SP shows 4002h and PC 4241h.
  shown.sp = 0x4002;
  shown.pc = 0x4241;
  ExpectLines(f, 2, Join({RegisterLines(shown), {Border(2), Memory()}}));
  TDataBuffer memory = {0x41, 0x42, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  memory.resize(49152, 0x55);
  // The unpacked memory loads at 16384.
  ExpectData(f, f.BlockCount() - 1, memory, 16384);
  ExpectEntries(f);
}

TEST(SnxFormat, BrokenFiles) {
  Regs lowStack = kRegs;
  lowStack.sp = 0x3FFF;
  Regs highStack = kRegs;
  highStack.sp = 0xFFFD;
  const TDataBuffer good = SnxFile(kRegs, SnxPacked());
  TDataBuffer badSignature = good;
  badSignature[3] = 'B';
  struct Case {
    std::string what;
    TDataBuffer bytes;
    int code;
  };
  // Any wrong unpacked size gives the same code; SP must lie from 4000h to FFFCh.
  const std::vector<Case> cases = {
      {"empty", {}, kSnxUnexpectedEnd},
      {"42 bytes", Slice(good, 0, 42), kSnxUnexpectedEnd},
      {"header only", Slice(good, 0, 43), kSnxUnexpectedEnd},
      {"bad signature", badSignature, kSnxInvalidHeader},
      {"data cut", Slice(good, 0, good.size() - 1), kSnxInvalidUncompressedSize},
      {"data too long", Concat({good, {0xE0, 0x00}}), kSnxInvalidUncompressedSize},
      {"data too short", SnxFile(kRegs, {0xF3, 0x00}), kSnxInvalidUncompressedSize},
      {"stack below 4000h", SnxFile(lowStack, SnxPacked()), kSnxInvalidStackPointer},
      {"stack above FFFCh", SnxFile(highStack, SnxPacked()), kSnxInvalidStackPointer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "b.snx"), 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.LastReaderMessage(), SnxMessage(c.code));
    EXPECT_EQ(f.BlockCount(), 2);
  }
  Regs edge = kRegs;
  edge.sp = 0xFFFC;
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, SnxFile(edge, SnxPacked()), "e.snx"), 52) << "the PC word still fits";
  // At FFFCh the PC word comes from the fill bytes 55h 55h.
  EXPECT_EQ(f.BlockDetails(5), "PC:5555");
}

// ---------------------------------------------------------------- SEM

TEST(SemFormat, BuiltSnapshot) {
  const TDataBuffer bytes = SemFile(kRegs);
  TSpectrumFile f;
  // Type 50.
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "a.sem"), 50);
  EXPECT_EQ(f.BlockDetails(0), "SpecEmu snapshot files ");
  EXPECT_EQ(f.BlockDetails(1), FileInfo("SEM", bytes.size()));
  // The POKE and speed factor come from the six-byte tail.
  ExpectLines(f, 2,
              Join({RegisterLines(kRegs),
                    {{sempokeinfo, "  POKE", "Address:12345;  Value:201"}, Switch(semswitch, "Speed factor", "100"),
                     Memory()}}));
  ExpectData(f, f.BlockCount() - 1, Pattern(49152, 5), 16384);
  ExpectEntries(f);
}

TEST(SemFormat, BrokenFiles) {
  const TDataBuffer good = SemFile(kRegs);
  TDataBuffer badSignature = good;
  badSignature[0] = 6;
  struct Case {
    std::string what;
    TDataBuffer bytes;
    int code;
    std::vector<int> kinds;  // the lines after the file lines
  };
  const std::vector<int> registers = {reg1info, reg2info, reg3info, pcinfo, iminfo, iff1info, iff2info};
  auto with = [&registers](std::initializer_list<int> more) {
    std::vector<int> kinds = registers;
    kinds.insert(kinds.end(), more);
    return kinds;
  };
  // With cutTail 3 the POKE value is cut, so only the registers stay and the memory is dropped;
  // cutTail 1 or 2 cuts only the speed factor, after the POKE and memory were added.
  const std::vector<Case> cases = {
      {"5 bytes", Slice(good, 0, 5), kSemUnexpectedEnd, {}},
      {"bad signature", badSignature, kSemInvalidHeader, {}},
      {"memory short", Slice(good, 0, 6 + 49151), kSemUnexpectedEnd, {}},
      {"registers short", Slice(good, 0, 6 + 49152 + 33), kSemUnexpectedEnd, {}},
      {"POKE short: the memory is dropped", SemFile(kRegs, 3), kSemUnexpectedEnd, registers},
      {"speed factor short: the memory stays", SemFile(kRegs, 1), kSemUnexpectedEnd,
       with({sempokeinfo, standardblock})},
      {"no speed factor", SemFile(kRegs, 2), kSemUnexpectedEnd, with({sempokeinfo, standardblock})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "b.sem"), 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.LastReaderMessage(), SemMessage(c.code));
    std::vector<int> kinds;
    for (int i = 2; i < f.BlockCount(); ++i) kinds.push_back(f.BlockKind(i));
    EXPECT_EQ(kinds, c.kinds);
  }
}

// ---------------------------------------------------------------- SIT, SNP, ACH, PRG

TEST(SimpleSnapshotFormats, RegisterLayouts) {
  Regs noIff = kRegs;
  noIff.iff1 = noIff.iff2 = -1;
  Regs snp = kRegs;
  snp.iff1 = 0;
  snp.iff2 = 1;
  Regs ach = kRegs;
  ach.iff1 = -1;
  ach.iff2 = 0x5A;  // the byte as stored
  Regs prg = kRegs;
  // PRG shows no IM or IFF1; IFF2 is bit 0 of the stored byte (FDh gives 1), and SP shows as
  // stored + 6.
  prg.im = prg.iff1 = -1;
  prg.iff2 = 1;
  prg.sp = 0x6006;
  struct Case {
    const char* name;
    int type;
    const char* typeText;
    const char* format;
    TDataBuffer bytes;
    std::vector<Line> lines;
    TDataBuffer memory;
    int address;
  };
  // Types: SIT 45, SNP 46, ACH 44, PRG 47; the 64K formats load at 0, the 48K ones at 16384.
  const std::vector<Case> cases = {
      {"a.sit", 45, "Sinclair snapshot files ", "SIT", SitFile(kRegs, 1),
       Join({RegisterLines(noIff), {Border(1), Memory()}}), Pattern(65536, 6), 0},
      {"a.snp", 46, "ZX snapshot files ", "SNP", SnpFile(snp), Join({RegisterLines(snp), {Memory()}}),
       Pattern(49152, 7), 16384},
      {"a.ach", 44, "Archimedes snapshot files ", "ACH", AchFile(ach, 5),
       Join({RegisterLines(ach), {Border(5), Memory()}}), Pattern(65536, 8), 0},
      {"a.prg", 47, "SpecEm snapshot files ", "PRG", PrgFile(kRegs, 0x6000, 0xFD),
       Join({RegisterLines(prg), {Memory()}}), Slice(PrgFile(kRegs, 0x6000, 0xFD), 256, 49152), 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, c.bytes, c.name), c.type);
    EXPECT_EQ(f.BlockDetails(0), c.typeText);
    EXPECT_EQ(f.BlockDetails(1), FileInfo(c.format, c.bytes.size()));
    ExpectLines(f, 2, c.lines);
    ExpectData(f, f.BlockCount() - 1, c.memory, c.address);
    ExpectEntries(f);
  }
  // PRG: the stored IFF byte counts by its bit 0 only.
  TSpectrumFile f;
  // FEh has bit 0 clear, so IFF2 shows 0.
  ASSERT_EQ(kvtest::LoadBytes(f, PrgFile(kRegs, 0x6000, 0xFE), "b.prg"), 47);
  EXPECT_EQ(f.BlockDetails(6), "IFF2:0");
}

TEST(SimpleSnapshotFormats, ShortFiles) {
  struct Case {
    std::string what;
    const char* name;
    TDataBuffer bytes;
    int blocksLeft;
  };
  const TDataBuffer sit = SitFile(kRegs, 1);
  const TDataBuffer snp = SnpFile(kRegs);
  const TDataBuffer ach = AchFile(kRegs, 1);
  // The SIT and ACH memory-short cases keep their lines: SIT five register lines (no IFF) and
  // border, ACH six and border. SNP, with memory first, keeps none.
  const std::vector<Case> cases = {
      {"SIT header short", "a.sit", Slice(sit, 0, 27), 2},
      {"SIT memory short: the lines stay", "a.sit", Slice(sit, 0, sit.size() - 1), 2 + 5 + 1},
      {"SNP memory short", "a.snp", Slice(snp, 0, 49151), 2},
      {"SNP registers short", "a.snp", Slice(snp, 0, snp.size() - 1), 2},
      {"ACH header short", "a.ach", Slice(ach, 0, 255), 2},
      {"ACH memory short: the lines stay", "a.ach", Slice(ach, 0, ach.size() - 1), 2 + 6 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, c.name), 0);
    EXPECT_EQ(f.LastReaderError(), kSimpleSnapshotUnexpectedEnd);
    EXPECT_EQ(f.LastReaderMessage(), "Unexpected end of file!");
    EXPECT_EQ(f.BlockCount(), c.blocksLeft);
  }
}

TEST(PrgFormat, StackPointerAndSize) {
  struct Case {
    std::string what;
    TDataBuffer bytes;
    bool valid;
  };
  const TDataBuffer good = PrgFile(kRegs, 0x8000, 1);
  // SP must lie from 4000h to FFF8h; failures give code 1 and keep only the file lines.
  const std::vector<Case> cases = {
      {"SP 4000h", PrgFile(kRegs, 0x4000, 1), true},
      {"SP FFF8h", PrgFile(kRegs, 0xFFF8, 1), true},
      {"SP 3FFFh", PrgFile(kRegs, 0x3FFF, 1), false},
      {"SP FFF9h", PrgFile(kRegs, 0xFFF9, 1), false},
      {"memory short", Slice(good, 0, good.size() - 1), false},
      {"header only", Slice(good, 0, 256), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    const int result = kvtest::LoadBytes(f, c.bytes, "a.prg");
    if (c.valid) {
      EXPECT_EQ(result, 47);
      EXPECT_EQ(f.BlockDetails(5), "PC:9ABC");
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(f.LastReaderError(), 1);
      EXPECT_EQ(f.BlockCount(), 2);
    }
  }
}

// ---------------------------------------------------------------- RAW

TEST(RawFormat, CodeFiles) {
  // RAW shows this fixed register set whatever the file holds.
  const Regs after48kLoad = {0x5F, 0x99, 0x1FF0, 0x5D0C, 0x5D0E, 0x00, 0x44, 0x1820, 0x0007, 0x5CF1,
                             0x3F, 0x00, 0x03D4, 0x5C3A, 0x5CB2, 0x1BF4, 1,    1,    1};
  const TDataBuffer bytes = RawFile(3, 1000, 32768, 1000);
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "a.raw"), 51);
  EXPECT_EQ(f.BlockDetails(0), "Spectrum raw code files ");
  EXPECT_EQ(f.BlockDetails(1), FileInfo("RAW", bytes.size()));
  // Order: save type, memory, then the registers.
  ExpectLines(f, 2, Join({{Switch(rawswitch, "Save type", "3"), Memory()}, RegisterLines(after48kLoad)}));
  ExpectData(f, 3, Pattern(1000, 11), 32768);
  ExpectEntries(f);

  struct Case {
    std::string what;
    TDataBuffer bytes;
    bool valid;
  };
  // Address + length may reach 65536 but not pass it: 65000 + 536 passes, 65000 + 1000 fails. Data
  // past length is allowed.
  const std::vector<Case> cases = {
      {"ends at 65536", RawFile(0, 536, 65000, 536), true},
      {"extra bytes after the data", RawFile(0, 10, 30000, 20), true},
      {"load address 65000, length 1000", RawFile(0, 1000, 65000, 1000), false},
      {"data short", RawFile(0, 1000, 30000, 999), false},
      {"header short", Slice(RawFile(0, 0, 0, 0), 0, 8), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // f is reused across these loads.
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "b.raw"), c.valid ? 51 : 0);
    if (!c.valid) {
      EXPECT_EQ(f.LastReaderError(), 1);
    }
  }
}

// ---------------------------------------------------------------- damaged files

// Real and built snapshots cut at many lengths and with changed bytes end either in
// success or in an error of their reader, and never leave a block whose data
// disagrees with its length.
TEST(SimpleSnapshotFormats, DamagedFilesEndInTheirReadersErrors) {
  struct Source {
    std::string name;
    TDataBuffer bytes;
    int type;
    std::string (*message)(int);  // none: the reader only rejects
  };
  const std::vector<Source> sources = {
      {"p48k.sna", kvtest::ReadFixture("snapshot/p48k.sna"), 5, &SnaMessage},
      {"p128.sna", kvtest::ReadFixture("snapshot/p128.sna"), 5, &SnaMessage},
      {"7threality.sna", kvtest::ReadFixture("snapshot/7threality.sna"), 5, &SnaMessage},
      {"p48k.sp", kvtest::ReadFixture("snapshot/p48k.sp"), 49, &SpMessage},
      {"a.snx", SnxFile(kRegs, SnxPacked()), 52, &SnxMessage},
      {"a.sem", SemFile(kRegs), 50, &SemMessage},
      {"a.sit", SitFile(kRegs, 1), 45, &SimpleSnapshotMessage},
      {"a.snp", SnpFile(kRegs), 46, &SimpleSnapshotMessage},
      {"a.ach", AchFile(kRegs, 1), 44, &SimpleSnapshotMessage},
      {"a.zx", ZxFile(202), 48, nullptr},
      {"a.prg", PrgFile(kRegs, 0x8000, 1), 47, nullptr},
      {"a.raw", RawFile(1, 6912, 16384, 6912), 51, nullptr},
  };
  std::mt19937 rng(29);
  for (const Source& src : sources) {
    SCOPED_TRACE(src.name);
    const size_t size = src.bytes.size();
    // Cuts at header and page edges of the formats: 27 and 16411 for SNA, 38 for SP, 43 for SNX,
    // 256 for ACH and PRG, 49179 and 49183 for SNA sizes, 49284 for ZX. For a file under 16384
    // bytes, size - 16384 is larger than size and dropped below.
    std::set<size_t> cuts = {0, 1, 5, 6, 8, 9, 26, 27, 28, 37, 38, 42, 43, 44, 255, 256, 257, 16411, 49178, 49179,
                             49180, 49182, 49183, 49190, 49284, size - 1, size - 2, size - 16384, size - 16385};
    // Modulo size + 1, so the whole file can also be a cut.
    for (int k = 0; k < 24; ++k) cuts.insert(rng() % (size + 1));
    std::vector<TDataBuffer> damaged;
    for (size_t cut : cuts)
      if (cut <= size) damaged.push_back(Slice(src.bytes, 0, cut));
    for (int round = 0; round < 40; ++round) {
      TDataBuffer b = src.bytes;
      // Change header bytes mostly, where the sizes, pointers and signatures live.
      for (int k = 0; k < 3; ++k) {
        // Within the first or last 300 bytes: odd rounds count from the start, even rounds from
        // the end.
        const size_t offset = rng() % std::min<size_t>(size, 300);
        const size_t at = round % 2 ? offset : size - 1 - offset;
        b[at] = static_cast<uint8_t>(rng());
      }
      damaged.push_back(b);
    }
    for (size_t n = 0; n < damaged.size(); ++n) {
      TSpectrumFile f;
      const int result = kvtest::LoadBytes(f, damaged[n], src.name);
      const int code = f.LastReaderError();
      // A file its own reader refuses may still be read by its content: a cut to the
      // exact size of a 48K SNA is one.
      const bool bySize = damaged[n].size() == 49179 && result == kv::ftidSna;
      // Such a load counts as a success and must leave no error code.
      if (result == src.type || bySize) {
        EXPECT_EQ(code, 0) << "case " << n;
        f.SplitAll(true);  // as the window does after every load
      } else {
        // An ASSERT, so a load of another type stops this source.
        ASSERT_EQ(result, 0) << "case " << n;
        EXPECT_GT(code, 0) << "case " << n;
        // Readers with a message function must report their code's message; the others always
        // report code 1.
        if (src.message) {
          EXPECT_EQ(f.LastReaderMessage(), src.message(code)) << "case " << n << " code " << code;
        } else {
          EXPECT_EQ(code, 1) << "case " << n;
        }
        // Even readers without a message function leave a non-empty message.
        EXPECT_FALSE(f.LastReaderMessage().empty()) << "case " << n;
      }
      // After success or failure, each block holding data must report a length equal to its buffer
      // size.
      for (int i = 0; i < f.BlockCount(); ++i) {
        if (f.BlockData(i)) {
          EXPECT_EQ(f.BlockLength(i), static_cast<int>(f.BlockData(i)->size()));
        }
      }
    }
  }
}
