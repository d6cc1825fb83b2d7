/*
 * Reads ten simple ZX Spectrum snapshot formats into a TSpectrumFile. Each reader first records
 * the file type, then reads a fixed header or register area from the stream and checks its sizes,
 * signatures and stack pointer. It then adds registers, info lines and one memory image through
 * AddMemoryBlock; SNA adds numbered RAM pages instead. SNA, SP, SNX, SEM, SIT, SNP and ACH report
 * a failure through ReportReaderError with their own message list and return its code, while ZX,
 * PRG and RAW just return kRejected. SNA (48K), SNX and PRG take the program counter from the
 * stack inside the memory they loaded.
 */
#include "formats/snapshot/snaformat.h"

#include <vector>
#include <cstring>

#include "model/BlockKinds.h"
#include "model/TextFields.h"

namespace kv {

namespace {

// File types of the readers.
constexpr int kSnaFileType = 5;
constexpr int kSitFileType = 45;
constexpr int kSnpFileType = 46;
constexpr int kAchFileType = 44;
constexpr int kPrgFileType = 47;
constexpr int kZxFileType = 48;
constexpr int kSpFileType = 49;
constexpr int kSemFileType = 50;
constexpr int kRawFileType = 51;
constexpr int kSnxFileType = 52;

// The readers without a message list reject a file with this result.
constexpr int kRejected = 1;

// One RAM page is 16K. The 48K image is the three pages mapped from 4000h, and the 64K image is
// the whole address space from 0.
constexpr int kPageSize = 16384;
constexpr int kRam48kSize = 49152;
constexpr int kRam64kSize = 65536;
// Memory images that start at 4000h are indexed by address minus kRamStart. For example, SP 0xFF00
// reads the PC word at buffer offset 0xBF00.
constexpr int kRamStart = 0x4000;

// SNA
constexpr size_t kSnaHeaderSize = 27;
constexpr size_t kSna128ExtensionSize = 4;
constexpr int kSnaLowestStack = 0x4000;
// The 48K image covers offsets up to 0xBFFF. So an SP of at most 0xFFFD keeps both PC bytes, at
// offsets SP-4000h and the one after, inside it.
constexpr int kSnaHighestStack = 0xFFFD;  // the PC word must lie inside the 48K

// SP
constexpr size_t kSpHeaderSize = 38;

// ZX
constexpr int kZxMemorySize = 49284;     // the last 132 bytes below 4000h and the 48K RAM
// The image starts 132 bytes below 4000h: 16384 - 132 = 16252.
constexpr int kZxMemoryAddress = 16252;
constexpr size_t kZxWinSpecEmStateSize = 194;
constexpr size_t kZxKgbStateSize = 202;
constexpr size_t kZxMaxStateSize = kZxKgbStateSize;
constexpr char kZxSoundModes[] = "Simple|Pitch|ROM only";

// SNX
constexpr size_t kSnxHeaderSize = 43;
// The 27-byte register set starts at byte 6 of the 43-byte header, right after the four signature
// bytes checked in ReadSnxFile.
constexpr size_t kSnxRegistersOffset = 6;  // the SNA header fields sit here
constexpr int kSnxHighestStack = 0xFFFC;

// SEM
constexpr size_t kSemSignatureSize = 6;
constexpr uint8_t kSemSignature[kSemSignatureSize] = {5, 'S', 'P', 'E', 'C', '1'};
constexpr size_t kSemRegistersSize = 34;
constexpr size_t kSemPokeSize = 4;
constexpr size_t kSemSpeedSize = 2;

// SIT, SNP, ACH, PRG, RAW
constexpr size_t kSitHeaderSize = 28;
constexpr size_t kSnpRegistersSize = 31;
constexpr size_t kAchHeaderSize = 256;
constexpr size_t kPrgHeaderSize = 256;
constexpr int kPrgLowestStack = 0x4000;
constexpr int kPrgHighestStack = 0xFFF8;  // R, F, A and the PC word lie at SP+1..SP+5
constexpr size_t kRawHeaderSize = 9;

const char* YesNo(bool value) { return value ? "Yes" : "No"; }

// Word reads through PeekU16. BigEndianWord puts the first byte high, so bytes 12h 34h give 1234h;
// the ZX state block uses this order.
int Word(const uint8_t* p) { return PeekU16(p); }
int BigEndianWord(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// Reads a fixed-size part: tooShort when fewer bytes remain, readError when the
// read itself comes up short; 0 when the bytes are in place.
int ReadPart(TStream& stream, uint8_t* dest, size_t size, int tooShort, int readError) {
  // The remaining length is checked before reading. A file that is merely too short then gets the
  // "unexpected end" code, and readError is kept for a read that fails despite enough bytes.
  if (stream.Remaining() < static_cast<int64_t>(size)) return tooShort;
  if (!stream.ReadExact(dest, size)) return readError;
  return 0;
}

// Reads a memory image of size bytes into a new buffer (none and code on failure).
TDataPtr ReadMemory(TStream& stream, int64_t size, int tooShort, int readError, int& code) {
  // code is cleared first, so a non-null result always comes with code 0.
  code = 0;
  if (stream.Remaining() < size) {
    code = tooShort;
    return nullptr;
  }
  TDataPtr data = stream.ReadBuffer(size);
  if (!data) code = readError;
  return data;
}

// Adds a memory image as a standardblock of its own entry, at its load address.
void AddMemoryBlock(TSpectrumFile& file, TDataPtr data, int address) {
  // data must be non-null; each caller checks it before calling. The length is taken before the
  // buffer is moved into the file.
  const int64_t length = static_cast<int64_t>(data->size());
  file.AddDataBlock(standardblock, std::move(data), length, -1, false);
  // BlockCount() - 1 is the block AddDataBlock just appended, so the address must be set straight
  // after it, before anything else adds a block.
  file.SetBlockAddress(file.BlockCount() - 1, address);
}

// The register set of the 27-byte SNA header (also inside the SNX header).
struct TSnaHeader {
  // The fields are in header order. Words take two bytes and the rest one, which fills the 27
  // bytes exactly (Border is h[26]).
  int I, HL2, DE2, BC2, F2, A2, HL, DE, BC, IY, IX, Flags, R, F, A, SP, IM, Border;

  static TSnaHeader From(const uint8_t* h) {
    TSnaHeader r{};
    r.I = h[0];
    r.HL2 = Word(h + 1);
    r.DE2 = Word(h + 3);
    r.BC2 = Word(h + 5);
    r.F2 = h[7];
    r.A2 = h[8];
    r.HL = Word(h + 9);
    r.DE = Word(h + 11);
    r.BC = Word(h + 13);
    r.IY = Word(h + 15);
    r.IX = Word(h + 17);
    r.Flags = h[19];
    r.R = h[20];
    r.F = h[21];
    r.A = h[22];
    r.SP = Word(h + 23);
    r.IM = h[25];
    r.Border = h[26];
    return r;
  }
  // IFF1 is bit 0 and IFF2 bit 2 of the flag byte at offset 19. For example, Flags 04h gives IFF1
  // 0 and IFF2 1.
  int Iff1() const { return Flags & 1; }
  int Iff2() const { return (Flags >> 2) & 1; }

  // shownSp is passed separately because the 48K and SNX readers show SP + 2, past the pushed PC,
  // while the 128K reader shows SP as stored.
  void AddRegisters(TSpectrumFile& file, int shownSp, int pc) const {
    file.AddRegisters(true, A, F, BC, DE, HL, A2, F2, BC2, DE2, HL2, I, R, IX, IY, shownSp, pc, IM, Iff1(), Iff2());
  }
};

// Pages 0..7 that a 128K SNA file stores after its extension: all but 2, 5 and the
// page that was mapped at C000h (stored third).
std::vector<int> Sna128TailPages(int pagedBank) {
  // For example, pagedBank 3 gives {0,1,4,6,7}, five pages, and pagedBank 0 gives {1,3,4,6,7}.
  // When pagedBank is 2 or 5 nothing extra is removed, so six pages remain.
  std::vector<int> pages;
  for (int page = 0; page < 8; ++page)
    if (page != 2 && page != 5 && page != pagedBank) pages.push_back(page);
  return pages;
}

}  // namespace

// --- messages

std::string SnaMessage(int code) {
  // Codes 1 to 7 match the kSna constants in the header; any other code gives an empty string.
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    case 3: return "Unable to build 48k block!";
    case 4: return "Invalid stack pointer!";
    case 5: return "Invalid RAM page count!";
    case 6: return "Invalid file size!";
    case 7: return "Error reading 128k RAM page!";
    // The writer's texts: kept so that the list stays complete, never produced here.
    case 8: return "Missing standard registers!";
    case 9: return "Missing special registers!";
    case 10: return "Cannot find 48k RAM area!";
    case 11: return "Cannot push program counter (pc) to stack!";
    case 12: return "Internal error!";
    case 13: return "File write error!";
    case 14: return "Missing RAM bank of 128k additional memory!";
    case 15: return "RAM bank of 128k additional memory must have 16k size!";
    default: return {};
  }
}

std::string SpMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    case 3: return "Bad RAM page size (must be 16k or 48k)!";
    case 4: return "Bad signature!";
    default: return {};
  }
}

