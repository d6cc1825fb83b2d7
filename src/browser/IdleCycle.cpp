#include "browser/IdleCycle.h"

#include "browser/Explorer.h"

namespace kv {

TIdleCycle::TIdleCycle(TExplorer& explorer, QObject* parent) : QObject(parent), explorer_(explorer) {
  timer_.setInterval(kRestInterval);
  connect(&timer_, &QTimer::timeout, this, &TIdleCycle::Pass);
  // A worker became free, or a job was queued: the next pass comes now.
  connect(&explorer_, &TExplorer::WorkCanStart, this, &TIdleCycle::Wake);
}

void TIdleCycle::Start() { timer_.start(); }

void TIdleCycle::Pass() {
  ++passes_;
  explorer_.RunQueues();
  timer_.setInterval(explorer_.CanHandOut() ? 0 : kRestInterval);
  if (passWork_) passWork_();
}

void TIdleCycle::Wake() {
  if (timer_.isActive() && timer_.interval() != 0) timer_.start(0);
}

}  // namespace kv
