#include "knowledge/KnowledgeDBForm.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include "browser/Messages.h"
#include "browser/OpenZipFileForm.h"
#include "formats/archive/ArchiveReader.h"
#include "knowledge/DatabaseGrid.h"
#include "knowledge/Download.h"
#include "knowledge/ProgressWindow.h"
#include "knowledge/UpdateKnowledgeDB.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"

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

  importWoS_ = new QAction(QStringLiteral("&Import WoS update file"), this);
  importWoS_->setObjectName(QStringLiteral("DBImportWoSAction"));
  importWoS_->setToolTip(QStringLiteral("import WoS update file into knowledge database"));
  connect(importWoS_, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(
        this, QString(), QCoreApplication::applicationDirPath(),
        QStringLiteral("Rainbow-Wos files (*.dat *.zip);;DAT files (*.dat);;ZIP-compressed files (*.zip)"));
    if (!path.isEmpty()) ImportWoSFromDisk(path);
  });
  update_ = new QAction(QStringLiteral("U&pdate Knowledge database"), this);
  update_->setObjectName(QStringLiteral("DBUpdateAction"));
  update_->setToolTip(QStringLiteral("checks WoS for available database update"));
  connect(update_, &QAction::triggered, this, &TKnowledgeDBForm::UpdateFromServer);
  updateLookups_ = new QAction(QStringLiteral("Add &missing entries"), this);
  updateLookups_->setObjectName(QStringLiteral("DBUpdateLookupsAction"));
  updateLookups_->setToolTip(QStringLiteral("adds missing values of the lookup databases"));
  connect(updateLookups_, &QAction::triggered, this, &TKnowledgeDBForm::AddMissingEntries);
  importDat_ = new QAction(QStringLiteral("Import &DAT file..."), this);
  importDat_->setObjectName(QStringLiteral("DBImportDatAction"));
  importDat_->setToolTip(QStringLiteral("import the files of a collection's DAT file into knowledge database"));
  connect(importDat_, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("DAT files (*.dat *.xml);;All files (*)"));
    if (!path.isEmpty()) ImportDatFile(path);
  });
  importAccess_ = new QAction(QStringLiteral("Import Access &database..."), this);
  importAccess_->setObjectName(QStringLiteral("DBImportAccessAction"));
  importAccess_->setToolTip(QStringLiteral("import the records of an older Knowledge.mdb (Access) into knowledge database"));
  connect(importAccess_, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Access databases (*.mdb);;All files (*)"));
    if (!path.isEmpty()) ImportAccessDatabase(path);
  });
  UpdateActions();
}

void TKnowledgeDBForm::UpdateActions() {
  const bool writable = knowledge_.IsOpen() && !knowledge_.WriteProtected();
  for (QAction* action : {importWoS_, update_, updateLookups_, importDat_, importAccess_}) action->setEnabled(writable);
}

void TKnowledgeDBForm::RunOffInterface(const std::function<void()>& work) {
  QEventLoop loop;
  bool done = false;
  QPointer<TKnowledgeDBForm> self(this);
  loader_.start([&work, &done, &loop, self] {
    work();
    QMetaObject::invokeMethod(&loop, [&done, &loop] {
      done = true;
      loop.quit();
    }, Qt::QueuedConnection);
  });
  // Input goes on; the work's result is waited for here, not by blocking the window.
  if (!done) loop.exec();
}

uint32_t TKnowledgeDBForm::LastUpdateCrc() const {
  bool ok = false;
  const uint32_t crc = Settings.LastWoSUpdateCRC.trimmed().toUInt(&ok, 16);
  return ok ? crc : 0;
}

void TKnowledgeDBForm::StoreUpdate(uint32_t crc) {
  Settings.LastWoSUpdateCRC = QString::fromStdString(Crc32Text(crc));
  Settings.LastWoSUpdateDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  Settings.Write();
}

