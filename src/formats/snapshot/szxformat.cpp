/*
 * Reads an SZX snapshot: an 8-byte header giving the version and the machine, then a chain of
 * blocks, each with a four-character id and a 32-bit size. TSzxReader::Run checks the header and
 * then loops: ReadBlock looks the id up in kBlockReaders, calls the matching member reader and
 * then seeks to the block's end, so each reader only needs to read the front of its block. Readers
 * record version, machine and ports in members that later steps use: ReadKeyboard needs the
 * version, and AddPaging, called after the last block, turns the machine and the two ports from
 * the SPCR block into paging info. Any reader that returns false stops the whole read with false.
 * When skipInfo is set, readers for ROMs, tapes, disks and other large payloads skip their blocks.
 */
#include "formats/snapshot/szxformat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/BlockKinds.h"
#include "model/Inflate.h"
#include "model/TextFields.h"

namespace kv {

namespace {

constexpr int kSzxFileType = 6;
// Byte 6 is the machine index, checked against kLastMachine. The flag byte at 7 is not read.
constexpr size_t kHeaderSize = 8;       // "ZXST", major, minor, machine, flags
constexpr size_t kBlockHeaderSize = 8;  // id, data size

// Sizes of the memories that the blocks carry, once inflated.
constexpr size_t kRamPageSize = 16384;
constexpr size_t kTimexPageSize = 8192;
constexpr size_t kGsPageSize = 32768;
constexpr size_t kGsRomSize = 32768;
constexpr size_t kBetaRomSize = 16384;
constexpr size_t kCartridgeRomSize = 16384;
constexpr size_t kPlusDMemorySize = 8192;
constexpr size_t kMultifaceRamSize = 8192;
constexpr size_t kMultiface16kRamSize = 16384;
// A ROM block is refused when its stated ROM size is 0 or larger than this.
constexpr size_t kMaxCustomRomSize = 65536;  // +2A/+3 and Scorpion: four 16K ROMs
// Embedded tapes and disks state their own size (or none); a larger one is not
// taken from an untrusted file.
constexpr size_t kMaxEmbeddedFileSize = 16 * 1024 * 1024;

// The line before the data of a RAM page numbered past the page blocks (0..63).
constexpr const char* kRamPageOutOfRange = "RAM page out of range";

// Header machine values above 16 are rejected, so machine_ can index kMachineNames and
// kPagingModels, which both have 17 entries.
constexpr int kLastMachine = 16;
constexpr int kMachine16k = 0;
constexpr int kMachinePentagon1024 = 14;

constexpr const char* kMachineNames[kLastMachine + 1] = {
    "Spectrum 16k",        "Spectrum 48k",  "Spectrum 128k",         "Spectrum +2",           "Spectrum +2A",
    "Spectrum +3",         "Spectrm +3E",   "Pentagon 128k",         "Timex Sinclair TC2048", "Timex Sinclair TC2068",
    "Scorpion ZS-256",     "Spectrum SE",   "Timex Sinclair TS2068", "Pentagon 512k",         "Pentagon 1024k",
    "Spectrum 48k (NTSC)", "Spectrum 128Ke"};

// The paging model that PagingFromModel knows each machine by.
constexpr int kPagingModels[kLastMachine + 1] = {0, 0, 1, 1, 2, 2, 2, 5, 3, 3, 4, 8, 3, 6, 7, 0, 1};

constexpr const char* kJoystickNames[] = {"Kempston",          "Fuller",  "Cursor",  "Sinclair 1", "Sinclair 2",
                                          "Spectrum +/ComCom", "Timex 1", "Timex 2", "Disabled"};
// Keyboard and joystick blocks whose joystick byte is 9 or more make the whole read fail.
constexpr int kJoystickCount = static_cast<int>(std::size(kJoystickNames));

constexpr const char* kMouseTypes[] = {"None", "AMX", "Kempston"};
constexpr const char* kBetaDiskTypes[] = {"TRD", "SCL", "FDI", "UDI"};
constexpr const char* kPlusDDiskTypes[] = {"MGT", "IMG", "Floppy 0", "Floppy 1"};
constexpr const char* kPlusDRomTypes[] = {"G+DOS", "Uni-DOS", "Custom"};
constexpr const char* kGsModels[] = {"128k", "512k"};

// Flag bits of the blocks.
constexpr unsigned kZ80EiLast = 1, kZ80Halted = 2;
constexpr unsigned kRamCompressed = 1;
constexpr unsigned kAyFullerBox = 1, kAyMelodik = 2;
// kMf16kRamMode also chooses between the 16K and 8K RAM size that ReadMultiface expects.
constexpr unsigned kMfPagedIn = 0x01, kMfCompressed = 0x02, kMfSoftwareLockout = 0x04, kMfRedButtonDisabled = 0x08,
                   kMfDisabled = 0x10, kMf16kRamMode = 0x20;
constexpr unsigned kTapeEmbedded = 1, kTapeCompressed = 2;
constexpr unsigned kMdrEmbedded = 2;
constexpr unsigned kDskSideB = 4;
constexpr unsigned kIf1Compressed = 2;
constexpr unsigned kBetaCustomRom = 2, kBetaPaged = 4, kBetaAutoBoot = 8, kBetaCompressed = 32;
constexpr unsigned kDiskEmbedded = 1, kDiskCompressed = 2, kDiskWriteProtected = 4;
constexpr unsigned kGsCustomRom = 64, kGsCompressed = 128;
constexpr unsigned kPlusDPaged = 1, kPlusDCompressed = 2;
constexpr int kPlusDCustomRom = 2;
constexpr unsigned kDockRam = 2, kDockBank = 4;
constexpr unsigned kKeyboardIssue2 = 1;
constexpr unsigned kJoyAlwaysPort31 = 1;
constexpr unsigned kPrinterEnabled = 1;
constexpr unsigned kPaletteEnabled = 1;
constexpr unsigned kAtaspUpload = 1, kAtaspWriteProtect = 2;
constexpr unsigned kZxcfUpload = 1;

const char* YesNo(bool yes) { return yes ? "Yes" : "No"; }

std::string Hex2(int value) { return FormatValues("%2.2x", {value}); }

// A name from a table, or "Unknown (n)" for a value the table does not know.
template <size_t N>
std::string NameOf(const char* const (&names)[N], int value) {
  // Negative values and values past the table give, for example, "Unknown (5)" for kMouseTypes.
  if (value >= 0 && static_cast<size_t>(value) < N) return names[value];
  return "Unknown (" + std::to_string(value) + ")";
}

// A fixed-length or NUL-terminated text field: up to the first zero byte, trimmed.
std::string TextField(const uint8_t* data, size_t length) {
  // strnlen stops at length, so a field filled to the end with no zero byte is still cut to its
  // own bytes.
  const auto* text = reinterpret_cast<const char*>(data);
  return Trim(std::string_view(text, strnlen(text, length)));
}

// A block id as four characters, the short ids padded with zero bytes.
constexpr uint32_t Id(const char (&text)[5]) {
  // The first character goes in the low byte. ReadBlock compares this value with PeekU32 of the
  // block's first four bytes, so both must use the same byte order; short ids such as "AY" are
  // padded with zero bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

class TSzxReader {
 public:
  // skipInfo is stored inverted: showPayloads_ is true when the large payloads are wanted.
  TSzxReader(TSpectrumFile& file, TStream& stream, bool skipInfo)
      : file_(file), stream_(stream), showPayloads_(!skipInfo) {}

  bool Run(const std::string& crcText, int64_t fileSize, IProgress* progress);

 private:
  using TBlockReader = bool (TSzxReader::*)(uint32_t size);
  struct TBlockEntry {
    uint32_t id;
    // The member reader is given the block's size from its header, and it returns false to end the
    // whole read.
    TBlockReader read;
  };
  static const TBlockEntry kBlockReaders[];

  bool ReadHeader();
  bool ReadBlock();
  void AddPaging();

  // The first n bytes of a block of the given size; false when the block is shorter.
  bool Fixed(uint32_t size, size_t n, TDataBuffer& out);
  // count bytes of payload, as stored in the file.
  TDataPtr Stored(uint64_t count);
  // A payload of packedSize bytes that holds exactly expected bytes, zlib-compressed
  // or not. None when it does not.
  TDataPtr Memory(uint64_t packedSize, bool compressed, size_t expected);
  // A payload of packedSize bytes that inflates to at most maxBytes when compressed.
  TDataPtr EmbeddedFile(uint64_t packedSize, bool compressed, size_t maxBytes);

  void Switch(const std::string& name, const std::string& value, bool sameEntry) {
    file_.AddInfo(szxswitch, {name, value}, sameEntry);
  }
  void AddWithData(int kind, const TValues& values, TDataPtr data, bool sameEntry) {
    const int64_t length = static_cast<int64_t>(data->size());
    file_.AddBlock(kind, values, std::move(data), length, -1, sameEntry);
  }

  bool ReadZ80Registers(uint32_t size);
  bool ReadSpectrumRegisters(uint32_t size);
  bool ReadRamPage(uint32_t size);
  bool ReadAy(uint32_t size);
  bool ReadCreator(uint32_t size);
  bool ReadMultiface(uint32_t size);
  bool ReadTape(uint32_t size);
  bool ReadMicrodrive(uint32_t size);
  bool ReadPlus3Disk(uint32_t size);
  bool ReadInterface1(uint32_t size);
  bool ReadInterface2Rom(uint32_t size);
  bool ReadCustomRom(uint32_t size);
  bool ReadBeta128(uint32_t size);
  bool ReadBetaDisk(uint32_t size);
  bool ReadGeneralSound(uint32_t size);
  bool ReadGsRamPage(uint32_t size);
  bool ReadZxataspRamPage(uint32_t size);
  bool ReadZxcfRamPage(uint32_t size);
  bool ReadPlusD(uint32_t size);
  bool ReadPlusDDisk(uint32_t size);
  bool ReadDock(uint32_t size);
  bool ReadMicroSpeech(uint32_t size);
  bool ReadSpecDrum(uint32_t size);
  bool ReadKeyboard(uint32_t size);
  bool ReadJoystick(uint32_t size);
  bool ReadMouse(uint32_t size);
  bool ReadPrinter(uint32_t size);
  bool ReadPlus3(uint32_t size);
  bool ReadTimexRegisters(uint32_t size);
  bool ReadCovox(uint32_t size);
  bool ReadZxcf(uint32_t size);
  bool ReadZxatasp(uint32_t size);
  bool ReadSimpleIde(uint32_t size);
  bool ReadPalette(uint32_t size);

  // A RAM page of an interface (General Sound, ZXATASP, ZXCF): flags, page, data.
  bool ReadInterfacePage(uint32_t size, int kind, size_t pageSize);
  // A disk in a Beta 128 (beta) or +D drive: a linked file name or an embedded image.
  bool ReadInterfaceDisk(uint32_t size, bool beta);

  TSpectrumFile& file_;
  TStream& stream_;
  // When this is false, the payload readers return true at once, and ReadBlock's seek then skips
  // the whole block.
  const bool showPayloads_;
  int major_ = 0;
  int minor_ = 0;
  int machine_ = 0;
  // These stay 0 unless an SPCR block sets them. AddPaging uses them, so a file without that block
  // is paged as if both ports were 0.
  int port7ffd_ = 0;
  int port1ffd_ = 0;
};

const TSzxReader::TBlockEntry TSzxReader::kBlockReaders[] = {
    {Id("Z80R"), &TSzxReader::ReadZ80Registers},   {Id("SPCR"), &TSzxReader::ReadSpectrumRegisters},
    {Id("RAMP"), &TSzxReader::ReadRamPage},        {Id("AY\0\0"), &TSzxReader::ReadAy},
    {Id("CRTR"), &TSzxReader::ReadCreator},        {Id("MFCE"), &TSzxReader::ReadMultiface},
    {Id("TAPE"), &TSzxReader::ReadTape},           {Id("MDRV"), &TSzxReader::ReadMicrodrive},
    {Id("DSK\0"), &TSzxReader::ReadPlus3Disk},     {Id("IF1\0"), &TSzxReader::ReadInterface1},
    {Id("IF2R"), &TSzxReader::ReadInterface2Rom},  {Id("ROM\0"), &TSzxReader::ReadCustomRom},
    {Id("B128"), &TSzxReader::ReadBeta128},        {Id("BDSK"), &TSzxReader::ReadBetaDisk},
    {Id("GS\0\0"), &TSzxReader::ReadGeneralSound}, {Id("GSRP"), &TSzxReader::ReadGsRamPage},
    {Id("ATRP"), &TSzxReader::ReadZxataspRamPage}, {Id("CFRP"), &TSzxReader::ReadZxcfRamPage},
    {Id("PLSD"), &TSzxReader::ReadPlusD},          {Id("PDSK"), &TSzxReader::ReadPlusDDisk},
    {Id("DOCK"), &TSzxReader::ReadDock},           {Id("USPE"), &TSzxReader::ReadMicroSpeech},
    {Id("DRUM"), &TSzxReader::ReadSpecDrum},       {Id("KEYB"), &TSzxReader::ReadKeyboard},
    {Id("JOY\0"), &TSzxReader::ReadJoystick},      {Id("AMXM"), &TSzxReader::ReadMouse},
    {Id("ZXPR"), &TSzxReader::ReadPrinter},        {Id("+3\0\0"), &TSzxReader::ReadPlus3},
    {Id("SCLD"), &TSzxReader::ReadTimexRegisters}, {Id("COVX"), &TSzxReader::ReadCovox},
    {Id("ZXCF"), &TSzxReader::ReadZxcf},           {Id("ZXAT"), &TSzxReader::ReadZxatasp},
    {Id("SIDE"), &TSzxReader::ReadSimpleIde},      {Id("PLTT"), &TSzxReader::ReadPalette},
};

bool TSzxReader::Run(const std::string& crcText, int64_t fileSize, IProgress* progress) {
  file_.AddFileTypeInfo(kSzxFileType, crcText, true, fileSize);
  if (!ReadHeader()) return false;
  // Progress counts bytes of the stream, and the position is updated after the header and after
  // each block.
  if (progress) {
    progress->SetMax(stream_.Size());
    progress->SetPosition(stream_.Position());
  }
  while (!stream_.AtEnd()) {
    if (!ReadBlock()) return false;
    if (progress) progress->SetPosition(stream_.Position());
  }
  AddPaging();
  return true;
}

bool TSzxReader::ReadHeader() {
  uint8_t header[kHeaderSize];
  if (!stream_.ReadExact(header, sizeof header)) return false;
  // The machine byte is checked before it is stored, so no later index by machine_ can go past the
  // tables.
  if (std::memcmp(header, "ZXST", 4) != 0 || header[6] > kLastMachine) return false;
  major_ = header[4];
  minor_ = header[5];
  machine_ = header[6];
  file_.AddInfo(commonversioninfo, {std::to_string(major_) + "." + std::to_string(minor_)}, false);
  // The machine name joins the version's entry (true), rather than starting a new one.
  file_.AddInfo(hardwaretype, {kMachineNames[machine_]}, true);
  return true;
}

bool TSzxReader::ReadBlock() {
  uint8_t header[kBlockHeaderSize];
  if (!stream_.ReadExact(header, sizeof header)) return false;
  const uint32_t id = PeekU32(header);
  const uint32_t size = PeekU32(header + 4);
  // A block that claims more bytes than the file has left is a lie, whether or
  // not its contents would be read.
  if (size > static_cast<uint64_t>(stream_.Remaining())) return false;
  // The end is fixed before the reader runs. The seek afterwards lands on the next block header
  // whether the reader used all of the block or only its front.
  const int64_t end = stream_.Position() + size;

  const TBlockEntry* entry = nullptr;
  for (const TBlockEntry& e : kBlockReaders)
    if (e.id == id) entry = &e;
  if (entry) {
    if (!(this->*entry->read)(size)) return false;
  } else {
    // The id's four bytes are shown as text, trimmed, as the name of an unknown block.
    file_.AddInfo(szxswitch, {"Unknown block", Trim(std::string_view(reinterpret_cast<char*>(header), 4))}, false);
  }
  stream_.Seek(end);
  return true;
}

void TSzxReader::AddPaging() {
  if (machine_ == kMachine16k) {
    // The only page of a 16K machine is the memory at 4000h.
    file_.CopyRamPage(5, true);
    return;
  }
  int pages[4];
  // Paging info is added only when PagingFromModel accepts the machine's model and the two port
  // values.
  if (PagingFromModel(kPagingModels[machine_], port7ffd_, port1ffd_, pages)) file_.AddPagingInfo(pages);
}

bool TSzxReader::Fixed(uint32_t size, size_t n, TDataBuffer& out) {
  // A block shorter than its fixed part fails before anything is read. This also keeps each later
  // size - n from wrapping below zero.
  if (size < n) return false;
  out.resize(n);
  return stream_.ReadExact(out.data(), n);
}

TDataPtr TSzxReader::Stored(uint64_t count) {
  if (count > static_cast<uint64_t>(stream_.Remaining())) return nullptr;
  // Zero bytes give an empty buffer without reading, so a block with nothing after its fixed part
  // still succeeds.
  if (count == 0) return MakeBuffer();
  return stream_.ReadBuffer(static_cast<int64_t>(count));
}

TDataPtr TSzxReader::Memory(uint64_t packedSize, bool compressed, size_t expected) {
  // Stored data must be exactly the expected size. For example, an uncompressed RAMP block of size
  // 16387 leaves 16387 - 3 = 16384 bytes and passes.
  if (!compressed && packedSize != expected) return nullptr;
  TDataPtr stored = Stored(packedSize);
  if (!stored || !compressed) return stored;
  TDataPtr inflated = MakeBuffer();
  // Compressed data must inflate to exactly expected bytes, or there is no result.
  if (!InflateExact(*stored, expected, *inflated)) return nullptr;
  return inflated;
}

TDataPtr TSzxReader::EmbeddedFile(uint64_t packedSize, bool compressed, size_t maxBytes) {
  // Stored data larger than maxBytes is refused before reading, and compressed data may inflate to
  // at most maxBytes.
  if (!compressed && packedSize > maxBytes) return nullptr;
  TDataPtr stored = Stored(packedSize);
  if (!stored || !compressed) return stored;
  TDataPtr inflated = MakeBuffer();
  if (!InflateCapped(*stored, maxBytes, *inflated)) return nullptr;
  return inflated;
}

// --- the processor and the machine

bool TSzxReader::ReadZ80Registers(uint32_t size) {
  TDataBuffer b;
  // The Z80R block's fixed part is 37 bytes. The registers come from offsets 0-28, and from offset
  // 29 come the cycle count, the hold cycles, the flag byte and the bit x,(hl) word.
  if (!Fixed(size, 37, b)) return false;
  const uint8_t* p = b.data();
  auto word = [p](size_t at) { return static_cast<int>(PeekU16(p + at)); };
  // A is the high byte of AF.
  file_.AddRegisters(false, p[1], p[0], word(2), word(4), word(6), p[9], p[8], word(10), word(12), word(14), p[24],
                     p[25], word(16), word(18), word(20), word(22), p[28], p[26], p[27]);
  // These lines join the registers' entry (true), so they are shown with them.
  Switch("Cycles start", std::to_string(PeekU32(p + 29)), true);
  Switch("Hold interrupt req. cycles", std::to_string(p[33]), true);
  Switch("Last instruction EI?", YesNo(p[34] & kZ80EiLast), true);
  Switch("Last instruction HALT?", YesNo(p[34] & kZ80Halted), true);
  Switch("bit x,(hl) register", std::to_string(word(35)), true);
  return true;
}

bool TSzxReader::ReadSpectrumRegisters(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 8, b)) return false;
  file_.AddInfo(borderinfo, {b[0]}, false);
  file_.AddInfo(out7ffdinfo, {b[1]}, true);
  // Byte 2 is shown as port EFF7h on a Pentagon 1024 and as port 1FFDh otherwise. AddPaging is
  // given it as port1ffd_ in both cases.
  file_.AddInfo(machine_ == kMachinePentagon1024 ? outeff7info : out1ffdinfo, {b[2]}, true);
  file_.AddInfo(szxoutfeinfo, {b[3]}, true);
  port7ffd_ = b[1];
  port1ffd_ = b[2];
  return true;
}

bool TSzxReader::ReadRamPage(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 3, b)) return false;
  const int page = b[2];
  // Fixed has made sure size is at least 3, so size - 3 cannot wrap. Bit 0 of the flag word marks
  // the page as zlib-compressed.
  TDataPtr data = Memory(size - 3, PeekU16(b.data()) & kRamCompressed, kRamPageSize);
  if (!data) return false;
  // RamPageKind gives noblock for page numbers it has no block kind for.
  if (RamPageKind(page) == noblock) {
    // Page blocks go up to page 63: a page past them is named on a line (as the Z80
    // reader does) and keeps its bytes as plain data.
    Switch(kRamPageOutOfRange, std::to_string(page), false);
    // The data is added to the entry that the line above just opened.
    AddWithData(standardblock, {}, std::move(data), true);
    return true;
  }
  file_.AddRamPage(page, std::move(data));
  return true;
}

