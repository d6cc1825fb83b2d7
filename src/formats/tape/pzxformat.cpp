#include "formats/tape/pzxformat.h"

#include <algorithm>

#include "formats/tape/tapformat.h"
#include "model/BlockFormat.h"
#include "model/BlockKinds.h"
#include "model/TextFields.h"

namespace kv {

namespace {

// One block of the file: its four-character tag and its body.
struct TPzxBlock {
  std::string Tag;
  TDataPtr Body;
};

// A DATA block taken apart. The data bytes stay in the block body: Data points
// into it, so nothing is allocated from the stored bit count.
struct TPzxData {
  uint32_t Bits = 0;  // low 31 bits of the bit count word
  bool InitialHigh = false;
  uint16_t Tail = 0;
  std::vector<uint16_t> Zero;  // pulse durations of a zero bit
  std::vector<uint16_t> One;   // pulse durations of a one bit
  const uint8_t* Data = nullptr;
  size_t Length = 0;
  int UsedBits = 8;  // bits used in the last byte
};

constexpr uint32_t kLevelBit = 0x80000000u;
constexpr uint32_t kLow31 = 0x7FFFFFFFu;
constexpr int kTStatesPerMs = 3500;

// The T-state durations of the Spectrum ROM loader signal.
constexpr uint32_t kRomPilot = 2168;
constexpr uint32_t kRomSync1 = 667;
constexpr uint32_t kRomSync2 = 735;
constexpr uint16_t kRomZero = 855;
constexpr uint16_t kRomOne = 1710;
constexpr uint32_t kRomMinPilot = 3000;
constexpr uint32_t kRomMaxPilot = 9000;
// A turbo loader's pilot tone has at least this many pulses.
constexpr uint32_t kTurboMinPilot = 256;
// Pulse items of this count or more are shown as a pure tone of their own, and a
// line of single pulses holds fewer than kPulsesPerLine pulses.
constexpr uint32_t kPureToneCount = 255;
constexpr uint32_t kPulsesPerLine = 256;

const char* LevelText(bool high) { return high ? "high" : "low"; }

// The PZXT texts that are shown as archive lines, and the game property that each
// one fills in the archive information list (empty: none).
struct TArchiveName {
  const char* Name;
  const char* Property;
};
constexpr TArchiveName kArchiveNames[] = {
    {"Title", "Game Name"}, {"Publisher", "Publisher"}, {"Software house", ""}, {"Author", "Author(s)"},
    {"Year", "Year"},       {"Language", "Language"},   {"Type", "Genre"},       {"Price", ""},
    {"Protection", "Loader"}, {"Loader", "Loader"},     {"Origin", ""},          {"Comment", ""},
};

const TArchiveName* FindArchiveName(std::string_view name) {
  for (const TArchiveName& entry : kArchiveNames)
    if (SameText(entry.Name, name)) return &entry;
  return nullptr;
}

// Reads the block list until fewer than 8 bytes remain. False when a body runs past
// the end of the file or cannot be read.
bool ReadBlocks(TStream& stream, std::vector<TPzxBlock>& blocks) {
  while (stream.Remaining() >= 8) {
    char tag[4];
    uint32_t length;
    if (!stream.ReadExact(tag, sizeof tag) || !stream.ReadU32(length)) return false;
    if (static_cast<int64_t>(length) > stream.Remaining()) return false;
    TDataPtr body = stream.ReadBuffer(length);
    if (!body) return false;
    blocks.push_back({std::string(tag, sizeof tag), std::move(body)});
  }
  return true;
}

// Parses a PULS body into (duration, count) items; false for a word missing at the end.
bool ParsePulses(const TDataBuffer& body, std::vector<TPulseItem>& items) {
  items.clear();
  size_t pos = 0;
  auto word = [&](uint32_t& value) {
    if (body.size() - pos < 2) return false;
    value = PeekU16(body.data() + pos);
    pos += 2;
    return true;
  };
  while (pos < body.size()) {
    TPulseItem item;
    uint32_t w;
    if (!word(w)) return false;
    if (w > 0x8000) {
      item.Count = w & 0x7FFF;
      if (!word(w)) return false;
    }
    if (w > 0x7FFF) {
      uint32_t low;
      if (!word(low)) return false;
      w = ((w & 0x7FFF) << 16) | low;
    }
    item.Duration = w;
    items.push_back(item);
  }
  return true;
}

// Parses a DATA body; false when the header is cut short or the number of data
// bytes does not agree with the bit count.
bool ParseData(const TDataBuffer& body, TPzxData& d) {
  if (body.size() < 8) return false;
  const uint8_t* p = body.data();
  const uint32_t countWord = PeekU32(p);
  d.Bits = countWord & kLow31;
  d.InitialHigh = (countWord & kLevelBit) != 0;
  d.Tail = PeekU16(p + 4);
  const size_t p0 = p[6];
  const size_t p1 = p[7];
  const size_t header = 8 + 2 * (p0 + p1);
  if (body.size() < header) return false;
  d.Zero.clear();
  d.One.clear();
  for (size_t k = 0; k < p0; ++k) d.Zero.push_back(PeekU16(p + 8 + 2 * k));
  for (size_t k = 0; k < p1; ++k) d.One.push_back(PeekU16(p + 8 + 2 * (p0 + k)));
  const uint64_t bytes = d.Bits / 8 + ((d.Bits & 7) ? 1 : 0);
  if (body.size() - header != bytes) return false;
  d.Data = p + header;
  d.Length = static_cast<size_t>(bytes);
  d.UsedBits = (d.Bits & 7) ? static_cast<int>(d.Bits & 7) : 8;
  return true;
}

bool TwoEqualPulses(const std::vector<uint16_t>& pulses) { return pulses.size() == 2 && pulses[0] == pulses[1]; }

std::string DurationsText(const std::vector<uint16_t>& pulses, size_t padTo = 0) {
  std::string text;
  for (size_t k = 0; k < std::max(pulses.size(), padTo); ++k) {
    if (k) text += ", ";
    text += k < pulses.size() ? std::to_string(pulses[k]) : "0";
  }
  return text;
}

// The timing of a recognised loader signal.
struct TLeader {
  uint32_t Pilot = 0;
  uint32_t PilotCount = 0;
  uint32_t Sync1 = 0;
  uint32_t Sync2 = 0;
};

// The items of a pilot tone and two sync pulses, after an optional item of
// duration 0 (which only sets the signal level).
bool SplitLeader(const std::vector<TPulseItem>& all, TLeader& leader) {
  const size_t first = (!all.empty() && all[0].Duration == 0) ? 1 : 0;
  const size_t n = all.size() - first;
  if (n == 2 && all[first + 1].Count == 2) {
    leader.Sync1 = leader.Sync2 = all[first + 1].Duration;
  } else if (n == 3 && all[first + 1].Count == 1 && all[first + 2].Count == 1) {
    leader.Sync1 = all[first + 1].Duration;
    leader.Sync2 = all[first + 2].Duration;
  } else {
    return false;
  }
  leader.Pilot = all[first].Duration;
  leader.PilotCount = all[first].Count;
  return true;
}

bool IsRomSignal(const std::vector<TPulseItem>& pulses, const TPzxData& d) {
  // The ROM's two sync pulses differ, so only the form with two one-pulse sync
  // items can match here.
  TLeader l;
  if (!SplitLeader(pulses, l)) return false;
  return l.Pilot == kRomPilot && l.PilotCount >= kRomMinPilot && l.PilotCount <= kRomMaxPilot &&
         l.Sync1 == kRomSync1 && l.Sync2 == kRomSync2 && d.Zero == std::vector<uint16_t>{kRomZero, kRomZero} &&
         d.One == std::vector<uint16_t>{kRomOne, kRomOne} && d.UsedBits == 8;
}

bool IsTurboSignal(const std::vector<TPulseItem>& pulses, const TPzxData& d, TLeader& leader) {
  return SplitLeader(pulses, leader) && leader.PilotCount >= kTurboMinPilot && TwoEqualPulses(d.Zero) &&
         TwoEqualPulses(d.One);
}

class TPzxLoader {
 public:
  TPzxLoader(bool interpret, TSpectrumFile& file, std::vector<std::string>* infoList, bool skipInfo)
      : interpret_(interpret), info_(!skipInfo), file_(file), infoList_(infoList) {}

