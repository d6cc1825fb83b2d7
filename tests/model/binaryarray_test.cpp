/*
 * Checks the bit array over an inclusive index range and the little-endian word read from a 48K
 * memory image that begins at address 0x4000.
 */
#include <gtest/gtest.h>

#include "model/BinaryArray.h"

using namespace kv;

TEST(BinaryArray, SizeAndRange) {
  TBinaryArray one(1, 8);
  EXPECT_EQ(one.ByteCount(), 1u);
  // Range 0..8 holds nine bits, so two bytes; a low bound above the high one gives none.
  EXPECT_EQ(TBinaryArray(0, 8).ByteCount(), 2u);
  EXPECT_EQ(TBinaryArray(5, 4).ByteCount(), 0u);

  one.SetBit(9, true);  // outside: ignored
  one.SetBit(0, true);
  EXPECT_FALSE(one.GetBit(9));
  EXPECT_FALSE(one.GetBit(0));
  one.SetBit(8, true);
  one.SetBit(1, true);
  EXPECT_TRUE(one.GetBit(8));
  EXPECT_TRUE(one.GetBit(1));
  EXPECT_FALSE(one.GetBit(2));
  one.SetBit(8, false);
  EXPECT_FALSE(one.GetBit(8));
  EXPECT_TRUE(one.GetBit(1));
}

TEST(BinaryArray, NegativeLowBound) {
  TBinaryArray bits(-10, 10);
  EXPECT_EQ(bits.ByteCount(), 3u);
  bits.SetBit(-10, true);
  bits.SetBit(10, true);
  EXPECT_TRUE(bits.GetBit(-10));
  EXPECT_TRUE(bits.GetBit(10));
  EXPECT_FALSE(bits.GetBit(0));
}

TEST(ReadMemoryWord, BoundsOfThe48KImage) {
  std::vector<uint8_t> memory(49152, 0);
  memory[0xFFFD - 0x4000] = 0x34;
  memory[0xFFFE - 0x4000] = 0x12;
  memory[0] = 0xCD;
  memory[1] = 0xAB;

  // The word is read low byte first, and a successful read moves address on by two.
  int32_t address = 0xFFFD;
  uint16_t value = 0;
  EXPECT_TRUE(ReadMemoryWord(memory.data(), address, value));
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(address, 0xFFFF);

  address = 0x4000;
  EXPECT_TRUE(ReadMemoryWord(memory.data(), address, value));
  EXPECT_EQ(value, 0xABCD);

  // 0xFFFE fails because its high byte would lie at 0x10000; a failed read leaves address and
  // value untouched.
  for (int32_t bad : {0xFFFE, 0x3FFF, 0, -1, 0x10000}) {
    address = bad;
    value = 7;
    EXPECT_FALSE(ReadMemoryWord(memory.data(), address, value)) << bad;
    EXPECT_EQ(address, bad);
    EXPECT_EQ(value, 7);
  }
}
