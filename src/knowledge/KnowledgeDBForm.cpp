#include "knowledge/KnowledgeDBForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "browser/Messages.h"
#include "knowledge/DatabaseGrid.h"
#include "knowledge/UpdateKnowledgeDB.h"

namespace kv {
namespace {

const char* const kTabTitles[] = {"Plain scanning", "Sources", "Game Names", "Publishers", "Game Types",
                                  "Loaders",        "Models",  "Authors",    "Languages"};
constexpr int kTabs = 9;

QString TableOfTab(int tab) {
  return tab == 0 ? QStringLiteral("Plainscan")
                  : QString::fromLatin1(ReferenceTables()[static_cast<size_t>(tab - 1)].table);
}

}  // namespace

const QStringList& PlainscanGridColumns() {
  static const QStringList columns = [] {
    QStringList list = PlainscanColumns();
    list.removeAll(QStringLiteral("NewEntry"));
    list.removeAll(QStringLiteral("Flags"));
    // Extension comes before DownloadPath.
    list.move(list.indexOf(QStringLiteral("Extension")), list.indexOf(QStringLiteral("DownloadPath")));
    return list;
  }();
  return columns;
}

QString PlainscanColumnTitle(const QString& column) {
  static const QHash<QString, QString> titles = {
      {QStringLiteral("GameName"), QStringLiteral("Game Name")},
      {QStringLiteral("ReReleaseGameName"), QStringLiteral("Re-Release Game Name")},
      {QStringLiteral("ReReleasePublisher"), QStringLiteral("Re-Release Publisher")},
      {QStringLiteral("GameType"), QStringLiteral("Game Type")},
      {QStringLiteral("Authors"), QStringLiteral("Author(s)")},
      {QStringLiteral("DownloadPath"), QStringLiteral("Download Path")},
      {QStringLiteral("FoundFileDir"), QStringLiteral("Found File Dir/Archive")},
      {QStringLiteral("FoundFileName"), QStringLiteral("Found Filename")},
  };
  return titles.value(column, column);
}

TKnowledgeDBForm::TKnowledgeDBForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KnowledgeDBForm"));
  loader_.setMaxThreadCount(1);
  Settings = TKnowledgeSettings::Read();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  for (int tab = 0; tab < kTabs; ++tab) {
    auto* page = new QWidget(tabs_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new TDatabaseGrid(page);
    if (tab == 0) {
      const QStringList columns = PlainscanGridColumns();
      QStringList titles, types;
      for (const QString& column : columns) {
        titles << PlainscanColumnTitle(column);
        types << (column == QLatin1String("ID") || column == QLatin1String("FileSize") || column == QLatin1String("Year")
                      ? QStringLiteral("Number")
                      : QStringLiteral("Text"));
      }
      grid->SetDatabaseColumns(columns.join(QLatin1Char('|')));
      grid->SetColumnHeaders(titles.join(QLatin1Char('|')));
      grid->SetColumnTypes(types.join(QLatin1Char('|')));
      grid->SetPrimaryKeyColumn(QStringLiteral("ID"));
      grid->OnGetCellColor = [this](int, QColor& colour, bool, int row) {
        const size_t at = static_cast<size_t>(row - 1);
        if (at >= newEntry_.size() || newEntry_[at] == 0) return;
        colour = newEntry_[at] < 0 ? newRecord_ : changedRecord_;
      };
    } else {
      const TReferenceTable& table = ReferenceTables()[static_cast<size_t>(tab - 1)];
      grid->SetDatabaseColumns(QString::fromLatin1(table.key));
      grid->SetPrimaryKeyColumn(QString::fromLatin1(table.key));
    }
    // Every column starts 65 pixels wide; changes come with the editing of records.
    for (int c = 0; c < grid->Table().ColumnCount(); ++c) grid->setColumnWidth(c, 65);
    grid->SetReadOnlyDatabase(true);
    pageLayout->addWidget(grid, 1);
    auto* status = new QLabel(page);
    pageLayout->addWidget(status);
    tabs_->addTab(page, QString::fromLatin1(kTabTitles[tab]));
    grids_.push_back(grid);
    status_.push_back(status);
    countRefresh_.push_back(true);
  }
}

TKnowledgeDBForm::~TKnowledgeDBForm() {
  loader_.waitForDone();
  Settings.Write();
  knowledge_.Close();
}

bool TKnowledgeDBForm::OpenKnowledgeDatabase(const QString& path, bool writeProtected, bool connect, bool& updateRan) {
  updateRan = false;
  const TDatabaseFileState state = InspectDatabaseFile(path);
  if (state == TDatabaseFileState::NotSQLite || state == TDatabaseFileState::Unreadable) {
    ShowError(this, QStringLiteral("The file %1 is not a knowledge database of this program; it was not opened "
                                   "and is left as it is.")
                        .arg(path));
    return false;
  }
  // In write-protected mode nothing is created or updated.
  if (!writeProtected) {
    if (state == TDatabaseFileState::Missing) {
      if (AskQuestion(this, QStringLiteral("No Knowledge.mdb database found.\r\nDo you want to create a new one?")) ==
          TAnswer::Yes) {
        TupdateknowledgeDBform::RunUpdateDialog(path, this);
        updateRan = true;
      }
    } else {
      bool needsUpdate = false;
      TKnowledgeSchema(path).DatabaseVersion(needsUpdate);
      if (needsUpdate) {
        ShowInformation(this, QStringLiteral("Your Knowledge.mdb database needs an update. The following\r\ndialog box "
                                             "performs all necessary updates for you. Click OK to continue..."));
        TupdateknowledgeDBform::RunUpdateDialog(path, this);
        updateRan = true;
      }
    }
  }
  if (updateRan) std::fill(countRefresh_.begin(), countRefresh_.end(), true);
  if (!connect) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QString error;
  const bool opened = knowledge_.Open(path, writeProtected, &error);
  QApplication::restoreOverrideCursor();
  if (!opened) {
    // Another program holding the file is worth saying; other failures leave the
    // program without identification, as a missing database does.
    if (error.contains(QLatin1String("lock"), Qt::CaseInsensitive)) ShowError(this, error);
    return false;
  }
  mode_ = 1;
  WriteDatabasePathSetting(path);
  RefreshTables();
  return true;
}

void TKnowledgeDBForm::RefreshTables() {
  if (!knowledge_.IsOpen()) return;
  struct Loaded {
    QStringList columns[kTabs];
    std::vector<QStringList> rows[kTabs];
  };
  loading_ = true;
  const quint64 serial = ++loadSerial_;
  auto loaded = std::make_shared<Loaded>();
  QPointer<TKnowledgeDBForm> self(this);
  TKnowledgeBase* knowledge = &knowledge_;
  // The tables are read on a worker; the window fills its grids when they arrive.
  loader_.start([self, knowledge, loaded, serial] {
    for (int tab = 0; tab < kTabs; ++tab) knowledge->ReadTable(TableOfTab(tab), loaded->columns[tab], loaded->rows[tab]);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, loaded, serial] {
      if (!self || serial != self->loadSerial_) return;
      for (int tab = 0; tab < kTabs; ++tab) self->FillGrid(tab, loaded->columns[tab], std::move(loaded->rows[tab]));
      self->loading_ = false;
      emit self->TablesLoaded();
    }, Qt::QueuedConnection);
  });
}

