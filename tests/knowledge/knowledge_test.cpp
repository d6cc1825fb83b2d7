// The knowledge database on real files in temporary folders: schema and versions, what
// a file is before it is opened, identification and its writes, renames, flags, the
// write-protected mode, lookups from several threads and a file locked by another
// connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "knowledge/KnowledgeDatabase.h"
#include "platform/UserFiles.h"

using namespace kv;

namespace {

// Qt SQL loads its driver as a plugin, which needs an application object; the settings
// of the whole test program go to a temporary folder, never to the user's own.
class QtEnvironment : public ::testing::Environment {
 public:
  // Creates the application object only when none exists, since Qt allows just one. It then points
  // every settings path, native and INI, user and system scope, into a fresh temporary folder, so
  // any QSettings in the tests reads and writes only there.
  void SetUp() override {
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc_, argv_);
    settings_ = new QTemporaryDir;
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      for (auto scope : {QSettings::UserScope, QSettings::SystemScope}) QSettings::setPath(format, scope, settings_->path());
  }
  // Deleting the temporary folder removes the test settings from disk. The application object is
  // deleted last, after gtest has run every test.
  void TearDown() override {
    delete settings_;
    settings_ = nullptr;
    delete app_;
    app_ = nullptr;
  }
  // Empty while the environment is not set up, which the settings test checks before it relies on
  // the folder.
  static QString SettingsFolder() { return settings_ ? settings_->path() : QString(); }

 private:
  // Static, so that SettingsFolder can be called without the environment object, which gtest owns.
  static inline QTemporaryDir* settings_ = nullptr;
  QCoreApplication* app_ = nullptr;
  // QCoreApplication keeps a reference to argc and uses the argv pointers, so both live as members
  // for as long as the application object; argv ends with a null pointer as C requires.
  int argc_ = 1;
  // Eight letters plus the terminating zero fill the nine bytes.
  char name_[9] = "kv_tests";
  char* argv_[2] = {name_, nullptr};
};
// Registering through a namespace-scope initializer adds the environment before main runs; gtest
// takes ownership of the object.
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same; tests that need to tell them apart check existence separately.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes the file hold exactly these bytes even if it existed before. An ASSERT failure
// here ends only this helper, not the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// The files beside the database other than itself (journals, WAL files...).
QStringList FilesBeside(const QString& path) {
  // Hidden is included because files whose names start with a dot count as hidden on Unix-like
  // systems.
  QStringList others = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
  others.removeAll(QFileInfo(path).fileName());
  return others;
}

// A connection of the test's own, beside the program's, with bound statements.
class RawDb {
 public:
  // Each instance registers its connection under a new name from the shared counter, so several
  // RawDb objects never collide with each other or with the program's connections. The options are
  // Qt SQLite connect options.
  explicit RawDb(const QString& path, const QString& options = QString())
      : name_(QStringLiteral("test-raw-%1").arg(++counter_)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(path);
    db.setConnectOptions(options);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
  }
  // The handle returned by database() is a temporary that is gone by the end of its statement, so
  // removeDatabase finds no copy of the connection still in use.
  ~RawDb() {
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
  }
  // Passing false returns the registered connection without trying to open it again.
  QSqlDatabase Db() const { return QSqlDatabase::database(name_, false); }

  // Values are bound in order to the question marks, so quotes and semicolons in them never become
  // SQL. A failure is reported as a non-fatal expectation with the statement and the driver's
  // error, and is also returned.
  bool Exec(const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(Db());
    query.prepare(statement);
    for (const QVariant& v : values) query.addBindValue(v);
    const bool ok = query.exec();
    EXPECT_TRUE(ok) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    return ok;
  }
  // The rows of a query, each as its values.
  std::vector<QVariantList> Rows(const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(Db());
    query.prepare(statement);
    for (const QVariant& v : values) query.addBindValue(v);
    EXPECT_TRUE(query.exec()) << statement.toStdString() << ": " << query.lastError().text().toStdString();
    std::vector<QVariantList> rows;
    while (query.next()) {
      QVariantList row;
      // The column count comes from the result's record, so each row holds every selected column,
      // in order.
      for (int i = 0; i < query.record().count(); ++i) row << query.value(i);
      rows.push_back(row);
    }
    return rows;
  }
  // Gives the first column of the first row, or an invalid QVariant when no row comes back; Shown
  // prints that as NULL, just as it prints a NULL value.
  QVariant Value(const QString& statement, const QVariantList& values = {}) {
    const auto rows = Rows(statement, values);
    return rows.empty() || rows[0].isEmpty() ? QVariant() : rows[0][0];
  }
  // Inserts a Plainscan record with bound values; returns its ID.
  qint64 Insert(std::initializer_list<std::pair<const char*, QVariant>> fields) {
    // Column names cannot be bound, so each is checked against PlainscanColumns and then bracketed
    // into the statement text; only the values go in as bound parameters.
    QStringList columns, marks;
    QVariantList values;
    for (const auto& [column, value] : fields) {
      EXPECT_TRUE(PlainscanColumns().contains(QLatin1String(column))) << column;
      columns << QStringLiteral("[%1]").arg(QLatin1String(column));
      marks << QStringLiteral("?");
      values << value;
    }
    QSqlQuery query(Db());
    query.prepare(QStringLiteral("INSERT INTO Plainscan (%1) VALUES (%2)").arg(columns.join(','), marks.join(',')));
    for (const QVariant& v : values) query.addBindValue(v);
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    // lastInsertId gives the ID that SQLite assigned to the new row.
    return query.lastInsertId().toLongLong();
  }
  // A field of a record as text, "NULL" for NULL.
  QString Field(qint64 id, const char* column) {
    // The column name is spliced into the SQL, hence the same check against the known columns as
    // in Insert.
    EXPECT_TRUE(PlainscanColumns().contains(QLatin1String(column))) << column;
    return Shown(Value(QStringLiteral("SELECT [%1] FROM Plainscan WHERE [ID] = ?").arg(QLatin1String(column)), {id}));
  }
  // Tells a NULL apart from an empty text, which toString alone would render the same.
  static QString Shown(const QVariant& value) { return value.isNull() ? QStringLiteral("NULL") : value.toString(); }

 private:
  // Shared by all instances; inline static, so it needs no separate definition.
  static inline int counter_ = 0;
  QString name_;
};

// A current database in a temporary folder.
class KnowledgeTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder with a database made by CreateCurrent: the full current schema
  // and no records. The QTemporaryDir member deletes the folder and everything in it when the
  // fixture is destroyed.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("Knowledge.mdb"));
    TKnowledgeSchema schema(path_);
    ASSERT_TRUE(schema.CreateCurrent()) << schema.LastError().toStdString();
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

  QTemporaryDir dir_;
  QString path_;
};

// A record with every game field set.
qint64 InsertGame(RawDb& raw, const QString& crc, qint64 size, const QString& name, const QVariant& flags = {}) {
  // Every column that the identification text shows is filled, so a wrong order or a dropped field
  // shows up in GameText comparisons. Flags defaults to an invalid QVariant, which binds as NULL.
  return raw.Insert({{"Source", "TOSEC"}, {"CRC", crc}, {"FileSize", size}, {"GameName", name},
                     {"Publisher", "Ocean"}, {"ReReleaseGameName", "Re " + name}, {"ReReleasePublisher", "Hit Squad"},
                     {"GameType", "Arcade"}, {"Year", 1986}, {"Loader", "Speedlock 1"}, {"Model", "48K"},
                     {"Joysticks", "Kempston"}, {"Authors", "Jon Ritman"}, {"Language", "English"}, {"Flags", flags}});
}

