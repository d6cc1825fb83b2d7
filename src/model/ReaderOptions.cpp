/*
 * Keeps the reader switch in one atomic flag; relaxed order, since the flag guards no other data.
 */
#include "model/ReaderOptions.h"

namespace kv {
namespace {
std::atomic<bool> gSkipInfoBlocks{false};
}

bool SkipInfoBlocks() { return gSkipInfoBlocks.load(std::memory_order_relaxed); }
void SetSkipInfoBlocks(bool on) { gSkipInfoBlocks.store(on, std::memory_order_relaxed); }

}  // namespace kv
