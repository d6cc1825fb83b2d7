/*
 * Reads TZX tape images. The 10-byte signature is checked and the version noted, then one ID byte
 * at a time is read and dispatched to a reader for that block type. Each block reader takes its
 * fixed part through Fixed and its data through ReadData or SkipData, then adds tape blocks or
 * info lines to the target. Blocks that carry standard or turbo data reuse ReadTapeBlock and
 * AddReadTapeBlock from the simple tape reader. When groups are collapsed, the entries of an
 * outermost group are gathered in a separate file object and appended as one collapsed group at
 * its end. The first error stops reading and is reported by LoadTzxFile.
 */
#include "formats/tape/tzxformat.h"

#include <array>
#include <cmath>
#include <cstring>

#include "formats/tape/cswformat.h"
#include "formats/tape/tapformat.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// --- names

struct ArchiveId {
  int id;
  const char* name;
  const char* property;
};
// Each archive ID has a display name and a property name for infoList; an empty property keeps the
// text out of the list. IDs missing from the table are shown in hex.
constexpr ArchiveId kArchiveIds[] = {
    {0, "Title", "Game Name"}, {1, "Publisher", "Publisher"}, {2, "Author", "Author(s)"}, {3, "Year", "Year"},
    {4, "Language", "Language"}, {5, "Type", "Genre"},        {6, "Price", ""},            {7, "Protection", "Loader"},
    {8, "Origin", ""},           {255, "Comment", ""},
};

// The value is shown as printf-style two-digit hex in parentheses; for example, 30 gives "(1e)".
std::string HexName(int value) { return FormatValues("(%2.2x)", {value}); }

// Hardware types and the names of their IDs. Each ID carries the format version
// that added it (in hundredths): files before 1.20 know only the older, shorter lists.
struct HardwareId {
  const char* name;
  int since;
};
struct HardwareType {
  const char* name;
  std::vector<HardwareId> ids;
};

// Built once on first call. The position in the outer list is the type byte and the position in
// ids is the ID byte, so the order of entries must not change. The last type is only accepted from
// 1.20 on.
const std::vector<HardwareType>& HardwareTypes() {
  static const std::vector<HardwareType> types = {
      {"Computer",
       {{"ZX Spectrum 16K", 100},
        {"ZX Spectrum 48K Plus", 100},
        {"ZX Spectrum 48K Issue 1", 100},
        {"ZX Spectrum 128K + (Sinclair)", 100},
        {"ZX Spectrum 128K +2 (grey case)", 100},
        {"ZX Spectrum 128K +2A, +3", 100},
        {"Timex Sinclair TC-2048", 100},
        {"Timex Sinclair TS-2068", 100},
        {"Pentagon 128", 100},
        {"Sam Coupe", 100},
        {"Didaktik M", 100},
        {"Didaktik Gama", 100},
        {"ZX-80", 100},
        {"ZX-81", 100},
        {"ZX Spectrum 128K, Spanish version", 100},
        {"ZX Spectrum, Arabic version", 100},
        {"Microdigital TK 90-X", 100},
        {"Microdigital TK 95", 100},
        {"Byte", 100},
        {"Elwro 800-3", 100},
        {"ZS Scorpion 256", 100},
        {"Amstrad CPC 464", 102},
        {"Amstrad CPC 664", 102},
        {"Amstrad CPC 6128", 102},
        {"Amstrad CPC 464+", 102},
        {"Amstrad CPC 6128+", 102},
        {"Jupiter ACE", 112},
        {"Enterprise", 112},
        {"Commodore 64", 113},
        {"Commodore 128", 113},
        {"Inves Spectrum+", 120},
        {"Profi", 120},
        {"GrandRomMax", 120},
        {"Kay 1024", 120},
        {"Ice Felix HC 91", 120},
        {"Ice Felix HC 2000", 120},
        {"Amaterske RADIO Mistrum", 120},
        {"Quorum 128", 120},
        {"MicroART ATM", 120},
        {"MicroART ATM Turbo 2", 120},
        {"Chrome", 120},
        {"ZX Badaloc", 120},
        {"TS-1500", 120},
        {"Lambda", 120},
        {"TK-65", 120},
        {"ZX-97", 120}}},
      {"External storage",
       {{"ZX Microdrive", 100},
        {"Opus Discovery", 100},
        {"MGT Disciple", 100},
        {"MGT Plus-D", 100},
        {"Rotronics Wafadrive", 100},
        {"TR-DOS (BetaDisk)", 100},
        {"Byte Drive", 100},
        {"Watsford", 100},
        {"FIZ", 100},
        {"Radofin", 100},
        {"Didaktik disk drives", 100},
        {"BS-DOS (MB-02)", 100},
        {"ZX Spectrum +3 disk drive", 100},
        {"JLO (Oliger) disk interface", 100},
        {"Timex FDD3000", 100},
        {"Zebra disk drive", 100},
        {"Ramex Millenia", 100},
        {"Larken", 100},
        {"Kempston disk interface", 120},
        {"Sandy", 120},
        {"ZX Spectrum +3e hard disk", 120},
        {"ZXATASP", 120},
        {"DivIDE", 120},
        {"ZXCF", 120}}},
      {"ROM/RAM type add-on",
       {{"Sam Ram", 100},
        {"Multiface ONE", 100},
        {"Multiface 128k", 100},
        {"Multiface +3", 100},
        {"MultiPrint", 100},
        {"MB-02 ROM/RAM expansion", 100},
        {"SoftROM", 120},
        {"1k", 120},
        {"16k", 120},
        {"48k", 120},
        {"Memory in 8-16k used", 120}}},
      {"Sound device",
       {{"Classic AY hardware (compatible with 128k ZXs)", 100},
        {"Fuller Box AY sound hardware", 100},
        {"Currah microSpeech", 100},
        {"SpecDrum", 100},
        {"AY ACB stereo (A+C=left, B+C=right); Melodik", 100},
        {"AY ABC stereo (A+B=left, B+C=right)", 100},
        {"RAM Music Machine", 120},
        {"Covox", 120},
        {"General Sound", 120},
        {"Intec Electronics Digital Interface B8001", 120},
        {"Zon-X AY", 120},
        {"QuickSilva AY", 120},
        {"Jupiter ACE", 120}}},
      {"Joystick",
       {{"Kempston", 100},
        {"Cursor, Protek, AGF", 100},
        {"Sinclair 2 Left (12345)", 100},
        {"Sinclair 1 Right (67890)", 100},
        {"Fuller", 100}}},
      {"Mouse", {{"AMX mouse", 100}, {"Kempston mouse", 100}}},
      {"Other controller",
       {{"Trickstick", 100}, {"ZX Light Gun", 100}, {"Zebra Graphics Tablet", 100}, {"Defender Light Gun", 120}}},
      {"Serial port", {{"ZX Interface 1", 100}, {"ZX Spectrum 128k", 100}}},
      {"Parallel port",
       {{"Kempston S", 100},
        {"Kempston E", 100},
        {"ZX Spectrum +3", 100},
        {"Tasman", 100},
        {"DK'Tronics", 100},
        {"Hilderbay", 100},
        {"INES Printerface", 100},
        {"ZX LPrint Interface 3", 100},
        {"MultiPrint", 100},
        {"Opus Discovery", 100},
        {"Standard 8255 chip with ports 31,63,95", 100}}},
      {"Printer", {{"ZX Printer, Alphacom 32 & compatibles", 100}, {"Generic printer", 100}, {"EPSON compatible", 100}}},
      {"Modem", {{"Prism VTX 5000", 100}, {"T/S 2050 or Westridge 2050", 100}}},
      {"Digitizer",
       {{"RD Digital Tracer", 100},
        {"DK'Tronics Light Pen", 100},
        {"British MicroGraph Pad", 100},
        {"Romantic Robot Videoface", 120}}},
      {"Network adapter", {{"ZX Interface 1", 100}}},
      {"Keyboard/keypad", {{"Keypad for ZX Spectrum 128k", 100}}},
      {"AD/DA converter", {{"Harley Systems ADC 8.2", 100}, {"Blackboard Electronics", 100}}},
      {"EPROM programmer", {{"Orme Electronics", 100}}},
      {"Graphics", {{"WRX Hi-Res", 120}, {"G007", 120}, {"Memotech", 120}, {"Lambda Colour", 120}}},
  };
  return types;
}

