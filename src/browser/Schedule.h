// The two first-in-first-out queues of the main window: commands from the knowledge
// database window, and exploration jobs for rows of the file list. The idle pass runs
// the head of each; an item receives the result of the item run before it.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

namespace kv {

class TExplorer;

// Kinds of exploration jobs.
enum TJobKind : uint8_t {
  ej_filethumbnail = 0,     // thumbnail of a listed file
  ej_archivethumbnail = 1,  // thumbnail of the first matching entry of a listed archive
  ej_entrythumbnail = 2,    // thumbnail of an entry while an archive is open as a folder
  ej_archivegame = 3,       // game detection of the first matching entry of a listed archive
};

class Tscheduleitem {
 public:
  virtual ~Tscheduleitem() = default;
  virtual bool Execute(TExplorer& explorer, bool previousResult) = 0;
};

// Focuses the row of a file; true when it could not be focused (the first row is then).
class Tlocatefileitem : public Tscheduleitem {
 public:
  explicit Tlocatefileitem(QString fileName) : FileName(std::move(fileName)) {}
  bool Execute(TExplorer& explorer, bool previousResult) override;
  QString FileName;
};

// Opens the focused row unless the locate before it failed.
class Tshellopenitem : public Tscheduleitem {
 public:
  bool Execute(TExplorer& explorer, bool previousResult) override;
};

class Texploreitemdata : public Tscheduleitem {
 public:
  Texploreitemdata(int rowIndex, TJobKind jobKind) : RowIndex(rowIndex), JobKind(jobKind) {}
  bool Execute(TExplorer& explorer, bool previousResult) override;
  int32_t RowIndex;
  TJobKind JobKind;
  uint64_t ItemId = 0;  // the listed object the job is for: a sort meanwhile moves its row
};

class Texploreitemdata_zipped : public Texploreitemdata {
 public:
  Texploreitemdata_zipped(int rowIndex, TJobKind jobKind, QString archivePath, QString entryName)
      : Texploreitemdata(rowIndex, jobKind), ArchivePath(std::move(archivePath)), EntryName(std::move(entryName)) {}
  bool Execute(TExplorer& explorer, bool previousResult) override;
  QString ArchivePath;
  QString EntryName;
};

class Tschedulelist {
 public:
  void Add(std::unique_ptr<Tscheduleitem> item) { items_.push_back(std::move(item)); }
  bool Empty() const { return items_.empty(); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }
  // Runs the head item (if any) with LastResult, which is reset first and then takes
  // the item's result; the item is removed. False when the queue was empty.
  bool ExecuteHead(TExplorer& explorer);
  bool LastResult = false;

 private:
  std::deque<std::unique_ptr<Tscheduleitem>> items_;
};

}  // namespace kv
