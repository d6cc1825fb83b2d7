// The scan and renamer dialog and the renaming rule editor, driven through their steps
// on real temporary folders without being shown.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QMenu>
#include <QTimer>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "GuiSupport.h"
#include "TestFiles.h"
#include "QtPrinters.h"
#include "ZipSupport.h"
#include "browser/Exploring.h"
#include "tools/ExecutionOptionsForm.h"
#include "tools/FilePropertyForm.h"
#include "tools/RenamingRuleForm.h"
#include "tools/SearchZXFilesForm.h"
#include "ui/DatabaseGrid.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

using namespace kv;

namespace {

// Extensions the forms accept, separated by semicolons; "txt" is not among them, so notes.txt in
// the first test never joins the list.
const QString kTypes = QStringLiteral("tzx;tap;z80;dsk;sna;mgt");

constexpr auto Write = kvtest::WriteBytes;

// Reads every plain file directly in folder (not in sub-folders) into a map from file name to
// bytes, so one expectation compares a whole folder's names and contents; a file that cannot be
// opened is reported and maps to an empty array.
std::map<QString, QByteArray> Contents(const QString& folder) {
  std::map<QString, QByteArray> files;
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
    QFile file(info.filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    files[info.fileName()] = file.readAll();
  }
  return files;
}

// Identifies files whose name holds "game" as "Atic Atac", the others as unknown, and
// counts the calls (they come from the workers).
struct TFakeDatabase {
  // Atomic because the identify function runs on the form's worker threads while the test reads
  // the count on the main thread.
  std::atomic<int> calls{0};
  // When non-zero, every call sleeps this many milliseconds, so a scan lasts long enough to be
  // stopped in the middle.
  int delayMs = 0;
  TIdentifyFunction Function() {
    // The function captures this, so it must not be used after the TFakeDatabase it came from is
    // gone.
    return [this](const TScanEntry& e) {
      ++calls;
      if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      TIdentifyResult r;
      // Every entry gets the same CRC, which the renamer test later sees handed to its callback.
      r.crc = QStringLiteral("0000ABCD");
      // The whole path is tested, not just the file name; the tests expect code 0 to end as
      // ssIdentified and 3 as ssNotIdentified.
      r.code = e.path.contains(QLatin1String("game")) ? 0 : 3;
      // Tab-separated game info beginning with a tab; the [Game Name] rule turns it into the name
      // "Atic Atac".
      if (r.code == 0) r.gameInfo = QStringLiteral("\tAtic Atac\tUltimate");
      return r;
    };
  }
};

// Adding, scanning, naming and renaming run as jobs: the dialog goes on meanwhile.
void WaitFor(const TSearchZXFilesForm& form) {
  // Polls for up to 10 seconds while the event loop runs, so the jobs' results reach the form; a
  // timeout fails the test, but the ASSERT only returns from this helper and the caller goes on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Busy(); }, 10000));
}

// A rule as text: a header row of column names, then one row per field, rows split by \r and
// columns by tabs; here a single [Game Name] row with empty prefix, value and suffix.
const QString kGameNameRule = QStringLiteral("Field\tPrefix\tValue\tSuffix\r[Game Name]\t\t\t");

}  // namespace

