#include "browser/FileList.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <memory>

#include "model/FileTypes.h"

namespace kv {
namespace {

constexpr TColumnInfo kColumns[kColumnCount] = {
    {"File Name", caLeft, 175},        {"Size", caRight, 75},       {"Type", caLeft, 120},
    {"Modified", caLeft, 100},         {"Attributes", caCenter, 75}, {"CRC32", caCenter, 80},
    {"Source", caLeft, 75},            {"Name", caLeft, 200},        {"Publisher", caLeft, 200},
    {"Re-Release Name", caLeft, 200},  {"Re-Release Publisher", caLeft, 200},
    {"Genre", caLeft, 150},            {"Year", caRight, 0},         {"Loader", caLeft, 100},
    {"Model", caLeft, 100},            {"Author(s)", caLeft, 200},   {"Joysticks", caLeft, 100},
    {"Language", caLeft, 100},
};

constexpr uint8_t kDetectionMask = 0x03;
constexpr uint8_t kMarkBit = 0x04;

bool IsArchivePath(const QString& path) { return IsArchiveExtension(path.toStdString()); }

}  // namespace

const TColumnInfo& ColumnInfo(int column) { return kColumns[std::clamp(column, 0, kColumnCount - 1)]; }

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
constexpr struct {
  QChar real, held;
} kHeldInName[] = {{QLatin1Char('\t'), QChar(0xF009)}, {QLatin1Char('\n'), QChar(0xF00A)}, {QLatin1Char('\r'), QChar(0xF00D)}};
}  // namespace

QString RowName(QString name) {
  for (const auto& c : kHeldInName) name.replace(c.real, c.held);
  return name;
}

QString RowField(const QString& row, int n) {
  if (n < 1) return {};
  int start = 0;
  for (int i = 1; i < n; ++i) {
    const int p = row.indexOf(kFieldSeparator, start);
    if (p < 0) return {};
    start = p + 1;
  }
  const int end = row.indexOf(kFieldSeparator, start);
  QString field = row.mid(start, end < 0 ? -1 : end - start);
  if (n == 1)
    for (const auto& c : kHeldInName) field.replace(c.held, c.real);
  return field;
}

QString NamePart(const QString& row, int n) {
  const QString field = RowField(row, n);
  const int p = field.indexOf(kDisplaySeparator);
  return p < 0 ? field : field.left(p);
}

QString DisplayPart(const QString& row, int n) {
  const QString field = RowField(row, n);
  const int p = field.indexOf(kDisplaySeparator);
  return p < 0 ? field : field.mid(p + 1);
}

void SetRowField(QString& row, int n, const QString& value) {
  QStringList fields = row.split(kFieldSeparator);
  while (fields.size() < n) fields.append(QString());
  fields[n - 1] = n == 1 ? RowName(value) : value;
  row = fields.join(kFieldSeparator);
}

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

QString LongTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return format.trimmed();
}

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

TFileList::TFileList(const TShell& shell) : shell_(shell) {}

bool TFileList::ListCurrentFolder() {
  host_->BeginBusy();
  ++UpdateCount;
  Rows.clear();
  FolderItems.clear();
  std::vector<TShellObject> objects;
  const bool ok = shell_.Enumerate(CurrentPlace, objects);
  const QString filter = CurrentFilter();
  Rows.reserve(objects.size());
  FolderItems.reserve(objects.size());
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
        name = root && (CurrentPlace.IsDrives() || filePart.isEmpty()) ? o.path : filePart;
      } else {
        kind = IsArchivePath(o.path) ? ik_archive : ik_file;
        name = filePart;
        if (kind == ik_file && !FilterMatches(name, filter)) continue;
      }
      if (kind == ik_archive && !AllowCompressedFolders) continue;
    } else {
      kind = o.isSpecial ? ik_specialfolder : ik_shellobject;
    }
    if (kind == ik_file || kind == ik_archive) display = name;

    TFolderItem item;
    item.IdList = o.path.isEmpty() ? QByteArray() : o.path.toUtf8();
    item.ShellAttributes = o.attributes & (saCanCopy | saCanMove | saCanRename | saCanDelete | saLink);
    item.Kind = kind;
    item.ModifiedMs = o.modified.isValid() ? o.modified.toMSecsSinceEpoch() : -1;
    FolderItems.push_back(std::move(item));

    const bool sized = (kind == ik_file || kind == ik_specialfolder || kind == ik_archive) && o.size >= 0;
    QString row = name == display ? RowName(name) : RowName(name) + kDisplaySeparator + RowName(display);
    row += kFieldSeparator;
    if (sized) row += QString::number(o.size);
    row += kFieldSeparator;
    row += shell_.TypeName(o);
    row += kFieldSeparator;
    row += FormatModified(o.modified);
    row += kFieldSeparator;
    row += AttributeString(o);
    Rows.push_back(std::move(row));
  }
  --UpdateCount;
  FinishListing();
  host_->EndBusy();
  return ok;
}

