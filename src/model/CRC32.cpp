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
// The last 128 bits of a folding to 64 bits, then Barrett's reduction to the 32-bit
// register.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t ReduceClmul(__m128i x1) {
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // 128 bits to 64 bits.
  __m128i x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  const __m128i x3 = _mm_setr_epi32(~0, 0, ~0, 0);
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
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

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

  if constexpr (Copy) *parity = lanes;
  return ReduceClmul(x1);
}

// GCC 12's AVX-512 headers leave the upper parts of some intrinsics' results
// undefined on purpose, which its own -Wuninitialized reports when they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#define KV_VPCLMUL_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")))

// 64 bytes at buf + offset; with Copy also stored to dst + offset and folded into lanes.
template <bool Copy>
KV_VPCLMUL_TARGET inline __m512i LoadKeep(const uint8_t* buf, uint8_t* dst, size_t offset, __m512i& lanes) {
  const __m512i v = _mm512_loadu_si512(buf + offset);
  if constexpr (Copy) {
    _mm512_storeu_si512(dst + offset, v);
    lanes = _mm512_xor_si512(lanes, v);
  }
  return v;
}

// Each 128-bit lane of x moved on by the fold the constants k stand for, exclusive-or next.
KV_VPCLMUL_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), next,
                                   0x96);
}

// The same folding on 512-bit registers (VPCLMULQDQ with AVX-512): four registers of
// four 128-bit lanes each, 256 bytes per round, then folded down to one lane and
// finished by UpdateClmul's 16-byte steps and reductions. Three to four times the
// speed of the 128-bit loop on processors that have it. Needs len >= 256 and a
// multiple of 16. The constants are x^e mod P, bit-reflected and shifted left by one,
// for folds over 2048, 512, 384, 256 and 128 bits (e = distance + 32, distance - 32).
template <bool Copy>
KV_VPCLMUL_TARGET uint32_t UpdateVpclmul(
    const uint8_t* buf, size_t len, uint32_t crc, uint8_t* dst, __m128i* parity) {
  const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322d1430, 0x11542778a));
  const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1c6e41596, 0x154442bd4));
  // Lane 0 moves 384 bits on, lane 1 256, lane 2 128; lane 3 stays.
  const __m512i kLanes = _mm512_set_epi64(0, 0, 0x0ccaa009e, 0x1751997d0, 0x15a546366, 0x0f1da05aa, 0x174359406,
                                          0x03db1ecdc);
  __m512i lanes = _mm512_setzero_si512();
#define KV_LOAD(offset) LoadKeep<Copy>(buf, dst, offset, lanes)

  __m512i x0 = KV_LOAD(0x00), x1 = KV_LOAD(0x40), x2 = KV_LOAD(0x80), x3 = KV_LOAD(0xC0);
  x0 = _mm512_xor_si512(x0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  buf += 256;
  if constexpr (Copy) dst += 256;
  len -= 256;
  while (len >= 256) {
    x0 = Fold512(x0, k2048, KV_LOAD(0x00));
    x1 = Fold512(x1, k2048, KV_LOAD(0x40));
    x2 = Fold512(x2, k2048, KV_LOAD(0x80));
    x3 = Fold512(x3, k2048, KV_LOAD(0xC0));
    buf += 256;
    if constexpr (Copy) dst += 256;
    len -= 256;
  }
  x1 = Fold512(x0, k512, x1);
  x2 = Fold512(x1, k512, x2);
  x3 = Fold512(x2, k512, x3);
  while (len >= 64) {
    x3 = Fold512(x3, k512, KV_LOAD(0));
    buf += 64;
    if constexpr (Copy) dst += 64;
    len -= 64;
  }
  const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(x3, kLanes, 0x00),
                                         _mm512_clmulepi64_epi128(x3, kLanes, 0x11));
  __m128i x = _mm_xor_si128(_mm_xor_si128(_mm512_extracti32x4_epi32(moved, 0), _mm512_extracti32x4_epi32(moved, 1)),
                            _mm_xor_si128(_mm512_extracti32x4_epi32(moved, 2), _mm512_extracti32x4_epi32(x3, 3)));

  // The last 0 to 48 bytes by 128-bit folds, then the reductions.
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  __m128i tail = _mm_setzero_si128();
  while (len >= 16) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
    if constexpr (Copy) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), next);
      tail = _mm_xor_si128(tail, next);
    }
    x = _mm_ternarylogic_epi64(_mm_clmulepi64_si128(x, k3k4, 0x00), _mm_clmulepi64_si128(x, k3k4, 0x11), next, 0x96);
    buf += 16;
    if constexpr (Copy) dst += 16;
    len -= 16;
  }
  if constexpr (Copy) {
    const __m256i halves = _mm256_xor_si256(_mm512_extracti64x4_epi64(lanes, 0), _mm512_extracti64x4_epi64(lanes, 1));
    *parity = _mm_xor_si128(tail, _mm_xor_si128(_mm256_extracti128_si256(halves, 0), _mm256_extracti128_si256(halves, 1)));
  }
#undef KV_LOAD
  return ReduceClmul(x);
}

#pragma GCC diagnostic pop

bool HasVpclmul() {
  static const bool has = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  return has;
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
  if (n >= 256 && HasVpclmul()) {
    const size_t chunk = n & ~static_cast<size_t>(15);
    crc = UpdateVpclmul<false>(p, chunk, crc, nullptr, nullptr);
    p += chunk;
    n -= chunk;
  } else if (n >= 64 && HasClmul()) {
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
  if (n >= 256 && HasVpclmul()) {
    const size_t chunk = n & ~static_cast<size_t>(15);
    __m128i lanes;
    crc = UpdateVpclmul<true>(src, chunk, crc, dst, &lanes);
    parity = FoldParity(lanes);
    src += chunk;
    dst += chunk;
    n -= chunk;
  } else if (n >= 64 && HasClmul()) {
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
