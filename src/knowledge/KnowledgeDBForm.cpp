/*
 * Hosts the knowledge database as a tabbed view: one tab of known files, backed by a model that
 * reads its records as they are shown, and eight read-only grids of the reference tables, each
 * with a count label. Every import (a WoS update file from disk or a server download, collection
 * DAT files, an Access database) reads its input on a worker through RunJob, then merges it as a
 * database job whose counters drive a progress window. The merge's continuation runs on the window
 * thread: it flushes the database, marks every count stale and calls RefreshTables. RefreshTables
 * reloads the model and reads all reference tables on a one-thread pool, filling the grids only
 * from its latest request. RefreshTables and AddMissingEntries do nothing until
 * OpenKnowledgeDatabase has opened the database, which also starts a 300 ms timer that reports
 * lost writes; the destructor waits for every worker before the database closes.
 */
#include "knowledge/KnowledgeDBForm.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QFrame>

#include <algorithm>

#include "formats/archive/ArchiveReader.h"
#include "knowledge/AccessChild.h"
#include "knowledge/Download.h"
#include "knowledge/PlainscanGrid.h"
#include "knowledge/UpdateKnowledgeDB.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"
#include "platform/EntryText.h"
#include "ui/DatabaseGrid.h"
#include "ui/Messages.h"
#include "ui/OpenZipFileForm.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// Tab titles by tab index: tab 0 is the known-files grid, and tab t from 1 on shows
// ReferenceTables() entry t - 1, so this order must follow that table's.
const char* const kTabTitles[] = {"Plain scanning", "Sources", "Game Names", "Publishers", "Game Types",
                                  "Loaders",        "Models",  "Authors",    "Languages"};
// Must equal the number of titles; the constructor, RefreshTables and the status arrays all index
// by it, and ReferenceTables() needs at least kTabs - 1 entries.
constexpr int kTabs = 9;

// The entries of an archive whose names match one of the ";"-separated patterns of
// filter, sorted by name, as the entry picker shows them. Empty for a missing file,
// one that is not an archive, an encrypted directory or a damaged archive; empty is
// set when the archive was read and held no such entry.
std::vector<TEntryChoice> EntryChoices(const QString& archivePath, const QString& filter, bool& empty) {
  // Reset first so every return path leaves a defined flag: true only for a non-file, a
  // non-archive name, or a readable archive with no matching entry.
  empty = false;
  const QFileInfo info(archivePath);
  const std::string native = QFile::encodeName(archivePath).toStdString();
  // Checked by name before anything is read: a path that is not a regular file or lacks an archive
  // extension counts as empty, so the caller says no compressed file was found.
  if (!info.isFile() || !IsArchiveExtension(QFile::encodeName(info.fileName()).toStdString())) {
    empty = true;
    return {};
  }
  const TArchiveListing listing = ListArchive(native, EntryFilter(filter));
  // A failed listing returns nothing with empty still false, which keeps it apart from a readable
  // archive that simply lacks matches.
  if (listing.code != acOk) return {};
  std::vector<TEntryChoice> choices;
  // Fields the archive does not supply stay blank: a negative size gives no size text, and an
  // entry without a CRC gives no CRC text.
  for (const TArchiveEntry& entry : listing.entries)
    choices.push_back({QString::fromStdString(entry.name), entry.size >= 0 ? QString::number(entry.size) : QString(),
                       EntryTypeName(entry), FormatEntryTime(entry), EntryAttributeText(entry.attributes),
                       entry.hasCrc ? QString::fromStdString(Crc32Text(entry.crc)) : QString()});
  // Case-insensitive by name, so "a.dat" comes before "B.dat" even though 'B' precedes 'a' in
  // plain code order.
  std::sort(choices.begin(), choices.end(), [](const TEntryChoice& a, const TEntryChoice& b) {
    return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
  });
  empty = choices.empty();
  return choices;
}

// Maps a tab to its table: 0 gives "Plainscan", 3 gives the table of ReferenceTables() entry 2;
// tab must lie in 0..kTabs-1.
QString TableOfTab(int tab) {
  return tab == 0 ? QStringLiteral("Plainscan")
                  : QString::fromLatin1(ReferenceTables()[static_cast<size_t>(tab - 1)].table);
}

}  // namespace

