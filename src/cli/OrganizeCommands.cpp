// "organize": a collection sorted into a new tree by a rule.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "cli/CommandSupport.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "tools/Organize.h"

namespace kv::cli {
namespace {

// The help text, printed alone for --help and after the message of each usage error below.
const char* const kOrganizeUsage =
    "Usage: kestrelview-cli organize [--db FILE] --rule FILE --output DIR [--copy|--move|--link]\n"
    "                                [--prefer EXT,...] [--all-formats] [--max-per-folder N]\n"
    "                                [--skip-flags FLAG,...] [--dry-run] [--undo-log LOG] [--json]\n"
    "                                PATH...\n"
    "       kestrelview-cli organize [--json] --undo LOG\n"
    "\n"
    "Sorts the Spectrum files of each PATH (folders with their sub-folders, archives,\n"
    "single files, ARCHIVE/ENTRY) into a new tree under DIR, one copy of each. Where a\n"
    "file goes the rule says, from the game the knowledge database knows it as (by size\n"
    "and CRC32), else from its name when that follows the TOSEC convention\n"
    "(\"Title (Year)(Publisher)(Language)[flags]\"); files neither knows go under\n"
    "Unknown/ with their path below the PATH they were found in. An archive's entry is\n"
    "written as a plain file. Byte-identical files are written once (the others are\n"
    "reported as duplicates); nothing is ever overwritten: a taken name gets \" (2)\",\n"
    "\" (3)\"... A run that is stopped or killed leaves every source in place or its copy\n"
    "whole in DIR; running the same command again finishes the job without writing\n"
    "anything twice. The database is never changed.\n"
    "\n"
    "The rule FILE holds a renaming rule (the renamer's rule text, see 'rename --help')\n"
    "or one line such as \"[Letter]/[Game Name] ([Year])([Publisher])\": \"/\" makes\n"
    "folders, [Letter] is the game name's first letter (\"0-9\" for anything else), and a\n"
    "field in brackets of its own, \"([Year])\", leaves them out when it is empty. The\n"
    "fields: [File Name], [Source], [Game Name], [Publisher], [Re-Release Game Name],\n"
    "[Re-Release Publisher], [Genre], [Year], [Loader], [Model], [Author(s)], [Joysticks],\n"
    "[Language], [Letter].\n"
    "\n"
    "  --rule FILE          the rule\n"
    "  --output DIR         where the tree is made (made when missing; it may hold a\n"
    "                       tree of an earlier run); not inside a PATH, nor a PATH in it\n"
    "  --copy               copy the files (the default)\n"
    "  --move               move plain files: a source is removed only once its copy is\n"
    "                       written, flushed and read back equal (or renamed into place on\n"
    "                       the same file system); copies of a written file go too.\n"
    "                       Archives are never changed: their entries are copied\n"
    "  --link               hard links instead of copies (reflinks across file systems\n"
    "                       that share data, else copies); entries are copied\n"
    "  --prefer EXT,...     of the formats of one game (same name, publisher and year)\n"
    "                       keep only the first of this list found; formats not listed\n"
    "                       come after the listed ones\n"
    "  --all-formats        keep every format (--prefer is then ignored)\n"
    "  --max-per-folder N   split a folder with more than N files into folders of ranges\n"
    "                       named after the first and last names they hold (\"Sab-Tuj\")\n"
    "  --skip-flags F,...   leave out files whose TOSEC name carries one of these flags\n"
    "                       (cr cracked, h hacked, t trained, m modified, a alternate...)\n"
    "  --dry-run            print the plan and change nothing\n"
    "  --undo-log LOG       write every step to LOG (appended to), one JSON object per line\n"
    "  --undo LOG           undo the run of LOG: copies and links removed from the output,\n"
    "                       moved files put back, empty folders of the output removed; a\n"
    "                       LOG undone completely is renamed to LOG.undone\n"
    "  --db FILE            the database file (default as for 'db create'); without one\n"
    "                       only TOSEC names and Unknown/ place the files\n"
    "  --json               print JSON (UTF-8): {\"output\", \"counts\", \"files\": [{\"from\",\n"
    "                       \"action\", \"to\", \"sameAs\", \"reason\"}...]}\n"
    "\n"
    "On a terminal a progress line goes to standard error (not with --json).\n"
    "\n"
    "Exit status: 0 when every file to write was written (or every step of LOG undone),\n"
    "1 when any was not, a PATH does not exist or the rule, the database or the output\n"
    "cannot be used, 2 on usage errors.\n";

// Gives the name of each action as used for the JSON "counts" keys and each file's "action" field;
// the text output does not use it.
const char* ActionName(TOrganizeAction action) {
  switch (action) {
    case TOrganizeAction::Write: return "write";
    case TOrganizeAction::Present: return "present";
    case TOrganizeAction::Duplicate: return "duplicate";
    case TOrganizeAction::NotPreferred: return "other-format";
    case TOrganizeAction::Skipped: return "skipped";
    case TOrganizeAction::Failed: return "failed";
  }
  // Reached only for a value outside the enumeration, which then gets an empty name.
  return "";
}

// Turns a comma-separated option into lower-case items, trimming spaces and stripping one leading
// dot and one pair of brackets; an absent option gives an empty list. Example: " .TZX, [Cr],, "
// splits (empty parts skipped) into " .TZX", " [Cr]" and " ", which become "tzx", "cr" and an
// empty item that is dropped, giving ["tzx", "cr"].
QStringList ListOption(const std::optional<std::string>& value) {
  QStringList list;
  if (!value) return list;
  for (const QString& part : QString::fromStdString(*value).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    QString item = part.trimmed().toLower();
    if (item.startsWith(QLatin1Char('.'))) item.remove(0, 1);
    if (item.startsWith(QLatin1Char('['))) item.remove(0, 1);
    if (item.endsWith(QLatin1Char(']'))) item.chop(1);
    if (!item.isEmpty()) list.append(item);
  }
  return list;
}

// The progress line of a terminal.
class TProgressLine {
 public:
  // With show false every call does nothing, so callers can report progress unconditionally.
  explicit TProgressLine(bool show) : show_(show) {}
  ~TProgressLine() { Clear(); }
  // The leading "\r" returns to the start of the line, so each call overwrites the last; the phase
  // is padded to 8 columns and the trailing spaces cover digits left by a longer earlier count. A
  // total of 0 or less is treated as unknown, and only the done count is printed.
  void operator()(const char* phase, int64_t done, int64_t total) {
    if (!show_) return;
    // The lock keeps calls made at the same time from mixing their output.
    std::lock_guard lock(mutex_);
    if (total > 0) std::fprintf(stderr, "\r%-8s %lld/%lld   ", phase, static_cast<long long>(done), static_cast<long long>(total));
    else std::fprintf(stderr, "\r%-8s %lld   ", phase, static_cast<long long>(done));
    std::fflush(stderr);
    shown_ = true;
  }
  // Blanks the line with 40 spaces between carriage returns, only when something was shown; the
  // destructor calls it too, so an early return leaves no progress text behind.
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%40s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool show_;
  bool shown_ = false;
  std::mutex mutex_;
};

// Undoes the run recorded in the --undo log. The steps undone are counted even when the undo stops
// part way, and the messages go to err before the result is printed. The exit status is a failure
// unless every step was undone.
int UndoOrganizeRun(const Arguments& a, std::ostream& out, std::ostream& err) {
  int undone = 0;
  QStringList messages;
  const bool ok = UndoOrganize(QString::fromStdString(*a.undo), &undone, &messages);
  for (const QString& message : messages) err << "kestrelview-cli: " << Utf8Of(message) << "\n";
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    w.Key("undone");
    w.Number(undone);
    w.Key("complete");
    w.Bool(ok);
    w.EndObject();
    out << "\n";
  } else {
    out << undone << " step(s) undone\n";
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace

// Checks run in this order: help first, then unknown options, missing values, options of other
// commands, the undo form, and finally the options the organize form needs. All of them run before
// any file, database or output is touched.
int CmdOrganize(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kOrganizeUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kOrganizeUsage);
  if (a.missingValue) return UsageError(err, a.missingValueOf + " needs a value", kOrganizeUsage);
  // These options belong to other commands and are refused here.
  if (a.raw || a.allLines || a.native || a.size || a.picture)
    return UsageError(err, "organize takes no such option", kOrganizeUsage);
  if (a.undo) {
    // The undo form refuses every option that only the planning form uses.
    if (a.rule || a.output || a.dryRun || a.undoLog || !a.positional.empty() || !a.organizeOption.empty())
      return UsageError(err, "organize --undo takes only --json", kOrganizeUsage);
    return UndoOrganizeRun(a, out, err);
  }
  if (!a.rule) return UsageError(err, "organize needs --rule FILE (or --undo LOG)", kOrganizeUsage);
  if (!a.output) return UsageError(err, "organize needs --output DIR", kOrganizeUsage);
  if (a.positional.empty()) return UsageError(err, "organize needs at least one PATH", kOrganizeUsage);
  // Each flag counts as 0 or 1, so a sum above 1 means at least two of the three modes were asked
  // for.
  if (int(a.copy) + int(a.move) + int(a.link) > 1)
    return UsageError(err, "--copy, --move and --link exclude one another", kOrganizeUsage);
  TOrganizeOptions options;
  options.output = QString::fromStdString(*a.output);
  // After the check above at most one flag is set; with none set, the mode is Copy.
  options.mode = a.move ? TOrganizeMode::Move : a.link ? TOrganizeMode::Link : TOrganizeMode::Copy;
  options.prefer = ListOption(a.prefer);
  options.allFormats = a.allFormats;
  options.skipFlags = ListOption(a.skipFlags);
  if (a.maxPerFolder) {
    bool number = false;
    // toInt sets number to false for text such as "abc"; "0" and "-3" parse but are refused by the
    // check below, while "1" is accepted.
    options.maxPerFolder = QString::fromStdString(*a.maxPerFolder).toInt(&number);
    if (!number || options.maxPerFolder < 1)
      return UsageError(err, "--max-per-folder needs a number above 0", kOrganizeUsage);
  }

  TOrganizeRule rule;
  {
    // The file is read in its own block, so it is closed before the long planning work starts; the
    // whole text is read as UTF-8 and passed to the rule's Load, which explains any refusal in
    // why.
    QFile file(QString::fromStdString(*a.rule));
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
      err << "kestrelview-cli: cannot read the rule " << *a.rule << ": " << Utf8Of(file.errorString()) << "\n";
      return kExitFailed;
    }
    if (!rule.Load(QString::fromUtf8(file.readAll()), &why)) {
      err << "kestrelview-cli: cannot use the rule " << *a.rule << ": " << Utf8Of(why) << "\n";
      return kExitFailed;
    }
  }
  // An empty path means no undo log is written.
  const QString log = a.undoLog ? QString::fromStdString(*a.undoLog) : QString();
  // The log is checked before planning, so a run never writes files it cannot record. A dry run
  // writes nothing, so the check is skipped.
  if (!log.isEmpty() && !a.dryRun && !UndoLogWritable(log)) {
    err << "kestrelview-cli: cannot write the undo log " << *a.undoLog << "\n";
    return kExitFailed;
  }

