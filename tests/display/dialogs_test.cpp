// The dialogs as a person meets them on a real display: where they open, what they keep
// together when they are made larger or smaller, what a question about a taken name
// says and where it shows while files are copied, and the applications' table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

#include "app/OptionsForm.h"
#include "display/DisplaySupport.h"
#include "knowledge/SearchDatabaseForm.h"
#include "tools/ExecutionOptionsForm.h"
#include "tools/RenamingRuleForm.h"
#include "tools/SearchZXFilesForm.h"
#include "ui/DatabaseGrid.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

using namespace kvtest;

// Runs steps, one per turn of a timer, while a modal dialog runs its own loop: each
// step returns true when it is done (false: try again at the next turn). Steps that do
// not come to an end within the time allowed close every modal dialog left open, so
// that the test fails instead of waiting for ever.
class TDialogSteps {
 public:
  explicit TDialogSteps(std::vector<std::function<bool()>> steps, int timeoutMs = 40000) : steps_(std::move(steps)) {
    timer_.setInterval(150);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (running_ || next_ >= steps_.size()) return;
      running_ = true;
      if (steps_[next_]()) ++next_;
      running_ = false;
      if (next_ >= steps_.size()) timer_.stop();
    });
    timer_.start();
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      if (Done()) return;
      timedOut_ = true;
      timer_.stop();
      while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;
      }
    });
    watchdog_.start(timeoutMs);
  }
  bool Done() const { return next_ >= steps_.size(); }
  bool TimedOut() const { return timedOut_; }

 private:
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  bool running_ = false;
  bool timedOut_ = false;
  QTimer timer_, watchdog_;
};

void ClickAt(QWidget* widget, const QPoint& at) {
  const QPoint global = widget->mapToGlobal(at);
  Xdo({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
  Xdo({"click", "1"});
}

class Dialogs : public WindowOnTapes {
 protected:
  void SetUp() override { OpenOnTapes("games", {"alpha.tap", "bravo.tap"}); }
};

TEST_F(Dialogs, AQuestionAndItsButtonsStayTogetherAndOptionsKeepTheirPagesRoom) {
  TDeleteFoundFileForm question(window.get());
  question.show();
  Activate(&question);
  QLabel* label = question.findChild<QLabel*>();
  auto* buttons = question.findChild<QDialogButtonBox*>();
  ASSERT_NE(label, nullptr);
  ASSERT_NE(buttons, nullptr);
  const int gap = buttons->geometry().top() - label->geometry().bottom();
  question.resize(question.width() + 400, question.height() + 300);
  Settle(300);
  EXPECT_LE(buttons->geometry().top() - label->geometry().bottom(), gap);

  Toptionsform options(window.get());
  options.show();
  Activate(&options);
  options.resize(420, 260);
  Settle(300);
  auto* tree = options.findChild<QTreeWidget*>("OptionsTree");
  auto* pages = options.findChild<QWidget*>("OptionsPages");
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(pages, nullptr);
  EXPECT_FALSE(tree->geometry().intersects(pages->geometry()));
  EXPECT_GE(options.width(), options.minimumSizeHint().width());
  EXPECT_GE(pages->width(), pages->minimumSizeHint().width());
}

TEST_F(Dialogs, TheRuleEditorOpensOverTheWindowAndItsColumnsStayPut) {
  TRenamingRuleForm* form = nullptr;
  std::vector<int> before, after;
  QPoint centre;
  TDialogSteps steps({
      [&] {
        form = qobject_cast<TRenamingRuleForm*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) return false;
        centre = form->frameGeometry().center();
        QHeaderView* header = form->findChild<TDatabaseGrid*>()->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) before.push_back(header->sectionViewportPosition(c));
        // A long example name makes the preview long.
        auto* source = form->findChildren<QLineEdit*>().value(0);
        Click(source);
        Key("End");
        Type(" with a much longer name than before to make the preview line grow");
        return true;
      },
      [&] {
        Settle(300);
        QHeaderView* header = form->findChild<TDatabaseGrid*>()->horizontalHeader();
        for (int c = 0; c < header->count(); ++c) after.push_back(header->sectionViewportPosition(c));
        form->reject();
        return true;
      },
  });
  Key("alt+t");
  Key("f");
  ASSERT_TRUE(WaitFor([&] { return steps.Done() || steps.TimedOut(); }, 60000));
  ASSERT_FALSE(steps.TimedOut());
  const QPoint middle = window->frameGeometry().center();
  EXPECT_LE((centre - middle).manhattanLength(), 80) << centre.x() << "," << centre.y() << " window "
                                                     << middle.x() << "," << middle.y();
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
}

