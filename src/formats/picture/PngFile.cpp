/*
 * Writes PNG files without an image library. EncodePng turns each pixel row into a filter-0 row of
 * red, green and blue bytes, deflates all rows at once with zlib, and wraps the result in the
 * signature and the IHDR, IDAT and IEND chunks. WritePngFile writes those bytes to path plus
 * ".part" and renames that over path only after the write and close succeed, removing the
 * temporary on every failure.
 */
#include "formats/picture/PngFile.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv {
namespace {

// PNG integers are big-endian: 300 becomes 00 00 01 2C.
void PutBigEndian(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

// A chunk: length, type, data and the CRC32 of type and data.
void PutChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
  // The length counts the data only, not the type or the CRC.
  PutBigEndian(out, static_cast<uint32_t>(size));
  const size_t typeAt = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  // The CRC is taken over the bytes just appended from typeAt, so it covers the type and the data
  // but not the length.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + typeAt), static_cast<uInt>(size + 4));
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const TBitmap& picture) {
  if (picture.IsNull()) return {};
  const int width = picture.Width(), height = picture.Height();
  // Each row: filter byte 0 (none), then red, green and blue of every pixel.
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
  // For a 2 by 1 picture, rowBytes is 1 + 3 * 2 = 7, so raw holds 7 bytes.
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* out = raw.data() + rowBytes * static_cast<size_t>(y);
    *out++ = 0;
    const TPixel* in = picture.Row(y);
    for (int x = 0; x < width; ++x) {
      *out++ = static_cast<uint8_t>(PixelRed(in[x]));
      *out++ = static_cast<uint8_t>(PixelGreen(in[x]));
      *out++ = static_cast<uint8_t>(PixelBlue(in[x]));
    }
  }
  // compressBound is the worst case; compress2 then lowers packedSize to the bytes actually
  // written.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // Level 6 is zlib's usual balance of size and speed; any zlib failure yields an empty string,
  // which WritePngFile reports as no picture.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};

  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlacing
  PutChunk(png, "IHDR", reinterpret_cast<const uint8_t*>(header.data()), header.size());
  // packedSize, not the vector's size, is passed so the unused tail of the buffer stays out of the
  // file.
  PutChunk(png, "IDAT", packed.data(), packedSize);
  PutChunk(png, "IEND", nullptr, 0);
  return png;
}

bool WritePngFile(const TBitmap& picture, const std::string& path, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  const std::string png = EncodePng(picture);
  if (png.empty()) return fail("no picture to write");
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return fail(std::strerror(errno));
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // errno is saved here because fclose may overwrite it.
  const int error = errno;
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    // After a good fwrite the failure came from fclose, so the current errno applies; otherwise
    // the saved one does.
    return fail(std::strerror(written ? errno : error));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int renameError = errno;
    // The temporary is removed so no ".part" file is left beside path.
    std::remove(temporary.c_str());
    return fail(std::strerror(renameError));
  }
  return true;
}

}  // namespace kv
