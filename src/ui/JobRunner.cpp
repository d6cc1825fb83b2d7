/*
 * Runs each job's work on the runner's own thread pool and its continuation on the thread of the
 * application object, with one shared TJob record linking the two. Start records the job, disables
 * its objects through the counted held_ list, starts a 40 ms timer whose Tick copies the job's
 * TJobControl into the progress window, and then queues the work. When the work ends, a queued
 * call runs Finish, which stops the timer, hides the progress, enables the objects again and calls
 * done if the context object still exists. progressOwner lets only one job at a time drive the one
 * progress window.
 */
#include "ui/JobRunner.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "ui/ProgressWindow.h"

namespace kv {

void TJobControl::SetStep(const QString& caption, int maximum) {
  {
    // The caption is a QString, so it is guarded by the mutex. The numbers are atomics and need no
    // lock.
    const std::lock_guard<std::mutex> lock(mutex_);
    caption_ = caption;
  }
  maximum_ = maximum;
  position_ = 0;
  // step_ is raised last. Tick reads Step before Caption and Maximum, so a Tick that sees the new
  // step also reads this step's caption and maximum.
  ++step_;
}

void TJobControl::SetCaption(const QString& caption) {
  const std::lock_guard<std::mutex> lock(mutex_);
  caption_ = caption;
}

QString TJobControl::Caption() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return caption_;
}

// The threads the jobs' work runs on: a pool of the runner's own, so that waiting for
// it waits for nothing else.
struct TJobWorkers {
  QThreadPool pool;
};

// Three places share a job: the worker lambda, the queued Finish call and the timer (through a
// weak pointer). hasContext tells "no context given" apart from "context destroyed", because
// context becomes null in both cases. The shown fields remember what the progress window last
// received. asking blocks a second question while a modal one is open.
struct TJobRunner::TJob {
  QPointer<QObject> context;
  bool hasContext = false;
  std::function<void(TJobControl&)> work;
  std::function<void()> done;
  TJobLook look;
  TJobControl control;
  QElapsedTimer started;
  QTimer* timer = nullptr;
  bool showsProgress = false;
  int shownStep = -1;
  int shownMaximum = 0;
  QString shownCaption;
  bool asking = false;
};

namespace {

// The job whose progress the one progress window shows.
const void* progressOwner = nullptr;

// An object that is neither an action nor a widget counts as enabled, and SetEnabledOf leaves it
// alone.
bool EnabledOf(QObject* object) {
  if (auto* action = qobject_cast<QAction*>(object)) return action->isEnabled();
  if (auto* widget = qobject_cast<QWidget*>(object)) return widget->isEnabled();
  return true;
}

void SetEnabledOf(QObject* object, bool enabled) {
  if (auto* action = qobject_cast<QAction*>(object)) action->setEnabled(enabled);
  else if (auto* widget = qobject_cast<QWidget*>(object)) widget->setEnabled(enabled);
}

}  // namespace

TJobRunner::TJobRunner(QObject* parent) : QObject(parent), workers_(std::make_shared<TJobWorkers>()) {}

TJobRunner::~TJobRunner() { WaitForWorkers(); }

void TJobRunner::WaitForWorkers() { workers_->pool.waitForDone(); }

// The first job to disable an object records the state it had, and later jobs only add to the
// count. For example, an enabled button disabled by jobs A and B has count 2 and saved state true.
// A's Enable leaves it disabled, and B's Enable sets it back to true.
void TJobRunner::Disable(const std::vector<QPointer<QObject>>& objects) {
  for (const QPointer<QObject>& object : objects) {
    if (!object) continue;
    auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == object; });
    if (held == held_.end()) {
      held_.push_back({object, {1, EnabledOf(object)}});
    } else {
      ++held->second.first;
    }
    SetEnabledOf(object, false);
  }
}

void TJobRunner::Enable(const std::vector<QPointer<QObject>>& objects) {
  for (const QPointer<QObject>& object : objects) {
    auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.first == object; });
    if (held == held_.end()) continue;
    // The object stays disabled while another running job still holds it.
    if (--held->second.first > 0) continue;
    if (held->first) SetEnabledOf(held->first, held->second.second);
    held_.erase(held);
  }
  // Entries whose objects were destroyed are dropped here, including objects not in this list, so
  // held_ keeps no dead pointers.
  held_.erase(std::remove_if(held_.begin(), held_.end(), [](const auto& h) { return h.first.isNull(); }), held_.end());
}

