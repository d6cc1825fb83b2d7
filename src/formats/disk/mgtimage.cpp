#include "formats/disk/mgtimage.h"

#include <algorithm>
#include <set>

#include "model/BinaryArray.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// --- the directory entry

constexpr int kEntryType = 0;          // bits 0-4 file type, bit 6 protected, bit 7 hidden
constexpr int kEntryName = 1;          // 10 bytes
constexpr int kEntrySectorCount = 11;  // high byte first
constexpr int kEntryFirstTrack = 13;
constexpr int kEntryFirstSector = 14;
constexpr int kNameBytes = 10;
constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kProtectedBit = 0x40;
constexpr uint8_t kHiddenBit = 0x80;

// File-type information (entry offsets).
constexpr int kInfoOpentypeHigh = 210;  // opentype files: bits 16-23 of the length
constexpr int kInfoTapeHeader = 211;    // 9 bytes: the tape header that also starts the file's content
constexpr int kInfoTapeType = 211;
constexpr int kInfoLength = 212;
constexpr int kInfoCapacity = 213;  // UNIDOS subdirectory: capacity in units of 256 bytes
constexpr int kInfoStart = 214;
constexpr int kInfoParam2 = 216;     // program length; array name byte
constexpr int kInfoAutostart = 218;  // program line (FFFFh = none); code address (0 = none)
constexpr int kInfoIY = 220;
constexpr int kInfoIX = 222;
constexpr int kInfoDE2 = 224;
constexpr int kInfoBC2 = 226;
constexpr int kInfoHL2 = 228;
constexpr int kInfoF2 = 230;
constexpr int kInfoA2 = 231;
constexpr int kInfoDE = 232;
constexpr int kInfoBC = 234;
constexpr int kInfoHL = 236;
constexpr int kInfoI = 239;
constexpr int kInfoSP = 240;
constexpr int kInfoSamPages = 239;
constexpr int kInfoSamLength = 240;
constexpr int kTapeHeaderBytes = 9;

enum TMgtFileType : int {
  mftErased = 0,
  mftBasic = 1,
  mftNumArray = 2,
  mftStringArray = 3,
  mftCode = 4,
  mftSnapshot48 = 5,
  mftMicrodrive = 6,
  mftScreen = 7,
  mftSpecial = 8,
  mftSnapshot128 = 9,
  mftOpentype = 10,
  mftExecute = 11,
  mftSubdirectory = 12,
  mftCreate = 13,
  mftSamFirst = 16,
  mftSamLast = 20,
};

constexpr const char* kFileTypeNames[32] = {
    "Erased",
    "Basic",
    "Numeric array",
    "String array",
    "Code",
    "Snapshot 48k",
    "Microdrive file",
    "SCREEN$",
    "Special file",
    "Snapshot 128k",
    "Opentype file",
    "Execute file",
    "Subdirectory (UNIDOS)",
    "Create (UNIDOS)",
    "Reserved [14]",
    "Reserved [15]",
    "SAM Basic",
    "SAM Numeric array",
    "SAM String array",
    "SAM Code",
    "SAM SCREEN$",
    "Subdirectory (MASTERDOS)",
    "SAM Driver app",
    "SAM Driver boot",
    "EDOS Nomen",
    "EDOS System",
    "EDOS Overlay",
    "Reserved [27]",
    "EDOS HDos",
    "EDOS HDir",
    "EDOS HDisk",
    "EDOS HFree",
};

constexpr const char* kFormatNames[] = {"Unknown", "MGT (double-sided, 80 tracks)",
                                        "DSK/IMG (double-sided, 80 tracks)"};

// --- sizes

constexpr int kFileTypeId = 23;                                   // ".img" files show the ".mgt" file type lines too
constexpr int kDataBytesPerSector = TMGTimage::kSectorBytes - 2;  // the last two bytes link to the next sector
// The longest chain followed: a little more than the disk has sectors.
constexpr int kMaxChainSteps = 1606;
// A tape-type file holds its 9-byte header and at most 65535 bytes. The limit is
// checked on the content as read, sector padding included: 128 sectors (65280 bytes)
// pass, 129 do not, so the longest file shown has 65271 bytes.
constexpr size_t kMaxTapeTypeContent = 65535 + kTapeHeaderBytes;
constexpr size_t kSnapshot48Bytes = 49152;
constexpr size_t kSnapshot128Bytes = 1 + 8 * 16384;
constexpr size_t kPageBytes = 16384;
constexpr int kMemoryStart = 0x4000;
constexpr size_t kExtendedBlockBytes = 65536;