TEST_F(Dialogs, ATakenNameIsAskedAboveTheProgressWithBothFilesFacts) {
  const QString target = QDir(dir.filePath("target")).absolutePath();
  QDir().mkpath(target);
  QFile existing(target + "/alpha.tap");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("older and shorter");
  existing.close();
  QString question, details, caption;
  bool aboveProgress = false;
  TDialogSteps steps({
      [&] {
        // The folder dialog of Copy to: the target folder typed.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->windowTitle().startsWith("Select folder")) return false;
        // The keys go where the keyboard is: the dialog first gets it.
        if (!modal->isActiveWindow()) {
          Xdo({WindowManagerRunning() ? "windowactivate" : "windowfocus", QString::number(modal->winId())});
          return false;
        }
        Key("ctrl+a");
        Type(target);
        Key("Return");
        return true;
      },
      [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        if (!box->isActiveWindow()) {
          Xdo({WindowManagerRunning() ? "windowactivate" : "windowfocus", QString::number(box->winId())});
          return false;
        }
        question = box->text();
        details = box->informativeText();
        caption = ProgressbarForm().CaptionLabel()->text();
        aboveProgress = box->windowHandle()->transientParent() == ProgressbarForm().windowHandle();
        // Skip, the default.
        Key("Return");
        return true;
      },
  });
  ClickRow(*window, "alpha.tap");
  Key("ctrl+c");
  ASSERT_TRUE(WaitFor([&] { return steps.Done() || steps.TimedOut(); }, 60000));
  ASSERT_FALSE(steps.TimedOut());
  ASSERT_TRUE(WaitFor([] { return !ProgressbarForm().isVisible(); }));
  EXPECT_EQ(question, "alpha.tap already exists in the destination folder.");
  EXPECT_TRUE(details.contains("17 bytes")) << details.toStdString();
  EXPECT_TRUE(details.contains(QString("%1 bytes").arg(QFileInfo(folder + "/alpha.tap").size()))) << details.toStdString();
  EXPECT_EQ(caption, "Copying files...");
  EXPECT_TRUE(aboveProgress);
  // Skipped: the file there is as it was.
  EXPECT_EQ(QFileInfo(target + "/alpha.tap").size(), 17);
}

TEST_F(Dialogs, TheApplicationsTableSaysWhatTheRowTheUserClicksRuns) {
  window->ExecutionOptions() = TExecutionOptions::Defaults([](const QString& name) {
    return name == "fuse" ? QStringLiteral("/usr/bin/fuse") : QString();
  });
  window->ExecutionOptions().AssociatedApplication = [](const QString&) { return QString(); };
  QStringList previews;
  QList<int> rows;
  TExecutionOptionsForm* table = nullptr;
  TDatabaseGrid* grid = nullptr;
  // The left part of a cell: a cell of the program columns has its "..." button at the right.
  const auto clickCell = [&](int row, int column) {
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    ClickAt(grid->viewport(), QPoint(cell.left() + 8, cell.center().y()));
  };
  TDialogSteps steps({
      [&] {
        auto* options = qobject_cast<Toptionsform*>(QApplication::activeModalWidget());
        if (!options) return false;
        options->ShowPage(op_Applications);
        table = options->findChild<TExecutionOptionsForm*>();
        grid = table->findChild<TDatabaseGrid*>();
        return true;
      },
      [&] {
        // Once the page shows its table.
        if (!grid->isVisible() || !grid->visualRect(grid->model()->index(3, 2)).isValid()) return false;
        previews << table->PreviewText();
        clickCell(3, 2);
        return true;
      },
      [&] {
        rows << grid->currentIndex().row();
        previews << table->PreviewText();
        clickCell(1, 3);
        return true;
      },
      [&] {
        rows << grid->currentIndex().row();
        previews << table->PreviewText();
        QApplication::activeModalWidget()->close();
        return true;
      },
  });
  Key("alt+o");
  ASSERT_TRUE(WaitFor([&] { return steps.Done() || steps.TimedOut(); }, 60000));
  ASSERT_FALSE(steps.TimedOut());
  EXPECT_EQ(rows, (QList<int>{3, 1}));
  ASSERT_EQ(previews.size(), 3);
  // The standard row: the desktop has no program, and the line says so.
  EXPECT_TRUE(previews[0].startsWith("Runs nothing")) << previews[0].toStdString();
  EXPECT_TRUE(previews[1].startsWith("Runs: /usr/bin/fuse ")) << previews[1].toStdString();
  EXPECT_TRUE(previews[2].startsWith("Runs: /usr/bin/fuse ")) << previews[2].toStdString();
  EXPECT_NE(previews[1], previews[2]);
}

}  // namespace
}  // namespace kv
