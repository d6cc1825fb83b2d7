// The file object: every supported file is loaded into one TSpectrumFile, an
// ordered list of typed blocks (headers, data, registers, pages, catalogues,
// pictures, property lines). Everything else in the program works on this list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/BlockFormat.h"
#include "model/BlockKinds.h"
#include "model/Bytes.h"

namespace kv {

// The lengths of blocks shown as screens when nothing else is set (the window's
// option starts with them): 48K memory images, and screens a byte short or long.
constexpr const char* kDefaultPictureLengths = "49152; 6911; 6913";

// A view kept in step with the block list (the list view of a file's blocks).
// The view's item count follows BlockCount; the icon index of an item is its kind.
class IBlockListView {
 public:
  virtual ~IBlockListView() = default;
  virtual void BeginBatchUpdate() = 0;
  // Ends the outermost batch update and repaints.
  virtual void EndBatchUpdate() = 0;
  virtual void SetItemCount(int count) = 0;
  virtual int ItemCount() const = 0;
  virtual bool IsSelected(int index) const = 0;
  // Selects exactly the items first..last (none when first is negative).
  virtual void SetSelection(int first, int last) = 0;
  virtual void SetFocused(int index) = 0;
  virtual void ScrollIntoView(int index) = 0;
};

// Progress of a long load (a progress bar): maximum and position.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void SetMax(int64_t max) = 0;
  virtual void SetPosition(int64_t position) = 0;
};

// Base of the disk image objects that the disk readers attach to a file object.
class TDiskImageObject {
 public:
  virtual ~TDiskImageObject() = default;
};

// What a new block's record is made of. The record text (the values formatted by
// the kind's format, the numbers in decimal) is made from it when it is first asked
// for: most loads (a scan, an identification, a thumbnail, a command-line listing of a
// few fields) read few records' texts, and kind, entry, length and pause are
// answered from the parts themselves.
struct TRecordParts {
  int kind = 0;
  int entry = 0;
  TValues values;
  int64_t length = -1;  // none when negative
  int pause = -1;       // none when negative
  bool hasCrc = false;
  uint32_t crc = 0;
};

// The record text of parts: ten NUL-separated fields.
std::string RecordOfParts(const TRecordParts& parts);

// The block records: each item is a record (ten NUL-separated fields, or the parts it
// is made of until first read) with its data buffer (or none). Deleting or clearing
// items releases their buffers. Reading a record's text makes it from its parts: a
// list is read by one thread at a time.
class TSpectrumBlockList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int i) const;
  void SetStrings(int i, std::string record) {
    Item& item = items_[static_cast<size_t>(i)];
    item.record = std::move(record);
    item.parts.reset();
  }
  // The parts of a record whose text has not been made yet, else null.
  const TRecordParts* Parts(int i) const {
    const auto& parts = items_[static_cast<size_t>(i)].parts;
    return parts ? &*parts : nullptr;
  }
  TDataBuffer* Objects(int i) const { return items_[static_cast<size_t>(i)].data.get(); }
  void SetObject(int i, TDataPtr data) { items_[static_cast<size_t>(i)].data = std::move(data); }
  TDataPtr TakeObject(int i) { return std::move(items_[static_cast<size_t>(i)].data); }
  int Add(std::string record, TDataPtr data);
  void Insert(int i, std::string record, TDataPtr data);
  // Adds (inserts before item i) an item whose record is made from parts when first
  // read; returns the parts, empty, for the caller to fill in place.
  TRecordParts& AddParts(TDataPtr data);
  TRecordParts& InsertParts(int i, TDataPtr data);
  void Delete(int i);
  void Clear() { items_.clear(); }

  struct Item {
    // Each member starts itself: no zeroing of the whole item first (items are added
    // by the thousand).
    Item() {}
    Item(std::string text, TDataPtr bytes) : record(std::move(text)), data(std::move(bytes)) {}
    mutable std::string record;
    TDataPtr data;
    mutable std::optional<TRecordParts> parts;
  };
  // Inserts items before index i (appends when i is the count).
  void InsertMany(int i, std::vector<Item> items);

 private:
  std::vector<Item> items_;
};

