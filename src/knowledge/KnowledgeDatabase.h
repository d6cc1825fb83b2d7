// The knowledge database: one record per known Spectrum file (keyed by file size and
// CRC32) with the game's facts, and eight reference tables of the values offered when
// records are edited. The file is "Knowledge.mdb", an SQLite database reached through
// Qt SQL.
//
// Threads: lookups may come from any thread, each thread with its own read connection
// (made on first use, closed when the thread ends). Every write goes through one
// writer connection on a thread of its own, in the order the writes were asked for;
// callers never wait for a write (Flush waits, for tests and shutdown). In
// write-protected mode the file is opened read-only and nothing is ever written.
//
// Every statement that carries a value from a file, a user or an import binds it.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <thread>
#include <vector>

#include "formats/GameIdentifier.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

namespace kv {

// --- schema

constexpr int kCurrentDatabaseVersion = 2;

// Columns of Plainscan, in table order (position = index): ID, Source, CRC, FileSize,
// GameName, Publisher, ReReleaseGameName, ReReleasePublisher, GameType, Year, Loader,
// Model, Joysticks, Authors, Language, NewEntry, Flags, DownloadPath, Extension,
// FoundFileDir, FoundFileName.
const QStringList& PlainscanColumns();
// "CREATE TABLE Plainscan ([ID] ... PRIMARY KEY,[Source] TEXT(50),...)" in SQLite's
// dialect: ID an INTEGER PRIMARY KEY AUTOINCREMENT, the rest with the same names, order,
// types (TEXT(n), INTEGER) and widths.
QString PlainscanCreateStatement();
// The width of a Plainscan text column (50 for Source), 0 for a number column, -1 for a
// name that is no column.
int PlainscanColumnWidth(const QString& column);

struct TReferenceTable {
  const char* table;   // "Sources"
  const char* key;     // "Source"
  int width;           // 50
  const char* title;   // the tab: "Sources"
  QStringList filledFrom;  // Plainscan columns whose values it offers
};
// The eight reference tables in order: Sources, GameNames, Publishers, GameTypes,
// Loaders, Models, Authors, Languages.
const std::vector<TReferenceTable>& ReferenceTables();
QString ReferenceCreateStatement(const TReferenceTable& table);

// The Plainscan columns of the twelve game fields, in order (Source, GameName,
// Publisher, ReReleaseGameName, ReReleasePublisher, GameType, Year, Loader, Model,
// Authors, Joysticks, Language).
const QStringList& GameInfoColumns();

// The index on (FileSize, CRC) that identification uses; its CRC compares without
// regard to case, as the lookup does.
QString LookupIndexStatement();
// The lookup of identification: the first record (lowest ID) with a size and CRC (two
// bound values, in that order). The index above serves it.
QString LookupStatement();

// Flags bits.
constexpr int32_t kFlagFound = 0x1;
constexpr int32_t kFlagMissing = 0x2;
constexpr int32_t kFlagKeepMask = 0x7FFFFFFC;  // what stays when found/missing is written

// --- where the database lives

// The database's file name, "Knowledge.mdb" (the name the program has always used).
QString DatabaseFileName();
// "Knowledge.mdb" in the user's data folder (XDG), which is made when missing; beside
// the program only when it is a portable one (model/UserFiles).
QString DefaultDatabasePath();

// The connection options: the path and, in write-protected mode, read-only access.
// (The text says how the file is opened; Qt SQL takes the options separately.)
QString BuildConnectionString(const QString& path, bool writeProtected);
// The options Qt SQL gets: read-only access when asked, and the busy timeout (in
// milliseconds) after which a database locked by another program gives an error.
QString ConnectOptions(bool readOnly, int busyTimeoutMs);
constexpr int kReadBusyTimeoutMs = 1000;
constexpr int kWriteBusyTimeoutMs = 2000;

// What a file at path is, before anything opens it for writing.
enum class TDatabaseFileState {
  Missing,      // no file
  Empty,        // a file of 0 bytes (a new SQLite database)
  SQLite,       // an SQLite database file
  NotSQLite,    // something else (an Access file, a text file...)
  Unreadable,   // cannot be read, or cut short
};
// Reads only the 100-byte header: "SQLite format 3\0", and a file size that is a whole
// number of pages (a file of 1 to 99 bytes, or one cut short, is Unreadable).
// It opens and closes the file, and POSIX drops all of a process's locks on a file when
// any of its descriptors for it is closed: a file that a TKnowledgeBase of this program
// has open is therefore not read again (it is SQLite), and other connections of this
// program should not be writing to the file meanwhile.
TDatabaseFileState InspectDatabaseFile(const QString& path);

// --- one database file: schema steps and version (used by the update dialog, the
// command-line tool and the tests; each call opens its own connection)

class TKnowledgeSchema {
 public:
  explicit TKnowledgeSchema(QString path);
  const QString& Path() const { return path_; }
  QString LastError() const { return error_; }

