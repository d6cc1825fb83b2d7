// Restructuring the block list: splitting program and memory blocks along the
// Spectrum's memory map, packing groups into metablocks and unpacking them,
// copying blocks between file objects, joining RAM pages, and choosing the blocks
// shown as pictures.
#include <algorithm>
#include <set>

#include "model/MetaFile.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// Lowest address of the system variable area; SplitRegions copies kSysVarsSize bytes from here to
// read PROG, VARS, E_LINE, UDG, RAMTOP and P_RAMT.
constexpr int kSysVarsStart = 23296;  // 0x5B00
constexpr int kSysVarsSize = 438;     // 23296..23733
constexpr int kPageSize = 16384;

// Metablocks unpacked by one SplitAll may add up to this many bytes at least (or
// eight times the data the file held): nested meta files cannot make it unpack
// without end.
constexpr int64_t kMinUnpackBudget = 64 << 20;

// Zero bytes that a picture window may add in front of or behind a block's data.
constexpr int64_t kMaxPictureFill = 16 << 20;

// Returns 0 when index lies past the end of values, so a header with too few fields reads as
// lengths or addresses of 0.
int ValueAsInt(const std::vector<std::string>& values, size_t index) {
  return index < values.size() ? ParseIntDef(values[index], 0) : 0;
}

// Header kinds whose values SplitBlock reads as a program length followed by a variables length.
bool IsProgramHeader(int kind) {
  switch (kind) {
    case 1: case 2: case 127: case 128: case 133: case 134: case 160: case 161: case 257: case 258: return true;
    default: return false;
  }
}

// A subset of the program header kinds whose values carry one more field before the lengths, so
// SplitBlock reads them from index 2 instead of 1.
bool IsLineHeader(int kind) { return kind == 2 || kind == 128 || kind == 134 || kind == 161 || kind == 258; }

// Header kinds whose value at index 1 SplitBlock takes as the block's load address.
bool IsBytesHeader(int kind) {
  switch (kind) {
    case 5: case 131: case 137: case 164: case 261: case 262: return true;
    default: return false;
  }
}

// Header kinds for which SplitBlock splits the block as if it were loaded at 16384.
bool IsScreenHeader(int kind) {
  switch (kind) {
    case 6: case 132: case 138: case 165: case 263: case 270: return true;
    default: return false;
  }
}

}  // namespace

// Walks back from i past addition blocks; the first other block must be a header, or 0 is returned
// with headerIndex left at -1.
int TSpectrumFile::FindHeaderOf(int i, int& headerIndex) const {
  headerIndex = -1;
  for (int j = i - 1; j >= 0; --j) {
    const int kind = BlockKind(j);
    if (IsAdditionKind(kind)) continue;
    if (!IsHeaderKind(kind)) return 0;
    headerIndex = j;
    return kind;
  }
  return 0;
}

// Replaces block i by one new block per part, each with its own copy of its slice of the data.
// Fails without changes unless there is at least one part, the lengths sum exactly to the block
// length and the buffer holds that many bytes.
bool TSpectrumFile::ReplaceByParts(int i, const std::vector<std::pair<int, int>>& parts, int firstAddress,
                                   int& count) {
  // parts: (kind, length) in address order; their lengths must make up the block.
  int64_t total = 0;
  for (const auto& part : parts) total += part.second;
  const TDataBuffer* data = BlockData(i);
  const int length = BlockLength(i);
  if (parts.empty() || total != length || (length > 0 && (!data || data->size() < static_cast<size_t>(length))))
    return false;

  const int entry = BlockEntry(i);
  const std::string pause = BlockField(i, rfPause);
  std::vector<TSpectrumBlockList::Item> items;
  int offset = 0;
  for (const auto& [kind, size] : parts) {
    // A zero-length part gets an empty buffer, so data is never read past offset.
    TDataPtr slice = size > 0 ? MakeBuffer(data->data() + offset, static_cast<size_t>(size)) : MakeBuffer();
    TSpectrumBlockList::Item& item = items.emplace_back();
    FillParts(item.parts.emplace(), kind, entry, {}, slice.get(), size, -1);
    item.data = std::move(slice);
    offset += size;
  }
  {
    // The first part takes the block's place, the others follow it; all stay in its entry.
    UpdateScope update(*this);
    blocks_.SetStrings(i, RecordOfParts(*items.front().parts));
    blocks_.SetObject(i, std::move(items.front().data));
    items.erase(items.begin());
    blocks_.InsertMany(i + 1, std::move(items));
    // Only the first part gets the address; the pause moves to the last part, so the gap after the
    // group is the one the whole block had.
    SetBlockAddress(i, firstAddress);
    SetBlockPause(i + static_cast<int>(parts.size()) - 1, pause);
  }
  SetModified(true);
  // count tells the caller how many blocks now stand where block i was.
  count = static_cast<int>(parts.size());
  return true;
}

