// Compressed folders: entry rows, entries taken out (also to the temporary folder),
// the first entry shown in an archive's row, entries examined and drawn in archive
// mode, the window's archive mode and the dialog that picks an entry.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QApplication>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "GuiSupport.h"
#include "QtPrinters.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "browser/CompressedFile.h"
#include "browser/Explorer.h"
#include "browser/FileListView.h"
#include "model/CRC32.h"
#include "ui/JobRunner.h"
#include "ui/Messages.h"

namespace kv {
namespace {

const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);
const std::string kFuller = "Fuller Box & Orator Demonstration.tzx";

std::string Fixture(const QString& relative) {
  QFile file(kFixtures + "/" + relative);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Crc(const std::string& bytes) { return QString::fromStdString(Crc32Text(Crc32OfBuffer(bytes.data(), bytes.size()))); }

// A game lookup that knows the Fuller demonstration tape.
class FullerKnown : public IGameIdentifier {
 public:
  QStringList folders;  // asked from the workers
  QMutex mutex;
  bool DatabaseOpen() const override { return true; }
  QString IdentifyFile(bool, const QString& folder, const QString& crc, const QString&, const QString&) override {
    QMutexLocker lock(&mutex);
    folders << folder;
    return crc == "E854AC02" ? QStringLiteral("WoS\tKnown Game\tSome House") : QString();
  }
};

class ArchiveTest : public testing::Test {
 protected:
  QTemporaryDir folder;
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  QString Path(const QString& name) const { return folder.path() + "/" + name; }
  // A zip of three tapes, a text file and a folder.
  QString MakeGames(const QString& name = "games.zip") {
    EXPECT_TRUE(kvtest::MakeZip(Native(Path(name)), {{"tapes/", "", false, 0, true},
                                                      {"tapes/action.tap", Fixture("tape/action.tap")},
                                                      {kFuller, Fixture("tape/" + QString::fromStdString(kFuller))},
                                                      {"readme.txt", "Spectrum games\n"},
                                                      {"screentest.tap", Fixture("tape/screentest.tap")}}));
    return Path(name);
  }
};

TEST_F(ArchiveTest, EntryRowsNumberedMarkedFilteredAndSorted) {
  const QString games = MakeGames();
  Tcompressedfile archive;
  ASSERT_EQ(archive.ReadEntryList(games, false, true, false, true, "*.tap;*.tzx"), 0);
  ASSERT_EQ(archive.EntryCount(), 3);
  // In archive order, numbered over the entries listed, marked as coming from an archive.
  const QString& action = archive.EntryRows[0];
  EXPECT_EQ(RowTextField(action, 1), "tapes/action.tap");
  EXPECT_EQ(RowTextField(action, 2), QString::number(Fixture("tape/action.tap").size()));
  EXPECT_TRUE(RowTextField(action, 3).endsWith(" 1/3")) << RowTextField(action, 3).toStdString();
  EXPECT_TRUE(RowTextField(action, 3).startsWith("Simple tape files"));
  EXPECT_EQ(RowTextField(action, 5), QString("....") + kArchiveMark);
  EXPECT_EQ(RowTextField(action, 6), "CE460F41");
  EXPECT_FALSE(RowTextField(action, 4).isEmpty());
  EXPECT_TRUE(RowTextField(archive.EntryRows[2], 3).endsWith(" 3/3"));
  EXPECT_EQ(RowTextField(archive.EntryRows[1], 6), "E854AC02");

  // Sorted by the whole row ignoring case, without numbers or marks; "*.*" lists the folder and the text too.
  ASSERT_EQ(archive.ReadEntryList(games, false, false, true, false, "*.*"), 0);
  QStringList names;
  for (const QString& row : archive.EntryRows) names << RowTextField(row, 1);
  EXPECT_EQ(names, (QStringList{QString::fromStdString(kFuller), "readme.txt", "screentest.tap", "tapes/",
                                "tapes/action.tap"}));
  EXPECT_EQ(RowTextField(archive.EntryRows[3], 5), "....");

  // Nothing matching: an empty list, or code 3 when asked to report it; the same for
  // a missing archive or a file that is not one.
  EXPECT_EQ(archive.ReadEntryList(games, false, false, false, false, "*.z80"), 0);
  EXPECT_EQ(archive.EntryCount(), 0);
  EXPECT_EQ(archive.ReadEntryList(games, true, false, false, false, "*.z80"), 3);
  EXPECT_EQ(archive.ReadEntryList(Path("missing.zip"), true, false, false, false, "*.*"), 3);
  EXPECT_EQ(archive.ReadEntryList(Path("missing.zip"), false, false, false, false, "*.*"), 0);
  // A damaged archive (cut inside its directory) lists what it could read and says it failed.
  QFile cut(games);
  ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
  ASSERT_TRUE(cut.resize(cut.size() - 30));
  cut.close();
  EXPECT_EQ(archive.ReadEntryList(games, true, false, false, false, "*.tap"), 2);
  EXPECT_FALSE(archive.PasswordAsked);
  EXPECT_FALSE(archive.Error.isEmpty());
  EXPECT_EQ(archive.EntryCount(), 2);
  QString first;
  EXPECT_EQ(FirstEntryRow(games, "*.tap", first), 0);
  EXPECT_EQ(RowTextField(first, 1), "tapes/action.tap");

  QFile text(Path("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an archive");
  text.close();
  EXPECT_EQ(archive.ReadEntryList(Path("notes.txt"), true, false, false, false, "*.*"), 3);
}

TEST_F(ArchiveTest, EntriesTakenOutIntoMemoryAndTheTemporaryFolder) {
  const QString games = MakeGames();
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("odd.zip")), {{"../../evil.tap", Fixture("tape/action.tap")},
                                                         {"/abs/root.tap", "x"},
                                                         {"C:\\dos\\drive.tap", "y"},
                                                         {"empty.tap", ""}}));
  Tcompressedfile archive;
  uint32_t crc = 0;
  int64_t size = 0;
  QByteArray bytes;
  ASSERT_EQ(archive.ExtractEntry(games, "tapes/action.tap", true, crc, size, bytes), 0);
  EXPECT_EQ(bytes.toStdString(), Fixture("tape/action.tap"));
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(crc, 0xCE460F41u);
  ASSERT_EQ(archive.ExtractEntry(games, "tapes/action.tap", false, crc, size, bytes), 0);
  EXPECT_EQ(crc, 0u);
  // No such entry, an empty entry, a folder, a missing archive: failures.
  EXPECT_EQ(archive.ExtractEntry(games, "nothing.tap", true, crc, size, bytes), 2);
  EXPECT_EQ(archive.ExtractEntry(Path("odd.zip"), "empty.tap", true, crc, size, bytes), 2);
  EXPECT_EQ(archive.ExtractEntry(games, "tapes/", true, crc, size, bytes), 2);
  EXPECT_EQ(archive.ExtractEntry(Path("missing.zip"), "a.tap", true, crc, size, bytes), 2);