// Each array is indexed by a small field: the relation byte after a check below 4, polarity flags
// & 3, video sync bits 3-4, and a picture type already checked to be at most 2.
constexpr const char* kRelations[] = {"runs & could use", "runs & uses", "runs & doesn't use", "doesn't run on"};
constexpr const char* kPolarities[] = {"Opposite as current", "Same as current", "Force low", "Force high"};
constexpr const char* kVideoSync[] = {"Normal", "High", "Normal", "Low"};
constexpr const char* kPictureTypes[] = {"GIF", "JPG", "BMP"};

const char* YesNo(bool yes) { return yes ? "Yes" : "No"; }

// --- the reader

class TzxReader {
 public:
  // skipInfo is stored inverted, so info_ true means the signal-describing lines are added.
  TzxReader(TSpectrumFile& file, TStream& stream, std::vector<std::string>* infoList, bool collapseGroups,
            bool skipInfo)
      : file_(file), stream_(stream), infoList_(infoList), collapse_(collapseGroups), info_(!skipInfo) {}

  int Run(const std::string& crcText, IProgress* progress, int64_t fileSize);

 private:
  // The file object that receives the next block: the file itself, or the group
  // being gathered when groups are packed.
  TSpectrumFile& Target() { return depth_ > 0 ? group_ : file_; }
  // Version 1.20 or later accepts some block IDs and rejects others, and shows the longer hardware
  // lists.
  bool NewSet() const { return version_ >= 120; }

  int ReadBlock(int id);
  int Fixed(uint8_t* bytes, size_t count);  // the fixed part of a block: 0, 2 or 1
  int ReadString(std::string& text);
  // Moves past count bytes of data that are not shown; 2 when they run past the end.
  int SkipData(int64_t count);
  // Reads count bytes of data; 2 when they run past the end.
  int ReadData(int64_t count, TDataPtr& data);

  int StandardBlock();
  int TurboBlock();
  int PureTone();
  int PulseSequence();
  int PureData();
  int DirectRecording();
  int C64RomData();
  int C64TurboData();
  int CswRecording();
  int GeneralizedData();
  int Pause();
  int GroupStart();
  int Jump();
  int LoopStart();
  int CallSequence();
  int SelectBlock();
  int StopIf48K();
  int SignalLevel();
  int TextDescription();
  int Message();
  int ArchiveInfo();
  int HardwareType();
  int EmulationInfo();
  int CustomInfo();
  int Snapshot();
  int Glue();
  int Symbols(int count, int pulsesPerSymbol, int kind, int64_t& bytes);

