// The file operations of the file list without their dialogs: rename in place, a new
// folder, delete to the trash (or for good, when the caller has asked), and the copy
// and move of many files and folders into a folder as a job that runs on a worker
// thread. The window adds the questions, the folder dialog and the progress window.
//
// The first rule of every operation here is that no file is ever lost: nothing is
// replaced without a question answered "overwrite", a replacing copy is written under a
// temporary name and renamed over its target in one step, a file moved to another file
// system is copied, synced and checked before its original goes, and a failure in the
// middle of many files leaves each of them whole in its old or in its new place.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace kv {

// True for a name that can be given to a file or folder: not empty, not "." or "..",
// without "/" and without the zero character.
bool IsValidFileName(const QString& name);

// Renames the file or folder oldName inside folder to newName, never replacing anything:
// refused when newName is not a valid name or when a file of that name is there, also
// one that differs only in letter case where the file system folds case (there the
// file's own name in other letters is a change of case and goes through; on a file
// system that keeps case, another file that differs only in case is no obstacle).
bool RenameInFolder(const QString& folder, const QString& oldName, const QString& newName, QString* why = nullptr);

// Renames the file at from to the path to unless something is there: the one rename
// that never replaces, for every part of the program. Where the file system cannot
// refuse in the rename itself, a file gets its second name as a hard link (which
// cannot replace) before the first goes; where it has no hard links either (FAT and
// its kin), the target is looked for just before the rename. why gets the reason.
bool RenameNoReplace(const QString& from, const QString& to, QString* why = nullptr);

// The one numbering of names that are taken: "name (k).ext", and "name (k)" for a
// folder or a name whose only dot leads it (a hidden file stays hidden).
QString NumberedName(const QString& name, int k, bool isFolder = false);
// path itself when taken says it is free, else the first of its numbered names from
// (2) that is free. taken receives whole paths.
QString FirstFreeName(const QString& path, const std::function<bool(const QString&)>& taken, bool isFolder = false);
// True when anything (a file, a folder, a link, also a dangling one) is at path.
bool PathTaken(const QString& path);

// Makes the folder name inside parent; refused when the name is not valid or anything
// of that name (in any letter case where the file system folds case) is there.
bool CreateFolder(const QString& parent, const QString& name, QString* why = nullptr);

// --- delete

enum class TTrashResult {
  Trashed,  // the file or folder is in the trash
  NoTrash,  // the trash cannot take it (no trash on its file system, or the trash
            // folder cannot be written): it is where it was; the caller may ask the
            // user and then call DeletePermanently
  Failed,   // it is missing, or its folder does not let it be removed at all
};

// The user's trash folder, $XDG_DATA_HOME/Trash ($XDG_DATA_HOME defaulting to
// ~/.local/share), as Qt's trash uses it.
QString UserTrashFolder();
// Makes the user's trash folder with its "files" and "info" folders (mode 0700) when
// they are missing; false with why when it cannot.
bool EnsureUserTrash(QString* why = nullptr);

// Moves a file or folder to the trash (the freedesktop.org trash with its information
// file; a file on another volume goes to that volume's own trash when it has one).
TTrashResult MoveToTrash(const QString& path, QString* why = nullptr);

// Deletes a file, a link or a whole folder tree for good. Links are removed, never
// followed. Only for the user's explicit answer after MoveToTrash said NoTrash.
bool DeletePermanently(const QString& path, QString* why = nullptr);

// --- copy and move

enum class TFileOperationKind { Copy, Move };

// The answer to "the target already exists". Overwrite replaces a file (atomically) and
// merges a folder into the folder there (each of its entries asked again); Rename takes
// the first free name of "name (2).ext", "name (3).ext"...; Cancel ends the whole job.
enum class TOverwriteAnswer { Overwrite, Skip, Rename, Cancel };
// Asked with the path of the existing target and of the entry that would take its place;
// called on the job's thread unless given through TFileOperation::AskOn.
using TOverwriteQuestion = std::function<TOverwriteAnswer(const QString& target, const QString& source)>;

