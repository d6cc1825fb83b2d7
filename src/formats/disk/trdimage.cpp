/*
 * Reads TR-DOS disks (.trd), SCL archives and single Hobeta files into a TSpectrumFile, adding a
 * header block and a data block for each file found. For .trd, TTRDimage loads the bytes, accepts
 * them only when the system sector's disk type byte is 22-25, reads the catalogue into files with
 * their sector lists, and JoinSplitFiles then merges complete sets of '#' parts; ReadTrdFile must
 * call these in that order before it adds the blocks. The SCL and Hobeta readers build the same
 * 13-byte header records from their own entries and use no image. Every path goes through
 * CheckTrdosContent, which decides ok or broken, takes the autostart word from behind BASIC and
 * data content and trims the content, and then through AddTrdosFile. Failures go through Fail as
 * codes of the shared disk message list.
 */
#include "formats/disk/trdimage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include "formats/tape/tapformat.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// --- file types and result codes

constexpr int kTrdFileType = 21;
constexpr int kSclFileType = 22;
constexpr char kHobetaTypeText[] = "Hobeta TR-DOS file";

// Codes of the shared disk message list that Fail reports through DiskMessage; readers return 0 on
// success.
constexpr int kErrNoFormat = 3;
constexpr int kErrImageSize = 4;
constexpr int kErrDirectorySize = 5;
constexpr int kErrRead = 6;
constexpr int kErrFileBody = 24;
constexpr int kErrFileInfo = 25;
constexpr int kErrEndOfFile = 26;
constexpr int kErrSignature = 27;

// --- layout of catalogue entries and header records

constexpr size_t kNameBytes = 8;
constexpr size_t kTypeAt = 8;
constexpr size_t kStartAt = 9;   // BASIC: program + variables; code: address; '#': byte 9 is the part
constexpr size_t kLengthAt = 11;
// Offset 13 is the autostart word in a header record but the sector count in a catalogue entry;
// RecordFromEntry copies only bytes 0-12, so a record's autostart word is 0 until
// CheckTrdosContent fills it.
constexpr size_t kAutostartAt = 13;  // header record only
constexpr size_t kSectorCountAt = 13;  // catalogue and SCL entries
constexpr size_t kFirstSectorAt = 14;  // catalogue entry
constexpr size_t kFirstTrackAt = 15;   // catalogue entry
constexpr size_t kRecordFromEntry = 13;  // name, type, start and length are copied

// The first name byte of a catalogue entry: 0 ends the catalogue, 1 marks a deleted file.
constexpr uint8_t kEndOfCatalogue = 0;
constexpr uint8_t kDeletedFile = 1;
constexpr uint8_t kSplitPart = '#';

constexpr int kSectorBytes = TTRDimage::kSectorBytes;
constexpr int kTrackBytes = TTRDimage::kSectorsPerTrack * kSectorBytes;  // 4096
constexpr int kSystemSectorEnd = TTRDimage::kSystemSectorOffset + kSectorBytes;  // 2304
// Offsets inside the system sector: the disk type byte and the 8-byte volume label.
constexpr size_t kDiskTypeAt = 227;
constexpr size_t kLabelAt = 245;
constexpr size_t kLabelBytes = 8;
constexpr int kFirstDiskType = 22;  // 22-25: the four TR-DOS formats

// A catalogue entry addresses at most track 255, sector 255 and 255 sectors on from
// there; bytes past that can never belong to a file, so they are not loaded.
constexpr int64_t kAddressableBytes = (255 * 16 + 255 + 255) * static_cast<int64_t>(kSectorBytes);

// The marker that TR-DOS writes behind a BASIC program or a data array, followed by
// the autostart word.
constexpr uint8_t kAutostartMarker[2] = {0x80, 0xAA};
// The two marker bytes plus the two-byte autostart word.
constexpr int kMarkerBytes = 4;

