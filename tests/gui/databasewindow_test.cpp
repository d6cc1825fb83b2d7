// The database window's known-files tab with a real database: the filter actions, the
// search and locate dialog, sorting, the deletion sets, how the grid draws its records,
// and the record's file: downloaded from a loopback server, run, and shown in the file
// list.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyleOptionViewItem>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "GuiSupport.h"
#include "LoopbackServer.h"
#include "PlainscanRecords.h"
#include "QtPrinters.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "browser/FileListView.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/PlainscanGrid.h"
#include "knowledge/SearchDatabaseForm.h"
#include "ui/DatabaseGrid.h"
#include "ui/Messages.h"
#include "ui/OverwriteQuestion.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// Fixture folder fixed at build time by KV_FIXTURES_DIR; only the last test reads from it, copying
// a tape file into its own folder.
const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);

using kvtest::FileBytes;

using Record = kvtest::TestRecord;

// ASSERT_TRUE returns only from this helper, so a failed write is reported as a fatal failure but
// the calling test still goes on to open whatever is at the path.
void MakeDatabase(const QString& path, const std::vector<Record>& records) {
  ASSERT_TRUE(kvtest::WriteTestRecords(path, records));
}

// Written in this order, the records get IDs 1 to 5, which every expected ID list relies on. The
// fifth field is NewEntry: -1 marks a new record (2 and 4), a positive value a changed one (3 with
// bit 9, 5 with 3). The sixth is Flags: 1 found (record 1), 2 missing (record 3). The seventh is
// the download path; the last two, found folder and name, are filled only by the last test. Record
// 3 has no publisher and no download path, and record 4 no year.
const std::vector<Record> kRecords = {
    {"WoS", "Jet Set Willy", "Software Projects", 1984, 0, 1, "games/j/JetSetWilly.tap.zip", {}, {}},
    {"WoS", "Jetpac", "Ultimate", 1983, -1, 0, "games/j/Jetpac.tap.zip", {}, {}},
    {"WoS", "It's a Knockout", {}, 1986, 1 << 9, 2, {}, {}, {}},
    {"DAT", "100% Pure", "Zeppelin", {}, -1, 0, {}, {}, {}},
    {"DAT", "Under_Score", "Zeppelin", 1991, 3, 0, "../../etc/passwd", {}, {}},
};

// Each test builds its own database in a fresh temporary folder. Members are destroyed in reverse
// order, so the form closes before the message recorder goes and before the folder holding its
// database is removed.
class DatabaseWindow : public testing::Test {
 protected:
  QTemporaryDir dir;
  // Collects the text of every message the window shows and answers its questions with
  // messages.answer, which the deletion and download tests set.
  kvtest::RecordedMessages messages;
  std::unique_ptr<TKnowledgeDBForm> form;
  QString path;

  // The fixed size sets how many rows the grid shows, and so which pages of records it reads.
  // OpenDatabase fills updateRan, but it is not checked here.
  void Open(const std::vector<Record>& records = kRecords, bool writeProtected = false) {
    path = dir.path() + "/Knowledge.mdb";
    MakeDatabase(path, records);
    form = std::make_unique<TKnowledgeDBForm>();
    form->resize(1000, 600);
    form->show();
    bool updateRan = false;
    ASSERT_TRUE(kvtest::OpenDatabase(*form, path, writeProtected, updateRan));
    Settle();
  }
  // Waits for the IDs and the records the grid shows.
  void Settle() {
    // Imports and downloads run as jobs; then the tables are read again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Busy() && !form->Loading(); }, 10000));
    // Asking every row for its first cell makes the model request each page it has not read, and
    // the wait after it lets those reads finish. UpdateActions then brings the enabled and checked
    // states of the actions up to date with the current cell and the filter. Because of this loop
    // every record is cached afterwards, so a test that needs unread records must drop the cache,
    // as the large-table test does.
    for (int row = 0; row < Model().RecordCount(); ++row) Model().data(Model().index(row, 0), Qt::DisplayRole);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Model().Fetching(); }, 10000));
    form->UpdateActions();
  }
  TPlainscanModel& Model() { return form->PlainscanModel(); }
  QAction* Act(const char* name) { return form->Action(name); }
  // The assertion comes first so that an action the window keeps disabled fails here under its own
  // name. It returns only from Trigger.
  void Trigger(const char* name) {
    ASSERT_TRUE(Act(name)->isEnabled()) << name;
    Act(name)->trigger();
    Settle();
  }
  void Select(int64_t id, const QString& column) {
    // Rows are looked up by ID because sorting and filtering move them. UpdateActions recomputes
    // the states that depend on the current cell, such as whether DBFilterSelectedAction is
    // checked.
    form->PlainscanGrid().SetCurrent(Model().RowOfId(id), TPlainscanModel::ColumnOf(column));
    form->UpdateActions();
  }
  // In the order the grid shows them, so each expected list also checks sorting and grouping.
  std::vector<int64_t> Ids() { return Model().Ids(); }
  std::optional<TPlainscanRecord> RecordOf(int64_t id) {
    // Flushing first makes the edits and marks still queued for writing visible to the direct read
    // below. A deleted record yields no value.
    form->Knowledge().Flush();
    const std::vector<TPlainscanRecord> records = ReadPlainscanRecords(form->Knowledge(), {id});
    if (records.empty()) return std::nullopt;
    return records.front();
  }
};

