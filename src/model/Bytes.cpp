#include "model/Bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kv {

bool TStream::ReadExact(void* dest, size_t count) {
  if (Remaining() < static_cast<int64_t>(count)) return false;
  const int64_t start = Position();
  if (Read(dest, count) != count) {
    Seek(start);
    return false;
  }
  return true;
}

bool TStream::ReadU8(uint8_t& value) { return ReadExact(&value, 1); }

bool TStream::ReadU16(uint16_t& value) {
  uint8_t b[2];
  if (!ReadExact(b, 2)) return false;
  value = PeekU16(b);
  return true;
}

bool TStream::ReadU24(uint32_t& value) {
  uint8_t b[3];
  if (!ReadExact(b, 3)) return false;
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
  if (count < 0 || Remaining() < count) return nullptr;
  auto buffer = MakeBuffer(static_cast<size_t>(count));
  if (count > 0 && !ReadExact(buffer->data(), static_cast<size_t>(count))) return nullptr;
  return buffer;
}

bool TStream::WriteU16(uint16_t value) {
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
  pos_ = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(size_)));
}

size_t TBufferStream::Read(void* buffer, size_t count) {
  const size_t n = std::min(count, size_ - pos_);
  if (n > 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  return n;
}

// --- TMemoryStream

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
  if (!out.empty() && stream.Read(out.data(), out.size()) != out.size()) {
    if (error) *error = "read error";
    out.clear();
    return false;
  }
  return true;
}

}  // namespace kv