bool TSzxReader::ReadCustomRom(uint32_t size) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 6, b)) return false;
  const uint32_t romSize = PeekU32(b.data() + 2);
  // A ROM size of 0, or one over 65536, makes the whole read fail.
  if (romSize == 0 || romSize > kMaxCustomRomSize) return false;
  TDataPtr rom = Memory(size - 6, PeekU16(b.data()) & kRamCompressed, romSize);
  if (!rom) return false;
  AddWithData(romblock, {}, std::move(rom), false);
  return true;
}

bool TSzxReader::ReadCreator(uint32_t size) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 36, b)) return false;
  // The bytes after the 36-byte fixed part are the custom data, which may be empty.
  TDataPtr custom = Stored(size - 36);
  if (!custom) return false;
  // The two words at 32 and 34 are shown as major.minor.
  const std::string version = std::to_string(PeekU16(b.data() + 32)) + "." + std::to_string(PeekU16(b.data() + 34));
  AddWithData(szxcreatorblock, {TextField(b.data(), 32), version}, std::move(custom), false);
  return true;
}

bool TSzxReader::ReadDock(uint32_t size) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 3, b)) return false;
  const unsigned flags = PeekU16(b.data());
  TDataPtr page = Memory(size - 3, flags & kRamCompressed, kTimexPageSize);
  if (!page) return false;
  // The first value is always "Yes". Bit 1 of the flags gives the RAM value, bit 2 picks DOCK or
  // EXROM, and b[2] is passed as the last value.
  AddWithData(szxtimexrampage, {"Yes", YesNo(flags & kDockRam), (flags & kDockBank) ? "DOCK bank" : "EXROM bank", b[2]},
              std::move(page), false);
  return true;
}

