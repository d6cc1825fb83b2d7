// The database window's actions on the known-files tab: filters, search and locate,
// sort orders, the deletion sets, and the record's file (download, run, go to).
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>

#include <chrono>
#include <thread>

#include "knowledge/Download.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/PlainscanGrid.h"
#include "knowledge/SearchDatabaseForm.h"
#include "model/FileTypes.h"
#include "platform/EntryCopies.h"
#include "platform/FileOperations.h"
#include "platform/UserFiles.h"
#include "ui/DatabaseGrid.h"
#include "ui/DialogResizing.h"
#include "ui/Messages.h"
#include "ui/OverwriteQuestion.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// Filter keys for the computed columns. New and changed entries share kNewEntry, with "<0" and
// ">0", so switching one on replaces the other.
const QString kNewEntry = QStringLiteral("[NewEntry]");
const QString kFoundFile = QStringLiteral("[FoundFile]");
const QString kDuplicates = QStringLiteral("[Duplicates]");

// The fields of the known-files data set: the table's columns and the computed FoundFile.
QStringList DataSetFields() {
  QStringList fields = PlainscanColumns();
  fields << QStringLiteral("FoundFile");
  return fields;
}

}  // namespace

// Makes an action owned by the form and tagged with the Database category and the help context.
// handler may be null when the caller connects a lambda instead, as every action whose slot takes
// an argument does.
QAction* TKnowledgeDBForm::NewAction(const char* name, const QString& caption, int helpContext, bool checkable,
                                     void (TKnowledgeDBForm::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setProperty("category", QStringLiteral("Database"));
  action->setProperty("helpContext", helpContext);
  action->setCheckable(checkable);
  if (handler) connect(action, &QAction::triggered, this, handler);
  return action;
}

// Creates each action of the database window's bars and groups them in bars_, which Action,
// UpdateActions and MakeBarStrip read, so it runs before those. plainscan_ must already exist,
// since its selection model is connected at the end.
void TKnowledgeDBForm::BuildActions() {
  QAction* sortAscending =
      NewAction("DBSortAscendingAction", QStringLiteral("Sort by current column &ascending"), 800, true, nullptr);
  // Checking asks for order 1 (ascending) or 2 (descending) and unchecking asks for 0.
  // UpdateActions then sets both check marks from the query's sort order, not from the click.
  connect(sortAscending, &QAction::triggered, this, [this](bool checked) { SortActiveTable(checked ? 1 : 0); });
  QAction* sortDescending =
      NewAction("DBSortDescendingAction", QStringLiteral("Sort by c&urrent column descending"), 801, true, nullptr);
  connect(sortDescending, &QAction::triggered, this, [this](bool checked) { SortActiveTable(checked ? 2 : 0); });
  QAction* filter = NewAction("DBFilterAction", QStringLiteral("&Toggle last used filter"), 810, true, nullptr);
  connect(filter, &QAction::triggered, this, [this] { SetFilterActive(!filterActive_); });
  QAction* bySelected = NewAction("DBFilterSelectedAction", QStringLiteral("Filter by &selected cell value"), 811, true,
                                  &TKnowledgeDBForm::FilterBySelectedCell);
  QAction* clear = NewAction("DBClearfilter", QStringLiteral("&Clear all filters"), 812, false,
                             &TKnowledgeDBForm::ClearAllFilters);
  QAction* byNew = NewAction("DBFilterNewAction", QStringLiteral("Filter by &new entries"), 813, true, nullptr);
  // ToggleFilterCondition removes the condition when it already starts with this expression;
  // otherwise it replaces it and switches the filter on.
  connect(byNew, &QAction::triggered, this, [this] { ToggleFilterCondition(kNewEntry, QStringLiteral("<0")); });
  QAction* byChanged = NewAction("DBFilterChangedAction", QStringLiteral("Filter by c&hanged entries"), 814, true, nullptr);
  connect(byChanged, &QAction::triggered, this, [this] { ToggleFilterCondition(kNewEntry, QStringLiteral(">0")); });
  QAction* byFound = NewAction("DBFilterFoundAction", QStringLiteral("Filter by &found games"), 815, true, nullptr);
  connect(byFound, &QAction::triggered, this, [this] { ToggleFilterCondition(kFoundFile, QStringLiteral(">0")); });
  // The same file known under several records (from two DATs, say): the data set
  // orders them by size and CRC32 first, so that each file's records come together.
  QAction* byDuplicates =
      NewAction("DBFilterDuplicatesAction", QStringLiteral("Filter b&y duplicates"), 817, true, nullptr);
  byDuplicates->setToolTip(QStringLiteral("records that share their size and CRC32 with another record"));
  connect(byDuplicates, &QAction::triggered, this,
          [this] { ToggleFilterCondition(kDuplicates, QStringLiteral(">0")); });
  QAction* search =
      NewAction("DBSearchFilterAction", QStringLiteral("S&earch filter ..."), 816, false, &TKnowledgeDBForm::SearchFilter);
  QAction* locate = NewAction("DBLocateAction", QStringLiteral("&Locate database record by values ..."), 820, false,
                              &TKnowledgeDBForm::LocateByValues);
  QAction* deleteNew = NewAction("DBDeleteNewAction", QStringLiteral("Delete \"new entry\" info"), 840, false, nullptr);
  // DeleteInfoSet numbers the sets 0 new, 1 changed, 2 found, which index its captions.
  connect(deleteNew, &QAction::triggered, this, [this] { DeleteInfoSet(0); });
  QAction* deleteChanged =
      NewAction("DBDeleteChangedAction", QStringLiteral("Delete \"changed entry\" info"), 841, false, nullptr);
  connect(deleteChanged, &QAction::triggered, this, [this] { DeleteInfoSet(1); });
  QAction* deleteFound = NewAction("DBDeleteFoundAction", QStringLiteral("Delete \"found game\" info"), 842, false, nullptr);
  connect(deleteFound, &QAction::triggered, this, [this] { DeleteInfoSet(2); });
  QAction* download = NewAction("DBDownloadFileAction", QStringLiteral("Do&wnload a file from source"), 832, false,
                                &TKnowledgeDBForm::DownloadRecordFile);
  download->setToolTip(QStringLiteral("downloads a file from the source"));
  download->setShortcut(QKeySequence(Qt::Key_F7));
  download->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Added to the form as well, so F7 works anywhere in the window's widgets and not only through a
  // toolbar button.
  addAction(download);
  QAction* run =
      NewAction("DBRunFileAction", QStringLiteral("&Run located file"), 833, false, &TKnowledgeDBForm::RunLocatedFile);
  run->setToolTip(QStringLiteral("runs the located file"));
  QAction* go =
      NewAction("DBGotoFileAction", QStringLiteral("&Goto located file"), 899, false, &TKnowledgeDBForm::GotoLocatedFile);
  go->setToolTip(QStringLiteral("list the located file in the file explorer"));

  // The data navigator: moves in the active tab; inserts and deletes known files.
  QAction* first = NewAction("DBNavigatorFirst", QStringLiteral("First record"), 0, false, nullptr);
  // MoveRecord reads -2 and 2 as first and last, and -1 and 1 as one step.
  connect(first, &QAction::triggered, this, [this] { MoveRecord(-2); });
  QAction* prior = NewAction("DBNavigatorPrior", QStringLiteral("Prior record"), 0, false, nullptr);
  connect(prior, &QAction::triggered, this, [this] { MoveRecord(-1); });
  QAction* next = NewAction("DBNavigatorNext", QStringLiteral("Next record"), 0, false, nullptr);
  connect(next, &QAction::triggered, this, [this] { MoveRecord(1); });
  QAction* last = NewAction("DBNavigatorLast", QStringLiteral("Last record"), 0, false, nullptr);
  connect(last, &QAction::triggered, this, [this] { MoveRecord(2); });
  QAction* insert = NewAction("DBNavigatorInsert", QStringLiteral("Insert record"), 0, false,
                              &TKnowledgeDBForm::InsertRecord);
  QAction* remove = NewAction("DBNavigatorDelete", QStringLiteral("Delete record"), 0, false,
                              &TKnowledgeDBForm::DeleteRecord);
  QAction* refresh = NewAction("DBNavigatorRefresh", QStringLiteral("Refresh data"), 0, false,
                               &TKnowledgeDBForm::RefreshTables);

  // Each entry is a bar's title, its object name and its actions in button order. Action returns
  // the first action with a matching name, so a name repeated here would hide the later action.
  bars_ = {
      {QStringLiteral("Database navigator"), QStringLiteral("DatabaseNavigatorToolbar"),
       {first, prior, next, last, insert, remove, refresh}},
      {QStringLiteral("Database filter bar"), QStringLiteral("DatabaseFilterToolbar"),
       {filter, bySelected, byNew, byChanged, byFound, byDuplicates, clear}},
      {QStringLiteral("Database search bar"), QStringLiteral("DatabaseSearchToolbar"), {search, locate}},
      {QStringLiteral("Database edit bar"), QStringLiteral("DatabaseEditToolbar"),
       {deleteNew, deleteChanged, deleteFound}},
      {QStringLiteral("Database sort bar"), QStringLiteral("DatabaseSortToolbar"), {sortAscending, sortDescending}},
      {QStringLiteral("Download bar"), QStringLiteral("DownloadToolbar"), {download, run, go}},
  };
  // The checks and enabled states depend on the current column and record, so each move of the
  // known-files grid's current cell recomputes them.
  connect(plainscan_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
}

// Linear search by object name, through the import actions first and then each bar in order; an
// unknown name gives null.
QAction* TKnowledgeDBForm::Action(const QString& name) const {
  for (QAction* action : {importWoS_, update_, updateLookups_, importDat_, importAccess_})
    if (action->objectName() == name) return action;
  for (const TBar& bar : bars_)
    for (QAction* action : bar.actions)
      if (action->objectName() == name) return action;
  return nullptr;
}

// Tab 0 is the known-files grid; every other tab uses grids_ and queryTexts_ at the same index.
bool TKnowledgeDBForm::PlainscanActive() const { return tabs_->currentIndex() == 0; }

// Recomputes enabled and checked states from the open database, write protection, visibility,
// active tab, the query's sort order, the filter conditions and the current record.
void TKnowledgeDBForm::UpdateActions() {
  // What a running job of this window holds off stays off until it ends.
  const auto holdJobs = qScopeGuard([this] {
    if (!busy_) return;
    for (const QPointer<QObject>& object : JobActions())
      if (auto* action = qobject_cast<QAction*>(object.data())) action->setEnabled(false);
  });
  const bool open = knowledge_.IsOpen();
  const bool writable = open && !knowledge_.WriteProtected();
  for (QAction* action : {importWoS_, update_, updateLookups_, importDat_, importAccess_}) action->setEnabled(writable);
  // Until BuildActions has run, no bar actions exist to look up.
  if (bars_.empty()) return;
  for (int tab = 0; tab < tabs_->count(); ++tab) UpdateStatus(tab);
  const bool visible = open && isVisible();
  const bool plainscan = visible && PlainscanActive();
  // Both sort marks compare the query's order with 1 and 2, the values SortActiveTable receives.
  const int order = SortOrderOfQuery(QueryText(tabs_->currentIndex()));
  Action(QStringLiteral("DBSortAscendingAction"))->setEnabled(visible);
  Action(QStringLiteral("DBSortAscendingAction"))->setChecked(order == 1);
  Action(QStringLiteral("DBSortDescendingAction"))->setEnabled(visible);
  Action(QStringLiteral("DBSortDescendingAction"))->setChecked(order == 2);
  // These work only on the known-files tab of an open, visible window.
  for (const char* name : {"DBFilterAction", "DBFilterSelectedAction", "DBClearfilter", "DBFilterNewAction",
                           "DBFilterChangedAction", "DBFilterFoundAction", "DBFilterDuplicatesAction",
                           "DBSearchFilterAction", "DBLocateAction", "DBDownloadFileAction"})
    Action(QString::fromLatin1(name))->setEnabled(plainscan);
  Action(QStringLiteral("DBFilterAction"))->setChecked(filterActive_);
  // The key is the current column's name in brackets, as FilterBySelectedCell stores it; an index
  // out of range gives an empty name and the key "[]". An expression starting with "=" under that
  // key counts as filtered by the selected cell.
  const QString column = PlainscanGridColumns().value(plainscan_->CurrentColumn());
  Action(QStringLiteral("DBFilterSelectedAction"))
      ->setChecked(filter_.Expression(QLatin1Char('[') + column + QLatin1Char(']')).startsWith(QLatin1Char('=')));
  Action(QStringLiteral("DBFilterNewAction"))->setChecked(filter_.Expression(kNewEntry).startsWith(QLatin1String("<0")));
  Action(QStringLiteral("DBFilterChangedAction"))->setChecked(filter_.Expression(kNewEntry).startsWith(QLatin1String(">0")));
  Action(QStringLiteral("DBFilterFoundAction"))->setChecked(filter_.Expression(kFoundFile).startsWith(QLatin1String(">0")));
  Action(QStringLiteral("DBFilterDuplicatesAction"))
      ->setChecked(filter_.Expression(kDuplicates).startsWith(QLatin1String(">0")));
  bool located = false;
  if (plainscan) {
    // Taken from the model's cache without a database read; a row that is not cached gives null
    // and leaves both file actions off.
    const TPlainscanRecord* record = model_->CachedRecord(plainscan_->CurrentRow());
    located = record && !record->Value(QStringLiteral("FoundFileDir")).isEmpty() &&
              !record->Value(QStringLiteral("FoundFileName")).isEmpty();
  }
  Action(QStringLiteral("DBRunFileAction"))->setEnabled(located);
  Action(QStringLiteral("DBGotoFileAction"))->setEnabled(located && fileHost_ != nullptr);
  // The three deletion sets need a writable database and the known-files tab.
  for (const char* name : {"DBDeleteNewAction", "DBDeleteChangedAction", "DBDeleteFoundAction"})
    Action(QString::fromLatin1(name))->setEnabled(plainscan && !knowledge_.WriteProtected());
  for (const char* name : {"DBNavigatorFirst", "DBNavigatorPrior", "DBNavigatorNext", "DBNavigatorLast",
                           "DBNavigatorRefresh"})
    Action(QString::fromLatin1(name))->setEnabled(visible);
  Action(QStringLiteral("DBNavigatorInsert"))->setEnabled(plainscan && !knowledge_.WriteProtected());
  // Delete also needs a current row; insert does not.
  Action(QStringLiteral("DBNavigatorDelete"))
      ->setEnabled(plainscan && !knowledge_.WriteProtected() && plainscan_->CurrentRow() >= 0);
}

// --- the data navigator

void TKnowledgeDBForm::MoveRecord(int step) {
  // target clamps current + step into 0..count-1 and gives -1 for an empty table. Example: 10
  // records, current 9, step 1 stays at 9; step -2 gives 0 whatever the current row is.
  const int tab = tabs_->currentIndex();
  const auto target = [step](int current, int count) {
    if (count <= 0) return -1;
    if (step == -2) return 0;
    if (step == 2) return count - 1;
    return std::clamp(current + step, 0, count - 1);
  };
  if (tab == 0) {
    const int row = target(plainscan_->CurrentRow(), model_->RecordCount());
    if (row >= 0) plainscan_->SetCurrent(row, plainscan_->CurrentColumn());
    return;
  }
  // On these grids a record's row number is one above its index, hence the -1 when reading and the
  // +1 when setting. A grid at row 0 starts from record -1, so step 1 reaches record 0; a negative
  // column becomes 0.
  TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
  if (grid.Table().IsEmpty()) return;
  const int record = target(grid.Row() - 1, grid.RecordCount());
  if (record >= 0) grid.SetCurrentCell(record + 1, std::max(0, grid.Col()));
}

// Write may run its lambda later, on the database's writer. The new id therefore goes through a
// shared atomic that stays -1 until the insert has run, and insertedId_ keeps that atomic so it
// can be read after the write.
void TKnowledgeDBForm::InsertRecord() {
  if (!knowledge_.IsOpen() || knowledge_.WriteProtected() || !PlainscanActive()) return;
  // The new record is stored at once, with an empty CRC, and becomes the current one.
  auto id = std::make_shared<std::atomic<int64_t>>(-1);
  knowledge_.Write([id](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("INSERT INTO Plainscan ([CRC]) VALUES (NULL)"));
    ExecuteWrite(query, QStringLiteral("The new record"));
    *id = query.lastInsertId().toLongLong();
  });
  insertedId_ = id;
  RecordsChanged(true);
}

void TKnowledgeDBForm::DeleteRecord() {
  // A negative id means no current record, and the method ends before the question is asked.
  const int64_t id = GetCurrentRecordId();
  if (id < 0 || knowledge_.WriteProtected() || !PlainscanActive()) return;
  if (AskQuestion(this, QStringLiteral("Delete record?")) != TAnswer::Yes) return;
  knowledge_.Write([id](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("DELETE FROM Plainscan WHERE [ID] = ?"));
    // The id is bound as a parameter rather than written into the SQL text.
    query.addBindValue(static_cast<qlonglong>(id));
    ExecuteWrite(query, QStringLiteral("The deletion of record %1").arg(id));
  });
  RecordsChanged(true);
}