std::string SnxMessage(int code) {
  switch (code) {
    case 1: return "Invalid stack pointer!";
    case 2: return "Invalid uncompressed size!";
    case 3: return "Unexpected end of file!";
    case 4: return "File read error!";
    case 5: return "Invalid header!";
    default: return {};
  }
}

std::string SemMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    case 3: return "Invalid header!";
    default: return {};
  }
}

std::string SimpleSnapshotMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    default: return {};
  }
}

// --- SNA

int ReadSnaFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SnaMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSnaFileType, crcText, true, fileSize);

  uint8_t h[kSnaHeaderSize];
  // A non-zero result from ReadPart is already the kSna code to report, so it is passed straight
  // to fail.
  if (const int code = ReadPart(stream, h, sizeof h, kSnaUnexpectedEnd, kSnaReadError)) return fail(code);
  const TSnaHeader regs = TSnaHeader::From(h);

  // Pages 5 and 2, then the page that was mapped at C000h (taken as page 0 for now).
  for (const int page : {5, 2, 0})
    if (!file.AddRamPageFromStream(stream, page)) return fail(kSnaCannotBuild48k);

  // Once the header and three pages are read, nothing further means a 48K file; any remaining
  // bytes are taken as the 128K extension.
  if (stream.AtEnd()) {
    // 48K: the PC was pushed onto the stack when the snapshot was taken.
    file.AddInfo(hardwaretype, {"Spectrum 48k"}, false);
    const TDataBuffer* memory = file.JoinRamPages(5, 2, true, 0);
    // The joined pages must cover at least 49152 bytes, so that the PC read at SP - 4000h stays
    // inside them.
    if (!memory || memory->size() < static_cast<size_t>(kRam48kSize)) return fail(kSnaCannotBuild48k);
    if (regs.SP < kSnaLowestStack || regs.SP > kSnaHighestStack) return fail(kSnaInvalidStackPointer);
    const int pc = Word(memory->data() + (regs.SP - kRamStart));
    // The PC is popped from the stack, so the SP shown is two higher. For example, SP FF00h is
    // shown as FF02h.
    regs.AddRegisters(file, regs.SP + 2, pc);
    file.AddInfo(borderinfo, {regs.Border}, false);
    return 0;
  }

  // 128K: PC, the paging port and the TR-DOS state follow the first three pages.
  uint8_t ext[kSna128ExtensionSize];
  if (!stream.ReadExact(ext, sizeof ext)) return fail(kSnaReadError);
  const int pc = Word(ext);
  const int port7ffd = ext[2];
  const bool trdosPaged = ext[3] != 0;

  file.AddInfo(hardwaretype, {"Spectrum 128k"}, false);
  // In the 128K layout the PC is stored in the extension, so SP is shown exactly as stored.
  regs.AddRegisters(file, regs.SP, pc);
  file.AddInfo(borderinfo, {regs.Border}, false);
  file.AddInfo(out7ffdinfo, {port7ffd}, false);
  file.AddInfo(snaswitch, {"TR-DOS paged?", YesNo(trdosPaged)}, false);

  const int pagedBank = port7ffd & 7;
  // The third page was added as page 0. Bits 0-2 of port 7FFDh say which bank it really was; for
  // example, 13h renumbers it to page 3.
  if (pagedBank != 0) file.SetRamPageNumber(0, pagedBank);

  const int64_t rest = stream.Remaining();
  // The size check comes before the count check. For example, 81921 remaining bytes fail as an
  // invalid size, and 98304 bytes (six pages) fail the count when pagedBank is 0 and five pages
  // are expected.
  if (rest % kPageSize != 0) return fail(kSnaInvalidFileSize);
  const std::vector<int> tail = Sna128TailPages(pagedBank);
  if (rest / kPageSize != static_cast<int64_t>(tail.size())) return fail(kSnaInvalidPageCount);
  for (const int page : tail)
    if (!file.AddRamPageFromStream(stream, page)) return fail(kSnaPageReadError);

  int pages[4];
  // Paging info is added only when PagingFromModel fills pages for model 1 and this port value.
  if (PagingFromModel(1, port7ffd, 0, pages)) file.AddPagingInfo(pages);
  return 0;
}

