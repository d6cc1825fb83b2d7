/*
 * Reads standard and extended DSK disk images and the +3DOS files they hold. LoadContainer parses
 * the header and every track block into sides, tracks and sectors. BuildLinearImage lays the
 * sector data out as one linear image. DetectSpecification reads the +3 disk specification, or
 * falls back on defaults chosen by the first sector's id. ReadDirectory then groups the CP/M
 * directory entries into files, reading their blocks from the linear image. ReadDskImage drives
 * these steps in that order and turns each file into a header block and a data block.
 * ReadPlus3DosFile reads a lone file that carries a +3DOS header.
 */
#include "formats/disk/dskimage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>

#include "formats/tape/tapformat.h"
#include "model/FileTypes.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// --- container layout

constexpr char kStandardSignature[] = "MV - CPC";
constexpr char kExtendedSignature[] = "EXTENDED";
constexpr size_t kSignatureBytes = 8;  // real files differ in what follows
constexpr int kCreatorOffset = 34;
constexpr int kCreatorBytes = 14;
constexpr int kTracksOffset = 48;
constexpr int kSidesOffset = 49;
constexpr int kStandardTrackSizeOffset = 50;
constexpr int kTrackSizeTableOffset = 52;
constexpr int kTrackSizeTableEntries = TDSKImage::kHeaderBytes - kTrackSizeTableOffset;  // 204
// Extended images give each track's size in this table in 256-byte units: an entry of 19 means a
// 4864-byte track block.
constexpr int kTrackSizeUnit = 256;
constexpr int kMaxSides = 2;

constexpr char kTrackSignature[] = "Track-Info";
constexpr size_t kTrackSignatureBytes = 10;
constexpr int kTrackNumberOffset = 16;
constexpr int kSideNumberOffset = 17;
constexpr int kSizeCodeOffset = 20;
constexpr int kSectorCountOffset = 21;
constexpr int kGap3Offset = 22;
constexpr int kFillerOffset = 23;
// Each sector information entry puts its first six bytes into the sector's Info. In extended
// images its last two bytes give the sector's stored data length.
constexpr int kSectorInfoOffset = 24;
constexpr int kSectorInfoBytes = 8;
// Sector information entries that fit in the track information block.
constexpr int kMaxSectorInfos = (TDSKImage::kTrackInfoBytes - kSectorInfoOffset) / kSectorInfoBytes;  // 29

constexpr int kMaxSizeCode = 6;
// Sector sizes by size code; code 6 is 6144 bytes, the most a track holds.
constexpr int kSectorSizes[kMaxSizeCode + 1] = {128, 256, 512, 1024, 2048, 4096, 6144};

// --- +3 disk specification (first bytes of the first sector of track 0)

constexpr int kSpecificationBytes = 16;
// The specification gives sizes as shifts of 128: sector shift 2 is 512 bytes, and block shift 3
// is 1024 bytes.
constexpr int kMaxSpecSectorShift = 2;  // 512-byte sectors at most
constexpr int kMaxSpecBlockShift = 4;   // 2048-byte blocks at most

// The format assumed when there is no valid +3 disk specification.
constexpr uint8_t kCpcSystemFirstId = 0x41;
constexpr uint8_t kCpcDataFirstId = 0xC1;
// The fallback geometry is 40 tracks of 9 sectors of 512 bytes, with 1024-byte blocks and two
// directory blocks.
constexpr int kDefaultTracks = 40;
constexpr int kDefaultSectors = 9;
constexpr int kDefaultSectorSize = 512;
constexpr int kDefaultBlockSize = 1024;
constexpr int kDefaultDirectoryBlocks = 2;
constexpr int kDefaultGapReadWrite = 42;
constexpr int kDefaultGapFormat = 82;

// Indexed by the specification's FormatIndex. FormatName uses the dskUnknown entry for any index
// out of range.
const char* const kFormatNames[] = {
    "Amstrad PCW/Spectrum +3 (single-sided)", "Amstrad CPC (system-formatted)",    "Amstrad CPC (data-formatted)",
    "Amstrad PCW/Spectrum +3 (double-sided)", "Amstrad PCW/Spectrum +3 (assumed)", "Unknown",
};
const char* const kContainerNames[] = {"Standard DSK", "Extended DSK", "Invalid"};

// --- CP/M directory entries

constexpr uint8_t kFreeEntry = 0xE5;
// User numbers 0 to 15 mark file entries; user 32 marks the volume label entry.
constexpr int kMaxFileUser = 15;
constexpr int kLabelUser = 32;
constexpr int kNameOffset = 1;
constexpr int kNameBytes = 11;
constexpr int kExtentLowOffset = 12;
constexpr int kLastRecordBytesOffset = 13;
constexpr int kExtentHighOffset = 14;
constexpr int kRecordCountOffset = 15;
constexpr int kAllocationOffset = 16;
constexpr int kAllocationBytes = 16;
// The extent number is the low byte plus 32 times the high byte: low 3 and high 1 give extent 35.
constexpr int kMaxExtentLow = 31;
constexpr int kExtentsPerHighStep = 32;
constexpr int kRecordBytes = 128;
// When the data area holds 256 blocks or more, each entry holds eight two-byte block numbers
// instead of sixteen one-byte ones.
constexpr int kMaxOneByteBlocks = 256;
constexpr int kReadOnlyByte = 8;  // name bytes 8, 9, 10 carry the attribute flags in bit 7
constexpr int kSystemByte = 9;
constexpr int kArchivedByte = 10;

