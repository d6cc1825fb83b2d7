// The commands of the tool windows: scan, rename (and its undo) and export.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "browser/Explorer.h"
#include "browser/FileList.h"
#include "browser/Options.h"
#include "cli/CommandSupport.h"
#include "cli/Json.h"
#include "formats/GameIdentifier.h"
#include "formats/archive/ArchivePath.h"
#include "formats/archive/ArchiveReader.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"
#include "tools/Renamer.h"
#include "platform/FileOperations.h"
#include "tools/RenamingRule.h"
#include "tools/ScanIdentify.h"
#include "tools/ScanList.h"
#include "tools/TabExport.h"

namespace kv::cli {

// --- scan and rename: the scan and renamer windows on the command line

namespace {

const char* const kScanUsage =
    "Usage: kestrelview-cli scan [--db FILE] [--recursive] [--archives] [--json] PATH...\n"
    "\n"
    "Lists the Spectrum files of each PATH (a folder, a file, or ARCHIVE/ENTRY) and\n"
    "identifies them in the knowledge database by size and CRC32, as the scan window\n"
    "does: path, size, CRC32, state and the game's fields. Every file type that\n"
    "'kestrelview-cli types' shows as a Spectrum file is listed. The state is\n"
    "'identified', 'not identified', or 'not checked' for a file that cannot be read or\n"
    "is larger than 512000 bytes. Files found are marked found in the database, with\n"
    "the place they were found at, unless the database can only be opened\n"
    "write-protected. Paths are shown absolute.\n"
    "\n"
    "  --db FILE    the database file (default as for 'db create')\n"
    "  --recursive  also the files of sub-folders\n"
    "  --archives   also the entries of archives (zip, tar, 7z, rar...) of Spectrum file\n"
    "               types\n"
    "  --json       print JSON (UTF-8) instead of text: [{\"path\", \"archive\", \"entry\",\n"
    "               \"size\", \"crc\", \"state\", \"game\"}...]\n"
    "\n"
    "Exit status: 0 when the scan ran (also when files were not checked), 1 when a PATH\n"
    "does not exist or the database cannot be opened, 2 on usage errors.\n";

const char* const kRenameUsage =
    "Usage: kestrelview-cli rename [--db FILE] --rule FILE [--dry-run] [--recursive] [--archives]\n"
    "                              [--json] --undo-log LOG PATH...\n"
    "       kestrelview-cli rename [--db FILE] [--json] --undo LOG\n"
    "\n"
    "Renames the Spectrum files of each PATH (a folder, a file, or ARCHIVE/ENTRY) by a\n"
    "renaming rule, as the renamer window does. A rule of free text alone gives every\n"
    "file the same name; any other rule names only the files identified in the\n"
    "knowledge database by size and CRC32. Nothing is overwritten: a name that is taken\n"
    "(also in another letter case) gets \" (2)\", \" (3)\"... before its extension.\n"
    "Entries are renamed inside zip and tar archives. Prints \"OLD -> NEW\" for each\n"
    "file renamed and \"OLD: not renamed: WHY\" for the others.\n"
    "\n"
    "The rule FILE holds the renamer's rule text: the line\n"
    "\"Field<TAB>Prefix<TAB>Value<TAB>Suffix\", then one line per row: the field\n"
    "(\"<Free Text>\", \"[File Name]\", \"[Game Name]\", \"[Publisher]\", \"[Year]\"...), the\n"
    "prefix, the value (of free text) and the suffix, separated by tabs. Lines may end\n"
    "with CR, LF or CR LF.\n"
    "\n"
    "  --rule FILE     the renaming rule\n"
    "  --undo-log LOG  write every rename to LOG (appended to when it exists), one JSON\n"
    "                  object per line; needed unless --dry-run\n"
    "  --dry-run       print the names the rule gives and change nothing (the database\n"
    "                  is opened write-protected)\n"
    "  --undo LOG      rename the files of LOG back, the last first. A LOG undone\n"
    "                  completely is renamed to LOG.undone, so that it is never undone\n"
    "                  twice; one undone in part keeps the renames still to undo\n"
    "  --recursive, --archives  as for 'scan'\n"
    "  --db FILE       the database file (default as for 'db create'); a rule that uses\n"
    "                  no game field goes on without it\n"
    "  --json          print JSON (UTF-8) instead of text: [{\"from\", \"to\", \"renamed\",\n"
    "                  \"reason\"}...]\n"
    "\n"
    "Exit status: 0 when every file given a new name was renamed (or every rename of LOG\n"
    "undone), 1 when any was not, a PATH does not exist or the rule, the log or the\n"
    "database cannot be used, 2 on usage errors.\n";

int ScanMode(const Arguments& a) { return (a.archives ? afArchives : 0) | (a.recursive ? afSubFolders : 0); }

QString AbsolutePath(const QFileInfo& info) { return QDir::cleanPath(info.absoluteFilePath()); }

// A path as the lists show it: a plain file's path, or archive + "/" + entry path.
QString Shown(const QString& archive, const QString& path) {
  return archive.isEmpty() ? path : archive + QLatin1Char('/') + path;
}

}  // namespace

// Adds the lines of the paths given: the files of a folder (walked), a file, or one
// entry of an archive (ARCHIVE/ENTRY). Paths are made absolute, so that the database
// remembers where files were found and an undo log works from any folder. Says on err
// what names nothing (the result is then false) and what gives no line.
bool CollectLines(const std::vector<std::string>& paths, int mode, TScanList& list, std::ostream& err) {
  const QString types = SpectrumExtensions();
  bool allFound = true;
  for (const std::string& path : paths) {
    const QFileInfo info(QString::fromStdString(path));
    if (info.isDir()) {
      for (const TFoundFile& file : WalkFolder(AbsolutePath(info), (mode & afSubFolders) != 0))
        for (TScanEntry& line : EntriesOfFile(file, mode, types)) list.Add(std::move(line));
      continue;
    }
    if (info.isFile()) {
      std::vector<TScanEntry> lines = EntriesOfFile({AbsolutePath(info), info.size()}, mode, types);
      if (lines.empty() && IsArchiveExtension(path) && !(mode & afArchives))
        err << "kestrelview-cli: " << path << " is an archive; --archives takes its entries\n";
      else if (lines.empty() && !IsArchiveExtension(path))
        err << "kestrelview-cli: " << path << " is not of a Spectrum file type; left out\n";
      for (TScanEntry& line : lines) list.Add(std::move(line));
      continue;
    }
    std::string archive, entryName;
    if (!SplitArchivePath(path, archive, entryName)) {
      err << "kestrelview-cli: " << path << ": no such file or folder\n";
      allFound = false;
      continue;
    }
    const TArchiveListing listing =
        ListArchive(archive, [&](const std::string& name) { return name == entryName; });
    const auto found = std::find_if(listing.entries.begin(), listing.entries.end(),
                                    [](const TArchiveEntry& e) { return !e.directory && !e.link; });
    if (found == listing.entries.end()) {
      err << "kestrelview-cli: " << path << ": "
          << (listing.code == acOk ? "no such entry in " + archive
                                   : listing.error.empty() ? "cannot be read as an archive" : listing.error)
          << "\n";
      allFound = false;
      continue;
    }
    TScanEntry line;
    line.archive = AbsolutePath(QFileInfo(QString::fromStdString(archive)));
    line.path = QString::fromStdString(found->name);
    if (found->size >= 0) line.size = QString::number(found->size);
    if (found->hasCrc) line.crc = QString::fromStdString(Crc32Text(found->crc));
    list.Add(std::move(line));
  }
  return allFound;
}

namespace {

// Opens the database as the scan window does: writable, so that the files found are
// marked found and their place remembered, else (or when it must not change)
// write-protected. False with why when neither works.
bool OpenForScan(TKnowledgeBase& knowledge, const QString& path, bool mayWrite, std::string& why) {
  QString error;
  if ((mayWrite && knowledge.Open(path, false, &error)) || knowledge.Open(path, true, &error)) return true;
  why = "cannot open the knowledge database " + Utf8Of(path) + ": " + Utf8Of(error);
  if (InspectDatabaseFile(path) == TDatabaseFileState::Missing)
    why += "\nkestrelview-cli: 'kestrelview-cli db create --db FILE' makes one";
  return false;
}

// Scans the lines as the scan and renamer windows do: identified on the scan workers,
// the answers applied in list order. rule is null in scan mode.
void ScanLines(IGameIdentifier& identifier, TScanList& list, const TRenamingRule* rule) {
  const TScanIdentifyOptions options;
  std::vector<TIdentifyResult> results(static_cast<size_t>(list.Count()));
  {
    TParallelRun run(list.Count(), ScanWorkerCount(), [&](int i) {
      const TScanEntry& line = list.Entry(i);
      if (ScanNeedsIdentify(line, rule)) results[static_cast<size_t>(i)] = IdentifyScanEntry(identifier, options, line);
    });
    run.Wait();
  }
  for (int i = 0; i < list.Count(); ++i) {
    TScanEntry& line = list.Entry(i);
    ApplyScan(line, rule, ScanNeedsIdentify(line, rule) ? &results[static_cast<size_t>(i)] : nullptr);
  }
}

// The game fields of a line (tabs), without the mark of the values that the file's
// own archive information gave.
QStringList GameFieldsOf(const QString& gameInfo) {
  QStringList fields = gameInfo.split(QLatin1Char('\t'));
  for (QString& field : fields)
    if (field.endsWith(kArchiveInfoMark)) field.chop(1);
  while (fields.size() < kGameFieldCount) fields.append(QString());
  return fields;
}

const char* StateText(int state) {
  switch (state) {
    case ssIdentified: return "identified";
    case ssNotIdentified: return "not identified";
    default: return "not checked";
  }
}

}  // namespace

int CmdScan(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kScanUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kScanUsage);
  if (a.missingValue) return UsageError(err, a.missingValueOf + " needs a value", kScanUsage);
  if (a.raw || a.allLines || a.native || a.output || a.size || a.picture || a.rule || a.dryRun || a.undoLog || a.undo)
    return UsageError(err, "scan takes only --db, --recursive, --archives and --json", kScanUsage);
  if (a.positional.empty()) return UsageError(err, "scan needs at least one PATH", kScanUsage);

  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  std::string why;
  if (!OpenForScan(knowledge, DatabasePath(a), true, why)) {
    err << "kestrelview-cli: " << why << "\n";
    return kExitFailed;
  }
  if (knowledge.WriteProtected())
    err << "kestrelview-cli: the knowledge database is write-protected here; the files found are not marked\n";