// --- filters

void TKnowledgeDBForm::UpdateFilterLabel() {
  // With the filter off, the label shows <empty> even when conditions are stored.
  filterLabel_->setText(filterActive_ && !filter_.IsEmpty() ? QStringLiteral("Filter: ") + filter_.FilterText()
                                                            : QStringLiteral("Filter: <empty>"));
}

// The model receives the filter text and the on/off state together; its error text is not passed
// on, only a fixed message.
bool TKnowledgeDBForm::ApplyFilter() {
  QString error;
  if (model_->SetFilter(filter_.FilterText(), filterActive_, error)) return true;
  ShowError(this, QStringLiteral("Unable to set filter!"));
  return false;
}

// Returns at once when nothing changes. Each real change re-applies the filter and sets
// countRefresh_[0], the entry for tab 0.
void TKnowledgeDBForm::SetFilterActive(bool on) {
  if (on == filterActive_) return;
  filterActive_ = on;
  Action(QStringLiteral("DBFilterAction"))->setChecked(on);
  // A filter the data set refuses is not on.
  if (!ApplyFilter()) {
    filterActive_ = false;
    Action(QStringLiteral("DBFilterAction"))->setChecked(false);
    ApplyFilter();
  }
  UpdateFilterLabel();
  countRefresh_[0] = true;
}