TEST(SearchZXFilesForm, AddingTwiceScanningAndSelectedLines) {
  QTemporaryDir dir;
  Write(dir.filePath("game1.tap"), "one");
  Write(dir.filePath("other.z80"), "two");
  Write(dir.filePath("notes.txt"), "text");
  Write(dir.filePath("sub/game2.sna"), "three");
  ASSERT_TRUE(kvtest::MakeZip(dir.filePath("sub/pack.zip").toStdString(), {{"game3.tzx", "four"}, {"zero.tap", ""}}));
  TFakeDatabase db;
  TSearchZXFilesForm form;
  // false asks for the scanning mode, as the title shows; afAll takes in sub-folders and archives.
  form.Prepare(false, afAll, kTypes, db.Function());
  EXPECT_EQ(form.windowTitle(), "Scan ZX-Spectrum files (retrieving game info)...");
  form.AddFiles(dir.path());
  WaitFor(form);
  ASSERT_EQ(form.List().Count(), 4);
  EXPECT_EQ(form.StatusText(), "4 file(s), 4 ready for scanning");
  EXPECT_TRUE(form.StartScanAction()->isEnabled());

  form.StartScan();

  WaitFor(form);
  // One database call per listed entry, so four.
  EXPECT_EQ(db.calls.load(), 4);
  std::map<QString, int> states;
  // Keyed by file name alone, so the entries in the sub-folder and in the zip compare by their
  // plain names.
  for (const TScanEntry& e : form.List().Entries()) states[QFileInfo(e.path).fileName()] = e.state;
  EXPECT_EQ(states, (std::map<QString, int>{{"game1.tap", ssIdentified},
                                            {"other.z80", ssNotIdentified},
                                            {"game2.sna", ssIdentified},
                                            {"game3.tzx", ssIdentified}}));
  // With no entry left ready, the "ready" part of the status is dropped and the start action is
  // disabled.
  EXPECT_EQ(form.StatusText(), "4 file(s)");
  EXPECT_FALSE(form.StartScanAction()->isEnabled());
  // The CRC that the fake database returned is stored on the entry.
  EXPECT_EQ(form.List().Entry(0).crc, "0000ABCD");

  // Added again: no new lines, every line found again is ready again.
  form.AddFiles(dir.path());
  WaitFor(form);
  EXPECT_EQ(form.List().Count(), 4);
  EXPECT_EQ(form.StatusText(), "4 file(s), 4 ready for scanning");
  // "Selected" with nothing selected scans nothing.
  form.SetSelectedOnly(true);
  form.StartScan();
  WaitFor(form);
  // Still four calls: the empty selection led to no identification.
  EXPECT_EQ(db.calls.load(), 4);
  // Marks entry 1 selected directly in the list; the next scan adds exactly one call, making five.
  form.List().Entry(1).selected = true;
  form.StartScan();
  WaitFor(form);
  EXPECT_EQ(db.calls.load(), 5);
  EXPECT_EQ(form.StatusText(), "1 selected file(s)");
  form.SetSelectedOnly(false);
  // Back to every entry: three of the four are ready again, because only the selected one was
  // scanned since they were re-added.
  EXPECT_EQ(form.StatusText(), "4 file(s), 3 ready for scanning");

  // Sub-folders and archives only as the mode says; the lines stay between uses.
  form.ClearList();
  // afFilesOnly skips sub/ and so the zip inside it; only game1.tap and other.z80 are listed, two
  // entries.
  form.SetAddFilesMode(afFilesOnly);
  form.AddFiles(dir.path());
  WaitFor(form);
  EXPECT_EQ(form.List().Count(), 2);
  EXPECT_EQ(form.AddFilesAction()->toolTip(), "add files only");
  form.SetAddFilesMode(7);  // outside 0..3: ignored
  EXPECT_EQ(form.AddFilesMode(), afFilesOnly);
}

TEST(SearchZXFilesForm, AStoppedScanAsksAndGoesOnOrEnds) {
  QTemporaryDir dir;
  // Twelve files at 15 ms each on one worker take about 180 ms, well past the 30 ms stop press.
  for (int i = 0; i < 12; ++i) Write(dir.filePath(QStringLiteral("game%1.tap").arg(i)), "x");
  for (const TAnswer answer : {TAnswer::No, TAnswer::Yes}) {
    SCOPED_TRACE(answer == TAnswer::No ? "No goes on" : "Yes ends");
    TFakeDatabase db;
    db.delayMs = 15;
    TSearchZXFilesForm form;
    // A single worker leaves a clear group of unscanned entries when the scan ends early.
    form.SetWorkerCount(1);
    form.Prepare(false, afAll, kTypes, db.Function());
    form.AddFiles(dir.path());
    WaitFor(form);
    ASSERT_EQ(form.List().Count(), 12);
    // Answers the abort question with answer and records the text of every message asked.
    kvtest::RecordedMessages answering(answer);
    // Presses Stop on the progress window 30 ms after the scan starts; it fires from the event
    // loop that WaitFor runs.
    QTimer::singleShot(30, [] { ProgressbarForm().SetStopPressed(true); });
    form.StartScan();
    WaitFor(form);
    EXPECT_EQ(answering.messages, QStringList{"Are you sure to abort?"});
    int ready = 0;
    for (const TScanEntry& e : form.List().Entries()) ready += e.state == ssReady;
    if (answer == TAnswer::No) {
      // No lets the scan go on, so every entry is scanned and none is left ready.
      EXPECT_EQ(ready, 0);
    } else {
      EXPECT_GT(ready, 0);
      EXPECT_EQ(db.calls.load(), 12 - ready);  // what the worker finished is kept
    }
    // In both cases the progress window is hidden once the job has ended.
    EXPECT_FALSE(ProgressbarForm().State().Shown());
  }
}