  TScanList list;
  const bool allFound = CollectLines(a.positional, ScanMode(a), list, err);
  ScanLines(knowledge, list, nullptr);
  // The lines below are what was read; the found marks that could not be saved are said
  // on stderr and end the run with a failure.
  const bool marksSaved = WritesSaved(knowledge, err);

  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const TScanEntry& line : list.Entries()) {
    const QStringList game = GameFieldsOf(line.gameInfo);
    if (a.json) {
      w.BeginObject();
      w.Key("path"); w.String(Utf8Of(line.Text()));
      w.Key("archive"); w.OptionalString(Utf8Of(line.archive));
      w.Key("entry"); w.OptionalString(line.IsArchiveEntry() ? Utf8Of(line.path) : std::string());
      bool sized = false;
      const qlonglong size = line.size.toLongLong(&sized);
      w.Key("size"); w.OptionalNumber(sized ? std::optional<int64_t>(size) : std::nullopt);
      w.Key("crc"); w.OptionalString(Utf8Of(line.crc));
      w.Key("state"); w.String(StateText(line.state));
      w.Key("game");
      if (line.gameInfo.isEmpty()) w.Null();
      else WriteGameJson(w, game);
      w.EndObject();
      continue;
    }
    out << "File: " << Utf8Of(line.Text()) << "\n";
    out << "Size: " << Utf8Of(line.size) << " bytes";
    if (!line.crc.isEmpty()) out << ", CRC32 " << Utf8Of(line.crc);
    out << "\nState: " << StateText(line.state) << "\n";
    WriteGameText(out, game);
    out << "\n";
  }
  if (a.json) w.EndArray();
  return allFound && marksSaved ? kExitOk : kExitFailed;
}