  // Into the temporary folder: always inside it, under the entry's file part, never
  // through a link that is already there.
  QTemporaryDir temporary, outside;
  const QString target = outside.path() + "/target.tap";
  ASSERT_TRUE(QFile::link(target, temporary.path() + "/evil.tap"));
  const struct {
    const char* entry;
    const char* file;
  } cases[] = {{"../../evil.tap", "evil.tap"}, {"/abs/root.tap", "root.tap"}, {"C:\\dos\\drive.tap", "drive.tap"}};
  QString evilCopy;
  for (const auto& c : cases) {
    QString written;
    ASSERT_EQ(archive.ExtractEntryToTemp(Path("odd.zip"), c.entry, false, temporary.path(), written, crc, size), 0)
        << c.entry;
    // In the archive's own folder inside the temporary folder, under the file part.
    EXPECT_EQ(QFileInfo(written).fileName(), c.file);
    EXPECT_EQ(QFileInfo(QFileInfo(written).path()).path(), temporary.path());
    EXPECT_FALSE(QFileInfo(written).isSymLink());
    if (QString(c.file) == "evil.tap") evilCopy = written;
  }
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
  QFile evil(evilCopy);
  ASSERT_TRUE(evil.open(QIODevice::ReadOnly));
  EXPECT_EQ(evil.readAll().toStdString(), Fixture("tape/action.tap"));
  EXPECT_EQ(SafeEntryFileName(".."), "entry");
  EXPECT_EQ(SafeEntryFileName("dir/"), "entry");