TEST(SearchZXFilesForm, TheRenamerNamesRenamesAndUndoes) {
  QTemporaryDir dir;
  Write(dir.filePath("game1.tap"), "one");
  Write(dir.filePath("game2.tap"), "two");
  Write(dir.filePath("other.tap"), "three");
  // Snapshot of names and contents to compare with after each undo.
  const auto before = Contents(dir.path());
  TFakeDatabase db;
  std::vector<QStringList> renamed;
  TSearchZXFilesForm form;
  // true selects renaming; the callback gets crc, size, archive, destination and source of each
  // renamed file, and the test collects them in order.
  form.Prepare(true, afAll, kTypes, db.Function(), kGameNameRule,
               [&](const QString& crc, const QString& size, const QString& archive, const QString& to,
                   const QString& from) { renamed.push_back({crc, size, archive, to, from}); });
  EXPECT_EQ(form.windowTitle(), "Rename ZX-Spectrum files by renaming rule...");
  form.AddFiles(dir.path());
  WaitFor(form);
  // Sorting by name gives game1.tap, game2.tap, other.tap, so entries are known by index 0 to 2.
  form.SortList();
  form.StartScan();
  WaitFor(form);
  ASSERT_EQ(form.List().Count(), 3);
  EXPECT_EQ(form.List().Entry(0).state, ssNameReady);
  // The new name comes from the rule, stays in the same folder and keeps the original extension.
  EXPECT_EQ(form.List().Entry(0).destination, dir.filePath("Atic Atac.tap"));
  EXPECT_EQ(form.List().Entry(2).state, ssNotIdentified);
  // other.tap was not identified, so it gets no name: 2 of the 3 are ready.
  EXPECT_EQ(form.StatusText(), "3 file(s), 2 ready for renaming");
  EXPECT_TRUE(form.RenameAction()->isEnabled());
  EXPECT_FALSE(form.UndoAction()->isEnabled());

  // true renames, false undoes the previous run.
  form.RenameFiles(true);

  WaitFor(form);
  EXPECT_TRUE(form.RenameRunTookPlace());
  EXPECT_EQ(Contents(dir.path()),
            (std::map<QString, QByteArray>{{"Atic Atac.tap", "one"}, {"Atic Atac (2).tap", "two"}, {"other.tap", "three"}}));
  ASSERT_EQ(renamed.size(), 2u);
  // Size "3" is the byte length of "one"; the archive is empty because the file is not inside a
  // zip.
  EXPECT_EQ(renamed[0], (QStringList{"0000ABCD", "3", "", dir.filePath("Atic Atac.tap"), dir.filePath("game1.tap")}));
  EXPECT_EQ(form.List().Entry(1).Text(), dir.filePath("Atic Atac (2).tap"));
  // After the rename, the entry's text and the lookup by path both follow the new path.
  EXPECT_EQ(form.List().Find(dir.filePath("Atic Atac (2).tap")), 1);
  EXPECT_EQ(form.StatusText(), "3 file(s), 2 properly renamed");
  EXPECT_TRUE(form.UndoAction()->isEnabled());

  form.RenameFiles(false);

  WaitFor(form);
  EXPECT_EQ(Contents(dir.path()), before);
  // Undo puts the entry back to named and ready, so the same rename could run again.
  EXPECT_EQ(form.List().Entry(0).state, ssNameReady);

  // Another rule: re-calculating names the lines again; a fixed text names every line.
  form.Prepare(true, afAll, kTypes, db.Function(), QStringLiteral("Field\tPrefix\tValue\tSuffix\r<Free Text>\t\tside\t"));
  form.Recalculate();
  WaitFor(form);
  for (const TScanEntry& e : form.List().Entries()) {
    EXPECT_EQ(e.state, ssFixedNameReady);
    EXPECT_EQ(e.destination, dir.filePath("side.tap"));
  }
  form.RenameFiles(true);
  WaitFor(form);
  EXPECT_EQ(Contents(dir.path()),
            (std::map<QString, QByteArray>{{"side.tap", "one"}, {"side (2).tap", "two"}, {"side (3).tap", "three"}}));
  form.RenameFiles(false);
  WaitFor(form);
  EXPECT_EQ(Contents(dir.path()), before);

  // Lines handed in by the main window join the list once.
  TScanEntry entry;
  entry.path = dir.filePath("game1.tap");
  // After the undo game1.tap's path is in the list again, so only new.tap is added: 3 + 1 = 4.
  form.AddRenamerEntry(entry);
  entry.path = dir.filePath("new.tap");
  form.AddRenamerEntry(entry);
  EXPECT_EQ(form.RenamerList().Count(), 4);
  // Entry 3 is new.tap; a Delete key sent to the form removes the selected lines.
  form.RenamerList().Entry(3).selected = true;
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&form, &del);
  EXPECT_EQ(form.RenamerList().Count(), 3);
}