namespace {

// Reads a rule file. The renamer keeps rules with lines ended by CR; files saved by an
// editor with LF or CR LF line ends (and a UTF-8 byte order mark) are read alike. Rows
// of unknown fields are left out with a warning on err. False with why when the text
// is no rule or has no row to name files by.
bool LoadRuleFile(const std::string& path, TRenamingRule& rule, std::string& why, std::ostream& err) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    why = Utf8Of(file.errorString());
    return false;
  }
  QString text = QString::fromUtf8(file.readAll());
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
  text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  while (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  rule.Load(text);
  const QStringList lines = text.split(QLatin1Char('\r'));
  if (lines.first() != QLatin1String(TRenamingRule::kHeader)) {
    why = "its first line is not \"Field<TAB>Prefix<TAB>Value<TAB>Suffix\"";
    return false;
  }
  bool anyField = false;
  for (size_t i = 0; i < rule.Rows.size(); ++i) {
    const QString line = lines.value(static_cast<qsizetype>(i) + 1);
    if (rule.Rows[i].field > 0) anyField = true;
    else if (!line.trimmed().isEmpty())
      err << "kestrelview-cli: " << path << ", line " << i + 2 << ": unknown field \""
          << Utf8Of(line.section(QLatin1Char('\t'), 0, 0)) << "\"; the row is left out\n";
  }
  if (!anyField) why = "it has no row with a field";
  return anyField;
}

