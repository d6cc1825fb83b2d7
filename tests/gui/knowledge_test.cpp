// The knowledge database in the window: the update dialog that creates or brings a
// database up to date, the database window with its nine tabs, and the file list
// identifying files (also inside archives) with the records of a real database.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

#include "GuiSupport.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "browser/FileListView.h"
#include "knowledge/AccessChild.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/UpdateKnowledgeDB.h"
#include "tools/TabExport.h"
#include "ui/DatabaseGrid.h"
#include "ui/Messages.h"
#include "ui/OpenZipFileForm.h"

namespace kv {
namespace {

// Fixture files, such as the tape images copied below, are read from the folder the build passes
// in as KV_FIXTURES_DIR.
const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);

using kvtest::FileBytes;

// Answers the questions as told and keeps every message; the update dialog runs its
// steps without waiting.
class Answers : public kvtest::RecordedMessages {
 public:
  // The step interval is a class-wide setting, so each Answers object sets it to zero for the test
  // that holds it.
  Answers() { TupdateknowledgeDBform::SetStepInterval(0); }
  // The destructor puts back kStepInterval, so a later test in the same process sees the dialog's
  // normal pacing.
  ~Answers() { TupdateknowledgeDBform::SetStepInterval(TupdateknowledgeDBform::kStepInterval); }
};

// Runs statements on a database file of the test's own.
void Execute(const QString& path, const QStringList& statements, const QVariantList& values = {}) {
  {
    // The named connection keeps these statements apart from the default connection. The inner
    // scope destroys db and every query before removeDatabase at the end, because Qt warns when a
    // connection is removed while still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-writer"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    // Each statement is prepared and run on its own, and a failing one reports its own text.
    for (const QString& statement : statements) {
      QSqlQuery query(db);
      ASSERT_TRUE(query.prepare(statement)) << statement.toStdString();
      // Every value is bound, in order, to each statement that contains a '?'; statements without
      // one get none. For example, MakeDatabase passes four values for its four placeholders.
      for (const QVariant& value : values)
        if (statement.contains('?')) query.addBindValue(value);
      // An ASSERT in a void helper ends only this helper, not the test that called it.
      ASSERT_TRUE(query.exec()) << statement.toStdString();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("test-writer"));
}

// A current database with one record per (size, CRC, game name, publisher).
void MakeDatabase(const QString& path, const std::vector<std::tuple<int, QString, QString, QString>>& games) {
  // CreateCurrent builds the newest schema. Each tuple then adds one row whose Source, Year and
  // Language are fixed, which is why the file list later shows 1983 and English.
  ASSERT_TRUE(TKnowledgeSchema(path).CreateCurrent());
  for (const auto& [size, crc, name, publisher] : games)
    Execute(path,
            {"INSERT INTO Plainscan (Source, CRC, FileSize, GameName, Publisher, Year, Language) "
             "VALUES ('WoS', ?, ?, ?, ?, 1983, 'English')"},
            {crc, size, name, publisher});
}

// A new database runs only the creating steps. The steps that upgrade an older layout are listed
// but skipped.
TEST(UpdateDialog, CreatesANewDatabaseStepByStep) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Knowledge.mdb";
  Answers answers;
  TupdateknowledgeDBform dialog(path);
  EXPECT_EQ(dialog.windowTitle(), "Updating Knowledge DB ...");
  // The check list always shows every step, including ones that will not run, as item 12 shows.
  ASSERT_EQ(dialog.CheckList()->count(), TupdateknowledgeDBform::kItemCount);
  EXPECT_EQ(dialog.CheckList()->item(12)->text(), "- If old version, creating column \"FoundFileName\"...");
  // exec returns after the last step without waiting, because Answers set the interval to zero and
  // answers any question.
  dialog.exec();
  // StepsRun records the order of the steps that actually ran.
  EXPECT_EQ(dialog.StepsRun(), (QList<int>{0, 1, 2, 3, 4, 14, 15}));
  EXPECT_TRUE(dialog.Created());
  // Step 15 runs but stays unchecked, so only items 0 to 4 and 14 are ticked. Items 5 to 13 never
  // run.
  for (int item = 0; item < TupdateknowledgeDBform::kItemCount; ++item)
    EXPECT_EQ(dialog.ItemChecked(item), item <= 4 || item == 14) << item;
  EXPECT_EQ(answers.messages, QStringList{"Creating Knowledge.MDB finished."});
  // needsUpdate starts as true, so reading false afterwards proves DatabaseVersion wrote it.
  bool needsUpdate = true;
  EXPECT_EQ(TKnowledgeSchema(path).DatabaseVersion(needsUpdate), kCurrentDatabaseVersion);
  EXPECT_FALSE(needsUpdate);
  // TablesComplete returns an optional; an empty result would mean it could not tell.
  EXPECT_EQ(TKnowledgeSchema(path).TablesComplete(), std::optional<bool>(true));
}

TEST(KnowledgeWindow, FirstStartCreatesTheDatabaseAndShowsNineTabs) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Knowledge.mdb";
  Answers answers;
  TKnowledgeDBForm form;
  bool updateRan = false;
  // The third argument is false here and true in the write-protected test at the end. updateRan
  // reports whether the update dialog ran.
  ASSERT_TRUE(kvtest::OpenDatabase(form, path, false, updateRan));
  EXPECT_TRUE(updateRan);
  // With the answer left at its default, the creation question leads on to creating the database,
  // and both texts are recorded in order.
  EXPECT_EQ(answers.messages, (QStringList{"No Knowledge.mdb database found.\r\nDo you want to create a new one?",
                                           "Creating Knowledge.MDB finished."}));
  EXPECT_EQ(form.ConnectionMode(), 1);
  ASSERT_EQ(form.Tabs().count(), 9);
  EXPECT_EQ(form.Tabs().tabText(0), "Plain scanning");
  EXPECT_EQ(form.Tabs().tabText(8), "Languages");
  // The tabs fill in the background, so the status text is read only after Loading clears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
  // An empty Plainscan table reads "0 entries", with the plural form.
  EXPECT_EQ(form.StatusText(0), "0 entries");
  // The Plainscan grid: table order without NewEntry and Flags, Extension before DownloadPath.
  QStringList columns;
  // Model column c shows the table column PlainscanGridColumns()[c], which gives the grid's column
  // order by name.
  for (int c = 0; c < form.PlainscanModel().columnCount(); ++c)
    columns << PlainscanGridColumns()[c];
  EXPECT_FALSE(columns.contains("NewEntry"));
  EXPECT_FALSE(columns.contains("Flags"));
  // Extension sits directly before DownloadPath, unlike its place in the table.
  EXPECT_EQ(columns.indexOf("Extension") + 1, columns.indexOf("DownloadPath"));
  // The header text of FoundFileDir differs from its column name.
  EXPECT_EQ(form.PlainscanModel().headerData(columns.indexOf("FoundFileDir"), Qt::Horizontal, Qt::DisplayRole),
            "Found File Dir/Archive");
  // Opening a database stores its path in the settings.
  EXPECT_EQ(ReadDatabasePathSetting(), path);

