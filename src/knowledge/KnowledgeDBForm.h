// The knowledge database window: nine tabs ("Plain scanning" and the eight reference
// tables), each a record grid with a status line of its record count. It owns the open
// database (TKnowledgeBase), which the file list uses to identify files, and the
// database's settings. The main window embeds it in its "Knowledge database" page once
// the database is open.
//
// On the known-files tab the collector filters (per-field conditions kept as a
// definition, switched on and off), searches and locates records by values, sorts by a
// column, clears the new, changed and found marks of all records, and downloads, runs
// or shows the file of the record under the cursor.
#pragma once

#include <QColor>
#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "knowledge/DatabaseFilter.h"
#include "knowledge/Download.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeImport.h"
#include "knowledge/PlainscanData.h"
#include "ui/JobRunner.h"

class QAction;
class QLabel;
class QTimer;
class QTabWidget;

namespace kv {

class TDatabaseGrid;
class TPlainscanGrid;

// What the database window asks of the file list around it.
class IKnowledgeFileHost {
 public:
  virtual ~IKnowledgeFileHost() = default;
  // Shows a located file (a folder or an archive, and the name in it) in the file list;
  // false when it is not there.
  virtual bool GoToFile(const QString& path, const QString& name) = 0;
  // Opens that file once it is listed.
  virtual void LocateAndOpen(const QString& path, const QString& name) = 0;
  // Runs a file as the file list does; false when it could not be run.
  virtual bool RunFile(const QString& path) = 0;
  // Where a download goes: the proposed path in, the chosen one out (empty: cancelled).
  virtual QString SaveFileName(QWidget* parent, const QString& proposedPath) = 0;
};

class TKnowledgeDBForm : public QWidget {
  Q_OBJECT
 public:
  explicit TKnowledgeDBForm(QWidget* parent = nullptr);
  ~TKnowledgeDBForm() override;

  // Opens the database at path: offers to create it when missing and runs the update
  // dialog for an older one (not in write-protected mode, where nothing is written),
  // then, with connect set, opens it for lookups on a worker (its tables checked, its
  // lookup index made) and reads its tables into the grids. then(opened, updateRan) on
  // this thread once done; updateRan tells whether the update dialog ran. Not opened:
  // silently, except for a file that is not a database of ours or one locked by another
  // program, which are reported.
  void OpenKnowledgeDatabase(const QString& path, bool writeProtected, bool connect,
                             std::function<void(bool opened, bool updateRan)> then);

  TKnowledgeBase& Knowledge() { return knowledge_; }
  // 0 not open, 1 lookup mode, 2 editing mode. A change of mode switches the filter off
  // (its definition stays).
  int ConnectionMode() const { return mode_; }
  void SetCursorMode(int mode);
  bool WriteProtected() const { return knowledge_.WriteProtected(); }

  // The record under the cursor of the known-files grid: its ID (-1 when none), and
  // making a record the current one (IDs not shown are ignored).
  int64_t GetCurrentRecordId() const;
  void LocateRecordId(int64_t id);
  // Marks the current record found or missing (Flags bits; never when write-protected).
  void MarkFound();
  void MarkMissing();

  QTabWidget& Tabs() { return *tabs_; }
  // The grid of a reference tab (1 to 8).
  TDatabaseGrid& Grid(int tab) { return *grids_[static_cast<size_t>(tab)]; }
  // The known-files tab: its grid and the data set behind it.
  TPlainscanGrid& PlainscanGrid() { return *plainscan_; }
  TPlainscanModel& PlainscanModel() { return *model_; }
  // The count of a tab ("n entries", " (filtered)", "***" while not open).
  QString StatusText(int tab) const;
  // The legend of the known-files tab, panel by panel, and its filter line.
  QStringList LegendTexts() const;
  QString FilterLabelText() const;
  // True while the tables are being read after an open or a change of the filter or
  // the order.
  bool Loading() const;
  // Reads every table again into its grid (on a worker).
  void RefreshTables();

  void SetNewRecordColor(const QColor& colour);
  void SetChangedRecordColor(const QColor& colour);
  void SetChangedEntryColor(const QColor& colour);

  TKnowledgeSettings Settings;
  // Where located files are downloaded to (with a trailing "/"; empty: asked each
  // time), and what a download does with a file of the same name there: 0 ask,
  // 1 overwrite, 2 rename.
  QString DefaultDownloadDir;
  int OverwriteMode = 0;

