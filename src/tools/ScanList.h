// The lines of the scan and renamer lists and the work behind them: collecting the
// Spectrum files of folder trees and archives, identifying them against the knowledge
// database on worker threads, and working out their new names by a renaming rule.
//
// TScanList is the list as a plain class (no widgets): lines, their states, the counts
// of the status bar and the order. The work functions touch no list; the dialog and the
// command-line tool run them on workers (TParallelRun) and apply their results to the
// lines in list order.
#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace kv {

class TRenamingRule;

// The state of a line.
enum TScanState : int {
  ssReady = 0,            // added, ready for scanning
  ssIdentified = 1,       // identified (scan mode)
  ssNotIdentified = 2,    // size and CRC are not in the database
  ssNameReady = 3,        // identified, new name ready
  ssRenamed = 4,          // renamed, coming from ssNameReady
  ssRenameFailed = 5,
  ssFixedNameReady = 6,   // new name ready without identification
  ssFixedRenamed = 7,     // renamed, coming from ssFixedNameReady
  ssNoName = 8,           // the rule made no name
};

// How files are added: bit 0 also the entries of archives, bit 1 also sub-folders.
enum TAddFilesMode : int { afFilesOnly = 0, afArchives = 1, afSubFolders = 2, afAll = 3 };

struct TScanEntry {
  QString archive;      // the archive holding the entry; empty for a plain file
  QString path;         // the full path of a plain file, or the entry's path in the archive
  QString destination;  // (renamer) the new full path, or the new entry path
  QString size;         // decimal
  QString crc;          // eight hexadecimal digits, or empty while unknown
  int state = ssReady;
  bool selected = false;
  QString gameInfo;     // the twelve game fields of the last identification (tabs)

  bool IsArchiveEntry() const { return !archive.isEmpty(); }
  // How the list shows a path: a plain file's path, or archive + "/" + entry path.
  QString Text() const { return Joined(path); }
  QString DestinationText() const { return destination.isEmpty() ? QString() : Joined(destination); }

 private:
  QString Joined(const QString& p) const { return archive.isEmpty() ? p : archive + QLatin1Char('/') + p; }
};

class TScanList {
 public:
  const std::vector<TScanEntry>& Entries() const { return entries_; }
  TScanEntry& Entry(int i) { return entries_[static_cast<size_t>(i)]; }
  const TScanEntry& Entry(int i) const { return entries_[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(entries_.size()); }

  // Adds a line in state 0 (destination empty) and returns true; a line of the same
  // path is put back to state 0 instead and false returned. Paths are told apart by
  // their letter case, as the file system does.
  bool Add(TScanEntry entry);
  // The line of a path (Text()), -1 when there is none.
  int Find(const QString& text) const;
  void Clear();
  // Removes the selected lines.
  void RemoveSelected();
  // By state, then by path without regard to case.
  void Sort();
  // The path of a line changed (a rename): keeps the lookup by path right.
  void PathChanged(int line, const QString& oldText);

  // The lines handled by "All" (every line) or "Selected" (the selected lines), in list order.
  std::vector<int> Handled(bool selectedOnly) const;
  struct TCounts {
    int lines = 0;
    int ready = 0;             // state 0
    int readyForRenaming = 0;  // states 3 and 6
    int renamed = 0;           // states 4 and 7
  };
  TCounts Counts(bool selectedOnly) const;
  // "%d file(s)" or "%d selected file(s)", then the counts above 0.
  QString StatusText(bool selectedOnly) const;

 private:
  void Reindex();
  std::vector<TScanEntry> entries_;
  QHash<QString, int> index_;
};

// --- collecting files

struct TFoundFile {
  QString path;
  int64_t size = 0;
};
// Every file of a folder (hidden ones too), depth first in name order; with subFolders
// the sub-folders too, each of the folder's sub-folders on one of workers threads.
// Links to folders are not followed. Stops early when stop is set.
std::vector<TFoundFile> WalkFolder(const QString& folder, bool subFolders, const std::atomic<bool>* stop = nullptr,
                                   int workers = 1);
// The lines one found file gives: the file itself when it is not an archive and its
// extension is supported; with afArchives, the entries of an archive that are of a
// supported type and have a size above 0 and a CRC32 in the listing.
std::vector<TScanEntry> EntriesOfFile(const TFoundFile& file, int mode, const QString& supportedTypes);
// The extensions of every Spectrum file type of the table, ";"-separated.
QString SpectrumExtensions();

// --- identifying and naming

// The answer of the identification callback: 0 identified, 3 checked and not
// identified, anything else not checked; the CRC32 used (eight hex digits, or empty)
// and the game information (twelve fields separated by tabs, or empty).
struct TIdentifyResult {
  int code = 1;
  QString crc;
  QString gameInfo;
};
// Identifies a line (any thread).
using TIdentifyFunction = std::function<TIdentifyResult(const TScanEntry& entry)>;

// Whether scanning a line asks the callback: a line in state 0, unless the rule (renamer
// mode) is a fixed-text rule.
bool ScanNeedsIdentify(const TScanEntry& entry, const TRenamingRule* rule);
// Scanning a line in state 0 with the callback's answer (null when it was not asked).
// Scan mode (rule null): 0 gives state 1, 3 state 2, others keep state 0. Renamer mode:
// a fixed-text rule names the line (state 6) without identification; otherwise an
// identified line is named by the rule with its game (state 3, or 8 without a name).
void ApplyScan(TScanEntry& entry, const TRenamingRule* rule, const TIdentifyResult* result);
// Whether re-calculating a line asks the callback: a game-info rule, a line past state
// 0 with a CRC32, and a callback to ask.
bool RecalculateNeedsIdentify(const TScanEntry& entry, const TRenamingRule& rule, bool haveCallback);
// Re-calculating a line that is not in state 0 (the callback's answer or null).
void ApplyRecalculation(TScanEntry& entry, const TRenamingRule& rule, bool haveCallback,
                        const TIdentifyResult* result);

// --- running work on workers

// Runs work(0) .. work(count-1) on `workers` threads, each index once, in rising order of
// start. Stop() lets no further index start. Done() and Finished(i) may be asked from
// any thread; the destructor stops and waits. notify, when given, runs on the worker
// each time an index finished (the window wakes on it).
class TParallelRun {
 public:
  TParallelRun(int count, int workers, std::function<void(int)> work, std::function<void()> notify = {});
  ~TParallelRun();
  TParallelRun(const TParallelRun&) = delete;
  TParallelRun& operator=(const TParallelRun&) = delete;

  void Stop() { stop_ = true; }
  bool Stopped() const { return stop_.load(); }
  bool Finished(int index) const { return finished_[static_cast<size_t>(index)].load(std::memory_order_acquire) != 0; }
  int FinishedCount() const { return finishedCount_.load(); }
  // Every worker has ended (all indexes done, or stopped).
  bool Done() const { return running_.load() == 0; }
  void Wait();

 private:
  int count_;
  std::function<void(int)> work_;
  std::unique_ptr<std::atomic<uint8_t>[]> finished_;
  std::atomic<int> next_{0};
  std::atomic<int> finishedCount_{0};
  std::atomic<int> running_{0};
  std::atomic<bool> stop_{false};
  std::function<void()> notify_;
  std::vector<std::thread> threads_;
};

// The workers the machine offers for scanning (at least 1).
int ScanWorkerCount();

}  // namespace kv