// --- SP

int ReadSpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SpMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSpFileType, crcText, true, fileSize);

  uint8_t h[kSpHeaderSize];
  if (const int code = ReadPart(stream, h, sizeof h, kSpUnexpectedEnd, kSpReadError)) return fail(code);
  if (h[0] != 'S' || h[1] != 'P') return fail(kSpBadSignature);
  // The memory length is read from offset 2 and the load address from offset 4. The length must be
  // exactly 16384 or 49152.
  const int length = Word(h + 2);
  if (length != kPageSize && length != kRam48kSize) return fail(kSpBadPageSize);
  const int address = Word(h + 4);
  int code = 0;
  TDataPtr memory = ReadMemory(stream, length, kSpUnexpectedEnd, kSpReadError, code);
  if (!memory) return fail(code);

  const int status = Word(h + 36);
  // Bit 3 of the status word selects IM 0, otherwise bit 1 selects IM 2, and otherwise it is IM 1.
  // For example, status 05h gives IM 1 with IFF1 and IFF2 both 1.
  const int im = (status & 8) ? 0 : (status & 2) ? 2 : 1;
  file.AddRegisters(true, h[13], h[12], Word(h + 6), Word(h + 8), Word(h + 10), h[25], h[24], Word(h + 18),
                    Word(h + 20), Word(h + 22), h[27], h[26], Word(h + 14), Word(h + 16), Word(h + 28), Word(h + 30),
                    im, status & 1, (status >> 2) & 1);
  // For example, 49152 / 1024 shows "48k".
  file.AddInfo(hardwaretype, {std::to_string(length / 1024) + "k"}, false);
  file.AddInfo(borderinfo, {h[34]}, false);
  file.AddInfo(spswitch, {"Flashing?", YesNo(status & 0x20)}, false);
  AddMemoryBlock(file, std::move(memory), address);
  return 0;
}

