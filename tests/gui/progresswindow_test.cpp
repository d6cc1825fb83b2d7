// The progress window: its bookkeeping without a window, then the window itself on
// the offscreen platform (titles, disabled windows, stop requests, pending events).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// ---------------------------------------------------------------------------------
// TProgressState

struct PercentCase {
  int maximum;
  int position;
  int64_t percent;
};

TEST(ProgressState, PercentIsTruncatedIntegerDivisionByTheBase) {
  const PercentCase cases[] = {
      {0, 1, 100},                       // maximum 0: base 1
      {0, 0, 0},
      {3, 1, 33},                        // truncated, not rounded
      {3, 2, 66},
      {200, 199, 99},
      {200, 200, 100},
      {7, 14, 200},                      // beyond the maximum: no clamping of the text
      {100000000, 50000000, 50},         // position * 100 exceeds 32 bits
      {2147483647, 2147483647, 100},
  };
  for (const auto& c : cases) {
    TProgressState state;
    state.Start(c.maximum, "Working", false, "App", "Main");
    state.SetPosition(c.position);
    EXPECT_EQ(state.Percent(), c.percent) << c.maximum << " / " << c.position;
  }
}

TEST(ProgressState, TitleShowsSavedTitleAndPercent) {
  TProgressState state;
  state.Start(0, "Importing", true, "Kestrelview", "Kestrelview - games");
  state.SetPosition(1);
  EXPECT_EQ(state.ProgressTitle(), QString("Kestrelview (100 %)"));
  // A new maximum is the new base.
  state.SetMaximum(8);
  state.SetPosition(2);
  EXPECT_EQ(state.ProgressTitle(), QString("Kestrelview (25 %)"));
  EXPECT_EQ(state.SavedMainCaption(), QString("Kestrelview - games"));
}

TEST(ProgressState, RestartWhileShownKeepsTheFirstSavedTexts) {
  TProgressState state;
  state.Start(10, "One", false, "App", "Main");
  state.RequestStop();
  // The texts on screen now carry a percentage; the second start must not save them.
  state.Start(20, "Two", true, "App (50 %)", "App (50 %)");
  EXPECT_EQ(state.SavedTitle(), QString("App"));
  EXPECT_EQ(state.SavedMainCaption(), QString("Main"));
  EXPECT_EQ(state.Caption(), QString("Two"));
  EXPECT_EQ(state.Maximum(), 20);
  EXPECT_EQ(state.Position(), 0);
  EXPECT_TRUE(state.Stoppable());
  EXPECT_FALSE(state.StopRequested());
  EXPECT_TRUE(state.Finish());
  EXPECT_FALSE(state.Finish());
  // After a finish the next start saves the texts anew.
  state.Start(1, "Three", false, "Other", "Other main");
  EXPECT_EQ(state.SavedTitle(), QString("Other"));
}

TEST(ProgressState, AbortAnswers) {
  struct Case {
    TAbortAnswer answer;
    bool stops;
    bool stillRequested;
  };
  const Case cases[] = {
      {TAbortAnswer::Yes, true, true},
      {TAbortAnswer::No, false, false},
      {TAbortAnswer::Cancel, false, true},
  };
  for (const auto& c : cases) {
    TProgressState state;
    state.Start(5, "x", true, "t", "m");
    state.RequestStop();
    EXPECT_EQ(state.ApplyAbortAnswer(c.answer), c.stops) << static_cast<int>(c.answer);
    EXPECT_EQ(state.StopRequested(), c.stillRequested) << static_cast<int>(c.answer);
  }
}

// ---------------------------------------------------------------------------------
// TProgressbarForm

class ProgressWindow : public testing::Test {
 protected:
  void SetUp() override {
    main_ = std::make_unique<QWidget>();
    main_->setWindowTitle("Kestrelview - C:/games");
    main_->show();
    other_ = std::make_unique<QWidget>();
    other_->setWindowTitle("Options");
    other_->show();
    form_ = std::make_unique<TProgressbarForm>();
    form_->SetMainWindow(main_.get());
    form_->SetTitleAccess([this] { return title_; }, [this](const QString& t) { title_ = t; });
  }
  void TearDown() override {
    form_.reset();
    other_.reset();
    main_.reset();
  }

  QString title_ = "Kestrelview";
  std::unique_ptr<QWidget> main_;
  std::unique_ptr<QWidget> other_;
  std::unique_ptr<TProgressbarForm> form_;
};

