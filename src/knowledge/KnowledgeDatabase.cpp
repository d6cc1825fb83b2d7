/*
 * Opens, checks and builds the SQLite file behind the knowledge database, and identifies files
 * from it. Each thread reads through its own read-only connections, keyed by an open serial that a
 * process-wide registry maps to a path; when a database closes, other threads drop their
 * connections the next time they ask for one. Writes go through one writer thread with its own
 * connection and run in queue order, and the flag and location updates share transactions.
 * Identification answers from an in-memory TGameIndex, built after the writes queued before it; a
 * general Write discards it until a rebuild is published. Settings are read back with validation
 * through QSettings.
 */
#include "knowledge/KnowledgeDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/UserFiles.h"

namespace kv {
namespace {

// The Qt SQLite driver; every connection made in this file uses it.
const QString kDriver = QStringLiteral("QSQLITE");
const QString kDatabaseFileName = QStringLiteral("Knowledge.mdb");
const QString kPlainscan = QStringLiteral("Plainscan");
// The index that LookupIndexStatement creates; IndexExists looks it up by this name, ignoring
// case.
const QString kLookupIndex = QStringLiteral("PlainscanLookup");

// A column name and its SQL type as they appear in CREATE TABLE; PlainscanColumnWidth reads the
// width from a "TEXT(n)" type.
struct TColumnDefinition {
  const char* name;
  const char* type;
};
// Plainscan in table order; the position of a column belongs to the file format.
const TColumnDefinition kPlainscanDefinition[] = {
    {"ID", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"Source", "TEXT(50)"},
    {"CRC", "TEXT(8)"},
    {"FileSize", "INTEGER"},
    {"GameName", "TEXT(200)"},
    {"Publisher", "TEXT(100)"},
    {"ReReleaseGameName", "TEXT(200)"},
    {"ReReleasePublisher", "TEXT(100)"},
    {"GameType", "TEXT(80)"},
    {"Year", "INTEGER"},
    {"Loader", "TEXT(80)"},
    {"Model", "TEXT(40)"},
    {"Joysticks", "TEXT(50)"},
    {"Authors", "TEXT(255)"},
    {"Language", "TEXT(50)"},
    {"NewEntry", "INTEGER"},
    {"Flags", "INTEGER"},
    {"DownloadPath", "TEXT(255)"},
    {"Extension", "TEXT(5)"},
    {"FoundFileDir", "TEXT(255)"},
    {"FoundFileName", "TEXT(255)"},
};

// What a record query selects: ID, Flags, the found location and the twelve game
// fields, read by position. Qt SQL describes every column of a result anew each time a
// statement runs; a column that is an expression ("+[Column]" gives the value
// unchanged) has no table and no declared type to look up, and a short name is quick
// to copy, which together make a lookup about a third quicker.
constexpr int kRecordId = 0;
constexpr int kRecordFlags = 1;
constexpr int kRecordFoundDir = 2;
constexpr int kRecordFoundName = 3;
// The game fields start at this position and take GameInfoColumns().size() positions, in that
// list's order, as FirstRecord reads them.
constexpr int kRecordGameInfo = 4;

// Builds "SELECT +[ID] AS c0,+[Flags] AS c1,+[FoundFileDir] AS c2,+[FoundFileName] AS c3,+[Source]
// AS c4,... FROM Plainscan". With the twelve game fields that makes c0 to c15, read by position
// through the kRecord constants.
QString RecordSelect() {
  QStringList columns{QStringLiteral("ID"), QStringLiteral("Flags"), QStringLiteral("FoundFileDir"),
                      QStringLiteral("FoundFileName")};
  columns += GameInfoColumns();
  for (int i = 0; i < columns.size(); ++i) columns[i] = QStringLiteral("+[%1] AS c%2").arg(columns[i]).arg(i);
  return QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM Plainscan");
}

// The text of a column value: NULL as empty, whole numbers in plain decimal.
QString FieldText(const QVariant& value) {
  // A NULL and an empty text both come back empty, so callers cannot tell them apart.
  if (value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
    case QMetaType::UInt:
      return QString::number(value.toLongLong());
    // A REAL that holds a whole number is printed without a fraction: 48.0 gives "48". The 9e15
    // bound stays below 2^53, so every such double converts to qint64 exactly.
    case QMetaType::Double: {
      const double d = value.toDouble();
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return QString::number(static_cast<qint64>(d));
      // Fractional, huge or non-finite values keep 15 significant digits, so 0.1 gives "0.1" and
      // not its binary expansion.
      return QString::number(d, 'g', 15);
    }
    default:
      // Texts and any other type go through QVariant::toString.
      return value.toString();
  }
}

// A value to bind: empty texts are stored as NULL.
QVariant TextOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// SQLite's extended result codes carry the primary code in the low byte, so an extended busy code
// such as 5 + 256 also counts as a lock. The text match covers errors that have no numeric code.
bool IsLockError(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  if (ok && ((code & 0xFF) == 5 || (code & 0xFF) == 6)) return true;  // SQLITE_BUSY, SQLITE_LOCKED
  return error.databaseText().contains(QStringLiteral("locked"), Qt::CaseInsensitive);
}

// Prefers the driver's message, then Qt's text, so that a failure message is never empty.
QString ErrorText(const QSqlError& error) {
  QString text = error.databaseText();
  if (text.isEmpty()) text = error.text();
  return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A named connection of its own, removed again when it goes out of scope. Queries made
// on it must end before it does.
class TConnection {
 public:
  // Every instance gets a new connection name from NextName, so nested scopes and different
  // threads never share Qt's named connection. An open that fails keeps its message, and IsOpen
  // reports false.
  TConnection(const QString& path, bool readOnly, int busyTimeoutMs) : name_(NextName()) {
    db_ = QSqlDatabase::addDatabase(kDriver, name_);
    db_.setDatabaseName(path);
    db_.setConnectOptions(ConnectOptions(readOnly, busyTimeoutMs));
    if (!db_.open()) error_ = ErrorText(db_.lastError());
  }
  // The handle is released before removeDatabase, because Qt warns about removing a connection
  // that a QSqlDatabase still refers to.
  ~TConnection() {
    if (db_.isOpen()) db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool IsOpen() const { return error_.isEmpty(); }
  const QString& OpenError() const { return error_; }
  QSqlDatabase& Db() { return db_; }

 private:
  // The counter is atomic so that threads making connections at the same time still get distinct
  // names.
  static QString NextName() {
    static std::atomic<quint64> counter{0};
    return QStringLiteral("kv-schema-%1").arg(++counter);
  }
  QString name_;
  QSqlDatabase db_;
  QString error_;
};

// Runs one statement; the error is copied out only when it fails.
bool Run(QSqlDatabase& db, const QString& statement, QSqlError* error) {
  QSqlQuery query(db);
  if (query.exec(statement)) return true;
  if (error) *error = query.lastError();
  return false;
}

// The texts of one column of a statement's rows, in lower case.
std::optional<QStringList> ListNames(QSqlDatabase& db, const QString& statement, int column, QSqlError* error) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.exec(statement)) {
    if (error) *error = query.lastError();
    return std::nullopt;
  }
  QStringList names;
  while (query.next()) names << query.value(column).toString().toLower();
  // A step that fails part way also ends next() with false; this check tells that apart from the
  // end of the rows, so a partial list is never returned as complete.
  if (query.lastError().isValid()) {
    if (error) *error = query.lastError();
    return std::nullopt;
  }
  return names;
}

// Table names in lower case.
std::optional<QStringList> ListTables(QSqlDatabase& db, QSqlError* error) {
  // sqlite_master lists the schema. The names are lowered so that callers can compare them with
  // contains() without regard to case.
  return ListNames(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), 0, error);
}

// Column names of Plainscan in lower case (empty when there is no such table).
std::optional<QStringList> ListPlainscanColumns(QSqlDatabase& db, QSqlError* error) {
  // table_info gives one row per column, with the name in column 1. A missing table gives no rows,
  // which is why the list comes back empty and not as an error.
  return ListNames(db, QStringLiteral("PRAGMA table_info(Plainscan)"), 1, error);
}

// The version of the database (see TKnowledgeSchema::DatabaseVersion); -1 on an error.
int VersionOf(QSqlDatabase& db, const QStringList& tables, QSqlError* error) {
  // Gives 0 without Plainscan, 1 with Plainscan but no FoundFileName column, and 2 with it. A
  // Plainscan holding every column except FoundFileName is therefore version 1.
  if (!tables.contains(kPlainscan.toLower())) return 0;
  const auto columns = ListPlainscanColumns(db, error);
  if (!columns) return -1;
  return columns->contains(QStringLiteral("foundfilename")) ? 2 : 1;
}

// Takes the lower-case list from ListTables and returns the missing names in the program's
// spelling: Plainscan first, then the reference tables in ReferenceTables order.
QStringList MissingTables(const QStringList& tables) {
  QStringList missing;
  if (!tables.contains(kPlainscan.toLower())) missing << kPlainscan;
  for (const TReferenceTable& t : ReferenceTables())
    if (!tables.contains(QString::fromLatin1(t.table).toLower())) missing << QString::fromLatin1(t.table);
  return missing;
}

// Returns false only when the query fails. Otherwise exists tells whether a row came back; the
// name is compared with NOCASE.
bool IndexExists(QSqlDatabase& db, QSqlError* error, bool& exists) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? COLLATE NOCASE"));
  query.addBindValue(kLookupIndex);
  if (!query.exec()) {
    if (error) *error = query.lastError();
    return false;
  }
  exists = query.next();
  return true;
}