// --- ZX

int ReadZxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize) {
  // The file-info line names the variant, which only the size of the state block tells.
  file.AddFileTypeInfo(kZxFileType, crcText, false, fileSize);
  // Shorter files are rejected before subtracting, so stateSize is never negative.
  if (stream.Remaining() < kZxMemorySize) return kRejected;
  const int64_t stateSize = stream.Remaining() - kZxMemorySize;
  // For example, 49478 remaining bytes leave 194, the WinSpecEm state, and 49486 leave 202, the
  // KGB state. Any other size is rejected.
  if (stateSize != static_cast<int64_t>(kZxWinSpecEmStateSize) && stateSize != static_cast<int64_t>(kZxKgbStateSize))
    return kRejected;
  TDataPtr memory = stream.ReadBuffer(kZxMemorySize);
  uint8_t s[kZxMaxStateSize];
  // stateSize is at most 202 here, which is exactly the size of s.
  if (!memory || !stream.ReadExact(s, static_cast<size_t>(stateSize))) return kRejected;

  const char* variant = stateSize == static_cast<int64_t>(kZxWinSpecEmStateSize) ? "WinSpecEm" : "KGB";
  file.AddInfo(commonfileinfo, {variant, crcText, fileSize}, false);

  const int imCode = BigEndianWord(s + 190);
  // Stored code 0 maps to IM 1, code 1 to IM 2, and any other code to IM 0. IFF2 is passed as -1
  // because this state block gives no separate value for it.
  const int im = imCode == 0 ? 1 : imCode == 1 ? 2 : 0;
  file.AddRegisters(true, s[173], s[177], BigEndianWord(s + 150), BigEndianWord(s + 154), BigEndianWord(s + 158),
                    s[171], s[175], BigEndianWord(s + 152), BigEndianWord(s + 156), BigEndianWord(s + 160), s[166],
                    s[167], BigEndianWord(s + 162), BigEndianWord(s + 164), BigEndianWord(s + 184),
                    BigEndianWord(s + 180), im, s[142], -1);
  file.AddInfo(zxswitch, {"Colour mode?", YesNo(s[145] != 0)}, false);
  // The stored word plus one selects the field of kZxSoundModes, split at '|'.
  file.AddInfo(zxswitch, {"Sound mode", FieldOf(kZxSoundModes, BigEndianWord(s + 186) + 1, '|')}, false);
  file.AddInfo(zxswitch, {"Halted?", YesNo(s[188] != 0 || s[189] != 0)}, false);
  AddMemoryBlock(file, std::move(memory), kZxMemoryAddress);
  return 0;
}