TEST_F(ProgressWindow, IsAnAlwaysOnTopToolWindowWithTheStopHint) {
  EXPECT_TRUE(form_->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form_->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(form_->StopButton()->toolTip(), QString("click here to break the current procedure..."));
}

TEST_F(ProgressWindow, ShowSetsRangeCaptionAndCentres) {
  form_->ShowProgress(250, "Scanning files", true);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->isModal());
  EXPECT_EQ(form_->windowTitle(), QString("Scanning files"));
  EXPECT_EQ(form_->ProgressBar()->minimum(), 0);
  EXPECT_EQ(form_->ProgressBar()->maximum(), 250);
  EXPECT_EQ(form_->ProgressBar()->value(), 0);
  EXPECT_TRUE(form_->StopButton()->isEnabled());
  const QRect area = main_->screen()->availableGeometry();
  const QPoint centre = form_->frameGeometry().center();
  EXPECT_LE(std::abs(centre.x() - area.center().x()), 1);
  EXPECT_LE(std::abs(centre.y() - area.center().y()), 1);
  form_->HideProgress();
}

TEST_F(ProgressWindow, PercentInTitleAndCaptionThenExactRestore) {
  const QString mainCaption = main_->windowTitle();
  form_->ShowProgress(0, "Deleting", false);
  form_->SetProgress(1);
  EXPECT_EQ(title_, QString("Kestrelview (100 %)"));
  EXPECT_EQ(main_->windowTitle(), QString("Kestrelview (100 %)"));
  EXPECT_EQ(form_->ProgressBar()->value(), 0);  // the bar stays inside its range
  form_->SetMaximum(400);
  form_->SetProgress(133);
  EXPECT_EQ(title_, QString("Kestrelview (33 %)"));
  EXPECT_EQ(form_->ProgressBar()->value(), 133);
  form_->HideProgress();
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(title_, QString("Kestrelview"));
  EXPECT_EQ(main_->windowTitle(), mainCaption);
  // Positions after the hide touch no title.
  form_->SetProgress(200);
  EXPECT_EQ(title_, QString("Kestrelview"));
  EXPECT_EQ(main_->windowTitle(), mainCaption);
}

TEST_F(ProgressWindow, DefaultTitleIsTheProgramsOwnNotQtsDisplayName) {
  const QString display = QGuiApplication::applicationDisplayName();
  const QString before = ApplicationTitleText();
  TProgressbarForm form;
  form.ShowProgress(4, "Export", false);
  form.SetProgress(3);
  EXPECT_EQ(ApplicationTitleText(), before + " (75 %)");
  // Qt's display name would be appended to every window's title: it is left alone.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), display);
  form.HideProgress();
  EXPECT_EQ(ApplicationTitleText(), before);
}

TEST_F(ProgressWindow, NotStoppableLeavesWindowsEnabledAndProcessesNoEvents) {
  form_->ShowProgress(10, "Calculating", false);
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_TRUE(other_->isEnabled());
  EXPECT_FALSE(form_->StopButton()->isEnabled());
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  form_->SetProgress(5);
  EXPECT_FALSE(ran);
  form_->HideProgress();
  QCoreApplication::processEvents();  // the posted call must not outlive ran
  EXPECT_TRUE(ran);
}

TEST_F(ProgressWindow, StoppableDisablesOtherWindowsAndTurnsNoEventsItself) {
  auto disabled = std::make_unique<QWidget>();
  disabled->show();
  disabled->setEnabled(false);
  form_->ShowProgress(10, "Importing", true);
  EXPECT_FALSE(main_->isEnabled());
  EXPECT_FALSE(other_->isEnabled());
  EXPECT_TRUE(form_->isEnabled());
  EXPECT_TRUE(form_->StopButton()->isEnabled());
  // Progress is set from the window's own turns (the job runner's): setting it runs
  // nothing that is waiting.
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  form_->SetProgress(1);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 1000));
  form_->HideProgress();
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_TRUE(other_->isEnabled());
  // Restored to what it was, not simply enabled.
  EXPECT_FALSE(disabled->isEnabled());
}

TEST_F(ProgressWindow, DialogsOfDisabledWindowsGetTheirOwnStateBackWhateverTheOrder) {
  // Windows with a dialog each: the window system lists them in an order that changes
  // from run to run, a window before its dialog or after it. Every dialog must come
  // back as it was, the one the user disabled too.
  std::vector<std::unique_ptr<QWidget>> windows;
  std::vector<QWidget*> dialogs;
  for (int i = 0; i < 12; ++i) {
    windows.push_back(std::make_unique<QWidget>());
    windows.back()->show();
    auto* dialog = new QWidget(windows.back().get(), Qt::Dialog);
    dialog->show();
    dialogs.push_back(dialog);
  }
  dialogs[3]->setEnabled(false);
  form_->ShowProgress(10, "Scanning files...", true);
  for (QWidget* dialog : dialogs) EXPECT_FALSE(dialog->isEnabled());
  form_->HideProgress();
  for (size_t i = 0; i < dialogs.size(); ++i) {
    EXPECT_TRUE(windows[i]->isEnabled()) << i;
    EXPECT_EQ(dialogs[i]->isEnabled(), i != 3) << i;
  }
}