// Why a line of the renamer got no new name.
std::string UnnamedReason(const TScanEntry& line, const TRenamingRule& rule, bool haveDatabase) {
  if (rule.IsFixedText() || line.state == ssNoName) return "the rule gives no name";
  if (line.state == ssNotIdentified)
    return haveDatabase ? "not identified" : "not identified (no knowledge database)";
  return "not checked: cannot be read, or larger than " + std::to_string(TScanIdentifyOptions().maximumFileSize) +
         " bytes";
}

// One line of the output of rename: "FROM -> TO", or "FROM: not renamed: WHY".
class RenameReport {
 public:
  RenameReport(std::ostream& out, bool json, const char* notDone) : out_(out), json_(json), notDone_(notDone), w_(out) {
    if (json_) w_.BeginArray();
  }
  ~RenameReport() {
    if (json_) w_.EndArray();
  }
  // to empty: no new name. why empty: renamed (or, in a dry run, to be renamed); with
  // renamed, what came in the way of the name wanted.
  void Line(const QString& from, const QString& to, bool renamed, const std::string& why) {
    if (json_) {
      w_.BeginObject();
      w_.Key("from"); w_.String(Utf8Of(from));
      w_.Key("to"); w_.OptionalString(Utf8Of(to));
      w_.Key("renamed"); w_.Bool(renamed);
      w_.Key("reason"); w_.OptionalString(why);
      w_.EndObject();
    } else if (renamed || why.empty()) {
      out_ << Utf8Of(from) << " -> " << Utf8Of(to) << (why.empty() ? std::string() : " (" + why + ")") << "\n";
    } else {
      out_ << Utf8Of(from) << ": " << notDone_ << ": " << why << "\n";
    }
  }

 private:
  std::ostream& out_;
  bool json_;
  const char* notDone_;
  JsonWriter w_;
};