  TSpectrumFile& file_;
  TStream& stream_;
  // May be null, in which case archive properties are not collected.
  std::vector<std::string>* infoList_;
  bool collapse_;
  bool info_;  // add the lines that only describe the signal
  int version_ = 0;  // major * 100 + minor
  // Counts nested group starts while collapsing; it is only changed when collapse_ is set.
  int depth_ = 0;
  // Gathers the entries of the outermost group until its end, then is emptied after they are moved
  // to file_.
  TSpectrumFile group_;
};

// Too few bytes left gives an unexpected end before any read is tried; a failed read gives a read
// error.
int TzxReader::Fixed(uint8_t* bytes, size_t count) {
  if (stream_.Remaining() < static_cast<int64_t>(count)) return kTzxUnexpectedEnd;
  return stream_.ReadExact(bytes, count) ? 0 : kTzxReadError;
}

// The string is a length byte followed by that many bytes; length 0 gives an empty string without
// a further read.
int TzxReader::ReadString(std::string& text) {
  uint8_t length;
  if (int e = Fixed(&length, 1)) return e;
  text.assign(length, '\0');
  return length ? Fixed(reinterpret_cast<uint8_t*>(text.data()), length) : 0;
}

// A negative count is treated like one running past the end.
int TzxReader::SkipData(int64_t count) {
  if (count < 0 || stream_.Remaining() < count) return kTzxUnexpectedEnd;
  stream_.Skip(count);
  return 0;
}

int TzxReader::ReadData(int64_t count, TDataPtr& data) {
  if (count < 0 || stream_.Remaining() < count) return kTzxUnexpectedEnd;
  data = stream_.ReadBuffer(count);
  return data ? 0 : kTzxReadError;
}

int TzxReader::Run(const std::string& crcText, IProgress* progress, int64_t fileSize) {
  uint8_t header[10];
  // The header is "ZXTape!", byte 26, and then the major and minor version bytes.
  if (stream_.Remaining() < 10) return kTzxUnexpectedEnd;
  if (!stream_.ReadExact(header, 10)) return kTzxReadError;
  if (std::memcmp(header, "ZXTape!", 7) != 0 || header[7] != 26) return kTzxBadSignature;
  // For example, 1.20 gives 120 and 1.13 gives 113; NewSet compares against this number.
  version_ = header[8] * 100 + header[9];
  file_.AddFileTypeAndVersion(2, crcText, std::to_string(header[8]) + "." + std::to_string(header[9]), fileSize);
  if (progress) progress->SetMax(stream_.Size());

  int error = 0;
  // Reading stops at the first error, but the entries added before it stay in the file.
  while (!error && !stream_.AtEnd()) {
    uint8_t id;
    if (!stream_.ReadU8(id)) {
      error = kTzxReadError;
      break;
    }
    if (collapse_) {
      // A group start raises the depth before its block is read, so its group-start line already
      // goes into group_.
      if (id == 0x21) ++depth_;
      if (depth_ == 0 && group_.BlockCount() > 0) {
        if (id == 0x22) group_.CollapseGroup(0);
        file_.AppendBlocksFrom(group_, 0, -1);
        group_.Clear();
      }
    }
    error = ReadBlock(id);
    // A group end at the outermost level drops the depth to 0; the gathered entries, including the
    // group-end line, are collapsed and moved to the file. An inner group end only lowers the
    // depth, and an unmatched one goes straight to the file.
    if (collapse_ && id == 0x22 && depth_ > 0 && --depth_ == 0) {
      group_.CollapseGroup(0);
      file_.AppendBlocksFrom(group_, 0, -1);
      group_.Clear();
    }
    if (progress) progress->SetPosition(stream_.Position());
  }
  // A group still open at the end of the file is appended as it is, without being collapsed.
  if (collapse_ && group_.BlockCount() > 0) file_.AppendBlocksFrom(group_, 0, -1);
  return error;
}

// IDs valid only before 1.20 (0x16, 0x17, 0x34, 0x40) or only from 1.20 (0x18, 0x19, 0x2B) are
// unknown in the other versions. An unknown ID stops reading, because its length cannot be known.
int TzxReader::ReadBlock(int id) {
  switch (id) {
    case 0x10: return StandardBlock();
    case 0x11: return TurboBlock();
    case 0x12: return PureTone();
    case 0x13: return PulseSequence();
    case 0x14: return PureData();
    case 0x15: return DirectRecording();
    case 0x16: return NewSet() ? kTzxUnknownBlock : C64RomData();
    case 0x17: return NewSet() ? kTzxUnknownBlock : C64TurboData();
    case 0x18: return NewSet() ? CswRecording() : kTzxUnknownBlock;
    case 0x19: return NewSet() ? GeneralizedData() : kTzxUnknownBlock;
    case 0x20: return Pause();
    case 0x21: return GroupStart();
    case 0x22:
      if (info_) Target().AddInfo(tzxgroupendblock, false);
      return 0;
    case 0x23: return Jump();
    case 0x24: return LoopStart();
    case 0x25:
      if (info_) Target().AddInfo(tzxloopendblock, false);
      return 0;
    case 0x26: return CallSequence();
    case 0x27:
      if (info_) Target().AddInfo(tzxreturnblock, false);
      return 0;
    case 0x28: return SelectBlock();
    case 0x2A: return StopIf48K();
    case 0x2B: return NewSet() ? SignalLevel() : kTzxUnknownBlock;
    case 0x30: return TextDescription();
    case 0x31: return Message();
    case 0x32: return ArchiveInfo();
    case 0x33: return HardwareType();
    case 0x34: return NewSet() ? kTzxUnknownBlock : EmulationInfo();
    case 0x35: return CustomInfo();
    case 0x40: return NewSet() ? kTzxUnknownBlock : Snapshot();
    case 0x5A: return Glue();
    default: return kTzxUnknownBlock;
  }
}