// --- sound

bool TSzxReader::ReadAy(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 18, b)) return false;
  Switch("Fuller Box emulation?", YesNo(b[0] & kAyFullerBox), false);
  Switch("Melodik Soundbox emulation?", YesNo(b[0] & kAyMelodik), true);
  std::vector<std::string> registers;
  // Bytes 2 to 17 are the 16 AY registers. Each is shown as two hex digits and they are joined
  // with spaces on one line.
  for (int r = 0; r < 16; ++r) registers.push_back(Hex2(b[2 + r]));
  file_.AddInfo(ayregsinfo, {JoinText(registers, ' ')}, true);
  Switch("Selected AY register", std::to_string(b[1]), true);
  return true;
}

bool TSzxReader::ReadGeneralSound(uint32_t size) {
  // Model, upper page, 4 channel volumes, 4 channel outputs, flags, then the
  // processor: 12 register pairs, I, R, IFF1, IFF2, IM, cycles, hold cycles, bit register.
  constexpr size_t kFixed = 46;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const unsigned flags = b[10];
  Switch("GS Model", NameOf(kGsModels, b[0]), false);
  // Page 0 is shown as "ROM" and any other value as its number.
  Switch("- ROM/RAM page", b[1] == 0 ? std::string("ROM") : std::to_string(b[1]), true);
  Switch("- Cycles start", std::to_string(PeekU32(b.data() + 40)), true);
  Switch("- Hold interrupt req. cycles", std::to_string(b[44]), true);
  Switch("- Last instruction EI?", YesNo(flags & kZ80EiLast), true);
  Switch("- Last instruction HALT?", YesNo(flags & kZ80Halted), true);
  Switch("- bit x,(hl) register", std::to_string(b[45]), true);
  std::vector<std::string> volumes, outputs;
  for (int c = 0; c < 4; ++c) {
    volumes.push_back(std::to_string(b[2 + c]));
    outputs.push_back(std::to_string(b[6 + c]));
  }
  file_.AddInfo(szxgschannelvolumes, {JoinText(volumes, ", ")}, true);
  file_.AddInfo(szxgschanneloutputs, {JoinText(outputs, ", ")}, true);
  // The ROM is read only when payloads are wanted and bit 6 of the flags is set. Otherwise the
  // block ends here and ReadBlock skips the rest.
  if (!showPayloads_ || !(flags & kGsCustomRom)) return true;
  TDataPtr rom = Memory(size - kFixed, flags & kGsCompressed, kGsRomSize);
  if (!rom) return false;
  AddWithData(szxgeneralsoundblock, {}, std::move(rom), true);
  return true;
}

