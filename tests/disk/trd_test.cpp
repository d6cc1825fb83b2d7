/*
 * Tests the TR-DOS readers for TRD disk images, SCL archives and Hobeta files. Each test either
 * builds the container bytes in memory or reads a fixture, then loads them through
 * kvtest::LoadBytes or the ReadTrdFile and ReadSclFile entry points. It then compares the
 * resulting block list (kind, title, details, length and data) and the TTRDimage catalogue state
 * with expected values. Helpers in the anonymous namespace build catalogue entries and wrap one
 * file into all three containers, so the content cases can check that each container gives the
 * same blocks. The last test loads cut and mutated fixtures and checks that every header is still
 * followed by a data block of matching size.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "TestSupport.h"
#include "formats/disk/trdimage.h"

using namespace kv;
using kvtest::Concat;

namespace {

// Values LoadBytes returns on a successful load of each format; every test that expects a failed
// load checks for 0 instead.
constexpr int kTrdType = 21;
constexpr int kSclType = 22;
constexpr int kHobetaBType = 25;
constexpr int kHobetaCType = 26;
// A whole double-sided 80-track disk: 2 sides × 80 tracks × 16 sectors × 256 bytes = 655360.
constexpr size_t kFullDisk = 655360;
constexpr int kSector = 256;

// --- building TR-DOS material

struct Entry {
  std::string name;  // padded with spaces to 8 bytes; "\x01..." is a deleted file
  // The one-byte TR-DOS file type, e.g. 'B', 'C', 'D' or '#'.
  char type;
  // Written as a little-endian 16-bit word, so only the low 16 bits survive. For 'B' files the
  // tests put the total length here; for '#' files it is the part number.
  int start;
  int length;
  // Written as one byte, so 255 is the most a single entry can claim.
  int sectors;
  // The defaults place the file at track 1, sector 0, which is linear sector 16, the first sector
  // after track 0.
  int firstSector = 0;
  int firstTrack = 1;
};

// Little-endian 16-bit word, low byte first; higher bits are dropped. For example, W(0x8100) gives
// {0x00, 0x81}.
TDataBuffer W(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// The first 14 bytes of a catalogue entry (an SCL entry).
TDataBuffer SclEntryBytes(const Entry& e) {
  // Name field: the name is copied over 8 spaces and truncated at 8 bytes, so shorter names end
  // space-padded.
  TDataBuffer out(8, ' ');
  std::copy(e.name.begin(), e.name.begin() + static_cast<long>(std::min<size_t>(8, e.name.size())), out.begin());
  out.push_back(static_cast<uint8_t>(e.type));
  // Layout: 8 name bytes, 1 type byte, start word, length word, sector count byte, 14 bytes in
  // all.
  return Concat({out, W(e.start), W(e.length), {static_cast<uint8_t>(e.sectors)}});
}

// The full 16-byte catalogue slot adds the first sector, then the first track. The tests address
// sectors linearly as track × 16 + sector.
TDataBuffer CatalogueEntryBytes(const Entry& e) {
  return Concat({SclEntryBytes(e), {static_cast<uint8_t>(e.firstSector), static_cast<uint8_t>(e.firstTrack)}});
}

// A TR-DOS image of the given size with the entries in its catalogue and a system sector.
TDataBuffer TrdImage(int diskType, const std::vector<Entry>& entries, size_t size = kFullDisk,
                     const std::string& label = "") {
  // The catalogue fills the first 2048 bytes as 128 slots of 16 bytes, and the system sector
  // follows at offset 2048.
  TDataBuffer image(size, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    const TDataBuffer bytes = CatalogueEntryBytes(entries[i]);
    // Slot i starts at byte i × 16; the caller keeps the entries within the image.
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(i * 16));
  }
  // Disk type byte at offset 227 of the system sector. It is written only when the image reaches
  // it, so the short images in DiskTypesAndSizes have no type byte.
  if (size > 2048 + 227) image[2048 + 227] = static_cast<uint8_t>(diskType);
  // The 8-byte label at offset 245 is space-padded; an empty label writes 8 spaces, which the
  // reader shows as no label at all.
  for (size_t i = 0; i < 8 && 2048 + 245 + i < size; ++i)
    image[2048 + 245 + i] = i < label.size() ? static_cast<uint8_t>(label[i]) : ' ';
  return image;
}

// Linear sector n starts at byte n × 256. For example, sector 35 (track 2, sector 3) starts at
// 8960.
void PutSectors(TDataBuffer& image, int linearSector, const TDataBuffer& bytes) {
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(linearSector) * kSector);
}

// n bytes of a recognisable pattern.
TDataBuffer Pattern(size_t n, uint8_t seed = 1) {
  TDataBuffer out(n);
  // Each byte is seed + 7i modulo 256, so seed 1 gives 1, 8, 15, … Different seeds let the
  // split-file test tell the parts apart.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// A body with the autostart marker 80h AAh and the word behind the first n bytes.
TDataBuffer Marked(size_t n, int autostart) { return Concat({Pattern(n), {0x80, 0xAA}, W(autostart)}); }

// Zero-fills up to sectors × 256 bytes; a body longer than that is cut to it.
TDataBuffer PadToSectors(TDataBuffer bytes, int sectors) {
  bytes.resize(static_cast<size_t>(sectors) * kSector, 0);
  return bytes;
}

// SCL layout: 8-byte signature, file count byte, one 14-byte entry per file, then each body padded
// to its entry's sector count. No trailing checksum is written, and the tests still expect these
// archives to load.
TDataBuffer Scl(const std::vector<std::pair<Entry, TDataBuffer>>& files) {
  // The count byte keeps only the low 8 bits of the number of files.
  TDataBuffer out = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', static_cast<uint8_t>(files.size())};
  for (const auto& f : files) out = Concat({out, SclEntryBytes(f.first)});
  for (const auto& f : files) out = Concat({out, PadToSectors(f.second, f.first.sectors)});
  return out;
}

// Hobeta layout: the 17-byte header, then the body padded to whole sectors. The header holds the
// first 13 entry bytes, a zero byte, the sector count byte and a 16-bit checksum.
TDataBuffer Hobeta(const Entry& e, const TDataBuffer& body, int checksumDelta = 0) {
  TDataBuffer head = SclEntryBytes(e);
  // This byte must be 0; HeaderChecks expects error 25 when it is 1.
  head[13] = 0;
  head.push_back(static_cast<uint8_t>(e.sectors));
  int sum = 0;
  // The checksum sums byte × 257 + index over the 15 header bytes, and W keeps its low 16 bits. A
  // nonzero checksumDelta deliberately breaks it, e.g. +1 in the error tests.
  for (int i = 0; i < 15; ++i) sum += head[static_cast<size_t>(i)] * 257 + i;
  return Concat({head, W(sum + checksumDelta), PadToSectors(body, e.sectors)});
}

// --- looking at the result

struct Line {
  // One row of the block listing as a test expects it; length 0 marks an information line.
  int kind;
  std::string title;
  std::string details;
  int length;
};

// Collects the rows from block `first` to the end, so expectations can skip the leading
// information lines.
std::vector<Line> LinesFrom(const TSpectrumFile& f, int first) {
  std::vector<Line> lines;
  for (int i = first; i < f.BlockCount(); ++i)
    lines.push_back({f.BlockKind(i), f.BlockTitle(i), f.BlockDetails(i), f.BlockLength(i)});
  return lines;
}

void ExpectLines(const TSpectrumFile& f, int first, const std::vector<Line>& expected) {
  const std::vector<Line> got = LinesFrom(f, first);
  // Stops the test on a count mismatch before the loop indexes past the shorter list.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << "line " << i;
    EXPECT_EQ(got[i].title, expected[i].title) << "line " << i;
    EXPECT_EQ(got[i].details, expected[i].details) << "line " << i;
    EXPECT_EQ(got[i].length, expected[i].length) << "line " << i;
  }
}

// The first block after the file-type and disk format lines.
int FirstFileBlock(const TSpectrumFile& f) {
  // Treats every kind from trdprogramheader through trdprintheader as a file header. It returns
  // BlockCount when none is found, so ExpectLines then compares an empty tail.
  for (int i = 0; i < f.BlockCount(); ++i)
    if (f.BlockKind(i) >= trdprogramheader && f.BlockKind(i) <= trdprintheader) return i;
  return f.BlockCount();
}

// A block without data gives an empty buffer, so a comparison fails instead of dereferencing null.
TDataBuffer DataOf(const TSpectrumFile& f, int i) { return f.BlockData(i) ? *f.BlockData(i) : TDataBuffer{}; }

// Null when nothing was loaded as a TRD image; SCL and Hobeta loads leave DiskImage null.
const TTRDimage* ImageOf(const TSpectrumFile& f) { return dynamic_cast<const TTRDimage*>(f.DiskImage()); }

// Records every SetMax and SetPosition value in call order, so tests can compare the whole
// sequence.
class RecordingProgress : public IProgress {
 public:
  void SetMax(int64_t max) override { maxima.push_back(max); }
  void SetPosition(int64_t position) override { positions.push_back(position); }
  std::vector<int64_t> maxima, positions;
};

}  // namespace

// --- real files

TEST(TrdFixtures, ImageWithConsistentFiles) {
  TSpectrumFile f;
  const TDataBuffer bytes = kvtest::ReadFixture("disk/mescaline_pentagon.trd");
  // ReadFixture returns the raw bytes, which are kept to compare block data against sector
  // offsets.
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "mescaline_pentagon.trd"), kTrdType);
  // Indices 0 to 8 are the file-type, file-info and disk-format lines; this fixture has a blank
  // label, so the first file header is block 9.
  ExpectLines(f, 0,
              {{commonfiletypeinfo, "FILE TYPE", "TR-DOS disk image files ", 0},
               {commonfileinfo, "FILE INFO", "Format:TRD,  CRC:,  Size:655360", 0},
               {commondisktypeinfo, "  Disk format (type)", "Type:\"TR-DOS (double-sided, 80 tracks)\"", 0},
               {commondisksidesinfo, "  Disk format (sides)", "Sides:2", 0},
               {commondisktracksinfo, "  Disk format (tracks)", "Tracks per side:80", 0},
               {commondisksectorinfo, "  Disk format (sectors)", "Sectors per track:16;  Sector size:256", 0},
               {commondiskblocksinfo, "  Disk specification (blocks)", "Block size:256; Max blocks:2560", 0},
               {commondiskreservedinfo, "  Disk specification (reserved)", "Reserved size:4096;  Reserved tracks:1", 0},
               {commondiskfatinfo, "  Disk specification (FAT)", "FAT size:2048;  Max FAT entries:128", 0},
               {trdprogramlineheader, "PROGR \"boot\" LINE 10", "Prog:134;  Vars:0", 15},
               {standardblock, "  Standard data", "", 134},
               {trdbyteheader, "BYTES \"INT\" CODE 0,256", "", 15},
               {standardblock, "  Standard data", "", 256},
               {trdbyteheader, "BYTES \"KERN\" CODE 0,7680", "", 15},
               {standardblock, "  Standard data", "", 7680},
               {trdbyteheader, "BYTES \"MUSIC\" CODE 0,15319", "", 15},
               {standardblock, "  Standard data", "", 15319},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL00\"", "Type:\"A\";  Len:16331;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 16331},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL01\"", "Type:\"A\";  Len:15412;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 15412},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL02\"", "Type:\"A\";  Len:15811;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 15811},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL07\"", "Type:\"A\";  Len:2845;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 2845},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL10\"", "Type:\"A\";  Len:16107;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 16107},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL11\"", "Type:\"A\";  Len:16042;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 16042},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL12\"", "Type:\"A\";  Len:15799;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 15799},
               {trdcustomheader, "CUSTOM HEADER \"MESCAL17\"", "Type:\"A\";  Len:7732;  Param1:18256;  Param2:none", 15},
               {standardblock, "  Standard data", "", 7732}});
  // The disk lines share one entry; every header and every body opens its own.
  EXPECT_EQ(f.BlockEntry(8), f.BlockEntry(2));
  // Block 8 is the last disk line and block 9 the first header; its body, block 10, takes the next
  // entry.
  EXPECT_EQ(f.BlockEntry(10), f.BlockEntry(9) + 1);

  // The header record: the catalogue's first 13 bytes and the autostart word from
  // behind the program.
  const TDataBuffer bootRecord = Concat({TDataBuffer(bytes.begin(), bytes.begin() + 13), {10, 0}});
  EXPECT_EQ(DataOf(f, 9), bootRecord);
  // KERN.C starts at T1 S2 = linear sector 18.
  EXPECT_EQ(DataOf(f, 14), TDataBuffer(bytes.begin() + 18 * kSector, bytes.begin() + 18 * kSector + 7680));

  const TTRDimage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  // 12 catalogue files give 24 header and data lines.
  EXPECT_EQ(image->Count(), 12);
  EXPECT_EQ(image->UsedSlotCount(), 12);
  EXPECT_EQ(image->SlotStatus(11), de_fileok);
  EXPECT_EQ(image->VolumeLabel, "") << "a blank label gives no label line";
  const Tcommondiskfile* kern = image->File(2);
  // 7680 bytes are exactly 30 whole sectors, running contiguously from linear sector 18 to sector
  // 47.
  ASSERT_EQ(kern->BlockCount(), 30);
  EXPECT_EQ(kern->BlockNumber(0), 18);
  EXPECT_EQ(kern->BlockNumber(29), 47);
}

// Nine files named HEART whose lengths do not fit their 255 sectors each: all are
// shown, as fragments of their whole sectors.
TEST(TrdFixtures, LabelledImageWithInconsistentLengths) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("disk/HEARTMD.TRD"), "HEARTMD.TRD"), kTrdType);
  // Nine information lines come first, so the label line is block 9 and shares its entry with the
  // disk lines.
  EXPECT_EQ(f.BlockKind(9), volumelabel);
  EXPECT_EQ(f.BlockTitle(9), "  Volume label:\"heart\"");
  EXPECT_EQ(f.BlockEntry(9), f.BlockEntry(8));

  // Every HEART file occupies 255 sectors, so each body shows as a fragment of 65280 bytes
  // whatever its length field says.
  std::vector<Line> expected = {{trdprogramheader, "PROGR \"HEART\"", "Prog:24;  Vars:311", 15},
                                {fragmentblock, "  Fragment data", "", 255 * kSector}};
  const char letters[] = "LINKERO";
  for (int i = 0; i < 7; ++i) {
    // The seven custom files have lengths 2556, 2812, … 4092, rising by 256, and the length is
    // repeated as Param1.
    const std::string size = std::to_string(2556 + 256 * i);
    expected.push_back({trdcustomheader, "CUSTOM HEADER \"HEART\"",
                        std::string("Type:\"") + letters[i] + "\";  Len:" + size + ";  Param1:" + size + ";  Param2:none",
                        15});
    expected.push_back({fragmentblock, "  Fragment data", "", 255 * kSector});
  }
  expected.push_back({trdcustomheader, "CUSTOM HEADER \"HEART\"", "Type:\"S\";  Len:4348;  Param1:4348;  Param2:none", 15});
  // The last file occupies only 122 sectors.
  expected.push_back({fragmentblock, "  Fragment data", "", 122 * kSector});
  ExpectLines(f, 10, expected);

  const TTRDimage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->UsedSlotCount(), 9);
  // Slot 0's length does not match its sectors, so it is broken. Only slots 0 to 8 are used, so
  // slot 9 is free.
  EXPECT_EQ(image->SlotStatus(0), de_filebroken);
  EXPECT_EQ(image->SlotStatus(9), de_free);
  // Byte 13 of the 15-byte header record is the autostart word's low byte.
  EXPECT_EQ(DataOf(f, 10)[13], 0) << "a length mismatch leaves the autostart word 0";
}

// The image stops after its last used sector although its system sector describes a
// whole disk: it is padded, and the files inside the bytes read as they are.
TEST(TrdFixtures, TrimmedImageIsPadded) {
  TSpectrumFile f;
  const TDataBuffer bytes = kvtest::ReadFixture("disk/ENJOY.TRD");
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "ENJOY.TRD"), kTrdType);
  // The label line takes block 9, and the files start at block 10.
  ExpectLines(f, 9,
              {{volumelabel, "  Volume label:\"ENJOY\"", "", 0},
               {trdprogramheader, "PROGR \"ENJOY\"", "Prog:242;  Vars:0", 15},
               {fragmentblock, "  Fragment data", "", 211 * kSector},
               {trdcustomheader, "CUSTOM HEADER \"WORLD\"", "Type:\"R\";  Len:23109;  Param1:19541;  Param2:none", 15},
               {fragmentblock, "  Fragment data", "", 47 * kSector},
               {trdprogramlineheader, "PROGR \"boot\" LINE 1", "Prog:32;  Vars:0", 15},
               {standardblock, "  Standard data", "", 32}});
  // boot.B sits in the very last sector of the file (T17 S2 = sector 274).
  EXPECT_EQ(DataOf(f, 15), TDataBuffer(bytes.begin() + 274 * kSector, bytes.begin() + 274 * kSector + 32));
  const TTRDimage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  // The loaded bytes are 70400 = 275 sectors, padded up to the 2560 sectors the disk type
  // describes.
  EXPECT_EQ(image->ImageSize(), static_cast<int64_t>(kFullDisk));
  EXPECT_EQ(image->LoadedSize(), 70400);
  TDataBuffer sector;
  // Sector 2559 is the last sector of the padded disk and reads as zeros; sector 2560 lies beyond
  // the disk and fails.
  EXPECT_TRUE(image->ReadSector(2559, sector));
  EXPECT_EQ(sector, TDataBuffer(kSector, 0));
  EXPECT_FALSE(image->ReadSector(2560, sector));
}

TEST(SclFixtures, RealArchive) {
  TSpectrumFile f;
  const TDataBuffer bytes = kvtest::ReadFixture("disk/eyeache2.scl");
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "eyeache2.scl"), kSclType);
  // An SCL archive gets only the file-type and file-info lines, with no disk-format lines, so its
  // files start at block 2.
  std::vector<Line> expected = {{commonfiletypeinfo, "FILE TYPE", "TR-DOS image files ", 0},
                                {commonfileinfo, "FILE INFO", "Format:SCL,  CRC:,  Size:299361", 0},
                                {trdprogramheader, "PROGR \"EYEACHE2\"", "Prog:69;  Vars:0", 15},
                                {fragmentblock, "  Fragment data", "", 255 * kSector}};
  for (int part = 1; part <= 4; ++part) {
    expected.push_back({trdcustomheader, "CUSTOM HEADER \"eyeache2\"",
                        "Type:\"" + std::to_string(part) + "\";  Len:0;  Param1:0;  Param2:none", 15});
    // Parts 1 to 3 fill 255 sectors each, and part 4 fills 138.
    expected.push_back({fragmentblock, "  Fragment data", "", (part == 4 ? 138 : 255) * kSector});
  }
  expected.push_back({trdprogramlineheader, "PROGR \"boot\" LINE 1", "Prog:2568;  Vars:0", 15});
  expected.push_back({standardblock, "  Standard data", "", 2568});
  ExpectLines(f, 0, expected);
  // boot.B is the last body: it ends 4 bytes (the archive's checksum) before the end,
  // and its 11 sectors start right after the other bodies.
  const size_t bootAt = bytes.size() - 4 - 11 * kSector;
  EXPECT_EQ(DataOf(f, 13), TDataBuffer(bytes.begin() + static_cast<long>(bootAt),
                                       bytes.begin() + static_cast<long>(bootAt) + 2568));
  EXPECT_EQ(f.DiskImage(), nullptr);
}

TEST(HobetaFixtures, RealBasicFile) {
  TSpectrumFile f;
  const TDataBuffer bytes = kvtest::ReadFixture("disk/machined.$b");
  // The ".$b" name selects the Hobeta B result code.
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "machined.$b"), kHobetaBType);
  // The loader of 240 bytes carries the whole demo in its 235 sectors.
  ExpectLines(f, 0,
              {{commonfiletypeinfo, "FILE TYPE", "Hobeta TR-DOS file", 0},
               {commonfileinfo, "FILE INFO", "Format:$B,  CRC:,  Size:60177", 0},
               {trdprogramheader, "PROGR \"MACHINED\"", "Prog:240;  Vars:0", 15},
               {fragmentblock, "  Fragment data", "", 235 * kSector}});
  // The header record is the Hobeta header's first 13 bytes plus a zero autostart word, matching
  // the PROGR title without LINE.
  EXPECT_EQ(DataOf(f, 2), Concat({TDataBuffer(bytes.begin(), bytes.begin() + 13), {0, 0}}));
  // The body runs from byte 17 to the end: 60177 - 17 = 60160 = 235 × 256.
  EXPECT_EQ(DataOf(f, 3), TDataBuffer(bytes.begin() + 17, bytes.end()));
}

// --- the image

TEST(TrdImage, DiskTypesAndSizes) {
  // Disk types 22 to 25 give the four geometries; any other type fails with 3. Images of 2048 to
  // 2303 bytes fail with 4, and shorter ones fail with 5. The 2304-byte case ends exactly after
  // the system sector and still loads.
  struct Case {
    int diskType;
    size_t size;
    int code;  // 0: loads
    const char* name;
    int sides, tracks;
  } cases[] = {
      {22, kFullDisk, 0, "TR-DOS (double-sided, 80 tracks)", 2, 80},
      {23, 327680, 0, "TR-DOS (double-sided, 40 tracks)", 2, 40},
      {24, 327680, 0, "TR-DOS (single-sided, 80 tracks)", 1, 80},
      {25, 163840, 0, "TR-DOS (single-sided, 40 tracks)", 1, 40},
      {25, 2304, 0, "TR-DOS (single-sided, 40 tracks)", 1, 40},  // just the system sector: padded
      {21, kFullDisk, 3, "", 0, 0},
      {26, kFullDisk, 3, "", 0, 0},
      {0, kFullDisk, 3, "", 0, 0},
      {22, 2303, 4, "", 0, 0},
      {22, 2048, 4, "", 0, 0},
      {22, 2047, 5, "", 0, 0},
      {22, 0, 5, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.diskType << ", " << c.size << " bytes");
    TSpectrumFile f;
    // The image has an empty catalogue, so a successful load lists only the 9 information lines.
    const int loaded = kvtest::LoadBytes(f, TrdImage(c.diskType, {}, c.size), "t.trd");
    if (c.code != 0) {
      EXPECT_EQ(loaded, 0);
      EXPECT_EQ(f.LastReaderError(), c.code);
      EXPECT_EQ(f.LastReaderMessage(), DiskMessage(c.code));
      EXPECT_EQ(f.BlockCount(), 0) << "the load fails before any line";
      EXPECT_EQ(f.DiskImage(), nullptr);
      continue;
    }
    ASSERT_EQ(loaded, kTrdType);
    // Sectors on the disk; for example, type 23 gives 2 × 40 × 16 = 1280.
    const int total = c.sides * c.tracks * 16;
    EXPECT_EQ(f.BlockDetails(2), std::string("Type:\"") + c.name + "\"");
    EXPECT_EQ(f.BlockDetails(3), "Sides:" + std::to_string(c.sides));
    EXPECT_EQ(f.BlockDetails(4), "Tracks per side:" + std::to_string(c.tracks));
    EXPECT_EQ(f.BlockDetails(6), "Block size:256; Max blocks:" + std::to_string(total));
    EXPECT_EQ(f.BlockCount(), 9);
    const TTRDimage* image = ImageOf(f);
    ASSERT_NE(image, nullptr);
    // The image grows to the full geometry but never shrinks below the file's bytes. For example,
    // type 25 with 2304 bytes gives 640 sectors, or 163840 bytes.
    EXPECT_EQ(image->ImageSize(), std::max<int64_t>(total * kSector, static_cast<int64_t>(c.size)));
    // The expected value is the disk's sectors outside track 0 times 256, e.g. (2560 - 16) × 256 =
    // 651264 for type 22.
    EXPECT_EQ(image->AreaSize(2), (total - 16) * kSector);
  }
}

TEST(TrdImage, LabelIsTrimmed) {
  // Leading and trailing spaces and control bytes are dropped, and inner spaces stay. A label with
  // nothing left is empty.
  for (const auto& [label, shown] : std::vector<std::pair<std::string, std::string>>{
           {"  disk\x01 ", "disk"}, {"ABCDEFGH", "ABCDEFGH"}, {"A B", "A B"}, {"\x05\x06", ""}}) {
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, TrdImage(22, {}, kFullDisk, label), "t.trd"), kTrdType);
    ASSERT_NE(ImageOf(f), nullptr);
    EXPECT_EQ(ImageOf(f)->VolumeLabel, shown);
    // The volume label line is added only for a non-empty label.
    EXPECT_EQ(f.BlockCount(), shown.empty() ? 9 : 10);
  }
}

// --- the content checks, one file per case

TEST(TrdContent, HeaderKindsAndLengthChecks) {
  // For 'B' files, start holds the total length and length holds the program length, so Vars is
  // their difference, e.g. 300 - 280 = 20. A body counts as standard data only when its sector
  // count fits its length, including the 4 marker bytes for 'B' and 'D' files. Otherwise the whole
  // sectors come back as a fragment, e.g. 3 sectors give 768 bytes. The high byte of the word
  // after the marker names the array: 0x81 gives a(), 0xDA gives z$(), and 0x9B gives a custom
  // header with Param2 39680.
  struct Case {
    const char* what;
    Entry entry;
    TDataBuffer body;
    Line header;
    int dataKind;
    int dataLength;
  } cases[] = {
      {"BASIC with autostart marker",
       {"prog", 'B', 300, 280, 2},
       Marked(300, 10),
       {trdprogramlineheader, "PROGR \"prog\" LINE 10", "Prog:280;  Vars:20", 15},
       standardblock,
       300},
      {"the same BASIC in one sector too many",
       {"prog", 'B', 300, 280, 3},
       Marked(300, 10),
       {trdprogramheader, "PROGR \"prog\"", "Prog:280;  Vars:20", 15},
       fragmentblock,
       768},
      {"BASIC with autostart word 0",
       {"p", 'B', 100, 100, 1},
       Marked(100, 0),
       {trdprogramheader, "PROGR \"p\"", "Prog:100;  Vars:0", 15},
       standardblock,
       100},
      {"BASIC without marker",
       {"p", 'B', 100, 100, 1},
       Pattern(256),
       {trdprogramheader, "PROGR \"p\"", "Prog:100;  Vars:0", 15},
       fragmentblock,
       256},
      {"BASIC whose marker would not fit its sectors",
       {"p", 'B', 254, 254, 1},
       Concat({Pattern(254), {0x80, 0xAA}}),
       {trdprogramheader, "PROGR \"p\"", "Prog:254;  Vars:0", 15},
       fragmentblock,
       256},
      {"BASIC whose marker runs into the next sector",
       {"p", 'B', 254, 254, 2},
       Marked(254, 5),
       {trdprogramlineheader, "PROGR \"p\" LINE 5", "Prog:254;  Vars:0", 15},
       standardblock,
       254},
      {"BASIC longer than the length field (Vars not negative)",
       {"p", 'B', 10, 50, 1},
       Marked(10, 1),
       {trdprogramlineheader, "PROGR \"p\" LINE 1", "Prog:50;  Vars:0", 15},
       standardblock,
       10},
      {"screen",
       {"pic", 'C', 16384, 6912, 27},
       Pattern(6912),
       {trdscreensheader, "BYTES \"pic\" SCREEN$", "", 15},
       standardblock,
       6912},
      {"code",
       {"code", 'C', 32768, 1000, 4},
       Pattern(1000),
       {trdbyteheader, "BYTES \"code\" CODE 32768,1000", "", 15},
       standardblock,
       1000},
      {"code in too many sectors",
       {"code", 'C', 32768, 1000, 5},
       Pattern(1000),
       {trdbyteheader, "BYTES \"code\" CODE 32768,1000", "", 15},
       fragmentblock,
       1280},
      {"empty code",
       {"none", 'C', 0, 0, 0},
       {},
       {trdbyteheader, "BYTES \"none\" CODE 0,0", "", 15},
       standardblock,
       0},
      {"number array",
       {"arr", 'D', 0, 100, 1},
       Marked(100, 0x8100),
       {trdnumheader, "DATA# \"arr\"", "a();  Len:100", 15},
       standardblock,
       100},
      {"character array",
       {"str", 'D', 0, 100, 1},
       Marked(100, 0xDA00),
       {trdalphaheader, "DATA$ \"str\"", "z$();  Len:100", 15},
       standardblock,
       100},
      {"data with an array byte that names no letter",
       {"odd", 'D', 7, 100, 1},
       Marked(100, 0x9B00),
       {trdcustomheader, "CUSTOM HEADER \"odd\"", "Type:\"D\";  Len:100;  Param1:7;  Param2:39680", 15},
       standardblock,
       100},
      {"data without marker",
       {"odd", 'D', 7, 100, 1},
       Pattern(256),
       {trdcustomheader, "CUSTOM HEADER \"odd\"", "Type:\"D\";  Len:100;  Param1:7;  Param2:none", 15},
       fragmentblock,
       256},
      {"digit type",
       {"part", '7', 1, 300, 2},
       Pattern(300),
       {trdcustomheader, "CUSTOM HEADER \"part\"", "Type:\"7\";  Len:300;  Param1:1;  Param2:none", 15},
       standardblock,
       300},
      {"lower-case type",
       {"x", 'x', 2, 3, 1},
       Pattern(3),
       {trdcustomheader, "CUSTOM HEADER \"x\"", "Type:#120;  Len:3;  Param1:2;  Param2:none", 15},
       standardblock,
       3},
      {"single split part",
       {"seq", '#', 0, 5000, 20},
       Pattern(5000),
       {trdprintheader, "PRINT \"seq\"", "Extent:Connected;  Len:5000", 15},
       standardblock,
       5000},
      {"later split part",
       {"seq", '#', 3, 5000, 20},
       Pattern(5000),
       {trdprintheader, "PRINT \"seq\"", "Extent:3;  Len:5000", 15},
       standardblock,
       5000},
      {"name with control characters",
       {std::string("a\tb\0c  ", 7), 'C', 1, 1, 1},
       Pattern(1),
       {trdbyteheader, "BYTES \"a?b?c\" CODE 1,1", "", 15},
       standardblock,
       1},
  };
  // Each case runs through a TRD image, an SCL archive and a Hobeta file, and all three are
  // checked against the same header and data expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry = c.entry;
    // The file is placed at track 2, sector 3, which is linear sector 35, away from the catalogue
    // and the system sector.
    entry.firstTrack = 2;
    entry.firstSector = 3;
    TDataBuffer disk = TrdImage(22, {entry});
    PutSectors(disk, 2 * 16 + 3, c.body);

    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
    const int first = FirstFileBlock(f);
    // Exactly one header and one data block after the information lines.
    ASSERT_EQ(f.BlockCount(), first + 2);
    EXPECT_EQ(f.BlockKind(first), c.header.kind);
    EXPECT_EQ(f.BlockTitle(first), c.header.title);
    EXPECT_EQ(f.BlockDetails(first), c.header.details);
    EXPECT_EQ(f.BlockKind(first + 1), c.dataKind);
    EXPECT_EQ(f.BlockLength(first + 1), c.dataLength);
    const TDataBuffer data = DataOf(f, first + 1);
    // Standard and fragment data are both compared byte for byte with the disk from sector 35
    // onwards.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), disk.begin() + (2 * 16 + 3) * kSector));
    ASSERT_NE(ImageOf(f), nullptr);
    // The slot is broken exactly when the body came out as a fragment.
    EXPECT_EQ(ImageOf(f)->SlotStatus(0), c.dataKind == fragmentblock ? de_filebroken : de_fileok);

    // The same file in an SCL archive and as a Hobeta file gives the same blocks.
    ASSERT_EQ(kvtest::LoadBytes(f, Scl({{entry, c.body}}), "t.scl"), kSclType);
    ASSERT_EQ(f.BlockCount(), 4);
    EXPECT_EQ(f.BlockTitle(2), c.header.title);
    EXPECT_EQ(f.BlockDetails(2), c.header.details);
    EXPECT_EQ(f.BlockKind(3), c.dataKind);
    EXPECT_EQ(f.BlockLength(3), c.dataLength);
    EXPECT_EQ(DataOf(f, 3), data);

    // The ".$c" name gives the Hobeta C result code whatever type letter the entry holds.
    ASSERT_EQ(kvtest::LoadBytes(f, Hobeta(entry, c.body), "t.$c"), kHobetaCType);
    ASSERT_EQ(f.BlockCount(), 4);
    // The reported size is the 17 header bytes plus the padded sectors.
    EXPECT_EQ(f.BlockDetails(1), "Format:$C,  CRC:,  Size:" + std::to_string(17 + entry.sectors * kSector));
    EXPECT_EQ(f.BlockTitle(2), c.header.title);
    EXPECT_EQ(f.BlockKind(3), c.dataKind);
    EXPECT_EQ(DataOf(f, 3), data);
  }
}

// --- the catalogue

TEST(TrdCatalogue, DeletedFilesAndTheEndMark) {
  // Slots 0 to 2 occupy linear sectors 16, 17 and 18. A name starting with byte 1 marks a deleted
  // file.
  TDataBuffer disk = TrdImage(22, {{"first", 'C', 0, 256, 1, 0, 1},
                                   {"\x01gone", 'C', 0, 256, 1, 1, 1},
                                   {"last", 'C', 0, 256, 1, 2, 1},
                                   {"", 'C', 0, 0, 0},  // name byte 0: the catalogue ends here
                                   {"hidden", 'C', 0, 256, 1, 3, 1}});
  // SclEntryBytes pads the empty name with spaces, so the end mark must be written by hand as a 0
  // first name byte in slot 3. "hidden" after it must not be listed.
  disk[3 * 16] = 0;
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
  ExpectLines(f, FirstFileBlock(f),
              {{trdbyteheader, "BYTES \"first\" CODE 0,256", "", 15},
               {standardblock, "  Standard data", "", 256},
               {trdbyteheader, "BYTES \"last\" CODE 0,256", "", 15},
               {standardblock, "  Standard data", "", 256}});
  const TTRDimage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  // The deleted file is not listed, yet it still counts among the three used slots; slot 3, the
  // end mark, is free.
  EXPECT_EQ(image->Count(), 3) << "the deleted file stays in the image's list";
  EXPECT_EQ(image->UsedSlotCount(), 3);
  EXPECT_EQ(image->SlotStatus(3), de_free);
}

// Files whose sectors lie outside the bytes of the file come out as fragments of
// zeros; nothing is read beyond the image.
TEST(TrdCatalogue, SectorsOutsideTheFile) {
  // 200000 bytes hold 781 whole sectors and 64 more bytes.
  const size_t size = 200000;  // 781.25 sectors; the disk type says 2560
  // "straddle" starts at sector 780 (track 48, sector 12), so its second sector crosses the end of
  // the bytes. "padding" lies at track 100, inside the disk but past the file. "far" starts at
  // track 255, sector 255, which is linear 4335 and beyond the 2560-sector disk.
  TDataBuffer disk = TrdImage(22, {{"inside", 'C', 0, 512, 2, 0, 1},
                                   {"straddle", 'C', 0, 512, 2, 780 % 16, 780 / 16},
                                   {"padding", 'C', 0, 512, 2, 0, 100},
                                   {"far", 'C', 0, 255 * 256, 255, 255, 255}},
                              size);
  // Fills the sectors of "inside" (track 1, sector 0) so that its data can be compared.
  PutSectors(disk, 16, Pattern(512));
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
  const int first = FirstFileBlock(f);
  ExpectLines(f, first,
              {{trdbyteheader, "BYTES \"inside\" CODE 0,512", "", 15},
               {standardblock, "  Standard data", "", 512},
               {trdbyteheader, "BYTES \"straddle\" CODE 0,512", "", 15},
               {fragmentblock, "  Fragment data", "", 512},
               {trdbyteheader, "BYTES \"padding\" CODE 0,512", "", 15},
               {fragmentblock, "  Fragment data", "", 512},
               {trdbyteheader, "BYTES \"far\" CODE 0,65280", "", 15},
               {fragmentblock, "  Fragment data", "", 65280}});
  EXPECT_EQ(DataOf(f, first + 1), Pattern(512));
  // The straddling file keeps the sector that the file holds and zeros for the rest.
  const TDataBuffer straddle = DataOf(f, first + 3);
  EXPECT_TRUE(std::equal(straddle.begin(), straddle.begin() + 256, disk.begin() + 780 * 256));
  EXPECT_EQ(TDataBuffer(straddle.begin() + 256, straddle.end()), TDataBuffer(256, 0));
  // Sectors beyond the disk read as zeros, and the data keeps the 255-sector length.
  EXPECT_EQ(DataOf(f, first + 7), TDataBuffer(65280, 0));

  const TTRDimage* image = ImageOf(f);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ImageSize(), static_cast<int64_t>(kFullDisk));
  // The catalogue's start is kept as 255 × 16 + 255 = 4335 even though it lies outside the disk.
  EXPECT_EQ(image->File(3)->BlockNumber(0), 255 * 16 + 255);
  EXPECT_EQ(image->File(3)->BlockCount(), 255);
}

// A catalogue where every one of the 128 slots claims the most sectors it can, at the
// far end of what it can address.
TEST(TrdCatalogue, EveryEntryClaimsTheMost) {
  std::vector<Entry> entries;
  // Each of the 128 slots claims 255 sectors from sector 4335 with 65535-byte length fields.
  for (int i = 0; i < 128; ++i) entries.push_back({"big" + std::to_string(i), 'B', 65535, 65535, 255, 255, 255});
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, TrdImage(22, entries), "t.trd"), kTrdType);
  // Two blocks per file, 128 files: no entry is dropped or merged.
  EXPECT_EQ(f.BlockCount(), FirstFileBlock(f) + 256);
  EXPECT_EQ(f.BlockKind(f.BlockCount() - 1), fragmentblock);
  EXPECT_EQ(ImageOf(f)->UsedSlotCount(), 128);
}

// An image longer than any catalogue can address loads only what can be addressed.
TEST(TrdCatalogue, OversizedImage) {
  // 3 MiB is far more than slot 0 can address; its file at linear sector 4335 (byte 1109760) still
  // lies inside the bytes.
  TDataBuffer disk = TrdImage(22, {{"end", 'C', 0, 256, 1, 255, 255}}, 3 * 1024 * 1024);
  PutSectors(disk, 255 * 16 + 255, Pattern(256, 9));
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
  // The addressable sector is read from the file's bytes, not padded with zeros.
  EXPECT_EQ(DataOf(f, FirstFileBlock(f) + 1), Pattern(256, 9));
  // The image keeps less than the file holds.
  EXPECT_LT(ImageOf(f)->ImageSize(), static_cast<int64_t>(disk.size()));
}

// --- split files

TEST(TrdSplitFiles, CompleteGroupsAreJoined) {
  // A group of '#' parts named "seq" is joined only when its part numbers are exactly 0 to n-1,
  // each once; a gap, a missing part 0 or a repeat leaves the parts alone. 2 × 255 sectors give
  // 130560 bytes, too long for a standard block, so the joined data becomes an extended block.
  struct Case {
    const char* what;
    std::vector<int> parts;  // part numbers in catalogue order
    int partSectors;
    bool joined;
    std::vector<Line> expected;  // the lines of the parts (joined or not)
  } cases[] = {
      {"parts 0, 1, 2",
       {0, 1, 2},
       10,
       true,
       {{trdprintheader, "PRINT \"seq\"", "Extent:Connected;  Len:7680", 15}, {standardblock, "", "", 7680}}},
      {"parts in another order",
       {2, 0, 1},
       10,
       true,
       {{trdprintheader, "PRINT \"seq\"", "Extent:Connected;  Len:7680", 15}, {standardblock, "", "", 7680}}},
      {"joined but short",
       {0, 1},
       4,
       true,
       {{trdprintheader, "PRINT \"seq\"", "Extent:0;  Len:2048", 15}, {standardblock, "", "", 2048}}},
      {"joined past 64K",
       {0, 1},
       255,
       true,
       {{trdprintheader, "PRINT \"seq\"", "Extent:Connected;  Len:130560", 15}, {extendeddatablock, "", "", 130560}}},
      {"a part missing",
       {0, 2},
       10,
       false,
       {{trdprintheader, "PRINT \"seq\"", "Extent:0;  Len:2560", 15},
        {standardblock, "", "", 2560},
        {trdprintheader, "PRINT \"seq\"", "Extent:2;  Len:2560", 15},
        {standardblock, "", "", 2560}}},
      {"no part 0",
       {1, 2},
       10,
       false,
       {{trdprintheader, "PRINT \"seq\"", "Extent:1;  Len:2560", 15},
        {standardblock, "", "", 2560},
        {trdprintheader, "PRINT \"seq\"", "Extent:2;  Len:2560", 15},
        {standardblock, "", "", 2560}}},
      {"a part twice",
       {0, 0},
       10,
       false,
       {{trdprintheader, "PRINT \"seq\"", "Extent:0;  Len:2560", 15},
        {standardblock, "", "", 2560},
        {trdprintheader, "PRINT \"seq\"", "Extent:0;  Len:2560", 15},
        {standardblock, "", "", 2560}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> entries;
    // Catalogue slot i sits at track 1 + 16i, which is linear sector (1 + 16i) × 16. The spacing
    // of 256 sectors keeps even 255-sector parts from overlapping.
    int track = 1;
    for (int part : c.parts) {
      entries.push_back({"seq", '#', part, c.partSectors * kSector, c.partSectors, 0, track});
      track += 16;
    }
    // The unrelated file shows where joined files are placed relative to the others.
    entries.push_back({"other", 'C', 0, 256, 1, 0, track});
    TDataBuffer disk = TrdImage(22, entries);
    for (size_t i = 0; i < c.parts.size(); ++i)
      PutSectors(disk, static_cast<int>(1 + 16 * i) * 16,
                 Pattern(static_cast<size_t>(c.partSectors) * kSector, static_cast<uint8_t>(c.parts[i] + 1)));

    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
    const int first = FirstFileBlock(f);
    std::vector<Line> expected = c.expected;
    for (Line& line : expected)
      if (line.title.empty()) line.title = line.kind == extendeddatablock ? "  Extended data" : "  Standard data";
    // Joined files come after the others; parts left alone keep their places.
    const std::vector<Line> other = {{trdbyteheader, "BYTES \"other\" CODE 0,256", "", 15},
                                     {standardblock, "  Standard data", "", 256}};
    // A joined file comes after "other", while unjoined parts keep their catalogue places before
    // it.
    expected.insert(c.joined ? expected.begin() : expected.end(), other.begin(), other.end());
    ExpectLines(f, first, expected);

    if (c.joined) {
      // The parts' contents and sectors follow one another in part order.
      const TTRDimage* image = ImageOf(f);
      ASSERT_NE(image, nullptr);
      // The parts collapse into one file, listed after "other" at index 1.
      ASSERT_EQ(image->Count(), 2);
      const auto* joined = static_cast<const TTRDFile*>(image->File(1));
      TDataBuffer content;
      std::vector<int32_t> sectors;
      for (size_t part = 0; part < c.parts.size(); ++part) {
        // The catalogue slot holding part number `part`, which gives that part's sectors.
        const size_t slot = static_cast<size_t>(std::find(c.parts.begin(), c.parts.end(), static_cast<int>(part)) - c.parts.begin());
        content = Concat({content, Pattern(static_cast<size_t>(c.partSectors) * kSector, static_cast<uint8_t>(part + 1))});
        for (int k = 0; k < c.partSectors; ++k) sectors.push_back(static_cast<int32_t>((1 + 16 * slot) * 16 + k));
      }
      EXPECT_EQ(joined->Content, content);
      EXPECT_EQ(joined->Blocks(), sectors);
      const uint32_t length = static_cast<uint32_t>(content.size());
      // Bytes 9 and 10 of the joined header are zero. The 32-bit length is spread over bytes 11-12
      // (low word), 13 and 14. For example, 130560 = 0x1FE00 gives word 0xFE00, byte 13 = 1 and
      // byte 14 = 0.
      EXPECT_EQ(joined->Header[9], 0);
      EXPECT_EQ(joined->Header[10], 0);
      EXPECT_EQ(PeekU16(&joined->Header[11]), length & 0xFFFF);
      EXPECT_EQ(joined->Header[13], (length >> 16) & 0xFF);
      EXPECT_EQ(joined->Header[14], length >> 24);
      EXPECT_EQ(DataOf(f, first + 3), content);
    }
  }
}

TEST(TrdSplitFiles, ABrokenPartMakesTheJoinedFileAFragment) {
  // Part 1 says 100 bytes but holds 2 sectors.
  TDataBuffer disk = TrdImage(22, {{"seq", '#', 0, 512, 2, 0, 1}, {"seq", '#', 1, 100, 2, 2, 1}});
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, disk, "t.trd"), kTrdType);
  const int first = FirstFileBlock(f);
  ASSERT_EQ(f.BlockCount(), first + 2);
  // The parts are still joined into one file of 4 sectors (1024 bytes), but part 1's mismatch
  // makes the data a fragment.
  EXPECT_EQ(f.BlockDetails(first), "Extent:0;  Len:1024");
  EXPECT_EQ(f.BlockKind(first + 1), fragmentblock);
}

// --- the readers' results and messages

TEST(TrdReader, ErrorsAreShownOnlyWhenAsked) {
  struct Case {
    const char* name;
    TDataBuffer bytes;
    int code;
  } cases[] = {
      {"t.trd", TrdImage(30, {}), 3},
      {"t.scl", TDataBuffer{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'X', 0}, 27},
      {"t.$b", Hobeta({"x", 'B', 1, 1, 1}, {}, 1), 25},
  };
  for (const Case& c : cases) {
    for (bool show : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (show ? " shown" : " quiet"));
      TSpectrumFile f;
      std::vector<std::string> shown;
      // Counts how often the reader reports through the message callback.
      f.OnShowMessage = [&shown](const std::string& message) { shown.push_back(message); };
      TLoadOptions options;
      options.ShowErrors = show;
      EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, c.name, options), 0);
      EXPECT_EQ(f.LastReaderError(), c.code);
      EXPECT_EQ(f.LastReaderMessage(), DiskMessage(c.code));
      // The error code and message are set either way; the callback runs once, and only with
      // ShowErrors.
      EXPECT_EQ(shown, show ? std::vector<std::string>{DiskMessage(c.code)} : std::vector<std::string>{});
    }
  }
}

TEST(TrdReader, FailedLoadReleasesTheDiskImage) {
  TSpectrumFile f;
  TDataBuffer good = TrdImage(22, {});
  TBufferStream goodStream(good);
  // Called directly, ReadTrdFile returns 0 on success, not the type code.
  ASSERT_EQ(ReadTrdFile(f, goodStream, false, "", static_cast<int64_t>(good.size()), nullptr), 0);
  ASSERT_NE(ImageOf(f), nullptr);
  const int lines = f.BlockCount();

  TDataBuffer bad = TrdImage(22, {}, 1000);
  TBufferStream badStream(bad);
  // 1000 bytes are below the 2048 bytes needed, so the load fails with 5.
  EXPECT_EQ(ReadTrdFile(f, badStream, false, "", static_cast<int64_t>(bad.size()), nullptr), 5);
  EXPECT_EQ(f.DiskImage(), nullptr);
  // A failed load drops the disk image but keeps the earlier load's blocks.
  EXPECT_EQ(f.BlockCount(), lines) << "the blocks of the earlier load stay";
}

TEST(TrdReader, ProgressCountsFiles) {
  // "c" has a zero length and zero sectors but a non-zero name, so the catalogue still counts it
  // as the third entry.
  TDataBuffer disk = TrdImage(22, {{"a", 'C', 0, 256, 1, 0, 1}, {"b", 'C', 0, 256, 1, 1, 1}, {"c", 'C', 0, 0, 0}});
  TBufferStream stream(disk);
  TSpectrumFile f;
  RecordingProgress progress;
  ASSERT_EQ(ReadTrdFile(f, stream, false, "", static_cast<int64_t>(disk.size()), &progress), 0);
  // One maximum for the three entries, then one position per entry.
  EXPECT_EQ(progress.maxima, std::vector<int64_t>{3});
  EXPECT_EQ(progress.positions, (std::vector<int64_t>{1, 2, 3}));
}

// --- SCL archives

TEST(SclReader, ArchivesThatLie) {
  const Entry code = {"code", 'C', 0, 300, 2};
  // Three entries with a deleted file between them. The bodies follow the 51 header bytes: 512,
  // 256 and 512 bytes.
  const TDataBuffer good = Scl({{code, Pattern(300)}, {{"\x01old", 'C', 0, 10, 1}, Pattern(10)}, {code, Pattern(300)}});
  TDataBuffer countTooHigh = good;
  // The count byte now claims more entries than the bytes hold.
  countTooHigh[8] = 200;
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int code;
    int fileBlocks;  // header and data blocks added
  } cases[] = {
      {"whole, with a deleted file between", good, 0, 4},
      {"empty archive", Scl({}), 0, 0},
      {"trailing bytes are ignored", Concat({good, {1, 2, 3, 4}}), 0, 4},
      {"shorter than signature and count", TDataBuffer(good.begin(), good.begin() + 8), 26, 0},
      {"nothing at all", {}, 26, 0},
      {"other signature", Concat({{'s'}, TDataBuffer(good.begin() + 1, good.end())}), 27, 0},
      {"count beyond the entries", countTooHigh, 26, 0},
      {"entries cut", TDataBuffer(good.begin(), good.begin() + 9 + 14 * 2 + 5), 26, 0},
      {"first body cut", TDataBuffer(good.begin(), good.begin() + 9 + 14 * 3 + 511), 24, 0},
      {"last body cut", TDataBuffer(good.begin(), good.end() - 1), 24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    const int loaded = kvtest::LoadBytes(f, c.bytes, "t.scl");
    EXPECT_EQ(loaded, c.code == 0 ? kSclType : 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    // The two file-type lines are present even when the load fails.
    ASSERT_EQ(f.BlockCount(), 2 + c.fileBlocks) << "the file-type lines come first and stay";
    EXPECT_EQ(f.BlockKind(0), commonfiletypeinfo);
    for (int i = 2; i < f.BlockCount(); i += 2) {
      EXPECT_EQ(f.BlockTitle(i), "BYTES \"code\" CODE 0,300");
      EXPECT_EQ(DataOf(f, i + 1), Pattern(300));
    }
  }
}

TEST(SclReader, ProgressCountsEntriesAndBodies) {
  const TDataBuffer scl = Scl({{{"a", 'C', 0, 1, 1}, Pattern(1)}, {{"b", 'C', 0, 1, 1}, Pattern(1)}});
  TBufferStream stream(scl);
  TSpectrumFile f;
  RecordingProgress progress;
  ASSERT_EQ(ReadSclFile(f, stream, false, "", static_cast<int64_t>(scl.size()), &progress), 0);
  // Two entries plus two bodies give 4 steps.
  EXPECT_EQ(progress.maxima, std::vector<int64_t>{4});
  EXPECT_EQ(progress.positions, (std::vector<int64_t>{1, 2, 3, 4}));
}

// --- Hobeta files

TEST(HobetaReader, HeaderChecks) {
  const Entry entry = {"screen", 'C', 16384, 6912, 27};
  const TDataBuffer good = Hobeta(entry, Pattern(6912));
  TDataBuffer nonZero = good;
  // Byte 13 of a Hobeta header must be 0, so changing it gives error 25.
  nonZero[13] = 1;
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int code;
  } cases[] = {
      {"good", good, 0},
      {"longer than its sectors", Concat({good, {0}}), 0},
      {"checksum off by one", Hobeta(entry, Pattern(6912), 1), 25},
      {"byte 13 not 0", nonZero, 25},
      {"header cut", TDataBuffer(good.begin(), good.begin() + 16), 26},
      {"nothing", {}, 26},
      {"body cut", TDataBuffer(good.begin(), good.end() - 1), 24},
      {"header only", TDataBuffer(good.begin(), good.begin() + 17), 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "pic.$c"), c.code == 0 ? kHobetaCType : 0);
    EXPECT_EQ(f.LastReaderError(), c.code);
    EXPECT_EQ(f.BlockTitle(0), "FILE TYPE");
    EXPECT_EQ(f.BlockDetails(0), "Hobeta TR-DOS file");
    if (c.code == 0) {
      ASSERT_EQ(f.BlockCount(), 4);
      EXPECT_EQ(f.BlockKind(2), trdscreensheader);
      EXPECT_EQ(DataOf(f, 3), Pattern(6912));
    } else {
      // A failed Hobeta load keeps only the file-type and file-info lines.
      EXPECT_EQ(f.BlockCount(), 2);
    }
  }
}

// --- damaged real files

// Every cut and every changed catalogue byte ends in success or one of the reader's
// own errors, with each header followed by its data block; the sanitizer build checks
// that nothing is read or written out of bounds on the way.
TEST(TrdDamaged, CutAndChangedFixtures) {
  struct Case {
    const char* fixture;
    const char* name;
    int type;
    std::set<int> errors;
    // Random changes land only in these leading bytes: the catalogue and system sector, the SCL
    // signature, count and six entries, or the Hobeta header.
    size_t headerBytes;  // the bytes that describe the files
  } cases[] = {
      {"disk/mescaline_pentagon.trd", "t.trd", kTrdType, {3, 4, 5}, 2304},
      {"disk/ENJOY.TRD", "t.trd", kTrdType, {3, 4, 5}, 2304},
      {"disk/HEARTMD.TRD", "t.trd", kTrdType, {3, 4, 5}, 2304},
      {"disk/eyeache2.scl", "t.scl", kSclType, {24, 26, 27}, 9 + 6 * 14},
      {"disk/machined.$b", "t.$b", kHobetaBType, {24, 25, 26}, 17},
  };
  // A fixed seed makes the random cuts and changes the same on every run.
  std::mt19937 random(20240613);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const TDataBuffer original = kvtest::ReadFixture(c.fixture);
    ASSERT_FALSE(original.empty());
    std::vector<TDataBuffer> variants;
    // The cuts sit on the boundaries the readers check: the SCL signature and count (8, 9), the
    // Hobeta header (16, 17), the end of the first SCL entry (22, 23), the catalogue (2047, 2048),
    // the system sector (2303 to 2305) and track 0 (4096).
    std::vector<size_t> cuts = {0, 1, 8, 9, 16, 17, 22, 23, 2047, 2048, 2303, 2304, 2305, 4096, original.size() - 1};
    for (int i = 0; i < 40; ++i) cuts.push_back(random() % original.size());
    for (size_t cut : cuts)
      if (cut < original.size()) variants.emplace_back(original.begin(), original.begin() + static_cast<long>(cut));
    for (int i = 0; i < 60; ++i) {
      TDataBuffer changed = original;
      // Each changed variant sets 1 to 8 random header bytes to random values.
      const int count = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < count; ++k) changed[random() % c.headerBytes] = static_cast<uint8_t>(random());
      variants.push_back(std::move(changed));
    }
    // Every count and position at its extremes: sector counts, first sectors and
    // tracks of all catalogue slots; the SCL file count and sector counts; the Hobeta
    // sector count.
    std::vector<size_t> countBytes;
    if (c.type == kTrdType)
      for (size_t slot = 0; slot < 128; ++slot) countBytes.insert(countBytes.end(), {slot * 16 + 13, slot * 16 + 14, slot * 16 + 15});
    else if (c.type == kSclType)
      for (size_t at = 8; at < c.headerBytes; at += 14) countBytes.insert(countBytes.end(), {at, at + 14});
    else
      countBytes = {14};
    // Every listed byte gets the same extreme value at once, giving one variant per value.
    for (uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
      TDataBuffer changed = original;
      for (size_t at : countBytes)
        if (at < changed.size()) changed[at] = value;
      variants.push_back(std::move(changed));
    }

    for (size_t v = 0; v < variants.size(); ++v) {
      SCOPED_TRACE(testing::Message() << "variant " << v << " of " << variants[v].size() << " bytes");
      TSpectrumFile f;
      const int loaded = kvtest::LoadBytes(f, variants[v], c.name);
      if (loaded == 0) {
        // A failed load must report one of the reader's own errors listed for this format.
        EXPECT_TRUE(c.errors.count(f.LastReaderError())) << "error " << f.LastReaderError();
      } else {
        EXPECT_EQ(loaded, c.type);
        EXPECT_EQ(f.LastReaderError(), 0);
      }
      for (int i = 0; i < f.BlockCount(); ++i) {
        const int kind = f.BlockKind(i);
        // Only file headers are checked; information and data lines are skipped.
        if (kind < trdprogramheader || kind > trdprintheader) continue;
        ASSERT_EQ(f.BlockLength(i), 15);
        ASSERT_LT(i + 1, f.BlockCount()) << "a header without its data";
        EXPECT_TRUE(f.BlockKind(i + 1) == standardblock || f.BlockKind(i + 1) == fragmentblock ||
                    f.BlockKind(i + 1) == extendeddatablock || f.BlockKind(i + 1) == extendedfragmentblock);
        ASSERT_NE(f.BlockData(i + 1), nullptr);
        // The data buffer must hold exactly the length the block reports.
        EXPECT_EQ(static_cast<int>(f.BlockData(i + 1)->size()), f.BlockLength(i + 1));
      }
    }
  }
}