void TJobRunner::Start(QObject* context, std::function<void(TJobControl&)> work, std::function<void()> done,
                       TJobLook look) {
  auto job = std::make_shared<TJob>();
  job->context = context;
  job->hasContext = context != nullptr;
  job->work = std::move(work);
  job->done = std::move(done);
  job->look = std::move(look);
  // The maximum is 0, so there are no counted steps yet. Tick shows no progress until a caption
  // exists, so this caption lets the window appear without waiting for the work.
  if (!job->look.caption.isEmpty()) job->control.SetStep(job->look.caption, 0);
  job->started.start();
  // running_ changes only on the application's thread: it goes up here and down in Finish.
  ++running_;
  Disable(job->look.disable);
  if (job->look.progress || job->look.follow) {
    job->timer = new QTimer(this);
    job->timer->setInterval(40);
    // The timer holds only a weak pointer, so it never keeps the job alive.
    connect(job->timer, &QTimer::timeout, this, [this, weak = std::weak_ptr<TJob>(job)] {
      if (const auto j = weak.lock()) Tick(j);
    });
    job->timer->start();
  }
  // A job whose progress shows at once shows it before its work starts, so that
  // whatever the work asks comes over it.
  if (job->look.progress && job->look.progressAfterMs <= 0) Tick(job);
  QPointer<TJobRunner> self(this);
  workers_->pool.start([self, job] {
    job->work(job->control);
    // The call is queued to the application object, so Finish runs on that object's thread. If the
    // runner is gone (self is null), for example after the destructor has waited for the pool, the
    // continuation is skipped.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, job] {
      if (self) self->Finish(job);
    }, Qt::QueuedConnection);
  });
}

void TJobRunner::Tick(const std::shared_ptr<TJob>& job) {
  // The follower may touch its owner: not once the owner is gone.
  if (job->look.follow && (!job->hasContext || job->context)) job->look.follow(job->control);
  // With the default of 400 ms, a job that finishes at 300 ms never shows the window. While a stop
  // question is open, its nested event loop still fires the timer, and those ticks return here.
  if (!job->look.progress || job->asking || job->started.elapsed() < job->look.progressAfterMs) return;
  TProgressbarForm& progress = ProgressbarForm();
  if (!job->showsProgress) {
    // A second job waits until Finish clears progressOwner. A job without a caption also waits.
    if (progressOwner || job->control.Caption().isEmpty()) return;
    progressOwner = job.get();
    job->showsProgress = true;
  }
  const int step = job->control.Step();
  const QString caption = job->control.Caption();
  const int maximum = job->control.Maximum();
  // A new SetStep restarts the bar, hiding the old one first. shownStep starts at -1, so the first
  // show hides nothing.
  if (step != job->shownStep) {
    if (job->shownStep >= 0) progress.HideProgress();
    job->shownStep = step;
    progress.ShowProgress(maximum, caption, job->look.stoppable);
  } else {
    if (caption != job->shownCaption) progress.SetCaption(caption);
    if (maximum != job->shownMaximum) progress.SetMaximum(maximum);
  }
  job->shownCaption = caption;
  job->shownMaximum = maximum;
  progress.SetProgress(job->control.Position());
  // StopRequested makes a single press request the stop only once.
  if (job->look.stoppable && progress.StopPressed() && !job->control.StopRequested()) {
    if (!job->look.confirmStop) {
      job->control.RequestStop();
      return;
    }
    // The question is a modal box; the timer that asks again waits for its answer.
    job->asking = true;
    // Yes requests the stop. No clears the window's press. Cancel leaves the press set, so the
    // next tick asks again.
    if (progress.ConfirmStop(job->look.askStop)) job->control.RequestStop();
    job->asking = false;
  }
}

void TJobRunner::Finish(const std::shared_ptr<TJob>& job) {
  // The timer stops first, so no Tick runs after the progress is hidden.
  if (job->timer) {
    job->timer->stop();
    job->timer->deleteLater();
    job->timer = nullptr;
  }
  if (job->showsProgress) {
    ProgressbarForm().HideProgress();
    progressOwner = nullptr;
  }
  Enable(job->look.disable);
  // running_ drops before done runs, so Busy inside done does not count this job. If done starts
  // another job, running_ is above 0 again and Idle is not emitted.
  --running_;
  if (job->done && (!job->hasContext || job->context)) job->done();
  if (running_ == 0) emit Idle();
}

TJobRunner& Jobs() {
  // The runner has no parent. The QPointer lets a deleted runner be created again on the next
  // call.
  static QPointer<TJobRunner> runner;
  if (!runner) {
    runner = new TJobRunner;
    // Ended as the application ends, while it still exists: the workers' own ends
    // (their thread-local database connections, say) may still need it.
    qAddPostRoutine([] { delete runner.data(); });
  }
  return *runner;
}

}  // namespace kv
