// The reduction of pictures to thumbnails against its plain definition, pixel for
// pixel: random screens (and random pictures of other sizes) reduced to every preset
// thumbnail size and to many custom ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "formats/picture/scrformat.h"

using kv::TBitmap;
using kv::TPixel;
using kv::MakePixel;
using kv::PixelRed;
using kv::PixelGreen;
using kv::PixelBlue;

namespace {

// The reduction as defined, one pixel at a time: means of the span rectangles (spans
// trunc(f (g+1)) - trunc(f g), f = m / n in single precision; the mean is the sum
// times 65525 div area, shifted by 16), then sharpening in place in reading order
// (12 times the pixel less its four diagonal neighbours, divided by 8, clamped); a
// destination not smaller than the source, or with an empty span, is the nearest
// pixel's stretch.
TBitmap Reference(const TBitmap& src, int dw, int dh) {
  TBitmap dst(dw, dh);
  const int sw = src.Width(), sh = src.Height();
  const auto spans = [](int m, int n) {
    const float f = static_cast<float>(m) / static_cast<float>(n);
    std::vector<int> s(static_cast<size_t>(n));
    for (int g = 0; g < n; ++g)
      s[static_cast<size_t>(g)] = static_cast<int>(std::trunc(static_cast<double>(f) * (g + 1))) -
                                  static_cast<int>(std::trunc(static_cast<double>(f) * g));
    return s;
  };
  const std::vector<int> sx = spans(sw, dw), sy = spans(sh, dh);
  if ((dw >= sw && dh >= sh) || std::count(sx.begin(), sx.end(), 0) || std::count(sy.begin(), sy.end(), 0)) {
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        dst.SetPixel(x, y, src.Pixel(static_cast<int>(int64_t{x} * sw / dw), static_cast<int>(int64_t{y} * sh / dh)) |
                               0xFF000000u);
    return dst;
  }
  std::vector<int> value(static_cast<size_t>(dw) * dh * 3);
  const auto at = [&](int x, int y, int ch) -> int& { return value[(static_cast<size_t>(y) * dw + x) * 3 + ch]; };
  int y0 = 0;
  for (int gy = 0; gy < dh; ++gy) {
    const int rows = std::min(sy[static_cast<size_t>(gy)], sh - y0);
    int x0 = 0;
    for (int gx = 0; gx < dw; ++gx) {
      const int columns = std::min(sx[static_cast<size_t>(gx)], sw - x0);
      uint64_t sum[3] = {};
      for (int y = y0; y < y0 + rows; ++y)
        for (int x = x0; x < x0 + columns; ++x) {
          const TPixel p = src.Pixel(x, y);
          sum[0] += PixelRed(p);
          sum[1] += PixelGreen(p);
          sum[2] += PixelBlue(p);
        }
      const uint64_t reciprocal = 65525u / static_cast<uint32_t>(std::max(rows, 1) * sx[static_cast<size_t>(gx)]);
      for (int ch = 0; ch < 3; ++ch) at(gx, gy, ch) = static_cast<int>(std::min<uint64_t>((sum[ch] * reciprocal) >> 16, 255));
      x0 += std::max(columns, 0);
    }
    y0 += rows;
  }
  for (int y = 1; y <= dh - 2; ++y)
    for (int x = 1; x <= dw - 2; ++x)
      for (int ch = 0; ch < 3; ++ch)
        at(x, y, ch) = std::clamp(
            (12 * at(x, y, ch) - at(x - 1, y - 1, ch) - at(x + 1, y - 1, ch) - at(x - 1, y + 1, ch) - at(x + 1, y + 1, ch)) / 8,
            0, 255);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) dst.SetPixel(x, y, MakePixel(at(x, y, 0), at(x, y, 1), at(x, y, 2)));
  return dst;
}

TBitmap RandomPicture(std::mt19937& rng, int width, int height, bool spectrumColours) {
  TBitmap image(width, height);
  // A Spectrum screen has few colours in blocks; other pictures any colour anywhere.
  static const TPixel kColours[] = {0xFF000000, 0xFF0000D7, 0xFFD70000, 0xFFD700D7, 0xFF00D700,
                                  0xFF00D7D7, 0xFFD7D700, 0xFFD7D7D7, 0xFFFFFFFF, 0xFF0000FF};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetPixel(x, y, spectrumColours ? kColours[rng() % 10] : 0xFF000000u | (rng() & 0xFFFFFFu));
  return image;
}

TEST(ThumbnailReduction, MatchesItsDefinitionAtEverySize) {
  std::mt19937 rng(2024);
  std::vector<std::pair<int, int>> sizes = {{64, 48}, {128, 96}, {256, 192}, {512, 384},  // the presets
                                            {1, 1},   {2, 2},    {3, 3},     {100, 75},  {255, 191},
                                            {85, 64}, {128, 1},  {1, 96},    {257, 10},  {10, 193}};
  for (int k = 0; k < 40; ++k) sizes.emplace_back(1 + static_cast<int>(rng() % 300), 1 + static_cast<int>(rng() % 220));
  for (int round = 0; round < 3; ++round) {
    const TBitmap screen = RandomPicture(rng, 256, 192, round != 2);
    for (const auto& [w, h] : sizes) {
      TBitmap fast(w, h);
      kv::ReduceBitmap(screen, fast);
      ASSERT_EQ(fast, Reference(screen, w, h)) << w << "x" << h << " round " << round;
    }
  }
  // Pictures of other sizes (TZX pictures, character maps) down to the normal size.
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{320, 200}, {640, 480}, {129, 97}, {1000, 37}}) {
    const TBitmap picture = RandomPicture(rng, w, h, false);
    TBitmap fast(128, 96);
    kv::ReduceBitmap(picture, fast);
    ASSERT_EQ(fast, Reference(picture, 128, 96)) << w << "x" << h;
  }
}

}  // namespace
