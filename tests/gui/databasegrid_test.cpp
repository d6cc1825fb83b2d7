// The record grid: the record rules without a window (TRecordTable), then the widget
// on the offscreen platform (editing, lookups and their drop-down, the button, events).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <tuple>
#include <vector>

#include "QtPrinters.h"
#include "ui/DatabaseGrid.h"

namespace kv {
namespace {

// All records as "a|b|c" lines, for compact comparisons.
QStringList Rows(const TRecordTable& t) {
  // Records are numbered from 1 and columns from 0. An empty record with three columns reads "||".
  QStringList rows;
  for (int r = 1; r <= t.RecordCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < t.ColumnCount(); ++c) cells << t.Cell(r, c);
    rows << cells.join('|');
  }
  return rows;
}

// Three columns with Id as the key, the shape most record tests start from.
TRecordTable GameTable() {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Name|Kind");
  t.SetPrimaryKeyColumn("Id");
  return t;
}

// ---------------------------------------------------------------------------------
// Columns

TEST(RecordTable, StartsWithOneColumnAndOneEmptyRecord) {
  // Even an empty column list keeps one column, and a fresh table always holds one empty record.
  TRecordTable t;
  EXPECT_EQ(t.ColumnCount(), 1);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_FALSE(t.Modified());
  EXPECT_FALSE(t.HasChanged());
  t.SetDatabaseColumns("");
  EXPECT_EQ(t.ColumnCount(), 1);
}

TEST(RecordTable, ColumnIndexIgnoresCase) {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Name|FileName");
  // A name must match a column whole, case aside. "File" as part of "FileName", the empty name and
  // "Name " with a trailing space all give -1.
  const std::vector<std::pair<QString, int>> cases = {
      {"Id", 0}, {"NAME", 1}, {"filename", 2}, {"File", -1}, {"", -1}, {"Name ", -1}};
  for (const auto& [name, index] : cases) EXPECT_EQ(t.ColumnIndex(name), index) << name.toStdString();
}

TEST(RecordTable, ColumnListsDropUnknownNamesAndFollowTheColumns) {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Name|Kind|Path");
  // The lists keep only known names, each once and in the column's own spelling: "kind|Bogus|KIND"
  // becomes "Kind". Unknown and empty lists become empty.
  t.SetLookupColumns("kind|Bogus|KIND");
  t.SetDeniedColumns("id|path");
  t.SetButtonColumns("");
  t.SetOwnerDrawColumns("Nothing");
  EXPECT_EQ(t.LookupColumns(), QString("Kind"));
  EXPECT_EQ(t.DeniedColumns(), QString("Id|Path"));
  EXPECT_EQ(t.ButtonColumns(), QString());
  EXPECT_EQ(t.OwnerDrawColumns(), QString());
  EXPECT_TRUE(t.IsLookupColumn(2));
  EXPECT_FALSE(t.IsLookupColumn(1));
  EXPECT_TRUE(t.IsDeniedColumn(3));
  // Columns that go take their entries with them.
  t.SetDatabaseColumns("Id|Name|Path");
  EXPECT_EQ(t.LookupColumns(), QString());
  EXPECT_EQ(t.DeniedColumns(), QString("Id|Path"));
  EXPECT_TRUE(t.IsDeniedColumn(2));
}

TEST(RecordTable, TypesAndPrimaryKey) {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Path|Name|Size");
  // Unknown type names read as Text, and columns without a given type are Text too.
  t.SetColumnTypes("text|FILE|Whatever");
  EXPECT_EQ(t.ColumnTypes(), QString("Text|File|Text|Text"));
  // The key column is reported as Number whatever type it was given; types are stored per
  // position.
  t.SetPrimaryKeyColumn("id");
  EXPECT_EQ(t.PrimaryKeyColumn(), QString("Id"));
  EXPECT_EQ(t.ColumnTypes(), QString("Number|File|Text|Text"));
  // An unknown key clears it and every column gets its own type again.
  t.SetPrimaryKeyColumn("Number");
  EXPECT_EQ(t.PrimaryKeyColumn(), QString());
  EXPECT_EQ(t.KeyIndex(), -1);
  EXPECT_EQ(t.ColumnTypes(), QString("Text|File|Text|Text"));
  t.SetPrimaryKeyColumn("Path");
  EXPECT_EQ(t.ColumnTypes(), QString("Text|Number|Text|Text"));
  EXPECT_EQ(t.ColumnType(1), TColumnType::Number);
  // A key column that disappears clears the key as well.
  t.SetDatabaseColumns("Id|Name");
  EXPECT_EQ(t.PrimaryKeyColumn(), QString());
  EXPECT_EQ(t.ColumnTypes(), QString("Text|File"));
}

TEST(RecordTable, HeadersFallBackToNames) {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Name|Kind");
  EXPECT_EQ(t.ColumnTitle(1), QString("Name"));
  // Headers are matched by position; a column without a header shows its name.
  t.SetColumnHeaders("No.|Game");
  EXPECT_EQ(t.ColumnTitle(0), QString("No."));
  EXPECT_EQ(t.ColumnTitle(1), QString("Game"));
  EXPECT_EQ(t.ColumnTitle(2), QString("Kind"));
}

TEST(RecordTable, MoveColumnMovesEverythingThatBelongsToIt) {
  TRecordTable t;
  t.SetDatabaseColumns("Id|Name|Path");
  t.SetColumnTypes("Text|Text|File");
  t.SetColumnHeaders("No.|Game|Where");
  t.SetPrimaryKeyColumn("Id");
  t.AddRecord("1|Manic|m.tap");
  t.SetModified(false);
  // Moving column 2 to position 0 gives "Path|Id|Name". Types, headers, cells and the key index (0
  // to 1) all move with it, and the table is marked modified.
  t.MoveColumn(2, 0);
  EXPECT_EQ(t.DatabaseColumns(), QString("Path|Id|Name"));
  EXPECT_EQ(t.ColumnTypes(), QString("File|Number|Text"));
  EXPECT_EQ(t.ColumnHeaders(), QString("Where|No.|Game"));
  EXPECT_EQ(t.KeyIndex(), 1);
  EXPECT_EQ(Rows(t), QStringList{"m.tap|1|Manic"});
  EXPECT_TRUE(t.Modified());
}

// ---------------------------------------------------------------------------------
// Records

TEST(RecordTable, AddRecordChoosesTheRecord) {
  struct Case {
    const char* name;
    QStringList before;
    QString values;
    int position;
    int expectedRecord;
    QStringList after;
  };
  // Positions count records from 1 and insert before that record. A position equal to RecordCount
  // inserts before the last one, and a larger one appends. The first empty record is reused
  // whatever its key holds.
  const std::vector<Case> cases = {
      {"fills the only empty record", {"||"}, "1|Manic|Game", -1, 1, {"1|Manic|Game"}},
      {"reuses the first empty record, key ignored",
       {"1|Manic|Game", "7||", "8||"}, "2|Jet|Game", -1, 2,
       {"1|Manic|Game", "2|Jet|Game", "8||"}},
      {"appends without an empty record", {"1|Manic|Game"}, "2|Jet|Game", -1, 2,
       {"1|Manic|Game", "2|Jet|Game"}},
      {"inserts at a position", {"1|A|x", "2|B|y"}, "3|C|z", 1, 1, {"3|C|z", "1|A|x", "2|B|y"}},
      {"inserts before the last record", {"1|A|x", "2|B|y"}, "3|C|z", 2, 2,
       {"1|A|x", "3|C|z", "2|B|y"}},
      {"other positions append", {"1|A|x"}, "3|C|z", 5, 2, {"1|A|x", "3|C|z"}},
      {"fewer values leave cells empty", {"1|A|x"}, "2", -1, 2, {"1|A|x", "2||"}},
      {"extra values are ignored", {"1|A|x"}, "2|B|y|surplus", -1, 2, {"1|A|x", "2|B|y"}},
      {"the reused record is cleared first", {"1|A|x", "9||"}, "|B", -1, 2, {"1|A|x", "|B|"}},
  };
  for (const auto& c : cases) {
    TRecordTable t = GameTable();
    // The table is sized first, then filled cell by cell; cells of an empty "||" stay empty.
    t.SetRecordCount(static_cast<int>(c.before.size()));
    for (int r = 0; r < c.before.size(); ++r) {
      const QStringList cells = c.before[r].split('|');
      for (int col = 0; col < cells.size(); ++col) t.SetCell(r + 1, col, cells[col]);
    }
    EXPECT_EQ(t.AddRecord(c.values, c.position), c.expectedRecord) << c.name;
    EXPECT_EQ(Rows(t), c.after) << c.name;
  }
}

TEST(RecordTable, AddRecordByColumnsFillsOnlyTheNamedColumns) {
  TRecordTable t = GameTable();
  t.AddRecord("1|Manic|Game");
  // Names ignore case. An unknown name uses up its value ("zzz" lands nowhere), and names without
  // a value leave their cells empty.
  EXPECT_EQ(t.AddRecordByColumns("kind|Bogus|ID", "Utility|zzz|2"), 2);
  EXPECT_EQ(t.AddRecordByColumns("Name|Kind", "Only name"), 3);  // fewer values than names
  EXPECT_EQ(Rows(t), (QStringList{"1|Manic|Game", "2||Utility", "|Only name|"}));
}

TEST(RecordTable, ReadOnlyRefusesAddingAndDeleting) {
  TRecordTable t = GameTable();
  t.AddRecord("1|Manic|Game");
  t.SetModified(false);
  t.SetReadOnly(true);
  // A read-only table returns record 0 and false, and leaves both the records and Modified
  // untouched.
  EXPECT_EQ(t.AddRecord("2|Jet|Game"), 0);
  EXPECT_EQ(t.AddRecordByColumns("Id", "3"), 0);
  EXPECT_FALSE(t.DeleteRecord(1));
  EXPECT_EQ(Rows(t), QStringList{"1|Manic|Game"});
  EXPECT_FALSE(t.Modified());
}

TEST(RecordTable, DeleteRecordRemovesAndClamps) {
  TRecordTable t = GameTable();
  for (const char* values : {"1|A|x", "2|B|y", "3|C|z", "4|D|w"}) t.AddRecord(values);
  EXPECT_TRUE(t.DeleteRecord(2));
  EXPECT_EQ(Rows(t), (QStringList{"1|A|x", "3|C|z", "4|D|w"}));
  // After record 2 goes the table is 1, 3, 4. Deleting 0 removes the first (1), then 99 removes
  // the last (4), leaving 3.
  EXPECT_TRUE(t.DeleteRecord(0));   // clamped to the first
  EXPECT_TRUE(t.DeleteRecord(99));  // clamped to the last
  EXPECT_EQ(Rows(t), QStringList{"3|C|z"});
}

TEST(RecordTable, DeletingTheLastRecordLeavesOneEmptyRecord) {
  TRecordTable t = GameTable();
  t.AddRecord("5|Manic|Game");
  t.SetMarkedIds("5");
  // Deleting the only record leaves one empty record and clears every mark.
  EXPECT_TRUE(t.DeleteRecord(1));
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(Rows(t), QStringList{"||"});
  EXPECT_EQ(t.MarkedIds(), QString());

  // With AutoInitPrimaryKey the key is initialised again.
  t.SetAutoInitPrimaryKey(true);
  // Switching AutoInitPrimaryKey on gives the single empty record the key 1 at once.
  EXPECT_EQ(t.Cell(1, 0), QString("1"));
  // The empty record is reused, so 7 replaces the initial key instead of adding a record.
  t.AddRecord("7|Jet|Game");
  EXPECT_EQ(Rows(t), QStringList{"7|Jet|Game"});
  t.DeleteRecord(1);
  EXPECT_EQ(Rows(t), QStringList{"1||"});
}

TEST(RecordTable, DeletingARecordUnmarksItsKey) {
  TRecordTable t = GameTable();
  for (const char* values : {"1|A|x", "2|B|y", "3|C|z"}) t.AddRecord(values);
  // Marks are kept by key, while IsMarked takes a record number.
  t.SetMarkedIds("1|2|3");
  EXPECT_TRUE(t.IsMarked(2));
  t.DeleteRecord(2);
  EXPECT_EQ(t.MarkedIds(), QString("1|3"));
  EXPECT_TRUE(t.IsMarked(1));
  EXPECT_TRUE(t.IsMarked(2));  // now the record with key 3
}

TEST(RecordTable, AutoInitOnlyForASingleEmptyRecord) {
  TRecordTable t = GameTable();
  t.SetAutoInitPrimaryKey(true);
  EXPECT_EQ(t.Cell(1, 0), QString("1"));
  EXPECT_TRUE(t.IsEmptyRecord(1));  // the key does not count
  // Growing the table adds records without keys; only a lone empty record gets one. Zero records
  // are raised to one.
  t.SetRecordCount(3);
  EXPECT_EQ(Rows(t), (QStringList{"1||", "||", "||"}));
  t.SetRecordCount(0);  // at least one record
  EXPECT_EQ(t.RecordCount(), 1);
  TRecordTable u;
  u.SetDatabaseColumns("Id|Name");
  u.SetAutoInitPrimaryKey(true);  // no key column: nothing to initialise
  u.SetCell(1, 1, "text");
  // Setting the key column later does not initialise anything, because the record already holds
  // text.
  u.SetPrimaryKeyColumn("Id");    // the record is not empty
  EXPECT_EQ(u.Cell(1, 0), QString());
}

TEST(RecordTable, LookupText) {
  TRecordTable t = GameTable();
  for (const char* values : {"1|Manic|Game", "a7|Jet|Demo", "A7|Second|Other", "|Keyless|x"})
    t.AddRecord(values);
  // The key is compared ignoring case and the first matching record wins. An empty key finds
  // nothing, even though "|Keyless|x" has an empty key.
  const std::vector<std::tuple<QString, QString, QString>> cases = {
      {"1", "Name", "Manic"},
      {"A7", "kind", "Demo"},      // key and column ignore case; the first record wins
      {"2", "Name", ""},           // a key without a record
      {"1", "Publisher", ""},      // not a column
      {"", "Name", ""},            // no key, nothing chosen
  };
  for (const auto& [key, column, text] : cases)
    EXPECT_EQ(t.LookupText(key, column), text) << key.toStdString() << "/" << column.toStdString();
  // Without a key column every lookup is empty.
  t.SetPrimaryKeyColumn("");
  EXPECT_EQ(t.LookupText("1", "Name"), QString());
}

TEST(RecordTable, ChangeTracking) {
  TRecordTable t = GameTable();
  // Modified and HasChanged are separate flags; each step starts with both cleared.
  auto reset = [&] {
    t.SetModified(false);
    t.SetHasChanged(false);
  };
  reset();
  t.SetCell(1, 1, "");  // no change
  EXPECT_FALSE(t.Modified());
  t.SetCell(1, 1, "Manic");
  EXPECT_TRUE(t.Modified());
  EXPECT_TRUE(t.HasChanged());
  reset();
  t.AddRecord("2|Jet|Game");
  EXPECT_TRUE(t.Modified());
  reset();
  t.DeleteRecord(2);
  EXPECT_TRUE(t.Modified());
  reset();
  // A change of columns sets HasChanged.
  t.SetDatabaseColumns("Id|Name|Kind|Path");
  EXPECT_TRUE(t.HasChanged());

  // Sorting changes the order: HasChanged always, Modified only with SortingModifies.
  t.AddRecord("10|B|x");
  t.AddRecord("9|A|y");
  reset();
  // Column 0 is the key and so a Number column, which sorts by value: 9 comes before 10.
  t.SortRecords(0);
  EXPECT_EQ(t.Cell(1, 0), QString("9"));  // numbers by value: 9 before 10
  EXPECT_TRUE(t.HasChanged());
  EXPECT_FALSE(t.Modified());
  t.SetSortingModifies(true);
  // false sorts descending here: of Manic, B and A, Manic comes first.
  t.SortRecords(1, false);
  EXPECT_EQ(t.Cell(1, 1), QString("Manic"));
  EXPECT_TRUE(t.Modified());
  reset();
  // A sort that moves nothing leaves HasChanged clear.
  t.SortRecords(1, false);  // already in order
  EXPECT_FALSE(t.HasChanged());

  // An edit is reported when the old and new text differ, or always once ChangedOnEdited is set.
  EXPECT_FALSE(t.ReportsEdit("a", "a"));
  EXPECT_TRUE(t.ReportsEdit("a", "b"));
  t.SetChangedOnEdited(true);
  EXPECT_TRUE(t.ReportsEdit("a", "a"));
}

TEST(RecordTable, ShortenFileName) {
  // The measure counts characters, so width means character count here.
  const auto chars = [](const QString& s) { return static_cast<int>(s.size()); };
  // Leading folders become "..." after the root until the text fits: 26 characters at width 25
  // give "/.../user/games/manic.tap". Below that the root goes, then the folders. The file name
  // itself is never cut, so it may exceed the width.
  const std::vector<std::tuple<QString, int, QString>> cases = {
      {"/home/games/manic.tap", 30, "/home/games/manic.tap"},
      {"/home/user/games/manic.tap", 25, "/.../user/games/manic.tap"},
      {"/home/user/games/manic.tap", 20, "/.../games/manic.tap"},
      {"/home/user/games/manic.tap", 14, "/.../manic.tap"},
      {"/home/user/games/manic.tap", 13, ".../manic.tap"},
      {"/home/user/games/manic.tap", 5, "manic.tap"},
      {"C:\\Games\\Spectrum\\jet.tzx", 16, "C:\\...\\jet.tzx"},
      {"archive.zip/tapes/jet.tzx", 16, ".../jet.tzx"},
      {"manic.tap", 3, "manic.tap"},
  };
  for (const auto& [name, width, expected] : cases) {
    EXPECT_EQ(ShortenFileName(name, width, chars), expected) << name.toStdString() << " " << width;
  }
}

// ---------------------------------------------------------------------------------
// The widget

struct ValueChange {
  int column;
  QString text;
  QString columnName;
  int row;
  bool operator==(const ValueChange&) const = default;
};

// Lets gtest print a ValueChange in a failed comparison.
void PrintTo(const ValueChange& v, std::ostream* os) {
  *os << v.column << "," << v.text.toStdString() << "," << v.columnName.toStdString() << ","
      << v.row;
}

void SendKey(QWidget* target, int key, const QString& text = QString(),
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Both events are delivered synchronously to the target.
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
  // The editor commits its text through a queued call.
  QCoreApplication::processEvents();
}

class DatabaseGrid : public testing::Test {
 protected:
  void SetUp() override {
    // The lookup table: keys 1-4 with names. Its "charlie" is lower case, and the grid's record 2
    // has Kind 9, which none of these keys matches.
    kinds_.SetDatabaseColumns("Id|Name");
    kinds_.SetPrimaryKeyColumn("Id");
    for (const char* values : {"1|Alpha", "2|Beta", "3|Bravo", "4|charlie"}) kinds_.AddRecord(values);

    grid_.SetDatabaseColumns("Id|Game|Kind|Path|Notes");
    grid_.SetPrimaryKeyColumn("Id");
    grid_.SetColumnTypes("Number|Text|Text|File|Text");
    grid_.SetLookupColumns("Kind");
    grid_.SetDeniedColumns("Id");
    grid_.SetButtonColumns("Path");
    grid_.AddRecord("1|Manic Miner|2|/games/manic.tap|");
    grid_.AddRecord("2|Jet Set Willy|9|/games/jsw.tzx|");
    // The grid asks the owner with a column's name. Setting lookup and display makes that column a
    // lookup; each name asked is recorded.
    grid_.OnLookUpColumnChange = [this](const QString& column, const TRecordTable*& lookup,
                                        QString& display) {
      lookupAsked_ << column;
      if (column.compare("kind", Qt::CaseInsensitive) == 0) {
        lookup = &kinds_;
        display = "Name";
      }
    };
    grid_.OnCellValueChanged = [this](int column, const QString& text, const QString& name, int row) {
      changes_.push_back({column, text, name, row});
    };
    grid_.OnCellPositionChanged = [this](const QString& name, int row, int column) {
      moves_.push_back({column, QString(), name, row});
    };
    // The grid must be shown for editors, the drop-down and the button to become visible.
    grid_.resize(600, 300);
    grid_.show();
    // Adding records in SetUp set Modified, so each test starts with it clear.
    grid_.SetModified(false);
  }

