#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "browser/Explorer.h"
#include "browser/FileList.h"
#include "browser/Options.h"
#include "browser/TabExport.h"
#include "cli/Json.h"
#include "formats/archive/ArchivePath.h"
#include "formats/archive/ArchiveReader.h"
#include "formats/picture/scrformat.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeImport.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/Encoding.h"
#include "model/FileTypes.h"
#include "model/GameIdentifier.h"
#include "model/ReaderOptions.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"
#include "tools/Renamer.h"
#include "tools/RenamingRule.h"
#include "tools/ScanIdentify.h"
#include "tools/ScanList.h"

namespace kv::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The lengths of blocks that are shown as screens, as the window's default option.
constexpr const char* kDefaultPictureLengths = "49152; 6911; 6913";

const char* const kMainUsage =
    "Usage: kestrelview-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  info [--json] [--raw] [--all-lines] FILE...\n"
    "                                      show the type, load result and blocks of files\n"
    "  crc FILE...                         CRC32 and size of files\n"
    "  types                               the supported file types and the file-list filter\n"
    "  extract [--raw] [--all-lines] FILE INDEX -o OUT\n"
    "                                      write the data of block INDEX to OUT\n"
    "  thumb FILE -o OUT.png [--size WxH] [--native] [--picture N]\n"
    "                                      render a picture of FILE as the file list does\n"
    "  ls [--json] ARCHIVE...              the entries of compressed archives\n"
    "  db create [--db FILE]               make an empty knowledge database\n"
    "  db import-wos|import-dat|import-mdb [--db FILE] [--json] FILE\n"
    "                                      merge an update file, a DAT or an older\n"
    "                                      database into the knowledge database\n"
    "  identify [--db FILE] [--json] FILE...\n"
    "                                      the known games of files (by size and CRC32)\n"
    "  scan [--db FILE] [--recursive] [--archives] [--json] PATH...\n"
    "                                      list and identify the Spectrum files of folders\n"
    "  rename [--db FILE] --rule FILE [--dry-run] [--recursive] [--archives] [--json]\n"
    "         --undo-log LOG PATH...       rename files by a renaming rule\n"
    "  rename [--db FILE] [--json] --undo LOG\n"
    "                                      rename them back\n"
    "  export [--db FILE] [--recursive] PATH... -o OUT\n"
    "                                      the window's tab-separated export of folders\n"
    "\n"
    "A FILE may be an entry inside an archive: ARCHIVE/ENTRY (the archive's path, \"/\"\n"
    "and the entry's path inside it).\n"
    "Run 'kestrelview-cli COMMAND --help' for the options of a command.\n";

const char* const kLsUsage =
    "Usage: kestrelview-cli ls [--json] ARCHIVE...\n"
    "\n"
    "Lists the entries of each archive (zip, jar, tar with or without gzip, bzip2 or\n"
    "xz, gz, bz2, 7z, rar, lha, cab, uue...): path, size, packed size, date and\n"
    "CRC32. Encrypted entries, links and directories are marked. An entry of an\n"
    "archive is named ARCHIVE/ENTRY by the other commands.\n"
    "\n"
    "  --json   print JSON (UTF-8) instead of text\n"
    "\n"
    "Exit status: 0 when every archive was read to its end, 1 when any could not be\n"
    "(the entries read before the damage are still shown), 2 on usage errors.\n";

const char* const kInfoUsage =
    "Usage: kestrelview-cli info [--json] [--raw] [--all-lines] FILE...\n"
    "\n"
    "Loads each file and prints its type, the load result (with the reader's error\n"
    "number and message on failure) and every block: index, kind, entry, title,\n"
    "details, length, address, picture offset, picture size, CRC32 and pause, and the\n"
    "archive information (game name, publisher, year...) that tape files carry.\n"
    "\n"
    "  --json   print JSON (UTF-8) instead of text\n"
    "  --raw    show the blocks exactly as the reader produced them, without the\n"
    "           restructuring that the main window applies after a load\n"
    "  --all-lines  also show the lines that only describe the tape signal (timings,\n"
    "           pauses, texts), which the program leaves out\n"
    "\n"
    "Exit status: 0 when every file loaded, 1 when any failed, 2 on usage errors.\n";

const char* const kCrcUsage =
    "Usage: kestrelview-cli crc FILE...\n"
    "\n"
    "Prints the CRC32 (eight upper-case hexadecimal digits), the size in bytes and\n"
    "the name of each file, one line per file.\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 on usage errors.\n";

const char* const kTypesUsage =
    "Usage: kestrelview-cli types\n"
    "\n"
    "Prints the table of supported file types (id, flags, extensions, description)\n"
    "and the filter text of the file list.\n";

const char* const kExtractUsage =
    "Usage: kestrelview-cli extract [--raw] [--all-lines] FILE INDEX -o OUT\n"
    "\n"
    "Loads FILE and writes the data bytes of block INDEX (as numbered by 'info', or\n"
    "by 'info --raw' with --raw; --all-lines as for info) to OUT.\n"
    "Exit status: 0 on success, 1 when the file or block has no such data, 2 on usage errors.\n";

