// Background exploring without a window: examined rows, thumbnails and their states,
// picture cycling, the queues, the scan of all rows and the per-folder information file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <new>
#include <memory>
#include <set>

#include "QtPrinters.h"
#include "browser/Explorer.h"
#include "browser/IdleCycle.h"

namespace kv {
namespace {

const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);
const QString kFuller = QStringLiteral("Fuller Box & Orator Demonstration.tzx");

QByteArray Fixture(const QString& relative) {
  QFile file(kFixtures + "/" + relative);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// A game lookup that knows one file by its CRC32.
class OneGame : public IGameIdentifier {
 public:
  QString knownCrc;
  std::atomic<int> calls{0};  // asked from the workers
  bool DatabaseOpen() const override { return true; }
  QString IdentifyFile(bool, const QString&, const QString& crc, const QString&, const QString&) override {
    ++calls;
    return crc == knownCrc ? QStringLiteral("WoS\tKnown Game\tSome House") : QString();
  }
};

class TestHost : public IExploreHost {
 public:
  std::set<int> hidden;  // rows scrolled out of view
  bool report = true;
  QString caption;
  bool RowVisible(int row) const override { return !hidden.count(row); }
  bool ReportStyle() const override { return report; }
  void SetScanCaption(const QString& text) override { caption = text; }
  void RestoreCaption() override { caption = "rest"; }
};

std::vector<QString> RowTexts(const TFileList& list) {
  std::vector<QString> rows;
  for (int row = 0; row < list.RowCount(); ++row) rows.push_back(list.RowTextOf(row));
  return rows;
}

class ExplorerTest : public testing::Test {
 protected:
  QTemporaryDir folder, infoFolder;
  TFileList list;
  TBrowserOptions options;
  // The lookup and the host outlive the explorer, whose work may still ask them.
  TestHost host;
  OneGame games;
  std::unique_ptr<TExplorer> explorer;

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    MakeExplorer();
  }
  void MakeExplorer() {
    explorer = std::make_unique<TExplorer>(list, options);
    explorer->SetHost(&host);
    explorer->SetIdentifier(&games);
    explorer->SetInfoFolder(infoFolder.path());
    explorer->AutomaticGameDetection = true;
    list.FilterText = "*.tzx;*.tap;*.z80;*.scr;*.sna";
  }
  // Lists the folder as the window does: fresh rows, then the stored information,
  // which is read on a worker and applied when it arrives.
  void ListWithoutWaiting() {
    list.CurrentPlace = TShellPlace::Folder(folder.path());
    ASSERT_TRUE(list.ListCurrentFolder());
    explorer->LoadFolderInfo();
  }
  void List() {
    ListWithoutWaiting();
    explorer->WaitForFolderInfo();
  }
  QString InfoPath() const {
    return infoFolder.path() + "/" + FolderInfoFileName(FolderInfoKey(list.CurrentPlace.IdList()));
  }
  // A known game, an unknown tape and a file of a type that is not examined.
  void WriteKnownUnknownAndUnsupported() {
    WriteFile(folder.path() + "/" + kFuller, Fixture("tape/" + kFuller));
    WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
    WriteFile(folder.path() + "/screen.scr", Fixture("picture/NMI_HELP.SCR"));
    games.knownCrc = "E854AC02";
  }
  // A first visit that examines every row and stores what it learned.
  void ExamineAndSave() {
    List();
    FillAll();
    explorer->SaveFolderInfo();
    explorer->WaitForFolderInfo();
  }
  int Row(const QString& name) const {
    for (int row = 0; row < list.RowCount(); ++row)
      if (list.Caption(row) == name) return row;
    return -1;
  }
  void FillAll() {
    for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
    explorer->WaitForWork();
  }
};

TEST_F(ExplorerTest, ExaminedRowsTakeTheirStates) {
  const QByteArray fuller = Fixture("tape/" + kFuller);
  ASSERT_FALSE(fuller.isEmpty());
  WriteFile(folder.path() + "/" + kFuller, fuller);
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  WriteFile(folder.path() + "/screen.scr", Fixture("picture/NMI_HELP.SCR"));     // not a supported type
  WriteFile(folder.path() + "/limit.tzx", QByteArray(512000, '\0'));             // exactly the limit
  WriteFile(folder.path() + "/over.tzx", QByteArray(512001, '\0'));              // one byte over
  WriteFile(folder.path() + "/gone.tap", Fixture("tape/action.tap"));
  WriteFile(folder.path() + "/grown.tap", Fixture("tape/action.tap"));
  games.knownCrc = "E854AC02";
  List();
  // Changed between listing and examining: one removed, one longer than listed.
  QFile::remove(folder.path() + "/gone.tap");
  WriteFile(folder.path() + "/grown.tap", Fixture("tape/action.tap") + "more");
  FillAll();

  const struct {
    const char* name;
    uint8_t state;
    bool crc;
  } cases[] = {
      {"Fuller Box & Orator Demonstration.tzx", dsGameFound, true},
      {"action.tap", dsNoGame, true},
      {"screen.scr", dsNotExaminable, false},
      {"limit.tzx", dsNoGame, true},
      {"over.tzx", dsNotExaminable, false},
      {"gone.tap", dsNotExaminable, false},
      {"grown.tap", dsNotExaminable, false},
  };
  for (const auto& c : cases) {
    const int row = Row(c.name);
    ASSERT_GE(row, 0) << c.name;
    EXPECT_EQ(list.DetectionState(row), c.state) << c.name;
    EXPECT_EQ(!list.RowText(row, 5).isEmpty(), c.crc) << c.name;
  }
  const int fullerRow = Row(kFuller);
  EXPECT_EQ(list.RowText(fullerRow, 5), "E854AC02");
  // The lookup's fields stand; empty ones are completed from the tape's own archive
  // information, marked as such with a code 1 at their end.
  EXPECT_EQ(list.RowText(fullerRow, 7), "Known Game");
  EXPECT_EQ(list.RowText(fullerRow, 8), "Some House");
  EXPECT_EQ(list.RowText(fullerRow, 11), QString("Utility") + kArchiveMark);
  EXPECT_EQ(list.RowText(fullerRow, 12), QString("1983") + kArchiveMark);
  EXPECT_EQ(list.RowText(fullerRow, 17), QString("English") + kArchiveMark);
  EXPECT_EQ(list.RowText(Row("action.tap"), 7), "");

  // After a sort every state is 3 again; shown rows take their state back from their
  // fields without asking the lookup again.
  const int calls = games.calls;
  list.ColumnClick(1);
  for (int row = 0; row < list.RowCount(); ++row) EXPECT_EQ(list.DetectionState(row), dsNotExamined);
  FillAll();
  EXPECT_EQ(list.DetectionState(Row(kFuller)), dsGameFound);
  EXPECT_EQ(list.DetectionState(Row("action.tap")), dsNoGame);
  EXPECT_EQ(games.calls, calls);
}

TEST_F(ExplorerTest, AFileOfAnotherTypeThanItsNameSaysWhatItIs) {
  WriteFile(folder.path() + "/rotatrix.tap", Fixture("tape/Rotatrix.tzx"));  // a TZX under a tape's name
  // A type whose archive information is read: the file is loaded whole once, for both.
  WriteFile(folder.path() + "/perfect.tzx", Fixture("tape/pzx-archive-info-tags.pzx"));
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  List();
  const QString listed = list.RowText(Row("action.tap"), 2);
  EXPECT_EQ(list.RowText(Row("rotatrix.tap"), 2), listed);  // the name alone says nothing more
  FillAll();
  EXPECT_EQ(list.RowText(Row("rotatrix.tap"), 2), QString::fromUtf8("Complex tape files \u2014 named .tap"));
  EXPECT_FALSE(list.RowText(Row("rotatrix.tap"), 5).isEmpty());  // and it is examined as usual
  EXPECT_EQ(list.RowText(Row("perfect.tzx"), 2), QString::fromUtf8("Perfect tape files \u2014 named .tzx"));
  EXPECT_EQ(list.RowText(Row("action.tap"), 2), listed);
}

TEST_F(ExplorerTest, UnknownFileStillShowsItsArchiveInformation) {
  WriteFile(folder.path() + "/" + kFuller, Fixture("tape/" + kFuller));
  List();
  FillAll();
  const int row = Row(kFuller);
  EXPECT_EQ(list.DetectionState(row), dsNoGame);
  EXPECT_EQ(list.RowText(row, 7), QString("Fuller Box & Orator Demonstration") + kArchiveMark);
  EXPECT_EQ(list.RowText(row, 8), QString("Fuller Micro Systems") + kArchiveMark);
  EXPECT_EQ(list.RowText(row, 6), "");
}

TEST_F(ExplorerTest, ThumbnailStatesQueueAndVisibility) {
  WriteFile(folder.path() + "/a.tap", Fixture("tape/screentest.tap"));
  WriteFile(folder.path() + "/b.z80", Fixture("snapshot/p48k.z80"));
  WriteFile(folder.path() + "/c.tap", Fixture("tape/standard-tap.tap"));  // no picture
  WriteFile(folder.path() + "/d.tap", QByteArray("\x05\x00broken", 8));  // a bad file
  // The thumbnails view: no report columns, so nothing but pictures is worked on.
  host.report = false;
  list.ThumbnailMode = true;
  List();
  host.hidden = {1};
  for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
  for (int row = 0; row < list.RowCount(); ++row) EXPECT_EQ(list.Item(row).Cache.ThumbnailState, wsQueued);
  EXPECT_EQ(explorer->ExploreQueue.Count(), 4);
  EXPECT_EQ(host.caption, "Kestrelview (scanning 4 files)");
  // A second fill of a queued row queues nothing more.
  explorer->FillRow(0);
  EXPECT_EQ(explorer->ExploreQueue.Count(), 4);

  while (explorer->RunQueues()) explorer->WaitForWork();
  EXPECT_EQ(host.caption, "rest");
  const TCacheItem& a = list.Item(Row("a.tap")).Cache;
  EXPECT_EQ(a.ThumbnailState, wsFound);
  EXPECT_EQ(a.PictureCount, 1);
  EXPECT_EQ(a.PictureIndex, 1);
  EXPECT_EQ(a.Thumbnail.size(), QSize(128, 96));
  EXPECT_NE(a.ThumbnailChecksum, 0u);
  // The row scrolled away went back to "nothing requested" and queues again when shown.
  EXPECT_EQ(list.Item(1).Cache.ThumbnailState, wsNothing);
  EXPECT_EQ(list.Item(Row("c.tap")).Cache.ThumbnailState, wsNotFound);
  EXPECT_EQ(list.Item(Row("d.tap")).Cache.ThumbnailState, wsNotFound);
  EXPECT_TRUE(list.Item(Row("d.tap")).Cache.Thumbnail.isNull());
  host.hidden.clear();
  explorer->FillRow(1);
  EXPECT_EQ(list.Item(1).Cache.ThumbnailState, wsQueued);
  while (explorer->RunQueues()) explorer->WaitForWork();
  EXPECT_EQ(list.Item(Row("b.z80")).Cache.ThumbnailState, wsFound);

  // A single picture does not cycle.
  EXPECT_FALSE(explorer->NextPicture(Row("a.tap")));
}

TEST_F(ExplorerTest, PicturesCycleWithWrapping) {
  // Two tapes in one: two screens.
  WriteFile(folder.path() + "/two.tap", Fixture("tape/screentest.tap") + Fixture("tape/scroll2017.tap"));
  list.ThumbnailMode = true;
  List();
  explorer->FillRow(0);
  while (explorer->RunQueues()) explorer->WaitForWork();
  const TCacheItem& item = list.Item(0).Cache;
  ASSERT_EQ(item.ThumbnailState, wsFound);
  ASSERT_EQ(item.PictureCount, 2);
  const uint32_t first = item.ThumbnailChecksum;
  EXPECT_TRUE(explorer->NextPicture(0));
  EXPECT_EQ(item.ThumbnailState, wsReady);
  EXPECT_TRUE(item.Thumbnail.isNull());
  explorer->FillRow(0);  // the row fill renders the new picture
  explorer->WaitForWork();
  EXPECT_EQ(item.PictureIndex, 2);
  EXPECT_NE(item.ThumbnailChecksum, first);
  EXPECT_TRUE(explorer->NextPicture(0));  // after the last comes the first
  explorer->FillRow(0);
  explorer->WaitForWork();
  EXPECT_EQ(item.PictureIndex, 1);
  EXPECT_EQ(item.ThumbnailChecksum, first);
  EXPECT_TRUE(explorer->PreviousPicture(0));  // before the first comes the last
  EXPECT_EQ(item.PictureIndex, 2);
  list.ThumbnailMode = false;
  EXPECT_FALSE(explorer->PreviousPicture(0));
}

TEST_F(ExplorerTest, FolderInformationRoundTripAndMatching) {
  WriteKnownUnknownAndUnsupported();
  List();
  FillAll();
  const QString fullerRow = list.RowTextOf(Row(kFuller));
  ASSERT_GT(fullerRow.count('\t'), 5);
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();
  const QString infoPath = InfoPath();
  ASSERT_TRUE(QFile::exists(infoPath));

  // The next visit restores the rows without reading the files; a renamed file is new.
  QFile::rename(folder.path() + "/action.tap", folder.path() + "/renamed.tap");
  MakeExplorer();
  games.calls = 0;
  List();
  EXPECT_EQ(list.DetectionState(Row(kFuller)), dsGameFound);
  EXPECT_EQ(list.RowTextOf(Row(kFuller)), fullerRow);
  EXPECT_EQ(list.DetectionState(Row("screen.scr")), dsNotExaminable);
  EXPECT_EQ(list.DetectionState(Row("renamed.tap")), dsNotExamined);
  FillAll();
  explorer->WaitForWork();
  // The renamed file was read and looked up; the restored rows were looked up again
  // (the database may have changed since), not read.
  EXPECT_EQ(games.calls, 2);

  // Abandoning empties the file: everything is examined again next time.
  explorer->AbandonFolderInfo = true;
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();
  EXPECT_EQ(QFileInfo(infoPath).size(), 0);
}

TEST_F(ExplorerTest, DamagedInformationFilesLeaveRowsUnexamined) {
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  WriteFile(folder.path() + "/screen.scr", Fixture("picture/NMI_HELP.SCR"));
  List();
  const std::vector<QString> listed = RowTexts(list);
  const QString infoPath = InfoPath();
  const int action = Row("action.tap");
  const QString full = "0" + listed[action] + "\tE4F5C8F8";
  const struct {
    const char* what;
    QByteArray content;
  } cases[] = {
      {"cut short in the first field", (full.left(5) + "\n").toUtf8()},
      {"cut short before the last field", (full.left(full.indexOf('\t', 20)) + "\n").toUtf8()},
      {"garbled", QByteArray("\xff\xfe\x00garbage\n9action.tap\n\n\n", 22)},
      {"another folder's rows", QByteArray("0other.tap\t12\tSimple tape files\t\t....\tAAAAAAAA\n")},
      {"a state digit out of range", ("7" + full.mid(1) + "\n").toUtf8()},
  };
  for (const auto& c : cases) {
    WriteFile(infoPath, c.content);
    MakeExplorer();
    List();
    EXPECT_EQ(RowTexts(list), listed) << c.what;
    for (int row = 0; row < list.RowCount(); ++row) EXPECT_EQ(list.DetectionState(row), dsNotExamined) << c.what;
    FillAll();
    EXPECT_EQ(list.DetectionState(Row("action.tap")), dsNoGame) << c.what;
    EXPECT_EQ(list.DetectionState(Row("screen.scr")), dsNotExaminable) << c.what;
  }
  // Nothing was written into the listed folder.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

// Reads of files for examination, counted (the program's own work is done).
std::atomic<int> examineReads{0};
TExamineResult CountingExamine(const QString& path, int64_t size, bool archiveInfo, int64_t limit) {
  ++examineReads;
  return ExamineFileWork(path, size, archiveInfo, limit);
}

// The orders a user can cause: a listing, and before its stored information has been
// applied a second listing (F5), a save (leaving the folder) or the rows shown.
TEST_F(ExplorerTest, StoredInformationSurvivesASaveBeforeItsLoadLands) {
  WriteFile(folder.path() + "/" + kFuller, Fixture("tape/" + kFuller));
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  games.knownCrc = "E854AC02";
  ExamineAndSave();
  const QString stored = [&] {
    QFile file(InfoPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  ASSERT_EQ(stored.count('\n'), 2);

  // The next visit is listed twice in a row; the first load has not been applied when
  // the second listing saves the rows.
  MakeExplorer();
  ListWithoutWaiting();
  ASSERT_TRUE(explorer->FolderInfoPending());
  explorer->SaveFolderInfo();
  ListWithoutWaiting();
  explorer->WaitForWork();
  EXPECT_EQ(list.DetectionState(Row(kFuller)), dsGameFound);
  EXPECT_EQ(list.RowText(Row(kFuller), 5), "E854AC02");
  // And leaving at once, before anything is applied, keeps the file as it was.
  MakeExplorer();
  ListWithoutWaiting();
  explorer->SaveFolderInfo();
  explorer->WaitForWork();
  QFile file(InfoPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), stored);
}

TEST_F(ExplorerTest, RowsShownBeforeTheirInformationArrivesAreNotReadAgain) {
  WriteFile(folder.path() + "/" + kFuller, Fixture("tape/" + kFuller));
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  ExamineAndSave();
  MakeExplorer();
  explorer->SetWork({&CountingExamine, &FileThumbnailWork});
  examineReads = 0;
  int repaints = 0;
  QObject::connect(explorer.get(), &TExplorer::RowChanged, [&](int row) { repaints += row == -1; });
  // The rows are painted at once, before the stored lines are applied.
  ListWithoutWaiting();
  for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
  explorer->WaitForWork();
  // The arrival repaints the list; its fill finds the rows restored.
  EXPECT_EQ(repaints, 1);
  FillAll();
  EXPECT_EQ(examineReads, 0);
  EXPECT_EQ(list.DetectionState(Row("action.tap")), dsNoGame);
  EXPECT_EQ(list.RowText(Row("action.tap"), 5), "CE460F41");
}

TEST_F(ExplorerTest, ASortKeepsWhatWasLearnedForTheNextVisit) {
  WriteKnownUnknownAndUnsupported();
  List();
  FillAll();
  // A column click resets every state; the folder is left before the rows are shown again.
  list.ColumnClick(1);
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();

  MakeExplorer();
  explorer->SetWork({&CountingExamine, &FileThumbnailWork});
  examineReads = 0;
  games.calls = 0;
  List();
  EXPECT_EQ(list.DetectionState(Row(kFuller)), dsGameFound);
  EXPECT_EQ(list.DetectionState(Row("action.tap")), dsNoGame);
  EXPECT_EQ(list.RowText(Row(kFuller), 7), "Known Game");
  FillAll();
  explorer->WaitForWork();
  EXPECT_EQ(examineReads, 0);
  // Looked up again, one lookup each, and still what they were.
  EXPECT_EQ(games.calls, 2);
  EXPECT_EQ(list.DetectionState(Row(kFuller)), dsGameFound);
  EXPECT_EQ(list.DetectionState(Row("action.tap")), dsNoGame);
}

// Work that fails in an unexpected way, as running out of memory on a huge file would.
TExamineResult ThrowingExamine(const QString& path, int64_t size, bool archiveInfo, int64_t limit) {
  if (path.endsWith("huge.tap")) throw std::bad_alloc();
  return ExamineFileWork(path, size, archiveInfo, limit);
}
std::atomic<int> thumbnailCalls{0};
TThumbnailResult ThrowingThumbnail(const TThumbnailRequest& request) {
  ++thumbnailCalls;
  if (request.name == "huge.tap") throw std::bad_alloc();
  return FileThumbnailWork(request);
}

TEST_F(ExplorerTest, WorkThatFailsLeavesItsRowFailedAndTheRestRunsOn) {
  WriteFile(folder.path() + "/huge.tap", Fixture("tape/screentest.tap"));
  WriteFile(folder.path() + "/other.tap", Fixture("tape/screentest.tap"));
  explorer->SetWork({&ThrowingExamine, &ThrowingThumbnail});
  list.ThumbnailMode = true;
  List();
  thumbnailCalls = 0;
  for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
  while (explorer->RunQueues()) explorer->WaitForWork();
  const int huge = Row("huge.tap"), other = Row("other.tap");
  EXPECT_EQ(list.DetectionState(huge), dsNotExaminable);
  EXPECT_EQ(list.Item(huge).Cache.ThumbnailState, wsUnderWay);
  EXPECT_TRUE(list.Item(huge).Cache.Thumbnail.isNull());
  EXPECT_EQ(list.DetectionState(other), dsNoGame);
  EXPECT_EQ(list.Item(other).Cache.ThumbnailState, wsFound);
  EXPECT_EQ(explorer->WorkUnderWay(), 0);
  // The failed row is not tried again.
  EXPECT_EQ(thumbnailCalls, 2);
  explorer->FillRow(huge);
  while (explorer->RunQueues()) explorer->WaitForWork();
  EXPECT_EQ(thumbnailCalls, 2);
}

TEST(ExploreWork, LargeFilesAreNotReadWhole) {
  QTemporaryDir dir;
  // Archive information needs the file loaded whole: only files within the limit are.
  const QString tape = dir.path() + "/" + kFuller;
  WriteFile(tape, Fixture("tape/" + kFuller));
  const int64_t size = QFileInfo(tape).size();
  const TExamineResult within = ExamineFileWork(tape, size, true, size);
  const TExamineResult over = ExamineFileWork(tape, size, true, size - 1);
  EXPECT_TRUE(within.ok);
  EXPECT_FALSE(within.infoList.empty());
  EXPECT_TRUE(over.ok);
  EXPECT_TRUE(over.infoList.empty());
  EXPECT_EQ(over.crc, within.crc);

  // A thumbnail is made from a file of at most kThumbnailReadLimit bytes. The disk
  // image reader takes what it needs from the front of a longer file (sparse here).
  const QString big = dir.path() + "/big.mgt";
  WriteFile(big, Fixture("disk/diskimagetest.mgt"));
  TThumbnailRequest request;
  request.path = big;
  request.name = "big.mgt";
  EXPECT_EQ(FileThumbnailWork(request).outcome, TThumbnailResult::Done);
  ASSERT_TRUE(QFile::resize(big, kThumbnailReadLimit + 1));
  EXPECT_EQ(FileThumbnailWork(request).outcome, TThumbnailResult::LoadFailed);
}

// Thumbnail work that takes a while, as a slow disk would.
TThumbnailResult SlowThumbnail(const TThumbnailRequest& request) {
  QThread::msleep(15);
  return FileThumbnailWork(request);
}

TEST_F(ExplorerTest, TheIdleCycleRestsWhileEveryWorkerIsBusy) {
  for (int i = 0; i < 12; ++i) WriteFile(folder.path() + QString("/t%1.tap").arg(i, 2, 10, QChar('0')), Fixture("tape/screentest.tap"));
  explorer->SetWorkerCount(1);
  explorer->SetWork({&ExamineFileWork, &SlowThumbnail});
  list.ThumbnailMode = true;
  host.report = false;
  List();
  TIdleCycle idle(*explorer);
  idle.Start();
  for (int row = 0; row < list.RowCount(); ++row) explorer->FillRow(row);
  // The first pass hands out what the worker can take; then the cycle rests until a
  // result frees a place, instead of turning at once all the while.
  ASSERT_TRUE(QTest::qWaitFor([&] { return idle.Passes() > 0; }, 5000));
  EXPECT_EQ(explorer->WorkUnderWay(), 2);
  EXPECT_EQ(idle.Interval(), TIdleCycle::kRestInterval);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !explorer->RunQueues(); }, 20000));
  for (int row = 0; row < list.RowCount(); ++row) EXPECT_EQ(list.Item(row).Cache.ThumbnailState, wsFound);
  // About one pass per job: each result wakes the cycle once.
  EXPECT_LT(idle.Passes(), 4 * list.RowCount());
}