// Builds all tabs, the legend and the actions with no database open, so every count shows "***"
// until OpenKnowledgeDatabase succeeds and RefreshTables fills the grids.
TKnowledgeDBForm::TKnowledgeDBForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KnowledgeDBForm"));
  // One thread: each RefreshTables load runs after the one before it, never alongside it on the
  // same database object.
  loader_.setMaxThreadCount(1);
  Settings = TKnowledgeSettings::Read();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);
  model_ = new TPlainscanModel(this);
  // Runs each time the known-files model finishes a load; a load error only gets a message while a
  // filter is set.
  connect(model_, &TPlainscanModel::Loaded, this, [this](const QString& error) {
    if (!error.isEmpty() && filterActive_) ShowError(this, QStringLiteral("Unable to set filter!"));
    countRefresh_[0] = true;
    UpdateStatus(0);
    // A record id waiting to be shown is taken and cleared in one step with std::exchange, so it
    // is located once, and only when no further model load is pending.
    if (insertedId_ && !model_->Loading()) LocateRecordId(std::exchange(insertedId_, nullptr)->load());
    // TablesLoaded fires only when both this model load and the reference-table load of
    // RefreshTables are done, whichever ends last.
    if (!Loading()) emit TablesLoaded();
  });
  for (int tab = 0; tab < kTabs; ++tab) {
    auto* page = new QWidget(tabs_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(2);
    // queryTexts_ is indexed by tab; FillGrid reads a tab's sort order back from it.
    queryTexts_.push_back(tab == 0 ? PlainscanQueryText() : ReferenceQueryText(TableOfTab(tab)));
    if (tab == 0) {
      plainscan_ = new TPlainscanGrid(page);
      plainscan_->SetPlainscanModel(model_);
      pageLayout->addWidget(plainscan_, 1);
      filterLabel_ = new QLabel(page);
      filterLabel_->setObjectName(QStringLiteral("FilterLabel"));
      pageLayout->addWidget(filterLabel_);
      // The legend: what the backgrounds and the icon mean, then the count.
      auto* bar = new QHBoxLayout;
      // Four panels; only the first, "Legend:", keeps its swatch hidden (legend_ is still empty at
      // that point), and UpdateLegend fills swatches 1 to 3.
      for (const QString& text : {QStringLiteral("Legend:"), QStringLiteral("= new record"),
                                  QStringLiteral("= changed record"), QStringLiteral("= found game")}) {
        auto* panel = new QFrame(page);
        panel->setFrameShape(QFrame::StyledPanel);
        // As wide as its text in the font of the moment (the layout style changes it).
        panel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto* panelLayout = new QHBoxLayout(panel);
        panelLayout->setContentsMargins(2, 1, 2, 1);
        auto* swatch = new QLabel(panel);
        auto* label = new QLabel(text, panel);
        panelLayout->addWidget(swatch);
        panelLayout->addWidget(label);
        swatch->setVisible(legend_.size() > 0);
        bar->addWidget(panel);
        legend_.push_back(label);
        swatches_.push_back(swatch);
      }
      auto* count = new QLabel(page);
      count->setFrameShape(QFrame::StyledPanel);
      bar->addWidget(count, 1);
      pageLayout->addLayout(bar);
      // A null placeholder keeps grids_ and status_ indexed by tab number; tab 0's count label
      // sits in the legend bar rather than under a grid.
      grids_.push_back(nullptr);
      status_.push_back(count);
    } else {
      auto* grid = new TDatabaseGrid(page);
      // Tab t shows ReferenceTables() entry t - 1; its key column string serves as both the shown
      // column list and the primary key.
      const TReferenceTable& table = ReferenceTables()[static_cast<size_t>(tab - 1)];
      grid->SetDatabaseColumns(QString::fromLatin1(table.key));
      grid->SetPrimaryKeyColumn(QString::fromLatin1(table.key));
      // The columns are as wide as their values once they arrive (FillGrid); the last
      // takes what room is left. Long names stay on one line.
      for (int c = 0; c < grid->Table().ColumnCount(); ++c) grid->setColumnWidth(c, 65);
      grid->horizontalHeader()->setStretchLastSection(true);
      grid->setWordWrap(false);
      grid->SetReadOnlyDatabase(true);
      pageLayout->addWidget(grid, 1);
      auto* status = new QLabel(page);
      status->setFrameShape(QFrame::StyledPanel);
      pageLayout->addWidget(status);
      grids_.push_back(grid);
      status_.push_back(status);
    }
    tabs_->addTab(page, QString::fromLatin1(kTabTitles[tab]));
    // Starts true so the first UpdateStatus of each tab writes its text.
    countRefresh_.push_back(true);
  }
  // The values offered when a known file's field is edited: those of its table.
  plainscan_->LookupValues = [this](const QString& column) {
    // Known-file columns map to reference tabs: "ReReleasePublisher" gives tab 3 and so the
    // Publishers grid, while any column not listed gives 0 and an empty list.
    static const QHash<QString, int> tables = {
        {QStringLiteral("Source"), 1},    {QStringLiteral("GameName"), 2}, {QStringLiteral("ReReleaseGameName"), 2},
        {QStringLiteral("Publisher"), 3}, {QStringLiteral("ReReleasePublisher"), 3},
        {QStringLiteral("GameType"), 4},  {QStringLiteral("Loader"), 5},   {QStringLiteral("Model"), 6},
        {QStringLiteral("Authors"), 7},   {QStringLiteral("Language"), 8}};
    QStringList values;
    const int tab = tables.value(column, 0);
    if (tab == 0) return values;
    // Values come from the grid as last filled, not from the database, so they lag until the
    // latest RefreshTables result has arrived.
    const TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
    if (grid.Table().IsEmpty()) return values;
    // Records are numbered from 1, and each contributes its first column; blank values are then
    // dropped and the rest sorted without regard to case.
    for (int record = 1; record <= grid.RecordCount(); ++record) values << grid.Cell(record, 0);
    values.removeAll(QString());
    values.sort(Qt::CaseInsensitive);
    return values;
  };
  // Draws the swatches and writes the initial filter and count texts; with no database open every
  // count reads "***".
  UpdateLegend();
  UpdateFilterLabel();
  for (int tab = 0; tab < kTabs; ++tab) UpdateStatus(tab);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });

  importWoS_ = new QAction(QStringLiteral("&Import WoS update file"), this);
  importWoS_->setObjectName(QStringLiteral("DBImportWoSAction"));
  importWoS_->setToolTip(QStringLiteral("import WoS update file into knowledge database"));
  connect(importWoS_, &QAction::triggered, this, [this] {
    // The dialog opens in the program's own folder; a cancelled dialog gives an empty path and
    // nothing happens.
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
    // A collection's DATs often come by the dozen (TOSEC): several can be chosen.
    const QStringList paths = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                            QStringLiteral("DAT files (*.dat *.xml);;All files (*)"));
    // A cancel gives an empty list; ImportDatFiles treats one file and several files differently.
    if (!paths.isEmpty()) ImportDatFiles(paths);
  });
  importAccess_ = new QAction(QStringLiteral("Import Access data&base..."), this);
  importAccess_->setObjectName(QStringLiteral("DBImportAccessAction"));
  importAccess_->setToolTip(QStringLiteral("import the records of an older Knowledge.mdb (Access) into knowledge database"));
  connect(importAccess_, &QAction::triggered, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                      QStringLiteral("Access databases (*.mdb);;All files (*)"));
    if (!path.isEmpty()) ImportAccessDatabase(path);
  });
  BuildActions();
  UpdateActions();
}