bool TSzxReader::ReadMicroSpeech(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 1, b)) return false;
  file_.AddInfo(szxmicrospeechinfo, {YesNo(b[0] != 0)}, false);
  return true;
}

bool TSzxReader::ReadSpecDrum(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 1, b)) return false;
  // The DAC level is a signed byte.
  file_.AddInfo(szxspecdruminfo, {static_cast<int8_t>(b[0])}, false);
  return true;
}

bool TSzxReader::ReadCovox(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 4, b)) return false;
  // Only the first of the block's four bytes is shown.
  file_.AddInfo(szxcovoxinfo, {b[0]}, false);
  return true;
}

// --- input devices

bool TSzxReader::ReadKeyboard(uint32_t size) {
  // Files before 1.1 have no joystick byte: the emulator's default applies.
  const bool withJoystick = major_ * 256 + minor_ >= 0x0101;
  TDataBuffer b;
  if (!Fixed(size, withJoystick ? 5 : 4, b)) return false;
  std::string joystick = "Default";
  if (withJoystick) {
    if (b[4] >= kJoystickCount) return false;
    joystick = kJoystickNames[b[4]];
  }
  file_.AddInfo(szxkeyboardspecialinfo, {YesNo(PeekU32(b.data()) & kKeyboardIssue2), joystick}, false);
  return true;
}