// Cuts a block loaded at address into the memory regions it covers, with boundaries read from the
// system variables inside the block itself. If the parts do not add up to the block, only the
// address is stored and false is returned.
bool TSpectrumFile::SplitRegions(int i, int address, int& count) {
  const TDataBuffer* data = BlockData(i);
  const int length = BlockLength(i);
  if (length <= 0 || !data) return false;
  const int64_t blockEnd = static_cast<int64_t>(address) + length;

  // The system variables as the block holds them; what it does not cover stays zero.
  uint8_t sys[kSysVarsSize] = {};
  // Only the overlap of [address, blockEnd) with the system variable area is copied; a block
  // loaded at 16384 with 6912 bytes ends at 23296, so the loop runs zero times.
  for (int64_t a = std::max<int64_t>(address, kSysVarsStart); a < std::min<int64_t>(blockEnd, kSysVarsStart + kSysVarsSize);
       ++a) {
    const int64_t offset = a - address;
    if (offset >= 0 && static_cast<size_t>(offset) < data->size()) sys[a - kSysVarsStart] = (*data)[static_cast<size_t>(offset)];
  }
  auto word = [&sys](int at) { return static_cast<int64_t>(PeekU16(sys + (at - kSysVarsStart))); };
  // A zero word stays zero, so an unset variable yields a region that starts at 0 and covers
  // nothing.
  auto plusOneOrZero = [](int64_t w, int64_t add) { return w == 0 ? 0 : w + add; };

  // Region r runs from starts[r] to starts[r + 1]; twelve bounds give eleven regions. With all
  // variables zero, every bound from index 4 on is 0 and those regions are empty.
  const int64_t starts[12] = {
      0,
      16384,
      23296,
      23734,
      word(23635),                          // PROG
      word(23627),                          // VARS
      plusOneOrZero(word(23641), -1),       // E_LINE - 1
      plusOneOrZero(word(23730), 1),        // RAMTOP + 1
      word(23675),                          // UDG
      plusOneOrZero(word(23675), 168),      // end of the UDGs
      plusOneOrZero(word(23732), 1),        // P_RAMT + 1
      word(23732) != 0 ? 65536 : 0,         // end
  };
  static const int kinds[11] = {romblock,  screensblock, sysvarblock, channelblock, programblock, varsblock,
                                stacksblock, mcodeblock, udgblock,    standardblock, standardblock};

  std::vector<std::pair<int, int>> parts;
  for (int r = 0; r < 11; ++r) {
    const int64_t start = starts[r], next = starts[r + 1];
    // A later bound below its start gives size 0 rather than a negative size.
    const int64_t size = std::max<int64_t>(0, next - start);
    const int64_t covered = std::max<int64_t>(0, std::min(blockEnd, next) - std::max<int64_t>(address, start));
    // A region covered only in part becomes a standardblock. Trace: address 16384, length 6912,
    // variables zero: region 1 (16384..23296) is covered by 6912 = size, so one screensblock part
    // results; every other region covers 0.
    if (covered > 0) parts.emplace_back(covered == size ? kinds[r] : standardblock, static_cast<int>(covered));
  }
  if (ReplaceByParts(i, parts, address, count)) return true;
  SetBlockAddress(i, address);
  return false;
}

