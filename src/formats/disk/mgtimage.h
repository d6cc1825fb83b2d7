// +D / DISCiPLE disk images: ".mgt" and ".img" (the same disk, other track order).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "formats/disk/commondisks.h"

namespace kv {

enum class TMgtLayout { Mgt = 1, Img = 2 };

// A code of the shared disk message list (DiskMessage); 0 on success.
int ReadMgtFile(TMgtLayout layout, TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                int64_t fileSize, IProgress* progress);

class TMGTimage;

// A file of a +D directory: the fields of its 256-byte entry and the display path
// of the directory it was found in (empty at the root). Its blocks are the linear
// sector numbers of the image, in chain order.
class TMGTFile : public Tcommondiskfile {
 public:
  static constexpr int kInfoOffset = 210;  // entry offset of the file-type information
  static constexpr int kInfoBytes = 46;

  TMGTFile(const uint8_t* entry, std::string path, TDataBuffer content, std::vector<int32_t> blocks,
           Tcommondirentrystatus status);

  std::array<uint8_t, 10> Name{};  // as stored, padded with blanks
  int FileType = 0;                // 0-31
  bool Protected = false;
  bool Hidden = false;
  std::array<uint8_t, kInfoBytes> Info{};  // entry bytes 210-255
  std::string Path;

  // Entry byte / little-endian entry word at an entry offset of 210-255 (0 elsewhere).
  uint8_t InfoByte(int entryOffset) const;
  uint16_t InfoWord(int entryOffset) const;
  // The name without trailing blanks, behind "Path/" inside a subdirectory.
  std::string DisplayName() const;
  // "R" or "." for protected, then "H" or "." for hidden.
  std::string AttributeText() const;
  // The 59 bytes of the file's header block: name, type, protected and hidden flags
  // (0/1), entry bytes 210-255.
  TDataBuffer HeaderRecord() const;
};

// The files of a directory whose bytes are held in memory (a UNIDOS subdirectory's
// content): one 256-byte entry per slot.
class TMGTdirectory : public Tcommondiskdirectory {
 public:
  TMGTdirectory(TMGTimage& image, TDataBuffer bytes, std::string path)
      : image_(image), bytes_(std::move(bytes)), path_(std::move(path)) {}

  int ReadDirectory() override;
  int DirectorySlotCount() const override { return static_cast<int>(bytes_.size() / 256); }
  int DirectorySize(int& units, int& unitSize) const override;
  const std::string& Path() const { return path_; }

 private:
  TMGTimage& image_;
  TDataBuffer bytes_;
  std::string path_;
};

// A UNIDOS subdirectory (file type 12): owns a directory over its content, read when
// the reader asks for it.
class TMGTsubdirectory : public TMGTFile {
 public:
  TMGTsubdirectory(TMGTimage& image, const uint8_t* entry, std::string path, TDataBuffer content,
                   std::vector<int32_t> blocks, Tcommondirentrystatus status);
  TMGTdirectory& Directory() { return *directory_; }
  // The first sector's address as stored (track byte, sector): identifies the
  // subdirectory when the reader guards against directories that contain themselves.
  int FirstAddress() const { return firstAddress_; }

 private:
  std::unique_ptr<TMGTdirectory> directory_;
  int firstAddress_;
};

// A +D / DISCiPLE disk: 2 sides of 80 tracks of 10 sectors of 512 bytes; the
// directory (80 entries of 256 bytes) fills side 0 tracks 0-3. ".mgt" alternates the
// sides track by track; ".img" holds all of side 0, then side 1.
class TMGTimage : public Tcommondiskimage {
 public:
  static constexpr int kSides = 2;
  static constexpr int kTracks = 80;
  static constexpr int kSectors = 10;
  static constexpr int kSectorBytes = 512;
  static constexpr int kTotalSectors = kSides * kTracks * kSectors;  // 1600
  static constexpr int kImageBytes = kTotalSectors * kSectorBytes;   // 819200
  static constexpr int kReservedTracks = 4;
  static constexpr int kDirectorySlots = 80;
  static constexpr int kEntryBytes = 256;
  static constexpr int kDirectoryBytes = kDirectorySlots * kEntryBytes;  // 20480
  // Sector reads allowed for one image (root, subdirectories and all their files). A
  // sound disk needs at most one read per sector; chains that many entries share
  // could otherwise make the reader copy the disk over and over.
  static constexpr int kSectorReadAllowance = 4 * kTotalSectors;
  // UNIDOS lets subdirectories nest; the reader enters no deeper than this.
  static constexpr int kMaxSubdirectoryDepth = 16;

  explicit TMGTimage(TMgtLayout layout) : layout_(layout) {}
  TMgtLayout Layout() const { return layout_; }

  // 0, 4 (fewer than 819200 bytes) or 6 (short read). Bytes after the disk are not read.
  int LoadFromStream(TStream& stream) override;
  // The root directory: files and slot statuses. Subdirectories are not entered.
  int ReadDirectory() override;
  int DirectorySlotCount() const override { return kDirectorySlots; }
  int DirectorySize(int& units, int& unitSize) const override;
  int DirectoryEntrySize() const { return kEntryBytes; }

  int Sides() const override { return kSides; }
  int TracksPerSide() const override { return kTracks; }
  int SectorsPerTrack() const override { return kSectors; }
  int SectorSize() const override { return kSectorBytes; }
  int BlockSize() const override { return kSectorBytes; }
  int TotalBlocks() const override { return kTotalSectors; }
  int ReservedTracks() const override { return kReservedTracks; }
  // 0: the directory tracks; 1: nothing; 2: the data area.
  int AreaSize(int area) const override;

  // The linear sector of a sector address (track byte: bits 0-6 track, bit 7 side;
  // sector 1-10) in this image's track order; -1 for an address off the disk.
  int LinearSector(uint8_t trackByte, uint8_t sector) const;
  // Reads slots entries of 256 bytes into directory (files and slot statuses); files
  // found get path as their Path. Shared by the root and the subdirectories.
  void ReadEntries(const uint8_t* entries, int slots, const std::string& path, Tcommondiskdirectory& directory);
  // True when the image's allowance of sector reads is used up; directory reading
  // stops there.
  bool ReadAllowanceSpent() const { return sectorReadsLeft_ <= 0; }

 private:
  struct TChain {
    TDataBuffer content;
    std::vector<int32_t> sectors;
    bool broken = false;
    bool tooLong = false;  // more steps than any chain on this disk can take
    bool stopped = false;  // the image's allowance ran out
  };
  TChain ReadChain(const uint8_t* entry, int fileType, int sectorCount);

  TMgtLayout layout_;
  int sectorReadsLeft_ = 0;
};

}  // namespace kv