// The stored CRC is hex text; missing or unparsable text gives 0, which ImportUpdateFile never
// treats as a match because it ignores a read CRC of 0.
uint32_t TKnowledgeDBForm::LastUpdateCrc() const {
  bool ok = false;
  const uint32_t crc = Settings.LastWoSUpdateCRC.trimmed().toUInt(&ok, 16);
  return ok ? crc : 0;
}

// Records an applied update: the CRC as Crc32Text writes it (LastUpdateCrc reads it back as hex),
// today's date in the locale's short format, and then writes the settings at once.
void TKnowledgeDBForm::StoreUpdate(uint32_t crc) {
  Settings.LastWoSUpdateCRC = QString::fromStdString(Crc32Text(crc));
  Settings.LastWoSUpdateDate = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  Settings.Write();
}

// Shows the merge's outcome and tells then whether it completed: false when no job could be
// started (no message), when the merge failed (error shown) or when it was stopped (counts shown
// all the same).
void TKnowledgeDBForm::MergeWithProgress(TImportFile file, std::function<void(bool merged)> then) {
  MergeLines(std::move(file), [this, then = std::move(then)](std::optional<TMergeCounts> counts) {
    if (!counts) {
      if (then) then(false);
      return;
    }
    if (!counts->error.isEmpty()) {
      // Nothing of it was kept: no counts that read like a result.
      ShowError(this, QStringLiteral("The import was not saved: %1").arg(counts->error));
    } else {
      ShowInformation(this, MergeCountsText(*counts));
    }
    if (then) then(!counts->stopped && counts->error.isEmpty());
  });
}

// Starts the merge job and runs it under a stoppable progress window shown from the first moment;
// done gets nullopt if StartMerge gives no job, otherwise the counts, after the tables have been
// refreshed.
void TKnowledgeDBForm::MergeLines(TImportFile file, std::function<void(std::optional<TMergeCounts>)> done) {
  // Used only for the progress text; an empty source reads as "WoS".
  const QString source = file.source.isEmpty() ? QStringLiteral("WoS") : file.source;
  const std::shared_ptr<TMergeJob> job = StartMerge(knowledge_, std::move(file));
  if (!job) {
    if (done) done(std::nullopt);
    return;
  }
  TJobLook look;
  look.stoppable = true;
  look.progressAfterMs = 0;
  // The merge writes on the database's own thread; its counters become the progress
  // window's steps, and a stop is handed on to it.
  look.follow = [job, source, shown = -1](TJobControl& control) mutable {
    const int phase = job->phase.load();
    // A finished job leaves the window's last position as it is.
    if (phase == TMergeJob::Done) return;
    if (phase != shown) {
      shown = phase;
      control.SetStep(phase == TMergeJob::Comparing
                          ? QStringLiteral("Looking for changed and equal lines...")
                          : QStringLiteral("Appending %1 new entries from %2...").arg(job->maximum.load()).arg(source),
                      job->maximum.load());
    }
    control.SetPosition(job->position.load());
    // The stop is only requested here; the job ends itself, and its counts then report stopped.
    if (control.StopRequested()) job->stop = true;
  };
  RunJob<TMergeCounts>(
      [job](TJobControl&) {
        // The worker only blocks until the job is done; the writing happens on the database's own
        // thread.
        job->Wait();
        return job->Counts();
      },
      [this, done = std::move(done)](TMergeCounts counts) {
        // The flush comes before the refresh so the reads see every merged line; all counts are
        // marked stale so each tab's label is rewritten as its grid refills.
        knowledge_.Flush();
        std::fill(countRefresh_.begin(), countRefresh_.end(), true);
        RefreshTables();
        if (done) done(std::move(counts));
      },
      look);
}