// Checking first means an index that is already there costs only a read, and no DDL statement runs
// on the connection.
bool EnsureIndex(QSqlDatabase& db, QSqlError* error) {
  bool exists = false;
  if (!IndexExists(db, error, exists)) return false;
  return exists || Run(db, LookupIndexStatement(), error);
}

// The name of one of the program's nine tables, as the program spells it; empty for any
// other name.
QString KnownTableName(const QString& name) {
  // Only names from the fixed list come back, so ReadTable never puts a caller's text into its
  // SQL.
  if (name.compare(kPlainscan, Qt::CaseInsensitive) == 0) return kPlainscan;
  for (const TReferenceTable& t : ReferenceTables())
    if (name.compare(QLatin1String(t.table), Qt::CaseInsensitive) == 0) return QString::fromLatin1(t.table);
  return {};
}

// --- the open databases and the read connections of each thread

// The paths of the open databases by their serial. A read connection whose serial is
// no longer here belongs to a database that was closed.
struct TOpenRegistry {
  std::mutex mutex;
  std::map<quint64, QString> paths;
};
// A function-local static, built on first use from whichever thread gets here first.
TOpenRegistry& OpenRegistry() {
  static TOpenRegistry registry;
  return registry;
}
// The first open gets serial 1. Serial 0 means nothing has been opened, and ThreadReader and Close
// test for it.
std::atomic<quint64> nextSerial{0};

// Canonical paths make the same file count as open when it is reached through another path or a
// link. An empty path, which is what a file that no longer exists canonicalizes to, never matches.
bool IsOpenDatabase(const QString& canonicalPath) {
  if (canonicalPath.isEmpty()) return false;
  TOpenRegistry& registry = OpenRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& [serial, path] : registry.paths)
    if (QFileInfo(path).canonicalFilePath() == canonicalPath) return true;
  return false;
}

// One read connection of one thread, with its prepared lookups.
struct TReadConnection {
  // The open this connection belongs to; it is compared with the registry to tell whether that
  // database is still open.
  quint64 serial = 0;
  QString name;
  // The prepared lookup and by-ID queries. They must be destroyed before the named connection is
  // removed.
  std::unique_ptr<QSqlQuery> lookup;
  std::unique_ptr<QSqlQuery> byId;

  // The query prepared once per connection; null when it cannot be prepared (tried
  // again next time).
  QSqlQuery* Prepared(std::unique_ptr<QSqlQuery>& slot, const QString& statement) {
    // database(name, false) fetches the connection without trying to open it. A prepare that fails
    // leaves the slot empty, so the next call prepares again.
    if (!slot) {
      auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(name, false));
      query->setForwardOnly(true);
      if (!query->prepare(statement)) return nullptr;
      slot = std::move(query);
    }
    return slot.get();
  }
};

// The read connections a thread made; they are removed by the thread that made them,
// at the latest when it ends.
class TThreadReaders {
 public:
  // Runs when the thread ends, because threadReaders is thread_local. It removes each connection
  // from the back so that the vector does not shift.
  ~TThreadReaders() {
    while (!list_.empty()) Drop(list_.size() - 1);
  }

  // last_ caches the most recent hit, so repeated lookups on one thread skip the scan. A match
  // found by scanning becomes last_.
  TReadConnection* Find(quint64 serial) {
    if (last_ && last_->serial == serial) return last_;
    for (auto& r : list_)
      if (r->serial == serial) return last_ = r.get();
    return nullptr;
  }

  // The name joins the serial and the thread ID, so each thread gets a distinct connection for
  // each open. The handle lives in an inner block so that no copy remains when a failed open is
  // removed.
  TReadConnection* Make(quint64 serial, const QString& path) {
    auto reader = std::make_unique<TReadConnection>();
    reader->serial = serial;
    reader->name = QStringLiteral("kv-read-%1-%2")
                       .arg(serial)
                       .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    bool opened = false;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, reader->name);
      db.setDatabaseName(path);
      db.setConnectOptions(ConnectOptions(true, kReadBusyTimeoutMs));
      opened = db.open();
      if (opened) {
        // Pages are read through a memory map rather than one read call each.
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
      }
    }
    if (!opened) {
      QSqlDatabase::removeDatabase(reader->name);
      return nullptr;
    }
    list_.push_back(std::move(reader));
    return last_ = list_.back().get();
  }

  // Walks backwards so that erasing an entry does not shift the entries still to be visited.
  void DropSerial(quint64 serial) {
    for (size_t i = list_.size(); i-- > 0;)
      if (list_[i]->serial == serial) Drop(i);
  }

  // Drops the connections of databases that were closed.
  void DropClosed() {
    // Collects the closed serials under the registry lock, then drops them outside it, so
    // removeDatabase never runs with the registry mutex held.
    std::vector<quint64> closed;
    {
      TOpenRegistry& registry = OpenRegistry();
      std::lock_guard lock(registry.mutex);
      for (const auto& r : list_)
        if (!registry.paths.count(r->serial)) closed.push_back(r->serial);
    }
    for (quint64 serial : closed) DropSerial(serial);
  }

 private:
  // Moves the entry out before erasing so that it can still clean up, and clears last_ when it
  // pointed there.
  void Drop(size_t index) {
    std::unique_ptr<TReadConnection> reader = std::move(list_[index]);
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    if (last_ == reader.get()) last_ = nullptr;
    // The queries end before their connection is removed.
    reader->lookup.reset();
    reader->byId.reset();
    QSqlDatabase::removeDatabase(reader->name);
  }

  std::vector<std::unique_ptr<TReadConnection>> list_;
  TReadConnection* last_ = nullptr;
};

// One list per thread: a Qt SQL connection may only be used on the thread that created it.
thread_local TThreadReaders threadReaders;

// The calling thread's read connection to the database opened as serial; made on first
// use. Null when that database is closed or cannot be opened.
TReadConnection* ThreadReader(quint64 serial) {
  // Looks in the thread's own list first and in the registry only on a miss. Closed databases'
  // connections are dropped before a new one is made, so a long-lived thread keeps connections
  // only to databases that are still open.
  if (serial == 0) return nullptr;
  if (TReadConnection* reader = threadReaders.Find(serial)) return reader;
  QString path;
  {
    TOpenRegistry& registry = OpenRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.paths.find(serial);
    if (it == registry.paths.end()) return nullptr;
    path = it->second;
  }
  threadReaders.DropClosed();
  return threadReaders.Make(serial, path);
}

// Runs a prepared record query (values bound) and reads its first row.
std::optional<TGameRecord> FirstRecord(QSqlQuery& query) {
  // Reads only the first row, because both record queries match at most one.
  std::optional<TGameRecord> record;
  if (query.exec() && query.next()) {
    TGameRecord r;
    r.id = query.value(kRecordId).toLongLong();
    const QVariant flags = query.value(kRecordFlags);
    // A NULL Flags counts as 0, that is, no marks.
    r.flags = flags.isNull() ? 0 : static_cast<int32_t>(flags.toLongLong());
    r.foundFileDir = FieldText(query.value(kRecordFoundDir));
    r.foundFileName = FieldText(query.value(kRecordFoundName));
    // The game fields are read in GameInfoColumns order, starting at kRecordGameInfo.
    const int count = static_cast<int>(GameInfoColumns().size());
    r.gameInfo.reserve(count);
    for (int i = 0; i < count; ++i) r.gameInfo << FieldText(query.value(kRecordGameInfo + i));
    record = std::move(r);
  }
  // Ends the read, so that the file is not held locked between lookups.
  query.finish();
  return record;
}