// Writes records as the new LOG, replacing the old one in one step. False when it
// cannot be written (the old LOG then stays).
bool RewriteRenameLog(const QString& log, const std::vector<TRenameRecord>& records) {
  const QString part = log + QStringLiteral(".part");
  QFile::remove(part);
  for (const TRenameRecord& record : records)
    if (!AppendRenameRecord(part, record)) {
      QFile::remove(part);
      return false;
    }
  if (records.empty()) {
    QFile empty(part);
    if (!empty.open(QIODevice::WriteOnly)) return false;
  }
  if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(log).constData()) != 0) {
    QFile::remove(part);
    return false;
  }
  return true;
}

// "rename --undo LOG": the renames of LOG taken back, the last first.
int UndoRenames(const Arguments& a, std::ostream& out, std::ostream& err) {
  const QString log = QString::fromStdString(*a.undo);
  std::vector<TRenameRecord> records;
  int skipped = 0;
  if (!ReadRenameLog(log, records, &skipped)) {
    err << "kestrelview-cli: cannot read the undo log " << *a.undo;
    if (QFileInfo::exists(log + QStringLiteral(".undone"))) err << " (it was undone already: " << *a.undo << ".undone)";
    err << "\n";
    return kExitFailed;
  }
  if (skipped > 0) err << "kestrelview-cli: " << skipped << " line(s) of " << *a.undo << " record no rename; left out\n";

  // The database is told the files' places again when it can be written; the undo
  // needs none.
  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  const bool haveDatabase = knowledge.Open(DatabasePath(a), false);

  TRenamer renamer;
  std::vector<TRenameRecord> left;  // what is still to undo, the last first
  {
    RenameReport report(out, a.json, "not restored");
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      const TRenameRecord& record = *it;
      TScanEntry line;
      line.archive = record.archive;
      line.path = record.to;
      line.destination = record.from;
      line.state = ssRenamed;
      const TRenameOutcome outcome = renamer.Rename(line, false);
      if (outcome.state == ssRenameFailed) {
        err << "kestrelview-cli: cannot rename " << Utf8Of(line.Text()) << " back: " << Utf8Of(outcome.why) << "\n";
        report.Line(line.Text(), QString(), false, Utf8Of(outcome.why));
        left.push_back(record);
        continue;
      }
      if (!outcome.renamed) {  // it had kept its name
        report.Line(line.Text(), line.Text(), false, std::string());
        continue;
      }
      if (haveDatabase && !record.crc.isEmpty())
        knowledge.UpdateFoundLocation(record.crc, record.size, record.archive, outcome.to, outcome.from);
      // Entry names are compared with "/" as their only delimiter, as the renamer does.
      const QString wanted =
          record.archive.isEmpty() ? record.from : QString(record.from).replace(QLatin1Char('\\'), QLatin1Char('/'));
      if (outcome.to != wanted) {
        // The old name was taken meanwhile: the file got a free one and stays to undo.
        err << "kestrelview-cli: " << Utf8Of(Shown(record.archive, record.from)) << " is taken; "
            << Utf8Of(line.Text()) << " became " << Utf8Of(Shown(record.archive, outcome.to)) << "\n";
        report.Line(line.Text(), Shown(record.archive, outcome.to), true, "the old name is taken");
        TRenameRecord rest = record;
        rest.to = outcome.to;
        left.push_back(rest);
        continue;
      }
      report.Line(line.Text(), Shown(record.archive, outcome.to), true, std::string());
    }
  }
  const bool followed = !haveDatabase || WritesSaved(knowledge, err);

  if (!left.empty()) {
    std::reverse(left.begin(), left.end());
    if (RewriteRenameLog(log, left))
      err << "kestrelview-cli: " << *a.undo << " keeps the " << left.size() << " rename(s) not undone\n";
    else
      err << "kestrelview-cli: cannot rewrite " << *a.undo << "; it still lists the renames undone too\n";
    return kExitFailed;
  }
  // Undone completely: the log is put aside so that it is never undone twice.
  const QString undone = FirstFreeName(log + QStringLiteral(".undone"), PathTaken);
  QString why;
  if (!RenameNoReplace(log, undone, &why)) {
    err << "kestrelview-cli: every rename was undone, but " << *a.undo << " cannot be renamed to " << Utf8Of(undone)
        << ": " << Utf8Of(why) << "; do not undo it again\n";
    return kExitFailed;
  }
  return followed ? kExitOk : kExitFailed;
}

}  // namespace