TEST_F(DatabaseWindow, FilterActionsKeepOneConditionPerField) {
  Open();
  // With no filter the status gives just the count; with one, "(filtered)" is added.
  EXPECT_EQ(form->StatusText(0), "5 entries");
  EXPECT_EQ(form->FilterLabelText(), "Filter: <empty>");
  EXPECT_EQ(Act("DBFilterNewAction")->text(), "Filter by &new entries");
  EXPECT_EQ(Act("DBFilterNewAction")->property("helpContext").toInt(), 813);

  Trigger("DBFilterNewAction");
  // Only records 2 and 4 have NewEntry -1, so only they pass [NewEntry]<0.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(form->StatusText(0), "2 entries (filtered)");
  EXPECT_EQ(form->FilterLabelText(), "Filter: [NewEntry]<0");
  EXPECT_TRUE(Act("DBFilterNewAction")->isChecked());
  // The general filter action is checked along with the action that set the condition.
  EXPECT_TRUE(Act("DBFilterAction")->isChecked());

  // Changed entries replace new entries: the same field.
  Trigger("DBFilterChangedAction");
  // The <0 condition is replaced rather than joined with AND. Records 3 (NewEntry 512) and 5
  // (NewEntry 3) pass >0.
  EXPECT_EQ(form->FilterDefinition().FilterText(), "[NewEntry]>0");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{3, 5}));
  EXPECT_FALSE(Act("DBFilterNewAction")->isChecked());
  EXPECT_TRUE(Act("DBFilterChangedAction")->isChecked());
  Trigger("DBFilterFoundAction");
  // A condition on another field is added to the one already there.
  EXPECT_EQ(form->FilterLabelText(), "Filter: [NewEntry]>0 AND [FoundFile]>0");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{3}));  // missing counts: FoundFile is 2

  // The last used filter goes off and comes back whole.
  Trigger("DBFilterAction");
  // Turned off, the filter shows all five records and an empty label. The definition is kept, so
  // the next trigger brings both conditions back.
  EXPECT_EQ(Ids().size(), 5u);
  EXPECT_EQ(form->StatusText(0), "5 entries");
  EXPECT_EQ(form->FilterLabelText(), "Filter: <empty>");
  Trigger("DBFilterAction");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{3}));

  // The selected cell's value, its quote doubled; again removes that condition.
  Trigger("DBClearfilter");
  EXPECT_TRUE(form->FilterDefinition().IsEmpty());
  // Record 3's name holds a quote, which the condition built from the cell doubles inside the SQL
  // literal.
  Select(3, "GameName");
  Trigger("DBFilterSelectedAction");
  EXPECT_EQ(form->FilterDefinition().FilterText(), "[GameName]='It''s a Knockout'");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{3}));
  Select(3, "GameName");
  // The action shows as checked when the current cell's value is already a condition, and
  // triggering it then removes that condition.
  EXPECT_TRUE(Act("DBFilterSelectedAction")->isChecked());
  Trigger("DBFilterSelectedAction");
  EXPECT_TRUE(form->FilterDefinition().IsEmpty());
  EXPECT_EQ(Ids().size(), 5u);
  // An empty cell filters by NULL.
  Select(3, "Publisher");
  // Record 3 is the only record without a publisher.
  Trigger("DBFilterSelectedAction");
  EXPECT_EQ(form->FilterDefinition().FilterText(), "[Publisher]=NULL");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{3}));
  // Joined with '|' so a failure prints every message on one line.
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join('|').toStdString();

  // A condition the data set cannot take is refused with the message.
  form->SetFilterCondition("[Nonsense]", "<0");
  // The data set has no such field.
  EXPECT_EQ(messages.messages, QStringList{"Unable to set filter!"});
}

TEST_F(DatabaseWindow, TheDuplicatesFilterShowsTheRecordsOfOneFileTogether) {
  Open();
  // Record 3's file under two more records (one CRC in lower case), record 1's under one.
  form->Knowledge().Write([](const QString& connection) {
    // Uses the store's own connection by name; passing false fetches it without opening it again.
    QSqlQuery query(QSqlDatabase::database(connection, false));
    for (const char* values : {"('TOSEC', 'B0000003', 2003, 'Knockout (TOSEC)')",
                               "('TOSEC', 'B0000001', 2001, 'Willy (TOSEC)')",
                               "('Other', 'b0000003', 2003, 'Knockout again')"})
      ASSERT_TRUE(query.exec(QString("INSERT INTO Plainscan (Source, CRC, FileSize, GameName) VALUES ") + values));
  });
  // Rows added past the model are seen only after the tables are read again. They get IDs 6, 7 and
  // 8.
  form->RefreshTables();
  Settle();
  ASSERT_EQ(Ids().size(), 8u);
  EXPECT_EQ(Act("DBFilterDuplicatesAction")->text(), "Filter b&y duplicates");
  EXPECT_TRUE(form->Bars()[1].actions.contains(Act("DBFilterDuplicatesAction")));

  Trigger("DBFilterDuplicatesAction");
  // Records that share a file are grouped, by ID within each group: 1 with 7, then 3 with 6 and 8.
  // Record 8's lower-case CRC still matches record 3's. Records 2, 4 and 5 share their file with
  // no other record and drop out.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 7, 3, 6, 8}));
  EXPECT_EQ(form->StatusText(0), "5 entries (filtered)");
  EXPECT_EQ(form->FilterLabelText(), "Filter: [Duplicates]>0");
  EXPECT_TRUE(Act("DBFilterDuplicatesAction")->isChecked());
  // Sorted by a column, each file's records stay together, sorted among themselves.
  Select(3, "GameName");
  Trigger("DBSortDescendingAction");
  // Descending by name inside each group: "Willy (TOSEC)" before "Jet Set Willy"; then "Knockout
  // again" before "Knockout (TOSEC)" ('a' sorts after the bracket) before "It's a Knockout". The
  // group of record 1 still leads.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{7, 1, 8, 6, 3}));
  // With the found filter too: the found record of a file that has other records.
  Trigger("DBFilterFoundAction");
  // Record 1 (Flags 1) and record 3 (Flags 2, so FoundFile 2) pass [FoundFile]>0. The inserted
  // rows set no Flags and drop out.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(form->FilterLabelText(), "Filter: [Duplicates]>0 AND [FoundFile]>0");

  // Again: that condition goes, the other stays.
  Trigger("DBFilterDuplicatesAction");
  EXPECT_FALSE(Act("DBFilterDuplicatesAction")->isChecked());
  EXPECT_EQ(form->FilterLabelText(), "Filter: [FoundFile]>0");
  // With the duplicates condition gone, records 1 and 3 are still the only ones whose FoundFile is
  // above zero.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join('|').toStdString();
}