// The flag updates. Each re-checks its condition inside the statement, so that a write
// decided on an older read cannot undo a newer one.
const char* const kMarkFoundStatement =
    "UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 1 "
    "WHERE [ID] = ? AND (COALESCE([Flags], 0) & 1) = 0";
// Only a record that is marked found becomes missing. The found statement above acts only on a
// record that is not yet found, so repeating either mark changes nothing.
const char* const kMarkMissingStatement =
    "UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 2 "
    "WHERE [ID] = ? AND (COALESCE([Flags], 0) & 1) = 1";
// A failed download: missing, unless the record says so already.
const char* const kDownloadFailedStatement =
    "UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 2 "
    "WHERE [ID] = ? AND (COALESCE([Flags], 0) & 2) = 0";
// Found, where the record is not found yet or has no file name: a record found with a
// name keeps its first location.
const char* const kFoundWithoutNameCondition =
    " WHERE [ID] = ? AND ((COALESCE([Flags], 0) & 1) = 0 OR COALESCE([FoundFileName], '') = '')";

}  // namespace

// --- schema

const QStringList& PlainscanColumns() {
  // Built once from kPlainscanDefinition; C++ makes the initialization of a function-local static
  // thread-safe.
  static const QStringList columns = [] {
    QStringList list;
    for (const TColumnDefinition& c : kPlainscanDefinition) list << QString::fromLatin1(c.name);
    return list;
  }();
  return columns;
}

// Returns the n of "TEXT(n)", 0 for a non-text column and -1 for an unknown name. "TEXT(200)" has
// nine characters, so mid(5, 3) gives "200".
int PlainscanColumnWidth(const QString& column) {
  for (const TColumnDefinition& definition : kPlainscanDefinition) {
    if (column != QLatin1String(definition.name)) continue;
    const QString type = QString::fromLatin1(definition.type);
    if (!type.startsWith(QLatin1String("TEXT("))) return 0;
    return type.mid(5, type.size() - 6).toInt();
  }
  return -1;
}

// Gives "CREATE TABLE Plainscan ([ID] INTEGER PRIMARY KEY AUTOINCREMENT,[Source] TEXT(50),...)".
// SQLite takes the TEXT(n) widths as type names and does not enforce them as limits.
QString PlainscanCreateStatement() {
  QStringList columns;
  for (const TColumnDefinition& c : kPlainscanDefinition)
    columns << QStringLiteral("[%1] %2").arg(QLatin1String(c.name), QLatin1String(c.type));
  return QStringLiteral("CREATE TABLE Plainscan (") + columns.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Each entry names a table and its key column with its TEXT width, which ReferenceCreateStatement
// uses, and lists the Plainscan columns that entry covers.
const std::vector<TReferenceTable>& ReferenceTables() {
  static const std::vector<TReferenceTable> tables = {
      {"Sources", "Source", 50, "Sources", {QStringLiteral("Source")}},
      {"GameNames", "GameName", 200, "Game Names", {QStringLiteral("GameName"), QStringLiteral("ReReleaseGameName")}},
      {"Publishers", "Publisher", 100, "Publishers",
       {QStringLiteral("Publisher"), QStringLiteral("ReReleasePublisher")}},
      {"GameTypes", "GameType", 80, "Game Types", {QStringLiteral("GameType")}},
      {"Loaders", "Loader", 80, "Loaders", {QStringLiteral("Loader")}},
      {"Models", "Model", 40, "Models", {QStringLiteral("Model")}},
      {"Authors", "Authors", 255, "Authors", {QStringLiteral("Authors")}},
      {"Languages", "Language", 50, "Languages", {QStringLiteral("Language")}},
  };
  return tables;
}

// For Sources this gives "CREATE TABLE Sources (Source TEXT(50) PRIMARY KEY);".
QString ReferenceCreateStatement(const TReferenceTable& table) {
  return QStringLiteral("CREATE TABLE ") + QLatin1String(table.table) + QStringLiteral(" (") +
         QLatin1String(table.key) + QStringLiteral(" TEXT(") + QString::number(table.width) +
         QStringLiteral(") PRIMARY KEY);");
}

// RecordSelect, FirstRecord, TGameIndex::Build and GameInfoText all follow this order. It differs
// from the table's own order: here Authors comes before Joysticks.
const QStringList& GameInfoColumns() {
  static const QStringList columns = {
      QStringLiteral("Source"),    QStringLiteral("GameName"),          QStringLiteral("Publisher"),
      QStringLiteral("ReReleaseGameName"), QStringLiteral("ReReleasePublisher"), QStringLiteral("GameType"),
      QStringLiteral("Year"),      QStringLiteral("Loader"),            QStringLiteral("Model"),
      QStringLiteral("Authors"),   QStringLiteral("Joysticks"),         QStringLiteral("Language"),
  };
  return columns;
}

// The index covers the lookup's WHERE clause, size then CRC. It uses the same NOCASE collation as
// the query, which SQLite needs in order to use the index for the CRC.
QString LookupIndexStatement() {
  return QStringLiteral("CREATE INDEX IF NOT EXISTS ") + kLookupIndex +
         QStringLiteral(" ON Plainscan ([FileSize], [CRC] COLLATE NOCASE)");
}

// When several records share a size and CRC, ORDER BY [ID] LIMIT 1 picks the lowest ID, the same
// record that TGameIndex keeps.
QString LookupStatement() {
  return RecordSelect() + QStringLiteral(" WHERE [FileSize] = ? AND [CRC] = ? COLLATE NOCASE ORDER BY [ID] LIMIT 1");
}

// --- where the database lives

QString DatabaseFileName() { return kDatabaseFileName; }

QString DefaultDatabasePath() { return ProgramOrUserDataFile(kDatabaseFileName); }

// With readOnly set and a timeout of 5000 this gives
// "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000".
QString ConnectOptions(bool readOnly, int busyTimeoutMs) {
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
  if (readOnly) options.prepend(QStringLiteral("QSQLITE_OPEN_READONLY;"));
  return options;
}

// A write-protected connection is read-only and waits with the read timeout; a writable one waits
// with the write timeout.
QString BuildConnectionString(const QString& path, bool writeProtected) {
  return QStringLiteral("DATABASE=") + path + QLatin1Char(';') +
         ConnectOptions(writeProtected, writeProtected ? kReadBusyTimeoutMs : kWriteBusyTimeoutMs);
}

// Classifies the file without SQLite, from its size and header, so that a file that is not a
// database is never opened and written by the driver.
TDatabaseFileState InspectDatabaseFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return TDatabaseFileState::Missing;
  if (!info.isFile()) return TDatabaseFileState::Unreadable;
  // A database this program has open was found to be one when it was opened. It is not
  // opened again here: closing a second descriptor of the file would drop the locks
  // that the open connections hold on it.
  if (IsOpenDatabase(info.canonicalFilePath())) return TDatabaseFileState::SQLite;
  // Opened read-only and closed again when the function returns.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return TDatabaseFileState::Unreadable;
  const qint64 size = file.size();
  // SQLite treats a zero-length file as a new, empty database, so it is reported apart from a
  // broken one.
  if (size == 0) return TDatabaseFileState::Empty;
  // The header of an SQLite database is 100 bytes.
  if (size < 100) return TDatabaseFileState::Unreadable;
  const QByteArray header = file.read(100);
  if (header.size() < 100) return TDatabaseFileState::Unreadable;
  // The 16-byte magic string, including its terminating NUL.
  if (!header.startsWith(QByteArray("SQLite format 3\0", 16))) return TDatabaseFileState::NotSQLite;
  // The page size (big-endian; 1 stands for 65536): a power of two from 512, and the file
  // holds whole pages (a file cut short does not).
  int pageSize = (static_cast<uchar>(header[16]) << 8) | static_cast<uchar>(header[17]);
  // The bytes 0x10 0x00 give 4096. Two bytes cannot hold 65536, so SQLite stores it as 1.
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return TDatabaseFileState::Unreadable;
  // A 4096-byte page size and a file of 10000 bytes leave a remainder, so the file counts as
  // unreadable.
  if (size % pageSize != 0) return TDatabaseFileState::Unreadable;
  return TDatabaseFileState::SQLite;
}

// --- TKnowledgeSchema

