// The record grid: an editable grid of typed, key, lookup, denied, button and
// owner-drawn columns.
//
// TRecordTable holds the records and the rules (columns and their types, the primary
// key, the column lists, adding and deleting records, lookup texts, marks, change
// flags) and needs no window. TDatabaseGrid shows a table, edits it, places the shared
// drop-down over lookup cells and the shared "..." button over button cells, and tells
// its owner about cell moves and value changes.
//
// Column lists are texts of column names separated by "|"; names are compared without
// regard to case and names that are not columns are dropped. Records are numbered from
// 1 (the title row of the grid is row 0); there is always at least one record.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <vector>

class QComboBox;
class QPainter;
class QToolButton;

namespace kv {

// The drop-down list of a narrow cell's combo box as wide as its longest value (up to
// most of the screen), so that names are read whole.
void WidenPopupToValues(QComboBox* combo);

enum class TColumnType { Text, Number, File };

// Shortens a file name to fit maxWidth (as measured by width) by replacing leading
// folders with "...": "/a/b/c/name" becomes "/.../b/c/name", "/.../c/name",
// "/.../name", ".../name" and finally "name". Both "/" and "\" separate folders.
QString ShortenFileName(const QString& name, int maxWidth,
                        const std::function<int(const QString&)>& width);

class TRecordTable {
 public:
  TRecordTable();

  // --- Columns ---
  QString DatabaseColumns() const { return columns_.join('|'); }
  // Sets the columns (at least one) and their number; the records keep their cells by
  // position, and the column lists lose names that are no longer columns.
  void SetDatabaseColumns(const QString& names);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  QString ColumnName(int column) const;
  // Position of a column name (without regard to case), -1 when it is not a column.
  int ColumnIndex(const QString& name) const;

  QString ColumnHeaders() const { return headers_.join('|'); }
  void SetColumnHeaders(const QString& headers);
  // The title shown above a column: its header, or its name when there is none.
  QString ColumnTitle(int column) const;

  // One type per column: "Text", "Number" or "File"; the key column reads "Number".
  QString ColumnTypes() const;
  // Any other text counts as "Text". The requested types are kept, so that a column
  // that stops being the key gets its own type back.
  void SetColumnTypes(const QString& types);
  TColumnType ColumnType(int column) const;

  QString PrimaryKeyColumn() const { return KeyIndex() >= 0 ? columns_[KeyIndex()] : QString(); }
  // An unknown name clears the key.
  void SetPrimaryKeyColumn(const QString& name);
  int KeyIndex() const { return ColumnIndex(keyName_); }
  bool AutoInitPrimaryKey() const { return autoInitKey_; }
  void SetAutoInitPrimaryKey(bool on);

  QString LookupColumns() const { return lookup_.join('|'); }
  void SetLookupColumns(const QString& names) { lookup_ = FilterColumns(names); }
  bool IsLookupColumn(int column) const { return InList(lookup_, column); }
  QString ButtonColumns() const { return buttons_.join('|'); }
  void SetButtonColumns(const QString& names) { buttons_ = FilterColumns(names); }
  bool IsButtonColumn(int column) const { return InList(buttons_, column); }
  QString DeniedColumns() const { return denied_.join('|'); }
  void SetDeniedColumns(const QString& names) { denied_ = FilterColumns(names); }
  bool IsDeniedColumn(int column) const { return InList(denied_, column); }
  QString OwnerDrawColumns() const { return ownerDraw_.join('|'); }
  void SetOwnerDrawColumns(const QString& names) { ownerDraw_ = FilterColumns(names); }
  bool IsOwnerDrawColumn(int column) const { return InList(ownerDraw_, column); }

  // Moves a column with its cells, its name, its requested type and its header.
  void MoveColumn(int from, int to);

  // --- Records ---
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on) { readOnly_ = on; }

  int RecordCount() const { return static_cast<int>(records_.size()); }
  // Grows with empty records or drops records at the end; at least one remains.
  void SetRecordCount(int count);
  // Replaces all records at once (a table read from a database); each record is cut
  // or padded to the columns. No records leave one empty record.
  void SetRecords(std::vector<QStringList> records);
  // Cells of records 1..RecordCount; outside: empty text, and writes are ignored.
  QString Cell(int record, int column) const;
  void SetCell(int record, int column, const QString& text);
  QString KeyValue(int record) const;
  // Empty: every cell apart from the key cell is empty.
  bool IsEmptyRecord(int record) const;
  // Empty: a single, empty record.
  bool IsEmpty() const { return RecordCount() == 1 && IsEmptyRecord(1); }
  // The key values of all records, in order (empty without a key column).
  QStringList KeyValues() const;