// --- +3DOS file header

constexpr char kPlus3Signature[] = "PLUS3DOS\x1A";
constexpr size_t kPlus3SignatureBytes = 9;
// The checksum byte at offset 127 is the sum of bytes 0 to 126, modulo 256.
constexpr int kPlus3HeaderBytes = 128;
constexpr int kPlus3FileLengthOffset = 11;
constexpr int kPlus3TypeOffset = 15;
constexpr int kPlus3DataLengthOffset = 16;
constexpr int kPlus3Param1Offset = 18;
constexpr int kPlus3Param2Offset = 20;
constexpr int kPlus3ChecksumOffset = 127;

constexpr THeaderKinds kDiskHeaderKinds = {dskprogramheader, dskprogramlineheader, dsknumheader,
                                           dskalphaheader,   dskbyteheader,        dskscreensheader};
// Data longer than this is added as an extended block kind instead of a plain one.
constexpr int kLongestPlainBlock = 65535;
constexpr int kDskFileType = 20;
constexpr char kRawImageText[] = "Invalid/Custom image data";

// These are the result codes of this reader. DiskMessage turns 6 into "File read error!" and 9
// into "Image is corrupt!".
constexpr int kReadFailure = 6;
constexpr int kBadTrack = 4;
constexpr int kUnknownFormat = 8;
constexpr int kCorrupt = 9;

// No bounds check: every caller first tests the code against kMaxSizeCode.
int SizeOfCode(int code) { return kSectorSizes[code]; }

// Only trailing spaces are removed; leading and inner spaces stay.
std::string TrimSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One CP/M directory entry that belongs to a file.
struct TEntry {
  // Slot is the entry's place in the directory, so the broken status can later be set on every
  // slot of a file.
  int Slot = 0;
  int Extent = 0;
  uint8_t LastRecordBytes = 0;
  uint8_t Records = 0;
  std::array<uint8_t, kAllocationBytes> Allocation{};
  bool ReadOnly = false, System = false, Archived = false;
};

}  // namespace

// --- sectors and tracks

uint8_t TDSKSector::ByteAt(int index) const {
  // A sector may store fewer bytes than its declared length; the missing ones read as the track's
  // filler byte.
  return index >= 0 && index < static_cast<int>(data_.size()) ? data_[static_cast<size_t>(index)] : Filler;
}

void TDSKSector::SetData(int length, const uint8_t* bytes, size_t count) {
  // length_ is the declared length. At most that many of the count stored bytes are kept, so a
  // short read keeps fewer.
  length_ = std::max(0, length);
  const size_t kept = std::min(count, static_cast<size_t>(length_));
  data_.assign(bytes, bytes + kept);
}

void TDSKSector::AppendTo(TDataBuffer& out) const {
  out.insert(out.end(), data_.begin(), data_.end());
  // Always appends exactly length_ bytes. A 512-byte sector with 300 stored bytes adds them and
  // then 212 filler bytes.
  out.resize(out.size() + static_cast<size_t>(length_) - data_.size(), Filler);
}

int TDSKTrack::LargestSectorLength() const {
  int largest = 0;
  // An empty track gives 0.
  for (const TDSKSector& s : Sectors) largest = std::max(largest, s.DataLength());
  return largest;
}

std::vector<const TDSKSector*> TDSKTrack::LinearOrder() const {
  std::vector<const TDSKSector*> order;
  for (const TDSKSector& s : Sectors) order.push_back(&s);
  if (order.empty()) return order;
  std::vector<const TDSKSector*> sorted = order;
  // Sectors go in id order only when the ids form a run without gaps. Interleaved ids C1, C6, C2,
  // ... C9 become C1..C9. Duplicate ids or a gap break the run, and storage order is kept.
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->Info.R < b->Info.R; });
  bool contiguous = true;
  for (size_t i = 1; i < sorted.size() && contiguous; ++i) contiguous = sorted[i]->Info.R == sorted[i - 1]->Info.R + 1;
  return contiguous ? sorted : order;
}

int64_t TDSKTrack::LinearSize() const {
  int64_t size = 0;
  // The sum of declared lengths: exactly what AppendTo adds for the track.
  for (const TDSKSector& s : Sectors) size += s.DataLength();
  return size;
}

// --- files

std::string TDSKFile::DisplayName() const {
  // Name holds eight name bytes and three extension bytes. "DISK    BAS" shows as "DISK.BAS", and
  // a blank extension shows as just "DISK".
  const std::string name = TrimSpaces(std::string(Name.begin(), Name.begin() + 8));
  const std::string extension = TrimSpaces(std::string(Name.begin() + 8, Name.end()));
  return extension.empty() ? name : name + "." + extension;
}

std::string TDSKFile::AttributeText() const {
  // Three flags in a fixed order: a read-only archived file gives "R.A".
  return std::string(ReadOnly ? "R" : ".") + (System ? "H" : ".") + (Archived ? "A" : ".");
}

TDataBuffer TDSKFile::NameRecord() const {
  // Twelve bytes, spaces kept: "DISK    .BAS".
  TDataBuffer record(Name.begin(), Name.begin() + 8);
  record.push_back('.');
  record.insert(record.end(), Name.begin() + 8, Name.end());
  return record;
}