  // Declining to create a database creates nothing.
  answers.answer = TAnswer::No;
  TKnowledgeDBForm other;
  // With No as the answer, OpenDatabase fails and the file is never created.
  EXPECT_FALSE(kvtest::OpenDatabase(other, dir.path() + "/other.mdb", false, updateRan));
  EXPECT_FALSE(QFile::exists(dir.path() + "/other.mdb"));
}

TEST(KnowledgeWindow, AnOlderDatabaseIsBroughtUpToDate) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Knowledge.mdb";
  // A database of the layout before found locations were kept.
  QString older = PlainscanCreateStatement();
  // Both found-location columns are cut out of the current create statement to rebuild the older
  // layout that the update must extend.
  older.replace(",[FoundFileDir] TEXT(255)", "").replace(",[FoundFileName] TEXT(255)", "");
  // This guards against the replacements matching nothing, which would silently leave a current
  // layout.
  ASSERT_FALSE(older.contains("FoundFile"));
  QStringList statements{older};
  // The reference tables are created as they are now, so only Plainscan differs from the current
  // layout.
  for (const TReferenceTable& table : ReferenceTables()) statements << ReferenceCreateStatement(table);
  Execute(path, statements);
  // The CRC is bound; FileSize and GameName are written as literals in the statement.
  Execute(path, {"INSERT INTO Plainscan (CRC, FileSize, GameName) VALUES (?, 31656, 'Action')"}, {"CE460F41"});

  Answers answers;
  TKnowledgeDBForm form;
  bool updateRan = false;
  ASSERT_TRUE(kvtest::OpenDatabase(form, path, false, updateRan));
  EXPECT_TRUE(updateRan);
  // The first message starts with the update question; the second reports that the update
  // finished.
  ASSERT_EQ(answers.messages.size(), 2);
  EXPECT_TRUE(answers.messages[0].startsWith("Your Knowledge.mdb database needs an update."));
  EXPECT_EQ(answers.messages[1], "Updating Knowledge.MDB finished.");
  bool needsUpdate = true;
  EXPECT_EQ(TKnowledgeSchema(path).DatabaseVersion(needsUpdate), 2);
  // The record survived and is found.
  EXPECT_TRUE(form.Knowledge().IdentifyFile(false, "/", "CE460F41", "31656", "action.tap").contains("Action"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
  // One record reads "1 entry", with the singular form.
  EXPECT_EQ(form.StatusText(0), "1 entry");
}

// Each case is a file at the database's path that is not one of ours: an Access-style header, or
// plain text.
TEST(KnowledgeWindow, FilesThatAreNotOurDatabasesAreLeftAlone) {
  QTemporaryDir dir;
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"an Access file", QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4000, '\x5a')},
      {"a text file", QByteArray("Game name;Publisher\nAction;Someone\n")},
  };
  // Every case overwrites the same path, and uses a fresh Answers and form, so messages are
  // counted per case.
  for (const auto& c : cases) {
    const QString path = dir.path() + "/Knowledge.mdb";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.bytes);
    file.close();
    Answers answers;
    TKnowledgeDBForm form;
    bool updateRan = false;
    // Such a file is refused before the update dialog could run on it.
    EXPECT_FALSE(kvtest::OpenDatabase(form, path, false, updateRan)) << c.what;
    EXPECT_FALSE(updateRan);
    ASSERT_EQ(answers.messages.size(), 1) << c.what;
    EXPECT_TRUE(answers.messages[0].contains("not a knowledge database")) << c.what;
    // The file's bytes are unchanged, so nothing was written to it.
    EXPECT_EQ(FileBytes(path), c.bytes) << c.what;
  }
}

