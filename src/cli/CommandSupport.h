// What several commands of kestrelview-cli share: the exit codes, the parsed
// command line, the Qt application and knowledge database the database commands
// need, the reading of archive entries and the output of a game's fields. The
// commands themselves are declared at the end and defined, by area, in
// FileCommands.cpp, KnowledgeCommands.cpp and ToolCommands.cpp.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "cli/Json.h"

namespace kv::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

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
  // db select, db clear
  std::optional<std::string> filter;
  std::optional<std::string> sort;
  bool descending = false;
  bool completely = false;
  std::string dbOption;  // the first of these options given (the other commands refuse it)
  std::string unknown;  // first unknown option
  bool missingValue = false;
  std::string missingValueOf;  // the option whose value is missing
};

// The options and operands of args[from...]; what is unknown or lacks its value is
// noted, not refused.
Arguments Parse(const std::vector<std::string>& args, size_t from);

// Prints message and the usage text on err; returns kExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* usage);

// The bytes of ARCHIVE/ENTRY. False (why says why) when path names no readable entry
// of an archive; also false, with why empty, when path is not of that form.
bool ReadArchiveEntry(const std::string& path, std::string& bytes, std::string& entry, std::string& why);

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

std::string Utf8Of(const QString& text);

// The database file: --db, else the default place.
QString DatabasePath(const Arguments& a);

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
void WriteGameJson(JsonWriter& w, const QStringList& fields);

// The game fields that are not empty, one "Label: value" line each.
void WriteGameText(std::ostream& out, const QStringList& fields);

// The extensions of every Spectrum file type of the table, ";"-separated.
QString SpectrumExtensions();

// The commands, called by RunCli with the arguments after the command's name.
// FileCommands.cpp
int CmdInfo(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdCrc(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdTypes(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdExtract(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdThumb(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdLs(const Arguments& a, std::ostream& out, std::ostream& err);
// KnowledgeCommands.cpp
int CmdDb(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdIdentify(const Arguments& a, std::ostream& out, std::ostream& err);
// ToolCommands.cpp
int CmdScan(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdRename(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdExport(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace kv::cli
