/*
 * Exercises the MGT disk reader through TSpectrumFile. It loads the sample disk in both track
 * orders, and also images built byte by byte in memory, then checks the listed lines, the data
 * blocks and the TMGTimage kept on the file object. PlusDDisk builds those images: SetTapeInfo
 * fills an entry's tape information, WithTapeHeader copies it to the front of a file's content,
 * and AddFile writes that content as a sector chain and fills the root entry, so an entry's
 * information must be set before AddFile is called. SectorOffset computes positions without the
 * reader, so a layout mistake on either side shows up. Later tests damage entries, links and
 * subdirectories and expect fragments, empty listings or the reader's error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "formats/disk/mgtimage.h"

using namespace kv;

namespace {

// Bytes per sector in both track orders; WriteChain's unlinked mode fills all of them with data.
constexpr int kSectorBytes = 512;
// Data bytes in a linked sector, whose bytes 510 and 511 hold the next track and sector: a
// 1009-byte content needs two sectors (510 + 499).
constexpr int kLinkedBytes = 510;
constexpr int kFirstFileBlock = 9;  // FILE TYPE, FILE INFO and the seven disk format lines
// Type-byte flags above the low five bits that hold the file type; this one is listed as R in the
// Attr text.
constexpr uint8_t kProtected = 0x40;
// Listed as H in the Attr text, so type 4 with this flag shows ".H" and with both flags "RH".
constexpr uint8_t kHidden = 0x80;

// Stores a 16-bit value low byte first, the order of the words in the entry's file-type
// information; SetEntry stores the sector count the other way round.
void SetWord(uint8_t* entry, int offset, int value) {
  entry[offset] = static_cast<uint8_t>(value);
  entry[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Byte offset of a sector address in an image of the given track order, worked out
// here rather than through the reader so that the two can disagree.
size_t SectorOffset(TMgtLayout layout, uint8_t track, uint8_t sector) {
  // Bit 7 of the track byte selects side 1 and the low seven bits the cylinder. The .mgt order
  // interleaves the sides track by track, while the .img order puts all of side 0 first. Example:
  // track 80h sector 1 is track index 1, byte 5120, in .mgt order, and track index 80, byte
  // 409600, in .img order.
  const int side = track >> 7;
  const int cylinder = track & 0x7F;
  const int trackIndex = layout == TMgtLayout::Mgt ? cylinder * 2 + side : side * 80 + cylinder;
  // Sectors count from 1, hence sector - 1: (0,1) is byte 0 and (0,10) is byte 4608 in both
  // orders.
  return static_cast<size_t>(trackIndex * 10 + sector - 1) * kSectorBytes;
}

// A +D disk built in memory. Files are written into consecutive sectors of side 0;
// a test changes the bytes afterwards to break what it wants broken.
class PlusDDisk {
 public:
  // Starts as an all-zero image of the reader's exact size, so untouched entries read as unused
  // and untouched sectors as zeros.
  explicit PlusDDisk(TMgtLayout layout = TMgtLayout::Mgt) : layout_(layout), bytes_(TMGTimage::kImageBytes, 0) {}

  TDataBuffer& Bytes() { return bytes_; }
  // Returns a pointer into bytes_ with no range check, so callers pass addresses that lie inside
  // the image.
  uint8_t* Sector(uint8_t track, uint8_t sector) { return bytes_.data() + SectorOffset(layout_, track, sector); }
  // Root directory slot: two entries a sector, sectors 1-10 of tracks 0-3.
  uint8_t* Entry(int slot) {
    // Example: slot 20 is track 1 sector 1 at byte 0, and slot 3 is track 0 sector 2 at byte 256;
    // slots 0-79 fill the four directory tracks.
    return Sector(static_cast<uint8_t>(slot / 20), static_cast<uint8_t>(slot % 20 / 2 + 1)) + slot % 2 * 256;
  }

  // Writes data from (track, sector) on: 510 bytes and a link to the next sector each
  // (the last links to 0/0), or with linked false 512 bytes each and no links.
  // Returns the number of sectors used.
  int WriteChain(uint8_t track, uint8_t sector, const TDataBuffer& data, bool linked = true) {
    const size_t per = linked ? kLinkedBytes : kSectorBytes;
    // At least one sector is written, so empty content still gets a sector and a 0/0 link.
    const int count = std::max<int>(1, static_cast<int>((data.size() + per - 1) / per));
    for (int i = 0; i < count; ++i) {
      uint8_t* s = Sector(track, sector);
      const size_t from = i * per;
      // The inner min keeps n at zero when from lies past the end of data, which happens for empty
      // content.
      const size_t n = std::min(per, data.size() - std::min(data.size(), from));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n, s);
      // Steps through sectors 1-10 and then to sector 1 of track + 1 on the same side, so a chain
      // that crosses from track 79 to side 1 has to be linked by hand, as
      // MgtChains.SharedChainsStayWithinTheReadAllowance does.
      uint8_t nextTrack = track, nextSector = static_cast<uint8_t>(sector + 1);
      if (nextSector > 10) {
        nextSector = 1;
        ++nextTrack;
      }
      // Unlinked sectors keep bytes 510 and 511 as data; subdirectory content is written this way.
      if (linked) {
        s[510] = i + 1 < count ? nextTrack : 0;
        s[511] = i + 1 < count ? nextSector : 0;
      }
      track = nextTrack;
      sector = nextSector;
    }
    return count;
  }

  // A root entry and its file.
  uint8_t* AddFile(int slot, uint8_t typeByte, const std::string& name, const TDataBuffer& content, uint8_t track,
                   uint8_t sector) {
    // Type 12 in the low five bits is listed as SUBDIRECTORY; its content is written without
    // links.
    const bool subdirectory = (typeByte & 0x1F) == 12;
    // For a subdirectory the returned count is in 512-byte sectors, and that is what goes into the
    // entry.
    const int sectors = WriteChain(track, sector, content, !subdirectory);
    uint8_t* entry = Entry(slot);
    SetEntry(entry, typeByte, name, sectors, track, sector);
    // Capacity counts 256-byte units, so 1024 bytes of content give 4; SubdirectoryEntry sets the
    // same byte.
    if (subdirectory) entry[213] = static_cast<uint8_t>(content.size() / 256);
    return entry;
  }

  // Fills only the fields the reader needs to find a file: the type byte, the name padded with
  // spaces to ten characters (longer names are cut), the sector count high byte first, and the
  // first track and sector. Bytes 15 onward keep their values, so file-type information set
  // earlier survives.
  static void SetEntry(uint8_t* entry, uint8_t typeByte, const std::string& name, int sectors, uint8_t track,
                       uint8_t sector) {
    entry[0] = typeByte;
    for (int i = 0; i < 10; ++i) entry[1 + i] = i < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[i]) : ' ';
    entry[11] = static_cast<uint8_t>(sectors >> 8);
    entry[12] = static_cast<uint8_t>(sectors);
    entry[13] = track;
    entry[14] = sector;
  }

 private:
  TMgtLayout layout_;
  TDataBuffer bytes_;
};

// The 9-byte tape header that a tape-type file repeats at entry offsets 211-219.
void SetTapeInfo(uint8_t* entry, int tapeType, int length, int start, int param2, int autostart) {
  // Tape types follow the Spectrum tape header: in these tests 0 is a program, 1 a number array, 2
  // a string array and 3 code.
  entry[211] = static_cast<uint8_t>(tapeType);
  SetWord(entry, 212, length);
  SetWord(entry, 214, start);
  SetWord(entry, 216, param2);
  SetWord(entry, 218, autostart);
}

// The content of a tape-type file: its entry's 9 header bytes, then data.
TDataBuffer WithTapeHeader(const uint8_t* entry, const TDataBuffer& data) {
  // The content begins with an exact copy of entry bytes 211-219, so the entry's tape information
  // must already be set; a mismatch makes the reader treat the file as broken (see
  // MgtDirectory.EntriesNotShown).
  TDataBuffer out(9 + data.size());
  std::copy_n(entry + 211, 9, out.begin());
  std::copy(data.begin(), data.end(), out.begin() + 9);
  return out;
}

TDataBuffer Pattern(size_t size, uint8_t seed = 1) {
  TDataBuffer out(size);
  // The i/251 term shifts the sequence so that it does not repeat every 256 bytes, so a sector
  // read from the wrong place changes the data. The seed separates the snapshot memory from other
  // content. With seed 1 the first bytes are 1, 8 and 15, and byte 256 is 1 + 1792 + 1, which is 2
  // after truncation.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return out;
}

// One listed block as ExpectLines compares it; length is BlockLength, which is 59 for every header
// record in these tests.
struct Line {
  int kind;
  std::string title;
  std::string details;
  int length;
};

// Collects blocks from first to the end; the default skips FILE TYPE, FILE INFO and the seven
// format lines.
std::vector<Line> LinesFrom(const TSpectrumFile& f, int first = kFirstFileBlock) {
  std::vector<Line> lines;
  for (int i = first; i < f.BlockCount(); ++i)
    lines.push_back({f.BlockKind(i), f.BlockTitle(i), f.BlockDetails(i), f.BlockLength(i)});
  return lines;
}

void ExpectLines(const TSpectrumFile& f, const std::vector<Line>& expected, int first = kFirstFileBlock) {
  const std::vector<Line> got = LinesFrom(f, first);
  // Stops the test on a count mismatch before any indexing, and tags each failure with its
  // position in expected.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << "line " << i;
    EXPECT_EQ(got[i].title, expected[i].title) << "line " << i;
    EXPECT_EQ(got[i].details, expected[i].details) << "line " << i;
    EXPECT_EQ(got[i].length, expected[i].length) << "line " << i;
  }
}

// The name's extension picks the reader and the track order: .mgt loads in .mgt order and returns
// 23, while .img and .dsk load in .img order and return 24, as the MgtFixture and MgtTrackOrder
// tests show. With showErrors false, no message reaches OnShowMessage.
int Load(TSpectrumFile& f, const TDataBuffer& bytes, const std::string& name = "disk.mgt", bool showErrors = false) {
  TLoadOptions options;
  options.ShowErrors = showErrors;
  return kvtest::LoadBytes(f, bytes, name, options);
}

const TMGTimage& ImageOf(const TSpectrumFile& f) {
  // Records a failure without stopping the test when the file holds no MGT image, and then returns
  // a static empty image so that the caller's checks fail instead of dereferencing null.
  const auto* image = dynamic_cast<const TMGTimage*>(f.DiskImage());
  EXPECT_NE(image, nullptr);
  static const TMGTimage kNone(TMgtLayout::Mgt);
  return image ? *image : kNone;
}

TDataBuffer DataOf(const TSpectrumFile& f, int i) {
  const TDataBuffer* data = f.BlockData(i);
  // A block without data reads as an empty buffer, so comparisons fail rather than crash.
  return data ? *data : TDataBuffer{};
}

// The data block of a tape file's second block.
TDataBuffer TapeData(const std::string& fixture) {
  TSpectrumFile tape;
  // The .tap name selects the tape reader, whose success result is 1.
  EXPECT_EQ(Load(tape, kvtest::ReadFixture(fixture), "t.tap"), 1);
  return DataOf(tape, 3);
}

class RecordingProgress : public IProgress {
 public:
  // Keeps every call in order, so tests can compare the whole sequence, including the loader's
  // final reset to 0.
  void SetMax(int64_t max) override { maxima.push_back(max); }
  void SetPosition(int64_t position) override { positions.push_back(position); }
  std::vector<int64_t> maxima;
  std::vector<int64_t> positions;
};

}  // namespace

// --- the sample disk in both track orders

struct FixtureCase {
  const char* fixture;
  const char* name;
  // typeId is what the load must return, formatName is the quoted text of the first format line,
  // and layout is the order the image must report.
  int typeId;
  const char* formatName;
  TMgtLayout layout;
};

// Runs the same checks on the .mgt sample and on the .img sample, loaded once under an .img name
// and once under an upper-case .dsk name.
class MgtFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(MgtFixture, ListsTheFourFilesWithTheirData) {
  const FixtureCase& c = GetParam();
  TSpectrumFile f;
  RecordingProgress progress;
  TLoadOptions options;
  options.Progress = &progress;
  // The progress sink is passed to the loader, so its calls can be checked at the end.
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture(c.fixture), c.name, options), c.typeId);

  EXPECT_EQ(f.BlockTitle(0), "FILE TYPE");
  EXPECT_EQ(f.BlockDetails(0), "M.G.T./Disciple/PlusD files ") << "the .mgt type's lines, also for .img";
  // 819200 bytes is 2 sides x 80 tracks x 10 sectors x 512 bytes.
  EXPECT_EQ(f.BlockDetails(1), "Format:MGT,  CRC:,  Size:819200");
  const std::vector<Line> format = {
      {commondisktypeinfo, "  Disk format (type)", std::string("Type:\"") + c.formatName + "\"", 0},
      {commondisksidesinfo, "  Disk format (sides)", "Sides:2", 0},
      {commondisktracksinfo, "  Disk format (tracks)", "Tracks per side:80", 0},
      {commondisksectorinfo, "  Disk format (sectors)", "Sectors per track:10;  Sector size:512", 0},
      {commondiskblocksinfo, "  Disk specification (blocks)", "Block size:512; Max blocks:1600", 0},
      {commondiskreservedinfo, "  Disk specification (reserved)", "Reserved size:20480;  Reserved tracks:4", 0},
      {commondiskfatinfo, "  Disk specification (FAT)", "FAT size:20480;  Max FAT entries:80", 0},
  };
  // Each file gives a 59-byte header record and a data block. The BASIC file's Vars:112 is its
  // length of 190 less its program length of 78.
  const std::vector<Line> files = {
      {mgtprogramheader, "PROGR \"BASIC test\"", "Prog:78;  Vars:112;  Attr:\"..\";  Memory addr:23755", 59},
      {standardblock, "  Standard data", "", 190},
      {mgtalphaheader, "DATA$ \"Array C\"", "c$();  Len:31;  Attr:\"..\";  Memory addr:23758", 59},
      {standardblock, "  Standard data", "", 31},
      {mgtnumheader, "DATA# \"Array X\"", "x();  Len:1005;  Attr:\"..\";  Memory addr:23758", 59},
      {standardblock, "  Standard data", "", 1005},
      // Its entry stores FFFFh as the autostart address, and only 0 means none.
      {mgtscreensautostartheader, "BYTES \"Screen\" SCREEN$", "Attr:\"..\";  Autostart addr:65535", 59},
      {standardblock, "  Standard data", "", 6912},
  };
  std::vector<Line> expected = format;
  expected.insert(expected.end(), files.begin(), files.end());
  ExpectLines(f, expected, 2);
  // The seven format lines (blocks 2-8) share one entry, and the first file's header opens the
  // next entry.
  EXPECT_EQ(f.BlockEntry(2) + 1, f.BlockEntry(9)) << "the format lines make one entry";
  EXPECT_EQ(f.BlockEntry(9) + 1, f.BlockEntry(10)) << "the data block is an entry of its own";

  // Each file's data matches the same file saved to tape, so the 9-byte header copy at the start
  // of its disk content is not part of the data block.
  EXPECT_EQ(DataOf(f, 10), TapeData("tape/basictest.tap"));
  EXPECT_EQ(DataOf(f, 12), TapeData("tape/arraytest_char.tap"));
  EXPECT_EQ(DataOf(f, 14), TapeData("tape/arraytest_number.tap"));
  EXPECT_EQ(DataOf(f, 16), kvtest::ReadFixture("picture/screentest.dat"));
  EXPECT_EQ(f.BlockCRC(10), "6B502081");

  // The header block: name, type, protected, hidden, then entry bytes 210-255.
  const TDataBuffer record = DataOf(f, 9);
  // Record layout: 10 name bytes, the low five bits of the type byte, the protected and hidden
  // flags as 0 or 1, then entry bytes 210-255, 59 bytes in all.
  ASSERT_EQ(record.size(), 59u);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 10), "BASIC test");
  EXPECT_EQ(record[10], 1);
  EXPECT_EQ(record[11], 0);
  EXPECT_EQ(record[12], 0);
  // Entry bytes 210-220 of the BASIC file: 00, tape type 00, length 00BEh = 190, start 5CCBh =
  // 23755, program length 004Eh = 78, autostart FFFFh, then 00. These give the Prog, Vars and
  // Memory addr values listed above.
  const TDataBuffer info = {0x00, 0x00, 0xBE, 0x00, 0xCB, 0x5C, 0x4E, 0x00, 0xFF, 0xFF, 0x00};
  EXPECT_EQ(TDataBuffer(record.begin() + 13, record.begin() + 24), info);

  // The image stays with the file object: its files, their sectors and the slots.
  const TMGTimage& image = ImageOf(f);
  // The image carries the track order the name selected.
  EXPECT_EQ(image.Layout(), c.layout);
  ASSERT_EQ(image.Count(), 4);
  EXPECT_EQ(image.UsedSlotCount(), 4);
  // Slot 4, the first slot after the four files, is free.
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(image.SlotStatus(slot), de_fileok) << slot;
  EXPECT_EQ(image.SlotStatus(4), de_free);
  const Tcommondiskfile* screen = image.File(3);
  // 6912 data bytes plus the 9-byte header copy need 6921 / 510, rounded up, = 14 sectors: (4,5)
  // to (4,10), then (5,1) to (5,8).
  ASSERT_EQ(screen->BlockCount(), 14);
  // Block numbers are linear sectors, so the same address gives different numbers in the two track
  // orders.
  EXPECT_EQ(screen->BlockNumber(0), image.LinearSector(4, 5));
  EXPECT_EQ(screen->BlockNumber(13), image.LinearSector(5, 8));

  // SetMax receives the number of root files, once.
  EXPECT_EQ(progress.maxima, std::vector<int64_t>{4});
  EXPECT_EQ(progress.positions, (std::vector<int64_t>{1, 2, 3, 4, 0})) << "one step per file, then reset by the loader";
}

// Instances are named by index because the fixture names hold dots, which test names do not allow.
INSTANTIATE_TEST_SUITE_P(TrackOrders, MgtFixture,
                         testing::Values(FixtureCase{"disk/diskimagetest.mgt", "diskimagetest.mgt", 23,
                                                     "MGT (double-sided, 80 tracks)", TMgtLayout::Mgt},
                                         FixtureCase{"disk/diskimagetest.img", "diskimagetest.img", 24,
                                                     "DSK/IMG (double-sided, 80 tracks)", TMgtLayout::Img},
                                         FixtureCase{"disk/diskimagetest.img", "DISKIMAGETEST.DSK", 24,
                                                     "DSK/IMG (double-sided, 80 tracks)", TMgtLayout::Img}),
                         [](const testing::TestParamInfo<FixtureCase>& info) { return std::to_string(info.index); });

TEST(MgtTrackOrder, LinearSectors) {
  struct Case {
    uint8_t track, sector;
    int mgt, img;
  };
  // The linear sector is track index x 10 + sector - 1, as in SectorOffset: (1,1) is index 2 in
  // .mgt order (20) and index 1 in .img order (10), while (CFh,10), side 1 cylinder 79, is index
  // 159 in both orders (1599). The value -1 marks cylinder 80 on either side, sector 0 or 11, and
  // FFh/FFh.
  const Case cases[] = {
      {0, 1, 0, 0},   {0, 10, 9, 9},       {1, 1, 20, 10},         {0x80, 1, 10, 800},
      {4, 1, 80, 40}, {79, 10, 1589, 799}, {0xCF, 10, 1599, 1599}, {80, 1, -1, -1},
      {0, 0, -1, -1}, {0, 11, -1, -1},     {0xD0, 1, -1, -1},      {0xFF, 0xFF, -1, -1},
  };
  const TMGTimage mgt(TMgtLayout::Mgt), img(TMgtLayout::Img);
  for (const Case& c : cases) {
    EXPECT_EQ(mgt.LinearSector(c.track, c.sector), c.mgt) << int(c.track) << "/" << int(c.sector);
    EXPECT_EQ(img.LinearSector(c.track, c.sector), c.img) << int(c.track) << "/" << int(c.sector);
  }
  // units and unitSize are packed into one number, so a single EXPECT checks both.
  int units = 0, unitSize = 0;
  // In .mgt order the four side-0 directory tracks are separated by side-1 tracks, so the
  // directory is four 5120-byte pieces; in .img order the tracks are adjacent and form one
  // 20480-byte piece.
  EXPECT_EQ(mgt.DirectorySize(units, unitSize), 20480);
  EXPECT_EQ(units * 10 + unitSize, 4 * 10 + 5120) << "four one-track units";
  EXPECT_EQ(img.DirectorySize(units, unitSize), 20480);
  EXPECT_EQ(units * 100000 + unitSize, 1 * 100000 + 20480) << "one unit of four tracks";
}

TEST(MgtTrackOrder, WrongOrderMissesTheFiles) {
  {
    // Read in ".img" order, directory tracks 1-3 and the data tracks of the ".mgt"
    // sample come from places that hold zeros: each file then starts with zeros
    // instead of its header and is not shown.
    TSpectrumFile f;
    ASSERT_EQ(Load(f, kvtest::ReadFixture("disk/diskimagetest.mgt"), "x.img"), 24);
    // Only FILE TYPE, FILE INFO and the format lines remain.
    EXPECT_EQ(f.BlockCount(), kFirstFileBlock);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(ImageOf(f).SlotStatus(slot), de_filebroken) << slot;
  }
  {
    // Read in ".mgt" order, the ".img" sample's file data lands in directory track 2:
    // whatever that makes of it, the four files are not among it.
    TSpectrumFile f;
    ASSERT_EQ(Load(f, kvtest::ReadFixture("disk/diskimagetest.img"), "x.mgt"), 23);
    // None of the titles may contain the word that appears in each sample file's name.
    for (int i = kFirstFileBlock; i < f.BlockCount(); ++i) EXPECT_EQ(f.BlockTitle(i).find("test"), std::string::npos);
    EXPECT_EQ(ImageOf(f).SlotStatus(0), de_filebroken) << "the BASIC file's sector is zeros there";
  }

  // Directory track 1 (slot 20) is the image's second track in ".img" order only.
  PlusDDisk disk(TMgtLayout::Img);
  // Slot 20 sits at track 1 sector 1, which SectorOffset puts at byte 5120 in .img order.
  uint8_t* entry = disk.Entry(20);
  // The tape information is set before AddFile because WithTapeHeader copies it from the entry.
  SetTapeInfo(entry, 3, 10, 32768, 0, 0);
  disk.AddFile(20, 4, "SECOND", WithTapeHeader(entry, Pattern(10)), 40, 1);
  ASSERT_EQ(SectorOffset(TMgtLayout::Img, 1, 1), 5120u);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Bytes(), "x.img"), 24);
  ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
  EXPECT_EQ(f.BlockTitle(kFirstFileBlock), "BYTES \"SECOND\" CODE 32768,10");
  // Loading again into the same object replaces the earlier listing, so the count below comes only
  // from the .mgt reading.
  ASSERT_EQ(Load(f, disk.Bytes(), "x.mgt"), 23);
  EXPECT_EQ(f.BlockCount(), kFirstFileBlock) << "in .mgt order those bytes are side 1 of track 0";
  EXPECT_EQ(ImageOf(f).UsedSlotCount(), 0);
}

// --- loading

TEST(MgtLoad, EmptyDiskShowsOnlyTheFormat) {
  TSpectrumFile f;
  // An all-zero image of the right size is a valid empty disk: no error and no used slot.
  ASSERT_EQ(Load(f, TDataBuffer(TMGTimage::kImageBytes, 0)), 23);
  ASSERT_EQ(f.BlockCount(), kFirstFileBlock);
  EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
  EXPECT_EQ(f.BlockKind(1), commonfileinfo);
  EXPECT_EQ(f.BlockDetails(2), "Type:\"MGT (double-sided, 80 tracks)\"");
  EXPECT_EQ(ImageOf(f).UsedSlotCount(), 0);
  EXPECT_EQ(f.LastReaderError(), 0);
}

TEST(MgtLoad, ImageSizes) {
  struct Case {
    size_t size;
    int result;
    int error;
  };
  // Sizes below kImageBytes (here 0, 100 and one byte short) fail with reader error 4 and result
  // 0, while three bytes over loads normally.
  for (const Case& c : {Case{0, 0, 4}, Case{100, 0, 4}, Case{TMGTimage::kImageBytes - 1, 0, 4},
                        Case{TMGTimage::kImageBytes + 3, 23, 0}}) {
    // Both settings give the same result and error; only whether the message reaches OnShowMessage
    // differs.
    for (bool show : {false, true}) {
      TSpectrumFile f;
      std::vector<std::string> shown;
      f.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
      EXPECT_EQ(Load(f, TDataBuffer(c.size, 0), "a.mgt", show), c.result) << c.size;
      EXPECT_EQ(f.LastReaderError(), c.error) << c.size;
      if (c.error) {
        EXPECT_EQ(f.LastReaderMessage(), "Bad image size!");
        EXPECT_EQ(f.BlockCount(), 0) << "nothing is added before the image is loaded";
        EXPECT_EQ(f.DiskImage(), nullptr) << "a failed load frees the image";
        EXPECT_EQ(shown, show ? std::vector<std::string>{"Bad image size!"} : std::vector<std::string>{});
      } else {
        EXPECT_EQ(f.BlockCount(), kFirstFileBlock);
        EXPECT_TRUE(shown.empty());
      }
    }
  }
}

TEST(MgtLoad, ReplacesThePreviousImage) {
  TSpectrumFile f;
  ASSERT_EQ(Load(f, kvtest::ReadFixture("disk/diskimagetest.mgt")), 23);
  ASSERT_NE(f.DiskImage(), nullptr);
  const TDataBuffer none;
  // An empty stream has the wrong size, so the direct call fails with 4; the image attached by the
  // first load must be gone afterwards.
  TBufferStream empty(none);
  EXPECT_EQ(ReadMgtFile(TMgtLayout::Mgt, f, empty, false, "", 0, nullptr), 4);
  EXPECT_EQ(f.DiskImage(), nullptr);
}

// --- header kinds

namespace {

struct HeaderCase {
  const char* what;
  uint8_t typeByte;
  std::function<void(uint8_t*)> info;  // sets the entry's file-type information
  bool tapeHeader;                     // the content starts with entry bytes 211-219
  // dataBytes is the number of bytes written after the optional header copy; dataKind and
  // dataLength describe the listed data block, which is longer when the reader keeps whole
  // sectors.
  size_t dataBytes;
  int kind;
  const char* title;
  const char* details;
  int dataKind;
  int dataLength;
};

auto Tape(int tapeType, int length, int start, int param2, int autostart) {
  // Captures by value, so each case's lambda keeps its numbers after Tape returns.
  return [=](uint8_t* e) { SetTapeInfo(e, tapeType, length, start, param2, autostart); };
}

}  // namespace

TEST(MgtHeaders, KindsAndValues) {
  const HeaderCase cases[] = {
      {"program", 1, Tape(0, 100, 23755, 60, 0xFFFF), true, 100, mgtprogramheader, "PROGR \"N\"",
       "Prog:60;  Vars:40;  Attr:\"..\";  Memory addr:23755", standardblock, 100},
      {"program with line, program longer than the file", 1, Tape(0, 100, 23755, 120, 10), true, 100,
       mgtprogramlineheader, "PROGR \"N\" LINE 10", "Prog:120;  Vars:0;  Attr:\"..\";  Memory addr:23755",
       standardblock, 100},
      {"number array", 2, Tape(1, 35, 23800, 0x0098, 0), true, 35, mgtnumheader, "DATA# \"N\"",
       "x();  Len:35;  Attr:\"..\";  Memory addr:23800", standardblock, 35},
      {"string array", 3, Tape(2, 20, 23800, 0x00D3, 0), true, 20, mgtalphaheader, "DATA$ \"N\"",
       "s$();  Len:20;  Attr:\"..\";  Memory addr:23800", standardblock, 20},
      {"number array with a string array's name byte", 2, Tape(1, 35, 23800, 0x00D3, 7), true, 35, mgtcustomheader,
       "CUSTOM HEADER \"N\"",
       "File type:Numeric array;  Type:1;  Len:35;  Param1:23800;  Param2:211;  Param3:7;  Attr:\"..\"", standardblock,
       35},
      {"array letter 0", 3, Tape(2, 20, 23800, 0x00C0, 0), true, 20, mgtcustomheader, "CUSTOM HEADER \"N\"",
       "File type:String array;  Type:2;  Len:20;  Param1:23800;  Param2:192;  Param3:0;  Attr:\"..\"", standardblock,
       20},
      {"code", 4, Tape(3, 100, 32768, 0, 0), true, 100, mgtbyteheader, "BYTES \"N\" CODE 32768,100", "Attr:\"..\"",
       standardblock, 100},
      {"code with autostart", 4, Tape(3, 100, 32768, 0, 32800), true, 100, mgtbyteautostartheader,
       "BYTES \"N\" CODE 32768,100", "Attr:\"..\";  Autostart addr:32800", standardblock, 100},
      {"code at the screen", 4, Tape(3, 6912, 16384, 0, 0), true, 6912, mgtscreensheader, "BYTES \"N\" SCREEN$",
       "Attr:\"..\"", standardblock, 6912},
      {"screen with autostart", 7, Tape(3, 6912, 16384, 0, 5), true, 6912, mgtscreensautostartheader,
       "BYTES \"N\" SCREEN$", "Attr:\"..\";  Autostart addr:5", standardblock, 6912},
      {"screen type of another size", 7, Tape(3, 6913, 16384, 0, 0), true, 6913, mgtbyteheader,
       "BYTES \"N\" CODE 16384,6913", "Attr:\"..\"", standardblock, 6913},
      {"program type holding code", 1, Tape(3, 50, 30000, 1, 2), true, 50, mgtcustomheader, "CUSTOM HEADER \"N\"",
       "File type:Basic;  Type:3;  Len:50;  Param1:30000;  Param2:1;  Param3:2;  Attr:\"..\"", standardblock, 50},
      {"microdrive file, kept as read", 6, Tape(9, 1, 2, 3, 4), false, 600, mgtcustomheader, "CUSTOM HEADER \"N\"",
       "File type:Microdrive file;  Type:9;  Len:1;  Param1:2;  Param2:3;  Param3:4;  Attr:\"..\"", standardblock,
       1020},
      {"special file", 8, Tape(0, 0, 0, 0, 0), false, 10, mgtcustomheader, "CUSTOM HEADER \"N\"",
       "File type:Special file;  Type:0;  Len:0;  Param1:0;  Param2:0;  Param3:0;  Attr:\"..\"", standardblock, 510},
      {"opentype of 70000 bytes", 10,
       [](uint8_t* e) {
         // The opentype length is byte 210 x 65536 plus the word at 212.
         e[210] = 1;
         // 1 x 65536 + 4464 = 70000, which is listed as an extended data block.
         SetWord(e, 212, 70000 - 65536);
       },
       false, 70000, mgtopentypeheader, "OPENTYPE \"N\"", "Len:70000;  Attr:\"..\"", extendeddatablock, 70000},
      {"execute", 11, [](uint8_t*) {}, false, 510, mgtexecuteheader, "EXECUTE \"N\"", "Attr:\"..\"", standardblock,
       510},
      {"create", 13, [](uint8_t* e) { SetWord(e, 212, 1000); }, false, 1000, mgtcreateheader, "CREATE \"N\"",
       "Len:1000;  Attr:\"..\"", standardblock, 1000},
      {"SAM code", 19,
       [](uint8_t* e) {
         // The SAM length is byte 239 x 16384 plus the word at 240: 1 x 16384 + 100 = 16484.
         e[239] = 1;
         SetWord(e, 240, 100);
       },
       true, 16484, mgtsamfile, "SAM FILE \"N\"", "File type:SAM Code;  Len:16484;  Attr:\"..\"", standardblock, 16484},
      {"protected and hidden", 4 | kProtected | kHidden, Tape(3, 5, 40000, 0, 0), true, 5, mgtbyteheader,
       "BYTES \"N\" CODE 40000,5", "Attr:\"RH\"", standardblock, 5},
      {"hidden", 4 | kHidden, Tape(3, 5, 40000, 0, 0), true, 5, mgtbyteheader, "BYTES \"N\" CODE 40000,5",
       "Attr:\".H\"", standardblock, 5},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlusDDisk disk;
    uint8_t* entry = disk.Entry(0);
    // The entry's information is set first, so the content's header copy matches it.
    c.info(entry);
    const TDataBuffer data = Pattern(c.dataBytes);
    // (4,1) is the first sector after the four directory tracks.
    disk.AddFile(0, c.typeByte, "N", c.tapeHeader ? WithTapeHeader(entry, data) : data, 4, 1);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    ExpectLines(
        f, {{c.kind, c.title, c.details, 59},
            {c.dataKind, c.dataKind == extendeddatablock ? "  Extended data" : "  Standard data", "", c.dataLength}});
    const TDataBuffer got = DataOf(f, kFirstFileBlock + 1);
    // Files with no header copy keep whole sectors: 600 bytes of microdrive content list as 2 x
    // 510 = 1020, and 10 bytes of special file as 510.
    ASSERT_EQ(got.size(), static_cast<size_t>(c.dataLength));
    // Only the written bytes are compared; the rest of a kept sector is not checked.
    if (c.dataBytes <= got.size()) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin())) << "the data without its header";
    }
    const TDataBuffer record = DataOf(f, kFirstFileBlock);
    ASSERT_EQ(record.size(), 59u);
    // The record splits the type byte into its low five bits and the 40h and 80h flags, then
    // carries entry bytes 210-255 unchanged.
    EXPECT_EQ(record[10], c.typeByte & 0x1F);
    EXPECT_EQ(record[11], (c.typeByte & kProtected) ? 1 : 0);
    EXPECT_EQ(record[12], (c.typeByte & kHidden) ? 1 : 0);
    EXPECT_TRUE(std::equal(record.begin() + 13, record.end(), entry + 210));
    int kind = 0;
    std::string values;
    // Every header kind, custom headers included, must parse back into values.
    EXPECT_TRUE(f.BlockValues(kFirstFileBlock, kind, values)) << "the header's values read back";
  }
}

TEST(MgtHeaders, NamesAndLongestTapeFile) {
  // 65271 bytes and the header fill 128 whole sectors, the most a tape-type file may
  // take (one byte more is not a file: see MgtDirectory.EntriesNotShown).
  PlusDDisk disk;
  uint8_t* entry = disk.Entry(0);
  SetTapeInfo(entry, 3, 65271, 0, 0, 0);
  // BIG CODE fills 65280 bytes, 128 sectors from (4,1) to (16,8), so the second file at (20,1)
  // lies clear of it.
  disk.AddFile(0, 4, "BIG CODE", WithTapeHeader(entry, Pattern(65271)), 4, 1);
  entry = disk.Entry(1);
  SetTapeInfo(entry, 3, 3, 0, 0, 0);
  // An empty name is stored as ten spaces and listed as "".
  disk.AddFile(1, 4, "", WithTapeHeader(entry, Pattern(3)), 20, 1);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Bytes()), 23);
  ExpectLines(f, {{mgtbyteheader, "BYTES \"BIG CODE\" CODE 0,65271", "Attr:\"..\"", 59},
                  {standardblock, "  Standard data", "", 65271},
                  {mgtbyteheader, "BYTES \"\" CODE 0,3", "Attr:\"..\"", 59},
                  {standardblock, "  Standard data", "", 3}});
}

// --- entries that show nothing

TEST(MgtDirectory, EntriesNotShown) {
  struct Case {
    const char* what;
    std::function<void(PlusDDisk&)> build;
    Tcommondirentrystatus slot;
  };
  // Writes a code file of bytes data into slot 0 at (4,1) with a matching header copy, and returns
  // the entry so a case can damage it.
  auto code = [](PlusDDisk& d, uint8_t type, size_t bytes) {
    uint8_t* e = d.Entry(0);
    SetTapeInfo(e, 3, static_cast<int>(bytes), 32768, 0, 0);
    return d.AddFile(0, type, "X", WithTapeHeader(e, Pattern(bytes)), 4, 1);
  };
  // Byte 3 of the first sector is the start address's low byte inside the header copy, so content
  // and entry disagree. Types 14, 21 and 31 are reserved; type 0, a zero sector count, or a zero
  // first track or sector leave the slot free. 65272 data bytes plus the header need 129 sectors.
  // A 48K snapshot needs 49152 bytes and a 128K one 131073, an execute file one sector, and an
  // opentype of 1100 bytes does not fit in two sectors (1020 bytes).
  const Case cases[] = {
      {"content not starting with the entry's header",
       [&](PlusDDisk& d) {
         code(d, 1, 100);
         d.Sector(4, 1)[3] ^= 1;
       },
       de_filebroken},
      {"MASTERDOS subdirectory", [&](PlusDDisk& d) { code(d, 21, 100); }, de_reserved},
      {"reserved type 14", [&](PlusDDisk& d) { code(d, 14, 100); }, de_reserved},
      {"EDOS type 31", [&](PlusDDisk& d) { code(d, 31, 100); }, de_reserved},
      {"erased entry with sectors", [&](PlusDDisk& d) { code(d, 0, 100); }, de_free},
      {"no sectors",
       [&](PlusDDisk& d) {
         uint8_t* e = code(d, 4, 100);
         // Clears both bytes of the sector count.
         e[11] = e[12] = 0;
       },
       de_free},
      {"first sector 0", [&](PlusDDisk& d) { code(d, 4, 100)[14] = 0; }, de_free},
      {"first track 0", [&](PlusDDisk& d) { code(d, 4, 100)[13] = 0; }, de_free},
      {"tape-type content of more than 65544 bytes (129 sectors)", [&](PlusDDisk& d) { code(d, 4, 65272); },
       de_reserved},
      {"48K snapshot one sector short", [](PlusDDisk& d) { d.AddFile(0, 5, "S", Pattern(49152 - 510), 4, 1); },
       de_filebroken},
      {"128K snapshot one sector long", [](PlusDDisk& d) { d.AddFile(0, 9, "S", Pattern(131073 + 510), 4, 1); },
       de_filebroken},
      {"execute file of two sectors", [](PlusDDisk& d) { d.AddFile(0, 11, "E", Pattern(1000), 4, 1); }, de_filebroken},
      {"opentype shorter than its length",
       [](PlusDDisk& d) { SetWord(d.AddFile(0, 10, "O", Pattern(600), 4, 1), 212, 1100); }, de_filebroken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlusDDisk disk;
    c.build(disk);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    // Nothing beyond the format lines is listed; the slot status tells the cases apart.
    EXPECT_EQ(f.BlockCount(), kFirstFileBlock);
    EXPECT_EQ(ImageOf(f).SlotStatus(0), c.slot);
  }
}

// --- sector chains

TEST(MgtChains, BrokenChainsGiveFragments) {
  // A 1000-byte code file over two sectors, (4,1) then (4,2); bytes 501.. of its data
  // lie in the second sector.
  struct Case {
    const char* what;
    std::function<void(PlusDDisk&, uint8_t* entry)> damage;
    // kind 0 marks a case where nothing is listed; length is the length of the listed data block,
    // and secondSectorRead says whether (4,2) is followed.
    int kind;
    int length;
    bool secondSectorRead;
  };
  // The content is 9 + 1000 bytes: 510 bytes in (4,1), that is 9 header bytes and 501 data bytes,
  // then 499 bytes in (4,2). A link into the directory, back to itself, off the disk or to sector
  // 11 is not followed, and the missing sector reads as zeros at full length. A 0/0 link or a
  // count of one sector cuts the data at 501. A count larger than the chain is allowed when the
  // chain ends with 0/0. Track 3 holds only zeros.
  const Case cases[] = {
      {"sound", [](PlusDDisk&, uint8_t*) {}, standardblock, 1000, true},
      {"link into directory track 2",
       [](PlusDDisk& d, uint8_t*) {
         // Track 2 is one of the directory tracks.
         d.Sector(4, 1)[510] = 2;
         d.Sector(4, 1)[511] = 5;
       },
       fragmentblock, 1000, false},
      {"link back to itself", [](PlusDDisk& d, uint8_t*) { d.Sector(4, 1)[511] = 1; }, fragmentblock, 1000, false},
      {"link to track 80", [](PlusDDisk& d, uint8_t*) { d.Sector(4, 1)[510] = 80; }, fragmentblock, 1000, false},
      {"link to side 1 track 80", [](PlusDDisk& d, uint8_t*) { d.Sector(4, 1)[510] = 0xD0; }, fragmentblock, 1000,
       false},
      {"link to sector 11", [](PlusDDisk& d, uint8_t*) { d.Sector(4, 1)[511] = 11; }, fragmentblock, 1000, false},
      {"chain ends early", [](PlusDDisk& d, uint8_t*) { d.Sector(4, 1)[510] = d.Sector(4, 1)[511] = 0; }, fragmentblock,
       501, false},
      {"entry counts one sector", [](PlusDDisk&, uint8_t* e) { e[12] = 1; }, fragmentblock, 501, false},
      {"entry counts more sectors than the chain has", [](PlusDDisk&, uint8_t* e) { e[11] = 0xFF; }, standardblock,
       1000, true},
      {"file starts in the directory", [](PlusDDisk&, uint8_t* e) { e[13] = 3; }, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlusDDisk disk;
    uint8_t* entry = disk.Entry(0);
    SetTapeInfo(entry, 3, 1000, 32768, 0, 0);
    const TDataBuffer data = Pattern(1000);
    disk.AddFile(0, 4, "CHAIN", WithTapeHeader(entry, data), 4, 1);
    // The damage comes after AddFile, so it overwrites the links and entry fields that AddFile
    // set.
    c.damage(disk, entry);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    if (c.kind == 0) {
      EXPECT_EQ(f.BlockCount(), kFirstFileBlock) << "zeros do not repeat the header";
      continue;
    }
    ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
    EXPECT_EQ(f.BlockKind(kFirstFileBlock + 1), c.kind);
    const TDataBuffer got = DataOf(f, kFirstFileBlock + 1);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.length));
    // The first sector's 501 data bytes are kept in every listed case.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 501, data.begin())) << "the first sector is read";
    if (c.length == 1000) {
      const bool read = std::equal(got.begin() + 501, got.end(), data.begin() + 501);
      // A sector that is not followed must be zero-filled, not left with other data.
      const bool zeros = std::all_of(got.begin() + 501, got.end(), [](uint8_t b) { return b == 0; });
      EXPECT_EQ(read, c.secondSectorRead);
      EXPECT_EQ(zeros, !c.secondSectorRead);
    }
    const Tcommondiskfile* file = ImageOf(f).File(0);
    EXPECT_EQ(file->BlockCount(), c.secondSectorRead ? 2 : 1) << "only sectors read count";
    // Only a standard data block leaves the slot de_fileok; a fragment marks it broken.
    EXPECT_EQ(ImageOf(f).SlotStatus(0), c.kind == standardblock ? de_fileok : de_filebroken);
  }
}

TEST(MgtChains, LoopsEndAtTheFirstSectorMetAgain) {
  // Three sectors linked in a ring, in a file that claims 65535 sectors and keeps
  // what it reads (a microdrive file).
  PlusDDisk disk;
  // Three sectors at (10,1) to (10,3); type 6 keeps whole sectors and has no header copy.
  disk.AddFile(0, 6, "RING", Pattern(3 * 510), 10, 1);
  // Links the last sector back to the first, closing the ring.
  disk.Sector(10, 3)[510] = 10;
  disk.Sector(10, 3)[511] = 1;
  // Claims FFFFh sectors, so only the loop check stops the read.
  disk.Entry(0)[11] = disk.Entry(0)[12] = 0xFF;
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Bytes()), 23);
  ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
  EXPECT_EQ(f.BlockKind(kFirstFileBlock + 1), fragmentblock);
  EXPECT_EQ(f.BlockLength(kFirstFileBlock + 1), 4 * 510) << "three sectors, then zeros for the one met again";
  // The sector met again is not counted a second time.
  EXPECT_EQ(ImageOf(f).File(0)->BlockCount(), 3);
}

TEST(MgtChains, SharedChainsStayWithinTheReadAllowance) {
  // Every entry claims the same chain through all 1560 data sectors of the disk.
  PlusDDisk disk;
  uint8_t track = 4, sector = 1;
  // 1560 is 156 data tracks of 10 sectors: side-0 tracks 4-79 and side-1 tracks 0-79.
  for (int i = 0; i < 1560; ++i) {
    uint8_t nextTrack = track, nextSector = static_cast<uint8_t>(sector + 1);
    if (nextSector > 10) {
      nextSector = 1;
      // Crosses to side 1 by setting bit 7, which WriteChain does not do.
      nextTrack = track == 79 ? 0x80 : static_cast<uint8_t>(track + 1);
    }
    uint8_t* s = disk.Sector(track, sector);
    // Marks each sector with its position in the chain, modulo 256.
    s[0] = static_cast<uint8_t>(i);
    // The last sector links to 0/0.
    s[510] = i + 1 < 1560 ? nextTrack : 0;
    s[511] = i + 1 < 1560 ? nextSector : 0;
    track = nextTrack;
    sector = nextSector;
  }
  // All 80 root slots point at the same chain and claim FFFFh sectors, so the count does not end
  // the read before the chain does.
  for (int slot = 0; slot < 80; ++slot) PlusDDisk::SetEntry(disk.Entry(slot), 6, "SHARED", 0xFFFF, 4, 1);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Bytes()), 23);
  int64_t total = 0;
  int files = 0;
  for (int i = kFirstFileBlock; i < f.BlockCount(); ++i) {
    if (f.BlockKind(i) == mgtcustomheader) ++files;
    if (f.BlockKind(i) == extendeddatablock) {
      EXPECT_EQ(f.BlockLength(i), 1560 * 510) << "each file that is read is read whole";
      total += f.BlockLength(i);
    }
  }
  // Files are read whole while the allowance lasts, so the number of listed headers is the
  // allowance divided by 1560, rounded down, and later slots list no header.
  EXPECT_EQ(files, TMGTimage::kSectorReadAllowance / 1560);
  // The data read in total never passes the allowance times 510 bytes.
  EXPECT_LE(total, int64_t{TMGTimage::kSectorReadAllowance} * 510);
}

// --- snapshots

namespace {

// A 48K snapshot file whose stack at sp holds R (high byte), AF and PC.
TDataBuffer Memory48(int sp, uint16_t rWord, uint16_t af, uint16_t pc) {
  // The buffer covers 4000h-FFFFh, so address a is at index a - 4000h.
  TDataBuffer memory = Pattern(49152, 3);
  auto put = [&](int address, uint16_t value) {
    // A word that would not fit inside that range is skipped, so any sp can be passed.
    if (address >= 0x4000 && address + 1 <= 0xFFFF) SetWord(memory.data(), address - 0x4000, value);
  };
  // Stack order is R in the high byte of the first word, then AF, then PC; the reader pops all
  // three, so SP is listed as sp + 6.
  put(sp, rWord);
  put(sp + 2, af);
  put(sp + 4, pc);
  return memory;
}

void SetSnapshotRegisters(uint8_t* e, int i, int sp) {
  SetWord(e, 220, 0x1111);  // IY
  SetWord(e, 222, 0x2222);  // IX
  SetWord(e, 224, 0x3333);  // DE'
  SetWord(e, 226, 0x4444);  // BC'
  SetWord(e, 228, 0x5555);  // HL'
  SetWord(e, 230, 0x6677);  // A' = 66h, F' = 77h
  SetWord(e, 232, 0x8888);  // DE
  SetWord(e, 234, 0x9999);  // BC
  SetWord(e, 236, 0xAAAA);  // HL
  e[239] = static_cast<uint8_t>(i);
  SetWord(e, 240, sp);
}

}  // namespace

TEST(MgtSnapshot, Snapshot48KRegistersAndMemory) {
  PlusDDisk disk;
  // At 8000h the stack holds R word 2A05h (R listed as 2A), AF 1202h (A 12, F 02) and PC 1234h.
  const TDataBuffer memory = Memory48(0x8000, 0x2A05, 0x1202, 0x1234);
  // I = FEh gives IM:2 below.
  SetSnapshotRegisters(disk.AddFile(0, 5, "SNAP", memory, 4, 1), 0xFE, 0x8000);
  TSpectrumFile f;
  ASSERT_EQ(Load(f, disk.Bytes()), 23);
  // Header, three register lines, PC, IM and both flip-flops, then the memory at 16384 and the
  // file's own content.
  ExpectLines(f, {
                     {mgt48ksnapshotheader, "48K SNAPSHOT \"SNAP\"", "Attr:\"..\"", 59},
                     {reg1info, "  Registers", "A :12  F :02  BC :9999  DE :8888  HL :AAAA", 0},
                     {reg2info, "  Registers", "A\xB4:66  F\xB4:77  BC\xB4:4444  DE\xB4:3333  HL\xB4:5555", 0},
                     {reg3info, "  Registers", "I :FE  R :2A  IX :2222  IY :1111  SP :8006", 0},
                     {pcinfo, "  Program counter", "PC:1234", 0},
                     {iminfo, "  Interrupt mode", "IM:2", 0},
                     {iff1info, "  Interrupt flipflop 1", "IFF1:1", 0},
                     {iff2info, "  Interrupt flipflop 2", "IFF2:1", 0},
                     {standardblock, "  Standard data", "", 49152},
                     {standardblock, "  Standard data", "", 49152},
                 });
  EXPECT_EQ(f.BlockEntry(kFirstFileBlock + 7), f.BlockEntry(kFirstFileBlock)) << "register lines join the header";
  EXPECT_EQ(f.BlockAddress(kFirstFileBlock + 8, false), 16384);
  // Both data blocks hold the same 49152 bytes: the 48K memory listed at 16384, and the file's
  // content.
  EXPECT_EQ(DataOf(f, kFirstFileBlock + 8), memory);
  EXPECT_EQ(DataOf(f, kFirstFileBlock + 9), memory);
}

TEST(MgtSnapshot, InterruptModeAndFlipFlops) {
  struct Case {
    int i;
    uint16_t af;
    const char* im;
    const char* iff;
  };
  // The cases put the IM:1/IM:2 boundary between I = 3Fh and 40h, and IFF1 follows bit 1 (02h) of
  // F: FDh has it clear and 02h has it set.
  for (const Case& c : {Case{0x00, 0x00FD, "IM:1", "IFF1:0"}, Case{0x3F, 0x0002, "IM:1", "IFF1:1"},
                        Case{0x40, 0x0000, "IM:2", "IFF1:0"}}) {
    PlusDDisk disk;
    SetSnapshotRegisters(disk.AddFile(0, 5, "S", Memory48(0x9000, 0, c.af, 0), 4, 1), c.i, 0x9000);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    // Block +5 is the IM line and +6 the IFF1 line.
    EXPECT_EQ(f.BlockDetails(kFirstFileBlock + 5), c.im) << c.i;
    EXPECT_EQ(f.BlockDetails(kFirstFileBlock + 6), c.iff) << c.i;
  }
}

TEST(MgtSnapshot, StackOutsideMemoryShowsTheHeaderOnly) {
  struct Case {
    int sp;
    bool registers;
  };
  // An SP below 4000h, or one so high that six popped bytes would pass FFFFh, leaves only the
  // header; 4000h and FFF8h are the accepted ends in these cases.
  for (const Case& c : {Case{0x3FFF, false}, Case{0x0000, false}, Case{0x4000, true}, Case{0xFFF8, true},
                        Case{0xFFFA, false}, Case{0xFFFF, false}}) {
    PlusDDisk disk;
    SetSnapshotRegisters(disk.AddFile(0, 5, "S", Memory48(c.sp, 0, 0, 0), 4, 1), 0, c.sp);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    EXPECT_EQ(f.BlockKind(kFirstFileBlock), mgt48ksnapshotheader);
    // With registers there are ten blocks: the header, seven register lines and two data blocks.
    EXPECT_EQ(f.BlockCount(), kFirstFileBlock + (c.registers ? 10 : 1)) << std::hex << c.sp;
  }
}

TEST(MgtSnapshot, Snapshot128KPages) {
  struct Case {
    int port;
    std::vector<int> otherPages;
  };
  // Bits 0-2 of the 7FFDh value choose the page at C000h. The other pages listed are all but 5, 2
  // and the paged-in one: port 13h pages in 3 and lists 0, 1, 4, 6 and 7.
  for (const Case& c : {Case{0x13, {0, 1, 4, 6, 7}}, Case{0x05, {0, 1, 3, 4, 6, 7}}, Case{0x10, {1, 3, 4, 6, 7}}}) {
    SCOPED_TRACE(c.port);
    const int top = c.port & 7;
    // The content is one port byte, then eight 16K pages, 131073 bytes in all.
    TDataBuffer content(1 + 8 * 16384);
    content[0] = static_cast<uint8_t>(c.port);
    // Each page is filled with 10h + its number, so its position can be checked.
    for (int page = 0; page < 8; ++page) std::fill_n(content.begin() + 1 + page * 16384, 16384, 0x10 + page);
    // The stack at C000h lies in the page paged in there.
    uint8_t* stack = content.data() + 1 + top * 16384;
    // R word 3300h, AF AB02h and PC 8000h go at offset 0 of the page mapped at C000h, where SP
    // C000h points.
    SetWord(stack, 0, 0x3300);
    SetWord(stack, 2, 0xAB02);
    SetWord(stack, 4, 0x8000);
    PlusDDisk disk;
    SetSnapshotRegisters(disk.AddFile(0, 9, "S128", content, 4, 1), 0x3F, 0xC000);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);

    int i = kFirstFileBlock;
    EXPECT_EQ(f.BlockTitle(i), "128K SNAPSHOT \"S128\"");
    EXPECT_EQ(f.BlockDetails(i + 1), "A :AB  F :02  BC :9999  DE :8888  HL :AAAA");
    EXPECT_EQ(f.BlockDetails(i + 3), "I :3F  R :33  IX :2222  IY :1111  SP :C006");
    EXPECT_EQ(f.BlockDetails(i + 4), "PC:8000");
    // Skips the header and the seven register, PC, IM and IFF lines.
    i += 8;
    ASSERT_EQ(f.BlockKind(i), out7ffdinfo);
    EXPECT_EQ(f.BlockEntry(i), f.BlockEntry(kFirstFileBlock));
    char port[16];
    std::snprintf(port, sizeof port, "Value:%02X", c.port);
    EXPECT_EQ(f.BlockDetails(i), port);
    ++i;
    // The 48K view holds pages 5, 2 and the paged-in one, listed at 16384.
    ASSERT_EQ(f.BlockKind(i), standardblock);
    EXPECT_EQ(f.BlockAddress(i, false), 16384);
    const TDataBuffer memory = DataOf(f, i);
    ASSERT_EQ(memory.size(), 49152u);
    EXPECT_EQ(memory[100], 0x15) << "page 5 at 4000h";
    EXPECT_EQ(memory[16384 + 100], 0x12) << "page 2 at 8000h";
    EXPECT_EQ(memory[32768 + 100], 0x10 + top) << "the paged-in page at C000h";
    // The other pages follow in ascending order, each with the kind rampage0block + page.
    for (int page : c.otherPages) {
      ++i;
      EXPECT_EQ(f.BlockKind(i), rampage0block + page);
      EXPECT_EQ(DataOf(f, i), TDataBuffer(16384, static_cast<uint8_t>(0x10 + page)));
    }
    ++i;
    // The file's whole content comes last.
    EXPECT_EQ(f.BlockKind(i), extendeddatablock);
    EXPECT_EQ(DataOf(f, i), content);
    EXPECT_EQ(i + 1, f.BlockCount());
  }
}

// --- UNIDOS subdirectories

namespace {

// The 256-byte entry of a code file of length bytes starting at (track, sector).
TDataBuffer CodeEntry(const std::string& name, int length, uint8_t track, uint8_t sector, PlusDDisk& disk) {
  // The entry is built outside the disk's directory to go into a subdirectory's content; the file
  // is written to disk now, so later writes must use other sectors.
  TDataBuffer entry(256, 0);
  SetTapeInfo(entry.data(), 3, length, 32768, 0, 0);
  const int sectors =
      disk.WriteChain(track, sector, WithTapeHeader(entry.data(), Pattern(static_cast<size_t>(length))));
  PlusDDisk::SetEntry(entry.data(), 4, name, sectors, track, sector);
  return entry;
}

// The entry of a subdirectory of capacity units whose content lies at (track, sector).
TDataBuffer SubdirectoryEntry(const std::string& name, int capacity, uint8_t track, uint8_t sector) {
  TDataBuffer entry(256, 0);
  // The sector count is left 0; FilesShowTheirPath still lists INNER with 512 bytes, two units of
  // its capacity.
  PlusDDisk::SetEntry(entry.data(), 12, name, 0, track, sector);
  entry[213] = static_cast<uint8_t>(capacity);
  return entry;
}

// A subdirectory's content: the entries, padded to capacity units of 256 bytes.
TDataBuffer DirectoryContent(std::initializer_list<TDataBuffer> entries, int capacity) {
  TDataBuffer out = kvtest::Concat(entries);
  // Capacity 2 is one 512-byte sector, and 4 is two sectors.
  out.resize(static_cast<size_t>(capacity) * 256, 0);
  return out;
}

std::vector<std::string> HeaderTitles(const TSpectrumFile& f) {
  std::vector<std::string> titles;
  // 59 is the length of a header record, so only header titles are collected.
  for (int i = kFirstFileBlock; i < f.BlockCount(); ++i)
    if (f.BlockLength(i) == 59) titles.push_back(f.BlockTitle(i));
  return titles;
}

}  // namespace

TEST(MgtSubdirectory, FilesShowTheirPath) {
  PlusDDisk disk;
  // DIRNAME at (4,1), 4 units = 2 sectors: INNER and FILE; INNER at (6,1) holds DEEP.
  disk.WriteChain(6, 1, DirectoryContent({CodeEntry("DEEP", 5, 7, 1, disk)}, 2), false);
  // INNER's single unlinked sector at (6,1) holds DEEP, whose 14 bytes are at (7,1); FILE's 709
  // bytes take (8,1) and (8,2).
  const TDataBuffer dirname =
      DirectoryContent({SubdirectoryEntry("INNER", 2, 6, 1), CodeEntry("FILE", 700, 8, 1, disk)}, 4);
  disk.AddFile(0, 12, "DIRNAME", dirname, 4, 1);
  SetTapeInfo(disk.Entry(1), 3, 1, 32768, 0, 0);
  // AFTER takes (9,1), clear of every sector written above.
  disk.AddFile(1, 4, "AFTER", WithTapeHeader(disk.Entry(1), Pattern(1)), 9, 1);

  TSpectrumFile f;
  RecordingProgress progress;
  TLoadOptions options;
  options.Progress = &progress;
  ASSERT_EQ(kvtest::LoadBytes(f, disk.Bytes(), "d.mgt", options), 23);
  // Listing is depth-first: a subdirectory's files follow its header and data before its parent's
  // next entry, and paths are joined with /.
  ExpectLines(f, {
                     {mgtunidossubdir, "SUBDIRECTORY \"DIRNAME\"", "Capacity:4;  Attr:\"..\"", 59},
                     {standardblock, "  Standard data", "", 1024},
                     {mgtunidossubdir, "SUBDIRECTORY \"DIRNAME/INNER\"", "Capacity:2;  Attr:\"..\"", 59},
                     {standardblock, "  Standard data", "", 512},
                     {mgtbyteheader, "BYTES \"DIRNAME/INNER/DEEP\" CODE 32768,5", "Attr:\"..\"", 59},
                     {standardblock, "  Standard data", "", 5},
                     {mgtbyteheader, "BYTES \"DIRNAME/FILE\" CODE 32768,700", "Attr:\"..\"", 59},
                     {standardblock, "  Standard data", "", 700},
                     {mgtbyteheader, "BYTES \"AFTER\" CODE 32768,1", "Attr:\"..\"", 59},
                     {standardblock, "  Standard data", "", 1},
                 });
  EXPECT_EQ(DataOf(f, kFirstFileBlock + 1), dirname);
  EXPECT_EQ(progress.maxima, std::vector<int64_t>{2}) << "the progress bar counts the root's files";
  EXPECT_EQ(progress.positions, (std::vector<int64_t>{1, 2, 0}));
  const Tcommondiskfile* root = ImageOf(f).File(0);
  auto* subdirectory = dynamic_cast<const TMGTsubdirectory*>(root);
  ASSERT_NE(subdirectory, nullptr);
  // Two files in four slots: one slot per 256-byte unit of capacity 4.
  EXPECT_EQ(const_cast<TMGTsubdirectory*>(subdirectory)->Directory().Count(), 2);
  EXPECT_EQ(const_cast<TMGTsubdirectory*>(subdirectory)->Directory().SlotCount(), 4);
}

TEST(MgtSubdirectory, BrokenSubdirectoriesAreNotEntered) {
  struct Case {
    const char* what;
    std::function<void(PlusDDisk&)> damage;
  };
  const Case cases[] = {
      {"content ends early at FFh/FFh", [](PlusDDisk& d) { d.Sector(4, 1)[510] = d.Sector(4, 1)[511] = 0xFF; }},
      {"content runs off the disk",
       [](PlusDDisk& d) {
         // Side 1 track 79 sector 10 is the last sector of the disk, so the second sector of the
         // 1024-byte content lies past the end.
         d.Entry(0)[13] = 0xCF;
         d.Entry(0)[14] = 10;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlusDDisk disk;
    // The capacity-4 content sits at (4,1) and (4,2) and lists INSIDE, whose data is at (7,1).
    disk.AddFile(0, 12, "DIR", DirectoryContent({CodeEntry("INSIDE", 5, 7, 1, disk)}, 4), 4, 1);
    c.damage(disk);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    // Only the subdirectory's header and a fragment are listed; INSIDE is not.
    ASSERT_EQ(f.BlockCount(), kFirstFileBlock + 2);
    EXPECT_EQ(f.BlockKind(kFirstFileBlock), mgtunidossubdir);
    EXPECT_EQ(f.BlockKind(kFirstFileBlock + 1), fragmentblock);
  }
}

TEST(MgtSubdirectory, SelfContainingAndEndlessNesting) {
  {
    // LOOP's content holds an entry for LOOP itself: shown once inside, not entered.
    PlusDDisk disk;
    // LOOP's content at (4,1) lists an entry whose content is again at (4,1).
    disk.AddFile(0, 12, "LOOP", DirectoryContent({SubdirectoryEntry("LOOP", 2, 4, 1)}, 2), 4, 1);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    EXPECT_EQ(HeaderTitles(f), (std::vector<std::string>{"SUBDIRECTORY \"LOOP\"", "SUBDIRECTORY \"LOOP/LOOP\""}));
  }
  {
    // Forty subdirectories, each holding the next: entered as deep as the limit allows.
    PlusDDisk disk;
    const int levels = 40;
    // Levels 1-39 lie on tracks 5-43, each pointing at the next track; the root entry points at
    // track 5, and the last level's target, track 44, holds zeros.
    for (int level = 1; level < levels; ++level) {
      const uint8_t track = static_cast<uint8_t>(4 + level);
      const uint8_t next = static_cast<uint8_t>(track + 1);
      disk.WriteChain(track, 1, DirectoryContent({SubdirectoryEntry("D", 2, next, 1)}, 2), false);
    }
    PlusDDisk::SetEntry(disk.Entry(0), 12, "D", 0, 5, 1);
    disk.Entry(0)[213] = 2;
    TSpectrumFile f;
    ASSERT_EQ(Load(f, disk.Bytes()), 23);
    const std::vector<std::string> titles = HeaderTitles(f);
    // One header per level up to the depth limit, and the deepest path has that many slashes.
    ASSERT_EQ(titles.size(), static_cast<size_t>(TMGTimage::kMaxSubdirectoryDepth + 1));
    EXPECT_EQ(std::count(titles.back().begin(), titles.back().end(), '/'), TMGTimage::kMaxSubdirectoryDepth);
  }
}

// --- damaged copies of the sample disk

TEST(MgtDamage, DamagedFixturesEndInSuccessOrTheReadersError) {
  struct Sample {
    const char* fixture;
    const char* name;
    TMgtLayout layout;
    int typeId;
  };
  // The sample's files lie in side 0 tracks 4 and 5.
  std::vector<std::pair<uint8_t, uint8_t>> fileSectors;
  // The sample's files lie in side-0 tracks 4 and 5.
  for (uint8_t track : {4, 5})
    for (uint8_t sector = 1; sector <= 10; ++sector) fileSectors.emplace_back(track, sector);

  std::map<int, int> seen;  // block kinds met over all rounds
  // A fixed seed makes every round repeat exactly, so a failing round can be run again.
  std::mt19937 random(20240613);
  auto any = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (const Sample& s : {Sample{"disk/diskimagetest.mgt", "d.mgt", TMgtLayout::Mgt, 23},
                          Sample{"disk/diskimagetest.img", "d.img", TMgtLayout::Img, 24}}) {
    const TDataBuffer original = kvtest::ReadFixture(s.fixture);
    ASSERT_EQ(original.size(), static_cast<size_t>(TMGTimage::kImageBytes));
    for (int round = 0; round < 300; ++round) {
      TDataBuffer bytes = original;
      // Each round makes one to eight changes, each either to one of the first six entries
      // (sectors 1-3 of track 0 in both orders) or to a file's link bytes.
      const int changes = any(1, 8);
      for (int n = 0; n < changes; ++n) {
        uint8_t* entry = bytes.data() + any(0, 5) * 256;
        switch (any(0, 6)) {
          case 0:  // any directory byte
            entry[any(0, 255)] = static_cast<uint8_t>(any(0, 255));
            break;
          case 1:  // the type, with the protected and hidden bits
            entry[0] = static_cast<uint8_t>(any(0, 255));
            break;
          case 2:  // the sector count
            entry[any(11, 12)] = static_cast<uint8_t>(any(0, 255));
            break;
          case 3:  // the first address, often into the directory or off the disk
            entry[13] = static_cast<uint8_t>(any(0, 1) ? any(0, 6) : any(0, 255));
            entry[14] = static_cast<uint8_t>(any(0, 12));
            break;
          case 4:  // the file-type information: lengths, array names, capacities, stack
            entry[any(210, 241)] = static_cast<uint8_t>(any(0, 255));
            break;
          default: {  // a chain link of one of the files' sectors
            const auto [track, sector] = fileSectors[static_cast<size_t>(any(0, 19))];
            uint8_t* link = bytes.data() + SectorOffset(s.layout, track, sector) + 510;
            // Half the links point into tracks 3-6, around the directory's end and the files, and
            // half anywhere; sectors 0 and 11 are out of range.
            link[0] = static_cast<uint8_t>(any(0, 1) ? any(3, 6) : any(0, 255));
            link[1] = static_cast<uint8_t>(any(0, 11));
          }
        }
      }
      TSpectrumFile f;
      const int result = Load(f, bytes, s.name);
      SCOPED_TRACE(testing::Message() << s.fixture << " round " << round);
      // Damage may not change the returned type id; the only failures allowed are result 0 with
      // error 4 or 6.
      ASSERT_TRUE(result == s.typeId || (result == 0 && (f.LastReaderError() == 4 || f.LastReaderError() == 6)))
          << result << " " << f.LastReaderError();
      if (result == 0) continue;
      ASSERT_GE(f.BlockCount(), kFirstFileBlock);
      // However the entries are damaged, no more than kDirectorySlots are counted as used.
      EXPECT_LE(ImageOf(f).UsedSlotCount(), TMGTimage::kDirectorySlots);
      for (int i = kFirstFileBlock; i < f.BlockCount(); ++i) {
        const int kind = f.BlockKind(i);
        ++seen[kind];
        // Only header records (59 bytes, MGT header kinds) are parsed back.
        if (f.BlockLength(i) != 59 || kind < mgtprogramheader) continue;
        int readKind = 0;
        std::string values;
        EXPECT_TRUE(f.BlockValues(i, readKind, values)) << f.BlockTitle(i) << " / " << f.BlockDetails(i);
      }
    }
  }
  // The damage reached the reader's different paths.
  EXPECT_GT(seen[standardblock], 0);
  EXPECT_GT(seen[fragmentblock], 0);
  EXPECT_GT(seen[mgtcustomheader], 0);
  // Program headers of either kind must appear, so some rounds leave the BASIC file readable.
  EXPECT_GT(seen[mgtprogramheader] + seen[mgtprogramlineheader], 0);
}