// The window with a database the test fills: the game columns of plain files and of
// the first entry of a zip come from its records.
TEST(KnowledgeWindow, TheFileListIdentifiesFilesWithTheDatabase) {
  // The database lives in a folder apart from the browsed one, which then lists only the three
  // test files.
  QTemporaryDir dir, files;
  const QString database = dir.path() + "/Knowledge.mdb";
  // One CRC is given in lower case. The Lookup further down asks with upper case and still finds
  // it.
  MakeDatabase(database, {{31656, "ce460f41", "Action Game", "Action House"},
                          {12252, "E854AC02", "Fuller Demo", "Fuller Micro Systems"}});
  QFile::copy(kFixtures + "/tape/action.tap", files.path() + "/action.tap");
  QFile::copy(kFixtures + "/tape/screentest.tap", files.path() + "/screentest.tap");
  QFile fuller(kFixtures + "/tape/Fuller Box & Orator Demonstration.tzx");
  ASSERT_TRUE(fuller.open(QIODevice::ReadOnly));
  // The zip holds one entry, and the zip's row in the list shows that entry.
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(files.path() + "/fuller.zip").toStdString(),
                              {{"Fuller.tzx", fuller.readAll().toStdString()}}));

  Answers answers;
  // The command line names the folder to show and, after --db, the database to open.
  Tmainform window(ParseCommandLine({files.path(), "--db", database}));
  window.resize(1000, 900);
  window.show();
  // Until the database is open, nothing can be detected.
  EXPECT_FALSE(window.Action("AutomaticGameDetectionAction")->isEnabled());
  EXPECT_FALSE(window.Action("ScanAllFilesAction")->isEnabled());
  EXPECT_FALSE(window.Pages().isTabVisible(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Pages().isTabVisible(1); }, 10000));
  EXPECT_TRUE(window.Action("AutomaticGameDetectionAction")->isEnabled());

  // Checking automatic detection starts identifying the rows shown.
  window.Action("AutomaticGameDetectionAction")->setChecked(true);
  TFileList& list = window.FileList();
  // By the file's own name (an archive's row shows its first entry's).
  const auto row = [&](const QString& name) {
    for (int r = 0; r < list.RowCount(); ++r)
      if (list.Name(r) == name) return r;
    return -1;
  };
  // Detection runs in the background. The test waits until all three rows settle; screentest.tap
  // has no record, so it ends as dsNoGame.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return list.DetectionState(row("action.tap")) == dsGameFound && list.DetectionState(row("fuller.zip")) == dsGameFound &&
           list.DetectionState(row("screentest.tap")) == dsNoGame;
  }, 20000));
  // Columns 7, 8, 12 and 17 show the game name, the publisher, and the fixed year and language
  // written by MakeDatabase.
  EXPECT_EQ(list.RowText(row("action.tap"), 7), "Action Game");
  EXPECT_EQ(list.RowText(row("action.tap"), 8), "Action House");
  EXPECT_EQ(list.RowText(row("action.tap"), 12), "1983");
  EXPECT_EQ(list.RowText(row("action.tap"), 17), "English");
  const int zip = row("fuller.zip");
  // The zip's row keeps its own caption while its entry text and game columns come from the entry.
  EXPECT_EQ(list.Caption(zip), "fuller.zip");  // its own name
  EXPECT_EQ(list.EntryText(zip, 0), "Fuller.tzx");  // and its entry's
  EXPECT_EQ(list.RowText(zip, 7), "Fuller Demo");

  // The records now know where their files were found.
  window.Explorer().WaitForWork();
  window.KnowledgeForm().Knowledge().Flush();
  // Lookup takes the size and the CRC as strings.
  const auto action = window.KnowledgeForm().Knowledge().Lookup("31656", "CE460F41");
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->flags & kFlagFound, kFlagFound);
  EXPECT_EQ(action->foundFileName, "action.tap");
  // For a plain file the directory ends with a slash.
  EXPECT_EQ(action->foundFileDir, QDir(files.path()).absolutePath() + "/");
  const auto entry = window.KnowledgeForm().Knowledge().Lookup("12252", "E854AC02");
  ASSERT_TRUE(entry.has_value());
  // For an archive entry, the directory field holds the archive's path and the name field holds
  // the entry.
  EXPECT_EQ(entry->foundFileDir, QDir(files.path()).absolutePath() + "/fuller.zip");
  EXPECT_EQ(entry->foundFileName, "Fuller.tzx");

  // "Select found games/programs" marks the identified files only (not the archive's row).
  std::optional<bool> any;
  // SelectFoundGames reports through its callback. The optional stays empty until then, which is
  // what the wait checks.
  window.Tools().SelectFoundGames([&](bool found) { any = found; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return any.has_value(); }, 20000));
  EXPECT_TRUE(*any);
  EXPECT_TRUE(list.Marked(row("action.tap")));
  EXPECT_FALSE(list.Marked(row("screentest.tap")));
  // The zip's row is not marked, although its entry was identified.
  EXPECT_FALSE(list.Marked(zip));

  // Inside the zip the entry is identified by the CRC32 its archive stores.
  window.Navigation().OpenArchiveFolder(files.path() + "/fuller.zip");
  // The archive folder lists its single entry as row 0.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 1 && list.DetectionState(0) == dsGameFound; }, 20000));
  EXPECT_EQ(list.RowText(0, 8), "Fuller Micro Systems");
}

