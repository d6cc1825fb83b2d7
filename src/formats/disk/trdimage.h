// TR-DOS disk images (".trd"), SCL archives (".scl") and Hobeta files ($b, $c, $d).
#pragma once

#include <array>
#include <string>

#include "formats/disk/commondisks.h"

namespace kv {

// Results are codes of the shared disk message list (DiskMessage); 0 on success.
int ReadTrdFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);
int ReadSclFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                IProgress* progress);
// typeText: "$B", "$C" or "$D"; fileType the table row (25, 26 or 27).
int ReadHobetaFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                   int fileType, const std::string& typeText);

// The 15 bytes that every TR-DOS header block holds: name (8), type letter, start
// word, length word (as in the catalogue entry) and the autostart word found behind
// a BASIC or data file (0 when none). A joined split file keeps its 32-bit length in
// bytes 11-14 and has 0 in bytes 9-10.
using TTrdHeaderRecord = std::array<uint8_t, 15>;

// A file of a TR-DOS catalogue: its header record; its blocks are linear sector numbers.
class TTRDFile : public Tcommondiskfile {
 public:
  TTRDFile(const TTrdHeaderRecord& header, TDataBuffer content, std::vector<int32_t> sectors,
           Tcommondirentrystatus status)
      : Tcommondiskfile(std::move(content), false, std::move(sectors), status), Header(header) {}

  TTrdHeaderRecord Header;
};

// A TR-DOS disk image: 256-byte sectors, 16 per track, the catalogue in the first
// 8 sectors of track 0 and the system sector (disk type, label) in sector 8.
class TTRDimage : public Tcommondiskimage {
 public:
  static constexpr int kSectorBytes = 256;
  static constexpr int kSectorsPerTrack = 16;
  static constexpr int kCatalogueSlots = 128;
  static constexpr int kCatalogueEntryBytes = 16;
  static constexpr int kCatalogueBytes = kCatalogueSlots * kCatalogueEntryBytes;  // 2048
  static constexpr int kSystemSectorOffset = 2048;

  // 0, or 6 (short read), 5 (under 2048 bytes), 4 (under 2304 bytes), 3 (unknown disk type).
  int LoadFromStream(TStream& stream) override;
  // Builds the file list (deleted entries included) and the slot statuses; 0.
  int ReadDirectory() override;
  // Replaces every complete group of '#' parts by one file at the end of the list.
  void JoinSplitFiles();

  int DirectorySlotCount() const override { return kCatalogueSlots; }
  int DirectorySize(int& units, int& unitSize) const override;
  int DirectoryEntrySize() const { return kCatalogueEntryBytes; }

  // 1-4 for the disk types 22-25 (double-sided 80 tracks ... single-sided 40 tracks), else 0.
  int DiskFormatIndex() const;
  std::string DiskFormatName() const;
  const std::array<uint8_t, 256>& SystemSector() const { return systemSector_; }
  // How many bytes of the image came from the file; the rest is padding up to the
  // disk's size, and sectors there count as missing.
  int64_t LoadedSize() const { return loadedSize_; }

  int Sides() const override;
  int TracksPerSide() const override;
  int SectorsPerTrack() const override { return kSectorsPerTrack; }
  int SectorSize() const override { return kSectorBytes; }
  int BlockSize() const override { return kSectorBytes; }
  int TotalBlocks() const override { return Sides() * TracksPerSide() * kSectorsPerTrack; }
  int ReservedTracks() const override { return 1; }
  // 0: track 0 (4096); 1: the rest of track 0 after the catalogue (2048); 2: the data area.
  int AreaSize(int area) const override;

 private:
  void Clear();

  std::array<uint8_t, 256> systemSector_{};
  int64_t loadedSize_ = 0;
};

// Checks a TR-DOS file's content against its header record (the same check for
// catalogue, SCL and Hobeta files): takes the autostart word from behind a BASIC or
// data file into the record and cuts the content to the file's length. Returns
// de_fileok when the lengths agree, else de_filebroken (the content is then left whole).
Tcommondirentrystatus CheckTrdosContent(TTrdHeaderRecord& header, TDataBuffer& content, bool startBroken);

// Adds a header block of the TR-DOS kind for the record and a data block with the
// content; nothing for a deleted file (first name byte 1).
void AddTrdosFile(TSpectrumFile& file, const TTrdHeaderRecord& header, TDataBuffer content,
                  Tcommondirentrystatus status);

}  // namespace kv
