/*
 * Holds the file model: a list of blocks, each a record of nul-separated text fields (kind, entry,
 * title, details, length, address, picture offset, picture size, CRC, pause) plus an optional data
 * buffer. Blocks are added as parts and become record text only when Strings first reads them;
 * until then NumberField reads kind, entry, length and pause from the parts directly. Consecutive
 * blocks with equal entry numbers form one entry, and adding or deleting a block renumbers the
 * entries after it. BeginUpdate and EndUpdate (UpdateScope) nest, keep a list view's item count in
 * step, and SetModified calls OnModified only when no update is open.
 */
#include "model/SpectrumFile.h"

#include <algorithm>

#include "model/CRC32.h"
#include "model/FileTypes.h"
#include "model/TextFields.h"

namespace kv {

// --- TSpectrumBlockList

int TSpectrumBlockList::Add(std::string record, TDataPtr data) {
  // Returns the new block's index.
  items_.emplace_back(std::move(record), std::move(data));
  return Count() - 1;
}

void TSpectrumBlockList::Insert(int i, std::string record, TDataPtr data) {
  // Out-of-range indexes are clamped: -3 inserts at the front, Count() + 5 appends.
  i = std::clamp(i, 0, Count());
  items_.emplace(items_.begin() + i, std::move(record), std::move(data));
}

TRecordParts& TSpectrumBlockList::AddParts(TDataPtr data) {
  // Files of a handful of blocks are the rule: no growing one item at a time.
  if (items_.capacity() == 0) items_.reserve(8);
  Item& item = items_.emplace_back();
  item.data = std::move(data);
  // Returns the empty parts for the caller to fill; the record text is built later, in Strings.
  return item.parts.emplace();
}

TRecordParts& TSpectrumBlockList::InsertParts(int i, TDataPtr data) {
  i = std::clamp(i, 0, Count());
  Item& item = *items_.emplace(items_.begin() + i);
  item.data = std::move(data);
  return item.parts.emplace();
}

// Turns parts into record text on first read and drops the parts, which is why a const read
// changes the item. The returned reference holds only until the list changes.
const std::string& TSpectrumBlockList::Strings(int i) const {
  const Item& item = items_[static_cast<size_t>(i)];
  if (item.parts) {
    item.record = RecordOfParts(*item.parts);
    item.parts.reset();
  }
  return item.record;
}

void TSpectrumBlockList::InsertMany(int i, std::vector<Item> items) {
  i = std::clamp(i, 0, Count());
  // Items are moved in at the clamped index, keeping their order.
  items_.insert(items_.begin() + i, std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

void TSpectrumBlockList::Delete(int i) {
  // An out-of-range index is ignored.
  if (i < 0 || i >= Count()) return;
  items_.erase(items_.begin() + i);
}

// Empty text gives no values. Otherwise n separators give n + 1 values, empty ones kept: a
// trailing separator adds an empty last value.
std::vector<std::string> SplitValues(std::string_view values) {
  std::vector<std::string> result;
  if (values.empty()) return result;
  size_t start = 0;
  for (;;) {
    const size_t p = values.find(kValueSeparator, start);
    if (p == std::string_view::npos) {
      result.emplace_back(values.substr(start));
      return result;
    }
    result.emplace_back(values.substr(start, p - start));
    start = p + 1;
  }
}

// --- life cycle

TSpectrumFile::TSpectrumFile() = default;
TSpectrumFile::~TSpectrumFile() = default;

void TSpectrumFile::SetListView(IBlockListView* view) {
  // Setting the same view again does nothing.
  if (view == listView_) return;
  listView_ = view;
}

void TSpectrumFile::ViewRemoved(IBlockListView* view) {
  // Only the current view is forgotten; a call about any other view does nothing.
  if (view && view == listView_) listView_ = nullptr;
}

void TSpectrumFile::SetDiskImage(std::unique_ptr<TDiskImageObject> image) { diskImage_ = std::move(image); }

void TSpectrumFile::Clear() {
  {
    UpdateScope update(*this);
    diskImage_.reset();
    blocks_.Clear();
    EntriesChanged();
  }
  // Called after the scope closes, when no update is open, so OnModified can fire.
  SetModified(true);
}

void TSpectrumFile::BeginUpdate() {
  if (listView_) {
    // Only the outermost BeginUpdate starts a batch; the item count is refreshed on every call.
    if (updateCount_ == 0) listView_->BeginBatchUpdate();
    listView_->SetItemCount(BlockCount());
  }
  ++updateCount_;
}

void TSpectrumFile::EndUpdate() {
  // An unmatched EndUpdate never makes the count negative; the batch ends only when the count
  // reaches zero.
  if (updateCount_ > 0) --updateCount_;
  if (listView_) {
    listView_->SetItemCount(BlockCount());
    if (updateCount_ == 0) listView_->EndBatchUpdate();
  }
}

void TSpectrumFile::SetModified(bool value) {
  modified_ = value;
  if (updateCount_ == 0 && OnModified) OnModified(*this);
}

void TSpectrumFile::ReportReaderError(int code, const std::string& message, bool show) {
  // Code and message are always stored; the message is shown only on request, for a nonzero code,
  // and when a handler is set.
  readerError_ = code;
  readerMessage_ = message;
  if (show && code != 0 && OnShowMessage) OnShowMessage(message);
}

// --- queries

std::string TSpectrumFile::BlockRecord(int i) const { return ValidIndex(i) ? blocks_.Strings(i) : std::string(); }

std::string TSpectrumFile::BlockField(int i, int field) const {
  if (!ValidIndex(i)) return {};
  // Reading a field turns a block's parts into text.
  return FieldOf(blocks_.Strings(i), field, '\0');
}

int TSpectrumFile::NumberField(int i, int field, int notSet) const {
  if (!ValidIndex(i)) return notSet;
  // Parts are answered without building text. Address, picture offset and picture size are never
  // stored in parts, so they are unset; any other field falls through to the text below.
  if (const TRecordParts* parts = blocks_.Parts(i)) {
    // As the text would read: empty fields are not set, numbers beyond int neither.
    int64_t value;
    switch (field) {
      case rfKind: return parts->kind;
      case rfEntryNumber: return parts->entry;
      case rfLength: value = parts->length; break;
      case rfPause: value = parts->pause; break;
      case rfAddress:
      case rfPictureOffset:
      case rfPictureSize: return notSet;
      default: value = -1; break;
    }
    // Length 70000 gives 70000; a length of -1 (unset), or one above INT32_MAX, gives notSet.
    if (field == rfLength || field == rfPause) return value < 0 || value > INT32_MAX ? notSet : static_cast<int>(value);
  }
  // Empty or unparsable text gives notSet.
  return ParseIntDef(FieldView(blocks_.Strings(i), field, '\0'), notSet);
}

// Defaults when unset: kind 0, entry -1, length 0, picture offset 0, picture size -1.
int TSpectrumFile::BlockKind(int i) const { return NumberField(i, rfKind, 0); }
int TSpectrumFile::BlockEntry(int i) const { return NumberField(i, rfEntryNumber, -1); }
int TSpectrumFile::BlockLength(int i) const { return NumberField(i, rfLength, 0); }
int TSpectrumFile::BlockPictureOffset(int i) const { return NumberField(i, rfPictureOffset, 0); }
int TSpectrumFile::BlockPictureSize(int i) const { return NumberField(i, rfPictureSize, -1); }

int TSpectrumFile::BlockAddress(int i, bool inherit) const {
  if (!ValidIndex(i)) return -1;
  const int own = NumberField(i, rfAddress, -1);
  // With inherit false, an unset address stays -1.
  if (own >= 0 || !inherit) return own;
  // Walk back through the entry, summing the lengths of the blocks passed, to the
  // first block that knows its address.
  const int entry = BlockEntry(i);
  int64_t between = 0;
  // Example: block i-2 at 32768 with length 17, then block i-1 with length 2 and no address, gives
  // block i 32768 + 17 + 2 = 32787. Negative lengths count as 0.
  for (int j = i - 1; j >= 0 && BlockEntry(j) == entry; --j) {
    const int length = std::max(0, BlockLength(j));
    const int address = NumberField(j, rfAddress, -1);
    if (address >= 0) {
      const int64_t result = static_cast<int64_t>(address) + length + between;
      return result > INT32_MAX ? -1 : static_cast<int>(result);
    }
    between += length;
  }
  // No earlier block of the same entry knows its address.
  return -1;
}

int TSpectrumFile::BlockPause(int i) const {
  if (!ValidIndex(i)) return -1;
  // Parts hold the pause as a number, so no text is parsed.
  if (blocks_.Parts(i)) return NumberField(i, rfPause, -1);
  const std::string field = BlockField(i, rfPause);
  if (field.empty()) return -1;
  // "%d ms" against a field that holds only the number fails after the number was
  // taken: the number is what counts.
  std::string values;
  UnformatText("%d ms", field, values);
  return ParseIntDef(FieldOf(values, 1, kValueSeparator), -1);
}

TDataBuffer* TSpectrumFile::BlockData(int i) const { return ValidIndex(i) ? blocks_.Objects(i) : nullptr; }

bool TSpectrumFile::BlockValues(int i, int& kind, std::string& values) const {
  values.clear();
  // kind is filled in even when unformatting fails.
  kind = 0;
  if (!ValidIndex(i)) return false;
  kind = BlockKind(i);
  // Title and details are joined again with a nul, undoing the split in RecordOfParts, and then
  // unformatted with the kind's format.
  const std::string& record = blocks_.Strings(i);
  std::string text = FieldOf(record, rfTitle, '\0');
  const std::string details = FieldOf(record, rfDetails, '\0');
  if (!details.empty()) {
    text += '\0';
    text += details;
  }
  return UnformatText(KindFormatText(kind), text, values);
}

bool TSpectrumFile::BlockInfo(int i, int& kind, int& length, TDataBuffer*& data, int& pause,
                              std::string& values, int defaultLength) const {
  // Outputs are reset first, so a failure leaves no data, pause -1 and the default length.
  data = nullptr;
  pause = -1;
  length = defaultLength;
  if (!BlockValues(i, kind, values)) return false;
  length = NumberField(i, rfLength, defaultLength);
  data = BlockData(i);
  pause = BlockPause(i);
  return true;
}

int TSpectrumFile::MaxEntry() const {
  // Cached until recomputed; 0 when there are no blocks or every entry is below 1.
  if (!maxEntryKnown_) {
    maxEntry_ = 0;
    for (int i = 0; i < BlockCount(); ++i) maxEntry_ = std::max(maxEntry_, BlockEntry(i));
    maxEntryKnown_ = true;
  }
  return maxEntry_;
}

int TSpectrumFile::FindEntry(int n) const {
  // The first block of entry n: when the block before the hint belongs to an
  // earlier entry, the search can start at the hint.
  const int count = BlockCount();
  int start = std::clamp(findEntryHint_, 0, count);
  // When the block before the hint has an entry of n or more, entry n may start earlier, so the
  // search starts at 0. Example: hint 10, block 9 in entry 3, looking for 5: the search starts at
  // 10.
  if (start > 0 && BlockEntry(start - 1) >= n) start = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = start; i < count; ++i)
      if (BlockEntry(i) == n) {
        findEntryHint_ = i;
        return i;
      }
    // A first pass that started after 0 and found nothing is repeated from 0; -1 when no block has
    // entry n.
    if (start == 0) break;
    start = 0;
  }
  return -1;
}

bool TSpectrumFile::EntryRange(int i, int& first, int& last) const {
  first = last = i;
  if (!ValidIndex(i)) return false;
  // The entry is read from the record text; an empty entry field gives false.
  const auto entry = ParseInt(BlockField(i, rfEntryNumber));
  if (!entry) return false;
  while (first > 0 && BlockEntry(first - 1) == *entry) --first;
  while (last + 1 < BlockCount() && BlockEntry(last + 1) == *entry) ++last;
  // True only for an entry of two or more blocks; a block alone in its entry gives false with
  // first = last = i.
  return first < last;
}

// --- changing records

void TSpectrumFile::SetField(int i, int field, std::string_view value) {
  if (!ValidIndex(i)) return;
  // The record is copied (building it from parts first), the one field is replaced, and the record
  // is stored back.
  std::string record = blocks_.Strings(i);
  SetFieldOf(record, field, '\0', value);
  blocks_.SetStrings(i, std::move(record));
  if (field == rfEntryNumber) EntriesChanged();
  SetModified(true);
}

void TSpectrumFile::SetBlockKind(int i, int kind) { SetField(i, rfKind, std::to_string(kind)); }
void TSpectrumFile::SetBlockEntry(int i, int n) { SetField(i, rfEntryNumber, std::to_string(n)); }
// Titles and details are sanitised before they are stored.
void TSpectrumFile::SetBlockTitle(int i, std::string_view text) { SetField(i, rfTitle, SanitizeText(text)); }
void TSpectrumFile::SetBlockDetails(int i, std::string_view text) { SetField(i, rfDetails, SanitizeText(text)); }

// Unset values are stored as empty fields: address below 0, picture offset 0, picture size below
// 0. These match the NumberField defaults.
void TSpectrumFile::SetBlockAddress(int i, int address) {
  SetField(i, rfAddress, address < 0 ? std::string() : std::to_string(address));
}

// When entry n does not exist, FindEntry gives -1 and SetBlockAddress ignores the call.
void TSpectrumFile::SetEntryAddress(int n, int address) { SetBlockAddress(FindEntry(n), address); }

void TSpectrumFile::SetBlockPictureOffset(int i, int offset) {
  SetField(i, rfPictureOffset, offset == 0 ? std::string() : std::to_string(offset));
}

void TSpectrumFile::SetBlockPictureSize(int i, int size) {
  SetField(i, rfPictureSize, size < 0 ? std::string() : std::to_string(size));
}

void TSpectrumFile::SetBlockPause(int i, std::string_view text) { SetField(i, rfPause, text); }

void TSpectrumFile::SetBlockData(int i, TDataPtr data) {
  // Data is only given to a block that has none; an existing buffer is never replaced.
  if (!ValidIndex(i) || blocks_.Objects(i)) return;
  blocks_.SetObject(i, std::move(data));
  SetModified(true);
}

void TSpectrumFile::RenumberEntries(int from, int delta) {
  if (from < 0) from = 0;
  // Every block from from onward is shifted by delta; blocks whose entry does not parse are left
  // as they are.
  for (int i = from; i < BlockCount(); ++i) {
    std::string record = blocks_.Strings(i);
    const auto entry = ParseInt(FieldOf(record, rfEntryNumber, '\0'));
    if (!entry) continue;
    SetFieldOf(record, rfEntryNumber, '\0', std::to_string(*entry + delta));
    blocks_.SetStrings(i, std::move(record));
  }
  EntriesChanged();
  SetModified(true);
}

// --- adding and removing

std::string RecordOfParts(const TRecordParts& parts) {
  // Text values are sanitised before formatting with the kind's format; the first nul of the
  // result splits title from details.
  TValues values;
  values.reserve(parts.values.size());
  for (const TValue& v : parts.values) values.push_back(v.IsText() ? TValue(SanitizeText(v.Text())) : v);
  const std::string text = FormatValues(KindFormatText(parts.kind), values);
  const size_t nul = text.find('\0');

  std::string record;
  // The extra 48 bytes leave room for the numeric fields and separators.
  record.reserve(text.size() + 48);
  auto field = [&record](std::string_view value, bool last = false) {
    record += value;
    if (!last) record += '\0';
  };
  field(std::to_string(parts.kind));
  field(std::to_string(parts.entry));
  field(std::string_view(text).substr(0, nul));                                          // title
  field(nul == std::string::npos ? std::string_view() : std::string_view(text).substr(nul + 1));  // details
  field(parts.length >= 0 ? std::to_string(parts.length) : std::string());
  // Parts never carry an address or picture settings, so these fields start empty.
  field({});  // address
  field({});  // picture offset
  field({});  // picture size
  field(parts.hasCrc ? Crc32Text(parts.crc) : std::string());
  field(parts.pause >= 0 ? std::to_string(parts.pause) : std::string(), true);
  return record;
}

void TSpectrumFile::FillParts(TRecordParts& parts, int kind, int entry, TValues&& values, const TDataBuffer* data,
                              int64_t length, int pause, const uint32_t* knownCrc) {
  parts.kind = kind;
  parts.entry = entry;
  parts.values = std::move(values);
  parts.length = length;
  parts.pause = pause;
  // A CRC is made only for data with a positive length. A known CRC is used only when the length
  // covers the whole buffer; otherwise the CRC covers the first min(length, size) bytes, so length
  // 6912 on a 6000-byte buffer gives the CRC of 6000 bytes.
  if (data && length > 0) {
    const bool whole = static_cast<uint64_t>(length) == data->size();
    parts.hasCrc = true;
    parts.crc = knownCrc && whole ? *knownCrc
                                  : Crc32OfBuffer(data->data(),
                                                  std::min<uint64_t>(static_cast<uint64_t>(length), data->size()));
  }
}

void TSpectrumFile::InsertRecord(int index, std::string record, TDataPtr data) {
  UpdateScope update(*this);
  blocks_.Insert(index, std::move(record), std::move(data));
  EntriesChanged();
}

int TSpectrumFile::AddBlockAt(int index, int kind, TValues values, TDataPtr data, int64_t length,
                              int pause, bool sameEntry, const uint32_t* knownCrc) {
  int n;
  {
    UpdateScope update(*this);
    // An insert takes the entry of the block at index. When that block starts its entry, or is
    // alone in it, the blocks from index move up one entry and the new block becomes entry n.
    // Otherwise it joins the entry: entries 0,1,1,2 with an insert at 1 become 0,1,2,2,3, and with
    // an insert at 2 become 0,1,1,1,2.
    if (index >= 0 && index < BlockCount()) {
      n = BlockEntry(index);
      int first, last;
      if (!EntryRange(index, first, last) || first == index) RenumberEntries(index, +1);
      const TDataBuffer* bytes = data.get();
      FillParts(blocks_.InsertParts(index, std::move(data)), kind, n, std::move(values), bytes, length, pause, knownCrc);
      EntriesChanged();
    } else {
      // In an empty file MaxEntry is 0, so the first block appended without sameEntry becomes
      // entry 1.
      n = MaxEntry() + (sameEntry ? 0 : 1);  // leaves the cached maximum valid
      const TDataBuffer* bytes = data.get();
      FillParts(blocks_.AddParts(std::move(data)), kind, n, std::move(values), bytes, length, pause, knownCrc);
      maxEntry_ = std::max(maxEntry_, n);
    }
  }
  SetModified(true);
  return n;
}

int TSpectrumFile::AddBlock(int kind, TValues values, TDataPtr data, int64_t length, int pause,
                            bool sameEntry, const uint32_t* knownCrc) {
  return AddBlockAt(-1, kind, std::move(values), std::move(data), length, pause, sameEntry, knownCrc);
}

int TSpectrumFile::AddDataBlock(int kind, TDataPtr data, int64_t length, int pause, bool sameEntry) {
  return AddBlockAt(-1, kind, {}, std::move(data), length, pause, sameEntry);
}

int TSpectrumFile::AddInfo(int kind, TValues values, bool sameEntry) {
  // Info lines carry no data and an unset length (-1).
  return AddBlockAt(-1, kind, std::move(values), nullptr, -1, -1, sameEntry);
}

int TSpectrumFile::AddInfo(int kind, TValues values, int pause, bool sameEntry) {
  return AddBlockAt(-1, kind, std::move(values), nullptr, -1, pause, sameEntry);
}

int TSpectrumFile::AddInfo(int kind, bool sameEntry) { return AddBlockAt(-1, kind, {}, nullptr, -1, -1, sameEntry); }

int TSpectrumFile::InsertBlock(int index, int kind, TValues values, TDataPtr data, int64_t length,
                               int pause) {
  // An insert never joins the entry before it by request; only the position decides, as in
  // AddBlockAt.
  return AddBlockAt(index, kind, std::move(values), std::move(data), length, pause, false);
}

int TSpectrumFile::InsertBlock(int index, int kind, TDataPtr data, int64_t length, int pause) {
  return AddBlockAt(index, kind, {}, std::move(data), length, pause, false);
}

void TSpectrumFile::DeleteBlock(int i) {
  if (!ValidIndex(i)) return;
  {
    UpdateScope update(*this);
    int first, last;
    // A block alone in its entry closes the gap: entries 0,1,2,2 with index 1 deleted are
    // renumbered to 0,0,1,1 and become 0,1,1.
    if (!EntryRange(i, first, last)) RenumberEntries(i, -1);
    blocks_.Delete(i);
    EntriesChanged();
  }
  SetModified(true);
}

// --- standard property lines

void TSpectrumFile::AddFileTypeInfo(int typeId, const std::string& crcText, bool withFileInfo, int64_t fileSize) {
  // The type's name (its description up to the extension list) and its extensions in
  // capitals joined by "/", made once per type: every load starts with these lines.
  struct TTypeTexts {
    std::string name, extensions;
  };
  static const std::vector<TTypeTexts> texts = [] {
    std::vector<TTypeTexts> all(static_cast<size_t>(kFileTypeCount));
    for (int id = 0; id < kFileTypeCount; ++id) {
      const TFileTypeRow& row = FileTypeRow(id);
      const std::string description(row.Description);
      std::vector<std::string> extensions;
      for (int k = 0; k < row.ExtensionCount; ++k)
        if (!row.Extensions[k].empty()) extensions.push_back(UpperCase(row.Extensions[k]));
      // The name is the description up to '(': "Complex tape files (*.tzx)" gives "Complex tape
      // files " with its trailing space. A description without '(' is kept whole. Two extensions
      // give "A/B" in capitals.
      all[static_cast<size_t>(id)] = {description.substr(0, description.find('(')), JoinText(extensions, '/')};
    }
    return all;
  }();
  // Ids outside the table use row 0.
  const TTypeTexts& type = texts[static_cast<size_t>(typeId >= 0 && typeId < kFileTypeCount ? typeId : 0)];
  // The type line, and the file-info line after it, each start a new entry.
  AddInfo(commonfiletypeinfo, {TValue::Lasting(type.name)}, false);
  if (!withFileInfo) return;
  AddInfo(commonfileinfo, {TValue::Lasting(type.extensions), crcText, fileSize}, false);
}

void TSpectrumFile::AddFileTypeAndVersion(int typeId, const std::string& crcText, const std::string& versionText,
                                          int64_t fileSize) {
  AddFileTypeInfo(typeId, crcText, true, fileSize);
  AddInfo(commonversioninfo, {versionText}, false);
}

void TSpectrumFile::AddRegisters(bool sameEntry, int a, int f, int bc, int de, int hl, int a2, int f2, int bc2,
                                 int de2, int hl2, int i, int r, int ix, int iy, int sp, int pc, int im, int iff1,
                                 int iff2) {
  // Only the first register line may start a new entry; the rest always join it. A negative im,
  // iff1 or iff2 leaves its line out.
  AddInfo(reg1info, {a, f, bc, de, hl}, sameEntry);
  AddInfo(reg2info, {a2, f2, bc2, de2, hl2}, true);
  AddInfo(reg3info, {i, r, ix, iy, sp}, true);
  AddInfo(pcinfo, {pc}, true);
  if (im >= 0) AddInfo(iminfo, {im}, true);
  if (iff1 >= 0) AddInfo(iff1info, {iff1}, true);
  if (iff2 >= 0) AddInfo(iff2info, {iff2}, true);
}

void TSpectrumFile::AddDiskGeometry(int sides, int tracksPerSide, int sectorsPerTrack, int sectorSize,
                                    bool sameEntry) {
  AddInfo(commondisksidesinfo, {sides}, sameEntry);
  AddInfo(commondisktracksinfo, {tracksPerSide}, true);
  AddInfo(commondisksectorinfo, {sectorsPerTrack, sectorSize}, true);
}

void TSpectrumFile::AddDiskFormatInfo(const std::string& formatName, int sides, int tracksPerSide,
                                      int sectorsPerTrack, int sectorSize, int blockSize, int maxBlocks,
                                      int reservedSize, int reservedTracks, int fatSize, int maxFatEntries,
                                      const std::string& dskTypeText) {
  // The DSK type line comes only when its text is given; like the disk-type line, it starts a new
  // entry.
  if (!dskTypeText.empty()) AddInfo(commonfiletypeinfo, {dskTypeText}, false);
  AddInfo(commondisktypeinfo, {formatName}, false);
  AddDiskGeometry(sides, tracksPerSide, sectorsPerTrack, sectorSize, true);
  AddInfo(commondiskblocksinfo, {blockSize, maxBlocks}, true);
  AddInfo(commondiskreservedinfo, {reservedSize, reservedTracks}, true);
  AddInfo(commondiskfatinfo, {fatSize, maxFatEntries}, true);
}

void TSpectrumFile::AddRamPage(int page, TDataPtr data) {
  // A page is 16384 bytes with no pause, in an entry of its own.
  AddDataBlock(RamPageKind(page), std::move(data), 16384, -1, false);
}

bool TSpectrumFile::AddRamPageFromStream(TStream& stream, int page) {
  // Nothing is added when the stream cannot supply the whole page.
  TDataPtr data = stream.ReadBuffer(16384);
  if (!data) return false;
  AddRamPage(page, std::move(data));
  return true;
}

bool TSpectrumFile::FindRamPage(int page, int& index) const {
  index = -1;
  const int kind = RamPageKind(page);
  // A page without a block kind cannot be found.
  if (kind == noblock) return false;
  // The first block of the page's kind.
  for (int i = 0; i < BlockCount(); ++i)
    if (BlockKind(i) == kind) {
      index = i;
      return true;
    }
  return false;
}

void TSpectrumFile::SetRamPageNumber(int oldPage, int newPage) {
  // New page numbers outside 0..63 are ignored.
  if (newPage < 0 || newPage > 63) return;
  int index;
  if (!FindRamPage(oldPage, index)) return;
  const int kind = RamPageKind(newPage);
  SetBlockKind(index, kind);
  // The title names the page, so it follows the new number.
  SetBlockTitle(index, FormatValues(KindFormatText(kind), {}));
}

// --- view helpers

void TSpectrumFile::SelectBlock(int i) {
  if (!listView_) return;
  const int count = listView_->ItemCount();
  if (count <= 0) return;
  // The index is clamped to the view's item count, not the file's.
  i = std::clamp(i, 0, count - 1);
  listView_->SetSelection(i, i);
  listView_->SetFocused(i);
  listView_->ScrollIntoView(i);
}

void TSpectrumFile::SelectBlockRange(int first, int last) {
  if (!listView_) return;
  const int count = listView_->ItemCount();
  if (count <= 0) return;
  first = std::clamp(first, 0, count - 1);
  // last is clamped to at least first.
  last = std::clamp(last, first, count - 1);
  std::vector<bool> wasSelected(static_cast<size_t>(last - first + 1));
  // The earlier selection is remembered so that only rows that become newly selected are scrolled
  // into view.
  for (int i = first; i <= last; ++i) wasSelected[static_cast<size_t>(i - first)] = listView_->IsSelected(i);
  listView_->SetSelection(first, last);
  listView_->SetFocused(first);
  for (int i = first; i <= last; ++i)
    if (!wasSelected[static_cast<size_t>(i - first)]) listView_->ScrollIntoView(i);
}

}  // namespace kv
