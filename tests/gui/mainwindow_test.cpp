// The main window on the offscreen platform: pages, actions, the six views over a
// folder of sample files, the filter panel and the hidden menu bar.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QDialog>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWhatsThis>

#include "GuiSupport.h"
#include "app/Help.h"
#include "app/MainWindow.h"
#include "browser/FileListView.h"
#include "knowledge/KnowledgeDatabase.h"
#include "tools/AboutForm.h"
#include "ui/JobRunner.h"
#include "ui/OverwriteQuestion.h"
#include "tools/FilePropertyForm.h"
#include "tools/ScreenMessage.h"
#include "ui/Messages.h"

namespace kv {
namespace {

const QString kTapeFolder = QStringLiteral(KV_FIXTURES_DIR "/tape");

TEST(MainWindow, PagesActionsAndCaption) {
  Tmainform window(ParseCommandLine({"/WRITEPROTECTION=ON", kTapeFolder}));
  window.show();
  EXPECT_EQ(window.windowTitle(), "Kestrelview    ");
  EXPECT_TRUE(WriteProtection());
  SetWriteProtection(false);
  ASSERT_EQ(window.Pages().count(), 2);
  EXPECT_EQ(window.Pages().tabText(0), "Files");
  EXPECT_EQ(window.Pages().tabText(1), "Knowledge database");
  EXPECT_FALSE(window.Pages().isTabVisible(1));

  const struct {
    const char* name;
    const char* caption;
    QKeySequence shortcut;
  } actions[] = {
      {"FileParentFolderAction", "&Parent folder", QKeySequence(Qt::ALT | Qt::Key_P)},
      {"FileSelectDesktopAction", "&Desktop folder", QKeySequence(Qt::ALT | Qt::Key_D)},
      {"FileSelectDrivesAction", "Dri&ves folder", QKeySequence(Qt::ALT | Qt::Key_M)},
      {"ExitAction", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"LargeIconsAction", "&Large symbols", {}},
      {"SmallIconsAction", "S&mall symbols", {}},
      {"ListIconsAction", "L&ist symbols", {}},
      {"DetailsAction", "&Details", {}},
      {"ThumbnailsAction", "&Thumbnails", {}},
      {"ThumbnailDetailsAction", "T&humbnail details", {}},
      {"RefreshAction", "&Refresh view", QKeySequence(Qt::Key_F5)},
      {"AllowZIPFoldersAction", "Allow com&pressed folders", {}},
      {"SortbyThumbnailAscendingAction", "Sort by thumbnails ascending", {}},
      {"SortbyThumbnailDescendingAction", "Sort by thumbnails descending", {}},
  };
  for (const auto& a : actions) {
    QAction* action = window.Action(a.name);
    ASSERT_NE(action, nullptr) << a.name;
    EXPECT_EQ(action->text(), a.caption);
    EXPECT_EQ(action->shortcut(), a.shortcut) << a.name;
  }
  EXPECT_TRUE(window.Action("DetailsAction")->isChecked());
  EXPECT_EQ(window.Action("DetailsAction")->toolTip(), "show details");
  EXPECT_TRUE(window.Action("AllowZIPFoldersAction")->isChecked());
  EXPECT_FALSE(window.Action("SortbyThumbnailAscendingAction")->isEnabled());

  // The filter list starts with all supported files and has no all-files entry.
  EXPECT_TRUE(window.FilterComboBox().itemText(0).startsWith("All supported files"));
  for (int i = 0; i < window.FilterComboBox().count(); ++i)
    EXPECT_FALSE(window.FilterComboBox().itemText(i).startsWith("All files"));
  EXPECT_EQ(window.FilterAllFilesButton().text(), "*.*");
  EXPECT_EQ(window.FilterAllFilesButton().toolTip(), "show all files");
}

TEST(MainWindow, SixViewsOverTheSampleTapes) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  TFileList& list = window.FileList();
  ASSERT_EQ(list.CurrentPlace.Path(), QDir(kTapeFolder).canonicalPath().isEmpty() ? kTapeFolder : list.CurrentPlace.Path());
  const int supported = list.RowCount();
  ASSERT_GT(supported, 3);
  // Every listed file is a supported one; the folder holds others too.
  window.FilterAllFilesButton().click();
  EXPECT_FALSE(window.FilterComboBox().isEnabled());
  EXPECT_GE(list.RowCount(), supported);
  window.FilterAllFilesButton().click();
  EXPECT_EQ(list.RowCount(), supported);

