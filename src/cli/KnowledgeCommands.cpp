// The knowledge database commands: db (create, the imports, select, clear, download)
// and identify.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include <QDir>
#include <QFileInfo>

#include "cli/CommandSupport.h"
#include "cli/Json.h"
#include "formats/archive/ArchiveReader.h"
#include "knowledge/AccessChild.h"
#include "knowledge/CollectionReport.h"
#include "knowledge/DatabaseFilter.h"
#include "knowledge/Download.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/PlainscanData.h"
#include "knowledge/KnowledgeImport.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"
#include "platform/FileOperations.h"
#include "tools/ScanList.h"

namespace kv::cli {
namespace {

// Printed whole by 'db --help' and passed with every usage error of the db actions. Its option
// lists and exit statuses describe the checks made by the functions below, so a change to either
// side belongs in the other.
const char* const kDbUsage =
    "Usage: kestrelview-cli db create [--db FILE]\n"
    "       kestrelview-cli db import-wos [--db FILE] [--json] FILE\n"
    "       kestrelview-cli db import-dat [--db FILE] [--json] FILE|FOLDER\n"
    "       kestrelview-cli db import-mdb [--db FILE] [--json] FILE\n"
    "       kestrelview-cli db read-mdb [--json] FILE\n"
    "       kestrelview-cli db select [--db FILE] [--json] [--filter TEXT] [--sort COLUMN [--descending]]\n"
    "       kestrelview-cli db clear [--db FILE] [--json] new|changed|found [--completely]\n"
    "       kestrelview-cli db download [--db FILE] [--json] [--output FOLDER] ID\n"
    "       kestrelview-cli db report have|miss [--db FILE] [--source NAME] [--json] PATH...\n"
    "       kestrelview-cli db report dupes [--json] PATH...\n"
    "\n"
    "create makes an empty knowledge database of the current version: the table of\n"
    "known files (Plainscan), the eight tables of values offered when records are\n"
    "edited, and the index by size and CRC32 that identification uses. Prints its path.\n"
    "A FILE that exists is never overwritten: an empty file is made into the\n"
    "database, an empty database of the current version is accepted as it is, and\n"
    "anything else is refused.\n"
    "\n"
    "The imports read FILE and merge it into the database: records whose line is in\n"
    "the file stay as they are, records of the same size and CRC32 whose fields\n"
    "differ are rewritten and marked changed, the other lines are added as new\n"
    "records. They print the numbers of new, changed and unchanged records and of\n"
    "the lines that could not be used (no size, a CRC32 that is not eight hex digits...).\n"
    "  import-wos  a World of Spectrum update file (tab-separated lines, Source \"WoS\"),\n"
    "              or a zip holding one as \"rainbow-wos.dat\"\n"
    "  import-dat  a DAT file of a collection (clrmamepro text or Logiqx XML): one\n"
    "              record per rom, Source the DAT's name. Given a FOLDER, every DAT\n"
    "              in it and its sub-folders (names ending in .dat or .xml) is\n"
    "              imported, in name order, each with its own Source, and one line\n"
    "              is printed per file; a file that is no DAT or fails is reported\n"
    "              and the others are still imported\n"
    "  import-mdb  a knowledge database of the older Access format, with its records'\n"
    "              marks and found locations and its lists of values\n"
    "\n"
    "read-mdb prints what import-mdb would merge from FILE, without a database: the\n"
    "import lines (the sixteen fields of a record, tab-separated), or with --json an\n"
    "object of the Source, the count of skipped rows, each line with its key, marks\n"
    "and found location, and the lists of values. The window reads Access files this\n"
    "way, in a process of their own.\n"
    "\n"
    "select prints the known files' records (tab-separated with a heading line, or\n"
    "JSON), in ID order or sorted by a column, all or those a filter selects. A\n"
    "filter is conditions joined by \" AND \", each a column in brackets and one of\n"
    "<0, >0, =NULL, <>NULL, ='text' or LIKE 'pattern' (* any characters; quotes\n"
    "inside a text doubled), for example\n"
    "  --filter \"[NewEntry]<0 AND [GameName] LIKE 'Jet*'\"\n"
    "The column FoundFile is 1 for a found file, 2 for one that went missing;\n"
    "Duplicates counts the other records of the same size and CRC32 (with a\n"
    "condition on it the records come ordered by size and CRC32 first, each file's\n"
    "records together).\n"
    "\n"
    "clear forgets a mark of every record: new clears the new-record marks, changed\n"
    "the changed-record marks, found the found and missing flags (with --completely\n"
    "also the found file's folder and name). Prints how many records changed.\n"
    "\n"
    "download fetches the file of record ID from the software archive (the base\n"
    "address of the program's settings followed by the record's download path) into\n"
    "FOLDER (default: the current folder), never over a file that is there (a name\n"
    "\"name (2).ext\" is taken instead), prints the file's path and marks the record\n"
    "found at it; a failed download marks it missing and leaves no file.\n"
    "\n"
    "report compares a collection with the database without changing it (the\n"
    "database is opened write-protected). The PATHs (folders with their sub-folders,\n"
    "files, archives, ARCHIVE/ENTRY) are listed as 'scan --recursive --archives'\n"
    "lists them, and each file is known by its size and CRC32:\n"
    "  have   the records whose file is in the collection, each with the paths\n"
    "         where it is (every record of a size and CRC32, not only the first)\n"
    "  miss   the records whose file is not in the collection\n"
    "  dupes  the groups of byte-identical files of the collection (same size and\n"
    "         CRC32, compared byte for byte; empty files left out), largest first;\n"
    "         no database is needed\n"
    "--source NAME takes only the records of that Source (have and miss); a NAME no\n"
    "record has is an error. One line per record or group, or with --json an array.\n"
    "\n"
    "  --db FILE  the database file (default: Knowledge.mdb in the user's data folder,\n"
    "             or beside the program when a file named \"portable\" is there)\n"
    "  --source NAME  (report) only the records of this Source\n"
    "  --json     (imports) print {\"new\": N, \"changed\": N, \"unchanged\": N, \"skipped\": N}\n"
    "             (import-dat of a FOLDER: an array of these objects, each with its\n"
    "             \"file\", or {\"file\": PATH, \"error\": WHY} for a file not imported);\n"
    "             (select) an array of records; (clear) {\"changed\": N}; (download)\n"
    "             {\"path\": PATH}; (read-mdb) the object described above; (report\n"
    "             have|miss) an array of {\"id\", \"source\", \"gameName\", \"publisher\",\n"
    "             \"year\", \"size\", \"crc\"} with \"paths\" (have); (report dupes) an\n"
    "             array of {\"size\", \"crc\", \"paths\"}\n"
    "\n"
    "Exit status: 0 when the database is there (or the file was merged, or every DAT\n"
    "of the FOLDER; or the report was made of every file), 1 when the database, the\n"
    "file, a DAT of the FOLDER (or the FOLDER holds none), a PATH or a file of the\n"
    "collection cannot be used, 2 on usage errors.\n";

// Printed by 'identify --help' and with each usage error of identify.
const char* const kIdentifyUsage =
    "Usage: kestrelview-cli identify [--db FILE] [--json] FILE...\n"
    "\n"
    "Computes the size and CRC32 of each file and looks them up in the knowledge\n"
    "database: prints the size, the CRC32 and the known game's fields (source, game\n"
    "name, publisher, re-release, genre, year, loader, model, authors, joysticks,\n"
    "language), or that the file is unknown. The database is opened write-protected\n"
    "and never changed.\n"
    "\n"
    "  --db FILE  the database file (default as for 'db create')\n"
    "  --json     print JSON (UTF-8) instead of text\n"
    "\n"
    "Exit status: 0 when every file was read (known or not), 1 when any could not be\n"
    "read or the database cannot be opened, 2 on usage errors.\n";

// The update file inside an update archive: the entry "rainbow-wos.dat" (in any folder,
// in any letter case). False with why set when there is none or it cannot be taken out.
bool ReadWoSArchive(const std::string& path, QByteArray& bytes, std::string& why) {
  // Compares only the last part of the entry's name, without regard to letter case. Both
  // "data/RAINBOW-WOS.DAT" and "rainbow-wos.dat" match, but "rainbow-wos.dat.bak" does not.
  const auto isUpdateFile = [](const std::string& name) {
    const size_t slash = name.find_last_of('/');
    return QString::fromStdString(slash == std::string::npos ? name : name.substr(slash + 1))
               .compare(QLatin1String("rainbow-wos.dat"), Qt::CaseInsensitive) == 0;
  };
  // The listing holds only the entries the lambda accepts, so any entry in it is a candidate for
  // the update file.
  const TArchiveListing listing = ListArchive(path, isUpdateFile, false);
  // A password-protected archive is reported before any entry is tried.
  if (listing.code == acPassword) {
    why = "the archive is password-protected";
    return false;
  }
  // Folders and links are passed over. The first real matching entry is the one taken, and any
  // later match is ignored.
  for (const TArchiveEntry& entry : listing.entries) {
    if (entry.directory || entry.link) continue;
    std::string data;
    // ExtractArchiveEntry may fill why itself. This function writes its own text only when the
    // entry is password-protected, or when the extraction failed and left why empty.
    const int code = ExtractArchiveEntry(path, entry.name, data, &why);
    if (code == acPassword) why = entry.name + " is password-protected";
    else if (code != acOk && why.empty()) why = entry.name + " cannot be taken out";
    if (code != acOk) return false;
    bytes = QByteArray::fromStdString(data);
    return true;
  }
  // Reached when no usable entry was found. The archive's own error is given if the listing
  // failed; otherwise the archive simply lacks the file.
  if (listing.code != acOk) why = listing.error.empty() ? std::string("cannot be read as an archive") : listing.error;
  else why = "the archive holds no rainbow-wos.dat";
  return false;
}

// Is a zip (or another archive) rather than the update file itself.
bool IsArchiveFile(const std::string& path) {
  // The extension is checked first, then the four-byte zip signature. A file shorter than four
  // bytes fails the read and counts as no archive, so it goes to ReadWoSFile as a plain update
  // file.
  if (IsArchiveExtension(path)) return true;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

// Opens the database of --db for the commands that use it; false after the message.
bool OpenDatabase(const Arguments& a, bool writeProtected, TKnowledgeBase& knowledge, std::ostream& err) {
  const QString path = DatabasePath(a);
  QString error;
  // On failure the message names the path that DatabasePath resolved from --db or the default.
  if (knowledge.Open(path, writeProtected, &error)) return true;
  err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(path) << ": " << Utf8Of(error) << "\n";
  // The hint about 'db create' is given only when no file exists at the path, not when an existing
  // file fails to open.
  if (InspectDatabaseFile(path) == TDatabaseFileState::Missing)
    err << "kestrelview-cli: 'kestrelview-cli db create --db FILE' makes one\n";
  return false;
}

// "db select": the records a filter selects, in an order.
int CmdDbSelect(const Arguments& a, std::ostream& out, std::ostream& err) {
  // Options that belong to other actions are refused as usage errors rather than ignored.
  if (a.raw || a.allLines || a.output || a.completely || a.source)
    return UsageError(err, "db select takes only --db, --json, --filter, --sort and --descending", kDbUsage);
  // positional[0] is the word "select" itself, so a size of exactly one means no operand was
  // given.
  if (a.positional.size() != 1) return UsageError(err, "db select takes no operand", kDbUsage);
  if (a.descending && !a.sort) return UsageError(err, "--descending needs --sort", kDbUsage);
  TPlainscanSelection selection;
  QString error;
  // The filter and the sort column are checked before the database is opened. A bad filter is
  // therefore a usage error that never touches the file.
  if (a.filter && !ParseFilterText(QString::fromStdString(*a.filter), selection.filter, error))
    return UsageError(err, "the filter is not understood: " + Utf8Of(error), kDbUsage);
  if (a.sort) {
    const QString column = FilterColumnName(QString::fromStdString(*a.sort));
    if (column.isEmpty()) return UsageError(err, "no column " + *a.sort, kDbUsage);
    // The sort is wrapped around the selection's query text: 2 when --descending is given, 1
    // otherwise.
    selection.queryText = SortedQueryText(selection.queryText, column, a.descending ? 2 : 1);
  }
  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  // Opened write-protected, since select only reads.
  if (!OpenDatabase(a, true, knowledge, err)) return kExitFailed;
  std::vector<int64_t> ids;
  // Only the IDs are read here, in the selection's order. The records themselves are fetched page
  // by page below.
  if (!ReadPlainscanIds(knowledge, selection, ids, error)) {
    err << "kestrelview-cli: the records cannot be read: " << Utf8Of(error) << "\n";
    return kExitFailed;
  }
  // FoundFile is appended to the Plainscan columns. The heading line and the JSON keys both come
  // from this list, and column c pairs with record.values[c] by position.
  QStringList columns = PlainscanColumns();
  columns << QStringLiteral("FoundFile");
  // Values in these columns are written to JSON as numbers through toLongLong; every other column
  // is written as a string.
  static const QStringList numbers = {"ID", "FileSize", "Year", "NewEntry", "Flags", "FoundFile"};
  std::optional<JsonWriter> json;
  if (a.json) {
    json.emplace(out);
    json->BeginArray();
  } else {
    out << Utf8Of(columns.join(QLatin1Char('\t'))) << "\n";
  }
  // Read a page at a time: a large table is never held whole.
  constexpr size_t kPage = 500;
  // With 1234 IDs the pages are [0, 500), [500, 1000) and [1000, 1234). std::min keeps the last
  // page inside the vector.
  for (size_t first = 0; first < ids.size(); first += kPage) {
    const std::vector<int64_t> page(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                    ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kPage)));
    for (const TPlainscanRecord& record : ReadPlainscanRecords(knowledge, page)) {
      if (!json) {
        QStringList values = record.values;
        // Tabs and newlines inside a value become spaces, so each record stays on one line with
        // tab-separated fields under the heading.
        for (QString& value : values) value.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        out << Utf8Of(values.join(QLatin1Char('\t'))) << "\n";
        continue;
      }
      json->BeginObject();
      for (qsizetype c = 0; c < columns.size(); ++c) {
        // value(c) yields an empty text for an index past the record's values. Empty values,
        // whatever the column, are written as null.
        const QString& value = record.values.value(c);
        json->Key(Utf8Of(columns[c]));
        if (value.isEmpty()) json->Null();
        else if (numbers.contains(columns[c])) json->Number(value.toLongLong());
        else json->String(Utf8Of(value));
      }
      json->EndObject();
    }
  }
  if (json) json->EndArray();
  return kExitOk;
}

// "db clear": a mark of every record.
int CmdDbClear(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || a.output || a.filter || a.sort || a.descending || a.source)
    return UsageError(err, "db clear takes only --db, --json and --completely", kDbUsage);
  // The set comes from the second operand. When it is missing, set is left empty and fails the
  // check below.
  const std::string set = a.positional.size() == 2 ? a.positional[1] : std::string();
  if (set != "new" && set != "changed" && set != "found")
    return UsageError(err, "db clear needs one of new, changed and found", kDbUsage);
  // --completely also forgets the found file's folder and name, so it only makes sense with found.
  if (a.completely && set != "found") return UsageError(err, "--completely goes with found only", kDbUsage);
  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  if (!OpenDatabase(a, false, knowledge, err)) return kExitFailed;
  std::vector<int64_t> ids;
  QString error;
  // A default selection has no filter, so every record's ID is read.
  if (!ReadPlainscanIds(knowledge, TPlainscanSelection(), ids, error)) {
    err << "kestrelview-cli: the records cannot be read: " << Utf8Of(error) << "\n";
    return kExitFailed;
  }
  // The operand picks the mark: new maps to isNew, changed to isChanged, and found to isFound.
  const std::shared_ptr<TInfoSetJob> job = StartClearInfoSet(
      knowledge, std::move(ids), set == "new" ? isNew : set == "changed" ? isChanged : isFound, a.completely);
  // A change that was not saved has no result to show.
  if (!WritesSaved(knowledge, err)) return kExitFailed;
  // The count is printed only after the writes were saved. Output looks like "1 record changed" or
  // "3 records changed".
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    w.Key("changed"); w.Number(job->changed.load());
    w.EndObject();
  } else {
    out << job->changed.load() << " record" << (job->changed.load() == 1 ? "" : "s") << " changed\n";
  }
  return kExitOk;
}