// Twelve fields joined by tabs, in the order the identification answers. Authors comes before
// Joysticks here, unlike in the table.
QString GameText(const QString& name) {
  return QStringList{"TOSEC", name, "Ocean", "Re " + name, "Hit Squad", "Arcade", "1986", "Speedlock 1", "48K",
                     "Jon Ritman", "Kempston", "English"}
      .join('\t');
}

}  // namespace

// --- schema

TEST_F(KnowledgeTest, SchemaHasTheColumnsInOrderAndTheNineTables) {
  RawDb raw(path_);
  const std::vector<std::pair<QString, QString>> expected = {
      {"ID", "INTEGER"},           {"Source", "TEXT(50)"},          {"CRC", "TEXT(8)"},
      {"FileSize", "INTEGER"},     {"GameName", "TEXT(200)"},       {"Publisher", "TEXT(100)"},
      {"ReReleaseGameName", "TEXT(200)"}, {"ReReleasePublisher", "TEXT(100)"}, {"GameType", "TEXT(80)"},
      {"Year", "INTEGER"},         {"Loader", "TEXT(80)"},          {"Model", "TEXT(40)"},
      {"Joysticks", "TEXT(50)"},   {"Authors", "TEXT(255)"},        {"Language", "TEXT(50)"},
      {"NewEntry", "INTEGER"},     {"Flags", "INTEGER"},            {"DownloadPath", "TEXT(255)"},
      {"Extension", "TEXT(5)"},    {"FoundFileDir", "TEXT(255)"},   {"FoundFileName", "TEXT(255)"}};
  const auto columns = raw.Rows("PRAGMA table_info(Plainscan)");
  ASSERT_EQ(columns.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The cid must equal the position, so the columns are checked in table order as well as by
    // name, and PlainscanColumns must list them in that same order.
    EXPECT_EQ(columns[i][0].toInt(), static_cast<int>(i));
    EXPECT_EQ(columns[i][1].toString(), expected[i].first);
    EXPECT_EQ(columns[i][2].toString(), expected[i].second) << expected[i].first.toStdString();
    EXPECT_EQ(columns[i][5].toInt(), i == 0 ? 1 : 0) << "only ID is the key";
    EXPECT_EQ(PlainscanColumns()[static_cast<int>(i)], expected[i].first);
  }
  // ID counts up and is never reused.
  EXPECT_TRUE(raw.Value("SELECT sql FROM sqlite_master WHERE name = 'Plainscan'").toString().contains("AUTOINCREMENT"));

  const std::vector<std::tuple<QString, QString, QString>> references = {
      {"Sources", "Source", "TEXT(50)"},      {"GameNames", "GameName", "TEXT(200)"},
      {"Publishers", "Publisher", "TEXT(100)"}, {"GameTypes", "GameType", "TEXT(80)"},
      {"Loaders", "Loader", "TEXT(80)"},      {"Models", "Model", "TEXT(40)"},
      {"Authors", "Authors", "TEXT(255)"},    {"Languages", "Language", "TEXT(50)"}};
  // The eight reference tables each have a single primary-key column; together with Plainscan they
  // are the nine tables of the test name. ReferenceTables must list them in this order.
  ASSERT_EQ(ReferenceTables().size(), references.size());
  for (size_t i = 0; i < references.size(); ++i) {
    const auto& [table, key, type] = references[i];
    EXPECT_EQ(QLatin1String(ReferenceTables()[i].table), table);
    const auto keyColumn = raw.Rows("PRAGMA table_info(" + table + ")");
    ASSERT_EQ(keyColumn.size(), 1u) << table.toStdString();
    EXPECT_EQ(keyColumn[0][1].toString(), key);
    EXPECT_EQ(keyColumn[0][2].toString(), type);
    EXPECT_EQ(keyColumn[0][5].toInt(), 1);
  }

  TKnowledgeSchema schema(path_);
  bool needsUpdate = true;
  // needsUpdate starts true, so the check shows that DatabaseVersion clears it for a current
  // database.
  EXPECT_EQ(schema.DatabaseVersion(needsUpdate), 2);
  EXPECT_FALSE(needsUpdate);
  EXPECT_EQ(schema.TablesComplete(), std::optional<bool>(true));
  // The schema object asks the same file while the RawDb connection stays open, so it sees the
  // record inserted next.
  EXPECT_EQ(schema.HoldsNoRecords(), std::optional<bool>(true));
  InsertGame(raw, "CE460F41", 31656, "Action");
  EXPECT_EQ(schema.HoldsNoRecords(), std::optional<bool>(false));
  // A second creation refuses the existing file and leaves it alone.
  const QByteArray before = FileBytes(path_);
  EXPECT_FALSE(schema.CreateCurrent());
  // A byte-for-byte comparison: the refused creation may not even touch the header.
  EXPECT_EQ(FileBytes(path_), before);
}

TEST_F(KnowledgeTest, IdentificationUsesTheLookupIndex) {
  RawDb raw(path_);
  // Inserts 200 records whose CRCs are the counter as eight hex digits and whose sizes cycle
  // through 1000 to 1006. So "0000000a" is record 10, and 10 mod 7 gives size 1003: a key that
  // really exists.
  for (int i = 0; i < 200; ++i) InsertGame(raw, QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')), 1000 + i % 7, "G");
  // ANALYZE gives the planner statistics, so the plan reflects what SQLite picks on a filled
  // table.
  raw.Exec("ANALYZE");
  QSqlQuery plan(raw.Db());
  // Binds the size first, then the CRC, in the order of the placeholders that the plan line below
  // expects.
  ASSERT_TRUE(plan.prepare("EXPLAIN QUERY PLAN " + LookupStatement()));
  plan.addBindValue(1003);
  plan.addBindValue("0000000a");
  ASSERT_TRUE(plan.exec());
  // Column 3 of each EXPLAIN QUERY PLAN row is its detail text. The steps are joined for the
  // checks and for the failure message. The index must serve both terms, with no temporary sort
  // and no table scan.
  QString steps;
  while (plan.next()) steps += plan.value(3).toString() + "\n";
  EXPECT_TRUE(steps.contains("USING INDEX PlainscanLookup (FileSize=? AND CRC=?)")) << steps.toStdString();
  EXPECT_FALSE(steps.contains("TEMP B-TREE")) << steps.toStdString();
  EXPECT_FALSE(steps.contains("SCAN")) << steps.toStdString();
}

TEST(KnowledgeSchemaVersions, VersionsTablesAndColumnsWhateverTheCaseOfTheirNames) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    std::vector<QString> statements;  // run on an empty database first; none: the file is missing
    int version;
    bool needsUpdate;
    std::optional<bool> complete;
  };
  QStringList allLower;
  // Lower-cased creation statements of all reference tables, joined by newlines. They are split
  // again before running, since each Exec runs one statement.
  for (const TReferenceTable& t : ReferenceTables()) allLower << ReferenceCreateStatement(t).toLower();
  // Version 0 means no Plainscan table, 1 a Plainscan without FoundFileName, and 2 one with it.
  // Names in lower case count as the same table and column. TablesComplete is true only when all
  // nine tables are there. The "empty file" case runs nothing, because splitting an empty text
  // skips it.
  const std::vector<Case> cases = {
      {"empty file", {""}, 0, true, false},
      {"other tables only", {"CREATE TABLE Games (Name TEXT)"}, 0, true, false},
      {"Plainscan without FoundFileName", {"CREATE TABLE Plainscan ([ID] INTEGER PRIMARY KEY, [CRC] TEXT(8))"}, 1, true,
       false},
      {"lower-case plainscan", {"create table plainscan (id integer primary key, foundfilename text(255))"}, 2, false,
       false},
      {"lower-case, all nine", {PlainscanCreateStatement().toLower(), allLower.join("\n")}, 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QString(c.name) + ".mdb");
    TKnowledgeSchema schema(path);
    ASSERT_TRUE(schema.CreateFile()) << schema.LastError().toStdString();
    {
      // The connection lives in its own block, so it is closed before the schema inspects the
      // file.
      RawDb raw(path);
      for (const QString& text : c.statements)
        for (const QString& statement : text.split('\n', Qt::SkipEmptyParts)) raw.Exec(statement);
    }
    // needsUpdate starts as the opposite of the expected value, so a call that leaves it alone
    // fails the check.
    bool needsUpdate = !c.needsUpdate;
    EXPECT_EQ(schema.DatabaseVersion(needsUpdate), c.version);
    EXPECT_EQ(needsUpdate, c.needsUpdate);
    EXPECT_EQ(schema.TablesComplete(), c.complete);
    // TableExists is asked in upper case, so a match shows that the lookup ignores case.
    EXPECT_EQ(schema.TableExists("PLAINSCAN"), c.version > 0);
  }

  // Errors: version 0 and no update, and nothing made on disk.
  const QString missing = dir.filePath("missing.mdb");
  const QString text = dir.filePath("notes.mdb");
  WriteBytes(text, QByteArray(300, 'x'));
  // Neither file may be created or altered by any of the calls below, and each failing call must
  // leave an error text.
  for (const QString& path : {missing, text}) {
    TKnowledgeSchema schema(path);
    bool needsUpdate = true;
    EXPECT_EQ(schema.DatabaseVersion(needsUpdate), 0);
    EXPECT_FALSE(needsUpdate);
    EXPECT_FALSE(schema.TablesComplete().has_value());
    // CreatePlainscan must fail both on a missing file and on a file that is not a database.
    EXPECT_FALSE(schema.CreatePlainscan());
    EXPECT_FALSE(schema.LastError().isEmpty());
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_EQ(FileBytes(text), QByteArray(300, 'x'));
}