// Loads the block's bytes as a meta file into a scratch file and puts its blocks where the block
// was; count is the number of blocks inserted. A load error leaves the file untouched.
bool TSpectrumFile::UnpackMetaBlock(int i, int& count) {
  const TDataBuffer* data = BlockData(i);
  const int length = BlockLength(i);
  if (!data || length <= 0) return false;
  TSpectrumFile inner;
  TBufferStream stream(data->data(), std::min(data->size(), static_cast<size_t>(length)));
  if (LoadMetaFile(inner, stream, std::string(), nullptr, false, length) != 0) return false;
  UpdateScope update(*this);
  DeleteBlock(i);
  InsertBlocksFrom(inner, i, false, true, true);
  count = inner.BlockCount();
  return true;
}

bool TSpectrumFile::SplitBlock(int i, int& count) {
  // count stays 1 on every failure path, so callers see the block unchanged.
  count = 1;
  if (!ValidIndex(i)) return false;
  const int kind = BlockKind(i);
  if (kind == metablock) {
    int k;
    std::string values;
    // A metablock is unpacked only if its values can be read and it holds data.
    if (!BlockValues(i, k, values) || BlockLength(i) <= 0) return false;
    return UnpackMetaBlock(i, count);
  }
  if (kind != standardblock && kind != customblock) return false;

  // A block whose neighbours in its entry are memory regions was split before.
  const int entry = BlockEntry(i);
  // Refusing here keeps a second SplitAll from splitting the parts of an earlier split again.
  if ((i > 0 && BlockEntry(i - 1) == entry && IsRegionKind(BlockKind(i - 1))) ||
      (i + 1 < BlockCount() && BlockEntry(i + 1) == entry && IsRegionKind(BlockKind(i + 1))))
    return false;

  int headerIndex = -1;
  const int header = i > 0 ? FindHeaderOf(i, headerIndex) : 0;
  const int own = BlockAddress(i, false);
  // The block's own address takes priority over anything its header says.
  if (own >= 0) return SplitRegions(i, own, count);

  std::vector<std::string> values;
  if (header != 0) {
    int headerKind;
    std::string joined;
    if (!BlockValues(headerIndex, headerKind, joined)) return false;
    values = SplitValues(joined);
  }
  if (IsProgramHeader(header)) {
    // Values hold the program length then the variables length; line headers have one extra field
    // in front.
    const size_t first = IsLineHeader(header) ? 2 : 1;
    const int prog = ValueAsInt(values, first);
    const int vars = ValueAsInt(values, first + 1);
    std::vector<std::pair<int, int>> parts;
    // Trace: prog 100 and vars 20 give parts (programblock, 100) and (varsblock, 20), which
    // ReplaceByParts accepts only if the block holds exactly 120 bytes.
    if (static_cast<int64_t>(prog) + vars > 0) {
      if (prog > 0) parts.emplace_back(programblock, prog);
      if (vars > 0) parts.emplace_back(varsblock, vars);
      if (prog < 0 || vars < 0) return false;
    } else if (prog == 0 && vars == 0) {
      // With both lengths zero a single empty program part is made; it matches only a zero-length
      // block.
      parts.emplace_back(programblock, 0);
    } else {
      return false;
    }
    return ReplaceByParts(i, parts, own, count);
  }
  if (IsBytesHeader(header)) return SplitRegions(i, ValueAsInt(values, 1), count);
  if (IsScreenHeader(header)) return SplitRegions(i, 16384, count);
  return false;
}

// Splits the first block of each entry, numbering from 1 until FindEntry finds none, and returns
// the index of the last block split, or -1.
int TSpectrumFile::SplitAll(bool includeMeta) {
  int lastSplit = -1;
  int64_t dataBytes = 0;
  for (int i = 0; i < BlockCount(); ++i) dataBytes += std::max(0, BlockLength(i));
  // Trace: 1 MiB of block data gives max(64 MiB, 8 MiB) = 64 MiB that metablocks may unpack in
  // this call.
  int64_t unpackBudget = std::max<int64_t>(kMinUnpackBudget, 8 * dataBytes);

  UpdateScope update(*this);
  for (int n = 1;; ++n) {
    const int i = FindEntry(n);
    // Unpacked metablocks can open entries numbered after the current one, so the loop also visits
    // them; the budget is what limits that.
    if (i < 0) break;
    const bool isMeta = BlockKind(i) == metablock;
    if (isMeta && !includeMeta) continue;
    if (isMeta) {
      // A metablock larger than the budget left is skipped, and later smaller ones may still fit.
      if (unpackBudget < BlockLength(i)) continue;
      unpackBudget -= std::max(0, BlockLength(i));
    }
    int count;
    if (SplitBlock(i, count)) lastSplit = i;
  }
  return lastSplit;
}