bool TKnowledgeDBForm::MergeWithProgress(TImportFile file) {
  const QString source = file.source.isEmpty() ? QStringLiteral("WoS") : file.source;
  const std::shared_ptr<TMergeJob> job = StartMerge(knowledge_, std::move(file));
  if (!job) return false;
  TProgressbarForm& progress = ProgressbarForm();
  int shown = -1;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(30);
  connect(&poll, &QTimer::timeout, &loop, [&] {
    const int phase = job->phase.load();
    if (phase == TMergeJob::Done) {
      loop.quit();
      return;
    }
    if (phase != shown) {
      if (shown >= 0) progress.HideProgress();
      shown = phase;
      progress.ShowProgress(job->maximum.load(),
                            phase == TMergeJob::Comparing
                                ? QStringLiteral("Looking for changed and equal lines...")
                                : QStringLiteral("Appending %1 new entries from %2...").arg(job->maximum.load()).arg(source),
                            true);
    }
    progress.SetProgress(job->position.load());
    if (progress.StopPressed()) job->stop = true;
  });
  poll.start();
  loop.exec();
  if (shown >= 0) progress.HideProgress();
  knowledge_.Flush();
  const TMergeCounts counts = job->Counts();
  QString message = QStringLiteral("%1 changed entries; %2 new entries.").arg(counts.changed).arg(counts.added);
  if (counts.skipped > 0) message += QStringLiteral(" %1 lines could not be read and were left out.").arg(counts.skipped);
  ShowInformation(this, message);
  if (!counts.error.isEmpty()) ShowError(this, counts.error);
  std::fill(countRefresh_.begin(), countRefresh_.end(), true);
  RefreshTables();
  return !counts.stopped && counts.error.isEmpty();
}

bool TKnowledgeDBForm::ImportUpdateFile(const QString& path, uint32_t lastCrc, uint32_t& crc, bool fromDisk,
                                        const QString& entryName) {
  crc = 0;
  TImportFile file;
  int code = acOk;
  const bool archive = IsArchiveExtension(QFile::encodeName(QFileInfo(path).fileName()).toStdString());
  RunOffInterface([&] {
    if (archive) {
      std::string bytes;
      code = ExtractArchiveEntry(QFile::encodeName(path).toStdString(),
                                 (entryName.isEmpty() ? QStringLiteral("rainbow-wos.dat") : entryName).toStdString(), bytes);
      if (code != acOk) return;
      crc = Crc32OfBuffer(bytes.data(), bytes.size());
      file = ReadWoSText(QByteArray::fromStdString(bytes));
    } else {
      uint64_t size = 0;
      if (!Crc32OfFile(QFile::encodeName(path).toStdString(), crc, size) ||
          static_cast<qint64>(size) != QFileInfo(path).size())
        crc = 0;
      file = ReadWoSFile(path);
    }
  });
  if (archive && code != acOk) {
    if (code == acPassword)
      ShowError(this, fromDisk ? QStringLiteral("Compressed file is password-protected!")
                               : QStringLiteral("Compressed WoS update file is password-protected!"));
    else
      ShowError(this, fromDisk ? QStringLiteral("Error reading compressed file!")
                               : QStringLiteral("Error reading compressed WoS update file!"));
    crc = 0;
    return false;
  }
  if (crc != 0 && crc == lastCrc &&
      AskQuestion(this, QStringLiteral("Your knowledge database is already up-to-date! Do you want to update anyway?")) !=
          TAnswer::Yes)
    return true;
  if (file.Empty()) {
    ShowError(this, fromDisk ? QStringLiteral("WoS file is not present or empty!")
                             : QStringLiteral("WoS update file is not present or empty!"));
    crc = 0;
    return false;
  }
  const bool merged = MergeWithProgress(std::move(file));
  if (!merged) crc = 0;
  return merged;
}

