#include "formats/snapshot/z80format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "model/BlockKinds.h"
#include "model/FileTypes.h"

namespace kv {
namespace {

constexpr int kMainHeaderSize = 30;
constexpr int kVersion2ExtraLength = 23;
constexpr int kVersion3ExtraLength = 54;
constexpr int kVersion3ExtraLengthWith1FFD = 55;
// Main header, the length word and the longest additional header.
constexpr int kFullHeaderSize = kMainHeaderSize + 2 + kVersion3ExtraLengthWith1FFD;

constexpr int kPageSize = 16384;
constexpr int kMemory48K = 49152;
constexpr uint16_t kUncompressedPage = 0xFFFF;
// A machine has at most 16 pages and a page number is one byte, so a file that
// holds more pages than there are page numbers is not a snapshot: the limit keeps
// what a hostile file can make the reader hold at 4 MB.
constexpr size_t kMaxPagesHeld = 256;
// Page blocks exist for RAM pages 0..63 only.
constexpr int kHighestPageBlock = 63;
// The line before the data of a page numbered past them (the SZX reader says the same).
constexpr const char* kRamPageOutOfRange = "RAM page out of range";

// Offsets in the header (main header, length word, additional header).
enum HeaderOffset : int {
  hoA = 0,
  hoF = 1,
  hoBC = 2,
  hoHL = 4,
  hoPC = 6,
  hoSP = 8,
  hoI = 10,
  hoR = 11,
  hoFlags1 = 12,
  hoDE = 13,
  hoBC2 = 15,
  hoDE2 = 17,
  hoHL2 = 19,
  hoA2 = 21,
  hoF2 = 22,
  hoIY = 23,
  hoIX = 25,
  hoIFF1 = 27,
  hoIFF2 = 28,
  hoFlags2 = 29,
  hoExtraLength = 30,
  hoPC2 = 32,
  hoHardware = 34,
  hoPort7FFD = 35,      // SamRam: 74LS259 latch; Timex: port F4h
  hoInterface1 = 36,    // Timex: port FFh
  hoEmulation = 37,
  hoPortFFFD = 38,
  hoAyRegisters = 39,
  hoTStatesLow = 55,
  hoTStatesHigh = 57,
  hoMgtPaged = 59,
  hoMultifacePaged = 60,
  hoRom0000 = 61,
  hoRom2000 = 62,
  hoJoystickMappings = 63,
  hoJoystickKeys = 73,
  hoMgtType = 83,
  hoDiscipleInhibitor = 84,
  hoDisciplePageable = 85,
  hoPort1FFD = 86,
};

using THeader = std::array<uint8_t, kFullHeaderSize>;

int Byte(const THeader& h, int offset) { return h[static_cast<size_t>(offset)]; }
int Word(const THeader& h, int offset) { return Byte(h, offset) | (Byte(h, offset + 1) << 8); }
bool Paged(const THeader& h, int offset) { return Byte(h, offset) == 255; }

const char* YesNo(bool on) { return on ? "Yes" : "No"; }

// --- the hardware table

struct HardwareInfo {
  const char* name;
  int pagingModel;
};
constexpr HardwareInfo kHardware[] = {
    {"Invalid", 0},
    {"Spectrum 16k", 0},
    {"Spectrum 48k", 0},
    {"Spectrum 128k", 1},
    {"Spectrum +2", 1},
    {"Spectrum +2A", 2},
    {"Spectrum +3", 2},
    {"Pentagon 128k", 5},
    {"Scorpion 256k", 4},
    {"Spectrum 16k + IF1", 0},
    {"Spectrum 48k + IF1", 0},
    {"Spectrum 128k + IF1", 1},
    {"Spectrum +2 + IF1", 1},
    {"Spectrum +2A + IF1", 2},
    {"Spectrum +3 + IF1", 2},
    {"Spectrum 16k + M.G.T.", 0},
    {"Spectrum 48k + M.G.T.", 0},
    {"Spectrum 128k + M.G.T.", 1},
    {"Spectrum +2 + M.G.T.", 1},
    {"Spectrum 2A + M.G.T.", 2},
    {"Spectrum 3 + M.G.T.", 2},
    {"Didaktik+Kompakt", 0},
    {"SamRam", 0},
    {"Timex TC2048", 3},
    {"Timex TC2068", 3},
    {"Timex TS2068", 3},
};

constexpr int hwInvalid = 0;
constexpr int hwScorpion = 8;
constexpr int hwSamRam = 22;
constexpr int hwTimexFirst = 23;
constexpr int hwTS2068 = 25;

// Hardware index by hardware mode (0..15): version 2, version 2 with the modify
// bit, version 3, version 3 with the modify bit.
constexpr int kHardwareByMode[16][4] = {
    {2, 1, 2, 1},     {10, 9, 10, 9},   {22, 22, 22, 22}, {3, 4, 16, 15},
    {11, 12, 3, 4},   {11, 12, 11, 12}, {17, 18, 17, 18}, {6, 5, 6, 5},
    {6, 5, 6, 5},     {7, 7, 7, 7},     {8, 8, 8, 8},     {21, 21, 21, 21},
    {4, 4, 4, 4},     {5, 5, 5, 5},     {23, 23, 23, 23}, {24, 24, 24, 24},
};
constexpr int kModeTS2068 = 128;

int HardwareIndex(int mode, int version, bool modified) {
  if (mode == kModeTS2068) return hwTS2068;
  if (mode < 0 || mode >= 16) return hwInvalid;
  const int column = (version == 3 ? 2 : 0) + (modified ? 1 : 0);
  return kHardwareByMode[mode][column];
}

// Hardware whose memory is shown as one 48K block of pages 5, 1 and 2.
bool Is48KMemory(int hw) {
  return hw == 1 || hw == 2 || hw == 9 || hw == 10 || hw == 15 || hw == 16 || (hw >= hwSamRam && hw <= hwTS2068);
}

std::set<int> PageRange(int first, int last) {
  std::set<int> pages;
  for (int p = first; p <= last; ++p) pages.insert(p);
  return pages;
}

// The page sets that hold all of a machine's memory; none for hardware whose pages
// are read to the end of the file.
std::vector<std::set<int>> CompletePageSets(int hw) {
  switch (hw) {
    case 1: case 2: case 9: case 10: case 15: case 16: case 23: case 24: case 25:
      return {{4, 5, 8}};
    case 3: case 4: case 5: case 6: case 7: case 11: case 12: case 13: case 14:
    case 17: case 18: case 19: case 20:
      return {PageRange(3, 10), PageRange(0, 7)};
    case hwSamRam:
      return {PageRange(4, 8)};
    case hwScorpion:
      return {PageRange(3, 18), PageRange(0, 15)};
    default:
      return {};
  }
}

const char* JoystickName(int bits, int version) {
  static const char* const kNames12[] = {"Cursor/Protek/AGF", "Kempston", "Sinclair 2 left", "Sinclair 2 right"};
  static const char* const kNames3[] = {"Cursor/Protek/AGF", "Kempston", "User defined", "Sinclair 2 right"};
  return version == 3 ? kNames3[bits & 3] : kNames12[bits & 3];
}

const char* VideoSyncName(int bits) {
  static const char* const kNames[] = {"Normal", "High", "Normal", "Low"};
  return kNames[bits & 3];
}

// "M.G.T. type" texts; empty for values without a name.
const char* MgtTypeName(int value) {
  switch (value) {
    case 0: return "Disciple + Epson";
    case 1: return "Disciple + HP";
    case 16: return "Plus D";
    default: return "";
  }
}

std::string HexBytes(const THeader& h, int offset, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k) text += ' ';
    text += FormatValues("%2.2x", {Byte(h, offset + k)});
  }
  return text;
}

