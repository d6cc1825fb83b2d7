#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "TestSupport.h"
#include "formats/tape/mdrformat.h"

using namespace kv;

namespace {

constexpr size_t kSectorSize = 543;
constexpr int kSectors = 254;

// One record of a file as a sector holds it.
struct Record {
  std::string file;
  int number = 0;
  bool last = false;
  bool print = false;
  TDataBuffer data;  // the record's bytes; the record length is their count
};

// A 137923-byte cartridge written sector by sector with correct checksums, so that
// a test can damage one field at a time.
class Cartridge {
 public:
  Cartridge() : image_(static_cast<size_t>(kMdrCartridgeSize), 0) {}

  // Writes a record into sector i; the next Put goes to the sector after it.
  Cartridge& Put(int i, const Record& r, const std::string& cartridgeName = "CARTRIDGE") {
    uint8_t* s = Sector(i);
    std::fill(s, s + kSectorSize, 0);
    s[0] = 1;
    s[1] = static_cast<uint8_t>(kSectors - i);
    Name(s + 4, cartridgeName);
    s[15] = static_cast<uint8_t>((r.last ? 0x02 : 0) | (r.print ? 0 : 0x04));
    s[16] = static_cast<uint8_t>(r.number);
    s[17] = static_cast<uint8_t>(r.data.size());
    s[18] = static_cast<uint8_t>(r.data.size() >> 8);
    Name(s + 19, r.file);
    std::copy_n(r.data.begin(), std::min<size_t>(r.data.size(), 512), s + 30);
    Seal(i);
    next_ = i + 1;
    return *this;
  }
  Cartridge& Put(const Record& r) { return Put(next_, r); }
  // Writes a whole file as records of up to 512 bytes into the next sectors.
  Cartridge& PutFile(const std::string& name, const TDataBuffer& content, bool print = false) {
    const size_t count = std::max<size_t>(1, (content.size() + 511) / 512);
    for (size_t k = 0; k < count; ++k) {
      const auto from = content.begin() + static_cast<long>(k * 512);
      const auto to = content.begin() + static_cast<long>(std::min(content.size(), (k + 1) * 512));
      Put({name, static_cast<int>(k), k + 1 == count, print, TDataBuffer(from, to)});
    }
    return *this;
  }
  // Recomputes the three checksums of sector i.
  void Seal(int i) {
    uint8_t* s = Sector(i);
    s[14] = Sum(s, 14);
    s[29] = Sum(s + 15, 14);
    s[542] = Sum(s + 30, 512);
  }
  uint8_t* Sector(int i) { return image_.data() + static_cast<size_t>(i) * kSectorSize; }
  void SetWriteProtected(uint8_t value) { image_.back() = value; }
  const TDataBuffer& Bytes() const { return image_; }

 private:
  static uint8_t Sum(const uint8_t* p, int n) {
    unsigned sum = 0;
    for (int k = 0; k < n; ++k) sum += p[k];
    return static_cast<uint8_t>(sum % 255);
  }
  static void Name(uint8_t* at, const std::string& name) {
    for (size_t k = 0; k < 10; ++k) at[k] = k < name.size() ? static_cast<uint8_t>(name[k]) : ' ';
  }