// Finds the group start and end around block i, matching nested groups in both directions. title
// is field 1 of the start block's values. Fails when either end is not found.
bool TSpectrumFile::FindEnclosingGroup(int i, int& start, std::string& title, int& end) const {
  start = end = -1;
  title.clear();
  if (!ValidIndex(i)) return false;
  int depth = 0;
  for (int j = i; j >= 0; --j) {
    const int kind = BlockKind(j);
    if (kind == tzxgroupendblock) {
      // A group end at i itself belongs to the group being searched, so it does not raise the
      // nesting.
      if (j != i) --depth;
    } else if (kind == tzxgroupstartblock) {
      int k;
      std::string values;
      // A start whose values cannot be read is treated as an inner group and raises the depth.
      if (depth == 0 && BlockValues(j, k, values)) {
        start = j;
        title = FieldOf(values, 1, kValueSeparator);
        break;
      }
      ++depth;
    }
  }
  if (start < 0) return false;
  depth = 0;
  for (int j = i; j < BlockCount(); ++j) {
    const int kind = BlockKind(j);
    if (kind == tzxgroupstartblock) {
      if (j != i) ++depth;
    } else if (kind == tzxgroupendblock) {
      if (depth == 0) {
        end = j;
        break;
      }
      --depth;
    }
  }
  return end >= 0 && start < end;
}

// Packs the blocks from the group start to the group end into one metablock titled after the
// group. A write error leaves the file unchanged.
bool TSpectrumFile::CollapseGroup(int i) {
  int start, end;
  std::string title;
  if (!FindEnclosingGroup(i, start, title, end)) return false;
  TSpectrumFile group;
  group.AppendBlocksFrom(*this, start, end);
  TMemoryStream stream;
  if (WriteMetaFile(group, stream, true, nullptr) != 0) return false;
  const int64_t size = stream.Size();
  UpdateScope update(*this);
  // Inserting after end before deleting means the deletions below, made from the highest index
  // down, leave the metablock where the group began.
  InsertBlock(end + 1, metablock, {title}, std::make_unique<TDataBuffer>(stream.TakeBytes()), size, -1);
  for (int j = end; j >= start; --j) DeleteBlock(j);
  return true;
}

// Overwrites the record at dstIndex but keeps the target's entry number there. When the source has
// no data the target's buffer is left as it was.
void TSpectrumFile::CopyBlockTo(TSpectrumFile& target, int srcIndex, int dstIndex) const {
  if (!ValidIndex(srcIndex) || !target.ValidIndex(dstIndex)) return;
  std::string record = blocks_.Strings(srcIndex);
  SetFieldOf(record, rfEntryNumber, '\0', target.BlockField(dstIndex, rfEntryNumber));
  target.blocks_.SetStrings(dstIndex, std::move(record));
  if (TDataPtr data = CopyOfData(srcIndex)) target.blocks_.SetObject(dstIndex, std::move(data));
  target.SetModified(true);
}

TDataPtr TSpectrumFile::CopyOfData(int i) const {
  const int length = BlockLength(i);
  const TDataBuffer* data = BlockData(i);
  if (length <= 0 || !data) return nullptr;
  // The copy is cut to the block length if the buffer is longer. Zero-length or bufferless blocks
  // give nullptr.
  return MakeBuffer(data->data(), std::min(data->size(), static_cast<size_t>(length)));
}

// Copies of source's blocks first..last as new items: the first copy opens entry
// firstEntry, and each later copy opens the next entry unless it shares its entry
// with the source block before it.
std::vector<TSpectrumBlockList::Item> TSpectrumFile::CopiesOf(const TSpectrumFile& source, int first, int last,
                                                             int firstEntry) {
  std::vector<TSpectrumBlockList::Item> items;
  int entry = firstEntry;
  for (int k = first; k <= last; ++k) {
    // Trace: source entries 3, 3, 4 with firstEntry 10 become 10, 10, 11.
    if (k > first && source.BlockEntry(k) != source.BlockEntry(k - 1)) ++entry;
    std::string record = source.blocks_.Strings(k);
    SetFieldOf(record, rfEntryNumber, '\0', std::to_string(entry));
    items.emplace_back(std::move(record), source.CopyOfData(k));
  }
  return items;
}