TEST(KnowledgeSchemaVersions, UpdateStepsBringAnOlderDatabaseToTheCurrentVersion) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Knowledge.mdb");
  TKnowledgeSchema schema(path);
  ASSERT_TRUE(schema.CreateFile());
  {
    // The database is built by hand as version 1: Plainscan lacks FoundFileName, and GameNames
    // already exists in lower case with one row, which the update must keep.
    RawDb raw(path);
    // Version 1, and one reference table already there under another case.
    raw.Exec("CREATE TABLE Plainscan ([ID] INTEGER PRIMARY KEY AUTOINCREMENT, [CRC] TEXT(8), [FileSize] INTEGER, "
             "[Flags] INTEGER, [FoundFileDir] TEXT(255))");
    raw.Exec("CREATE TABLE gamenames (GameName TEXT(200) PRIMARY KEY)");
    raw.Exec("INSERT INTO gamenames VALUES (?)", {"Kept"});
  }
  // needsUpdate starts false, so the check shows that DatabaseVersion sets it for an older
  // database.
  bool needsUpdate = false;
  EXPECT_EQ(schema.DatabaseVersion(needsUpdate), 1);
  EXPECT_TRUE(needsUpdate);

  // The callback receives 1 to 8, one call per reference table; failed starts non-empty, so a
  // successful call must clear it.
  std::vector<int> progress;
  QString failed = "none";
  ASSERT_TRUE(schema.CreateReferenceTables([&](int i) { progress.push_back(i); }, failed))
      << schema.LastError().toStdString();
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(failed.isEmpty());
  // Names and types outside the program's lists are refused, not run.
  EXPECT_FALSE(schema.AddColumn("Evil] TEXT; DROP TABLE Plainscan; --", "TEXT(5)"));
  EXPECT_FALSE(schema.AddColumn("FoundFileName", "TEXT(5); DROP TABLE Plainscan"));
  // ID must be refused as well. None of the three refusals may change the version, as the next
  // check confirms.
  EXPECT_FALSE(schema.AddColumn("ID", "INTEGER"));
  EXPECT_EQ(schema.DatabaseVersion(needsUpdate), 1);
  ASSERT_TRUE(schema.AddColumn("FoundFileName", "TEXT(255)")) << schema.LastError().toStdString();
  // Adding a column that is already there, under any letter case, succeeds and changes nothing.
  EXPECT_TRUE(schema.AddColumn("foundfilename", "TEXT(255)")) << "a column that is there already";
  EXPECT_EQ(schema.DatabaseVersion(needsUpdate), 2);
  EXPECT_FALSE(needsUpdate);
  EXPECT_EQ(schema.TablesComplete(), std::optional<bool>(true));
  ASSERT_TRUE(schema.EnsureLookupIndex());
  ASSERT_TRUE(schema.EnsureLookupIndex()) << "made once";
  // After all the steps, the existing reference row is kept, the new column has its declared type,
  // and exactly one lookup index exists, despite two calls to EnsureLookupIndex.
  RawDb raw(path);
  EXPECT_EQ(raw.Value("SELECT GameName FROM GameNames").toString(), "Kept");
  EXPECT_EQ(raw.Value("SELECT type FROM pragma_table_info('Plainscan') WHERE name = 'FoundFileName'").toString(),
            "TEXT(255)");
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'PlainscanLookup'").toInt(),
            1);
}

// --- the file before it is opened