  // --- filling the database (each enabled while it is open and not write-protected)
  // "&Import WoS update file", "U&pdate Knowledge database", "Add &missing entries",
  // "Import &DAT file...", "Import Access data&base...".
  QAction* ImportWoSAction() const { return importWoS_; }
  QAction* UpdateAction() const { return update_; }
  QAction* UpdateLookupsAction() const { return updateLookups_; }
  QAction* ImportDatAction() const { return importDat_; }
  QAction* ImportAccessAction() const { return importAccess_; }
  // The window's actions by object name ("DBFilterNewAction"...); but for the imports
  // above, in their bars:
  // "Database filter bar", "Database search bar", "Database edit bar", "Database sort
  // bar" and "Download bar".
  QAction* Action(const QString& name) const;
  struct TBar {
    QString title;
    QString objectName;
    QList<QAction*> actions;
  };
  const std::vector<TBar>& Bars() const { return bars_; }
  // The strip of this window's bars, to sit above it: import, filter, search, edit,
  // sort, download, each with its icons. A narrow window scrolls them rather than
  // growing to hold them all.
  QWidget* MakeBarStrip(QWidget* parent);
  // Enabling and checks of every action (the main window calls it when idle).
  void UpdateActions();
  // Where the update archive and taken-out archive entries go (the program's temporary
  // folder).
  void SetDownloadFolder(const QString& folder) { downloadFolder_ = folder; }
  // Where located files taken out of archives, and the update archive, are written:
  // the folder the window gives, else the program's private temporary folder.
  QString RunFolder() const;
  QString DownloadFolder() const;

  // The work behind the import actions, without their file dialogs. Each reads and
  // merges on workers through the job runner and returns at once; the window goes on,
  // the import actions are off until the import ends, and Busy() says whether one runs.
  // A World of Spectrum file, or an archive holding "rainbow-wos.dat" (or, from disk,
  // the entry the user picks): merged unless it is the file imported last time and the
  // user declines. then receives whether the database counts as updated and the
  // imported file's CRC32 (0 when unknown or not imported). fromDisk selects the
  // messages of the import from disk.
  void ImportUpdateFile(const QString& path, uint32_t lastCrc, bool fromDisk, const QString& entryName,
                        std::function<void(bool updated, uint32_t crc)> then);
  // The import from disk of a chosen file (the file dialog's result).
  void ImportWoSFromDisk(const QString& path);
  // The download of the update archive and its import.
  void UpdateFromServer();
  void ImportDatFile(const QString& path);
  // Several DAT files, one after the other, each with its own Source (one file is
  // ImportDatFile); one message at the end says how each went. A stopped merge ends the
  // run: the files after it are not imported.
  void ImportDatFiles(const QStringList& paths);
  void ImportAccessDatabase(const QString& path);
  void AddMissingEntries();
  // True while an import, an update or a download of this window runs.
  bool Busy() const { return busy_ > 0; }

  // --- filters, search, sort and deletion sets
  // The filter definition (entries "[Field]" "\x01" expression, tab-separated).
  const TFilterDefinition& FilterDefinition() const { return filter_; }
  bool FilterActive() const { return filterActive_; }
  void SetFilterActive(bool on);
  // field is the name in brackets ("[NewEntry]").
  void SetFilterCondition(const QString& field, const QString& expression);
  void RemoveFilterCondition(const QString& field);
  // The action handlers.
  void FilterBySelectedCell();
  void ClearAllFilters();
  void ToggleFilterCondition(const QString& field, const QString& expression);
  void SearchFilter();
  void LocateByValues();
  const QStringList& LocateValues() const { return locateValues_; }
  // 0 no order, 1 ascending, 2 descending, by the selected column of the active tab.
  void SortActiveTable(int order);
  // The query text of a tab's data set (it carries the order).
  QString QueryText(int tab) const;
  // 0 new, 1 changed, 2 found.
  void DeleteInfoSet(int set);

  // --- the data navigator
  // -2 first, -1 prior, 1 next, 2 last record of the active tab.
  void MoveRecord(int step);
  // A new known-files record, stored at once with an empty CRC; the current record
  // deleted after the question. Not when write-protected.
  void InsertRecord();
  void DeleteRecord();

  // --- the record's file: download, run, show in the file list
  void DownloadRecordFile();
  void DownloadFileOf(const TPlainscanRecord& record);
  void RunLocatedFile();
  void RunLocatedFileOf(const TPlainscanRecord& record);
  void GotoLocatedFile();
  // Downloads url to destination with the progress window (the transfer on a worker);
  // then receives the result (ok when the destination holds the downloaded bytes).
  void DownloadWithProgress(const QString& url, const QString& destination,
                            std::function<void(TDownloadResult)> then);
  // Says which changes could not be saved (another program holding the database, a full
  // disk) and reads the records again, so that the grid shows what is stored. Run by a
  // timer while the database is open; true when there was something to say.
  bool ReportWriteFailures();
  // Says why a download brought nothing: stopped, too large, or failed.
  void ReportDownloadFailure(const TDownloadResult& result, const QString& what);
  // The current record, read again from the database after the writes queued before,
  // handed to then (not called when there is none).
  void WithCurrentRecord(std::function<void(const TPlainscanRecord&)> then);