  int Run(std::vector<TPzxBlock>& blocks, IProgress* progress) {
    blocks_ = &blocks;
    if (progress) progress->SetMax(static_cast<int64_t>(blocks.size()));
    for (next_ = 0; next_ < blocks.size();) {
      TPzxBlock& block = blocks[next_++];
      const int error = Process(block);
      if (error) return error;
      if (progress) progress->SetPosition(static_cast<int64_t>(next_));
    }
    return 0;
  }

 private:
  int Process(TPzxBlock& block) {
    const TDataBuffer& body = *block.Body;
    if (block.Tag == "PZXT") return Header(body);
    if (block.Tag == "PULS") return Pulses(body);
    if (block.Tag == "DATA") return DataOnItsOwn(body);
    if (block.Tag == "PAUS") return PauseOnItsOwn(body);
    if (block.Tag == "STOP") {
      if (!info_) return 0;
      if (body.size() != 2) return kPzxBadStop;
      file_.AddInfo(PeekU16(body.data()) != 0 ? tzxstoptape48kblock : tzxstopblock, {}, false);
      return 0;
    }
    if (block.Tag == "BRWS") {
      if (info_) file_.AddInfo(browsepoint, {TextOf(body)}, false);
      return 0;
    }
    const int64_t length = static_cast<int64_t>(body.size());
    file_.AddBlock(tzxcustominfoblock, {Trim(block.Tag)}, std::move(block.Body), length, -1, false);
    return 0;
  }