constexpr int kFileReadError = 6;

uint16_t EntryWord(const uint8_t* entry, int offset) {
  return static_cast<uint16_t>(entry[offset] | (entry[offset + 1] << 8));
}

// The size a content of length bytes takes when every sector holds 510 of them.
size_t SectorRounded(size_t length) {
  return (length + kDataBytesPerSector - 1) / kDataBytesPerSector * kDataBytesPerSector;
}

bool IsSamType(int type) { return type >= mftSamFirst && type <= mftSamLast; }

bool IsFileType(int type) { return (type >= mftBasic && type <= mftCreate) || IsSamType(type); }

// Sectors that a file's chain holds: the entry's count, or for a subdirectory its
// capacity in whole sectors.
int SectorCount(const uint8_t* entry, int type) {
  if (type == mftSubdirectory)
    return (entry[kInfoCapacity] * 256 + TMGTimage::kSectorBytes - 1) / TMGTimage::kSectorBytes;
  return (entry[kEntrySectorCount] << 8) | entry[kEntrySectorCount + 1];
}

// The index of a sector address in the disk's allocation order (side 0 tracks 0-79,
// then side 1), the same for both track orders; -1 off the disk.
int AllocationIndex(uint8_t trackByte, uint8_t sector) {
  const int side = trackByte >> 7;
  const int track = trackByte & 0x7F;
  if (track >= TMGTimage::kTracks || sector < 1 || sector > TMGTimage::kSectors) return -1;
  return (side * TMGTimage::kTracks + track) * TMGTimage::kSectors + sector - 1;
}

// The sector after an address in allocation order: a subdirectory's content runs on
// without links. Past the last track the address is off the disk (and reads as zeros).
void NextPhysicalSector(uint8_t& trackByte, uint8_t& sector) {
  if (++sector <= TMGTimage::kSectors) return;
  sector = 1;
  trackByte = trackByte == TMGTimage::kTracks - 1 ? 0x80 : static_cast<uint8_t>(trackByte + 1);
}

enum class TContentCheck { Good, Broken, NotShown, NotAFile };

// Checks a file's content against its entry and cuts it to the file's length.
TContentCheck CheckContent(const uint8_t* entry, int type, TDataBuffer& content, bool chainBroken) {
  bool good = !chainBroken;
  // The content must fill exactly the sectors that a file of its type takes; it is
  // then cut to the file's own length.
  auto fit = [&](size_t expected, size_t length) {
    if (content.size() == expected)
      content.resize(length);
    else
      good = false;
  };
  // The content starts with a 9-byte header; the rest is cut to length.
  auto dropHeaderAndCut = [&](size_t length) {
    content.erase(content.begin(), content.begin() + kTapeHeaderBytes);
    if (content.size() >= length)
      content.resize(length);
    else
      good = false;
  };
  switch (type) {
    case mftBasic:
    case mftNumArray:
    case mftStringArray:
    case mftCode:
    case mftScreen:
      if (content.size() > kMaxTapeTypeContent) return TContentCheck::NotAFile;
      if (content.size() < kTapeHeaderBytes ||
          !std::equal(content.begin(), content.begin() + kTapeHeaderBytes, entry + kInfoTapeHeader))
        return TContentCheck::NotShown;
      dropHeaderAndCut(EntryWord(entry, kInfoLength));
      break;
    case mftSnapshot48:
      fit(SectorRounded(kSnapshot48Bytes), kSnapshot48Bytes);
      break;
    case mftSnapshot128:
      fit(SectorRounded(kSnapshot128Bytes), kSnapshot128Bytes);
      break;
    case mftOpentype: {
      const size_t length = (static_cast<size_t>(entry[kInfoOpentypeHigh]) << 16) | EntryWord(entry, kInfoLength);
      fit(SectorRounded(length), length);
      break;
    }
    case mftExecute:
      fit(kDataBytesPerSector, kDataBytesPerSector);
      break;
    case mftSubdirectory: {
      const size_t size = static_cast<size_t>(SectorCount(entry, type)) * TMGTimage::kSectorBytes;
      fit(size, size);
      break;
    }
    case mftCreate: {
      const size_t length = EntryWord(entry, kInfoLength);
      fit(SectorRounded(length), length);
      break;
    }
    case mftMicrodrive:
    case mftSpecial:
      break;
    default:
      if (!IsSamType(type)) return TContentCheck::NotAFile;
      if (content.size() < kTapeHeaderBytes) return TContentCheck::NotShown;
      dropHeaderAndCut(static_cast<size_t>(entry[kInfoSamPages]) * kPageBytes + EntryWord(entry, kInfoSamLength));
      break;
  }
  return good ? TContentCheck::Good : TContentCheck::Broken;
}