namespace {

// Whether the schema steps may write to the file at path: it must be an SQLite
// database or empty.
bool MayWrite(const QString& path, QString& error) {
  // A missing file is refused because SQLite would create it on a read-write open; schema steps
  // never create the file without CreateFile.
  switch (InspectDatabaseFile(path)) {
    case TDatabaseFileState::SQLite:
    case TDatabaseFileState::Empty:
      return true;
    case TDatabaseFileState::Missing:
      error = QStringLiteral("there is no database at %1").arg(path);
      return false;
    case TDatabaseFileState::NotSQLite:
      error = QStringLiteral("%1 is not an SQLite database").arg(path);
      return false;
    case TDatabaseFileState::Unreadable:
      break;
  }
  error = QStringLiteral("%1 cannot be read as a database").arg(path);
  return false;
}

}  // namespace

TKnowledgeSchema::TKnowledgeSchema(QString path) : path_(std::move(path)) {}

// The existence check gives a plain message instead of the driver's. The read-only connection
// closes when the function returns.
std::optional<QStringList> TKnowledgeSchema::TableNames() {
  error_.clear();
  if (!QFileInfo::exists(path_)) {
    error_ = QStringLiteral("there is no database at %1").arg(path_);
    return std::nullopt;
  }
  TConnection connection(path_, true, kReadBusyTimeoutMs);
  if (!connection.IsOpen()) {
    error_ = connection.OpenError();
    return std::nullopt;
  }
  QSqlError sqlError;
  auto tables = ListTables(connection.Db(), &sqlError);
  if (!tables) error_ = ErrorText(sqlError);
  return tables;
}

// False both when the table is absent and when the names cannot be read; error_ tells the two
// apart.
bool TKnowledgeSchema::TableExists(const QString& table) {
  const auto tables = TableNames();
  return tables && tables->contains(table.toLower());
}

// Opens a second connection after TableNames has closed its own. On any error it returns 0 with
// needsUpdate false, and only a version below kCurrentDatabaseVersion sets needsUpdate.
int TKnowledgeSchema::DatabaseVersion(bool& needsUpdate) {
  needsUpdate = false;
  const auto tables = TableNames();
  if (!tables) return 0;
  TConnection connection(path_, true, kReadBusyTimeoutMs);
  if (!connection.IsOpen()) {
    error_ = connection.OpenError();
    return 0;
  }
  QSqlError sqlError;
  const int version = VersionOf(connection.Db(), *tables, &sqlError);
  if (version < 0) {
    error_ = ErrorText(sqlError);
    return 0;
  }
  needsUpdate = version < kCurrentDatabaseVersion;
  return version;
}

// An existing empty file is accepted as already created. NewOnly makes the open fail if the file
// appears between the check and the open.
bool TKnowledgeSchema::CreateFile() {
  error_.clear();
  const QFileInfo info(path_);
  if (info.exists()) {
    if (InspectDatabaseFile(path_) == TDatabaseFileState::Empty) return true;
    error_ = QStringLiteral("%1 already exists").arg(path_);
    return false;
  }
  if (!QDir().mkpath(info.absolutePath())) {
    error_ = QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
    return false;
  }
  // An empty file is a new SQLite database.
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    error_ = QStringLiteral("cannot create %1: %2").arg(path_, file.errorString());
    return false;
  }
  return true;
}

// Refuses files that MayWrite rejects, then runs work on a fresh read-write connection. A message
// already in error_ is kept; otherwise the SQL error is used.
bool TKnowledgeSchema::Write(const std::function<bool(QSqlDatabase& db, QSqlError& error)>& work) {
  error_.clear();
  if (!MayWrite(path_, error_)) return false;
  TConnection connection(path_, false, kWriteBusyTimeoutMs);
  if (!connection.IsOpen()) {
    error_ = connection.OpenError();
    return false;
  }
  QSqlError sqlError;
  if (work(connection.Db(), sqlError)) return true;
  if (error_.isEmpty()) error_ = ErrorText(sqlError);
  return false;
}

bool TKnowledgeSchema::Exec(const QString& statement) {
  return Write([&statement](QSqlDatabase& db, QSqlError& error) { return Run(db, statement, &error); });
}

bool TKnowledgeSchema::CreatePlainscan() { return Exec(PlainscanCreateStatement()); }

// Tables that already exist are skipped but still counted, so progress reaches the number of
// reference tables on success. There is no transaction: tables made before a failure stay, and
// failedTable names the one that failed.
bool TKnowledgeSchema::CreateReferenceTables(const std::function<void(int)>& progress, QString& failedTable) {
  failedTable.clear();
  return Write([&](QSqlDatabase& db, QSqlError& error) {
    const auto tables = ListTables(db, &error);
    if (!tables) return false;
    int done = 0;
    for (const TReferenceTable& t : ReferenceTables()) {
      if (!tables->contains(QString::fromLatin1(t.table).toLower()) && !Run(db, ReferenceCreateStatement(t), &error)) {
        failedTable = QString::fromLatin1(t.table);
        return false;
      }
      if (progress) progress(++done);
    }
    return true;
  });
}

// Returns false with a message for ID (position 0), for names not in the list (-1) and for types
// other than INTEGER or TEXT(n); for example "text(255)" is accepted and stored upper-case. The
// SQL uses the program's spelling of the name, not the caller's.
bool TKnowledgeSchema::AddColumn(const QString& name, const QString& type) {
  error_.clear();
  // Names and types come from the program's own lists only.
  const int position = PlainscanColumns().indexOf(QRegularExpression(
      QStringLiteral("^") + QRegularExpression::escape(name) + QStringLiteral("$"),
      QRegularExpression::CaseInsensitiveOption));
  static const QRegularExpression typePattern(QStringLiteral("^(INTEGER|TEXT\\(\\d{1,4}\\))$"),
                                              QRegularExpression::CaseInsensitiveOption);
  if (position <= 0 || !typePattern.match(type).hasMatch()) {
    error_ = QStringLiteral("%1 %2 is not a column of Plainscan").arg(name, type);
    return false;
  }
  if (!MayWrite(path_, error_)) return false;
  {
    // This read-only connection is scoped so that it closes before Exec opens its write
    // connection. A column that is already there makes the call succeed without writing. A failed
    // check falls through to ALTER TABLE, which reports its own error.
    TConnection connection(path_, true, kReadBusyTimeoutMs);
    QSqlError sqlError;
    const auto columns = connection.IsOpen() ? ListPlainscanColumns(connection.Db(), &sqlError) : std::nullopt;
    if (columns && columns->contains(PlainscanColumns()[position].toLower())) return true;
  }
  return Exec(QStringLiteral("ALTER TABLE Plainscan ADD COLUMN [%1] %2").arg(PlainscanColumns()[position], type.toUpper()));
}

bool TKnowledgeSchema::EnsureLookupIndex() {
  return Write([](QSqlDatabase& db, QSqlError& error) { return EnsureIndex(db, &error); });
}

// nullopt when the names cannot be read; otherwise whether all nine tables exist.
std::optional<bool> TKnowledgeSchema::TablesComplete() {
  const auto tables = TableNames();
  if (!tables) return std::nullopt;
  return MissingTables(*tables).isEmpty();
}

// Refuses a non-empty existing file, then creates every table and the lookup index in one
// transaction.
bool TKnowledgeSchema::CreateCurrent() {
  error_.clear();
  const bool existed = QFileInfo::exists(path_);
  if (existed && InspectDatabaseFile(path_) != TDatabaseFileState::Empty) {
    error_ = QStringLiteral("%1 already exists").arg(path_);
    return false;
  }
  if (!CreateFile()) return false;
  bool made = false;
  {
    TConnection connection(path_, false, kWriteBusyTimeoutMs);
    if (!connection.IsOpen()) {
      error_ = connection.OpenError();
    } else {
      QSqlDatabase& db = connection.Db();
      QSqlError sqlError;
      // A transaction that cannot begin leaves made false, and the error is taken from
      // db.lastError below.
      made = db.transaction() && Run(db, PlainscanCreateStatement(), &sqlError);
      for (const TReferenceTable& t : ReferenceTables())
        made = made && Run(db, ReferenceCreateStatement(t), &sqlError);
      made = made && Run(db, LookupIndexStatement(), &sqlError);
      if (made) {
        made = db.commit();
        if (!made) sqlError = db.lastError();
      } else {
        if (!sqlError.isValid()) sqlError = db.lastError();
        db.rollback();
      }
      if (!made) error_ = ErrorText(sqlError);
    }
  }
  // The connection has closed by this point. Only a file this call created is removed; an empty
  // file that was already there stays.
  if (!made && !existed) QFile::remove(path_);
  return made;
}