// last below 0 or past the end means up to the source's last block. The copies get entry numbers
// after the file's highest entry.
void TSpectrumFile::AppendBlocksFrom(const TSpectrumFile& source, int first, int last) {
  if (last < 0 || last >= source.BlockCount()) last = source.BlockCount() - 1;
  first = std::max(first, 0);
  if (first > last) return;
  {
    UpdateScope update(*this);
    blocks_.InsertMany(BlockCount(), CopiesOf(source, first, last, MaxEntry() + 1));
    EntriesChanged();
  }
  SetModified(true);
}

// An invalid pos appends. alignToEntry moves pos back to the start of its entry. singleJoins lets
// a lone addition block join the entry before it.
void TSpectrumFile::InsertBlocksFrom(const TSpectrumFile& source, int pos, bool singleJoins, bool alignToEntry,
                                     bool selectRange) {
  const int count = source.BlockCount();
  if (count == 0) return;
  int first = pos;
  {
    UpdateScope update(*this);
    if (!ValidIndex(pos)) {
      first = BlockCount();
      AppendBlocksFrom(source, 0, -1);
    } else {
      int runFirst, runLast;
      if (alignToEntry) {
        EntryRange(pos, runFirst, runLast);
        first = runFirst;
      }
      // joinBefore requires a block before first for the addition to join.
      const bool joinBefore = singleJoins && count == 1 && IsAdditionKind(source.BlockKind(0)) && first > 0;
      if (EntryRange(first, runFirst, runLast) && runFirst != first) {
        // Inside an entry: one placeholder at a time, each joining the entry it lands in.
        for (int k = 0; k < count; ++k) {
          const int index = first + k;
          InsertBlock(index, noblock, nullptr, -1, -1);
          // A placeholder that opens a new entry is merged into the one before when its source
          // block shared an entry with the previous one, or when joining.
          const bool opened = index > 0 && BlockEntry(index - 1) != BlockEntry(index);
          const bool sameAsPrevious = k > 0 && source.BlockEntry(k) == source.BlockEntry(k - 1);
          if (opened && (sameAsPrevious || joinBefore)) RenumberEntries(index, -1);
          // CopyBlockTo keeps the placeholder's entry number, so each copy stays in the entry it
          // was put in.
          source.CopyBlockTo(*this, k, index);
        }
      } else {
        // At the start of an entry: the copies take its number and the following ones,
        // and everything from there on moves up by the number of entries they open.
        const int base = BlockEntry(first);
        auto items = CopiesOf(source, 0, count - 1, joinBefore ? base - 1 : base);
        // Trace: base 5 and copies numbered 5, 5, 6 open 2 entries, so the blocks from first on
        // move up by 2. When joining, the copies take base - 1 and open none.
        const int opened = joinBefore ? 0 : ParseIntDef(FieldView(items.back().record, rfEntryNumber, '\0'), base) - base + 1;
        if (opened > 0) RenumberEntries(first, opened);
        blocks_.InsertMany(first, std::move(items));
        EntriesChanged();
      }
    }
  }
  SetModified(true);
  if (selectRange) SelectBlockRange(first, first + count - 1);
  else SelectBlock(first);
}

// Copies a page of at least kPageSize bytes into a new standard block at the end, with the address
// 16384 stored both on it and on the page. Returns the copy's buffer, or nullptr when the page is
// missing or short.
TDataBuffer* TSpectrumFile::CopyRamPage(int page, bool removePage) {
  int index;
  if (!FindRamPage(page, index)) return nullptr;
  const TDataBuffer* data = BlockData(index);
  if (!data || data->size() < static_cast<size_t>(kPageSize)) return nullptr;
  UpdateScope update(*this);
  SetBlockAddress(index, 16384);
  AddDataBlock(standardblock, MakeBuffer(data->data(), kPageSize), kPageSize, -1, false);
  const int copy = BlockCount() - 1;
  SetBlockAddress(copy, 16384);
  if (removePage) DeleteBlock(index);
  // Deleting the page comes before the copy, so the copy is still the last block.
  return BlockData(BlockCount() - 1);
}

