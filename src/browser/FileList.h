// The model behind the file list of the main window: one typed item per listed object
// (its facts, what examining it found, its detection state and its thumbnail), the
// eighteen columns, the filter, sorting, the marks and the incremental search. It is a
// Qt item model without widgets: the window's views show it and share its selection,
// and the tests drive it without a window.
//
// The tab-separated row text of a listed object exists only where text is exchanged
// (the folder's information file, the export, the messages to sibling programs):
// FormatRowText and ParseRowText turn one into the other.
#pragma once

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "browser/ItemCache.h"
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

// The eighteen columns, in their order on screen and in the row text.
enum TColumn : int {
  colFileName,
  colSize,
  colType,
  colModified,
  colAttributes,
  colCrc32,
  colSource,
  colName,
  colPublisher,
  colReReleaseName,
  colReReleasePublisher,
  colGenre,
  colYear,
  colLoader,
  colModel,
  colAuthors,
  colJoysticks,
  colLanguage,
  kColumnCount
};
// The columns about the game: the knowledge database's fields, in this order.
constexpr int kFirstGameColumn = colSource;
constexpr int kGameFieldCount = kColumnCount - kFirstGameColumn;

constexpr QChar kFieldSeparator = QLatin1Char('\t');
constexpr QChar kDisplaySeparator = QChar(3);  // own text | text shown
constexpr QChar kArchiveMark = QChar(1);       // data taken from inside an archive

enum TColumnAlign { caLeft, caRight, caCenter };
struct TColumnInfo {
  const char* Title;
  TColumnAlign Align;
  int Width;  // 0: the list's default width
};
const TColumnInfo& ColumnInfo(int column);

// Detection states of a row.
enum TDetectionState : uint8_t { dsNoGame = 0, dsGameFound = 1, dsNotExaminable = 2, dsNotExamined = 3 };

// The first entry of an archive that a folder's row shows (the first the filter lets
// through, examined for its game): its texts as the archive lists them. Its attributes
// end with kArchiveMark.
struct TEntryFacts {
  QString Name, Size, Type, Modified, Attributes, Crc;
};

// One listed object.
struct TListItem {
  quint64 Id = 0;  // the item's identity while it is listed (results of work find it by this)
  TItemKind Kind = ik_shellobject;
  QString Name;     // the file-system name; in an archive the entry's path
  QString Display;  // the caption when it is not the name (shell objects); else empty
  int64_t Size = -1;  // -1: no size shown
  QString Type, Modified, Attributes;
  int64_t ModifiedMs = -1;  // the time the folder reported, for sorting; -1 when unknown
  QByteArray IdList;        // the object's place bytes (folder rows)
  uint32_t ShellAttributes = 0;
  // What examining the object found. A file's CRC32 comes with its examination; an
  // archive entry's from the archive's directory, its game fields with the examination
  // (then present also when nothing was found).
  bool HasCrc = false;
  QString Crc;
  bool HasGame = false;
  QStringList Game;  // the game fields from Source on, as found (may be fewer than twelve)
  std::optional<TEntryFacts> Entry;
  uint8_t Detection = dsNotExamined;
  TCacheItem Cache;  // thumbnail and archive-examination state

  // The object carries the fields of an examination (restored or found).
  bool Examined() const { return Kind == ik_archiveentry || Kind == ik_archivedir ? HasGame : HasCrc || Entry.has_value(); }
  // Found when the first game field is filled, else no game; "not examined" without fields.
  uint8_t StateFromFields() const;
  // Back to "not examined": the examination's fields go (an entry keeps its CRC32).
  void ForgetExamination();
};

// A file name may hold a TAB or a line break, which would split a row text and the
// stored lines made of them. The first field of a row text holds them as private-use
// characters (U+F009, U+F00A, U+F00D); RowName makes that field from a name,
// ParseRowText gives the name back as it is.
QString RowName(QString name);

// The row text of an item, and an item's texts from a row text (the listing's facts
// that no text carries, Kind, IdList, ShellAttributes and ModifiedMs, stay as item has
// them). An archive's row that carries its first entry holds the entry's texts after a
// code 3 in its first six fields.
QString FormatRowText(const TListItem& item);
void ParseRowText(const QString& text, TListItem& item);
// Field n (1-based) of a row text, as it stands (the first with its name given back).
QString RowTextField(const QString& text, int n);

// True when a file name's extension is in the ";"-separated filter ("*.tzx;*.tap"),
// compared without regard to case; a part "*.*" matches every file.
bool FilterMatches(const QString& name, const QString& filter);

// What the list asks of the window around it. Every method has a harmless default,
// so that the tests can run the list alone.
class IFileListHost {
 public:
  virtual ~IFileListHost() = default;
  // False while the list cannot take the focus (its page is not shown).
  virtual bool CanFocus() const { return true; }
  virtual void BeginBusy() {}
  virtual void EndBusy() {}
  // Examines every row before a sort by a column that needs it; then(complete), at once
  // or when the rows are done (false when stopped).
  virtual void ScanAllItems(std::function<void(bool complete)> then) { then(true); }
};

// What the list shows beside the texts: the icon of a row (the views give it).
class IRowDecoration {
 public:
  virtual ~IRowDecoration() = default;
  virtual QVariant Decoration(const TListItem& item, int row) const = 0;
};