bool TSzxReader::ReadJoystick(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 6, b)) return false;
  // Either joystick byte being 9 or more makes the whole read fail.
  if (b[4] >= kJoystickCount || b[5] >= kJoystickCount) return false;
  file_.AddInfo(szxjoystickspecialinfo, {"Player 1", kJoystickNames[b[4]]}, false);
  file_.AddInfo(szxjoystickspecialinfo, {"Player 2", kJoystickNames[b[5]]}, true);
  Switch("- Always port 31?", YesNo(PeekU32(b.data()) & kJoyAlwaysPort31), true);
  return true;
}

bool TSzxReader::ReadMouse(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 7, b)) return false;
  std::string registers = "A:";
  // Bytes 1-3 are shown after "A:" and bytes 4-6 after "B:", for example "A:01 02 03, B:00 00 00".
  for (int k = 0; k < 3; ++k) registers += (k ? " " : "") + Hex2(b[1 + k]);
  registers += ", B:";
  for (int k = 0; k < 3; ++k) registers += (k ? " " : "") + Hex2(b[4 + k]);
  file_.AddInfo(szxmouseinfo, {NameOf(kMouseTypes, b[0]), registers}, false);
  return true;
}

// --- other hardware

bool TSzxReader::ReadPrinter(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 2, b)) return false;
  Switch("ZX Printer Emulation?", YesNo(PeekU16(b.data()) & kPrinterEnabled), false);
  return true;
}