// "db download": a record's file from the software archive.
int CmdDbDownload(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || !a.dbOption.empty())
    return UsageError(err, "db download takes only --db, --json and --output", kDbUsage);
  bool number = false;
  // The ID is parsed only when exactly one operand follows "download". toLongLong sets number only
  // when the whole text is a number, so "12a" or a missing ID is a usage error, and "-3" is
  // refused by the check below.
  const qlonglong id = a.positional.size() == 2 ? QString::fromStdString(a.positional[1]).toLongLong(&number) : 0;
  if (!number || id < 0) return UsageError(err, "db download needs the ID of one record", kDbUsage);
  QtApplicationScope qt;
  TKnowledgeBase knowledge;
  if (!OpenDatabase(a, false, knowledge, err)) return kExitFailed;
  // Reads the single record of that ID. An empty result means the database has no such record.
  const std::vector<TPlainscanRecord> records = ReadPlainscanRecords(knowledge, {id});
  if (records.empty()) {
    err << "kestrelview-cli: no record " << id << "\n";
    return kExitFailed;
  }
  // The download path is trimmed and then checked before any folder or network is touched. An
  // empty path and a refused path get different messages.
  const QString downloadPath = records[0].Value(QStringLiteral("DownloadPath")).trimmed();
  if (downloadPath.isEmpty() || !IsSafeDownloadPath(downloadPath)) {
    err << "kestrelview-cli: record " << id
        << (downloadPath.isEmpty() ? " has no download path" : " has a download path outside the archive: " + Utf8Of(downloadPath))
        << "\n";
    return kExitFailed;
  }
  // --output, or "." by default, is made absolute. The printed path and the location stored in the
  // record are therefore never relative.
  const QString folder = QFileInfo(QString::fromStdString(a.output.value_or("."))).absoluteFilePath();
  if (!QFileInfo(folder).isDir()) {
    err << "kestrelview-cli: " << Utf8Of(folder) << " is not a folder\n";
    return kExitFailed;
  }
  // The file's name is the path's last part, and a real name inside the folder.
  const QString name = DownloadFileName(downloadPath);
  if (name.isEmpty()) {
    err << "kestrelview-cli: record " << id << " has a download path that names no file: " << Utf8Of(downloadPath)
        << "\n";
    return kExitFailed;
  }
  const TKnowledgeSettings settings = TKnowledgeSettings::Read();
  // The address is built from the archive base path in the settings and the record's download
  // path.
  const QString url = DownloadUrl(settings.WoSArchivePath, downloadPath);
  QString target = QDir(folder).filePath(name);
  // FirstFreeName moves off a name that is already taken, so an existing file is never
  // overwritten.
  target = FirstFreeName(target, PathTaken);
  const TDownloadResult result = DownloadFile(url, target, nullptr, settings.DownloadLimitBytes());
  // A failed download marks the record missing and tries to save that mark. The exit status is 1
  // whether or not that save worked; WritesSaved reports its own failure on err.
  if (!result.ok) {
    knowledge.MarkDownloadFailed(id);
    WritesSaved(knowledge, err);
    err << "kestrelview-cli: " << Utf8Of(url) << " cannot be downloaded: " << Utf8Of(result.error) << "\n";
    return kExitFailed;
  }
  const QFileInfo saved(target);
  // The folder is stored with a trailing '/' and separately from the file name. For example,
  // /home/u/dl/ and game.tap.
  knowledge.MarkDownloaded(id, saved.absolutePath() + QLatin1Char('/'), saved.fileName());
  // The file stays on disk even when the record cannot be updated, and the message says so.
  if (!WritesSaved(knowledge, err)) {
    err << "kestrelview-cli: " << Utf8Of(target) << " was downloaded, but the record does not say so\n";
    return kExitFailed;
  }
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    w.Key("path"); w.String(Utf8Of(target));
    w.EndObject();
  } else {
    out << Utf8Of(target) << "\n";
  }
  return kExitOk;
}