  const char* styles[] = {"LargeIconsAction", "SmallIconsAction", "ListIconsAction",
                          "DetailsAction",    "ThumbnailsAction", "ThumbnailDetailsAction"};
  for (int i = 0; i < 6; ++i) {
    window.Action(styles[i])->trigger();
    QTest::qWait(1);
    EXPECT_TRUE(window.Action(styles[i])->isChecked());
    EXPECT_EQ(window.ListView().ViewStyle(), static_cast<TViewStyle>(i));
    EXPECT_EQ(list.ThumbnailMode, i >= 4);
    QAbstractItemView* view = window.ListView().ActiveView();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->model()->rowCount(), list.RowCount());
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), list.Caption(0));
    EXPECT_EQ(window.Action("SortbyThumbnailAscendingAction")->isEnabled(), i >= 4);
  }
  // Thumbnail order, then back to a plain view: the name order returns.
  window.Action("SortbyThumbnailDescendingAction")->trigger();
  EXPECT_EQ(list.SortColumn, -1);
  EXPECT_TRUE(window.Action("SortbyThumbnailDescendingAction")->isChecked());
  window.Action("DetailsAction")->trigger();
  EXPECT_EQ(list.SortColumn, 0);

  // A click on the "Size" header sorts by size; typing finds a caption.
  EXPECT_EQ(list.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
  list.ColumnClick(1);
  EXPECT_EQ(list.SortColumn, 1);
  QAbstractItemView* view = window.ListView().ActiveView();
  const QString target = list.Caption(list.RowCount() - 1);
  view->keyboardSearch(target.left(3).toLower());
  EXPECT_TRUE(list.Caption(view->currentIndex().row()).startsWith(target.left(3), Qt::CaseInsensitive));

  // Up to the fixtures folder, which focuses the folder just left, and back down.
  window.Action("FileParentFolderAction")->trigger();
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "tape");
  emit window.ListView().RowActivated(window.ListView().CurrentRow());
  EXPECT_EQ(list.RowCount(), supported);
}

TEST(MainWindow, MenuBarComesBackWithF10AndThePopup) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  EXPECT_EQ(window.WindowPopup(), nullptr);
  window.menuBar()->hide();
  ASSERT_NE(window.WindowPopup(), nullptr);
  EXPECT_EQ(window.WindowPopup()->actions().value(0)->text(), "&Reactivate main menu bar");
  QTest::keyRelease(window.ListView().ActiveView(), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(window.menuBar()->isVisible());
  QTest::keyRelease(window.ListView().ActiveView(), Qt::Key_F10);
  EXPECT_TRUE(window.menuBar()->isVisible());

  // The toolbars menu lists the menu bar and every toolbar, checked when shown.
  emit window.ToolbarsMenu().aboutToShow();
  const QList<QAction*> items = window.ToolbarsMenu().actions();
  ASSERT_GE(items.size(), 3);
  for (QAction* item : items) EXPECT_TRUE(item->isChecked()) << item->text().toStdString();
  items.last()->trigger();
  emit window.ToolbarsMenu().aboutToShow();
  EXPECT_FALSE(window.ToolbarsMenu().actions().last()->isChecked());
}

TEST(MainWindow, ThumbnailsAndColumnsArriveThroughTheIdlePass) {
  // Columns are examined once a knowledge database is open: an empty one here.
  QTemporaryDir dir;
  const QString database = dir.path() + "/Knowledge.mdb";
  ASSERT_TRUE(TKnowledgeSchema(database).CreateCurrent());
  Tmainform window(ParseCommandLine({QStringLiteral(KV_FIXTURES_DIR "/snapshot"), "--db", database}));
  window.resize(900, 2000);  // every row in view
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Action("AutomaticGameDetectionAction")->isEnabled(); }, 10000));
  window.Action("ThumbnailDetailsAction")->trigger();
  window.Action("AutomaticGameDetectionAction")->setChecked(true);
  const TFileList& list = window.FileList();
  const int row = list.Find("p48k.z80", 0, false);
  ASSERT_GE(row, 0);
  // The queued jobs run in idle passes; the caption counts them meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const TCacheItem* item = window.Explorer().CacheItem(row);
    return item && item->ThumbnailState == wsFound && !list.RowText(row, 5).isEmpty();
  }, 20000));
  EXPECT_EQ(list.RowText(row, 5), "3985A12C");
  EXPECT_EQ(window.Explorer().CacheItem(row)->Thumbnail.size(), QSize(128, 96));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowTitle() == Tmainform::RestCaption(); }, 20000));
  // "+" on a single picture is taken by the list and changes nothing.
  window.ListView().SetCurrentRow(row);
  QTest::keyClick(window.ListView().ActiveView(), Qt::Key_Plus, Qt::NoModifier);
  EXPECT_EQ(window.Explorer().CacheItem(row)->ThumbnailState, wsFound);
}