int TzxReader::StandardBlock() {
  uint8_t b[2];
  // The fixed part is the pause word; a standard block with a 2-byte length follows.
  if (int e = Fixed(b, 2)) return e;
  TTapeBlock block = ReadTapeBlock(stream_, TLengthWidth::Word);
  // The data block itself failed to read.
  if (block.Length < 0) return kTzxNoData;
  AddReadTapeBlock(Target(), block, PeekU16(b));
  return 0;
}

int TzxReader::TurboBlock() {
  uint8_t b[15];
  // The fixed part holds six timing words at 0-11, the byte at 12 and the pause word at 13; the
  // data then has a 3-byte length.
  if (int e = Fixed(b, 15)) return e;
  const int pause = PeekU16(b + 13);
  TTapeBlock block = ReadTapeBlock(stream_, TLengthWidth::Triple);
  if (block.Length < 0) return kTzxNoData;
  AddReadTapeBlock(Target(), block, pause);
  // The timing values are added as a line after the data entry.
  if (info_)
    Target().AddInfo(tzxturbodata,
                     {PeekU16(b), PeekU16(b + 2), PeekU16(b + 4), PeekU16(b + 6), PeekU16(b + 8), PeekU16(b + 10), b[12]},
                     pause, true);
  return 0;
}

int TzxReader::PureTone() {
  uint8_t b[4];
  if (int e = Fixed(b, 4)) return e;
  // The two stored words are shown in reverse order: the word at offset 2 first.
  if (info_) Target().AddInfo(tzxpuretone, {PeekU16(b + 2), PeekU16(b)}, false);
  return 0;
}

int TzxReader::PulseSequence() {
  uint8_t count;
  if (int e = Fixed(&count, 1)) return e;
  if (stream_.Remaining() < 2 * count) return 0;
  std::vector<TPulseItem> items;
  for (int k = 0; k < count; ++k) {
    uint16_t length;
    if (!stream_.ReadU16(length)) return kTzxReadError;
    // Equal consecutive lengths are merged; for example, 2168, 2168, 667 is shown as "2168 *2,
    // 667".
    if (!items.empty() && items.back().Duration == length) ++items.back().Count;
    else items.push_back({length, 1});
  }
  Target().AddInfo(tzxgenericpulses, {PulseItemsText(items)}, false);
  return 0;
}

int TzxReader::PureData() {
  uint8_t b[7];
  // The fixed part holds two words, a byte and the pause word at 5; the data follows with a 3-byte
  // length, like a turbo block.
  if (int e = Fixed(b, 7)) return e;
  const int pause = PeekU16(b + 5);
  TTapeBlock block = ReadTapeBlock(stream_, TLengthWidth::Triple);
  if (block.Length < 0) return kTzxNoData;
  AddReadTapeBlock(Target(), block, pause);
  if (info_) Target().AddInfo(tzxpuredata, {PeekU16(b), PeekU16(b + 2), b[4]}, pause, true);
  return 0;
}

int TzxReader::DirectRecording() {
  uint8_t b[8];
  if (int e = Fixed(b, 8)) return e;
  // This is a 24-bit little-endian length; for example, bytes 00 10 00 give 4096. It is held in
  // int64_t, so it stays non-negative.
  const int64_t length = b[5] | (b[6] << 8) | (b[7] << 16);
  // Without info lines the samples are skipped, but still checked against the end of the stream.
  if (!info_) return SkipData(length);
  TDataPtr data;
  if (int e = ReadData(length, data)) return e;
  Target().AddBlock(tzxdirectrecording, {PeekU16(b), b[4]}, std::move(data), length, PeekU16(b + 2), false);
  return 0;
}

int TzxReader::C64RomData() {
  uint8_t b[40];
  if (int e = Fixed(b, 40)) return e;
  const int64_t length = b[37] | (b[38] << 8) | (b[39] << 16);
  if (!info_) return SkipData(length);
  TDataPtr data;
  if (int e = ReadData(length, data)) return e;
  // A checksum bit above 1 is shown as "none".
  const std::string checksumBit = b[20] > 1 ? std::string("none") : std::to_string(b[20]);
  const TValues values = {PeekU16(b + 4),  PeekU16(b + 6),  PeekU16(b + 8),  PeekU16(b + 10), PeekU16(b + 12),
                          PeekU16(b + 14), PeekU16(b + 16), PeekU16(b + 18), checksumBit,     PeekU16(b + 21),
                          PeekU16(b + 23), PeekU16(b + 25), PeekU16(b + 27), PeekU16(b + 29), PeekU16(b + 31),
                          b[33],           (b[34] & 1) ? "MS bit first" : "LS bit first"};
  Target().AddBlock(tzxc64block, values, std::move(data), length, PeekU16(b + 35), false);
  return 0;
}

int TzxReader::C64TurboData() {
  uint8_t b[22];
  if (int e = Fixed(b, 22)) return e;
  const int64_t length = b[19] | (b[20] << 8) | (b[21] << 16);
  if (!info_) return SkipData(length);
  TDataPtr data;
  if (int e = ReadData(length, data)) return e;
  const int extra = b[8];
  // The byte at 8 is split into bits 0-1, bit 2 (before or after the byte) and bit 3.
  const TValues values = {PeekU16(b + 4), PeekU16(b + 6), extra & 3, (extra & 4) ? "after the byte" : "before the byte",
                          (extra >> 3) & 1, PeekU16(b + 9), b[11], b[12],
                          (b[13] & 1) ? "MS bit first" : "LS bit first", PeekU16(b + 14), b[16]};
  Target().AddBlock(tzxc64turboblock, values, std::move(data), length, PeekU16(b + 17), false);
  return 0;
}