// --- adding files to the file object

bool ArrayNameFits(uint8_t nameByte, uint8_t topBits) {
  const int letter = nameByte & 0x1F;
  return letter >= 1 && letter <= 26 && (nameByte & 0xC0) == topBits;
}

std::string ArrayName(uint8_t nameByte, const char* suffix) {
  return std::string(1, static_cast<char>((nameByte & 0x1F) | 0x60)) + suffix;
}

constexpr uint8_t kNumArrayBits = 0x80;
constexpr uint8_t kStringArrayBits = 0xC0;
constexpr int kTapeProgram = 0;
constexpr int kTapeNumArray = 1;
constexpr int kTapeStringArray = 2;
constexpr int kTapeCode = 3;
constexpr int kScreenStart = 16384;
constexpr int kScreenLength = 6912;
constexpr int kNoProgramAutostart = 0xFFFF;

// The header kind and values of a file; false when the file shows nothing at all
// (a snapshot, opentype or execute file whose content has the wrong size).
bool FileHeader(const TMGTFile& f, int& kind, TValues& values) {
  const std::string name = f.DisplayName();
  const std::string attr = f.AttributeText();
  const int tapeType = f.InfoByte(kInfoTapeType);
  const int length = f.InfoWord(kInfoLength);
  const int start = f.InfoWord(kInfoStart);
  const int param2 = f.InfoWord(kInfoParam2);
  const int autostart = f.InfoWord(kInfoAutostart);
  const uint8_t arrayByte = f.InfoByte(kInfoParam2);
  const size_t size = f.Content.size();

  switch (f.FileType) {
    case mftBasic:
      if (tapeType != kTapeProgram) break;
      if (autostart == kNoProgramAutostart) {
        kind = mgtprogramheader;
        values = {name, param2, std::max(0, length - param2), attr, start};
      } else {
        kind = mgtprogramlineheader;
        values = {name, autostart, param2, std::max(0, length - param2), attr, start};
      }
      return true;
    case mftNumArray:
      if (tapeType != kTapeNumArray || !ArrayNameFits(arrayByte, kNumArrayBits)) break;
      kind = mgtnumheader;
      values = {name, ArrayName(arrayByte, "()"), length, attr, start};
      return true;
    case mftStringArray:
      if (tapeType != kTapeStringArray || !ArrayNameFits(arrayByte, kStringArrayBits)) break;
      kind = mgtalphaheader;
      values = {name, ArrayName(arrayByte, "$()"), length, attr, start};
      return true;
    case mftCode:
    case mftScreen:
      if (tapeType != kTapeCode) break;
      if (start == kScreenStart && length == kScreenLength) {
        kind = autostart != 0 ? mgtscreensautostartheader : mgtscreensheader;
        values = {name, attr};
      } else {
        kind = autostart != 0 ? mgtbyteautostartheader : mgtbyteheader;
        values = {name, start, length, attr};
      }
      if (autostart != 0) values.emplace_back(autostart);
      return true;
    case mftMicrodrive:
    case mftSpecial:
      break;
    case mftSnapshot48:
    case mftSnapshot128:
      kind = f.FileType == mftSnapshot48 ? mgt48ksnapshotheader : mgt128ksnapshotheader;
      values = {name, attr};
      return size == (f.FileType == mftSnapshot48 ? kSnapshot48Bytes : kSnapshot128Bytes);
    case mftOpentype: {
      // The content was cut to the length exactly when its sectors fitted it.
      const size_t opentypeLength =
          (static_cast<size_t>(f.InfoByte(kInfoOpentypeHigh)) << 16) | f.InfoWord(kInfoLength);
      kind = mgtopentypeheader;
      values = {name, opentypeLength, attr};
      return size == opentypeLength;
    }
    case mftExecute:
      kind = mgtexecuteheader;
      values = {name, attr};
      return size == static_cast<size_t>(kDataBytesPerSector);
    case mftSubdirectory:
      kind = mgtunidossubdir;
      values = {name, f.InfoByte(kInfoCapacity), attr};
      return true;
    case mftCreate:
      kind = mgtcreateheader;
      values = {name, length, attr};
      return true;
    default:
      kind = mgtsamfile;
      values = {name, kFileTypeNames[f.FileType & kTypeMask],
                static_cast<int64_t>(f.InfoByte(kInfoSamPages)) * static_cast<int64_t>(kPageBytes) +
                    f.InfoWord(kInfoSamLength),
                attr};
      return true;
  }
  // A tape-type file whose header does not describe its kind, a microdrive file or a
  // special file: the header's fields as they are.
  kind = mgtcustomheader;
  values = {name, kFileTypeNames[f.FileType & kTypeMask], tapeType, length, start, param2, autostart, attr};
  return true;
}