int CmdRename(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kRenameUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kRenameUsage);
  if (a.missingValue) return UsageError(err, a.missingValueOf + " needs a value", kRenameUsage);
  if (a.raw || a.allLines || a.native || a.output || a.size || a.picture)
    return UsageError(err, "rename takes no such option", kRenameUsage);
  if (a.undo) {
    if (a.rule || a.dryRun || a.undoLog || a.recursive || a.archives || !a.positional.empty())
      return UsageError(err, "rename --undo takes only --db and --json", kRenameUsage);
    return UndoRenames(a, out, err);
  }
  if (!a.rule) return UsageError(err, "rename needs --rule FILE (or --undo LOG)", kRenameUsage);
  if (a.positional.empty()) return UsageError(err, "rename needs at least one PATH", kRenameUsage);
  if (!a.dryRun && !a.undoLog)
    return UsageError(err, "rename needs --undo-log LOG to record what it renames (or --dry-run)", kRenameUsage);

  TRenamingRule rule;
  std::string why;
  if (!LoadRuleFile(*a.rule, rule, why, err)) {
    err << "kestrelview-cli: cannot use the rule " << *a.rule << ": " << why << "\n";
    return kExitFailed;
  }
  // The log is checked before anything is renamed; it is made by the first rename.
  const QString log = a.undoLog ? QString::fromStdString(*a.undoLog) : QString();
  if (!a.dryRun && !UndoLogWritable(log)) {
    err << "kestrelview-cli: cannot write the undo log " << *a.undoLog << "\n";
    return kExitFailed;
  }

  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  TUnknownGames noDatabase;
  IGameIdentifier* identifier = &knowledge;
  // A dry run changes nothing, the database included.
  if (!OpenForScan(knowledge, DatabasePath(a), !a.dryRun, why)) {
    if (rule.UsesGameInfo()) {
      err << "kestrelview-cli: " << why << "\n";
      return kExitFailed;
    }
    // A rule of free text names files without identification; the database would only
    // be told the new places.
    if (!rule.IsFixedText())
      err << "kestrelview-cli: " << why << "\nkestrelview-cli: going on without it: this rule names only "
          << "identified files\n";
    identifier = &noDatabase;
  }

  TScanList list;
  if (!CollectLines(a.positional, ScanMode(a), list, err)) {
    knowledge.Flush();
    err << "kestrelview-cli: nothing was renamed\n";
    return kExitFailed;
  }
  ScanLines(*identifier, list, &rule);
  const bool tellDatabase = knowledge.IsOpen() && !knowledge.WriteProtected();

  TRenamer renamer;
  bool allRenamed = true;
  {
    RenameReport report(out, a.json, "not renamed");
    for (const TScanEntry& line : list.Entries()) {
      if (line.state != ssNameReady && line.state != ssFixedNameReady) {
        report.Line(line.Text(), QString(), false, UnnamedReason(line, rule, identifier == &knowledge));
        continue;
      }
      if (a.dryRun) {
        report.Line(line.Text(), line.DestinationText(), false, std::string());
        continue;
      }
      const TRenameOutcome outcome = renamer.Rename(line, true);
      if (outcome.state == ssRenameFailed) {
        allRenamed = false;
        err << "kestrelview-cli: cannot rename " << Utf8Of(line.Text()) << ": " << Utf8Of(outcome.why) << "\n";
        report.Line(line.Text(), line.DestinationText(), false, "rename failed: " + Utf8Of(outcome.why));
        continue;
      }
      if (!outcome.renamed) {
        report.Line(line.Text(), line.Text(), false, "it has that name already");
        continue;
      }
      const QString shownTo = Shown(line.archive, outcome.to);
      if (!AppendRenameRecord(log, {line.archive, outcome.from, outcome.to, line.crc, line.size})) {
        // A rename that cannot be undone is taken back at once, and nothing more is done.
        TScanEntry back = line;
        back.path = outcome.path;
        back.destination = outcome.destination;
        back.state = outcome.state;
        const TRenameOutcome undone = renamer.Rename(back, false);
        err << "kestrelview-cli: cannot write the undo log " << *a.undoLog << "; "
            << (undone.renamed && undone.to == outcome.from ? Utf8Of(line.Text()) + " keeps its name"
                                                            : Utf8Of(line.Text()) + " is now " + Utf8Of(shownTo))
            << "; nothing more is renamed\n";
        report.Line(line.Text(), shownTo, false, "the undo log cannot be written");
        allRenamed = false;
        break;
      }
      if (tellDatabase && !line.crc.isEmpty())
        knowledge.UpdateFoundLocation(line.crc, line.size, line.archive, outcome.to, outcome.from);
      report.Line(line.Text(), shownTo, true, std::string());
    }
  }
  // The files are renamed; where the database could not follow them, it is said.
  const bool followed = WritesSaved(knowledge, err);
  return allRenamed && followed ? kExitOk : kExitFailed;
}

