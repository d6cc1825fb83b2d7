/*
 * Reads sprite, character-set, tile and image files into blocks of the file model, and draws those
 * blocks back as bitmaps. Each reader first records the file type, then checks its header and adds
 * one block per picture, map or tile. It returns 0 or a code whose text comes from the matching
 * message function and is passed to ReportReaderError. The drawers paint 8x8 cells in ink and
 * paper taken from the program palette. The image decoder lives in an atomic function pointer that
 * SetImageFileDecoder sets and each draw copies before use.
 */
#include "formats/picture/pictureformats.h"

#include <atomic>
#include <cstring>

#include "formats/picture/scrformat.h"
#include "formats/picture/ulapalette.h"

namespace kv {
namespace {

// Character maps larger than this many pixels on a side are not drawn: no real
// sprite or font comes near it, and block values come from untrusted files.
constexpr int kMaxMapPixels = 4096;

// The decoder of image files, when the program has one.
std::atomic<TImageFileDecoder> imageFileDecoder{nullptr};

// Draws 8 pattern bytes into the 8x8 cell at (cx, cy) in ink and paper.
void DrawCell(TBitmap& out, int cx, int cy, const uint8_t* pattern, TPixel ink, TPixel paper) {
  for (int row = 0; row < 8; ++row) {
    TPixel* line = out.Row(cy * 8 + row) + cx * 8;
    // Bit 7 of a pattern byte is the leftmost pixel: 0x80 >> 3 tests bit 4, which lands in column
    // 3 of the cell.
    for (int bit = 0; bit < 8; ++bit) line[bit] = (pattern[row] & (0x80 >> bit)) ? ink : paper;
  }
}

// The colours are looked up in the program palette at draw time, not when the block was read.
TPixel InkOf(uint8_t attribute) { return PixelOf(Palette().Color(InkIndex(attribute))); }
TPixel PaperOf(uint8_t attribute) { return PixelOf(Palette().Color(PaperIndex(attribute))); }

// Common start of the readers: the file-type lines, then the whole file.
TDataPtr ReadAll(TSpectrumFile& file, TStream& stream, int typeId, const std::string& crcText, int64_t fileSize) {
  // The file type is recorded before the read, so it is listed even when the read fails; a null
  // buffer then becomes code 1 in the caller.
  file.AddFileTypeInfo(typeId, crcText, true, fileSize);
  return stream.ReadBuffer(stream.Remaining());
}

}  // namespace

void SetImageFileDecoder(TImageFileDecoder decoder) { imageFileDecoder = decoder; }

bool DrawImageFile(const uint8_t* data, size_t size, const std::string& format, TBitmap& out) {
  // Reading the atomic once makes the null check and the call use the same decoder, even if
  // another thread sets a new one in between.
  const TImageFileDecoder decoder = imageFileDecoder;
  if (!decoder || !data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  if (!decoder(data, size, format, out)) return false;
  // A picture under 2 pixels wide or high counts as not drawn, even when the decoder succeeded.
  return out.Width() >= 2 && out.Height() >= 2;
}

bool DrawCharacterMap(const uint8_t* data, size_t size, int xChars, int yChars, bool transparent, TBitmap& out) {
  // The limit of 4096 / 8 = 512 characters per side keeps the bitmap within 4096 by 4096 pixels.
  if (!data || xChars < 1 || yChars < 1 || xChars > kMaxMapPixels / 8 || yChars > kMaxMapPixels / 8) return false;
  const size_t charSize = transparent ? 8 : 9;
  // The length must match exactly: a 4 by 3 coloured map needs 4*3*9 = 108 bytes, a transparent
  // one 96.
  if (size != static_cast<size_t>(xChars) * static_cast<size_t>(yChars) * charSize) return false;
  out.Reset(xChars * 8, yChars * 8);
  for (int cy = 0; cy < yChars; ++cy)
    for (int cx = 0; cx < xChars; ++cx) {
      // Characters are stored row by row, charSize bytes each; in a coloured character, byte 8 is
      // the attribute after the pattern.
      const uint8_t* c = data + (static_cast<size_t>(cy) * xChars + cx) * charSize;
      if (transparent) DrawCell(out, cx, cy, c, kBlackPixel, kWhitePixel);
      else DrawCell(out, cx, cy, c, InkOf(c[8]), PaperOf(c[8]));
    }
  return true;
}

bool DrawTile(const uint8_t* data, size_t size, bool ctile, TBitmap& out) {
  if (!data || size != (ctile ? 64u : 48u)) return false;
  out.Reset(16, 16);
  for (int row = 0; row < 16; ++row) {
    TPixel* line = out.Row(row);
    for (int half = 0; half < 2; ++half) {
      // Each pixel row is two bytes, left half first, so the pixels fill bytes 0-31 and the
      // attributes start at 32.
      const uint8_t pixels = data[row * 2 + half];
      // btile: one attribute per column and pair of rows; ctile: per column and row.
      const uint8_t attribute = ctile ? data[32 + 2 * row + half] : data[32 + half * 8 + row / 2];
      const TPixel ink = InkOf(attribute), paper = PaperOf(attribute);
      for (int bit = 0; bit < 8; ++bit) line[half * 8 + bit] = (pixels & (0x80 >> bit)) ? ink : paper;
    }
  }
  return true;
}

// --- image files

std::string ImageFileMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "No picture format!";
    default: return {};
  }
}