// Answers false as soon as any table holds a row, and nullopt on an error or when tables are
// missing. The table names come from the fixed list, which is why they can be placed in the SQL
// text.
std::optional<bool> TKnowledgeSchema::HoldsNoRecords() {
  const auto tables = TableNames();
  if (!tables) return std::nullopt;
  if (!MissingTables(*tables).isEmpty()) {
    error_ = QStringLiteral("tables are missing");
    return std::nullopt;
  }
  TConnection connection(path_, true, kReadBusyTimeoutMs);
  if (!connection.IsOpen()) {
    error_ = connection.OpenError();
    return std::nullopt;
  }
  QStringList names{kPlainscan};
  for (const TReferenceTable& t : ReferenceTables()) names << QString::fromLatin1(t.table);
  for (const QString& table : names) {
    QSqlQuery query(connection.Db());
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table)) || !query.next()) {
      error_ = ErrorText(query.lastError());
      return std::nullopt;
    }
    if (query.value(0).toInt() != 0) return false;
  }
  return true;
}

// --- TGameRecord

QString TGameRecord::GameInfoText() const { return gameInfo.join(QLatin1Char('\t')); }

// --- the writer

// One thread with its own read-write connection that runs the queued writes in order.
// Consecutive writes of the program's own (flags, locations) share one transaction;
// the writes of Write run each on their own, free to use transactions.
class TKnowledgeBase::TWriter {
 public:
  using Work = std::function<void(QSqlDatabase&)>;
  // Told of every write that could not be stored (on the writer's thread).
  std::function<void(const QString& what)> OnFailure;

  // Stopping runs whatever is still queued before the writer goes away.
  ~TWriter() { Stop(); }

  // Opens the connection on a new thread; false (error says why) when it cannot.
  bool Start(const QString& path, quint64 serial, QString& error) {
    // Stops any previous thread first, then blocks until the new thread reports through the
    // promise that its connection opened or why it did not. Writes are accepted only after a
    // successful open.
    Stop();
    std::promise<QString> started;
    std::future<QString> result = started.get_future();
    const QString name = QStringLiteral("kv-write-%1").arg(serial);
    // The promise moves into the lambda, which is mutable so that RunThread can take it by
    // reference.
    thread_ = std::thread([this, path, name, promise = std::move(started)]() mutable {
      RunThread(path, name, promise);
    });
    error = result.get();
    if (!error.isEmpty()) {
      // After a failure the thread has already returned from RunThread, so the join ends at once.
      thread_.join();
      return false;
    }
    std::lock_guard lock(mutex_);
    accepting_ = true;
    return true;
  }

  // Runs what is queued, then ends the thread.
  void Stop() {
    {
      // Returns when no thread was started. New writes are turned away first; stopping_ then lets
      // Loop end once the queue is empty.
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) return;
      accepting_ = false;
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    // Reset so that the loop of a later Start does not end at once.
    stopping_ = false;
  }

  // False when the writer is not running (closed, or write-protected).
  bool Enqueue(bool shareTransaction, Work work) {
    {
      std::lock_guard lock(mutex_);
      if (!accepting_) return false;
      queue_.push_back({shareTransaction, std::move(work)});
      // Counts writes that are queued or running; RunItem decrements it after each one, whether it
      // failed or not.
      ++pending_;
    }
    wake_.notify_one();
    return true;
  }

  // Blocks until the queue is empty and no batch is running; it returns at once when the writer is
  // idle.
  void Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  // Writes queued or running.
  int Pending() const { return pending_.load(); }
  // Whether writes are taken (open, and not write-protected).
  bool Accepting() const { return accepting_.load(); }

 private:
  struct TItem {
    bool shareTransaction;
    Work work;
  };

  // The connection is created, used and removed on this thread only. The handle's scope ends
  // before removeDatabase.
  void RunThread(const QString& path, const QString& name, std::promise<QString>& started) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
      db.setDatabaseName(path);
      db.setConnectOptions(ConnectOptions(false, kWriteBusyTimeoutMs));
      if (db.open()) {
        started.set_value(QString());
        Loop(db);
        db.close();
      } else {
        QString error = ErrorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        started.set_value(error);
        return;
      }
    }
    QSqlDatabase::removeDatabase(name);
  }

  // Takes the whole queue at once, so writes queued during a batch wait for the next round. The
  // loop ends only when stopping and nothing is left, which is how Stop drains the queue.
  void Loop(QSqlDatabase& db) {
    for (;;) {
      std::deque<TItem> batch;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and everything has run
        batch.swap(queue_);
        busy_ = true;
      }
      size_t i = 0;
      while (i < batch.size()) {
        if (!batch[i].shareTransaction) {
          RunItem(db, batch[i++]);
          continue;
        }
        // Groups consecutive shared items. A batch of shared, shared, unshared, shared runs the
        // first two in one transaction, the unshared one alone, and the last one alone.
        size_t end = i;
        while (end < batch.size() && batch[end].shareTransaction) ++end;
        // A single shared item gets no transaction of its own. If BEGIN fails, the group runs in
        // autocommit, one statement at a time.
        const bool transaction = end - i > 1 && db.transaction();
        for (; i < end; ++i) RunItem(db, batch[i]);
        // A failed commit rolls back the whole group and is reported once, including items that
        // raised no error of their own.
        if (transaction && !db.commit()) {
          const QString why = ErrorText(db.lastError());
          db.rollback();
          if (OnFailure) OnFailure(QStringLiteral("Found marks and locations of files: %1").arg(why));
        }
      }
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      idle_.notify_all();
    }
    // Wakes any Flush still waiting when the thread ends.
    idle_.notify_all();
  }

  void RunItem(QSqlDatabase& db, TItem& item) {
    // A failed write is reported and leaves the others alone.
    try {
      item.work(db);
    } catch (const std::exception& e) {
      if (OnFailure) OnFailure(QString::fromStdString(e.what()));
    } catch (...) {
      if (OnFailure) OnFailure(QStringLiteral("A change could not be saved."));
    }
    // Decremented after failures too, so that Pending can return to 0.
    --pending_;
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<TItem> queue_;
  // Atomic, so that Accepting() can be read without the mutex.
  std::atomic<bool> accepting_{false};
  bool stopping_ = false;
  bool busy_ = false;
  std::atomic<int> pending_{0};
  std::thread thread_;
};

// --- the in-memory index of identification

// Every record's key (size and upper-case CRC) with its ID and game fields, the first
// record of a key by ID winning as the query's ORDER BY [ID] makes it; and what is
// known of its found flag and location, stamped with the flags generation it was
// learned in.
class TKnowledgeBase::TGameIndex {
 public:
  // found and named hold the flags generation in which the fact was learned; a fact counts only
  // while that value equals flagsGeneration_. Raising the generation makes every entry stale at
  // once without touching any of them.
  struct Entry {
    qint64 id = 0;
    QByteArray info;                     // the twelve game fields joined by tabs, UTF-8
    mutable std::atomic<quint64> found{0};  // known found in this generation
    mutable std::atomic<quint64> named{0};  // known found with a stored name
  };

  // A size of 49152 and a CRC of " 1a2b3c4d" give "49152:1A2B3C4D", so case and surrounding spaces
  // in the CRC do not matter.
  static QByteArray Key(qlonglong size, const QString& crc) {
    return QByteArray::number(size) + ':' + crc.trimmed().toUpper().toUtf8();
  }

  const Entry* Find(qlonglong size, const QString& crc) const {
    const auto it = byKey_.constFind(Key(size, crc));
    return it == byKey_.constEnd() ? nullptr : *it;
  }

  // Reads every record; null when the table cannot be read.
  static std::shared_ptr<TGameIndex> Build(QSqlDatabase& db, quint64 generation) {
    // Reads on the connection it is given: the writer's connection, or a read-only one when
    // write-protected.
    auto index = std::make_shared<TGameIndex>();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QStringList columns{QStringLiteral("[ID]"), QStringLiteral("[FileSize]"), QStringLiteral("[CRC]"),
                        QStringLiteral("[Flags]"), QStringLiteral("[FoundFileName]")};
    for (const QString& column : GameInfoColumns()) columns << QLatin1Char('[') + column + QLatin1Char(']');
    if (!query.exec(QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) +
                    QStringLiteral(" FROM Plainscan ORDER BY [ID]")))
      return nullptr;
    const int fields = static_cast<int>(GameInfoColumns().size());
    while (query.next()) {
      bool sized = false;
      const qlonglong size = query.value(1).toLongLong(&sized);
      const QString crc = FieldText(query.value(2));
      // Records without a numeric size or a CRC are left out, so a lookup for them finds nothing
      // in the index.
      if (!sized || crc.isEmpty()) continue;
      QByteArray key = Key(size, crc);
      // Rows arrive in ID order, so the first record of a key is kept and later duplicates are
      // skipped, matching LookupStatement.
      if (index->byKey_.contains(key)) continue;
      Entry& entry = index->entries_.emplace_back();
      entry.id = query.value(0).toLongLong();
      QStringList info;
      info.reserve(fields);
      for (int i = 0; i < fields; ++i) info << FieldText(query.value(5 + i));
      entry.info = info.join(QLatin1Char('\t')).toUtf8();
      const bool found = (query.value(3).toLongLong() & kFlagFound) != 0;
      entry.found = found ? generation : 0;
      // Named is set only when the record is found and has a stored file name.
      entry.named = found && !FieldText(query.value(4)).isEmpty() ? generation : 0;
      index->byKey_.insert(std::move(key), &entry);
    }
    query.finish();
    return index;
  }

 private:
  // A deque keeps its elements' addresses through emplace_back, so the pointers in byKey_ stay
  // valid.
  std::deque<Entry> entries_;  // never moves its elements
  QHash<QByteArray, const Entry*> byKey_;
};