TEST_F(DatabaseWindow, SearchFilterAndLocateThroughTheDialog) {
  Open();
  form->SetFilterCondition("[Publisher]", "=NULL");
  form->SetFilterCondition("[Year]", "<>NULL");
  form->SetFilterCondition("[NewEntry]", "<0");
  QStringList shown;
  QString caption;
  // The hook gets the dialog when it would be shown, and its return value is taken as OK (true) or
  // Cancel (false). Each row lists a bracketed field name, then the search value that the current
  // conditions give that field.
  Tsearchdatabaseform::SetHook([&](Tsearchdatabaseform& dialog) {
    caption = dialog.windowTitle();
    shown.clear();
    for (int row = 0; row < dialog.Editor()->rowCount(); ++row)
      shown << dialog.Editor()->item(row, 0)->text() + "=" + dialog.Editor()->item(row, 1)->text();
    // A wildcard pattern, a cleared value (its condition stays), and a quote.
    dialog.SetValue("GameName", "*'*");
    dialog.SetValue("Year", "");
    return true;
  });
  Trigger("DBSearchFilterAction");
  EXPECT_EQ(caption, "Filter database...");
  EXPECT_EQ(shown.size(), PlainscanColumns().size() + 1);  // every field and FoundFile
  EXPECT_TRUE(shown.contains("[Publisher]="));
  // The search value of <>NULL is "*"; that of =NULL is empty.
  EXPECT_TRUE(shown.contains("[Year]=*"));
  EXPECT_TRUE(shown.contains("[NewEntry]="));  // "<0" has no search value
  // The preset conditions keep their order and the new GameName condition comes last. A value with
  // a wildcard becomes LIKE, and its quote is doubled.
  EXPECT_EQ(form->FilterDefinition().FilterText(),
            "[Publisher]=NULL AND [Year]<>NULL AND [NewEntry]<0 AND [GameName] LIKE '*''*'");
  EXPECT_TRUE(form->FilterActive());
  // The new records, 2 and 4, both have publishers.
  EXPECT_TRUE(Ids().empty());  // no new record without a publisher

  Trigger("DBClearfilter");
  // "*" asks for any value; an attempt to break out of the quotes matches nothing and
  // changes nothing.
  Tsearchdatabaseform::SetHook([&](Tsearchdatabaseform& dialog) {
    // Every row is cleared first, so only the two values set here make conditions.
    dialog.DeleteAllButton()->click();
    dialog.SetValue("Publisher", "*");
    dialog.SetValue("GameName", "x' OR '1'='1");
    return true;
  });
  Trigger("DBSearchFilterAction");
  // The whole value stays inside one literal, each quote doubled, so no name equals it and nothing
  // is shown. Publisher "*" becomes <>NULL.
  EXPECT_EQ(form->FilterDefinition().FilterText(), "[GameName]='x'' OR ''1''=''1' AND [Publisher]<>NULL");
  EXPECT_TRUE(Ids().empty());
  Trigger("DBClearfilter");
  EXPECT_EQ(Ids().size(), 5u);

  // Locate: the first exact match; its values are offered again next time.
  Select(1, "Year");
  // Record 1's Year column is current, so the dialog opens with that field's row selected.
  QString focused;
  Tsearchdatabaseform::SetHook([&](Tsearchdatabaseform& dialog) {
    caption = dialog.windowTitle();
    focused = dialog.Editor()->item(dialog.Editor()->currentRow(), 0)->text();
    dialog.SetValue("Publisher", "Zeppelin");
    return true;
  });
  Trigger("DBLocateAction");
  EXPECT_EQ(caption, "Locate database record by values...");
  EXPECT_EQ(focused, "[Year]");
  // Records 4 and 5 both have Zeppelin as publisher; the first in grid order, record 4, becomes
  // current.
  EXPECT_EQ(form->GetCurrentRecordId(), 4);
  // Each remembered value is the field name and the value joined by QChar(1).
  EXPECT_EQ(form->LocateValues(), QStringList{QString("[Publisher]") + QChar(1) + "Zeppelin"});
  Tsearchdatabaseform::SetHook([&](Tsearchdatabaseform& dialog) {
    // The remembered Publisher value is offered again, so Zeppelin together with 1991 matches only
    // record 5.
    dialog.SetValue("Year", "1991");
    return true;
  });
  Trigger("DBLocateAction");
  EXPECT_EQ(form->GetCurrentRecordId(), 5);
  Tsearchdatabaseform::SetHook([&](Tsearchdatabaseform& dialog) {
    dialog.SetValue("Publisher", "zeppelin");  // exact: letters' case counts
    return true;
  });
  Trigger("DBLocateAction");
  // The year 1991 is still offered too. No record matches both values, and the current record
  // stays where it was.
  EXPECT_EQ(messages.messages, QStringList{"Database record not found!"});
  EXPECT_EQ(form->GetCurrentRecordId(), 5);
  // Cancel changes nothing.
  Tsearchdatabaseform::SetHook([](Tsearchdatabaseform& dialog) {
    dialog.SetValue("GameName", "Jetpac");
    // Cancel keeps the empty filter.
    return false;
  });
  Trigger("DBSearchFilterAction");
  EXPECT_TRUE(form->FilterDefinition().IsEmpty());
  // The hook is global; clearing it keeps later tests from answering the dialog this way.
  Tsearchdatabaseform::SetHook({});
}

