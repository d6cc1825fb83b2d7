// PNG files of pictures, written with zlib alone: 8-bit RGB, no interlacing. The
// command-line tool and the thumbnailer write thumbnails with it without an image
// library.
#pragma once

#include <string>

#include "formats/picture/Bitmap.h"

namespace kv {

// The PNG file of a picture; empty for an empty picture.
std::string EncodePng(const TBitmap& picture);

// Writes the PNG file of picture to path, through a temporary file beside it that is
// renamed into place only when it is whole. False (why says why) when it can't.
bool WritePngFile(const TBitmap& picture, const std::string& path, std::string* why = nullptr);

}  // namespace kv
