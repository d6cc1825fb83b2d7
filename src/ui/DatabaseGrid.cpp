/*
 * A table of text records with named columns (TRecordTable) is shown and edited in a QTableView
 * (TDatabaseGrid) through a model and a delegate that read the grid's table directly. Records are
 * numbered from 1 and columns from 0; the table keeps at least one record, and every record is
 * padded or cut to one cell per column. Changes to the table's shape go through Restructure, which
 * resets the model around the change and puts the current cell back, clamped, while single cells
 * only emit dataChanged. Lookup columns show text found in another table supplied by
 * OnLookUpColumnChange and are chosen through a combo box laid over the current cell; button
 * columns get a "..." button there. The owner's On... callbacks report edits and cell moves and
 * may veto edits, colour cells or draw them.
 */
#include "ui/DatabaseGrid.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QStyle>
#include <QScreen>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>

namespace kv {

namespace {

// Longer cell texts are cut when shown.
constexpr int kMaxShownText = 32767;
// The drop-down items keep their full display text here (the item text may be shortened).
constexpr int kFullTextRole = Qt::UserRole + 1;

// Both slashes count, so paths written either way are shortened the same way.
bool IsSeparator(QChar c) { return c == u'/' || c == u'\\'; }

}  // namespace

// Tries shorter forms from left to right and returns the first that fits. Example: "C:\a\b\f.txt"
// gives root "C:\", dir "C:\a\b" and file "\f.txt", so the candidates are "C:\...\b\f.txt",
// "C:\...\f.txt" and "...\f.txt", and "f.txt" when none of them fits.
QString ShortenFileName(const QString& name, int maxWidth,
                        const std::function<int(const QString&)>& width) {
  // A name that fits is returned unchanged.
  if (width(name) <= maxWidth) return name;
  int last = name.size() - 1;
  while (last >= 0 && !IsSeparator(name[last])) --last;
  // A name with no separator is returned whole, even when it is too wide.
  if (last < 0) return name;
  const QString file = name.mid(last);  // with its separator
  const QString dir = name.left(last);
  // The root stays: a drive ("C:") and the separators that follow it.
  qsizetype rootEnd = 0;
  // A drive letter followed by ':' is kept as part of the root.
  if (dir.size() >= 2 && dir[1] == u':' && dir[0].isLetter()) rootEnd = 2;
  while (rootEnd < dir.size() && IsSeparator(dir[rootEnd])) ++rootEnd;
  const QString root = dir.left(rootEnd);
  const QString dots = QStringLiteral("...");

  QStringList candidates;
  // Leading folders go one by one: root + "..." + the rest.
  for (qsizetype i = rootEnd; i < dir.size(); ++i)
    if (IsSeparator(dir[i])) candidates << root + dots + dir.mid(i) + file;
  // Drops every folder but keeps the root; this is offered only when something lies between the
  // root and the file.
  if (rootEnd < dir.size()) candidates << root + dots + file;
  // Offered only when something has actually been dropped; for "/f" there are no candidates at
  // all.
  if (!root.isEmpty() || rootEnd < dir.size()) candidates << dots + file;
  for (const QString& candidate : candidates)
    if (width(candidate) <= maxWidth) return candidate;
  // The last resort is the bare file name without its separator, even when that is still too wide.
  return file.mid(1);
}

// ---------------------------------------------------------------------------------
// TRecordTable

TRecordTable::TRecordTable() : columns_{QString()} { records_.assign(1, QStringList{QString()}); }

QString TRecordTable::ColumnName(int column) const {
  // An index out of range gives an empty name rather than failing.
  return column >= 0 && column < ColumnCount() ? columns_[column] : QString();
}

int TRecordTable::ColumnIndex(const QString& name) const {
  // An empty name never matches, so unnamed columns cannot be found by name.
  if (name.isEmpty()) return -1;
  // The match is case-insensitive, and the first column of that name wins.
  for (int i = 0; i < ColumnCount(); ++i)
    if (columns_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TRecordTable::SetDatabaseColumns(const QString& names) {
  columns_ = names.split(u'|');  // an empty text gives one unnamed column
  // Cells are kept by position, not by name: cells beyond the new column count are lost, and new
  // columns start empty.
  for (QStringList& record : records_) {
    while (record.size() > columns_.size()) record.removeLast();
    while (record.size() < columns_.size()) record.append(QString());
  }
  // The special column lists keep only names that still exist, written in the column's own
  // spelling.
  lookup_ = FilterColumns(lookup_);
  buttons_ = FilterColumns(buttons_);
  denied_ = FilterColumns(denied_);
  ownerDraw_ = FilterColumns(ownerDraw_);
  // A key whose column has gone is forgotten.
  if (KeyIndex() < 0) keyName_.clear();
  Touch();
  // May give the single empty record the key "1" again.
  InitKey();
}

void TRecordTable::SetColumnHeaders(const QString& headers) {
  // An empty text gives no headers at all (splitting it would give one empty header), so
  // ColumnTitle falls back to the column names.
  headers_ = headers.isEmpty() ? QStringList() : headers.split(u'|');
}

QString TRecordTable::ColumnTitle(int column) const {
  if (column < 0 || column >= ColumnCount()) return QString();
  // Columns beyond the given headers show their names.
  return column < headers_.size() ? headers_[column] : columns_[column];
}

// Reports the resolved types, so the key column reads "Number" whatever was requested for it.
QString TRecordTable::ColumnTypes() const {
  QStringList types;
  for (int i = 0; i < ColumnCount(); ++i) {
    switch (ColumnType(i)) {
      case TColumnType::Number: types << QStringLiteral("Number"); break;
      case TColumnType::File: types << QStringLiteral("File"); break;
      case TColumnType::Text: types << QStringLiteral("Text"); break;
    }
  }
  return types.join(u'|');
}

void TRecordTable::SetColumnTypes(const QString& types) {
  // Kept as given; the entries are matched to columns by position only when ColumnType reads them.
  requestedTypes_ = types.isEmpty() ? QStringList() : types.split(u'|');
}

TColumnType TRecordTable::ColumnType(int column) const {
  // The key column always sorts numerically.
  if (column == KeyIndex()) return TColumnType::Number;
  if (column < 0 || column >= requestedTypes_.size()) return TColumnType::Text;
  const QString& type = requestedTypes_[column];
  if (type.compare(QStringLiteral("Number"), Qt::CaseInsensitive) == 0) return TColumnType::Number;
  if (type.compare(QStringLiteral("File"), Qt::CaseInsensitive) == 0) return TColumnType::File;
  // Unknown, empty or missing type names all mean Text.
  return TColumnType::Text;
}

void TRecordTable::SetPrimaryKeyColumn(const QString& name) {
  const int index = ColumnIndex(name);
  // An unknown name clears the key. A known one is stored in the column's own spelling.
  keyName_ = index >= 0 ? columns_[index] : QString();
  InitKey();
}

void TRecordTable::SetAutoInitPrimaryKey(bool on) {
  // InitKey only ever fills the key in, so turning this off leaves an existing "1" in place.
  autoInitKey_ = on;
  InitKey();
}

QStringList TRecordTable::FilterColumns(const QString& names) const {
  return FilterColumns(names.split(u'|'));
}

QStringList TRecordTable::FilterColumns(const QStringList& names) const {
  QStringList kept;
  for (const QString& name : names) {
    const int index = ColumnIndex(name);
    // Unknown names and case-insensitive duplicates are dropped.
    if (index >= 0 && !kept.contains(columns_[index])) kept << columns_[index];
  }
  return kept;
}

bool TRecordTable::InList(const QStringList& list, int column) const {
  // Unnamed columns never count as listed.
  if (column < 0 || column >= ColumnCount() || columns_[column].isEmpty()) return false;
  return list.contains(columns_[column], Qt::CaseInsensitive);
}

void TRecordTable::MoveColumn(int from, int to) {
  const int count = ColumnCount();
  // Invalid positions and a move onto itself change nothing.
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  while (requestedTypes_.size() < count) requestedTypes_ << QString();
  // Headers are padded with the column names only when some headers exist, so that an empty header
  // list keeps falling back to the names.
  if (!headers_.isEmpty())
    while (headers_.size() < count) headers_ << columns_[headers_.size()];
  // The types were padded to one entry per column (an empty entry means Text), so each type moves
  // with its column.
  columns_.move(from, to);
  requestedTypes_.move(from, to);
  if (!headers_.isEmpty()) headers_.move(from, to);
  // Every record's cells move along with the names; the key and the marked ids are held by name
  // and value, so they are unaffected.
  for (QStringList& record : records_) record.move(from, to);
  Touch();
}

void TRecordTable::SetRecordCount(int count) {
  // Zero or a negative count leaves one record.
  count = std::max(1, count);
  if (count == RecordCount()) return;
  // Growing appends empty records; shrinking drops the last ones.
  records_.resize(count, QStringList(ColumnCount(), QString()));
  Touch();
  InitKey();
}

void TRecordTable::SetRecords(std::vector<QStringList> records) {
  for (QStringList& record : records) {
    while (record.size() < ColumnCount()) record.append(QString());
    // The records are padded or cut to the current column count.
    if (record.size() > ColumnCount()) record.resize(ColumnCount());
  }
  records_ = std::move(records);
  // An empty list still leaves one empty record.
  if (records_.empty()) records_.push_back(QStringList(ColumnCount(), QString()));
  Touch();
  InitKey();
}

QString TRecordTable::Cell(int record, int column) const {
  // Records start at 1 and columns at 0; anything out of range reads as empty.
  if (record < 1 || record > RecordCount() || column < 0 || column >= ColumnCount()) return QString();
  return records_[record - 1][column];
}

void TRecordTable::SetCell(int record, int column, const QString& text) {
  if (record < 1 || record > RecordCount() || column < 0 || column >= ColumnCount()) return;
  QString& cell = records_[record - 1][column];
  // Writing the same text skips Touch, so only real changes are counted.
  if (cell == text) return;
  cell = text;
  Touch();
}

// Without a key column Cell gets -1 and gives an empty text.
QString TRecordTable::KeyValue(int record) const { return Cell(record, KeyIndex()); }

// The key cell is ignored, so a record holding only an automatic key counts as empty. A record out
// of range does not count as empty.
bool TRecordTable::IsEmptyRecord(int record) const {
  if (record < 1 || record > RecordCount()) return false;
  const int key = KeyIndex();
  const QStringList& cells = records_[record - 1];
  for (int i = 0; i < cells.size(); ++i)
    if (i != key && !cells[i].isEmpty()) return false;
  return true;
}

QStringList TRecordTable::KeyValues() const {
  QStringList keys;
  // Without a key column the list is empty, whatever the record count.
  if (KeyIndex() < 0) return keys;
  for (int r = 1; r <= RecordCount(); ++r) keys << KeyValue(r);
  return keys;
}

// Does no bounds check; callers pass a valid record.
void TRecordTable::ClearRecord(int record) {
  for (QString& cell : records_[record - 1]) cell.clear();
}

// Gives 0 when the table is read-only. A position in range inserts a new empty record there: with
// 3 records, position 2 makes the new one record 2 and shifts the old record 2 to 3. Otherwise the
// first empty record is reused, or one is appended.
int TRecordTable::PrepareRecord(int position) {
  if (readOnly_) return 0;
  if (position >= 1 && position <= RecordCount()) {
    records_.insert(records_.begin() + (position - 1), QStringList(ColumnCount(), QString()));
    return position;
  }
  for (int r = 1; r <= RecordCount(); ++r) {
    if (IsEmptyRecord(r)) {
      // The key cell is cleared too, so a reused record takes its key only from the new values.
      ClearRecord(r);
      return r;
    }
  }
  records_.emplace_back(ColumnCount(), QString());
  return RecordCount();
}

int TRecordTable::AddRecord(const QString& values, int position) {
  const int record = PrepareRecord(position);
  if (record == 0) return 0;
  // Values go by position: extra values are dropped and missing ones leave cells empty.
  const QStringList items = values.split(u'|');
  const int n = std::min<int>(items.size(), ColumnCount());
  for (int i = 0; i < n; ++i) records_[record - 1][i] = items[i];
  Touch();
  return record;
}

int TRecordTable::AddRecordByColumns(const QString& columns, const QString& values, int position) {
  const int record = PrepareRecord(position);
  if (record == 0) return 0;
  const QStringList names = columns.split(u'|');
  const QStringList items = values.split(u'|');
  // Names and values are paired up to the shorter list, and unknown column names are skipped.
  const int n = std::min<int>(names.size(), items.size());
  for (int i = 0; i < n; ++i) {
    const int column = ColumnIndex(names[i]);
    if (column >= 0) records_[record - 1][column] = items[i];
  }
  Touch();
  return record;
}

bool TRecordTable::DeleteRecord(int record) {
  if (readOnly_) return false;
  // Out-of-range numbers are clamped: 0 deletes the first record and a number past the end deletes
  // the last.
  record = std::clamp(record, 1, RecordCount());
  // The record's key leaves the marked list before the record goes.
  Unmark(KeyValue(record));
  if (RecordCount() > 1) {
    records_.erase(records_.begin() + (record - 1));
  } else {
    // The last record is cleared rather than removed, and InitKey may give it the key "1" again.
    ClearRecord(1);
    InitKey();
  }
  Touch();
  return true;
}

// The first record whose key matches case-insensitively wins. An empty key, an unknown column or a
// missing key column gives an empty text.
QString TRecordTable::LookupText(const QString& key, const QString& column) const {
  const int keyColumn = KeyIndex();
  const int textColumn = ColumnIndex(column);
  if (key.isEmpty() || keyColumn < 0 || textColumn < 0) return QString();
  for (const QStringList& cells : records_)
    if (cells[keyColumn].compare(key, Qt::CaseInsensitive) == 0) return cells[textColumn];
  return QString();
}

void TRecordTable::SortRecords(int column, bool ascending) {
  if (column < 0 || column >= ColumnCount()) return;
  // Number columns, the key among them, compare by value, so "9" comes before "10".
  const bool numeric = ColumnType(column) == TColumnType::Number;
  auto less = [&](const QStringList& a, const QStringList& b) {
    // Descending swaps the operands instead of negating the result, so the stable sort keeps equal
    // records in their old order both ways.
    const QString& x = ascending ? a[column] : b[column];
    const QString& y = ascending ? b[column] : a[column];
    if (numeric) {
      bool xok = false, yok = false;
      const qlonglong xn = x.trimmed().toLongLong(&xok);
      const qlonglong yn = y.trimmed().toLongLong(&yok);
      if (xok && yok) return xn < yn;
      // In ascending order numbers come before texts; the swap makes texts come first in
      // descending order.
      if (xok != yok) return xok;  // numbers before other texts
    }
    return x.compare(y, Qt::CaseInsensitive) < 0;
  };
  std::vector<QStringList> sorted = records_;
  std::stable_sort(sorted.begin(), sorted.end(), less);
  // An unchanged order leaves both change flags alone; the order counts as a modification only
  // while sortingModifies_ is set.
  if (sorted == records_) return;
  records_ = std::move(sorted);
  hasChanged_ = true;
  if (sortingModifies_) modified_ = true;
}

void TRecordTable::SetMarkedIds(const QString& ids) {
  // Empty ids are skipped, so "1||3" marks two ids.
  marked_ = ids.split(u'|', Qt::SkipEmptyParts);
}

bool TRecordTable::IsMarked(int record) const {
  const QString key = KeyValue(record);
  // A record without a key value is never marked.
  return !key.isEmpty() && marked_.contains(key, Qt::CaseInsensitive);
}

void TRecordTable::Unmark(const QString& key) {
  if (key.isEmpty()) return;
  // Removes every case-insensitive match.
  marked_.removeIf([&](const QString& id) { return id.compare(key, Qt::CaseInsensitive) == 0; });
}

void TRecordTable::InitKey() {
  const int key = KeyIndex();
  // Acts only with auto-init on, a key column and exactly one record that is empty apart from its
  // key. It then writes "1" over whatever that key cell held.
  if (!autoInitKey_ || key < 0 || RecordCount() != 1 || !IsEmptyRecord(1)) return;
  records_[0][key] = QStringLiteral("1");
}

// ---------------------------------------------------------------------------------
// The model and the delegate between the table and the view

class TRecordModel : public QAbstractTableModel {
 public:
  // Holds no data of its own; every call reads the grid's table, with row r standing for record r
  // + 1.
  explicit TRecordModel(TDatabaseGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_->table_.RecordCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_->table_.ColumnCount();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int record = index.row() + 1;
    const int column = index.column();
    switch (role) {
      case Qt::DisplayRole:
        // Owner-drawn columns get no text or background; the delegate leaves them to OnDrawCell.
        if (grid_->table_.IsOwnerDrawColumn(column)) return {};
        return grid_->DisplayText(record, column);
      case Qt::EditRole:
        // Editors get the raw cell, so a lookup cell would be edited as its key, not its shown
        // text.
        return grid_->table_.Cell(record, column);
      case Qt::BackgroundRole: {
        if (grid_->table_.IsOwnerDrawColumn(column)) return {};
        const QColor colour = grid_->CellColor(record, column);
        // An invalid colour gives no brush, so the view's default background shows.
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
      }
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return grid_->table_.ColumnTitle(section);
    // Row headers number from 1, matching record numbers.
    return section + 1;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Whether the editor may open is decided when it is asked for (TDatabaseGrid::edit).
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }

  // Every edit goes through ApplyEdit. This returns true even when ApplyEdit ignores the edit on a
  // read-only table.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    grid_->ApplyEdit(index.row() + 1, index.column(), value.toString());
    return true;
  }

  // The reset makes views drop their indexes and close open editors around the change.
  void Reset(const std::function<void()>& change) {
    beginResetModel();
    change();
    endResetModel();
  }

  // An index out of range is invalid, and then nothing is emitted.
  void CellChanged(int record, int column) {
    const QModelIndex cell = index(record - 1, column);
    if (cell.isValid()) emit dataChanged(cell, cell);
  }

  // Repaints every cell and the column titles without a reset, for changes that leave the table's
  // shape alone.
  void RefreshAll() {
    if (rowCount({}) > 0 && columnCount({}) > 0)
      emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    emit headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1);
  }

 private:
  TDatabaseGrid* grid_;
};

class TRecordDelegate : public QStyledItemDelegate {
 public:
  explicit TRecordDelegate(TDatabaseGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const int record = index.row() + 1;
    const int column = index.column();
    // The painter is saved and restored around OnDrawCell so its settings do not leak into the
    // next cell; without a callback the cell stays blank.
    if (grid_->table_.IsOwnerDrawColumn(column)) {
      if (grid_->OnDrawCell) {
        painter->save();
        grid_->OnDrawCell(painter, option.rect, column, record);
        painter->restore();
      }
      return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    // File columns are shortened to the cell width less the focus margins on both sides.
    if (grid_->shortenFileNames_ && grid_->table_.ColumnType(column) == TColumnType::File) {
      const QFontMetrics metrics(item.font);
      const int margin = 2 * (grid_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
      item.text = ShortenFileName(item.text, item.rect.width() - margin,
                                  [&](const QString& s) { return metrics.horizontalAdvance(s); });
    }
    if (grid_->wrapText_) item.features |= QStyleOptionViewItem::WrapText;
    grid_->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, grid_);
  }

 private:
  TDatabaseGrid* grid_;
};

// The drop-down list of a narrow cell's combo box as wide as its longest value (up to
// most of the screen), so that names are read whole.
void WidenPopupToValues(QComboBox* combo) {
  const QFontMetrics metrics(combo->view()->font());
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
  const int scroll = combo->view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QScreen* screen = combo->screen();
  const int limit = screen ? screen->availableGeometry().width() * 3 / 4 : 1000;
  // The popup is the widest text plus a scroll bar and four 'M' widths, capped at three quarters
  // of the screen (1000 without a screen). Only the minimum width is set, so it never gets
  // narrower than the combo.
  combo->view()->setMinimumWidth(std::min(limit, widest + scroll + 4 * metrics.horizontalAdvance(QLatin1Char('M'))));
}

// ---------------------------------------------------------------------------------
// TDatabaseGrid

TDatabaseGrid::TDatabaseGrid(QWidget* parent) : QTableView(parent) {
  // The cell controls first: setting the model already moves the current cell.
  combo_ = new QComboBox(viewport());
  combo_->setObjectName(QStringLiteral("LookUpCombobox"));
  combo_->hide();
  // Keys typed into the combo go to eventFilter for the prefix search.
  combo_->installEventFilter(this);
  // activated fires on user choices only, so FillLookup's setCurrentIndex does not write to the
  // cell.
  connect(combo_, &QComboBox::activated, this, &TDatabaseGrid::ChooseLookupItem);

  button_ = new QToolButton(viewport());
  button_->setObjectName(QStringLiteral("Button"));
  button_->setText(QStringLiteral("..."));
  // Clicking the button leaves the focus in the grid.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->hide();
  connect(button_, &QToolButton::clicked, this, [this] {
    // Passes the column name and the record number of the current cell.
    if (OnButtonClick && Col() >= 0) OnButtonClick(table_.ColumnName(Col()), Row());
  });

  model_ = new TRecordModel(this);
  setModel(model_);
  setItemDelegate(new TRecordDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->hide();
  // Dragged sections are turned into column moves by SectionMoved.
  horizontalHeader()->setSectionsMovable(true);
  // Stored widths come back exactly, however narrow.
  horizontalHeader()->setMinimumSectionSize(0);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TDatabaseGrid::SectionMoved);
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceCellControls(); });
  connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceCellControls(); });
  // Starts on the only cell of the new table, so Row and Col are valid from the start.
  setCurrentIndex(model_->index(0, 0));
}