  // Records are numbered from 1, model rows from 0.
  QModelIndex Index(int record, int column) const { return grid_.model()->index(record - 1, column); }
  QString Shown(int record, int column) const {
    return grid_.model()->data(Index(record, column), Qt::DisplayRole).toString();
  }
  // The first visible line edit inside the viewport is taken as the open editor; nullptr means no
  // editor is open.
  QLineEdit* Editor() const {
    for (QLineEdit* e : grid_.viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) return e;
    return nullptr;
  }

  // Declared before grid_, so it is destroyed after the grid that points at it.
  TRecordTable kinds_;
  TDatabaseGrid grid_;
  QStringList lookupAsked_;
  std::vector<ValueChange> changes_;
  std::vector<ValueChange> moves_;
};

TEST_F(DatabaseGrid, ShowsTheTableThroughItsModel) {
  EXPECT_EQ(grid_.model()->rowCount(), 2);
  EXPECT_EQ(grid_.model()->columnCount(), 5);
  EXPECT_EQ(grid_.model()->headerData(1, Qt::Horizontal).toString(), QString("Game"));
  grid_.SetColumnHeaders("No.|Title");
  EXPECT_EQ(grid_.model()->headerData(1, Qt::Horizontal).toString(), QString("Title"));
  // Changes made through the grid show in its model at once.
  EXPECT_EQ(grid_.AddRecord("3|Skool Daze"), 3);
  EXPECT_EQ(grid_.model()->rowCount(), 3);
  EXPECT_EQ(Shown(3, 1), QString("Skool Daze"));
  EXPECT_TRUE(grid_.Modified());
  EXPECT_TRUE(grid_.DeleteRecord(1));
  EXPECT_EQ(grid_.model()->rowCount(), 2);
  EXPECT_EQ(Shown(1, 1), QString("Jet Set Willy"));
}

TEST_F(DatabaseGrid, EditingACellReportsTheChange) {
  grid_.SetCurrentCell(2, 1);
  grid_.edit(Index(2, 1));
  QLineEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QString("Jet Set Willy"));
  editor->setText("Jet Set Willy II");
  SendKey(editor, Qt::Key_Return);
  EXPECT_EQ(grid_.Cell(2, 1), QString("Jet Set Willy II"));
  ASSERT_EQ(changes_.size(), 1u);
  // A change reports the column, the new text, the column's name and the record.
  EXPECT_EQ(changes_[0], (ValueChange{1, "Jet Set Willy II", "Game", 2}));
  EXPECT_TRUE(grid_.Modified());