// Returns a copy of the pointer taken under the lock; the caller's snapshot stays alive even after
// another index replaces it.
std::shared_ptr<const TKnowledgeBase::TGameIndex> TKnowledgeBase::Index() const {
  std::lock_guard lock(indexMutex_);
  return index_;
}

bool TKnowledgeBase::IndexReady() const { return IsOpen() && Index() != nullptr; }

// A build is thrown away when a newer one has been requested (indexWanted_ moved on), the database
// was reopened (serial changed) or it has closed. For example, if Write raises indexWanted_ from 3
// to 4 while build 3 is still queued, that result is dropped.
void TKnowledgeBase::PublishIndex(std::shared_ptr<const TGameIndex> index, quint64 wanted, quint64 serial) {
  std::lock_guard lock(indexMutex_);
  if (index && indexWanted_.load() == wanted && openSerial_.load() == serial && IsOpen()) index_ = std::move(index);
}

// The counters are captured now, so the build is checked against the state that requested it.
void TKnowledgeBase::BuildIndex() {
  const quint64 wanted = indexWanted_.load();
  const quint64 serial = openSerial_.load();
  const quint64 generation = flagsGeneration_.load();
  if (writer_->Accepting()) {
    // After every write queued so far, on the writer's own connection.
    writer_->Enqueue(false, [this, wanted, serial, generation](QSqlDatabase& db) {
      PublishIndex(TGameIndex::Build(db, generation), wanted, serial);
    });
    return;
  }
  // Write-protected: nothing changes the database, a reader thread builds it once.
  const QString path = path_;
  // Close joins this thread. Write does nothing while write-protected, so this path runs once per
  // open.
  indexBuilder_ = std::thread([this, path, wanted, serial, generation] {
    const QString name = QStringLiteral("kv-index-%1").arg(serial);
    std::shared_ptr<TGameIndex> index;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
      db.setDatabaseName(path);
      db.setConnectOptions(ConnectOptions(true, kReadBusyTimeoutMs));
      if (db.open()) index = TGameIndex::Build(db, generation);
      db.close();
    }
    QSqlDatabase::removeDatabase(name);
    PublishIndex(std::move(index), wanted, serial);
  });
}

// --- TKnowledgeBase

TKnowledgeBase::TKnowledgeBase() : writer_(std::make_unique<TWriter>()) {
  // OnFailure is called on the writer's thread, which is why RecordWriteFailure locks.
  writer_->OnFailure = [this](const QString& what) { RecordWriteFailure(what); };
}

// Keeps the newest 100 messages while the counter counts every failure: after 150 failures, 100
// messages are held and the count is 150.
void TKnowledgeBase::RecordWriteFailure(const QString& what) {
  {
    std::lock_guard lock(failuresMutex_);
    failures_.append(what);
    // One message per failure is enough for a person to read; the count goes on.
    if (failures_.size() > 100) failures_.removeFirst();
  }
  ++writeFailures_;
}

// Hands over the messages and empties the list; the counter is left as it is.
QStringList TKnowledgeBase::TakeWriteFailures() {
  std::lock_guard lock(failuresMutex_);
  QStringList taken;
  taken.swap(failures_);
  return taken;
}

// Throws TWriteFailure; RunItem catches it, reports the failure and goes on with the next write.
void ExecuteWrite(QSqlQuery& query, const QString& what) {
  if (!query.exec()) throw TWriteFailure(QStringLiteral("%1: %2").arg(what, ErrorText(query.lastError())));
}

// For work passed to Write that uses its own transaction: a failed commit is rolled back and
// thrown like a failed statement.
void CommitWrite(QSqlDatabase& db, const QString& what) {
  if (db.commit()) return;
  const QString why = ErrorText(db.lastError());
  db.rollback();
  throw TWriteFailure(QStringLiteral("%1: %2").arg(what, why));
}

TKnowledgeBase::~TKnowledgeBase() { Close(); }

// Close runs first, so the previous database's writer, index and this thread's readers are gone.
// Then come the file check, a writability check, the schema checks on one connection, the writer,
// the registry entry and the index build, in that order; any failure leaves the object closed.
bool TKnowledgeBase::Open(const QString& path, bool writeProtected, QString* error) {
  Close();
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  const QString file = QFileInfo(path).fileName();
  switch (InspectDatabaseFile(path)) {
    case TDatabaseFileState::Missing:
      return fail(QStringLiteral("There is no database at %1.").arg(path));
    case TDatabaseFileState::Empty:
      return fail(QStringLiteral("%1 is an empty file: the database has no tables yet.").arg(file));
    case TDatabaseFileState::NotSQLite:
      return fail(QStringLiteral("%1 is not a database of this program (it is not an SQLite database).").arg(file));
    case TDatabaseFileState::Unreadable:
      return fail(QStringLiteral("%1 cannot be read as a database of this program (it cannot be read or is cut "
                                 "short).")
                      .arg(file));
    case TDatabaseFileState::SQLite:
      break;
  }

  // Writing needs the file and, for the journal beside it, its folder (SQLite would
  // otherwise open the file read-only without a word and let every write fail).
  if (!writeProtected) {
    const QFileInfo info(path);
    // Both the file and its folder must be writable.
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable())
      return fail(QStringLiteral("%1 cannot be written here (the file or its folder is read-only); open it "
                                 "write-protected.")
                      .arg(file));
  }

  // One connection for every check, so that a locked file is waited for only once.
  {
    // Read-only when write-protected. Either way it waits with the read timeout, because these are
    // only checks.
    TConnection connection(path, writeProtected, kReadBusyTimeoutMs);
    if (!connection.IsOpen())
      return fail(QStringLiteral("%1 cannot be opened: %2").arg(file, connection.OpenError()));
    auto describe = [&file](const QSqlError& e) {
      if (IsLockError(e))
        return QStringLiteral("%1 is locked by another program (%2). Try again when it has finished.")
            .arg(file, ErrorText(e));
      return QStringLiteral("%1 cannot be read as a database of this program (%2).").arg(file, ErrorText(e));
    };
    QSqlError sqlError;
    const auto tables = ListTables(connection.Db(), &sqlError);
    if (!tables) return fail(describe(sqlError));
    const int version = VersionOf(connection.Db(), *tables, &sqlError);
    if (version < 0) return fail(describe(sqlError));
    // A file with tables but no Plainscan is refused as not being a knowledge database.
    if (version == 0) return fail(QStringLiteral("%1 has no table Plainscan: it is not a knowledge database.").arg(file));
    if (version < kCurrentDatabaseVersion)
      return fail(QStringLiteral("%1 is a knowledge database of version %2 (the current version is %3); it needs "
                                 "updating.")
                      .arg(file)
                      .arg(version)
                      .arg(kCurrentDatabaseVersion));
    const QStringList missing = MissingTables(*tables);
    if (!missing.isEmpty())
      return fail(QStringLiteral("%1 lacks the tables %2.").arg(file, missing.join(QStringLiteral(", "))));
    // The lookup index is made now, before any lookup, and only when writing is allowed.
    if (!writeProtected && !EnsureIndex(connection.Db(), &sqlError)) return fail(describe(sqlError));
  }

  // A new serial for every open, so connections that threads made for an earlier open never match
  // this one.
  const quint64 serial = ++nextSerial;
  if (!writeProtected) {
    QString why;
    // When the writer cannot start, nothing has been registered and open_ stays false.
    if (!writer_->Start(path, serial, why))
      return fail(QStringLiteral("%1 cannot be opened for writing: %2").arg(file, why));
  }
  {
    TOpenRegistry& registry = OpenRegistry();
    std::lock_guard lock(registry.mutex);
    registry.paths[serial] = path;
  }
  path_ = path;
  writeProtected_ = writeProtected;
  openSerial_.store(serial);
  open_.store(true);
  // Counts changes to what reads return: each open, each close and each Write.
  ++contentVersion_;
  BuildIndex();
  return true;
}