TEST(KnowledgeWindow, AnswersFollowTheDatabaseWithoutReadingTheFilesAgain) {
  QTemporaryDir dir, files;
  const QString database = dir.path() + "/Knowledge.mdb";
  // Only the Fuller record exists at first, so both tapes begin unidentified.
  MakeDatabase(database, {{12252, "E854AC02", "Fuller Demo", "Fuller Micro Systems"}});
  QFile::copy(kFixtures + "/tape/action.tap", files.path() + "/action.tap");
  QFile::copy(kFixtures + "/tape/screentest.tap", files.path() + "/screentest.tap");
  Answers answers;
  // An ASSERT inside this lambda leaves only the lambda, not the test.
  const auto open = [&](Tmainform& window) {
    window.resize(1000, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Pages().isTabVisible(1); }, 10000));
    window.Action("AutomaticGameDetectionAction")->setChecked(true);
  };
  const auto state = [](Tmainform& window, const char* name) {
    return window.FileList().DetectionState(window.FileList().Find(name, 0, false));
  };
  {
    Tmainform window(ParseCommandLine({files.path(), "--db", database}));
    open(window);
    // The first pass stores dsNoGame for action.tap.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window, "action.tap") == dsNoGame; }, 20000));
    // Refreshed: the row comes back from the folder's information file.
    window.Navigation().RefreshView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window, "action.tap") == dsNoGame; }, 20000));

    // An update file adds the game: the row shown is identified, without a refresh.
    QFile update(dir.path() + "/update.dat");
    ASSERT_TRUE(update.open(QIODevice::WriteOnly));
    // The line uses the column layout of UpdateFile: the size and CRC are the twelfth and
    // thirteenth tab fields, matching action.tap.
    update.write("Action Game\tAction House\t\t\t1983\tArcade\t48K\t\t\t\tEnglish\t31656\tce460f41\t"
                 "games/action.tap\tpub/action.zip\r\n");
    update.close();
    // Importing while the window is open updates the shown row, and leaves screentest.tap as it
    // was.
    window.KnowledgeForm().ImportWoSFromDisk(update.fileName());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window, "action.tap") == dsGameFound; }, 20000));
    EXPECT_EQ(window.FileList().RowText(window.FileList().Find("action.tap", 0, false), 7), "Action Game");
    EXPECT_EQ(state(window, "screentest.tap"), dsNoGame);
    // A refresh keeps it.
    window.Navigation().RefreshView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state(window, "action.tap") == dsGameFound; }, 20000));

    // The export says so.
    TExportSettings settings;
    // Including rows that are not found also puts the unidentified screentest.tap row in the
    // export.
    settings.ExportIncludingNotFound = true;
    TExportRequest request;
    request.DetailsView = true;
    ASSERT_EQ(ExportFileList(window.FileList(), settings, request, dir.path() + "/export.txt").status,
              TExportOutcome::Written);
    // The export uses CRLF line ends and tab-separated fields.
    const QStringList lines = QString::fromUtf8(FileBytes(dir.path() + "/export.txt")).split("\r\n");
    bool exported = false;
    for (const QString& line : lines) {
      const QStringList fields = line.split('\t');
      // The last line naming action.tap decides the result; its second field must read Yes.
      if (fields.contains("action.tap")) exported = fields.value(1) == "Yes" && fields.contains("Action Game");
    }
    EXPECT_TRUE(exported) << lines.join("\n").toStdString();
    window.close();
  }
  // While the program is closed the database learns the screen test; on the next start
  // the stored "not identified" is not taken for the answer.
  Execute(database, {"INSERT INTO Plainscan (Source, CRC, FileSize, GameName, Publisher) "
                     "VALUES ('WoS', '5F5B845E', 6937, 'Screen Test', 'Test House')"});
  // This second window starts on a database that already has a record for screentest.tap.
  Tmainform window(ParseCommandLine({files.path(), "--db", database}));
  open(window);
  // On failure the row's text is printed, to show what was stored for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state(window, "screentest.tap") == dsGameFound; }, 20000))
      << window.FileList().RowTextOf(window.FileList().Find("screentest", 0, false)).toStdString();
  // action.tap keeps the identification it gained from the import.
  EXPECT_EQ(state(window, "action.tap"), dsGameFound);
}