  // Table names of the database (lower case); nullopt when they cannot be listed.
  std::optional<QStringList> TableNames();
  // Case-insensitive; false on any error.
  bool TableExists(const QString& table);
  // 0: no Plainscan; 1: Plainscan without FoundFileName; 2: current. Sets needsUpdate
  // (version below 2). On any error: version 0 and needsUpdate false.
  int DatabaseVersion(bool& needsUpdate);
  // Creates the file (an empty SQLite database); false when it cannot be made.
  bool CreateFile();
  bool CreatePlainscan();
  // Creates the reference tables that are missing; progress(i) after table i (1..8);
  // on failure failedTable names the table.
  bool CreateReferenceTables(const std::function<void(int)>& progress, QString& failedTable);
  // "ALTER TABLE Plainscan ADD COLUMN [name] type".
  bool AddColumn(const QString& name, const QString& type);
  // The index on (FileSize, CRC) that identification uses (made when missing).
  bool EnsureLookupIndex();
  // True when all nine tables exist; nullopt when the names cannot be listed.
  std::optional<bool> TablesComplete();
  // Creates a current database from nothing (what "db create" does): file, tables, index.
  // Refuses a file that exists and is not empty; a file it made is removed again when a
  // step fails.
  bool CreateCurrent();
  // True when Plainscan and the eight reference tables hold no rows; nullopt when they
  // cannot be counted (a table is missing, the file is no database...).
  std::optional<bool> HoldsNoRecords();

  // The steps above that only read open the file read-only; the steps that write refuse
  // a file that is missing (apart from CreateFile) or is not an SQLite database, so that
  // no other file is ever turned into one.

 private:
  bool Exec(const QString& statement);
  // Runs work on a new read-write connection; its failure (or the connection's) goes
  // to LastError.
  bool Write(const std::function<bool(QSqlDatabase& db, QSqlError& error)>& work);
  QString path_;
  QString error_;
};

// --- the open database

// One record of Plainscan as identification reads it.
struct TGameRecord {
  int64_t id = -1;
  QStringList gameInfo;  // the twelve game fields (NULL: empty; Year as plain decimal)
  int32_t flags = 0;
  QString foundFileDir;
  QString foundFileName;
  // The twelve fields joined by tabs.
  QString GameInfoText() const;
};

// Thrown by a write's work when a statement cannot be stored: what was not saved, and why.
class TWriteFailure : public std::runtime_error {
 public:
  explicit TWriteFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};
// Runs a prepared statement of a write; throws TWriteFailure with what, and the
// database's reason, when it fails.
void ExecuteWrite(QSqlQuery& query, const QString& what);
// Ends a write's transaction; throws TWriteFailure (after rolling back) when the
// changes cannot be committed.
void CommitWrite(QSqlDatabase& db, const QString& what);

class TKnowledgeBase : public IGameIdentifier {
 public:
  TKnowledgeBase();
  ~TKnowledgeBase() override;

  // Opens the database file for lookups (and, unless write-protected, writes). The file
  // must be an SQLite database of the current version with all nine tables; otherwise
  // false with error saying why (nothing on disk is changed). Makes the lookup index
  // when it is missing (not in write-protected mode). A database locked by another
  // program is reported, not waited for longer than a short timeout.
  bool Open(const QString& path, bool writeProtected, QString* error = nullptr);
  void Close();
  bool IsOpen() const { return open_.load(); }
  bool WriteProtected() const { return writeProtected_; }
  const QString& Path() const { return path_; }

  // IGameIdentifier: any thread. Finding a record marks it found and, with addFileInfo,
  // remembers its first location (both written by the writer, unless write-protected).
  // Answered from an index of every record's key and game fields that is built on a
  // thread of its own after the open (until then, and while it is rebuilt after a
  // Write, with a query): identification asks no query per file.
  bool DatabaseOpen() const override { return IsOpen(); }
  // Raised by every open and close, and by every write of records once it has run.
  unsigned long long ContentVersion() const override { return contentVersion_.load(); }
  QString IdentifyFile(bool addFileInfo, const QString& folder, const QString& crcText, const QString& size,
                       const QString& name) override;

  // The first record with this size (decimal text) and CRC (8 hex digits, compared
  // without regard to case); any thread.
  std::optional<TGameRecord> Lookup(const QString& size, const QString& crcText);
  // A record by its ID; any thread.
  std::optional<TGameRecord> RecordById(int64_t id);