int TzxReader::CswRecording() {
  uint8_t b[14];
  if (int e = Fixed(b, 14)) return e;
  const int64_t blockLength = PeekU32(b);
  const int pause = PeekU16(b + 4);
  const int rate = b[6] | (b[7] << 8) | (b[8] << 16);
  const int compression = b[9];
  const int64_t storedPulses = PeekU32(b + 10);
  if (compression != 1 && compression != 2) return kTzxUnknownCswCompression;
  // The block length also counts the 10 bytes after the length field (pause, rate, compression and
  // pulse count). The compressed data is therefore length - 10, clamped at 0.
  const int64_t count = std::max<int64_t>(0, blockLength - 10);
  if (!info_) return SkipData(count);
  int64_t pulses = 0;
  TDataPtr data;
  // Decoding must yield exactly the stored pulse count. The output size is capped by a limit
  // derived from that count.
  if (DecodeCsw(stream_, count, compression, pulses, data, CswMaxBytesForPulses(storedPulses)) != 0 ||
      pulses != storedPulses)
    return kTzxCswError;
  const int64_t size = data ? static_cast<int64_t>(data->size()) : 0;
  Target().AddBlock(cswrecordingblock, {rate, pulses}, std::move(data), size, pause, false);
  return 0;
}

// Each symbol is a flag byte and pulsesPerSymbol length words. Trailing zero lengths are dropped
// from the display. bytes grows by the size consumed, so with 2 pulses per symbol it grows by 5
// per symbol.
int TzxReader::Symbols(int count, int pulsesPerSymbol, int kind, int64_t& bytes) {
  for (int symbol = 0; symbol < count; ++symbol) {
    uint8_t flags;
    if (int e = Fixed(&flags, 1)) return e;
    std::vector<int> lengths;
    for (int k = 0; k < pulsesPerSymbol; ++k) {
      uint16_t length;
      // The remaining size is checked first, so the unchecked ReadU16 below cannot run past the
      // end.
      if (stream_.Remaining() < 2) return kTzxUnexpectedEnd;
      stream_.ReadU16(length);
      lengths.push_back(length);
    }
    while (!lengths.empty() && lengths.back() == 0) lengths.pop_back();
    std::vector<std::string> texts;
    for (const int length : lengths) texts.push_back(std::to_string(length));
    Target().AddInfo(kind, {symbol, kPolarities[flags & 3], JoinText(texts, ", ")}, true);
    bytes += 1 + 2 * pulsesPerSymbol;
  }
  return 0;
}

int TzxReader::GeneralizedData() {
  uint8_t b[18];
  if (int e = Fixed(b, 18)) return e;
  const int64_t blockLength = PeekU32(b);
  // The position after the 18 fixed bytes, minus 14, is just after the 4-byte length field, which
  // is where blockLength counts from.
  const int64_t blockEnd = stream_.Position() - 14 + blockLength;
  const int pause = PeekU16(b + 4);
  const int64_t totp = PeekU32(b + 6);
  const int npp = b[10];
  // An alphabet size of 0 stands for 256 symbols; the same holds for asd below.
  const int asp = b[11] ? b[11] : 256;
  const int64_t totd = PeekU32(b + 12);
  const int npd = b[16];
  const int asd = b[17] ? b[17] : 256;
  // Starts at 14: the fixed bytes that follow the length field.
  int64_t bytes = 14;

  if (totp != 0) {
    Target().AddInfo(tzxgeneralizedsync, {totp, npp}, pause, false);
    if (int e = Symbols(asp, npp, tzxpilotsyncsymbols, bytes)) return e;
    if (stream_.Remaining() < 3 * totp) return kTzxUnexpectedEnd;
    std::string text;
    // Each pilot entry is 3 bytes: a symbol number and a repeat word, shown as "#0 *3000".
    for (int64_t k = 0; k < totp; ++k) {
      uint8_t entry[3];
      stream_.ReadExact(entry, 3);
      if (k) text += ", ";
      text += "#" + std::to_string(entry[0]);
      const int repeat = PeekU16(entry + 1);
      if (repeat != 1) text += " *" + std::to_string(repeat);
    }
    Target().AddInfo(tzxpilotsyncdatastream, {text}, true);
    bytes += 3 * totp;
  }
  if (totd != 0) {
    int bitsPerSymbol = 0;
    while ((1 << bitsPerSymbol) < asd) ++bitsPerSymbol;
    // The symbol bits are rounded up to whole bytes; for example, 100 symbols at 1 bit each take
    // (100 + 7) / 8 = 13 bytes.
    const int64_t dataBytes = (bitsPerSymbol * totd + 7) / 8;
    Target().AddInfo(tzxgeneralizeddata, {totd, npd, bitsPerSymbol * totd, bitsPerSymbol}, pause, totp != 0);
    if (int e = Symbols(asd, npd, tzxdatasymbols, bytes)) return e;
    // The fixed part, the symbol tables, the pilot stream and the data must fill the block
    // exactly; otherwise this counts as an unexpected end.
    if (bytes + dataBytes != blockLength) return kTzxUnexpectedEnd;
    TDataPtr data;
    if (int e = ReadData(dataBytes, data)) return e;
    Target().AddDataBlock(tzxdatastream, std::move(data), dataBytes, -1, true);
  } else if (stream_.Position() != blockEnd) {
    // Only pilot and sync symbols: continue after the block as its length says.
    if (blockEnd < stream_.Position() || blockEnd > stream_.Size()) return kTzxUnexpectedEnd;
    stream_.Seek(blockEnd);
  }
  return 0;
}