namespace {

// An update file as read off the window thread.
struct TUpdateRead {
  // Carries a read back to the window thread: the parsed file, the CRC (0 when it could not be
  // computed) and the archive result code.
  TImportFile file;
  uint32_t crc = 0;
  int code = acOk;
};

// Reads an update file on a worker. An archive has its named entry extracted ("rainbow-wos.dat"
// when no name is given), and the CRC is taken over the extracted bytes; a plain file is
// checksummed as it lies on disk.
TUpdateRead ReadUpdateFile(const QString& path, bool archive, const QString& entryName) {
  TUpdateRead read;
  if (archive) {
    std::string bytes;
    read.code = ExtractArchiveEntry(QFile::encodeName(path).toStdString(),
                                    (entryName.isEmpty() ? QStringLiteral("rainbow-wos.dat") : entryName).toStdString(),
                                    bytes);
    if (read.code != acOk) return read;
    read.crc = Crc32OfBuffer(bytes.data(), bytes.size());
    read.file = ReadWoSText(QByteArray::fromStdString(bytes));
  } else {
    uint64_t size = 0;
    // A CRC whose counted size differs from the file's size, e.g. because the file changed while
    // being read, is dropped to 0, so the up-to-date question is skipped rather than asked on a
    // wrong checksum.
    if (!Crc32OfFile(QFile::encodeName(path).toStdString(), read.crc, size) ||
        static_cast<qint64>(size) != QFileInfo(path).size())
      read.crc = 0;
    read.file = ReadWoSFile(path);
  }
  return read;
}

}  // namespace

// Reads the file off the window thread, then, in order: reports an archive error, asks before
// re-applying a file whose CRC equals lastCrc, rejects an empty file, and merges. then gets the
// CRC only with updated true; fromDisk only picks the wording of the messages.
void TKnowledgeDBForm::ImportUpdateFile(const QString& path, uint32_t lastCrc, bool fromDisk, const QString& entryName,
                                        std::function<void(bool updated, uint32_t crc)> then) {
  const bool archive = IsArchiveExtension(QFile::encodeName(QFileInfo(path).fileName()).toStdString());
  const auto finish = [then](bool updated, uint32_t crc) {
    if (then) then(updated, crc);
  };
  RunJob<TUpdateRead>(
      [path, archive, entryName](TJobControl&) { return ReadUpdateFile(path, archive, entryName); },
      [this, archive, fromDisk, lastCrc, finish](TUpdateRead read) {
        if (archive && read.code != acOk) {
          if (read.code == acPassword)
            ShowError(this, fromDisk ? QStringLiteral("Compressed file is password-protected!")
                                     : QStringLiteral("Compressed WoS update file is password-protected!"));
          else
            ShowError(this, fromDisk ? QStringLiteral("Error reading compressed file!")
                                     : QStringLiteral("Error reading compressed WoS update file!"));
          finish(false, 0);
          return;
        }
        // Any answer but Yes ends here with updated true and the same CRC, so the caller still
        // reports success and stores it again. A matching CRC is asked about before the file's
        // emptiness is checked.
        if (read.crc != 0 && read.crc == lastCrc &&
            AskQuestion(this, QStringLiteral(
                                  "Your knowledge database is already up-to-date! Do you want to update anyway?")) !=
                TAnswer::Yes) {
          finish(true, read.crc);
          return;
        }
        if (read.file.Empty()) {
          ShowError(this, fromDisk ? QStringLiteral("WoS file is not present or empty!")
                                   : QStringLiteral("WoS update file is not present or empty!"));
          finish(false, 0);
          return;
        }
        const uint32_t crc = read.crc;
        // A merge that did not complete passes CRC 0 with updated false, so the stored CRC is left
        // as it was.
        MergeWithProgress(std::move(read.file), [finish, crc](bool merged) { finish(merged, merged ? crc : 0); });
      },
      TJobLook{});
}

// An archive first has its *.dat entries listed on a worker and one of them picked by the user; a
// plain file is imported directly. A successful import is announced and its CRC stored.
void TKnowledgeDBForm::ImportWoSFromDisk(const QString& path) {
  const auto import = [this, path](const QString& entry) {
    ImportUpdateFile(path, LastUpdateCrc(), true, entry, [this](bool updated, uint32_t crc) {
      if (!updated) return;
      ShowInformation(this, QStringLiteral("Update successful!"));
      StoreUpdate(crc);
    });
  };
  if (!IsArchiveExtension(QFile::encodeName(QFileInfo(path).fileName()).toStdString())) {
    import(QString());
    return;
  }
  struct TChoices {
    std::vector<TEntryChoice> entries;
    bool empty = false;
  };
  RunJob<TChoices>(
      [path](TJobControl&) {
        TChoices choices;
        choices.entries = EntryChoices(path, QStringLiteral("*.dat"), choices.empty);
        return choices;
      },
      [this, import](TChoices choices) {
        // Only a readable archive with no *.dat entry, or a path that is not an archive file, gets
        // this message.
        if (choices.empty) {
          ShowInformation(this, QStringLiteral("No compressed file found!"));
          return;
        }
        TOpenZipFileForm picker(this);
        const QString entry = picker.PickEntry(std::move(choices.entries));
        // An empty choice, such as the picker closed without one, imports nothing.
        if (!entry.isEmpty()) import(entry);
      },
      TJobLook{});
}