void AddContentBlock(TSpectrumFile& file, const TMGTFile& f) {
  const bool good = f.Status == de_fileok;
  const size_t size = f.Content.size();
  const bool extended = size >= kExtendedBlockBytes;
  const int kind =
      good ? (extended ? extendeddatablock : standardblock) : (extended ? extendedfragmentblock : fragmentblock);
  file.AddDataBlock(kind, MakeBuffer(f.Content.data(), size), static_cast<int64_t>(size), -1, false);
}

// Register lines and memory blocks of a snapshot file (content of 49152 or 131073
// bytes). R (high byte), AF and PC were pushed onto the snapshot's stack; false (and
// nothing added) when a stacked word does not lie whole in 4000h-FFFFh.
bool AddSnapshot(TSpectrumFile& file, const TMGTFile& f) {
  const bool is128 = f.FileType == mftSnapshot128;
  const uint8_t* content = f.Content.data();
  const int port7ffd = is128 ? content[0] : 0;
  const int topPage = port7ffd & 7;
  auto page = [&](int n) { return content + 1 + static_cast<size_t>(n) * kPageBytes; };

  TDataPtr memory = MakeBuffer(kSnapshot48Bytes);
  if (is128) {
    const int pages[3] = {5, 2, topPage};
    for (int i = 0; i < 3; ++i) std::copy_n(page(pages[i]), kPageBytes, memory->data() + i * kPageBytes);
  } else {
    std::copy_n(content, kSnapshot48Bytes, memory->data());
  }

  int32_t sp = f.InfoWord(kInfoSP);
  uint16_t rWord = 0, af = 0, pc = 0;
  if (!ReadMemoryWord(memory->data(), sp, rWord) || !ReadMemoryWord(memory->data(), sp, af) ||
      !ReadMemoryWord(memory->data(), sp, pc))
    return false;

  const int i = f.InfoByte(kInfoI);
  const int f8 = af & 0xFF;
  // Both interrupt flip-flops are taken from bit 1 of the stacked F.
  const int iff = (f8 >> 1) & 1;
  const int im = (i == 0 || i == 0x3F) ? 1 : 2;
  file.AddRegisters(true, af >> 8, f8, f.InfoWord(kInfoBC), f.InfoWord(kInfoDE), f.InfoWord(kInfoHL),
                    f.InfoByte(kInfoA2), f.InfoByte(kInfoF2), f.InfoWord(kInfoBC2), f.InfoWord(kInfoDE2),
                    f.InfoWord(kInfoHL2), i, rWord >> 8, f.InfoWord(kInfoIX), f.InfoWord(kInfoIY), sp, pc, im, iff,
                    iff);
  if (is128) file.AddInfo(out7ffdinfo, {port7ffd}, true);

  file.AddDataBlock(standardblock, std::move(memory), static_cast<int64_t>(kSnapshot48Bytes), -1, false);
  file.SetBlockAddress(file.BlockCount() - 1, kMemoryStart);
  if (is128)
    for (int n = 0; n < 8; ++n)
      if (n != 2 && n != 5 && n != topPage) file.AddRamPage(n, MakeBuffer(page(n), kPageBytes));
  return true;
}

