/*
 * Tests TSpectrumFile, an ordered list of blocks, each kept as a NUL-separated text record and
 * read through field accessors. It checks the record layout and not-set values, text sanitising,
 * and entry numbering across inserts and deletes. It also checks address inheritance within an
 * entry, the modification callback and update nesting, and how an attached list view is resized,
 * selected and scrolled. The remaining tests cover ownership of the disk image, the helpers that
 * add standard property lines, and RAM-page blocks.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/CRC32.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

using namespace kv;

namespace {

// Entry numbers of all blocks, for compact expectations.
std::vector<int> Entries(const TSpectrumFile& f) {
  std::vector<int> e;
  for (int i = 0; i < f.BlockCount(); ++i) e.push_back(f.BlockEntry(i));
  return e;
}

// A view that records what the file object asks of it.
class FakeView : public IBlockListView {
 public:
  // first and last hold the selected range so that IsSelected can answer queries from the file
  // object; scrolled keeps every index passed to ScrollIntoView.
  int batches = 0, batchEnds = 0, count = 0, focused = -1, first = -1, last = -1;
  std::vector<int> scrolled;
  void BeginBatchUpdate() override { ++batches; }
  void EndBatchUpdate() override { ++batchEnds; }
  void SetItemCount(int n) override { count = n; }
  int ItemCount() const override { return count; }
  bool IsSelected(int i) const override { return i >= first && i <= last; }
  void SetSelection(int f, int l) override { first = f; last = l; }
  void SetFocused(int i) override { focused = i; }
  void ScrollIntoView(int i) override { scrolled.push_back(i); }
};

// Disk image that increments a counter owned by the test when it is destroyed, so the test can see
// when the file releases or replaces its image.
class CountingDisk : public TDiskImageObject {
 public:
  explicit CountingDisk(int& destroyed) : destroyed_(destroyed) {}
  ~CountingDisk() override { ++destroyed_; }

 private:
  int& destroyed_;
};

}  // namespace

TEST(SpectrumFile, RecordLayoutOfAnAddedBlock) {
  TSpectrumFile f;
  EXPECT_EQ(f.MaxEntry(), 0);
  const uint8_t bytes[] = {1, 2, 3};
  // AddBlock returns the new block's entry number; the first block of an empty list gets entry 1.
  EXPECT_EQ(f.AddBlock(tapebyteheader, {"NAME", 32768, 3}, MakeBuffer(bytes, 3), 3, 1000, false), 1);
  const std::string record = f.BlockRecord(0);
  EXPECT_EQ(FieldCount(record, '\0'), kRecordFieldCount);
  EXPECT_EQ(f.BlockKind(0), tapebyteheader);
  EXPECT_EQ(f.BlockEntry(0), 1);
  EXPECT_EQ(f.BlockTitle(0), "BYTES \"NAME\" CODE 32768,3");
  EXPECT_EQ(f.BlockDetails(0), "");
  EXPECT_EQ(f.BlockLength(0), 3);
  // The not-set values are -1 for address and picture size, but 0 for picture offset.
  EXPECT_EQ(f.BlockAddress(0, false), -1);
  EXPECT_EQ(f.BlockPictureOffset(0), 0);
  EXPECT_EQ(f.BlockPictureSize(0), -1);
  EXPECT_EQ(f.BlockCRC(0), Crc32Text(Crc32OfBuffer(bytes, 3)));
  EXPECT_EQ(f.BlockPause(0), 1000);
  ASSERT_NE(f.BlockData(0), nullptr);
  EXPECT_EQ(f.BlockData(0)->size(), 3u);

  int kind;
  std::string values;
  ASSERT_TRUE(f.BlockValues(0, kind, values));
  EXPECT_EQ(kind, tapebyteheader);
  // BlockValues gives back the header's parameters, which SplitValues separates into name, address
  // and length.
  EXPECT_EQ(SplitValues(values), (std::vector<std::string>{"NAME", "32768", "3"}));
}

TEST(SpectrumFile, NotSetValuesAndEmptyFields) {
  TSpectrumFile f;
  EXPECT_EQ(f.AddInfo(commonversioninfo, {"1"}, true), 0) << "SameEntry on an empty list gives entry 0";
  f.AddInfo(standardblock, false);                              // no data, Length -1
  f.AddDataBlock(standardblock, MakeBuffer(), 0, -1, false);   // data but length 0
  // Block 1 has no data, so its length and CRC fields are empty even though BlockLength reads 0.
  // Block 2 has an empty buffer, so its length field shows 0 but its CRC is still left out.
  EXPECT_EQ(f.BlockField(1, rfLength), "");
  EXPECT_EQ(f.BlockField(1, rfCRC), "");
  EXPECT_EQ(f.BlockLength(1), 0);
  EXPECT_EQ(f.BlockField(2, rfLength), "0");
  EXPECT_EQ(f.BlockField(2, rfCRC), "");
  EXPECT_NE(f.BlockData(2), nullptr);

  // Outside the list every query gives its "not set" value.
  EXPECT_EQ(f.BlockRecord(9), "");
  EXPECT_EQ(f.BlockKind(-1), 0);
  EXPECT_EQ(f.BlockEntry(9), -1);
  EXPECT_EQ(f.BlockLength(9), 0);
  EXPECT_EQ(f.BlockAddress(9, true), -1);
  EXPECT_EQ(f.BlockPictureOffset(9), 0);
  EXPECT_EQ(f.BlockPictureSize(9), -1);
  EXPECT_EQ(f.BlockPause(9), -1);
  EXPECT_EQ(f.BlockData(9), nullptr);
  int kind;
  std::string values;
  EXPECT_FALSE(f.BlockValues(9, kind, values));
  f.SetBlockTitle(9, "ignored");  // does nothing, no crash
}

TEST(SpectrumFile, TextValuesAreSanitizedButCarriageReturnsKept) {
  TSpectrumFile f;
  f.AddInfo(tzxtextblock, {"a\tb\nc\rd"}, false);
  // Tabs and line feeds become '?' inside the quoted details, while carriage returns stay. A NUL
  // in a title is replaced too, which keeps the record's field count intact.
  EXPECT_EQ(f.BlockDetails(0), "\"a?b?c\rd\"");
  f.SetBlockTitle(0, std::string("x\0y", 3));
  EXPECT_EQ(f.BlockTitle(0), "x?y");
  EXPECT_EQ(FieldCount(f.BlockRecord(0), '\0'), kRecordFieldCount);
}

TEST(SpectrumFile, HeaderNameMayContainTheFollowingLiteral) {
  TSpectrumFile f;
  f.AddBlock(tapeprogramlineheader, {"A\" LINE 5", 10, 20, 30}, nullptr, 17, -1, false);
  int kind;
  std::string values;
  ASSERT_TRUE(f.BlockValues(0, kind, values));
  EXPECT_EQ(SplitValues(values), (std::vector<std::string>{"A\" LINE 5", "10", "20", "30"}));

  f.AddInfo(pcinfo, {0x12345}, false);  // five hex digits cannot be read back
  EXPECT_FALSE(f.BlockValues(1, kind, values));
}

TEST(SpectrumFile, EntryNumberingWhenInsertingAndDeleting) {
  TSpectrumFile f;
  f.AddInfo(standardblock, false);  // entry 1
  f.AddInfo(standardblock, false);  // entry 2
  f.AddInfo(mcodeblock, true);      // entry 2
  f.AddInfo(standardblock, false);  // entry 3
  // A block added with the same-entry flag reuses the previous block's number instead of taking
  // the next one.
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 2, 3}));

  // Inserting before the first block of a run moves the run up.
  EXPECT_EQ(f.InsertBlock(1, customblock, {1}, nullptr, -1, -1), 2);
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 3, 3, 4}));
  // Inserting in the middle of a run joins it.
  EXPECT_EQ(f.InsertBlock(3, udgblock, nullptr, -1, -1), 3);
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 3, 3, 3, 4}));
  // Appending through a negative or past-the-end index.
  EXPECT_EQ(f.InsertBlock(99, udgblock, nullptr, -1, -1), 5);

  int first, last;
  // Entry 3 spans indexes 2 to 4. An absent entry returns false and sets both outputs to 0.
  EXPECT_TRUE(f.EntryRange(3, first, last));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  EXPECT_FALSE(f.EntryRange(0, first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(f.FindEntry(3), 2);
  EXPECT_EQ(f.FindEntry(9), -1);
  EXPECT_EQ(f.MaxEntry(), 5);

  // Deleting one block of a multi-block entry changes no numbers...
  f.DeleteBlock(3);
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 3, 3, 4, 5}));
  // ...deleting the only block of an entry closes the gap.
  f.DeleteBlock(1);
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 2, 3, 4}));
}

TEST(SpectrumFile, InheritedAddress) {
  TSpectrumFile f;
  // The first three blocks form entry 1 and the last one forms entry 2.
  f.AddDataBlock(screensblock, MakeBuffer(6912), 6912, -1, false);
  f.AddDataBlock(sysvarblock, MakeBuffer(438), 438, -1, true);
  f.AddDataBlock(channelblock, MakeBuffer(10), 10, -1, true);
  f.AddDataBlock(standardblock, MakeBuffer(5), 5, -1, false);
  EXPECT_EQ(f.BlockAddress(2, true), -1) << "no block of the entry knows its address";
  f.SetBlockAddress(0, 16384);
  // Inheritance adds the lengths of the earlier blocks in the entry to the nearest known address:
  // block 1 gets 16384 + 6912 = 23296, and block 2 gets 23296 + 438 = 23734.
  EXPECT_EQ(f.BlockAddress(1, true), 16384 + 6912);
  EXPECT_EQ(f.BlockAddress(2, true), 16384 + 6912 + 438);
  EXPECT_EQ(f.BlockAddress(2, false), -1);
  EXPECT_EQ(f.BlockAddress(3, true), -1) << "another entry inherits nothing";
  f.SetBlockAddress(1, 30000);
  // Block 1's own address of 30000 now takes the place of block 0's, so block 2 gets 30000 + 438.
  EXPECT_EQ(f.BlockAddress(2, true), 30438);
  f.SetBlockAddress(1, -5);
  EXPECT_EQ(f.BlockField(1, rfAddress), "");
  // SetEntryAddress takes an entry number, and entry 2 is block 3.
  f.SetEntryAddress(2, 40000);
  EXPECT_EQ(f.BlockAddress(3, false), 40000);
}

TEST(SpectrumFile, PictureFieldsAndPause) {
  TSpectrumFile f;
  f.AddDataBlock(standardblock, MakeBuffer(10), 10, -1, false);
  f.SetBlockPictureOffset(0, -128);
  f.SetBlockPictureSize(0, 6912);
  EXPECT_EQ(f.BlockPictureOffset(0), -128);
  EXPECT_EQ(f.BlockPictureSize(0), 6912);
  // Setting offset 0 or size -1 stores the not-set value, which shows as an empty field.
  f.SetBlockPictureOffset(0, 0);
  f.SetBlockPictureSize(0, -1);
  EXPECT_EQ(f.BlockField(0, rfPictureOffset), "");
  EXPECT_EQ(f.BlockField(0, rfPictureSize), "");

  // Pause text is read from its leading number, so '250 ms' gives 250; empty or non-numeric text
  // gives -1, and '0' stays 0.
  for (const auto& [text, pause] : std::vector<std::pair<std::string, int>>{
           {"1000", 1000}, {"250 ms", 250}, {"", -1}, {"soon", -1}, {"0", 0}}) {
    f.SetBlockPause(0, text);
    EXPECT_EQ(f.BlockPause(0), pause) << text;
  }
}

TEST(SpectrumFile, ModificationNotification) {
  TSpectrumFile f;
  int calls = 0;
  f.OnModified = [&calls](TSpectrumFile&) { ++calls; };
  f.SetModified(false);
  EXPECT_EQ(calls, 1) << "fires whether or not the value changed";
  EXPECT_FALSE(f.Modified());
  f.AddInfo(standardblock, false);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(f.Modified());
  // No callback fires between BeginUpdate and EndUpdate, and EndUpdate itself does not report the
  // changes made inside, so the count only reaches 3 through SetModified.
  f.BeginUpdate();
  f.AddInfo(standardblock, false);
  f.SetBlockKind(0, mcodeblock);
  EXPECT_EQ(calls, 2) << "quiet inside an update";
  f.EndUpdate();
  f.SetModified(true);
  EXPECT_EQ(calls, 3);
}

TEST(SpectrumFile, ViewFollowsTheBlockCount) {
  TSpectrumFile f;
  FakeView view;
  f.SetListView(&view);
  f.SetListView(&view);  // the same view again: nothing happens
  f.AddInfo(standardblock, false);
  f.AddInfo(standardblock, false);
  f.AddInfo(standardblock, false);
  EXPECT_EQ(view.count, 3) << "every addition resizes the view";
  view.batches = view.batchEnds = 0;
  // Updates nest: only the outermost BeginUpdate starts a view batch and only the matching outer
  // EndUpdate ends it, and the view's count then becomes 2.
  f.BeginUpdate();
  f.BeginUpdate();
  f.DeleteBlock(0);
  f.EndUpdate();
  EXPECT_EQ(view.batchEnds, 0);
  f.EndUpdate();
  EXPECT_EQ(view.batches, 1);
  EXPECT_EQ(view.batchEnds, 1);
  EXPECT_EQ(view.count, 2);

  // Setting the view's count directly tests the clamp without adding blocks: 17 becomes the last
  // item, 4.
  view.count = 5;
  f.SelectBlock(17);  // clamped to the last item
  EXPECT_EQ(view.first, 4);
  EXPECT_EQ(view.focused, 4);
  view.scrolled.clear();
  // Item 4 is already selected from the previous call, so only item 3 is scrolled to.
  f.SelectBlockRange(3, 4);
  EXPECT_EQ(view.first, 3);
  EXPECT_EQ(view.last, 4);
  EXPECT_EQ(view.scrolled, (std::vector<int>{3})) << "only newly selected items are scrolled to";

  f.ViewRemoved(&view);
  EXPECT_EQ(f.ListView(), nullptr);
  f.SelectBlock(0);  // without a view: nothing
}

TEST(SpectrumFile, ClearReleasesBlocksAndDiskImage) {
  TSpectrumFile f;
  int destroyed = 0;
  f.SetDiskImage(std::make_unique<CountingDisk>(destroyed));
  f.SetDiskImage(std::make_unique<CountingDisk>(destroyed));
  EXPECT_EQ(destroyed, 1) << "a new image replaces the old one";
  f.AddDataBlock(standardblock, MakeBuffer(100), 100, -1, false);
  f.Clear();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(f.BlockCount(), 0);
  EXPECT_EQ(f.DiskImage(), nullptr);
}

TEST(SpectrumFile, StandardPropertyLines) {
  TSpectrumFile f;
  // The type adds a description line and a format line that carries the CRC and size, each in its
  // own entry.
  f.AddFileTypeInfo(1, "738B8277", true, 37);
  EXPECT_EQ(f.BlockDetails(0), "Simple tape files ");
  EXPECT_EQ(f.BlockDetails(1), "Format:TAP/BLK,  CRC:738B8277,  Size:37");
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2}));

  f.Clear();
  f.AddFileTypeAndVersion(2, "", "1.20", 208);
  EXPECT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockDetails(1), "Format:TZX,  CRC:,  Size:208");
  EXPECT_EQ(f.BlockTitle(2), "  Version");
  EXPECT_EQ(f.BlockDetails(2), "1.20");

  f.Clear();
  // The argument order matches the lines below: the main set, the alternate set, I, R, IX, IY, SP,
  // PC, the interrupt mode, then the two interrupt flags.
  f.AddRegisters(false, 0x5F, 0x99, 0x1FF0, 0x5D0C, 0x5D0E, 0, 0x44, 0x1820, 7, 0x5CF1, 0x3F, 0, 0x3D4, 0x5C3A,
                 0x5CB2, 0x1BF4, 1, -1, 1);
  ASSERT_EQ(f.BlockCount(), 6) << "IFF1 left out when negative";
  EXPECT_EQ(f.BlockDetails(0), "A :5F  F :99  BC :1FF0  DE :5D0C  HL :5D0E");
  // Alternate registers are marked with byte B4, and 16-bit values print as four hex digits, so
  // DE' with value 7 shows as 0007.
  EXPECT_EQ(f.BlockDetails(1), "A\xB4:00  F\xB4:44  BC\xB4:1820  DE\xB4:0007  HL\xB4:5CF1");
  EXPECT_EQ(f.BlockDetails(2), "I :3F  R :00  IX :03D4  IY :5C3A  SP :5CB2");
  EXPECT_EQ(f.BlockDetails(3), "PC:1BF4");
  EXPECT_EQ(f.BlockDetails(4), "IM:1");
  EXPECT_EQ(f.BlockKind(5), iff2info);
  EXPECT_EQ(Entries(f), (std::vector<int>(6, 1)));

  f.Clear();
  // Eight blocks result: the first is alone in entry 1 and the other seven share entry 2.
  f.AddDiskFormatInfo("+3 (180K)", 1, 40, 9, 512, 1024, 175, 1024, 1, 2048, 64, "Standard DSK");
  ASSERT_EQ(f.BlockCount(), 8);
  EXPECT_EQ(f.BlockDetails(0), "Standard DSK");
  EXPECT_EQ(f.BlockDetails(1), "Type:\"+3 (180K)\"");
  EXPECT_EQ(f.BlockDetails(4), "Sectors per track:9;  Sector size:512");
  EXPECT_EQ(f.BlockDetails(5), "Block size:1024; Max blocks:175");
  EXPECT_EQ(f.BlockDetails(7), "FAT size:2048;  Max FAT entries:64");
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(SpectrumFile, RamPages) {
  TSpectrumFile f;
  TDataBuffer memory(16384 * 2 + 100, 0xAA);
  TBufferStream stream(memory);
  // Each call takes one 16384-byte page from the stream's current position. Two pages fit in the
  // 32868 bytes, leaving 100, which is too few for a third.
  EXPECT_TRUE(f.AddRamPageFromStream(stream, 5));
  EXPECT_TRUE(f.AddRamPageFromStream(stream, 40));
  EXPECT_FALSE(f.AddRamPageFromStream(stream, 0)) << "only 100 bytes left";
  EXPECT_EQ(f.BlockCount(), 2);
  EXPECT_EQ(f.BlockTitle(0), "  RAM page 5");
  EXPECT_EQ(f.BlockKind(1), rampage40block);
  EXPECT_EQ(f.BlockLength(1), 16384);
  EXPECT_EQ(f.BlockPause(1), -1);

  int index;
  EXPECT_TRUE(f.FindRamPage(40, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(f.FindRamPage(0, index));
  // SetRamPageNumber finds the block by page number, not by index, and changes both its kind and
  // its title.
  f.SetRamPageNumber(5, 2);
  EXPECT_EQ(f.BlockKind(0), rampage2block);
  EXPECT_EQ(f.BlockTitle(0), "  RAM page 2");
  f.SetRamPageNumber(2, 64);  // not a page: nothing
  EXPECT_EQ(f.BlockKind(0), rampage2block);
}