// Downloads the file named by the WoS update URL setting into the program's download folder, then
// imports it like a file from disk, but with the server wording and no entry choice.
void TKnowledgeDBForm::UpdateFromServer() {
  const QString url = Settings.WoSUpdateURL.trimmed();
  if (url.isEmpty()) {
    ShowError(this, QStringLiteral("No WoS update file - check the options!"));
    return;
  }
  // The file name is what follows the last slash: "dir/sub/update.zip" gives "update.zip". No
  // slash is an invalid name, and a slash first or last leaves no file.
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
  // Only the name's last part goes into the program's private temporary folder.
  const QString folder = DownloadFolder();
  const QString file = DownloadFileName(name);
  // DownloadFolder or DownloadFileName returning empty ends with the same message as a failed
  // download.
  if (folder.isEmpty() || file.isEmpty()) {
    ShowError(this, QStringLiteral("Error downloading file\r\n\"") + url + QStringLiteral("\" !"));
    return;
  }
  const QString destination = folder + QLatin1Char('/') + file;
  DownloadWithProgress(url, destination, [this, url, file, destination](const TDownloadResult& result) {
    if (!result.ok) {
      // A stopped or oversized download gets its own report; any other failure gets the generic
      // message with the URL.
      if (result.stopped || result.tooLarge) ReportDownloadFailure(result, file);
      else ShowError(this, QStringLiteral("Error downloading file\r\n\"") + url + QStringLiteral("\" !"));
      return;
    }
    // The entry name is empty, so inside an archive "rainbow-wos.dat" is read.
    ImportUpdateFile(destination, LastUpdateCrc(), false, QString(), [this](bool updated, uint32_t crc) {
      if (!updated) return;
      ShowInformation(this, QStringLiteral("Update successful!"));
      StoreUpdate(crc);
    });
  });
}

// Runs read on a worker. An empty result shows its own error, or nothingRead when it has none;
// anything else is merged with the usual progress and message.
void TKnowledgeDBForm::ImportRead(std::function<TImportFile()> read, const QString& nothingRead) {
  RunJob<TImportFile>([read = std::move(read)](TJobControl&) { return read(); },
                      [this, nothingRead](TImportFile file) {
                        if (file.Empty()) {
                          ShowError(this, file.error.isEmpty() ? nothingRead : file.error);
                          return;
                        }
                        MergeWithProgress(std::move(file));
                      });
}

void TKnowledgeDBForm::ImportDatFile(const QString& path) {
  ImportRead([path] { return ReadDatFile(path); }, QStringLiteral("The DAT file lists no files."));
}

// One file is imported with its own messages; several are chained by ImportNextDat with one
// summary at the end; an empty list does nothing.
void TKnowledgeDBForm::ImportDatFiles(const QStringList& paths) {
  if (paths.size() == 1) {
    ImportDatFile(paths.first());
    return;
  }
  if (paths.isEmpty()) return;
  ImportNextDat(paths, 0, std::make_shared<TDatImportResults>());
}

void TKnowledgeDBForm::ImportNextDat(const QStringList& paths, qsizetype next,
                                     std::shared_ptr<TDatImportResults> results) {
  // Every file has been read and merged (or a merge was stopped): one message says
  // how each went, instead of one message per file.
  if (next >= paths.size() || results->stopped) {
    // Stopped outranks failed: five files stopped during the third give the stop line, three
    // result lines and a count of 2 files not imported, since next is 3 by then.
    QStringList lines{results->stopped  ? QStringLiteral("The import of the DAT files was stopped:")
                      : results->failed ? QStringLiteral("Not every DAT file could be imported:")
                                        : QStringLiteral("%1 DAT files imported:").arg(paths.size())};
    lines << results->lines;
    if (next < paths.size())
      lines << CountText(paths.size() - next, "file was", "files were") + QStringLiteral(" not imported.");
    // Any failed or stopped file turns the whole summary into an error message.
    if (results->failed || results->stopped) ShowError(this, lines.join(QStringLiteral("\r\n")));
    else ShowInformation(this, lines.join(QStringLiteral("\r\n")));
    return;
  }
  const QString path = paths[next];
  const QString name = QFileInfo(path).fileName();
  // Each file is read on a worker and merged as a job of its own; the next starts from
  // the continuation of the one before, so the window never waits.
  RunJob<TImportFile>(
      [path](TJobControl&) { return ReadDatFile(path); },
      [this, paths, next, results, path, name](TImportFile file) {
        if (file.Empty()) {
          // The reader's reason names the file's path; the line names the file once.
          QString why = file.error.isEmpty() ? QStringLiteral("The DAT file lists no files.") : file.error;
          // E.g. "/dats/a.dat: bad header" becomes "bad header", shown as the line "a.dat: bad
          // header".
          if (why.startsWith(path + QStringLiteral(": "))) why = why.mid(path.size() + 2);
          results->failed = true;
          results->lines << name + QStringLiteral(": ") + why;
          // A file that cannot be read does not end the chain; the next file is still tried.
          ImportNextDat(paths, next + 1, results);
          return;
        }
        MergeLines(std::move(file), [this, paths, next, results, name](std::optional<TMergeCounts> counts) {
          if (!counts) {
            results->failed = true;
            results->lines << name + QStringLiteral(": the database cannot be written.");
          } else if (!counts->error.isEmpty()) {
            results->failed = true;
            results->lines << name + QStringLiteral(": the import was not saved: ") + counts->error;
          } else {
            results->lines << name + QStringLiteral(": ") + MergeCountsText(*counts);
            // Only a merge without error can set stopped; a merge error, like a read error, lets
            // the chain go on to the next file.
            results->stopped = counts->stopped;
          }
          ImportNextDat(paths, next + 1, results);
        });
      });
}