// Adds the files of a directory, and those of its subdirectories behind them.
class TMgtFileAdder {
 public:
  TMgtFileAdder(TSpectrumFile& file, TMGTimage& image) : file_(file), image_(image) {}

  void AddDirectory(Tcommondiskdirectory& directory, int depth, IProgress* progress) {
    if (progress) progress->SetMax(directory.Count());
    for (int i = 0; i < directory.Count(); ++i) {
      AddFile(static_cast<TMGTFile&>(*directory.File(i)), depth);
      if (progress) progress->SetPosition(i + 1);
    }
  }

 private:
  void AddFile(TMGTFile& f, int depth) {
    int kind = 0;
    TValues values;
    if (!FileHeader(f, kind, values)) return;
    const TDataBuffer record = f.HeaderRecord();
    file_.AddBlock(kind, values, MakeBuffer(record.data(), record.size()), static_cast<int64_t>(record.size()), -1,
                   false);
    if ((f.FileType == mftSnapshot48 || f.FileType == mftSnapshot128) && !AddSnapshot(file_, f)) return;
    AddContentBlock(file_, f);

    if (f.FileType != mftSubdirectory || f.Status != de_fileok) return;
    auto& subdirectory = static_cast<TMGTsubdirectory&>(f);
    // A subdirectory that holds itself (or one met before) is shown, not entered again.
    if (depth + 1 > TMGTimage::kMaxSubdirectoryDepth || image_.ReadAllowanceSpent() ||
        !entered_.insert(subdirectory.FirstAddress()).second)
      return;
    subdirectory.Directory().ReadDirectory();
    AddDirectory(subdirectory.Directory(), depth + 1, nullptr);
  }

  TSpectrumFile& file_;
  TMGTimage& image_;
  std::set<int> entered_;
};

}  // namespace

// --- TMGTFile

TMGTFile::TMGTFile(const uint8_t* entry, std::string path, TDataBuffer content, std::vector<int32_t> blocks,
                   Tcommondirentrystatus status)
    : Tcommondiskfile(std::move(content), false, std::move(blocks), status),
      FileType(entry[kEntryType] & kTypeMask),
      Protected((entry[kEntryType] & kProtectedBit) != 0),
      Hidden((entry[kEntryType] & kHiddenBit) != 0),
      Path(std::move(path)) {
  std::copy_n(entry + kEntryName, kNameBytes, Name.begin());
  std::copy_n(entry + kInfoOffset, kInfoBytes, Info.begin());
}

uint8_t TMGTFile::InfoByte(int entryOffset) const {
  const int i = entryOffset - kInfoOffset;
  return i >= 0 && i < kInfoBytes ? Info[static_cast<size_t>(i)] : 0;
}

uint16_t TMGTFile::InfoWord(int entryOffset) const {
  return static_cast<uint16_t>(InfoByte(entryOffset) | (InfoByte(entryOffset + 1) << 8));
}

std::string TMGTFile::DisplayName() const {
  const std::string name = TrimRight(std::string_view(reinterpret_cast<const char*>(Name.data()), Name.size()));
  return Path.empty() ? name : Path + "/" + name;
}

std::string TMGTFile::AttributeText() const { return std::string(Protected ? "R" : ".") + (Hidden ? "H" : "."); }

TDataBuffer TMGTFile::HeaderRecord() const {
  TDataBuffer record(Name.begin(), Name.end());
  record.push_back(static_cast<uint8_t>(FileType));
  record.push_back(Protected ? 1 : 0);
  record.push_back(Hidden ? 1 : 0);
  record.insert(record.end(), Info.begin(), Info.end());
  return record;
}

// --- TMGTsubdirectory and TMGTdirectory

