#include "cli/CommandSupport.h"

#include "formats/archive/ArchivePath.h"
#include "formats/archive/ArchiveReader.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/FileTypes.h"

namespace kv::cli {

Arguments Parse(const std::vector<std::string>& args, size_t from) {
  Arguments a;
  bool optionsEnded = false;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (optionsEnded || s.empty() || s[0] != '-' || s == "-") {
      a.positional.push_back(s);
    } else if (s == "--") {
      optionsEnded = true;
    } else if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (s == "--json") {
      a.json = true;
    } else if (s == "--raw") {
      a.raw = true;
    } else if (s == "--all-lines") {
      a.allLines = true;
    } else if (s == "--native") {
      a.native = true;
    } else if (s == "--recursive" || s == "--archives" || s == "--dry-run") {
      (s == "--recursive" ? a.recursive : s == "--archives" ? a.archives : a.dryRun) = true;
      if (a.scanOption.empty()) a.scanOption = s;
    } else if (s == "--descending" || s == "--completely") {
      (s == "--descending" ? a.descending : a.completely) = true;
      if (a.dbOption.empty()) a.dbOption = s;
    } else if (s == "--filter" || s == "--sort") {
      if (i + 1 >= args.size()) {
        a.missingValue = true;
        if (a.missingValueOf.empty()) a.missingValueOf = s;
        continue;
      }
      (s == "--filter" ? a.filter : a.sort) = args[++i];
      if (a.dbOption.empty()) a.dbOption = s;
    } else if (s == "--size" || s == "--picture" || s == "-o" || s == "--output" || s == "--db" || s == "--rule" ||
               s == "--undo-log" || s == "--undo") {
      if (i + 1 >= args.size()) {
        a.missingValue = true;
        if (a.missingValueOf.empty()) a.missingValueOf = s;
        continue;
      }
      std::optional<std::string>& value = s == "--size"                  ? a.size
                                          : s == "--picture"             ? a.picture
                                          : s == "-o" || s == "--output" ? a.output
                                          : s == "--db"                  ? a.db
                                          : s == "--rule"                ? a.rule
                                          : s == "--undo-log"            ? a.undoLog
                                                                         : a.undo;
      value = args[++i];
      if ((s == "--rule" || s == "--undo-log" || s == "--undo") && a.scanOption.empty()) a.scanOption = s;
    } else if (a.unknown.empty()) {
      a.unknown = s;
    }
  }
  return a;
}

int UsageError(std::ostream& err, const std::string& message, const char* usage) {
  err << "kestrelview-cli: " << message << "\n\n" << usage;
  return kExitUsage;
}

// The bytes of ARCHIVE/ENTRY. False (why says why) when path names no readable entry
// of an archive; also false, with why empty, when path is not of that form.
bool ReadArchiveEntry(const std::string& path, std::string& bytes, std::string& entry, std::string& why) {
  std::string archive;
  if (!SplitArchivePath(path, archive, entry)) return false;
  const int code = ExtractArchiveEntry(archive, entry, bytes, &why);
  if (code == acOk) return true;
  if (code == acPassword) why = "the entry is encrypted";
  else if (code == acNothing) why = "no such entry in " + archive;
  if (why.empty()) why = "cannot be taken out of " + archive;
  return false;
}

std::string Utf8Of(const QString& text) { return text.toStdString(); }

QString DatabasePath(const Arguments& a) {
  return a.db ? QString::fromStdString(*a.db) : DefaultDatabasePath();
}

// The game fields as an object: texts, the year as a number when it is one, null for
// empty fields.
void WriteGameJson(JsonWriter& w, const QStringList& fields) {
  w.BeginObject();
  for (int i = 0; i < fields.size() && i < kGameFieldCount; ++i) {
    w.Key(kGameFieldKeys[i]);
    bool isNumber = false;
    const qlonglong year = i == kYearField ? fields[i].toLongLong(&isNumber) : 0;
    if (isNumber) w.Number(year);
    else w.OptionalString(Utf8Of(fields[i]));
  }
  w.EndObject();
}

// The game fields that are not empty, one "Label: value" line each.
void WriteGameText(std::ostream& out, const QStringList& fields) {
  for (int i = 0; i < fields.size() && i < kGameFieldCount; ++i)
    if (!fields[i].isEmpty()) out << kGameFieldLabels[i] << ": " << Utf8Of(fields[i]) << "\n";
}

// The extensions of every Spectrum file type of the table, ";"-separated: the tool
// lists all the files the program reads, not only the scan window's default types.
QString SpectrumExtensions() {
  QStringList extensions;
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& row = FileTypeRow(id);
    if (!(row.Flags & ftSpectrumFile)) continue;
    for (int k = 0; k < row.ExtensionCount; ++k) {
      const QString extension =
          QString::fromLatin1(row.Extensions[k].data(), static_cast<qsizetype>(row.Extensions[k].size())).toLower();
      if (!extension.isEmpty() && !extensions.contains(extension)) extensions.append(extension);
    }
  }
  return extensions.join(QLatin1Char(';'));
}

}  // namespace kv::cli
