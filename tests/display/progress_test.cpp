// A progress window over a modal dialog: while it runs every other window is disabled,
// and afterwards each has its own enabled state back, whatever the order in which the
// window system lists them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "display/DisplaySupport.h"
#include "tools/ScanList.h"
#include "tools/SearchZXFilesForm.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

using namespace kvtest;

TEST(ProgressOverDialog, TheScanDialogWorksOnAfterAddingAFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("games");
  QDir().mkpath(folder);
  MakeTapes(folder, {"alpha.tap", "bravo.tap", "charlie.tap", "delta.tap", "echo.tap"});
  auto window = OpenWindow(folder, dir.filePath("none.mdb"));

  // What a person does in the dialog: a click on Add files, the folder typed into the
  // folder dialog, then (once the files are listed) Escape to close the scan dialog.
  std::unique_ptr<TBackgroundInput> input;
  QTimer start;
  start.setInterval(100);
  QObject::connect(&start, &QTimer::timeout, [&] {
    TSearchZXFilesForm& form = window->Tools().SearchForm();
    if (input || !form.isVisible() || !form.isActiveWindow()) return;
    QToolButton* add = nullptr;
    for (QToolButton* button : form.findChildren<QToolButton*>())
      if (button->defaultAction() && button->defaultAction()->text() == "&Add files") add = button;
    if (!add) return;
    // The left part of the button: its right part opens its menu.
    const QPoint at = add->mapToGlobal(QPoint(add->width() / 4, add->height() / 2));
    std::vector<QStringList> steps{{"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())},
                                   {"click", "1"}};
    for (const QStringList& step : WhenShown("Select directory")) steps.push_back(step);
    steps.push_back({"key", "ctrl+a"});
    steps.push_back({"type", "--delay", "10", folder});
    steps.push_back({"key", "Return"});
    steps.push_back({"sleep", "3"});
    steps.push_back({"key", "Escape"});
    input = std::make_unique<TBackgroundInput>(steps);
  });
  start.start();

  // Should the dialog stay disabled, Escape does nothing and it would never close: a
  // watchdog closes it and says so.
  bool lockedUp = false;
  int listed = -1;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    TSearchZXFilesForm& form = window->Tools().SearchForm();
    if (!form.isVisible()) return;
    lockedUp = !form.isEnabled() || !window->isEnabled();
    form.setEnabled(true);
    window->setEnabled(true);
    form.reject();
  });
  watchdog.start(40000);
  // Tools, then "Scan for known games": the dialog runs until Escape closes it.
  QTimer::singleShot(0, [&] {
    QObject::connect(&window->Tools().SearchForm(), &QDialog::finished, [&] { listed = window->Tools().SearchForm().List().Count(); });
  });
  Key("alt+t");
  Key("k");
  ASSERT_TRUE(input && input->Join(60000));
  ASSERT_TRUE(WaitFor([&] { return !window->Tools().SearchForm().isVisible(); }, 45000));
  EXPECT_FALSE(lockedUp) << "the scan dialog stayed disabled after the progress window";
  EXPECT_EQ(listed, 5);
  EXPECT_TRUE(window->isEnabled());
  EXPECT_FALSE(window->Tools().SearchForm().testAttribute(Qt::WA_ForceDisabled));
  EXPECT_FALSE(ProgressbarForm().isVisible());
}

}  // namespace
}  // namespace kv