  QString written;
  EXPECT_EQ(archive.ExtractEntryToTemp(games, "tapes/action.tap", false, QString(), written, crc, size), 2);
  EXPECT_EQ(archive.Error, "Temporary files folder not present!");
}

TEST_F(ArchiveTest, EncryptedEntriesAreListedButNeverTakenOut) {
  if (!kvtest::ZipEncryptionWorks()) GTEST_SKIP() << "this libzip writes no encrypted entries";
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("locked.zip")),
                              {{"locked.tap", Fixture("tape/action.tap"), true}, {"open.tap", "abc"}}));
  Tcompressedfile archive;
  ASSERT_EQ(archive.ReadEntryList(Path("locked.zip"), true, false, false, false, "*.*"), 0);
  EXPECT_EQ(archive.EntryCount(), 2);
  uint32_t crc = 0;
  int64_t size = 0;
  QByteArray bytes;
  EXPECT_EQ(archive.ExtractEntry(Path("locked.zip"), "locked.tap", true, crc, size, bytes), 1);
  EXPECT_TRUE(archive.PasswordAsked);
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(archive.ExtractEntry(Path("locked.zip"), "open.tap", true, crc, size, bytes), 0);
  EXPECT_FALSE(archive.PasswordAsked);
}

TEST_F(ArchiveTest, RenamingEntriesInPlace) {
  const QString games = MakeGames();
  Tcompressedfile archive;
  EXPECT_TRUE(Tcompressedfile::CanRenameEntries(games));
  EXPECT_EQ(archive.RenameEntry(games, "screentest.tap", "screen test.tap"), 0);
  EXPECT_EQ(archive.RenameEntry(games, "screen test.tap", "readme.txt"), 2);  // taken
  EXPECT_EQ(archive.RenameEntry(games, "gone.tap", "new.tap"), 3);
  ASSERT_EQ(archive.ReadEntryList(games, false, false, true, false, "*.tap"), 0);
  QStringList names;
  for (const QString& row : archive.EntryRows) names << RowTextField(row, 1);
  EXPECT_EQ(names, (QStringList{"screen test.tap", "tapes/action.tap"}));
  EXPECT_EQ(RowTextField(archive.EntryRows[0], 6), Crc(Fixture("tape/screentest.tap")));
}

// --- the explorer over archives

class ArchiveExplorerTest : public ArchiveTest {
 protected:
  TFileList list;
  TBrowserOptions options;
  // The lookup outlives the explorer, whose work may still ask it.
  FullerKnown games;
  QTemporaryDir infoFolder;
  std::unique_ptr<TExplorer> explorer;

