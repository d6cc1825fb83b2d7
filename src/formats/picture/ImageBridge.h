// Pictures between the core's pixel buffers and Qt's images, and Qt's decoders for
// the image files the core cannot decode itself (BMP, GIF, JPEG, PNG). Only programs
// that link Qt's GUI module use it: the window, the thumbnail workers, the full
// command-line tool.
#pragma once

#include <QImage>

#include "formats/picture/Bitmap.h"

namespace kv {

// The picture as an RGB32 image that takes over its buffer (no copy).
QImage ImageOfBitmap(TBitmap bitmap);

// An image of any format as a picture.
TBitmap BitmapOfImage(const QImage& image);

// Makes Qt's image readers the decoder of image files (see SetImageFileDecoder).
// Idempotent and cheap; call it before pictures of image files are drawn.
void UseQtImageDecoder();

}  // namespace kv
