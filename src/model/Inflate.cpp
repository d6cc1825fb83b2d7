#include "model/Inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace kv {
namespace {

// Inflated output arrives in pieces of this size, so that the cap is checked
// before the buffer grows any further.
constexpr size_t kInflatePiece = 64 * 1024;

}  // namespace

bool InflateCapped(const TDataBuffer& packed, size_t maxBytes, TDataBuffer& out) {
  out.clear();
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return false;

  const uint8_t* next = packed.data();
  size_t left = packed.size();
  // Never larger than the cap needs; left uninitialised, zlib writes it before it is read.
  const size_t pieceSize = maxBytes < kInflatePiece ? maxBytes + 1 : kInflatePiece;
  const std::unique_ptr<uint8_t[]> piece(new uint8_t[pieceSize]);
  bool ok = false;
  for (;;) {
    if (zs.avail_in == 0 && left > 0) {
      // zlib counts its input in uInt; a very large input is fed in slices.
      const size_t slice = std::min<size_t>(left, UINT_MAX);
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(slice);
      next += slice;
      left -= slice;
    }
    // Room for at most one byte past the cap: enough to see that the stream
    // would go beyond it, never enough to let it run on.
    const size_t room = std::min(pieceSize, maxBytes - out.size() + 1);
    zs.next_out = piece.get();
    zs.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = room - zs.avail_out;
    if (out.size() + produced > maxBytes) break;
    if (out.capacity() < out.size() + produced)
      // Grow by doubling, but never reserve more than the cap allows.
      out.reserve(std::min(maxBytes, std::max(out.size() + produced, 2 * out.capacity())));
    out.insert(out.end(), piece.get(), piece.get() + produced);
    if (ret == Z_STREAM_END) {
      ok = true;
      break;
    }
    // Z_BUF_ERROR here means that the input ran out before the end of the stream.
    if (ret != Z_OK) break;
  }
  inflateEnd(&zs);
  if (!ok) out.clear();
  return ok;
}

bool InflateExact(const TDataBuffer& packed, size_t size, TDataBuffer& out) {
  out.clear();
  // One decompressor per thread, made on first use (it holds about 10 KB of tables).
  struct TDecompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~TDecompressor() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  thread_local TDecompressor decompressor;
  if (!decompressor.d) return false;
  out.resize(size);
  size_t consumed = 0;
  // Without an output count the stream must fill the buffer exactly.
  const libdeflate_result result = libdeflate_zlib_decompress_ex(decompressor.d, packed.data(), packed.size(),
                                                                 out.data(), size, &consumed, nullptr);
  if (result == LIBDEFLATE_SUCCESS) return true;
  out.clear();
  return false;
}

}  // namespace kv