// Merges the lines of an import into the open database and waits for it. False with
// why when the merge failed or its writes were not saved (each such write is said on
// err); nothing of a failed merge is to be shown as its result.
bool MergeImport(TKnowledgeBase& knowledge, TImportFile lines, TMergeCounts& counts, std::string& why,
                 std::ostream& err) {
  // A null job means the merge could not start because the database cannot be written.
  const std::shared_ptr<TMergeJob> job = StartMerge(knowledge, std::move(lines));
  if (!job) {
    why = "the knowledge database " + Utf8Of(knowledge.Path()) + " cannot be written";
    return false;
  }
  // Wait blocks until the merge ends, so the counts read next are final.
  job->Wait();
  counts = job->Counts();
  // WritesSaved runs before the error check so that unsaved writes are reported on err even when
  // the merge failed. The merge's own error takes precedence as why.
  const bool saved = WritesSaved(knowledge, err);
  if (!counts.error.isEmpty()) {
    why = "the merge into " + Utf8Of(knowledge.Path()) + " failed: " + Utf8Of(counts.error);
    return false;
  }
  if (!saved) why = "the merge into " + Utf8Of(knowledge.Path()) + " was not saved";
  return saved;
}

// Writes the keys of the usage text's import object into an object the caller has already begun.
void WriteCountsJson(JsonWriter& w, const TMergeCounts& counts) {
  w.Key("new"); w.Number(counts.added);
  w.Key("changed"); w.Number(counts.changed);
  w.Key("unchanged"); w.Number(counts.unchanged);
  w.Key("skipped"); w.Number(counts.skipped);
}