class TFileList : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Data roles beside Qt's: the item's kind, detection state and identity.
  enum TRole { KindRole = Qt::UserRole + 1, DetectionRole, ItemIdRole };

  explicit TFileList(const TShell& shell = Shell(), QObject* parent = nullptr);
  void SetHost(IFileListHost* host) { host_ = host ? host : &defaultHost_; }
  void SetDecoration(const IRowDecoration* decoration) { decoration_ = decoration; }
  const IRowDecoration* Decoration() const { return decoration_; }

  // --- state
  TShellPlace CurrentPlace;
  QString CurrentArchive;  // empty in folder mode
  int SortColumn = 0;      // 0-based; -1 sorts by thumbnail
  int SortDirection = 1;   // 1 ascending, 2 descending
  bool ThumbnailMode = false;
  QString LoadedFile;
  int LastFilterIndex = -1;
  QString FilterText;       // the mask of the chosen filter entry
  bool AllFilesButton = false;
  bool AllowCompressedFolders = true;
  int UpdateCount = 0;     // while above 0, rows are not shown

  bool ArchiveMode() const { return !CurrentArchive.isEmpty(); }
  int RowCount() const { return static_cast<int>(items_.size()); }
  const TListItem& Item(int row) const { return items_[static_cast<size_t>(row)]; }
  TListItem& Item(int row) { return items_[static_cast<size_t>(row)]; }
  bool ValidRow(int row) const { return row >= 0 && row < RowCount(); }
  const std::vector<TListItem>& Items() const { return items_; }
  // The row holding the item with this identity (the hint first), or -1.
  int RowOfItem(quint64 id, int hint = -1) const;
  // "*.*" while the all-files button is down, else the chosen filter's mask.
  QString CurrentFilter() const { return AllFilesButton ? QStringLiteral("*.*") : FilterText; }

  // Lists CurrentPlace, sorted by the current column. False when the place cannot be
  // read (the list is then empty).
  bool ListCurrentFolder();
  // Shows the entries of the archive open as CurrentArchive (their row texts as the
  // archive lists them), sorted by the current column; the first row is focused.
  void ShowArchiveRows(const QStringList& rows);
  // Replaces the rows with these, in this order (tools and tests that list without the
  // shell); the first row is focused.
  void SetItems(std::vector<TListItem> items);

  // Shows the rows afresh: states back to "not examined", marks cleared; then focuses
  // a row by index or by caption. False when the asked row could not be focused (the
  // first row is focused instead, none when the list is empty).
  bool SetItemCount(int focusIndex);
  bool SetItemCountAndSelect(const QString& name);
  bool FocusRowByName(const QString& name);

  // --- the focused row and the marks: the list's selection model, which the views share.
  // Its current index is the focused row, its selected rows are the marks.
  QItemSelectionModel* Selection() { return &selection_; }
  int FocusedRow() const;
  // Focuses a row (-1: none) without changing the marks.
  void SetFocusedRow(int row);

  TItemKind Kind(int row) const { return ValidRow(row) ? Item(row).Kind : ik_shellobject; }
  // The caption of a row (the text shown in the first column).
  QString Caption(int row) const { return RowText(row, colFileName); }
  // The name of the row's object in its folder or archive.
  QString Name(int row) const { return ValidRow(row) ? Item(row).Name : QString(); }
  // The full path of a row: folder path + name, or in archive mode archive path + "/" + entry.
  QString FullPath(int row) const;
  // Display text of a 0-based column; empty when there is none.
  QString RowText(int row, int column) const;
  // The row text of a row (for the information file, the export and sibling programs).
  QString RowTextOf(int row) const { return ValidRow(row) ? FormatRowText(Item(row)) : QString(); }
  // True for an archive's row that carries its first entry (examined for its game);
  // that entry's text of a column (its name, size, type, date, attributes, CRC32, game).
  bool CarriesFirstEntry(int row) const { return !ArchiveMode() && ValidRow(row) && Item(row).Entry.has_value(); }
  QString EntryText(int row, int column) const;
  uint8_t DetectionState(int row) const { return ValidRow(row) ? Item(row).Detection : uint8_t{dsNotExamined}; }
  void SetDetectionState(int row, uint8_t state);
  // True when the row's caption may be edited in place (its name in the folder).
  bool CanRenameInPlace(int row) const;
  bool Marked(int row) const;
  void SetMarked(int row, bool marked);
  // Every row marked or unmarked, and unless state is -1 its detection state set too.
  void SetProgramSelection(bool mark, int state = -1);
  // Marks exactly the rows for which marked says so.
  void MarkRows(const std::function<bool(int row)>& marked);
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

  // One row changed (examined, a thumbnail arrived); -1: any row.
  void RowChanged(int row);

  // --- the item model
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // An edited caption is handed on by RenameRequested (the list itself does not change).
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Typing in a view searches the captions: a prefix, ignoring case, from the start
  // row and, when asked, round to the top again.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override;
  // Dragging rows out: their files as URLs (the marked rows, or the dragged one).
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 signals:
  // The rows were replaced by a new listing: work for the old ones is not wanted.
  void RowsReplaced();
  // The header's arrow: column -1 or direction 0 takes it away.
  void SortIndicatorChanged(int column, int direction);
  // The marks changed.
  void MarksChanged();
  void RenameRequested(int row, const QString& newName);
  void FilesDropped(const QStringList& paths, int row, Qt::DropAction action);

 private:
  struct SortKey {
    QString text;
    int64_t number = 0;
  };
  SortKey KeyOf(int row) const;
  bool Less(const SortKey& a, const SortKey& b) const;
  int FocusFirst();
  void FinishListing();
  void Replace(std::vector<TListItem> items);
  quint64 NewId() { return ++lastId_; }

  const TShell& shell_;
  IFileListHost defaultHost_;
  IFileListHost* host_ = &defaultHost_;
  const IRowDecoration* decoration_ = nullptr;
  std::vector<TListItem> items_;
  quint64 lastId_ = 0;
  QItemSelectionModel selection_;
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