const char* const kThumbUsage =
    "Usage: kestrelview-cli thumb FILE -o OUT.png [--size WxH] [--native] [--picture N]\n"
    "\n"
    "Renders the N-th picture of FILE (default 1) the way the file list draws its\n"
    "thumbnails: screens, separate screens, picture blocks, character maps and\n"
    "6912-byte blocks, reduced to WxH (default 128x96) or at its own size with --native.\n"
    "Exit status: 0 when the picture was written, 1 when the file has no such picture\n"
    "or it cannot be written, 2 on usage errors.\n";

const char* const kDbUsage =
    "Usage: kestrelview-cli db create [--db FILE]\n"
    "       kestrelview-cli db import-wos [--db FILE] [--json] FILE\n"
    "       kestrelview-cli db import-dat [--db FILE] [--json] FILE\n"
    "       kestrelview-cli db import-mdb [--db FILE] [--json] FILE\n"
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
    "              record per rom, Source the DAT's name\n"
    "  import-mdb  a knowledge database of the older Access format, with its records'\n"
    "              marks and found locations and its lists of values\n"
    "\n"
    "  --db FILE  the database file (default: Knowledge.mdb beside the program when\n"
    "             that folder is writable, else in the user's data folder)\n"
    "  --json     (imports) print {\"new\": N, \"changed\": N, \"unchanged\": N, \"skipped\": N}\n"
    "\n"
    "Exit status: 0 when the database is there (or the file was merged), 1 when the\n"
    "database or the file cannot be used, 2 on usage errors.\n";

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

struct Arguments {
  std::vector<std::string> positional;
  bool help = false;
  bool json = false;
  bool raw = false;
  bool allLines = false;
  bool native = false;
  std::optional<std::string> size;
  std::optional<std::string> picture;
  std::optional<std::string> output;
  std::optional<std::string> db;
  // scan and rename
  bool recursive = false;
  bool archives = false;
  bool dryRun = false;
  std::optional<std::string> rule;
  std::optional<std::string> undoLog;
  std::optional<std::string> undo;
  std::string scanOption;  // the first of these options given (the other commands refuse it)
  std::string unknown;  // first unknown option
  bool missingValue = false;
  std::string missingValueOf;  // the option whose value is missing
};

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

// A file loaded the way the main window loads it.
struct LoadedFile {
  std::string path;
  bool opened = false;
  std::string openError;
  int64_t size = 0;
  uint32_t crc = 0;
  int typeByExtension = 0;
  int result = 0;
  int errorNumber = 0;
  std::string errorMessage;
  std::vector<std::string> infoList;  // property name, value + code 1, ...
  TSpectrumFile file;
  // Pictures as the file list counts them: the picture kinds and 6912-byte blocks.
  int PictureCount() const { return file.CountPictureBlocks(true, ThumbnailPictureKinds()); }
};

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

void LoadForCli(const std::string& path, bool raw, LoadedFile& lf) {
  lf.path = path;
  lf.typeByExtension = FileTypeByExtension(path);
  TLoadOptions options;
  options.InfoList = &lf.infoList;
  std::string bytes, entry, why;
  if (ReadArchiveEntry(path, bytes, entry, why)) {
    // An entry of an archive loads from memory, chosen by its own name.
    lf.opened = true;
    lf.size = static_cast<int64_t>(bytes.size());
    lf.crc = Crc32OfBuffer(bytes.data(), bytes.size());
    TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    lf.result = lf.file.LoadFromStream(stream, entry, lf.size, 0, options);
  } else if (!why.empty()) {
    lf.openError = why;
    return;
  } else {
    TFileStream stream;
    if (!stream.Open(path)) {
      lf.openError = std::strerror(errno);
      return;
    }
    lf.opened = true;
    lf.size = stream.Size();
    uint64_t size = 0;
    Crc32OfFile(path, lf.crc, size);
    // The window passes no CRC to the loader; the same here, so the FILE INFO line reads alike.
    lf.result = lf.file.LoadFromStream(stream, path, lf.size, 0, options);
  }
  lf.errorNumber = lf.file.LastReaderError();
  lf.errorMessage = lf.file.LastReaderMessage();
  if (lf.result == 0 && lf.errorNumber == 0 && lf.errorMessage.empty())
    lf.errorMessage = lf.typeByExtension == 0 ? "Not a supported file type" : "No reader for this file type";
  // The main window's restructuring after a successful load.
  if (!raw && lf.result != 0) {
    lf.file.SplitAll(true);
    lf.file.MarkPictureLengths(kDefaultPictureLengths);
  }
}

int DescribedType(const LoadedFile& lf) { return lf.result != 0 ? lf.result : lf.typeByExtension; }

std::string Utf8(const std::string& modelText) { return Cp1252ToUtf8(modelText); }