namespace {

// A 4096-byte file whose header text differs from SQLite's, padded with a constant byte.
QByteArray AccessLikeBytes() {
  QByteArray bytes("\0\1\0\0Standard Jet DB\0", 20);
  bytes.append(QByteArray(4096 - bytes.size(), '\x11'));
  return bytes;
}

// An SQLite header claiming a page size of 65536 (stored as 1).
QByteArray BigPageHeader(qsizetype size) {
  // The page size sits big-endian in bytes 16 and 17, right after the 16-byte magic text. The rest
  // is zeros up to size.
  QByteArray bytes("SQLite format 3\0", 16);
  bytes.append('\0').append('\1');
  // The size must be at least 18, or the padding length would be negative.
  bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

}  // namespace

TEST_F(KnowledgeTest, FilesThatAreNoDatabaseAreToldApartAndLeftUnchanged) {
  const QByteArray database = FileBytes(path_);
  // The "truncated" case below, at 4096 + 100 bytes, therefore ends partway through a page.
  ASSERT_EQ(database.size() % 4096, 0) << "SQLite's default page size";
  const QString text = "Knowledge base of games\n" + QString(200, 'x');
  // In these expectations, a file shorter than SQLite's 100-byte header is Unreadable, as "short
  // text" shows, while longer text is NotSQLite. A file with the SQLite header is cut short when
  // its size is not a whole number of the header's pages: 4096 bytes of 64K pages fails, 65536
  // bytes passes.
  struct Case {
    const char* name;
    std::optional<QByteArray> bytes;  // nullopt: no file
    TDatabaseFileState state;
    const char* message;              // found in the error of Open
  } cases[] = {
      {"missing", std::nullopt, TDatabaseFileState::Missing, "no database"},
      {"empty", QByteArray(), TDatabaseFileState::Empty, "no tables yet"},
      {"access", AccessLikeBytes(), TDatabaseFileState::NotSQLite, "not a database of this program"},
      {"text", text.toUtf8(), TDatabaseFileState::NotSQLite, "not a database of this program"},
      {"short text", QByteArray("tiny"), TDatabaseFileState::Unreadable, "cannot be read"},
      {"truncated", database.left(4096 + 100), TDatabaseFileState::Unreadable, "cut short"},
      {"header only", database.left(100), TDatabaseFileState::Unreadable, "cut short"},
      {"64K pages, whole", BigPageHeader(65536), TDatabaseFileState::SQLite, ""},
      {"64K pages, cut", BigPageHeader(4096), TDatabaseFileState::Unreadable, "cut short"},
      {"sqlite", database, TDatabaseFileState::SQLite, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString(c.name) + ".mdb");
    // The "missing" case writes nothing, so its path never exists.
    if (c.bytes) WriteBytes(path, *c.bytes);
    EXPECT_EQ(InspectDatabaseFile(path), c.state);
    // A real database would open, so only the failing kinds go on to the Open checks.
    if (c.state == TDatabaseFileState::SQLite) continue;
    // Both modes must refuse, and the error must say why.
    for (bool writeProtected : {false, true}) {
      TKnowledgeBase kb;
      QString error;
      EXPECT_FALSE(kb.Open(path, writeProtected, &error));
      EXPECT_FALSE(kb.IsOpen());
      EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
    }
    // Opening must neither create the missing file nor change an existing one, nor leave a
    // rollback journal behind.
    EXPECT_EQ(QFileInfo::exists(path), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(FileBytes(path), *c.bytes);
    }
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
  }
  // A folder path counts as Unreadable, not Missing.
  EXPECT_EQ(InspectDatabaseFile(dir_.path()), TDatabaseFileState::Unreadable) << "a folder";
}

TEST_F(KnowledgeTest, OpenRefusesOlderOrIncompleteDatabasesWithoutChangingThem) {
  struct Case {
    const char* name;
    const char* statement;
    const char* message;
  } cases[] = {
      {"version 0", "DROP TABLE Plainscan", "no table Plainscan"},
      {"version 1", "ALTER TABLE Plainscan DROP COLUMN FoundFileName", "version 1"},
      {"no models", "DROP TABLE Models", "lacks the tables Models"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString(c.name) + ".mdb");
    ASSERT_TRUE(QFile::copy(path_, path));
    {
      RawDb raw(path);
      // The index is dropped first. A writable Open makes a missing index, as a later test shows,
      // so the unchanged bytes also prove that a refused Open wrote nothing.
      raw.Exec("DROP INDEX PlainscanLookup");
      raw.Exec(c.statement);
    }
    const QByteArray before = FileBytes(path);
    TKnowledgeBase kb;
    QString error;
    // Opened for writing, the mode that could change the file.
    EXPECT_FALSE(kb.Open(path, false, &error));
    EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
    EXPECT_EQ(FileBytes(path), before);
  }
}

// --- identification

TEST_F(KnowledgeTest, IdentifiesByExactSizeAndCrcOfAnyCase) {
  qint64 first = 0;
  {
    RawDb raw(path_);
    first = InsertGame(raw, "CE460F41", 31656, "Action");
    // Same size, and a CRC differing only in letter case: the answer must come from the record
    // with the lower ID.
    InsertGame(raw, "ce460f41", 31656, "Second with the same key");
    InsertGame(raw, "CE460F41", 31657, "Other size");
    // Only three columns are set; every game field but the name stays NULL.
    raw.Insert({{"CRC", "0000ABCD"}, {"FileSize", 10}, {"GameName", "Sparse"}});
  }
  TKnowledgeBase kb;
  QString error;
  ASSERT_TRUE(kb.Open(path_, false, &error)) << error.toStdString();
  EXPECT_TRUE(kb.DatabaseOpen());
  // The first argument false means no location is stored. The CRC matches in any case, and the
  // size is given as text.
  EXPECT_EQ(kb.IdentifyFile(false, "", "ce460f41", "31656", ""), GameText("Action"));
  EXPECT_EQ(kb.IdentifyFile(false, "", "CE460F41", "31657", ""), GameText("Other size"));
  // Empty fields are empty texts between the tabs.
  EXPECT_EQ(kb.IdentifyFile(false, "", "0000abcd", "10", ""), "\tSparse\t\t\t\t\t\t\t\t\t\t");
  // A different CRC, a size one off, an empty CRC, an empty size, and a size that is not a number
  // all give the empty answer.
  for (const auto& [crc, size] : std::vector<std::pair<QString, QString>>{
           {"CE460F42", "31656"}, {"CE460F41", "31655"}, {"", "31656"}, {"CE460F41", ""}, {"CE460F41", "many"}})
    EXPECT_EQ(kb.IdentifyFile(false, "", crc, size, ""), "") << crc.toStdString() << " " << size.toStdString();

  // Lookup takes the size first, then the CRC, the reverse of IdentifyFile's order.
  const auto record = kb.Lookup("31656", "Ce460F41");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->id, first);
  // gameInfo holds the twelve fields in GameText order, so index 6 is the year.
  EXPECT_EQ(record->gameInfo.size(), 12);
  EXPECT_EQ(record->gameInfo[6], "1986");
  // RecordById returns an empty optional for an ID that no record has.
  const auto byId = kb.RecordById(first);
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->GameInfoText(), GameText("Action"));
  EXPECT_FALSE(kb.RecordById(9999));

  // After Close, every call answers empty instead of failing.
  kb.Close();
  EXPECT_EQ(kb.IdentifyFile(false, "", "CE460F41", "31656", ""), "") << "closed";
  EXPECT_FALSE(kb.Lookup("31656", "CE460F41"));
}