TEST(RenamingRuleForm, PreviewExamplesAndTheFixedTextWarning) {
  TRenamingRuleForm form;
  form.LoadRule(kGameNameRule);
  // The previews use the form's own sample game and path; the duplicate preview shows the " (2)"
  // that a name clash adds.
  EXPECT_EQ(form.DestinationPreview(), "c:\\documents and settings\\games\\ultimate\\Atic Atac.TAP");
  EXPECT_EQ(form.DuplicatePreview(), "c:\\documents and settings\\games\\ultimate\\Atic Atac (2).TAP");
  QTableWidget& examples = form.Examples();
  // One example row per field, each with the sample's value for it: fifteen rows.
  ASSERT_EQ(examples.rowCount(), 15);
  EXPECT_EQ(examples.item(0, 0)->text(), "[File Name]");
  EXPECT_EQ(examples.item(0, 1)->text(), "ATIC");
  EXPECT_EQ(examples.item(13, 0)->text(), "[GameType]");
  EXPECT_EQ(examples.item(14, 1)->text(), "TAP");

  // Editing: the field of a row is chosen by number; the preview follows.
  TDatabaseGrid& grid = form.Grid();
  // Column 1 holds the field's number; 9 picks [Year], so the preview becomes the sample's year.
  grid.SetCell(1, 1, QStringLiteral("9"));  // [Year]
  form.UpdatePreview();
  EXPECT_EQ(form.DestinationPreview(), "c:\\documents and settings\\games\\ultimate\\1983.TAP");
  // Only a free-text row takes a value.
  EXPECT_FALSE(grid.CanEditCell(1, 3));
  EXPECT_TRUE(grid.CanEditCell(1, 2));
  // Enter walks to the suffix and on to a new row.
  grid.SetCurrentCell(1, 1);
  for (int i = 0; i < 4; ++i) QTest::keyClick(&grid, Qt::Key_Return);
  EXPECT_EQ(grid.RecordCount(), 2);
  // The new row's first cell shows its number, and that row becomes current.
  EXPECT_EQ(grid.Cell(2, 0), "2");
  EXPECT_EQ(grid.Row(), 2);

  // A fixed-text rule is accepted only after the warning was answered Yes.
  form.LoadRule(QStringLiteral("Field\tPrefix\tValue\tSuffix\r<Free Text>\t\tgame\t"));
  {
    kvtest::RecordedMessages no(TAnswer::No);
    // No refuses the rule, and exactly one message is asked, naming the single file name the rule
    // would always produce.
    EXPECT_FALSE(form.AcceptRule());
    ASSERT_EQ(no.messages.size(), 1);
    EXPECT_EQ(no.messages[0], "Warning! The definition rule contains no variables and produces always the fix file name:\r"
                           "\"game.tap\"\rYou may damage your file names using this rule. Do you wish to proceed?");
  }
  kvtest::RecordedMessages yes(TAnswer::Yes);
  EXPECT_TRUE(form.AcceptRule());
  // After the Yes, the form reports the accepted rule as fixed text.
  EXPECT_TRUE(form.RuleIsFixedText());
  QString text = kGameNameRule;
  EXPECT_TRUE(form.ConfigureRule(text, QString::fromLatin1(kRenamerFieldLabels), true));
  // An empty first argument and a path with game info "\tJetpac": the folder and extension stay,
  // and the name comes from the game name.
  EXPECT_EQ(form.EvaluateRule(QString(), "/t/x.z80", "\tJetpac", -1), "/t/Jetpac.z80");
}