std::string HexWords(const THeader& h, int offset, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) {
    if (k) text += ' ';
    text += FormatValues("%4.4x", {Word(h, offset + 2 * k)});
  }
  return text;
}

void AddSwitch(TSpectrumFile& file, const char* name, const std::string& value) {
  file.AddInfo(z80switch, {name, value}, false);
}
void AddSwitch(TSpectrumFile& file, const char* name, bool on) { AddSwitch(file, name, std::string(YesNo(on))); }

// --- header lines

void AddVersionLine(TSpectrumFile& file, int version) {
  file.AddInfo(commonversioninfo, {std::string(1, static_cast<char>('0' + version))}, false);
}

// The registers and the lines that every version shows, flags 1 as the reader takes it.
void AddCommonLines(TSpectrumFile& file, const THeader& h, int version, int flags1, int pc) {
  const int r = (Byte(h, hoR) & 0x7F) | ((flags1 & 1) << 7);
  const int flags2 = Byte(h, hoFlags2);
  file.AddRegisters(false, Byte(h, hoA), Byte(h, hoF), Word(h, hoBC), Word(h, hoDE), Word(h, hoHL), Byte(h, hoA2),
                    Byte(h, hoF2), Word(h, hoBC2), Word(h, hoDE2), Word(h, hoHL2), Byte(h, hoI), r, Word(h, hoIX),
                    Word(h, hoIY), Word(h, hoSP), pc, flags2 & 3, Byte(h, hoIFF1) ? 1 : 0, Byte(h, hoIFF2) ? 1 : 0);
  file.AddInfo(borderinfo, {(flags1 >> 1) & 7}, false);
  if (version == 1) {
    AddSwitch(file, "SamRom on?", (flags1 & 0x10) != 0);
    AddSwitch(file, "48k block compressed?", (flags1 & 0x20) != 0);
  }
  AddSwitch(file, "Issue2 on?", (flags2 & 0x04) != 0);
  AddSwitch(file, "Double int. freq?", (flags2 & 0x08) != 0);
  file.AddInfo(videosyncinfo, {VideoSyncName(flags2 >> 4)}, false);
  file.AddInfo(joystickinfo, {JoystickName(flags2 >> 6, version)}, false);
}