TDatabaseGrid::~TDatabaseGrid() {
  // The children outlive this part of the object: nothing may call back into it.
  restructuring_ = true;
  // The combo, the button and the headers are detached so that signals sent during child
  // destruction cannot reach this half-destroyed grid.
  combo_->removeEventFilter(this);
  combo_->disconnect(this);
  button_->disconnect(this);
  horizontalHeader()->disconnect(this);
  verticalHeader()->disconnect(this);
}

// The current cell is remembered, the model is reset around the change, and the cell is set again
// clamped to the new size. For example, record 5 in a table cut to 3 records becomes record 3.
// restructuring_ keeps currentChanged quiet meanwhile; a changed position is reported once at the
// end.
void TDatabaseGrid::Restructure(const std::function<void()>& change) {
  const QModelIndex before = currentIndex();
  const int row = before.row();
  const int column = before.column();
  restructuring_ = true;
  model_->Reset(change);
  int newRow = -1, newColumn = -1;
  // With no current cell before the change, none is set afterwards.
  if (row >= 0 && column >= 0) {
    newRow = std::min(row, table_.RecordCount() - 1);
    newColumn = std::min(column, table_.ColumnCount() - 1);
    setCurrentIndex(model_->index(newRow, newColumn));
  }
  restructuring_ = false;
  searchText_.clear();
  UpdateCellControls();
  // Reports only an actual change of position.
  if ((newRow != row || newColumn != column) && newRow >= 0 && OnCellPositionChanged)
    OnCellPositionChanged(table_.ColumnName(newColumn), newRow + 1, newColumn);
}