// --- SNX

bool ExpandSnxData(TStream& packed, size_t expectedSize, TDataBuffer& out) {
  // Any previous contents of out are dropped. Reserving expectedSize avoids growing the buffer,
  // since out never exceeds it.
  out.clear();
  out.reserve(expectedSize);
  // Copies n bytes from the packed data; false when they run past its end or the output.
  auto copy = [&](size_t n) {
    // out never exceeds expectedSize, so this subtraction cannot wrap. The check comes before
    // resize, so a run that is too long fails without growing out.
    if (n > expectedSize - out.size()) return false;
    const size_t at = out.size();
    out.resize(at + n);
    if (!packed.ReadExact(out.data() + at, n)) {
      // After a short read, out is cut back to what it held before this record.
      out.resize(at);
      return false;
    }
    return true;
  };
  // Repeats the next packed byte n times.
  auto repeat = [&](size_t n) {
    uint8_t value;
    // The value byte is read even when the count is then refused, and repeat(0) still uses up a
    // value byte.
    if (!packed.ReadU8(value) || n > expectedSize - out.size()) return false;
    out.insert(out.end(), n, value);
    return true;
  };

  uint8_t control;
  while (packed.ReadU8(control)) {
    bool ok;
    // Control F0h-FFh repeats the next byte 1 to 16 times. For example, F3h 00h gives four zero
    // bytes.
    if (control >= 0xF0) {
      ok = repeat((control & 0x0F) + 1u);
    } else if (control >= 0xE0) {
      // Control E0h-EFh copies the next 1 to 16 bytes as they stand.
      ok = copy((control & 0x0F) + 1u);
    } else {
      uint8_t low, flag;
      if (!packed.ReadU8(low) || !packed.ReadU8(flag)) return false;
      // Below E0h the control byte is the high byte of a count of up to DFFFh, followed by its low
      // byte and a flag byte. For example, 01h 00h FFh 20h gives 256 bytes of 20h; any flag other
      // than FFh copies the count instead.
      const size_t n = (static_cast<size_t>(control) << 8) | low;
      ok = flag == 0xFF ? repeat(n) : copy(n);
    }
    if (!ok) return false;
  }
  // Input that ends cleanly but expands to fewer bytes than expected is refused here.
  return out.size() == expectedSize;
}

int ReadSnxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SnxMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSnxFileType, crcText, true, fileSize);

  uint8_t h[kSnxHeaderSize];
  if (const int code = ReadPart(stream, h, sizeof h, kSnxUnexpectedEnd, kSnxReadError)) return fail(code);
  if (std::memcmp(h, "XSNA", 4) != 0) return fail(kSnxInvalidHeader);
  // The check is made here so that an empty packed area reports an unexpected end rather than a
  // wrong uncompressed size.
  if (stream.AtEnd()) return fail(kSnxUnexpectedEnd);

  auto memory = MakeBuffer();
  if (!ExpandSnxData(stream, kRam48kSize, *memory)) return fail(kSnxInvalidUncompressedSize);
  const TSnaHeader regs = TSnaHeader::From(h + kSnxRegistersOffset);
  // The range is 4000h to FFFCh, which keeps the PC word at SP - 4000h inside the 49152 expanded
  // bytes.
  if (regs.SP < kRamStart || regs.SP > kSnxHighestStack) return fail(kSnxInvalidStackPointer);
  const int pc = Word(memory->data() + (regs.SP - kRamStart));

  regs.AddRegisters(file, regs.SP + 2, pc);
  file.AddInfo(borderinfo, {regs.Border}, false);
  AddMemoryBlock(file, std::move(memory), kRamStart);
  return 0;
}