  // A text body, up to its first character 0 when it has one.
  static std::string TextOf(const TDataBuffer& body) {
    return std::string(body.begin(), std::find(body.begin(), body.end(), uint8_t{0}));
  }

  int Header(const TDataBuffer& body) {
    if (body.size() < 2) return kPzxMissingVersion;
    if (body[0] * 100 + body[1] > 100) return kPzxUnsupportedVersion;
    if (body.size() == 2 || (!info_ && !infoList_)) return 0;
    const std::vector<std::string> fields =
        SplitText(std::string_view(reinterpret_cast<const char*>(body.data()) + 2, body.size() - 2), '\0');
    if (fields.empty()) return 0;
    bool first = true;
    auto archiveLine = [&](std::string_view name, const std::string& value) {
      const TArchiveName* known = FindArchiveName(name);
      if (!known) return;
      file_.AddInfo(tzxarchiveblock, {known->Name, value}, !first);
      first = false;
      if (infoList_ && *known->Property) {
        infoList_->push_back(known->Property);
        infoList_->push_back(value + '\x01');
      }
    };
    archiveLine("Title", fields[0]);
    // A name whose value is missing at the end counts as an empty value.
    for (size_t k = 1; k < fields.size(); k += 2)
      archiveLine(fields[k], k + 1 < fields.size() ? fields[k + 1] : std::string());
    return 0;
  }

  // The PAUS block right after the current one, taken for the pause of the block
  // before it; -1 when there is none.
  int TakeFollowingPause(bool consume) {
    if (next_ >= blocks_->size()) return -1;
    const TPzxBlock& block = (*blocks_)[next_];
    if (block.Tag != "PAUS" || block.Body->size() != 4) return -1;
    if (consume) ++next_;
    return static_cast<int>((PeekU32(block.Body->data()) & kLow31) / kTStatesPerMs);
  }

  int PauseOnItsOwn(const TDataBuffer& body) {
    if (body.size() != 4) return kPzxBadPause;
    if (!info_) return 0;
    const uint32_t value = PeekU32(body.data());
    const int ms = static_cast<int>((value & kLow31) / kTStatesPerMs);
    if (interpret_)
      file_.AddInfo(tzxpauseblock, {ms}, false);
    else
      file_.AddInfo(pzxpauseblock, {ms, LevelText(value & kLevelBit)}, false);
    return 0;
  }

  int Pulses(const TDataBuffer& body) {
    std::vector<TPulseItem> items;
    if (!ParsePulses(body, items)) return kPzxBadPulses;
    if (interpret_ && next_ < blocks_->size() && (*blocks_)[next_].Tag == "DATA") {
      TPzxData d;
      if (!ParseData(*(*blocks_)[next_].Body, d)) return kPzxBadDataHeader;
      TLeader leader;
      if (IsRomSignal(items, d)) {
        ++next_;
        AddTape(d, TakeFollowingPause(true));
        return 0;
      }
      if (IsTurboSignal(items, d, leader)) {
        ++next_;
        const int pause = TakeFollowingPause(true);
        AddTape(d, pause);
        if (info_)
          file_.AddInfo(tzxturbodata,
                        {leader.Pilot, leader.Sync1, leader.Sync2, d.Zero[0], d.One[0], leader.PilotCount, d.UsedBits},
                        pause, true);
        return 0;
      }
    }
    if (info_) PulseLines(items);
    return 0;
  }

  void PulseLines(const std::vector<TPulseItem>& items) {
    if (!interpret_) {
      if (!items.empty()) file_.AddInfo(tzxgenericpulses, {PulseItemsText(items)}, false);
      return;
    }
    std::vector<TPulseItem> gathered;
    uint32_t gatheredPulses = 0;
    auto flush = [&] {
      if (gathered.empty()) return;
      file_.AddInfo(tzxgenericpulses, {PulseItemsText(gathered)}, false);
      gathered.clear();
      gatheredPulses = 0;
    };
    for (const TPulseItem& item : items) {
      if (item.Count >= kPureToneCount) {
        flush();
        file_.AddInfo(tzxpuretone, {item.Count, item.Duration}, false);
        continue;
      }
      if (gatheredPulses + item.Count >= kPulsesPerLine) flush();
      gathered.push_back(item);
      gatheredPulses += item.Count;
    }
    flush();
  }