void TDatabaseGrid::SetDatabaseColumns(const QString& names) {
  Restructure([&] { table_.SetDatabaseColumns(names); });
}

void TDatabaseGrid::SetColumnHeaders(const QString& headers) {
  // Titles do not change the table's shape, so a refresh is enough and no reset is needed.
  table_.SetColumnHeaders(headers);
  model_->RefreshAll();
}

void TDatabaseGrid::SetColumnTypes(const QString& types) {
  table_.SetColumnTypes(types);
  model_->RefreshAll();
}

void TDatabaseGrid::SetPrimaryKeyColumn(const QString& name) {
  Restructure([&] { table_.SetPrimaryKeyColumn(name); });
}

void TDatabaseGrid::SetAutoInitPrimaryKey(bool on) {
  Restructure([&] { table_.SetAutoInitPrimaryKey(on); });
}

void TDatabaseGrid::SetLookupColumns(const QString& names) {
  table_.SetLookupColumns(names);
  model_->RefreshAll();
  UpdateCellControls();
}

void TDatabaseGrid::SetAlwaysPerformLookUp(bool on) {
  alwaysLookUp_ = on;
  model_->RefreshAll();
  UpdateCellControls();
}

void TDatabaseGrid::SetButtonColumns(const QString& names) {
  table_.SetButtonColumns(names);
  UpdateCellControls();
}