bool TSzxReader::ReadTimexRegisters(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 2, b)) return false;
  file_.AddInfo(szxtimexCLDregsinfo, {b[0], b[1]}, false);
  return true;
}

bool TSzxReader::ReadPalette(uint32_t size) {
  // Flags, current register, 64 palette entries; later files add port FFh.
  TDataBuffer b;
  if (!Fixed(size, 66, b)) return false;
  // The 64 palette bytes start after the flag and register bytes. Any later bytes are skipped by
  // the seek in ReadBlock.
  file_.AddBlock(ulapluspalette, {}, MakeBuffer(b.data() + 2, 64), 64, -1, false);
  file_.AddInfo(ulaplusreginfo, {YesNo(b[0] & kPaletteEnabled), b[1]}, true);
  return true;
}

bool TSzxReader::ReadMultiface(uint32_t size) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 2, b)) return false;
  const unsigned flags = b[1];
  TDataPtr ram =
      Memory(size - 2, flags & kMfCompressed, (flags & kMf16kRamMode) ? kMultiface16kRamSize : kMultifaceRamSize);
  if (!ram) return false;
  AddWithData(
      szxmultifaceblock,
      {b[0] == 0 ? "Multiface 1" : "Multiface 128", YesNo(flags & kMfPagedIn), YesNo(flags & kMfSoftwareLockout),
       YesNo(flags & kMfRedButtonDisabled), YesNo(flags & kMfDisabled), YesNo(flags & kMf16kRamMode)},
      std::move(ram), false);
  return true;
}

bool TSzxReader::ReadInterface1(uint32_t size) {
  if (!showPayloads_) return true;
  // Flags, drive count, 3 + 32 reserved bytes, ROM size.
  constexpr size_t kFixed = 40;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const size_t romSize = PeekU16(b.data() + 38);
  // A ROM size of 0 adds the block line with no data and no values.
  if (romSize == 0) {
    file_.AddInfo(szxinterface1block, false);
    return true;
  }
  // Any ROM size other than 8K or 16K makes the whole read fail.
  if (romSize != 8192 && romSize != 16384) return false;
  TDataPtr rom = Memory(size - kFixed, PeekU16(b.data()) & kIf1Compressed, romSize);
  if (!rom) return false;
  AddWithData(szxinterface1block, {}, std::move(rom), false);
  return true;
}

bool TSzxReader::ReadInterface2Rom(uint32_t size) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 4, b)) return false;
  // The cartridge is always compressed; its stated size must fit the block.
  const uint32_t packed = PeekU32(b.data());
  // size is at least 4 here, so the subtraction cannot wrap. Bytes after the packed cartridge are
  // skipped by ReadBlock's seek.
  if (packed > size - 4) return false;
  TDataPtr rom = Memory(packed, true, kCartridgeRomSize);
  if (!rom) return false;
  AddWithData(szxinterface2block, {}, std::move(rom), false);
  return true;
}

bool TSzxReader::ReadPlus3(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 2, b)) return false;
  file_.AddInfo(szxplus3info, {b[0], YesNo(b[1] != 0)}, false);
  return true;
}

bool TSzxReader::ReadZxcf(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 4, b)) return false;
  // The flag word, the byte at 2 and the byte at 3 are put together into a single text value.
  const std::string text = std::string("Upload:") + YesNo(PeekU16(b.data()) & kZxcfUpload) +
                           ";  Memory control:" + Hex2(b[2]) + ";  RAM pages:" + std::to_string(b[3]);
  file_.AddInfo(szxcompactflash, {text}, false);
  return true;
}

bool TSzxReader::ReadZxatasp(uint32_t size) {
  TDataBuffer b;
  if (!Fixed(size, 8, b)) return false;
  const unsigned flags = PeekU16(b.data());
  const std::string text = std::string("Upload:") + YesNo(flags & kAtaspUpload) +
                           ";  Write-protected:" + YesNo(flags & kAtaspWriteProtect) + ";  Port A:" + Hex2(b[2]) +
                           ";  Port B:" + Hex2(b[3]) + ";  Port C:" + Hex2(b[4]) + ";  Control:" + Hex2(b[5]) +
                           ";  RAM pages:" + std::to_string(b[6]) + ";  Active page:" + std::to_string(b[7]);
  file_.AddInfo(szxZXATASPblock, {text}, false);
  return true;
}