  // The same text again: no report, unless ChangedOnEdited.
  for (bool always : {false, true}) {
    changes_.clear();
    grid_.SetChangedOnEdited(always);
    grid_.edit(Index(2, 1));
    ASSERT_NE(Editor(), nullptr);
    SendKey(Editor(), Qt::Key_Return);
    EXPECT_EQ(changes_.size(), always ? 1u : 0u) << always;
  }
}

TEST_F(DatabaseGrid, TypingStartsTheEditorOnANormalCell) {
  grid_.setFocus();
  // Notes of record 1 is empty, so the typed "x" becomes the whole cell.
  grid_.SetCurrentCell(1, 4);
  SendKey(&grid_, Qt::Key_X, "x");
  QLineEdit* editor = Editor();
  ASSERT_NE(editor, nullptr);
  SendKey(editor, Qt::Key_Return);
  EXPECT_EQ(grid_.Cell(1, 4), QString("x"));
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0], (ValueChange{4, "x", "Notes", 1}));
}

TEST_F(DatabaseGrid, EditorIsRefusedWhereCellsCannotBeEdited) {
  // record, column, read-only grid, editable
  const std::vector<std::tuple<int, int, bool, bool>> cases = {
      {1, 1, false, true},   // text
      {1, 3, false, true},   // button column: text can still be typed
      {1, 0, false, false},  // denied
      {1, 2, false, false},  // lookup
      {1, 1, true, false},   // read-only grid
      {3, 1, false, false},  // no such record
  };
  // A refused editor is expected here; Qt reports each refusal as a warning.
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previous && !message.contains("editing failed")) previous(type, context, message);
  });
  for (const auto& [record, column, readOnly, editable] : cases) {
    grid_.SetReadOnlyDatabase(readOnly);
    EXPECT_EQ(grid_.CanEditCell(record, column), editable) << record << "," << column << "," << readOnly;
    // Record 3 does not exist, so no editor is asked for it.
    if (record <= grid_.RecordCount()) {
      grid_.edit(Index(record, column));
      EXPECT_EQ(grid_.IsEditing(), editable) << column;
      // Escape closes the editor without committing, so no change is reported.
      if (Editor()) SendKey(Editor(), Qt::Key_Escape);
    }
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(changes_.empty());
}