TEST(MainWindow, TheFocusedRowStaysThroughSortsAndViewChanges) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  TFileList& list = window.FileList();
  ASSERT_GT(list.RowCount(), 5);
  // The user moves the focus down three rows; the list asks the view where it is.
  for (int i = 0; i < 3; ++i) QTest::keyClick(window.ListView().ActiveView(), Qt::Key_Down);
  ASSERT_EQ(window.ListView().CurrentRow(), 3);
  EXPECT_EQ(list.FocusedRow(), 3);
  const QString focused = list.Caption(3);
  list.ColumnClick(1);
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), focused);
  for (const char* style : {"ThumbnailsAction", "ListIconsAction", "ThumbnailDetailsAction", "DetailsAction"}) {
    window.Action(style)->trigger();
    EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), focused) << style;
  }
  // The thumbnail order ends with the thumbnail views; the focus stays through that sort too.
  window.Action("ThumbnailsAction")->trigger();
  window.Action("SortbyThumbnailAscendingAction")->trigger();
  window.Action("DetailsAction")->trigger();
  EXPECT_EQ(list.SortColumn, 0);
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), focused);
}

TEST(MainWindow, HelpFileAndContextHelp) {
  // The help file is built beside the program.
  const QString help = HelpFile(QStringLiteral(KV_PROGRAM_DIR));
  ASSERT_FALSE(help.isEmpty());
  QFile file(help);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray html = file.readAll();
  EXPECT_TRUE(html.contains("<html")) << help.toStdString();
  EXPECT_TRUE(html.contains("Kestrelview"));
  EXPECT_TRUE(HelpFile(QDir::tempPath() + "/no-such-folder").isEmpty());

  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  window.SetHelpFile(help);
  EXPECT_EQ(window.Action("HelpAction")->text(), "Open &help");
  EXPECT_EQ(window.Action("HelpAction")->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(window.Action("HelpContextAction")->text(), "&Context help");
  // F1 shows the help in a window of the program's own, with or without a browser.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(window.ListView().ActiveView(), Qt::Key_F1);
  ASSERT_NE(window.HelpWindow(), nullptr);
  EXPECT_TRUE(window.HelpWindow()->isVisible());
  auto* browser = window.HelpWindow()->findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->source(), QUrl::fromLocalFile(help));
  EXPECT_TRUE(browser->toPlainText().contains("The knowledge database"));
  window.HelpWindow()->close();
  for (QAction* menu : window.menuBar()->actions())
    if (menu->text() == "&Help") {
      EXPECT_TRUE(menu->isEnabled());
      ASSERT_NE(menu->menu(), nullptr);
      EXPECT_TRUE(menu->menu()->actions().contains(window.Action("HelpContextAction")));
    }

  // The hints: a control's own, a toolbar button's action's, a parent's for a child.
  QToolButton& allFiles = window.FilterAllFilesButton();
  EXPECT_EQ(ContextHelpText(&allFiles, allFiles.mapToGlobal(allFiles.rect().center())), "show all files");
  auto* bar = window.findChild<QToolBar*>("BrowseBar");
  ASSERT_NE(bar, nullptr);
  QWidget* refresh = bar->widgetForAction(window.Action("RefreshAction"));
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(ContextHelpText(refresh, refresh->mapToGlobal(refresh->rect().center())), "Refresh view");
  QWidget* viewport = window.ListView().ActiveView()->viewport();
  EXPECT_TRUE(ContextHelpText(viewport, viewport->mapToGlobal(QPoint(5, 5))).contains("current folder"));

  // Context help mode: the next click shows the hint of the control instead of pressing it.
  window.Action("HelpContextAction")->trigger();
  EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
  QTest::mouseClick(&allFiles, Qt::LeftButton);
  EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
  EXPECT_FALSE(allFiles.isChecked());
  bool hintShown = false;
  for (QWidget* top : QApplication::topLevelWidgets())
    hintShown = hintShown || (top->isVisible() && QByteArray(top->metaObject()->className()) == "QWhatsThat");
  EXPECT_TRUE(hintShown);
  QWhatsThis::hideText();
}

