// Background exploring of the file list: examined rows (CRC32, the game found, archive
// information), thumbnails with their picture numbers, the item cache, the two queues
// of the idle pass, the scan of all rows and the per-folder information file.
//
// Reading files, loading them, rendering pictures and reading or writing information
// files run on worker threads; they hand back plain results, which the interface
// thread applies to the rows. A row passes through the same states in the same order
// as when everything ran in one thread: a thumbnail goes 0 (nothing) -> 1 (queued) ->
// 2 (ready) -> 5 (under way) -> 3 or 4, and a queued job runs only when its row is
// still visible.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

#include "browser/Exploring.h"
#include "browser/FileList.h"
#include "browser/ItemCache.h"
#include "browser/Options.h"
#include "browser/Schedule.h"
#include "formats/GameIdentifier.h"

class QTimer;

namespace kv {

// The progress of a scan of all rows (the progress window in the program).
class IScanProgress {
 public:
  virtual ~IScanProgress() = default;
  virtual void ShowProgress(int maximum, const QString& caption, bool stoppable) = 0;
  virtual void SetProgress(int position) = 0;
  virtual bool StopPressed() const = 0;
  virtual void HideProgress() = 0;
};

// What the explorer asks of the window that shows the list.
class IExploreHost {
 public:
  virtual ~IExploreHost() = default;
  // True when the row's bounds meet the visible part of the list.
  virtual bool RowVisible(int /*row*/) const { return true; }
  virtual void RedrawRow(int /*row*/) {}
  // True in the two report styles (details, thumbnail details).
  virtual bool ReportStyle() const { return true; }
  // The window caption while jobs are queued ("Kestrelview (scanning %d files)"), and at rest.
  virtual void SetScanCaption(const QString& /*caption*/) {}
  virtual void RestoreCaption() {}
  // Automatic game detection was switched on by a scan of all rows.
  virtual void DetectionSwitchedOn() {}
  // Opens the focused row (run with its program or the desktop's default).
  virtual void OpenFocusedRow() {}
  virtual IScanProgress* Progress() { return nullptr; }
};

class TExplorer : public QObject {
  Q_OBJECT
 public:
  TExplorer(TFileList& list, TBrowserOptions& options, QObject* parent = nullptr);
  ~TExplorer() override;

  void SetHost(IExploreHost* host) { host_ = host ? host : &defaultHost_; }
  IExploreHost& Host() { return *host_; }
  // The game lookup; it must outlive the explorer's work, and answer from any thread
  // (lookups run on the workers).
  void SetIdentifier(IGameIdentifier* identifier) {
    identifier_ = identifier ? identifier : &unknown_;
    lookedUpVersion_ = identifier_->ContentVersion();
  }
  // Worker threads for files and pictures (at least 1).
  void SetWorkerCount(int count);
  // The functions the workers run (the program's own unless a test gives others).
  void SetWork(const TExploreWork& work) { work_ = work; }
  int WorkerCount() const { return pool_.maxThreadCount(); }
  // The folder the information files go to.
  void SetInfoFolder(const QString& folder) { infoFolder_ = folder; }
  const QString& InfoFolder() const { return infoFolder_; }

  bool AutomaticGameDetection = false;
  Tschedulelist CommandQueue;
  Tschedulelist ExploreQueue;
  TFileList& List() { return list_; }
  const TBrowserOptions& Options() const { return options_; }
  bool DatabaseOpen() const { return identifier_->DatabaseOpen(); }
  bool DetectionActive() const { return AutomaticGameDetection && identifier_->DatabaseOpen(); }

  // Queued jobs and work under way are forgotten (the rows were replaced).
  void ForgetWork();
  // What the background work learned about a row's pictures and archive; null
  // for a row that does not exist.
  const TCacheItem* CacheItem(int row) const;