void TFileList::ShowArchiveRows(std::vector<QString> rows) {
  ArchiveRows = std::move(rows);
  FinishListing();
}

void TFileList::FinishListing() {
  // Every listing starts with a fresh cache and no queued work.
  host_->RebuildCache(RowCount());
  // Columns that need examined rows, and the thumbnail order, are not kept for a new place.
  if (SortColumn > 4 || SortColumn == -1) {
    host_->SortIndicatorChanged(-1, 0);
    SortColumn = 0;
    SortDirection = 1;
  }
  SortList(false);
  if (RowCount() < 2) SetItemCount(0);  // SortList leaves short lists as they are
}

int TFileList::FocusFirst() {
  const int row = RowCount() > 0 ? 0 : -1;
  host_->FocusChanged(row);
  return row;
}

bool TFileList::SetItemCount(int focusIndex) {
  const int count = RowCount();
  ItemStates.assign(static_cast<size_t>(count), dsNotExamined);
  host_->RowCountChanged(count);
  if (!host_->CanFocus() || focusIndex < 0 || focusIndex >= count) {
    FocusFirst();
    return false;
  }
  host_->FocusChanged(focusIndex);
  return true;
}

bool TFileList::FocusRowByName(const QString& name) {
  if (!host_->CanFocus() || name.isEmpty()) {
    FocusFirst();
    return false;
  }
  for (int row = 0; row < RowCount(); ++row)
    if (Caption(row).compare(name, Qt::CaseInsensitive) == 0) {
      host_->FocusChanged(row);
      return true;
    }
  FocusFirst();
  return false;
}

bool TFileList::SetItemCountAndSelect(const QString& name) {
  SetItemCount(-1);
  return FocusRowByName(name);
}

TItemKind TFileList::Kind(int row) const {
  if (row < 0 || row >= RowCount()) return ik_shellobject;
  if (ArchiveMode()) {
    const QString name = RowField(ArchiveRows[static_cast<size_t>(row)], 1);
    return (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) ? ik_archivedir : ik_archiveentry;
  }
  return row < static_cast<int>(FolderItems.size()) ? FolderItems[static_cast<size_t>(row)].Kind : ik_shellobject;
}

QString TFileList::Caption(int row) const { return RowText(row, 0); }

QString TFileList::RowText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= kColumnCount) return {};
  const QString& text = RowTable()[static_cast<size_t>(row)];
  if (ArchiveMode()) return RowField(text, column + 1);
  // An archive's row keeps its own name, size, type and date when it carries its first
  // entry (after the code 3 of those fields): archives stay apart from each other. The
  // entry shows in the columns that are about it (attributes with their mark, CRC32,
  // the game) and in EntryText.
  if (column < 4 && row < static_cast<int>(FolderItems.size()) && FolderItems[static_cast<size_t>(row)].Kind == ik_archive)
    return NamePart(text, column + 1);
  return DisplayPart(text, column + 1);
}

bool TFileList::CarriesFirstEntry(int row) const {
  return !ArchiveMode() && Kind(row) == ik_archive && DisplayPart(RowTable()[static_cast<size_t>(row)], 5).contains(kArchiveMark);
}

QString TFileList::EntryText(int row, int column) const {
  if (!CarriesFirstEntry(row) || column < 0 || column >= kColumnCount) return {};
  return DisplayPart(RowTable()[static_cast<size_t>(row)], column + 1);
}

uint8_t TFileList::DetectionState(int row) const {
  return (row >= 0 && row < static_cast<int>(ItemStates.size())) ? ItemStates[static_cast<size_t>(row)] & kDetectionMask
                                                                   : dsNotExamined;
}

void TFileList::SetDetectionState(int row, uint8_t state) {
  if (row < 0 || row >= static_cast<int>(ItemStates.size())) return;
  uint8_t& s = ItemStates[static_cast<size_t>(row)];
  s = static_cast<uint8_t>((s & ~kDetectionMask) | (state & kDetectionMask));
}

bool TFileList::Marked(int row) const {
  return row >= 0 && row < static_cast<int>(ItemStates.size()) && (ItemStates[static_cast<size_t>(row)] & kMarkBit);
}

void TFileList::SetMarked(int row, bool marked) {
  if (row < 0 || row >= static_cast<int>(ItemStates.size())) return;
  uint8_t& s = ItemStates[static_cast<size_t>(row)];
  s = marked ? static_cast<uint8_t>(s | kMarkBit) : static_cast<uint8_t>(s & ~kMarkBit);
}

void TFileList::SetProgramSelection(bool mark, int state) {
  for (size_t row = 0; row < ItemStates.size(); ++row) {
    uint8_t& s = ItemStates[row];
    uint8_t next = mark ? static_cast<uint8_t>(s | kMarkBit) : static_cast<uint8_t>(s & ~kMarkBit);
    if (state >= 0) next = static_cast<uint8_t>((next & ~kDetectionMask) | (state & kDetectionMask));
    s = next;
  }
}

