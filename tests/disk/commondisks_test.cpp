/*
 * Tests the shared disk image base through a minimal subclass and through the file record that the
 * base holds. FlatImage loads a whole stream as the image bytes and reports a fixed geometry of
 * one side, one track and four 256-byte sectors; its directory reading does nothing. The tests
 * cover a file's block list, the image's file list and slot table, sector reads against the loaded
 * bytes, Reset, and the disk message table.
 */
#include <gtest/gtest.h>

#include "formats/disk/commondisks.h"

using namespace kv;

namespace {

// The least image: a flat file of 256-byte sectors.
class FlatImage : public Tcommondiskimage {
 public:
  // Reset comes first, so a second load starts from an empty image. A failed read of the remaining
  // bytes returns 6 and leaves the image reset.
  int LoadFromStream(TStream& stream) override {
    Reset();
    TDataPtr bytes = stream.ReadBuffer(stream.Remaining());
    if (!bytes) return 6;
    SetImageBytes(std::move(*bytes));
    return 0;
  }
  int ReadDirectory() override { return 0; }
  int DirectorySlotCount() const override { return 4; }
  int DirectorySize(int& units, int& unitSize) const override {
    units = 4;
    unitSize = 16;
    return 64;
  }
  int Sides() const override { return 1; }
  int TracksPerSide() const override { return 1; }
  int SectorsPerTrack() const override { return 4; }
  int SectorSize() const override { return 256; }
  int BlockSize() const override { return 256; }
  int TotalBlocks() const override { return 4; }
  int ReservedTracks() const override { return 0; }
  int AreaSize(int) const override { return 0; }
};

}  // namespace

TEST(CommonDisks, FileBlocks) {
  Tcommondiskfile file({1, 2, 3}, true, {5, 6, 0, 0}, de_fileok);
  EXPECT_EQ(file.BlockCount(), 2);
  EXPECT_EQ(file.BlockNumber(7), 0);
  EXPECT_EQ(file.BlockNumber(-1), 0);
  file.SetBlockNumber(9, 1);  // ignored
  // SetBlockCount(4, 99) grows the list to four places and fills the new ones with 99, so 5,6
  // becomes 5,6,99,99. The reads above show that an index out of range gives 0 instead of failing.
  file.SetBlockCount(4, 99);
  EXPECT_EQ(file.Blocks(), (std::vector<int32_t>{5, 6, 99, 99}));
  Tcommondiskfile other({}, false, {0, 7, 0}, de_filebroken);
  EXPECT_EQ(other.BlockCount(), 3);
  // Appending other's three numbers after the four gives seven, and other's 7 then sits at index 4
  // + 1 = 5.
  file.AppendBlocks(other);
  EXPECT_EQ(file.BlockCount(), 7);
  EXPECT_EQ(file.BlockNumber(5), 7);
}

TEST(CommonDisks, FilesAndSlots) {
  FlatImage image;
  for (int i = 0; i < 3; ++i) image.Add(std::make_unique<Tcommondiskfile>(TDataBuffer{}, false, std::vector<int32_t>{i, i}, de_fileok));
  EXPECT_EQ(image.Count(), 3);
  EXPECT_EQ(image.File(3), nullptr);
  // Three files of two blocks each: 6 x 256 = 1536 bytes.
  EXPECT_EQ(image.TotalBlockBytes(256), 6 * 256);

  Tcommondiskfile* second = image.File(1);
  // With true the removed object is handed back to the caller. With false it is dropped and
  // nullptr comes back, just as for an index past the end.
  std::unique_ptr<Tcommondiskfile> kept = image.Delete(1, true);
  EXPECT_EQ(kept.get(), second) << "the object lives on for a new owner";
  EXPECT_EQ(image.Count(), 2);
  EXPECT_EQ(image.Delete(0, false), nullptr);
  EXPECT_EQ(image.Delete(5, false), nullptr);
  EXPECT_EQ(image.Count(), 1);

  // Slots run from 0 to 127. Setting slot 128 has no effect, and reading any slot beyond the table
  // reports de_reserved.
  image.SetSlotCount(128, de_free);
  for (int i : {0, 5, 127}) image.SetSlotStatus(i, de_fileok);
  image.SetSlotStatus(128, de_fileok);  // ignored
  EXPECT_EQ(image.UsedSlotCount(), 3);
  EXPECT_EQ(image.SlotStatus(5), de_fileok);
  EXPECT_EQ(image.SlotStatus(500), de_reserved);
}

TEST(CommonDisks, SectorsAndMessages) {
  FlatImage image;
  // Three full 256-byte sectors plus 10 bytes, so sector 3 is incomplete and ReadSector fails on
  // it.
  TDataBuffer bytes(256 * 3 + 10, 0);
  bytes[256 * 2] = 0xAB;
  TBufferStream stream(bytes);
  ASSERT_EQ(image.LoadFromStream(stream), 0);
  TDataBuffer sector;
  ASSERT_TRUE(image.ReadSector(2, sector));
  EXPECT_EQ(sector.size(), 256u);
  EXPECT_EQ(sector[0], 0xAB);
  EXPECT_FALSE(image.ReadSector(3, sector)) << "only 10 bytes of sector 3 exist";
  EXPECT_FALSE(image.ReadSector(-1, sector));
  image.VolumeLabel = "label";
  image.Reset();
  EXPECT_EQ(image.ImageSize(), 0);
  EXPECT_EQ(image.VolumeLabel, "");

  EXPECT_EQ(DiskMessage(2), "Internal error!");
  EXPECT_EQ(DiskMessage(26), "Unexpected end of file!");
  EXPECT_EQ(DiskMessage(39), "Cannot write SAM-files!");
  EXPECT_EQ(DiskMessage(1), "");
  EXPECT_EQ(DiskMessage(40), "");
}