TEST_F(DatabaseWindow, SortingByTheSelectedColumn) {
  Open();
  Select(1, "GameName");
  Trigger("DBSortAscendingAction");
  // FoundFile is computed in the query as Flags modulo 4, which is the value the found filters
  // compare.
  EXPECT_EQ(form->QueryText(0), "SELECT *, ([Flags] % 4) AS [FoundFile] FROM Plainscan ORDER BY [GameName] ASC");
  // Ascending: "100% Pure" (the digit first), "It's a Knockout", "Jet Set Willy" (the space sorts
  // before 'p'), "Jetpac", "Under_Score".
  EXPECT_EQ(Ids(), (std::vector<int64_t>{4, 3, 1, 2, 5}));
  EXPECT_TRUE(Act("DBSortAscendingAction")->isChecked());
  EXPECT_FALSE(Act("DBSortDescendingAction")->isChecked());
  Trigger("DBSortDescendingAction");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{5, 2, 1, 3, 4}));
  Trigger("DBSortDescendingAction");  // unchecked: no order
  // With no order the records come back by ID.
  EXPECT_EQ(Ids(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(Act("DBSortDescendingAction")->isChecked());

  // The Sources tab by its only column.
  form->Tabs().setCurrentIndex(1);
  form->UpdateActions();
  EXPECT_FALSE(Act("DBFilterNewAction")->isEnabled());  // the filters are the known files'
  Trigger("DBSortAscendingAction");
  // The Sources tab's query has no computed FoundFile column.
  EXPECT_EQ(form->QueryText(1), "SELECT * FROM Sources ORDER BY [Source] ASC");
  EXPECT_TRUE(Act("DBSortAscendingAction")->isChecked());
}

TEST_F(DatabaseWindow, DeletionSetsWalkEveryRecordWithTheFilterOff) {
  Open();
  // Only records 3 and 5 are shown, yet deleting the new entries must reach records 2 and 4.
  Trigger("DBFilterChangedAction");
  ASSERT_EQ(Ids().size(), 2u);
  // Only Yes goes on.
  messages.answer = TAnswer::No;
  Trigger("DBDeleteNewAction");
  EXPECT_EQ(RecordOf(2)->newEntry, -1);
  EXPECT_TRUE(form->FilterActive());
  messages.answer = TAnswer::Yes;
  Trigger("DBDeleteNewAction");
  EXPECT_EQ(messages.messages.last(), "Are you sure that you want to delete the info completely?");
  // Yes turns the filter off so that every record is walked.
  EXPECT_FALSE(form->FilterActive());
  EXPECT_EQ(form->FilterDefinition().FilterText(), "[NewEntry]>0");  // kept for the toggle
  EXPECT_EQ(Ids().size(), 5u);
  // The new marks of records 2 and 4 go to 0. Record 3's changed mark belongs to another set and
  // stays.
  EXPECT_EQ(RecordOf(2)->newEntry, 0);
  EXPECT_EQ(RecordOf(4)->newEntry, 0);
  EXPECT_EQ(RecordOf(3)->newEntry, 1 << 9);

  // Found info: the choice of what goes; Cancel ends.
  int choice = 0;
  // The hook gives the deletion form's choice. 0 cancels; 1 and 2 both clear the marks, and 2 also
  // clears the stored file location, as the checks below show.
  TDeleteFoundFileForm::SetHook([&] { return choice; });
  // Record 2 now has a found mark and a file name.
  form->Knowledge().MarkDownloaded(2, dir.path() + "/", "Jetpac.tap.zip");
  Trigger("DBDeleteFoundAction");
  // Cancel left record 2 found.
  EXPECT_EQ(RecordOf(2)->flags, 1);
  choice = 1;
  Trigger("DBDeleteFoundAction");
  // Choice 1 clears the marks of every record, found and missing alike, but keeps the file name.
  EXPECT_EQ(RecordOf(1)->flags, 0);
  EXPECT_EQ(RecordOf(3)->flags, 0);  // the missing mark goes too
  EXPECT_EQ(RecordOf(2)->Value("FoundFileName"), "Jetpac.tap.zip");
  form->Knowledge().MarkFound(2);
  choice = 2;
  Trigger("DBDeleteFoundAction");
  // Choice 2 clears the mark, the name and the folder.
  EXPECT_EQ(RecordOf(2)->flags, 0);
  EXPECT_EQ(RecordOf(2)->Value("FoundFileName"), "");
  EXPECT_EQ(RecordOf(2)->Value("FoundFileDir"), "");
  // The hook is global and is cleared for later tests.
  TDeleteFoundFileForm::SetHook({});
}

TEST_F(DatabaseWindow, RecordsAreEditedInTheGridAndAddedOrDeletedByTheNavigator) {
  Open();
  TPlainscanModel& model = Model();
  // Finds a cell by ID and column name, whatever the row order.
  const auto cell = [&](int64_t id, const char* column) {
    return model.index(model.RowOfId(id), TPlainscanModel::ColumnOf(column));
  };
  EXPECT_FALSE(model.flags(cell(2, "ID")) & Qt::ItemIsEditable);
  EXPECT_TRUE(model.setData(cell(2, "GameName"), "Jetpac Deluxe"));
  EXPECT_EQ(cell(2, "GameName").data().toString(), "Jetpac Deluxe");  // shown at once
  // A year that is not a number is refused, and so is a Source of 51 characters. An empty year is
  // taken and reads back as an empty value.
  EXPECT_FALSE(model.setData(cell(2, "Year"), "198x"));
  EXPECT_FALSE(model.setData(cell(2, "Source"), QString(51, 'S')));  // wider than the field
  EXPECT_TRUE(model.setData(cell(2, "Year"), ""));
  EXPECT_EQ(RecordOf(2)->Value("GameName"), "Jetpac Deluxe");
  EXPECT_EQ(RecordOf(2)->Value("Year"), "");

  // The fields with tables of values are edited with a drop-down of them.
  form->AddMissingEntries();
  // The drop-down is built after AddMissingEntries and a fresh read.
  Settle();
  QWidget* editor = form->PlainscanGrid().itemDelegate()->createEditor(
      form->PlainscanGrid().viewport(), QStyleOptionViewItem(), cell(1, "Publisher"));
  auto* combo = qobject_cast<QComboBox*>(editor);
  ASSERT_NE(combo, nullptr);
  QStringList offered;
  for (int i = 0; i < combo->count(); ++i) offered << combo->itemText(i);
  // An empty first entry comes first, then each distinct publisher once, in sorted order. Zeppelin
  // belongs to two records but is listed once.
  EXPECT_EQ(offered, (QStringList{"", "Software Projects", "Ultimate", "Zeppelin"}));
  // Its list is as wide as the longest value, whatever the width of the column.
  const QFontMetrics metrics(combo->view()->font());
  EXPECT_GE(combo->view()->minimumWidth(), metrics.horizontalAdvance("Software Projects"));
  // The editor was made with the viewport as its parent but never handed to the view, so the test
  // deletes it.
  delete editor;
  // The tables of values show their values whole, on one line each.
  const TDatabaseGrid& publishers = form->Grid(3);
  EXPECT_GE(publishers.columnWidth(0), publishers.fontMetrics().horizontalAdvance("Software Projects"));
  EXPECT_FALSE(publishers.WrapText());

  // The navigator moves, adds a record with an empty CRC and deletes after asking.
  Select(1, "GameName");
  // Select gives the navigator a current record in a data column.
  Trigger("DBNavigatorLast");
  EXPECT_EQ(form->GetCurrentRecordId(), 5);
  Trigger("DBNavigatorPrior");
  EXPECT_EQ(form->GetCurrentRecordId(), 4);
  Trigger("DBNavigatorFirst");
  EXPECT_EQ(form->GetCurrentRecordId(), 1);
  Trigger("DBNavigatorNext");
  EXPECT_EQ(form->GetCurrentRecordId(), 2);
  // The new record gets ID 6 and becomes current, and its CRC is written as an empty value.
  Trigger("DBNavigatorInsert");
  EXPECT_EQ(form->StatusText(0), "6 entries");
  EXPECT_EQ(form->GetCurrentRecordId(), 6);
  EXPECT_EQ(RecordOf(6)->Value("CRC"), "");
  // With No the record stays. Both questions have the same text, and with Yes record 6, still
  // current, is deleted.
  messages.answer = TAnswer::No;
  Trigger("DBNavigatorDelete");
  EXPECT_EQ(form->StatusText(0), "6 entries");
  messages.answer = TAnswer::Yes;
  Trigger("DBNavigatorDelete");
  EXPECT_EQ(messages.messages, (QStringList{"Delete record?", "Delete record?"}));
  EXPECT_EQ(form->StatusText(0), "5 entries");
  EXPECT_FALSE(RecordOf(6).has_value());
}

TEST_F(DatabaseWindow, AnEditThatCannotBeSavedIsSaidAndTheStoredValueComesBack) {
  Open();
  TPlainscanModel& model = Model();
  // The index is taken before the lock because the edit is made through it while the other
  // connection holds the database.
  const QModelIndex name = model.index(model.RowOfId(2), TPlainscanModel::ColumnOf("GameName"));
  // Another program holds the database for writing past the waiting time.
  {
    // A second SQLite connection under its own name. BEGIN IMMEDIATE takes the write lock at once,
    // so the form's save waits and then fails.
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(path);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
    // setData accepts the value and shows it. The failure is reported later and separately, so the
    // test waits for the message.
    EXPECT_TRUE(model.setData(name, "Jetpac Deluxe"));
    EXPECT_EQ(name.data().toString(), "Jetpac Deluxe");  // shown at once, as typed
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.messages.isEmpty(); }, 10000));
    // Rolling back releases the lock. The connection is closed and its object leaves scope before
    // removeDatabase, which Qt requires before a connection is removed.
    QSqlQuery(holder).exec("ROLLBACK");
    holder.close();
  }
  QSqlDatabase::removeDatabase("holder");
  ASSERT_EQ(messages.messages.size(), 1);
  // The message names both the field and the record.
  EXPECT_TRUE(messages.messages[0].contains("could not be saved")) << messages.messages[0].toStdString();
  EXPECT_TRUE(messages.messages[0].contains("GameName of record 2")) << messages.messages[0].toStdString();
  // The grid reads the record again: what is stored.
  Settle();
  // Once the grid reads the record again, the typed value is gone from it.
  EXPECT_EQ(model.index(model.RowOfId(2), TPlainscanModel::ColumnOf("GameName")).data().toString(), "Jetpac");
  EXPECT_EQ(RecordOf(2)->Value("GameName"), "Jetpac");
  // With the lock gone, the same edit is kept.
  EXPECT_TRUE(model.setData(model.index(model.RowOfId(2), TPlainscanModel::ColumnOf("GameName")), "Jetpac Deluxe"));
  EXPECT_EQ(RecordOf(2)->Value("GameName"), "Jetpac Deluxe");
  // Saved: the check for failures finds nothing more to say.
  form->Knowledge().Flush();
  // Returns false when no write failure is left unreported. The one failure was already reported,
  // so nothing is added.
  EXPECT_FALSE(form->ReportWriteFailures());
  EXPECT_EQ(messages.messages.size(), 1);
}

