// The model behind the file list of the main window: one text row per listed
// object, the folder objects beside them, a state byte per row, the eighteen columns,
// the filter, sorting and the incremental search. It is a plain class: the window's
// views only show it, and the tests drive it without one.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/EntryText.h"
#include "platform/Shell.h"

namespace kv {

enum TItemKind : uint8_t {
  ik_shellobject = 0,
  ik_file = 1,
  ik_folder = 2,
  ik_drive = 3,
  ik_specialfolder = 4,
  ik_archive = 5,
  ik_archivedir = 6,
  ik_archiveentry = 7,
};

constexpr int kColumnCount = 18;
constexpr QChar kFieldSeparator = QLatin1Char('\t');
constexpr QChar kDisplaySeparator = QChar(3);  // file-system name | text shown
constexpr QChar kArchiveMark = QChar(1);       // data taken from inside an archive

enum TColumnAlign { caLeft, caRight, caCenter };
struct TColumnInfo {
  const char* Title;
  TColumnAlign Align;
  int Width;  // 0: the list's default width
};
// Column 0..17.
const TColumnInfo& ColumnInfo(int column);


// Detection states of the per-row state byte.
enum TDetectionState : uint8_t { dsNoGame = 0, dsGameFound = 1, dsNotExaminable = 2, dsNotExamined = 3 };

// A file name may hold a TAB or a line break, which would split a row and the stored
// lines made of rows. The first field of a row holds them as private-use characters
// (U+F009, U+F00A, U+F00D); RowName makes that field from a name, and RowField,
// NamePart and DisplayPart give the name back as it is.
QString RowName(QString name);

// Field n (1-based) of a row; its part before / after the code-3 character.
QString RowField(const QString& row, int n);
QString NamePart(const QString& row, int n);
QString DisplayPart(const QString& row, int n);
// Replaces field n of a row, adding empty fields as needed.
void SetRowField(QString& row, int n, const QString& value);

// True when a file name's extension is in the ";"-separated filter ("*.tzx;*.tap"),
// compared without regard to case; a part "*.*" matches every file.
bool FilterMatches(const QString& name, const QString& filter);

struct TFolderItem {
  QByteArray IdList;  // the object's place bytes
  uint32_t ShellAttributes = 0;
  TItemKind Kind = ik_shellobject;
  int64_t ModifiedMs = -1;  // for sorting by date; -1 when unknown
};

// What the list asks of the window around it. Every method has a harmless default,
// so that the tests can run the list alone.
class IFileListHost {
 public:
  virtual ~IFileListHost() = default;
  virtual void RowCountChanged(int /*count*/) {}
  // The focused row has one owner: the view on screen, where the user moves it. The
  // list asks for it and sets it through these two; alone, the list keeps it here.
  virtual int FocusedRow() const { return focused_; }
  virtual void FocusChanged(int row) { focused_ = row; }
  // False while the list cannot take the focus (its page is not shown).
  virtual bool CanFocus() const { return true; }
  virtual void SortIndicatorChanged(int /*column*/, int /*direction*/) {}
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
  // Examines every row before a sort on the examined columns; false when cancelled.
  // Examines every row before a sort by a column that needs it; then(complete), at once
  // or when the rows are done (false when stopped).
  virtual void ScanAllItems(std::function<void(bool complete)> then) { then(true); }
  // The per-row item cache: its size, rebuilding it for a new row count, keeping it
  // in step when rows are exchanged, and the thumbnail checksum of a row as 8 hex digits.
  virtual int CacheCount() const { return -1; }
  virtual void RebuildCache(int /*count*/) {}
  virtual void SwapCache(int /*a*/, int /*b*/) {}
  virtual QString ThumbnailKey(int /*row*/) const { return {}; }

 private:
  int focused_ = -1;
};

class TFileList {
 public:
  explicit TFileList(const TShell& shell = Shell());
  void SetHost(IFileListHost* host) { host_ = host ? host : &defaultHost_; }

  // --- state
  TShellPlace CurrentPlace;
  QString CurrentArchive;  // empty in folder mode
  std::vector<QString> Rows;
  std::vector<QString> ArchiveRows;
  std::vector<TFolderItem> FolderItems;
  std::vector<uint8_t> ItemStates;
  int SortColumn = 0;      // 0-based; -1 sorts by thumbnail
  int SortDirection = 1;   // 1 ascending, 2 descending
  bool ThumbnailMode = false;
  QString LoadedFile;
  int SelectionAnchor = -1;
  int LastFilterIndex = -1;
  QString FilterText;       // the mask of the chosen filter entry
  bool AllFilesButton = false;
  bool AllowCompressedFolders = true;
  int UpdateCount = 0;     // while above 0, rows are not filled