// Denied columns only affect whether editing may start, so nothing is repainted.
void TDatabaseGrid::SetDeniedColumns(const QString& names) { table_.SetDeniedColumns(names); }

void TDatabaseGrid::SetOwnerDrawColumns(const QString& names) {
  table_.SetOwnerDrawColumns(names);
  model_->RefreshAll();
}

void TDatabaseGrid::SetReadOnlyDatabase(bool on) {
  table_.SetReadOnly(on);
  // An open editor is dropped (a model reset closes it) without writing its text.
  if (on && state() == QAbstractItemView::EditingState)
    Restructure([] {});
  else
    UpdateCellControls();
}

void TDatabaseGrid::SetRecordCount(int count) {
  Restructure([&] { table_.SetRecordCount(count); });
}

void TDatabaseGrid::SetRecords(std::vector<QStringList> records) {
  Restructure([&] { table_.SetRecords(std::move(records)); });
}

void TDatabaseGrid::SetMarkedIds(const QString& ids) {
  table_.SetMarkedIds(ids);
  model_->RefreshAll();
}

void TDatabaseGrid::SetMarkedColor(const QColor& colour) {
  markedColor_ = colour;
  model_->RefreshAll();
}

void TDatabaseGrid::SetShortenFileNames(bool on) {
  shortenFileNames_ = on;
  viewport()->update();
  UpdateCellControls();
}