TEST_F(DatabaseWindow, WriteProtectionDisablesTheDeletionSets) {
  Open(kRecords, true);
  // Filtering only reads, so the filter actions stay enabled.
  EXPECT_TRUE(Act("DBFilterNewAction")->isEnabled());
  for (const char* name : {"DBDeleteNewAction", "DBDeleteChangedAction", "DBDeleteFoundAction", "DBNavigatorInsert",
                           "DBNavigatorDelete"})
    EXPECT_FALSE(Act(name)->isEnabled()) << name;
  // Row 0, column 1: cells cannot be edited.
  EXPECT_FALSE(Model().flags(Model().index(0, 1)) & Qt::ItemIsEditable);
  // Called directly, past the disabled action, it changes nothing: record 2 stays new and no
  // question is asked.
  form->DeleteInfoSet(0);
  EXPECT_EQ(RecordOf(2)->newEntry, -1);
  EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(DatabaseWindow, TheGridDrawsNewChangedFoundAndMissingRecords) {
  Open();
  const TPlainscanGrid& grid = form->PlainscanGrid();
  // CellLook gives what the grid would draw for a cell: a background colour, a text colour
  // (invalid where the normal palette applies) and an icon number.
  const auto look = [&](int64_t id, const QString& column, bool selected = false) {
    return grid.CellLook(Model().index(Model().RowOfId(id), TPlainscanModel::ColumnOf(column)), selected);
  };
  const QColor aqua(0, 0xFF, 0xFF), yellow(0xFF, 0xFF, 0), red(0xFF, 0, 0);
  // Record 2 is new, so it gets a background but no text colour.
  EXPECT_EQ(look(2, "GameName").background, aqua);
  EXPECT_FALSE(look(2, "GameName").text.isValid());
  EXPECT_FALSE(look(2, "GameName", true).background.isValid());  // focused or selected: as usual
  // Record 3 changed its Year only: the Year cell and the ID cell show the text colour.
  EXPECT_EQ(look(3, "Year").background, yellow);
  EXPECT_EQ(look(3, "Year").text, red);
  EXPECT_EQ(look(3, "ID").text, red);
  EXPECT_FALSE(look(3, "GameName").text.isValid());
  // Record 5 changed Source (bit 1): NewEntry 3.
  EXPECT_EQ(look(5, "Source").text, red);
  // Only the changed field's cell and the ID cell get the text colour, not the rest of the record.
  EXPECT_FALSE(look(5, "CRC").text.isValid());
  // Record 1 is found but neither new nor changed, so it has no background.
  EXPECT_FALSE(look(1, "GameName").background.isValid());
  // In the ID cell the icon number here equals Flags: 1 for record 1 (found), 2 for record 3
  // (missing), 0 for record 2. Other columns show no icon.
  EXPECT_EQ(look(1, "ID").icon, 1);
  EXPECT_EQ(look(3, "ID").icon, 2);
  EXPECT_EQ(look(2, "ID").icon, 0);
  EXPECT_EQ(look(1, "GameName").icon, 0);
  form->SetChangedEntryColor(QColor(0, 0, 0x80));
  // The changed-entry colour is a setting, and the grid uses a new value at once.
  EXPECT_EQ(look(3, "Year").text, QColor(0, 0, 0x80));
  EXPECT_EQ(form->LegendTexts(),
            (QStringList{"Legend:", "= new record", "= changed record", "= found game"}));
  // A cell of a record not read yet is drawn plainly and asks for its page.
  Model().InvalidateRecords();
  // A dropped record is drawn without marks. Drawing the cell requests its page, and once the page
  // is read the marks come back.
  EXPECT_FALSE(look(3, "Year").background.isValid());
  ASSERT_TRUE(QTest::qWaitFor([&] { return look(3, "Year").background.isValid(); }, 5000));
}

TEST_F(DatabaseWindow, ALargeTableIsReadAsItIsShown) {
  // Every record is the same, so only the IDs tell them apart.
  std::vector<Record> many(3000, Record{"WoS", "Game", "House", 1985, 0, 0, {}, {}, {}});
  Open(many);
  EXPECT_EQ(form->StatusText(0), "3000 entries");
  // Settle read every row, so the cache is dropped to leave only what painting asks for.
  Model().InvalidateRecords();
  form->PlainscanGrid().viewport()->repaint();
  // Gives the request made while painting time to start before the wait on Fetching.
  QTest::qWait(50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Model().Fetching(); }, 5000));
  // Only the rows in the viewport are read: the first row is cached, the last is not.
  EXPECT_NE(Model().CachedRecord(0), nullptr);
  EXPECT_EQ(Model().CachedRecord(2999), nullptr);  // far below the view: not read
  // Making the last row current brings it into view, and the repaint then reads its page.
  form->PlainscanGrid().SetCurrent(2999, 0);
  form->PlainscanGrid().viewport()->repaint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().CachedRecord(2999) != nullptr; }, 5000));
  // Row 2999 holds ID 3000.
  EXPECT_EQ(form->GetCurrentRecordId(), 3000);
}