TEST(FolderInfo, LineMatchingSkipsDisplayNames) {
  const QString row = QString("Games") + QChar(3) + "My games\t\tFolder\t01/02/2003 10:00\t....";
  EXPECT_TRUE(InfoLineMatchesRow("0Games\t\tFolder\t01/02/2003 10:00\t....", row));
  EXPECT_TRUE(InfoLineMatchesRow(QString("2Games") + QChar(3) + "Other\t\tFolder\t01/02/2003 10:00\t....\tX", row));
  EXPECT_FALSE(InfoLineMatchesRow("0Games\t\tFolder\t01/02/2003 10:01\t....", row));
  EXPECT_FALSE(InfoLineMatchesRow("4Games\t\tFolder\t01/02/2003 10:00\t....", row));
  EXPECT_FALSE(InfoLineMatchesRow("", row));
  EXPECT_EQ(FolderInfoFileName("0A1B2C3D"), "Kestrelview_0A1B2C3D.$$$");
  EXPECT_EQ(FolderInfoKey(QByteArray()), "00000000");
  EXPECT_NE(FolderInfoKey(TShellPlace::Folder("/a").IdList()), FolderInfoKey(TShellPlace::Folder("/b").IdList()));

  // Each stored line serves one row, first match first.
  std::vector<QString> rows = {"a.tap\t1", "a.tap\t1", "b.tap\t2"};
  std::vector<uint8_t> states = {3, 3, 3};
  EXPECT_EQ(ApplyFolderInfo(rows, states, {"1a.tap\t1\tX", "0b.tap\t2\tY"}), 2);
  EXPECT_EQ(rows[0], "a.tap\t1\tX");
  EXPECT_EQ(states[0], 1);
  EXPECT_EQ(rows[1], "a.tap\t1");
  EXPECT_EQ(states[1], 3);
  EXPECT_EQ(rows[2], "b.tap\t2\tY");
}

