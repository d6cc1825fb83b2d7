#include "model/CRC32.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "model/Bytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define KV_CRC_X86 1
#endif

namespace kv {
namespace {

// Sixteen tables for slicing-by-16: table 0 is the classic byte table, table k
// advances a byte that sits k positions further back.
struct Tables {
  std::array<std::array<uint32_t, 256>, 16> t{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 16; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

uint32_t UpdateBytewise(const uint8_t* p, size_t n, uint32_t crc) {
  const auto& t0 = tables().t[0];
  while (n--) crc = t0[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t UpdateSlicing16(const uint8_t* p, size_t n, uint32_t crc) {
  const auto& t = tables().t;
  while (n >= 16) {
    uint32_t w0, w1, w2, w3;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + 4, 4);
    std::memcpy(&w2, p + 8, 4);
    std::memcpy(&w3, p + 12, 4);
    w0 ^= crc;  // little-endian hosts only (guarded below)
    crc = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^
          t[11][w1 & 0xFF] ^ t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^
          t[7][w2 & 0xFF] ^ t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^
          t[3][w3 & 0xFF] ^ t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
    p += 16;
    n -= 16;
  }
  return UpdateBytewise(p, n, crc);
}

#ifdef KV_CRC_X86
// Carry-less multiplication folding (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), bit-reflected constants for 0xEDB88320. Takes and
// returns the raw register like UpdateBytewise. Needs len >= 64 and a multiple of 16.
// With Copy, the bytes are also stored to dst and folded by exclusive-or into *parity
// on the way, so that reading a block, checking its parity and fingerprinting it
// take a single pass.
template <bool Copy>
__attribute__((target("pclmul,sse4.1"))) uint32_t UpdateClmul(const uint8_t* buf, size_t len, uint32_t crc,
                                                                uint8_t* dst, __m128i* parity) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  // A local accumulator: stores to dst could alias *parity, so it is written back once.
  __m128i lanes = _mm_setzero_si128();
  auto keep = [&](__m128i v, size_t offset) {
    if constexpr (Copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + offset), v);
      lanes = _mm_xor_si128(lanes, v);
    }
  };

  x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
  x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
  x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
  x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
  keep(x1, 0x00);
  keep(x2, 0x10);
  keep(x3, 0x20);
  keep(x4, 0x30);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  if constexpr (Copy) dst += 64;
  len -= 64;

  while (len >= 64) {
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    keep(y5, 0x00);
    keep(y6, 0x10);
    keep(y7, 0x20);
    keep(y8, 0x30);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64;
    if constexpr (Copy) dst += 64;
    len -= 64;
  }

  // Fold the four lanes into one.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

  while (len >= 16) {
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
    keep(x2, 0);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16;
    if constexpr (Copy) dst += 16;
    len -= 16;
  }

  // 128 bits to 64 bits.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  if constexpr (Copy) *parity = lanes;
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

__attribute__((target("sse4.1"))) uint8_t FoldParity(__m128i v) {
  const uint64_t folded64 = static_cast<uint64_t>(_mm_extract_epi64(v, 0)) ^ static_cast<uint64_t>(_mm_extract_epi64(v, 1));
  uint64_t f = folded64;
  f ^= f >> 32;
  f ^= f >> 16;
  f ^= f >> 8;
  return static_cast<uint8_t>(f);
}

bool HasClmul() {
  static const bool has = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & bit_PCLMUL) != 0 && (c & bit_SSE4_1) != 0;
  }();
  return has;
}
#endif

uint32_t UpdateFast(const uint8_t* p, size_t n, uint32_t crc) {
#ifdef KV_CRC_X86
  if (n >= 64 && HasClmul()) {
    const size_t chunk = n & ~static_cast<size_t>(15);
    crc = UpdateClmul<false>(p, chunk, crc, nullptr, nullptr);
    p += chunk;
    n -= chunk;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) return UpdateSlicing16(p, n, crc);
  return UpdateBytewise(p, n, crc);
}

}  // namespace

uint32_t Crc32CopyUpdate(uint8_t* dst, const uint8_t* src, size_t n, uint32_t crc, uint8_t& parity) {
  parity = 0;
#ifdef KV_CRC_X86
  if (n >= 64 && HasClmul()) {
    const size_t chunk = n & ~static_cast<size_t>(15);
    __m128i lanes = _mm_setzero_si128();
    crc = UpdateClmul<true>(src, chunk, crc, dst, &lanes);
    parity = FoldParity(lanes);
    src += chunk;
    dst += chunk;
    n -= chunk;
  }
#endif
  if (n > 0) {
    std::memcpy(dst, src, n);
    parity ^= XorOfBytes(dst, n);
    crc = UpdateFast(dst, n, crc);
  }
  return crc;
}

const uint32_t* Crc32Table() { return tables().t[0].data(); }

void Crc32Update(const void* data, size_t count, uint32_t& crc) {
  if (!data || count == 0) return;
  crc = UpdateFast(static_cast<const uint8_t*>(data), count, crc);
}

uint32_t Crc32OfBuffer(const void* data, uint64_t size) {
  if (!data) return 0;
  // The register is the same whether the bytes come in 8192-byte pieces or in one
  // run, so the whole buffer is fed at once.
  uint32_t crc = 0xFFFFFFFFu;
  crc = UpdateFast(static_cast<const uint8_t*>(data), static_cast<size_t>(size), crc);
  return ~crc;
}

bool Crc32OfFile(const std::string& fileName, uint32_t& crc, uint64_t& size) {
  size = 0;
  crc = 0;
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return false;
  uint32_t reg = 0xFFFFFFFFu;
  uint8_t piece[8192];
  bool ok = true;
  for (;;) {
    const size_t n = std::fread(piece, 1, sizeof piece, f);
    if (n > 0) {
      reg = UpdateFast(piece, n, reg);
      size += n;
    }
    if (n < sizeof piece) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  crc = ~reg;
  if (size == 0 && ok) crc = 0;
  return ok;
}

std::string Crc32Text(uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, crc >>= 4) text[static_cast<size_t>(i)] = kDigits[crc & 15];
  return text;
}

}  // namespace kv
