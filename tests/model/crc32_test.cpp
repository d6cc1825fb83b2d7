/*
 * Checks the CRC-32 routines against a byte-at-a-time table reference and zlib's crc32. It covers
 * the standard check value, the fast paths across many lengths and misalignments, the copying
 * variant that also folds an exclusive-or parity byte, piecewise updates and checksums of files on
 * disk. Crc32Update and Crc32CopyUpdate take a raw register that the caller seeds with 0xFFFFFFFF
 * and inverts at the end, while Crc32OfBuffer and Crc32OfFile return the finished value.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "TestSupport.h"
#include "model/CRC32.h"

using namespace kv;

namespace {

// Reflected CRC built on the module's own table: each step indexes with the low byte of register
// xor input, then shifts the register right by 8. The all-ones start and the final inversion make
// empty input give 0.
uint32_t ReferenceCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  const uint32_t* table = Crc32Table();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// A fixed seed makes the data the same on every run, so a failure can be reproduced; only the low
// 8 bits of each generator output are kept.
TDataBuffer RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  TDataBuffer b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace

TEST(Crc32, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc32OfBuffer(text, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Text(Crc32OfBuffer(text, 9)), "CBF43926");
  // A null pointer and a zero length both give 0, the same value as the CRC of empty input.
  EXPECT_EQ(Crc32OfBuffer(nullptr, 10), 0u);
  EXPECT_EQ(Crc32OfBuffer(text, 0), 0u);
}

// The fast paths (carry-less multiplication, slicing) must give the table method's
// result for every length and alignment, including the tails around 16 and 64 bytes.
TEST(Crc32, FastPathsAgreeWithTableMethodAndZlib) {
  const TDataBuffer data = RandomBytes(70000, 7);
  // Offsets 0 to 3 move the start through every 4-byte alignment; n never exceeds 69000, so offset
  // plus n stays inside the 70000-byte buffer.
  for (size_t offset = 0; offset < 4; ++offset) {
    for (size_t n : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 255u, 256u, 257u, 271u, 303u, 319u, 320u,
                     383u, 512u, 575u, 1000u, 8191u, 8192u, 8193u, 20000u, 65535u, 69000u}) {
      const uint8_t* p = data.data() + offset;
      const uint32_t expected = ReferenceCrc(p, n);
      ASSERT_EQ(Crc32OfBuffer(p, n), expected) << "length " << n << " offset " << offset;
      // zlib's crc32 seeded with 0 returns the finished value directly, so it must match the
      // reference as well.
      ASSERT_EQ(crc32(0, p, static_cast<uInt>(n)), expected);
    }
  }
}

// The copying variant stores every byte, gives the same register and the exclusive-or
// of all bytes (the tape checksum), through each of its paths.
TEST(Crc32, CopyWhileFingerprinting) {
  const TDataBuffer data = RandomBytes(5000, 11);
  for (size_t offset = 0; offset < 3; ++offset)
    for (size_t n : {0u, 1u, 17u, 64u, 100u, 255u, 256u, 300u, 319u, 1024u, 1087u, 4999u - 2u}) {
      const uint8_t* p = data.data() + offset;
      // The extra guard byte of 0xAA after the copy catches any write beyond n.
      TDataBuffer copy(n + 1, 0xAA);
      // Parity is seeded with 0xFF while the expectation starts from 0, so passing shows the
      // routine sets the parity byte instead of folding into its incoming value.
      uint8_t parity = 0xFF;
      const uint32_t crc = ~Crc32CopyUpdate(copy.data(), p, n, 0xFFFFFFFFu, parity);
      uint8_t expectedParity = 0;
      for (size_t i = 0; i < n; ++i) expectedParity ^= p[i];
      ASSERT_EQ(crc, ReferenceCrc(p, n)) << "length " << n << " offset " << offset;
      ASSERT_EQ(parity, expectedParity) << "length " << n;
      ASSERT_TRUE(std::equal(p, p + n, copy.begin())) << "length " << n;
      ASSERT_EQ(copy[n], 0xAA) << "nothing written past the end";
    }
}

TEST(Crc32, UpdateInPiecesEqualsOnePiece) {
  const TDataBuffer data = RandomBytes(20000, 3);
  uint32_t crc = 0xFFFFFFFFu;
  size_t done = 0;
  // The pieces 1 + 100 + 8192 + 3 + 64 + 11640 sum to exactly 20000, which is checked below, so
  // the split run covers the whole buffer.
  for (size_t piece : {1u, 100u, 8192u, 3u, 64u, 11640u}) {
    Crc32Update(data.data() + done, piece, crc);
    done += piece;
  }
  ASSERT_EQ(done, data.size());
  EXPECT_EQ(~crc, Crc32OfBuffer(data.data(), data.size()));
}

TEST(Crc32, OfFile) {
  kvtest::TempDir dir;
  kvtest::WriteFile(dir.File("empty"), {});
  // Non-zero starting values show that an empty file still writes both outputs.
  uint32_t crc = 123;
  uint64_t size = 99;
  EXPECT_TRUE(Crc32OfFile(dir.File("empty"), crc, size));
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Crc32OfFile(dir.File("missing"), crc, size));
  EXPECT_FALSE(Crc32OfFile(dir.Path(), crc, size)) << "a folder is not a file";

  // Fixture sizes and CRCs as listed beside the samples; 8192-byte reads cross
  // piece boundaries in the larger ones.
  struct Case {
    const char* file;
    uint64_t size;
    const char* crc;
  } cases[] = {
      {"tape/standard-tap.tap", 37, "738B8277"},
      {"tape/screentest.tap", 6937, "5F5B845E"},
      {"tape/action.tap", 31656, "CE460F41"},
      {"disk/diskimagetest.mgt", 819200, nullptr},
  };
  for (const Case& c : cases) {
    // Each fixture is checked against its listed text CRC when one is given, and always against
    // the CRC of the same bytes read into memory, so the file path and the buffer path agree.
    ASSERT_TRUE(Crc32OfFile(kvtest::FixturePath(c.file), crc, size)) << c.file;
    const TDataBuffer bytes = kvtest::ReadFixture(c.file);
    EXPECT_EQ(size, bytes.size()) << c.file;
    if (c.crc) {
      EXPECT_EQ(Crc32Text(crc), c.crc) << c.file;
    }
    EXPECT_EQ(crc, Crc32OfBuffer(bytes.data(), bytes.size())) << c.file;
  }
}