TEST(KnowledgeWindow, WriteProtectionLeavesTheDatabaseFileAsItWas) {
  QTemporaryDir dir, files;
  const QString database = dir.path() + "/Knowledge.mdb";
  MakeDatabase(database, {{31656, "CE460F41", "Action Game", "Action House"}});
  QFile::copy(kFixtures + "/tape/action.tap", files.path() + "/action.tap");
  // These bytes are the reference that nothing below may change.
  const QByteArray before = FileBytes(database);
  {
    Answers answers;
    // The /WRITEPROTECTION=ON argument starts the window write-protected.
    Tmainform window(ParseCommandLine({"/WRITEPROTECTION=ON", files.path(), "--db", database}));
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Pages().isTabVisible(1); }, 10000));
    EXPECT_TRUE(window.KnowledgeForm().WriteProtected());
    window.Action("AutomaticGameDetectionAction")->setChecked(true);
    const int row = window.FileList().Find("action.tap", 0, false);
    // Identification still works, because it only reads the database.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.FileList().DetectionState(row) == dsGameFound; }, 20000));
    // Locating a record, marking it missing and flushing are the writes that protection must keep
    // off the file.
    window.KnowledgeForm().LocateRecordId(1);
    window.KnowledgeForm().MarkMissing();
    window.KnowledgeForm().Knowledge().Flush();
    // Write protection is reset to false before the scope ends, so later tests start unprotected.
    SetWriteProtection(false);
  }
  EXPECT_EQ(FileBytes(database), before);
  // Besides unchanged bytes, no other file was left beside the database.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Knowledge.mdb"});
}

// An update file of the software archive, as its lines are written.
QByteArray UpdateFile(const QStringList& years) {
  // Line i names "Game i", uses years[i], size 1000+i, and CRC 0xA000+i as eight lower-case hex
  // digits. For example, i=0 gives 1000 and 0000a000. A non-numeric year makes that line
  // unreadable.
  QByteArray text;
  for (int i = 0; i < years.size(); ++i)
    text += QString("Game %1\tHouse\t\t\t%2\tArcade\t48K\t\t\t\tEnglish\t%3\t%4\tgames/game%1.tap\tpub/game%1.zip\r\n")
                .arg(i).arg(years[i]).arg(1000 + i).arg(0xA000 + i, 8, 16, QChar('0'))
                .toLatin1();
  return text;
}

// Each test gets a freshly created database, opened without write protection.
class ImportTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  Answers answers;
  TKnowledgeDBForm form;
  void SetUp() override {
    const QString path = dir.path() + "/Knowledge.mdb";
    ASSERT_TRUE(TKnowledgeSchema(path).CreateCurrent());
    bool updateRan = false;
    ASSERT_TRUE(kvtest::OpenDatabase(form, path, false, updateRan));
    // Settings are replaced by the defaults, so each test starts from the same options.
    form.Settings = TKnowledgeSettings::Defaults();
    // Downloads land in the test's folder; the download test checks for the archive there.
    form.SetDownloadFolder(dir.path());
  }
  // The QFile closes when the function returns, so the path returned points at a complete file.
  QString Write(const QString& name, const QByteArray& bytes) {
    QFile file(dir.path() + "/" + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  // This counts the rows of Plainscan as ReadTable returns them.
  int Records() {
    QStringList columns;
    std::vector<QStringList> rows;
    form.Knowledge().ReadTable("Plainscan", columns, rows);
    return static_cast<int>(rows.size());
  }
  // The imports run as jobs: the window goes on while they read and merge.
  void WaitForJobs() { ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Busy(); }, 20000)); }
};

TEST_F(ImportTest, AnUpdateFileFromDiskAndThenTheSameAgain) {
  EXPECT_TRUE(form.ImportWoSAction()->isEnabled());
  // The third line has the year "bad year", so two records are added and one line is reported as
  // left out.
  const QString file = Write("rainbow-wos.dat", UpdateFile({"1984", "1985", "bad year"}));
  form.ImportWoSFromDisk(file);
  WaitForJobs();
  EXPECT_EQ(answers.messages, (QStringList{"0 changed entries; 2 new entries. 1 line could not be read and was left out.",
                                           "Update successful!"}));
  EXPECT_EQ(Records(), 2);
  // The CRC of the imported file is stored as eight characters; the second import below is
  // recognised by it.
  EXPECT_EQ(form.Settings.LastWoSUpdateCRC.size(), 8);
  EXPECT_FALSE(form.Settings.LastWoSUpdateDate.isEmpty());
  // The same file again: the question; declining counts as done, and nothing is read.
  answers.messages.clear();
  answers.answer = TAnswer::No;
  form.ImportWoSFromDisk(file);
  WaitForJobs();
  EXPECT_EQ(answers.messages, (QStringList{"Your knowledge database is already up-to-date! Do you want to update anyway?",
                                           "Update successful!"}));
  // An empty file.
  answers.messages.clear();
  // An empty file gives only the "not present or empty" message, with no success message after it.
  form.ImportWoSFromDisk(Write("empty.dat", ""));
  WaitForJobs();
  EXPECT_EQ(answers.messages, QStringList{"WoS file is not present or empty!"});
}