  // --- the row fill (before a row is drawn)
  void FillRow(int row);
  // Starts a row's detection (when detect) and thumbnail work; deferred work waits
  // until the row is shown.
  void StartRowWork(int row, bool detect, bool deferred);
  // Game detection of a plain file row; with deferred false (a scan of all rows) the
  // work is started even when the row is not shown.
  void ExamineFileRow(int row);
  // The compressed-folder work. A listed archive's row shows its first entry that
  // the filter lets through, with that entry's game (first-entry detection, a queued
  // job from the row fill); in archive mode each shown entry is looked up by the CRC32
  // its archive stores. Archives are opened on the workers only.
  void ExamineArchiveRow(int row, bool deferred);
  void ExamineArchiveEntry(int row);
  void RequestArchiveThumbnail(int row, bool deferred);
  void RequestEntryThumbnail(int row, const QString& archivePath, const QString& entryName, bool deferred);
  void RequestFileThumbnail(int row, bool deferred);

  // --- queues
  // One idle step: the head of the command queue, and exploration jobs for as many
  // workers as are free. True while jobs remain queued or under way.
  bool RunQueues();
  // True when the next idle step has something to do at once: a command, or a queued
  // job and a worker free to take it. While jobs wait only for busy workers the idle
  // cycle rests; WorkCanStart wakes it.
  bool CanHandOut() const;
  void ExecuteExploreJob(int row, TJobKind kind);
  bool LocateFile(const QString& name);
  void OpenFocused() { host_->OpenFocusedRow(); }
  // Work started on workers and not yet applied.
  int WorkUnderWay() const { return underWay_; }

  // Every examined row whose CRC32 is known is looked up again on a worker (a lookup, no
  // file is read): the game columns and the detection state follow the database as it
  // is now. A row whose known game is gone, or is another game now, is examined afresh
  // (its own archive information then comes from the file again).
  void RelookupRows();
  // Runs RelookupRows when the database's answers may have changed since the rows were
  // looked up (records imported, edited or deleted, another database opened). The idle
  // pass asks on every turn.
  void CheckIdentifierVersion();

  // Examines every row with the progress window; then(complete) runs once every row's
  // work has come back: false when stopped or when the rows are replaced meanwhile, and
  // at once when the list shows neither details nor thumbnails. Returns at once: the
  // rows are handed out a few at a time and the results applied as they come, the
  // window's events turning in between. Asked while a scan runs, then joins it.
  void ScanAllItems(std::function<void(bool complete)> then);
  // The same, waited for here without turning the window's events (the command-line
  // tool, tests of the explorer alone); false when stopped.
  bool ScanAllItems();
  bool ScanRunning() const { return scan_ != nullptr; }
  // Ends a running scan without its continuations (their window is going away).
  void ForgetScan();

  // "+" and "-" on a row in a thumbnail view: the next or previous picture of a file
  // with two or more. False when the row has no pictures to cycle.
  bool NextPicture(int row);
  bool PreviousPicture(int row);

  // --- the per-folder information file
  // The key of the place listed now (folder identifier list or archive path).
  QString CurrentInfoKey() const;
  // Saves the examined rows under the key of the last LoadFolderInfo; with the abandon
  // flag set the file is emptied instead.
  void SaveFolderInfo();
  // Restores rows examined on an earlier visit; the file is read on a worker and its
  // lines applied when they arrive (rows examined meanwhile keep their results). Until
  // then the rows' files are not examined: a restored row is never read again.
  void LoadFolderInfo();
  // True from a LoadFolderInfo until its lines are applied.
  bool FolderInfoPending() const { return infoPending_; }
  bool AbandonFolderInfo = false;
  // Waits until information files queued for reading or writing are done and applied.
  void WaitForFolderInfo();
  // Forgets the key of the place whose rows are being replaced, so that nothing is
  // saved under it until the next LoadFolderInfo (an archive's entries being read).
  void DetachFolderInfo();
  // Waits until every worker is idle and every result applied (tests, shutdown).
  void WaitForWork();