void TDatabaseGrid::SetWrapText(bool on) {
  wrapText_ = on;
  model_->RefreshAll();
}

int TDatabaseGrid::AddRecord(const QString& values, int position) {
  int record = 0;
  // The record number is 0 when the table is read-only.
  Restructure([&] { record = table_.AddRecord(values, position); });
  return record;
}

int TDatabaseGrid::AddRecordByColumns(const QString& columns, const QString& values, int position) {
  int record = 0;
  Restructure([&] { record = table_.AddRecordByColumns(columns, values, position); });
  return record;
}

bool TDatabaseGrid::DeleteRecord(int record) {
  bool done = false;
  Restructure([&] { done = table_.DeleteRecord(record); });
  return done;
}

void TDatabaseGrid::MoveColumn(int from, int to) {
  const int count = table_.ColumnCount();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  // The widths belong to the columns, not to the positions.
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) widths.push_back(columnWidth(i));
  // Example: widths 50|80|120 with column 0 moved to 2 become 80|120|50 and are set again after
  // the reset.
  const int moved = widths[from];
  widths.erase(widths.begin() + from);
  widths.insert(widths.begin() + to, moved);
  Restructure([&] { table_.MoveColumn(from, to); });
  for (int i = 0; i < count; ++i) setColumnWidth(i, widths[i]);
}