// A file that reaches 64K or more gets the extended data kinds.
constexpr int64_t kExtendedDataSize = 65536;
// A joined split file of at least this length shows "Connected" as its extent.
constexpr int kConnectedLength = 4097;

// An SCL file starts with these 8 signature bytes and a count byte, then count entries of 14
// bytes, then the bodies.
constexpr char kSclSignature[] = "SINCLAIR";
constexpr size_t kSclSignatureBytes = 8;
constexpr size_t kSclEntryBytes = 14;

// Hobeta header: bytes 0-12 as a catalogue entry, byte 13 zero, byte 14 the sector count, bytes
// 15-16 a checksum over bytes 0-14.
constexpr size_t kHobetaHeaderBytes = 17;
constexpr size_t kHobetaZeroAt = 13;
constexpr size_t kHobetaSectorsAt = 14;
constexpr size_t kHobetaChecksumAt = 15;
constexpr size_t kHobetaChecksummed = 15;


// Indexed by DiskFormatIndex: 0 for an unknown type byte, 1-4 for type bytes 22-25.
constexpr const char* kFormatNames[] = {
    "Unknown",
    "TR-DOS (double-sided, 80 tracks)",
    "TR-DOS (double-sided, 40 tracks)",
    "TR-DOS (single-sided, 80 tracks)",
    "TR-DOS (single-sided, 40 tracks)",
};

// The TR-DOS header kinds in the order that ClassifyStandardHeader expects.
constexpr THeaderKinds kTrdHeaderKinds = {trdprogramheader, trdprogramlineheader, trdnumheader,
                                          trdalphaheader,   trdbyteheader,        trdscreensheader};

// Rounds up to whole sectors: 0 bytes need 0 sectors, exactly one sector's bytes need 1, one byte
// more needs 2.
int64_t SectorsFor(int64_t bytes) { return bytes / kSectorBytes + (bytes % kSectorBytes != 0 ? 1 : 0); }

int Word(const TTrdHeaderRecord& h, size_t at) { return PeekU16(&h[at]); }