TEST_F(KnowledgeTest, IdentificationMarksFoundAndKeepsTheFirstLocation) {
  qint64 fresh, missing, foundNoName, other;
  {
    RawDb raw(path_);
    // The 0x100 bit stands for any other flag, which marking found must keep.
    fresh = InsertGame(raw, "00000001", 100, "Fresh", 0x100 | kFlagMissing);
    missing = InsertGame(raw, "00000002", 200, "Missing", kFlagMissing | 0x40);
    foundNoName = InsertGame(raw, "00000003", 300, "Found without a name", kFlagFound);
    other = InsertGame(raw, "00000004", 400, "Other");
  }
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  // The writer is held, so that two identifications both read the record before
  // either write runs: the first location wins all the same.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Write queues a callback that gets the writer's connection name. This one blocks until it is
  // released, so the writes queued by the two identifications wait behind it.
  kb.Write([released](const QString&) { released.wait(); });
  EXPECT_EQ(kb.IdentifyFile(true, "/games/tapes/", "00000001", "100", "fresh.tap"), GameText("Fresh"));
  // The second sighting of the same record, at another place, must not replace the location that
  // the first one queued.
  EXPECT_EQ(kb.IdentifyFile(true, "/elsewhere/", "00000001", "100", "copy.tap"), GameText("Fresh"));
  release.set_value();
  // Without addFileInfo only the flags change.
  kb.IdentifyFile(false, "/games/", "00000002", "200", "missing.tap");
  // A record found before without a name gets one.
  kb.IdentifyFile(true, "/games/", "00000003", "300", "named.tap");
  // No folder: marked found, no location.
  kb.IdentifyFile(true, "", "00000004", "400", "x.tap");
  // Flush returns once the queued writes have run, so reads through a new connection see them.
  kb.Flush();

  RawDb raw(path_);
  // Each expectation sets the found bit and keeps the other bits: 0x100 plus missing becomes
  // 0x101, and missing plus 0x40 becomes 0x41. A location is stored only where one was given and
  // none was stored before.
  struct Expected {
    qint64 id;
    int flags;
    QVariant dir, name;
  } expected[] = {
      {fresh, 0x101, "/games/tapes/", "fresh.tap"},
      {missing, 0x41, QVariant(), QVariant()},
      {foundNoName, 1, "/games/", "named.tap"},
      {other, 1, QVariant(), QVariant()},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    EXPECT_EQ(raw.Field(e.id, "Flags").toInt(), e.flags);
    EXPECT_EQ(raw.Field(e.id, "FoundFileDir"), RawDb::Shown(e.dir));
    EXPECT_EQ(raw.Field(e.id, "FoundFileName"), RawDb::Shown(e.name));
  }

  // Found again somewhere else: the first location stays.
  kb.IdentifyFile(true, "/third/", "00000001", "100", "third.tap");
  // Marked missing, then found elsewhere: the new place is remembered.
  kb.MarkMissing(missing);
  kb.IdentifyFile(true, "/moved/", "00000002", "200", "moved.tap");
  kb.Flush();
  EXPECT_EQ(raw.Field(fresh, "FoundFileName"), "fresh.tap");
  // Still 0x41: the missing mark queued above was cleared again by the identification that
  // followed.
  EXPECT_EQ(raw.Field(missing, "Flags").toInt(), 0x41);
  EXPECT_EQ(raw.Field(missing, "FoundFileDir"), "/moved/");
  // Lookup reads through the program's own connection after Flush, so it must agree with what
  // RawDb sees.
  const auto record = kb.Lookup("200", "00000002");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->flags, 0x41);
  EXPECT_EQ(record->foundFileName, "moved.tap");

  // Marked missing while the writer is busy: the identification that follows reads the
  // record as still found, and must still win once the writes have run in order.
  std::promise<void> release2;
  std::shared_future<void> released2 = release2.get_future().share();
  kb.Write([released2](const QString&) { released2.wait(); });
  kb.MarkMissing(fresh);
  EXPECT_EQ(kb.IdentifyFile(true, "/back/", "00000001", "100", "back.tap"), GameText("Fresh"));
  release2.set_value();
  kb.Flush();
  // The queued missing mark ran first. The identification's write, queued after it, set found
  // again and stored /back/, even though the record read as found when it was identified.
  EXPECT_EQ(raw.Field(fresh, "Flags").toInt(), 0x101);
  EXPECT_EQ(raw.Field(fresh, "FoundFileDir"), "/back/");
  EXPECT_EQ(raw.Field(fresh, "FoundFileName"), "back.tap");
}

TEST_F(KnowledgeTest, MarkFoundAndMarkMissingFollowTheBitRules) {
  // The expectations treat kFlagFound as bit 0 and kFlagMissing as bit 1. Found sets bit 0 and
  // clears bit 1, missing does the reverse, and other bits stay. For example, 0x105 stays 0x105
  // when found and becomes 0x106 when missing, while 0x7FFFFFFE becomes 0x7FFFFFFD when found.
  // NULL becomes 1 when found and stays NULL when missing. A value past the signed 32-bit range is
  // left as it is by found and becomes plain 2 when missing.
  struct Case {
    QVariant before;
    QVariant afterFound, afterMissing;
  } cases[] = {
      {QVariant(), 1, QVariant()},
      {0, 1, 0},
      {kFlagMissing, 1, kFlagMissing},
      {kFlagFound, kFlagFound, kFlagMissing},
      {0x105, 0x105, 0x106},
      {0x7FFFFFFE, 0x7FFFFFFD, 0x7FFFFFFE},
      {qint64(0x80000001), qint64(0x80000001), 2},
  };
  std::vector<std::pair<qint64, qint64>> ids;  // (found, missing)
  {
    RawDb raw(path_);
    for (const Case& c : cases) {
      // Two identical records per case, one for each mark, so the two marks never act on the same
      // row.
      const qint64 a = raw.Insert({{"CRC", "00000001"}, {"FileSize", 1}, {"Flags", c.before}});
      const qint64 b = raw.Insert({{"CRC", "00000001"}, {"FileSize", 1}, {"Flags", c.before}});
      ids.emplace_back(a, b);
    }
  }
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  for (const auto& [found, missing] : ids) {
    kb.MarkFound(found);
    kb.MarkMissing(missing);
  }
  kb.Flush();
  RawDb raw(path_);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].before.toString().toStdString());
    EXPECT_EQ(raw.Field(ids[i].first, "Flags"), RawDb::Shown(cases[i].afterFound));
    EXPECT_EQ(raw.Field(ids[i].second, "Flags"), RawDb::Shown(cases[i].afterMissing));
  }
}

TEST_F(KnowledgeTest, RenamesMoveTheRememberedLocation) {
  // Matching ignores case: "/GAMES/tapes/old.TAP" matches the stored "/games/tapes" plus
  // "Old.tap", and the new folder is stored with a trailing slash. When the old path or the
  // archive differs from what is stored, or no folder is stored, nothing changes.
  struct Case {
    const char* name;
    QVariant dir, file;  // stored
    // oldFolder is empty for a plain file and names the archive for an entry. newPath and oldPath
    // are full paths for a plain file and paths inside the archive for an entry.
    QString oldFolder, newPath, oldPath;
    QVariant newDir, newFile;
  } cases[] = {
      {"plain file, folder without slash", "/games/tapes", "Old.tap", "", "/games/new/New.tap", "/GAMES/tapes/old.TAP",
       "/games/new/", "New.tap"},
      {"plain file, folder with slash", "/games/", "a.tap", "", "/games/b.tap", "/games/a.tap", "/games/", "b.tap"},
      {"plain file, another path", "/games/", "a.tap", "", "/games/b.tap", "/games/sub/a.tap", "/games/", "a.tap"},
      {"archive entry", "/games/set.zip", "a/Old.tap", "/GAMES/set.zip", "a/New.tap", "A/old.tap", "/games/set.zip",
       "a/New.tap"},
      {"archive entry, another archive", "/games/set.zip", "a/Old.tap", "/games/other.zip", "a/New.tap", "a/Old.tap",
       "/games/set.zip", "a/Old.tap"},
      {"no location", QVariant(), QVariant(), "", "/games/b.tap", "/games/a.tap", QVariant(), QVariant()},
      {"name only", QVariant(), "a.tap", "", "/games/b.tap", "/a.tap", QVariant(), "a.tap"},
  };
  std::vector<qint64> ids;
  {
    RawDb raw(path_);
    int n = 0;
    // The CRCs are decimal counters such as "00000001", all with size 50, so each case's call
    // reaches only its own record.
    for (const Case& c : cases)
      ids.push_back(raw.Insert({{"CRC", QStringLiteral("%1").arg(++n, 8, 10, QLatin1Char('0'))},
                                {"FileSize", 50},
                                {"Flags", 1},
                                {"FoundFileDir", c.dir},
                                {"FoundFileName", c.file}}));
  }
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  int n = 0;
  // UpdateFoundLocation finds the record by CRC and size, then compares the stored location with
  // the old one.
  for (const Case& c : cases)
    kb.UpdateFoundLocation(QStringLiteral("%1").arg(++n, 8, 10, QLatin1Char('0')), "50", c.oldFolder, c.newPath,
                           c.oldPath);
  kb.Flush();
  RawDb raw(path_);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(raw.Field(ids[i], "FoundFileDir"), RawDb::Shown(cases[i].newDir));
    EXPECT_EQ(raw.Field(ids[i], "FoundFileName"), RawDb::Shown(cases[i].newFile));
  }
}