TEST(ExecutionOptionsForm, TheStandardRowStaysAndRowsFollowTheirFormat) {
  TExecutionOptions options;
  // One user row for TZX; the form adds the standard row before it, so the grid holds two records.
  options.Rows.push_back({FormatIdOfExtension("TZX"), "TZX", "/usr/bin/emu", "[DestLongFilePath]", "[DestLongDir]"});
  options.AssociatedApplication = [](const QString&) { return QStringLiteral("/usr/bin/viewer"); };
  TExecutionOptionsForm form;
  form.SetOptions(options);
  TDatabaseGrid& grid = form.Grid();
  ASSERT_EQ(grid.RecordCount(), 2);
  // Options() returns only the user rows, unchanged, without the standard row.
  EXPECT_EQ(form.Options().Rows, options.Rows);

  // The standard row survives every delete and keeps its format.
  grid.SetCurrentCell(1, 2);
  // The standard row is current, and deleting it leaves both records in place.
  form.DeleteLine();
  EXPECT_EQ(grid.RecordCount(), 2);
  EXPECT_FALSE(grid.CanEditCell(1, 0));
  // Model rows count from 0 and grid.Cell rows from 1, so model row 0 is the standard row; writing
  // "5" into its format leaves it at "0".
  grid.model()->setData(grid.model()->index(0, 0), "5", Qt::EditRole);
  EXPECT_EQ(grid.Cell(1, 0), "0");
  // The preview's test file does not exist: its short path is empty.
  EXPECT_EQ(form.PreviewText(), "Runs: /usr/bin/viewer");
  grid.SetCurrentCell(2, 2);
  // The TZX row runs its program with the test file's long path in the application's folder.
  EXPECT_EQ(form.PreviewText(), "Runs: /usr/bin/emu " + QCoreApplication::applicationDirPath() + "/testfile.tzx");

  // A new row is user-defined with the standard row's values; its typed extension is
  // upper-cased and finds its format, which then fixes the extension.
  form.AddLine();
  ASSERT_EQ(grid.RecordCount(), 3);
  EXPECT_EQ(grid.Cell(3, 0), "1");
  EXPECT_EQ(grid.Cell(3, 2), "[AppLongFilePath]");
  EXPECT_TRUE(grid.CanEditCell(3, 1));
  // The TZX row's extension cannot be edited because its format is known; the new row's can be
  // edited until a format is found.
  EXPECT_FALSE(grid.CanEditCell(2, 1));
  // Model row 2 is grid row 3, the new row.
  grid.model()->setData(grid.model()->index(2, 1), "tap", Qt::EditRole);
  EXPECT_EQ(grid.Cell(3, 1), "TAP");
  EXPECT_EQ(grid.Cell(3, 0), QString::number(FormatIdOfExtension("TAP")));
  EXPECT_FALSE(grid.CanEditCell(3, 1));
  // Choosing a format brings its extension.
  grid.model()->setData(grid.model()->index(2, 0), QString::number(FormatIdOfExtension("SNA")), Qt::EditRole);
  EXPECT_EQ(grid.Cell(3, 1), "SNA");

  // Copy takes the current row's three values; delete removes a row other than the first.
  grid.SetCurrentCell(2, 2);
  // Row 2 is the TZX row; copying it appends row 4 with its program and work directory.
  form.CopyLine();
  ASSERT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.Cell(4, 2), "/usr/bin/emu");
  EXPECT_EQ(grid.Cell(4, 4), "[DestLongDir]");
  // Deletes the current row, bringing the grid back to three records.
  form.DeleteLine();
  EXPECT_EQ(grid.RecordCount(), 3);

  // The insert menu (F4) puts placeholders and standard values into the current cell.
  grid.SetCurrentCell(2, 3);
  // Returns the menu for the current cell, or null where nothing can be inserted, as in column 1
  // below.
  QMenu* menu = form.InsertMenu();
  ASSERT_NE(menu, nullptr);
  QAction* destination = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "&Destination file value") destination = a;
  ASSERT_NE(destination, nullptr);
  // The second entry of the destination submenu opens the long-form placeholders, four of them.
  QMenu* longForm = destination->menu()->actions().value(1)->menu();
  ASSERT_NE(longForm, nullptr);
  ASSERT_EQ(longForm->actions().size(), 4);
  EXPECT_EQ(longForm->actions()[3]->text(), "F&ull file path (path+file) [DestLongFilePath]");
  // Triggering an action replaces the current cell's text with its placeholder.
  longForm->actions()[0]->trigger();
  EXPECT_EQ(grid.Cell(2, 3), "[DestLongFile]");
  menu->actions()[0]->trigger();  // "&Standard value"
  EXPECT_EQ(grid.Cell(2, 3), "[DestShortFilePath]");
  grid.SetCurrentCell(2, 1);
  EXPECT_EQ(form.InsertMenu(), nullptr);
}