void TDatabaseGrid::SectionMoved(int logical, int oldVisual, int newVisual) {
  // moveSection below emits sectionMoved again; this flag ignores that echo.
  if (movingSection_) return;
  // The header's section goes back to its place and the table moves the column, so
  // that positions in the view and in the table stay the same.
  movingSection_ = true;
  horizontalHeader()->moveSection(newVisual, oldVisual);
  movingSection_ = false;
  // Sections are always put back, so the logical index equals the column's table position.
  MoveColumn(logical, newVisual);
}

void TDatabaseGrid::SortByColumn(int column, bool ascending) {
  Restructure([&] { table_.SortRecords(column, ascending); });
}

void TDatabaseGrid::SetCell(int record, int column, const QString& text) {
  table_.SetCell(record, column, text);
  model_->CellChanged(record, column);
  // The controls are refreshed when the current cell changes, so the combo's choice follows the
  // new value.
  if (record == Row() && column == Col()) UpdateCellControls();
}

QString TDatabaseGrid::getcolumnwidths() const {
  QStringList widths;
  // Widths are read by position, which matches table order because header moves are undone.
  for (int i = 0; i < table_.ColumnCount(); ++i) widths << QString::number(columnWidth(i));
  return widths.join(u'|');
}

// Non-numbers and negative widths are skipped, and columns past the list keep their widths.
void TDatabaseGrid::setcolumnwidths(const QString& widths) {
  const QStringList items = widths.split(u'|');
  const int n = std::min<int>(items.size(), table_.ColumnCount());
  for (int i = 0; i < n; ++i) {
    bool ok = false;
    const int width = items[i].trimmed().toInt(&ok);
    if (ok && width >= 0) setColumnWidth(i, width);
  }
  PlaceCellControls();
}

// Row is 1-based with 0 for no cell; Col is 0-based with -1 for no cell.
int TDatabaseGrid::Row() const { return currentIndex().isValid() ? currentIndex().row() + 1 : 0; }

int TDatabaseGrid::Col() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

void TDatabaseGrid::SetCurrentCell(int record, int column) {
  const QModelIndex cell = model_->index(record - 1, column);
  // Positions out of range are ignored.
  if (cell.isValid()) setCurrentIndex(cell);
}

