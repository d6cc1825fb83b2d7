// +3 and CPC disk images (".dsk"): standard and extended containers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/disk/commondisks.h"

namespace kv {

// A code of the shared disk message list (DiskMessage); 0 on success.
int ReadDskFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);

// True when bytes start with a +3DOS header ("PLUS3DOS" 1Ah) whose checksum (the sum of
// bytes 0 to 126) is right.
bool IsPlus3DosHeader(const uint8_t* bytes, size_t size);
// A file copied off a +3 disk with its +3DOS header, on its own and under any name:
// its header block and data block as a disk shows them, named after fileName. 0 on
// success, else a code of the disk message list.
int ReadPlus3DosFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                     int64_t fileSize, const std::string& fileName);

// The ID fields and status bytes of a sector, as its track information block lists them.
struct TDSKSectorInfo {
  int Index = 0;  // position in the track's list
  uint8_t C = 0, H = 0, R = 0, N = 0;
  uint8_t Status1 = 0, Status2 = 0;
};

class TDSKSector {
 public:
  TDSKSectorInfo Info;
  uint8_t Filler = 0xE5;  // the track's filler byte

  int DataLength() const { return length_; }
  // The bytes the image file holds for the sector: at most DataLength of them (fewer
  // when the file stops short); the rest reads as the filler byte.
  const TDataBuffer& StoredData() const { return data_; }
  // The byte at index; the filler byte past the stored data.
  uint8_t ByteAt(int index) const;
  // Sets the data length and keeps as many of the count bytes as it allows.
  void SetData(int length, const uint8_t* bytes, size_t count);
  // Appends the sector's DataLength bytes: the stored ones, then the filler byte.
  void AppendTo(TDataBuffer& out) const;

 private:
  int length_ = 0;
  TDataBuffer data_;
};

class TDSKTrack {
 public:
  int TrackNumber = 0;  // as stored in the track information block
  int SideNumber = 0;   // likewise
  int LinearIndex = 0;  // track * sides + side
  int Gap3 = 0;
  int SectorSize = 0;  // from the track's size code
  uint8_t Filler = 0xE5;
  std::vector<TDSKSector> Sectors;

  int LargestSectorLength() const;
  // The sectors in linear order: ascending ID when the IDs are all different and form
  // a contiguous range, else as stored.
  std::vector<const TDSKSector*> LinearOrder() const;
  // The bytes the track contributes to the linear image.
  int64_t LinearSize() const;
};

struct TDSKSide {
  int Index = 0;
  std::vector<TDSKTrack> Tracks;
};

enum TDSKFormatIndex : int {
  dskPlus3Single = 0,
  dskCpcSystem = 1,
  dskCpcData = 2,
  dskPlus3Double = 3,
  dskPlus3Assumed = 4,
  dskUnknown = 5,
};

// The disk's format: read from the +3 disk specification in its first sector or
// inferred from the sector numbering.
struct TDSKSpecification {
  int FormatIndex = dskUnknown;
  int Sidedness = 0;  // 0 single, 1 alternate, 2 successive
  bool DoubleTrack = false;
  int TracksPerSide = 0;
  int SectorsPerTrack = 0;
  int SectorSize = 0;
  int ReservedTracks = 0;
  int BlockSize = 0;
  int DirectoryBlocks = 0;
  int GapReadWrite = 0;
  int GapFormat = 0;
  int FiddleByte = 0;
  bool AnyFileNotGood = false;  // set by the directory when any file is not good
};

struct TDSKDisk {
  TDSKSpecification Specification;
  std::vector<TDSKSide> Sides;
};

// A file of the CP/M directory; its blocks are allocation block numbers.
class TDSKFile : public Tcommondiskfile {
 public:
  using TName = std::array<uint8_t, 11>;  // 8 name and 3 extension bytes, bit 7 cleared

  TDSKFile(const TName& name, bool readOnly, bool system, bool archived, TDataBuffer content,
           std::vector<int32_t> blocks, Tcommondirentrystatus status)
      : Tcommondiskfile(std::move(content), true, std::move(blocks), status),
        Name(name),
        ReadOnly(readOnly),
        System(system),
        Archived(archived) {}

  TName Name;
  bool ReadOnly, System, Archived;

  // "NAME.EXT" without trailing spaces; no full stop when the extension is blank.
  std::string DisplayName() const;
  // "RHA" with a full stop for each flag that is not set.
  std::string AttributeText() const;
  // The 12 bytes of the name record: 8 name bytes, a full stop, 3 extension bytes.
  TDataBuffer NameRecord() const;
};

enum TDSKContainer : int { dskStandard = 0, dskExtended = 1, dskInvalid = 2 };

class TDSKImage : public Tcommondiskimage {
 public:
  static constexpr int kHeaderBytes = 256;
  static constexpr int kTrackInfoBytes = 256;
  static constexpr int kMaxTracks = 204;       // more marks the image corrupt
  static constexpr int kMaxTrackData = 32768;  // sector data kept per track
  static constexpr int kMaxTrackBlock = kTrackInfoBytes + kMaxTrackData;
  static constexpr int kDirectoryEntryBytes = 32;

  // 0, or 9 (corrupt), 4 (a track block without "Track-Info"), 6 (read failure),
  // 8 (neither signature). Also builds the linear image and detects the format.
  int LoadFromStream(TStream& stream) override;
  // Detects the disk's format from the loaded tracks; returns the format index.
  int DetectSpecification();
  // Builds the file list and the slot statuses from the CP/M directory; 0.
  int ReadDirectory() override;

  TDSKContainer Container() const { return container_; }
  std::string ContainerName() const;
  std::string FormatName() const;
  const std::string& Creator() const { return creator_; }
  bool Corrupt() const { return corrupt_; }
  int64_t StreamSize() const { return streamSize_; }
  const TDSKDisk& Disk() const { return disk_; }
  const TDSKSpecification& Specification() const { return disk_.Specification; }

  // The sectors of all tracks, track by track with the sides alternating; empty for
  // more than two sides.
  const TDataBuffer& LinearImage() const { return image_; }
  // Allocation block n of the data area (after the reserved tracks), zero-padded;
  // false when it is block 0 or does not lie wholly within the image.
  bool ReadBlock(int n, TDataBuffer& bytes) const;

  int DirectorySlotCount() const override;
  int DirectorySize(int& units, int& unitSize) const override;
  int DirectoryEntrySize() const { return kDirectoryEntryBytes; }

  int Sides() const override;
  int TracksPerSide() const override;
  int SectorsPerTrack() const override;
  int SectorSize() const override { return disk_.Specification.SectorSize; }
  int BlockSize() const override { return disk_.Specification.BlockSize; }
  int TotalBlocks() const override;
  // The sum over all tracks of the largest sector length times the sector count.
  int64_t ImageSize() const override;
  int ReservedTracks() const override { return disk_.Specification.ReservedTracks; }
  int AreaSize(int area) const override;

 private:
  void Clear();
  int LoadContainer(TStream& stream);
  void BuildLinearImage();
  // The bytes of the reserved tracks at the start of the linear image, counted when
  // the format is detected.
  int64_t ReservedBytes() const;
  int64_t CountReservedBytes() const;

  TDSKContainer container_ = dskInvalid;
  std::string creator_;
  bool corrupt_ = false;
  int64_t streamSize_ = 0;
  TDSKDisk disk_;
  int64_t reservedBytes_ = 0;
};

}  // namespace kv
