// The text formats of the sibling paint program: pictures (".dhp": pixel rows of
// "0" and "1", attribute rows, an optional ULAplus palette) and maps (".dhm": a base
// picture with map pictures placed on it at listed positions).
#pragma once

#include <string>
#include <vector>

#include "formats/picture/Bitmap.h"
#include "model/SpectrumFile.h"

namespace kv {

struct TPaintPicture {
  int Width = 0;                                  // pixels, transparent margins included
  int Height = 0;                                 // pixel rows, transparent rows included
  std::vector<std::string> Rows;                  // "0", "1" and "*" (transparent)
  std::vector<std::vector<uint8_t>> Attributes;   // one row of bytes per cell row
  int CellHeight = 8;                             // pixel rows per attribute row
  std::vector<uint8_t> PaletteBytes;              // 64 ULAplus bytes, or none
  int TransparentTop = 0, TransparentBottom = 0;  // rows of "*" only
  int TransparentLeft = 0, TransparentRight = 0;  // "*" before and after the pixels of a row
  bool Transparent() const {
    return TransparentTop || TransparentBottom || TransparentLeft || TransparentRight;
  }
};

// Codes of pictures (1-13) and maps (1-37), with their messages.
std::string PaintPictureMessage(int code);
std::string PaintMapMessage(int code);

// Parses the lines of a picture; 0 or a picture code.
int ParsePaintPicture(const std::vector<std::string>& lines, TPaintPicture& picture);
// 0 when drawn, else a picture code (1 for transparent pictures and pictures
// without attributes, which are not drawn).
int DrawPaintPicture(const std::string& text, TBitmap& out);
int DrawParsedPaintPicture(const TPaintPicture& picture, TBitmap& out);
// 0 when drawn, else a map code.
int DrawPaintMap(const std::string& text, TBitmap& out);

// Readers of ".dhp" (type 57) and ".dhm" (type 58) files.
int ReadPaintPicture(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                     int64_t fileSize);
int ReadPaintMap(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);

}  // namespace kv