TMGTsubdirectory::TMGTsubdirectory(TMGTimage& image, const uint8_t* entry, std::string path, TDataBuffer content,
                                   std::vector<int32_t> blocks, Tcommondirentrystatus status)
    : TMGTFile(entry, std::move(path), std::move(content), std::move(blocks), status),
      firstAddress_((entry[kEntryFirstTrack] << 8) | entry[kEntryFirstSector]) {
  directory_ = std::make_unique<TMGTdirectory>(image, Content, DisplayName());
}

int TMGTdirectory::ReadDirectory() {
  image_.ReadEntries(bytes_.data(), DirectorySlotCount(), path_, *this);
  return 0;
}

int TMGTdirectory::DirectorySize(int& units, int& unitSize) const {
  units = DirectorySlotCount();
  unitSize = TMGTimage::kEntryBytes;
  return units * unitSize;
}

// --- TMGTimage

int TMGTimage::LoadFromStream(TStream& stream) {
  Reset();
  if (stream.Remaining() < kImageBytes) return 4;
  TDataPtr bytes = stream.ReadBuffer(kImageBytes);
  if (!bytes) return kFileReadError;
  SetImageBytes(std::move(*bytes));
  return 0;
}

int TMGTimage::DirectorySize(int& units, int& unitSize) const {
  const int trackBytes = kSectors * kSectorBytes;
  if (layout_ == TMgtLayout::Img) {
    units = 1;
    unitSize = kReservedTracks * trackBytes;
  } else {
    units = kReservedTracks;
    unitSize = trackBytes;
  }
  return kDirectoryBytes;
}

int TMGTimage::AreaSize(int area) const {
  const int reserved = kReservedTracks * kSectors * kSectorBytes;
  switch (area) {
    case 0:
      return reserved;
    case 2:
      return kImageBytes - reserved;
    default:
      return 0;
  }
}

int TMGTimage::LinearSector(uint8_t trackByte, uint8_t sector) const {
  if (AllocationIndex(trackByte, sector) < 0) return -1;
  const int side = trackByte >> 7;
  const int track = trackByte & 0x7F;
  const int trackIndex = layout_ == TMgtLayout::Img ? side * kTracks + track : track * kSides + side;
  return trackIndex * kSectors + sector - 1;
}

int TMGTimage::ReadDirectory() {
  sectorReadsLeft_ = kSectorReadAllowance;
  TDataBuffer entries;
  entries.reserve(kDirectoryBytes);
  TDataBuffer bytes;
  for (int track = 0; track < kReservedTracks; ++track)
    for (int sector = 1; sector <= kSectors; ++sector) {
      if (!ReadSector(LinearSector(static_cast<uint8_t>(track), static_cast<uint8_t>(sector)), bytes))
        bytes.assign(kSectorBytes, 0);
      entries.insert(entries.end(), bytes.begin(), bytes.end());
    }
  ReadEntries(entries.data(), kDirectorySlots, std::string(), *this);
  return 0;
}

TMGTimage::TChain TMGTimage::ReadChain(const uint8_t* entry, int fileType, int sectorCount) {
  TChain chain;
  // A subdirectory's sectors carry no links: all 512 bytes are content.
  const bool unlinked = fileType == mftSubdirectory;
  const size_t kept = unlinked ? kSectorBytes : kDataBytesPerSector;
  TBinaryArray visited(0, kTotalSectors - 1);
  uint8_t track = entry[kEntryFirstTrack];
  uint8_t sector = entry[kEntryFirstSector];
  static const uint8_t kZeroSector[kSectorBytes] = {};
  chain.content.reserve(static_cast<size_t>(std::min(sectorCount, kMaxChainSteps)) * kept);
  for (int step = 0; step < sectorCount; ++step) {
    if (step == kMaxChainSteps) {
      chain.tooLong = true;
      break;
    }
    if (sectorReadsLeft_ <= 0) {
      chain.stopped = true;
      break;
    }
    --sectorReadsLeft_;
    // The directory tracks, addresses off the disk and sectors met before in this
    // chain read as zeros; zeros link nowhere, so the chain ends there.
    const int index = AllocationIndex(track, sector);
    const uint8_t* bytes = nullptr;
    if (index >= 0 && track >= kReservedTracks && !visited.GetBit(index)) {
      visited.SetBit(index, true);
      const int linear = LinearSector(track, sector);
      bytes = SectorData(linear);
      if (bytes) chain.sectors.push_back(linear);
    }
    if (!bytes) {
      bytes = kZeroSector;
      chain.broken = true;
    }
    chain.content.insert(chain.content.end(), bytes, bytes + kept);

    const uint8_t nextTrack = bytes[kSectorBytes - 2];
    const uint8_t nextSector = bytes[kSectorBytes - 1];
    if (unlinked) {
      if (nextTrack == 0xFF && nextSector == 0xFF) break;
      NextPhysicalSector(track, sector);
    } else {
      if (nextTrack == 0 && nextSector == 0) break;
      track = nextTrack;
      sector = nextSector;
    }
  }
  return chain;
}

