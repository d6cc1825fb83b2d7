// The one way the window waits for work: the call returns at once, the actions that
// started a job are off until it ends, its result comes back on the window thread, the
// progress window shows for a slow job and its Stop reaches the work.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include "ui/JobRunner.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

TEST(JobRunner, TheCallReturnsAtOnceAndTheResultComesBackOnTheWindowThread) {
  QAction start(nullptr), other(nullptr), off(nullptr);
  off.setEnabled(false);
  auto release = std::make_shared<std::atomic<bool>>(false);
  QThread* workedOn = nullptr;
  QThread* doneOn = nullptr;
  int result = 0;
  TJobLook look;
  look.disable = {&start, &off};
  look.progress = false;
  Jobs().Run<int>(
      &start,
      [release, &workedOn](TJobControl&) {
        workedOn = QThread::currentThread();
        while (!release->load()) QThread::msleep(2);
        return 42;
      },
      [&](int value) {
        doneOn = QThread::currentThread();
        result = value;
      },
      look);
  // Nothing waited: the work is still held, the actions that started it are off.
  EXPECT_TRUE(Jobs().Busy());
  EXPECT_FALSE(start.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  EXPECT_EQ(result, 0);
  release->store(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 5000));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(doneOn, QThread::currentThread());
  EXPECT_NE(workedOn, QThread::currentThread());
  // Each action gets back the state it had: on, and off for the one that was off.
  EXPECT_TRUE(start.isEnabled());
  EXPECT_FALSE(off.isEnabled());
}

TEST(JobRunner, TwoJobsHoldAnActionUntilTheLastEnds) {
  QAction shared(nullptr);
  auto first = std::make_shared<std::atomic<bool>>(false), second = std::make_shared<std::atomic<bool>>(false);
  TJobLook look;
  look.disable = {&shared};
  look.progress = false;
  const auto held = [](std::shared_ptr<std::atomic<bool>> release) {
    return [release](TJobControl&) {
      while (!release->load()) QThread::msleep(2);
    };
  };
  bool firstDone = false;
  Jobs().Run(nullptr, held(first), [&] { firstDone = true; }, look);
  Jobs().Run(nullptr, held(second), {}, look);
  first->store(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 5000));
  EXPECT_FALSE(shared.isEnabled());  // the second job still runs
  second->store(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 5000));
  EXPECT_TRUE(shared.isEnabled());
}

TEST(JobRunner, AContinuationWhoseOwnerIsGoneIsNotRun) {
  auto owner = std::make_unique<QObject>();
  bool ran = false;
  auto release = std::make_shared<std::atomic<bool>>(false);
  Jobs().Run(owner.get(), [release](TJobControl&) {
    while (!release->load()) QThread::msleep(2);
  }, [&] { ran = true; }, TJobLook{});
  owner.reset();
  release->store(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 5000));
  EXPECT_FALSE(ran);
}

TEST(JobRunner, ASlowJobShowsItsProgressAndItsStopReachesTheWork) {
  TJobLook look;
  look.caption = QStringLiteral("Counting...");
  look.stoppable = true;
  look.progressAfterMs = 50;
  bool stopped = false;
  Jobs().Run<bool>(
      nullptr,
      [](TJobControl& control) {
        control.SetStep(QStringLiteral("Counting sheep..."), 1000);
        for (int i = 0; i < 1000 && !control.StopRequested(); ++i) {
          control.SetPosition(i);
          QThread::msleep(10);
        }
        return control.StopRequested();
      },
      [&](bool value) { stopped = value; }, look);
  TProgressbarForm& progress = ProgressbarForm();
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress.State().Shown() && progress.State().Position() > 0; }, 5000));
  EXPECT_EQ(progress.State().Caption(), "Counting sheep...");
  progress.StopButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Jobs().Busy(); }, 5000));
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(progress.State().Shown());
}

TEST(JobRunner, AQuickJobShowsNoProgress) {
  TJobLook look;
  look.caption = QStringLiteral("Quick");
  look.progressAfterMs = 2000;
  bool shown = false;
  Jobs().Run(nullptr, [](TJobControl&) { QThread::msleep(20); }, [&] { shown = ProgressbarForm().State().Shown(); },
             look);
  bool everShown = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    everShown = everShown || ProgressbarForm().State().Shown();
    return !Jobs().Busy();
  }, 5000));
  EXPECT_FALSE(everShown);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace kv