  // The file list around this window (the program's main window), or null: then files
  // run with the desktop's program, there is no list to go to, and downloads ask with
  // the file dialog.
  void SetFileHost(IKnowledgeFileHost* host) { fileHost_ = host; }

 signals:
  // The tables have been read into the grids.
  void TablesLoaded();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void BuildActions();
  QAction* NewAction(const char* name, const QString& caption, int helpContext, bool checkable,
                     void (TKnowledgeDBForm::*handler)());
  void FillGrid(int tab, const QStringList& columns, std::vector<QStringList> rows);
  void UpdateStatus(int tab);
  void UpdateFilterLabel();
  // The legend's swatches in the current colours, each panel as wide as its text
  // and swatch plus 20 pixels.
  void UpdateLegend();
  // Gives the filter text to the data set; false (after the message) when it is refused.
  bool ApplyFilter();
  bool PlainscanActive() const;
  // Merges the lines with the stoppable progress window and reports the counts; then
  // receives false when stopped or failed.
  void MergeWithProgress(TImportFile file, std::function<void(bool merged)> then = {});
  // The same merge without the message: done receives the counts (their error set when
  // the merge failed), or nothing when the database cannot be written.
  void MergeLines(TImportFile file, std::function<void(std::optional<TMergeCounts>)> done);
  // What a run of ImportDatFiles has gathered: a line per file, and how it ended.
  struct TDatImportResults {
    QStringList lines;
    bool failed = false;
    bool stopped = false;
  };
  // Reads and merges paths[next], then goes on with the next (or says how they went).
  void ImportNextDat(const QStringList& paths, qsizetype next, std::shared_ptr<TDatImportResults> results);
  // Reads a file to import off the interface thread and merges it; nothingRead is
  // said when the reader found no lines and no reason.
  void ImportRead(std::function<TImportFile()> read, const QString& nothingRead);
  // Runs a job of this window: its actions that start imports and downloads are off
  // while it runs, and Busy() is true.
  template <class R>
  void RunJob(std::function<R(TJobControl&)> work, std::function<void(R)> done, TJobLook look = {}) {
    ++busy_;
    look.disable = JobActions();
    Jobs().Run<R>(this, std::move(work), [this, done = std::move(done)](R result) {
      --busy_;
      if (done) done(std::move(result));
    }, std::move(look));
  }
  std::vector<QPointer<QObject>> JobActions() const;
  // The last update's CRC as the options keep it (0 when empty or invalid), and storing a new one with today's date.
  uint32_t LastUpdateCrc() const;
  void StoreUpdate(uint32_t crc);
  // After writes to records: the grid reads them again (and the count is redone).
  void RecordsChanged(bool reload);


  IKnowledgeFileHost* fileHost_ = nullptr;
  QAction* importWoS_ = nullptr;
  QAction* update_ = nullptr;
  QAction* updateLookups_ = nullptr;
  QAction* importDat_ = nullptr;
  QAction* importAccess_ = nullptr;
  std::vector<TBar> bars_;
  QString downloadFolder_;
  QTimer* failureTimer_ = nullptr;
  unsigned long long failuresSeen_ = 0;
  bool reportingFailures_ = false;

  TKnowledgeBase knowledge_;
  QThreadPool loader_;  // reads the tables; waited for before the database closes
  int busy_ = 0;        // jobs of this window running
  QTabWidget* tabs_ = nullptr;
  TPlainscanGrid* plainscan_ = nullptr;
  TPlainscanModel* model_ = nullptr;
  std::vector<TDatabaseGrid*> grids_;  // [0] unused: the known-files tab has its own grid
  std::vector<QLabel*> status_;
  std::vector<QLabel*> legend_;
  std::vector<QLabel*> swatches_;
  QLabel* filterLabel_ = nullptr;
  std::vector<bool> countRefresh_;
  std::vector<QString> queryTexts_;
  TFilterDefinition filter_;
  bool filterActive_ = false;
  QStringList locateValues_;
  std::shared_ptr<std::atomic<int64_t>> insertedId_;  // a new record to go to once it is read
  int mode_ = 0;
  bool loading_ = false;
  quint64 loadSerial_ = 0;
};

}  // namespace kv