// Conditions are always stored; the model receives them only while the filter is on.
void TKnowledgeDBForm::SetFilterCondition(const QString& field, const QString& expression) {
  filter_.SetCondition(field, expression);
  if (filterActive_) ApplyFilter();
  UpdateFilterLabel();
}

void TKnowledgeDBForm::RemoveFilterCondition(const QString& field) {
  filter_.RemoveCondition(field);
  if (filterActive_) ApplyFilter();
  UpdateFilterLabel();
}

// Toggles by prefix: a stored expression starting with the given one is removed, anything else
// under the field is replaced and the filter switched on. Example: with [NewEntry] at "<0", the
// changed action's ">0" replaces it.
void TKnowledgeDBForm::ToggleFilterCondition(const QString& field, const QString& expression) {
  if (filter_.Expression(field).startsWith(expression)) {
    RemoveFilterCondition(field);
  } else {
    SetFilterCondition(field, expression);
    SetFilterActive(true);
  }
  UpdateActions();
}

void TKnowledgeDBForm::FilterBySelectedCell() {
  const int row = plainscan_->CurrentRow();
  const QString column = PlainscanGridColumns().value(plainscan_->CurrentColumn());
  const QString field = QLatin1Char('[') + column + QLatin1Char(']');
  // An equality already on the column is removed without reading the record. Otherwise the value
  // is first read from the database, and the rest happens in the callback once that read is done;
  // an empty value filters for NULL, and any other value is quoted.
  if (filter_.Expression(field).startsWith(QLatin1Char('='))) {
    RemoveFilterCondition(field);
  } else if (row >= 0) {
    WithCurrentRecord([this, field, column](const TPlainscanRecord& record) {
      const QString value = record.Value(column);
      SetFilterCondition(field, value.isEmpty() ? QStringLiteral("=NULL") : QLatin1Char('=') + QuoteFilterValue(value));
      SetFilterActive(true);
      // Called here because the return below skips the call at the end.
      UpdateActions();
    });
    return;
  }
  UpdateActions();
}