// --- SEM

int ReadSemFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SemMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSemFileType, crcText, true, fileSize);

  uint8_t signature[kSemSignatureSize];
  if (const int code = ReadPart(stream, signature, sizeof signature, kSemUnexpectedEnd, kSemReadError))
    return fail(code);
  if (std::memcmp(signature, kSemSignature, kSemSignatureSize) != 0) return fail(kSemInvalidHeader);
  int code = 0;
  TDataPtr memory = ReadMemory(stream, kRam48kSize, kSemUnexpectedEnd, kSemReadError, code);
  if (!memory) return fail(code);

  uint8_t r[kSemRegistersSize];
  // The register area follows the 48K memory directly; fields are taken from fixed offsets in it.
  if ((code = ReadPart(stream, r, sizeof r, kSemUnexpectedEnd, kSemReadError))) return fail(code);
  file.AddRegisters(true, r[1], r[0], Word(r + 2), Word(r + 4), Word(r + 6), r[9], r[8], Word(r + 10), Word(r + 12),
                    Word(r + 14), r[24], r[26], Word(r + 20), Word(r + 22), Word(r + 18), Word(r + 16), r[32], r[28],
                    r[30]);

  uint8_t poke[kSemPokeSize];
  if ((code = ReadPart(stream, poke, sizeof poke, kSemUnexpectedEnd, kSemReadError))) return fail(code);
  file.AddInfo(sempokeinfo, {Word(poke), Word(poke + 2)}, false);

  // The speed factor is the last field: without it the memory is still shown.
  uint8_t speed[kSemSpeedSize];
  code = ReadPart(stream, speed, sizeof speed, kSemUnexpectedEnd, kSemReadError);
  // When the speed factor is missing, its info line is left out, the memory is still added, and
  // the failure is reported after that.
  if (!code) file.AddInfo(semswitch, {"Speed factor", std::to_string(Word(speed))}, false);
  AddMemoryBlock(file, std::move(memory), kRamStart);
  return code ? fail(code) : 0;
}

// --- SIT, SNP, ACH

int ReadSitFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SimpleSnapshotMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSitFileType, crcText, true, fileSize);

  uint8_t h[kSitHeaderSize];
  if (const int code = ReadPart(stream, h, sizeof h, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError))
    return fail(code);
  // All registers come from fixed offsets in the 28-byte header. IFF1 and IFF2 are -1 because this
  // format does not store them.
  file.AddRegisters(true, h[7], h[6], Word(h), Word(h + 2), Word(h + 4), h[25], h[24], Word(h + 18), Word(h + 20),
                    Word(h + 22), h[17], h[16], Word(h + 8), Word(h + 10), Word(h + 12), Word(h + 14), h[26], -1, -1);
  file.AddInfo(borderinfo, {h[27]}, false);
  int code = 0;
  // The 64K image follows the header and covers the whole address space, so it is added at address
  // 0.
  TDataPtr memory = ReadMemory(stream, kRam64kSize, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError, code);
  if (!memory) return fail(code);
  AddMemoryBlock(file, std::move(memory), 0);
  return 0;
}

int ReadSnpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SimpleSnapshotMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kSnpFileType, crcText, true, fileSize);

  int code = 0;
  // In this format the memory comes first and the 31 register bytes follow it.
  TDataPtr memory = ReadMemory(stream, kRam48kSize, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError, code);
  if (!memory) return fail(code);
  uint8_t r[kSnpRegistersSize];
  if ((code = ReadPart(stream, r, sizeof r, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError)))
    return fail(code);
  // The interrupt flip-flops are stored inverted: 0 means enabled.
  file.AddRegisters(true, r[1], r[0], Word(r + 4), Word(r + 6), Word(r + 8), r[24], r[23], Word(r + 25), Word(r + 27),
                    Word(r + 29), r[22], r[21], Word(r + 14), Word(r + 16), Word(r + 12), Word(r + 10), r[20],
                    r[19] == 0 ? 1 : 0, r[18] == 0 ? 1 : 0);
  AddMemoryBlock(file, std::move(memory), kRamStart);
  return 0;
}

int ReadAchFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SimpleSnapshotMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(kAchFileType, crcText, true, fileSize);

  uint8_t h[kAchHeaderSize];
  if (const int code = ReadPart(stream, h, sizeof h, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError))
    return fail(code);
  // Registers sit in 32-bit slots; register pairs are made of two single slots.
  auto pair = [&h](size_t high, size_t low) { return h[high] * 256 + h[low]; };
  // IM fills its whole slot; a value with the top bit set counts as not shown.
  const int im = static_cast<int32_t>(PeekU32(h + 164));
  file.AddRegisters(true, h[0], h[4], pair(8, 12), pair(16, 20), pair(24, 28), h[236], h[237], pair(240, 241),
                    pair(244, 245), pair(246, 247), h[190], h[148], Word(h + 248), Word(h + 252), Word(h + 40),
                    Word(h + 32), im, -1, h[191]);
  file.AddInfo(borderinfo, {h[156]}, false);
  int code = 0;
  TDataPtr memory = ReadMemory(stream, kRam64kSize, kSimpleSnapshotUnexpectedEnd, kSimpleSnapshotReadError, code);
  if (!memory) return fail(code);
  AddMemoryBlock(file, std::move(memory), 0);
  return 0;
}

// --- PRG

int ReadPrgFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize) {
  file.AddFileTypeInfo(kPrgFileType, crcText, true, fileSize);
  // Both the header and the 48K image must be present, or the file is rejected before anything is
  // read.
  if (stream.Remaining() < static_cast<int64_t>(kPrgHeaderSize) + kRam48kSize) return kRejected;
  uint8_t h[kPrgHeaderSize];
  if (!stream.ReadExact(h, sizeof h)) return kRejected;
  TDataPtr memory = stream.ReadBuffer(kRam48kSize);
  if (!memory) return kRejected;

  const int sp = Word(h + 240);
  if (sp < kPrgLowestStack || sp > kPrgHighestStack) return kRejected;
  // R, AF and PC were pushed onto the stack when the snapshot was taken.
  const uint8_t* stack = memory->data() + (sp - kRamStart);
  file.AddRegisters(true, stack[3], stack[2], Word(h + 234), Word(h + 232), Word(h + 236), h[231], h[230],
                    Word(h + 226), Word(h + 224), Word(h + 228), h[239], stack[1], Word(h + 222), Word(h + 220),
                    sp + 6, Word(stack + 4), -1, -1, h[238] & 1);
  AddMemoryBlock(file, std::move(memory), kRamStart);
  return 0;
}

// --- RAW

int ReadRawFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize) {
  file.AddFileTypeInfo(kRawFileType, crcText, true, fileSize);
  uint8_t h[kRawHeaderSize];
  if (!stream.ReadExact(h, sizeof h)) return kRejected;
  file.AddInfo(rawswitch, {"Save type", std::to_string(h[0])}, false);

  const int length = Word(h + 1);
  const int address = Word(h + 3);
  // The data must end inside 64K. For example, address 8000h with length 8001h gives 65537 and is
  // rejected.
  if (address + length > kRam64kSize || stream.Remaining() < length) return kRejected;
  TDataPtr data = stream.ReadBuffer(length);
  if (!data) return kRejected;
  AddMemoryBlock(file, std::move(data), address);
  // A code file carries no machine state: show that of a 48K machine just after loading.
  file.AddRegisters(true, 0x5F, 0x99, 0x1FF0, 0x5D0C, 0x5D0E, 0x00, 0x44, 0x1820, 0x0007, 0x5CF1, 0x3F, 0x00, 0x03D4,
                    0x5C3A, 0x5CB2, 0x1BF4, 1, 1, 1);
  return 0;
}

}  // namespace kv