TEST_F(ImportTest, AnImportRunsWhileTheWindowGoesOnAndNoSecondStartsMeanwhile) {
  const QString file = Write("rainbow-wos.dat", UpdateFile({"1984", "1985"}));
  form.ImportWoSFromDisk(file);
  // Returned at once: the import runs, and every import is off until it ends.
  EXPECT_TRUE(form.Busy());
  for (QAction* action : {form.ImportWoSAction(), form.UpdateAction(), form.ImportDatAction(), form.ImportAccessAction()})
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
  form.UpdateActions();  // the window's idle pass does not turn them on meanwhile
  EXPECT_FALSE(form.ImportWoSAction()->isEnabled());
  WaitForJobs();
  // Both lines of the file became records once the job ended.
  EXPECT_EQ(Records(), 2);
  EXPECT_EQ(answers.messages.last(), "Update successful!");
  for (QAction* action : {form.ImportWoSAction(), form.UpdateAction(), form.ImportDatAction(), form.ImportAccessAction()})
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
}

TEST_F(ImportTest, AnUpdateFileIsPickedFromAnArchiveOnDisk) {
  QTemporaryDir zips;
  const QString none = zips.path() + "/games.zip", two = zips.path() + "/updates.zip";
  // An archive with no .dat entry is refused before any picker is shown.
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(none).toStdString(), {{"readme.txt", "no update here\n"}}));
  // The entries are added out of name order, and readme.txt is not a data file.
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(two).toStdString(),
                              {{"readme.txt", "two updates\n"},
                               {"b-newer.dat", UpdateFile({"1984", "1985", "1986"}).toStdString()},
                               {"A-older.dat", UpdateFile({"1984"}).toStdString()}}));
  form.ImportWoSFromDisk(none);
  WaitForJobs();
  EXPECT_EQ(answers.messages, QStringList{"No compressed file found!"});
  EXPECT_EQ(Records(), 0);

  // The picker lists the data files sorted by name; OK only with a row selected; the
  // one picked is imported.
  answers.messages.clear();
  bool okEnabledBefore = true;
  QStringList shown;
  bool seen = false;
  // The picker runs modally inside ImportWoSFromDisk, so a timer polls for it. The lambda returns
  // false until the picker appears.
  const auto pick = [&](int row) {
    auto* picker = qobject_cast<TOpenZipFileForm*>(QApplication::activeModalWidget());
    if (!picker) return false;
    seen = true;
    EXPECT_EQ(picker->windowTitle(), "Open compressed file...");
    EXPECT_EQ(picker->Model().headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "CRC:");
    EXPECT_TRUE(picker->ViewActions()->actions().at(3)->isChecked());
    for (int r = 0; r < picker->Model().rowCount(); ++r) shown << picker->Model().index(r, 0).data().toString();
    // OK is read before a row is selected, to show that it starts disabled.
    okEnabledBefore = picker->OkButton()->isEnabled();
    // A negative row cancels the picker instead of choosing.
    if (row < 0) {
      picker->reject();
    } else {
      picker->ActiveView()->setCurrentIndex(picker->Model().index(row, 0));
      picker->OkButton()->click();
    }
    return true;
  };
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (pick(1)) timer.stop();
  });
  timer.start(5);
  form.ImportWoSFromDisk(two);
  WaitForJobs();
  EXPECT_TRUE(seen);
  // The rows are in name order, A-older.dat then b-newer.dat, and readme.txt is left out.
  EXPECT_EQ(shown, (QStringList{"A-older.dat", "b-newer.dat"}));
  EXPECT_FALSE(okEnabledBefore);
  // Row 1 is b-newer.dat, whose three lines become three records.
  EXPECT_EQ(Records(), 3);

  // Cancelled: nothing more is read.
  answers.messages.clear();
  seen = false;
  // The first handler is removed so only the cancelling one answers the picker.
  QObject::disconnect(&timer, nullptr, nullptr, nullptr);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (pick(-1)) timer.stop();
  });
  timer.start(5);
  form.ImportWoSFromDisk(two);
  WaitForJobs();
  EXPECT_TRUE(seen);
  // A cancelled pick ends with no message at all.
  EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("|").toStdString();
}

