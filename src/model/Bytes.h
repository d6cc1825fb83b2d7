// Byte buffers and streams shared by the file model and every format reader.
//
// Readers never do pointer arithmetic on file bytes by hand: they read through a
// TStream, whose checked helpers (ReadU8, ReadU16, ReadBuffer...) fail instead of
// reading past the end, and whose ReadBuffer only allocates what the stream can
// still deliver. So a length field that lies can never cause a large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// A block's data buffer. The file object owns buffers through TDataPtr.
using TDataBuffer = std::vector<uint8_t>;
using TDataPtr = std::unique_ptr<TDataBuffer>;

inline TDataPtr MakeBuffer(size_t size = 0) { return std::make_unique<TDataBuffer>(size); }
inline TDataPtr MakeBuffer(const uint8_t* data, size_t size) {
  return std::make_unique<TDataBuffer>(data, data + size);
}

// A seekable byte stream. Positions are clamped to 0..Size().
class TStream {
 public:
  virtual ~TStream() = default;
  virtual int64_t Size() const = 0;
  virtual int64_t Position() const = 0;
  virtual void Seek(int64_t position) = 0;
  // Reads up to count bytes; returns how many were read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes count bytes at the position; returns how many were written.
  virtual size_t Write(const void* buffer, size_t count) = 0;

  int64_t Remaining() const {
    if (view_) return static_cast<int64_t>(viewSize_ - viewPos_);
    const int64_t r = Size() - Position();
    return r > 0 ? r : 0;
  }
  bool AtEnd() const { return view_ ? viewPos_ >= viewSize_ : Position() >= Size(); }
  void Skip(int64_t count) { Seek(Position() + count); }

  // Checked little-endian reads: false (and nothing consumed) when too few bytes remain.
  bool ReadU8(uint8_t& value) { return ReadExact(&value, 1); }
  bool ReadU16(uint16_t& value);
  bool ReadU24(uint32_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadI32(int32_t& value);
  // Reads exactly count bytes into a new buffer; none when fewer remain or the read is short.
  virtual TDataPtr ReadBuffer(int64_t count);
  // The same, also giving the bytes' CRC32 and 8-bit exclusive-or (tape parity),
  // taken in the same pass over bytes in memory.
  TDataPtr ReadBufferDigest(int64_t count, uint32_t& crc, uint8_t& parity);
  // Reads exactly count bytes into dest; false when fewer remain.
  bool ReadExact(void* dest, size_t count) {
    if (!view_) return ReadExactSlow(dest, count);
    if (viewSize_ - viewPos_ < count) return false;
    if (count) std::memcpy(dest, view_ + viewPos_, count);
    viewPos_ += count;
    return true;
  }

  bool WriteU8(uint8_t value) { return Write(&value, 1) == 1; }
  bool WriteU16(uint16_t value);
  bool WriteU32(uint32_t value);
  bool WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
  bool WriteAll(const void* data, size_t count) { return Write(data, count) == count; }

 protected:
  // Streams over bytes in memory publish them here, so that the small checked reads
  // that readers make by the thousand need no virtual call.
  const uint8_t* view_ = nullptr;
  size_t viewSize_ = 0;
  size_t viewPos_ = 0;

 private:
  bool ReadExactSlow(void* dest, size_t count);
};

// A read-only stream over bytes owned by someone else.
class TBufferStream : public TStream {
 public:
  TBufferStream(const uint8_t* data, size_t size) { SetView(data, size); }
  explicit TBufferStream(const TDataBuffer& buffer) { SetView(buffer.data(), buffer.size()); }
  int64_t Size() const override { return static_cast<int64_t>(viewSize_); }
  int64_t Position() const override { return static_cast<int64_t>(viewPos_); }
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  // Copies straight from memory, without clearing the new buffer first.
  TDataPtr ReadBuffer(int64_t count) override;

 private:
  void SetView(const uint8_t* data, size_t size) {
    // An empty view still needs a non-null pointer to take the fast path.
    static const uint8_t kEmpty = 0;
    view_ = data ? data : &kEmpty;
    viewSize_ = data ? size : 0;
    viewPos_ = 0;
  }
};

// A growable in-memory stream that owns its bytes.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(TDataBuffer bytes) : bytes_(std::move(bytes)) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Position() const override { return static_cast<int64_t>(pos_); }
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  TDataPtr ReadBuffer(int64_t count) override;
  void Clear() { bytes_.clear(); pos_ = 0; }
  // Cuts or zero-pads the stream to size bytes.
  void SetSize(size_t size);
  const TDataBuffer& Bytes() const { return bytes_; }
  TDataBuffer TakeBytes() { pos_ = 0; return std::move(bytes_); }

 private:
  TDataBuffer bytes_;
  size_t pos_ = 0;
};

// A read-only stream over a file on disk.
class TFileStream : public TStream {
 public:
  TFileStream() = default;
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  // Opens the file for reading; false (with errno set) when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  int64_t Size() const override { return size_; }
  int64_t Position() const override { return pos_; }
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// The 8-bit exclusive-or of length bytes.
uint8_t XorOfBytes(const uint8_t* data, size_t length);

// Reads a whole file into memory; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, TDataBuffer& out, std::string* error = nullptr);

inline uint16_t PeekU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PeekU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kv
