// What the commands of the full kestrelview-cli share beyond the command line: the Qt
// application and knowledge database the database commands need, the reading of
// archive entries and the output of a game's fields. The commands themselves are
// declared at the end and defined, by area, in ArchiveCommands.cpp,
// KnowledgeCommands.cpp and ToolCommands.cpp (the file commands in FileCommands.h).
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "cli/Arguments.h"
#include "cli/FileCommands.h"
#include "cli/Json.h"
#include "tools/ScanList.h"

namespace kv {
class TKnowledgeBase;
struct TImportFile;
}

namespace kv::cli {

// The bytes of ARCHIVE/ENTRY (a TArchiveEntryReader).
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

// The database file: --db, else the default place (a database an earlier version kept
// beside the program is moved there first, which is said on stderr).
QString DatabasePath(const Arguments& a);
// Waits until the database's writes have run; says each that could not be saved on err.
// False when any failed.
bool WritesSaved(TKnowledgeBase& knowledge, std::ostream& err);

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

// What an import file gives, as the JSON answer of "db read-mdb --json" (which the
// window reads back with ImportFileOfJson).
void WriteImportFileJson(JsonWriter& w, const TImportFile& file);

// ToolCommands.cpp: adds to list the Spectrum files of the paths given, as scan
// collects them: a folder's files (with afSubFolders those of its sub-folders too), a
// file, or ARCHIVE/ENTRY; with afArchives the entries of archives. mode is a
// TAddFilesMode. Says on err what names nothing (the result is then false).
bool CollectLines(const std::vector<std::string>& paths, int mode, TScanList& list, std::ostream& err);

// The commands, called by RunCli with the arguments after the command's name.
// ArchiveCommands.cpp
int CmdLs(const Arguments& a, std::ostream& out, std::ostream& err);
// KnowledgeCommands.cpp
int CmdDb(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdIdentify(const Arguments& a, std::ostream& out, std::ostream& err);
// ToolCommands.cpp
int CmdScan(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdRename(const Arguments& a, std::ostream& out, std::ostream& err);
int CmdExport(const Arguments& a, std::ostream& out, std::ostream& err);
// Whether an undo log can be written at path (an existing file that may be written,
// or a new one in a folder that may be written); checked before anything is changed.
bool UndoLogWritable(const QString& path);

// OrganizeCommands.cpp
int CmdOrganize(const Arguments& a, std::ostream& out, std::ostream& err);

}  // namespace kv::cli