void TKnowledgeDBForm::ImportWoSFromDisk(const QString& path) {
  QString entry;
  if (IsArchiveExtension(QFile::encodeName(QFileInfo(path).fileName()).toStdString())) {
    TOpenZipFileForm picker(this);
    entry = picker.PickEntry(path, QStringLiteral("*.dat"));
    if (entry.isEmpty()) return;
  }
  uint32_t crc = 0;
  if (ImportUpdateFile(path, LastUpdateCrc(), crc, true, entry)) {
    ShowInformation(this, QStringLiteral("Update successful!"));
    StoreUpdate(crc);
  }
}

void TKnowledgeDBForm::UpdateFromServer() {
  const QString url = Settings.WoSUpdateURL.trimmed();
  if (url.isEmpty()) {
    ShowError(this, QStringLiteral("No WoS update file - check the options!"));
    return;
  }
  const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    ShowError(this, QStringLiteral("Invalid WoS update file name - check the options!"));
    return;
  }
  const QString name = url.mid(slash + 1);
  if (slash == 0 || name.isEmpty()) {
    ShowError(this, QStringLiteral("No WoS update file - check the options!"));
    return;
  }
  // Only the name's last part goes into the temporary folder.
  const QString folder = downloadFolder_.isEmpty() ? QDir::tempPath() : downloadFolder_;
  const QString destination = folder + QLatin1Char('/') + QFileInfo(name).fileName();
  TDownloadJob job;
  TDownloadResult result;
  TProgressbarForm& progress = ProgressbarForm();
  progress.ShowProgress(0, QStringLiteral("Downloading file..."), true);
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(50);
  connect(&poll, &QTimer::timeout, &loop, [&] {
    const int64_t total = job.total.load();
    switch (job.status.load()) {
      case TDownloadJob::Connecting: progress.SetCaption(QStringLiteral("Download - Connecting...")); break;
      case TDownloadJob::Downloading: progress.SetCaption(QStringLiteral("Download - Downloading file...")); break;
      default: progress.SetCaption(QStringLiteral("Download - Download finished.")); break;
    }
    // The bar counts kilobytes, which fit its range for any real file.
    progress.SetMaximum(static_cast<int>(total / 1024));
    progress.SetProgress(static_cast<int>(job.received.load() / 1024));
    if (progress.StopPressed()) job.stop = true;
  });
  poll.start();
  loader_.start([&] {
    result = DownloadFile(url, destination, &job);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  progress.HideProgress();
  if (!result.ok || !QFileInfo::exists(destination)) {
    ShowError(this, QStringLiteral("Error downloading file\r\n\"") + url + QStringLiteral("\" !"));
    return;
  }
  uint32_t crc = 0;
  if (ImportUpdateFile(destination, LastUpdateCrc(), crc, false)) {
    ShowInformation(this, QStringLiteral("Update successful!"));
    StoreUpdate(crc);
  }
}

void TKnowledgeDBForm::ImportRead(const std::function<TImportFile()>& read, const QString& nothingRead) {
  TImportFile file;
  RunOffInterface([&] { file = read(); });
  if (file.Empty()) {
    ShowError(this, file.error.isEmpty() ? nothingRead : file.error);
    return;
  }
  MergeWithProgress(std::move(file));
}

void TKnowledgeDBForm::ImportDatFile(const QString& path) {
  ImportRead([&path] { return ReadDatFile(path); }, QStringLiteral("The DAT file lists no files."));
}

void TKnowledgeDBForm::ImportAccessDatabase(const QString& path) {
  ImportRead([&path] { return ReadAccessDatabase(path); }, QStringLiteral("The database holds no records."));
}

void TKnowledgeDBForm::AddMissingEntries() {
  if (!knowledge_.IsOpen() || knowledge_.WriteProtected()) return;
  TProgressbarForm& progress = ProgressbarForm();
  progress.ShowProgress(0, QStringLiteral("Updating lookup databases (writing data).."), false);
  int added = 0;
  RunOffInterface([&] { added = AddMissingReferenceValues(knowledge_); });
  progress.HideProgress();
  if (added < 0) ShowError(this, QStringLiteral("The lookup databases could not be updated."));
  std::fill(countRefresh_.begin(), countRefresh_.end(), true);
  RefreshTables();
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
  UpdateActions();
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