  void SetUp() override {
    ArchiveTest::SetUp();
    explorer = std::make_unique<TExplorer>(list, options);
    explorer->SetIdentifier(&games);
    explorer->SetInfoFolder(infoFolder.path());
    explorer->AutomaticGameDetection = true;
    list.FilterText = "*.tzx;*.tap;*.z80;*.scr";
  }
  void ListFolder() {
    list.CurrentArchive.clear();
    list.CurrentPlace = TShellPlace::Folder(folder.path());
    ASSERT_TRUE(list.ListCurrentFolder());
    explorer->LoadFolderInfo();
    explorer->WaitForFolderInfo();
  }
  void OpenArchive(const QString& path) {
    list.CurrentArchive = path;
    Tcompressedfile archive;
    ASSERT_EQ(archive.ReadEntryList(path, false, false, true, false, list.CurrentFilter()), 0);
    list.ShowArchiveRows(archive.EntryRows);
    explorer->LoadFolderInfo();
    explorer->WaitForFolderInfo();
  }
  int Row(const QString& name) const {
    for (int row = 0; row < list.RowCount(); ++row)
      if (list.Caption(row) == name || list.Name(row) == name) return row;
    return -1;
  }
  void Settle() {
    for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
    while (explorer->RunQueues()) explorer->WaitForWork();
    explorer->WaitForWork();
    // A job's state 2 is worked off by the next fill, as the view's redraw does.
    for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
    while (explorer->RunQueues()) explorer->WaitForWork();
  }
};

TEST_F(ArchiveExplorerTest, AnArchivesRowShowsItsFirstEntry) {
  // The first entry the filter lets through is the Fuller tape (the text file is not).
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("known.zip")), {{"readme.txt", "x"},
                                                           {kFuller, Fixture("tape/" + QString::fromStdString(kFuller))},
                                                           {"action.tap", Fixture("tape/action.tap")}}));
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("screen.zip")), {{"picture.scr", Fixture("picture/NMI_HELP.SCR")}}));
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("nothing.zip")), {{"readme.txt", "x"}}));
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("tapes.zip")), {{"screentest.tap", Fixture("tape/screentest.tap")}}));
  list.ThumbnailMode = true;
  ListFolder();
  Settle();

  const int known = Row("known.zip");
  ASSERT_GE(known, 0);
  EXPECT_EQ(list.DetectionState(known), dsGameFound);
  // The row keeps the archive's own name and size; the entry is told apart.
  EXPECT_EQ(list.Caption(known), "known.zip");
  EXPECT_EQ(list.RowText(known, 1), QString::number(QFileInfo(Path("known.zip")).size()));
  EXPECT_TRUE(list.CarriesFirstEntry(known));
  EXPECT_EQ(list.EntryText(known, 0), QString::fromStdString(kFuller));
  EXPECT_EQ(list.EntryText(known, 1), QString::number(Fixture("tape/" + QString::fromStdString(kFuller)).size()));
  EXPECT_TRUE(list.EntryText(known, 2).endsWith(" 1/2"));
  EXPECT_TRUE(list.RowText(known, 4).endsWith(kArchiveMark));
  EXPECT_EQ(list.RowText(known, 5), "E854AC02");
  EXPECT_EQ(list.RowText(known, 7), "Known Game");
  // Completed from the tape's own archive information.
  EXPECT_EQ(list.RowText(known, 17), QString("English") + kArchiveMark);
  EXPECT_EQ(explorer->CacheItem(known)->ArchiveScanState, wsFound);
  EXPECT_TRUE(games.folders.contains(Path("known.zip")));

  // A screen file is listed but not examined; an archive with nothing matching keeps its own name.
  for (const char* name : {"screen.zip", "nothing.zip"}) {
    const int row = Row(name);
    ASSERT_GE(row, 0) << name;
    EXPECT_EQ(list.DetectionState(row), dsNotExaminable) << name;
    EXPECT_EQ(list.Caption(row), name);
  }
  // Thumbnails of the first entries: the tape's screen, the screen file, none for the text.
  EXPECT_EQ(explorer->CacheItem(Row("tapes.zip"))->ThumbnailState, wsFound);
  EXPECT_EQ(explorer->CacheItem(Row("screen.zip"))->ThumbnailState, wsFound);
  EXPECT_EQ(explorer->CacheItem(Row("nothing.zip"))->ThumbnailState, wsNotFound);

  // A sort sets the states back: they come back from what was learned, without
  // opening the archives again.
  const QStringList before = games.folders;
  list.ColumnClick(1);
  Settle();
  EXPECT_EQ(list.DetectionState(Row("known.zip")), dsGameFound);
  EXPECT_EQ(list.DetectionState(Row("nothing.zip")), dsNotExaminable);
  EXPECT_EQ(games.folders, before);

  // The information file keeps the examined archive rows for the next visit.
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();
  ListFolder();
  EXPECT_EQ(list.DetectionState(Row("known.zip")), dsGameFound);
  EXPECT_EQ(list.Caption(Row("known.zip")), "known.zip");
  EXPECT_EQ(list.EntryText(Row("known.zip"), 0), QString::fromStdString(kFuller));
}

