// Where the window has been and what it keeps between runs: the history of places as
// the window keeps it, the rows remembered per folder and archive, the address field,
// and the settings read back by a second window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "QtPrinters.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "browser/FileListView.h"
#include "browser/History.h"
#include "ui/Messages.h"

namespace kv {
namespace {

// Turns each history entry's id list back into a shell place and collects its path in history
// order, so a history can be compared as a plain list of paths.
QStringList Paths(const TNavigationHistory& history) {
  QStringList paths;
  for (const THistoryEntry& e : history.Entries()) paths.append(TShellPlace::FromIdList(e.idList).Path());
  return paths;
}

// Creates the parent folders first, then writes one byte so the file exists. A failed open records
// a fatal failure but returns only from this helper, so the calling test goes on.
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

}  // namespace

// Each value that cannot be read as the asked type falls back to the default. For example, "maybe"
// gives the default true, "4x2" gives 7, and the colour -5 gives the default blue.
TEST(Settings, ReadsFallBackToTheirDefaults) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("s.conf"), QSettings::IniFormat);
  settings.setValue("flag", 1);
  settings.setValue("off", 0);
  settings.setValue("badflag", "maybe");
  settings.setValue("number", "42");
  settings.setValue("badnumber", "4x2");
  settings.setValue("colour", 0x0000FF);  // red, in blue-green-red order
  settings.setValue("negative", -5);
  settings.setValue("text", "a,b");
  const TSafeSettings read(settings);
  EXPECT_TRUE(read.ReadBoolDef("flag", false));
  EXPECT_FALSE(read.ReadBoolDef("off", true));
  EXPECT_TRUE(read.ReadBoolDef("badflag", true));
  EXPECT_FALSE(read.ReadBoolDef("missing", false));
  EXPECT_EQ(read.ReadIntegerDef("number", 7), 42);
  EXPECT_EQ(read.ReadIntegerDef("badnumber", 7), 7);
  EXPECT_EQ(read.ReadStringDef("text", ""), "a,b");
  EXPECT_EQ(read.ReadColourDef("colour", Qt::black), QColor(Qt::red));
  EXPECT_EQ(read.ReadColourDef("negative", Qt::blue), QColor(Qt::blue));
  // Colours are stored as 0xBBGGRR: red 0x12, green 0x34 and blue 0x56 become 0x563412, and the
  // value reads back to the same colour.
  EXPECT_EQ(ColourValue(QColor(0x12, 0x34, 0x56)), 0x563412);
  EXPECT_EQ(ColourFromValue(0x563412), QColor(0x12, 0x34, 0x56));

  // Column widths: a part that is no width keeps its column's own.
  EXPECT_EQ(ColumnWidthsFromText("100|x|50", 5), (std::vector<int>{100, -1, 50, -1, -1}));
  // Parts are trimmed before reading, and a negative number counts as no width. So " 0" gives 0, "
  // -3 " gives -1 and "7" gives 7.
  EXPECT_EQ(ColumnWidthsFromText(" 0| -3 |7", 3), (std::vector<int>{0, -1, 7}));
  // When widths are written, a negative width such as -2 is written as 0.
  EXPECT_EQ(ColumnWidthsText({100, 0, -2}), "100|0|0");
  // Case is ignored, so "Medium" gives 1, and a name that is not known, such as "Huge", gives 0.
  EXPECT_EQ(LayoutStyleFromText("large"), 2);
  EXPECT_EQ(LayoutStyleFromText("Medium"), 1);
  EXPECT_EQ(LayoutStyleFromText("Huge"), 0);
}

TEST(MainWindow, HistoryAddressFieldAndRememberedRows) {
  QTemporaryDir dir;
  for (const char* f : {"a/one.tap", "a/two.tap", "a/three.tap", "b/x.tap", "c/y.tap", "d/z.tap"})
    Touch(dir.filePath(f));
  Tmainform window(ParseCommandLine({dir.filePath("a")}));
  window.show();
  TFileList& list = window.FileList();
  // With the history cleared, a refresh records the current place as its only entry.
  window.Navigation().History().Clear();
  window.Navigation().RefreshView();
  ASSERT_EQ(window.Navigation().History().Count(), 1);
  window.Navigation().RefreshView();  // listing the place again adds nothing
  EXPECT_EQ(window.Navigation().History().Count(), 1);

  // The row left in a folder is focused again on the way back.
  window.ListView().SetCurrentRow(list.Find("two.tap", 0, false));
  // Return in the address field changes the place, so the history becomes a, b, c.
  for (const char* f : {"b", "c"}) {
    window.AddressField().setText(dir.filePath(f));
    QTest::keyClick(&window.AddressField(), Qt::Key_Return);
  }
  EXPECT_EQ(list.CurrentPlace.Path(), dir.filePath("c"));
  // Two steps back reach a, the first entry, so Back is disabled and Next is enabled while b and c
  // lie ahead.
  window.Action("FileBackAction")->trigger();
  window.Action("FileBackAction")->trigger();
  EXPECT_EQ(list.CurrentPlace.Path(), dir.filePath("a"));
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "two.tap");
  EXPECT_FALSE(window.Action("FileBackAction")->isEnabled());
  EXPECT_TRUE(window.Action("FileNextAction")->isEnabled());
  // Changing folder from a, with b and c ahead, drops them, so the history becomes a, d.
  window.Navigation().ChangeFolder(dir.filePath("d"));
  EXPECT_EQ(Paths(window.Navigation().History()), (QStringList{dir.filePath("a"), dir.filePath("d")}));

  // A path that is no folder keeps the place.
  window.AddressField().setText(dir.filePath("nowhere"));
  QTest::keyClick(&window.AddressField(), Qt::Key_Return);
  EXPECT_EQ(list.CurrentPlace.Path(), dir.filePath("d"));

  // The back menu lists the places before this one, then "&Clear history".
  auto* bar = window.findChild<QToolBar*>("HistoryBar");
  ASSERT_NE(bar, nullptr);
  auto* back = qobject_cast<QToolButton*>(bar->widgetForAction(window.Action("FileBackAction")));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->menu(), nullptr);
  // The menu is read right after aboutToShow is emitted by hand. Of its three items, the first is
  // the one earlier place and the third clears the history.
  emit back->menu()->aboutToShow();
  const QList<QAction*> items = back->menu()->actions();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), dir.filePath("a"));
  EXPECT_EQ(items[2]->text(), "&Clear history");
  // Clearing keeps the current place, so d alone remains.
  items[2]->trigger();
  EXPECT_EQ(Paths(window.Navigation().History()), QStringList{dir.filePath("d")});

  // The history goes to its file when the window closes, and comes back.
  window.Navigation().ChangeFolder(dir.filePath("b"));
  // Closing writes the history to its file. It is read back as UTF-8 lines with empty lines
  // skipped, so the saved order d, b can be checked.
  window.close();
  TNavigationHistory saved;
  QFile file(TNavigation::HistoryFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  saved.LoadLines(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts));
  EXPECT_EQ(Paths(saved), (QStringList{dir.filePath("d"), dir.filePath("b")}));
}

