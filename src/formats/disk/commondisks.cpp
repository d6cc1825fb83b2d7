/*
 * Implements the shared disk model: a file's block list, an owning list of files, a status for
 * each directory slot, and sector access over the image buffer. Indexes outside a list read as 0,
 * nullptr or de_reserved, and writes to them are dropped, so readers may probe without checking
 * bounds first. Sector lookups go through SectorOffset, which a format may override, and
 * SectorData also checks the result against the real buffer. DiskMessage turns the readers'
 * numeric result codes into text.
 */
#include "formats/disk/commondisks.h"

#include <algorithm>

namespace kv {

Tcommondiskfile::Tcommondiskfile(TDataBuffer content, bool dropTrailingZeros, std::vector<int32_t> blocks,
                                 Tcommondirentrystatus status)
    : Content(std::move(content)), Status(status), blocks_(std::move(blocks)) {
  // Only zeros at the end are dropped; a zero in the middle of the list stays, so block positions
  // before it keep their indexes.
  if (dropTrailingZeros)
    while (!blocks_.empty() && blocks_.back() == 0) blocks_.pop_back();
}

void Tcommondiskfile::SetBlockNumber(int index, int32_t value) {
  if (index >= 0 && index < BlockCount()) blocks_[static_cast<size_t>(index)] = value;
}

int32_t Tcommondiskfile::BlockNumber(int index) const {
  return (index >= 0 && index < BlockCount()) ? blocks_[static_cast<size_t>(index)] : 0;
}

// A negative count empties the list. Blocks already held are kept, and only the added places get
// fill.
void Tcommondiskfile::SetBlockCount(int count, int32_t fill) { blocks_.resize(static_cast<size_t>(std::max(0, count)), fill); }

void Tcommondiskfile::AppendBlocks(const Tcommondiskfile& other) {
  // The other file's blocks are copied after this file's own; the other file is left unchanged.
  blocks_.insert(blocks_.end(), other.blocks_.begin(), other.blocks_.end());
}

Tcommondiskfile* Tcommondiskfiles::File(int index) const {
  return (index >= 0 && index < Count()) ? files_[static_cast<size_t>(index)].get() : nullptr;
}

// The vector slot is erased in both cases, so later files move down one index. Without keepObject
// the returned pointer is empty.
std::unique_ptr<Tcommondiskfile> Tcommondiskfiles::Delete(int index, bool keepObject) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<Tcommondiskfile> file = std::move(files_[static_cast<size_t>(index)]);
  files_.erase(files_.begin() + index);
  if (!keepObject) file.reset();
  return file;
}

int Tcommondiskfiles::Add(std::unique_ptr<Tcommondiskfile> file) {
  // The returned count is one more than the new file's index.
  files_.push_back(std::move(file));
  return Count();
}

void Tcommondiskdirectory::SetSlotCount(int count, Tcommondirentrystatus status) {
  // assign replaces every slot, so any status set earlier is lost.
  slots_.assign(static_cast<size_t>(std::max(0, count)), status);
}

void Tcommondiskdirectory::SetSlotStatus(int index, Tcommondirentrystatus status) {
  if (index >= 0 && index < SlotCount()) slots_[static_cast<size_t>(index)] = status;
}

Tcommondirentrystatus Tcommondiskdirectory::SlotStatus(int index) const {
  return (index >= 0 && index < SlotCount()) ? slots_[static_cast<size_t>(index)] : de_reserved;
}

int Tcommondiskdirectory::UsedSlotCount() const {
  // Reserved and broken slots count as used; only de_free slots are left out.
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](auto s) { return s != de_free; }));
}

int64_t Tcommondiskdirectory::TotalBlockBytes(int blockSize) const {
  int64_t total = 0;
  // Every file counts its whole block list, zero entries included, so shared or unused numbers
  // still add blockSize each.
  for (int i = 0; i < Count(); ++i) total += static_cast<int64_t>(File(i)->BlockCount()) * blockSize;
  return total;
}

int64_t Tcommondiskimage::SectorOffset(int linearSector) const {
  if (linearSector < 0 || SectorSize() <= 0) return -1;
  const int64_t offset = static_cast<int64_t>(linearSector) * SectorSize();
  // The whole sector must fit. With 512-byte sectors and a 1024-byte image, sector 1 gives offset
  // 512, and sector 2 gives -1 because 1024 + 512 > 1024.
  return offset + SectorSize() <= ImageSize() ? offset : -1;
}

const uint8_t* Tcommondiskimage::SectorData(int linearSector) const {
  const int64_t offset = SectorOffset(linearSector);
  // SectorOffset checks against ImageSize(), which a format may report larger than the buffer.
  // This second test keeps the pointer inside image_.
  if (offset < 0 || offset + SectorSize() > static_cast<int64_t>(image_.size())) return nullptr;
  return image_.data() + offset;
}

bool Tcommondiskimage::ReadSector(int linearSector, TDataBuffer& bytes) const {
  const uint8_t* sector = SectorData(linearSector);
  if (!sector) return false;
  bytes.assign(sector, sector + SectorSize());
  return true;
}

void Tcommondiskimage::Reset() {
  image_.clear();
  ClearFiles();
  // Slots are cleared with the others so that a failed or repeated load leaves no statuses from
  // the previous disk.
  SetSlotCount(0, de_free);
  VolumeLabel.clear();
}

std::string DiskMessage(int code) {
  static const char* const kMessages[] = {
      "Internal error!",
      "No specification found!",
      "Bad image size!",
      "Bad directory size!",
      "File read error!",
      "File write error!",
      "Unknown disk format!",
      "Image is corrupt!",
      "Bad Basic program parameters!",
      "Bad numeric array parameters!",
      "Bad alphanumeric array parameters!",
      "Bad byte header parameters!",
      "Bad custom header parameters!",
      "Bad print file parameters!",
      "Bad broken header parameters!",
      "There are headers without bodies. File cannot be saved!",
      "There are bodies without headers. File cannot be saved!",
      "There are data length mismatches. File cannot be saved!",
      "There is at least one duplicate file in the list.\r\nDisk file cannot be saved!",
      "Missing or unmatching disk format block! Use the datablock composer\r\nfor creating a new one.",
      "Not enough free space on the disk image!\r\n%d bytes free, but %d bytes needed. Saving aborted.",
      "Not enough directory entries on the disk image!\r\n%d entries free, but %d needed. Saving aborted.",
      "Bad file body found!",
      "Bad file info found!",
      "Unexpected end of file!",
      "Illegal signature!",
      "Too many files! Only one file allowed!",
      "Bad or missing register information!",
      "Missing 48k RAM block!",
      "Cannot push snapshot registers!",
      "Missing additional 128k ram pages!",
      "Bad open type header parameters!",
      "Bad file length!",
      "Bad create header parameters!",
      "Bad directory capacity!",
      "Missing sub-directory entry!",
      "Bad directory size!",
      "Cannot write SAM-files!",
  };
  // The table starts at code 2. Code 6 gives index 4, "File read error!". Codes below 2 or past
  // the table's end get an empty string.
  const int index = code - 2;
  if (index < 0 || index >= static_cast<int>(std::size(kMessages))) return {};
  return kMessages[index];
}

}  // namespace kv
