// The model shared by the disk image readers: a disk file with its content and the
// blocks it occupies, a list of files, a directory with a status per slot, and an
// abstract disk image whose geometry and sector access each format implements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Bytes.h"
#include "model/SpectrumFile.h"

namespace kv {

enum Tcommondirentrystatus : uint8_t { de_reserved = 0, de_fileok = 1, de_filebroken = 2, de_free = 3 };

class Tcommondiskfile {
 public:
  // With dropTrailingZeros, trailing zero entries of blocks are left out.
  Tcommondiskfile(TDataBuffer content, bool dropTrailingZeros, std::vector<int32_t> blocks,
                  Tcommondirentrystatus status);
  virtual ~Tcommondiskfile() = default;

  TDataBuffer Content;
  Tcommondirentrystatus Status;

  void SetBlockNumber(int index, int32_t value);  // ignored outside the list
  int32_t BlockNumber(int index) const;           // 0 outside the list
  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  void SetBlockCount(int count, int32_t fill);
  void AppendBlocks(const Tcommondiskfile& other);
  const std::vector<int32_t>& Blocks() const { return blocks_; }

 private:
  std::vector<int32_t> blocks_;
};

class Tcommondiskfiles {
 public:
  virtual ~Tcommondiskfiles() = default;
  int Count() const { return static_cast<int>(files_.size()); }
  // Nothing for an index outside the list.
  Tcommondiskfile* File(int index) const;
  // Removes the entry; with keepObject the file is handed back to the caller instead
  // of being freed.
  std::unique_ptr<Tcommondiskfile> Delete(int index, bool keepObject);
  // Returns the new count.
  int Add(std::unique_ptr<Tcommondiskfile> file);
  void ClearFiles() { files_.clear(); }

 private:
  std::vector<std::unique_ptr<Tcommondiskfile>> files_;
};

class Tcommondiskdirectory : public Tcommondiskfiles {
 public:
  // Builds the file list and the slot statuses from the loaded image.
  virtual int ReadDirectory() = 0;
  virtual int DirectorySlotCount() const = 0;
  // The directory's size in bytes, also given as a unit count and a unit size.
  virtual int DirectorySize(int& units, int& unitSize) const = 0;

  void SetSlotCount(int count, Tcommondirentrystatus status);
  void SetSlotStatus(int index, Tcommondirentrystatus status);
  Tcommondirentrystatus SlotStatus(int index) const;  // 0 outside
  int SlotCount() const { return static_cast<int>(slots_.size()); }
  int UsedSlotCount() const;
  // The total of all files' block counts times blockSize.
  int64_t TotalBlockBytes(int blockSize) const;

 private:
  std::vector<Tcommondirentrystatus> slots_;
};

class Tcommondiskimage : public Tcommondiskdirectory, public TDiskImageObject {
 public:
  std::string VolumeLabel;

  // 0 on success, else a disk message code. Loading resets the image; a failed
  // load leaves it empty.
  virtual int LoadFromStream(TStream& stream) = 0;
  virtual int Sides() const = 0;
  virtual int TracksPerSide() const = 0;
  virtual int SectorsPerTrack() const = 0;
  virtual int SectorSize() const = 0;
  virtual int BlockSize() const = 0;
  virtual int TotalBlocks() const = 0;
  virtual int64_t ImageSize() const { return static_cast<int64_t>(image_.size()); }
  virtual int ReservedTracks() const = 0;
  // Area 0: the reserved area; 1: the reserved area after the directory; 2: the data area.
  virtual int AreaSize(int area) const = 0;
  // The bytes of a linear sector; false when it lies beyond the image.
  virtual bool ReadSector(int linearSector, TDataBuffer& bytes) const;
  // The SectorSize() bytes of a linear sector inside the image, or nullptr beyond it.
  const uint8_t* SectorData(int linearSector) const;
  // Byte offset of a linear sector in the image, or -1.
  virtual int64_t SectorOffset(int linearSector) const;

  const TDataBuffer& ImageBytes() const { return image_; }
  void SetImageBytes(TDataBuffer bytes) { image_ = std::move(bytes); }
  // Empties the image: no bytes, no files, no slots, no label.
  void Reset();

 protected:
  TDataBuffer image_;
};

// The messages that the disk readers share; code 2 is the first. Empty for codes
// without a message.
std::string DiskMessage(int code);

}  // namespace kv
