// Spectrum screens: the screen layouts and their renderers, screen files (".scr",
// ".mlt"), the picture of a block that thumbnails show, and the reduction of a
// rendered picture to thumbnail size, all into plain pixel buffers.
#pragma once

#include <cstdint>
#include <string>

#include "formats/picture/Bitmap.h"
#include "formats/picture/ulapalette.h"
#include "model/SpectrumFile.h"

namespace kv {

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 192;

struct TScreenType {
  int Type;        // 1..9
  int Size;        // bytes
  int CellHeight;  // attribute cell height in pixel rows
  bool Palette;    // a 64-byte ULAplus palette follows the screen
  bool Multicolour;
};

// The screen type of a byte size, asking for a multicolour screen or not; 0 when no
// layout has that size.
int FindScreenType(int64_t size, bool multicolour);
const TScreenType& ScreenTypeInfo(int type);

// A Spectrum colour as a bitmap pixel.
constexpr TPixel PixelOf(TColor c) { return MakePixel(ColorRed(c), ColorGreen(c), ColorBlue(c)); }

// The four renderers: each makes dst a 256x192 RGB32 picture and writes every pixel.
void RenderStandardScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* attributes, const TColorTable& table);
void RenderHiColourScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* colours, const TColorTable& table);
void RenderMulticolourScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* attributes, const TColorTable& table);
void RenderPixelsOnly(TBitmap& dst, const uint8_t* bitmap, const TColorTable& table);

// Draws screen bytes of one of the table's sizes: 1:1 into dst made 256x192 with
// keepNativeSize, else reduced into dst's current size. False when the size matches
// no screen type.
bool RenderScreenFromBytes(const uint8_t* data, size_t size, bool multicolour, TBitmap& dst, bool keepNativeSize);

// Reduces src into dst's size: span averaging and sharpening when dst is smaller,
// a plain stretch otherwise. dst keeps its size.
void ReduceBitmap(const TBitmap& src, TBitmap& dst);

// Copies a rendered picture into dst: 1:1 (dst takes its size) with keepNativeSize,
// else reduced into dst's current size.
void PlacePicture(const TBitmap& picture, TBitmap& dst, bool keepNativeSize);

// Draws the picture that block index of file shows; false when it shows none.
bool PictureOfBlock(TBitmap& dst, const TSpectrumFile& file, int index, bool keepNativeSize);

// The kinds of blocks that count as pictures in the file list, in its order.
const std::vector<int>& ThumbnailPictureKinds();

// The reader of screen files (types 11 and 12; multicolour for 12). 0 or an error
// code: 1 "Internal error!", 4 "File read error!", 6 "Unknown screen size!".
std::string ScreenFileMessage(int code);
int ReadScreenFile(TSpectrumFile& file, TStream& stream, bool multicolour, bool showErrors, int64_t fileSize,
                   const std::string& crcText);

// The CRC32 of a bitmap's pixel rows (0 for bitmaps less than two rows high).
uint32_t BitmapChecksum(const TBitmap& image);

}  // namespace kv