TEST_F(KnowledgeTest, QuotesAndSemicolonsTravelAsBoundValues) {
  const QString name = "Bob's \"Game\"; DROP TABLE Plainscan; --";
  const QString folder = "/it's; here/\"x\"/";
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  bool ran = false;
  // The record is inserted through the writer's own connection. ran is read only after Flush, once
  // the callback has run.
  kb.Write([&](const QString& connection) {
    QSqlQuery insert(QSqlDatabase::database(connection));
    insert.prepare("INSERT INTO Plainscan ([CRC], [FileSize], [GameName], [Publisher]) VALUES (?, ?, ?, ?)");
    insert.addBindValue("DEADBEEF");
    insert.addBindValue(77);
    insert.addBindValue(name);
    insert.addBindValue("O'Reilly");
    ran = insert.exec();
  });
  kb.Flush();
  ASSERT_TRUE(ran);
  // The answer begins with a tab because Source is NULL. The name and publisher come back
  // unaltered, quotes and all.
  EXPECT_TRUE(kb.IdentifyFile(true, folder, "deadbeef", "77", name + ".tap").startsWith("\t" + name + "\tO'Reilly\t"));
  kb.Flush();
  // The old path is the location that the identification just stored, so the rename applies.
  kb.UpdateFoundLocation("DEADBEEF", "77", "", folder + "new'; name.tap", folder + name + ".tap");
  kb.Flush();
  const auto record = kb.Lookup("77", "DEADBEEF");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->foundFileDir, folder);
  EXPECT_EQ(record->foundFileName, "new'; name.tap");
  RawDb raw(path_);
  // Plainscan still exists, so none of the texts ran as SQL.
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Plainscan'").toInt(), 1);
}

TEST_F(KnowledgeTest, ReadTableShowsTextsAndTheFoundColumn) {
  {
    RawDb raw(path_);
    raw.Insert({{"CRC", "00000001"}, {"FileSize", 5}, {"GameName", "A"}, {"Flags", 6}, {"Year", 1984}});
    raw.Insert({{"CRC", "00000002"}, {"FileSize", 6}, {"GameName", "B"}});
    raw.Exec("INSERT INTO GameNames VALUES (?)", {"A"});
  }
  TKnowledgeBase kb;
  // Opened write-protected: reading whole tables needs no write access.
  ASSERT_TRUE(kb.Open(path_, true));
  QStringList columns;
  std::vector<QStringList> rows;
  // Table names are matched without regard to case.
  ASSERT_TRUE(kb.ReadTable("plainscan", columns, rows));
  // Plainscan rows get one extra FoundFile column after the table's own columns.
  EXPECT_EQ(columns, PlainscanColumns() + QStringList{"FoundFile"});
  ASSERT_EQ(rows.size(), 2u);
  const int year = PlainscanColumns().indexOf("Year");
  EXPECT_EQ(rows[0][year], "1984");
  EXPECT_EQ(rows[0].last(), "2") << "6 MOD 4";
  // A NULL Flags value shows as empty text, and so does the FoundFile value derived from it.
  EXPECT_EQ(rows[1][PlainscanColumns().indexOf("Flags")], "");
  EXPECT_EQ(rows[1].last(), "");
  ASSERT_TRUE(kb.ReadTable("GAMENAMES", columns, rows));
  EXPECT_EQ(columns, QStringList{"GameName"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], QStringList{"A"});
  EXPECT_FALSE(kb.ReadTable("sqlite_master", columns, rows)) << "only the program's own tables";
  // A refused table also leaves the column list empty.
  EXPECT_TRUE(columns.isEmpty());
}

// --- write-protected mode

TEST_F(KnowledgeTest, WriteProtectedSessionLeavesTheFileAsItWas) {
  qint64 id;
  {
    RawDb raw(path_);
    id = InsertGame(raw, "CE460F41", 31656, "Action");
    InsertGame(raw, "00000002", 2, "Located", kFlagFound);
    raw.Exec("UPDATE Plainscan SET FoundFileDir = '/a/', FoundFileName = 'b.tap' WHERE CRC = '00000002'");
    // Dropping the index gives a writable Open something to write. The byte check below therefore
    // shows that the read-only session did not make it, and the end of the test shows that a
    // writable Open does.
    raw.Exec("DROP INDEX PlainscanLookup");
  }
  const QByteArray before = FileBytes(path_);
  // FilesBeside also catches any journal, WAL or shared-memory file that the session might leave
  // behind.
  const QStringList besideBefore = FilesBeside(path_);
  {
    TKnowledgeBase kb;
    QString error;
    ASSERT_TRUE(kb.Open(path_, true, &error)) << error.toStdString();
    EXPECT_TRUE(kb.WriteProtected());
    bool ran = false;
    // Three rounds of every call that could write, each followed by Flush, so no write can hide
    // behind one that runs later.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(kb.IdentifyFile(true, "/games/", "CE460F41", "31656", "action.tap"), GameText("Action"));
      EXPECT_TRUE(kb.Lookup("2", "00000002"));
      kb.MarkFound(id);
      kb.MarkMissing(id + 1);
      kb.UpdateFoundLocation("00000002", "2", "", "/c/d.tap", "/a/b.tap");
      kb.Write([&ran](const QString&) { ran = true; });
      kb.Flush();
    }
    // A lookup from a thread of its own must work in read-only mode too.
    std::thread other([&] { EXPECT_TRUE(kb.Lookup("31656", "CE460F41")); });
    other.join();
    EXPECT_FALSE(ran) << "no write runs";
    const auto record = kb.RecordById(id);
    ASSERT_TRUE(record);
    // Flags were NULL and the record reports 0, so neither MarkFound nor the identification wrote
    // anything.
    EXPECT_EQ(record->flags, 0);
  }
  EXPECT_EQ(FileBytes(path_), before);
  EXPECT_EQ(FilesBeside(path_), besideBefore) << "no journal";

  // Opened for writing, the missing index is made.
  TKnowledgeBase kb;
  // Opening for writing and closing again is enough to restore the index.
  ASSERT_TRUE(kb.Open(path_, false));
  kb.Close();
  RawDb raw(path_);
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'PlainscanLookup'").toInt(), 1);
}

// --- threads, reopening, locks

