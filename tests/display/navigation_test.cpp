// Going places with the keys and buttons a file manager has: Alt with the arrows, the
// mouse's back and forward buttons, the menus' letters next to the window's own Alt
// keys, and a folder typed into the address that is not there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include "display/DisplaySupport.h"
#include "gui/GuiSupport.h"

namespace kv {
namespace {

using namespace kvtest;

class Navigation : public WindowOnTapes {
 protected:
  void SetUp() override {
    QDir().mkpath(dir.filePath("games/sub"));
    MakeTapes(dir.filePath("games/sub"), {"inner.tap"});
    OpenOnTapes("games", {"alpha.tap"});
  }
  QString Place() const { return window->FileList().CurrentPlace.Path(); }
};

TEST_F(Navigation, BackAndForwardWithAltArrowsAndTheMouseButtons) {
  ClickRow(*window, "sub");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder + "/sub"; }));
  Key("alt+Left");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder; }));
  Key("alt+Right");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder + "/sub"; }));
  QWidget* viewport = window->ListView().ActiveView()->viewport();
  ClickButton(viewport, viewport->rect().center(), 8);
  ASSERT_TRUE(WaitFor([&] { return Place() == folder; }));
  ClickButton(viewport, viewport->rect().center(), 9);
  ASSERT_TRUE(WaitFor([&] { return Place() == folder + "/sub"; }));
  // Alt+B and Alt+N stay.
  Key("alt+b");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder; }));
  Key("alt+n");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder + "/sub"; }));
}

TEST_F(Navigation, TheWindowsAltKeysAndTheMenusLettersEachDoOneThing) {
  // Alt with a menu's letter opens that menu.
  for (const auto& [keys, title] : {std::pair{"alt+i", "F&ile"}, {"alt+a", "D&atabase"}, {"alt+v", "&View"}}) {
    Key(keys);
    ASSERT_TRUE(WaitFor([&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }))
        << keys;
    EXPECT_EQ(qobject_cast<QMenu*>(QApplication::activePopupWidget())->title(), QString(title));
    Key("Escape");
    Key("Escape");
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  }
  // Alt+D goes to the desktop folder, Alt+F hands the files to the favourites manager
  // (which is not there: it says so).
  RecordedMessages messages;
  messages.answer = TAnswer::No;
  Key("alt+d");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().CurrentPlace == TShellPlace::Desktop(); }));
  Key("alt+m");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().CurrentPlace.IsDrives(); }));
  ASSERT_TRUE(window->Navigation().BrowseTo(TShellPlace::Folder(folder), "alpha.tap"));
  Settle(100);
  window->ListView().ActiveView()->setFocus();
  Key("alt+f");
  ASSERT_TRUE(WaitFor([&] { return !messages.messages.isEmpty(); }));
  EXPECT_TRUE(messages.messages.first().contains("Keepsakery")) << messages.messages.first().toStdString();
}

TEST_F(Navigation, AFolderTypedThatIsNotThereIsSaidAndThePlaceComesBack) {
  RecordedMessages messages;
  QLineEdit& address = window->AddressField();
  Click(&address);
  Key("ctrl+a");
  Type(folder + "/no such folder");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return !messages.messages.isEmpty(); }));
  EXPECT_EQ(messages.messages, QStringList{"The folder \"" + folder + "/no such folder\" does not exist."});
  EXPECT_EQ(address.text(), folder);
  EXPECT_EQ(Place(), folder);
  EXPECT_EQ(window->FileList().RowCount(), 2);
  // A folder that is there is entered.
  Key("ctrl+a");
  Type(folder + "/sub");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return Place() == folder + "/sub"; }));
  EXPECT_EQ(messages.messages.size(), 1);
}

}  // namespace
}  // namespace kv