int ReadImageFile(TSpectrumFile& file, TStream& stream, int typeId, bool showErrors, const std::string& crcText,
                  int64_t fileSize) {
  static const char* const kFormats[] = {"BMP", "GIF", "JPG", "PNG"};
  auto fail = [&](int code) {
    file.ReportReaderError(code, ImageFileMessage(code), showErrors);
    return code;
  };
  // Type ids 33-36 index kFormats in order, so 33 is BMP and 36 PNG; any other id fails with code
  // 2 before anything is read.
  if (typeId < 33 || typeId > 36) return fail(2);
  TDataPtr bytes = ReadAll(file, stream, typeId, crcText, fileSize);
  if (!bytes) return fail(1);
  const std::string format = kFormats[typeId - 33];
  const int64_t size = static_cast<int64_t>(bytes->size());
  // The bytes stay undecoded. The second value, the format, is what PictureOfBlock uses to choose
  // how to draw the block.
  file.AddBlock(tzxpictureblock, {format + "-picture", format}, std::move(bytes), size, -1, false);
  return 0;
}

// --- SevenUp sprites

std::string SevenUpMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    case 3: return "Wrong version number!";
    case 4: return "Illegal header parameters!";
    case 5: return "Missing SEV header!";
    default: return {};
  }
}

int ReadSevenUpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                    int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, SevenUpMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(13, crcText, true, fileSize);
  // The header is "Sev\0", the major and minor version, then four 16-bit fields: type, frames
  // minus one, width and height.
  if (stream.Remaining() < 14) return fail(2);
  uint8_t h[14];
  if (!stream.ReadExact(h, 14)) return fail(1);
  if (std::memcmp(h, "Sev\0", 4) != 0) return fail(5);
  const int major = h[4], minor = h[5];
  const int type = PeekU16(h + 6), frames = PeekU16(h + 8) + 1, width = PeekU16(h + 10), height = PeekU16(h + 12);
  const bool sizeOk = width >= 1 && width <= 256 && height >= 1 && height <= 192;
  const bool version0 = major == 0 && minor == 0;
  const bool version68 = major == 0 && (minor == 6 || minor == 8);
  if (!version0 && !version68) return fail(3);
  // Version 0.0 allows only a single frame of type 1; 0.6 and 0.8 also allow type 2 and up to 32
  // frames.
  if (version0 && (type != 1 || frames != 1 || !sizeOk)) return fail(4);
  if (version68 && ((type != 1 && type != 2) || frames > 32 || !sizeOk)) return fail(4);

  // Pixel sizes round up to whole characters: width 20 and height 17 give 3 by 3.
  const int xChars = (width + 7) / 8, yChars = (height + 7) / 8;
  file.AddInfo(imageformatdescription, {width, height}, false);
  for (int n = 1; n <= frames; ++n) {
    // In type 2 each frame is a coloured map followed by a transparent map of the same size, and
    // both are named after the frame number.
    for (const bool mask : {false, true}) {
      if (mask && type != 2) continue;
      const int64_t size = int64_t{xChars} * yChars * (mask ? 8 : 9);
      if (stream.Remaining() < size) return fail(2);
      TDataPtr map = stream.ReadBuffer(size);
      if (!map) return fail(1);
      file.AddBlock(mask ? transparentcharmap : colouredcharmap, {std::to_string(n), xChars, yChars}, std::move(map),
                    size, -1, false);
    }
  }
  return 0;
}