TEST_F(ArchiveExplorerTest, EntriesExaminedAndDrawnInArchiveMode) {
  const QString path = MakeGames();
  list.ThumbnailMode = true;
  ListFolder();
  OpenArchive(path);
  ASSERT_EQ(list.RowCount(), 3);
  Settle();
  const int fuller = Row(QString::fromStdString(kFuller)), action = Row("tapes/action.tap"),
            screen = Row("screentest.tap");
  EXPECT_EQ(list.DetectionState(fuller), dsGameFound);
  EXPECT_EQ(list.RowText(fuller, 7), "Known Game");
  EXPECT_EQ(list.RowText(fuller, 8), "Some House");
  EXPECT_EQ(list.RowText(fuller, 17), QString("English") + kArchiveMark);
  EXPECT_EQ(list.DetectionState(action), dsNoGame);
  // The archive's path stands for the folder.
  EXPECT_TRUE(games.folders.contains(path));
  EXPECT_EQ(explorer->CacheItem(screen)->ThumbnailState, wsFound);
  EXPECT_EQ(explorer->CacheItem(action)->ThumbnailState, wsNotFound);

  // The archive's own information file (keyed by its path) brings the rows back.
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();
  games.folders.clear();
  OpenArchive(path);
  EXPECT_EQ(list.DetectionState(Row(QString::fromStdString(kFuller))), dsGameFound);
  Settle();
  // Looked up again by the CRC32 the archive stores (once per examined entry), without
  // taking any entry out.
  EXPECT_EQ(games.folders, (QStringList{path, path, path}));
  EXPECT_EQ(list.DetectionState(Row(QString::fromStdString(kFuller))), dsGameFound);
  EXPECT_EQ(list.RowText(Row(QString::fromStdString(kFuller)), 8), "Some House");
}

// --- the window

class MessageRecorder {
 public:
  QStringList messages;
  MessageRecorder() {
    SetMessageHook([this](TMessageKind, const QString& text) {
      messages << text;
      return TAnswer::No;
    });
  }
  ~MessageRecorder() { SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; }); }
};

