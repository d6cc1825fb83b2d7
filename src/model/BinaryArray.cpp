/*
 * Packs one bit per index of an inclusive range into bytes, with index Low on bit 0 of byte 0.
 * Also reads little-endian words from a 48K image that starts at address 0x4000.
 */
#include "model/BinaryArray.h"

namespace kv {

TBinaryArray::TBinaryArray(int32_t low, int32_t high) : low_(low), high_(high) {
  // Counted in 64 bits so extreme bounds cannot overflow; 10..20 holds 11 bits in 2 bytes.
  const int64_t count = static_cast<int64_t>(high) - low + 1;
  if (count > 0) bits_.assign(static_cast<size_t>((count + 7) / 8), 0);
}

void TBinaryArray::SetBit(int32_t index, bool value) {
  if (index < low_ || index > high_) return;
  const int64_t offset = static_cast<int64_t>(index) - low_;
  // Index 13 with Low 10 is offset 3: byte 0, mask 0x08.
  const uint8_t mask = static_cast<uint8_t>(1u << (offset % 8));
  if (value)
    bits_[static_cast<size_t>(offset / 8)] |= mask;
  else
    bits_[static_cast<size_t>(offset / 8)] &= static_cast<uint8_t>(~mask);
}

bool TBinaryArray::GetBit(int32_t index) const {
  if (index < low_ || index > high_) return false;
  const int64_t offset = static_cast<int64_t>(index) - low_;
  return (bits_[static_cast<size_t>(offset / 8)] >> (offset % 8)) & 1;
}

bool ReadMemoryWord(const uint8_t* memory, int32_t& address, uint16_t& value) {
  if (!memory || address < 0x4000 || address > 0xFFFD) return false;
  const int32_t offset = address - 0x4000;
  value = static_cast<uint16_t>(memory[offset] | (memory[offset + 1] << 8));
  address += 2;
  return true;
}

}  // namespace kv