TEST_F(KnowledgeTest, LookupsFromSeveralThreadsWhileWritesRun) {
  constexpr int kRecords = 300;
  std::vector<qint64> ids;
  {
    RawDb raw(path_);
    // One transaction for all 300 inserts, so they are not committed one at a time.
    raw.Exec("BEGIN");
    // Each CRC is i times 7919 in eight upper-case hex digits: i = 1 gives "00001EEF". They are
    // stored upper case, while the workers ask in lower case.
    for (int i = 0; i < kRecords; ++i)
      ids.push_back(raw.Insert({{"CRC", QStringLiteral("%1").arg(i * 7919u, 8, 16, QLatin1Char('0')).toUpper()},
                                {"FileSize", 1000 + i},
                                {"GameName", QStringLiteral("Game %1").arg(i)}}));
    raw.Exec("COMMIT");
  }
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  std::atomic<int> wrong{0}, answered{0};
  // Each worker draws a reproducible sequence from its seed. Even seeds ask identifications that
  // store a location; odd seeds do not.
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (int n = 0; n < 1500; ++n) {
      const int i = static_cast<int>(random() % kRecords);
      const bool known = random() % 2 == 0;
      const QString crc = QStringLiteral("%1").arg(i * 7919u, 8, 16, QLatin1Char('0'));
      // An unknown key shifts the size by kRecords, past the last stored size. For i = 5, a known
      // lookup asks 1005 and an unknown one asks 1305, above the largest stored size of 1299.
      const QString size = QString::number(1000 + i + (known ? 0 : kRecords));
      const QString answer = kb.IdentifyFile(seed % 2 == 0, "/t/", crc, size, "f.tap");
      // A known record answers with only its name filled in, between eleven tabs.
      if (answer != (known ? QStringLiteral("\tGame %1\t\t\t\t\t\t\t\t\t\t").arg(i) : QString())) ++wrong;
      ++answered;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(worker, t + 1);
  // The main thread queues a missing mark for every record while the workers' identifications
  // queue found marks, so both kinds of write interleave.
  for (const qint64 id : ids) kb.MarkMissing(id);
  for (auto& t : threads) t.join();
  kb.Flush();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(answered.load(), 4 * 1500);
  // The threads took their connections with them.
  for (const QString& name : QSqlDatabase::connectionNames()) EXPECT_FALSE(name.startsWith("kv-read-")) << name.toStdString();
  // Whatever order the writes ran in, the next identification marks the record found.
  kb.IdentifyFile(false, "", "00000000", "1000", "");
  kb.Flush();
  // Record 0 has CRC "00000000" and size 1000; after the last Flush, its found bit must be set and
  // its missing bit clear.
  const auto record = kb.Lookup("1000", "00000000");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->flags & (kFlagFound | kFlagMissing), kFlagFound);
}

TEST_F(KnowledgeTest, ReopeningNeverUsesTheConnectionsOfTheLastOpen) {
  TKnowledgeBase kb;
  const QString other = Path("Other.mdb");
  {
    // A second database in the same folder. Each file holds a record with the same key but a
    // different name, so an answer shows which file it came from.
    TKnowledgeSchema schema(other);
    ASSERT_TRUE(schema.CreateCurrent());
    RawDb a(path_), b(other);
    InsertGame(a, "00000001", 1, "In the first");
    InsertGame(b, "00000001", 1, "In the second");
  }
  ASSERT_TRUE(kb.Open(path_, true));
  // A thread that keeps running across the reopening, with its connection to the first.
  std::promise<void> looked, reopened;
  std::shared_future<void> reopenedDone = reopened.get_future().share();
  // The worker looks up once before the reopening and once after, on the same thread. Its second
  // answer shows that its earlier connection to the first file was not reused.
  std::thread worker([&] {
    EXPECT_EQ(kb.IdentifyFile(false, "", "00000001", "1", ""), GameText("In the first"));
    looked.set_value();
    reopenedDone.wait();
    EXPECT_EQ(kb.IdentifyFile(false, "", "00000001", "1", ""), GameText("In the second"));
  });
  looked.get_future().wait();
  // The main thread's own connection still reads the first file before the reopening.
  EXPECT_EQ(kb.IdentifyFile(false, "", "00000001", "1", ""), GameText("In the first"));
  // Reopened for writing while the worker waits between its two lookups.
  ASSERT_TRUE(kb.Open(other, false));
  reopened.set_value();
  worker.join();
  EXPECT_EQ(kb.Path(), other);
  EXPECT_EQ(kb.IdentifyFile(false, "", "00000001", "1", ""), GameText("In the second"));
  // The same path again after its file was replaced.
  kb.Close();
  ASSERT_TRUE(QFile::remove(other));
  ASSERT_TRUE(QFile::copy(path_, other));
  // Same path, new content: the answer must come from the copied first database, not from anything
  // kept from before.
  ASSERT_TRUE(kb.Open(other, true));
  EXPECT_EQ(kb.IdentifyFile(false, "", "00000001", "1", ""), GameText("In the first"));
}

TEST_F(KnowledgeTest, ADatabaseLockedByAnotherConnectionGivesAnErrorQuickly) {
  {
    RawDb raw(path_);
    InsertGame(raw, "00000001", 1, "Locked");
  }
  TKnowledgeBase open;
  ASSERT_TRUE(open.Open(path_, false));
  open.Flush();  // the index of identification is built
  ASSERT_TRUE(open.IndexReady());
  RawDb other(path_);
  // BEGIN EXCLUSIVE takes a lock that keeps other connections from reading the file until COMMIT.
  ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
  for (bool writeProtected : {false, true}) {
    TKnowledgeBase kb;
    QString error;
    const auto start = std::chrono::steady_clock::now();
    // Open must wait a little for the lock, then fail: after at least half a second and within
    // three.
    EXPECT_FALSE(kb.Open(path_, writeProtected, &error));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_GE(seconds, 0.5) << "waited a little for the lock to go";
    EXPECT_TRUE(error.contains("locked")) << error.toStdString();
  }
  // An open database identifies from its index while the file is locked, and a query
  // gives up instead of hanging.
  const auto start = std::chrono::steady_clock::now();
  // Answered from the in-memory index built before the lock, so it succeeds while the file is
  // locked.
  EXPECT_EQ(open.IdentifyFile(true, "/x/", "00000001", "1", "a.tap"), GameText("Locked"));
  // Lookup goes to the file itself, so it returns nothing while the lock is held, and it must give
  // up within the time checked below.
  EXPECT_FALSE(open.Lookup("1", "00000001").has_value());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 3.0);
  ASSERT_TRUE(other.Exec("COMMIT"));
  // With the lock gone, identification still answers the same.
  EXPECT_EQ(open.IdentifyFile(false, "", "00000001", "1", ""), GameText("Locked"));
  TKnowledgeBase kb;
  EXPECT_TRUE(kb.Open(path_, true));
}

// --- where the database lives, settings