void TKnowledgeDBForm::ImportAccessDatabase(const QString& path) {
  // mdbtools reads the file in a process of its own: a file that makes it crash or hang
  // ends in a message, and the window runs on.
  ImportRead([path] { return ReadAccessDatabaseInChild(path); }, QStringLiteral("The database holds no records."));
}

void TKnowledgeDBForm::AddMissingEntries() {
  // Does nothing, silently, while the database is closed or write-protected. A negative count from
  // AddMissingReferenceValues signals failure; the tables are refreshed either way.
  if (!knowledge_.IsOpen() || knowledge_.WriteProtected()) return;
  TJobLook look;
  look.caption = QStringLiteral("Updating lookup databases (writing data)..");
  look.progressAfterMs = 0;
  // The database is captured by pointer; the destructor waits for the workers before it closes,
  // which keeps the pointer valid for the work.
  RunJob<int>([knowledge = &knowledge_](TJobControl&) { return AddMissingReferenceValues(*knowledge); },
              [this](int added) {
                if (added < 0) ShowError(this, QStringLiteral("The lookup databases could not be updated."));
                std::fill(countRefresh_.begin(), countRefresh_.end(), true);
                RefreshTables();
              },
              look);
}

std::vector<QPointer<QObject>> TKnowledgeDBForm::JobActions() const {
  // Gathers the form's five own actions and those of the listed names that Action finds; a name it
  // cannot find is skipped. QPointer lets a holder see when an action has since been deleted.
  std::vector<QPointer<QObject>> actions{importWoS_, update_, updateLookups_, importDat_, importAccess_};
  for (const char* name : {"DBDownloadFileAction", "DBRunFileAction", "DBDeleteNewAction", "DBDeleteChangedAction",
                           "DBDeleteFoundAction"})
    if (QAction* action = Action(QString::fromLatin1(name))) actions.push_back(action);
  return actions;
}

// Order matters: the job workers, then the table loader, then the model's reads must all end
// before the settings are written and the database is closed, since each of them works through
// knowledge_.
TKnowledgeDBForm::~TKnowledgeDBForm() {
  // The jobs' work may still use the database: it ends first (their continuations,
  // which need this window, are not run).
  if (busy_) Jobs().WaitForWorkers();
  loader_.waitForDone();
  // The grid's model reads on a worker of its own and goes only after this window's
  // members: its reads end before the database closes.
  if (model_) model_->WaitForReads();
  Settings.Write();
  knowledge_.Close();
}

// Polled by the failure timer every 300 ms. It returns false at once while the failure count
// equals the last one seen, and reports only the failures taken from the database;
// reportingFailures_ keeps a call that arrives while a report is in progress from reporting again.
bool TKnowledgeDBForm::ReportWriteFailures() {
  if (reportingFailures_ || knowledge_.WriteFailureCount() == failuresSeen_) return false;
  // Failures that arrive after this point change the count again and bring a later tick here; if
  // the take then finds nothing, the call just returns false.
  failuresSeen_ = knowledge_.WriteFailureCount();
  const QStringList failures = knowledge_.TakeWriteFailures();
  if (failures.isEmpty()) return false;
  reportingFailures_ = true;
  // What the grid shows comes from the database again: the old values where a change
  // was lost.
  RecordsChanged(true);
  RefreshTables();
  ShowError(window(), QStringLiteral("These changes could not be saved in the knowledge database (another program "
                                     "may be holding it, or the disk may be full):\r\n") +
                          failures.join(QStringLiteral("\r\n")));
  reportingFailures_ = false;
  return true;
}

