// Process-wide options of the format readers.
#pragma once

#include <atomic>

namespace kv {

// When on, the tape and header readers leave out the lines that only describe the
// tape signal (timings, pauses, texts) and keep the lines about the contents. The
// program switches it on at start; readers on worker threads read it concurrently.
bool SkipInfoBlocks();
void SetSkipInfoBlocks(bool on);

// Sets SkipInfoBlocks for a scope and restores the previous value.
class TSkipInfoBlocksScope {
 public:
  explicit TSkipInfoBlocksScope(bool on) : previous_(SkipInfoBlocks()) { SetSkipInfoBlocks(on); }
  ~TSkipInfoBlocksScope() { SetSkipInfoBlocks(previous_); }
  TSkipInfoBlocksScope(const TSkipInfoBlocksScope&) = delete;
  TSkipInfoBlocksScope& operator=(const TSkipInfoBlocksScope&) = delete;

 private:
  bool previous_;
};

}  // namespace kv