TEST(FilePropertyForm, LabelsAndValuesByPosition) {
  TFilePropertyForm form;
  form.SetProperties("Execution parameters...", "Application|Parameters||Work directory",
                     QStringLiteral("/usr/bin/emu||x|\u0001"));
  QTreeWidget& list = form.List();
  ASSERT_EQ(list.topLevelItemCount(), 4);
  EXPECT_EQ(form.windowTitle(), "Execution parameters...");
  EXPECT_EQ(list.topLevelItem(0)->text(0), "Application:");
  EXPECT_EQ(list.topLevelItem(0)->text(1), "/usr/bin/emu");
  EXPECT_EQ(list.topLevelItem(1)->text(1), "");
  EXPECT_EQ(list.topLevelItem(2)->text(0), "");
  EXPECT_EQ(list.topLevelItem(2)->text(1), "x");
  EXPECT_EQ(list.topLevelItem(3)->text(1), " (archive info)");
}

TEST(ScreenBytes, ScreensOfFilesAndNothingForOtherPictures) {
  QFile scr(KV_FIXTURES_DIR "/picture/NMI_HELP.SCR");
  ASSERT_TRUE(scr.open(QIODevice::ReadOnly));
  const QByteArray screen = scr.readAll();
  ASSERT_EQ(screen.size(), 6912);
  TThumbnailRequest request;
  request.path = KV_FIXTURES_DIR "/picture/NMI_HELP.SCR";
  request.name = "NMI_HELP.SCR";
  // A plain screen file comes back byte for byte.
  EXPECT_EQ(ScreenBytesWork(request), screen);

  // The same screen as a tape's 6,912-byte block and inside a zip.
  QTemporaryDir dir;
  QByteArray block;
  // Block: a flag byte 0xFF, the screen, then a check byte that starts at 0xFF and is XORed with
  // every screen byte.
  block.append('\xFF');
  block.append(screen);
  char parity = '\xFF';
  for (char c : screen) parity ^= c;
  block.append(parity);
  QByteArray tap;
  // Two-byte length, low byte first: 6914 bytes = 0x1B02 is written as 0x02, then 0x1B.
  tap.append(static_cast<char>(block.size() & 0xFF));
  tap.append(static_cast<char>(block.size() >> 8));
  tap.append(block);
  Write(dir.filePath("screen.tap"), tap);
  request.path = dir.filePath("screen.tap");
  request.name = "screen.tap";
  EXPECT_EQ(ScreenBytesWork(request), screen);
  // The tape sits in the zip's sub-folder "s/"; the request names the archive and the entry
  // instead of a path.
  ASSERT_TRUE(kvtest::MakeZip(dir.filePath("p.zip").toStdString(), {{"s/screen.tap", tap.toStdString()}}));
  TThumbnailRequest entry;
  entry.archivePath = dir.filePath("p.zip");
  entry.entryName = "s/screen.tap";
  EXPECT_EQ(ScreenBytesWork(entry), screen);

  // A picture that is no Spectrum screen sends nothing.
  request.path = KV_FIXTURES_DIR "/picture/screentest.gif";
  request.name = "screentest.gif";
  EXPECT_TRUE(ScreenBytesWork(request).isEmpty());
  // A screen file that does not exist gives an empty result too.
  request.path = dir.filePath("none.scr");
  request.name = "none.scr";
  EXPECT_TRUE(ScreenBytesWork(request).isEmpty());
}
