// Renaming the lines of the renamer list, on disk and inside archives, and back.
//
// Nothing is ever overwritten: a new name that is taken (on disk or in the archive, also
// in another letter case, so that a collection stays whole on file systems that ignore
// case) gets " (2)", " (3)"... before its extension, and a plain file is moved with a
// rename that refuses an existing target.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

#include "tools/ScanList.h"

namespace kv {

// One renaming step of a line.
struct TRenameOutcome {
  bool handled = false;  // the line was in a state the direction renames, with a destination
  bool renamed = false;
  int state = ssReady;   // the line's new state
  QString path;          // the line's new path (the target), its destination the old path
  QString destination;
  QString from, to;      // what was renamed: full paths, or entry paths inside the archive
  QString why;           // why it failed
};

// Runs the renames of one run. Keeps the names of the folders and archives it has seen,
// so that the taken names of a folder are read once per run.
class TRenamer {
 public:
  // Forward renames lines in states 3 and 6 to their destination (states 4 and 7);
  // back renames lines in states 4 and 7 to their destination (states 3 and 6). A
  // failure gives state 5. The line itself is not changed; the outcome says how.
  TRenameOutcome Rename(const TScanEntry& line, bool forward);
  // Line index of the lines of a run, taken in their order. The entries of an archive
  // are renamed together, in one writing of the archive, when the first of them comes
  // up; the others then give their outcome without touching the archive again. Being
  // made together, the renames may pass names between entries (a swap stays a swap).
  TRenameOutcome Rename(const std::vector<TScanEntry>& lines, size_t index, bool forward);
  // The outcomes of lines renamed with an earlier line of their archive that were not
  // asked for yet (a run stopped before them), by line index: they are renamed.
  std::vector<std::pair<size_t, TRenameOutcome>> TakeOutcomesNotAskedFor();

 private:
  // The renames of the ready lines of one archive, in one writing; an outcome per line.
  std::vector<TRenameOutcome> RenameEntries(const std::vector<const TScanEntry*>& lines, bool forward);
  std::unordered_map<size_t, TRenameOutcome> early_;  // lines renamed with an earlier line of their archive
  QSet<QString> archivesDone_;
  TRenameOutcome RenameFile(const TScanEntry& line, TRenameOutcome outcome);
  // The names in a folder, in lower case.
  QSet<QString>& FolderNames(const QString& folder);
  QHash<QString, QSet<QString>> folders_;
};

// --- the undo log of the command-line tool: one JSON object per line

struct TRenameRecord {
  QString archive;  // empty for a plain file
  QString from, to;
  QString crc, size;
};
// Appends one record (the file is flushed after each, so that a run that is stopped
// keeps what it did). False when it cannot be written.
bool AppendRenameRecord(const QString& logPath, const TRenameRecord& record);
// The records of a log, in the order they were written; false when the log cannot be
// read. Lines that are not records are skipped and counted.
bool ReadRenameLog(const QString& logPath, std::vector<TRenameRecord>& records, int* skipped = nullptr);

}  // namespace kv
