// A picture in memory, as the renderers, the reduction and the picture readers make
// it: Width by Height pixels, rows one after another without gaps, each pixel a 32-bit
// word 0xFFRRGGBB. It needs no display and no image library; the window wraps the
// buffer in an image of its toolkit without copying, and PNG files are written from it
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kv {

using TPixel = uint32_t;

constexpr TPixel MakePixel(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<uint32_t>(red) & 0xFFu) << 16 | (static_cast<uint32_t>(green) & 0xFFu) << 8 |
         (static_cast<uint32_t>(blue) & 0xFFu);
}
constexpr int PixelRed(TPixel p) { return static_cast<int>((p >> 16) & 0xFFu); }
constexpr int PixelGreen(TPixel p) { return static_cast<int>((p >> 8) & 0xFFu); }
constexpr int PixelBlue(TPixel p) { return static_cast<int>(p & 0xFFu); }

constexpr TPixel kBlackPixel = 0xFF000000u;
constexpr TPixel kWhitePixel = 0xFFFFFFFFu;

class TBitmap {
 public:
  TBitmap() = default;
  // A picture of width by height black pixels (none when either is below 1).
  TBitmap(int width, int height);
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;

  // Makes the picture width by height with pixels left as they are: for renderers
  // that write every pixel. The buffer is kept when the size does not change.
  void Reset(int width, int height);
  void Fill(TPixel pixel);

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsNull() const { return !pixels_; }
  size_t PixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  size_t BytesPerRow() const { return static_cast<size_t>(width_) * sizeof(TPixel); }

  TPixel* Row(int y) { return pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  const TPixel* Row(int y) const { return pixels_.get() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  TPixel Pixel(int x, int y) const { return Row(y)[x]; }
  void SetPixel(int x, int y, TPixel pixel) { Row(y)[x] = pixel; }
  const TPixel* Data() const { return pixels_.get(); }
  TPixel* Data() { return pixels_.get(); }

  // Gives the buffer (allocated with new[]) to the caller; the picture is then empty.
  TPixel* Release();

  bool operator==(const TBitmap& other) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<TPixel[]> pixels_;
};

}  // namespace kv
