// Work off the window thread, one way for the whole window.
//
// A job's work runs on a worker thread with the values it was given; its result is
// handed to a continuation on the window thread once the work is done. Meanwhile the
// actions and widgets that started it are disabled (and get back the state they had),
// the progress window shows when the job takes longer than a moment, and its Stop
// button asks the work to stop. No event loop is nested: the window keeps turning and
// nothing waits for the job but its continuation.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ui/ProgressWindow.h"

namespace kv {

// What a job's work can tell the window and hear from it, from any thread.
class TJobControl {
 public:
  bool StopRequested() const { return stop_.load(); }
  void RequestStop() { stop_ = true; }
  // The progress shown: a caption (a new one starts a new bar), its maximum (0: no
  // steps to count) and the position reached.
  void SetStep(const QString& caption, int maximum);
  // The same bar with another caption or maximum.
  void SetCaption(const QString& caption);
  void SetMaximum(int maximum) { maximum_ = maximum; }
  void SetPosition(int position) { position_ = position; }
  QString Caption() const;
  int Maximum() const { return maximum_.load(); }
  int Position() const { return position_.load(); }
  int Step() const { return step_.load(); }  // changes with every SetStep

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> maximum_{0}, position_{0}, step_{0};
  mutable std::mutex mutex_;
  QString caption_;
};

// How a job looks while it runs.
struct TJobLook {
  std::vector<QPointer<QObject>> disable;  // actions and widgets off while the job runs
  QString caption;                         // the progress window's first caption; empty: none until the work sets one
  bool stoppable = false;                  // the progress window offers Stop
  bool confirmStop = false;                // Stop asks "Are you sure to abort?" first
  std::function<TAbortAnswer()> askStop;   // that question, when not the progress window's own box
  bool progress = true;                    // the progress window may show at all
  int progressAfterMs = 400;               // a job that ends sooner shows none
  // Called on the window thread every few hundredths of a second while the job runs:
  // turns counters of the work's own into the control's steps and position, and hands
  // a stop on to them.
  std::function<void(TJobControl&)> follow;
};

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  explicit TJobRunner(QObject* parent = nullptr);
  ~TJobRunner() override;

  // Runs work on a worker thread; then, on the window thread, done with its result,
  // unless context is gone by then.
  template <class R>
  void Run(QObject* context, std::function<R(TJobControl&)> work, std::function<void(R)> done, TJobLook look = {}) {
    auto result = std::make_shared<std::optional<R>>();
    Start(
        context, [work = std::move(work), result](TJobControl& control) { result->emplace(work(control)); },
        [done = std::move(done), result] {
          if (done && result->has_value()) done(std::move(**result));
        },
        std::move(look));
  }
  // The same for work without a result.
  void Run(QObject* context, std::function<void(TJobControl&)> work, std::function<void()> done, TJobLook look = {}) {
    Start(context, std::move(work), std::move(done), std::move(look));
  }

  bool Busy() const { return running_ > 0; }
  // Waits for the running jobs' work to end, without running their continuations
  // (for the runner's owner as it goes away).
  void WaitForWorkers();

 signals:
  // A job's continuation has run and no other job is running.
  void Idle();

 private:
  struct TJob;
  void Start(QObject* context, std::function<void(TJobControl&)> work, std::function<void()> done, TJobLook look);
  void Disable(const std::vector<QPointer<QObject>>& objects);
  void Enable(const std::vector<QPointer<QObject>>& objects);
  void Tick(const std::shared_ptr<TJob>& job);
  void Finish(const std::shared_ptr<TJob>& job);

  int running_ = 0;
  // Each object disabled by running jobs: how many hold it and the state it had.
  std::vector<std::pair<QPointer<QObject>, std::pair<int, bool>>> held_;
  std::shared_ptr<struct TJobWorkers> workers_;
};

// The window's one runner, created on first use (a QApplication must exist).
TJobRunner& Jobs();

}  // namespace kv