// --- the record's file

// The file list around the window, as the test answers for it.
class TestFileHost : public IKnowledgeFileHost {
 public:
  // Set by the test. With none set, RunFile reports failure and SaveFileName returns an empty
  // name.
  std::function<QString(const QString&)> save;
  std::function<bool(const QString&)> run;
  // GoToFile reports failure and LocateAndOpen does nothing; these tests use only saving and
  // running.
  bool GoToFile(const QString&, const QString&) override { return false; }
  void LocateAndOpen(const QString&, const QString&) override {}
  bool RunFile(const QString& path) override { return run ? run(path) : false; }
  QString SaveFileName(QWidget*, const QString& proposed) override { return save ? save(proposed) : QString(); }
};

// Each test starts with the five records, downloads going to the temporary folder and the archive
// root on the loopback server. Record 2's path games/j/Jetpac.tap.zip is therefore fetched from
// /pub/games/j/Jetpac.tap.zip.
class RecordFiles : public DatabaseWindow {
 protected:
  TestFileHost files;
  kvtest::LoopbackServer server;
  // Left empty, it makes the save function cancel.
  QString saveTo;
  void SetUp() override {
    Open();
    form->Settings.WoSArchivePath = server.Url("/pub/");
    // Keeps the proposed name, so a test can see whether saving was asked for and which name was
    // offered.
    files.save = [this](const QString& proposed) {
      proposedName = QFileInfo(proposed).fileName();
      return saveTo.isEmpty() ? QString() : saveTo;
    };
    // With a host set, the form saves and runs through it rather than the real dialogs.
    form->SetFileHost(&files);
    form->SetDownloadFolder(dir.path());
  }
  // The overwrite hook is global, and some tests set it.
  void TearDown() override { SetOverwriteHook({}); }
  // Set only by the save function; it stays empty when saving was never asked for.
  QString proposedName;
};

TEST_F(RecordFiles, ADownloadStoresTheFileAndMarksTheRecordFound) {
  const std::string bytes(20000, 'J');
  server.Serve("/pub/games/j/Jetpac.tap.zip", bytes);
  QDir().mkpath(dir.path() + "/downloads");
  saveTo = dir.path() + "/downloads/Jetpac.tap.zip";
  Select(2, "GameName");
  Trigger("DBDownloadFileAction");
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join('|').toStdString();
  EXPECT_EQ(proposedName, "Jetpac.tap.zip");
  // The saved file holds exactly what the server sent.
  EXPECT_EQ(FileBytes(saveTo).toStdString(), bytes);
  std::optional<TPlainscanRecord> record = RecordOf(2);
  // Flags 1 marks the record found. The folder is stored with a trailing slash and the name is
  // stored apart from it.
  EXPECT_EQ(record->flags, 1);
  EXPECT_EQ(record->Value("FoundFileDir"), dir.path() + "/downloads/");
  EXPECT_EQ(record->Value("FoundFileName"), "Jetpac.tap.zip");
  // Only the file is there, hidden files included: no partial or temporary file is left.
  EXPECT_EQ(QDir(dir.path() + "/downloads").entryList(QDir::Files | QDir::Hidden), QStringList{"Jetpac.tap.zip"});

  // Again: found already (asked), a file of that name there, "always rename".
  form->OverwriteMode = 2;
  // With the record already found the window asks first, and the answer not yet changed in this
  // test lets the download go on.
  Trigger("DBDownloadFileAction");
  EXPECT_EQ(messages.messages.last(), "The selected game has already been detected on your machine.\r\nDownload anyway?");
  // The rename puts " (2)" before the last suffix, and the record is updated to the new name.
  EXPECT_EQ(FileBytes(dir.path() + "/downloads/Jetpac.tap (2).zip").toStdString(), bytes);
  EXPECT_EQ(RecordOf(2)->Value("FoundFileName"), "Jetpac.tap (2).zip");
  // Declined: nothing more.
  messages.answer = TAnswer::No;
  Trigger("DBDownloadFileAction");
  // No to the found question stops before any transfer.
  EXPECT_FALSE(QFile::exists(dir.path() + "/downloads/Jetpac.tap (3).zip"));
  // Asked about the duplicate; Cancel ends.
  messages.answer = TAnswer::Yes;
  form->OverwriteMode = 0;
  int asked = 0;
  // Mode 0 asks each time. The hook answers 0, which ends the download.
  SetOverwriteHook([&](bool&) {
    ++asked;
    return 0;
  });
  Trigger("DBDownloadFileAction");
  EXPECT_EQ(asked, 1);
  // Still only the two files from before.
  EXPECT_EQ(QDir(dir.path() + "/downloads").entryList(QDir::Files).size(), 2);
}