// The lines of the additional header (versions 2 and 3).
void AddExtendedLines(TSpectrumFile& file, const THeader& h, int version, int extraLength, int hw) {
  file.AddInfo(hardwaretype, {kHardware[hw].name}, false);
  if (hw == hwSamRam) {
    file.AddInfo(state74ls259info, {Byte(h, hoPort7FFD)}, false);
    AddSwitch(file, "Interface 1 ROM paged?", Paged(h, hoInterface1));
  } else if (hw >= hwTimexFirst && hw <= hwTS2068) {
    file.AddInfo(szxtimexCLDregsinfo, {Byte(h, hoPort7FFD), Byte(h, hoInterface1)}, false);
  } else {
    file.AddInfo(out7ffdinfo, {Byte(h, hoPort7FFD)}, false);
    AddSwitch(file, "Interface 1 ROM paged?", Paged(h, hoInterface1));
  }
  file.AddInfo(outfffdinfo, {Byte(h, hoPortFFFD)}, false);
  const int emulation = Byte(h, hoEmulation);
  file.AddInfo(rreginfo, {YesNo((emulation & 0x01) != 0)}, false);
  file.AddInfo(ldirinfo, {YesNo((emulation & 0x02) != 0)}, false);
  AddSwitch(file, "AY sound in use", (emulation & 0x04) != 0);
  AddSwitch(file, "Fuller audio box", (emulation & 0x44) == 0x44);
  file.AddInfo(ayregsinfo, {HexBytes(h, hoAyRegisters, 16)}, false);
  if (version != 3) return;

  const int tstates = Byte(h, hoTStatesHigh) * 65536 + Word(h, hoTStatesLow);
  AddSwitch(file, "Time state", std::to_string(tstates));
  AddSwitch(file, "M.G.T. ROM paged?", Paged(h, hoMgtPaged));
  AddSwitch(file, "Multiface ROM paged?", Paged(h, hoMultifacePaged));
  AddSwitch(file, "is 0000..1FFF ROM?", Paged(h, hoRom0000));
  AddSwitch(file, "is 2000..3FFF ROM?", Paged(h, hoRom2000));
  file.AddInfo(joystickmap, {"Joystick mappings", HexWords(h, hoJoystickMappings, 5)}, false);
  file.AddInfo(joystickmap, {"Joystick keys", HexWords(h, hoJoystickKeys, 5)}, false);
  const std::string mgt = MgtTypeName(Byte(h, hoMgtType));
  if (!mgt.empty()) AddSwitch(file, "M.G.T. type", mgt);
  AddSwitch(file, "Disciple inhibitor in?", Paged(h, hoDiscipleInhibitor));
  AddSwitch(file, "Disciple pageable?", Byte(h, hoDisciplePageable) == 0);
  if (extraLength == kVersion3ExtraLengthWith1FFD) file.AddInfo(out1ffdinfo, {Byte(h, hoPort1FFD)}, false);
}

// Reads count header bytes into h at offset: 0, kZ80UnexpectedEnd or kZ80ReadError.
int ReadHeaderBytes(TStream& stream, THeader& h, int offset, int count) {
  if (stream.Remaining() < count) return kZ80UnexpectedEnd;
  if (!stream.ReadExact(h.data() + offset, static_cast<size_t>(count))) return kZ80ReadError;
  return 0;
}

struct TPage {
  int number;
  TDataPtr data;
};