void TKnowledgeDBForm::FillGrid(int tab, const QStringList& columns, std::vector<QStringList> rows) {
  TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
  // The grid's columns by name from the table's.
  const QStringList shown = grid.DatabaseColumns().split(QLatin1Char('|'));
  std::vector<int> from;
  for (const QString& column : shown) from.push_back(static_cast<int>(columns.indexOf(column, 0)));
  const int newEntry = static_cast<int>(columns.indexOf(QStringLiteral("NewEntry")));
  if (tab == 0) newEntry_.assign(rows.size(), 0);
  std::vector<QStringList> records;
  records.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    QStringList record;
    record.reserve(static_cast<qsizetype>(from.size()));
    for (const int f : from) record.append(f >= 0 ? rows[r].value(f) : QString());
    if (tab == 0 && newEntry >= 0) newEntry_[r] = rows[r].value(newEntry).toInt();
    records.push_back(std::move(record));
  }
  grid.SetRecords(std::move(records));
  countRefresh_[static_cast<size_t>(tab)] = true;
  UpdateStatus(tab);
}

void TKnowledgeDBForm::UpdateStatus(int tab) {
  if (!countRefresh_[static_cast<size_t>(tab)]) return;
  const TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
  const int count = grid.Table().IsEmpty() ? 0 : grid.RecordCount();
  status_[static_cast<size_t>(tab)]->setText(QStringLiteral("%1 records").arg(count));
  countRefresh_[static_cast<size_t>(tab)] = false;
}

QString TKnowledgeDBForm::StatusText(int tab) const {
  return tab >= 0 && tab < kTabs ? status_[static_cast<size_t>(tab)]->text() : QString();
}

void TKnowledgeDBForm::SetCursorMode(int mode) {
  if (mode == mode_ || !knowledge_.IsOpen()) return;
  mode_ = mode;
}

int64_t TKnowledgeDBForm::GetCurrentRecordId() const {
  if (!knowledge_.IsOpen()) return -1;
  const TDatabaseGrid& grid = *grids_[0];
  bool ok = false;
  const int64_t id = grid.Cell(grid.Row(), grid.ColumnIndex(QStringLiteral("ID"))).toLongLong(&ok);
  return ok ? id : -1;
}

void TKnowledgeDBForm::LocateRecordId(int64_t id) {
  if (id < 0 || !knowledge_.IsOpen()) return;
  TDatabaseGrid& grid = *grids_[0];
  const int column = grid.ColumnIndex(QStringLiteral("ID"));
  const QString key = QString::number(id);
  for (int record = 1; record <= grid.RecordCount(); ++record)
    if (grid.Cell(record, column) == key) {
      grid.SetCurrentCell(record, std::max(0, grid.Col()));
      return;
    }
}

void TKnowledgeDBForm::MarkFound() { knowledge_.MarkFound(GetCurrentRecordId()); }

void TKnowledgeDBForm::MarkMissing() { knowledge_.MarkMissing(GetCurrentRecordId()); }

void TKnowledgeDBForm::SetNewRecordColor(const QColor& colour) {
  newRecord_ = colour;
  grids_[0]->viewport()->update();
}

void TKnowledgeDBForm::SetChangedRecordColor(const QColor& colour) {
  changedRecord_ = colour;
  grids_[0]->viewport()->update();
}

void TKnowledgeDBForm::SetChangedEntryColor(const QColor& colour) {
  changedEntry_ = colour;
  grids_[0]->viewport()->update();
}

}  // namespace kv