std::optional<int64_t> NumberOrNull(const std::string& field) {
  if (const auto n = ParseInt(field)) return *n;
  return std::nullopt;
}

// The archive information as (property, value) pairs, the values without their end mark.
std::vector<std::pair<std::string, std::string>> InfoPairs(const LoadedFile& lf) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < lf.infoList.size(); i += 2) {
    std::string value = lf.infoList[i + 1];
    if (!value.empty() && value.back() == '\x01') value.pop_back();
    pairs.emplace_back(lf.infoList[i], value);
  }
  return pairs;
}

void WriteBlocksJson(JsonWriter& w, const TSpectrumFile& file) {
  w.BeginArray();
  for (int i = 0; i < file.BlockCount(); ++i) {
    const int kind = file.BlockKind(i);
    w.BeginObject();
    w.Key("index"); w.Number(i);
    w.Key("kind"); w.Number(kind);
    w.Key("kindName"); w.String(std::string(BlockKindName(kind)));
    w.Key("entry"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfEntryNumber)));
    w.Key("title"); w.String(Utf8(file.BlockTitle(i)));
    w.Key("details"); w.String(Utf8(file.BlockDetails(i)));
    w.Key("length"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfLength)));
    w.Key("address"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfAddress)));
    w.Key("pictureOffset"); w.Number(file.BlockPictureOffset(i));
    w.Key("pictureSize"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfPictureSize)));
    w.Key("crc"); w.OptionalString(file.BlockCRC(i));
    w.Key("pause"); w.OptionalNumber(file.BlockPause(i) >= 0 ? std::optional<int64_t>(file.BlockPause(i)) : std::nullopt);
    w.EndObject();
  }
  w.EndArray();
}

void WriteFileJson(JsonWriter& w, const LoadedFile& lf) {
  const int type = DescribedType(lf);
  w.BeginObject();
  w.Key("file"); w.String(lf.path);
  w.Key("typeId"); w.Number(type);
  w.Key("typeDescription"); w.String(std::string(FileTypeRow(type).Description));
  if (!lf.opened) {
    w.Key("loaded"); w.Bool(false);
    w.Key("loadResult"); w.Number(0);
    w.Key("error");
    w.BeginObject();
    w.Key("number"); w.Null();
    w.Key("message"); w.String("cannot open: " + lf.openError);
    w.EndObject();
    w.Key("blocks"); w.BeginArray(); w.EndArray();
    w.EndObject();
    return;
  }
  w.Key("size"); w.Number(lf.size);
  w.Key("crc"); w.String(Crc32Text(lf.crc));
  w.Key("loaded"); w.Bool(lf.result != 0);
  w.Key("loadResult"); w.Number(lf.result);
  w.Key("error");
  if (lf.result != 0) {
    w.Null();
  } else {
    w.BeginObject();
    w.Key("number"); w.OptionalNumber(lf.errorNumber != 0 ? std::optional<int64_t>(lf.errorNumber) : std::nullopt);
    w.Key("message"); w.String(Utf8(lf.errorMessage));
    w.EndObject();
  }
  w.Key("pictureCount"); w.Number(lf.PictureCount());
  w.Key("archiveInfo");
  w.BeginArray();
  for (const auto& [property, value] : InfoPairs(lf)) {
    w.BeginObject();
    w.Key("property"); w.String(property);
    w.Key("value"); w.String(Utf8(value));
    w.EndObject();
  }
  w.EndArray();
  w.Key("blocks");
  WriteBlocksJson(w, lf.file);
  w.EndObject();
}

void WriteFileText(std::ostream& out, const LoadedFile& lf) {
  const int type = DescribedType(lf);
  out << "File: " << lf.path << "\n";
  out << "Type: " << type << " " << FileTypeRow(type).Description << "\n";
  if (!lf.opened) {
    out << "Result: failed, cannot open: " << lf.openError << "\n\n";
    return;
  }
  out << "Size: " << lf.size << " bytes, CRC32 " << Crc32Text(lf.crc) << "\n";
  if (lf.result != 0) {
    out << "Result: loaded as type " << lf.result << "\n";
  } else {
    out << "Result: failed";
    if (lf.errorNumber != 0) out << ", error " << lf.errorNumber;
    out << ": " << Utf8(lf.errorMessage) << "\n";
  }
  for (const auto& [property, value] : InfoPairs(lf)) out << property << ": " << Utf8(value) << "\n";
  out << "Pictures: " << lf.PictureCount() << "\n";
  const TSpectrumFile& f = lf.file;
  out << "Blocks: " << f.BlockCount() << "\n";
  if (f.BlockCount() == 0) {
    out << "\n";
    return;
  }
  out << std::left << std::setw(5) << "Idx" << std::setw(30) << "Kind" << std::setw(6) << "Entry"
      << std::setw(34) << "Title" << std::setw(48) << "Details" << std::right << std::setw(8) << "Length"
      << std::setw(8) << "Address" << std::setw(7) << "PicOfs" << std::setw(7) << "PicSz" << "  " << std::left
      << std::setw(9) << "CRC" << "Pause\n";
  for (int i = 0; i < f.BlockCount(); ++i) {
    std::ostringstream kind;
    kind << f.BlockKind(i) << " " << BlockKindName(f.BlockKind(i));
    const std::string offset = f.BlockField(i, rfPictureOffset);
    out << std::left << std::setw(5) << i << std::setw(30) << kind.str() << std::setw(6)
        << f.BlockField(i, rfEntryNumber) << std::setw(34) << Utf8(f.BlockTitle(i)) << ' ' << std::setw(47)
        << Utf8(f.BlockDetails(i)) << std::right << std::setw(8) << f.BlockField(i, rfLength) << std::setw(8)
        << f.BlockField(i, rfAddress) << std::setw(7) << (offset.empty() ? "0" : offset) << std::setw(7)
        << f.BlockField(i, rfPictureSize) << "  " << std::left << std::setw(9) << f.BlockCRC(i)
        << f.BlockField(i, rfPause) << "\n";
  }
  out << "\n";
}