// Stores the low byte first; bits above 16 are dropped.
void PutWord(TTrdHeaderRecord& h, size_t at, uint32_t value) {
  h[at] = static_cast<uint8_t>(value);
  h[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A header record from the first 13 bytes of a catalogue, SCL or Hobeta entry;
// the autostart word starts at 0.
TTrdHeaderRecord RecordFromEntry(const uint8_t* entry) {
  // Value-initialised, so bytes 13 onward stay zero.
  TTrdHeaderRecord h{};
  std::memcpy(h.data(), entry, kRecordFromEntry);
  return h;
}

// The name for display: the 8 name bytes without trailing spaces.
std::string DisplayName(const TTrdHeaderRecord& h) {
  std::string name(reinterpret_cast<const char*>(h.data()), kNameBytes);
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the name
  // becomes empty.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// The type letter of a custom header: quoted when it is '#', a digit or an upper-case
// letter, else '#' and its code.
std::string CustomTypeText(uint8_t type) {
  // For example 'X' gives "X" in quotes, while 'a' (97) gives "#97".
  const bool plain = type == '#' || (type >= '0' && type <= '9') || (type >= 'A' && type <= 'Z');
  return plain ? std::string("\"") + static_cast<char>(type) + "\"" : "#" + std::to_string(type);
}

// Chooses the display kind and values from the type byte: '#' split parts, 'B' programs, 'C' code
// and 'D' arrays through ClassifyStandardHeader, and anything else as a custom header.
void HeaderKindAndValues(const TTrdHeaderRecord& h, int& kind, TValues& values) {
  const std::string name = DisplayName(h);
  const uint8_t type = h[kTypeAt];
  const int start = Word(h, kStartAt);
  const int length = Word(h, kLengthAt);
  const int autostart = Word(h, kAutostartAt);

  if (type == kSplitPart) {
    // A joined split file has start word 0 and its length spread over the length and autostart
    // words; the size shown is autostart low byte * 65536 + length, so a 70000-byte file (length
    // 4464, autostart 1) shows 70000.
    const bool connected = h[kStartAt] == 0 && h[kStartAt + 1] == 0 && length >= kConnectedLength;
    kind = trdprintheader;
    values = {name, connected ? std::string("Connected") : std::to_string(h[kStartAt]),
              h[kAutostartAt] * 65536 + length};
    return;
  }
  if (type == 'B') {
    // Any autostart word but 0 is a line number here (the word comes from behind the program).
    const int vars = std::max(0, start - length);
    if (autostart != 0) {
      kind = trdprogramlineheader;
      values = {name, autostart, length, vars};
    } else {
      kind = trdprogramheader;
      values = {name, length, vars};
    }
    return;
  }

  TStandardHeader header;
  header.Name = name;
  header.DataLength = length;
  header.Start = start;
  bool standard = false;
  if (type == 'C') {
    // Types follow the Spectrum tape header: 3 code, 1 number array, 2 character array.
    header.Type = 3;
    standard = true;
  } else if (type == 'D') {
    // The array's name byte is the high byte of the autostart word: 80h-BFh numbers,
    // C0h and up characters, with a letter a-z in its low five bits.
    const uint8_t arrayByte = h[kAutostartAt + 1];
    const int letter = arrayByte & 0x1F;
    // For example 0xC3 has letter 3 and is at least 0xC0, so a character array; 0x81 is a number
    // array; 0x80 (letter 0) or a byte below 0x80 falls through to a custom header.
    if (letter >= 1 && letter <= 26 && arrayByte >= 0x80) {
      header.Type = arrayByte >= 0xC0 ? 2 : 1;
      header.ArrayByte = arrayByte;
      standard = true;
    }
  }
  // When ClassifyStandardHeader returns false, the header is shown as custom below.
  if (standard && ClassifyStandardHeader(header, kTrdHeaderKinds, kind, values)) return;

  kind = trdcustomheader;
  values = {name, CustomTypeText(type), length, start, autostart != 0 ? std::to_string(autostart) : "none"};
}

// 65536 bytes and more use the extended kinds; good says whether the content passed
// CheckTrdosContent.
int DataKind(bool good, size_t size) {
  const bool extended = static_cast<int64_t>(size) >= kExtendedDataSize;
  if (good) return extended ? extendeddatablock : standardblock;
  return extended ? extendedfragmentblock : fragmentblock;
}

// Returns the code so that callers can report and return in one statement.
int Fail(TSpectrumFile& file, int code, bool showErrors) {
  file.ReportReaderError(code, DiskMessage(code), showErrors);
  return code;
}

// Reports one step at a time to an optional progress sink; a null sink makes every call a no-op,
// and positions count up from 1.
class TProgressSteps {
 public:
  TProgressSteps(IProgress* progress, int64_t max) : progress_(progress) {
    if (progress_) progress_->SetMax(max);
  }
  void Step() {
    if (progress_) progress_->SetPosition(++position_);
  }

 private:
  IProgress* progress_;
  int64_t position_ = 0;
};

}  // namespace

// --- content check and adding files

Tcommondirentrystatus CheckTrdosContent(TTrdHeaderRecord& header, TDataBuffer& content, bool startBroken) {
  // May change both arguments: on success the autostart word is written into the header and the
  // content is cut to its stated length. Only the Good state returns de_fileok; a mismatch, a
  // missing marker or startBroken all give de_filebroken.
  enum class TState { Good, LengthMismatch, NoMarker, Broken };
  TState state = startBroken ? TState::Broken : TState::Good;
  const uint8_t type = header[kTypeAt];
  const int64_t size = static_cast<int64_t>(content.size());
  int64_t length;
  if (type == 'B' || type == 'D') {
    // BASIC: the start word holds program + variables; data: the length word.
    length = Word(header, type == 'B' ? kStartAt : kLengthAt);
    // size - length >= 4 keeps content[length] to content[length + 3] in range; a length beyond
    // the content makes the difference negative, so the file counts as unmarked.
    const bool marked = size - length >= kMarkerBytes && content[static_cast<size_t>(length)] == kAutostartMarker[0] &&
                        content[static_cast<size_t>(length) + 1] == kAutostartMarker[1];
    if (!marked) {
      state = TState::NoMarker;
    } else if (SectorsFor(length + kMarkerBytes) == SectorsFor(size)) {
      header[kAutostartAt] = content[static_cast<size_t>(length) + 2];
      header[kAutostartAt + 1] = content[static_cast<size_t>(length) + 3];
    } else if (state == TState::Good) {
      state = TState::LengthMismatch;
    }
  } else {
    // Other types need their length word to take as many sectors as the content holds.
    length = Word(header, kLengthAt);
    if (state == TState::Good && SectorsFor(length) != SectorsFor(size)) state = TState::LengthMismatch;
  }
  if (state == TState::Good) {
    // Trimming drops the marker, the autostart word and the sector padding from good content.
    if (size < length)
      state = TState::Broken;
    else
      content.resize(static_cast<size_t>(length));
  }
  return state == TState::Good ? de_fileok : de_filebroken;
}

void AddTrdosFile(TSpectrumFile& file, const TTrdHeaderRecord& header, TDataBuffer content,
                  Tcommondirentrystatus status) {
  // Deleted entries add no blocks.
  if (header[0] == kDeletedFile) return;
  int kind = trdcustomheader;
  TValues values;
  HeaderKindAndValues(header, kind, values);
  file.AddBlock(kind, values, MakeBuffer(header.data(), header.size()), static_cast<int64_t>(header.size()), -1,
                false);
  const size_t size = content.size();
  file.AddDataBlock(DataKind(status == de_fileok, size), std::make_unique<TDataBuffer>(std::move(content)),
                    static_cast<int64_t>(size), -1, false);
}

// --- the image

void TTRDimage::Clear() {
  // Zeroing the system sector makes DiskFormatIndex return 0 until a load succeeds.
  Reset();
  systemSector_.fill(0);
  loadedSize_ = 0;
}

int TTRDimage::LoadFromStream(TStream& stream) {
  Clear();
  // Reads no more than a catalogue entry can address; the rest of the stream is left unread.
  TDataPtr bytes = stream.ReadBuffer(std::min(stream.Remaining(), kAddressableBytes));
  if (!bytes) return kErrRead;
  // The shorter-than-catalogue case is checked first, so it gets its own code before the system
  // sector check.
  if (bytes->size() < static_cast<size_t>(kCatalogueBytes)) return kErrDirectorySize;
  if (bytes->size() < static_cast<size_t>(kSystemSectorEnd)) return kErrImageSize;
  std::memcpy(systemSector_.data(), bytes->data() + kSystemSectorOffset, systemSector_.size());
  // Type bytes outside 22-25 reject the image; Clear drops the copied system sector again.
  if (DiskFormatIndex() == 0) {
    Clear();
    return kErrNoFormat;
  }
  VolumeLabel = Trim(std::string_view(reinterpret_cast<const char*>(systemSector_.data()) + kLabelAt, kLabelBytes));
  // Recorded before padding so that ReadDirectory can tell sectors read from the file from the
  // zeros added below.
  loadedSize_ = static_cast<int64_t>(bytes->size());
  const size_t diskBytes = static_cast<size_t>(TotalBlocks()) * kSectorBytes;
  // Short files are padded with zeros to the full disk size; longer ones keep their length.
  if (bytes->size() < diskBytes) bytes->resize(diskBytes, 0);
  SetImageBytes(std::move(*bytes));
  return 0;
}

int TTRDimage::ReadDirectory() {
  ClearFiles();
  SetSlotCount(kCatalogueSlots, de_free);
  // Before a successful load the image is empty, so all slots stay free.
  if (image_.size() < static_cast<size_t>(kCatalogueBytes)) return 0;
  TDataBuffer sector;
  for (int slot = 0; slot < kCatalogueSlots; ++slot) {
    const uint8_t* entry = image_.data() + static_cast<size_t>(slot) * kCatalogueEntryBytes;
    // Slots after the end marker keep their free status.
    if (entry[0] == kEndOfCatalogue) break;
    const int count = entry[kSectorCountAt];
    // Linear sector: track * kSectorsPerTrack + sector, so track 1, sector 0 is sector
    // kSectorsPerTrack.
    const int first = entry[kFirstTrackAt] * kSectorsPerTrack + entry[kFirstSectorAt];
    TDataBuffer content(static_cast<size_t>(count) * kSectorBytes, 0);
    std::vector<int32_t> sectors;
    sectors.reserve(static_cast<size_t>(count));
    bool missing = false;
    for (int k = 0; k < count; ++k) {
      const int number = first + k;
      sectors.push_back(number);
      // Sectors past the bytes of the file (in the padding or beyond the image) read as zeros.
      const int64_t end = (static_cast<int64_t>(number) + 1) * kSectorBytes;
      // A sector only partly inside the loaded bytes counts as missing, like a failed ReadSector;
      // either makes the file start broken.
      if (end <= loadedSize_ && ReadSector(number, sector))
        std::copy(sector.begin(), sector.end(), content.begin() + static_cast<ptrdiff_t>(k) * kSectorBytes);
      else
        missing = true;
    }
    TTrdHeaderRecord header = RecordFromEntry(entry);
    const Tcommondirentrystatus status = CheckTrdosContent(header, content, missing);
    SetSlotStatus(slot, status);
    // Deleted entries are still listed here; AddTrdosFile skips them later.
    Add(std::make_unique<TTRDFile>(header, std::move(content), std::move(sectors), status));
  }
  return 0;
}

// Merges the '#' parts that share all 8 name bytes into one file at the end of the list, removing
// the parts; groups are kept in first-seen order.
void TTRDimage::JoinSplitFiles() {
  using TName = std::array<uint8_t, kNameBytes>;
  struct TGroup {
    TName name;
    std::vector<int> members;  // list indexes in catalogue order
  };
  std::vector<TGroup> groups;
  for (int i = 0; i < Count(); ++i) {
    const auto* part = static_cast<const TTRDFile*>(File(i));
    if (part->Header[kTypeAt] != kSplitPart) continue;
    TName name;
    std::copy_n(part->Header.begin(), kNameBytes, name.begin());
    auto group = std::find_if(groups.begin(), groups.end(), [&](const TGroup& g) { return g.name == name; });
    if (group == groups.end()) group = groups.insert(groups.end(), TGroup{name, {}});
    group->members.push_back(i);
  }

  std::vector<int> joinedParts;
  std::vector<std::unique_ptr<TTRDFile>> joinedFiles;
  for (const TGroup& group : groups) {
    if (group.members.size() < 2) continue;
    // Complete groups only: parts 0 .. n-1, each once.
    std::vector<int> byPart(group.members.size(), -1);
    bool complete = true;
    for (int index : group.members) {
      const size_t part = static_cast<const TTRDFile*>(File(index))->Header[kStartAt];
      if (part >= byPart.size() || byPart[part] >= 0) {
        complete = false;
        break;
      }
      byPart[part] = index;
    }
    if (!complete) continue;

    const auto* first = static_cast<const TTRDFile*>(File(byPart[0]));
    // The joined file starts from part 0's header; status turns broken if any part is not ok.
    auto joined = std::make_unique<TTRDFile>(first->Header, TDataBuffer{}, std::vector<int32_t>{}, de_fileok);
    for (int index : byPart) {
      const auto* part = static_cast<const TTRDFile*>(File(index));
      joined->Content.insert(joined->Content.end(), part->Content.begin(), part->Content.end());
      joined->AppendBlocks(*part);
      // A part with missing sectors or lengths that disagree makes the whole file doubtful.
      if (part->Status != de_fileok) joined->Status = de_filebroken;
      joinedParts.push_back(index);
    }
    const uint32_t length = static_cast<uint32_t>(joined->Content.size());
    // The length goes into the length word and its high 16 bits into the autostart word, which
    // HeaderKindAndValues reads back as the size.
    PutWord(joined->Header, kStartAt, 0);
    PutWord(joined->Header, kLengthAt, length & 0xFFFF);
    PutWord(joined->Header, kAutostartAt, length >> 16);
    joinedFiles.push_back(std::move(joined));
  }

  // Deleting from the highest index down keeps the indexes still to delete valid.
  std::sort(joinedParts.begin(), joinedParts.end(), std::greater<int>());
  for (int index : joinedParts) Delete(index, false);
  for (auto& joined : joinedFiles) Add(std::move(joined));
}

// The catalogue counts as one unit of kCatalogueBytes.
int TTRDimage::DirectorySize(int& units, int& unitSize) const {
  units = 1;
  unitSize = kCatalogueBytes;
  return kCatalogueBytes;
}

// Type byte 22 gives 1, 25 gives 4, anything else 0.
int TTRDimage::DiskFormatIndex() const {
  const int type = systemSector_[kDiskTypeAt];
  return type >= kFirstDiskType && type < kFirstDiskType + 4 ? type - kFirstDiskType + 1 : 0;
}

std::string TTRDimage::DiskFormatName() const { return kFormatNames[DiskFormatIndex()]; }

int TTRDimage::Sides() const {
  switch (DiskFormatIndex()) {
    case 1:
    case 2:
      return 2;
    case 3:
    case 4:
      return 1;
    default:
      return 0;
  }
}

int TTRDimage::TracksPerSide() const {
  switch (DiskFormatIndex()) {
    case 1:
    case 3:
      return 80;
    case 2:
    case 4:
      return 40;
    default:
      return 0;
  }
}

// Area 0 is the first track, area 1 the part of it the catalogue leaves, area 2 the rest of the
// disk, never negative.
int TTRDimage::AreaSize(int area) const {
  switch (area) {
    case 0:
      return kTrackBytes;
    case 1:
      return kTrackBytes - kCatalogueBytes;
    case 2:
      return std::max(0, TotalBlocks() * kSectorBytes - kTrackBytes);
    default:
      return 0;
  }
}

// --- readers

int ReadTrdFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress) {
  int code = 0;
  try {
    // The image is handed to file before loading and kept by reference; on any failure it is
    // removed again below.
    file.SetDiskImage(nullptr);
    auto owned = std::make_unique<TTRDimage>();
    TTRDimage& image = *owned;
    file.SetDiskImage(std::move(owned));
    code = image.LoadFromStream(stream);
    if (code == 0) {
      file.AddFileTypeInfo(kTrdFileType, crcText, true, fileSize);
      int units = 0, unitSize = 0;
      const int directoryBytes = image.DirectorySize(units, unitSize);
      file.AddDiskFormatInfo(image.DiskFormatName(), image.Sides(), image.TracksPerSide(), image.SectorsPerTrack(),
                             image.SectorSize(), image.BlockSize(), image.TotalBlocks(), image.AreaSize(0),
                             image.ReservedTracks(), directoryBytes, image.DirectorySlotCount());
      if (!image.VolumeLabel.empty()) file.AddInfo(volumelabel, {image.VolumeLabel}, true);

      // The directory must be read before split files are joined, and both before the blocks are
      // added.
      image.ReadDirectory();
      image.JoinSplitFiles();
      // Progress counts files after joining.
      TProgressSteps steps(progress, image.Count());
      for (int i = 0; i < image.Count(); ++i) {
        const auto* entry = static_cast<const TTRDFile*>(image.File(i));
        // The image keeps its files; the blocks get copies of the contents.
        AddTrdosFile(file, entry->Header, entry->Content, entry->Status);
        steps.Step();
      }
    }
  } catch (const std::exception&) {
    // Any std::exception is reported as a read error, and the partial image is dropped below.
    code = kErrRead;
  }
  if (code != 0) {
    file.SetDiskImage(nullptr);
    return Fail(file, code, showErrors);
  }
  return 0;
}

int ReadSclFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress) {
  try {
    // Added before any check, so the type info is present even when reading fails.
    file.AddFileTypeInfo(kSclFileType, crcText, true, fileSize);
    // The 8 signature bytes and the count byte must be there.
    if (stream.Remaining() < static_cast<int64_t>(kSclSignatureBytes + 1)) return Fail(file, kErrEndOfFile, showErrors);
    char signature[kSclSignatureBytes];
    uint8_t count = 0;
    if (!stream.ReadExact(signature, sizeof signature) || !stream.ReadU8(count))
      return Fail(file, kErrRead, showErrors);
    if (std::memcmp(signature, kSclSignature, kSclSignatureBytes) != 0) return Fail(file, kErrSignature, showErrors);

    // One step per entry and one per body.
    TProgressSteps steps(progress, 2 * static_cast<int64_t>(count));
    // All entries must be present before any is read.
    if (stream.Remaining() < static_cast<int64_t>(count * kSclEntryBytes)) return Fail(file, kErrEndOfFile, showErrors);
    std::vector<std::array<uint8_t, kSclEntryBytes>> entries(count);
    for (auto& entry : entries) {
      if (!stream.ReadExact(entry.data(), entry.size())) return Fail(file, kErrRead, showErrors);
      steps.Step();
    }
    // The bodies follow in entry order; a body that the file does not hold whole ends
    // the reading, with the files before it kept.
    for (const auto& entry : entries) {
      // A body is its sector count times the sector size; CheckTrdosContent trims it.
      TDataPtr body = stream.ReadBuffer(static_cast<int64_t>(entry[kSectorCountAt]) * kSectorBytes);
      if (!body) return Fail(file, kErrFileBody, showErrors);
      TTrdHeaderRecord header = RecordFromEntry(entry.data());
      const Tcommondirentrystatus status = CheckTrdosContent(header, *body, false);
      AddTrdosFile(file, header, std::move(*body), status);
      steps.Step();
    }
  } catch (const std::exception&) {
    return Fail(file, kErrRead, showErrors);
  }
  return 0;
}

int ReadHobetaFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                   int /*fileType*/, const std::string& typeText) {
  try {
    file.AddInfo(commonfiletypeinfo, {kHobetaTypeText}, false);
    file.AddInfo(commonfileinfo, {UpperCase(typeText), crcText, fileSize}, false);
    if (stream.Remaining() < static_cast<int64_t>(kHobetaHeaderBytes)) return Fail(file, kErrEndOfFile, showErrors);
    uint8_t head[kHobetaHeaderBytes];
    if (!stream.ReadExact(head, sizeof head)) return Fail(file, kErrRead, showErrors);
    uint32_t checksum = 0;
    // Each of bytes 0-14 adds byte * 257 + its index: byte 0 as 'A' (65) with the rest zero sums
    // 16705 + 105 = 16810; only the low 16 bits are compared.
    for (size_t i = 0; i < kHobetaChecksummed; ++i) checksum += head[i] * 257u + static_cast<uint32_t>(i);
    if (head[kHobetaZeroAt] != 0 || (checksum & 0xFFFF) != PeekU16(head + kHobetaChecksumAt))
      return Fail(file, kErrFileInfo, showErrors);

    TDataPtr body = stream.ReadBuffer(static_cast<int64_t>(head[kHobetaSectorsAt]) * kSectorBytes);
    if (!body) return Fail(file, kErrFileBody, showErrors);
    TTrdHeaderRecord header = RecordFromEntry(head);
    const Tcommondirentrystatus status = CheckTrdosContent(header, *body, false);
    AddTrdosFile(file, header, std::move(*body), status);
  } catch (const std::exception&) {
    return Fail(file, kErrRead, showErrors);
  }
  return 0;
}

}  // namespace kv