// Checks the file, creates or updates it when allowed, then opens it on a worker unless connect is
// false. then gets whether it opened and whether the update dialog ran; a file that is not SQLite
// or is unreadable is refused and left untouched.
void TKnowledgeDBForm::OpenKnowledgeDatabase(const QString& path, bool writeProtected, bool connect,
                                             std::function<void(bool opened, bool updateRan)> then) {
  bool updateRan = false;
  // finish holds then by reference, so it serves only the synchronous returns; the worker path
  // moves then into its continuation.
  const auto finish = [&then](bool opened, bool updateRan) {
    if (then) then(opened, updateRan);
  };
  const TDatabaseFileState state = InspectDatabaseFile(path);
  if (state == TDatabaseFileState::NotSQLite || state == TDatabaseFileState::Unreadable) {
    ShowError(this, QStringLiteral("The file %1 is not a knowledge database of this program; it was not opened "
                                   "and is left as it is.")
                        .arg(path));
    return finish(false, false);
  }
  // In write-protected mode nothing is created or updated.
  if (!writeProtected) {
    if (state == TDatabaseFileState::Missing) {
      if (AskQuestion(this, QStringLiteral("No Knowledge.mdb database found.\r\nDo you want to create a new one?")) ==
          TAnswer::Yes) {
        // RunUpdateDialog creates the database here; it also runs below when the schema's version
        // check asks for an update.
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
  // After a create or update, every tab's count is rewritten at its next status update.
  if (updateRan) std::fill(countRefresh_.begin(), countRefresh_.end(), true);
  // With connect false the file is prepared but not opened, and then gets opened = false.
  if (!connect) return finish(false, updateRan);
  struct TOpened {
    bool opened = false;
    QString error;
  };
  TJobLook look;
  look.caption = QStringLiteral("Opening the database...");
  RunJob<TOpened>(
      [knowledge = &knowledge_, path, writeProtected](TJobControl&) {
        TOpened result;
        result.opened = knowledge->Open(path, writeProtected, &result.error);
        return result;
      },
      [this, path, writeProtected, updateRan, then = std::move(then)](TOpened result) {
        if (!result.opened) {
          // Another program holding the file is worth saying; other failures leave the
          // program without identification, as a missing database does.
          if (result.error.contains(QLatin1String("lock"), Qt::CaseInsensitive)) ShowError(this, result.error);
          if (then) then(false, updateRan);
          return;
        }
        // Set to 1 on each successful open; SetCursorMode compares against it.
        mode_ = 1;
        // Failures counted before this open are taken as already seen and are never reported.
        failuresSeen_ = knowledge_.WriteFailureCount();
        // The timer is created on the first open only and restarted on each later one.
        if (!failureTimer_) {
          failureTimer_ = new QTimer(this);
          failureTimer_->setInterval(300);
          QObject::connect(failureTimer_, &QTimer::timeout, this, &TKnowledgeDBForm::ReportWriteFailures);
        }
        failureTimer_->start();
        model_->SetEditable(!writeProtected);
        WriteDatabasePathSetting(path);
        RefreshTables();
        UpdateActions();
        if (then) then(true, updateRan);
      },
      look);
}

// Reloads the known-files model and reads every reference table again; nothing happens while the
// database is closed. Each call supersedes the one before: only the latest call's result fills the
// grids.
void TKnowledgeDBForm::RefreshTables() {
  if (!knowledge_.IsOpen()) return;
  if (!model_->IsOpen()) model_->SetKnowledge(&knowledge_);
  else model_->Reload();
  struct Loaded {
    QStringList columns[kTabs];
    std::vector<QStringList> rows[kTabs];
  };
  // loading_ stays true until the latest load's result arrives; results of earlier calls are
  // dropped and do not clear it.
  loading_ = true;
  // E.g. two refreshes in a row take serials 4 and 5; when the first read arrives loadSerial_ is
  // already 5, so its tables are discarded.
  const quint64 serial = ++loadSerial_;
  auto loaded = std::make_shared<Loaded>();
  QPointer<TKnowledgeDBForm> self(this);
  TKnowledgeBase* knowledge = &knowledge_;
  // The reference tables are read on a worker; the window fills their grids when they
  // arrive. The known-files tab reads its records as they are shown.
  loader_.start([self, knowledge, loaded, serial] {
    // Flushing on the loader thread first lets the reads see pending writes.
    knowledge->Flush();
    for (int tab = 1; tab < kTabs; ++tab) knowledge->ReadTable(TableOfTab(tab), loaded->columns[tab], loaded->rows[tab]);
    // The result is posted to the application object rather than to this window, so self, a
    // QPointer, is checked: a window deleted meanwhile is not touched.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, loaded, serial] {
      if (!self || serial != self->loadSerial_) return;
      for (int tab = 1; tab < kTabs; ++tab) self->FillGrid(tab, loaded->columns[tab], std::move(loaded->rows[tab]));
      self->loading_ = false;
      if (!self->Loading()) emit self->TablesLoaded();
    }, Qt::QueuedConnection);
  });
}

// True while either the reference-table load or the model's own load is in flight.
bool TKnowledgeDBForm::Loading() const { return loading_ || model_->Loading(); }

// Puts a table's read rows into a grid by column name, so the table's column order does not
// matter.
void TKnowledgeDBForm::FillGrid(int tab, const QStringList& columns, std::vector<QStringList> rows) {
  TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
  // The grid's columns by name from the table's.
  const QStringList shown = grid.DatabaseColumns().split(QLatin1Char('|'));
  std::vector<int> from;
  // indexOf gives -1 for a grid column the table lacks; e.g. grid columns A|B over table columns
  // B, A, C give from = {1, 0}.
  for (const QString& column : shown) from.push_back(static_cast<int>(columns.indexOf(column, 0)));
  std::vector<QStringList> records;
  records.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    QStringList record;
    record.reserve(static_cast<qsizetype>(from.size()));
    // A missing column, or a row shorter than the index, gives a blank cell.
    for (const int f : from) record.append(f >= 0 ? rows[r].value(f) : QString());
    records.push_back(std::move(record));
  }
  grid.SetRecords(std::move(records));
  grid.resizeColumnsToContents();
  // The tab's order stays through a refresh.
  const int order = SortOrderOfQuery(queryTexts_[static_cast<size_t>(tab)]);
  if (order != 0) grid.SortByColumn(0, order == 1);
  countRefresh_[static_cast<size_t>(tab)] = true;
  UpdateStatus(tab);
}