// Only lookup columns qualify, or any column while alwaysLookUp_ is set. The owner must supply
// both a table and a display column, or lookup is reset to null and the result is false.
bool TDatabaseGrid::ResolveLookup(int column, const TRecordTable*& lookup,
                                  QString& displayColumn) const {
  lookup = nullptr;
  displayColumn.clear();
  if (column < 0 || column >= table_.ColumnCount()) return false;
  if (!alwaysLookUp_ && !table_.IsLookupColumn(column)) return false;
  if (!OnLookUpColumnChange) return false;
  OnLookUpColumnChange(table_.ColumnName(column), lookup, displayColumn);
  if (!lookup || displayColumn.isEmpty()) {
    lookup = nullptr;
    return false;
  }
  return true;
}

// Read-only tables, denied columns and lookup columns are never text-edited, and the owner may
// veto any cell. With alwaysLookUp_ set, any column the owner resolves to a lookup is also closed
// to editing.
bool TDatabaseGrid::CanEditCell(int record, int column) const {
  if (record < 1 || record > table_.RecordCount() || column < 0 || column >= table_.ColumnCount())
    return false;
  if (table_.ReadOnly() || table_.IsDeniedColumn(column) || table_.IsLookupColumn(column))
    return false;
  if (OnCanEditCell && !OnCanEditCell(record, column)) return false;
  const TRecordTable* lookup = nullptr;
  QString display;
  return !(alwaysLookUp_ && ResolveLookup(column, lookup, display));
}

QString TDatabaseGrid::DisplayText(int record, int column) const {
  QString text = table_.Cell(record, column);
  const TRecordTable* lookup = nullptr;
  QString display;
  // The stored key is replaced by the lookup's text, so a key with no matching record shows as
  // empty.
  if (ResolveLookup(column, lookup, display)) text = lookup->LookupText(text, display);
  if (text.size() > kMaxShownText) text.truncate(kMaxShownText);
  // With wrapping on, every line break becomes "\n"; otherwise each break, "\r\n" included,
  // becomes a single space.
  if (wrapText_) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
  } else {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
  }
  return text;
}

QColor TDatabaseGrid::CellColor(int record, int column) const {
  const bool marked = table_.IsMarked(record);
  if (OnGetCellColor) {
    // The callback starts from the base colour and may change it; the result is always valid, so
    // it replaces the marked colour.
    QColor colour = palette().color(QPalette::Base);
    OnGetCellColor(column, colour, marked, record);
    return colour;
  }
  return marked ? markedColor_ : QColor();
}

void TDatabaseGrid::ApplyEdit(int record, int column, const QString& text) {
  if (table_.ReadOnly()) return;
  const QString before = table_.Cell(record, column);
  table_.SetCell(record, column, text);
  model_->CellChanged(record, column);
  // ReportsEdit judges the old and new text to decide whether the owner is told.
  if (table_.ReportsEdit(before, text) && OnCellValueChanged)
    OnCellValueChanged(column, text, table_.ColumnName(column), record);
}

void TDatabaseGrid::UpdateCellControls() {
  bool showCombo = false;
  bool showButton = false;
  const QModelIndex current = currentIndex();
  // A read-only table shows neither the combo nor the button.
  if (current.isValid() && !table_.ReadOnly()) {
    const int column = current.column();
    const TRecordTable* lookup = nullptr;
    QString display;
    // The owner may keep a record's cell from being chosen anew.
    const bool allowed = !OnCanEditCell || OnCanEditCell(current.row() + 1, column);
    // The combo appears only when the owner allows the cell and the lookup table holds something.
    if (allowed && ResolveLookup(column, lookup, display) && !lookup->IsEmpty()) {
      FillLookup(*lookup, display);
      showCombo = true;
    }
    // The button hides while an editor is open over the cell.
    showButton = table_.IsButtonColumn(column) && state() != QAbstractItemView::EditingState;
  }
  combo_->setVisible(showCombo);
  button_->setVisible(showButton);
  PlaceCellControls();
}

void TDatabaseGrid::PlaceCellControls() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  QRect cell = visualRect(current);
  if (!button_->isHidden()) {
    // The button is a square at the right edge and the combo takes the rest: a 100×20 cell gives a
    // 20×20 button and an 80-pixel combo.
    const int side = std::min(cell.height(), cell.width());
    button_->setGeometry(cell.right() - side + 1, cell.top(), side, cell.height());
    cell.setRight(cell.right() - side);
  }
  if (!combo_->isHidden()) combo_->setGeometry(cell);
}

void TDatabaseGrid::FillLookup(const TRecordTable& lookup, const QString& displayColumn) {
  // filling_ keeps ChooseLookupItem from writing to the cell while the items are rebuilt.
  filling_ = true;
  combo_->clear();
  const QModelIndex current = currentIndex();
  const QString cellKey = table_.Cell(current.row() + 1, current.column());
  const QFontMetrics metrics(combo_->font());
  // 24 pixels are left for the combo's arrow and frame.
  const int textWidth = std::max(0, visualRect(current).width() - 24);
  int selected = -1;
  const QStringList keys = lookup.KeyValues();
  for (const QString& key : keys) {
    const QString full = lookup.LookupText(key, displayColumn);
    const QString shown =
        shortenFileNames_
            ? ShortenFileName(full, textWidth,
                              [&](const QString& s) { return metrics.horizontalAdvance(s); })
            : full;
    // Each item shows a possibly shortened text and carries its key as data and its full text in
    // kFullTextRole for the search.
    combo_->addItem(shown, key);
    combo_->setItemData(combo_->count() - 1, full, kFullTextRole);
    if (selected < 0 && !cellKey.isEmpty() && key.compare(cellKey, Qt::CaseInsensitive) == 0)
      selected = combo_->count() - 1;
  }
  // A cell whose key matches no item leaves the combo with nothing chosen (-1).
  combo_->setCurrentIndex(selected);
  WidenPopupToValues(combo_);
  filling_ = false;
}