// Every page is checked before anything changes, so a missing or short page returns nullptr with
// the file untouched.
static TDataBuffer* JoinPages(TSpectrumFile& file, const std::vector<int>& pages, int firstAddress, bool removePages) {
  std::vector<int> indexes;
  for (const int page : pages) {
    int index;
    if (!file.FindRamPage(page, index)) return nullptr;
    const TDataBuffer* data = file.BlockData(index);
    if (!data || data->size() < static_cast<size_t>(kPageSize)) return nullptr;
    indexes.push_back(index);
  }
  auto joined = MakeBuffer(pages.size() * kPageSize);
  for (size_t k = 0; k < indexes.size(); ++k)
    std::copy_n(file.BlockData(indexes[k])->data(), kPageSize, joined->data() + k * kPageSize);
  TSpectrumFile::UpdateScope update(file);
  for (size_t k = 0; k < indexes.size(); ++k)
    file.SetBlockAddress(indexes[k], firstAddress + static_cast<int>(k) * kPageSize);
  const int64_t size = static_cast<int64_t>(joined->size());
  file.AddDataBlock(standardblock, std::move(joined), size, -1, false);
  file.SetBlockAddress(file.BlockCount() - 1, firstAddress);
  if (removePages) {
    // Deleting the distinct indexes from the highest down removes a page named twice only once and
    // keeps the lower indexes valid.
    const std::set<int> unique(indexes.begin(), indexes.end());
    for (auto it = unique.rbegin(); it != unique.rend(); ++it) file.DeleteBlock(*it);
  }
  return file.BlockData(file.BlockCount() - 1);
}

TDataBuffer* TSpectrumFile::JoinRamPages(int p4000, int p8000, bool removePages, int pC000) {
  return JoinPages(*this, {p4000, p8000, pC000}, 16384, removePages);
}

// The arguments arrive in a different order from address order, but the pages are joined in
// address order: p0000, p4000, p8000, pC000.
TDataBuffer* TSpectrumFile::JoinRamPages(int p0000, int p4000, bool removePages, int pC000, int p8000) {
  return JoinPages(*this, {p0000, p4000, p8000, pC000}, 0, removePages);
}

// Fills pages with the bank at each 16 KiB slot, using -1 where a slot is not RAM. Returns false
// for model numbers it does not know.
bool PagingFromModel(int model, int port7ffd, int port1ffd, int pages[4]) {
  // The top bit of model is ignored.
  model &= 0x7F;
  // Trace: port7ffd 0x43 gives bank 3 and high 1, so model 6 puts page 11 in the top slot.
  const int bank = port7ffd & 7;
  const int high = (port7ffd >> 6) & 3;
  auto set = [pages](int a, int b, int c, int d) {
    pages[0] = a;
    pages[1] = b;
    pages[2] = c;
    pages[3] = d;
  };
  constexpr int ROM = -1;
  switch (model) {
    case 0: case 3: set(ROM, 5, 2, 0); return true;
    case 1: case 5: set(ROM, 5, 2, bank); return true;
    case 2:
      // When bit 0 of port1ffd is set, bits 1 and 2 choose one of four layouts made only of RAM.
      if (port1ffd & 1) {
        switch ((port1ffd >> 1) & 3) {
          case 0: set(0, 1, 2, 3); break;
          case 1: set(4, 5, 6, 7); break;
          case 2: set(4, 5, 6, 3); break;
          default: set(4, 7, 6, 3); break;
        }
      } else {
        set(ROM, 5, 2, bank);
      }
      return true;
    case 4: set(ROM, 5, 2, bank + 8 * ((port1ffd >> 4) & 1)); return true;
    case 6: set(ROM, 5, 2, bank + 8 * high); return true;
    case 7: set(ROM, 5, 2, (bank + 8 * high) | (port7ffd & 32)); return true;
    default: return false;
  }
}

