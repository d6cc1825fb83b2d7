// The idle cycle of the main window: each pass runs the head of the command queue and
// hands queued exploration jobs to the workers, then does the window's own per-pass
// work (caption decoration, actions, status line).
//
// The next pass comes at once only while a pass has something to hand out. While the
// queued jobs wait for busy workers the cycle rests and is woken by the explorer when
// a worker's result has been applied; otherwise the interface thread would spin,
// taking a core away from the workers it waits for.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace kv {

class TExplorer;

class TIdleCycle : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRestInterval = 100;  // ms between passes at rest

  explicit TIdleCycle(TExplorer& explorer, QObject* parent = nullptr);
  // Work done after the queues on every pass.
  void SetPassWork(std::function<void()> work) { passWork_ = std::move(work); }
  void Start();
  void Stop() { timer_.stop(); }
  // One pass, as the timer runs it.
  void Pass();
  // The delay before the next pass: 0 while a job or command can be handed out.
  int Interval() const { return timer_.interval(); }
  // Passes run so far.
  qint64 Passes() const { return passes_; }

 private:
  void Wake();
  TExplorer& explorer_;
  QTimer timer_;
  std::function<void()> passWork_;
  qint64 passes_ = 0;
};

}  // namespace kv