TEST_F(RecordFiles, AFileThatIsThereIsAskedAboutOnce) {
  // The real save dialog, accepted with the name it proposes, which a file has: the
  // program's own question (with its "rename") comes, and the dialog's does not.
  server.Serve("/pub/games/j/Jetpac.tap.zip", std::string(100, 'J'));
  const QString folder = dir.path() + "/downloads";
  QDir().mkpath(folder);
  QFile there(folder + "/Jetpac.tap.zip");
  ASSERT_TRUE(there.open(QIODevice::WriteOnly));
  there.write("older");
  there.close();
  // With no host the window opens the real save dialog in DefaultDownloadDir.
  form->SetFileHost(nullptr);
  form->DefaultDownloadDir = folder;
  form->OverwriteMode = 0;
  int asked = 0;
  SetOverwriteHook([&](bool&) {
    ++asked;
    return 0;  // Cancel
  });
  QStringList seen;
  QTimer answer;
  // Every 20 ms the timer looks for the active modal window and answers it.
  answer.setInterval(20);
  QObject* accepted = nullptr;
  QObject::connect(&answer, &QTimer::timeout, [&seen, &accepted] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      // The dialog can still be active on the next tick before it closes, so it is accepted only
      // once.
      if (dialog == accepted) return;
      accepted = dialog;
      seen << "file dialog: " + QFileInfo(dialog->selectedFiles().value(0)).fileName();
      // Queued, so accept runs from the dialog's own event loop rather than inside the timer's
      // callback.
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << "question: " + box->text();
      // Any message box, such as a replace question from the file dialog itself, is noted and
      // declined.
      box->reject();
    }
  });
  answer.start();
  Select(2, "GameName");
  Trigger("DBDownloadFileAction");
  answer.stop();
  // Only the file dialog appeared, offering the record's file name, and the overwrite question
  // went once through the hook.
  EXPECT_EQ(seen, QStringList{"file dialog: Jetpac.tap.zip"});
  EXPECT_EQ(asked, 1);
  // Cancel left the existing file unchanged.
  EXPECT_EQ(FileBytes(folder + "/Jetpac.tap.zip"), "older");
}

TEST_F(RecordFiles, AFailedOrStoppedDownloadLeavesNoFileAndAFailedOneMarksTheRecordMissing) {
  saveTo = dir.path() + "/Jetpac.tap.zip";
  Select(2, "GameName");
  Trigger("DBDownloadFileAction");  // the server has no such file
  EXPECT_EQ(messages.messages, QStringList{"Error downloading file!"});
  EXPECT_FALSE(QFile::exists(saveTo));
  // A failed download marks the record missing (Flags 2).
  EXPECT_EQ(RecordOf(2)->flags, 2);
  // No partial file is left beside the database.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Knowledge.mdb"});

  // A download stopped from the progress window.
  messages.messages.clear();
  // The server root becomes the archive root, so DownloadPath 'slow' is fetched from /slow. Flags
  // goes back to 0, so the later check shows the stop did not mark the record.
  form->Settings.WoSArchivePath = server.Url("/");
  form->Knowledge().Write([](const QString& connection) {
    QSqlQuery(QSqlDatabase::database(connection, false))
        .exec("UPDATE Plainscan SET DownloadPath = 'slow', Flags = 0 WHERE ID = 2");
  });
  // Stopped once the bytes flow, as the progress window tells.
  QTimer stop;
  stop.setInterval(20);
  QStringList captions;
  QObject::connect(&stop, &QTimer::timeout, [&captions] {
    // Ticks before the progress window appears do nothing.
    if (!ProgressbarForm().State().Shown()) return;
    const QString caption = ProgressbarForm().State().Caption();
    // Each caption is recorded once per change, in the order shown.
    if (captions.isEmpty() || captions.last() != caption) captions << caption;
    // Stop is pressed only once the downloading stage shows, so the transfer is stopped partway
    // through.
    if (caption == "Download - Downloading file...") ProgressbarForm().SetStopPressed(true);
  });
  stop.start();
  Trigger("DBDownloadFileAction");
  stop.stop();
  // Shows that the stop came while bytes were arriving, not before the request.
  EXPECT_TRUE(captions.contains("Download - Downloading file...")) << captions.join('|').toStdString();
  // A stop is said as one, and says nothing about the record's file.
  EXPECT_EQ(messages.messages, QStringList{"The download was stopped; nothing was saved."});
  EXPECT_FALSE(QFile::exists(saveTo));
  // Unlike a failure, a stop leaves Flags at 0.
  EXPECT_EQ(RecordOf(2)->flags, 0);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Knowledge.mdb"});
}

TEST_F(RecordFiles, PathsThatDoNotLeadIntoTheArchiveAreNotFollowed) {
  saveTo = dir.path() + "/out";
  Select(3, "GameName");  // no download path
  Trigger("DBDownloadFileAction");
  EXPECT_EQ(messages.messages, QStringList{"No Download path is defined for this file!"});
  // Parent steps, an absolute path, other schemes, another host, and dots in percent code. Each
  // must be refused before any dialog or request.
  for (const char* bad : {"../../etc/passwd", "/etc/passwd", "file:///etc/passwd", "http://elsewhere/x",
                          "games/%2e%2e/x"}) {
    messages.messages.clear();
    form->Knowledge().Write([bad](const QString& connection) {
      QSqlQuery query(QSqlDatabase::database(connection, false));
      // Bound as a value, so each path is stored exactly as written.
      query.prepare("UPDATE Plainscan SET DownloadPath = ? WHERE ID = 5");
      query.addBindValue(QString(bad));
      query.exec();
    });
    Select(5, "GameName");
    Trigger("DBDownloadFileAction");
    ASSERT_EQ(messages.messages.size(), 1) << bad;
    EXPECT_TRUE(messages.messages[0].contains("is not followed")) << bad;
    EXPECT_EQ(proposedName, "") << bad;  // no dialog, no transfer
    // A refused path does not count as a failed download, so the record is not marked missing.
    EXPECT_EQ(RecordOf(5)->flags, 0) << bad;
  }
}

