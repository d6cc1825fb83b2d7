/*
 * Rebuilds the stored files from a microdrive cartridge image that is read whole. The first pass
 * keeps only sectors whose three checksums pass and whose record holds 1 to 512 bytes. It groups
 * these sectors by their 10-byte file name, in the order the names first appear, and notes for
 * each record number the first intact sector. The second pass keeps only files whose records 0 to
 * Highest are all present and whose highest record is the one marked last. For each such file it
 * joins the record data: a print file becomes a print header and one data block, and any other
 * file gives its first 9 bytes to a header block and the rest to a data block.
 */
#include "formats/tape/mdrformat.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "formats/tape/tapformat.h"
#include "model/TextFields.h"

namespace kv {
namespace {

constexpr int kFileTypeMicrodrive = 10;
constexpr int kSectorCount = 254;
constexpr int kSectorSize = 543;
// This is the byte after the 254 sectors, 254 * 543 = 137922, which is the final byte of a
// 137923-byte image.
constexpr int kWriteProtectOffset = kSectorCount * kSectorSize;
constexpr int kRecordDataSize = 512;
constexpr int kFileHeaderSize = 9;
constexpr int kMaxFileLength = 65535;

// Offsets inside a sector.
constexpr int kHeaderFlag = 0;
constexpr int kCartridgeName = 4;
constexpr int kHeaderChecksum = 14;
constexpr int kRecordFlags = 15;
constexpr int kRecordNumber = 16;
constexpr int kRecordLength = 17;
constexpr int kFileName = 19;
constexpr int kDescriptorChecksum = 29;
constexpr int kRecordData = 30;
constexpr int kDataChecksum = 542;
constexpr int kNameSize = 10;

constexpr uint8_t kLastRecord = 0x02;
constexpr uint8_t kNotPrintFile = 0x04;

// The microdrive checksum: the sum of the bytes modulo 255.
uint8_t SectorChecksum(const uint8_t* bytes, int count) {
  unsigned sum = 0;
  for (int k = 0; k < count; ++k) sum += bytes[k];
  return static_cast<uint8_t>(sum % 255);
}

// A sector whose header, record descriptor and data are intact and whose record holds
// 1 to 512 bytes.
bool SectorCounts(const uint8_t* sector) {
  const int length = PeekU16(sector + kRecordLength);
  // The checks cover header bytes 0-13, descriptor bytes 15-28 and all 512 data bytes, whatever
  // the record length is.
  return length > 0 && length <= kRecordDataSize &&
         SectorChecksum(sector, kHeaderChecksum) == sector[kHeaderChecksum] &&
         SectorChecksum(sector + kRecordFlags, kDescriptorChecksum - kRecordFlags) == sector[kDescriptorChecksum] &&
         SectorChecksum(sector + kRecordData, kRecordDataSize) == sector[kDataChecksum];
}

std::string_view NameField(const uint8_t* bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes), kNameSize);
}

// A name shown in a title: trailing blanks removed, control characters as "?".
std::string DisplayName(std::string_view name) { return SanitizeText(TrimRight(name)); }

struct TMdrFile {
  std::string Name;  // the 10 name bytes as stored
  // The highest record number seen so far, -1 before any.
  int Highest = -1;
  int Last = -1;       // the number of the record marked last, -1 when none is
  // Each intact sector of the file overwrites this field, so the last such sector in file order
  // decides it.
  bool Print = false;  // from the latest record seen
  // Sector index of each record number; the first intact copy in file order wins.
  std::array<int, 256> Sectors;
  TMdrFile() { Sectors.fill(-1); }
};

void AddFileHeader(TSpectrumFile& file, const std::string& name, const uint8_t* h) {
  TStandardHeader header;
  header.Type = h[0];
  header.Name = name;
  header.DataLength = PeekU16(h + 1);
  header.Start = PeekU16(h + 3);
  header.ProgramLength = PeekU16(h + 5);
  header.Autostart = PeekU16(h + 7);
  // The array byte shares h[5] with the low byte of ProgramLength.
  header.ArrayByte = h[5];
  static constexpr THeaderKinds kMicrodriveKinds = {mdrprogramheader, mdrprogramlineheader, mdrnumheader,
                                                     mdralphaheader,   mdrbyteheader,        mdrscreensheader};
  int kind;
  TValues values;
  if (!ClassifyStandardHeader(header, kMicrodriveKinds, kind, values))
    return;  // an unknown type gets no header line; its data still follows
  file.AddBlock(kind, values, MakeBuffer(h, kFileHeaderSize), kFileHeaderSize, -1, false);
}

}  // namespace

