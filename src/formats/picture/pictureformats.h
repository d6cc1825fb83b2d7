// The other pictures: Windows image files (BMP, GIF, JPEG, PNG), SevenUp sprites,
// big character sets (CHX), Nirvana btiles and BIFROST* ctiles, and the character
// maps they hold. Readers add blocks to the file model; drawers render the blocks.
#pragma once

#include <cstdint>
#include <string>

#include "formats/picture/Bitmap.h"
#include "model/SpectrumFile.h"

namespace kv {

// Image files ("BMP", "GIF", "JPG" or "PNG") are decoded by the program's image
// library when it has one: the window and the thumbnail path set a decoder, the lean
// command-line tool has none (its image files then show no picture). The decoder
// returns false for data it cannot decode.
using TImageFileDecoder = bool (*)(const uint8_t* data, size_t size, const std::string& format, TBitmap& out);
void SetImageFileDecoder(TImageFileDecoder decoder);

// Decodes an image file with the decoder set; false when there is none, when the
// data can't be decoded or when the picture is less than 2 pixels wide or high.
bool DrawImageFile(const uint8_t* data, size_t size, const std::string& format, TBitmap& out);

// A map of xChars by yChars characters: coloured characters are 8 pattern bytes and
// an attribute (9 bytes), transparent ones 8 pattern bytes drawn black on white.
// False when the data length does not fit the map.
bool DrawCharacterMap(const uint8_t* data, size_t size, int xChars, int yChars, bool transparent, TBitmap& out);

// A 16x16 tile: btile 48 bytes (an attribute per 8x2 cell), ctile 64 bytes (per 8x1
// cell). False for any other length.
bool DrawTile(const uint8_t* data, size_t size, bool ctile, TBitmap& out);

// Readers. Each returns 0 or a code of its own message list.
std::string ImageFileMessage(int code);
int ReadImageFile(TSpectrumFile& file, TStream& stream, int typeId, bool showErrors, const std::string& crcText,
                  int64_t fileSize);
std::string SevenUpMessage(int code);
int ReadSevenUpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                    int64_t fileSize);
std::string ChxMessage(int code);
int ReadChxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
std::string TileMessage(int code, bool ctile);
int ReadTileFile(TSpectrumFile& file, TStream& stream, bool ctile, bool showErrors, const std::string& crcText,
                 int64_t fileSize);

}  // namespace kv