// --- export: the window's tab-separated export of the file list

namespace {

const char* const kExportUsage =
    "Usage: kestrelview-cli export [--db FILE] [--recursive] PATH... -o OUT\n"
    "\n"
    "Writes the tab-separated text file that the main window's export writes, for the\n"
    "folders given: each folder is listed as the file list lists it (its files of the\n"
    "supported types and its archives, with the list's columns), every row is examined\n"
    "and identified in the knowledge database as the window's game scan does (a file by\n"
    "its size and CRC32, an archive by its first entry), and each file and archive gets\n"
    "one line. The export takes the window's choices \"Perform a game scan\", \"Include\n"
    "all displayed files\", \"Include files without detected game info\" and \"Include\n"
    "compressed files\": every file and archive is written, identified or not, and no\n"
    "folder or system object. Files of every type that 'kestrelview-cli types' shows as\n"
    "a Spectrum file are identified, up to 512000 bytes.\n"
    "\n"
    "OUT holds one header line (\"Directory\", \"Found?\", then the column captions), then\n"
    "the lines of every folder; the Directory field is the folder's path with a\n"
    "trailing \"/\", Found? is \"Yes\", \"No\", or empty for a row that was not checked.\n"
    "The file is Windows-1252 text with lines ended by CR LF and fields separated by\n"
    "tabs; a character that code page lacks is written as \"?\" (the count is reported).\n"
    "The database is opened write-protected and never changed.\n"
    "\n"
    "  -o OUT       the file to write (replaced when it exists)\n"
    "  --db FILE    the database file (default as for 'db create')\n"
    "  --recursive  also the sub-folders, each after its parent, with its own Directory\n"
    "\n"
    "Exit status: 0 when OUT was written, 1 when a PATH is not a folder that can be\n"
    "read, the database cannot be opened, no line could be exported (OUT is then not\n"
    "written) or OUT cannot be written, 2 on usage errors.\n";

// Lists a folder into the list and explores every row; appends the folder's entry
// lines (and, the first time, the header) to lines. The sub-folders listed go to
// subFolders. False when the folder cannot be read.
bool ExportFolder(const QString& folder, TFileList& list, TExplorer& explorer, const TExportSettings& settings,
                  QStringList& lines, QStringList& subFolders) {
  list.CurrentArchive.clear();
  list.CurrentPlace = TShellPlace::Folder(folder);
  if (!list.ListCurrentFolder()) return false;
  explorer.ScanAllItems();
  explorer.WaitForWork();
  TExportResult result = BuildExport(list, settings, TExportRequest());
  if (!lines.isEmpty()) result.Lines.removeFirst();
  lines += result.Lines;
  for (int row = 0; row < list.RowCount(); ++row)
    if (list.Kind(row) == ik_folder) subFolders.append(QString::fromUtf8(list.Item(row).IdList));
  return true;
}

}  // namespace