// open_ is cleared first so that new calls stop early. The writer then drains its queue; a queued
// index build publishes nothing, because the database no longer counts as open. The registry entry
// is removed so that other threads drop their connections the next time they ask for one.
void TKnowledgeBase::Close() {
  if (open_.exchange(false)) ++contentVersion_;
  writer_->Stop();
  if (indexBuilder_.joinable()) indexBuilder_.join();
  {
    std::lock_guard lock(indexMutex_);
    index_.reset();
  }
  const quint64 serial = openSerial_.load();
  if (serial != 0) {
    {
      TOpenRegistry& registry = OpenRegistry();
      std::lock_guard lock(registry.mutex);
      registry.paths.erase(serial);
    }
    // Only the calling thread's connections can be dropped here; other threads drop theirs through
    // DropClosed.
    threadReaders.DropSerial(serial);
  }
  path_.clear();
  writeProtected_ = false;
}

// The name of this thread's read connection to the open database, for callers that run their own
// queries on it; empty when closed or when it cannot be opened.
QString TKnowledgeBase::ReadConnection() {
  if (!IsOpen()) return {};
  TReadConnection* reader = ThreadReader(openSerial_.load());
  return reader ? reader->name : QString();
}

// The size must parse as an integer and the CRC must not be blank; the query compares the CRC
// without regard to case. The statement is prepared once per thread connection.
std::optional<TGameRecord> TKnowledgeBase::Lookup(const QString& size, const QString& crcText) {
  if (!IsOpen()) return std::nullopt;
  bool ok = false;
  const qlonglong bytes = size.trimmed().toLongLong(&ok);
  const QString crc = crcText.trimmed();
  if (!ok || crc.isEmpty()) return std::nullopt;
  TReadConnection* reader = ThreadReader(openSerial_.load());
  if (!reader) return std::nullopt;
  // The same text serves every thread, so it is built once.
  static const QString statement = LookupStatement();
  QSqlQuery* query = reader->Prepared(reader->lookup, statement);
  if (!query) return std::nullopt;
  query->bindValue(0, bytes);
  query->bindValue(1, crc);
  return FirstRecord(*query);
}

std::optional<TGameRecord> TKnowledgeBase::RecordById(int64_t id) {
  if (!IsOpen()) return std::nullopt;
  TReadConnection* reader = ThreadReader(openSerial_.load());
  if (!reader) return std::nullopt;
  static const QString statement = RecordSelect() + QStringLiteral(" WHERE [ID] = ?");
  QSqlQuery* query = reader->Prepared(reader->byId, statement);
  if (!query) return std::nullopt;
  query->bindValue(0, static_cast<qlonglong>(id));
  return FirstRecord(*query);
}

// Returns the record's game fields joined by tabs, or empty when the file is unknown. When the
// database is writable it also marks the record found, adding the location when a folder and a
// name are given. It answers from the index when one is published, and from a query otherwise.
QString TKnowledgeBase::IdentifyFile(bool addFileInfo, const QString& folder, const QString& crcText,
                                     const QString& size, const QString& name) {
  if (!IsOpen() || crcText.isEmpty() || size.isEmpty()) return {};
  QString answer;
  qint64 id = -1;
  const bool withLocation = addFileInfo && !folder.isEmpty() && !name.isEmpty();
  if (const std::shared_ptr<const TGameIndex> index = Index()) {
    bool sized = false;
    const qlonglong bytes = size.trimmed().toLongLong(&sized);
    const TGameIndex::Entry* entry = sized ? index->Find(bytes, crcText) : nullptr;
    // With an index in place, a miss is final and no query is made.
    if (!entry) return {};
    answer = QString::fromUtf8(entry->info);
    if (!writer_->Accepting()) return answer;  // write-protected
    // The write is skipped only when this generation already knows the record found
    // (with a name, when names are stored); otherwise the write's own statement decides.
    const quint64 generation = flagsGeneration_.load();
    // With a generation of 7 and entry->found at 7, nothing is written. After a flag write raises
    // the generation to 8, the next identification queues the write again.
    if ((addFileInfo ? entry->named.load() : entry->found.load()) == generation) return answer;
    // The stamps are set before the write is queued, so a second identification of the same file
    // in this generation does not queue it again.
    entry->found = generation;
    if (withLocation) entry->named = generation;
    id = entry->id;
  } else {
    const std::optional<TGameRecord> record = Lookup(size, crcText);
    if (!record) return {};
    answer = record->GameInfoText();
    if (!writer_->Accepting()) return answer;  // write-protected
    const bool notFound = (record->flags & kFlagFound) == 0;
    // With addFileInfo set, a found record without a stored name still needs the write.
    const bool needed = addFileInfo ? notFound || record->foundFileName.isEmpty() : notFound;
    // What was read may be older than writes still queued; then the write is queued
    // anyway and its statement decides.
    if (!needed && writer_->Pending() == 0) return answer;
    id = record->id;
  }
  // Queued as shared, so that identifications arriving together are written in one transaction.
  writer_->Enqueue(true, [id, addFileInfo, withLocation, folder, name](QSqlDatabase& db) {
    QSqlQuery query(db);
    // The location is written only where the record is not found yet or has no name, so the first
    // stored location stays.
    if (withLocation) {
      query.prepare(QStringLiteral("UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 1, "
                                   "[FoundFileDir] = ?, [FoundFileName] = ?") +
                    QLatin1String(kFoundWithoutNameCondition));
      query.addBindValue(folder);
      query.addBindValue(name);
    } else if (addFileInfo) {
      query.prepare(QStringLiteral("UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 1") +
                    QLatin1String(kFoundWithoutNameCondition));
    } else {
      query.prepare(QLatin1String(kMarkFoundStatement));
    }
    query.addBindValue(static_cast<qlonglong>(id));
    ExecuteWrite(query, QStringLiteral("The found mark of record %1").arg(id));
  });
  return answer;
}

// Moves the stored location of a record when its found file is renamed or moved, but only when the
// stored location is the old one. Both the read and the update run on the writer's connection,
// after the writes queued before them.
void TKnowledgeBase::UpdateFoundLocation(const QString& crcText, const QString& size, const QString& oldFolder,
                                         const QString& newPathOrName, const QString& oldPathOrName) {
  if (!writer_->Accepting() || crcText.isEmpty() || size.isEmpty() || newPathOrName.isEmpty()) return;
  bool ok = false;
  const qlonglong bytes = size.trimmed().toLongLong(&ok);
  if (!ok) return;
  const QString crc = crcText.trimmed();
  // Read and written on the writer's connection, after the writes queued before.
  writer_->Enqueue(true, [bytes, crc, oldFolder, newPathOrName, oldPathOrName](QSqlDatabase& db) {
    QSqlQuery find(db);
    find.setForwardOnly(true);
    find.prepare(QStringLiteral("SELECT [ID], [FoundFileDir], [FoundFileName] FROM Plainscan "
                                "WHERE [FileSize] = ? AND [CRC] = ? COLLATE NOCASE ORDER BY [ID] LIMIT 1"));
    find.addBindValue(bytes);
    find.addBindValue(crc);
    // ExecuteWrite is used for the SELECT too, so that a failed read is reported as a failed
    // write.
    ExecuteWrite(find, QStringLiteral("The new location of %1").arg(newPathOrName));
    if (!find.next()) return;
    const qlonglong id = find.value(0).toLongLong();
    const QString dir = FieldText(find.value(1));
    const QString name = FieldText(find.value(2));
    find.finish();
    // A record without a complete stored location is left alone.
    if (dir.isEmpty() || name.isEmpty()) return;

    QSqlQuery update(db);
    // With no folder given, old and new are full paths. A stored "/games/" and "a.tap" with an old
    // path of "/games/a.tap" and a new one of "/x/b.tap" become "/x/" and "b.tap". A new name
    // without a slash stores a NULL folder and the whole name.
    if (oldFolder.isEmpty()) {
      const QString storedPath = (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + name;
      if (storedPath.compare(oldPathOrName, Qt::CaseInsensitive) != 0) return;
      const int slash = newPathOrName.lastIndexOf(QLatin1Char('/'));
      update.prepare(QStringLiteral("UPDATE Plainscan SET [FoundFileDir] = ?, [FoundFileName] = ? "
                                    "WHERE [ID] = ? AND [FoundFileDir] = ? AND [FoundFileName] = ?"));
      update.addBindValue(TextOrNull(newPathOrName.left(slash + 1)));
      update.addBindValue(TextOrNull(newPathOrName.mid(slash + 1)));
    } else {
      // With a folder given, only the name changes, and only when the stored folder and name match
      // the old ones, ignoring case.
      if (dir.compare(oldFolder, Qt::CaseInsensitive) != 0 || name.compare(oldPathOrName, Qt::CaseInsensitive) != 0)
        return;
      update.prepare(QStringLiteral("UPDATE Plainscan SET [FoundFileName] = ? "
                                    "WHERE [ID] = ? AND [FoundFileDir] = ? AND [FoundFileName] = ?"));
      update.addBindValue(newPathOrName);
    }
    update.addBindValue(id);
    update.addBindValue(dir);
    update.addBindValue(name);
    ExecuteWrite(update, QStringLiteral("The new location of %1").arg(newPathOrName));
  });
}

void TKnowledgeBase::MarkFound(int64_t id) { WriteFlag(id, kMarkFoundStatement); }

void TKnowledgeBase::MarkMissing(int64_t id) { WriteFlag(id, kMarkMissingStatement); }

void TKnowledgeBase::MarkDownloadFailed(int64_t id) { WriteFlag(id, kDownloadFailedStatement); }

// Goes through Write, so unlike the flag marks it discards the index, which is then rebuilt. The
// location is stored whatever the record held before.
void TKnowledgeBase::MarkDownloaded(int64_t id, const QString& folder, const QString& name) {
  if (id < 0) return;
  Write([id, folder, name](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | 1, "
                                 "[FoundFileDir] = ?, [FoundFileName] = ? WHERE [ID] = ?"));
    query.addBindValue(folder);
    query.addBindValue(name);
    query.addBindValue(static_cast<qlonglong>(id));
    ExecuteWrite(query, QStringLiteral("The location of the downloaded file of record %1").arg(id));
  });
}

