/*
 * Holds the items listed from a folder or an open archive as a Qt table model, and turns each item
 * into its tab-separated row text and back. Every listing comes in through ListCurrentFolder,
 * ShowArchiveRows or SetItems. Each passes through Replace, which gives every item a fresh Id, and
 * then through FinishListing or SetItemCount, which sort the rows, reset the detection states and
 * set the focus. The focused row and the marks live only in selection_, which the views share, so
 * all focus and mark methods act on it. A sort builds one key per row, orders row indexes with
 * QuickSortRows, then moves the items; columns from CRC32 on first wait for the host to scan every
 * row.
 */
#include "browser/FileList.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>

#include "model/CRC32.h"
#include "model/FileTypes.h"

namespace kv {
namespace {

// Indexed by TColumn, so the entries must stay in the enum's order; ColumnInfo and headerData read
// titles and alignments from here.
constexpr TColumnInfo kColumns[kColumnCount] = {
    {"File Name", caLeft, 175},        {"Size", caRight, 75},       {"Type", caLeft, 120},
    {"Modified", caLeft, 100},         {"Attributes", caCenter, 75}, {"CRC32", caCenter, 80},
    {"Source", caLeft, 75},            {"Name", caLeft, 200},        {"Publisher", caLeft, 200},
    {"Re-Release Name", caLeft, 200},  {"Re-Release Publisher", caLeft, 200},
    {"Genre", caLeft, 150},            {"Year", caRight, 0},         {"Loader", caLeft, 100},
    {"Model", caLeft, 100},            {"Author(s)", caLeft, 200},   {"Joysticks", caLeft, 100},
    {"Language", caLeft, 100},
};

// Bridges the QString path to the std::string check on the file's extension.
bool IsArchivePath(const QString& path) { return IsArchiveExtension(path.toStdString()); }

}  // namespace

// Out-of-range columns are clamped rather than rejected: 25 gives the Language entry and -3 gives
// File Name.
const TColumnInfo& ColumnInfo(int column) { return kColumns[std::clamp(column, 0, kColumnCount - 1)]; }

// The character is put in front of the case-folded name when sorting by name, so kinds group
// before names compare: folder "b" keys as "2b" and sorts ahead of file "a", keyed "5a".
QChar NameSortPrefix(TItemKind kind) {
  switch (kind) {
    case ik_shellobject:
    case ik_specialfolder: return QLatin1Char('1');
    case ik_folder: return QLatin1Char('2');
    case ik_drive: return QLatin1Char('3');
    case ik_archive: return QLatin1Char('4');
    default: return QLatin1Char('5');
  }
}

namespace {
// Pairs each character that would break a row text with the private-use character that stands for
// it in the first field; RowName maps real to held and NameFromRow maps back.
constexpr struct {
  QChar real, held;
} kHeldInName[] = {{QLatin1Char('\t'), QChar(0xF009)}, {QLatin1Char('\n'), QChar(0xF00A)}, {QLatin1Char('\r'), QChar(0xF00D)}};
}  // namespace

QString RowName(QString name) {
  for (const auto& c : kHeldInName) name.replace(c.real, c.held);
  return name;
}

namespace {

// A row text's field split at its first code 3: the own part and the part shown.
struct TSplitField {
  QString own, shown;
  bool split = false;
};
// Without a code 3 the whole field is the own part, and split stays false so callers can tell "no
// shown part" from an empty one.
TSplitField SplitField(const QString& field) {
  const qsizetype p = field.indexOf(kDisplaySeparator);
  if (p < 0) return {field, QString(), false};
  return {field.left(p), field.mid(p + 1), true};
}

QString NameFromRow(QString field) {
  for (const auto& c : kHeldInName) field.replace(c.held, c.real);
  return field;
}

}  // namespace

// Walks past n-1 tabs; with "a\t10\tZIP" and n = 2 the field starts after the first tab and ends
// at the second, giving "10". Asking beyond the last field, or for n below 1, gives an empty
// string.
QString RowTextField(const QString& text, int n) {
  if (n < 1) return {};
  int start = 0;
  for (int i = 1; i < n; ++i) {
    const int p = text.indexOf(kFieldSeparator, start);
    if (p < 0) return {};
    start = p + 1;
  }
  const int end = text.indexOf(kFieldSeparator, start);
  const QString field = text.mid(start, end < 0 ? -1 : end - start);
  return n == 1 ? NameFromRow(field) : field;
}

// Field layout: name (with the entry's name or the display after a code 3), size, type, modified,
// attributes, then CRC32 and the game fields only when present. Size is written empty for -1.
QString FormatRowText(const TListItem& item) {
  const TEntryFacts* entry = item.Entry ? &*item.Entry : nullptr;
  // Appends the matching text of the carried entry after a code 3; without an entry the own text
  // goes out unchanged.
  const auto withEntry = [entry](QString own, const QString TEntryFacts::*part) {
    if (entry) own += kDisplaySeparator + entry->*part;
    return own;
  };
  QString text = RowName(item.Name);
  if (entry) text += kDisplaySeparator + RowName(entry->Name);
  else if (!item.Display.isEmpty()) text += kDisplaySeparator + RowName(item.Display);
  text += kFieldSeparator + withEntry(item.Size >= 0 ? QString::number(item.Size) : QString(), &TEntryFacts::Size);
  text += kFieldSeparator + withEntry(item.Type, &TEntryFacts::Type);
  text += kFieldSeparator + withEntry(item.Modified, &TEntryFacts::Modified);
  text += kFieldSeparator + withEntry(item.Attributes, &TEntryFacts::Attributes);
  // The CRC32 field is also written when only the game is known, so the game fields always start
  // at the seventh field.
  if (item.HasCrc || entry || item.HasGame) text += kFieldSeparator + withEntry(item.Crc, &TEntryFacts::Crc);
  // HasGame with no game fields still writes an empty seventh field, so the text reads back with
  // HasGame set.
  if (item.HasGame) text += kFieldSeparator + item.Game.join(kFieldSeparator);
  return text;
}

// Kind must already be set: only an ik_archive item can take a carried entry back. Fields missing
// at the end read as empty strings.
void ParseRowText(const QString& text, TListItem& item) {
  const QStringList fields = text.split(kFieldSeparator);
  const auto field = [&fields](int i) { return i < fields.size() ? fields[i] : QString(); };
  // An archive's row carries its first entry when the part shown of its attributes
  // comes from inside the archive.
  const TSplitField attributes = SplitField(field(4));
  const bool carries = item.Kind == ik_archive && attributes.split && attributes.shown.contains(kArchiveMark);
  // The name field is given back its held characters before splitting, so a name containing tabs
  // or line breaks survives.
  const TSplitField name = SplitField(NameFromRow(field(0)));
  item.Name = name.own;
  item.Display.clear();
  item.Entry.reset();
  // A carried entry owns every part after a code 3; otherwise a shown part of the name becomes
  // Display and the other fields are taken whole.
  if (carries) {
    TEntryFacts entry;
    entry.Name = name.shown;
    entry.Size = SplitField(field(1)).shown;
    entry.Type = SplitField(field(2)).shown;
    entry.Modified = SplitField(field(3)).shown;
    entry.Attributes = attributes.shown;
    entry.Crc = SplitField(field(5)).shown;
    item.Entry = std::move(entry);
  } else if (name.split) {
    item.Display = name.shown;
  }
  const auto own = [&](int i) { return carries ? SplitField(field(i)).own : field(i); };
  bool sized = false;
  // A size that does not convert, such as an empty field, gives -1, meaning no size shown.
  const qlonglong size = own(1).toLongLong(&sized);
  item.Size = sized ? size : -1;
  item.Type = own(2);
  item.Modified = own(3);
  item.Attributes = own(4);
  // The field count decides the flags: 6 or more fields mean a CRC32 was recorded, 7 or more mean
  // game fields, from the seventh on.
  item.HasCrc = fields.size() >= 6;
  item.Crc = item.HasCrc ? own(5) : QString();
  item.HasGame = fields.size() >= 7;
  item.Game = item.HasGame ? fields.mid(6) : QStringList();
}

// A game counts as found only when the first game field (Source) is non-empty; an examined item
// with empty or missing fields is "no game".
uint8_t TListItem::StateFromFields() const {
  if (!Examined()) return dsNotExamined;
  return HasGame && !Game.value(0).isEmpty() ? dsGameFound : dsNoGame;
}

void TListItem::ForgetExamination() {
  // Entries and archive folders keep their CRC32, which comes from the archive's directory rather
  // than from an examination.
  if (Kind != ik_archiveentry && Kind != ik_archivedir) {
    HasCrc = false;
    Crc.clear();
  }
  HasGame = false;
  Game.clear();
  Entry.reset();
  // Resetting the archive's scan state lets the archive be examined again.
  if (Kind == ik_archive) Cache.ArchiveScanState = wsNothing;
  Detection = dsNotExamined;
}

// The extension runs from the last dot: "game.TZX" with filter "*.tzx;*.tap" builds "*.TZX", which
// equals "*.tzx" ignoring case. A name with no dot only matches a "*.*" part.
bool FilterMatches(const QString& name, const QString& filter) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = QStringLiteral("*") + (dot < 0 ? QString() : name.mid(dot));
  // The parts are compared as they stand: a blank in front of a part is part of it.
  for (const QString& part : filter.split(QLatin1Char(';'))) {
    if (part == QStringLiteral("*.*")) return true;
    if (dot >= 0 && part.compare(extension, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString FormatModified(const QDateTime& time) {
  if (!time.isValid()) return {};
  const QDateTime local = time.toLocalTime();
  return FormatDateAndTime(local.date(), local.time());
}

// Drops every 't', the time zone in Qt's format letters, then trims the blank left beside it.
QString LongTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return format.trimmed();
}

// Tries short date with short time, then short date with long time, then the date alone at the
// start of the day, then ISO text. Empty or unreadable text gives -1, which sorts before any real
// time.
int64_t ParseModified(const QString& text) {
  if (text.isEmpty()) return -1;
  const QLocale locale;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  // Folder rows carry hours and minutes; archive entries the seconds too, or only
  // the date at midnight.
  QDateTime time = locale.toDateTime(text, date + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat));
  if (!time.isValid()) time = locale.toDateTime(text, date + QLatin1Char(' ') + LongTimeFormat(locale));
  if (!time.isValid()) {
    const QDate day = locale.toDate(text, date);
    if (day.isValid()) time = day.startOfDay();
  }
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return -1;
  // A two-digit year reads as 19xx; years before 1950 belong to this century.
  if (time.date().year() < 1950 && !locale.dateFormat(QLocale::ShortFormat).contains(QStringLiteral("yyyy")))
    time = time.addYears(100);
  return time.toMSecsSinceEpoch();
}

// The selection model is built on this very model, so every change of the marks, from any view
// sharing it, is passed on as MarksChanged.
TFileList::TFileList(const TShell& shell, QObject* parent)
    : QAbstractTableModel(parent), shell_(shell), selection_(this) {
  connect(&selection_, &QItemSelectionModel::selectionChanged, this, &TFileList::MarksChanged);
}

// Ids come from a counter that is never reset, so an Id from an earlier listing never matches a
// row of the new one, and RowOfItem returns -1 for stale results.
void TFileList::Replace(std::vector<TListItem> items) {
  beginResetModel();
  items_ = std::move(items);
  for (TListItem& item : items_) item.Id = NewId();
  endResetModel();
  // Every listing starts with fresh thumbnails and no queued work.
  emit RowsReplaced();
}

// Sets the focus without sorting, so the rows keep the order given.
void TFileList::SetItems(std::vector<TListItem> items) {
  Replace(std::move(items));
  SetItemCount(0);
}

// BeginBusy and EndBusy bracket the whole listing; the items are built from whatever objects
// Enumerate filled, and ok is only passed back.
bool TFileList::ListCurrentFolder() {
  host_->BeginBusy();
  std::vector<TShellObject> objects;
  const bool ok = shell_.Enumerate(CurrentPlace, objects);
  const QString filter = CurrentFilter();
  std::vector<TListItem> items;
  items.reserve(objects.size());
  for (const TShellObject& o : objects) {
    TItemKind kind;
    QString name;
    QString display = o.displayName;
    if (!o.path.isEmpty()) {
      const QString filePart = QFileInfo(o.path).fileName();
      if (o.isFolder) {
        // A directory is a folder whatever its name (one called "x.zip" too). A
        // volume's root is a drive; in the Drives place it keeps its whole path as its
        // name, inside a folder it is reached by its own name.
        const bool root = o.isVolumeRoot || filePart.isEmpty();
        kind = root ? ik_drive : ik_folder;
        // A root shown in the Drives place, or one whose path yields no file part, is named by its
        // whole path; a volume mounted inside a folder is named by its folder entry.
        name = root && (CurrentPlace.IsDrives() || filePart.isEmpty()) ? o.path : filePart;
      } else {
        kind = IsArchivePath(o.path) ? ik_archive : ik_file;
        name = filePart;
        // The filter applies only to plain files; folders, drives and archives always pass.
        if (kind == ik_file && !FilterMatches(name, filter)) continue;
      }
      if (kind == ik_archive && !AllowCompressedFolders) continue;
    } else {
      kind = o.isSpecial ? ik_specialfolder : ik_shellobject;
    }
    // Files and archives show their own name, so a shell display name for them is dropped and
    // Display stays empty.
    if (kind == ik_file || kind == ik_archive) display = name;

    TListItem item;
    item.Kind = kind;
    item.Name = name;
    if (display != name) item.Display = display;
    item.IdList = o.path.isEmpty() ? QByteArray() : o.path.toUtf8();
    // Only the copy, move, rename, delete and link bits are kept.
    item.ShellAttributes = o.attributes & (saCanCopy | saCanMove | saCanRename | saCanDelete | saLink);
    item.ModifiedMs = o.modified.isValid() ? o.modified.toMSecsSinceEpoch() : -1;
    // Folders and drives get no size even when the shell reports one.
    const bool sized = (kind == ik_file || kind == ik_specialfolder || kind == ik_archive) && o.size >= 0;
    item.Size = sized ? o.size : -1;
    item.Type = shell_.TypeName(o);
    item.Modified = FormatModified(o.modified);
    item.Attributes = AttributeString(o);
    items.push_back(std::move(item));
  }
  Replace(std::move(items));
  FinishListing();
  host_->EndBusy();
  return ok;
}

// The kind comes from a trailing slash on the name before parsing, so ParseRowText never treats
// these rows as archives carrying an entry. The host is not marked busy here.
void TFileList::ShowArchiveRows(const QStringList& rows) {
  std::vector<TListItem> items;
  items.reserve(static_cast<size_t>(rows.size()));
  for (const QString& text : rows) {
    TListItem item;
    const QString name = RowTextField(text, 1);
    item.Kind = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) ? ik_archivedir : ik_archiveentry;
    ParseRowText(text, item);
    items.push_back(std::move(item));
  }
  Replace(std::move(items));
  FinishListing();
}

void TFileList::FinishListing() {
  // Columns that need examined rows, and the thumbnail order, are not kept for a new place.
  if (SortColumn > colAttributes || SortColumn == -1) {
    emit SortIndicatorChanged(-1, 0);
    SortColumn = colFileName;
    SortDirection = 1;
  }
  SortList(false);
  if (RowCount() < 2) SetItemCount(0);  // SortList leaves short lists as they are
}

// The hint is checked first, saving the linear scan when the row has not moved.
int TFileList::RowOfItem(quint64 id, int hint) const {
  if (ValidRow(hint) && Item(hint).Id == id) return hint;
  for (int row = 0; row < RowCount(); ++row)
    if (Item(row).Id == id) return row;
  return -1;
}

int TFileList::FocusedRow() const {
  const QModelIndex current = selection_.currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TFileList::SetFocusedRow(int row) {
  if (!ValidRow(row)) {
    selection_.clear();
    return;
  }
  // The program moves the focus only; the marks are the user's (a click or a move by
  // the keys in a view picks the row too).
  selection_.setCurrentIndex(index(row, 0), QItemSelectionModel::NoUpdate);
}

// Returns the row focused: 0, or -1 for an empty list.
int TFileList::FocusFirst() {
  const int row = RowCount() > 0 ? 0 : -1;
  SetFocusedRow(row);
  return row;
}

// Resetting the model again with unchanged items makes every view re-query all rows;
// selection_.reset() then drops the marks and the current index.
bool TFileList::SetItemCount(int focusIndex) {
  for (TListItem& item : items_) item.Detection = dsNotExamined;
  // The views ask again for every row; the marks go.
  beginResetModel();
  endResetModel();
  selection_.reset();
  // A list that cannot take the focus still has its first row focused, but the call reports false.
  if (!host_->CanFocus() || !ValidRow(focusIndex)) {
    FocusFirst();
    return false;
  }
  SetFocusedRow(focusIndex);
  return true;
}

bool TFileList::FocusRowByName(const QString& name) {
  if (!host_->CanFocus() || name.isEmpty()) {
    FocusFirst();
    return false;
  }
  // The caption compares case-insensitively, and the first matching row wins when captions repeat.
  for (int row = 0; row < RowCount(); ++row)
    if (Caption(row).compare(name, Qt::CaseInsensitive) == 0) {
      SetFocusedRow(row);
      return true;
    }
  FocusFirst();
  return false;
}

bool TFileList::SetItemCountAndSelect(const QString& name) {
  SetItemCount(-1);
  return FocusRowByName(name);
}

QString TFileList::FullPath(int row) const {
  if (!ValidRow(row)) return {};
  // Archive mode always joins with "/"; folder mode avoids a doubled slash, so folder "/" and name
  // "a" give "/a".
  if (ArchiveMode()) return CurrentArchive + QLatin1Char('/') + Item(row).Name;
  const QString folder = CurrentPlace.Path();
  return folder.endsWith(QLatin1Char('/')) ? folder + Item(row).Name : folder + QLatin1Char('/') + Item(row).Name;
}

QString TFileList::RowText(int row, int column) const {
  if (!ValidRow(row) || column < 0 || column >= kColumnCount) return {};
  const TListItem& item = Item(row);
  // An archive's row keeps its own name, size, type and date when it carries its first
  // entry: archives stay apart from each other. The entry shows in the columns that
  // are about it (attributes with their mark, CRC32, the game) and in EntryText.
  switch (column) {
    // An archive's row always shows its own name, even when Display is set.
    case colFileName: return item.Display.isEmpty() || item.Kind == ik_archive ? item.Name : item.Display;
    case colSize: return item.Size >= 0 ? QString::number(item.Size) : QString();
    case colType: return item.Type;
    case colModified: return item.Modified;
    case colAttributes: return item.Entry ? item.Entry->Attributes : item.Attributes;
    case colCrc32: return item.Entry ? item.Entry->Crc : item.Crc;
    default: {
      // Game.value gives an empty string past the fields found, so short game lists show blank
      // columns; colGenre, for example, reads Game[5].
      const QString field = item.Game.value(column - kFirstGameColumn);
      // A game field is shown as it stands; a code 3 in it (never written by the
      // program) hides its front.
      const qsizetype p = field.indexOf(kDisplaySeparator);
      return p < 0 ? field : field.mid(p + 1);
    }
  }
}

QString TFileList::EntryText(int row, int column) const {
  if (!CarriesFirstEntry(row) || column < 0 || column >= kColumnCount) return {};
  const TEntryFacts& entry = *Item(row).Entry;
  switch (column) {
    case colFileName: return entry.Name;
    case colSize: return entry.Size;
    case colType: return entry.Type;
    case colModified: return entry.Modified;
    case colAttributes: return entry.Attributes;
    case colCrc32: return entry.Crc;
    // The game columns belong to the carried entry already, so they come from RowText.
    default: return RowText(row, column);
  }
}

void TFileList::SetDetectionState(int row, uint8_t state) {
  // Keeps only the low two bits, the range of TDetectionState: 6 is stored as 2. No dataChanged is
  // sent; RowChanged does that.
  if (ValidRow(row)) Item(row).Detection = state & 0x03;
}

bool TFileList::CanRenameInPlace(int row) const {
  if (!ValidRow(row)) return false;
  const TListItem& item = Item(row);
  if (ArchiveMode()) return item.Kind == ik_archiveentry;
  // A row shown under a name other than its own cannot be renamed in place, since the edited text
  // would not be its file name.
  return (item.Kind == ik_file || item.Kind == ik_folder || item.Kind == ik_archive) &&
         (item.ShellAttributes & saCanRename) && Caption(row) == item.Name;
}

bool TFileList::Marked(int row) const { return ValidRow(row) && selection_.isRowSelected(row, QModelIndex()); }

void TFileList::SetMarked(int row, bool marked) {
  // Returning early when the state is already right avoids a selectionChanged, and with it a
  // MarksChanged, for nothing.
  if (!ValidRow(row) || Marked(row) == marked) return;
  selection_.select(index(row, 0), (marked ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                       QItemSelectionModel::Rows);
}

void TFileList::MarkRows(const std::function<bool(int row)>& marked) {
  // One selection of contiguous ranges, handed over at once.
  QItemSelection selection;
  // Rows 1, 2, 3 and 6 marked give the ranges 1–3 and 6–6. The row that ends a range is asked
  // again by the next loop pass, so the predicate must give the same answer each time.
  for (int row = 0; row < RowCount();) {
    if (!marked(row)) {
      ++row;
      continue;
    }
    int end = row;
    while (end + 1 < RowCount() && marked(end + 1)) ++end;
    selection.select(index(row, 0), index(end, kColumnCount - 1));
    row = end + 1;
  }
  // ClearAndSelect drops every earlier mark, so afterwards exactly these rows are marked, in a
  // single selectionChanged.
  selection_.select(selection, QItemSelectionModel::ClearAndSelect);
}

void TFileList::SetProgramSelection(bool mark, int state) {
  if (state >= 0)
    for (TListItem& item : items_) item.Detection = static_cast<uint8_t>(state & 0x03);
  if (mark) MarkRows([](int) { return true; });
  else selection_.clearSelection();
  // Views are told of the states only when they changed; mark changes reach them through the
  // selection model.
  if (state >= 0) RowChanged(-1);
}

int TFileList::SelectedCount(bool countFocused) const {
  // Counts rows selected in every column, which is how SetMarked and MarkRows select them.
  const int count = static_cast<int>(selection_.selectedRows().size());
  if (count == 0 && countFocused && FocusedRow() >= 0) return 1;
  return count;
}

int TFileList::Find(const QString& text, int start, bool wrap) const {
  const int count = RowCount();
  if (count == 0) return -1;
  // A start at the row count scans nothing in the first pass, so only the wrap can find a match:
  // with 5 rows, start 3 and a match only at row 1, the search needs wrap.
  start = std::clamp(start, 0, count);
  auto matches = [&](int row) { return Caption(row).startsWith(text, Qt::CaseInsensitive); };
  for (int row = start; row < count; ++row)
    if (matches(row)) return row;
  if (wrap)
    for (int row = 0; row < start; ++row)
      if (matches(row)) return row;
  return -1;
}

TFileList::SortKey TFileList::KeyOf(int row) const {
  SortKey key;
  const TListItem& item = Item(row);
  switch (SortColumn) {
    // Orders rows by the text form of their thumbnail checksum.
    case -1: key.text = QString::fromStdString(Crc32Text(item.Cache.ThumbnailChecksum)).toCaseFolded(); break;
    case colFileName:
      key.text = (ArchiveMode() ? item.Name : NameSortPrefix(item.Kind) + item.Name).toCaseFolded();
      break;
    case colSize:
      // By the size the row shows (an archive's own, also when it carries its entry).
      key.number = item.Size;
      break;
    case colModified:
      // The time the folder reported, or the text converted back for archive rows.
      key.number = !ArchiveMode() && !item.Modified.isEmpty() ? item.ModifiedMs : ParseModified(item.Modified);
      break;
    default: key.text = RowText(row, SortColumn).toCaseFolded();
  }
  return key;
}

// Equal keys are never less in either direction, which the partition loops in QuickSortRows rely
// on to stop.
bool TFileList::Less(const SortKey& a, const SortKey& b) const {
  const bool numeric = SortColumn == colSize || SortColumn == colModified;
  const int c = numeric ? (a.number < b.number ? -1 : a.number > b.number ? 1 : 0) : a.text.compare(b.text);
  return SortDirection == 2 ? c > 0 : c < 0;
}

namespace {

// The list's own quicksort: rows of equal keys come out in the order it has always
// given them, which the users know.
template <class Less, class Exchange>
void QuickSortRows(std::vector<int>& order, int lo, int hi, const Less& less, const Exchange& exchange) {
  while (lo < hi) {
    // The pivot is a row index taken by value, not a position, so exchanges during the partition
    // do not move it.
    const int pivot = order[static_cast<size_t>((lo + hi) / 2)];
    int i = lo, j = hi;
    // less compares row indexes through their keys, while exchange swaps two positions of order.
    while (i <= j) {
      while (less(order[static_cast<size_t>(i)], pivot)) ++i;
      while (less(pivot, order[static_cast<size_t>(j)])) --j;
      if (i <= j) {
        if (i != j) exchange(i, j);
        ++i;
        --j;
      }
    }
    // The smaller part first (by recursion), the larger by the loop: the stack stays shallow.
    if (j - lo < hi - i) {
      QuickSortRows(order, lo, j, less, exchange);
      lo = i;
    } else {
      QuickSortRows(order, i, hi, less, exchange);
      hi = j;
    }
  }
}

}  // namespace

// Returns false only when the host reports at once that the scan stopped; when the scan finishes
// later the call returns true and the sort happens in the callback.
bool TFileList::SortList(bool userRequest) {
  if (SortColumn >= colCrc32 || SortColumn == -1) {
    // These columns need every row examined: the sort follows the scan. -1 while the
    // scan runs, then 1 sorted or 0 stopped.
    auto state = std::make_shared<int>(-1);
    host_->ScanAllItems([this, userRequest, state](bool complete) {
      *state = complete ? 1 : 0;
      if (complete) SortRows(userRequest);
    });
    return *state != 0;
  }
  return SortRows(userRequest);
}

bool TFileList::SortRows(bool userRequest) {
  // Lists of 0 or 1 rows return before the focus is reset; FinishListing does that for them.
  if (RowCount() < 2) return true;
  host_->BeginBusy();
  // With no focused row the caption is empty, so SetItemCountAndSelect ends up focusing the first
  // row.
  const QString remembered = userRequest ? Caption(FocusedRow()) : QString();
  // The keys are made once; the sort moves indexes into them, then the items follow.
  std::vector<SortKey> keys;
  keys.reserve(static_cast<size_t>(RowCount()));
  for (int row = 0; row < RowCount(); ++row) keys.push_back(KeyOf(row));
  std::vector<int> order(static_cast<size_t>(RowCount()));
  for (int row = 0; row < RowCount(); ++row) order[static_cast<size_t>(row)] = row;
  QuickSortRows(
      order, 0, RowCount() - 1,
      [&](int a, int b) { return Less(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]); },
      [&](int a, int b) { std::swap(order[static_cast<size_t>(a)], order[static_cast<size_t>(b)]); });
  std::vector<TListItem> sorted;
  sorted.reserve(items_.size());
  // Items are moved, not rebuilt, so their Ids stay and earlier RowOfItem lookups still work.
  for (int row : order) sorted.push_back(std::move(items_[static_cast<size_t>(row)]));
  items_ = std::move(sorted);
  if (userRequest) SetItemCountAndSelect(remembered);
  else SetItemCount(0);
  // The new arrow is only shown once the sort has run; ColumnClick cleared it before.
  emit SortIndicatorChanged(SortColumn, SortDirection);
  host_->EndBusy();
  return true;
}

void TFileList::ColumnClick(int column) {
  emit SortIndicatorChanged(-1, 0);
  if (column == SortColumn) {
    // Directions toggle between 1 and 2; a new column always starts ascending.
    SortDirection = SortDirection == 1 ? 2 : 1;
  } else {
    SortColumn = column;
    SortDirection = 1;
  }
  SortList(true);
}

void TFileList::SortByThumbnails(int direction) {
  // The check stops a second request from scanning and sorting again.
  if (SortColumn == -1 && SortDirection == direction) return;
  SortColumn = -1;
  SortDirection = direction;
  SortList(true);
}

void TFileList::RowChanged(int row) {
  if (row < 0) {
    // -1 covers every cell at once; an empty list sends nothing.
    if (RowCount() > 0) emit dataChanged(index(0, 0), index(RowCount() - 1, kColumnCount - 1));
  } else if (ValidRow(row)) {
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
  }
}

// --- the item model

int TFileList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TFileList::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TFileList::data(const QModelIndex& index, int role) const {
  // While UpdateCount is above 0, every role of every cell answers with an empty variant.
  if (!index.isValid() || UpdateCount > 0 || !ValidRow(index.row())) return {};
  const int row = index.row(), column = index.column();
  switch (role) {
    case Qt::DisplayRole: return RowText(row, column);
    case Qt::EditRole: return column == colFileName ? QVariant(Caption(row)) : QVariant();
    case Qt::DecorationRole:
      return column == colFileName && decoration_ ? decoration_->Decoration(Item(row), row) : QVariant();
    case Qt::ToolTipRole:
      // An archive's row that shows its first entry's game names that entry.
      if (!CarriesFirstEntry(row)) return {};
      return QStringLiteral("First entry: %1\n%2 bytes, %3, %4")
          .arg(EntryText(row, colFileName), EntryText(row, colSize), EntryText(row, colType), EntryText(row, colModified));
    case Qt::TextAlignmentRole: {
      const TColumnAlign align = ColumnInfo(column).Align;
      // The vertical centring is combined with the column's horizontal alignment.
      return QVariant::fromValue(Qt::AlignVCenter | (align == caRight    ? Qt::AlignRight
                                                     : align == caCenter ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft));
    }
    case KindRole: return static_cast<int>(Item(row).Kind);
    case DetectionRole: return static_cast<int>(Item(row).Detection);
    case ItemIdRole: return Item(row).Id;
    default: return {};
  }
}

QVariant TFileList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(ColumnInfo(section).Title);
}

Qt::ItemFlags TFileList::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // The empty space below the rows takes drops too, which reach dropMimeData with an invalid
  // parent.
  if (!index.isValid()) return flags | Qt::ItemIsDropEnabled;
  flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.column() == colFileName && CanRenameInPlace(index.row())) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TFileList::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != colFileName) return false;
  const QString text = value.toString();
  // An empty text or an unchanged caption is refused; the true result only means the rename was
  // handed on through RenameRequested.
  if (text.isEmpty() || text == Caption(index.row())) return false;
  emit RenameRequested(index.row(), text);
  return true;
}