TEST_F(DatabaseGrid, LookupCellsShowTheDisplayText) {
  // Record 1's Kind holds key 2, shown as Beta from the lookup table.
  EXPECT_EQ(Shown(1, 2), QString("Beta"));
  // A key without a record in the lookup table shows nothing; the key stays.
  EXPECT_EQ(Shown(2, 2), QString());
  EXPECT_EQ(grid_.model()->data(Index(2, 2), Qt::EditRole).toString(), QString("9"));
  // The owner is asked with the column's name; other columns are not lookups.
  EXPECT_TRUE(lookupAsked_.contains("Kind"));
  EXPECT_FALSE(lookupAsked_.contains("Game"));
  EXPECT_EQ(Shown(1, 1), QString("Manic Miner"));
}

TEST_F(DatabaseGrid, AlwaysPerformLookUpUsesTheOwnersLookupInAnyColumn) {
  grid_.SetLookupColumns("");
  // Without lookup columns, Kind shows its raw key and can be edited.
  EXPECT_EQ(Shown(1, 2), QString("2"));
  EXPECT_TRUE(grid_.CanEditCell(1, 2));
  // The owner is now asked about every column. Kind becomes a lookup, while Notes, for which the
  // owner supplies nothing, stays editable text.
  grid_.SetAlwaysPerformLookUp(true);
  EXPECT_EQ(Shown(1, 2), QString("Beta"));
  EXPECT_FALSE(grid_.CanEditCell(1, 2));
  // Columns for which the owner supplies nothing stay text columns.
  EXPECT_TRUE(grid_.CanEditCell(1, 4));
  EXPECT_TRUE(lookupAsked_.contains("Notes"));
}

