// Organizing a collection: every Spectrum file of folder trees and archives written
// once into a new tree whose folders and names a rule makes from what is known about
// each file (the knowledge database, else a TOSEC-style file name).
//
// The work has two phases. The plan walks the inputs, takes the CRC32 of every file
// (entries of archives have theirs in the listing), looks each up, and decides every
// target: byte-identical files are written once, the preferred format of a game wins,
// full folders are split into ranges, a taken name gets " (2)", " (3)"... The
// execution then writes the targets. Nothing is ever overwritten, a file that is moved
// is removed only after its copy is flushed and read back equal, and a run that is
// stopped at any moment (also killed) leaves every source in place or its copy whole
// in the output: running the same plan again finishes the job without writing anything
// twice, since files already in the output take part in the plan.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "tools/TosecName.h"

namespace kv {

// --- the rule

// A rule is the renamer's rule (its text with the header line, or a file of it) in
// which "/" in free text, prefixes and suffixes makes folders, with one more field,
// [Letter]: the first letter of the game name in capitals, "0-9" for anything else.
// A rule may also be written as one line, a template such as
//   [Letter]/[Game Name] ([Year])([Publisher])
// where a field written in brackets of its own, "([Year])", takes them as its prefix and
// suffix, so that they go when the field is empty (and spaces that then meet are one).
class TOrganizeRule {
 public:
  // Loads a rule text (either form; line ends CR, LF or CR LF). False with why when it
  // names no field.
  bool Load(const QString& text, QString* why = nullptr);
  // The relative path (folders and base name, no extension) for the twelve game fields
  // and the source's base name. Values lose the characters no name may hold ("/"
  // included); empty folder parts are left out, "." and ".." are never made. Empty
  // when the rule gives no name.
  QString Evaluate(const QStringList& gameFields, const QString& baseName) const;
  // The rule uses a game field (anything but free text and the file name).
  bool UsesGameInfo() const;

  struct TRow {
    int field = 0;  // 1 free text, 2 file name, 3.. the twelve game fields, 15 letter
    QString prefix, value, suffix;
  };
  std::vector<TRow> Rows;
  static constexpr int kFreeText = 1;
  static constexpr int kFileName = 2;
  static constexpr int kLetter = 15;
};

// The folder [Letter] gives for a name.
QString LetterOf(const QString& name);

// --- options and the plan

enum class TOrganizeMode { Copy, Move, Link };

struct TOrganizeOptions {
  QString output;              // the folder the tree is made in
  TOrganizeMode mode = TOrganizeMode::Copy;
  QStringList prefer;          // extensions, most preferred first (lower case, no dot)
  bool allFormats = false;     // keep every format of a game
  int maxPerFolder = 0;        // 0: no limit
  QStringList skipFlags;       // TOSEC flag codes whose files are left out ("cr", "h"...)
  int workers = 0;             // 0: one per processor
};

// What the plan does with one input.
enum class TOrganizeAction {
  Write,         // written to target
  Present,       // its bytes are in the output already (at target)
  Duplicate,     // byte-identical to another input, which is written (sameAs)
  NotPreferred,  // another format of the same game is written
  Skipped,       // its name carries a flag that is left out
  Failed,        // could not be read
};

struct TOrganizeItem {
  QString root;        // the input PATH the item was found under
  QString archive;     // the archive holding the entry; empty for a plain file
  QString path;        // a plain file's full path, or the entry's path in the archive
  int64_t size = 0;
  uint32_t crc = 0;
  bool known = false;  // identified in the database
  bool tosec = false;  // not known, its name follows the TOSEC convention
  QStringList fields;  // the twelve game fields used by the rule
  QStringList flagCodes;
  TOrganizeAction action = TOrganizeAction::Write;
  QString target;      // relative to the output ("/"-separated)
  int sameAs = -1;     // Duplicate: the item written; Present: -1
  QString why;         // Failed, NotPreferred, Skipped: in words
  // Set by the execution.
  bool done = false;
  bool sourceRemoved = false;
  QString error;

  // How lists show the source: a plain file's path, or archive + "/" + entry path.
  QString SourceText() const { return archive.isEmpty() ? path : archive + QLatin1Char('/') + path; }
};

// Size and CRC32 to the twelve game fields of the known file (empty when unknown).
// Called from several threads at once.
using TGameLookup = std::function<QStringList(int64_t size, uint32_t crc)>;

// Where the work is: phase ("walk", "read", "compare", "write"), done of total.
using TOrganizeProgress = std::function<void(const char* phase, int64_t done, int64_t total)>;

struct TOrganizePlan {
  QString output;  // absolute
  std::vector<TOrganizeItem> items;
  QStringList warnings;  // inputs that gave nothing, archives that could not be read
  QStringList leftovers;  // unfinished copies of a stopped run found in the output (removed by the execution)
  int64_t Count(TOrganizeAction action) const;
};

// Makes the plan for the input paths (folders are walked with their sub-folders,
// archives give their entries of Spectrum types; a path may also be a single file or
// ARCHIVE/ENTRY). False with why when an input does not exist, the output lies inside
// an input or an input inside the output, or the plan was stopped.
bool PlanOrganize(const QStringList& inputs, const TOrganizeRule& rule, const TOrganizeOptions& options,
                  const TGameLookup& lookup, TOrganizePlan& plan, QString* why,
                  const std::atomic<bool>* stop = nullptr, const TOrganizeProgress& progress = {});

// Writes the plan's Write items (and, moving, removes the sources whose bytes are in
// the output: written, present or duplicates). Every step that will put a file in the
// output is logged to undoLog first when one is given (one JSON object per line,
// flushed). Items that fail say why (error); the others are marked done. False when any
// failed or the run was stopped.
bool ExecuteOrganize(TOrganizePlan& plan, const TOrganizeOptions& options, const QString& undoLog,
                     const std::atomic<bool>* stop = nullptr, const TOrganizeProgress& progress = {});

// Undoes the run logged in undoLog, the last step first: copies and links are removed
// from the output (when they still hold the bytes logged), moved files put back where
// they came from. Folders of the output left empty are removed. undone counts the
// steps undone; messages say what could not be. A log undone completely is renamed to
// LOG.undone (LOG.undone (2)... beside one already there). False when any step could
// not be undone or the log cannot be read or put aside.
bool UndoOrganize(const QString& undoLog, int* undone, QStringList* messages);

// The name a stopped run's unfinished copies carry in the output: they are removed by
// the next run.
bool IsOrganizePartFile(const QString& name);

}  // namespace kv