void TMGTimage::ReadEntries(const uint8_t* entries, int slots, const std::string& path,
                            Tcommondiskdirectory& directory) {
  directory.ClearFiles();
  directory.SetSlotCount(slots, de_free);
  for (int slot = 0; slot < slots; ++slot) {
    const uint8_t* entry = entries + static_cast<size_t>(slot) * kEntryBytes;
    const int type = entry[kEntryType] & kTypeMask;
    if (type == mftErased) continue;
    const int sectorCount = SectorCount(entry, type);
    if (sectorCount == 0 || entry[kEntryFirstTrack] == 0 || entry[kEntryFirstSector] == 0) continue;
    if (!IsFileType(type)) {
      directory.SetSlotStatus(slot, de_reserved);
      continue;
    }

    TChain chain = ReadChain(entry, type, sectorCount);
    if (chain.stopped) return;
    if (chain.tooLong) {
      directory.SetSlotStatus(slot, de_reserved);
      continue;
    }
    const TContentCheck check = CheckContent(entry, type, chain.content, chain.broken);
    if (check == TContentCheck::NotAFile) {
      directory.SetSlotStatus(slot, de_reserved);
      continue;
    }
    const Tcommondirentrystatus status = check == TContentCheck::Good ? de_fileok : de_filebroken;
    directory.SetSlotStatus(slot, status);
    // A tape-type file whose content does not start with its own header is not shown.
    if (check == TContentCheck::NotShown) continue;
    if (type == mftSubdirectory)
      directory.Add(std::make_unique<TMGTsubdirectory>(*this, entry, path, std::move(chain.content),
                                                       std::move(chain.sectors), status));
    else
      directory.Add(
          std::make_unique<TMGTFile>(entry, path, std::move(chain.content), std::move(chain.sectors), status));
  }
}

// --- the reader

int ReadMgtFile(TMgtLayout layout, TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                int64_t fileSize, IProgress* progress) {
  int code = 0;
  try {
    file.SetDiskImage(nullptr);
    auto owned = std::make_unique<TMGTimage>(layout);
    TMGTimage& image = *owned;
    file.SetDiskImage(std::move(owned));
    code = image.LoadFromStream(stream);
    if (code == 0) {
      file.AddFileTypeInfo(kFileTypeId, crcText, true, fileSize);
      const int layoutIndex = static_cast<int>(layout);
      const char* formatName = layoutIndex >= 1 && layoutIndex <= 2 ? kFormatNames[layoutIndex] : kFormatNames[0];
      int units = 0, unitSize = 0;
      const int directoryBytes = image.DirectorySize(units, unitSize);
      file.AddDiskFormatInfo(formatName, image.Sides(), image.TracksPerSide(), image.SectorsPerTrack(),
                             image.SectorSize(), image.BlockSize(), image.TotalBlocks(), image.AreaSize(0),
                             image.ReservedTracks(), directoryBytes, image.DirectorySlotCount());
      image.ReadDirectory();
      TMgtFileAdder(file, image).AddDirectory(image, 0, progress);
    }
  } catch (...) {
    code = kFileReadError;
  }
  if (code != 0) {
    file.SetDiskImage(nullptr);
    file.ReportReaderError(code, DiskMessage(code), showErrors);
  }
  return code;
}

}  // namespace kv