TEST(CaptionDecoration, StripeGeometry) {
  // h = 16, w = 4: four stripes of four one-pixel lines, each going up and to the right.
  const auto lines = TCaptionDecoration::Lines(20, 100, 2);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0].x1, 100 - 32);
  EXPECT_EQ(lines[0].y1, 18);
  EXPECT_EQ(lines[0].x2, 100 - 16);
  EXPECT_EQ(lines[0].y2, 2);
  EXPECT_EQ(lines[15].stripe, 3);
  EXPECT_EQ(lines[15].x1, 100 + 4 * 3 + 3 - 32);
  EXPECT_TRUE(TCaptionDecoration::Lines(7, 100, 2).empty());
}

}  // namespace
}  // namespace kv

namespace kv {

TEST(MainWindow, ScreensGoToSiblingsAndFilesRunInTheirPrograms) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(KV_FIXTURES_DIR "/picture/NMI_HELP.SCR", dir.filePath("help.scr")));
  ASSERT_TRUE(QFile::copy(KV_FIXTURES_DIR "/picture/screentest.gif", dir.filePath("picture.gif")));
  QFile scr(dir.filePath("help.scr"));
  ASSERT_TRUE(scr.open(QIODevice::ReadOnly));
  const QByteArray screen = scr.readAll();
  QStringList messages;
  SetMessageHook([&](TMessageKind, const QString& text) {
    messages.append(text);
    return TAnswer::No;
  });

  Tmainform window(ParseCommandLine({dir.path()}));
  window.show();
  TFileList& list = window.FileList();
  int row = -1;
  for (int i = 0; i < list.RowCount(); ++i)
    if (list.Caption(i) == "help.scr") row = i;
  ASSERT_GE(row, 0);
  window.ListView().SetCurrentRow(row);
  EXPECT_FALSE(window.Tools().CanSendScreen());  // only with thumbnails shown
  window.Action("ThumbnailsAction")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Tools().CanSendScreen(); }, 10000));

  struct Sent {
    int index;
    QByteArray bytes;
    uint32_t word;
    bool start;
  };
  std::vector<Sent> sent;
  bool delivered = true;
  window.Files().SiblingSender = [&](int index, const QByteArray& bytes, uint32_t word, bool start) {
    sent.push_back({index, bytes, word, start});
    return delivered;
  };
  window.Tools().SendScreen(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.empty(); }, 10000));
  EXPECT_EQ(sent[0].index, 3);
  // The screen block's record text with its length first, then the screen's bytes.
  const QByteArray recordText = ScreenRecordText(screen);
  const QByteArray& message = sent[0].bytes;
  ASSERT_EQ(message.size(), 4 + recordText.size() + kScreenBytes);
  const uint32_t length = static_cast<uint8_t>(message[0]) | static_cast<uint8_t>(message[1]) << 8 |
                          static_cast<uint8_t>(message[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(message[3])) << 24;
  EXPECT_EQ(length, static_cast<uint32_t>(recordText.size()));
  EXPECT_EQ(message.mid(4, recordText.size()), recordText);
  EXPECT_EQ(message.right(kScreenBytes), screen);
  EXPECT_EQ(sent[0].word, 0x00010002u);
  EXPECT_TRUE(sent[0].start);
  EXPECT_TRUE(messages.isEmpty());
  delivered = false;
  window.Tools().SendScreen(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
  EXPECT_EQ(messages, QStringList{"Daubhaven not found. Please open it and try again!"});

  // A file runs in the program of its extension's row, with the file as one argument.
  const QString record = dir.filePath("record");
  qputenv("KV_RECORD_FILE", QFile::encodeName(record));
  window.ExecutionOptions().Rows.push_back({1, "SCR", KV_RECORD_ARGS, "--screen [DestLongFilePath]", "[DestLongDir]"});
  EXPECT_TRUE(window.Files().RunFile(dir.filePath("help.scr")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
  QFile recorded(record);
  ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
  EXPECT_TRUE(recorded.readAll().startsWith(QByteArray("--screen\0", 9) + QFile::encodeName(dir.filePath("help.scr")) + '\0'));
  qunsetenv("KV_RECORD_FILE");
  // A program that is not there says so at once.
  messages.clear();
  window.ExecutionOptions().Rows.back().application = dir.filePath("no-such-emulator");
  EXPECT_FALSE(window.Files().RunFile(dir.filePath("help.scr")));
  EXPECT_EQ(messages, QStringList{"Error running destination file!"});
  SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; });
}

TEST(MainWindow, WithTheDefaultsADoubleClickOrEnterRunsAGameWhenNoSiblingIsThere) {
  QTemporaryDir dir;
  for (const char* name : {"a.tap", "b.tzx"}) QFile::copy(kTapeFolder + "/standard-tap.tap", dir.filePath(name));
  QStringList messages;
  SetMessageHook([&](TMessageKind, const QString& text) {
    messages << text;
    return TAnswer::No;
  });
  Tmainform window(ParseCommandLine({dir.path()}));
  window.show();
  EXPECT_EQ(window.BrowserOptions().KeyboardMouseDblClick, 2);
  EXPECT_EQ(window.BrowserOptions().KeyboardMousePressingEnter, 1);
  // The emulator of tapes is a program that writes down what it was given; the desktop
  // has no program for them.
  window.ExecutionOptions() = TExecutionOptions();
  window.ExecutionOptions().AssociatedApplication = [](const QString&) { return QString(); };
  window.ExecutionOptions().Rows.push_back({1, "TAP", KV_RECORD_ARGS, "[DestLongFilePath]", "[DestLongDir]"});
  const QString record = dir.filePath("record");
  qputenv("KV_RECORD_FILE", QFile::encodeName(record));
  TFileList& list = window.FileList();
  QAbstractItemView* view = window.ListView().ActiveView();
  const auto at = [&](const char* name) {
    return view->visualRect(view->model()->index(list.Find(name, 0, false), 0)).center();
  };
  const auto doubleClick = [&](const char* name) {
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(name));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(name));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(name));
  };
  // No block editor is installed: the double click runs the tape in its program.
  doubleClick("a.tap");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
  EXPECT_TRUE(kvtest::FileBytes(record).startsWith(QFile::encodeName(dir.filePath("a.tap")) + '\0'));
  // Nothing has the file: the row is not drawn as loaded.
  EXPECT_TRUE(list.LoadedFile.isEmpty());
  QFile::remove(record);
  // Enter does the same.
  window.ListView().SetCurrentRow(list.Find("a.tap", 0, false));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(record); }, 10000));
  qunsetenv("KV_RECORD_FILE");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
  // A kind of file nothing opens says so, and where to set a program.
  doubleClick("b.tzx");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
  EXPECT_EQ(messages, QStringList{TFileActions::NoProgramMessage(dir.filePath("b.tzx"))});
  EXPECT_TRUE(messages.value(0).contains("*.tzx files")) << messages.value(0).toStdString();
  EXPECT_TRUE(messages.value(0).contains("Options")) << messages.value(0).toStdString();
  SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; });
}