// The ten fields of a block record, numbered from 1.
enum TRecordField : int {
  rfKind = 1,
  rfEntryNumber,
  rfTitle,
  rfDetails,
  rfLength,
  rfAddress,
  rfPictureOffset,
  rfPictureSize,
  rfCRC,
  rfPause,
};
constexpr int kRecordFieldCount = 10;

// Options of loading a file: the progress bar, messages, the readers' two options
// and the list that readers with archive information fill.
struct TLoadOptions {
  IProgress* Progress = nullptr;
  bool ShowErrors = false;
  bool ReaderOption1 = true;
  bool ReaderOption2 = false;
  std::vector<std::string>* InfoList = nullptr;
  // The tape and snapshot readers leave out the lines that only describe the signal
  // (pulses, pilot tones, the payload blocks of SZX): what the window shows.
  bool SkipInfoBlocks = false;
};

class TSpectrumFile {
 public:
  TSpectrumFile();
  ~TSpectrumFile();
  TSpectrumFile(const TSpectrumFile&) = delete;
  TSpectrumFile& operator=(const TSpectrumFile&) = delete;

  // --- life cycle and notification
  std::function<void(TSpectrumFile&)> OnModified;
  // Called with a reader's message when it runs with ShowErrors (a message box in the window).
  std::function<void(const std::string&)> OnShowMessage;
  // Called with a reader's question (Yes, No, Cancel); true only for Yes.
  std::function<bool(const std::string&)> OnAskQuestion;
  // A reader's question to the user; No when nobody can answer.
  bool AskQuestion(const std::string& question) { return OnAskQuestion ? OnAskQuestion(question) : false; }

  IBlockListView* ListView() const { return listView_; }
  void SetListView(IBlockListView* view);
  // The view is going away: forget it if it is ours.
  void ViewRemoved(IBlockListView* view);

  // The block records, read only: changes go through the file object so that it can
  // keep its view and its entry look-ups up to date.
  const TSpectrumBlockList& Blocks() const { return blocks_; }
  TDiskImageObject* DiskImage() const { return diskImage_.get(); }
  // Replaces (and releases) the disk image owned by the file object.
  void SetDiskImage(std::unique_ptr<TDiskImageObject> image);

  bool Modified() const { return modified_; }
  int UpdateCount() const { return updateCount_; }
  void Clear();
  void BeginUpdate();
  void EndUpdate();
  void SetModified(bool value);

  // Brackets a change with BeginUpdate/EndUpdate, also when the change throws.
  class UpdateScope {
   public:
    explicit UpdateScope(TSpectrumFile& file) : file_(file) { file_.BeginUpdate(); }
    ~UpdateScope() { file_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    TSpectrumFile& file_;
  };

  // The error number and message of the last reader that failed while the file was
  // loaded (0 and empty when none did).
  int LastReaderError() const { return readerError_; }
  const std::string& LastReaderMessage() const { return readerMessage_; }
  // Readers report their errors here; the message is shown when show is set.
  void ReportReaderError(int code, const std::string& message, bool show);
  void ResetReaderError() { readerError_ = 0; readerMessage_.clear(); }