int CmdInfo(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kInfoUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kInfoUsage);
  if (a.output || a.missingValue) return UsageError(err, "info takes no -o", kInfoUsage);
  if (a.db) return UsageError(err, "info takes no --db", kInfoUsage);
  if (a.positional.empty()) return UsageError(err, "info needs at least one FILE", kInfoUsage);
  TSkipInfoBlocksScope lines(!a.allLines);
  bool allLoaded = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const std::string& path : a.positional) {
    LoadedFile lf;
    LoadForCli(path, a.raw, lf);
    if (!lf.opened) err << "kestrelview-cli: cannot open " << path << ": " << lf.openError << "\n";
    if (lf.result == 0) allLoaded = false;
    if (a.json) WriteFileJson(w, lf);
    else WriteFileText(out, lf);
  }
  if (a.json) w.EndArray();
  return allLoaded ? kExitOk : kExitFailed;
}

int CmdCrc(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kCrcUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kCrcUsage);
  if (a.json || a.raw || a.allLines || a.output || a.db || a.missingValue)
    return UsageError(err, "crc takes no options", kCrcUsage);
  if (a.positional.empty()) return UsageError(err, "crc needs at least one FILE", kCrcUsage);
  bool allRead = true;
  for (const std::string& path : a.positional) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string bytes, entry, why;
    if (ReadArchiveEntry(path, bytes, entry, why)) {
      out << Crc32Text(Crc32OfBuffer(bytes.data(), bytes.size())) << "  " << bytes.size() << "  " << path << "\n";
      continue;
    }
    if (!why.empty()) {
      err << "kestrelview-cli: cannot read " << path << ": " << why << "\n";
      allRead = false;
      continue;
    }
    TFileStream probe;
    if (!probe.Open(path)) {
      err << "kestrelview-cli: cannot open " << path << ": " << std::strerror(errno) << "\n";
      allRead = false;
      continue;
    }
    if (!Crc32OfFile(path, crc, size)) {
      err << "kestrelview-cli: cannot read " << path << "\n";
      allRead = false;
      continue;
    }
    out << Crc32Text(crc) << "  " << size << "  " << path << "\n";
  }
  return allRead ? kExitOk : kExitFailed;
}

int CmdTypes(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kTypesUsage;
    return kExitOk;
  }
  if (!a.unknown.empty() || !a.positional.empty() || a.json || a.raw || a.allLines || a.output || a.db ||
      a.missingValue)
    return UsageError(err, "types takes no arguments", kTypesUsage);
  out << std::left << std::setw(4) << "Id" << std::setw(8) << "Flags" << std::setw(14) << "Extensions"
      << "Description\n";
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& row = FileTypeRow(id);
    std::vector<std::string> exts;
    for (int k = 0; k < row.ExtensionCount; ++k) exts.emplace_back(row.Extensions[k]);
    std::ostringstream flags;
    flags << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << row.Flags;
    out << std::left << std::setfill(' ') << std::setw(4) << id << std::setw(8) << flags.str() << std::setw(14)
        << JoinText(exts, ',') << row.Description << "\n";
  }
  out << "\nFile-list filter:\n" << BuildFileFilter({}, ftAllSupported | ftSpectrumFile) << "\n";
  return kExitOk;
}