// Reads the memory pages up to the end of the stream or, with stopWhenComplete, up
// to the page that completes one of the complete sets.
int ReadPages(TStream& stream, bool stopWhenComplete, const std::vector<std::set<int>>& completeSets,
              std::vector<TPage>& pages) {
  std::set<int> numbers;
  while (!stream.AtEnd()) {
    if (stream.Remaining() < 3) return kZ80UnexpectedEnd;
    uint16_t length = 0;
    uint8_t number = 0;
    if (!stream.ReadU16(length) || !stream.ReadU8(number)) return kZ80ReadError;
    if (pages.size() >= kMaxPagesHeld) return kZ80DecodeError;
    TDataPtr page;
    if (length == kUncompressedPage) {
      page = stream.ReadBuffer(kPageSize);
      if (!page) return kZ80ReadError;
    } else {
      TDataPtr packed = stream.ReadBuffer(length);
      if (!packed) return kZ80ReadError;
      if (Z80CountDecoded(packed->data(), packed->size(), true) != kPageSize) return kZ80UnpackError;
      page = MakeBuffer(kPageSize);
      Z80Decode(packed->data(), packed->size(), true, page->data(), page->size());
    }
    pages.push_back({number, std::move(page)});
    numbers.insert(number);
    if (stopWhenComplete &&
        std::find(completeSets.begin(), completeSets.end(), numbers) != completeSets.end())
      break;
  }
  return 0;
}

// The version 2 and version 3 readers.
int ReadExtendedVersion(TSpectrumFile& file, TStream& stream, int version, bool stopWhenComplete) {
  THeader h{};
  if (int error = ReadHeaderBytes(stream, h, 0, kMainHeaderSize)) return error;
  if (Word(h, hoPC) != 0) return kZ80DecodeError;
  int flags1 = Byte(h, hoFlags1);
  if (version == 2 && flags1 == 255) flags1 = 1;

  if (int error = ReadHeaderBytes(stream, h, hoExtraLength, 2)) return error;
  const int extraLength = Word(h, hoExtraLength);
  const bool lengthFits = version == 2 ? extraLength == kVersion2ExtraLength
                                       : extraLength == kVersion3ExtraLength ||
                                             extraLength == kVersion3ExtraLengthWith1FFD;
  if (!lengthFits) return kZ80DecodeError;
  if (int error = ReadHeaderBytes(stream, h, hoPC2, extraLength)) return error;
  const int port1ffd = extraLength == kVersion3ExtraLengthWith1FFD ? Byte(h, hoPort1FFD) : 0;
  const int hw = HardwareIndex(Byte(h, hoHardware), version, (Byte(h, hoEmulation) & 0x80) != 0);

  AddVersionLine(file, version);
  AddCommonLines(file, h, version, flags1, Word(h, hoPC2));
  AddExtendedLines(file, h, version, extraLength, hw);

  std::vector<TPage> pages;
  if (int error = ReadPages(stream, stopWhenComplete, CompletePageSets(hw), pages)) return error;

  // Files that number the pages from 3 (the usual form) show them as RAM pages from 0.
  int smallest = 255;
  for (const TPage& page : pages) smallest = std::min(smallest, page.number);
  const int base = smallest >= 3 ? 3 : 0;
  for (TPage& page : pages) {
    const int number = page.number - base;
    if (number <= kHighestPageBlock) {
      file.AddRamPage(number, std::move(page.data));
    } else {
      // No page block for it: the line names the RAM page it claims (the stored
      // number less the base, as the page blocks count), its bytes follow as plain data.
      AddSwitch(file, kRamPageOutOfRange, std::to_string(number));
      file.AddDataBlock(standardblock, std::move(page.data), kPageSize, -1, true);
    }
  }

  if (Is48KMemory(hw)) {
    file.JoinRamPages(5, 1, true, 2);
  } else {
    int banks[4];
    if (PagingFromModel(kHardware[hw].pagingModel, Byte(h, hoPort7FFD), port1ffd, banks)) file.AddPagingInfo(banks);
  }
  return 0;
}

int ReadVersion1(TSpectrumFile& file, TStream& stream) {
  THeader h{};
  if (int error = ReadHeaderBytes(stream, h, 0, kMainHeaderSize)) return error;
  const int pc = Word(h, hoPC);
  if (pc == 0) return kZ80DecodeError;
  int flags1 = Byte(h, hoFlags1);
  if (flags1 == 255) flags1 = 1;

  AddVersionLine(file, 1);
  TDataPtr memory;
  if (flags1 & 0x20) {
    if (stream.AtEnd()) return kZ80UnexpectedEnd;
    TDataPtr packed = stream.ReadBuffer(stream.Remaining());
    if (!packed) return kZ80ReadError;
    if (Z80CountDecoded(packed->data(), packed->size(), true) != kMemory48K) return kZ80UnpackError;
    memory = MakeBuffer(kMemory48K);
    Z80Decode(packed->data(), packed->size(), true, memory->data(), memory->size());
  } else {
    if (stream.Remaining() != kMemory48K) return kZ80ReadError;
    memory = stream.ReadBuffer(kMemory48K);
    if (!memory) return kZ80ReadError;
  }

  AddCommonLines(file, h, 1, flags1, pc);
  file.AddDataBlock(standardblock, std::move(memory), kMemory48K, -1, false);
  file.SetBlockAddress(file.BlockCount() - 1, 16384);
  return 0;
}

}  // namespace