class RecordingProgress : public IScanProgress {
 public:
  QString caption;
  int shown = 0, hidden = 0, maximum = -1, stopAfter = -1, updates = 0;
  void ShowProgress(int max, const QString& text, bool) override {
    ++shown;
    maximum = max;
    caption = text;
  }
  void SetProgress(int) override { ++updates; }
  bool StopPressed() const override { return stopAfter >= 0 && updates >= stopAfter; }
  void HideProgress() override { ++hidden; }
};

class ProgressHost : public TestHost {
 public:
  RecordingProgress progress;
  bool switchedOn = false;
  IScanProgress* Progress() override { return &progress; }
  void DetectionSwitchedOn() override { switchedOn = true; }
};

TEST_F(ExplorerTest, ScanAllItemsExaminesEveryRowOrStops) {
  for (int i = 0; i < 12; ++i) WriteFile(folder.path() + QString("/t%1.tap").arg(i), Fixture("tape/screentest.tap"));
  ProgressHost progressHost;
  explorer->SetHost(&progressHost);
  explorer->AutomaticGameDetection = false;
  list.ThumbnailMode = true;
  List();
  // Neither details nor thumbnails: nothing is done.
  progressHost.report = false;
  list.ThumbnailMode = false;
  EXPECT_FALSE(explorer->ScanAllItems());
  EXPECT_EQ(progressHost.progress.shown, 0);

  progressHost.report = true;
  list.ThumbnailMode = true;
  EXPECT_TRUE(explorer->ScanAllItems());
  EXPECT_TRUE(progressHost.switchedOn);
  EXPECT_TRUE(explorer->AutomaticGameDetection);
  EXPECT_EQ(progressHost.progress.caption, "Calculating thumbnail data...");
  EXPECT_EQ(progressHost.progress.maximum, 12);
  EXPECT_EQ(progressHost.progress.hidden, 1);
  for (int row = 0; row < list.RowCount(); ++row) {
    EXPECT_EQ(list.Item(row).Cache.ThumbnailState, wsFound);
    EXPECT_EQ(list.DetectionState(row), dsNoGame);
  }

  // A stop before the first row: nothing is examined and the result is false.
  List();
  progressHost.progress.stopAfter = 0;
  EXPECT_FALSE(explorer->ScanAllItems());
  EXPECT_EQ(progressHost.progress.hidden, 2);
  explorer->WaitForWork();
  for (int row = 0; row < list.RowCount(); ++row) EXPECT_NE(list.Item(row).Cache.ThumbnailState, wsUnderWay);
}

