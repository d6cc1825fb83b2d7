/*
 * Implements TBitmap's storage: construction allocates and fills with black, a copy allocates its
 * own buffer and copies every pixel, a move takes the buffer and leaves the source 0 by 0, and
 * Release hands the raw new[] buffer out. Reset is the only place that allocates, and every other
 * member relies on a null buffer going with a 0 by 0 size.
 */
#include "formats/picture/Bitmap.h"

#include <algorithm>

namespace kv {

TBitmap::TBitmap(int width, int height) {
  Reset(width, height);
  Fill(kBlackPixel);
}

TBitmap::TBitmap(const TBitmap& other) { *this = other; }

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  Reset(other.width_, other.height_);
  // Reset leaves the buffer null for an empty source, so the copy is skipped then.
  if (pixels_) std::copy(other.pixels_.get(), other.pixels_.get() + other.PixelCount(), pixels_.get());
  return *this;
}

// Members start at their defaults (0 by 0, null), so move assignment sees a valid empty target.
TBitmap::TBitmap(TBitmap&& other) noexcept { *this = std::move(other); }

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  pixels_ = std::move(other.pixels_);
  other.width_ = other.height_ = 0;
  return *this;
}

void TBitmap::Reset(int width, int height) {
  if (width < 1 || height < 1) {
    width_ = height_ = 0;
    pixels_.reset();
    return;
  }
  // Same size keeps the old buffer and its pixels, so callers must not expect fresh memory.
  if (pixels_ && width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  // Left uninitialised on purpose: every caller writes each pixel.
  pixels_.reset(new TPixel[PixelCount()]);
}

void TBitmap::Fill(TPixel pixel) {
  if (pixels_) std::fill(pixels_.get(), pixels_.get() + PixelCount(), pixel);
}

TPixel* TBitmap::Release() {
  // The size is zeroed with the buffer so PixelCount and IsNull stay consistent.
  width_ = height_ = 0;
  return pixels_.release();
}

bool TBitmap::operator==(const TBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  // Equal sizes with a null buffer means both are 0 by 0, so two empty pictures compare equal.
  return !pixels_ || std::equal(pixels_.get(), pixels_.get() + PixelCount(), other.pixels_.get());
}

}  // namespace kv