// For example, "3 new, 1 changed, 10 unchanged, 1 skipped line". "line" gains an "s" for any count
// but one.
std::string CountsText(const TMergeCounts& counts) {
  return std::to_string(counts.added) + " new, " + std::to_string(counts.changed) + " changed, " +
         std::to_string(counts.unchanged) + " unchanged, " + std::to_string(counts.skipped) + " skipped line" +
         (counts.skipped == 1 ? "" : "s");
}

// "db import-dat FOLDER": every DAT of the folder and its sub-folders, one after the
// other, each merged with its own Source; one line (or JSON object) per file. A file
// that cannot be imported is said and the others are still imported.
int ImportDatFolder(const QString& folder, const Arguments& a, std::ostream& out, std::ostream& err) {
  // The DAT files are gathered first, so a folder without any fails before the database is opened.
  const QStringList dats = DatFilesOfFolder(folder);
  if (dats.isEmpty()) {
    err << "kestrelview-cli: " << Utf8Of(folder) << " holds no DAT file (no name ending in .dat or .xml)\n";
    return kExitFailed;
  }
  TKnowledgeBase knowledge;
  // One database stays open for every file of the folder, and each file is merged into it in turn.
  if (!OpenDatabase(a, false, knowledge, err)) return kExitFailed;
  bool allImported = true;
  std::optional<JsonWriter> json;
  if (a.json) {
    json.emplace(out);
    json->BeginArray();
  }
  for (const QString& dat : dats) {
    const std::string file = Utf8Of(dat);
    TImportFile lines = ReadDatFile(dat);
    std::string why;
    TMergeCounts counts;
    if (!lines.error.isEmpty()) {
      // The reader names the file itself; the line names it once.
      QString error = lines.error;
      // Strips a leading "PATH: " that repeats the file name. For example, "/x/a.dat: bad header"
      // becomes "bad header", which is printed as "cannot import /x/a.dat: bad header".
      if (error.startsWith(dat + QStringLiteral(": "))) error = error.mid(dat.size() + 2);
      why = Utf8Of(error);
    } else if (lines.Empty()) {
      why = "holds no line that describes a file (" + std::to_string(lines.skipped) + " skipped)";
    }
    // MergeImport runs only when reading left no reason to refuse. Otherwise the short-circuit
    // keeps why as it is.
    const bool imported = why.empty() && MergeImport(knowledge, std::move(lines), counts, why, err);
    if (!imported) {
      allImported = false;
      err << "kestrelview-cli: cannot import " << file << ": " << why << "\n";
    }
    // Every file gets its object or line, imported or not. The JSON array stays complete even when
    // some files fail.
    if (json) {
      json->BeginObject();
      json->Key("file"); json->String(file);
      if (imported) WriteCountsJson(*json, counts);
      else { json->Key("error"); json->String(why); }
      json->EndObject();
    } else {
      out << file << ": " << (imported ? CountsText(counts) : "not imported: " + why) << "\n";
    }
  }
  if (json) json->EndArray();
  // Any failed file makes the exit status 1, although the other files were merged.
  return allImported ? kExitOk : kExitFailed;
}

