// The keyboard's ways to the commands on a real display: the menu bar's mnemonics with
// Alt, the shortcuts of the history and the folders, and F1 for the help window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include "display/DisplaySupport.h"
#include "gui/GuiSupport.h"

namespace kv {
namespace {

using namespace kvtest;

class Shortcuts : public WindowOnTapes {
 protected:
  void SetUp() override { OpenOnTapes("games/tapes", {"alpha.tap", "bravo.tap"}); }
};

TEST_F(Shortcuts, MnemonicsAndShortcutsReachTheirCommands) {
  RecordedMessages messages;
  // Alt+V opens the View menu; T there is "&Thumbnails".
  Key("alt+v");
  ASSERT_TRUE(WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
  Key("t");
  ASSERT_TRUE(WaitFor([&] { return window->ListView().ViewStyle() == TViewStyle::Thumbnails; }));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // Alt+P goes up a folder with the folder left focused; Alt+B comes back, Alt+N forward.
  window->ListView().ActiveView()->setFocus();
  Key("alt+p");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().CurrentPlace.Path() == dir.filePath("games"); }));
  EXPECT_EQ(window->FileList().Caption(window->FileList().FocusedRow()), "tapes");
  Key("alt+b");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().CurrentPlace.Path() == folder; }));
  Key("alt+n");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().CurrentPlace.Path() == dir.filePath("games"); }));
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(" / ").toStdString();
}

TEST_F(Shortcuts, F1ShowsTheHelpWindowOverTheMainWindow) {
  const QString help = dir.filePath("kestrelview.html");
  QFile page(help);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><head><title>Help</title></head><body><h1>Kestrelview help</h1></body></html>");
  page.close();
  window->SetHelpFile(help);
  Key("F1");
  ASSERT_TRUE(WaitFor([&] { return window->HelpWindow() && window->HelpWindow()->isVisible(); }));
  // It is a window of its own that the user can work in, and the main window stays usable.
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == window->HelpWindow(); }));
  window->HelpWindow()->close();
  Activate(window.get());
  Key("F5");
  EXPECT_TRUE(WaitFor([&] { return window->FileList().RowCount() == 2; }));
}

}  // namespace
}  // namespace kv