// --- the image

void TDSKImage::Clear() {
  // Reset empties the shared model first; then the DSK-specific state goes back to its starting
  // values.
  Reset();
  container_ = dskInvalid;
  creator_.clear();
  corrupt_ = false;
  streamSize_ = 0;
  disk_ = TDSKDisk{};
  reservedBytes_ = 0;
}

std::string TDSKImage::ContainerName() const { return kContainerNames[container_]; }

std::string TDSKImage::FormatName() const {
  const int index = disk_.Specification.FormatIndex;
  return kFormatNames[index >= 0 && index <= dskUnknown ? index : dskUnknown];
}

int TDSKImage::LoadFromStream(TStream& stream) {
  Clear();
  int result = LoadContainer(stream);
  // A container that loaded with damage noted in corrupt_ is rejected as a whole, and the image is
  // emptied again.
  if (result == 0 && corrupt_) result = kCorrupt;
  if (result != 0) {
    Clear();
    return result;
  }
  // The linear image comes first, because CountReservedBytes, which DetectSpecification calls,
  // measures image_.
  BuildLinearImage();
  DetectSpecification();
  return 0;
}

int TDSKImage::LoadContainer(TStream& stream) {
  streamSize_ = stream.Size();
  uint8_t header[kHeaderBytes] = {};
  // A file shorter than the header is read as far as it goes, so the signature can still be told
  // apart from an unknown format.
  const size_t headerBytes = static_cast<size_t>(std::min<int64_t>(stream.Remaining(), kHeaderBytes));
  if (!stream.ReadExact(header, headerBytes)) return kReadFailure;
  if (headerBytes >= kSignatureBytes && std::memcmp(header, kStandardSignature, kSignatureBytes) == 0)
    container_ = dskStandard;
  else if (headerBytes >= kSignatureBytes && std::memcmp(header, kExtendedSignature, kSignatureBytes) == 0)
    container_ = dskExtended;
  else
    return kUnknownFormat;
  // The signature matched but the header is cut short.
  if (headerBytes < static_cast<size_t>(kHeaderBytes)) return kReadFailure;

  for (int i = 0; i < kCreatorBytes; ++i)
    if (header[kCreatorOffset + i] >= 32) creator_ += static_cast<char>(header[kCreatorOffset + i]);

  const int tracks = header[kTracksOffset];
  const int sides = header[kSidesOffset];
  // No drive has more than two sides: such a header is not worth reading on.
  if (sides > kMaxSides) return kCorrupt;
  // Too many tracks only marks the image corrupt. Reading goes on, and LoadFromStream rejects the
  // result afterwards.
  if (tracks > kMaxTracks) corrupt_ = true;
  const int standardTrackSize = PeekU16(header + kStandardTrackSizeOffset);

  disk_.Sides.resize(static_cast<size_t>(sides));
  for (int s = 0; s < sides; ++s) disk_.Sides[static_cast<size_t>(s)].Index = s;

  // Track blocks are stored track by track with the sides interleaved. With two sides, track 3
  // side 1 is linear track 7.
  for (int t = 0; t < tracks; ++t) {
    for (int s = 0; s < sides; ++s) {
      TDSKSide& side = disk_.Sides[static_cast<size_t>(s)];
      side.Tracks.emplace_back();
      TDSKTrack& track = side.Tracks.back();
      const int linear = t * sides + s;
      track.LinearIndex = linear;

      int64_t blockSize = standardTrackSize;
      // An extended image sizes each track from its table entry; a standard image uses one size
      // for all tracks.
      if (container_ == dskExtended) {
        if (linear >= kTrackSizeTableEntries) {
          corrupt_ = true;  // the header has no size for this track
          continue;
        }
        blockSize = static_cast<int64_t>(header[kTrackSizeTableOffset + linear]) * kTrackSizeUnit;
        if (blockSize == 0) continue;  // track not present
      }

      // The start is kept so the next track begins at the declared block end, even when fewer
      // bytes were read or the read was capped.
      const int64_t blockStart = stream.Position();
      int64_t toRead = blockSize;
      if (toRead > stream.Remaining()) {
        corrupt_ = true;
        toRead = stream.Remaining();
      }
      if (toRead > kMaxTrackBlock) {
        corrupt_ = true;
        toRead = kMaxTrackBlock;
      }
      TDataPtr block = stream.ReadBuffer(toRead);
      if (!block) return kReadFailure;
      stream.Seek(blockStart + blockSize);
      // A block without the track signature stops the whole load.
      if (block->size() < kTrackSignatureBytes ||
          std::memcmp(block->data(), kTrackSignature, kTrackSignatureBytes) != 0)
        return kBadTrack;

      // Fields past a short block read as 0.
      const TDataBuffer& b = *block;
      auto at = [&b](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
      track.TrackNumber = at(kTrackNumberOffset);
      track.SideNumber = at(kSideNumberOffset);
      // A size code above 6 leaves the track's sector size as it was.
      if (at(kSizeCodeOffset) <= kMaxSizeCode) track.SectorSize = SizeOfCode(at(kSizeCodeOffset));
      track.Gap3 = at(kGap3Offset);
      track.Filler = at(kFillerOffset);
      int count = at(kSectorCountOffset);
      if (count > kMaxSectorInfos) {
        corrupt_ = true;
        count = kMaxSectorInfos;
      }

      int64_t dataOffset = 0;  // into the track's sector data
      int largest = 0;
      for (int i = 0; i < count; ++i) {
        const size_t p = static_cast<size_t>(kSectorInfoOffset + i * kSectorInfoBytes);
        TDSKSector sector;
        sector.Info = {i, at(p), at(p + 1), at(p + 2), at(p + 3), at(p + 4), at(p + 5)};
        sector.Filler = track.Filler;
        int length;
        if (container_ == dskExtended)
          length = at(p + 6) | (at(p + 7) << 8);
        else
          length = sector.Info.N <= kMaxSizeCode ? SizeOfCode(sector.Info.N) : largest;
        // Data past the track data limit is clipped, so a sector may end up shorter or empty.
        if (dataOffset + length > kMaxTrackData) {
          corrupt_ = true;
          length = static_cast<int>(std::max<int64_t>(0, kMaxTrackData - dataOffset));
        }
        // Sector data follow the track information block in entry order. Each sector starts where
        // the previous one's declared length ends, and a short block leaves later sectors with
        // fewer stored bytes.
        const int64_t source = kTrackInfoBytes + dataOffset;
        const int64_t stored = std::max<int64_t>(0, static_cast<int64_t>(b.size()) - source);
        sector.SetData(length, stored > 0 ? b.data() + source : nullptr, static_cast<size_t>(stored));
        dataOffset += length;
        largest = std::max(largest, length);
        track.Sectors.push_back(std::move(sector));
      }
    }
  }
  return 0;
}

void TDSKImage::BuildLinearImage() {
  TDataBuffer linear;
  const size_t sides = disk_.Sides.size();
  // Only one side, or two sides with equal track counts, are laid out. Anything else leaves the
  // linear image empty.
  if (sides == 1 || (sides == 2 && disk_.Sides[0].Tracks.size() == disk_.Sides[1].Tracks.size())) {
    // One allocation for the whole image instead of a copy each time the buffer grows.
    size_t total = 0;
    for (size_t s = 0; s < sides; ++s)
      for (const TDSKTrack& track : disk_.Sides[s].Tracks) total += static_cast<size_t>(track.LinearSize());
    linear.reserve(total);
    // Per track the sides alternate (track 0 side 0, track 0 side 1, track 1 side 0), the same
    // numbering CountReservedBytes walks.
    for (size_t t = 0; t < disk_.Sides[0].Tracks.size(); ++t)
      for (size_t s = 0; s < sides; ++s)
        for (const TDSKSector* sector : disk_.Sides[s].Tracks[t].LinearOrder()) sector->AppendTo(linear);
  }
  SetImageBytes(std::move(linear));
}

int TDSKImage::DetectSpecification() {
  TDSKSpecification spec;
  // Without a first sector the default specification is kept and nothing is reserved.
  if (disk_.Sides.empty() || disk_.Sides[0].Tracks.empty() || disk_.Sides[0].Tracks[0].Sectors.empty()) {
    disk_.Specification = spec;
    reservedBytes_ = 0;
    return spec.FormatIndex;
  }
  const TDSKSector& first = *disk_.Sides[0].Tracks[0].LinearOrder().front();
  uint8_t b[kSpecificationBytes];
  // ByteAt pads a short first sector with its filler byte, so all 16 bytes are always defined.
  for (int i = 0; i < kSpecificationBytes; ++i) b[i] = first.ByteAt(i);

  // The block is trusted as a specification only when every field falls in the ranges this reader
  // can use: a format index up to dskPlus3Double, sidedness 0 to 2, sectors of 512 bytes at most
  // and blocks of 2048 bytes at most.
  const bool valid =
      b[0] <= dskPlus3Double && (b[1] & 3) < 3 && b[4] <= kMaxSpecSectorShift && b[6] <= kMaxSpecBlockShift;
  if (valid) {
    spec.FormatIndex = b[0];
    spec.Sidedness = b[1] & 3;
    spec.DoubleTrack = (b[1] & 0x80) != 0;
    spec.TracksPerSide = b[2];
    spec.SectorsPerTrack = b[3];
    spec.SectorSize = 128 << b[4];
    spec.ReservedTracks = b[5];
    spec.BlockSize = 128 << b[6];
    spec.DirectoryBlocks = b[7];
    spec.GapReadWrite = b[8];
    spec.GapFormat = b[9];
    spec.FiddleByte = b[15];
  } else {
    // Without a specification, the first sector's id chooses the format. 0x41 means a CPC system
    // disk with two reserved tracks, 0xC1 a CPC data disk with none, and any other id a +3 disk
    // with one.
    if (first.Info.R == kCpcSystemFirstId) {
      spec.FormatIndex = dskCpcSystem;
      spec.ReservedTracks = 2;
    } else if (first.Info.R == kCpcDataFirstId) {
      spec.FormatIndex = dskCpcData;
      spec.ReservedTracks = 0;
    } else {
      spec.FormatIndex = dskPlus3Single;
      spec.ReservedTracks = 1;
    }
    spec.TracksPerSide = kDefaultTracks;
    spec.SectorsPerTrack = kDefaultSectors;
    spec.SectorSize = kDefaultSectorSize;
    spec.BlockSize = kDefaultBlockSize;
    spec.DirectoryBlocks = kDefaultDirectoryBlocks;
    spec.GapReadWrite = kDefaultGapReadWrite;
    spec.GapFormat = kDefaultGapFormat;
  }
  disk_.Specification = spec;
  // Kept in reservedBytes_ so that ReservedBytes and the block reads do not count it again.
  reservedBytes_ = CountReservedBytes();
  return spec.FormatIndex;
}

int TDSKImage::Sides() const { return static_cast<int>(disk_.Sides.size()); }

int TDSKImage::TracksPerSide() const {
  // The geometry comes from the container itself, not from the specification: side 0's track count
  // and track 0's sector count.
  return disk_.Sides.empty() ? 0 : static_cast<int>(disk_.Sides[0].Tracks.size());
}

int TDSKImage::SectorsPerTrack() const {
  if (disk_.Sides.empty() || disk_.Sides[0].Tracks.empty()) return 0;
  return static_cast<int>(disk_.Sides[0].Tracks[0].Sectors.size());
}

int64_t TDSKImage::ImageSize() const {
  int64_t size = 0;
  for (const TDSKSide& side : disk_.Sides)
    for (const TDSKTrack& track : side.Tracks)
      size += static_cast<int64_t>(track.LargestSectorLength()) * static_cast<int64_t>(track.Sectors.size());
  return size;
}

// Whole blocks only; any remainder is dropped.
int TDSKImage::TotalBlocks() const { return BlockSize() > 0 ? static_cast<int>(ImageSize() / BlockSize()) : 0; }

int64_t TDSKImage::ReservedBytes() const { return reservedBytes_; }

int64_t TDSKImage::CountReservedBytes() const {
  const int sides = Sides();
  if (image_.empty() || sides == 0) return 0;
  int64_t bytes = 0;
  // Linear track n is track n / sides on side n % sides, as BuildLinearImage lays them out. One
  // reserved track of nine 512-byte sectors gives 4608 bytes.
  for (int linear = 0; linear < ReservedTracks(); ++linear) {
    const size_t t = static_cast<size_t>(linear / sides);
    if (t >= disk_.Sides[0].Tracks.size()) break;
    bytes += disk_.Sides[static_cast<size_t>(linear % sides)].Tracks[t].LinearSize();
  }
  // Capped at the image size, so the directory offset never passes the buffer's end.
  return std::min<int64_t>(bytes, static_cast<int64_t>(image_.size()));
}

int TDSKImage::DirectorySize(int& units, int& unitSize) const {
  units = 1;
  // One unit holding the whole directory: two blocks of 1024 bytes give 2048.
  unitSize = disk_.Specification.DirectoryBlocks * disk_.Specification.BlockSize;
  return unitSize;
}

int TDSKImage::DirectorySlotCount() const {
  int units, unitSize;
  return DirectorySize(units, unitSize) / kDirectoryEntryBytes;
}

// Areas 0 and 1 both end at the reserved bytes, and area 2 starts after the reserved bytes and the
// directory. The values are byte counts from the image start.
int TDSKImage::AreaSize(int area) const {
  int units, unitSize;
  switch (area) {
    case 0:
    case 1:
      return static_cast<int>(ReservedBytes());
    case 2:
      return static_cast<int>(ReservedBytes()) + DirectorySize(units, unitSize);
    default:
      return 0;
  }
}

bool TDSKImage::ReadBlock(int n, TDataBuffer& bytes) const {
  const int blockSize = BlockSize();
  // The buffer is always blockSize zeros before anything is copied, so a failed read still hands
  // back a block of the right length.
  bytes.assign(static_cast<size_t>(std::max(0, blockSize)), 0);
  // Block numbers count from the start of the data area, where the directory sits in block 0.
  // Block 0 and negative numbers are never read as file data.
  if (n <= 0 || blockSize <= 0) return false;
  const int64_t offset = ReservedBytes() + static_cast<int64_t>(n) * blockSize;
  const int64_t available = std::clamp<int64_t>(static_cast<int64_t>(image_.size()) - offset, 0, blockSize);
  if (available > 0) std::memcpy(bytes.data(), image_.data() + offset, static_cast<size_t>(available));
  // True only for a whole block. A block partly past the image end keeps its zero tail and reports
  // false.
  return available == blockSize;
}

int TDSKImage::ReadDirectory() {
  ClearFiles();
  VolumeLabel.clear();
  disk_.Specification.AnyFileNotGood = false;
  const int slots = DirectorySlotCount();
  // Every slot starts reserved; only file entries and free entries are given another status below.
  SetSlotCount(slots, de_reserved);

  const int blockSize = BlockSize();
  const int64_t reserved = ReservedBytes();
  const int64_t dataArea = static_cast<int64_t>(image_.size()) - reserved;
  const int64_t directoryBytes = static_cast<int64_t>(slots) * kDirectoryEntryBytes;
  // A directory that does not fit leaves no files and all slots reserved, yet the call still
  // succeeds.
  if (blockSize <= 0 || slots <= 0 || dataArea < directoryBytes) return 0;
  // Example: a 716800-byte data area with 2048-byte blocks holds 350 blocks, so block numbers take
  // two bytes.
  const bool wideBlockNumbers = dataArea / blockSize >= kMaxOneByteBlocks;
  const uint8_t* directory = image_.data() + reserved;

  auto nameOf = [](const uint8_t* entry) {
    TDSKFile::TName name;
    // Bit 7 carries the attribute flags and is cleared, so entries of one file match whatever
    // their flags. The user number is not part of the name, so entries are grouped by name alone.
    for (int i = 0; i < kNameBytes; ++i) name[static_cast<size_t>(i)] = entry[kNameOffset + i] & 0x7F;
    return name;
  };
  auto isFileEntry = [](const uint8_t* entry) {
    // Free entries (first byte 0xE5), the label and entries with extent bytes above 31 are not
    // file entries.
    return entry[0] <= kMaxFileUser && entry[kExtentLowOffset] <= kMaxExtentLow;
  };
  // An entry 0 whose allocation is blank while the rest is not is not a file.
  const bool skipFirst =
      std::all_of(directory + kAllocationOffset, directory + kDirectoryEntryBytes,
                  [](uint8_t v) { return v == kFreeEntry; }) &&
      !std::all_of(directory, directory + kAllocationOffset, [](uint8_t v) { return v == kFreeEntry; });

  // Pass 1: the distinct names, in directory order.
  std::vector<TDSKFile::TName> names;
  // Maps each name to its index in names, which keeps the order of first appearance.
  std::map<TDSKFile::TName, size_t> fileOf;
  for (int slot = skipFirst ? 1 : 0; slot < slots; ++slot) {
    const uint8_t* entry = directory + static_cast<int64_t>(slot) * kDirectoryEntryBytes;
    if (!isFileEntry(entry)) continue;
    const TDSKFile::TName name = nameOf(entry);
    if (fileOf.emplace(name, names.size()).second) names.push_back(name);
  }

  // Pass 2: the entries of each file, the label and the free slots.
  std::vector<std::vector<TEntry>> entries(names.size());
  for (int slot = 0; slot < slots; ++slot) {
    const uint8_t* entry = directory + static_cast<int64_t>(slot) * kDirectoryEntryBytes;
    if (isFileEntry(entry)) {
      // The skipped first slot stays reserved.
      if (slot == 0 && skipFirst) continue;
      const auto found = fileOf.find(nameOf(entry));
      if (found == fileOf.end()) continue;
      SetSlotStatus(slot, de_fileok);
      TEntry e;
      e.Slot = slot;
      // Bytes 12 and 14 count the extents (as CP/M does); byte 13 holds how many bytes
      // of the extent's last record are used, 0 meaning all of them.
      e.Extent = entry[kExtentLowOffset] + kExtentsPerHighStep * entry[kExtentHighOffset];
      e.LastRecordBytes = entry[kLastRecordBytesOffset];
      e.Records = entry[kRecordCountOffset];
      std::copy(entry + kAllocationOffset, entry + kAllocationOffset + kAllocationBytes, e.Allocation.begin());
      e.ReadOnly = (entry[kNameOffset + kReadOnlyByte] & 0x80) != 0;
      e.System = (entry[kNameOffset + kSystemByte] & 0x80) != 0;
      e.Archived = (entry[kNameOffset + kArchivedByte] & 0x80) != 0;
      entries[found->second].push_back(e);
    } else if (entry[0] == kLabelUser) {
      const TDSKFile::TName label = nameOf(entry);
      VolumeLabel = TrimSpaces(std::string(label.begin(), label.end()));
    } else if (entry[0] == kFreeEntry) {
      SetSlotStatus(slot, de_free);
    }
  }

  // What the files may hold together: no more than the disk's data area, however the
  // directory cross-links or over-counts its blocks.
  int64_t budget = dataArea;
  TDataBuffer blockBytes;
  for (size_t f = 0; f < names.size(); ++f) {
    std::vector<TEntry>& list = entries[f];
    // Good when the extent numbers are exactly 0..n-1.
    std::vector<int> extents;
    for (const TEntry& e : list) extents.push_back(e.Extent);
    std::sort(extents.begin(), extents.end());
    bool good = true;
    // Duplicates spoil the run as well: extents 0, 1, 1 fail at the third, which should be 2.
    for (size_t i = 0; i < extents.size(); ++i) good = good && extents[i] == static_cast<int>(i);
    Tcommondirentrystatus status = good ? de_fileok : de_filebroken;

    std::map<int, const TEntry*> byExtent;
    // For a repeated extent, emplace keeps the entry from the earlier slot.
    for (const TEntry& e : list) byExtent.emplace(e.Extent, &e);

    TDataBuffer content;
    std::vector<int32_t> blocks;
    const TEntry* last = nullptr;
    for (size_t used = 0; used < list.size(); ++used) {
      const auto found = byExtent.find(static_cast<int>(used));
      if (found == byExtent.end()) {
        // Extents 0 and 2 without 1 stop at the second step; content then holds extent 0 only.
        status = de_reserved;  // a missing extent ends the file
        break;
      }
      const TEntry& e = *found->second;
      last = &e;
      // Once the budget is used up, an extent that still claims records adds nothing and ends the
      // file as broken.
      if (budget == 0 && e.Records > 0) {
        if (status == de_fileok) status = de_filebroken;
        break;
      }
      std::vector<int32_t> numbers;
      if (wideBlockNumbers)
        for (int i = 0; i < kAllocationBytes; i += 2) numbers.push_back(PeekU16(e.Allocation.data() + i));
      else
        numbers.assign(e.Allocation.begin(), e.Allocation.end());
      blocks.insert(blocks.end(), numbers.begin(), numbers.end());

      TDataBuffer extentBytes;
      for (int32_t number : numbers) {
        // A zero number marks an unused allocation place; the block list still keeps it.
        if (number == 0) continue;
        // A block that cannot be read whole still adds its zero-filled bytes, but the file is
        // marked broken.
        if (!ReadBlock(number, blockBytes) && status == de_fileok) status = de_filebroken;
        extentBytes.insert(extentBytes.end(), blockBytes.begin(), blockBytes.end());
      }
      // The extent's length is its record count times 128, whatever the blocks give. 16 records
      // make 2048 bytes, cutting or zero-padding the block bytes.
      extentBytes.resize(static_cast<size_t>(e.Records) * kRecordBytes, 0);
      const bool overBudget = static_cast<int64_t>(extentBytes.size()) > budget;
      if (overBudget) extentBytes.resize(static_cast<size_t>(budget));
      budget -= static_cast<int64_t>(extentBytes.size());
      content.insert(content.end(), extentBytes.begin(), extentBytes.end());
      if (overBudget) {
        if (status == de_fileok) status = de_filebroken;
        break;
      }
    }
    // A file read to its end gives back the unused bytes of its last record.
    if (status == de_fileok && last && last->Records > 0 && last->LastRecordBytes > 0 &&
        last->LastRecordBytes < kRecordBytes)
      content.resize(content.size() - (kRecordBytes - last->LastRecordBytes));

    if (status != de_fileok) {
      disk_.Specification.AnyFileNotGood = true;
      // Every slot of a file that is not good is marked broken, and the disk records that some
      // file is not good.
      for (const TEntry& e : list) SetSlotStatus(e.Slot, de_filebroken);
    }
    // The flags come from the file's first entry in slot order, not from extent 0. Every listed
    // name has at least one entry.
    const TEntry& first = list.front();
    Add(std::make_unique<TDSKFile>(names[f], first.ReadOnly, first.System, first.Archived, std::move(content),
                                   std::move(blocks), status));
  }
  return 0;
}

// --- the reader

namespace {

bool HasPlus3Header(const TDataBuffer& content) {
  // Only the signature is checked here; AddPlus3File checks the checksum itself.
  return content.size() >= static_cast<size_t>(kPlus3HeaderBytes) &&
         std::memcmp(content.data(), kPlus3Signature, kPlus3SignatureBytes) == 0;
}

// Adds a file as its header block (a +3DOS header, or a headerless block with the
// name) followed by its data block, each as a new entry. record starts the header
// block's record (the name as the directory holds it).
void AddPlus3File(TSpectrumFile& file, const std::string& name, const std::string& attributes, TDataBuffer record,
                  const TDataBuffer& content, bool good) {
  size_t dataStart = 0;
  size_t dataEnd = content.size();

  if (HasPlus3Header(content)) {
    const uint8_t* h = content.data();
    uint8_t sum = 0;
    // The checksum is the byte sum of offsets 0 to 126, wrapping at 256.
    for (int i = 0; i < kPlus3ChecksumOffset; ++i) sum = static_cast<uint8_t>(sum + h[i]);
    const int type = h[kPlus3TypeOffset];
    const int dataLength = PeekU16(h + kPlus3DataLengthOffset);
    const int param1 = PeekU16(h + kPlus3Param1Offset);
    const int param2 = PeekU16(h + kPlus3Param2Offset);
    int kind;
    TValues values;
    if (sum != h[kPlus3ChecksumOffset]) {
      // A checksum mismatch still adds the header, as a broken one with the computed sum among its
      // values.
      kind = dskbrokenheader;
      values = {name, type, dataLength, param1, param2, sum};
    } else {
      const TStandardHeader header = StandardHeaderFromParameters(type, name, dataLength, param1, param2);
      // A header that no disk header kind accepts is kept as a custom header with its raw fields.
      if (!ClassifyStandardHeader(header, kDiskHeaderKinds, kind, values)) {
        kind = dskcustomheader;
        values = {name, type, dataLength, param1, param2};
      }
    }
    values.push_back(attributes);
    // The header block's bytes are the directory name record followed by the 128 header bytes.
    record.insert(record.end(), h, h + kPlus3HeaderBytes);
    const int64_t recordLength = static_cast<int64_t>(record.size());
    file.AddBlock(kind, values, MakeBuffer(record.data(), record.size()), recordLength, -1, false);
    // The file length at offset 11 includes the header. With a length of 1128 and 1280 content
    // bytes, the data are bytes 128 to 1128, 1000 bytes. A shorter content caps both ends.
    dataEnd = std::min<size_t>(content.size(), PeekU32(h + kPlus3FileLengthOffset));
    dataStart = std::min<size_t>(dataEnd, kPlus3HeaderBytes);
  } else {
    const int64_t recordLength = static_cast<int64_t>(record.size());
    file.AddBlock(dskheaderless, {name, attributes}, MakeBuffer(record.data(), record.size()), recordLength, -1, false);
  }

  const size_t length = dataEnd - dataStart;
  const bool extended = length > static_cast<size_t>(kLongestPlainBlock);
  // Good files give standard or extended data blocks, and files that are not good give fragment
  // blocks; the length decides the extended form.
  const int kind =
      good ? (extended ? extendeddatablock : standardblock) : (extended ? extendedfragmentblock : fragmentblock);
  file.AddDataBlock(kind, MakeBuffer(content.data() + dataStart, length), static_cast<int64_t>(length), -1, false);
}

void AddDiskFile(TSpectrumFile& file, const TDSKFile& diskFile) {
  AddPlus3File(file, diskFile.DisplayName(), diskFile.AttributeText(), diskFile.NameRecord(), diskFile.Content,
               diskFile.Status == de_fileok);
}

int ReadDskImage(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize,
                 IProgress* progress) {
  // Any previous image is dropped first. The new one is handed to file before loading, so it stays
  // attached even when the load fails.
  file.SetDiskImage(nullptr);
  auto owned = std::make_unique<TDSKImage>();
  TDSKImage& image = *owned;
  file.SetDiskImage(std::move(owned));
  const int result = image.LoadFromStream(stream);
  if (result != 0) return result;

  if (!image.Creator().empty()) file.AddInfo(commondiskcreatorinfo, {image.Creator()}, false);
  file.AddFileTypeInfo(kDskFileType, crcText, false, fileSize);

  // Returns the format index; the stored specification and reserved bytes are set again from the
  // same first sector.
  const int format = image.DetectSpecification();
  // Without a usable format, the linear image (when there is one) is kept as one raw custom block,
  // and no directory is read.
  if (format == dskUnknown || image.BlockSize() == 0) {
    const TDataBuffer& linear = image.LinearImage();
    if (!linear.empty())
      file.AddBlock(tzxcustominfoblock, {kRawImageText}, MakeBuffer(linear.data(), linear.size()),
                    static_cast<int64_t>(linear.size()), -1, false);
    return 0;
  }

  int units, unitSize;
  file.AddDiskFormatInfo(image.FormatName(), image.Sides(), image.TracksPerSide(), image.SectorsPerTrack(),
                         image.SectorSize(), image.BlockSize(), image.TotalBlocks(), image.AreaSize(1),
                         image.ReservedTracks(), image.DirectorySize(units, unitSize), image.DirectorySlotCount(),
                         image.ContainerName());
  image.ReadDirectory();
  if (!image.VolumeLabel.empty()) file.AddInfo(volumelabel, {image.VolumeLabel}, true);

  if (progress) progress->SetMax(image.Count());
  for (int i = 0; i < image.Count(); ++i) {
    // The cast holds because ReadDirectory adds only TDSKFile objects to the list.
    AddDiskFile(file, static_cast<const TDSKFile&>(*image.File(i)));
    if (progress) progress->SetPosition(i + 1);
  }
  return 0;
}

}  // namespace

bool IsPlus3DosHeader(const uint8_t* bytes, size_t size) {
  // Needs a whole 128-byte header with the signature and a matching checksum.
  if (size < static_cast<size_t>(kPlus3HeaderBytes) || std::memcmp(bytes, kPlus3Signature, kPlus3SignatureBytes) != 0)
    return false;
  uint8_t sum = 0;
  for (int i = 0; i < kPlus3ChecksumOffset; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == bytes[kPlus3ChecksumOffset];
}

int ReadPlus3DosFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                     int64_t fileSize, const std::string& fileName) {
  // A +3DOS file is at most 8 MB (the largest disk); anything longer is no such file.
  constexpr int64_t kLargestFile = 8 << 20;
  const int64_t length = stream.Remaining();
  // A stream longer than the limit is not read at all and is reported as a read failure.
  TDataPtr content = length <= kLargestFile ? stream.ReadBuffer(length) : nullptr;
  if (!content || !IsPlus3DosHeader(content->data(), content->size())) {
    file.ReportReaderError(kReadFailure, DiskMessage(kReadFailure), showErrors);
    return kReadFailure;
  }
  // The name as a +3 directory holds it: eight characters, a dot, three.
  const size_t slash = fileName.find_last_of("/\\");
  std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = base.rfind('.');
  // Without a dot, substr takes the whole base name. "/games/myprogram.bas" gives the stem
  // "MYPROGRA" and the extension "BAS".
  std::string stem = UpperCase(base.substr(0, dot)).substr(0, 8);
  std::string extension = dot == std::string::npos ? std::string() : UpperCase(base.substr(dot + 1)).substr(0, 3);
  // Padding gives the fixed 8.3 record a directory holds. "README" becomes "README  .   " and is
  // shown as "README".
  stem.resize(8, ' ');
  extension.resize(3, ' ');
  TDataBuffer record(stem.begin(), stem.end());
  record.push_back('.');
  record.insert(record.end(), extension.begin(), extension.end());
  const std::string shown = TrimRight(stem) + (TrimRight(extension).empty() ? "" : "." + TrimRight(extension));
  file.AddFileTypeInfo(ftidPlus3Dos, crcText, true, fileSize);
  // A lone file is always treated as good, so its data comes out as a standard or extended block.
  AddPlus3File(file, shown, std::string(), std::move(record), *content, true);
  return 0;
}

int ReadDskFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress) {
  int result;
  try {
    result = ReadDskImage(file, stream, crcText, fileSize, progress);
  } catch (const std::exception&) {
    result = kReadFailure;
  }
  if (result != 0) {
    // On failure the partly built disk image is dropped before the error is reported.
    file.SetDiskImage(nullptr);
    file.ReportReaderError(result, DiskMessage(result), showErrors);
  }
  return result;
}

}  // namespace kv