  // Other work of the window on the workers (reading an archive's entry list, taking
  // an entry out): work runs on a worker, then on the interface thread. A
  // RebuildCache does not stop it.
  void RunInBackground(std::function<void()> work, std::function<void()> then);
  // What the thumbnail of a row is made from (its file or archive entry, its picture
  // number, the thumbnail options).
  TThumbnailRequest ThumbnailRequestFor(int row) const;

 signals:
  // A row changed after its work was applied (-1: any row may have changed).
  void RowChanged(int row);
  // A queued job can be handed out now (a worker became free, or a job was queued).
  void WorkCanStart();

 private:
  // Runs a row's work on a worker (failed is its result when it breaks), then apply on
  // the interface thread with the result and whether the work was skipped.
  template <class Result, class Work, class Apply>
  void StartRowJob(Work work, Result failed, Apply apply);
  void RequestThumbnail(int row, bool deferred, TJobKind kind);
  // Queues a row's job; the idle cycle is woken when a worker can take it.
  void QueueJob(std::unique_ptr<Texploreitemdata> job);
  void StartThumbnail(int row, TJobKind kind);
  TThumbnailRequest ThumbnailRequest(int row, TJobKind kind) const;
  void StartArchiveExamination(int row);
  void ApplyArchiveExamination(quint64 generation, quint64 id, int hint, const TArchiveRowResult& result);
  struct TEntryResult {
    QString found;                      // the game lookup's answer
    std::vector<std::string> infoList;  // the entry's archive information, when asked for
  };
  void StartEntryExamination(int row);
  void FinishEntryExamination(int row, const TEntryResult& result);
  // The folder a plain file row is identified in (its path with a trailing "/").
  QString IdentifyFolder() const;
  // A worker's result was applied: the idle cycle is woken when queued jobs wait.
  void WorkerDone();
  int Capacity() const { return 2 * std::max(1, pool_.maxThreadCount()); }
  struct TRelookup {
    quint64 id = 0;  // the row's item, to find it again
    int hint = 0;
    QString folder, crc, size, entryName;
  };
  void ApplyRelookup(quint64 generation, const std::vector<TRelookup>& asked, const std::vector<QString>& answers);
  void StartFileExamination(int row);
  void ApplyExamination(quint64 generation, quint64 id, int hint, const TExamineResult& result);
  void ApplyThumbnail(quint64 generation, quint64 id, int hint, TThumbnailResult result);
  // The row now holding the item (the hint first), or -1.
  int FindRow(quint64 id, int hint) const;
  // Gives the rows not yet examined the stored lines that match them (names: the
  // lines' names); the number restored.
  int RestoreFolderInfo(const QStringList& lines, const QSet<QString>& names);
  QString RowName(int row) const;
  QString RowPath(int row) const;
  void UpdateScanCaption();
  void Redraw(int row);

  TFileList& list_;
  TBrowserOptions& options_;
  IExploreHost defaultHost_;
  IExploreHost* host_ = &defaultHost_;
  TUnknownGames unknown_;
  IGameIdentifier* identifier_ = &unknown_;
  TExploreWork work_;
  QThreadPool pool_;
  QThreadPool infoPool_;  // one thread: information files are written and read in order
  // Raised whenever the rows are replaced: results of older work are dropped.
  quint64 generation_ = 0;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  QSet<quint64> examining_;  // items whose examination is under way
  int underWay_ = 0;
  // The scan of all rows running, if any.
  struct TScanAll;
  std::unique_ptr<TScanAll> scan_;
  QTimer* scanTimer_ = nullptr;
  void StartScanRows();
  void HandOutScanRows();
  void ScanProgressed();
  void FinishScan(bool complete);
  int infoUnderWay_ = 0;
  int tasksUnderWay_ = 0;
  int lastCaptionCount_ = -1;
  QString infoFolder_;
  QString infoKey_;
  // Raised by every LoadFolderInfo: only the newest load is applied.
  quint64 infoLoad_ = 0;
  bool infoPending_ = false;
  unsigned long long lookedUpVersion_ = 0;  // the database's answers the rows hold
};

}  // namespace kv