  QtApplicationScope qt;
  // Looked up only, never marked: organizing changes nothing in the database.
  TKnowledgeBase knowledge;
  QString error;
  const QString database = DatabasePath(a);
  // The second argument opens the database write-protected.
  if (!knowledge.Open(database, true, &error)) {
    // Failing to open it is fatal when --db was given or the default file exists. Only a missing
    // default file lets the run go on, placing files by TOSEC names and Unknown/ alone.
    if (a.db || InspectDatabaseFile(database) != TDatabaseFileState::Missing) {
      err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(database) << ": " << Utf8Of(error) << "\n";
      return kExitFailed;
    }
    err << "kestrelview-cli: no knowledge database; only TOSEC names place files\n";
  }
  // Identifies a file by its size and CRC32 text alone and returns the game's tab-separated
  // fields. The result is an empty list when there is no database or the file is unknown, which
  // sends the planner on to the TOSEC name.
  const TGameLookup lookup = [&knowledge](int64_t size, uint32_t crc) -> QStringList {
    if (!knowledge.IsOpen()) return {};
    // Opened write-protected, identification marks nothing.
    const QString fields =
        knowledge.IdentifyFile(false, QString(), QString::fromStdString(Crc32Text(crc)), QString::number(size), QString());
    return fields.isEmpty() ? QStringList() : fields.split(QLatin1Char('\t'));
  };