int TzxReader::Pause() {
  uint8_t b[2];
  if (int e = Fixed(b, 2)) return e;
  const int pause = PeekU16(b);
  if (info_) {
    // A pause of 0 means the tape stops here, so it is shown as a stop block.
    if (pause == 0) Target().AddInfo(tzxstopblock, false);
    else Target().AddInfo(tzxpauseblock, {pause}, false);
  }
  return 0;
}

int TzxReader::GroupStart() {
  std::string name;
  if (int e = ReadString(name)) return e;
  if (info_) Target().AddInfo(tzxgroupstartblock, {name}, false);
  return 0;
}

int TzxReader::Jump() {
  uint8_t b[2];
  if (int e = Fixed(b, 2)) return e;
  // The offset word is signed. The target is MaxEntry + jump + 1; for example, MaxEntry 10 and
  // jump -2 give 9.
  const int jump = static_cast<int16_t>(PeekU16(b));
  if (info_) Target().AddInfo(tzxjumpblock, {Target().MaxEntry() + jump + 1}, false);
  return 0;
}

int TzxReader::LoopStart() {
  uint8_t b[2];
  if (int e = Fixed(b, 2)) return e;
  if (info_) Target().AddInfo(tzxloopstartblock, {PeekU16(b)}, false);
  return 0;
}

int TzxReader::CallSequence() {
  uint8_t b[2];
  if (int e = Fixed(b, 2)) return e;
  const int count = PeekU16(b);
  // The count word is followed by count signed offset words.
  if (stream_.Remaining() < 2 * count) return 0;
  // The base is taken once so every call offset uses the same one, even though each added line may
  // change MaxEntry.
  const int before = Target().MaxEntry();
  for (int k = 0; k < count; ++k) {
    uint16_t offset;
    stream_.ReadU16(offset);
    // Lines after the first continue the first one, so the whole sequence shows as one entry.
    if (info_) Target().AddInfo(tzxcallblock, {before + static_cast<int16_t>(offset) + 1}, k > 0);
  }
  return 0;
}

int TzxReader::SelectBlock() {
  uint8_t b[3];
  // The fixed part is a length word, which is not used, then the count byte; each selection is an
  // offset word and a string.
  if (int e = Fixed(b, 3)) return e;
  const int count = b[2];
  const int before = Target().MaxEntry();
  for (int k = 0; k < count; ++k) {
    uint8_t offset[2];
    if (int e = Fixed(offset, 2)) return e;
    std::string text;
    if (int e = ReadString(text)) return e;
    if (info_) Target().AddInfo(tzxselectionblock, {before + static_cast<int16_t>(PeekU16(offset)) + 1, text}, k > 0);
  }
  return 0;
}

int TzxReader::StopIf48K() {
  uint8_t b[4];
  if (int e = Fixed(b, 4)) return e;
  if (info_) Target().AddInfo(tzxstoptape48kblock, false);
  return 0;
}

int TzxReader::SignalLevel() {
  uint8_t b[5];
  if (int e = Fixed(b, 5)) return e;
  // Only levels 0 (low) and 1 (high) are valid.
  if (b[4] > 1) return kTzxBadSignalLevel;
  if (info_) Target().AddInfo(cswsetsignallevel, {b[4] ? "high" : "low"}, false);
  return 0;
}

int TzxReader::TextDescription() {
  std::string text;
  if (int e = ReadString(text)) return e;
  if (info_) Target().AddInfo(tzxtextblock, {text}, false);
  return 0;
}

int TzxReader::Message() {
  uint8_t time;
  // The display time byte comes before the text.
  if (int e = Fixed(&time, 1)) return e;
  std::string text;
  if (int e = ReadString(text)) return e;
  if (info_) Target().AddInfo(tzxmessageblock, {text, time}, false);
  return 0;
}

int TzxReader::ArchiveInfo() {
  // The length word is not used: some writers leave the count byte out of it.
  uint8_t b[3];
  if (int e = Fixed(b, 3)) return e;
  const int count = b[2];
  bool first = true;
  for (int k = 0; k < count; ++k) {
    uint8_t id;
    if (int e = Fixed(&id, 1)) return e;
    std::string text;
    if (int e = ReadString(text)) return e;
    // The line is added when info lines are shown or the list is wanted; only the first line
    // starts a new entry.
    if (info_ || infoList_) {
      Target().AddInfo(tzxarchiveblock, {ArchiveInfoName(id), text}, !first);
      first = false;
    }
    const std::string property = ArchiveInfoProperty(id);
    if (infoList_ && !property.empty()) {
      infoList_->push_back(property);
      // The value is stored with character code 1 appended, as the list expects.
      infoList_->push_back(text + '\x01');
    }
  }
  return 0;
}