TEST_F(ExplorerTest, BrokenFilesEndExaminedWithoutAPicture) {
  ProgressHost progressHost;
  explorer->SetHost(&progressHost);
  list.ThumbnailMode = true;
  list.AllFilesButton = true;
  list.SetHost(nullptr);
  list.CurrentPlace = TShellPlace::Folder(kFixtures + "/broken");
  // The sample folder is read only; nothing may be written into it.
  const QStringList before = QDir(kFixtures + "/broken").entryList(QDir::AllEntries | QDir::Hidden);
  ASSERT_TRUE(list.ListCurrentFolder());
  ASSERT_GT(list.RowCount(), 20);
  EXPECT_TRUE(explorer->ScanAllItems());
  for (int row = 0; row < list.RowCount(); ++row) {
    // Archives are opened by the compressed-folders layer, not here.
    if (list.Kind(row) == ik_archive) continue;
    const uint8_t state = list.Item(row).Cache.ThumbnailState;
    EXPECT_TRUE(state == wsNotFound || state == wsFound) << list.Caption(row).toStdString();
    EXPECT_NE(list.DetectionState(row), dsNotExamined) << list.Caption(row).toStdString();
  }
  explorer->SaveFolderInfo();
  explorer->WaitForFolderInfo();
  EXPECT_EQ(QDir(kFixtures + "/broken").entryList(QDir::AllEntries | QDir::Hidden), before);
}