void TKnowledgeDBForm::ClearAllFilters() {
  // The filter is switched off before the conditions are cleared, so the model receives the off
  // state while the old text is still in place.
  SetFilterActive(false);
  filter_.Clear();
  UpdateFilterLabel();
  UpdateActions();
}

// Only conditions that SearchValueOfExpression can turn back into a search value are offered, each
// as field, separator, value. After the form, each entry with a value replaces its field's
// condition; an emptied entry leaves the stored condition as it was.
void TKnowledgeDBForm::SearchFilter() {
  QStringList values;
  for (const auto& [field, expression] : filter_.Entries())
    if (const std::optional<QString> value = SearchValueOfExpression(expression))
      values << field + kFieldValueSeparator + *value;
  Tsearchdatabaseform form(this);
  if (!form.Execute(QStringLiteral("Filter database..."), 816, DataSetFields(), values)) return;
  for (const QString& entry : values) {
    const QString field = entry.section(kFieldValueSeparator, 0, 0);
    const QString value = entry.section(kFieldValueSeparator, 1);
    if (!value.isEmpty()) filter_.SetCondition(field, ExpressionOfSearchValue(value));
  }
  // SetFilterActive applies the filter itself when it switches it on, so ApplyFilter is called
  // directly only when the filter was already on.
  if (filterActive_) ApplyFilter();
  else SetFilterActive(true);
  UpdateFilterLabel();
  UpdateActions();
}