// --- big character sets

std::string ChxMessage(int code) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "Unexpected end of file!";
    case 3: return "Missing Space character (ID=32)!";
    case 4: return "Invalid character header!";
    case 5: return "Wrong CHX version number!";
    case 6: return "Missing CHX header!";
    default: return {};
  }
}

int ReadChxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, ChxMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(19, crcText, true, fileSize);
  // The 517 header bytes are "CHX\0", a version byte, then 256 16-bit entries, one per character
  // code; a nonzero entry means that character's data follows.
  if (stream.Remaining() < 517) return fail(2);
  uint8_t h[517];
  if (!stream.ReadExact(h, sizeof h)) return fail(1);
  if (std::memcmp(h, "CHX\0", 4) != 0) return fail(6);
  if (h[4] != 0) return fail(5);
  auto present = [&h](int code) { return PeekU16(h + 5 + 2 * code) != 0; };
  if (!present(32)) return fail(3);
  // The present characters follow in code order. Each has a 3-byte head (type, width and height in
  // characters, 1 to 4), then 8 or 9 bytes per character.
  for (int code = 0; code < 256; ++code) {
    if (!present(code)) continue;
    uint8_t c[3];
    if (stream.Remaining() < 3) return fail(2);
    if (!stream.ReadExact(c, 3)) return fail(1);
    const int type = c[0], width = c[1], height = c[2];
    if (type > 1 || width < 1 || width > 4 || height < 1 || height > 4) return fail(4);
    const int64_t size = int64_t{width} * height * (type == 1 ? 8 : 9);
    if (stream.Remaining() < size) return fail(2);
    TDataPtr data = stream.ReadBuffer(size);
    if (!data) return fail(1);
    // Codes 33-126 are named by their character and all others by the bracketed number, so the
    // space becomes "[32]".
    const std::string id = (code >= 33 && code <= 126) ? std::string(1, static_cast<char>(code))
                                                       : "[" + std::to_string(code) + "]";
    file.AddBlock(type == 1 ? transparentcharmap : colouredcharmap, {id, width, height}, std::move(data), size, -1,
                  false);
  }
  return 0;
}

// --- tiles

std::string TileMessage(int code, bool ctile) {
  switch (code) {
    case 1: return "File read error!";
    case 2: return "File write error!";
    case 3: return "Internal error!";
    case 4: return ctile ? "Illegal tile size (must be 64 bytes)!" : "Illegal tile size (must be 48 bytes)!";
    default: return {};
  }
}

int ReadTileFile(TSpectrumFile& file, TStream& stream, bool ctile, bool showErrors, const std::string& crcText,
                 int64_t fileSize) {
  const int tileSize = ctile ? 64 : 48;
  file.AddFileTypeInfo(ctile ? 65 : 66, crcText, true, fileSize);
  if (stream.Remaining() < tileSize) {
    // Not even one tile.
    file.ReportReaderError(4, TileMessage(4, ctile), showErrors);
    return 4;
  }
  // Tiles follow one another; trailing bytes fewer than one tile are skipped without an error.
  while (stream.Remaining() >= tileSize) {
    TDataPtr tile = stream.ReadBuffer(tileSize);
    if (!tile) {
      file.ReportReaderError(1, TileMessage(1, ctile), showErrors);
      return 1;
    }
    file.AddDataBlock(ctile ? ctileblock : btileblock, std::move(tile), tileSize, -1, false);
  }
  return 0;
}

}  // namespace kv
