// Marking rows with Ctrl and Shift around the things that take the keyboard away from
// the list for a moment (the name editor, a folder dialog): what Delete, Copy and Move
// act on is exactly what was clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include "display/DisplaySupport.h"
#include "gui/GuiSupport.h"
#include "platform/FileOperations.h"

namespace kv {
namespace {

using namespace kvtest;

class Selection : public WindowOnTapes {
 protected:
  void SetUp() override {
    OpenOnTapes("games", {"alpha.tap", "bravo.tap", "charlie.tap", "delta.tap", "echo.tap"});
    ASSERT_EQ(window->FileList().RowCount(), 5);
  }
};

TEST_F(Selection, DeleteAfterARenameTrashesExactlyTheClickedFiles) {
  RecordedMessages messages;
  // A name edited in place, its text selected with Ctrl+A: the list re-sorts.
  ClickRow(*window, "bravo.tap");
  Key("F2");
  ASSERT_TRUE(WaitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
  Key("ctrl+a");
  Type("zulu.tap");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(folder + "/zulu.tap") && window->FileList().Find("zulu", 0, false) >= 0; }));
  Settle(200);
  // The Enter that ended the editing is the editor's: it opened nothing.
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(" / ").toStdString();

  ClickRow(*window, "alpha.tap");
  ClickRow(*window, "delta.tap", {"ctrl"});
  EXPECT_EQ(MarkedNames(*window), (QStringList{"alpha.tap", "delta.tap"}));
  Settle(100);
  EXPECT_EQ(window->InfoLabel().text(), "2 selected file(s)");

  Key("Delete");
  ASSERT_TRUE(WaitFor([&] { return FilesIn(folder).size() == 3; }));
  EXPECT_EQ(FilesIn(folder), (QStringList{"charlie.tap", "echo.tap", "zulu.tap"}));
  EXPECT_EQ(QDir(UserTrashFolder() + "/files").entryList(QDir::Files, QDir::Name),
            (QStringList{"alpha.tap", "delta.tap"}));
}

TEST_F(Selection, TheRowFocusedBeforeAFolderDialogIsNoAnchorAfterIt) {
  for (const char* keys : {"ctrl+c", "ctrl+x"}) {
    SCOPED_TRACE(keys);
    ClickRow(*window, "echo.tap");
    // The folder dialog of Copy to or Move to, closed without choosing.
    TBackgroundInput input([] {
      std::vector<QStringList> steps = WhenShown("Select folder");
      steps.push_back({"key", "Escape"});
      return steps;
    }());
    Key(keys);
    ASSERT_TRUE(input.Join());
    Settle(200);
    ClickRow(*window, "bravo.tap");
    ClickRow(*window, "charlie.tap", {"ctrl"});
    EXPECT_EQ(MarkedNames(*window), (QStringList{"bravo.tap", "charlie.tap"}));
    // A plain click ends the selection.
    ClickRow(*window, "alpha.tap");
    EXPECT_TRUE(MarkedNames(*window).isEmpty());
  }
  EXPECT_EQ(FilesIn(folder).size(), 5);
}

TEST_F(Selection, ShiftMarksTheRangeFromTheRowFocusedWhenItWentDown) {
  ClickRow(*window, "bravo.tap");
  ClickRow(*window, "delta.tap", {"shift"});
  EXPECT_EQ(MarkedNames(*window), (QStringList{"bravo.tap", "charlie.tap", "delta.tap"}));
  // Shift with the cursor keys: the range from the row focused when Shift went down.
  ClickRow(*window, "alpha.tap");
  KeyDown("shift");
  Key("Down Down");
  KeyUp("shift");
  EXPECT_EQ(MarkedNames(*window), (QStringList{"alpha.tap", "bravo.tap", "charlie.tap"}));
}

}  // namespace
}  // namespace kv