// Raising the generation makes every index stamp stale, so the next identification of any record
// queues its found write again and the statement's condition decides.
void TKnowledgeBase::WriteFlag(int64_t id, const char* statement) {
  if (!writer_->Accepting() || id < 0) return;
  ++flagsGeneration_;
  writer_->Enqueue(true, [id, statement](QSqlDatabase& db) {
    QSqlQuery query(db);
    query.prepare(QLatin1String(statement));
    query.addBindValue(static_cast<qlonglong>(id));
    ExecuteWrite(query, QStringLiteral("The marks of record %1").arg(id));
  });
}

// For writes that may change any record. The index is discarded at once and rebuilt after the
// work; until then IdentifyFile queries the database.
void TKnowledgeBase::Write(std::function<void(const QString& connection)> work) {
  if (!work || !writer_->Accepting()) return;
  // Any record may change: identification asks the database until the index is rebuilt.
  ++flagsGeneration_;
  ++indexWanted_;
  {
    std::lock_guard lock(indexMutex_);
    index_.reset();
  }
  writer_->Enqueue(false, [this, work = std::move(work)](QSqlDatabase& db) {
    // Answers read from now on see the change, also one that failed half way.
    struct TAfter {
      std::atomic<unsigned long long>& version;
      ~TAfter() { ++version; }
    } after{contentVersion_};
    // work gets the name of the writer's connection and must use it only during this call, on this
    // thread.
    work(db.connectionName());
  });
  BuildIndex();
}

// Waits for every write queued so far; it does not stop new ones.
void TKnowledgeBase::Flush() { writer_->Flush(); }

// Reads one of the nine tables in full on this thread's connection. An unknown name or a read that
// fails part way returns false with both lists empty.
bool TKnowledgeBase::ReadTable(const QString& table, QStringList& columns, std::vector<QStringList>& rows) {
  columns.clear();
  rows.clear();
  const QString name = KnownTableName(table);
  if (!IsOpen() || name.isEmpty()) return false;
  TReadConnection* reader = ThreadReader(openSerial_.load());
  if (!reader) return false;
  QSqlQuery query(QSqlDatabase::database(reader->name, false));
  query.setForwardOnly(true);
  // Plainscan gets an extra FoundFile column from the two lowest flag values: Flags 6 gives 2.
  const QString statement = name == kPlainscan
                                ? QStringLiteral("SELECT *, ([Flags] % 4) AS [FoundFile] FROM Plainscan ORDER BY [ID]")
                                : QStringLiteral("SELECT * FROM ") + name;
  if (!query.exec(statement)) return false;
  const QSqlRecord record = query.record();
  for (int i = 0; i < record.count(); ++i) columns << record.fieldName(i);
  while (query.next()) {
    QStringList row;
    row.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) row << FieldText(query.value(i));
    rows.push_back(std::move(row));
  }
  const bool complete = !query.lastError().isValid();
  query.finish();
  if (!complete) {
    columns.clear();
    rows.clear();
  }
  return complete;
}

// --- settings

namespace {

const QString kOrganization = QStringLiteral("Tamberlyne");

// The text of a setting, or nothing when it is missing or not a plain text.
std::optional<QString> SettingText(const QSettings& settings, const QString& key) {
  // A value that is missing or not stored as a text counts as absent, so the default stays.
  const QVariant value = settings.value(key);
  if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

bool IsAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

}  // namespace

TKnowledgeSettings TKnowledgeSettings::Defaults() {
  TKnowledgeSettings s;
  s.WoSArchivePath = QStringLiteral("ftp://ftp.worldofspectrum.org/pub/sinclair/");
  s.WoSUpdateURL = QStringLiteral("https://www.worldofspectrum.org/rainbow-wos.zip");
  return s;
}

// Starts from the defaults and replaces each one only with a stored value that passes its check.
TKnowledgeSettings TKnowledgeSettings::Read() {
  TKnowledgeSettings s = Defaults();
  const QSettings settings(kOrganization, QStringLiteral("KnowledgeDB"));
  if (const auto v = SettingText(settings, QStringLiteral("WoSArchivePath")); v && IsAddress(*v)) s.WoSArchivePath = *v;
  if (const auto v = SettingText(settings, QStringLiteral("WoSUpdateURL")); v && IsAddress(*v)) s.WoSUpdateURL = *v;
  // The stored CRC must be exactly eight hexadecimal digits; anything else leaves it empty.
  static const QRegularExpression crcPattern(QStringLiteral("^[0-9A-Fa-f]{8}$"));
  if (const auto v = SettingText(settings, QStringLiteral("LastWoSUpdateCRC")); v && crcPattern.match(*v).hasMatch())
    s.LastWoSUpdateCRC = *v;
  if (const auto v = SettingText(settings, QStringLiteral("LastWoSUpdateDate"))) s.LastWoSUpdateDate = *v;
  // Read through toString, so a limit stored as a number or as text is accepted. Values outside 1
  // to 65536 keep the default.
  if (const QVariant v = settings.value(QStringLiteral("DownloadSizeLimit")); v.isValid()) {
    bool number = false;
    const int megabytes = v.toString().toInt(&number);
    if (number && megabytes >= 1 && megabytes <= 65536) s.DownloadLimitMB = megabytes;
  }
  return s;
}

// Writes all five values back as they stand in the object.
void TKnowledgeSettings::Write() const {
  QSettings settings(kOrganization, QStringLiteral("KnowledgeDB"));
  settings.setValue(QStringLiteral("WoSArchivePath"), WoSArchivePath);
  settings.setValue(QStringLiteral("WoSUpdateURL"), WoSUpdateURL);
  settings.setValue(QStringLiteral("LastWoSUpdateCRC"), LastWoSUpdateCRC);
  settings.setValue(QStringLiteral("LastWoSUpdateDate"), LastWoSUpdateDate);
  settings.setValue(QStringLiteral("DownloadSizeLimit"), DownloadLimitMB);
}

// Kept in a settings group of its own, apart from the one TKnowledgeSettings uses.
void WriteDatabasePathSetting(const QString& path) {
  QSettings settings(kOrganization, QStringLiteral("KnowledgeDatabase"));
  settings.setValue(QStringLiteral("Path"), path);
}

// Empty when the path has never been stored.
QString ReadDatabasePathSetting() {
  const QSettings settings(kOrganization, QStringLiteral("KnowledgeDatabase"));
  return settings.value(QStringLiteral("Path")).toString();
}

}  // namespace kv