// "db import-wos", "db import-dat", "db import-mdb": FILE read by its reader and merged.
int CmdDbImport(const std::string& action, const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || a.output)
    return UsageError(err, "db " + action + " takes only --db and --json", kDbUsage);
  // positional[0] is the action and positional[1] is the FILE or FOLDER.
  if (a.positional.size() != 2)
    return UsageError(err, "db " + action + (action == "import-dat" ? " needs one FILE or FOLDER" : " needs one FILE"),
                      kDbUsage);
  const std::string& input = a.positional[1];

  QtApplicationScope qt;
  // A folder is handed over before the database is opened here. ImportDatFolder opens it itself
  // once it has found DAT files.
  if (action == "import-dat" && QFileInfo(QString::fromStdString(input)).isDir())
    return ImportDatFolder(QString::fromStdString(input), a, out, err);
  TKnowledgeBase knowledge;
  if (!OpenDatabase(a, false, knowledge, err)) return kExitFailed;

  const QString file = QString::fromStdString(input);
  TImportFile lines;
  if (action == "import-wos") {
    // An archive is searched for its update file, and those bytes are parsed. Anything else is
    // read directly as an update file.
    if (IsArchiveFile(input)) {
      QByteArray bytes;
      std::string why;
      if (!ReadWoSArchive(input, bytes, why)) {
        err << "kestrelview-cli: cannot import " << input << ": " << why << "\n";
        return kExitFailed;
      }
      lines = ReadWoSText(bytes);
    } else {
      lines = ReadWoSFile(file);
    }
  } else if (action == "import-dat") {
    lines = ReadDatFile(file);
  } else {
    // mdbtools reads the file in a child of its own ("db read-mdb"), limited in time
    // and memory: a damaged file ends that child, and this import says so.
    lines = ReadAccessDatabaseInChild(file);
  }
  // A reading error stops the import before the database is changed.
  if (!lines.error.isEmpty()) {
    err << "kestrelview-cli: cannot import: " << Utf8Of(lines.error) << "\n";
    return kExitFailed;
  }
  // A file whose lines were all skipped is refused, so the merge never runs with nothing to add.
  // The skipped count is still reported.
  if (lines.Empty()) {
    err << "kestrelview-cli: " << input << " holds no line that describes a file (" << lines.skipped
        << " skipped)\n";
    return kExitFailed;
  }

  TMergeCounts counts;
  std::string why;
  if (!MergeImport(knowledge, std::move(lines), counts, why, err)) {
    // Counts of a merge that was not saved would read like its result: none is printed.
    err << "kestrelview-cli: " << why << "\n";
    return kExitFailed;
  }
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    WriteCountsJson(w, counts);
    w.EndObject();
  } else {
    out << CountsText(counts) << "\n";
  }
  return kExitOk;
}

