// A bit array over an inclusive index range, and reading words out of a 48K image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class TBinaryArray {
 public:
  // Bits Low..High, all clear. An empty range (High < Low) holds no bits.
  TBinaryArray(int32_t low, int32_t high);
  int32_t Low() const { return low_; }
  int32_t High() const { return high_; }
  size_t ByteCount() const { return bits_.size(); }
  // Sets or clears a bit; an index outside Low..High is ignored.
  void SetBit(int32_t index, bool value);
  // The bit; false outside Low..High.
  bool GetBit(int32_t index) const;

 private:
  int32_t low_;
  int32_t high_;
  std::vector<uint8_t> bits_;
};

// Memory is a 48K image of addresses 0x4000..0xFFFF (offset 0 = address 0x4000).
// Reads the little-endian word at address and advances it by 2; false (nothing
// changed) when address is below 0x4000 or above 0xFFFD.
bool ReadMemoryWord(const uint8_t* memory, int32_t& address, uint16_t& value);

}  // namespace kv