int CmdExtract(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kExtractUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kExtractUsage);
  if (a.missingValue || !a.output) return UsageError(err, "extract needs -o OUT", kExtractUsage);
  if (a.json || a.db) return UsageError(err, "extract takes no --json or --db", kExtractUsage);
  if (a.positional.size() != 2) return UsageError(err, "extract needs FILE and INDEX", kExtractUsage);
  const auto index = ParseInt(a.positional[1]);
  if (!index || *index < 0 || a.positional[1].find('$') != std::string::npos)
    return UsageError(err, "INDEX must be a block number", kExtractUsage);

  TSkipInfoBlocksScope lines(!a.allLines);
  LoadedFile lf;
  LoadForCli(a.positional[0], a.raw, lf);
  if (!lf.opened) {
    err << "kestrelview-cli: cannot open " << lf.path << ": " << lf.openError << "\n";
    return kExitFailed;
  }
  if (*index >= lf.file.BlockCount()) {
    err << "kestrelview-cli: " << lf.path << " has " << lf.file.BlockCount() << " blocks; there is no block "
        << *index << "\n";
    return kExitFailed;
  }
  const TDataBuffer* data = lf.file.BlockData(*index);
  const int length = lf.file.BlockLength(*index);
  if (!data) {
    err << "kestrelview-cli: block " << *index << " of " << lf.path << " holds no data\n";
    return kExitFailed;
  }
  const size_t count = std::min(data->size(), static_cast<size_t>(std::max(0, length)));
  std::ofstream file(*a.output, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << "kestrelview-cli: cannot write " << *a.output << ": " << std::strerror(errno) << "\n";
    return kExitFailed;
  }
  file.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(count));
  file.close();
  if (!file) {
    err << "kestrelview-cli: cannot write " << *a.output << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int CmdThumb(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kThumbUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kThumbUsage);
  if (a.missingValue || !a.output) return UsageError(err, "thumb needs -o OUT.png", kThumbUsage);
  if (a.json || a.raw || a.allLines || a.db) return UsageError(err, "thumb takes no such option", kThumbUsage);
  if (a.positional.size() != 1) return UsageError(err, "thumb needs one FILE", kThumbUsage);
  int width = 128, height = 96;
  if (a.size) {
    const size_t x = a.size->find_first_of("xX");
    const auto w = x == std::string::npos ? std::nullopt : ParseInt(a.size->substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : ParseInt(a.size->substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > 4096 || *h > 4096)
      return UsageError(err, "--size must be WxH, each 1 to 4096", kThumbUsage);
    width = *w;
    height = *h;
  }
  int number = 1;
  if (a.picture) {
    const auto n = ParseInt(*a.picture);
    if (!n || *n < 1) return UsageError(err, "--picture must be a number from 1", kThumbUsage);
    number = *n;
  }

  TSkipInfoBlocksScope lines(true);
  LoadedFile lf;
  LoadForCli(a.positional[0], false, lf);
  if (!lf.opened) {
    err << "kestrelview-cli: cannot open " << lf.path << ": " << lf.openError << "\n";
    return kExitFailed;
  }
  const int count = lf.PictureCount();
  const int index = lf.file.FindPictureBlock(number, true, ThumbnailPictureKinds());
  if (lf.result == 0 || index < 0) {
    err << "kestrelview-cli: " << lf.path << " has " << (lf.result == 0 ? 0 : count) << " picture"
        << (count == 1 ? "" : "s") << "; there is no picture " << number << "\n";
    return kExitFailed;
  }
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  if (!PictureOfBlock(image, lf.file, index, a.native)) {
    err << "kestrelview-cli: picture " << number << " of " << lf.path << " cannot be drawn\n";
    return kExitFailed;
  }
  if (!image.save(QString::fromStdString(*a.output), "PNG")) {
    err << "kestrelview-cli: cannot write " << *a.output << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

// An entry's stamp as "YYYY-MM-DD HH:MM:SS" in local time; empty when there is none.
std::string EntryTimeText(const TArchiveEntry& entry) {
  if (!entry.hasModified) return {};
  const std::time_t t = static_cast<std::time_t>(entry.modified);
  std::tm local {};
  if (!localtime_r(&t, &local)) return {};
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

int CmdLs(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kLsUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kLsUsage);
  if (a.raw || a.allLines || a.output || a.db || a.missingValue)
    return UsageError(err, "ls takes only --json", kLsUsage);
  if (a.positional.empty()) return UsageError(err, "ls needs at least one ARCHIVE", kLsUsage);
  bool allRead = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const std::string& path : a.positional) {
    const TArchiveListing listing = ListArchive(path);
    if (listing.code != acOk) {
      allRead = false;
      err << "kestrelview-cli: " << path << ": "
          << (listing.error.empty() ? std::string("cannot be read as an archive") : listing.error) << "\n";
    }
    if (a.json) {
      w.BeginObject();
      w.Key("archive"); w.String(path);
      w.Key("kind"); w.OptionalString(listing.kind);
      w.Key("complete"); w.Bool(listing.code == acOk);
      w.Key("error"); w.OptionalString(listing.code == acOk ? std::string() : listing.error);
      w.Key("entries");
      w.BeginArray();
      for (const TArchiveEntry& e : listing.entries) {
        w.BeginObject();
        w.Key("name"); w.String(e.name);
        w.Key("size"); w.OptionalNumber(e.size >= 0 ? std::optional<int64_t>(e.size) : std::nullopt);
        w.Key("packedSize"); w.OptionalNumber(e.packedSize >= 0 ? std::optional<int64_t>(e.packedSize) : std::nullopt);
        w.Key("modified"); w.OptionalString(EntryTimeText(e));
        w.Key("crc"); w.OptionalString(e.hasCrc ? Crc32Text(e.crc) : std::string());
        w.Key("directory"); w.Bool(e.directory);
        w.Key("encrypted"); w.Bool(e.encrypted);
        w.Key("link"); w.Bool(e.link);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
      continue;
    }
    out << "Archive: " << path << (listing.kind.empty() ? "" : " (" + listing.kind + ")") << "\n";
    out << std::right << std::setw(10) << "Size" << std::setw(10) << "Packed" << "  " << std::left << std::setw(19)
        << "Modified" << "  " << std::setw(8) << "CRC32" << "  Name\n";
    for (const TArchiveEntry& e : listing.entries) {
      std::string notes;
      if (e.directory) notes += " (folder)";
      if (e.link) notes += " (link)";
      if (e.encrypted) notes += " (encrypted)";
      out << std::right << std::setw(10) << (e.size >= 0 ? std::to_string(e.size) : std::string("?")) << std::setw(10)
          << (e.packedSize >= 0 ? std::to_string(e.packedSize) : std::string("?")) << "  " << std::left
          << std::setw(19) << EntryTimeText(e) << "  " << std::setw(8) << (e.hasCrc ? Crc32Text(e.crc) : "")
          << "  " << e.name << notes << "\n";
    }
    out << listing.entries.size() << " entr" << (listing.entries.size() == 1 ? "y" : "ies") << "\n\n";
  }
  if (a.json) w.EndArray();
  return allRead ? kExitOk : kExitFailed;
}

// --- the knowledge database

// Qt SQL loads its driver as a plugin, which needs an application object; the tool
// makes one for the database commands when the caller has none.
class QtApplicationScope {
 public:
  QtApplicationScope() {
    if (QCoreApplication::instance()) return;
    app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    // The names of the window, so that the database outside the program's folder is
    // the same file for both.
    QCoreApplication::setOrganizationName(QStringLiteral("Tamberlyne"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrelview"));
  }

 private:
  int argc_ = 1;
  char name_[16] = "kestrelview-cli";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

std::string Utf8Of(const QString& text) { return text.toStdString(); }

QString DatabasePath(const Arguments& a) {
  return a.db ? QString::fromStdString(*a.db) : DefaultDatabasePath();
}

// The update file inside an update archive: the entry "rainbow-wos.dat" (in any folder,
// in any letter case). False with why set when there is none or it cannot be taken out.
bool ReadWoSArchive(const std::string& path, QByteArray& bytes, std::string& why) {
  const auto isUpdateFile = [](const std::string& name) {
    const size_t slash = name.find_last_of('/');
    return QString::fromStdString(slash == std::string::npos ? name : name.substr(slash + 1))
               .compare(QLatin1String("rainbow-wos.dat"), Qt::CaseInsensitive) == 0;
  };
  const TArchiveListing listing = ListArchive(path, isUpdateFile, false);
  if (listing.code == acPassword) {
    why = "the archive is password-protected";
    return false;
  }
  for (const TArchiveEntry& entry : listing.entries) {
    if (entry.directory || entry.link) continue;
    std::string data;
    const int code = ExtractArchiveEntry(path, entry.name, data, &why);
    if (code == acPassword) why = entry.name + " is password-protected";
    else if (code != acOk && why.empty()) why = entry.name + " cannot be taken out";
    if (code != acOk) return false;
    bytes = QByteArray::fromStdString(data);
    return true;
  }
  if (listing.code != acOk) why = listing.error.empty() ? std::string("cannot be read as an archive") : listing.error;
  else why = "the archive holds no rainbow-wos.dat";
  return false;
}

// Is a zip (or another archive) rather than the update file itself.
bool IsArchiveFile(const std::string& path) {
  if (IsArchiveExtension(path)) return true;
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, sizeof magic) && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

// "db import-wos", "db import-dat", "db import-mdb": FILE read by its reader and merged.
int CmdDbImport(const std::string& action, const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.raw || a.allLines || a.output)
    return UsageError(err, "db " + action + " takes only --db and --json", kDbUsage);
  if (a.positional.size() != 2) return UsageError(err, "db " + action + " needs one FILE", kDbUsage);
  const std::string& input = a.positional[1];

  QtApplicationScope qt;
  const QString path = DatabasePath(a);
  TKnowledgeBase knowledge;
  QString error;
  if (!knowledge.Open(path, false, &error)) {
    err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(path) << ": " << Utf8Of(error) << "\n";
    if (InspectDatabaseFile(path) == TDatabaseFileState::Missing)
      err << "kestrelview-cli: 'kestrelview-cli db create --db FILE' makes one\n";
    return kExitFailed;
  }

  const QString file = QString::fromStdString(input);
  TImportFile lines;
  if (action == "import-wos") {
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
    lines = ReadAccessDatabase(file);
  }
  if (!lines.error.isEmpty()) {
    err << "kestrelview-cli: cannot import: " << Utf8Of(lines.error) << "\n";
    return kExitFailed;
  }
  if (lines.Empty()) {
    err << "kestrelview-cli: " << input << " holds no line that describes a file (" << lines.skipped
        << " skipped)\n";
    return kExitFailed;
  }

  const std::shared_ptr<TMergeJob> job = StartMerge(knowledge, std::move(lines));
  if (!job) {
    err << "kestrelview-cli: the knowledge database " << Utf8Of(path) << " cannot be written\n";
    return kExitFailed;
  }
  job->Wait();
  const TMergeCounts counts = job->Counts();
  if (!counts.error.isEmpty()) {
    // What was merged before the error stays; the counts say how far it came.
    err << "kestrelview-cli: the merge into " << Utf8Of(path) << " failed: " << Utf8Of(counts.error) << "\n";
  }
  if (a.json) {
    JsonWriter w(out);
    w.BeginObject();
    w.Key("new"); w.Number(counts.added);
    w.Key("changed"); w.Number(counts.changed);
    w.Key("unchanged"); w.Number(counts.unchanged);
    w.Key("skipped"); w.Number(counts.skipped);
    w.EndObject();
  } else {
    out << counts.added << " new, " << counts.changed << " changed, " << counts.unchanged << " unchanged, "
        << counts.skipped << " skipped line" << (counts.skipped == 1 ? "" : "s") << "\n";
  }
  return counts.error.isEmpty() ? kExitOk : kExitFailed;
}

int CmdDb(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kDbUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kDbUsage);
  if (a.missingValue) return UsageError(err, "--db needs a FILE", kDbUsage);
  const std::string action = a.positional.empty() ? std::string() : a.positional[0];
  if (action == "import-wos" || action == "import-dat" || action == "import-mdb") return CmdDbImport(action, a, out, err);
  if (action != "create")
    return UsageError(err,
                      action.empty() ? "db needs an action: create, import-wos, import-dat or import-mdb"
                                     : "db knows only the actions create, import-wos, import-dat and import-mdb",
                      kDbUsage);
  if (a.json || a.raw || a.allLines || a.output) return UsageError(err, "db create takes only --db", kDbUsage);
  if (a.positional.size() != 1) return UsageError(err, "db create takes no FILE", kDbUsage);
  QtApplicationScope qt;
  const QString path = DatabasePath(a);
  TKnowledgeSchema schema(path);
  const TDatabaseFileState state = InspectDatabaseFile(path);
  if (state == TDatabaseFileState::SQLite) {
    // An empty database of the current version is what would be made: accepted.
    bool needsUpdate = false;
    const bool current = schema.DatabaseVersion(needsUpdate) == kCurrentDatabaseVersion &&
                         schema.TablesComplete() == std::optional<bool>(true) &&
                         schema.HoldsNoRecords() == std::optional<bool>(true);
    if (!current) {
      err << "kestrelview-cli: " << Utf8Of(path)
          << " already exists and is not an empty knowledge database; it is left as it is\n";
      return kExitFailed;
    }
    if (!schema.EnsureLookupIndex()) {
      err << "kestrelview-cli: cannot complete " << Utf8Of(path) << ": " << Utf8Of(schema.LastError()) << "\n";
      return kExitFailed;
    }
  } else if (state == TDatabaseFileState::Missing || state == TDatabaseFileState::Empty) {
    if (!schema.CreateCurrent()) {
      err << "kestrelview-cli: cannot create " << Utf8Of(path) << ": " << Utf8Of(schema.LastError()) << "\n";
      return kExitFailed;
    }
  } else {
    err << "kestrelview-cli: " << Utf8Of(path) << " already exists and is not a database of this program; it is left "
        << "as it is\n";
    return kExitFailed;
  }
  out << Utf8Of(QFileInfo(path).absoluteFilePath()) << "\n";
  return kExitOk;
}

// The labels of the twelve game fields, in the order of GameInfoColumns, and their JSON keys.
const char* const kGameFieldLabels[] = {"Source",    "Game Name", "Publisher", "Re-Release Game Name",
                                        "Re-Release Publisher", "Genre", "Year", "Loader",
                                        "Model",     "Author(s)", "Joysticks", "Language"};
const char* const kGameFieldKeys[] = {"source", "gameName", "publisher", "reReleaseGameName", "reReleasePublisher",
                                      "genre",  "year",     "loader",    "model",             "authors",
                                      "joysticks", "language"};
constexpr int kYearField = 6;
constexpr int kGameFieldCount = 12;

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

int CmdIdentify(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kIdentifyUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kIdentifyUsage);
  if (a.missingValue) return UsageError(err, "--db needs a FILE", kIdentifyUsage);
  if (a.raw || a.allLines || a.output) return UsageError(err, "identify takes only --db and --json", kIdentifyUsage);
  if (a.positional.empty()) return UsageError(err, "identify needs at least one FILE", kIdentifyUsage);

  QtApplicationScope qt;
  const QString path = DatabasePath(a);
  TKnowledgeBase knowledge;
  QString error;
  if (!knowledge.Open(path, true, &error)) {
    err << "kestrelview-cli: cannot open the knowledge database " << Utf8Of(path) << ": " << Utf8Of(error) << "\n";
    if (InspectDatabaseFile(path) == TDatabaseFileState::Missing)
      err << "kestrelview-cli: 'kestrelview-cli db create --db FILE' makes one\n";
    return kExitFailed;
  }

  bool allRead = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const std::string& file : a.positional) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string bytes, entry, why;
    bool read = false;
    if (ReadArchiveEntry(file, bytes, entry, why)) {
      crc = Crc32OfBuffer(bytes.data(), bytes.size());
      size = bytes.size();
      read = true;
    } else if (why.empty()) {
      TFileStream probe;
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
  return allRead ? kExitOk : kExitFailed;
}

// --- scan and rename: the scan and renamer windows on the command line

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

int ScanMode(const Arguments& a) { return (a.archives ? afArchives : 0) | (a.recursive ? afSubFolders : 0); }

QString AbsolutePath(const QFileInfo& info) { return QDir::cleanPath(info.absoluteFilePath()); }

// A path as the lists show it: a plain file's path, or archive + "/" + entry path.
QString Shown(const QString& archive, const QString& path) {
  return archive.isEmpty() ? path : archive + QLatin1Char('/') + path;
}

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
  knowledge.Flush();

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
  return allFound ? kExitOk : kExitFailed;
}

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
  if (haveDatabase) knowledge.Flush();

  if (!left.empty()) {
    std::reverse(left.begin(), left.end());
    if (RewriteRenameLog(log, left))
      err << "kestrelview-cli: " << *a.undo << " keeps the " << left.size() << " rename(s) not undone\n";
    else
      err << "kestrelview-cli: cannot rewrite " << *a.undo << "; it still lists the renames undone too\n";
    return kExitFailed;
  }
  // Undone completely: the log is put aside so that it is never undone twice.
  const QString undone = TRenamer::FreeName(log + QStringLiteral(".undone"),
                                            [](const QString& name) { return QFileInfo::exists(name); });
  QString why;
  if (!MoveFileNoReplace(log, undone, &why)) {
    err << "kestrelview-cli: every rename was undone, but " << *a.undo << " cannot be renamed to " << Utf8Of(undone)
        << ": " << Utf8Of(why) << "; do not undo it again\n";
    return kExitFailed;
  }
  return kExitOk;
}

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
  if (!a.dryRun) {
    const QFileInfo info(log);
    if (info.exists() ? !info.isFile() || !info.isWritable() : !QFileInfo(info.absolutePath()).isWritable()) {
      err << "kestrelview-cli: cannot write the undo log " << *a.undoLog << "\n";
      return kExitFailed;
    }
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
  knowledge.Flush();
  return allRenamed ? kExitOk : kExitFailed;
}

// --- export: the window's tab-separated export of the file list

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

// The file list's wish for an item cache, answered by the explorer (as the window does).
class ExportListHost : public IFileListHost {
 public:
  explicit ExportListHost(TExplorer& explorer) : explorer_(explorer) {}
  int CacheCount() const override { return explorer_.CacheCount(); }
  void RebuildCache(int count) override { explorer_.RebuildCache(count); }
  void SwapCache(int a, int b) override { explorer_.SwapCache(a, b); }

 private:
  TExplorer& explorer_;
};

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
    if (list.Kind(row) == ik_folder) subFolders.append(QString::fromUtf8(list.FolderItems[static_cast<size_t>(row)].IdList));
  return true;
}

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
  ExportListHost host(explorer);
  list.SetHost(&host);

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

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kMainUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kMainUsage;
    return kExitOk;
  }
  Arguments a = Parse(args, 1);
  // The options of scan and rename mean nothing to the other commands.
  if (command != "scan" && command != "rename" && command != "export" && a.unknown.empty()) a.unknown = a.scanOption;
  if (command == "info") return CmdInfo(a, out, err);
  if (command == "crc") return CmdCrc(a, out, err);
  if (command == "types") return CmdTypes(a, out, err);
  if (command == "extract") return CmdExtract(a, out, err);
  if (command == "thumb") return CmdThumb(a, out, err);
  if (command == "ls") return CmdLs(a, out, err);
  if (command == "db") return CmdDb(a, out, err);
  if (command == "identify") return CmdIdentify(a, out, err);
  if (command == "scan") return CmdScan(a, out, err);
  if (command == "rename") return CmdRename(a, out, err);
  if (command == "export") return CmdExport(a, out, err);
  return UsageError(err, "unknown command " + command, kMainUsage);
}

}  // namespace kv::cli