// A record of a report as a line: "#ID [Source] Game Name (Publisher, Year), SIZE
// bytes, CRC32 CRC", and for a record found ": PATH; PATH...".
std::string ReportRecordText(const TReportRecord& record, bool withPaths) {
  // For example, "#12 [WoS] Foo (Bar, 1984), 6912 bytes, CRC32 0A1B2C3D: a.tap; b.zip/c.tap". A
  // missing name shows as "(no name)".
  std::string text = "#" + std::to_string(record.id) + " [" + Utf8Of(record.source) + "] " +
                     (record.gameName.isEmpty() ? std::string("(no name)") : Utf8Of(record.gameName));
  QStringList about;
  if (!record.publisher.isEmpty()) about << record.publisher;
  if (!record.year.isEmpty()) about << record.year;
  // The brackets appear only when a publisher or a year is known. With only a year it reads
  // "(1984)".
  if (!about.isEmpty()) text += " (" + Utf8Of(about.join(QStringLiteral(", "))) + ")";
  // A negative size stands for a record without one and is printed as "no size".
  text += record.size < 0 ? std::string(", no size") : ", " + std::to_string(record.size) + " bytes";
  text += record.crc.isEmpty() ? std::string(", no CRC32") : ", CRC32 " + Utf8Of(record.crc);
  if (withPaths) text += ": " + Utf8Of(record.paths.join(QStringLiteral("; ")));
  return text;
}

void WriteReportRecordJson(JsonWriter& w, const TReportRecord& record, bool withPaths) {
  w.BeginObject();
  w.Key("id"); w.Number(record.id);
  w.Key("source"); w.OptionalString(Utf8Of(record.source));
  w.Key("gameName"); w.OptionalString(Utf8Of(record.gameName));
  w.Key("publisher"); w.OptionalString(Utf8Of(record.publisher));
  bool isNumber = false;
  // A year that parses as an integer is written as a number. Other text stays a string, and an
  // empty year is null: "1984" becomes 1984, "198?" becomes "198?", and "" becomes null.
  const qlonglong year = record.year.toLongLong(&isNumber);
  w.Key("year");
  if (isNumber) w.Number(year);
  else w.OptionalString(Utf8Of(record.year));
  // A negative size becomes null rather than a negative number.
  w.Key("size"); w.OptionalNumber(record.size < 0 ? std::nullopt : std::optional<int64_t>(record.size));
  w.Key("crc"); w.OptionalString(Utf8Of(record.crc));
  if (withPaths) {
    w.Key("paths");
    w.BeginArray();
    for (const QString& path : record.paths) w.String(Utf8Of(path));
    w.EndArray();
  }
  w.EndObject();
}