TEST_F(RecordFiles, RunningALocatedFileAndAnEntryOfAnArchive) {
  QStringList ran;
  // Records each run path with the file's contents at that moment, then reports success.
  files.run = [&](const QString& file) {
    ran << file + "=" + QString::fromLatin1(FileBytes(file));
    return true;
  };
  QDir().mkpath(dir.path() + "/games");
  {
    // The QFile closes at the end of the block, so its bytes are on disk before anything reads
    // them.
    QFile file(dir.path() + "/games/jsw.tap");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("willy");
  }
  // An archive with one entry, Jetpac.tap, holding "pac".
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(dir.path() + "/games/pac.zip").toStdString(), {{"Jetpac.tap", "pac"}}));
  QDir().mkpath(dir.path() + "/temp");
  form->SetDownloadFolder(dir.path() + "/temp");
  form->Knowledge().MarkDownloaded(1, dir.path() + "/games/", "jsw.tap");
  // When the folder entry is an archive file, the name is an entry inside it.
  form->Knowledge().MarkDownloaded(2, dir.path() + "/games/pac.zip", "Jetpac.tap");
  form->Knowledge().MarkDownloaded(4, dir.path() + "/games/", "gone.tap");
  // The marks were written to the store directly, so the grid must read again to see them.
  form->RefreshTables();
  Settle();

  Select(1, "GameName");
  EXPECT_TRUE(Act("DBRunFileAction")->isEnabled());
  Trigger("DBRunFileAction");
  Select(2, "GameName");
  Trigger("DBRunFileAction");
  ASSERT_EQ(ran.size(), 2);
  // A plain file is run where it lies.
  EXPECT_EQ(ran[0], dir.path() + "/games/jsw.tap=willy");
  // The copy taken out, in the archive's own folder of the temporary folder.
  EXPECT_TRUE(ran[1].startsWith(dir.path() + "/temp/")) << ran[1].toStdString();
  EXPECT_TRUE(ran[1].endsWith("/Jetpac.tap=pac")) << ran[1].toStdString();
  EXPECT_TRUE(messages.messages.isEmpty());

  // The file is gone: said, and the record is marked missing.
  Select(4, "GameName");
  Trigger("DBRunFileAction");
  EXPECT_EQ(messages.messages, QStringList{"Invalid file entry in fields [FoundFileName] or [FoundFileDir]!"});
  // The run fails on the missing file: Flags becomes 2, and the ID cell shows the missing icon at
  // once.
  EXPECT_EQ(RecordOf(4)->flags, 2);
  EXPECT_EQ(form->PlainscanGrid().CellLook(Model().index(Model().RowOfId(4), 0), false).icon, 2);
  // No location at all.
  messages.messages.clear();
  Select(5, "GameName");
  // Record 5 has no location, so the action is disabled. The method is called directly to see its
  // message.
  EXPECT_FALSE(Act("DBRunFileAction")->isEnabled());
  form->RunLocatedFile();
  Settle();
  EXPECT_EQ(messages.messages, QStringList{"No entry in field [FoundFileName] or [FoundFileDir]!"});
}

TEST(DatabaseWindowInTheProgram, GoToALocatedFileInAFolderAndInAnArchive) {
  // The database and the game files are in separate folders, so the file list opens on the files
  // folder while the database lies elsewhere.
  QTemporaryDir dir, files;
  const QString database = dir.path() + "/Knowledge.mdb";
  QDir().mkpath(files.path() + "/games");
  QFile::copy(kFixtures + "/tape/action.tap", files.path() + "/games/action.tap");
  // Two entries, so reaching Other.tap shows the entry is found by name rather than taken as the
  // first.
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(files.path() + "/games/pac.zip").toStdString(),
                              {{"Jetpac.tap", "pac"}, {"Other.tap", "other"}}));
  std::vector<Record> records = kRecords;
  // Record 1 points at a file in a folder, record 2 at an entry in the archive, and record 3 at a
  // file that does not exist.
  records[0].foundDir = files.path() + "/games/";
  records[0].foundName = "action.tap";
  records[1].foundDir = files.path() + "/games/pac.zip";
  records[1].foundName = "Other.tap";
  records[2].foundDir = files.path() + "/games/";
  records[2].foundName = "gone.tap";
  MakeDatabase(database, records);

  kvtest::RecordedMessages messages;
  // The program starts on the files folder with the named database.
  Tmainform window(ParseCommandLine({files.path(), "--db", database}));
  window.resize(1000, 800);
  window.show();
  // The knowledge page's tab becomes visible once the database is open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Pages().isTabVisible(1); }, 10000));
  TKnowledgeDBForm& form = window.KnowledgeForm();
  window.Pages().setCurrentIndex(1);
  // Five records read means the grid is filled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading() && form.PlainscanModel().RecordCount() == 5; }, 10000));
  const auto go = [&](int64_t id) {
    form.LocateRecordId(id);
    form.GotoLocatedFile();
    // The record is read again off the window thread first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Busy(); }, 10000));
  };
  go(1);
  // Going to a file in a folder switches to page 0 and makes the file current in the list.
  EXPECT_EQ(window.Pages().currentIndex(), 0);
  TFileList& list = window.FileList();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return !list.ArchiveMode() && window.ListView().CurrentRow() >= 0 && list.Caption(window.ListView().CurrentRow()) == "action.tap";
  }, 10000));
  // The list's place is the folder, without a trailing slash.
  EXPECT_EQ(list.CurrentPlace.Path(), files.path() + "/games");

  window.Pages().setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
  EXPECT_EQ(form.GetCurrentRecordId(), 1);  // the record of the page's last visit
  go(2);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return list.ArchiveMode() && window.ListView().CurrentRow() >= 0 && list.Caption(window.ListView().CurrentRow()) == "Other.tap";
  }, 10000));
  // Going to an archive entry puts the list in archive mode on that file.
  EXPECT_EQ(list.CurrentArchive, files.path() + "/games/pac.zip");
  form.Knowledge().Flush();
  // Reaching the file marks record 2 found; it was not found before.
  EXPECT_EQ(form.Knowledge().RecordById(2)->flags & kFlagFound, kFlagFound);
  EXPECT_TRUE(messages.messages.isEmpty());

  window.Pages().setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
  go(3);
  // For record 3 the window gives this message and stays on page 1.
  EXPECT_EQ(messages.messages, QStringList{"No entry in field [FoundFileName] or [FoundFileDir]!"});
  EXPECT_EQ(window.Pages().currentIndex(), 1);
}

}  // namespace
}  // namespace kv