bool LoadMdrFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                 int64_t fileSize) {
  file.AddFileTypeInfo(kFileTypeMicrodrive, crcText, true, fileSize);
  // When the image cannot be read, the file type line has already been added and the function
  // returns false.
  const TDataPtr image = stream.ReadBuffer(kMdrCartridgeSize);
  if (!image) return false;
  const uint8_t* bytes = image->data();

  std::string cartridgeName;
  bool haveName = false;
  std::vector<TMdrFile> files;  // in the order of first appearance
  std::map<std::string, size_t> byName;
  for (int i = 0; i < kSectorCount; ++i) {
    const uint8_t* sector = bytes + i * kSectorSize;
    if (!SectorCounts(sector)) continue;
    // The cartridge name stays empty unless some intact sector has header flag 1.
    if (!haveName && sector[kHeaderFlag] == 1) {
      cartridgeName = TrimRight(NameField(sector + kCartridgeName));
      haveName = true;
    }
    // The key keeps the raw 10 bytes, trailing blanks included, so two names that differ only in
    // their padding count as different files.
    const std::string key(NameField(sector + kFileName));
    auto found = byName.find(key);
    if (found == byName.end()) {
      found = byName.emplace(key, files.size()).first;
      files.emplace_back().Name = key;
    }
    TMdrFile& f = files[found->second];
    const int record = sector[kRecordNumber];
    const uint8_t flags = sector[kRecordFlags];
    f.Highest = std::max(f.Highest, record);
    if (flags & kLastRecord) f.Last = record;
    f.Print = (flags & kNotPrintFile) == 0;
    // A record byte is at most 255, so it always indexes the 256-entry array.
    if (f.Sectors[static_cast<size_t>(record)] < 0) f.Sectors[static_cast<size_t>(record)] = i;
  }

  file.AddInfo(volumelabel, {cartridgeName}, false);
  file.AddInfo(writeprotection, {bytes[kWriteProtectOffset] != 0 ? "Yes" : "No"}, false);

  if (progress) progress->SetMax(static_cast<int64_t>(files.size()));
  int64_t done = 0;
  for (const TMdrFile& f : files) {
    if (progress) progress->SetPosition(++done);
    // This skips any file with no last-record mark (Last is -1) and any file with a record
    // numbered above its last one.
    if (f.Last != f.Highest) continue;
    // The file's bytes: every record's data in record order, header included.
    TDataBuffer content;
    bool complete = true;
    for (int r = 0; r <= f.Highest && complete; ++r) {
      const int s = f.Sectors[static_cast<size_t>(r)];
      if (s < 0) {
        complete = false;
        break;
      }
      const uint8_t* sector = bytes + s * kSectorSize;
      const uint8_t* data = sector + kRecordData;
      // Only the first length bytes of the 512-byte record are used.
      content.insert(content.end(), data, data + PeekU16(sector + kRecordLength));
    }
    if (!complete) continue;
    const int headerSize = f.Print ? 0 : kFileHeaderSize;
    const int64_t length = static_cast<int64_t>(content.size()) - headerSize;
    // For a non-print file, content of exactly 9 bytes gives a length of 0 and is kept, while 5
    // bytes gives -1 and is skipped. This check also ensures that AddFileHeader can read 9 bytes.
    if (length < 0 || length > kMaxFileLength) continue;

    const std::string name = DisplayName(f.Name);
    if (f.Print)
      file.AddBlock(mdrprintheader, {name}, nullptr, -1, -1, false);
    else
      AddFileHeader(file, name, content.data());
    file.AddBlock(standardblock, {}, MakeBuffer(content.data() + headerSize, static_cast<size_t>(length)), length, -1,
                  false);
  }
  return true;
}

}  // namespace kv