void TFileList::SelectRange(int a, int b) {
  if (a > b) std::swap(a, b);
  for (int row = 0; row < static_cast<int>(ItemStates.size()); ++row) SetMarked(row, row >= a && row <= b);
}

int TFileList::SelectedCount(bool countFocused) const {
  int count = 0;
  for (int row = 0; row < static_cast<int>(ItemStates.size()); ++row) count += Marked(row);
  if (count == 0 && countFocused && host_->FocusedRow() >= 0) return 1;
  return count;
}

int TFileList::Find(const QString& text, int start, bool wrap) const {
  const int count = RowCount();
  if (count == 0) return -1;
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
  const QString& text = RowTable()[static_cast<size_t>(row)];
  switch (SortColumn) {
    case -1: key.text = host_->ThumbnailKey(row).toCaseFolded(); break;
    case 0:
      key.text = ArchiveMode() ? RowField(text, 1) : NameSortPrefix(Kind(row)) + NamePart(text, 1);
      key.text = key.text.toCaseFolded();
      break;
    case 1: {
      // By the size the row shows (an archive's own, also when it carries its entry).
      bool ok = false;
      const qlonglong size = NamePart(text, 2).toLongLong(&ok);
      key.number = ok ? size : -1;
      break;
    }
    case 3:
      // The time the folder reported, or the text converted back for archive rows.
      if (!ArchiveMode() && row < static_cast<int>(FolderItems.size()) && !RowField(text, 4).isEmpty())
        key.number = FolderItems[static_cast<size_t>(row)].ModifiedMs;
      else
        key.number = ParseModified(RowField(text, 4));
      break;
    default: key.text = RowText(row, SortColumn).toCaseFolded();
  }
  return key;
}

bool TFileList::Less(const SortKey& a, const SortKey& b) const {
  const bool numeric = SortColumn == 1 || SortColumn == 3;
  const int c = numeric ? (a.number < b.number ? -1 : a.number > b.number ? 1 : 0) : a.text.compare(b.text);
  return SortDirection == 2 ? c > 0 : c < 0;
}

void TFileList::Exchange(std::vector<SortKey>& keys, int a, int b) {
  std::swap(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
  std::vector<QString>& rows = RowTable();
  std::swap(rows[static_cast<size_t>(a)], rows[static_cast<size_t>(b)]);
  if (!ArchiveMode() && FolderItems.size() == Rows.size())
    std::swap(FolderItems[static_cast<size_t>(a)], FolderItems[static_cast<size_t>(b)]);
  if (host_->CacheCount() == RowCount()) host_->SwapCache(a, b);
}

void TFileList::QuickSort(std::vector<SortKey>& keys, int lo, int hi) {
  while (lo < hi) {
    const SortKey pivot = keys[static_cast<size_t>((lo + hi) / 2)];
    int i = lo, j = hi;
    while (i <= j) {
      while (Less(keys[static_cast<size_t>(i)], pivot)) ++i;
      while (Less(pivot, keys[static_cast<size_t>(j)])) --j;
      if (i <= j) {
        if (i != j) Exchange(keys, i, j);
        ++i;
        --j;
      }
    }
    // The smaller part first (by recursion), the larger by the loop: the stack stays shallow.
    if (j - lo < hi - i) {
      QuickSort(keys, lo, j);
      lo = i;
    } else {
      QuickSort(keys, i, hi);
      hi = j;
    }
  }
}

bool TFileList::SortList(bool userRequest) {
  if (SortColumn >= 5 || SortColumn == -1) {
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
  if (host_->CacheCount() != RowCount()) host_->RebuildCache(RowCount());
  if (RowCount() < 2) return true;
  host_->BeginBusy();
  ++UpdateCount;
  const QString remembered = userRequest ? Caption(FocusedRow()) : QString();
  std::vector<SortKey> keys;
  keys.reserve(static_cast<size_t>(RowCount()));
  for (int row = 0; row < RowCount(); ++row) keys.push_back(KeyOf(row));
  QuickSort(keys, 0, RowCount() - 1);
  --UpdateCount;
  if (userRequest) SetItemCountAndSelect(remembered);
  else SetItemCount(0);
  host_->SortIndicatorChanged(SortColumn, SortDirection);
  host_->EndBusy();
  return true;
}

void TFileList::ColumnClick(int column) {
  host_->SortIndicatorChanged(-1, 0);
  if (column == SortColumn) {
    SortDirection = SortDirection == 1 ? 2 : 1;
  } else {
    SortColumn = column;
    SortDirection = 1;
  }
  SortList(true);
}

void TFileList::SortByThumbnails(int direction) {
  if (SortColumn == -1 && SortDirection == direction) return;
  SortColumn = -1;
  SortDirection = direction;
  SortList(true);
}

}  // namespace kv