int CmdExport(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kExportUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kExportUsage);
  if (a.missingValue) return UsageError(err, a.missingValueOf + " needs a value", kExportUsage);
  if (a.json || a.raw || a.allLines || a.native || a.size || a.picture || a.archives || a.dryRun || a.rule ||
      a.undoLog || a.undo)
    return UsageError(err, "export takes only --db, --recursive and -o", kExportUsage);
  if (!a.output) return UsageError(err, "export needs -o OUT", kExportUsage);
  if (a.positional.empty()) return UsageError(err, "export needs at least one PATH", kExportUsage);

  QtApplicationScope qt;
  const QString databasePath = DatabasePath(a);
  TKnowledgeBase knowledge;
  QString error;
  if (!knowledge.Open(databasePath, true, &error)) {
    err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(databasePath) << ": " << Utf8Of(error)
        << "\n";
    if (InspectDatabaseFile(databasePath) == TDatabaseFileState::Missing)
      err << "kestrelview-cli: 'kestrelview-cli db create --db FILE' makes one\n";
    return kExitFailed;
  }

  // The window's export with the game scan, all displayed files, files without game
  // info and compressed files.
  TExportSettings settings;
  settings.ExportScanAllFiles = true;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingSystemFolders = false;
  settings.ExportIncludingFolders = false;
  settings.ExportIncludingCompressed = true;

  // The list as the window has it at first: the filter of all supported files. Every
  // Spectrum file type is identified, as the scan does.
  TFileList list;
  const QStringList filterParts = QString::fromStdString(BuildFileFilter({}, ftAllSupported | ftSpectrumFile))
                                      .split(QLatin1Char('|'));
  list.FilterText = filterParts.size() > 1 ? filterParts[1] : QStringLiteral("*.*");
  TBrowserOptions options;
  options.SupportedFileTypes = SpectrumExtensions();
  TExplorer explorer(list, options);
  explorer.SetIdentifier(&knowledge);
  explorer.AutomaticGameDetection = true;

  bool allRead = true;
  QStringList lines;
  QSet<QString> visited;  // folders by their real path: a link back up is not followed
  for (const std::string& path : a.positional) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isDir()) {
      err << "kestrelview-cli: " << path << (info.exists() ? ": not a folder" : ": no such folder") << "\n";
      allRead = false;
      continue;
    }
    // Depth first: a folder's lines, then each of its sub-folders in list order.
    QStringList pending{AbsolutePath(info)};
    while (!pending.isEmpty()) {
      const QString folder = pending.takeFirst();
      const QString real = QFileInfo(folder).canonicalFilePath();
      if (visited.contains(real)) continue;
      visited.insert(real);
      QStringList subFolders;
      if (!ExportFolder(folder, list, explorer, settings, lines, subFolders)) {
        err << "kestrelview-cli: cannot read the folder " << Utf8Of(folder) << "\n";
        allRead = false;
        continue;
      }
      if (a.recursive) pending = subFolders + pending;
    }
  }

  const QString output = ResolveExportPath(QString::fromStdString(*a.output), QDir::currentPath());
  const int entries = static_cast<int>(lines.size()) - 1;
  if (entries < 1) {
    err << "kestrelview-cli: " << kNoFilesToExport << "\n";
    return kExitFailed;
  }
  int replaced = 0;
  if (!WriteExportFile(output, lines, &replaced, &error)) {
    err << "kestrelview-cli: " << Utf8Of(QString::fromLatin1(kErrorWritingFile).arg(output)) << " (" << Utf8Of(error)
        << ")\n";
    return kExitFailed;
  }
  if (replaced > 0) err << "kestrelview-cli: " << Utf8Of(QString::fromLatin1(kCharactersReplaced).arg(replaced)) << "\n";
  out << entries << (entries == 1 ? " entry" : " entries") << " written to " << Utf8Of(output) << "\n";
  return allRead ? kExitOk : kExitFailed;
}

}  // namespace kv::cli