TEST_F(DatabaseGrid, DropDownSitsOnLookupCellsOnly) {
  QComboBox* combo = grid_.LookUpCombobox();
  grid_.SetCurrentCell(1, 1);
  EXPECT_FALSE(combo->isVisible());
  grid_.SetCurrentCell(1, 2);
  ASSERT_TRUE(combo->isVisible());
  // The drop-down covers the current cell exactly.
  EXPECT_EQ(combo->geometry(), grid_.visualRect(Index(1, 2)));
  // One item per lookup record: the display text as the item and the key as its data. Key 2 is
  // item 1.
  ASSERT_EQ(combo->count(), 4);
  EXPECT_EQ(combo->itemText(3), QString("charlie"));
  EXPECT_EQ(combo->itemData(3).toString(), QString("4"));
  EXPECT_EQ(combo->currentIndex(), 1);  // key 2
  grid_.SetCurrentCell(2, 2);
  // Key 9 has no item, so nothing is chosen.
  EXPECT_EQ(combo->currentIndex(), -1);  // key 9 is not there

  grid_.SetReadOnlyDatabase(true);
  EXPECT_FALSE(combo->isVisible());
  grid_.SetReadOnlyDatabase(false);
  EXPECT_TRUE(combo->isVisible());

  // An empty lookup table gives no drop-down.
  TRecordTable empty;
  empty.SetDatabaseColumns("Id|Name");
  empty.SetPrimaryKeyColumn("Id");
  grid_.OnLookUpColumnChange = [&](const QString&, const TRecordTable*& lookup, QString& display) {
    lookup = &empty;
    display = "Name";
  };
  // UpdateCellControls asks the owner again for the current cell; with no records, no drop-down
  // appears.
  grid_.UpdateCellControls();
  EXPECT_FALSE(combo->isVisible());
}