  // --- queries (a "not set" value for an index outside the list)
  int BlockCount() const { return blocks_.Count(); }
  std::string BlockRecord(int i) const;
  std::string BlockField(int i, int field) const;
  int BlockKind(int i) const;
  int BlockEntry(int i) const;
  std::string BlockTitle(int i) const { return BlockField(i, rfTitle); }
  std::string BlockDetails(int i) const { return BlockField(i, rfDetails); }
  std::string BlockCRC(int i) const { return BlockField(i, rfCRC); }
  int BlockLength(int i) const;
  int BlockAddress(int i, bool inherit) const;
  int BlockPictureOffset(int i) const;
  int BlockPictureSize(int i) const;
  int BlockPause(int i) const;
  TDataBuffer* BlockData(int i) const;
  // True when Title and Details match the kind's display format; kind receives
  // field 1 and values the values joined by kValueSeparator.
  bool BlockValues(int i, int& kind, std::string& values) const;
  bool BlockInfo(int i, int& kind, int& length, TDataBuffer*& data, int& pause, std::string& values,
                 int defaultLength = 0) const;
  int MaxEntry() const;
  int FindEntry(int n) const;
  bool EntryRange(int i, int& first, int& last) const;

  // --- changing records
  void SetBlockKind(int i, int kind);
  void SetBlockEntry(int i, int n);
  void SetBlockTitle(int i, std::string_view text);
  void SetBlockDetails(int i, std::string_view text);
  void SetBlockAddress(int i, int address);
  void SetEntryAddress(int n, int address);
  void SetBlockPictureOffset(int i, int offset);
  void SetBlockPictureSize(int i, int size);
  void SetBlockPause(int i, std::string_view text);
  void SetBlockData(int i, TDataPtr data);
  void RenumberEntries(int from, int delta);

  // --- adding and removing blocks; the Add forms return the new block's entry number
  // knownCrc, when given, is the CRC32 of the first length bytes of data, already
  // computed by the reader.
  int AddBlock(int kind, TValues values, TDataPtr data, int64_t length, int pause, bool sameEntry,
               const uint32_t* knownCrc = nullptr);
  int AddDataBlock(int kind, TDataPtr data, int64_t length, int pause, bool sameEntry);
  int AddInfo(int kind, TValues values, bool sameEntry);
  int AddInfo(int kind, TValues values, int pause, bool sameEntry);
  int AddInfo(int kind, bool sameEntry);
  int InsertBlock(int index, int kind, TValues values, TDataPtr data, int64_t length, int pause);
  int InsertBlock(int index, int kind, TDataPtr data, int64_t length, int pause);
  void DeleteBlock(int i);

  // --- standard property lines
  void AddFileTypeInfo(int typeId, const std::string& crcText, bool withFileInfo, int64_t fileSize);
  void AddFileTypeAndVersion(int typeId, const std::string& crcText, const std::string& versionText,
                             int64_t fileSize);
  void AddRegisters(bool sameEntry, int a, int f, int bc, int de, int hl, int a2, int f2, int bc2, int de2,
                    int hl2, int i, int r, int ix, int iy, int sp, int pc, int im, int iff1, int iff2);
  void AddDiskGeometry(int sides, int tracksPerSide, int sectorsPerTrack, int sectorSize, bool sameEntry);
  // dskTypeText ("Standard DSK" or "Extended DSK") is given by the +3 DSK reader only:
  // it then comes first as a FILE TYPE line.
  void AddDiskFormatInfo(const std::string& formatName, int sides, int tracksPerSide, int sectorsPerTrack,
                         int sectorSize, int blockSize, int maxBlocks, int reservedSize, int reservedTracks,
                         int fatSize, int maxFatEntries, const std::string& dskTypeText = {});
  void AddRamPage(int page, TDataPtr data);
  bool AddRamPageFromStream(TStream& stream, int page);
  bool FindRamPage(int page, int& index) const;
  void SetRamPageNumber(int oldPage, int newPage);

  // --- view helpers (only when a view is set)
  void SelectBlock(int i);
  void SelectBlockRange(int first, int last);

