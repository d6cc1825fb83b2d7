/*
 * Implements the byte streams' shared reads and writes on top of each stream's virtual Read,
 * Write, Seek and Position, plus three concrete streams. When a stream publishes its bytes through
 * view_, ReadExact and ReadBufferDigest move viewPos_ straight over memory instead. TBufferStream
 * keeps all its state in the view fields, TMemoryStream in its own vector and pos_, and
 * TFileStream in a FILE handle whose size is taken once by Open, so Open must succeed before reads
 * return data.
 */
#include "model/Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "model/CRC32.h"

namespace kv {

bool TStream::ReadExactSlow(void* dest, size_t count) {
  // Checking Remaining first means an impossible request consumes nothing, and seeking back after
  // a short Read undoes a partial one, so failure never moves the position.
  if (Remaining() < static_cast<int64_t>(count)) return false;
  const int64_t start = Position();
  if (Read(dest, count) != count) {
    Seek(start);
    return false;
  }
  return true;
}

bool TStream::ReadU16(uint16_t& value) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  value = PeekU16(b);
  return true;
}

bool TStream::ReadU24(uint32_t& value) {
  uint8_t b[3];
  if (!ReadExact(b, 3)) return false;
  // Little-endian: the bytes 01 02 03 give 0x030201.
  value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
          (static_cast<uint32_t>(b[2]) << 16);
  return true;
}

bool TStream::ReadU32(uint32_t& value) {
  uint8_t b[4];
  if (!ReadExact(b, 4)) return false;
  value = PeekU32(b);
  return true;
}

bool TStream::ReadI32(int32_t& value) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  value = static_cast<int32_t>(u);
  return true;
}

TDataPtr TStream::ReadBuffer(int64_t count) {
  // Remaining is checked before allocating, so a lying length allocates nothing; a count of 0
  // yields an empty buffer, not null.
  if (count < 0 || Remaining() < count) return nullptr;
  auto buffer = MakeBuffer(static_cast<size_t>(count));
  if (count > 0 && !ReadExact(buffer->data(), static_cast<size_t>(count))) return nullptr;
  return buffer;
}

TDataPtr TStream::ReadBufferDigest(int64_t count, uint32_t& crc, uint8_t& parity) {
  crc = 0;
  parity = 0;
  if (count < 0 || Remaining() < count) return nullptr;
  if (!view_) {
    TDataPtr buffer = ReadBuffer(count);
    if (buffer) {
      parity = XorOfBytes(buffer->data(), buffer->size());
      crc = Crc32OfBuffer(buffer->data(), buffer->size());
    }
    return buffer;
  }
  const size_t n = static_cast<size_t>(count);
  auto buffer = MakeBuffer(n);
  // With a view, one pass copies the bytes, feeds the register from the standard start value and
  // gathers parity; inverting finishes the CRC. Zero bytes leave crc and parity 0, as
  // Crc32OfBuffer gives for nothing.
  if (n > 0) crc = ~Crc32CopyUpdate(buffer->data(), view_ + viewPos_, n, 0xFFFFFFFFu, parity);
  viewPos_ += n;
  return buffer;
}

uint8_t XorOfBytes(const uint8_t* data, size_t length) {
  if (!data) return 0;
  // Eight bytes at a time in four independent lanes, folded at the end.
  uint64_t wide[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 32 <= length; i += 32)
    for (int k = 0; k < 4; ++k) {
      uint64_t w;
      std::memcpy(&w, data + i + 8 * k, 8);
      wide[k] ^= w;
    }
  // Exclusive-or ignores byte order, so folding the lanes and halving the word three times leaves
  // the exclusive-or of all eight bytes in the low byte; 35 bytes give one wide round and then
  // three single bytes.
  uint64_t folded = wide[0] ^ wide[1] ^ wide[2] ^ wide[3];
  folded ^= folded >> 32;
  folded ^= folded >> 16;
  folded ^= folded >> 8;
  uint8_t x = static_cast<uint8_t>(folded);
  for (; i < length; ++i) x ^= data[i];
  return x;
}

bool TStream::WriteU16(uint16_t value) {
  // Low byte first: 0x1234 is written as 34 12.
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return WriteAll(b, 2);
}

bool TStream::WriteU32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteAll(b, 4);
}

// --- TBufferStream

void TBufferStream::Seek(int64_t position) {
  viewPos_ = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(viewSize_)));
}

size_t TBufferStream::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, viewSize_ - viewPos_);
  if (n > 0) std::memcpy(buffer, view_ + viewPos_, n);
  viewPos_ += n;
  return n;
}

TDataPtr TBufferStream::ReadBuffer(int64_t count) {
  if (count < 0 || Remaining() < count) return nullptr;
  auto buffer = MakeBuffer(view_ + viewPos_, static_cast<size_t>(count));
  viewPos_ += static_cast<size_t>(count);
  return buffer;
}

// --- TMemoryStream

TDataPtr TMemoryStream::ReadBuffer(int64_t count) {
  if (count < 0 || Remaining() < count) return nullptr;
  auto buffer = MakeBuffer(bytes_.data() + pos_, static_cast<size_t>(count));
  pos_ += static_cast<size_t>(count);
  return buffer;
}

void TMemoryStream::Seek(int64_t position) {
  pos_ = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(bytes_.size())));
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, bytes_.size() - pos_);
  if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Writing past the end grows the vector: at size 4 and pos_ 2, five bytes make it 7. Count 0
  // returns early, so WriteAll of nothing still succeeds.
  if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
  std::memcpy(bytes_.data() + pos_, buffer, count);
  pos_ += count;
  return count;
}

void TMemoryStream::SetSize(size_t size) {
  bytes_.resize(size, 0);
  pos_ = std::min(pos_, size);
}

// --- TFileStream

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

bool TFileStream::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "rb");
  size_ = 0;
  pos_ = 0;
  if (!file_) return false;
  // Only regular files have a meaningful size; a folder or a device is refused.
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
    // errno is captured before fclose can change it: a folder gives EISDIR; otherwise a nonzero
    // errno is kept and 0 becomes EINVAL.
    const int e = (errno && !S_ISDIR(info.st_mode)) ? errno : (S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    std::fclose(file_);
    file_ = nullptr;
    errno = e;
    return false;
  }
  size_ = static_cast<int64_t>(info.st_size);
  return true;
}

void TFileStream::Seek(int64_t position) {
  pos_ = std::clamp<int64_t>(position, 0, size_);
  if (file_) fseeko(file_, static_cast<off_t>(pos_), SEEK_SET);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (!file_) return 0;
  const size_t n = std::fread(buffer, 1, count, file_);
  pos_ += static_cast<int64_t>(n);
  return n;
}

bool ReadWholeFile(const std::string& path, TDataBuffer& out, std::string* error) {
  out.clear();
  TFileStream stream;
  if (!stream.Open(path)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  out.resize(static_cast<size_t>(stream.Size()));
  // The size comes from Open's fstat, so fewer bytes (a file that shrank) count as failure; an
  // empty file succeeds without reading.
  if (!out.empty() && stream.Read(out.data(), out.size()) != out.size()) {
    if (error) *error = "read error";
    out.clear();
    return false;
  }
  return true;
}

}  // namespace kv