TEST_F(DatabaseGrid, ChoosingAnItemWritesItsKey) {
  grid_.SetCurrentCell(2, 2);
  QComboBox* combo = grid_.LookUpCombobox();
  ASSERT_TRUE(combo->isVisible());
  // Emitting activated stands for the user picking item 2, whose key is 3 (Bravo).
  emit combo->activated(2);
  EXPECT_EQ(grid_.Cell(2, 2), QString("3"));
  EXPECT_EQ(Shown(2, 2), QString("Bravo"));
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0], (ValueChange{2, "3", "Kind", 2}));
  emit combo->activated(2);  // the same item: no change
  EXPECT_EQ(changes_.size(), 1u);
  grid_.SetChangedOnEdited(true);
  emit combo->activated(2);
  EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(DatabaseGrid, DropDownIncrementalSearch) {
  grid_.SetCurrentCell(2, 2);
  QComboBox* combo = grid_.LookUpCombobox();
  ASSERT_TRUE(combo->isVisible());
  struct Step {
    int key;
    const char* text;
    QString search;
    QString cell;
  };
  // Typed text is upper-cased and matched against the start of display texts. Changes go 9 to 2
  // (B), to 3 (BR), back to 2 (B) and to 4 (C): four reports. BRZ, BR and the empty search choose
  // nothing new.
  const Step steps[] = {
      {Qt::Key_B, "b", "B", "2"},           // first item beginning with B: Beta
      {Qt::Key_R, "r", "BR", "3"},          // Bravo
      {Qt::Key_Z, "z", "BRZ", "3"},         // nothing matches: the choice stays
      {Qt::Key_Backspace, "", "BR", "3"},
      {Qt::Key_Backspace, "", "B", "2"},
      {Qt::Key_Backspace, "", "", "2"},     // an empty search chooses nothing
      {Qt::Key_C, "C", "C", "4"},           // display texts are compared upper-cased
  };
  for (const auto& s : steps) {
    SendKey(combo, s.key, s.text);
    EXPECT_EQ(grid_.LookupSearchText(), s.search) << s.text;
    EXPECT_EQ(grid_.Cell(2, 2), s.cell) << s.search.toStdString();
    EXPECT_EQ(combo->itemData(combo->currentIndex()).toString(), s.cell);
  }
  // Each new choice was reported once.
  EXPECT_EQ(changes_.size(), 4u);
  EXPECT_EQ(changes_.back(), (ValueChange{2, "4", "Kind", 2}));
  // Moving to another cell starts a new search.
  grid_.SetCurrentCell(1, 2);
  EXPECT_EQ(grid_.LookupSearchText(), QString());
}

