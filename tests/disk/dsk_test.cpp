/*
 * Tests the DSK disk image reader in two ways: through TSpectrumFile, which lists a disk's format
 * and files as blocks, and through TDSKImage directly. Container builds standard or extended DSK
 * files from track lists. CpmDisk lays out a CP/M filesystem as a linear image of nine 512-byte
 * sectors per track, writes directory entries and file contents into it, and cuts it into tracks
 * for Container; Plus3File puts a +3DOS header in front of data. The tests check two sample
 * fixtures, every header kind, how the format is chosen, sector sizes and order, directory edge
 * cases, and that damaged or rejected images fail with one of the reader's error codes and add no
 * blocks.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "TestSupport.h"
#include "formats/disk/dskimage.h"

using namespace kv;

namespace {

// --- container builder

struct Sector {
  // r is the sector ID, written at byte 2 of the sector's info entry, and n is the size code at
  // byte 3. storedLength lets a test write a length field that differs from the bytes actually
  // appended, as the huge-sector failure case does.
  uint8_t r = 1;
  TDataBuffer data;       // the bytes stored in the file
  uint8_t n = 2;          // size code
  int storedLength = -1;  // extended: the length field; -1 = the data's size
};

struct Track {
  std::vector<Sector> sectors;
  bool present = true;  // extended only: an absent track has size byte 0
  // Goes to byte 23 of the track info. The reader shows this byte for sector bytes the file lacks,
  // as MissingSectorBytesReadAsFiller checks.
  uint8_t filler = 0xE5;
};

// A DSK file: tracks in file order (track 0 side 0, track 0 side 1, ...). A standard
// container pads every track block to the largest one.
TDataBuffer Container(bool extended, int trackCount, int sides, const std::vector<Track>& tracks,
                      const std::string& creator = "kvtest") {
  // First builds each track block: a 256-byte Track-Info header with the sector list at offset 24,
  // eight bytes per sector, followed by the sector data in list order.
  std::vector<TDataBuffer> blocks;
  for (const Track& track : tracks) {
    TDataBuffer block(256, 0);
    const std::string signature = "Track-Info\r\n";
    std::copy(signature.begin(), signature.end(), block.begin());
    // Byte 20 is the track's size code, taken from the first sector, or 2 when the track has no
    // sectors. Byte 21 is the sector count, which stays the real count even past 29 entries.
    block[20] = track.sectors.empty() ? 2 : track.sectors.front().n;
    block[21] = static_cast<uint8_t>(track.sectors.size());
    block[22] = 0x4E;
    block[23] = track.filler;
    // The info area from offset 24 to 256 holds at most 29 entries of eight bytes (24 + 29 x 8 =
    // 256). Further sectors still add their data but get no entry.
    for (size_t i = 0; i < track.sectors.size() && i < 29; ++i) {
      const Sector& s = track.sectors[i];
      uint8_t* info = block.data() + 24 + 8 * i;
      info[2] = s.r;
      info[3] = s.n;
      const int length = s.storedLength >= 0 ? s.storedLength : static_cast<int>(s.data.size());
      // The length goes little-endian into bytes 6 and 7, so 6144 = 0x1800 gives 00h and then 18h.
      info[6] = static_cast<uint8_t>(length);
      info[7] = static_cast<uint8_t>(length >> 8);
    }
    for (const Sector& s : track.sectors) block.insert(block.end(), s.data.begin(), s.data.end());
    blocks.push_back(track.present ? block : TDataBuffer{});
  }

  TDataBuffer out(256, 0);
  const std::string signature =
      extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::copy(signature.begin(), signature.end(), out.begin());
  // The creator name starts at byte 34 of the disk header.
  std::copy(creator.begin(), creator.end(), out.begin() + 34);
  // Bytes 48 and 49 take the track count and the sides as the caller gives them, even when they
  // disagree with the track list; the failure cases rely on this.
  out[48] = static_cast<uint8_t>(trackCount);
  out[49] = static_cast<uint8_t>(sides);
  size_t largest = 0;
  for (const TDataBuffer& b : blocks) largest = std::max(largest, b.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    TDataBuffer& b = blocks[i];
    if (extended) {
      // Extended: each block is rounded up to whole 256-byte units, and its unit count goes into
      // the size table from byte 52. A block of 256 + 9 x 512 = 4864 bytes is 19 units, and an
      // absent track's empty block stays 0. Entries that would fall past byte 255 are not written.
      b.resize((b.size() + 255) / 256 * 256, 0);
      if (52 + i < 256) out[52 + i] = static_cast<uint8_t>(b.size() / 256);
    } else {
      // Standard: every block is padded to the largest one, whose size goes little-endian into
      // bytes 50 and 51 after the loop.
      b.resize(largest, 0);
    }
    out.insert(out.end(), b.begin(), b.end());
  }
  if (!extended) {
    out[50] = static_cast<uint8_t>(largest);
    out[51] = static_cast<uint8_t>(largest >> 8);
  }
  return out;
}

TDataBuffer Filled(size_t size, uint8_t value) { return TDataBuffer(size, value); }

// A track of 512-byte sectors with the given IDs; each sector is filled with its ID.
Track SectorsWithIds(std::initializer_list<uint8_t> ids) {
  Track track;
  for (uint8_t id : ids) track.sectors.push_back({id, Filled(512, id)});
  return track;
}

// A freshly formatted track: sectors 1..count filled with E5h.
Track BlankTrack(int count) {
  Track track;
  for (int id = 1; id <= count; ++id) track.sectors.push_back({static_cast<uint8_t>(id), Filled(512, 0xE5)});
  return track;
}

// --- a CP/M disk with 9 sectors of 512 bytes per track

constexpr int kTrackBytes = 9 * 512;

// Holds the whole disk as one linear buffer, one track after another in the file order that Dsk
// writes, pre-filled with E5h like freshly formatted sectors. Block numbers count from the end of
// the reserved tracks in units of blockSize, so block 0 is where the directory starts.
class CpmDisk {
 public:
  CpmDisk(int tracks, int sides, uint8_t firstId, int reservedTracks, int blockSize = 1024)
      : tracks_(tracks),
        sides_(sides),
        firstId_(firstId),
        reserved_(reservedTracks),
        blockSize_(blockSize),
        linear_(static_cast<size_t>(tracks * sides * kTrackBytes), 0xE5) {}

  // Writes a +3 disk specification into the first sector.
  void DiskSpecification(TDataBuffer bytes) { std::copy(bytes.begin(), bytes.end(), linear_.begin()); }

  // With 1 reserved track and 1024-byte blocks, block 2 starts at 4608 + 2048 = 6656 bytes.
  uint8_t* Block(int n) { return linear_.data() + reserved_ * kTrackBytes + n * blockSize_; }

  // One directory entry; name is the 11 characters of name and extension.
  uint8_t* Entry(int slot, uint8_t user, const std::string& name, int extent, int records,
                 const std::vector<int>& blocks, uint8_t lastRecordBytes = 0) {
    // Each directory entry is 32 bytes, so slot s lies s x 32 bytes into block 0. With 1024-byte
    // blocks, slots 0-31 fill block 0 and slot 32 onward runs into block 1.
    uint8_t* e = Block(0) + slot * 32;
    std::fill(e, e + 32, 0);
    e[0] = user;
    for (size_t i = 0; i < 11; ++i) e[1 + i] = static_cast<uint8_t>(i < name.size() ? name[i] : ' ');
    // The extent number is split in two: extent % 32 goes to byte 12 and extent / 32 to byte 14,
    // so extent 33 gives 1 and 1.
    e[12] = static_cast<uint8_t>(extent % 32);
    e[13] = lastRecordBytes;
    e[14] = static_cast<uint8_t>(extent / 32);
    e[15] = static_cast<uint8_t>(records);
    // When the disk has 256 or more blocks, the allocation bytes 16-31 hold eight two-byte
    // little-endian numbers; otherwise they hold sixteen one-byte numbers.
    const bool wide = WideBlockNumbers();
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (wide) {
        e[16 + 2 * i] = static_cast<uint8_t>(blocks[i]);
        e[17 + 2 * i] = static_cast<uint8_t>(blocks[i] >> 8);
      } else {
        e[16 + i] = static_cast<uint8_t>(blocks[i]);
      }
    }
    return e;
  }

  // Writes content into consecutive blocks from firstBlock and adds its entries from
  // slot on (one per 16K extent); returns the next free slot.
  int File(int slot, const std::string& name, const TDataBuffer& content, int firstBlock) {
    // Each entry covers at most 16 KiB. Within an entry, blocks are taken while they still start
    // inside that entry's part and while the entry's block list has room.
    const int perEntry = WideBlockNumbers() ? 8 : 16;
    const size_t extentBytes = static_cast<size_t>(16384);
    std::copy(content.begin(), content.end(), Block(firstBlock));
    size_t done = 0;
    int block = firstBlock;
    int extent = 0;
    do {
      const size_t part = std::min(extentBytes, content.size() - done);
      std::vector<int> blocks;
      for (size_t b = 0; b * blockSize_ < part && static_cast<int>(blocks.size()) < perEntry; ++b)
        blocks.push_back(block++);
      // A 400-byte file with its 128-byte header is 528 bytes in one entry: (528 + 127) / 128 = 5
      // records, with 528 % 128 = 16 bytes in the last record. A full last record stores 0.
      const int records = static_cast<int>((part + 127) / 128);
      Entry(slot++, 0, name, extent++, records, blocks, static_cast<uint8_t>(part % 128));
      done += part;
    } while (done < content.size());
    return slot;
  }

  // Cuts the linear buffer into tracks of nine 512-byte sectors, with IDs counting up from
  // firstId, and passes them in file order with the geometry to Container.
  TDataBuffer Dsk(bool extended = false) const {
    std::vector<Track> tracks;
    for (int t = 0; t < tracks_ * sides_; ++t) {
      Track track;
      for (int s = 0; s < 9; ++s) {
        const auto* p = linear_.data() + t * kTrackBytes + s * 512;
        track.sectors.push_back({static_cast<uint8_t>(firstId_ + s), TDataBuffer(p, p + 512)});
      }
      tracks.push_back(track);
    }
    return Container(extended, tracks_, sides_, tracks);
  }

 private:
  bool WideBlockNumbers() const {
    // Counts the blocks after the reserved tracks. With 40 tracks, 1 reserved and 1024-byte
    // blocks: 39 x 4608 / 1024 = 175, so numbers are one byte. With 160 tracks and 2048-byte
    // blocks: 159 x 4608 / 2048 = 357, so numbers are two bytes.
    return (static_cast<int>(linear_.size()) - reserved_ * kTrackBytes) / blockSize_ >= 256;
  }

  int tracks_, sides_;
  uint8_t firstId_;
  int reserved_, blockSize_;
  TDataBuffer linear_;
};

const std::string kPlus3Single = "Amstrad PCW/Spectrum +3 (single-sided)";
const std::string kPlus3Double = "Amstrad PCW/Spectrum +3 (double-sided)";
const std::string kCpcSystem = "Amstrad CPC (system-formatted)";
const std::string kCpcData = "Amstrad CPC (data-formatted)";

// A +3 disk specification for the first sector, fitting CpmDisk(40, 1, 1, 1). The format cases
// change single bytes of it: byte 0 is the format, byte 1 the sidedness, byte 4 the sector size
// code, byte 5 the reserved tracks, and byte 6 the block size.
const TDataBuffer kPlus3SingleSided = {0, 0, 40, 9, 2, 1, 3, 2, 0x2A, 0x52};

// A +3DOS file: the 128-byte header (file length = header + data) and the data.
TDataBuffer Plus3File(uint8_t type, uint16_t param1, uint16_t param2, const TDataBuffer& data,
                      bool badChecksum = false) {
  TDataBuffer h(128, 0);
  const std::string signature = "PLUS3DOS\x1A";
  std::copy(signature.begin(), signature.end(), h.begin());
  h[9] = 1;
  // The file length at bytes 11-14 counts the 128 header bytes too, so 400 data bytes give 528.
  // Bytes 16-17 hold the data length and bytes 18-21 the two parameters, all little-endian.
  const uint32_t fileLength = static_cast<uint32_t>(128 + data.size());
  for (int i = 0; i < 4; ++i) h[11 + i] = static_cast<uint8_t>(fileLength >> (8 * i));
  h[15] = type;
  h[16] = static_cast<uint8_t>(data.size());
  h[17] = static_cast<uint8_t>(data.size() >> 8);
  h[18] = static_cast<uint8_t>(param1);
  h[19] = static_cast<uint8_t>(param1 >> 8);
  h[20] = static_cast<uint8_t>(param2);
  h[21] = static_cast<uint8_t>(param2 >> 8);
  // The checksum is the sum of bytes 0-126 modulo 256. With badChecksum, 1 is added so that the
  // stored byte no longer matches.
  h[127] = static_cast<uint8_t>(std::accumulate(h.begin(), h.begin() + 127, 0) + (badChecksum ? 1 : 0));
  return kvtest::Concat({h, data});
}

TDataBuffer Pattern(size_t size, int seed) {
  TDataBuffer out(size);
  // Each byte is i x 7 + seed modulo 256, so data read back can be matched to the file it came
  // from.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
  return out;
}

// --- loading and looking at the result

int Load(TSpectrumFile& f, const TDataBuffer& bytes, const TLoadOptions& options = {}) {
  // Loads the bytes under the name disk.dsk. The tests expect 20 from a successful load and 0 from
  // a rejected one.
  return kvtest::LoadBytes(f, bytes, "disk.dsk", options);
}

// dynamic_cast gives null when the file holds no disk image or one of another kind.
const TDSKImage* ImageOf(const TSpectrumFile& f) { return dynamic_cast<const TDSKImage*>(f.DiskImage()); }

struct Line {
  int kind;
  std::string title;
  std::string details;
  int length = 0;
};

void ExpectLines(const TSpectrumFile& f, int first, const std::vector<Line>& expected) {
  ASSERT_GE(f.BlockCount(), first + static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const int b = first + static_cast<int>(i);
    EXPECT_EQ(f.BlockKind(b), expected[i].kind) << "block " << b;
    EXPECT_EQ(f.BlockTitle(b), expected[i].title) << "block " << b;
    EXPECT_EQ(f.BlockDetails(b), expected[i].details) << "block " << b;
    EXPECT_EQ(f.BlockLength(b), expected[i].length) << "block " << b;
  }
}

// The disk format lines that follow the creator and file-type lines.
std::vector<Line> FormatLines(const std::string& container, const std::string& format, int sides, int tracks,
                              int maxBlocks, int reservedSize, int reservedTracks) {
  // Always eight lines. The sectors per track, sector size, block size and FAT lines are fixed, so
  // only disks with nine 512-byte sectors and 1024-byte blocks can use this helper.
  return {
      {commonfiletypeinfo, "FILE TYPE", container},
      {commondisktypeinfo, "  Disk format (type)", "Type:\"" + format + "\""},
      {commondisksidesinfo, "  Disk format (sides)", "Sides:" + std::to_string(sides)},
      {commondisktracksinfo, "  Disk format (tracks)", "Tracks per side:" + std::to_string(tracks)},
      {commondisksectorinfo, "  Disk format (sectors)", "Sectors per track:9;  Sector size:512"},
      {commondiskblocksinfo, "  Disk specification (blocks)",
       "Block size:1024; Max blocks:" + std::to_string(maxBlocks)},
      {commondiskreservedinfo, "  Disk specification (reserved)",
       "Reserved size:" + std::to_string(reservedSize) + ";  Reserved tracks:" + std::to_string(reservedTracks)},
      {commondiskfatinfo, "  Disk specification (FAT)", "FAT size:2048;  Max FAT entries:64"},
  };
}

constexpr int kFirstFileBlock = 10;  // creator, file type, then the eight lines of FormatLines

// Keeps the last maximum and every position reported, so a test can check both the number of steps
// and each step.
class RecordingProgress : public IProgress {
 public:
  void SetMax(int64_t max) override { this->max = max; }
  void SetPosition(int64_t position) override { positions.push_back(position); }
  int64_t max = -1;
  std::vector<int64_t> positions;
};

}  // namespace

// --- the sample images

// A standard image from RealSpectrum ("MV - CPCEMU +3 Disk Image": only the first 8
// bytes are the usual ones): CPC data-format sector IDs, 38 files, all with +3DOS headers.
TEST(DskFixtures, PawStandardImageWithCpcDataLayout) {
  TSpectrumFile f;
  RecordingProgress progress;
  TLoadOptions options;
  options.Progress = &progress;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("disk/Paw_A17_+3.dsk"), options), 20);
  ExpectLines(f, 0,
              {{commondiskcreatorinfo, "  Creator data", "Name:\"RealSpectrum\""},
               {commonfiletypeinfo, "FILE TYPE", "+3 Disk image files "}});
  ExpectLines(f, 2, FormatLines("Standard DSK", kCpcData, 1, 40, 180, 0, 0));
  // The ten format lines, then a header block and a data block for each file: 10 + 2 x 38 = 86.
  ASSERT_EQ(f.BlockCount(), 10 + 2 * 38);
  ExpectLines(f, 10,
              {
                  {dskprogramlineheader, "PROGR \"DISK\" LINE 10", "Prog:11;  Vars:0;  Attr:\"...\"", 140},
                  {standardblock, "  Standard data", "", 11},
                  {dskprogramlineheader, "PROGR \"PAW\" LINE 10", "Prog:43;  Vars:0;  Attr:\"...\"", 140},
                  {standardblock, "  Standard data", "", 43},
                  {dskbyteheader, "BYTES \"PAWCODE\" CODE 25092,7862", "Attr:\"...\"", 140},
                  {standardblock, "  Standard data", "", 7862},
                  {dskbyteheader, "BYTES \"PAWOVR.1\" CODE 32954,4584", "Attr:\"...\"", 140},
              });
  // The extension of the SETn files is the byte 7Fh followed by blanks.
  EXPECT_EQ(f.BlockTitle(34), "BYTES \"SET1.\x7F\" CODE 37966,768");
  // The last pair starts at 10 + 2 x 37 = 84.
  ExpectLines(f, 84,
              {{dskbyteheader, "BYTES \"TEWK.B\" CODE 57573,7963", "Attr:\"...\"", 140},
               {standardblock, "  Standard data", "", 7963}});
  for (int i = 10; i < f.BlockCount(); i += 2) {
    EXPECT_EQ(f.BlockEntry(i) + 1, f.BlockEntry(i + 1)) << "header and data are entries of their own";
    EXPECT_EQ(f.BlockKind(i + 1), standardblock) << f.BlockTitle(i);
  }
  // The header block holds the name record and the 128 header bytes.
  const TDataBuffer& header = *f.BlockData(14);
  // The name record is 12 bytes: eight name characters, '.', and three extension characters. The
  // 128-byte +3DOS header begins right after it, which gives the header blocks their length of
  // 140.
  EXPECT_EQ(std::string(header.begin(), header.begin() + 20), "PAWCODE .   PLUS3DOS");

  const TDSKImage* image = ImageOf(f);
  ASSERT_NE(image, nullptr) << "the file object keeps the disk image";
  EXPECT_EQ(image->Creator(), "RealSpectrum");
  ASSERT_EQ(image->Count(), 38);
  EXPECT_EQ(image->File(2)->Blocks(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(image->UsedSlotCount(), 38);
  EXPECT_EQ(image->SlotStatus(37), de_fileok);
  EXPECT_EQ(image->SlotStatus(38), de_free);
  EXPECT_EQ(progress.max, 38);
  ASSERT_GE(progress.positions.size(), 38u);
  // The maximum is the file count, and the 38th report is 38, so the steps count from 1.
  EXPECT_EQ(progress.positions[37], 38) << "one step per file";
}

// An extended image from SAMdisk of which only tracks 0-7 were formatted; no +3 disk
// specification (track 0 is blank), so the layout follows from sector IDs 1-9.
TEST(DskFixtures, DemoExtendedImageWithUnformattedTracks) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("disk/Demo.dsk")), 20);
  ExpectLines(f, 0, {{commondiskcreatorinfo, "  Creator data", "Name:\"SAMdisk100620\""}});
  ExpectLines(f, 2, FormatLines("Extended DSK", kPlus3Single, 1, 42, 36, 4608, 1));
  // 12 = the ten format lines plus one header block and one data block.
  ASSERT_EQ(f.BlockCount(), 12) << "one file; the four deleted entries are not shown";
  ExpectLines(f, 10,
              {{dskprogramheader, "PROGR \"DISK\"", "Prog:19;  Vars:47;  Attr:\"...\"", 140},
               {standardblock, "  Standard data", "", 66}});
  // Line 10: PRINT "Hello World"
  const TDataBuffer& program = *f.BlockData(11);
  EXPECT_EQ(program[0], 0x00);
  EXPECT_EQ(program[1], 0x0A);
  EXPECT_EQ(std::string(program.begin() + 5, program.begin() + 18), "\"Hello World\"");

  const TDSKImage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Container(), dskExtended);
  const TDSKSide& side = image->Disk().Sides.at(0);
  EXPECT_EQ(side.Tracks.at(7).Sectors.size(), 9u);
  EXPECT_TRUE(side.Tracks.at(8).Sectors.empty()) << "size byte 0: not formatted";
  // Only the eight formatted tracks make up the linear image: 8 x 4608 bytes.
  EXPECT_EQ(image->LinearImage().size(), 8u * kTrackBytes);
  EXPECT_EQ(image->SlotStatus(0), de_fileok);
  for (int slot : {1, 2, 3, 4, 63}) EXPECT_EQ(image->SlotStatus(slot), de_free) << slot;
  // The file's size comes from the record count and the used bytes of its last record.
  EXPECT_EQ(image->File(0)->Content.size(), 194u);
}

// --- +3DOS headers

TEST(DskHeaders, EveryHeaderKindAndHeaderlessFiles) {
  // 40 tracks, one side, sector IDs from 1 and 1 reserved track. Blocks 0-1 hold the 64 directory
  // slots, so files start at block 2.
  CpmDisk disk(40, 1, 1, 1);
  disk.DiskSpecification(kPlus3SingleSided);
  int slot = 0;
  // For BASIC, param1 10 is the autostart line and param2 300 the program length, so the 400 data
  // bytes split into Prog:300 and Vars:100. NOAUTO's param1 of 32768 gives no LINE in its title.
  slot = disk.File(slot, "BASIC      ", Plus3File(0, 10, 300, Pattern(400, 1)), 2);
  slot = disk.File(slot, "NOAUTO     ", Plus3File(0, 32768, 50, Pattern(40, 2)), 3);
  slot = disk.File(slot, "NUMS       ", Plus3File(1, 0x9800, 0, Pattern(25, 3)), 4);
  slot = disk.File(slot, "CHARS      ", Plus3File(2, 0xD300, 0, Pattern(31, 4)), 5);
  // SCREEN takes 6912 + 128 = 7040 bytes, which is seven blocks from block 6, so CODE's block 14
  // is free.
  slot = disk.File(slot, "SCREEN     ", Plus3File(3, 16384, 32768, Pattern(6912, 5)), 6);
  slot = disk.File(slot, "CODE    BIN", Plus3File(3, 32768, 0, Pattern(100, 6)), 14);
  slot = disk.File(slot, "ODD        ", Plus3File(7, 1, 2, Pattern(10, 7)), 15);
  const TDataBuffer broken = Plus3File(3, 40000, 0, Pattern(20, 8), true);
  slot = disk.File(slot, "BROKEN     ", broken, 16);
  slot = disk.File(slot, "TEXT    TXT", Pattern(300, 9), 17);
  // Read-only, system and archived are bit 7 of the three extension bytes.
  uint8_t* text = disk.Block(0) + (slot - 1) * 32;
  text[9] |= 0x80;
  text[11] |= 0x80;

  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk()), 20);
  ExpectLines(f, 2, FormatLines("Standard DSK", kPlus3Single, 1, 40, 180, 4608, 1));
  // (x + 255) % 256 is x - 1 modulo 256, the true sum before badChecksum added 1; a stored 00h
  // gives 255.
  const int brokenSum = (broken[127] + 255) % 256;
  ExpectLines(
      f, kFirstFileBlock,
      {
          {dskprogramlineheader, "PROGR \"BASIC\" LINE 10", "Prog:300;  Vars:100;  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 400},
          {dskprogramheader, "PROGR \"NOAUTO\"", "Prog:50;  Vars:0;  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 40},
          {dsknumheader, "DATA# \"NUMS\"", "x();  Len:25;  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 25},
          {dskalphaheader, "DATA$ \"CHARS\"", "s$();  Len:31;  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 31},
          {dskscreensheader, "BYTES \"SCREEN\" SCREEN$", "Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 6912},
          {dskbyteheader, "BYTES \"CODE.BIN\" CODE 32768,100", "Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 100},
          {dskcustomheader, "CUSTOM HEADER \"ODD\"", "Type:7;  Len:10;  Param1:1;  Param2:2;  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 10},
          {dskbrokenheader, "BROKEN HEADER \"BROKEN\"",
           "Type:3;  Len:20;  Param1:40000;  Param2:0;  Parity:" + std::to_string(brokenSum) + ";  Attr:\"...\"", 140},
          {standardblock, "  Standard data", "", 20},
          {dskheaderless, "HEADERLESS \"TEXT.TXT\"", "Attr:\"R.A\"", 12},
          {standardblock, "  Standard data", "", 300},
      });
  // Nine files with two blocks each: 18.
  EXPECT_EQ(f.BlockCount(), kFirstFileBlock + 18);
  EXPECT_EQ(*f.BlockData(kFirstFileBlock + 1), Pattern(400, 1)) << "the data block drops the 128 header bytes";
  EXPECT_EQ(*f.BlockData(kFirstFileBlock + 17), Pattern(300, 9));
  const TDataBuffer& nameRecord = *f.BlockData(kFirstFileBlock + 16);
  EXPECT_EQ(std::string(nameRecord.begin(), nameRecord.end()), "TEXT    .TXT") << "bit 7 cleared";
  int kind;
  std::string values;
  ASSERT_TRUE(f.BlockValues(kFirstFileBlock, kind, values)) << "the display text reads back";
  // The fields are joined by byte 01h: name, line, program length, variables length and
  // attributes.
  EXPECT_EQ(values,
            "BASIC\x01"
            "10\x01"
            "300\x01"
            "100\x01...");
}

// The header's file length decides where the data ends: a length short of the content
// cuts it, a length beyond the content takes what there is.
TEST(DskHeaders, FileLengthCutsTheData) {
  CpmDisk disk(40, 1, 1, 1);
  TDataBuffer shortened = Plus3File(3, 32768, 0, Pattern(200, 1));
  // Byte 11 is the low byte of the file length. Setting 128 + 50 = 178 leaves 50 data bytes, and
  // the checksum is recomputed so the header stays valid.
  shortened[11] = 128 + 50;  // file length 178: the last 150 bytes are slack
  shortened[12] = 0;
  shortened[127] = static_cast<uint8_t>(std::accumulate(shortened.begin(), shortened.begin() + 127, 0));
  TDataBuffer overlong = Plus3File(3, 32768, 0, Pattern(200, 2));
  // The length was 328 = 0x148; setting byte 12 makes it 0x4048 = 16456, far more than the 328
  // bytes stored.
  overlong[12] = 0x40;  // claims far more than the disk holds
  overlong[127] = static_cast<uint8_t>(std::accumulate(overlong.begin(), overlong.begin() + 127, 0));
  int slot = disk.File(0, "SHORT      ", shortened, 2);
  disk.File(slot, "LONG       ", overlong, 3);

  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk()), 20);
  ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 4);
  // SHORT's data block holds 50 bytes, and LONG's holds all 200 stored ones.
  EXPECT_EQ(f.BlockLength(kFirstFileBlock + 1), 50);
  EXPECT_EQ(f.BlockLength(kFirstFileBlock + 3), 200);
  EXPECT_EQ(*f.BlockData(kFirstFileBlock + 3), Pattern(200, 2));
}

// --- the disk's format

TEST(DskFormats, SpecificationOrSectorNumbering) {
  struct Case {
    const char* what;
    uint8_t firstId;
    TDataBuffer diskSpecification;  // empty: the first sector stays blank (E5h)
    std::string format;
    int reservedTracks;
  };
  // Each case builds its disk with the reserved tracks the expected format should find. PROBE's
  // data therefore reads back only if the reader looked for the directory after that many tracks.
  // In the invalid-specification cases, the disk has 1 or 2 reserved tracks, not the 3 the
  // specification asks for.
  const Case cases[] = {
      {"+3 disk specification", 1, kPlus3SingleSided, kPlus3Single, 1},
      {"double-sided format byte", 1, {3, 0, 40, 9, 2, 1, 3, 2, 0x2A, 0x52}, kPlus3Double, 1},
      {"disk specification with 3 reserved tracks", 1, {0, 0, 40, 9, 2, 3, 3, 2, 0x2A, 0x52}, kPlus3Single, 3},
      {"blank, IDs from 1", 1, {}, kPlus3Single, 1},
      {"blank, IDs from 41h", 0x41, {}, kCpcSystem, 2},
      {"blank, IDs from C1h", 0xC1, {}, kCpcData, 0},
      // Each of these asks for 3 reserved tracks; taken as invalid, the sector IDs decide.
      {"1024-byte sectors are no +3 disk specification", 1, {0, 0, 40, 9, 3, 3, 3, 2}, kPlus3Single, 1},
      {"4096-byte blocks are no +3 disk specification", 0x41, {0, 0, 40, 9, 2, 3, 5, 2}, kCpcSystem, 2},
      {"format byte 4 is no +3 disk specification", 1, {4, 0, 40, 9, 2, 3, 3, 2}, kPlus3Single, 1},
      {"sidedness 3 is no +3 disk specification", 0x41, {0, 3, 40, 9, 2, 3, 3, 2}, kCpcSystem, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CpmDisk disk(40, 1, c.firstId, c.reservedTracks);
    if (!c.diskSpecification.empty()) disk.DiskSpecification(c.diskSpecification);
    disk.File(0, "PROBE      ", Pattern(256, c.firstId), 2);

    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Dsk(true)), 20);
    // For example, 2 reserved tracks give 2 x 4608 = 9216 bytes.
    const int reservedSize = c.reservedTracks * kTrackBytes;
    ExpectLines(f, 2, FormatLines("Extended DSK", c.format, 1, 40, 180, reservedSize, c.reservedTracks));
    ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
    EXPECT_EQ(*f.BlockData(kFirstFileBlock + 1), Pattern(256, c.firstId))
        << "the directory is found after the reserved tracks";
  }
}

// Without track 0 side 0 the format cannot be told: the linear image becomes one raw
// block (none when there is nothing to show).
TEST(DskFormats, UndeterminedFormatIsOneRawBlock) {
  Track absent;
  absent.present = false;
  const Track track1 = SectorsWithIds({1, 2, 3, 4, 5, 6, 7, 8, 9});

  TSpectrumFile f;
  // An extended container with two tracks, the first absent, so only track 1's 4608 bytes reach
  // the linear image.
  ASSERT_EQ(Load(f, Container(true, 2, 1, {absent, track1})), 20);
  ASSERT_EQ(f.BlockCount(), 3);
  ExpectLines(f, 1,
              {{commonfiletypeinfo, "FILE TYPE", "+3 Disk image files "},
               {tzxcustominfoblock, "  Custom info \"Invalid/Custom image data\"", "", kTrackBytes}});
  // Each sector is filled with its ID, so byte 512, the start of the second sector, is 2.
  EXPECT_EQ(f.BlockData(2)->at(512), 2) << "sector 2 follows sector 1";

  // A standard container with no tracks and an empty creator.
  ASSERT_EQ(Load(f, Container(false, 0, 1, {}, "")), 20);
  ASSERT_EQ(f.BlockCount(), 1) << "no creator, no tracks: the file type alone";
  EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
}

// --- tracks and sectors

TEST(DskTracks, SectorSizesAndLinearOrder) {
  struct Case {
    const char* what;
    bool extended;
    Track track;
    std::vector<int> lengths;     // of the sectors as stored
    std::vector<uint8_t> linear;  // first byte of each sector in the linear image
  };
  Track sixK;
  sixK.sectors = {{1, Filled(6144, 1), 6}, {2, Filled(6144, 2), 7}};
  Track shortExtended;
  // The first sector's extended length field says 100, although its size code 2 stands for 512
  // bytes.
  shortExtended.sectors = {{1, Filled(100, 1), 2}, {2, Filled(512, 2), 2}};
  Track oversized;  // the last sector would end beyond 32768 bytes of track data
  oversized.sectors = {{1, Filled(6144, 1), 6},
                       {2, Filled(6144, 2), 6},
                       {3, Filled(6144, 3), 6},
                       {4, Filled(6144, 4), 6},
                       {5, Filled(6144, 5), 6}};
  const Case cases[] = {
      {"size code 6 is 6144 bytes; code 7 repeats the largest", false, sixK, {6144, 6144}, {1, 2}},
      {"extended lengths come from the sector list", true, shortExtended, {100, 512}, {1, 2}},
      {"contiguous IDs in ascending order", false, SectorsWithIds({3, 1, 2}), {512, 512, 512}, {1, 2, 3}},
      {"a gap in the IDs keeps the stored order", false, SectorsWithIds({5, 1, 3}), {512, 512, 512}, {5, 1, 3}},
      {"repeated IDs keep the stored order", false, SectorsWithIds({2, 2, 1}), {512, 512, 512}, {2, 2, 1}},
      {"30720 bytes of sectors fit", true, oversized, {6144, 6144, 6144, 6144, 6144}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TDataBuffer bytes = Container(c.extended, 1, 1, {c.track});
    TBufferStream stream(bytes);
    TDSKImage image;
    ASSERT_EQ(image.LoadFromStream(stream), 0);
    const TDSKTrack& track = image.Disk().Sides.at(0).Tracks.at(0);
    std::vector<int> lengths;
    for (const TDSKSector& s : track.Sectors) lengths.push_back(s.DataLength());
    EXPECT_EQ(lengths, c.lengths);
    std::vector<uint8_t> firsts;
    size_t at = 0;
    // Walks the sectors in LinearOrder and reads each sector's first byte at its running offset in
    // the linear image. The final offset must equal the image size, so that every byte of the
    // linear image belongs to one of the walked sectors.
    for (const TDSKSector* s : track.LinearOrder()) {
      firsts.push_back(image.LinearImage().at(at));
      at += static_cast<size_t>(s->DataLength());
    }
    EXPECT_EQ(firsts, c.linear);
    EXPECT_EQ(at, image.LinearImage().size());
  }
}

TEST(DskTracks, TwoSidesAlternateInTheLinearImage) {
  std::vector<Track> tracks;
  for (uint8_t t = 0; t < 4; ++t) {
    Track track;
    // Sector s of file track t is filled with t x 16 + s, so each sector's first byte shows where
    // it came from.
    for (uint8_t s = 0; s < 2; ++s) track.sectors.push_back({static_cast<uint8_t>(s + 1), Filled(512, t * 16 + s)});
    tracks.push_back(track);
  }
  const TDataBuffer bytes = Container(false, 2, 2, tracks);
  TBufferStream stream(bytes);
  TDSKImage image;
  ASSERT_EQ(image.LoadFromStream(stream), 0);
  EXPECT_EQ(image.Sides(), 2);
  EXPECT_EQ(image.TracksPerSide(), 2);
  // File order alternates the sides, so side 1 track 0 is the second track of the linear image.
  EXPECT_EQ(image.Disk().Sides[1].Tracks[0].LinearIndex, 1);
  const TDataBuffer& linear = image.LinearImage();
  ASSERT_EQ(linear.size(), 8u * 512);
  std::vector<uint8_t> firsts;
  for (size_t i = 0; i < linear.size(); i += 512) firsts.push_back(linear[i]);
  EXPECT_EQ(firsts, (std::vector<uint8_t>{0x00, 0x01, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31}));
}

// A sector whose stored data stops short reads as the track's filler byte.
TEST(DskTracks, MissingSectorBytesReadAsFiller) {
  Track track;
  track.filler = 0xAA;
  track.sectors = {{1, Filled(512, 1), 2, 512}};
  TDataBuffer bytes = Container(true, 1, 1, {track});
  // Byte 52 is the first track's size in 256-byte units. A value of 2 means 512 bytes: the
  // 256-byte info block plus the first 256 data bytes. The file is cut to match.
  bytes[52] = 2;  // the track block ends 256 bytes into the sector
  bytes.resize(256 + 512);
  TBufferStream stream(bytes);
  TDSKImage image;
  ASSERT_EQ(image.LoadFromStream(stream), 0) << "a track size that stops early is taken as it is";
  const TDSKSector& sector = image.Disk().Sides[0].Tracks[0].Sectors.at(0);
  EXPECT_EQ(sector.DataLength(), 512);
  EXPECT_EQ(sector.ByteAt(255), 1);
  EXPECT_EQ(sector.ByteAt(256), 0xAA);
  EXPECT_EQ(sector.ByteAt(5000), 0xAA) << "past the data";
  EXPECT_EQ(sector.StoredData().size(), 256u) << "only what the file holds is kept";
  TDataBuffer expected(512, 0xAA);
  std::fill(expected.begin(), expected.begin() + 256, 1);
  EXPECT_EQ(image.LinearImage(), expected);
}

TEST(DskTracks, ReadBlockPadsAndReportsShortBlocks) {
  // Two tracks of 3 sectors, 1 reserved: the data area holds 1536 bytes.
  std::vector<Track> tracks = {BlankTrack(3), SectorsWithIds({1, 2, 3})};
  const TDataBuffer bytes = Container(false, 2, 1, tracks);
  TBufferStream stream(bytes);
  TDSKImage image;
  ASSERT_EQ(image.LoadFromStream(stream), 0);
  ASSERT_EQ(image.BlockSize(), 1024);
  ASSERT_EQ(image.AreaSize(0), 1536);
  TDataBuffer block;
  EXPECT_FALSE(image.ReadBlock(0, block)) << "block 0 is never read";
  // Block 1 starts at byte 1024 of the data area, where sector 3 begins. Only 512 bytes exist
  // there, so the rest of the buffer is zeros and the call reports false.
  EXPECT_FALSE(image.ReadBlock(1, block)) << "only 512 bytes remain";
  ASSERT_EQ(block.size(), 1024u);
  EXPECT_EQ(block[0], 3);
  EXPECT_EQ(block[511], 3);
  EXPECT_EQ(block[512], 0);
  // A block number far out of range leaves a zeroed 1024-byte buffer.
  EXPECT_FALSE(image.ReadBlock(70000, block));
  EXPECT_EQ(block, TDataBuffer(1024, 0));
}

// --- the directory

TEST(DskDirectory, BrokenFilesLabelsAndSlots) {
  CpmDisk disk(40, 1, 1, 1);
  disk.DiskSpecification(kPlus3SingleSided);
  // User byte 32 turns this entry into the volume label.
  disk.Entry(0, 32, "MY LABEL   ", 0, 0, {});
  disk.Entry(1, 0, "GOOD       ", 0, 4, {2});
  std::fill(disk.Block(2), disk.Block(2) + 1024, 0x11);
  // GAPPY has extents 0 and 2 but no extent 1.
  disk.Entry(2, 0, "GAPPY      ", 0, 8, {3});
  disk.Entry(3, 0, "GAPPY      ", 2, 8, {4});
  disk.Entry(4, 0, "LOST       ", 0, 16, {5, 200});  // block 200 lies beyond the disk
  disk.Entry(5, 17, "OTHERUSER  ", 0, 1, {6});       // user 17 is not a file
  disk.Entry(6, 0, "HIGHEXT    ", 33, 1, {7});       // extent byte 12 is 1, byte 14 is 1

  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk()), 20);
  ExpectLines(f, kFirstFileBlock,
              {
                  {volumelabel, "  Volume label:\"MY LABEL\"", "", 0},
                  {dskheaderless, "HEADERLESS \"GOOD\"", "Attr:\"...\"", 12},
                  {standardblock, "  Standard data", "", 512},
                  {dskheaderless, "HEADERLESS \"GAPPY\"", "Attr:\"...\"", 12},
                  {fragmentblock, "  Fragment data", "", 1024},
                  {dskheaderless, "HEADERLESS \"LOST\"", "Attr:\"...\"", 12},
                  {fragmentblock, "  Fragment data", "", 2048},
                  {dskheaderless, "HEADERLESS \"HIGHEXT\"", "Attr:\"...\"", 12},
                  {fragmentblock, "  Fragment data", "", 0},
              });
  EXPECT_EQ(f.BlockCount(), kFirstFileBlock + 9);
  EXPECT_EQ(f.BlockEntry(kFirstFileBlock), f.BlockEntry(kFirstFileBlock - 1)) << "the label joins the format lines";
  EXPECT_EQ(*f.BlockData(kFirstFileBlock + 2), TDataBuffer(512, 0x11));

  const TDSKImage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->VolumeLabel, "MY LABEL");
  // By slot: the label and the user-17 entry are reserved, GOOD is fine, both GAPPY entries, LOST
  // and HIGHEXT are broken, and slot 7 is free.
  const Tcommondirentrystatus expected[] = {de_reserved,   de_fileok,   de_filebroken, de_filebroken,
                                            de_filebroken, de_reserved, de_filebroken, de_free};
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(image->SlotStatus(slot), expected[slot]) << "slot " << slot;
  EXPECT_TRUE(image->Specification().AnyFileNotGood);
  // Four files: GOOD, GAPPY, LOST and HIGHEXT. The label and user 17 are not files.
  ASSERT_EQ(image->Count(), 4);
  EXPECT_EQ(image->File(1)->Status, de_reserved) << "extent 1 is missing: the file ends there";
  EXPECT_EQ(image->File(1)->Blocks(), (std::vector<int32_t>{3})) << "trailing zero block numbers are dropped";
  EXPECT_EQ(image->File(2)->Status, de_filebroken);
  EXPECT_EQ(image->File(2)->Blocks(), (std::vector<int32_t>{5, 200}));
}

// An entry 0 with a blank allocation is not a file (some formatters leave such a
// record); a directory whose blocks lie beyond the image gives no files at all.
TEST(DskDirectory, FirstEntryWithBlankAllocationAndMissingDirectory) {
  CpmDisk disk(40, 1, 1, 1);
  uint8_t* first = disk.Entry(0, 0, "BOOTREC    ", 0, 1, {});
  std::fill(first + 16, first + 32, 0xE5);
  disk.File(1, "REAL       ", Pattern(128, 1), 2);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk()), 20);
  ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
  EXPECT_EQ(f.BlockTitle(kFirstFileBlock), "HEADERLESS \"REAL\"");
  EXPECT_EQ(ImageOf(f)->SlotStatus(0), de_reserved);

  // One track only, with 1 reserved: no room for the directory.
  ASSERT_EQ(Load(f, Container(false, 1, 1, {BlankTrack(9)})), 20);
  // Only the ten format lines remain.
  EXPECT_EQ(f.BlockCount(), kFirstFileBlock);
  EXPECT_EQ(ImageOf(f)->Count(), 0);
}

// Files of more than 16K take several extents; from 256 blocks on, block numbers are
// two bytes; data longer than 65535 bytes goes into an extended data block.
TEST(DskDirectory, LongFilesAndTwoByteBlockNumbers) {
  // 80 tracks on two sides with 2048-byte blocks leave 357 blocks after the reserved track, so
  // entries use two-byte block numbers.
  CpmDisk disk(80, 2, 1, 1, 2048);
  // Format byte 3 makes the format double-sided, as in the double-sided case of
  // SpecificationOrSectorNumbering.
  disk.DiskSpecification({3, 0x81, 80, 9, 2, 1, 4, 4, 0x2A, 0x52});
  const TDataBuffer big = Plus3File(3, 0, 0, Pattern(70000, 3));
  // BIG is 70128 bytes. That is four full 16 KiB extents of eight blocks, plus 4592 bytes in three
  // more blocks: 35 blocks, numbered 300 to 334.
  int slot = disk.File(0, "BIG        ", big, 300);
  // Block 356 is the last of the 357 blocks and can be reached only with two-byte numbers.
  disk.Entry(slot, 0, "TAIL       ", 0, 1, {356});

  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk(true)), 20);
  EXPECT_EQ(f.BlockDetails(3), "Type:\"" + kPlus3Double + "\"");
  EXPECT_EQ(f.BlockDetails(7), "Block size:2048; Max blocks:360");
  EXPECT_EQ(f.BlockDetails(9), "FAT size:8192;  Max FAT entries:256");
  ExpectLines(f, kFirstFileBlock,
              {
                  {dskbyteheader, "BYTES \"BIG\" CODE 0,4464", "Attr:\"...\"", 140},
                  {extendeddatablock, "  Extended data", "", 70000},
                  {dskheaderless, "HEADERLESS \"TAIL\"", "Attr:\"...\"", 12},
                  {standardblock, "  Standard data", "", 128},
              });
  // The data block still holds all 70000 bytes, read by way of the directory's records.
  EXPECT_EQ(*f.BlockData(kFirstFileBlock + 1), Pattern(70000, 3));
  const Tcommondiskfile* file = ImageOf(f)->File(0);
  ASSERT_EQ(file->BlockCount(), 35);
  EXPECT_EQ(file->BlockNumber(0), 300);
  EXPECT_EQ(file->BlockNumber(34), 334);
}

// Directory entries that claim more than the disk holds cannot make the files
// together larger than the disk's data area.
TEST(DskDirectory, OvercommittedDirectoryStaysWithinTheDisk) {
  CpmDisk disk(40, 1, 1, 1);
  // Sixty-four entries of 255 records and 16 blocks each, reusing block numbers, claim far more
  // than the 39 data tracks hold.
  for (int slot = 0; slot < 64; ++slot) {
    std::vector<int> blocks(16, 2 + slot % 100);
    disk.Entry(slot, 0, "F" + std::to_string(slot), 0, 255, blocks);
  }
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Dsk()), 20);
  int64_t total = 0;
  int fragments = 0;
  for (int i = kFirstFileBlock; i < f.BlockCount(); ++i) {
    if (f.BlockKind(i) != dskheaderless) total += f.BlockLength(i);
    if (f.BlockKind(i) == fragmentblock) ++fragments;
  }
  // 39 x 4608 = 179712 bytes, the area after the reserved track.
  EXPECT_LE(total, 39 * kTrackBytes);
  EXPECT_GT(fragments, 0) << "the files cut short are broken";
  EXPECT_EQ(ImageOf(f)->Count(), 64);
}

// --- failures

TEST(DskFailures, RejectedImagesReportTheirMessage) {
  // A valid two-track standard image that the cases below cut short or change.
  const TDataBuffer good = CpmDisk(2, 1, 1, 1).Dsk();
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int code;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"not a disk image", TDataBuffer(1000, 'x'), 8, "Unknown disk format!"});
  cases.push_back({"empty", {}, 8, "Unknown disk format!"});
  TDataBuffer shortHeader(good.begin(), good.begin() + 100);
  cases.push_back({"header cut short", shortHeader, 6, "File read error!"});
  TDataBuffer noTrackInfo = good;
  noTrackInfo[256 + 5] = 'X';  // "TrackXInfo"
  cases.push_back({"track block without Track-Info", noTrackInfo, 4, "Bad image size!"});
  // 256 + 4864 bytes is the header plus exactly the first track block, so the second track is
  // missing.
  TDataBuffer missingTrack(good.begin(), good.begin() + 256 + 4864);
  cases.push_back({"second track missing", missingTrack, 4, "Bad image size!"});
  TDataBuffer cutTrack(good.begin(), good.end() - 100);
  cases.push_back({"last track cut short", cutTrack, 9, "Image is corrupt!"});
  TDataBuffer manyTracks = Container(true, 205, 1, {});
  // Container writes 205 into byte 48 with no track blocks after it.
  cases.push_back({"more than 204 tracks", manyTracks, 9, "Image is corrupt!"});
  TDataBuffer manySides = Container(true, 1, 3, {});
  cases.push_back({"more than two sides", manySides, 9, "Image is corrupt!"});
  Track crowded;
  // Thirty sectors are more than the 29 info entries a track block has room for.
  for (int i = 0; i < 30; ++i) crowded.sectors.push_back({static_cast<uint8_t>(i), Filled(128, 0), 0});
  TDataBuffer tooManySectors = Container(true, 1, 1, {crowded});
  tooManySectors[256 + 21] = 30;
  cases.push_back({"more sectors than the track list holds", tooManySectors, 9, "Image is corrupt!"});
  Track huge;
  // The length field claims 40000 bytes, but only 100 are stored.
  huge.sectors = {{1, Filled(100, 0), 2, 40000}};
  cases.push_back({"sector beyond 32768 bytes of track data", Container(true, 1, 1, {huge}), 9, "Image is corrupt!"});
  TDataBuffer bigBlock = Container(false, 1, 1, {SectorsWithIds({1})});
  bigBlock[50] = 0x01;
  bigBlock[51] = 0x82;  // 33281 bytes
  bigBlock.resize(256 + 33281, 0);
  cases.push_back({"track block over 33024 bytes", bigBlock, 9, "Image is corrupt!"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    std::vector<std::string> shown;
    f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
    // Each case runs twice: first silently, then with ShowErrors, where exactly that one message
    // must reach OnShowMessage.
    EXPECT_EQ(Load(f, c.bytes), 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.LastReaderMessage(), c.message);
    EXPECT_EQ(f.BlockCount(), 0) << "a failed load adds no blocks";
    EXPECT_EQ(f.DiskImage(), nullptr) << "the image is freed";
    EXPECT_TRUE(shown.empty());

    TLoadOptions loud;
    loud.ShowErrors = true;
    EXPECT_EQ(Load(f, c.bytes, loud), 0);
    EXPECT_EQ(shown, std::vector<std::string>{c.message});
  }
}

// Damaged copies of the sample images end in success or in one of the reader's own
// errors; never anything else (and, under the sanitizers, no bad access).
TEST(DskFailures, DamagedSampleImages) {
  constexpr size_t kHeader = 256;
  constexpr size_t kTrackBlock = 4864;  // both samples: 256 + 9 x 512
  // A fixed seed makes the random damage the same on every run.
  std::mt19937 random(20240601);
  for (const char* name : {"disk/Demo.dsk", "disk/Paw_A17_+3.dsk"}) {
    SCOPED_TRACE(name);
    const TDataBuffer original = kvtest::ReadFixture(name);
    ASSERT_GT(original.size(), kHeader + 2 * kTrackBlock);
    int cases = 0;
    auto check = [&](const TDataBuffer& bytes, const std::string& what) {
      ++cases;
      TSpectrumFile f;
      const int type = Load(f, bytes);
      if (type == 0) {
        const int error = f.LastReaderError();
        // 4, 6, 8 and 9 are the codes that the rejected-image cases show.
        EXPECT_TRUE(error == 4 || error == 6 || error == 8 || error == 9) << what << ": error " << error;
        EXPECT_EQ(f.BlockCount(), 0) << what;
      } else {
        EXPECT_EQ(type, 20) << what;
        int64_t total = 0;
        for (int b = 0; b < f.BlockCount(); ++b) total += f.BlockLength(b);
        // Limits the total block length to twice the file size, so damaged directories must not
        // inflate the listing.
        EXPECT_LE(total, static_cast<int64_t>(2 * original.size())) << what;
      }
    };

    // Cut at many lengths, and just inside and after the header and every track information block.
    for (size_t length = 0; length < original.size(); length += 1 + original.size() / 61)
      check(TDataBuffer(original.begin(), original.begin() + length), "cut at " + std::to_string(length));
    // From byte 256, every 4864 bytes: cuts just before each boundary, 20 bytes into a track info
    // block, and just past its 256-byte info area.
    for (size_t boundary = kHeader; boundary < original.size(); boundary += kTrackBlock)
      for (size_t length : {boundary - 1, boundary + 20, boundary + kHeader + 1})
        if (length <= original.size())
          check(TDataBuffer(original.begin(), original.begin() + length), "cut at " + std::to_string(length));

    // The geometry bytes of the disk header and the fields and sector lists of the first
    // two track information blocks, each set to telling values.
    std::vector<size_t> positions = {0, 7, 34, 48, 49, 50, 51};
    // Header bytes 52-63 are the first entries of the extended track size table.
    for (size_t at = 52; at < 64; ++at) positions.push_back(at);
    // Within each of the first two track info blocks: byte 0, byte 12, and every byte from 16
    // through the first nine sector entries (24 + 9 x 8 = 96).
    for (size_t track = 0; track < 2; ++track)
      for (size_t at = 0; at < 24 + 9 * 8; ++at)
        if (at == 0 || at == 12 || at >= 16) positions.push_back(kHeader + track * kTrackBlock + at);
    for (size_t at : positions) {
      // Each position is tried as 00h, as FFh, and with its top bit flipped.
      for (uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(original[at] ^ 0x80)}) {
        TDataBuffer copy = original;
        copy[at] = value;
        check(copy, "byte " + std::to_string(at) + " = " + std::to_string(value));
      }
    }

    // Random bytes in the track information blocks and in the first blocks of data
    // (where the directory is).
    for (int i = 0; i < 120; ++i) {
      TDataBuffer copy = original;
      for (int k = 0; k < 8; ++k) {
        const size_t track = random() % 3;
        // Odd cases confine the damage to the 256-byte info area of tracks 0-2; even cases spread
        // it over the whole 4864-byte block.
        const size_t at = kHeader + track * kTrackBlock + random() % (i % 2 ? kHeader : kTrackBlock);
        copy[at] = static_cast<uint8_t>(random());
      }
      check(copy, "random case " + std::to_string(i));
    }
    // Ensures the generators produced enough cases for each image.
    EXPECT_GT(cases, 500);
  }
}