void TSpectrumFile::AddPagingInfo(const int pages[4]) {
  auto ram = [](int bank) { return "RAM " + std::to_string(bank); };
  TValues values;
  // A negative first slot means the joined block starts at 16384 with three pages; otherwise all
  // four are joined from address 0. The joined buffer is not used here.
  if (pages[0] < 0) {
    JoinRamPages(pages[1], pages[2], false, pages[3]);
    values = {"ROM", ram(pages[1]), ram(pages[2]), ram(pages[3])};
  } else {
    JoinRamPages(pages[0], pages[1], false, pages[3], pages[2]);
    values = {ram(pages[0]), ram(pages[1]), ram(pages[2]), ram(pages[3])};
  }
  AddInfo(commonrambankinfo, values, false);
}

// Any other character is dropped and each ',' or ';' becomes ';', so "6912, 100" becomes
// ";6912;100;". A block matches only when its whole length appears between two separators.
void TSpectrumFile::MarkPictureLengths(const std::string& listText) {
  std::string list = ";";
  for (const char c : listText) {
    if (c >= '0' && c <= '9') list += c;
    else if (c == ';' || c == ',') list += ';';
  }
  list += ';';
  UpdateScope update(*this);
  for (int i = 0; i < BlockCount(); ++i) {
    // Blocks that already have a picture size are left as they are.
    if (BlockPictureSize(i) >= 0) continue;
    if (list.find(";" + std::to_string(BlockLength(i)) + ";") != std::string::npos) SetBlockPictureSize(i, 6912);
  }
}

// Checked in order: a stored picture size, then the block length when useLength is set, then the
// block kind.
bool TSpectrumFile::IsPictureBlock(int i, bool useLength, const std::vector<int>& kinds) const {
  if (BlockPictureSize(i) == 6912) return true;
  if (useLength && BlockLength(i) == 6912) return true;
  return std::find(kinds.begin(), kinds.end(), BlockKind(i)) != kinds.end();
}

int TSpectrumFile::CountPictureBlocks(bool useLength, const std::vector<int>& kinds) const {
  int count = 0;
  for (int i = 0; i < BlockCount(); ++i) count += IsPictureBlock(i, useLength, kinds);
  return count;
}

// n counts from 1; n below 1 or past the last picture block gives -1.
int TSpectrumFile::FindPictureBlock(int n, bool useLength, const std::vector<int>& kinds) const {
  if (n < 1) return -1;
  for (int i = 0; i < BlockCount(); ++i)
    if (IsPictureBlock(i, useLength, kinds) && --n == 0) return i;
  return -1;
}

bool TSpectrumFile::BlockPictureStream(int i, TMemoryStream& stream) const {
  stream.Clear();
  const TDataBuffer* data = BlockData(i);
  const int length = BlockLength(i);
  if (!data || length <= 0) return false;
  // The buffer is cut to the block length if it is longer.
  BuildPictureStream(data->data(), static_cast<int>(std::min(data->size(), static_cast<size_t>(length))),
                     BlockPictureOffset(i), stream, BlockPictureSize(i));
  return true;
}

// A positive pictureOffset drops that many leading bytes, at most all of them; a negative one puts
// that many zero bytes in front, capped at kMaxPictureFill. A pictureSize of 0 or more then cuts
// or pads the stream to that size.
void BuildPictureStream(const uint8_t* data, int length, int pictureOffset, TMemoryStream& stream, int pictureSize) {
  stream.Clear();
  if (!data || length < 0) length = 0;
  int skip = 0;
  if (pictureOffset > 0) {
    skip = std::min(pictureOffset, length);
  } else if (pictureOffset < 0) {
    const int64_t zeros = std::min<int64_t>(-static_cast<int64_t>(pictureOffset), kMaxPictureFill);
    stream.SetSize(static_cast<size_t>(zeros));
    stream.Seek(stream.Size());
  }
  if (length > skip) stream.Write(data + skip, static_cast<size_t>(length - skip));
  if (pictureSize >= 0) {
    // Growth is capped at kMaxPictureFill past the current size. Trace: offset -10, 100 data bytes
    // and pictureSize 50 give 110 bytes, cut to 50.
    const int64_t target = std::min<int64_t>(pictureSize, stream.Size() + kMaxPictureFill);
    stream.SetSize(static_cast<size_t>(target));
  }
  // The stream is rewound so that readers start at its first byte.
  stream.Seek(0);
}

}  // namespace kv