TEST_F(DatabaseGrid, TypingOnALookupCellSearchesTheDropDown) {
  grid_.setFocus();
  grid_.SetCurrentCell(1, 2);
  // On a lookup cell, typing searches instead of opening an editor. "A" finds Alpha, so key 1
  // replaces the 2 that was there.
  SendKey(&grid_, Qt::Key_A, "a");
  EXPECT_FALSE(grid_.IsEditing());
  EXPECT_EQ(grid_.Cell(1, 2), QString("1"));
  EXPECT_EQ(grid_.LookupSearchText(), QString("A"));
}

TEST_F(DatabaseGrid, CellPositionChangesAreReported) {
  moves_.clear();
  grid_.SetCurrentCell(2, 3);
  grid_.SetCurrentCell(1, 0);
  ASSERT_EQ(moves_.size(), 2u);
  // A move reports the column's name, the record and the column; Row() and Col() return the same
  // record and column.
  EXPECT_EQ(moves_[0], (ValueChange{3, "", "Path", 2}));
  EXPECT_EQ(moves_[1], (ValueChange{0, "", "Id", 1}));
  EXPECT_EQ(grid_.Row(), 1);
  EXPECT_EQ(grid_.Col(), 0);
}

TEST_F(DatabaseGrid, ButtonOnButtonCells) {
  QToolButton* button = grid_.Button();
  EXPECT_EQ(button->text(), QString("..."));
  std::vector<std::pair<QString, int>> clicks;
  grid_.OnButtonClick = [&](const QString& column, int row) { clicks.emplace_back(column, row); };

  grid_.SetCurrentCell(1, 1);
  EXPECT_FALSE(button->isVisible());
  grid_.SetCurrentCell(2, 3);
  // The button sits on the current button cell, aligned to its top right. A click reports the
  // column's name and the record.
  ASSERT_TRUE(button->isVisible());
  const QRect cell = grid_.visualRect(Index(2, 3));
  EXPECT_EQ(button->geometry().right(), cell.right());
  EXPECT_EQ(button->geometry().top(), cell.top());
  button->click();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], (std::pair<QString, int>("Path", 2)));

  grid_.edit(Index(2, 3));
  ASSERT_NE(Editor(), nullptr);
  // The button hides while the cell's editor is open and comes back when the editor closes.
  EXPECT_FALSE(button->isVisible());
  SendKey(Editor(), Qt::Key_Escape);
  EXPECT_TRUE(button->isVisible());

  grid_.SetReadOnlyDatabase(true);
  EXPECT_FALSE(button->isVisible());
}

TEST_F(DatabaseGrid, DeleteKeyClearsTheCurrentCellWhenAllowed) {
  grid_.setFocus();
  // allowed, read-only, column, cleared
  const std::vector<std::tuple<bool, bool, int, bool>> cases = {
      {false, false, 1, false},
      {true, false, 1, true},
      {true, false, 0, false},  // denied column
      {true, true, 1, false},   // read-only grid
      {true, false, 2, true},   // a lookup cell loses its key
  };
  for (const auto& [allowed, readOnly, column, cleared] : cases) {
    // Each case restores the cell afterwards, so every case starts from the values set in SetUp.
    const QString before = grid_.Cell(1, column);
    grid_.SetAllowCellDeletion(allowed);
    grid_.SetReadOnlyDatabase(readOnly);
    grid_.SetCurrentCell(1, column);
    changes_.clear();
    SendKey(&grid_, Qt::Key_Delete);
    EXPECT_EQ(grid_.Cell(1, column).isEmpty(), cleared) << allowed << readOnly << column;
    EXPECT_EQ(changes_.size(), cleared ? 1u : 0u);
    if (cleared) {
      EXPECT_EQ(changes_[0], (ValueChange{column, "", grid_.Table().ColumnName(column), 1}));
    }
    grid_.SetReadOnlyDatabase(false);
    grid_.SetCell(1, column, before);
  }
}

TEST_F(DatabaseGrid, ColoursOfMarkedRecords) {
  grid_.SetMarkedColor(QColor(Qt::yellow));
  // Marks are by key, so key 2 marks record 2. Unmarked records have no background at all.
  grid_.SetMarkedIds("2");
  auto background = [&](int record, int column) {
    return grid_.model()->data(Index(record, column), Qt::BackgroundRole).value<QBrush>().color();
  };
  EXPECT_EQ(background(2, 1), QColor(Qt::yellow));
  EXPECT_FALSE(grid_.model()->data(Index(1, 1), Qt::BackgroundRole).isValid());

  // The owner's colour event decides when it is set.
  std::vector<std::tuple<int, bool, int>> asked;
  // Once the owner handles colours, its colour is used; it gets the column, the marked state and
  // the record. Each background query asks it exactly once.
  grid_.OnGetCellColor = [&](int column, QColor& colour, bool marked, int row) {
    asked.emplace_back(column, marked, row);
    colour = marked ? QColor(Qt::red) : QColor(Qt::green);
  };
  EXPECT_EQ(background(2, 4), QColor(Qt::red));
  EXPECT_EQ(background(1, 4), QColor(Qt::green));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_tuple(4, true, 2));
  EXPECT_EQ(asked[1], std::make_tuple(4, false, 1));
}