std::string Z80Message(int code) {
  switch (code) {
    case kZ80ReadError: return "File read error!";
    case kZ80UnexpectedEnd: return "Unexpected end of file!";
    case kZ80UnpackError: return "Unpacking error!";
    case kZ80DecodeError: return "File decoding error!";
    case kZ80PagesDoNotMatch: return "RAM pages do not match to model!";
    default: return {};
  }
}

namespace {

// Walks packed memory in order: runs of plain bytes go to literal(pointer, count), each
// ED ED n b to run(n, b), until the end marker 00 ED ED 00 when it counts. A run or the
// marker takes four bytes, so the last three bytes are always plain. The callbacks return
// false to stop. Plain stretches are found with memchr, which keeps the walk near memcpy
// speed on the mostly plain data of real snapshots.
template <typename Literal, typename Run>
void WalkPacked(const uint8_t* data, size_t length, bool stopAtEndMarker, Literal literal, Run run) {
  const size_t end = length >= 4 ? length - 3 : 0;  // positions where a run can start
  size_t i = 0;
  while (i < end) {
    const void* hit = std::memchr(data + i, 0xED, length - i);
    const size_t q = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : length;
    // The marker is the plain 00 just before an ED ED 00.
    if (stopAtEndMarker && q > i && q - 1 < end && data[q - 1] == 0x00 && data[q + 1] == 0xED &&
        data[q + 2] == 0x00) {
      literal(data + i, q - 1 - i);
      return;
    }
    const size_t plainEnd = std::min(q, end);
    if (plainEnd > i) {
      if (!literal(data + i, plainEnd - i)) return;
      i = plainEnd;
    }
    if (i >= end) break;
    // data[i] is ED with at least three bytes after it.
    if (data[i + 1] == 0xED) {
      if (!run(data[i + 2], data[i + 3])) return;
      i += 4;
    } else {
      if (!literal(data + i, 1)) return;
      ++i;
    }
  }
  if (i < length) literal(data + i, length - i);
}

}  // namespace

int64_t Z80CountDecoded(const uint8_t* data, size_t length, bool stopAtEndMarker) {
  int64_t count = 0;
  WalkPacked(
      data, length, stopAtEndMarker,
      [&count](const uint8_t*, size_t n) {
        count += static_cast<int64_t>(n);
        return true;
      },
      [&count](uint8_t n, uint8_t) {
        count += n;
        return true;
      });
  return count;
}

void Z80Decode(const uint8_t* data, size_t length, bool stopAtEndMarker, uint8_t* output, size_t outputSize) {
  size_t out = 0;
  if (outputSize == 0) return;
  WalkPacked(
      data, length, stopAtEndMarker,
      [&](const uint8_t* from, size_t n) {
        n = std::min(n, outputSize - out);
        if (n) std::memcpy(output + out, from, n);
        out += n;
        return out < outputSize;
      },
      [&](uint8_t n, uint8_t value) {
        const size_t count = std::min<size_t>(n, outputSize - out);
        std::memset(output + out, value, count);
        out += count;
        return out < outputSize;
      });
}

int ReadZ80Version3(TSpectrumFile& file, TStream& stream, bool stopWhenComplete) {
  return ReadExtendedVersion(file, stream, 3, stopWhenComplete);
}

int ReadZ80Version2(TSpectrumFile& file, TStream& stream, bool stopWhenComplete) {
  return ReadExtendedVersion(file, stream, 2, stopWhenComplete);
}

int ReadZ80File(TSpectrumFile& file, TStream& stream, bool showErrors, bool stopWhenComplete,
                const std::string& crcText, int64_t fileSize) {
  TSpectrumFile::UpdateScope update(file);
  file.AddFileTypeInfo(ftidZ80, crcText, true, fileSize);
  const int64_t start = stream.Position();
  int result = ReadZ80Version3(file, stream, stopWhenComplete);
  if (result != 0) {
    stream.Seek(start);
    result = ReadZ80Version2(file, stream, stopWhenComplete);
  }
  if (result != 0) {
    stream.Seek(start);
    result = ReadVersion1(file, stream);
  }
  if (result != 0) file.ReportReaderError(result, Z80Message(result), showErrors);
  return result;
}

}  // namespace kv