int TzxReader::HardwareType() {
  uint8_t count;
  if (int e = Fixed(&count, 1)) return e;
  if (stream_.Remaining() < 3 * count) return kTzxUnexpectedEnd;
  const auto& types = HardwareTypes();
  // Before 1.20 the last type in the list counts as unknown and is shown in hex.
  const size_t typeCount = NewSet() ? types.size() : types.size() - 1;
  for (int k = 0; k < count; ++k) {
    uint8_t e[3];
    stream_.ReadExact(e, 3);
    if (!info_) continue;
    std::string typeName, idName;
    if (e[0] < typeCount) {
      typeName = types[e[0]].name;
      const auto& ids = types[e[0]].ids;
      // IDs added in 1.20 are shown in hex for older files. For example, type 0 ID 30 in a 1.13
      // file gives "(1e)".
      if (e[1] < ids.size() && (NewSet() || ids[e[1]].since < 120)) idName = ids[e[1]].name;
      else idName = HexName(e[1]);
    } else {
      typeName = HexName(e[0]);
      idName = HexName(e[1]);
    }
    // A relation byte above 3 is shown as an empty text.
    Target().AddInfo(tzxhardwareblock, {typeName, idName, e[2] < 4 ? kRelations[e[2]] : ""}, k > 0);
  }
  return 0;
}

int TzxReader::EmulationInfo() {
  uint8_t b[8];
  if (int e = Fixed(b, 8)) return e;
  if (!info_) return 0;
  // The flags word is followed by the screen refresh delay byte at 2 and the interrupt frequency
  // word at 3.
  const int flags = PeekU16(b);
  const std::string video = kVideoSync[(flags >> 3) & 3];
  TSpectrumFile& t = Target();
  t.AddInfo(rreginfo, {YesNo(flags & 1)}, false);
  t.AddInfo(ldirinfo, {YesNo(flags & 2)}, false);
  t.AddInfo(videosyncinfo, {video}, false);
  struct Field {
    const char* name;
    int bit;
  };
  constexpr Field kFields[] = {{"R register emulation", 0},     {"LDIR emulation", 1},    {"Hi-res color emulation", 2},
                               {"Video synchronisation", 3},    {"Fast loading at ROM loader", 5},
                               {"Border emulation", 6},         {"Screen refresh mode", 7},
                               {"Playing tape immediately", 8}, {"Autoload enabled", 9}};
  bool first = true;
  for (const Field& field : kFields) {
    // Bit 3 starts a two-bit field (bits 3-4), so its value is the video sync text rather than yes
    // or no.
    const std::string value = field.bit == 3 ? video : YesNo((flags >> field.bit) & 1);
    t.AddInfo(tzxemulationblock, {field.name, value}, !first);
    first = false;
  }
  t.AddInfo(tzxemulationblock, {"Screen refresh delay", std::to_string(b[2])}, true);
  t.AddInfo(tzxemulationblock, {"Interrupt frequency", std::to_string(PeekU16(b + 3))}, true);
  return 0;
}