// "db report have|miss|dupes": a collection compared with the database, which is only
// read, or its byte-identical files.
int CmdDbReport(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || a.output || a.native || a.basic128 || a.size || a.picture || a.filter || a.sort ||
      a.descending || a.completely)
    return UsageError(err, "db report takes only --db, --source and --json", kDbUsage);
  // The kind is the second operand, and the paths to compare start at the third.
  const std::string kind = a.positional.size() >= 2 ? a.positional[1] : std::string();
  if (kind != "have" && kind != "miss" && kind != "dupes")
    return UsageError(err, "db report needs one of have, miss and dupes", kDbUsage);
  if (a.positional.size() < 3) return UsageError(err, "db report needs at least one PATH", kDbUsage);
  if (kind == "dupes" && a.source) return UsageError(err, "--source goes with have and miss only", kDbUsage);
  // An empty --source is refused, since an empty source is what selects every Source below.
  if (a.source && a.source->empty()) return UsageError(err, "--source needs a NAME", kDbUsage);

  QtApplicationScope qt;
  // The database first: a report it cannot make reads no collection.
  TKnowledgeBase knowledge;
  // dupes needs no database. knowledge then stays unopened and is used only by have and miss.
  if (kind != "dupes" && !OpenDatabase(a, true, knowledge, err)) return kExitFailed;

  TScanList list;
  // allFound becomes false when a path cannot be listed. The report still goes on with whatever
  // was listed.
  const bool allFound =
      CollectLines(std::vector<std::string>(a.positional.begin() + 2, a.positional.end()), afAll, list, err);
  std::vector<TCollectionFile> files;
  files.reserve(list.Entries().size());
  for (const TScanEntry& line : list.Entries()) {
    TCollectionFile file;
    file.archive = line.archive;
    file.path = line.path;
    bool sized = false;
    // The listed size is text. A value that is not a number becomes -1.
    const qlonglong size = line.size.toLongLong(&sized);
    file.size = sized ? size : -1;
    file.crc = line.crc;
    files.push_back(std::move(file));
  }
  // Checksums missing from the listing are computed with ScanWorkerCount workers. The files that
  // cannot be read come back as a list.
  QStringList unreadable = CompleteChecksums(files, ScanWorkerCount());

  // The writer is built in every case but is used only with --json.
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  if (kind == "dupes") {
    for (const TDuplicateGroup& group : DuplicateGroups(files, unreadable)) {
      if (!a.json) {
        // For example, "3 files, 6912 bytes, CRC32 0A1B2C3D: a.tap; b.tap; c.zip/d.tap".
        out << group.paths.size() << " files, " << group.size << " bytes, CRC32 " << Utf8Of(group.crc) << ": "
            << Utf8Of(group.paths.join(QStringLiteral("; "))) << "\n";
        continue;
      }
      w.BeginObject();
      w.Key("size"); w.Number(group.size);
      w.Key("crc"); w.String(Utf8Of(group.crc));
      w.Key("paths");
      w.BeginArray();
      for (const QString& path : group.paths) w.String(Utf8Of(path));
      w.EndArray();
      w.EndObject();
    }
  } else {
    const bool have = kind == "have";
    std::vector<TReportRecord> records;
    QString error;
    // have asks for the Found records and miss for the Missing ones. An empty source takes every
    // Source.
    if (!CollectionRecords(knowledge, files, have ? TReportRecords::Found : TReportRecords::Missing,
                           a.source ? QString::fromStdString(*a.source) : QString(), records, error)) {
      err << "kestrelview-cli: the records cannot be reported: " << Utf8Of(error) << "\n";
      return kExitFailed;
    }
    for (const TReportRecord& record : records) {
      // The paths of each record are written for have only.
      if (a.json) WriteReportRecordJson(w, record, have);
      else out << ReportRecordText(record, have) << "\n";
    }
  }
  if (a.json) w.EndArray();
  // Unreadable files are named after the report, and any of them turns the exit status to 1 even
  // though the report was printed.
  for (const QString& file : unreadable) err << "kestrelview-cli: cannot read " << Utf8Of(file) << "\n";
  return allFound && unreadable.isEmpty() ? kExitOk : kExitFailed;
}

// "db read-mdb": what an Access database gives to the import, printed.
int CmdDbReadMdb(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || a.output || a.db) return UsageError(err, "db read-mdb takes only --json", kDbUsage);
  if (a.positional.size() != 2) return UsageError(err, "db read-mdb needs one FILE", kDbUsage);
  QtApplicationScope qt;
  // The file is read in this process. This is the action that import-mdb runs in its child.
  const TImportFile file = ReadAccessDatabase(QString::fromStdString(a.positional[1]));
  if (!file.error.isEmpty()) {
    err << "kestrelview-cli: cannot import: " << Utf8Of(file.error) << "\n";
    return kExitFailed;
  }
  if (!a.json) {
    // Without --json, only the import lines are printed. The skipped count and the lists of values
    // appear only in JSON.
    for (const QString& line : file.lines) out << Utf8Of(line) << "\n";
    return kExitOk;
  }
  JsonWriter w(out);
  WriteImportFileJson(w, file);
  return kExitOk;
}

}  // namespace

