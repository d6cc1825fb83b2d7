/*
 * Moves pictures between TBitmap and QImage and plugs Qt's readers in as the image file decoder.
 * ImageOfBitmap gives its buffer to the QImage with FreePixels as the cleanup, so the memory lives
 * as long as the image's data. BitmapOfImage converts to RGB32 when needed and copies scan line by
 * scan line; DecodeWithQt loads bytes through Qt and then goes through BitmapOfImage.
 */
#include "formats/picture/ImageBridge.h"

#include <algorithm>

#include "formats/picture/pictureformats.h"

namespace kv {
namespace {

void FreePixels(void* pixels) { delete[] static_cast<TPixel*>(pixels); }

bool DecodeWithQt(const uint8_t* data, size_t size, const std::string& format, TBitmap& out) {
  // QImage::loadFromData takes an int length, so larger buffers are refused.
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  // Any format name other than JPG, GIF or BMP is tried as PNG.
  const char* qtFormat = format == "JPG" ? "JPEG" : format == "GIF" ? "GIF" : format == "BMP" ? "BMP" : "PNG";
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(data), static_cast<int>(size), qtFormat)) return false;
  out = BitmapOfImage(image);
  return !out.IsNull();
}

}  // namespace

QImage ImageOfBitmap(TBitmap bitmap) {
  if (bitmap.IsNull()) return {};
  const int width = bitmap.Width(), height = bitmap.Height();
  const qsizetype stride = static_cast<qsizetype>(bitmap.BytesPerRow());
  // Release leaves bitmap empty; the buffer came from new[], which is why FreePixels uses
  // delete[].
  TPixel* pixels = bitmap.Release();
  return QImage(reinterpret_cast<uchar*>(pixels), width, height, stride, QImage::Format_RGB32, FreePixels, pixels);
}

TBitmap BitmapOfImage(const QImage& image) {
  if (image.isNull()) return {};
  const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
  TBitmap bitmap;
  bitmap.Reset(rgb.width(), rgb.height());
  if (bitmap.IsNull()) return bitmap;
  for (int y = 0; y < rgb.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    TPixel* out = bitmap.Row(y);
    // Forcing the top byte to 0xFF gives each pixel the 0xFFRRGGBB form whatever the image held
    // there.
    for (int x = 0; x < rgb.width(); ++x) out[x] = in[x] | 0xFF000000u;
  }
  return bitmap;
}

// Registering the same function again changes nothing.
void UseQtImageDecoder() { SetImageFileDecoder(DecodeWithQt); }

}  // namespace kv