  // --- block structure (BlockStructure.cpp)
  // The header that announces block i (skipping timing lines), or 0.
  int FindHeaderOf(int i, int& headerIndex) const;
  bool SplitBlock(int i, int& count);
  int SplitAll(bool includeMeta);
  bool FindEnclosingGroup(int i, int& start, std::string& title, int& end) const;
  bool CollapseGroup(int i);
  void CopyBlockTo(TSpectrumFile& target, int srcIndex, int dstIndex) const;
  void AppendBlocksFrom(const TSpectrumFile& source, int first, int last);
  void InsertBlocksFrom(const TSpectrumFile& source, int pos, bool singleJoins, bool alignToEntry,
                        bool selectRange);
  TDataBuffer* CopyRamPage(int page, bool removePage);
  // 48K image of the pages at 4000h, 8000h and C000h.
  TDataBuffer* JoinRamPages(int p4000, int p8000, bool removePages, int pC000);
  // 64K image of the pages at 0000h, 4000h, 8000h and C000h.
  TDataBuffer* JoinRamPages(int p0000, int p4000, bool removePages, int pC000, int p8000);
  void AddPagingInfo(const int pages[4]);
  // The picture bytes of block i through its picture window; false when the block
  // has no data.
  bool BlockPictureStream(int i, TMemoryStream& stream) const;
  void MarkPictureLengths(const std::string& listText);
  bool IsPictureBlock(int i, bool useLength, const std::vector<int>& kinds) const;
  int CountPictureBlocks(bool useLength, const std::vector<int>& kinds) const;
  int FindPictureBlock(int n, bool useLength, const std::vector<int>& kinds) const;

 private:
  // The parts of a new block's record: the CRC32 of its data (of knownCrc when the
  // data is whole) is taken now, the text is made when first read.
  static void FillParts(TRecordParts& parts, int kind, int entry, TValues&& values, const TDataBuffer* data,
                        int64_t length, int pause, const uint32_t* knownCrc = nullptr);
  void InsertRecord(int index, std::string record, TDataPtr data);
  bool UnpackMetaBlock(int i, int& count);
  bool SplitRegions(int i, int address, int& count);
  bool ReplaceByParts(int i, const std::vector<std::pair<int, int>>& parts, int firstAddress, int& count);
  void EntriesChanged() { maxEntryKnown_ = false; }
  TDataPtr CopyOfData(int i) const;
  static std::vector<TSpectrumBlockList::Item> CopiesOf(const TSpectrumFile& source, int first, int last,
                                                        int firstEntry);

  int AddBlockAt(int index, int kind, TValues values, TDataPtr data, int64_t length, int pause,
                 bool sameEntry, const uint32_t* knownCrc = nullptr);
  void SetField(int i, int field, std::string_view value);
  int NumberField(int i, int field, int notSet) const;
  bool ValidIndex(int i) const { return i >= 0 && i < blocks_.Count(); }

  TSpectrumBlockList blocks_;
  IBlockListView* listView_ = nullptr;
  // MaxEntry is asked at every append; it is kept until an entry number changes.
  mutable bool maxEntryKnown_ = false;
  mutable int maxEntry_ = 0;
  // Where the last FindEntry stopped: entries grow along the list, so the next
  // look-up usually starts there.
  mutable int findEntryHint_ = 0;
  std::unique_ptr<TDiskImageObject> diskImage_;
  bool modified_ = false;
  int updateCount_ = 0;
  int readerError_ = 0;
  std::string readerMessage_;
};

// Splits a values text (joined by kValueSeparator) into its values.
std::vector<std::string> SplitValues(std::string_view values);

// The four banks seen at 0000h, 4000h, 8000h and C000h (-1 = ROM) for a paging model
// of the snapshot readers and the last values written to ports 7FFDh and 1FFDh;
// false for models without paging information (8-127; only the low 7 bits count).
bool PagingFromModel(int model, int port7ffd, int port1ffd, int pages[4]);

// The bytes a block shows as a picture: PictureOffset bytes skipped (or, when
// negative, that many zero bytes put in front), then cut or zero-padded to
// PictureSize when it is set (not negative).
void BuildPictureStream(const uint8_t* data, int length, int pictureOffset, TMemoryStream& stream, int pictureSize);

}  // namespace kv