  TDataBuffer image_;
  int next_ = 0;
};

// The 9-byte header that starts the first record of a file that is not a print file.
TDataBuffer FileHeader(int type, int length, int start, int programLength, int autostart) {
  TDataBuffer h = {static_cast<uint8_t>(type)};
  for (int word : {length, start, programLength, autostart}) {
    h.push_back(static_cast<uint8_t>(word));
    h.push_back(static_cast<uint8_t>(word >> 8));
  }
  return h;
}

TDataBuffer Bytes(size_t count, uint8_t seed) {
  TDataBuffer out(count);
  for (size_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(seed + k * 7);
  return out;
}

// The titles of the blocks after the FILE TYPE, FILE INFO, volume label and write
// protection lines.
std::vector<std::string> FileTitles(const TSpectrumFile& f) {
  std::vector<std::string> titles;
  for (int i = 4; i < f.BlockCount(); ++i) titles.push_back(f.BlockTitle(i));
  return titles;
}

int Load(TSpectrumFile& f, const Cartridge& c) { return kvtest::LoadBytes(f, c.Bytes(), "cart.mdr"); }

}  // namespace

// Each kind of file header, and files that span several records stored out of order.
TEST(MicrodriveCartridge, RebuildsFilesFromSectors) {
  struct File {
    std::string name;
    TDataBuffer header;  // empty for a print file
    TDataBuffer data;
    int kind;  // of the header line
    std::string title;
    std::string details;
  };
  const std::vector<File> files = {
      {"run", FileHeader(0, 1000, 23755, 900, 10), Bytes(1000, 1), mdrprogramlineheader, "PROGR \"run\" LINE 10",
       "Prog:900;  Vars:100"},
      {"noauto", FileHeader(0, 50, 23755, 50, 32768), Bytes(50, 2), mdrprogramheader, "PROGR \"noauto\"",
       "Prog:50;  Vars:0"},
      {"odd", FileHeader(0, 40, 23755, 60, 65535), Bytes(40, 3), mdrprogramheader, "PROGR \"odd\"",
       "Prog:60;  Vars:0"},
      {"numbers", FileHeader(1, 30, 0, 0x98, 0), Bytes(30, 4), mdrnumheader, "DATA# \"numbers\"", "x();  Len:30"},
      {"chars", FileHeader(2, 8, 0, 0xD3, 0), Bytes(8, 5), mdralphaheader, "DATA$ \"chars\"", "s$();  Len:8"},
      {"screen", FileHeader(3, 6912, 16384, 0, 0), Bytes(6912, 6), mdrscreensheader, "BYTES \"screen\" SCREEN$", ""},
      {"code", FileHeader(3, 6913, 16384, 0, 0), Bytes(6913, 7), mdrbyteheader, "BYTES \"code\" CODE 16384,6913", ""},
      {"p\x01q", {}, Bytes(700, 8), mdrprintheader, "PRINT \"p?q\"", ""},
  };
  Cartridge c;
  int sector = 0;
  for (const File& file : files) {
    TDataBuffer content = file.header;
    content.insert(content.end(), file.data.begin(), file.data.end());
    // Write the records last first, so that record order is not file order.
    const int count = static_cast<int>((content.size() + 511) / 512);
    for (int k = count - 1; k >= 0; --k) {
      const auto from = content.begin() + k * 512;
      const auto to = content.begin() + std::min<long>(static_cast<long>(content.size()), (k + 1) * 512L);
      c.Put(sector++, {file.name, k, k == count - 1, file.header.empty(), TDataBuffer(from, to)});
    }
  }
  TSpectrumFile f;
  ASSERT_EQ(Load(f, c), 10);
  ASSERT_EQ(f.BlockCount(), 4 + 2 * static_cast<int>(files.size()));
  EXPECT_EQ(f.BlockDetails(0), "Microdrive files ");
  EXPECT_EQ(f.BlockKind(2), volumelabel);
  EXPECT_EQ(f.BlockTitle(2), "  Volume label:\"CARTRIDGE\"");
  EXPECT_EQ(f.BlockKind(3), writeprotection);
  EXPECT_EQ(f.BlockDetails(3), "No");
  EXPECT_EQ(f.BlockEntry(3), 4) << "each line opens an entry";
  for (size_t k = 0; k < files.size(); ++k) {
    const File& file = files[k];
    SCOPED_TRACE(file.title);
    const int header = 4 + 2 * static_cast<int>(k);
    EXPECT_EQ(f.BlockKind(header), file.kind);
    EXPECT_EQ(f.BlockTitle(header), file.title);
    EXPECT_EQ(f.BlockDetails(header), file.details);
    EXPECT_EQ(f.BlockEntry(header), header + 1);
    if (file.header.empty()) {
      EXPECT_EQ(f.BlockData(header), nullptr);
    } else {
      ASSERT_NE(f.BlockData(header), nullptr);
      EXPECT_EQ(*f.BlockData(header), file.header);
      EXPECT_EQ(f.BlockLength(header), 9);
    }
    const int data = header + 1;
    EXPECT_EQ(f.BlockKind(data), standardblock);
    EXPECT_EQ(f.BlockTitle(data), "  Standard data");
    EXPECT_EQ(f.BlockEntry(data), data + 1);
    EXPECT_EQ(f.BlockLength(data), static_cast<int>(file.data.size()));
    ASSERT_NE(f.BlockData(data), nullptr);
    EXPECT_TRUE(*f.BlockData(data) == file.data) << "the records' data in record order, without the header";
  }
}

// A file of an unknown type keeps its data without a header line.
TEST(MicrodriveCartridge, UnknownFileTypeHasNoHeaderLine) {
  Cartridge c;
  c.PutFile("mystery", kvtest::Concat({FileHeader(9, 3, 0, 0, 0), {1, 2, 3}}));
  TSpectrumFile f;
  ASSERT_EQ(Load(f, c), 10);
  ASSERT_EQ(f.BlockCount(), 5);
  EXPECT_EQ(f.BlockKind(4), standardblock);
  EXPECT_EQ(*f.BlockData(4), (TDataBuffer{1, 2, 3}));
}

// Damaged sectors and incomplete files are left out; the rest of the cartridge, with
// its name and write protection lines, still shows.
TEST(MicrodriveCartridge, DamagedAndIncompleteFilesAreLeftOut) {
  const TDataBuffer twoRecords = kvtest::Concat({FileHeader(3, 600, 32768, 0, 0), Bytes(600, 9)});
  const TDataBuffer small = kvtest::Concat({FileHeader(3, 20, 32768, 0, 0), Bytes(20, 9)});
  struct Case {
    const char* what;
    std::function<void(Cartridge&)> damage;  // writes the file "broken" from sector 1 on
  };
  const std::vector<Case> cases = {
      {"record 1 missing", [&](Cartridge& c) { c.Put(1, {"broken", 0, false, false, Bytes(512, 1)}); }},
      {"bad data checksum beyond a short record",
       [&](Cartridge& c) {
         c.PutFile("broken", small);
         c.Sector(1)[30 + 400] ^= 0x10;
       }},
      {"bad header checksum",
       [&](Cartridge& c) {
         c.PutFile("broken", small);
         c.Sector(1)[14] ^= 1;
       }},
      {"bad descriptor checksum",
       [&](Cartridge& c) {
         c.PutFile("broken", small);
         c.Sector(1)[29] ^= 1;
       }},
      {"bad data checksum in record 1",
       [&](Cartridge& c) {
         c.PutFile("broken", twoRecords);
         c.Sector(2)[542] ^= 1;
       }},
      {"record length 0", [&](Cartridge& c) { c.Put(1, {"broken", 0, true, true, {}}); }},
      {"record length 513",
       [&](Cartridge& c) {
         c.Put(1, {"broken", 0, true, false, small});
         c.Sector(1)[17] = 0x01;
         c.Sector(1)[18] = 0x02;
         c.Seal(1);
       }},
      {"no record marked last",
       [&](Cartridge& c) {
         c.Put(1, {"broken", 0, false, false, Bytes(512, 1)}).Put({"broken", 1, false, false, Bytes(10, 1)});
       }},
      {"record 0 marked last with a record 1",
       [&](Cartridge& c) {
         c.Put(1, {"broken", 0, true, false, Bytes(512, 1)}).Put({"broken", 1, false, false, Bytes(10, 1)});
       }},
      {"longer than 65535 bytes", [&](Cartridge& c) { c.PutFile("broken", Bytes(9 + 65536, 1)); }},
      {"too short for its header", [&](Cartridge& c) { c.Put(1, {"broken", 0, true, false, {3, 1, 0, 0}}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Cartridge c;
    c.PutFile("good", small);
    k.damage(c);
    c.SetWriteProtected(1);
    TSpectrumFile f;
    ASSERT_EQ(Load(f, c), 10);
    EXPECT_EQ(f.BlockTitle(2), "  Volume label:\"CARTRIDGE\"");
    EXPECT_EQ(f.BlockDetails(3), "Yes");
    EXPECT_EQ(FileTitles(f), (std::vector<std::string>{"BYTES \"good\" CODE 32768,20", "  Standard data"}));
  }

  // The largest file that fits: 9 + 65535 bytes in 129 records.
  Cartridge c;
  c.PutFile("big", Bytes(9 + 65535, 1));
  TSpectrumFile f;
  ASSERT_EQ(Load(f, c), 10);
  ASSERT_EQ(f.BlockCount(), 6);
  EXPECT_EQ(f.BlockLength(5), 65535);
}

// The name comes from the first intact sector marked as a header; when two intact
// sectors hold the same record of a file, the first in the file wins.
TEST(MicrodriveCartridge, CartridgeNameAndRepeatedRecords) {
  Cartridge c;
  const TDataBuffer content = kvtest::Concat({FileHeader(3, 2, 100, 0, 0), {0xAA, 0xBB}});
  c.Put(0, {"damaged", 0, true, true, {1}}, "BROKEN");
  c.Sector(0)[542] ^= 1;  // not counted: its name is not the cartridge's
  c.Put(1, {"notheader", 0, true, true, {1}}, "NOTHEADER");
  c.Sector(1)[0] = 0;  // an intact sector not flagged as a header
  c.Seal(1);
  c.Put(2, {"twice", 0, true, false, content}, "MY\x01" "CART");
  c.Put(3, {"twice", 0, true, false, kvtest::Concat({FileHeader(3, 2, 200, 0, 0), {0xCC, 0xDD}})}, "OTHER");
  TSpectrumFile f;
  ASSERT_EQ(Load(f, c), 10);
  EXPECT_EQ(f.BlockTitle(2), "  Volume label:\"MY?CART\"");
  EXPECT_EQ(FileTitles(f), (std::vector<std::string>{"PRINT \"notheader\"", "  Standard data",
                                                     "BYTES \"twice\" CODE 100,2", "  Standard data"}));
  EXPECT_EQ(*f.BlockData(7), (TDataBuffer{0xAA, 0xBB}));
}

// The short sample cartridge: not loaded by the loader (wrong size), refused by the
// reader (it cannot read 137923 bytes), and, padded to the full size, a cartridge of
// blank sectors (checksums right, record length 0) with its write protection.
TEST(MicrodriveCartridge, ShortSampleCartridge) {
  const TDataBuffer sample = kvtest::ReadFixture("tape/writeprotected.mdr");
  ASSERT_EQ(sample.size(), 5432u);
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, sample, "writeprotected.mdr"), 0);
  EXPECT_EQ(f.BlockCount(), 0);

  TBufferStream stream(sample);
  EXPECT_FALSE(LoadMdrFile(f, stream, "", nullptr, static_cast<int64_t>(sample.size())));
  EXPECT_EQ(f.BlockCount(), 2) << "only the FILE TYPE and FILE INFO lines";

  const size_t sectors = 10 * kSectorSize;
  TDataBuffer full(sample.begin(), sample.begin() + static_cast<long>(sectors));
  full.resize(static_cast<size_t>(kMdrCartridgeSize), 0);
  full.back() = sample[sectors];  // the sample's write protection byte
  ASSERT_EQ(kvtest::LoadBytes(f, full, "writeprotected.mdr"), 10);
  ASSERT_EQ(f.BlockCount(), 4);
  EXPECT_EQ(f.BlockTitle(2), "  Volume label:\"\"");
  EXPECT_EQ(f.BlockDetails(3), "Yes");
}
