/*
 * Tests how TSpectrumFile restructures its block list. It splits data blocks into program,
 * variables, screen and memory-map parts, packs groups into metablocks and unpacks them, copies
 * blocks between files with their entry grouping, builds memory images from RAM pages, and marks
 * and windows picture data. Each test builds a file with AddBlock, AddDataBlock and AddInfo, or
 * loads a fixture, then runs one operation and compares whole per-block lists taken by the helpers
 * below. As the CopyBlocks entries show, a block added with a final true shares the entry of the
 * block before it.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "TestSupport.h"
#include "model/MetaFile.h"
#include "model/SpectrumFile.h"

using namespace kv;

namespace {

// Reads every block's kind in list order, so one EXPECT_EQ compares the whole structure and its
// failure prints both lists.
std::vector<int> Kinds(const TSpectrumFile& f) {
  std::vector<int> k;
  for (int i = 0; i < f.BlockCount(); ++i) k.push_back(f.BlockKind(i));
  return k;
}

// Same walk as Kinds, collecting BlockLength, so parts can be checked to add up to the block they
// came from.
std::vector<int> Lengths(const TSpectrumFile& f) {
  std::vector<int> k;
  for (int i = 0; i < f.BlockCount(); ++i) k.push_back(f.BlockLength(i));
  return k;
}

// Blocks with the same entry number belong to one entry; the split and copy tests check that parts
// stay in, or are renumbered after, their entry.
std::vector<int> Entries(const TSpectrumFile& f) {
  std::vector<int> e;
  for (int i = 0; i < f.BlockCount(); ++i) e.push_back(f.BlockEntry(i));
  return e;
}

// Byte i holds i*7 truncated to eight bits, so a byte shows roughly where it came from: offset 250
// holds 1750 mod 256 = 214, which is how the variables part is checked to start at offset 250.
TDataPtr Counting(size_t n) {
  auto b = MakeBuffer(n);
  for (size_t i = 0; i < n; ++i) (*b)[i] = static_cast<uint8_t>(i * 7);
  return b;
}

// The buffer's first byte is address 16384, so address must lie in 16384..65534 for both bytes to
// be inside a 48K image.
uint16_t Word(const TDataBuffer& memory48k, int address) {
  return PeekU16(memory48k.data() + (address - 16384));
}

// A 48K memory image (addresses 4000h-FFFFh) from a real snapshot: the SNA sample
// holds it right after its 27-byte header.
TDataBuffer SnapshotMemory() {
  // The fixture must hold at least 27 + 49152 bytes; the copy takes exactly the 48K that follows
  // the header.
  const TDataBuffer sna = kvtest::ReadFixture("snapshot/p48k.sna");
  return TDataBuffer(sna.begin() + 27, sna.begin() + 27 + 49152);
}

// A group of two tape blocks, with blocks before and after it.
void AddGroup(TSpectrumFile& f, const std::string& name) {
  // Adds four blocks (group start, byte header, 3-byte data block with pause 2000, group end), so
  // index 2 is the header inside the group when nothing precedes it.
  f.AddInfo(tzxgroupstartblock, {name}, false);
  f.AddBlock(tapebyteheader, {"code", 32768, 3}, MakeBuffer(17), 17, 1000, false);
  f.AddDataBlock(standardblock, Counting(3), 3, 2000, false);
  f.AddInfo(tzxgroupendblock, false);
}

}  // namespace

// Each case gives the header's two length values, the data length and the expected result; a split
// happens only when the values fit the data, otherwise the data stays one standardblock.
TEST(SplitBlock, ProgramAndVariables) {
  struct Case {
    int prog, vars, length;
    std::vector<int> kinds, lengths;
  } cases[] = {
      {250, 50, 300, {tapeprogramheader, programblock, varsblock}, {17, 250, 50}},
      {250, 60, 300, {tapeprogramheader, standardblock}, {17, 300}},  // lengths do not add up
      {300, 0, 300, {tapeprogramheader, programblock}, {17, 300}},
      {0, 0, 0, {tapeprogramheader, programblock}, {17, 0}},  // an empty program is kept as one part
      {70000, 0, 300, {tapeprogramheader, standardblock}, {17, 300}},
  };
  for (const Case& c : cases) {
    TSpectrumFile f;
    f.AddBlock(tapeprogramheader, {"p", c.prog, c.vars}, MakeBuffer(17), 17, -1, false);
    // The data block carries pause 1500, so the checks below can see which part keeps it after a
    // split.
    f.AddDataBlock(standardblock, Counting(static_cast<size_t>(c.length)), c.length, 1500, false);
    int count = 0;
    const bool split = f.SplitBlock(1, count);
    // Expected success is derived from the table: SplitBlock must report true exactly when the
    // data changed, either into more than one part or into a programblock.
    EXPECT_EQ(split, c.kinds.size() > 2 || c.kinds[1] == programblock) << c.prog << "/" << c.vars;
    EXPECT_EQ(Kinds(f), c.kinds) << c.prog << "/" << c.vars;
    EXPECT_EQ(Lengths(f), c.lengths) << c.prog << "/" << c.vars;
    // Only the three-part case is checked in detail, because it is the only one where the data is
    // divided.
    if (c.prog == 250 && c.vars == 50) {
      EXPECT_EQ(count, 2);
      EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 2})) << "the parts stay in the block's entry";
      EXPECT_EQ(f.BlockPause(1), -1);
      EXPECT_EQ(f.BlockPause(2), 1500) << "the last part keeps the pause";
      // The variables part must begin with byte 250 of the original data, which Counting made 214.
      EXPECT_EQ((*f.BlockData(2))[0], static_cast<uint8_t>(250 * 7));
    }
  }
}

// The 6-byte data block comes two lines after its header, with a timing line between them.
TEST(SplitBlock, ProgramHeaderWithLineAndTimingLineBetween) {
  TSpectrumFile f;
  f.AddBlock(tapeprogramlineheader, {"p", 10, 4, 2}, MakeBuffer(17), 17, -1, false);
  f.AddInfo(tzxturbodata, {1, 2, 3, 4, 5, 6, 7}, true);
  f.AddDataBlock(standardblock, Counting(6), 6, -1, false);
  int headerIndex;
  // FindHeaderOf skips the timing line and returns the header's kind, with its index in the out
  // parameter.
  EXPECT_EQ(f.FindHeaderOf(2, headerIndex), tapeprogramlineheader);
  EXPECT_EQ(headerIndex, 0);
  // A header has no header before it, so the call returns 0.
  EXPECT_EQ(f.FindHeaderOf(0, headerIndex), 0);
  int count;
  EXPECT_TRUE(f.SplitBlock(2, count));
  EXPECT_EQ(Kinds(f), (std::vector<int>{tapeprogramlineheader, tzxturbodata, programblock, varsblock}));
}

TEST(SplitBlock, ScreenAndBytes) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/screentest.tap"), "s.tap"), 1);
  int count;
  // Block 3 of this tape holds exactly a screen, so the split gives one part that takes the screen
  // kind and address 16384.
  EXPECT_TRUE(f.SplitBlock(3, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(f.BlockKind(3), screensblock) << "covers exactly the screen region";
  EXPECT_EQ(f.BlockAddress(3, false), 16384);
  EXPECT_EQ(*f.BlockData(3), kvtest::ReadFixture("picture/screentest.dat"));
  // The block is now a screensblock, not a standard or custom data block, so a second split is
  // refused.
  EXPECT_FALSE(f.SplitBlock(3, count)) << "only standard and custom data blocks are split";

  // Code that lies outside every region the system variables give stays whole but learns its address.
  TSpectrumFile code;
  ASSERT_EQ(kvtest::LoadBytes(code, kvtest::ReadFixture("tape/Multicolour.tap"), "m.tap"), 1);
  // Block 5 is not divided, yet SplitBlock still gives it the address 32768 from its header.
  EXPECT_FALSE(code.SplitBlock(5, count));
  EXPECT_EQ(code.BlockKind(5), standardblock);
  EXPECT_EQ(code.BlockAddress(5, false), 32768);
}

// A whole 48K image set at 16384 is divided into the memory-map regions that its own system
// variables mark out.
TEST(SplitBlock, MemoryImageAlongTheMemoryMap) {
  const TDataBuffer memory = SnapshotMemory();
  TSpectrumFile f;
  f.AddDataBlock(standardblock, MakeBuffer(memory.data(), memory.size()), 49152, -1, false);
  f.SetBlockAddress(0, 16384);
  int count;
  ASSERT_TRUE(f.SplitBlock(0, count));

  // The region starts come from the snapshot's own system variables; regions that
  // are empty give no part.
  const int prog = Word(memory, 23635), vars = Word(memory, 23627), eLine = Word(memory, 23641);
  const int ramtop = Word(memory, 23730), udg = Word(memory, 23675), pRamt = Word(memory, 23732);
  // On a 48K machine the 168 UDG bytes end at 65535, so the regions below reach the image's end
  // and their lengths add up to 49152.
  ASSERT_EQ(udg + 168, pRamt + 1) << "a 48K machine: the UDGs end at P_RAMT";
  // Each region ends where the next begins: screen 16384..23295, system variables up to 23733,
  // channels up to PROG, program up to VARS, variables up to E_LINE-1, stack up to RAMTOP, code up
  // to UDG, then the UDGs.
  const std::vector<std::pair<int, int>> regions = {
      {screensblock, 6912},          {sysvarblock, 438},          {channelblock, prog - 23734},
      {programblock, vars - prog},   {varsblock, eLine - 1 - vars}, {stacksblock, ramtop + 1 - (eLine - 1)},
      {mcodeblock, udg - (ramtop + 1)}, {udgblock, 168}};
  std::vector<int> kinds, lengths;
  for (const auto& [kind, length] : regions) {
    ASSERT_GE(length, 0);
    // A region of zero length gives no part, so the expected lists leave it out.
    if (length == 0) continue;
    kinds.push_back(kind);
    lengths.push_back(length);
  }
  EXPECT_EQ(Kinds(f), kinds);
  EXPECT_EQ(Lengths(f), lengths);
  // Asserts that the channels region is not empty, so index 3 is the program part, which the
  // checks below rely on.
  ASSERT_EQ(f.BlockKind(3), programblock);
  EXPECT_EQ(count, static_cast<int>(kinds.size()));
  EXPECT_EQ(Entries(f), std::vector<int>(kinds.size(), 1));
  EXPECT_EQ(f.BlockAddress(0, false), 16384);
  // With true, BlockAddress gives a part with no address of its own the start it inherits from the
  // parts before it.
  EXPECT_EQ(f.BlockAddress(3, true), prog) << "later parts inherit their addresses";
  EXPECT_EQ(f.BlockAddress(f.BlockCount() - 1, true), udg);
  EXPECT_EQ(f.BlockData(3)->front(), memory[static_cast<size_t>(prog - 16384)]);

  // Split once only: the parts are region kinds of the same entry.
  EXPECT_EQ(f.SplitAll(true), -1);
  EXPECT_EQ(f.BlockCount(), static_cast<int>(kinds.size()));
}

// A zero-filled image gives zero system variables, so the regions cannot make up the block and it
// stays whole.
TEST(SplitBlock, MemoryImageWithoutSystemVariables) {
  TSpectrumFile f;
  f.AddDataBlock(standardblock, MakeBuffer(49152), 49152, -1, false);
  f.AddDataBlock(customblock, MakeBuffer(49152), 49152, -1, false);
  f.SetBlockAddress(0, 16384);
  int count;
  EXPECT_FALSE(f.SplitBlock(0, count)) << "the regions cover only 7350 bytes";
  EXPECT_EQ(f.BlockCount(), 2);
  EXPECT_EQ(f.BlockAddress(0, false), 16384);
  // The custom block has neither a header nor an address, so nothing tells SplitBlock where it
  // lies.
  EXPECT_FALSE(f.SplitBlock(1, count)) << "no header and no address";
}

// System variables pointing anywhere: a block is split into parts that make it up
// exactly, or left whole.
TEST(SplitBlock, ArbitrarySystemVariables) {
  // The fixed seed makes all 300 rounds the same on every run.
  std::mt19937 rng(5);
  const TDataBuffer memory = SnapshotMemory();
  for (int round = 0; round < 300; ++round) {
    TDataBuffer bytes = memory;
    // Each region variable is overwritten in about half the rounds.
    for (int address : {23635, 23627, 23641, 23730, 23675, 23732})
      if (rng() % 2) {
        // One in three new values is 0xFFF8..0xFFFF, near the top of memory where the regions run
        // out; the rest are any 16-bit value.
        const uint16_t v = static_cast<uint16_t>(rng() % 3 == 0 ? 0xFFFF - rng() % 8 : rng());
        // The low byte goes at the variable's address and the high byte at the next one.
        bytes[static_cast<size_t>(address - 16384)] = static_cast<uint8_t>(v);
        bytes[static_cast<size_t>(address - 16383)] = static_cast<uint8_t>(v >> 8);
      }
    // The start falls in 16384..24383, and the length is 1..65536-start, so the block never runs
    // past 65535.
    const int start = static_cast<int>(16384 + rng() % 8000);
    const size_t length = 1 + rng() % (65536 - start);
    TSpectrumFile f;
    // The length is also capped at the 49152 bytes the image holds.
    f.AddDataBlock(standardblock, MakeBuffer(bytes.data(), std::min(length, bytes.size())),
                   static_cast<int64_t>(std::min(length, bytes.size())), -1, false);
    f.SetBlockAddress(0, start);
    const int total = f.BlockLength(0);
    int count;
    // Whether the split happened is not checked; only the invariants are: the parts' lengths add
    // up to the original, each part's buffer matches its length, and the first part keeps the
    // start address.
    f.SplitBlock(0, count);
    int sum = 0;
    for (int i = 0; i < f.BlockCount(); ++i) {
      sum += f.BlockLength(i);
      ASSERT_EQ(f.BlockData(i)->size(), static_cast<size_t>(f.BlockLength(i)));
    }
    EXPECT_EQ(sum, total);
    EXPECT_EQ(f.BlockAddress(0, false), start);
  }
}

TEST(SplitAll, TapesShowProgramsAndScreens) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/scroll2017.tap"), "s.tap"), 1);
  // Splitting turns the program's data into a programblock and gives the code block the address
  // 24064 from its byte header; the other two standard blocks stay as they are.
  EXPECT_EQ(f.SplitAll(true), 3);
  EXPECT_EQ(Kinds(f), (std::vector<int>{commonfiletypeinfo, commonfileinfo, tapeprogramlineheader, programblock,
                                         tapebyteheader, standardblock, standardblock, standardblock}));
  EXPECT_EQ(f.BlockAddress(5, false), 24064);
  // Nothing left is of a kind that splits, so a second pass returns -1.
  EXPECT_EQ(f.SplitAll(true), -1) << "nothing left to split";
}

// Builds an outer group that holds a nested one, then a group that is never closed; the index
// comments give each block's position.
TEST(Groups, FindEnclosingGroupSkipsNestedOnes) {
  TSpectrumFile f;
  f.AddInfo(tzxgroupstartblock, {"Outer"}, false);  // 0
  f.AddInfo(tzxtextblock, {"a"}, false);             // 1
  f.AddInfo(tzxgroupstartblock, {"Inner"}, false);   // 2
  f.AddInfo(tzxtextblock, {"b"}, false);             // 3
  f.AddInfo(tzxgroupendblock, false);                // 4
  f.AddInfo(tzxtextblock, {"c"}, false);             // 5
  f.AddInfo(tzxgroupendblock, false);                // 6
  f.AddInfo(tzxgroupstartblock, {"Open"}, false);    // 7
  f.AddInfo(tzxtextblock, {"d"}, false);             // 8
  struct Case {
    int i;
    bool found;
    int start, end;
    std::string title;
  } cases[] = {
      {5, true, 0, 6, "Outer"}, {1, true, 0, 6, "Outer"}, {3, true, 2, 4, "Inner"}, {2, true, 2, 4, "Inner"},
      {4, true, 2, 4, "Inner"}, {6, true, 0, 6, "Outer"}, {0, true, 0, 6, "Outer"}, {8, false, 7, -1, "Open"},
  };
  for (const Case& c : cases) {
    int start, end;
    std::string title;
    EXPECT_EQ(f.FindEnclosingGroup(c.i, start, title, end), c.found) << c.i;
    // start, end and title are checked only when a group was found.
    if (c.found) {
      EXPECT_EQ(start, c.start) << c.i;
      EXPECT_EQ(end, c.end) << c.i;
      EXPECT_EQ(title, c.title) << c.i;
    }
  }
}

TEST(Groups, CollapseAndUnpackGiveTheBlocksBack) {
  TSpectrumFile f;
  f.AddInfo(tzxtextblock, {"before"}, false);
  AddGroup(f, "Inner");
  f.AddInfo(tzxtextblock, {"after"}, false);
  // Splits once before taking the records, so that unpacking, which also splits, reproduces them
  // exactly.
  f.SplitAll(true);  // the code block learns its address, as after any load
  std::vector<std::string> records;
  for (int i = 0; i < f.BlockCount(); ++i) records.push_back(f.BlockRecord(i));

  // Index 2 is the header inside the group, and the group's four blocks (1..4) become one
  // metablock whose details carry the group's title.
  ASSERT_TRUE(f.CollapseGroup(2));
  ASSERT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockKind(1), metablock);
  EXPECT_EQ(f.BlockTitle(1), "META BLOCK");
  EXPECT_EQ(f.BlockDetails(1), "Title:\"Inner\"");
  // The metablock takes one entry, so the entries renumber to 1, 2, 3.
  EXPECT_EQ(Entries(f), (std::vector<int>{1, 2, 3}));
  // Block 0 is a text line outside any group, so there is nothing to collapse.
  EXPECT_FALSE(f.CollapseGroup(0));

  EXPECT_EQ(f.SplitAll(false), -1) << "metablocks are left packed without IncludeMeta";
  // Returns 1 here and puts the six original blocks back with the same records and data.
  EXPECT_EQ(f.SplitAll(true), 1);
  ASSERT_EQ(f.BlockCount(), static_cast<int>(records.size()));
  for (int i = 0; i < f.BlockCount(); ++i) EXPECT_EQ(f.BlockRecord(i), records[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(*f.BlockData(3), *Counting(3));
}

TEST(Groups, NestedGroupsCollapseInsideOut) {
  TSpectrumFile f;
  f.AddInfo(tzxgroupstartblock, {"Outer"}, false);
  AddGroup(f, "Inner");
  f.AddInfo(tzxgroupendblock, false);
  const int before = f.BlockCount();
  // Index 2 is the header inside the inner group (blocks 1..4), so that group is packed first and
  // the outer group then covers blocks 0..2.
  ASSERT_TRUE(f.CollapseGroup(2));  // the inner group
  ASSERT_TRUE(f.CollapseGroup(0));  // then the outer one
  ASSERT_EQ(f.BlockCount(), 1);
  // Unpacking goes level by level within one SplitAll.
  f.SplitAll(true);
  EXPECT_EQ(f.BlockCount(), before);
  EXPECT_EQ(Kinds(f), (std::vector<int>{tzxgroupstartblock, tzxgroupstartblock, tapebyteheader, standardblock,
                                         tzxgroupendblock, tzxgroupendblock}));
}

// One metablock holds 100 bytes that are not a meta file and the other has no data at all; both
// must survive SplitAll unchanged.
TEST(Groups, BadMetablocksAreLeftAlone) {
  TSpectrumFile f;
  f.AddBlock(metablock, {"junk"}, Counting(100), 100, -1, false);
  f.AddBlock(metablock, {"empty"}, nullptr, 0, -1, false);
  EXPECT_EQ(f.SplitAll(true), -1);
  EXPECT_EQ(Kinds(f), (std::vector<int>{metablock, metablock}));
}

// Meta files nested inside each other many levels deep: unpacking is iterative and
// has a budget, so it ends without exhausting the stack or memory.
TEST(Groups, DeeplyNestedMetaFiles) {
  TSpectrumFile level;
  level.AddInfo(tzxtextblock, {"core"}, false);
  // 1500 levels are enough to exceed the unpacking budget, which the assertions below rely on.
  const int depth = 1500;
  for (int d = 0; d < depth; ++d) {
    TMemoryStream stream;
    // A return of 0 is expected from writing the level below into the stream.
    ASSERT_EQ(WriteMetaFile(level, stream, true, nullptr), 0);
    const int64_t size = stream.Size();
    level.Clear();
    // Each level: a line, then the level below packed (so SplitAll reaches it next).
    level.AddInfo(tzxtextblock, {"level"}, false);
    level.AddBlock(metablock, {"level"}, std::make_unique<TDataBuffer>(stream.TakeBytes()), size, -1, false);
  }
  level.SplitAll(true);
  const int count = level.BlockCount();
  // Each unpacked level leaves its text line ahead of the next packed level, so the list is text
  // lines followed by the one metablock still packed.
  ASSERT_GT(count, 100) << "many levels were unpacked";
  ASSERT_LT(count, depth) << "but not all: their copies add up to more than the budget";
  EXPECT_EQ(level.BlockKind(count - 1), metablock);
  for (int i = 0; i + 1 < count; ++i) ASSERT_EQ(level.BlockKind(i), tzxtextblock) << i;
}

TEST(CopyBlocks, AppendAndInsertKeepTheSourceGrouping) {
  TSpectrumFile source;
  source.AddDataBlock(standardblock, Counting(4), 4, -1, false);
  source.AddInfo(tzxturbodata, {1, 2, 3, 4, 5, 6, 7}, true);
  source.AddDataBlock(customblock, Counting(2), 2, 500, false);
  source.SetBlockAddress(2, 30000);

  TSpectrumFile target;
  target.AddInfo(tzxtextblock, {"a"}, false);
  target.AddInfo(tzxtextblock, {"b"}, false);
  target.AddInfo(tzxtextblock, {"c"}, true);
  // Source entries 1, 1, 2 are renumbered after the target's last entry 2, giving 3, 3, 4, and the
  // address and pause travel with the custom block.
  target.AppendBlocksFrom(source, 0, -1);
  EXPECT_EQ(Entries(target), (std::vector<int>{1, 2, 2, 3, 3, 4}));
  EXPECT_EQ(target.BlockAddress(5, false), 30000);
  EXPECT_EQ(target.BlockPause(5), 500);
  EXPECT_EQ(*target.BlockData(3), *Counting(4));
  EXPECT_NE(target.BlockData(3), source.BlockData(0)) << "copies own their data";

  // Inserted at a block in the middle of entry 2: aligned to the entry's start.
  TSpectrumFile t2;
  t2.AddInfo(tzxtextblock, {"a"}, false);
  t2.AddInfo(tzxtextblock, {"b"}, false);
  t2.AddInfo(tzxtextblock, {"c"}, true);
  t2.AddInfo(tzxtextblock, {"d"}, false);
  // Index 2 is "c", which shares entry 2 with "b", so the copy is placed before "b" at index 1: a
  // keeps 1, the source takes 2, 2, 3, then b and c become 4 and d becomes 5.
  t2.InsertBlocksFrom(source, 2, false, true, true);
  EXPECT_EQ(Kinds(t2), (std::vector<int>{tzxtextblock, standardblock, tzxturbodata, customblock, tzxtextblock,
                                          tzxtextblock, tzxtextblock}));
  EXPECT_EQ(Entries(t2), (std::vector<int>{1, 2, 2, 3, 4, 4, 5}));

  // A single timing line joins the entry before the insertion point.
  TSpectrumFile timing;
  timing.AddInfo(tzxturbodata, {1, 2, 3, 4, 5, 6, 7}, false);
  TSpectrumFile t3;
  t3.AddDataBlock(standardblock, Counting(4), 4, -1, false);
  t3.AddInfo(tzxtextblock, {"x"}, false);
  // With these flags the lone timing line is placed at index 1 and takes entry 1, the entry of the
  // standard block before it.
  t3.InsertBlocksFrom(timing, 1, true, true, false);
  EXPECT_EQ(Kinds(t3), (std::vector<int>{standardblock, tzxturbodata, tzxtextblock}));
  EXPECT_EQ(Entries(t3), (std::vector<int>{1, 1, 2}));

  // Outside the list: appended.
  t3.InsertBlocksFrom(timing, 99, true, true, false);
  EXPECT_EQ(Entries(t3), (std::vector<int>{1, 1, 2, 3}));
}

TEST(CopyBlocks, InsertInsideAnEntryWithoutAligning) {
  TSpectrumFile source;
  source.AddInfo(tzxtextblock, {"s1"}, false);
  source.AddInfo(tzxtextblock, {"s2"}, true);
  TSpectrumFile t;
  t.AddInfo(tzxtextblock, {"a"}, false);
  t.AddInfo(tzxtextblock, {"b"}, true);
  t.AddInfo(tzxtextblock, {"c"}, false);
  // Without aligning, the copy goes exactly at index 1, between "a" and "b" of one entry, pushing
  // "b" to index 3.
  t.InsertBlocksFrom(source, 1, false, false, false);
  EXPECT_EQ(t.BlockDetails(1), "\"s1\"");
  EXPECT_EQ(t.BlockDetails(2), "\"s2\"");
  EXPECT_EQ(t.BlockDetails(3), "\"b\"");
  EXPECT_EQ(t.BlockCount(), 5);
}

TEST(RamPages, CopyAndJoin) {
  TSpectrumFile f;
  // Each page is filled with its own number, so a byte shows which page it came from.
  for (int page : {5, 2, 0, 7}) {
    auto data = MakeBuffer(16384);
    std::fill(data->begin(), data->end(), static_cast<uint8_t>(page));
    f.AddRamPage(page, std::move(data));
  }
  // Copying page 7 appends a standardblock at index 4 with address 16384.
  TDataBuffer* copy = f.CopyRamPage(7, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ((*copy)[0], 7);
  EXPECT_EQ(f.BlockKind(4), standardblock);
  EXPECT_EQ(f.BlockAddress(4, false), 16384);
  EXPECT_EQ(f.BlockAddress(3, false), 16384);
  // Page 3 was never added, so there is nothing to copy.
  EXPECT_EQ(f.CopyRamPage(3, false), nullptr);

  // Pages 5, 2 and 0 are laid end to end in that order, 16384 bytes each, and their page blocks
  // are replaced by one 49152-byte standardblock at 16384.
  TDataBuffer* joined = f.JoinRamPages(5, 2, true, 0);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->size(), 49152u);
  EXPECT_EQ((*joined)[0], 5);
  EXPECT_EQ((*joined)[16384], 2);
  EXPECT_EQ((*joined)[32768], 0);
  EXPECT_EQ(Kinds(f), (std::vector<int>{rampage7block, standardblock, standardblock}));
  EXPECT_EQ(f.BlockAddress(2, false), 16384);
  EXPECT_EQ(f.BlockLength(2), 49152);
  EXPECT_EQ(f.JoinRamPages(5, 2, true, 0), nullptr) << "the pages are gone";
}

// Each case maps a model and two port values to the pages seen at 0000h, 4000h, 8000h and C000h,
// where -1 stands for ROM (compare the ROM shown at 0000h below).
TEST(RamPages, PagingModels) {
  struct Case {
    int model, p7ffd, p1ffd;
    bool ok;
    std::array<int, 4> pages;
  } cases[] = {
      {0, 0x17, 0, true, {-1, 5, 2, 0}},   {1, 0x17, 0, true, {-1, 5, 2, 7}},    {5, 0x03, 0, true, {-1, 5, 2, 3}},
      {3, 0x07, 0, true, {-1, 5, 2, 0}},   {2, 0x04, 0x01, true, {0, 1, 2, 3}}, {2, 0, 0x03, true, {4, 5, 6, 7}},
      {2, 0, 0x05, true, {4, 5, 6, 3}},    {2, 0, 0x07, true, {4, 7, 6, 3}},    {2, 0x06, 0x04, true, {-1, 5, 2, 6}},
      {4, 0x02, 0x10, true, {-1, 5, 2, 10}}, {6, 0xC1, 0, true, {-1, 5, 2, 25}}, {7, 0xE1, 0, true, {-1, 5, 2, 57}},
      {128 + 1, 0x17, 0, true, {-1, 5, 2, 7}}, {8, 0, 0, false, {}},           {200, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    // Every slot starts at 9, so a page that is not set would show in the comparison.
    int pages[4] = {9, 9, 9, 9};
    EXPECT_EQ(PagingFromModel(c.model, c.p7ffd, c.p1ffd, pages), c.ok) << c.model;
    if (c.ok) {
      EXPECT_EQ((std::array<int, 4>{pages[0], pages[1], pages[2], pages[3]}), c.pages) << c.model;
    }
  }
}

TEST(RamPages, PagingInformation) {
  TSpectrumFile f;
  for (int page = 0; page < 8; ++page) {
    auto data = MakeBuffer(16384);
    std::fill(data->begin(), data->end(), static_cast<uint8_t>(page));
    f.AddRamPage(page, std::move(data));
  }
  int pages[4];
  // ROM, 5, 2, 7: AddPagingInfo adds a 49152-byte image of the three RAM pages and a line
  // describing the layout, and leaves the eight page blocks in place.
  ASSERT_TRUE(PagingFromModel(1, 0x17, 0, pages));
  f.AddPagingInfo(pages);
  ASSERT_EQ(f.BlockCount(), 10) << "the pages stay";
  EXPECT_EQ(f.BlockLength(8), 49152);
  // Offset 32768 is the third page, page 7.
  EXPECT_EQ((*f.BlockData(8))[32768], 7);
  EXPECT_EQ(f.BlockDetails(9), "0000h:ROM;  4000h:RAM 5;  8000h:RAM 2;  C000h:RAM 7");

  // An all-RAM layout gives pages 0..3, so the image is 65536 bytes at address 0 with page 3 at
  // 49152.
  ASSERT_TRUE(PagingFromModel(2, 0, 1, pages));
  f.AddPagingInfo(pages);
  ASSERT_EQ(f.BlockCount(), 12);
  EXPECT_EQ(f.BlockLength(10), 65536);
  EXPECT_EQ(f.BlockAddress(10, false), 0);
  EXPECT_EQ((*f.BlockData(10))[49152], 3);
  EXPECT_EQ(f.BlockDetails(11), "0000h:RAM 0;  4000h:RAM 1;  8000h:RAM 2;  C000h:RAM 3");
}

TEST(Pictures, MarkCountAndFind) {
  TSpectrumFile f;
  // Blocks 0..5 have these lengths, and index 6 is a picture info line.
  for (int length : {49152, 6911, 6913, 6912, 100, 49152})
    f.AddDataBlock(standardblock, MakeBuffer(static_cast<size_t>(length)), length, -1, false);
  f.AddInfo(tzxpictureblock, {"GIF-picture", "GIF"}, false);
  f.SetBlockPictureSize(5, 1000);
  // The lengths listed are 49152, 6911 and 6913; separators and the trailing text are skipped,
  // blocks of those lengths get picture size 6912, and the block that is already 6912 long is left
  // unmarked.
  f.MarkPictureLengths("49152; 6911,6913 junk");
  EXPECT_EQ(f.BlockPictureSize(0), 6912);
  EXPECT_EQ(f.BlockPictureSize(1), 6912);
  EXPECT_EQ(f.BlockPictureSize(2), 6912);
  EXPECT_EQ(f.BlockPictureSize(3), -1);
  EXPECT_EQ(f.BlockPictureSize(4), -1);
  EXPECT_EQ(f.BlockPictureSize(5), 1000) << "a set size is kept";

  // Three blocks are marked; with true the 6912-long block counts as well, and listing
  // tzxpictureblock adds the info line.
  EXPECT_EQ(f.CountPictureBlocks(false, {}), 3);
  EXPECT_EQ(f.CountPictureBlocks(true, {}), 4);
  EXPECT_EQ(f.CountPictureBlocks(true, {tzxpictureblock}), 5);
  // Positions count from 1 over the same blocks: with true, the fourth is block 3, and with the
  // picture kind the fifth is block 6, while 6 and 0 give -1.
  EXPECT_EQ(f.FindPictureBlock(4, true, {}), 3);
  EXPECT_EQ(f.FindPictureBlock(5, true, {tzxpictureblock}), 6);
  EXPECT_EQ(f.FindPictureBlock(6, true, {tzxpictureblock}), -1);
  EXPECT_EQ(f.FindPictureBlock(0, true, {}), -1);
}

TEST(Pictures, PictureWindow) {
  TDataBuffer data(6784);
  // OR-ing with 1 makes every data byte non-zero, so the zero padding can be told apart from the
  // data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i | 1);
  TMemoryStream stream;
  // A negative offset puts 128 zero bytes in front: 128 + 6784 = 6912, exactly the window size.
  BuildPictureStream(data.data(), 6784, -128, stream, 6912);
  ASSERT_EQ(stream.Size(), 6912);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_TRUE(std::all_of(stream.Bytes().begin(), stream.Bytes().begin() + 128, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stream.Bytes().begin() + 128));

  // Offset 84 with no size gives the rest of the data, 6784 - 84 = 6700 bytes.
  BuildPictureStream(data.data(), 6784, 84, stream, -1);
  ASSERT_EQ(stream.Size(), 6700);
  EXPECT_EQ(stream.Bytes()[0], data[84]);
  BuildPictureStream(data.data(), 6784, 10000, stream, 6912);
  EXPECT_EQ(stream.Size(), 6912);
  EXPECT_EQ(stream.Bytes()[0], 0) << "skipping beyond the data leaves padding only";
  BuildPictureStream(data.data(), 6784, 0, stream, 100);
  EXPECT_EQ(stream.Size(), 100);

  // Windows from untrusted files cannot ask for gigabytes of padding.
  BuildPictureStream(data.data(), 6784, -2000000000, stream, -1);
  EXPECT_LE(stream.Size(), 6784 + (16 << 20));
  BuildPictureStream(data.data(), 6784, 0, stream, 2000000000);
  EXPECT_LE(stream.Size(), 6784 + (16 << 20));

  TSpectrumFile f;
  f.AddDataBlock(standardblock, MakeBuffer(data.data(), data.size()), 6784, -1, false);
  // Offset and size stored on the block give the same window as the first BuildPictureStream call.
  f.SetBlockPictureOffset(0, -128);
  f.SetBlockPictureSize(0, 6912);
  ASSERT_TRUE(f.BlockPictureStream(0, stream));
  EXPECT_EQ(stream.Size(), 6912);
  f.AddInfo(tzxtextblock, {"no data"}, false);
  EXPECT_FALSE(f.BlockPictureStream(1, stream));
}