int CmdDb(const Arguments& a, std::ostream& out, std::ostream& err) {
  // --help is answered before any other check, so it works with any options.
  if (a.help) {
    out << kDbUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kDbUsage);
  // The message names the option that lacked its value, with a special wording for --db.
  if (a.missingValue)
    return UsageError(err, a.missingValueOf == "--db" ? "--db needs a FILE" : a.missingValueOf + " needs a value",
                      kDbUsage);
  const std::string action = a.positional.empty() ? std::string() : a.positional[0];
  if (action == "select") return CmdDbSelect(a, out, err);
  if (action == "clear") return CmdDbClear(a, out, err);
  if (action == "download") return CmdDbDownload(a, out, err);
  if (action == "report") return CmdDbReport(a, out, err);
  // select, clear, download and report have already been dispatched. Only the remaining actions
  // refuse a.dbOption here.
  if (!a.dbOption.empty()) return UsageError(err, "db " + action + " does not take " + a.dbOption, kDbUsage);
  if (action == "import-wos" || action == "import-dat" || action == "import-mdb") return CmdDbImport(action, a, out, err);
  if (action == "read-mdb") return CmdDbReadMdb(a, out, err);
  if (action != "create")
    return UsageError(err,
                      action.empty() ? "db needs an action: create, import-wos, import-dat, import-mdb, read-mdb, "
                                       "select, clear, download or report"
                                     : "db knows only the actions create, import-wos, import-dat, import-mdb, "
                                       "read-mdb, select, clear, download and report",
                      kDbUsage);
  if (a.json || a.raw || a.allLines || a.output) return UsageError(err, "db create takes only --db", kDbUsage);
  // positional[0] is "create", so any further operand is refused.
  if (a.positional.size() != 1) return UsageError(err, "db create takes no FILE", kDbUsage);
  QtApplicationScope qt;
  const QString path = DatabasePath(a);
  TKnowledgeSchema schema(path);
  const TDatabaseFileState state = InspectDatabaseFile(path);
  if (state == TDatabaseFileState::SQLite) {
    // An empty database of the current version is what would be made: accepted.
    bool needsUpdate = false;
    // The checks return optional values. A value that cannot be determined (nullopt) does not
    // equal true, so that file is refused as not current. needsUpdate is not consulted.
    const bool current = schema.DatabaseVersion(needsUpdate) == kCurrentDatabaseVersion &&
                         schema.TablesComplete() == std::optional<bool>(true) &&
                         schema.HoldsNoRecords() == std::optional<bool>(true);
    if (!current) {
      err << "kestrelview-cli: " << Utf8Of(path)
          << " already exists and is not an empty knowledge database; it is left as it is\n";
      return kExitFailed;
    }
    // An accepted database still gets the lookup index that identification uses, in case it lacks
    // one.
    if (!schema.EnsureLookupIndex()) {
      err << "kestrelview-cli: cannot complete " << Utf8Of(path) << ": " << Utf8Of(schema.LastError()) << "\n";
      return kExitFailed;
    }
  } else if (state == TDatabaseFileState::Missing || state == TDatabaseFileState::Empty) {
    // Both a missing file and an empty file are turned into a new database of the current version.
    if (!schema.CreateCurrent()) {
      err << "kestrelview-cli: cannot create " << Utf8Of(path) << ": " << Utf8Of(schema.LastError()) << "\n";
      return kExitFailed;
    }
  } else {
    // Any other state, such as a file of another kind, is left untouched and refused.
    err << "kestrelview-cli: " << Utf8Of(path) << " already exists and is not a database of this program; it is left "
        << "as it is\n";
    return kExitFailed;
  }
  // The absolute path is printed whether the database was made or accepted.
  out << Utf8Of(QFileInfo(path).absoluteFilePath()) << "\n";
  return kExitOk;
}

int CmdIdentify(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kIdentifyUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kIdentifyUsage);
  // identify takes no other option with a value, so a missing value is always that of --db.
  if (a.missingValue) return UsageError(err, "--db needs a FILE", kIdentifyUsage);
  if (a.raw || a.allLines || a.output) return UsageError(err, "identify takes only --db and --json", kIdentifyUsage);
  if (a.positional.empty()) return UsageError(err, "identify needs at least one FILE", kIdentifyUsage);

  QtApplicationScope qt;
  const QString path = DatabasePath(a);
  TKnowledgeBase knowledge;
  QString error;
  // Opened write-protected, with the same messages as OpenDatabase.
  if (!knowledge.Open(path, true, &error)) {
    err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(path) << ": " << Utf8Of(error) << "\n";
    if (InspectDatabaseFile(path) == TDatabaseFileState::Missing)
      err << "kestrelview-cli: 'kestrelview-cli db create --db FILE' makes one\n";
    return kExitFailed;
  }

  bool allRead = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  // Every operand is a file. A failure is reported, and the loop goes on to the next one.
  for (const std::string& file : a.positional) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string bytes, entry, why;
    bool read = false;
    // An ARCHIVE/ENTRY path is hashed from the bytes read out of the archive.
    if (ReadArchiveEntry(file, bytes, entry, why)) {
      crc = Crc32OfBuffer(bytes.data(), bytes.size());
      size = bytes.size();
      read = true;
    } else if (why.empty()) {
      TFileStream probe;
      // The file is opened first so that a failure gives the system's reason from errno, such as
      // "No such file or directory".
      if (!probe.Open(file)) why = std::strerror(errno);
      else if (!Crc32OfFile(file, crc, size)) why = "cannot be read";
      else read = true;
    }
    if (!read) {
      allRead = false;
      err << "kestrelview-cli: cannot read " << file << ": " << why << "\n";
      if (a.json) {
        w.BeginObject();
        w.Key("file"); w.String(file);
        w.Key("error"); w.String(why);
        w.EndObject();
      } else {
        out << "File: " << file << "\nResult: cannot read: " << why << "\n\n";
      }
      continue;
    }
    const std::optional<TGameRecord> record =
        knowledge.Lookup(QString::number(size), QString::fromStdString(Crc32Text(crc)));
    if (a.json) {
      w.BeginObject();
      w.Key("file"); w.String(file);
      w.Key("size"); w.Number(static_cast<int64_t>(size));
      w.Key("crc"); w.String(Crc32Text(crc));
      // An unknown file has "known" false and "game" null.
      w.Key("known"); w.Bool(record.has_value());
      w.Key("game");
      if (!record) w.Null();
      else WriteGameJson(w, record->gameInfo);
      w.EndObject();
      continue;
    }
    out << "File: " << file << "\n";
    out << "Size: " << size << " bytes, CRC32 " << Crc32Text(crc) << "\n";
    if (!record) {
      out << "Game: unknown\n\n";
      continue;
    }
    WriteGameText(out, record->gameInfo);
    out << "\n";
  }
  if (a.json) w.EndArray();
  // 1 when any file could not be read, even though the rest were identified.
  return allRead ? kExitOk : kExitFailed;
}

}  // namespace kv::cli