TEST_F(ImportTest, TheUpdateArchiveIsDownloadedAndImported) {
  // The loopback server answers HTTP requests with the bytes registered for each path.
  kvtest::LoopbackServer server;
  QTemporaryDir zips;
  const std::string archive = QFile::encodeName(zips.path() + "/rainbow-wos.zip").toStdString();
  ASSERT_TRUE(kvtest::MakeZip(archive, {{"rainbow-wos.dat", UpdateFile({"1984", "1985", "1986"}).toStdString()}}));
  QFile zip(QString::fromStdString(archive));
  ASSERT_TRUE(zip.open(QIODevice::ReadOnly));
  server.Serve("/wos/rainbow-wos.zip", zip.readAll().toStdString());

  // The update URL points at the served archive; UpdateFromServer downloads it into the download
  // folder and imports it.
  form.Settings.WoSUpdateURL = server.Url("/wos/rainbow-wos.zip");
  form.UpdateFromServer();
  WaitForJobs();
  EXPECT_EQ(answers.messages, (QStringList{"0 changed entries; 3 new entries.", "Update successful!"}));
  EXPECT_EQ(Records(), 3);
  EXPECT_TRUE(QFile::exists(dir.path() + "/rainbow-wos.zip"));

  const struct {
    QString url;
    QString message;
  } cases[] = {
      {server.Url("/wos/missing.zip"), "Error downloading file\r\n\"" + server.Url("/wos/missing.zip") + "\" !"},
      {"", "No WoS update file - check the options!"},
      {"rainbow-wos.zip", "Invalid WoS update file name - check the options!"},
      {"http://host/", "No WoS update file - check the options!"},
  };
  for (const auto& c : cases) {
    answers.messages.clear();
    form.Settings.WoSUpdateURL = c.url;
    form.UpdateFromServer();
    WaitForJobs();
    EXPECT_EQ(answers.messages, QStringList{c.message}) << c.url.toStdString();
  }
  // The file downloaded before is still there, whole.
  QFile kept(dir.path() + "/rainbow-wos.zip");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The earlier readAll left zip at its end, so it is rewound before being read again.
  zip.seek(0);
  EXPECT_EQ(kept.readAll(), zip.readAll());
}

// Logiqx XML and clrmamepro DATs, each knowing the tape of 37 bytes, CRC32 738B8277.
const QByteArray kXmlDat =
    "<?xml version=\"1.0\"?>\n<datafile><header><name>XML Shelf</name></header>\n"
    "<game name=\"Shared (1984)(Ocean)\"><rom name=\"s.tap\" size=\"37\" crc=\"738b8277\"/></game>\n"
    "<game name=\"Only XML\"><rom name=\"x.tap\" size=\"100\" crc=\"11111111\"/></game>\n</datafile>\n";
// A clrmamepro DAT whose one game shares the 37-byte tape with the XML file.
const QByteArray kTextDat = "clrmamepro ( name \"Text Shelf\" )\n"
                            "game ( name \"Shared (1984)\" rom ( name \"s.tap\" size 37 crc 738B8277 ) )\n";

TEST_F(ImportTest, SeveralDatFilesChosenTogetherAreImportedOneAfterAnother) {
  Write("shelf.xml", kXmlDat);
  Write("Text Shelf.dat", kTextDat);
  // The dialog takes several files: typed into its name line, as a person may.
  bool shown = false;
  QTimer answer;
  // The file dialog is modal inside trigger(). The handler acts on it once, and the shown flag
  // ignores later ticks.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || shown) return;
    shown = true;
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(dir.path());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    // Several names typed in double quotes, separated by spaces, select several files.
    name->setText("\"shelf.xml\" \"Text Shelf.dat\"");
    // accept is queued, so it runs after this handler has returned, from the dialog's own event
    // loop.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  answer.start(20);
  form.ImportDatAction()->trigger();
  // The timer is stopped once trigger returns, so it cannot act on a later dialog.
  answer.stop();
  ASSERT_TRUE(shown);
  // The window goes on while they are read and merged; no import starts meanwhile.
  EXPECT_TRUE(form.Busy());
  EXPECT_FALSE(form.ImportDatAction()->isEnabled());
  WaitForJobs();
  // One message for both, each file with its counts.
  EXPECT_EQ(answers.messages, QStringList{"2 DAT files imported:\r\nshelf.xml: 0 changed entries; 2 new entries.\r\n"
                                          "Text Shelf.dat: 0 changed entries; 1 new entry."});
  // Each file's records carry its own Source: the shared tape under both.
  QStringList columns;
  std::vector<QStringList> rows;
  ASSERT_TRUE(form.Knowledge().ReadTable("Plainscan", columns, rows));
  QStringList sources;
  for (const QStringList& row : rows) sources << row.value(columns.indexOf("Source")) + ":" + row.value(columns.indexOf("CRC"));
  // Each record's Source comes from its DAT's header name. The shared tape is stored once under
  // each source, in import order.
  EXPECT_EQ(sources, (QStringList{"XML Shelf:738B8277", "XML Shelf:11111111", "Text Shelf:738B8277"}));
  EXPECT_TRUE(form.ImportDatAction()->isEnabled());

  // A file that is no DAT is said among the others, which are still imported.
  answers.messages.clear();
  const QString broken = Write("broken.dat", "not a DAT");
  const QString other = Write("other.dat", "clrmamepro ( name \"Other\" )\n"
                                           "game ( name \"Other\" rom ( name \"o.tap\" size 5 crc 22222222 ) )\n");
  // Files passed straight in skip the dialog. Text Shelf.dat is imported again, so it adds
  // nothing.
  form.ImportDatFiles({broken, dir.path() + "/Text Shelf.dat", other});
  WaitForJobs();
  ASSERT_EQ(answers.messages.size(), 1);
  const QStringList lines = answers.messages[0].split("\r\n");
  ASSERT_EQ(lines.size(), 4) << answers.messages[0].toStdString();
  EXPECT_EQ(lines[0], "Not every DAT file could be imported:");
  EXPECT_TRUE(lines[1].startsWith("broken.dat: ")) << lines[1].toStdString();
  // The message names a file without its folder.
  EXPECT_FALSE(lines[1].contains(dir.path())) << lines[1].toStdString();
  EXPECT_EQ(lines[2], "Text Shelf.dat: 0 changed entries; 0 new entries.");
  EXPECT_EQ(lines[3], "other.dat: 0 changed entries; 1 new entry.");
  // Three earlier records plus the one from other.dat make four.
  EXPECT_EQ(Records(), 4);
}