bool TSzxReader::ReadSimpleIde(uint32_t) {
  // The block has no contents: being there means the interface is enabled.
  file_.AddInfo(szxsimpleideinfo, {"Yes"}, false);
  return true;
}

bool TSzxReader::ReadInterfacePage(uint32_t size, int kind, size_t pageSize) {
  if (!showPayloads_) return true;
  TDataBuffer b;
  if (!Fixed(size, 3, b)) return false;
  // The page number in b[2] is the block's only value. pageSize comes from the caller and must
  // match exactly once inflated.
  TDataPtr page = Memory(size - 3, PeekU16(b.data()) & kRamCompressed, pageSize);
  if (!page) return false;
  AddWithData(kind, {b[2]}, std::move(page), false);
  return true;
}

// General Sound pages are 32K; ZXATASP and ZXCF pages are 16K.
bool TSzxReader::ReadGsRamPage(uint32_t size) { return ReadInterfacePage(size, szxgeneralsoundrampage, kGsPageSize); }
bool TSzxReader::ReadZxataspRamPage(uint32_t size) { return ReadInterfacePage(size, szxZXATASPrampage, kRamPageSize); }
bool TSzxReader::ReadZxcfRamPage(uint32_t size) {
  return ReadInterfacePage(size, szxcompactflashrampage, kRamPageSize);
}

// --- tapes and disks

bool TSzxReader::ReadTape(uint32_t size) {
  if (!showPayloads_) return true;
  // Current block, flags, inflated size, stored size, file extension.
  constexpr size_t kFixed = 28;
  TDataBuffer b;
  // The fixed part holds the current block (0-1), the flags (2-3), the inflated size (4-7), the
  // stored size (8-11) and a 16-byte file extension (12-27).
  if (!Fixed(size, kFixed, b)) return false;
  const int currentBlock = PeekU16(b.data());
  const unsigned flags = PeekU16(b.data() + 2);
  const uint32_t inflatedSize = PeekU32(b.data() + 4);
  const uint32_t storedSize = PeekU32(b.data() + 8);
  // The stored size must fit in what the block has left after its fixed part. Both the linked name
  // and the embedded tape are read from there.
  if (storedSize > size - kFixed) return false;
  if (!(flags & kTapeEmbedded)) {
    TDataPtr name = Stored(storedSize);
    if (!name) return false;
    // For a linked tape, the stored bytes are its file name, shown as text together with the
    // current block.
    file_.AddInfo(szxlinkedtapeblock, {TextField(name->data(), name->size()), currentBlock}, false);
    return true;
  }
  TDataPtr tape;
  if (flags & kTapeCompressed) {
    // The stated inflated size is capped before being used as the exact size the data must inflate
    // to.
    if (inflatedSize > kMaxEmbeddedFileSize) return false;
    tape = Memory(storedSize, true, inflatedSize);
  } else {
    // For an uncompressed tape the inflated size field is not used; only the cap applies.
    tape = EmbeddedFile(storedSize, false, kMaxEmbeddedFileSize);
  }
  if (!tape) return false;
  AddWithData(szxembeddedtapeblock, {TextField(b.data() + 12, 16), currentBlock}, std::move(tape), false);
  return true;
}

bool TSzxReader::ReadMicrodrive(uint32_t size) {
  if (!showPayloads_) return true;
  // Flags, drive, motor, head position, preamble, name length.
  constexpr size_t kFixed = 12;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const uint32_t nameLength = PeekU32(b.data() + 8);
  // The name length must fit in the block's remaining bytes. An embedded cartridge's bytes are not
  // read, and the seek in ReadBlock skips them.
  if (nameLength > size - kFixed) return false;
  std::string text = "Drive " + std::to_string(b[2]);
  if (PeekU16(b.data()) & kMdrEmbedded) {
    text += " (embedded)";
  } else {
    TDataPtr name = Stored(nameLength);
    if (!name) return false;
    text += ": \"" + TextField(name->data(), name->size()) + "\"";
  }
  text += std::string(";  Motor on:") + YesNo(b[3] != 0);
  file_.AddInfo(szxlinkedcartridgeblock, {text}, false);
  return true;
}

bool TSzxReader::ReadPlus3Disk(uint32_t size) {
  if (!showPayloads_) return true;
  // Flags, drive, name length.
  constexpr size_t kFixed = 7;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const uint32_t nameLength = PeekU32(b.data() + 3);
  if (nameLength > size - kFixed) return false;
  TDataPtr name = Stored(nameLength);
  if (!name) return false;
  // Bit 0 of b[2] picks the drive: 3 gives 'B', 0 gives 'A'.
  std::string text = std::string("Drive ") + static_cast<char>('A' + (b[2] & 1)) + ": \"" +
                     TextField(name->data(), name->size()) + "\"";
  if (PeekU16(b.data()) & kDskSideB) text += ";  Side B";
  file_.AddInfo(szxlinkeddskblock, {text}, false);
  return true;
}