// locateValues_ keeps the entries between calls and receives what the form returns; the current
// column's name is passed as well.
void TKnowledgeDBForm::LocateByValues() {
  Tsearchdatabaseform form(this);
  const QString column = PlainscanGridColumns().value(plainscan_->CurrentColumn());
  if (!form.Execute(QStringLiteral("Locate database record by values..."), 820, DataSetFields(), locateValues_, column))
    return;
  QStringList fields, values;
  for (const QString& entry : locateValues_) {
    QString field = entry.section(kFieldValueSeparator, 0, 0);
    // The stored field names carry brackets, and mid drops the first and last character: "[X]"
    // gives "X".
    fields << field.mid(1, field.size() - 2);
    values << entry.section(kFieldValueSeparator, 1);
  }
  // The search uses the grid's query text and, only while the filter is on, its parsed filter, so
  // it looks among the rows the grid can show.
  TPlainscanSelection selection;
  selection.queryText = model_->QueryText();
  QString error;
  if (filterActive_) ParseFilterText(filter_.FilterText(), selection.filter, error);
  TJobLook look;
  look.progress = false;
  // The first lambda runs as a job without a progress window. Flush puts queued writes into the
  // database before the lookup returns an id, or a negative value, and the second lambda turns
  // that id into a model row.
  RunJob<int64_t>(
      [knowledge = &knowledge_, selection, fields, values](TJobControl&) {
        knowledge->Flush();
        QString why;
        return LocatePlainscanRecord(*knowledge, selection, fields, values, why);
      },
      [this](int64_t id) {
        // An id that the model has no row for is also reported as not found.
        const int row = id < 0 ? -1 : model_->RowOfId(id);
        if (row < 0) {
          ShowError(this, QStringLiteral("Database record not found!"));
          return;
        }
        plainscan_->SetCurrent(row, plainscan_->CurrentColumn());
      },
      look);
}

// --- sorting

QString TKnowledgeDBForm::QueryText(int tab) const {
  // Tab 0 asks the model; other tabs read queryTexts_, and an index outside it gives an empty
  // text.
  if (tab == 0) return model_->QueryText();
  return tab > 0 && tab < static_cast<int>(queryTexts_.size()) ? queryTexts_[static_cast<size_t>(tab)] : QString();
}

// SortedQueryText rewrites the query for the column and order; an empty result leaves everything
// unchanged.
void TKnowledgeDBForm::SortActiveTable(int order) {
  if (!knowledge_.IsOpen()) return;
  const int tab = tabs_->currentIndex();
  if (tab == 0) {
    const QString column = PlainscanGridColumns().value(plainscan_->CurrentColumn());
    const QString text = SortedQueryText(model_->QueryText(), column, order);
    if (!text.isEmpty()) model_->SetQueryText(text);
  } else {
    TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
    // DatabaseColumns is a "|"-separated list, and the current column's name is its part at Col,
    // with -1 read as 0. Example: "ID|Name|Size" and Col 2 give "Size".
    const QString column = grid.DatabaseColumns().section(QLatin1Char('|'), std::max(0, grid.Col()), std::max(0, grid.Col()));
    const QString text = SortedQueryText(queryTexts_[static_cast<size_t>(tab)], column, order);
    if (text.isEmpty()) return;
    queryTexts_[static_cast<size_t>(tab)] = text;
    // Other orders sort the rows already loaded, and the stored query text carries the order into
    // later refreshes.
    if (order == 0) RefreshTables();  // back to the table's own order
    else grid.SortByColumn(std::max(0, grid.Col()), order == 1);
  }
  UpdateActions();
}

// --- deletion sets