// The first window saves its settings when it closes at the end of its scope. The second window,
// given no path, reads them back.
TEST(MainWindow, ASecondWindowStartsWhereTheFirstEnded) {
  QTemporaryDir dir;
  Touch(dir.filePath("games/a.tap"));
  Touch(dir.filePath("other/b.tap"));
  {
    Tmainform first(ParseCommandLine({dir.filePath("other")}));
    first.show();
    first.BrowserOptions().ReturnToLastUsedFolder = true;
    first.Navigation().ChangeFolder(dir.filePath("games"));
    first.Action("ThumbnailsAction")->trigger();
    first.ListView().ReportView()->header()->resizeSection(1, 123);
    first.ListView().ReportView()->header()->setSectionHidden(4, true);
    first.setGeometry(40, 50, 777, 555);
    // Only HelpBar is hidden. ViewBar is checked later to show that the other bars stay visible.
    first.findChild<QToolBar*>("HelpBar")->setVisible(false);
    // Tabs and a carriage return in the definitions must come back unchanged.
    first.Tools().RenamerDefinitions = "Field\tPrefix\tValue\tSuffix\r[Game Name]\t\t\t";
    first.BrowserOptions().LoadedFileBackground = QColor(0x12, 0x34, 0x56);
    first.close();
  }
  Tmainform second(ParseCommandLine({}));
  second.show();
  EXPECT_EQ(second.FileList().CurrentPlace.Path(), dir.filePath("games"));
  EXPECT_EQ(second.ListView().ViewStyle(), TViewStyle::Thumbnails);
  EXPECT_EQ(second.ListView().ReportView()->header()->sectionSize(1), 123);
  EXPECT_TRUE(second.ListView().ReportView()->header()->isSectionHidden(4));
  // Only the size is compared; the window's position is not.
  EXPECT_EQ(second.geometry().size(), QSize(777, 555));
  EXPECT_FALSE(second.findChild<QToolBar*>("HelpBar")->isVisible());
  EXPECT_TRUE(second.findChild<QToolBar*>("ViewBar")->isVisible());
  EXPECT_EQ(second.Tools().RenamerDefinitions, "Field\tPrefix\tValue\tSuffix\r[Game Name]\t\t\t");
  EXPECT_EQ(second.BrowserOptions().LoadedFileBackground, QColor(0x12, 0x34, 0x56));

  // A last folder in lower-case hex is not taken; the window stays where it started.
  {
    // The scope destroys the settings object before the third window reads the same settings. An
    // id list written in lower-case hex is rejected, and that window opens at the home place.
    std::unique_ptr<QSettings> settings = ProgramSettings();
    settings->setValue("Settings/LastUsedPIDL", HexText(TShellPlace::Folder(dir.filePath("games")).IdList()).toLower());
  }
  Tmainform third(ParseCommandLine({}));
  third.show();
  EXPECT_EQ(third.FileList().CurrentPlace.Path(), TShellPlace::Home().Path());
  third.close();
  second.close();
}

TEST(MainWindow, SettingsThatCannotBeWrittenAreReportedNotFatal) {
  // A folder where the settings file should be: the file cannot be written.
  std::unique_ptr<QSettings> settings = ProgramSettings();
  const QString file = settings->fileName();
  // The settings object is released before its file is removed and replaced by the folder.
  settings.reset();
  QFile::remove(file);
  ASSERT_TRUE(QDir().mkpath(file));
  QStringList messages;
  // The hook collects each message text and answers No. The test expects exactly two messages over
  // the explicit save and the close, and the first names the failed save.
  SetMessageHook([&](TMessageKind, const QString& text) {
    messages.append(text);
    return TAnswer::No;
  });
  {
    Tmainform window(ParseCommandLine({}));
    window.show();
    EXPECT_FALSE(window.SaveSettings());
    window.close();
  }
  EXPECT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages.value(0).startsWith("The settings could not be saved to "));
  // The hook is replaced because the old lambda holds a reference to the local message list, which
  // ends with this test.
  SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; });
  // Removing the folder lets later runs write the settings file again.
  QDir(file).removeRecursively();
}

}  // namespace kv