TEST(KnowledgePlaces, DefaultPathAndConnectionText) {
  // In the user's data folder, also when the program's folder is writable (as the test
  // program's is); beside the program only for a portable one.
  EXPECT_EQ(DefaultDatabasePath(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Knowledge.mdb");
  // SetProgramFolderForTests points the program folder at a temporary one. A file named "portable"
  // there moves the default database beside the program.
  QTemporaryDir program;
  SetProgramFolderForTests(program.path());
  QFile marker(program.filePath("portable"));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  EXPECT_EQ(DefaultDatabasePath(), program.path() + "/Knowledge.mdb");
  // An empty path resets the program folder for later tests.
  SetProgramFolderForTests(QString());
  // BuildConnectionString joins the path with Qt SQLite connect options. Read-only adds
  // QSQLITE_OPEN_READONLY; writable has no read-only option but sets a busy timeout.
  const QString readOnly = BuildConnectionString("/data/Knowledge.mdb", true);
  const QString readWrite = BuildConnectionString("/data/Knowledge.mdb", false);
  EXPECT_TRUE(readOnly.contains("/data/Knowledge.mdb"));
  EXPECT_TRUE(readOnly.contains("QSQLITE_OPEN_READONLY"));
  EXPECT_FALSE(readWrite.contains("READONLY"));
  EXPECT_TRUE(readWrite.contains("QSQLITE_BUSY_TIMEOUT="));
}

TEST(KnowledgePlaces, SettingsKeepTheirDefaultsUntilWrittenAndRefuseMalformedValues) {
  ASSERT_FALSE(QtEnvironment::SettingsFolder().isEmpty());
  // Two settings stores opened directly, so the test can clear them and plant values that the
  // program must refuse.
  QSettings db("Tamberlyne", "KnowledgeDB");
  QSettings path("Tamberlyne", "KnowledgeDatabase");
  // Checks that QtEnvironment has redirected settings before anything is cleared.
  ASSERT_TRUE(db.fileName().startsWith(QtEnvironment::SettingsFolder())) << db.fileName().toStdString();
  db.clear();
  path.clear();
  // sync writes the cleared stores out, so a separate QSettings object finds them empty.
  db.sync();
  path.sync();

  const TKnowledgeSettings defaults = TKnowledgeSettings::Read();
  EXPECT_EQ(defaults.WoSArchivePath, "ftp://ftp.worldofspectrum.org/pub/sinclair/");
  EXPECT_EQ(defaults.WoSUpdateURL, "https://www.worldofspectrum.org/rainbow-wos.zip");
  EXPECT_EQ(defaults.LastWoSUpdateCRC, "");
  EXPECT_EQ(defaults.LastWoSUpdateDate, "");
  EXPECT_EQ(ReadDatabasePathSetting(), "");

  TKnowledgeSettings changed;
  changed.WoSArchivePath = "https://mirror.example.org/sinclair/";
  changed.WoSUpdateURL = "https://mirror.example.org/update.zip";
  changed.LastWoSUpdateCRC = "0A1B2C3D";
  changed.LastWoSUpdateDate = "2024-05-01";
  // Write stores all four values; the database path is stored on its own through
  // WriteDatabasePathSetting.
  changed.Write();
  WriteDatabasePathSetting("/data/Knowledge.mdb");
  const TKnowledgeSettings read = TKnowledgeSettings::Read();
  EXPECT_EQ(read.WoSArchivePath, changed.WoSArchivePath);
  EXPECT_EQ(read.WoSUpdateURL, changed.WoSUpdateURL);
  EXPECT_EQ(read.LastWoSUpdateCRC, changed.LastWoSUpdateCRC);
  EXPECT_EQ(read.LastWoSUpdateDate, changed.LastWoSUpdateDate);
  EXPECT_EQ(ReadDatabasePathSetting(), "/data/Knowledge.mdb");

  // sync also reloads what Write stored through other objects, so the values set next overwrite
  // current data.
  db.sync();
  // A text that is not an address, a list where a text belongs, and a CRC of the wrong form must
  // each be refused. The first two fall back to their defaults, the CRC to empty, and the
  // untouched date keeps its written value.
  db.setValue("WoSArchivePath", "not an address");
  db.setValue("WoSUpdateURL", QStringList{"a", "b"});
  db.setValue("LastWoSUpdateCRC", "XYZ");
  db.sync();
  const TKnowledgeSettings malformed = TKnowledgeSettings::Read();
  EXPECT_EQ(malformed.WoSArchivePath, defaults.WoSArchivePath);
  EXPECT_EQ(malformed.WoSUpdateURL, defaults.WoSUpdateURL);
  EXPECT_EQ(malformed.LastWoSUpdateCRC, "");
  EXPECT_EQ(malformed.LastWoSUpdateDate, "2024-05-01");
}

// Identification answers from an in-memory index once it is built: the same answers as
// the database's, the first record of a key by ID, and a Write that changes records
// rebuilt into it; marks made meanwhile are still kept right.
TEST_F(KnowledgeTest, TheIndexAnswersAsTheDatabaseDoes) {
  qint64 first;
  {
    RawDb raw(path_);
    first = InsertGame(raw, "0000ABCD", 500, "First");
    InsertGame(raw, "0000abcd", 500, "Second of the same key");
    InsertGame(raw, "12345678", 600, "Other");
  }
  TKnowledgeBase kb;
  ASSERT_TRUE(kb.Open(path_, false));
  // Flush lets the index finish building, as IndexReady confirms.
  kb.Flush();
  ASSERT_TRUE(kb.IndexReady());
  const struct {
    const char* crc;
    const char* size;
    QString answer;
  } cases[] = {
      {"0000abcd", "500", GameText("First")}, {"0000ABCD", "500", GameText("First")},
      {"12345678", "600", GameText("Other")}, {"12345678", "601", QString()},
      {"87654321", "600", QString()},         {"12345678", "six hundred", QString()},
  };
  // Each answer must match what the database gives: the lower-ID record for a key shared in two
  // letter cases, and empty for a wrong size, a wrong CRC or a size that is not a number.
  for (const auto& c : cases) EXPECT_EQ(kb.IdentifyFile(false, "/g/", c.crc, c.size, "x.tap"), c.answer) << c.crc;
  kb.Flush();
  RawDb raw(path_);
  // The identifications also queued found marks, so the flags now hold just the found bit.
  EXPECT_EQ(raw.Field(first, "Flags").toInt(), kFlagFound);

  // Marked missing: the next identification marks it found again.
  kb.MarkMissing(first);
  kb.Flush();
  EXPECT_EQ(raw.Field(first, "Flags").toInt(), kFlagMissing);
  // After the missing mark, the index still finds the record, and the identification stores the
  // new location.
  kb.IdentifyFile(true, "/back/", "0000ABCD", "500", "back.tap");
  kb.Flush();
  EXPECT_EQ(raw.Field(first, "Flags").toInt(), kFlagFound);
  EXPECT_EQ(raw.Field(first, "FoundFileName"), "back.tap");

  // A record added through the writer is identified once the index is rebuilt, and
  // changed game fields show.
  kb.Write([](const QString& connection) {
    QSqlQuery insert(QSqlDatabase::database(connection));
    insert.prepare("INSERT INTO Plainscan ([CRC], [FileSize], [GameName]) VALUES (?, ?, ?)");
    insert.addBindValue("AAAA0000");
    insert.addBindValue(700);
    insert.addBindValue("Added");
    insert.exec();
    QSqlQuery update(QSqlDatabase::database(connection));
    update.exec("UPDATE Plainscan SET [Publisher] = 'Imagine' WHERE [FileSize] = 600");
  });
  // The Write both adds a record and changes another record's publisher; after Flush, the rebuilt
  // index must show both.
  kb.Flush();
  ASSERT_TRUE(kb.IndexReady());
  // Section 1 is the game name, after the empty Source.
  EXPECT_EQ(kb.IdentifyFile(false, "", "aaaa0000", "700", "").section('\t', 1, 1), "Added");
  // Section 2 is the publisher.
  EXPECT_EQ(kb.IdentifyFile(false, "", "12345678", "600", "").section('\t', 2, 2), "Imagine");

  // Write-protected: the index is built by a reader of its own and nothing is written.
  TKnowledgeBase readOnly;
  ASSERT_TRUE(readOnly.Open(path_, true));
  // The index of a write-protected base is built in the background, so the test polls IndexReady
  // every 10 ms, giving up after 500 tries (about five seconds).
  for (int wait = 0; wait < 500 && !readOnly.IndexReady(); ++wait) QThread::msleep(10);
  ASSERT_TRUE(readOnly.IndexReady());
  // Asked to store a location while write-protected, identification still answers.
  EXPECT_EQ(readOnly.IdentifyFile(true, "/g/", "0000ABCD", "500", "x.tap"), GameText("First"));
}