TEST_F(DatabaseGrid, OwnerDrawnColumnsShowNothingThemselves) {
  grid_.SetOwnerDrawColumns("Notes");
  grid_.SetCell(1, 4, "hidden");
  // An owner-drawn column gives no display text, even though the cell holds some.
  EXPECT_FALSE(grid_.model()->data(Index(1, 4), Qt::DisplayRole).isValid());
  int drawn = 0;
  grid_.OnDrawCell = [&](QPainter*, const QRect&, int column, int) { drawn += column == 4; };
  // grab() paints the viewport, which calls OnDrawCell for the cells of column 4.
  grid_.viewport()->grab();
  EXPECT_GT(drawn, 0);
}

TEST_F(DatabaseGrid, DisplayTextIsCutAndLinesFollowWrapText) {
  grid_.SetCell(1, 4, QString(40000, 'x'));
  // The display is cut to 32767 characters while the cell keeps all 40000.
  EXPECT_EQ(Shown(1, 4).size(), 32767);
  EXPECT_EQ(grid_.Cell(1, 4).size(), 40000);
  grid_.SetCell(1, 4, "one\r\ntwo\rthree");
  // Each "\r\n" or lone "\r" shows as one space, or as one "\n" with WrapText on. The edit text
  // stays raw.
  EXPECT_EQ(Shown(1, 4), QString("one two three"));
  grid_.SetWrapText(true);
  EXPECT_EQ(Shown(1, 4), QString("one\ntwo\nthree"));
  EXPECT_EQ(grid_.model()->data(Index(1, 4), Qt::EditRole).toString(), QString("one\r\ntwo\rthree"));
}

TEST_F(DatabaseGrid, ColumnWidths) {
  // Five columns take the first five entries, and the extra "77" is ignored. An entry of "-5", ""
  // or "x" does not set its width.
  grid_.setcolumnwidths("40|-5||x|90|77");
  const QStringList widths = grid_.getcolumnwidths().split('|');
  ASSERT_EQ(widths.size(), 5);
  EXPECT_EQ(widths[0], QString("40"));
  EXPECT_EQ(widths[4], QString("90"));
  EXPECT_NE(widths[1], QString("-5"));
  grid_.setcolumnwidths("10|20|30|40|50");
  EXPECT_EQ(grid_.getcolumnwidths(), QString("10|20|30|40|50"));
  // An empty entry keeps the current width; only the second column changes, to 25.
  grid_.setcolumnwidths("|25");
  EXPECT_EQ(grid_.getcolumnwidths(), QString("10|25|30|40|50"));
}

TEST_F(DatabaseGrid, DraggingAColumnMovesItInTheTable) {
  grid_.setcolumnwidths("10|20|30|40|50");
  // A header move is applied to the table itself: columns, types and widths move, and the Kind
  // lookup now sits at index 1.
  grid_.horizontalHeader()->moveSection(1, 4);  // as a drag of "Game" to the end
  EXPECT_EQ(grid_.DatabaseColumns(), QString("Id|Kind|Path|Notes|Game"));
  EXPECT_EQ(grid_.ColumnTypes(), QString("Number|Text|File|Text|Text"));
  // The header's visual order is reset, so visual and logical indexes agree again.
  EXPECT_EQ(grid_.horizontalHeader()->visualIndex(4), 4);
  EXPECT_EQ(Shown(1, 4), QString("Manic Miner"));
  EXPECT_EQ(grid_.getcolumnwidths(), QString("10|30|40|50|20"));
  EXPECT_TRUE(grid_.Table().IsLookupColumn(1));
}

TEST_F(DatabaseGrid, DropDownItemsAreShortenedLikeFileCells) {
  const QString path = "/very/long/folder/names/with/more/folders/alpha.tap";
  kinds_.SetCell(1, 1, path);
  grid_.setcolumnwidths("40|40|120|40|40");
  grid_.SetCurrentCell(1, 2);
  QComboBox* combo = grid_.LookUpCombobox();
  ASSERT_TRUE(combo->isVisible());
  EXPECT_EQ(combo->itemText(0), path);
  // With shortening on, items are cut like file cells to fit the 120-pixel Kind column, keeping
  // the file name.
  grid_.SetShortenFileNames(true);
  const QString shown = combo->itemText(0);
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.endsWith("/alpha.tap")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
  // The search still sees the whole display text.
  SendKey(combo, Qt::Key_Slash, "/");
  SendKey(combo, Qt::Key_V, "v");
  EXPECT_EQ(grid_.Cell(1, 2), QString("1"));
}

}  // namespace
}  // namespace kv