enum class TOperationOutcome { Pending, Done, Skipped, Failed };

// Something inside a folder that failed.
struct TOperationProblem {
  QString path;
  QString why;
};

// What became of one of the paths given to the job.
struct TOperationResult {
  QString source;
  QString target;  // where it was copied or moved to (after numbering); empty when nowhere
  TOperationOutcome outcome = TOperationOutcome::Pending;
  QString why;     // why it failed or was skipped; for a folder that is done, a note on
                   // entries inside it that were skipped
  std::vector<TOperationProblem> problems;  // failures inside a folder
  int skippedInside = 0;                    // entries inside a folder the user skipped
};

// Copies or moves files and folders (their whole trees) into a target folder.
//
// A move within one file system renames (refusing an existing target); a move to
// another file system writes a copy under a temporary name, syncs it, checks its size
// against the original's, renames it into place and only then removes the original. A
// folder moved to another file system is copied whole first; its original is removed
// only when the whole copy succeeded, otherwise the part copied is removed again so that
// the folder stays whole where it was. Links are copied as links. Copying a folder into
// itself, or a file onto itself, is refused. The stop flag ends the job after the entry
// under way (never in the middle of a file).
//
// Run it with Run() on any thread, or Start() it on a thread of its own and watch the
// counters (or be called back). The job must be held in a std::shared_ptr for Start.
class TFileOperation : public std::enable_shared_from_this<TFileOperation> {
 public:
  TFileOperation(TFileOperationKind kind, QStringList sources, QString targetFolder);
  TFileOperation(const TFileOperation&) = delete;
  TFileOperation& operator=(const TFileOperation&) = delete;

  // --- set before the job runs

  // Asked for every target that exists. Without it the job skips such entries.
  TOverwriteQuestion AskOverwrite;
  // Puts the question to ask on context's thread (the window's): the job waits for the
  // answer, and takes Cancel when it is stopped meanwhile or context goes away before
  // answering. Called on context's thread. The window stops the job and waits for it
  // before it destroys context.
  void AskOn(QObject* context, TOverwriteQuestion ask);
  // Asked with an entry's source path just before the entry is put into its place (a
  // file or link after its bytes went to the temporary name, a rename before it is
  // made, a folder before it is made); false makes that entry fail as a failed write
  // would. Lets the caller break a run at a chosen point.
  std::function<bool(const QString& source)> BeforeItemPlaced;
  // A move copies and removes as between two file systems even within one.
  bool AlwaysCopyOnMove = false;

  // --- progress, readable from any thread

  std::atomic<qint64> doneBytes{0};
  std::atomic<qint64> totalBytes{0};  // of the regular files in all the trees
  std::atomic<int> doneItems{0};
  std::atomic<int> totalItems{0};     // files, folders and links in all the trees
  // Ends the job after the entry under way; entries not begun are reported skipped.
  std::atomic<bool> stop{false};

  bool Finished() const { return finished_.load(); }
  // The source path of the entry under way.
  QString CurrentPath() const;
  // One result per source path, in their order.
  std::vector<TOperationResult> Results() const;

  TFileOperationKind Kind() const { return kind_; }
  const QStringList& Sources() const { return sources_; }
  const QString& TargetFolder() const { return target_; }

  // Does the whole job on the calling thread. Once per job.
  void Run();
  // Runs the job on a thread of its own; when it has finished, whenFinished is called
  // on receiver's thread (receiver must outlive the job, or the window waits for it).
  void Start(QObject* receiver = nullptr, std::function<void()> whenFinished = {});
  // Blocks until the job has finished (not on the thread that must answer questions).
  void Wait();

 private:
  friend class TFileOperationRun;
  const TFileOperationKind kind_;
  const QStringList sources_;
  const QString target_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  std::vector<TOperationResult> results_;
  QString current_;
};

}  // namespace kv