  // The progress line is shown only when stderr is a terminal and --json is not given.
  TProgressLine line(!a.json && ::isatty(STDERR_FILENO));
  // The same callback serves both planning and execution.
  const TOrganizeProgress progress = [&line](const char* phase, int64_t done, int64_t total) { line(phase, done, total); };
  QStringList inputs;
  for (const std::string& path : a.positional) inputs.append(QString::fromStdString(path));
  TOrganizePlan plan;
  QString why;
  if (!PlanOrganize(inputs, rule, options, lookup, plan, &why, nullptr, progress)) {
    // Clearing first keeps the error from being printed on the same line as the progress text.
    line.Clear();
    err << "kestrelview-cli: " << Utf8Of(why) << "\nkestrelview-cli: nothing was organized\n";
    return kExitFailed;
  }
  bool ok = true;
  // In a dry run ok stays true, so the exit status depends only on failed items in the plan.
  if (!a.dryRun) ok = ExecuteOrganize(plan, options, log, nullptr, progress);
  line.Clear();

  // Targets are relative to the output folder; an item without one gets an empty string rather
  // than a bare folder path.
  const auto to = [&](const TOrganizeItem& item) {
    return item.target.isEmpty() ? QString() : plan.output + QLatin1Char('/') + item.target;
  };
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    w.Key("output");
    w.String(Utf8Of(plan.output));
    w.Key("dryRun");
    w.Bool(a.dryRun);
    w.Key("counts");
    w.BeginObject();
    // Every action is listed in a fixed order, including those with a count of 0.
    for (TOrganizeAction action : {TOrganizeAction::Write, TOrganizeAction::Present, TOrganizeAction::Duplicate,
                                   TOrganizeAction::NotPreferred, TOrganizeAction::Skipped, TOrganizeAction::Failed}) {
      w.Key(ActionName(action));
      w.Number(plan.Count(action));
    }
    w.EndObject();
    w.Key("files");
    w.BeginArray();
    for (const TOrganizeItem& item : plan.items) {
      w.BeginObject();
      w.Key("from");
      w.String(Utf8Of(item.SourceText()));
      w.Key("action");
      w.String(ActionName(item.action));
      w.Key("to");
      w.OptionalString(Utf8Of(to(item)));
      w.Key("sameAs");
      // sameAs is the index in plan.items of the item this one matches; a negative value means
      // none.
      w.OptionalString(item.sameAs >= 0 ? Utf8Of(plan.items[static_cast<size_t>(item.sameAs)].SourceText()) : "");
      w.Key("done");
      w.Bool(item.done);
      w.Key("sourceRemoved");
      w.Bool(item.sourceRemoved);
      w.Key("reason");
      // An error found while writing takes the place of the planner's reason.
      w.OptionalString(Utf8Of(!item.error.isEmpty() ? item.error : item.why));
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    out << "\n";
  } else {
    for (const TOrganizeItem& item : plan.items) {
      const std::string from = Utf8Of(item.SourceText());
      switch (item.action) {
        case TOrganizeAction::Write:
          // A Write item that carries an error was planned but not written.
          if (!item.error.isEmpty()) out << from << ": not written: " << Utf8Of(item.error) << "\n";
          else out << from << " -> " << Utf8Of(to(item)) << "\n";
          break;
        case TOrganizeAction::Present: out << from << ": already in the output as " << Utf8Of(to(item)) << "\n"; break;
        case TOrganizeAction::Duplicate:
          // Relies on every duplicate item having sameAs set to a valid index into plan.items.
          out << from << ": duplicate of " << Utf8Of(plan.items[static_cast<size_t>(item.sameAs)].SourceText()) << "\n";
          break;
        // Items that are other formats, skipped or failed all print the planner's reason.
        default: out << from << ": left out: " << Utf8Of(item.why) << "\n"; break;
      }
    }
  }
  // The summary goes to err in both modes, so JSON on stdout stays one parseable document;
  // "planned: " marks a dry run.
  err << "kestrelview-cli: " << (a.dryRun ? "planned: " : "") << plan.Count(TOrganizeAction::Write) << " to write, "
      << plan.Count(TOrganizeAction::Present) << " already there, " << plan.Count(TOrganizeAction::Duplicate)
      << " duplicates, " << plan.Count(TOrganizeAction::NotPreferred) << " other formats, "
      << plan.Count(TOrganizeAction::Skipped) << " left out, " << plan.Count(TOrganizeAction::Failed) << " failed\n";
  for (const QString& warning : plan.warnings) err << "kestrelview-cli: " << Utf8Of(warning) << "\n";
  // The exit status is 0 only when execution reported success and no item of the plan ended as
  // Failed.
  return ok && plan.Count(TOrganizeAction::Failed) == 0 ? kExitOk : kExitFailed;
}

}  // namespace kv::cli