TEST_F(ProgressWindow, AClickWhileWorkRunsIsSeen) {
  form_->ShowProgress(10, "Downloading", true);
  // The click arrives as a pending event, as a user's click would, and is seen once
  // the window's events turn (work runs on workers meanwhile).
  QTimer::singleShot(0, form_->StopButton(), &QToolButton::click);
  EXPECT_FALSE(form_->StopPressed());
  form_->SetProgress(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form_->StopPressed(); }, 1000));
  form_->HideProgress();
}

TEST_F(ProgressWindow, CloseBoxSetsTheStopFlagLikeTheButton) {
  form_->ShowProgress(10, "Renaming", true);
  EXPECT_FALSE(form_->StopPressed());
  form_->close();
  EXPECT_TRUE(form_->StopPressed());
  // The window stays until the operation ends.
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(main_->isEnabled());
  form_->HideProgress();
  EXPECT_TRUE(main_->isEnabled());

  form_->ShowProgress(10, "Renaming", true);
  EXPECT_FALSE(form_->StopPressed());  // a new run starts without a request
  form_->StopButton()->click();
  EXPECT_TRUE(form_->StopPressed());
  form_->HideProgress();
}

TEST_F(ProgressWindow, ShowingAgainRestartsWithoutLosingTheSavedState) {
  const QString mainCaption = main_->windowTitle();
  other_->setEnabled(false);
  form_->ShowProgress(10, "First", true);
  form_->SetProgress(5);
  form_->ShowProgress(3, "Second", true);
  EXPECT_EQ(form_->windowTitle(), QString("Second"));
  EXPECT_EQ(form_->ProgressBar()->maximum(), 3);
  EXPECT_EQ(form_->ProgressBar()->value(), 0);
  form_->SetProgress(1);
  EXPECT_EQ(title_, QString("Kestrelview (33 %)"));
  form_->HideProgress();
  EXPECT_EQ(title_, QString("Kestrelview"));
  EXPECT_EQ(main_->windowTitle(), mainCaption);
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_FALSE(other_->isEnabled());
}

TEST_F(ProgressWindow, StoppableThenNotStoppableGivesTheWindowsBack) {
  form_->ShowProgress(10, "First", true);
  form_->ShowProgress(10, "Second", false);
  EXPECT_TRUE(main_->isEnabled());
  EXPECT_TRUE(other_->isEnabled());
  form_->HideProgress();
  EXPECT_TRUE(main_->isEnabled());
}

TEST_F(ProgressWindow, HideWithoutShowChangesNothing) {
  main_->setWindowTitle("Changed meanwhile");
  title_ = "Changed title";
  form_->HideProgress();
  EXPECT_EQ(main_->windowTitle(), QString("Changed meanwhile"));
  EXPECT_EQ(title_, QString("Changed title"));
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(ProgressWindow, CaptionCanChangeWhileShown) {
  form_->ShowProgress(10, "Reading", false);
  form_->SetCaption("Writing");
  EXPECT_EQ(form_->windowTitle(), QString("Writing"));
  EXPECT_EQ(form_->State().Caption(), QString("Writing"));
  form_->HideProgress();
}

TEST_F(ProgressWindow, ConfirmStopAsksOnlyAfterARequest) {
  int asked = 0;
  auto answer = TAbortAnswer::No;
  auto ask = [&] {
    ++asked;
    return answer;
  };
  form_->ShowProgress(10, "Importing", true);
  EXPECT_FALSE(form_->ConfirmStop(ask));
  EXPECT_EQ(asked, 0);

  form_->StopButton()->click();
  EXPECT_FALSE(form_->ConfirmStop(ask));  // No: carry on, the request is gone
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(form_->StopPressed());

  form_->StopButton()->click();
  answer = TAbortAnswer::Cancel;
  EXPECT_FALSE(form_->ConfirmStop(ask));
  EXPECT_TRUE(form_->StopPressed());  // asked again at the next check
  answer = TAbortAnswer::Yes;
  EXPECT_TRUE(form_->ConfirmStop(ask));
  EXPECT_EQ(asked, 3);
  form_->HideProgress();
}

TEST_F(ProgressWindow, HideBringsTheRememberedWindowBack) {
  main_->activateWindow();
  QApplication::setActiveWindow(main_.get());
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), main_.get());
  form_->ShowProgress(10, "x", false);
  EXPECT_EQ(form_->RememberedWindow(), main_.get());
  QApplication::setActiveWindow(other_.get());
  form_->HideProgress();
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), main_.get());
}

TEST(ProgressbarFormInstance, OneForTheProgram) {
  TProgressbarForm& a = ProgressbarForm();
  TProgressbarForm& b = ProgressbarForm();
  EXPECT_EQ(&a, &b);
  EXPECT_FALSE(a.isVisible());
}

}  // namespace
}  // namespace kv