// The contents of an old custom information block, read from its own bytes.
class ContentCursor {
 public:
  // The cursor holds a reference, so the buffer must outlive it. Every read fails rather than pass
  // the end, leaving the position unchanged. Since pos_ never exceeds the size, the subtractions
  // below cannot wrap.
  explicit ContentCursor(const TDataBuffer& bytes) : bytes_(bytes) {}
  bool Byte(uint8_t& v) {
    if (pos_ >= bytes_.size()) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool Word(uint16_t& v) {
    if (bytes_.size() - pos_ < 2) return false;
    v = PeekU16(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool String(std::string& text) {
    uint8_t length;
    if (!Byte(length) || bytes_.size() - pos_ < length) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
    pos_ += length;
    return true;
  }
  TDataPtr Rest() {
    auto rest = MakeBuffer(bytes_.data() + pos_, bytes_.size() - pos_);
    pos_ = bytes_.size();
    return rest;
  }
  bool Take(size_t count, TDataPtr& out) {
    if (bytes_.size() - pos_ < count) return false;
    out = MakeBuffer(bytes_.data() + pos_, count);
    pos_ += count;
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  const TDataBuffer& bytes_;
  size_t pos_ = 0;
};

int TzxReader::CustomInfo() {
  uint8_t b[20];
  if (int e = Fixed(b, 20)) return e;
  // The 16-byte identification is trimmed and upper-cased only for matching; a 32-bit content
  // length follows it.
  const std::string identification = UpperCase(Trim(std::string_view(reinterpret_cast<const char*>(b), 16)));
  const int64_t length = PeekU32(b + 16);
  if (stream_.Remaining() < length) return kTzxUnexpectedEnd;
  TSpectrumFile& t = Target();

  // These five identifications are decoded only before 1.20. From 1.20 on, every custom block is
  // kept as raw data.
  const bool known = !NewSet() && (identification == "POKES" || identification == "INSTRUCTIONS" ||
                                   identification == "SPECTRUM SCREEN" || identification == "SCRIVEL DOCUMENT" ||
                                   identification == "PICTURE");
  const bool alwaysShown = identification == "POKES" || identification == "SPECTRUM SCREEN";
  // Unknown blocks take this raw path. With info lines skipped, instructions and scrivel documents
  // also take it and are skipped, while pokes, screens and pictures are still decoded.
  if (!known || (!info_ && !alwaysShown && identification != "PICTURE")) {
    if (!info_) return SkipData(length);
    TDataPtr data;
    if (int e = ReadData(length, data)) return e;
    // The raw entry shows the identification with its original case.
    t.AddBlock(tzxcustominfoblock, {Trim(std::string_view(reinterpret_cast<const char*>(b), 16))}, std::move(data),
               length, -1, false);
    return 0;
  }
  TDataPtr raw;
  if (int e = ReadData(length, raw)) return e;
  ContentCursor c(*raw);

  // The layout is a title string and a trainer count; each trainer has a name string, a poke count
  // and 5-byte pokes (flags, address word, value, original). The content must be used up exactly.
  if (identification == "POKES") {
    std::string title;
    uint8_t trainers;
    if (!c.String(title) || !c.Byte(trainers)) return kTzxReadError;
    // The title line is added even when info lines are skipped.
    t.AddInfo(tzxpoketrainerlist, {title}, false);
    for (int n = 1; n <= trainers; ++n) {
      std::string name;
      uint8_t pokes;
      if (!c.String(name) || !c.Byte(pokes)) return kTzxReadError;
      if (info_) t.AddInfo(tzxtrainerblock, {n, name}, true);
      for (int k = 0; k < pokes; ++k) {
        uint8_t flags, value, original;
        uint16_t address;
        if (!c.Byte(flags) || !c.Word(address) || !c.Byte(value) || !c.Byte(original)) return kTzxReadError;
        if (!info_) continue;
        // Flag bit 4 shows the value as "?", bit 3 the bank (low 3 bits) and bit 5 the original
        // value.
        t.AddInfo(tzxpokeblock,
                  {address, (flags & 0x10) ? std::string("?") : std::to_string(value),
                   (flags & 0x08) ? std::string("?") : std::to_string(flags & 7),
                   (flags & 0x20) ? std::string("?") : std::to_string(original)},
                  true);
      }
    }
    return c.AtEnd() ? 0 : kTzxReadError;
  }
  if (identification == "INSTRUCTIONS") {
    t.AddBlock(tzxasciiblock, {}, std::move(raw), length, -1, false);
    return 0;
  }
  if (identification == "SPECTRUM SCREEN") {
    std::string text;
    uint8_t border;
    TDataPtr screen;
    // The content must be exactly a string, a border byte and 6912 screen bytes.
    if (!c.String(text) || !c.Byte(border) || !c.Take(6912, screen) || !c.AtEnd()) return kTzxReadError;
    t.AddBlock(tzxseparatescreensblock, {text.empty() ? "Loading Screen" : text, border}, std::move(screen), 6912, -1,
               false);
    return 0;
  }
  if (identification == "SCRIVEL DOCUMENT") {
    std::string text;
    if (!c.String(text)) return kTzxReadError;
    TDataPtr rest = c.Rest();
    const int64_t size = static_cast<int64_t>(rest->size());
    t.AddBlock(tzxscrivelblock, {text.empty() ? "Instructions" : text}, std::move(rest), size, -1, false);
    return 0;
  }
  // PICTURE
  uint8_t type;
  std::string text;
  if (!c.Byte(type)) return kTzxReadError;
  // The type byte indexes kPictureTypes, so only 0 to 2 are accepted.
  if (type > 2) return kTzxBadPictureType;
  if (!c.String(text)) return kTzxReadError;
  // Without info lines the picture is read and checked, but not added.
  if (!info_) return 0;
  TDataPtr rest = c.Rest();
  const int64_t size = static_cast<int64_t>(rest->size());
  t.AddBlock(tzxpictureblock, {text.empty() ? "Inlay Card" : text, kPictureTypes[type]}, std::move(rest), size, -1,
             false);
  return 0;
}

int TzxReader::Snapshot() {
  uint8_t b[4];
  if (int e = Fixed(b, 4)) return e;
  // A type byte (0 Z80, 1 SNA) comes before a 24-bit data length.
  const int64_t length = b[1] | (b[2] << 8) | (b[3] << 16);
  if (!info_) return SkipData(length);
  TDataPtr data;
  if (int e = ReadData(length, data)) return e;
  Target().AddBlock(tzxsnapshotblock, {b[0] == 0 ? "Z80" : b[0] == 1 ? "SNA" : "unknown"}, std::move(data), length,
                    -1, false);
  return 0;
}

int TzxReader::Glue() {
  uint8_t b[9];
  if (int e = Fixed(b, 9)) return e;
  // A glue block repeats the file signature after its ID byte 0x5A ('Z'), so the next 7 bytes must
  // match the rest of it; the two version bytes are ignored.
  if (std::memcmp(b, "XTape!\x1A", 7) != 0) return kTzxBadSignature;
  if (info_) Target().AddInfo(tzxskipblock, false);
  return 0;
}

}  // namespace

// Codes not listed give an empty message.
std::string TzxErrorMessage(int code) {
  switch (code) {
    case kTzxReadError: return "File read error!";
    case kTzxUnexpectedEnd: return "Unexpected end of file!";
    case kTzxNoData: return "Data block has no data!";
    case kTzxCswError: return "CSW reading/extracting error!";
    case kTzxUnknownCswCompression: return "Unknown CSW compression method!";
    case kTzxBadSignalLevel: return "Invalid signal level!";
    case kTzxBadSignature: return "Bad signature!";
    case kTzxBadPictureType: return "Invalid picture type!";
    case kTzxUnknownBlock: return "Unknown TZX block!";
    default: return {};
  }
}

std::string ArchiveInfoName(int id) {
  for (const ArchiveId& a : kArchiveIds)
    if (a.id == id) return a.name;
  // IDs missing from the table are shown in hex.
  return HexName(id);
}

std::string ArchiveInfoProperty(int id) {
  for (const ArchiveId& a : kArchiveIds)
    if (a.id == id) return a.property;
  return {};
}

int LoadTzxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, std::vector<std::string>* infoList,
                IProgress* progress, bool collapseGroups, bool showErrors, int64_t fileSize, bool skipInfo) {
  TzxReader reader(file, stream, infoList, collapseGroups, skipInfo);
  const int error = reader.Run(crcText, progress, fileSize);
  // Errors are reported with their message; entries read before the error stay in the file.
  if (error) file.ReportReaderError(error, TzxErrorMessage(error), showErrors);
  return error;
}

}  // namespace kv