QModelIndexList TFileList::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                 Qt::MatchFlags flags) const {
  // Only a display-role prefix search from column 0 uses Find; any other search goes to Qt's
  // generic match.
  if (role != Qt::DisplayRole || start.column() != 0 || (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith)
    return QAbstractTableModel::match(start, role, value, hits, flags);
  const int row = Find(value.toString(), start.isValid() ? start.row() : 0, flags.testFlag(Qt::MatchWrap));
  // One index at most comes back, whatever hits asks for.
  return row < 0 ? QModelIndexList() : QModelIndexList{index(row, 0)};
}

QStringList TFileList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* TFileList::mimeData(const QModelIndexList& indexes) const {
  QList<QUrl> urls;
  const auto add = [&](int row) {
    // Files, folders and archives of a folder go; archive entries are no files yet.
    const TItemKind kind = Kind(row);
    if (ArchiveMode() || !(kind == ik_file || kind == ik_folder || kind == ik_archive)) return;
    const QUrl url = QUrl::fromLocalFile(FullPath(row));
    // indexes holds one entry per column of a dragged row, so each URL is added only once.
    if (!urls.contains(url)) urls.append(url);
  };
  // The marked rows go, or the row the drag started on.
  if (SelectedCount(false) > 0) {
    for (int row = 0; row < RowCount(); ++row)
      if (Marked(row)) add(row);
  } else {
    for (const QModelIndex& index : indexes) add(index.row());
  }
  // With nothing to drag, no data object is made.
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

bool TFileList::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  // Drops are refused in archive mode and for data without URLs.
  return data && data->hasUrls() && !ArchiveMode();
}

bool TFileList::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, 0, parent)) return false;
  QStringList paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return false;
  // Onto a row (parent), or below the rows (-1).
  emit FilesDropped(paths, parent.isValid() ? parent.row() : -1, action);
  // The files are handled by the window; nothing is inserted into the model.
  return false;
}

}  // namespace kv