bool TSzxReader::ReadInterfaceDisk(uint32_t size, bool beta) {
  if (!showPayloads_) return true;
  // Flags, drive, cylinder, type; the rest of the block is the name or the image.
  constexpr size_t kFixed = 7;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  // The flags are read as a 32-bit value; byte 4 is the drive, byte 5 the cylinder and byte 6 the
  // disk type.
  const uint32_t flags = PeekU32(b.data());
  // Beta 128 drives are A to D, +D drives 1 and 2.
  const std::string drive =
      beta ? std::string("Drive ") + static_cast<char>('A' + (b[4] & 3)) : "Drive " + std::to_string(b[4] + 1);
  const std::string state = ";  Type:" + (beta ? NameOf(kBetaDiskTypes, b[6]) : NameOf(kPlusDDiskTypes, b[6])) +
                            ";  Cylinder:" + std::to_string(b[5]) +
                            ";  Write-protected:" + YesNo(flags & kDiskWriteProtected);
  if (flags & kDiskEmbedded) {
    // An embedded image is everything after the fixed part, limited to kMaxEmbeddedFileSize
    // whether it is compressed or not.
    TDataPtr image = EmbeddedFile(size - kFixed, flags & kDiskCompressed, kMaxEmbeddedFileSize);
    if (!image) return false;
    AddWithData(beta ? szxembeddedbeta128diskblock : szxembeddedplusdiskblock, {drive + state}, std::move(image),
                false);
    return true;
  }
  // For a linked disk, everything after the fixed part is the file name.
  TDataPtr name = Stored(size - kFixed);
  if (!name) return false;
  file_.AddInfo(beta ? szxlinkedbeta128diskblock : szxlinkedplusdiskblock,
                {drive + ": \"" + TextField(name->data(), name->size()) + "\"" + state}, false);
  return true;
}

bool TSzxReader::ReadBetaDisk(uint32_t size) { return ReadInterfaceDisk(size, true); }
bool TSzxReader::ReadPlusDDisk(uint32_t size) { return ReadInterfaceDisk(size, false); }

bool TSzxReader::ReadBeta128(uint32_t size) {
  // Flags, drive count, then the system, track, sector, data and status registers.
  constexpr size_t kFixed = 10;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const uint32_t flags = PeekU32(b.data());
  const bool withRom = flags & kBetaCustomRom;
  // With a custom ROM flagged and payloads off, the block adds nothing, not even its register
  // line.
  if (withRom && !showPayloads_) return true;
  const std::string text = "Drives:" + std::to_string(b[4]) + ";  Paged:" + YesNo(flags & kBetaPaged) +
                           ";  Auto boot:" + YesNo(flags & kBetaAutoBoot) + ";  Custom ROM:" + YesNo(withRom) +
                           ";  System:" + Hex2(b[5]) + ";  Track:" + Hex2(b[6]) + ";  Sector:" + Hex2(b[7]) +
                           ";  Data:" + Hex2(b[8]) + ";  Status:" + Hex2(b[9]);
  if (!withRom) {
    file_.AddInfo(szxbeta128block, {text}, false);
    return true;
  }
  // The ROM is the rest of the block after the 10 fixed bytes and must come to exactly 16K.
  TDataPtr rom = Memory(size - kFixed, flags & kBetaCompressed, kBetaRomSize);
  if (!rom) return false;
  AddWithData(szxbeta128block, {text}, std::move(rom), false);
  return true;
}

bool TSzxReader::ReadPlusD(uint32_t size) {
  if (!showPayloads_) return true;
  // Flags, stored RAM size, stored ROM size, ROM type, control, drives, track,
  // sector, data and status registers; then the RAM and, for a custom ROM, the ROM.
  constexpr size_t kFixed = 19;
  TDataBuffer b;
  if (!Fixed(size, kFixed, b)) return false;
  const uint32_t flags = PeekU32(b.data());
  // Both sizes are held in 64 bits, so their sum in the check below cannot overflow. The ROM size
  // counts only for a custom ROM.
  const uint64_t ramStored = PeekU32(b.data() + 4);
  const uint64_t romStored = PeekU32(b.data() + 8);
  const int romType = b[12];
  const bool customRom = romType == kPlusDCustomRom;
  if (ramStored + (customRom ? romStored : 0) > size - kFixed) return false;
  // One compression flag covers both the RAM and the ROM, and each must come to exactly 8K.
  const bool compressed = flags & kPlusDCompressed;
  TDataPtr ram = Memory(ramStored, compressed, kPlusDMemorySize);
  if (!ram) return false;
  TDataPtr rom;
  if (customRom) {
    rom = Memory(romStored, compressed, kPlusDMemorySize);
    if (!rom) return false;
  }
  const std::string text = "ROM:" + NameOf(kPlusDRomTypes, romType) + ";  Paged:" + YesNo(flags & kPlusDPaged) +
                           ";  Drives:" + std::to_string(b[14]) + ";  Control:" + Hex2(b[13]) +
                           ";  Track:" + Hex2(b[15]) + ";  Sector:" + Hex2(b[16]) + ";  Data:" + Hex2(b[17]) +
                           ";  Status:" + Hex2(b[18]);
  AddWithData(szxplusdinfo, {text}, std::move(ram), false);
  // The ROM joins the entry the RAM block opened (true), so the two are shown together.
  if (rom) AddWithData(szxplusdromblock, {}, std::move(rom), true);
  return true;
}

}  // namespace

bool ReadSzxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize,
                 IProgress* progress, bool skipInfo) {
  // skipInfo becomes the reader's showPayloads_ = false. The reader only lives for this one call.
  return TSzxReader(file, stream, skipInfo).Run(crcText, fileSize, progress);
}

}  // namespace kv