  // After a file or archive entry was renamed (plain file: oldFolder empty, newPath and
  // oldPath full paths; archive entry: oldFolder the archive's path, names the entry
  // names). Written by the writer.
  void UpdateFoundLocation(const QString& crcText, const QString& size, const QString& oldFolder,
                           const QString& newPathOrName, const QString& oldPathOrName);
  // Flags of a record: found sets bit 0 when clear; missing sets bit 1 when bit 0 is
  // set; each writes (Flags AND 0x7FFFFFFC) OR its bit. Nothing in write-protected mode.
  void MarkFound(int64_t id);
  void MarkMissing(int64_t id);
  // The outcome of downloading a record's file: a failure sets the missing bit (when
  // it is not set already); a stored file sets the found bit and the file's folder
  // (with its trailing "/") and name. Nothing in write-protected mode.
  void MarkDownloadFailed(int64_t id);
  void MarkDownloaded(int64_t id, const QString& folder, const QString& name);

  // Runs a write on the writer's connection (the import and the editing of later work
  // use this); ignored in write-protected mode. The function gets the connection's
  // name (QSqlDatabase::database(name)) and runs on the writer thread. A write that
  // cannot be stored (another program holds the database past the waiting time, the
  // disk is full) throws TWriteFailure saying what was not saved: it is kept for
  // TakeWriteFailures, and the writes after it run as usual.
  void Write(std::function<void(const QString& connection)> work);
  // The writes that failed since the last call, in words (what, and why), oldest first;
  // how many have failed since the object was made (a caller that shows them notices a
  // new one without taking them).
  QStringList TakeWriteFailures();
  unsigned long long WriteFailureCount() const { return writeFailures_.load(); }
  // Waits until every write asked for so far has run. Not from inside a write.
  void Flush();

  // Reads a whole table for showing (any thread): the column names and the rows as
  // texts (NULL as empty). Plainscan is read with its computed column FoundFile
  // (Flags MOD 4) last.
  bool ReadTable(const QString& table, QStringList& columns, std::vector<QStringList>& rows);

  // True once identification answers from the in-memory index (tests wait for it).
  bool IndexReady() const;

  // The calling thread's read connection (QSqlDatabase::database(name, false)), made on
  // first use; empty when the database is not open.
  QString ReadConnection();

 private:
  class TWriter;
  class TGameIndex;
  // One of the flag statements (found, missing) for a record, on the writer.
  void WriteFlag(int64_t id, const char* statement);
  std::shared_ptr<const TGameIndex> Index() const;
  // Builds the index on the writer after the writes queued so far (or, write-protected,
  // on a thread of its own) and publishes it unless a Write came in meanwhile.
  void BuildIndex();
  void PublishIndex(std::shared_ptr<const TGameIndex> index, quint64 wanted, quint64 serial);
  mutable std::mutex indexMutex_;
  std::shared_ptr<const TGameIndex> index_;
  std::atomic<quint64> indexWanted_{0};
  // Raised by every write of flags and locations outside identification: what the
  // index knows about a record being found is trusted only from its own generation.
  std::atomic<quint64> flagsGeneration_{1};
  std::thread indexBuilder_;
  QString path_;
  bool writeProtected_ = false;
  std::atomic<bool> open_{false};
  std::atomic<quint64> openSerial_{0};  // read connections of an older open are remade
  std::atomic<unsigned long long> contentVersion_{1};
  std::mutex failuresMutex_;
  QStringList failures_;
  std::atomic<unsigned long long> writeFailures_{0};
  void RecordWriteFailure(const QString& what);
  std::unique_ptr<TWriter> writer_;
};

// --- settings of the database ("Tamberlyne" / "KnowledgeDB" and "KnowledgeDatabase")

struct TKnowledgeSettings {
  QString WoSArchivePath;   // base address of the software archive for downloads
  QString WoSUpdateURL;     // address of the update archive
  QString LastWoSUpdateCRC;
  QString LastWoSUpdateDate;
  // A download that grows beyond this many megabytes is stopped (1 to 65536).
  int DownloadLimitMB = 256;
  int64_t DownloadLimitBytes() const { return static_cast<int64_t>(DownloadLimitMB) * 1024 * 1024; }
  static TKnowledgeSettings Defaults();
  // A missing or malformed value keeps its default.
  static TKnowledgeSettings Read();
  void Write() const;
};
// The "Path" value under "KnowledgeDatabase": written after every successful open.
// (The window writes it; TKnowledgeBase::Open leaves the settings alone, so that the
// command-line tool and the tests never touch them.)
void WriteDatabasePathSetting(const QString& path);
QString ReadDatabasePathSetting();

}  // namespace kv