// The letter after "&" in a caption, upper-cased; none for "&&" or no "&".
QChar Mnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return {};
}

TEST(MainWindow, EveryShortcutAndMnemonicIsTheOnlyOneOfItsKeys) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  // What reaches an action or a menu while the window has the keyboard: the shortcuts
  // of every action of the window and of the database window, and Alt with the
  // mnemonic of each menu of the menu bar.
  QMap<QString, QStringList> keys;
  QSet<QAction*> seen;
  for (QAction* action : window.findChildren<QAction*>()) {
    if (seen.contains(action)) continue;
    seen.insert(action);
    for (const QKeySequence& shortcut : action->shortcuts())
      keys[shortcut.toString()].append(action->objectName().isEmpty() ? action->text() : action->objectName());
  }
  for (QAction* menu : window.menuBar()->actions()) {
    const QChar letter = Mnemonic(menu->text());
    if (!letter.isNull()) keys[QKeySequence(Qt::ALT | QKeySequence(QString(letter))[0].key()).toString()].append(menu->text());
  }
  for (auto it = keys.cbegin(); it != keys.cend(); ++it)
    EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(", ").toStdString();
  EXPECT_TRUE(keys.contains("Alt+D"));
  EXPECT_TRUE(keys.contains("Alt+F"));

  // Inside each menu, each letter opens one item.
  QList<QMenu*> menus;
  for (QAction* menu : window.menuBar()->actions())
    if (menu->menu()) menus.append(menu->menu());
  menus.append(&window.ListPopup());
  for (int i = 0; i < menus.size(); ++i) {
    QMap<QChar, QStringList> letters;
    for (QAction* item : menus[i]->actions()) {
      if (item->isSeparator() || !item->isVisible()) continue;
      if (item->menu()) menus.append(item->menu());
      const QChar letter = Mnemonic(item->text());
      if (!letter.isNull()) letters[letter].append(item->text());
    }
    for (auto it = letters.cbegin(); it != letters.cend(); ++it)
      EXPECT_EQ(it.value().size(), 1) << menus[i]->title().toStdString() << " " << QString(it.key()).toStdString()
                                      << ": " << it.value().join(", ").toStdString();
  }
}