void TDatabaseGrid::ChooseLookupItem(int index) {
  if (filling_ || index < 0 || index >= combo_->count() || table_.ReadOnly()) return;
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  const int record = current.row() + 1;
  const int column = current.column();
  // The cell takes the item's key, not its shown text.
  const QString key = combo_->itemData(index).toString();
  const QString before = table_.Cell(record, column);
  table_.SetCell(record, column, key);
  model_->CellChanged(record, column);
  if (table_.ReportsEdit(before, key) && OnCellValueChanged)
    OnCellValueChanged(column, key, table_.ColumnName(column), record);
}

// Letters build an upper-cased prefix that is matched against the full item texts. The first item
// that starts with it is chosen and written to the cell at once: typing "a" then "b" looks for
// "AB". With no match the value stays.
void TDatabaseGrid::SearchLookup(const QString& typed, bool backspace) {
  if (backspace)
    searchText_.chop(1);
  else
    searchText_ += typed.toUpper();
  // An empty search chooses nothing: Backspace over the last letter keeps the value.
  if (searchText_.isEmpty()) return;
  for (int i = 0; i < combo_->count(); ++i) {
    if (combo_->itemData(i, kFullTextRole).toString().toUpper().startsWith(searchText_)) {
      combo_->setCurrentIndex(i);
      ChooseLookupItem(i);
      return;
    }
  }
}

bool TDatabaseGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // A cell that may not be edited is refused before Qt opens its editor.
  if (!index.isValid() || !CanEditCell(index.row() + 1, index.column())) return false;
  const bool opened = QTableView::edit(index, trigger, event);
  // Hides the button while the editor covers the cell.
  if (opened) UpdateCellControls();
  return opened;
}

void TDatabaseGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // Brings the button back once the editor is closed.
  UpdateCellControls();
}

void TDatabaseGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // During a restructure no callback fires; Restructure reports the final position itself.
  if (restructuring_) return;
  searchText_.clear();
  UpdateCellControls();
  if (current.isValid() && OnCellPositionChanged)
    OnCellPositionChanged(table_.ColumnName(current.column()), current.row() + 1, current.column());
}

namespace {
// Printable text counts even with Shift, but not with Ctrl, Alt or Meta.
bool IsTypedText(const QKeyEvent* key) {
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = key->text();
  return !text.isEmpty() && text[0].isPrint();
}
}  // namespace

void TDatabaseGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  if (current.isValid() && state() != QAbstractItemView::EditingState) {
    const int record = current.row() + 1;
    const int column = current.column();
    // Delete is consumed even when the cell cannot be cleared, so the view never acts on it.
    if (event->key() == Qt::Key_Delete && allowCellDeletion_) {
      if (!table_.ReadOnly() && !table_.IsDeniedColumn(column)) ApplyEdit(record, column, QString());
      event->accept();
      return;
    }
    if (!combo_->isHidden()) {
      // Typing on a lookup cell searches the drop-down.
      if (IsTypedText(event)) {
        combo_->setFocus();
        SearchLookup(event->text(), false);
        event->accept();
        return;
      }
      // F2 or Alt+Down opens the drop-down list of a lookup cell.
      if (event->key() == Qt::Key_F2 ||
          (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        combo_->setFocus();
        combo_->showPopup();
        event->accept();
        return;
      }
    }
  }
  QTableView::keyPressEvent(event);
}

// Overridden with nothing, so typed letters never move the current cell.
void TDatabaseGrid::keyboardSearch(const QString&) {
  // Typing never jumps to another record.
}

void TDatabaseGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // Keeps the combo and the button over the current cell as the view changes size.
  PlaceCellControls();
}

void TDatabaseGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  // Keeps the combo and the button over the current cell as the view scrolls.
  PlaceCellControls();
}

bool TDatabaseGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == combo_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Backspace shortens the search; the combo never sees the key.
    if (key->key() == Qt::Key_Backspace) {
      SearchLookup(QString(), true);
      return true;
    }
    // Escape ends the search and returns the focus to the grid.
    if (key->key() == Qt::Key_Escape) {
      searchText_.clear();
      setFocus();
      return true;
    }
    if (IsTypedText(key)) {
      SearchLookup(key->text(), false);
      return true;
    }
  }
  // All other events pass on to the base class's handling.
  return QTableView::eventFilter(watched, event);
}

}  // namespace kv