TEST_F(ImportTest, AnAccessFileThatStopsItsReaderEndsInAMessageAndTheWindowRunsOn) {
  // The reader runs as a process of its own: one that crashes on the file (a stand-in
  // for mdbtools failing on hostile bytes) is said, and nothing is merged.
  const QString crash = Write("crashing-reader", "#!/bin/sh\nkill -SEGV $$\n");
  QFile::setPermissions(crash, QFile::permissions(crash) | QFileDevice::ExeOwner);
  const QString file = Write("old.mdb", QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(8192, 'x'));
  // The reader program is a process-wide setting. An empty string resets it after each use, so it
  // does not reach later tests.
  SetAccessReaderProgram(crash);
  form.ImportAccessDatabase(file);
  WaitForJobs();
  SetAccessReaderProgram(QString());
  ASSERT_EQ(answers.messages.size(), 1);
  // A reader that stops on a signal yields this message for the file, and no records are added.
  EXPECT_EQ(answers.messages[0], file + ": the reader stopped on it (the file may be damaged)");
  EXPECT_EQ(Records(), 0);
  EXPECT_TRUE(form.ImportAccessAction()->isEnabled());

  // The real reader refuses the file with its own words.
  answers.messages.clear();
  // KV_CLI_FULL names the real reader program, given by the build.
  SetAccessReaderProgram(QStringLiteral(KV_CLI_FULL));
  form.ImportAccessDatabase(file);
  WaitForJobs();
  SetAccessReaderProgram(QString());
  ASSERT_EQ(answers.messages.size(), 1);
  // The reader's own refusal is reported after the file's path.
  EXPECT_TRUE(answers.messages[0].startsWith(file + ": ")) << answers.messages[0].toStdString();
  EXPECT_EQ(Records(), 0);
}

TEST_F(ImportTest, MissingReferenceValuesAreAdded) {
  form.ImportWoSFromDisk(Write("rainbow-wos.dat", UpdateFile({"1984", "1985"})));
  WaitForJobs();
  // AddMissingEntries runs as another job after the import, and the tabs then reload.
  form.AddMissingEntries();
  WaitForJobs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Loading(); }, 10000));
  QStringList columns;
  std::vector<QStringList> rows;
  ASSERT_TRUE(form.Knowledge().ReadTable("GameNames", columns, rows));
  // The two imported games give two game names. Their shared source, WoS, gives a single Sources
  // row.
  EXPECT_EQ(rows.size(), 2u);
  ASSERT_TRUE(form.Knowledge().ReadTable("Sources", columns, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value(0), "WoS");
}

TEST(KnowledgeWindow, ImportsAreDisabledWhenWriteProtected) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/Knowledge.mdb";
  ASSERT_TRUE(TKnowledgeSchema(path).CreateCurrent());
  Answers answers;
  TKnowledgeDBForm form;
  // Before any database is open, the import action is off.
  EXPECT_FALSE(form.ImportWoSAction()->isEnabled());
  bool updateRan = false;
  // Opening with write protection leaves every import and update action disabled.
  ASSERT_TRUE(kvtest::OpenDatabase(form, path, true, updateRan));
  for (QAction* action : {form.ImportWoSAction(), form.UpdateAction(), form.UpdateLookupsAction(),
                          form.ImportDatAction(), form.ImportAccessAction()})
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
}

}  // namespace
}  // namespace kv