  // Fills a record with values ("|"-separated, in column order) and returns its number,
  // or 0 when the table is read-only. position -1 (or any position outside
  // 1..RecordCount) reuses the first empty record or appends one; 1..RecordCount
  // inserts there. The record is cleared before it is filled.
  int AddRecord(const QString& values, int position = -1);
  // The same, filling only the named columns.
  int AddRecordByColumns(const QString& columns, const QString& values, int position = -1);
  // Removes a record (number clamped to 1..RecordCount); the last remaining record is
  // cleared instead. Its key leaves the marked ids. False when read-only.
  bool DeleteRecord(int record);
  // The text of column in the first record whose key equals key (ignoring case);
  // empty when there is none, when key is empty, or without a key column.
  QString LookupText(const QString& key, const QString& column) const;
  // Stable sort by one column: "Number" columns by value, others by text without
  // regard to case.
  void SortRecords(int column, bool ascending = true);

  // --- Marks ---
  QString MarkedIds() const { return marked_.join('|'); }
  void SetMarkedIds(const QString& ids);
  bool IsMarked(int record) const;

  // --- Change tracking ---
  // Both are set by every change of records or columns (sorting sets Modified only
  // with SortingModifies); the owner clears them.
  bool Modified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }
  bool HasChanged() const { return hasChanged_; }
  void SetHasChanged(bool on) { hasChanged_ = on; }
  bool SortingModifies() const { return sortingModifies_; }
  void SetSortingModifies(bool on) { sortingModifies_ = on; }
  bool ChangedOnEdited() const { return changedOnEdited_; }
  void SetChangedOnEdited(bool on) { changedOnEdited_ = on; }
  // Whether an edit from before to after is reported to the owner.
  bool ReportsEdit(const QString& before, const QString& after) const {
    return changedOnEdited_ || before != after;
  }

 private:
  QStringList FilterColumns(const QString& names) const;
  QStringList FilterColumns(const QStringList& names) const;
  bool InList(const QStringList& list, int column) const;
  void Touch() { modified_ = hasChanged_ = true; }
  // The record for AddRecord; 0 when read-only.
  int PrepareRecord(int position);
  void ClearRecord(int record);
  // A single, empty record gets key "1" when AutoInitPrimaryKey is set.
  void InitKey();
  void Unmark(const QString& key);

  QStringList columns_;
  QStringList headers_;
  QStringList requestedTypes_;
  QString keyName_;
  bool autoInitKey_ = false;
  QStringList lookup_, buttons_, denied_, ownerDraw_;
  bool readOnly_ = false;
  std::vector<QStringList> records_;
  QStringList marked_;
  bool modified_ = false;
  bool hasChanged_ = false;
  bool sortingModifies_ = false;
  bool changedOnEdited_ = false;
};

class TRecordModel;

class TDatabaseGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDatabaseGrid(QWidget* parent = nullptr);
  ~TDatabaseGrid() override;

  const TRecordTable& Table() const { return table_; }

  // --- Published properties (see TRecordTable) ---
  QString DatabaseColumns() const { return table_.DatabaseColumns(); }
  void SetDatabaseColumns(const QString& names);
  QString ColumnHeaders() const { return table_.ColumnHeaders(); }
  void SetColumnHeaders(const QString& headers);
  QString ColumnTypes() const { return table_.ColumnTypes(); }
  void SetColumnTypes(const QString& types);
  QString PrimaryKeyColumn() const { return table_.PrimaryKeyColumn(); }
  void SetPrimaryKeyColumn(const QString& name);
  bool AutoInitPrimaryKey() const { return table_.AutoInitPrimaryKey(); }
  void SetAutoInitPrimaryKey(bool on);
  QString LookupColumns() const { return table_.LookupColumns(); }
  void SetLookupColumns(const QString& names);
  // Every column may use the drop-down when the owner supplies a lookup for it.
  bool AlwaysPerformLookUp() const { return alwaysLookUp_; }
  void SetAlwaysPerformLookUp(bool on);
  QString ButtonColumns() const { return table_.ButtonColumns(); }
  void SetButtonColumns(const QString& names);
  QString DeniedColumns() const { return table_.DeniedColumns(); }
  void SetDeniedColumns(const QString& names);
  QString OwnerDrawColumns() const { return table_.OwnerDrawColumns(); }
  void SetOwnerDrawColumns(const QString& names);
  bool AllowCellDeletion() const { return allowCellDeletion_; }
  void SetAllowCellDeletion(bool on) { allowCellDeletion_ = on; }
  bool ReadOnlyDatabase() const { return table_.ReadOnly(); }
  void SetReadOnlyDatabase(bool on);
  int RecordCount() const { return table_.RecordCount(); }
  void SetRecordCount(int count);
  void SetRecords(std::vector<QStringList> records);
  QString MarkedIds() const { return table_.MarkedIds(); }
  void SetMarkedIds(const QString& ids);
  QColor MarkedColor() const { return markedColor_; }
  void SetMarkedColor(const QColor& colour);
  bool ShortenFileNames() const { return shortenFileNames_; }
  void SetShortenFileNames(bool on);
  bool WrapText() const { return wrapText_; }
  void SetWrapText(bool on);
  bool Modified() const { return table_.Modified(); }
  void SetModified(bool on) { table_.SetModified(on); }
  bool HasChanged() const { return table_.HasChanged(); }
  void SetHasChanged(bool on) { table_.SetHasChanged(on); }
  bool ChangedOnEdited() const { return table_.ChangedOnEdited(); }
  void SetChangedOnEdited(bool on) { table_.SetChangedOnEdited(on); }
  bool SortingModifies() const { return table_.SortingModifies(); }
  void SetSortingModifies(bool on) { table_.SetSortingModifies(on); }

  // The shared drop-down of the lookup columns and the shared "..." button.
  QComboBox* LookUpCombobox() const { return combo_; }
  QToolButton* Button() const { return button_; }

  // --- Methods ---
  int ColumnIndex(const QString& name) const { return table_.ColumnIndex(name); }
  int AddRecord(const QString& values, int position = -1);
  int AddRecordByColumns(const QString& columns, const QString& values, int position = -1);
  bool DeleteRecord(int record);
  QString LookupText(const QString& key, const QString& column) const {
    return table_.LookupText(key, column);
  }
  void MoveColumn(int from, int to);
  void SortByColumn(int column, bool ascending = true);
  // Cells written by the program: no events.
  QString Cell(int record, int column) const { return table_.Cell(record, column); }
  void SetCell(int record, int column, const QString& text);
  // Column widths as numbers separated by "|"; negative or missing numbers are skipped.
  QString getcolumnwidths() const;
  void setcolumnwidths(const QString& widths);

  // The current cell: record number (from 1) and column (from 0).
  int Row() const;
  int Col() const;
  void SetCurrentCell(int record, int column);
  // Whether the text editor may open on a cell (not read-only, not denied, not lookup).
  bool CanEditCell(int record, int column) const;
  // The lookup the owner supplies for a column, when the column may use one: the table
  // and the name of its column to display. False when there is none.
  bool ResolveLookup(int column, const TRecordTable*& lookup, QString& displayColumn) const;
  // The text a cell shows: the display text of lookup cells, CR line breaks as lines
  // (WrapText) or blanks, cut to 32,767 characters.
  QString DisplayText(int record, int column) const;
  // The background of a cell from OnGetCellColor, or MarkedColor for marked records;
  // invalid when the default background applies.
  QColor CellColor(int record, int column) const;
  // The search text typed into the drop-down.
  const QString& LookupSearchText() const { return searchText_; }

  // --- Events ---
  std::function<void(const QString& columnName, int row, int column)> OnCellPositionChanged;
  std::function<void(int column, const QString& newText, const QString& columnName, int row)>
      OnCellValueChanged;
  std::function<void(int column, QColor& colour, bool marked, int row)> OnGetCellColor;
  // in: the column name; out: the lookup table (for a grid: &grid->Table()) and the name
  // of its column to display. Leaving the table null means no lookup.
  std::function<void(const QString& columnName, const TRecordTable*& lookup,
                     QString& displayColumn)>
      OnLookUpColumnChange;
  // Draws the cells of the owner-drawn columns.
  std::function<void(QPainter* painter, const QRect& rect, int column, int row)> OnDrawCell;
  // Whether a cell the column rules let be edited may be edited in this record (for a
  // lookup cell: whether its drop-down is offered).
  std::function<bool(int record, int column)> OnCanEditCell;
  // The "..." button was clicked on the current cell.
  std::function<void(const QString& columnName, int row)> OnButtonClick;

  // Moves the drop-down and the button to the current cell and shows or hides them.
  void UpdateCellControls();
  // Whether the text editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
  using QTableView::edit;

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TRecordModel;
  friend class TRecordDelegate;

  // Runs a change of the table as a model reset and keeps the current cell.
  void Restructure(const std::function<void()>& change);
  // An edit by the user: writes the cell and reports it.
  void ApplyEdit(int record, int column, const QString& text);
  void FillLookup(const TRecordTable& lookup, const QString& displayColumn);
  void ChooseLookupItem(int index);
  void SearchLookup(const QString& typed, bool backspace);
  // Moves the drop-down and the button with the current cell (scrolling, resizing).
  void PlaceCellControls();
  void SectionMoved(int logical, int oldVisual, int newVisual);

  TRecordTable table_;
  TRecordModel* model_ = nullptr;
  QComboBox* combo_ = nullptr;
  QToolButton* button_ = nullptr;
  QColor markedColor_ = QColor(255, 255, 192);
  bool alwaysLookUp_ = false;
  bool allowCellDeletion_ = false;
  bool shortenFileNames_ = false;
  bool wrapText_ = false;
  bool filling_ = false;
  bool restructuring_ = false;
  bool movingSection_ = false;
  QString searchText_;
};

}  // namespace kv