  // The data bytes as a tape block: the first byte is the flag, the last the checksum.
  void AddTape(const TPzxData& d, int pause) {
    if (d.Length < 2) {
      // Too short for flag and checksum: the bytes as they are.
      file_.AddDataBlock(fragmentblock, d.Length ? MakeBuffer(d.Data, d.Length) : nullptr,
                         static_cast<int64_t>(d.Length), pause, false);
      return;
    }
    const uint8_t flag = d.Data[0];
    const uint8_t checksum = d.Data[d.Length - 1];
    const size_t length = d.Length - 2;
    const bool parityOK = (XorChecksum(d.Data + 1, length) ^ flag) == checksum;
    AddTapeBlock(file_, flag, MakeBuffer(d.Data + 1, length), static_cast<int>(length), checksum, parityOK, pause);
  }

  int DataOnItsOwn(const TDataBuffer& body) {
    TPzxData d;
    if (!ParseData(body, d)) return kPzxBadDataHeader;
    const int64_t length = static_cast<int64_t>(d.Length);
    if (!interpret_) {
      file_.AddBlock(pzxdatablock,
                     {d.UsedBits, d.Tail, DurationsText(d.Zero), DurationsText(d.One), LevelText(d.InitialHigh)},
                     MakeBuffer(d.Data, d.Length), length, -1, false);
      return 0;
    }
    if (TwoEqualPulses(d.Zero) && TwoEqualPulses(d.One)) {
      AddTape(d, TakeFollowingPause(true));
      if (info_) file_.AddInfo(tzxpuredata, {d.Zero[0], d.One[0], d.UsedBits}, true);
      return 0;
    }
    if (d.Zero.size() == 2 && d.One.size() == 2 && d.Zero[1] == 0 && d.One[0] == 0 && d.Zero[0] == d.One[1]) {
      file_.AddBlock(tzxdirectrecording, {d.Zero[0], d.UsedBits}, MakeBuffer(d.Data, d.Length), length,
                     TakeFollowingPause(true), false);
      return 0;
    }
    // Any other bit encoding: a generalized data block with two symbols. The pause
    // block after it is shown on its own as well.
    const int pause = TakeFollowingPause(false);
    const size_t maxPulses = std::max(d.Zero.size(), d.One.size());
    const int64_t totalBits = (length - 1) * 8 + d.UsedBits;
    file_.AddInfo(tzxgeneralizeddata, {totalBits, maxPulses, totalBits, 1}, pause, true);
    file_.AddInfo(tzxdatasymbols, {0, "Opposite as current", DurationsText(d.Zero, maxPulses)}, true);
    file_.AddInfo(tzxdatasymbols, {1, "Opposite as current", DurationsText(d.One, maxPulses)}, true);
    file_.AddDataBlock(tzxdatastream, MakeBuffer(d.Data, d.Length), length, -1, true);
    return 0;
  }

  const bool interpret_;
  const bool info_;  // lines that only describe the signal are wanted
  TSpectrumFile& file_;
  std::vector<std::string>* infoList_;
  std::vector<TPzxBlock>* blocks_ = nullptr;
  size_t next_ = 0;  // the block after the one being processed
};

}  // namespace

std::string PzxErrorMessage(int code) {
  switch (code) {
    case kPzxMissingVersion: return "Missing version number in PZXT header!";
    case kPzxUnsupportedVersion: return "Unsupported PZX version!";
    case kPzxBadPause: return "Bad pause block!";
    case kPzxBadStop: return "Bad stop block!";
    case kPzxBadPulses: return "Bad pulse block!";
    case kPzxInternalError: return "Internal error!";
    case kPzxBadDataHeader: return "Bad data header!";
    default: return {};
  }
}

int LoadPzxFile(bool interpret, TSpectrumFile& file, TStream& stream, std::vector<std::string>* infoList,
                IProgress* progress, bool showErrors, int64_t fileSize, const std::string& crcText, bool skipInfo) {
  file.AddFileTypeInfo(3, crcText, true, fileSize);
  std::vector<TPzxBlock> blocks;
  int error = ReadBlocks(stream, blocks) ? 0 : kPzxInternalError;
  if (!error) error = TPzxLoader(interpret, file, infoList, skipInfo).Run(blocks, progress);
  if (error) file.ReportReaderError(error, PzxErrorMessage(error), showErrors);
  return error;
}

}  // namespace kv