TEST_F(ExplorerTest, LocateThenOpenRunsOnlyAfterASuccessfulLocate) {
  WriteFile(folder.path() + "/action.tap", Fixture("tape/action.tap"));
  WriteFile(folder.path() + "/b.tap", Fixture("tape/action.tap"));
  struct OpenHost : TestHost {
    int opened = 0;
    void OpenFocusedRow() override { ++opened; }
  } openHost;
  explorer->SetHost(&openHost);
  List();
  explorer->CommandQueue.Add(std::make_unique<Tlocatefileitem>("B.TAP"));
  explorer->CommandQueue.Add(std::make_unique<Tshellopenitem>());
  explorer->CommandQueue.Add(std::make_unique<Tlocatefileitem>("missing.tap"));
  explorer->CommandQueue.Add(std::make_unique<Tshellopenitem>());
  explorer->RunQueues();
  EXPECT_EQ(list.FocusedRow(), Row("b.tap"));
  explorer->RunQueues();
  EXPECT_EQ(openHost.opened, 1);
  explorer->RunQueues();
  EXPECT_EQ(list.FocusedRow(), 0);
  EXPECT_TRUE(explorer->CommandQueue.LastResult);
  explorer->RunQueues();
  EXPECT_EQ(openHost.opened, 1);
  EXPECT_TRUE(explorer->CommandQueue.Empty());
}

}  // namespace
}  // namespace kv
