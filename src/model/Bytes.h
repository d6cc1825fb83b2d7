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
    const int64_t r = Size() - Position();
    return r > 0 ? r : 0;
  }
  bool AtEnd() const { return Position() >= Size(); }
  void Skip(int64_t count) { Seek(Position() + count); }

  // Checked little-endian reads: false (and nothing consumed) when too few bytes remain.
  bool ReadU8(uint8_t& value);
  bool ReadU16(uint16_t& value);
  bool ReadU24(uint32_t& value);
  bool ReadU32(uint32_t& value);
  bool ReadI32(int32_t& value);
  // Reads exactly count bytes into a new buffer; none when fewer remain or the read is short.
  TDataPtr ReadBuffer(int64_t count);
  // Reads exactly count bytes into dest; false when fewer remain.
  bool ReadExact(void* dest, size_t count);

  bool WriteU8(uint8_t value) { return Write(&value, 1) == 1; }
  bool WriteU16(uint16_t value);
  bool WriteU32(uint32_t value);
  bool WriteI32(int32_t value) { return WriteU32(static_cast<uint32_t>(value)); }
  bool WriteAll(const void* data, size_t count) { return Write(data, count) == count; }
};

// A read-only stream over bytes owned by someone else.
class TBufferStream : public TStream {
 public:
  TBufferStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit TBufferStream(const TDataBuffer& buffer) : data_(buffer.data()), size_(buffer.size()) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  int64_t Position() const override { return static_cast<int64_t>(pos_); }
  void Seek(int64_t position) override;
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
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

// Reads a whole file into memory; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, TDataBuffer& out, std::string* error = nullptr);

inline uint16_t PeekU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t PeekU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace kv