TEST_F(ArchiveTest, TheWindowOpensAnArchiveAsAFolder) {
  const QString games = MakeGames();
  MessageRecorder recorder;
  Tmainform window(ParseCommandLine({folder.path(), "--db", Path("none.mdb")}));
  window.resize(900, 1200);
  // Tapes run in a program that writes down what it was given.
  const QString record = folder.path() + "/record";
  qputenv("KV_RECORD_FILE", QFile::encodeName(record));
  window.ExecutionOptions() = TExecutionOptions();
  window.ExecutionOptions().Rows.push_back({1, "TAP", KV_RECORD_ARGS, "[DestLongFilePath]", "[DestLongDir]"});
  window.show();
  TFileList& list = window.FileList();
  const int archiveRow = list.Find("games.zip", 0, false);
  ASSERT_GE(archiveRow, 0);
  window.ListView().SetCurrentRow(archiveRow);
  window.Files().PerformItemAction(0);
  EXPECT_TRUE(list.ArchiveMode());
  // The supported files: the tapes and the text, not the folder.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 4; }, 10000));
  EXPECT_EQ(list.Caption(0), QString::fromStdString(kFuller));
  EXPECT_EQ(list.Kind(0), ik_archiveentry);
  // Opening it again does nothing; the rows stay.
  window.Navigation().OpenArchiveFolder(games);
  EXPECT_EQ(list.RowCount(), 4);

  // Entries cannot be deleted, copied or moved.
  const int screen = list.Find("screentest", 0, false);
  ASSERT_GE(screen, 0);
  window.ListView().SetCurrentRow(screen);
  for (int code : {4, 5, 6}) window.Files().PerformItemAction(code);
  EXPECT_EQ(recorder.messages, (QStringList{"Not possible to delete a compressed file!",
                                            "Not possible to copy a compressed file!",
                                            "Not possible to move a compressed file!"}));
  // Opening an entry takes it out into the temporary folder and opens that copy.
  window.Files().PerformItemAction(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
  qunsetenv("KV_RECORD_FILE");
  const QString copy = QString::fromLocal8Bit(kvtest::FileBytes(record).split('\0').value(0));
  EXPECT_EQ(QFileInfo(copy).fileName(), "screentest.tap");
  QFile file(copy);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(Crc(file.readAll().toStdString()), list.RowText(screen, 5));

  // Another filter lists the archive again with it.
  window.FilterAllFilesButton().click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 5; }, 10000));
  EXPECT_EQ(list.Kind(list.Find("tapes/", 0, false)), ik_archivedir);

  // Parent folder leaves the archive with its row focused.
  window.Action("FileParentFolderAction")->trigger();
  EXPECT_FALSE(list.ArchiveMode());
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "games.zip");

  // Without compressed folders archives are files no more, and an open one is left.
  window.Navigation().OpenArchiveFolder(games);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 5; }, 10000));
  window.Action("AllowZIPFoldersAction")->setChecked(false);
  EXPECT_FALSE(list.ArchiveMode());
  EXPECT_LT(list.Find("games.zip", 0, false), 0);
  window.Action("AllowZIPFoldersAction")->setChecked(true);
  EXPECT_GE(list.Find("games.zip", 0, false), 0);
}

TEST_F(ArchiveTest, AnEntryIsNotRenamedToAnotherEntrysNameInOtherLetters) {
  ASSERT_TRUE(kvtest::MakeZip(Native(Path("demos.zip")), {{"2048demo.tap", Fixture("tape/action.tap")},
                                                          {"BorderTrix.tap", Fixture("tape/screentest.tap")}}));
  MessageRecorder recorder;
  Tmainform window(ParseCommandLine({folder.path(), "--db", Path("none.mdb")}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  TFileList& list = window.FileList();
  window.Navigation().OpenArchiveFolder(Path("demos.zip"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 2; }, 10000));
  QAbstractItemView* view = window.ListView().ActiveView();
  view->setFocus();
  window.ListView().SetCurrentRow(list.Find("2048demo", 0, false));
  // F2, the name typed over, Enter: as the user renames in place.
  QTest::keyClick(view, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "BORDERTRIX.TAP");
  // The archive is written anew by a job (here: refused), and listed again.
  QSignalSpy jobsDone(&Jobs(), &TJobRunner::Idle);
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(jobsDone.wait(10000));
  window.Explorer().WaitForWork();
  Tcompressedfile archive;
  ASSERT_EQ(archive.ReadEntryList(Path("demos.zip"), false, false, true, false, "*.*"), 0);
  QStringList names;
  for (const QString& row : archive.EntryRows) names << RowTextField(row, 1);
  EXPECT_EQ(names, (QStringList{"2048demo.tap", "BorderTrix.tap"}));
  // The entry's own name in other letters is a rename like any other.
  window.ListView().SetCurrentRow(list.Find("2048demo", 0, false));
  QTest::keyClick(view, Qt::Key_F2);
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "2048DEMO.TAP");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.Find("2048DEMO.TAP", 0, false) >= 0 && list.Caption(list.Find("2048", 0, false)) == "2048DEMO.TAP"; }, 10000));
}

}  // namespace
}  // namespace kv