TEST(MainWindow, TheLayoutStyleReachesTheWindowAndEveryDialog) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  TFilePropertyForm before(&window);
  window.Action("LayoutStyle2Action")->trigger();
  EXPECT_EQ(window.LayoutStyle(), 2);
  EXPECT_EQ(window.font().pixelSize(), 24);
  // The report's columns follow the style.
  EXPECT_EQ(window.ListView().ActiveView()->iconSize(), QSize(32, 32));
  TFilePropertyForm after(&window);
  for (TFilePropertyForm* dialog : {&before, &after}) {
    dialog->show();
    EXPECT_EQ(dialog->font().pixelSize(), 24);
    dialog->hide();
  }
  window.SetLayoutStyle(0);
  EXPECT_EQ(window.font().pixelSize(), 13);
  EXPECT_TRUE(window.Action("LayoutStyle0Action")->isChecked());
}

TEST(MainWindow, TheUserMarksRowsWithCtrlShiftAndKeys) {
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.show();
  TFileList& list = window.FileList();
  QAbstractItemView* view = window.ListView().ActiveView();
  ASSERT_GT(list.RowCount(), 8);
  const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(view->model()->index(row, 0)).center());
  };
  const auto marked = [&] {
    std::vector<int> rows;
    for (int row = 0; row < list.RowCount(); ++row)
      if (list.Marked(row)) rows.push_back(row);
    return rows;
  };
  EXPECT_EQ(window.InfoLabel().text(), QString("%1 file(s)").arg(list.RowCount()));
  // A plain click focuses row 1; Ctrl+clicks add rows, the focused one joining them.
  click(1, Qt::NoModifier);
  EXPECT_TRUE(marked().empty());
  for (int row : {3, 5}) click(row, Qt::ControlModifier);
  EXPECT_EQ(marked(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(window.InfoLabel().text(), "3 selected file(s)");
  // The marks are the view's selection: one owner.
  EXPECT_EQ(view->selectionModel()->selectedRows().size(), 3);
  // A plain click focuses its row and ends the selection.
  click(6, Qt::NoModifier);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(window.InfoLabel().text(), QString("%1 file(s)").arg(list.RowCount()));
  EXPECT_EQ(window.ListView().CurrentRow(), 6);
  // Shift marks the range from the anchor (the row focused when Shift went down).
  QTest::keyPress(view, Qt::Key_Shift);
  click(2, Qt::ShiftModifier);
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_EQ(marked(), (std::vector<int>{2, 3, 4, 5, 6}));
  // A plain cursor move ends it too; "Select all" marks everything.
  QTest::keyClick(view, Qt::Key_Down);
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(window.ListView().CurrentRow(), 3);
  // Ctrl on a row while nothing is marked: the focused row joins the marks.
  click(5, Qt::ControlModifier);
  EXPECT_EQ(marked(), (std::vector<int>{3, 5}));
  window.Action("SelectAllAction")->trigger();
  EXPECT_EQ(static_cast<int>(marked().size()), list.RowCount());
  EXPECT_EQ(list.SelectedCount(false), list.RowCount());
  list.SetProgramSelection(false);
  EXPECT_EQ(list.SelectedCount(true), 1);  // the focused row counts when nothing is marked
}

TEST(MainWindow, ClicksKeysAndDoubleClicksFollowTheBehaviourOptions) {
  QTemporaryDir dir;
  for (const char* name : {"a.tap", "b.tap"}) QFile::copy(kTapeFolder + "/standard-tap.tap", dir.filePath(name));
  QDir().mkpath(dir.filePath("sub"));
  Tmainform window(ParseCommandLine({dir.path()}));
  window.show();
  TFileList& list = window.FileList();
  QAbstractItemView* view = window.ListView().ActiveView();
  // The keys go to the list, which has the keyboard.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  struct Sent {
    int index;
    QByteArray bytes;
    bool start;
  };
  std::vector<Sent> sent;
  window.Files().SiblingSender = [&](int index, const QByteArray& bytes, uint32_t word, bool start) {
    EXPECT_EQ(word, 0u);
    sent.push_back({index, bytes, start});
    return true;
  };
  const auto rowOf = [&](const char* name) { return list.Find(name, 0, false); };
  const auto at = [&](int row) { return view->visualRect(view->model()->index(row, 0)).center(); };
  TBrowserOptions& options = window.BrowserOptions();

  // A click sends the file to the preview program, not starting it.
  options.KeyboardMouseClick = 2;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(rowOf("a.tap")));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 2);
  EXPECT_EQ(sent[0].bytes, QFile::encodeName(dir.filePath("a.tap")));
  EXPECT_FALSE(sent[0].start);
  EXPECT_EQ(list.LoadedFile, dir.filePath("a.tap"));
  // The cursor keys send the row they leave; Enter with "does nothing" does nothing.
  options.KeyboardMouseClick = 0;
  options.KeyboardMouseMovingCursor = 1;
  window.ListView().SetCurrentRow(rowOf("b.tap"));
  sent.clear();
  QTest::keyClick(view, Qt::Key_Up);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 1);
  EXPECT_EQ(sent[0].bytes, QFile::encodeName(dir.filePath("b.tap")));
  options.KeyboardMouseMovingCursor = 0;
  options.KeyboardMousePressingEnter = 0;
  sent.clear();
  window.ListView().SetCurrentRow(rowOf("a.tap"));
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_TRUE(sent.empty());
  // A double click on a file sends it to both, starting them; on a folder it opens it.
  options.KeyboardMouseDblClick = 4;
  const auto doubleClick = [&](int row) {
    // A double click follows the press of its first click.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(row));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(row));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at(row));
  };
  doubleClick(rowOf("b.tap"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ((std::vector<int>{sent[0].index, sent[1].index}), (std::vector<int>{1, 2}));
  EXPECT_TRUE(sent[0].start && sent[1].start);
  doubleClick(rowOf("sub"));
  EXPECT_EQ(list.CurrentPlace.Path(), dir.filePath("sub"));
  // Backspace goes up again, with the folder focused.
  QTest::keyClick(window.ListView().ActiveView(), Qt::Key_Backspace);
  EXPECT_EQ(list.CurrentPlace.Path(), dir.path());
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "sub");

  // Properties: the file is read, so its CRC32 is among them.
  window.ListView().SetCurrentRow(rowOf("a.tap"));
  QStringList shown;
  // The dialog is modal: a timer reads and closes it from inside its own loop.
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TFilePropertyForm*>(QApplication::activeModalWidget());
    if (!dialog) return;
    for (int i = 0; i < dialog->List().topLevelItemCount(); ++i)
      shown.append(dialog->List().topLevelItem(i)->text(0) + dialog->List().topLevelItem(i)->text(1));
    dialog->accept();
  });
  closer.start();
  QTest::keyClick(window.ListView().ActiveView(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
  EXPECT_EQ(shown.value(0), "File name:a.tap");
  EXPECT_TRUE(shown.contains("CRC32:738B8277")) << shown.join(" / ").toStdString();
}

TEST(AboutAndOverwrite, VersionTextsAndRememberedAnswers) {
  EXPECT_EQ(Taboutform::VersionText(1, 2, 0, 0), "version 1.2");
  EXPECT_EQ(Taboutform::VersionText(1, 2, 3, 0), "version 1.2.3");
  EXPECT_EQ(Taboutform::VersionText(1, 2, 0, 4), "version 1.2.0.4");
  int asked = 0;
  bool check = false;
  int answer = 1;
  SetOverwriteHook([&](bool& dontAsk) {
    ++asked;
    dontAsk = check;
    return answer;
  });
  int mode = 0;
  EXPECT_EQ(AskOverwrite(mode), 1);
  EXPECT_EQ(mode, 0);  // not remembered without the check box
  check = true;
  answer = 2;
  EXPECT_EQ(AskOverwrite(mode), 2);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(AskOverwrite(mode), 2);  // remembered: not asked again
  EXPECT_EQ(asked, 2);
  mode = 0;
  answer = 7;  // anything else is "cancel", and a remembered cancel keeps asking
  EXPECT_EQ(AskOverwrite(mode), 0);
  EXPECT_EQ(mode, 0);
  SetOverwriteHook({});
}

TEST(MainWindow, RenameDeleteCopyAndMoveFromTheList) {
  QTemporaryDir dir;
  const QString home = dir.filePath("home"), games = home + "/games", target = home + "/target";
  QDir().mkpath(games);
  QDir().mkpath(target);
  const QByteArray tap = [] {
    QFile f(kTapeFolder + "/standard-tap.tap");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  for (const char* name : {"a.tap", "b.tap", "c.tap", "d.tap"}) {
    QFile f(games + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(tap);
  }
  QFile taken(target + "/a.tap");
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("older");
  taken.close();
  // The trash of this test: the user's folders point into it meanwhile.
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home));
  qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/data"));
  QStandardPaths::setTestModeEnabled(false);

  Tmainform window(ParseCommandLine({games}));
  window.show();
  TFileList& list = window.FileList();
  const auto rowOf = [&](const QString& name) { return list.Find(name, 0, false); };
  const auto names = [](const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); };

  // In place: through the model as the editor hands it on; a taken name keeps the old one.
  QAbstractItemView* view = window.ListView().ActiveView();
  ASSERT_TRUE(view->model()->flags(view->model()->index(rowOf("d.tap"), 0)) & Qt::ItemIsEditable);
  view->model()->setData(view->model()->index(rowOf("d.tap"), 0), "e.tap", Qt::EditRole);
  ASSERT_TRUE(QTest::qWaitFor([&] { return names(games).contains("e.tap"); }, 5000));
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "e.tap");
  EXPECT_FALSE(window.Files().RenameRow(rowOf("e.tap"), "a.tap"));
  EXPECT_EQ(names(games), (QStringList{"a.tap", "b.tap", "c.tap", "e.tap"}));

  // Copy of the marked rows: the taken name is asked about (skipped here).
  QStringList asked;
  window.Files().CollisionHook = [&](const QString& existing) {
    asked.append(QFileInfo(existing).fileName());
    return TOverwriteAnswer::Skip;
  };
  list.SetMarked(rowOf("a.tap"), true);
  list.SetMarked(rowOf("b.tap"), true);
  window.ListView().SetCurrentRow(rowOf("c.tap"));
  EXPECT_EQ(window.Files().PathList(), (QStringList{games + "/a.tap", games + "/b.tap"}));
  window.Files().CopyOrMove(window.Files().PathList(), target, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 10000));
  EXPECT_EQ(asked, QStringList{"a.tap"});
  EXPECT_EQ(names(target), (QStringList{"a.tap", "b.tap"}));
  QFile older(target + "/a.tap");
  ASSERT_TRUE(older.open(QIODevice::ReadOnly));
  EXPECT_EQ(older.readAll(), "older");
  // Move of the focused row.
  list.SetProgramSelection(false);
  window.ListView().SetCurrentRow(rowOf("c.tap"));
  window.Files().CopyOrMove(window.Files().PathList(), target, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 10000));
  EXPECT_EQ(names(target), (QStringList{"a.tap", "b.tap", "c.tap"}));
  EXPECT_FALSE(names(games).contains("c.tap"));

  // Delete: the three marked rows go to the trash, whatever row is focused.
  for (const char* name : {"a.tap", "b.tap", "e.tap"}) list.SetMarked(rowOf(name), true);
  int deleted = -1;
  window.Files().DeleteRows(window.Files().PathList(), [&](int n) { deleted = n; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return deleted >= 0; }, 10000));
  EXPECT_EQ(deleted, 3);
  EXPECT_TRUE(names(games).isEmpty());
  EXPECT_EQ(QDir(home + "/data/Trash/files").entryList(QDir::Files, QDir::Name),
            (QStringList{"a.tap", "b.tap", "e.tap"}));

  // A new folder is made and focused; one that is there already does nothing.
  EXPECT_TRUE(window.Files().CreateNewFolder("tapes"));
  EXPECT_EQ(list.Caption(window.ListView().CurrentRow()), "tapes");
  EXPECT_FALSE(window.Files().CreateNewFolder("tapes"));

  // Files dropped on a folder row are copied into it; a link is refused.
  QStringList messages;
  SetMessageHook([&](TMessageKind, const QString& text) {
    messages.append(text);
    return TAnswer::No;
  });
  window.Files().FilesDropped({target + "/b.tap"}, rowOf("tapes"), Qt::CopyAction);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 10000));
  EXPECT_EQ(names(games + "/tapes"), QStringList{"b.tap"});
  window.Files().FilesDropped({target + "/b.tap"}, -1, Qt::LinkAction);
  EXPECT_EQ(messages, QStringList{"Creating link(s) not allowed!"});
  SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; });

  QStandardPaths::setTestModeEnabled(true);
  qputenv("HOME", oldHome);
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace kv