void TKnowledgeDBForm::UpdateStatus(int tab) {
  // Rewrites a tab's count only when its flag is set, then clears the flag; it shows "***" while
  // the database is closed. Tab 0 counts the model's records and adds " (filtered)" under a
  // filter; other tabs count grid records, 0 for an empty table.
  if (!countRefresh_[static_cast<size_t>(tab)]) return;
  QString text;
  if (!knowledge_.IsOpen()) {
    text = QStringLiteral("***");
  } else if (tab == 0) {
    text = CountText(model_->RecordCount(), "entry", "entries");
    if (model_->Filtered()) text += QStringLiteral(" (filtered)");
  } else {
    const TDatabaseGrid& grid = *grids_[static_cast<size_t>(tab)];
    text = CountText(grid.Table().IsEmpty() ? 0 : grid.RecordCount(), "entry", "entries");
  }
  status_[static_cast<size_t>(tab)]->setText(text);
  countRefresh_[static_cast<size_t>(tab)] = false;
}

QString TKnowledgeDBForm::StatusText(int tab) const {
  // An out-of-range tab gives an empty string instead of indexing past status_.
  return tab >= 0 && tab < kTabs ? status_[static_cast<size_t>(tab)]->text() : QString();
}

QStringList TKnowledgeDBForm::LegendTexts() const {
  QStringList texts;
  for (const QLabel* label : legend_) texts << label->text();
  return texts;
}

QString TKnowledgeDBForm::FilterLabelText() const { return filterLabel_->text(); }

void TKnowledgeDBForm::UpdateLegend() {
  // Swatches are square and follow the font: side = max(10, line height - 4), so a 16-pixel line
  // gives 12 and a 12-pixel line gives 10. Swatch 0, in the "Legend:" panel, stays empty.
  const int side = std::max(10, fontMetrics().height() - 4);
  const auto swatch = [side](const QColor& colour) {
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return pixmap;
  };
  swatches_[1]->setPixmap(swatch(plainscan_->NewRecordColor));
  swatches_[2]->setPixmap(swatch(plainscan_->ChangedRecordColor));
  swatches_[3]->setPixmap(FoundGameIcon().pixmap(side, side));
}

void TKnowledgeDBForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The swatches are as high as a line of the font.
  if (event->type() == QEvent::FontChange && !swatches_.empty()) UpdateLegend();
}

void TKnowledgeDBForm::SetCursorMode(int mode) {
  // Ignored when the mode is unchanged or no database is open; a real change clears any active
  // filter.
  if (mode == mode_ || !knowledge_.IsOpen()) return;
  mode_ = mode;
  SetFilterActive(false);
}

int64_t TKnowledgeDBForm::GetCurrentRecordId() const {
  // Gives -1 while closed; otherwise the id of the current grid row as the model maps it.
  if (!knowledge_.IsOpen()) return -1;
  return model_->IdAt(plainscan_->CurrentRow());
}

void TKnowledgeDBForm::LocateRecordId(int64_t id) {
  // Negative ids, and ids not among the model's current rows, leave the cursor where it is; the
  // current column is kept.
  if (id < 0 || !knowledge_.IsOpen()) return;
  const int row = model_->RowOfId(id);
  if (row >= 0) plainscan_->SetCurrent(row, plainscan_->CurrentColumn());
}

void TKnowledgeDBForm::MarkFound() {
  // The mark is written straight away; the model's records are then invalidated rather than
  // reloaded.
  knowledge_.MarkFound(GetCurrentRecordId());
  RecordsChanged(false);
}

void TKnowledgeDBForm::MarkMissing() {
  knowledge_.MarkMissing(GetCurrentRecordId());
  RecordsChanged(false);
}

void TKnowledgeDBForm::RecordsChanged(bool reload) {
  // reload true re-reads the model from the database, as after lost writes; false only invalidates
  // the records. Either way, tab 0's count is marked for the next UpdateStatus(0).
  if (reload) model_->Reload();
  else model_->InvalidateRecords();
  countRefresh_[0] = true;
}

// The two colours that have legend swatches redraw the legend and repaint the grid.
void TKnowledgeDBForm::SetNewRecordColor(const QColor& colour) {
  plainscan_->NewRecordColor = colour;
  UpdateLegend();
  plainscan_->viewport()->update();
}

void TKnowledgeDBForm::SetChangedRecordColor(const QColor& colour) {
  plainscan_->ChangedRecordColor = colour;
  UpdateLegend();
  plainscan_->viewport()->update();
}

// This colour has no legend swatch, so only the grid is repainted.
void TKnowledgeDBForm::SetChangedEntryColor(const QColor& colour) {
  plainscan_->ChangedEntryColor = colour;
  plainscan_->viewport()->update();
}

}  // namespace kv