  // The focused row (-1 when none), as the host's view has it.
  int FocusedRow() const { return host_->FocusedRow(); }

  bool ArchiveMode() const { return !CurrentArchive.isEmpty(); }
  const std::vector<QString>& RowTable() const { return ArchiveMode() ? ArchiveRows : Rows; }
  std::vector<QString>& RowTable() { return ArchiveMode() ? ArchiveRows : Rows; }
  int RowCount() const { return static_cast<int>(RowTable().size()); }
  // "*.*" while the all-files button is down, else the chosen filter's mask.
  QString CurrentFilter() const { return AllFilesButton ? QStringLiteral("*.*") : FilterText; }

  // Lists CurrentPlace into FolderItems and Rows, sorted by the current column.
  // False when the place cannot be read (the list is then empty).
  bool ListCurrentFolder();
  // Shows the entry rows of the archive open as CurrentArchive, sorted by the current
  // column, as a listing does; the first row is focused.
  void ShowArchiveRows(std::vector<QString> rows);

  // Sets the row count: states back to "not examined", marks cleared; then focuses a
  // row by index or by caption. False when the asked row could not be focused (the
  // first row is focused instead, none when the list is empty).
  bool SetItemCount(int focusIndex);
  bool SetItemCountAndSelect(const QString& name);
  bool FocusRowByName(const QString& name);

  TItemKind Kind(int row) const;
  // The caption of a row (the text shown in the first column).
  QString Caption(int row) const;
  // Display text of a 0-based column; empty when there is none.
  QString RowText(int row, int column) const;
  // True for an archive's row that carries its first entry (examined for its game);
  // that entry's text of a column (its name, size, type, date, attributes, CRC32).
  bool CarriesFirstEntry(int row) const;
  QString EntryText(int row, int column) const;
  uint8_t DetectionState(int row) const;
  void SetDetectionState(int row, uint8_t state);
  bool Marked(int row) const;
  void SetMarked(int row, bool marked);
  // The selection the program keeps (the mark bit of every row): every row marked or
  // unmarked, and unless state is -1 its detection state set too.
  void SetProgramSelection(bool mark, int state = -1);
  // Marks the rows from a to b (either order), unmarks all others.
  void SelectRange(int a, int b);
  // The marked rows; with none marked and countFocused, 1 when a row is focused.
  int SelectedCount(bool countFocused) const;

  // Incremental search: the first row from start (and, with wrap, from the top up to
  // start) whose caption begins with text, ignoring case; -1 when none does.
  int Find(const QString& text, int start, bool wrap) const;

  // Orders the rows by SortColumn and SortDirection. False when nothing was sorted
  // because the rows could not all be examined.
  bool SortList(bool userRequest);
  // The sort itself, the rows examined.
  bool SortRows(bool userRequest);
  // A click on a column header: toggles the direction on the sorted column, else
  // sorts by the new column ascending.
  void ColumnClick(int column);
  // Sorting by thumbnails (direction 1 or 2); nothing when already sorted that way.
  void SortByThumbnails(int direction);

 private:
  struct SortKey {
    QString text;
    int64_t number = 0;
  };
  SortKey KeyOf(int row) const;
  bool Less(const SortKey& a, const SortKey& b) const;
  void Exchange(std::vector<SortKey>& keys, int a, int b);
  void QuickSort(std::vector<SortKey>& keys, int lo, int hi);
  int FocusFirst();
  void FinishListing();

  const TShell& shell_;
  IFileListHost defaultHost_;
  IFileListHost* host_ = &defaultHost_;
};

// The name-sort prefix of an item kind: shell objects, folders, drives, archives, files.
QChar NameSortPrefix(TItemKind kind);

// A row's modified text as the list shows it, and back (-1 when it does not convert):
// the locale's short date and short time, for files and archive entries alike.
QString FormatModified(const QDateTime& time);
// The locale's long time format (with seconds) without its time zone: how archive
// entries show their times.
QString LongTimeFormat(const QLocale& locale);
int64_t ParseModified(const QString& text);

}  // namespace kv