void TKnowledgeDBForm::DeleteInfoSet(int set) {
  // Only sets 0 to 2 are accepted, since set indexes kCaptions and becomes a TInfoSet. For the set
  // equal to isFound, a second form asks how to delete: 0 cancels, 2 deletes completely, and any
  // other choice does not.
  if (set < 0 || set > 2 || !knowledge_.IsOpen() || knowledge_.WriteProtected()) return;
  if (AskQuestion(this, QStringLiteral("Are you sure that you want to delete the info completely?")) != TAnswer::Yes)
    return;
  bool completely = false;
  if (set == isFound) {
    TDeleteFoundFileForm form(this);
    const int choice = form.Ask();
    if (choice == 0) return;
    completely = choice == 2;
  }
  // Switching the filter off also changes the grid, which stays unfiltered after the job.
  SetFilterActive(false);
  // Every record of the data set, in its order: the filter is off.
  TPlainscanSelection selection;
  selection.queryText = model_->QueryText();
  static const char* const kCaptions[] = {"Deleting \"new entry\" info from displayed entries...",
                                          "Deleting \"changed entry\" info from displayed entries...",
                                          "Deleting \"found game\" info from displayed entries..."};
  TJobLook look;
  look.stoppable = true;
  // The job can be stopped, and its progress is shown after 0 ms.
  look.progressAfterMs = 0;
  RunJob<bool>(
      [knowledge = &knowledge_, selection, set, completely, caption = QString::fromLatin1(kCaptions[set])](
          TJobControl& control) {
        knowledge->Flush();
        std::vector<int64_t> ids;
        QString error;
        ReadPlainscanIds(*knowledge, selection, ids, error);
        // No ids means nothing to clear; false keeps RecordsChanged from running.
        if (ids.empty()) return false;
        control.SetStep(caption, static_cast<int>(ids.size()));
        // The clearing writes on the database's own thread; this worker follows it.
        const std::shared_ptr<TInfoSetJob> job =
            StartClearInfoSet(*knowledge, std::move(ids), static_cast<TInfoSet>(set), completely);
        // Polls every 20 ms, copying the clearing's position to the progress and passing on a stop
        // request. It waits for done even after a stop, so the worker ends only when the clearing
        // has.
        while (!job->done.load()) {
          control.SetPosition(job->position.load());
          if (control.StopRequested()) job->stop = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
      },
      [this](bool cleared) {
        // true also comes back after a stop, so the grid is reread for whatever was cleared.
        if (cleared) RecordsChanged(true);
      },
      look);
}

// --- the record's file

void TKnowledgeDBForm::WithCurrentRecord(std::function<void(const TPlainscanRecord&)> then) {
  // Reads the current record afresh in a job without a progress window and passes it to then when
  // the read completes. With no current record, or no row read back, then is never called.
  const int64_t id = GetCurrentRecordId();
  if (id < 0) return;
  // After the writes queued before it, as the database holds it now.
  TJobLook look;
  look.progress = false;
  RunJob<std::vector<TPlainscanRecord>>(
      [knowledge = &knowledge_, id](TJobControl&) {
        knowledge->Flush();
        return ReadPlainscanRecords(*knowledge, {id});
      },
      [then = std::move(then)](std::vector<TPlainscanRecord> records) {
        if (!records.empty()) then(records.front());
      },
      look);
}

void TKnowledgeDBForm::DownloadWithProgress(const QString& url, const QString& destination,
                                            std::function<void(TDownloadResult)> then) {
  // The worker's callbacks write the job's counters and follow reads them; shared ownership keeps
  // the job alive for both.
  auto job = std::make_shared<TDownloadJob>();
  TJobLook look;
  look.caption = QStringLiteral("Downloading file...");
  look.stoppable = true;
  look.progressAfterMs = 0;
  // The transfer's own counters, turned into the progress window's steps: the bar
  // counts kilobytes, which fit its range for any real file.
  look.follow = [job](TJobControl& control) {
    {
      const int now = job->status.load();
      QString caption;
      switch (now) {
        case TDownloadJob::Finding: caption = QStringLiteral("Download - Reading from source..."); break;
        case TDownloadJob::Connecting: caption = QStringLiteral("Download - Connecting..."); break;
        case TDownloadJob::Starting: caption = QStringLiteral("Download - Starting download..."); break;
        case TDownloadJob::Downloading: caption = QStringLiteral("Download - Downloading file..."); break;
        default: caption = QStringLiteral("Download - Download finished."); break;
      }
      control.SetCaption(caption);
      // The maximum stays 0 while finding or connecting, then becomes total/1024: 5242880 bytes
      // gives 5120. A total that is still unknown keeps it 0.
      control.SetMaximum(now == TDownloadJob::Finding || now == TDownloadJob::Connecting
                             ? 0
                             : static_cast<int>(job->total.load() / 1024));
    }
    control.SetPosition(static_cast<int>(job->received.load() / 1024));
    // Sets the flag that Progress hands back to libcurl, which then ends the transfer.
    if (control.StopRequested()) job->stop = true;
  };
  // Read on the interface thread and captured by value for the worker.
  const int64_t limit = Settings.DownloadLimitBytes();
  RunJob<TDownloadResult>(
      [job, url, destination, limit](TJobControl&) {
        TDownloadResult result = DownloadFile(url, destination, job.get(), limit);
        // A success is checked once more on disk: the destination must be a regular file holding
        // at least one byte.
        if (result.ok && !(QFileInfo(destination).isFile() && QFileInfo(destination).size() > 0)) {
          result.ok = false;
          result.error = QStringLiteral("%1 was not written").arg(destination);
        }
        return result;
      },
      std::move(then), look);
}

// Only a stopped or too-large download gets its own message; every other failure gets the same
// general error. The limit shown is read from the settings at this moment.
void TKnowledgeDBForm::ReportDownloadFailure(const TDownloadResult& result, const QString& what) {
  if (result.stopped) ShowInformation(this, QStringLiteral("The download was stopped; nothing was saved."));
  else if (result.tooLarge)
    ShowError(this, QStringLiteral("The download was stopped: %1 is larger than the download limit of %2 MB (Options: "
                                   "WoS settings). Nothing was saved.")
                        .arg(what)
                        .arg(Settings.DownloadLimitMB));
  else ShowError(this, QStringLiteral("Error downloading file!"));
}

void TKnowledgeDBForm::DownloadRecordFile() {
  if (!knowledge_.IsOpen()) return;
  WithCurrentRecord([this](const TPlainscanRecord& record) { DownloadFileOf(record); });
}

// Checks the path, derives the file name and address, asks about a game already found, picks the
// folder and target, then downloads. Each check that fails shows a message and returns before
// anything is fetched.
void TKnowledgeDBForm::DownloadFileOf(const TPlainscanRecord& current) {
  const TPlainscanRecord* record = &current;
  // Trimmed, so surrounding blanks reach neither the address nor the file name.
  const QString downloadPath = record->Value(QStringLiteral("DownloadPath")).trimmed();
  if (downloadPath.isEmpty()) {
    ShowError(this, QStringLiteral("No Download path is defined for this file!"));
    return;
  }
  // The path stays below the archive's base address.
  if (!IsSafeDownloadPath(downloadPath)) {
    ShowError(this, QStringLiteral("The download path %1 does not lead into the archive; it is not followed.")
                        .arg(downloadPath));
    return;
  }
  // The file's name is the path's last part, and a real name: a path ending in "/" or
  // "." would lead outside the chosen folder.
  const QString proposed = DownloadFileName(downloadPath);
  if (proposed.isEmpty()) {
    ShowError(this, QStringLiteral("The download path %1 names no file; nothing is downloaded.").arg(downloadPath));
    return;
  }
  const QString url = DownloadUrl(Settings.WoSArchivePath, downloadPath);
  // For a record flagged as found, only a Yes answer goes on.
  if ((record->flags & kFlagFound) &&
      AskQuestion(this, QStringLiteral("The selected game has already been detected on your machine.\r\nDownload anyway?")) !=
          TAnswer::Yes)
    return;
  // Folder fallbacks in order: DefaultDownloadDir when it is an existing folder, then the system's
  // download location, then the home folder.
  QString folder = DefaultDownloadDir;
  if (folder.isEmpty() || !QFileInfo(folder).isDir())
    folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  const QString proposedPath = QDir(folder).filePath(proposed);
  // The question about a file that is there comes once, below (with its "rename").
  QString target = fileHost_ ? fileHost_->SaveFileName(this, proposedPath)
                            : QFileDialog::getSaveFileName(this, QString(), proposedPath, QString(), nullptr,
                                                           QFileDialog::DontConfirmOverwrite);
  // An empty name means the save dialog was cancelled.
  if (target.isEmpty()) return;
  // An existing target is asked about here once: 1 overwrites, 2 takes the first free name, and
  // any other answer cancels.
  if (QFileInfo::exists(target)) {
    switch (AskOverwrite(OverwriteMode, this)) {
      case 1: break;
      case 2: target = FirstFreeName(target, PathTaken); break;
      default: return;
    }
  }
  // The completion runs after this method has returned, so it captures copies of these values
  // instead of the record.
  const int64_t id = record->id;
  const bool wasMissing = record->flags & kFlagMissing;
  DownloadWithProgress(url, target, [this, id, wasMissing, target](const TDownloadResult& result) {
    // A failure that was not a stop marks the download as failed, unless the database is
    // write-protected or the record was already flagged missing. A success stores the folder, with
    // a trailing slash, and the name separately.
    if (!result.ok) {
      ReportDownloadFailure(result, QFileInfo(target).fileName());
      // A download the user stopped says nothing about the file.
      if (!result.stopped && !knowledge_.WriteProtected() && !wasMissing) knowledge_.MarkDownloadFailed(id);
    } else if (!knowledge_.WriteProtected()) {
      const QFileInfo saved(target);
      knowledge_.MarkDownloaded(id, saved.absolutePath() + QLatin1Char('/'), saved.fileName());
    }
    RecordsChanged(false);
  });
}

QString TKnowledgeDBForm::RunFolder() const {
  // Never the shared temporary folder: another user could have put a file or a link
  // under the name first.
  return downloadFolder_.isEmpty() ? PrivateTemporaryFolder(QStringLiteral("unzip")) : downloadFolder_;
}

// Same rule as RunFolder, with a subfolder of its own.
QString TKnowledgeDBForm::DownloadFolder() const {
  return downloadFolder_.isEmpty() ? PrivateTemporaryFolder(QStringLiteral("downloads")) : downloadFolder_;
}

void TKnowledgeDBForm::RunLocatedFile() {
  if (!knowledge_.IsOpen()) return;
  WithCurrentRecord([this](const TPlainscanRecord& record) { RunLocatedFileOf(record); });
}

// Three cases, chosen by the stored folder. A folder that is actually an archive file has the
// entry copied out and run; an archive in a plain folder goes to the file host; anything else runs
// directly and marks the record found.
void TKnowledgeDBForm::RunLocatedFileOf(const TPlainscanRecord& current) {
  const TPlainscanRecord* record = &current;
  const QString name = record->Value(QStringLiteral("FoundFileName"));
  QString folder = record->Value(QStringLiteral("FoundFileDir"));
  if (name.isEmpty() || folder.isEmpty()) {
    ShowError(this, QStringLiteral("No entry in field [FoundFileName] or [FoundFileDir]!"));
    return;
  }
  // The file host runs the file when there is one; otherwise the desktop opens it with its
  // associated program.
  const auto run = [this](const QString& path) {
    if (fileHost_) return fileHost_->RunFile(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  };
  // A trailing slash is dropped, except from a bare "/", so that fileName yields the last part:
  // "/a/b.zip/" becomes "/a/b.zip".
  if (folder.endsWith(QLatin1Char('/')) && folder.size() > 1) folder.chop(1);
  // When the folder's own name has an archive extension and it is a file, name is an entry inside
  // that archive.
  if (IsArchiveExtension(QFile::encodeName(QFileInfo(folder).fileName()).toStdString()) && QFileInfo(folder).isFile()) {
    // An entry of an archive runs from its copy in the temporary folder.
    TJobLook look;
    look.progress = false;
    RunJob<QString>(
        [folder, name, into = RunFolder()](TJobControl&) {
          QString extracted, why;
          uint32_t crc = 0;
          int64_t size = 0;
          // Status 0 gives the extracted path; any other status gives an empty path, which the
          // completion reports as not found.
          return CopyEntryToTemporaryFolder(folder, name, false, into, extracted, crc, size, why) == 0 ? extracted
                                                                                                     : QString();
        },
        [this, run](QString extracted) {
          if (extracted.isEmpty()) ShowError(this, QStringLiteral("Compressed file not found in archive file!"));
          else run(extracted);
        },
        look);
    return;
  }
  const QString path = folder + QLatin1Char('/') + name;
  // A file that is not there is reported and the record is marked missing, so the flags follow
  // what is on disk.
  if (!QFileInfo::exists(path)) {
    ShowError(this, QStringLiteral("Invalid file entry in fields [FoundFileName] or [FoundFileDir]!"));
    MarkMissing();
    return;
  }
  // An archive in a plain folder is opened in the file host instead of run; without a file host it
  // runs like any other file.
  if (IsArchiveExtension(QFile::encodeName(name).toStdString()) && fileHost_) {
    if (!fileHost_->GoToFile(folder, name)) {
      ShowError(this, QStringLiteral("Invalid file entry in fields [FoundFileName] or [FoundFileDir]!"));
      MarkMissing();
      return;
    }
    fileHost_->LocateAndOpen(folder, name);
    return;
  }
  run(path);
  // Reached once the file exists, after run has been called.
  MarkFound();
}

// Returns at once without a file host, and checks for it again when the record arrives. Any
// failure, including GoToFile refusing, reports the fields and marks the record missing.
void TKnowledgeDBForm::GotoLocatedFile() {
  if (!fileHost_) return;
  WithCurrentRecord([this](const TPlainscanRecord& record) {
    QString folder = record.Value(QStringLiteral("FoundFileDir"));
    const QString name = record.Value(QStringLiteral("FoundFileName"));
    if (folder.endsWith(QLatin1Char('/')) && folder.size() > 1) folder.chop(1);
    if (folder.isEmpty() || name.isEmpty() || !fileHost_ || !fileHost_->GoToFile(folder, name)) {
      ShowError(this, QStringLiteral("No entry in field [FoundFileName] or [FoundFileDir]!"));
      MarkMissing();
    }
  });
}

// Gives each named action an icon, using a theme name and a standard pixmap as fallback. It then
// lays one toolbar for the import actions and one for each bars_ entry side by side, in an area
// that scrolls horizontally.
QWidget* TKnowledgeDBForm::MakeBarStrip(QWidget* parent) {
  const struct {
    const char* action;
    const char* theme;
    QStyle::StandardPixmap fallback;
  } icons[] = {
      {"DBImportWoSAction", "document-import", QStyle::SP_DialogOpenButton},
      {"DBUpdateAction", "system-software-update", QStyle::SP_BrowserReload},
      {"DBUpdateLookupsAction", "list-add", QStyle::SP_FileDialogNewFolder},
      {"DBImportDatAction", "document-open", QStyle::SP_DirOpenIcon},
      {"DBImportAccessAction", "document-open", QStyle::SP_DriveHDIcon},
      {"DBNavigatorFirst", "go-first", QStyle::SP_MediaSkipBackward},
      {"DBNavigatorPrior", "go-previous", QStyle::SP_ArrowBack},
      {"DBNavigatorNext", "go-next", QStyle::SP_ArrowForward},
      {"DBNavigatorLast", "go-last", QStyle::SP_MediaSkipForward},
      {"DBNavigatorInsert", "list-add", QStyle::SP_FileIcon},
      {"DBNavigatorDelete", "list-remove", QStyle::SP_TrashIcon},
      {"DBNavigatorRefresh", "view-refresh", QStyle::SP_BrowserReload},
      {"DBFilterAction", "view-filter", QStyle::SP_FileDialogContentsView},
      {"DBFilterSelectedAction", "edit-find", QStyle::SP_FileDialogDetailedView},
      {"DBFilterNewAction", "document-new", QStyle::SP_FileIcon},
      {"DBFilterChangedAction", "document-edit", QStyle::SP_FileDialogInfoView},
      {"DBFilterFoundAction", "dialog-ok", QStyle::SP_DialogApplyButton},
      {"DBFilterDuplicatesAction", "edit-copy", QStyle::SP_FileLinkIcon},
      {"DBClearfilter", "edit-clear", QStyle::SP_DialogResetButton},
      {"DBSearchFilterAction", "system-search", QStyle::SP_FileDialogContentsView},
      {"DBLocateAction", "edit-find", QStyle::SP_FileDialogListView},
      {"DBDeleteNewAction", "edit-clear-all", QStyle::SP_DialogDiscardButton},
      {"DBDeleteChangedAction", "edit-clear-all", QStyle::SP_DialogDiscardButton},
      {"DBDeleteFoundAction", "edit-delete", QStyle::SP_TrashIcon},
      {"DBSortAscendingAction", "view-sort-ascending", QStyle::SP_ArrowUp},
      {"DBSortDescendingAction", "view-sort-descending", QStyle::SP_ArrowDown},
      {"DBDownloadFileAction", "document-save", QStyle::SP_DialogSaveButton},
      {"DBRunFileAction", "media-playback-start", QStyle::SP_MediaPlay},
      {"DBGotoFileAction", "go-jump", QStyle::SP_DirLinkIcon},
  };
  // A name without an action is skipped.
  for (const auto& icon : icons)
    if (QAction* action = Action(QString::fromLatin1(icon.action))) action->setIcon(ThemedIcon(icon.theme, icon.fallback));
  auto* strip = new QWidget;
  auto* bars = new QHBoxLayout(strip);
  bars->setContentsMargins(0, 0, 0, 0);
  bars->setSpacing(0);
  auto* importBar = new QToolBar(QStringLiteral("Database import bar"), strip);
  importBar->setObjectName(QStringLiteral("DatabaseImportToolbar"));
  importBar->addActions({importWoS_, update_, updateLookups_, importDat_, importAccess_});
  bars->addWidget(importBar);
  for (const TBar& bar : bars_) {
    auto* toolbar = new QToolBar(bar.title, strip);
    toolbar->setObjectName(bar.objectName);
    toolbar->addActions(bar.actions);
    bars->addWidget(toolbar);
  }
  // Each bar keeps all its buttons; the strip scrolls instead.
  for (QToolBar* toolbar : strip->findChildren<QToolBar*>()) toolbar->setMinimumWidth(toolbar->sizeHint().width());
  bars->addStretch(1);
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("DatabaseBars"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(strip);
  // The height is fixed to the strip plus a horizontal scroll bar, so the bars are not covered
  // when the scroll bar appears.
  scroll->setFixedHeight(strip->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
  return scroll;
}

}  // namespace kv
