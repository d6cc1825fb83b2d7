#include "formats/picture/scrformat.h"

#include <algorithm>
#include <cmath>

#include "formats/picture/paintformat.h"
#include "formats/picture/pictureformats.h"
#include "model/CRC32.h"
#include "model/TextFields.h"

namespace kv {
namespace {

constexpr TScreenType kScreenTypes[] = {
    {1, 6912, 8, false, false},  {2, 6976, 8, true, false},   {3, 12288, 1, false, false},
    {4, 12352, 1, true, false},  {5, 12289, 1, false, false}, {6, 12353, 1, true, false},
    {7, 12288, 1, false, true},  {8, 12352, 1, true, true},   {9, 6144, 8, false, false},
};

constexpr int kBitmapSize = 6144;
constexpr uint8_t kPixelsOnlyAttribute = 0x38;  // INK 0 black, PAPER 7 white

// Offset of pixel row y in the bitmap: three thirds of 2048 bytes, the eight lines
// of a character row 256 bytes apart.
constexpr int RowOffset(int y) { return (y / 64) * 2048 + (y % 8) * 256 + ((y / 8) % 8) * 32; }

// Renders 192 rows; attributeAt(y, offsetOfRow, column) gives each byte's attribute.
template <typename AttributeAt>
void Render(TBitmap& dst, const uint8_t* bitmap, const TColorTable& table, AttributeAt attributeAt) {
  dst.Reset(kScreenWidth, kScreenHeight);
  // The 64 colours as pixels, looked up once per screen.
  TPixel pixels[64];
  for (int i = 0; i < 64; ++i) pixels[i] = PixelOf(ColorOfIndex(table, i));
  for (int y = 0; y < kScreenHeight; ++y) {
    TPixel* row = dst.Row(y);
    const int offset = RowOffset(y);
    for (int c = 0; c < 32; ++c) {
      const uint8_t attribute = attributeAt(y, offset, c);
      const TPixel ink = pixels[InkIndex(attribute)], paper = pixels[PaperIndex(attribute)];
      const uint8_t byte = bitmap[offset + c];
      TPixel* out = row + c * 8;
      for (int bit = 0; bit < 8; ++bit) out[bit] = (byte & (0x80 >> bit)) ? ink : paper;
    }
  }
}

// The colour table of a screen: its own appended palette, or the program's.
TColorTable TableFor(const uint8_t* data, const TScreenType& type) {
  if (!type.Palette) return Palette().Colors();
  TColorTable table;
  ConvertUlaPlusPalette(data + (type.Type == 2 ? 6912 : type.Type == 6 ? 12289 : 12288), table);
  return table;
}

// The plain stretch: every destination pixel takes its nearest source pixel.
void Stretch(const TBitmap& src, TBitmap& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (dw < 1 || dh < 1) return;
  if (sw < 1 || sh < 1) {
    dst.Fill(kBlackPixel);
    return;
  }
  for (int y = 0; y < dh; ++y) {
    const TPixel* in = src.Row(static_cast<int>(int64_t{y} * sh / dh));
    TPixel* out = dst.Row(y);
    for (int x = 0; x < dw; ++x) out[x] = in[int64_t{x} * sw / dw] | 0xFF000000u;
  }
}

// Spans of n destination columns over m source columns: column g covers
// trunc(f (g+1)) - trunc(f g) source columns, f = m / n in single precision. The
// spans need not cover all m columns (f rounded down leaves the last one out, 256
// over 100 covers 255); the columns past the last span belong to no destination.
std::vector<int> Spans(int m, int n) {
  const float f = static_cast<float>(m) / static_cast<float>(n);
  std::vector<int> spans(static_cast<size_t>(n));
  for (int g = 0; g < n; ++g)
    spans[static_cast<size_t>(g)] = static_cast<int>(std::trunc(static_cast<double>(f) * (g + 1))) -
                                    static_cast<int>(std::trunc(static_cast<double>(f) * g));
  return spans;
}

}  // namespace

int FindScreenType(int64_t size, bool multicolour) {
  for (const TScreenType& t : kScreenTypes)
    if (t.Size == size && t.Multicolour == multicolour) return t.Type;
  return 0;
}

const TScreenType& ScreenTypeInfo(int type) { return kScreenTypes[std::clamp(type, 1, 9) - 1]; }

void RenderStandardScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* attributes, const TColorTable& table) {
  Render(dst, bitmap, table, [attributes](int y, int, int c) { return attributes[(y / 8) * 32 + c]; });
}

void RenderHiColourScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* colours, const TColorTable& table) {
  Render(dst, bitmap, table, [colours](int, int offset, int c) { return colours[offset + c]; });
}

void RenderMulticolourScreen(TBitmap& dst, const uint8_t* bitmap, const uint8_t* attributes, const TColorTable& table) {
  Render(dst, bitmap, table, [attributes](int y, int, int c) { return attributes[y * 32 + c]; });
}

void RenderPixelsOnly(TBitmap& dst, const uint8_t* bitmap, const TColorTable& table) {
  Render(dst, bitmap, table, [](int, int, int) { return kPixelsOnlyAttribute; });
}

bool RenderScreenFromBytes(const uint8_t* data, size_t size, bool multicolour, TBitmap& dst, bool keepNativeSize) {
  const int type = FindScreenType(static_cast<int64_t>(size), multicolour);
  if (type == 0 || !data) return false;
  const TScreenType& info = ScreenTypeInfo(type);
  const TColorTable table = TableFor(data, info);
  TBitmap picture;
  switch (type) {
    case 1:
    case 2: RenderStandardScreen(picture, data, data + kBitmapSize, table); break;
    case 3:
    case 4: RenderHiColourScreen(picture, data, data + kBitmapSize, table); break;
    case 7:
    case 8: RenderMulticolourScreen(picture, data, data + kBitmapSize, table); break;
    case 9: RenderPixelsOnly(picture, data, table); break;
    default:
      // Timex hi-res screens are recognised but not drawn: an unpainted picture.
      picture = TBitmap(kScreenWidth, kScreenHeight);
      break;
  }
  PlacePicture(picture, dst, keepNativeSize);
  return true;
}

namespace {

// The hot loops of the reduction are built twice on x86-64, for the baseline vector
// unit and for AVX2, and the processor's best is chosen when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KV_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KV_VECTOR_CLONES
#endif

// Sums of one destination row in three planes: the span rectangles of the row's source
// rows, equal spans kx by ky (a thumbnail at a whole fraction of the picture). Red and
// blue are summed together in 16-bit lanes, which 256 pixels cannot overflow.
KV_VECTOR_CLONES void MeanRowEqualSpans(const TPixel* pixels, size_t width, int y0, int kx, int ky, int dw, uint32_t reciprocal,
                       uint32_t* __restrict rb, uint32_t* __restrict g, uint8_t* __restrict red,
                       uint8_t* __restrict green, uint8_t* __restrict blue) {
  std::fill(rb, rb + dw, 0u);
  std::fill(g, g + dw, 0u);
  for (int y = y0; y < y0 + ky; ++y) {
    const TPixel* __restrict in = pixels + static_cast<size_t>(y) * width;
    if (kx == 2) {
      for (int gx = 0; gx < dw; ++gx) {
        const TPixel p0 = in[2 * gx], p1 = in[2 * gx + 1];
        rb[gx] += (p0 & 0x00FF00FFu) + (p1 & 0x00FF00FFu);
        g[gx] += ((p0 >> 8) & 0xFFu) + ((p1 >> 8) & 0xFFu);
      }
    } else {
      for (int gx = 0; gx < dw; ++gx)
        for (int x = gx * kx; x < gx * kx + kx; ++x) {
          rb[gx] += in[x] & 0x00FF00FFu;
          g[gx] += (in[x] >> 8) & 0xFFu;
        }
    }
  }
  // A sum times the reciprocal (65525 div area) stays below 2^32.
  for (int gx = 0; gx < dw; ++gx) {
    red[gx] = static_cast<uint8_t>(((rb[gx] >> 16) * reciprocal) >> 16);
    green[gx] = static_cast<uint8_t>((g[gx] * reciprocal) >> 16);
    blue[gx] = static_cast<uint8_t>(((rb[gx] & 0xFFFFu) * reciprocal) >> 16);
  }
}

// One row of a plane sharpened in place: the row above is already sharpened, the row
// below not yet.
KV_VECTOR_CLONES void SharpenRow(uint8_t* __restrict row, const uint8_t* __restrict above, const uint8_t* __restrict below,
                int width) {
  for (int x = 1; x < width - 1; ++x) {
    const int v = (12 * row[x] - above[x - 1] - above[x + 1] - below[x - 1] - below[x + 1]) / 8;
    row[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  }
}

}  // namespace

void ReduceBitmap(const TBitmap& src, TBitmap& dst) {
  const int sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || (dw >= sw && dh >= sh)) {
    Stretch(src, dst);
    return;
  }
  const std::vector<int> spanX = Spans(sw, dw), spanY = Spans(sh, dh);
  // A destination wider or higher than the source has empty spans, which have no
  // mean: the plain stretch takes over.
  if (std::count(spanX.begin(), spanX.end(), 0) || std::count(spanY.begin(), spanY.end(), 0)) {
    Stretch(src, dst);
    return;
  }

  // Means of the span rectangles, with the reciprocal 65525 div area, in three planes.
  const size_t area = static_cast<size_t>(dw) * dh;
  std::vector<uint8_t> planes(area * 3);
  uint8_t* const red = planes.data();
  uint8_t* const green = red + area;
  uint8_t* const blue = green + area;
  const TPixel* pixels = src.Data();
  const size_t width = static_cast<size_t>(sw);
  const bool uniform = std::all_of(spanX.begin(), spanX.end(), [&](int v) { return v == spanX[0]; }) &&
                       std::all_of(spanY.begin(), spanY.end(), [&](int v) { return v == spanY[0]; });
  if (uniform && spanX[0] * spanY[0] <= 256) {
    const int kx = spanX[0], ky = spanY[0];
    const uint32_t reciprocal = 65525u / static_cast<uint32_t>(kx * ky);
    std::vector<uint32_t> rb(static_cast<size_t>(dw)), g(static_cast<size_t>(dw));
    for (int gy = 0; gy < dh; ++gy) {
      const size_t at = static_cast<size_t>(gy) * dw;
      MeanRowEqualSpans(pixels, width, gy * ky, kx, ky, dw, reciprocal, rb.data(), g.data(), red + at, green + at,
                        blue + at);
    }
  } else {
    // Each source row is walked once, adding its pixels into its destination columns.
    // Only the covered columns are walked: one left past the last span is in no
    // column's mean (counting it into column 0 gave that column a wrong, wrapped value).
    std::vector<int> columnOf(static_cast<size_t>(sw));
    int covered = 0;
    for (int gx = 0; gx < dw; ++gx)
      for (int k = 0; k < spanX[static_cast<size_t>(gx)] && covered < sw; ++k)
        columnOf[static_cast<size_t>(covered++)] = gx;
    std::vector<uint32_t> sums(static_cast<size_t>(dw) * 3);
    int y0 = 0;
    for (int gy = 0; gy < dh; ++gy) {
      // Likewise a row past the last span (or past the source) is never read.
      const int rows = std::min(spanY[static_cast<size_t>(gy)], sh - y0);
      std::fill(sums.begin(), sums.end(), 0u);
      for (int y = y0; y < y0 + rows; ++y) {
        const TPixel* in = src.Row(y);
        for (int x = 0; x < covered; ++x) {
          uint32_t* sum = &sums[static_cast<size_t>(columnOf[static_cast<size_t>(x)]) * 3];
          const TPixel p = in[x];
          sum[0] += PixelRed(p);
          sum[1] += PixelGreen(p);
          sum[2] += PixelBlue(p);
        }
      }
      for (int gx = 0; gx < dw; ++gx) {
        const uint32_t cells = static_cast<uint32_t>(std::max(rows, 1) * spanX[static_cast<size_t>(gx)]);
        const uint64_t reciprocal = 65525u / cells;
        const uint32_t* sum = &sums[static_cast<size_t>(gx) * 3];
        const size_t at = static_cast<size_t>(gy) * dw + gx;
        red[at] = static_cast<uint8_t>(std::min<uint64_t>((sum[0] * reciprocal) >> 16, 255));
        green[at] = static_cast<uint8_t>(std::min<uint64_t>((sum[1] * reciprocal) >> 16, 255));
        blue[at] = static_cast<uint8_t>(std::min<uint64_t>((sum[2] * reciprocal) >> 16, 255));
      }
      y0 += rows;
    }
  }

  // Sharpening in place, row after row: the upper neighbours already hold sharpened
  // values, the lower ones not yet. Channels do not mix, so each plane goes alone.
  if (dh > 2 && dw > 2)
    for (uint8_t* plane : {red, green, blue})
      for (int y = 1; y <= dh - 2; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * dw;
        SharpenRow(row, row - dw, row + dw, dw);
      }
  for (int y = 0; y < dh; ++y) {
    TPixel* __restrict out = dst.Row(y);
    const size_t at = static_cast<size_t>(y) * dw;
    const uint8_t* r = red + at;
    const uint8_t* gr = green + at;
    const uint8_t* b = blue + at;
    for (int x = 0; x < dw; ++x)
      out[x] = 0xFF000000u | static_cast<uint32_t>(r[x]) << 16 | static_cast<uint32_t>(gr[x]) << 8 | b[x];
  }
}

void PlacePicture(const TBitmap& picture, TBitmap& dst, bool keepNativeSize) {
  if (keepNativeSize) {
    dst = picture;
    return;
  }
  ReduceBitmap(picture, dst);
}

const std::vector<int>& ThumbnailPictureKinds() {
  static const std::vector<int> kinds = {screensblock, tzxseparatescreensblock, tzxpictureblock, colouredcharmap,
                                         transparentcharmap};
  return kinds;
}

bool PictureOfBlock(TBitmap& dst, const TSpectrumFile& file, int index, bool keepNativeSize) {
  int kind;
  std::string values;
  if (!file.BlockValues(index, kind, values) || file.BlockLength(index) == 0) return false;
  TMemoryStream stream;
  if (!file.BlockPictureStream(index, stream)) return false;
  TDataBuffer bytes = stream.TakeBytes();
  const std::vector<std::string> items = SplitValues(values);

  switch (kind) {
    case screensblock:
    case tzxseparatescreensblock:
    case timexhicolorscreensblock:
    case mltscreensblock: {
      // A palette block right after the screen belongs to it.
      if (file.BlockKind(index + 1) == ulapluspalette && file.BlockLength(index + 1) == 64) {
        const TDataBuffer* palette = file.BlockData(index + 1);
        if (palette && palette->size() >= 64) bytes.insert(bytes.end(), palette->begin(), palette->begin() + 64);
      }
      return RenderScreenFromBytes(bytes.data(), bytes.size(), kind == mltscreensblock, dst, keepNativeSize);
    }
    case standardblock:
    case customblock:
    case brokenblock:
    case brokencustomblock:
    case extendeddatablock:
    case pixelsscreenblock: {
      const int type = FindScreenType(static_cast<int64_t>(bytes.size()), false);
      if ((type < 1 || type > 6) && type != 9) return false;
      return RenderScreenFromBytes(bytes.data(), bytes.size(), false, dst, keepNativeSize);
    }
    case tzxpictureblock: {
      const std::string format = UpperCase(items.size() > 1 ? items[1] : std::string());
      TBitmap picture;
      bool drawn = false;
      if (format == "GIF" || format == "JPG" || format == "BMP" || format == "PNG") {
        drawn = DrawImageFile(bytes.data(), bytes.size(), format, picture);
      } else if (format == "DHP") {
        drawn = DrawPaintPicture(std::string(bytes.begin(), bytes.end()), picture) == 0;
      } else if (format == "DHM") {
        drawn = DrawPaintMap(std::string(bytes.begin(), bytes.end()), picture) == 0;
      } else if (format == "SEV") {
        drawn = DrawCharacterMap(bytes.data(), bytes.size(), 0, 0, false, picture);
      }
      if (!drawn) return false;
      PlacePicture(picture, dst, keepNativeSize);
      return true;
    }
    case colouredcharmap:
    case transparentcharmap: {
      const int xChars = items.size() > 1 ? ParseIntDef(items[1], 0) : 0;
      const int yChars = items.size() > 2 ? ParseIntDef(items[2], 0) : 0;
      TBitmap picture;
      if (!DrawCharacterMap(bytes.data(), bytes.size(), xChars, yChars, kind == transparentcharmap, picture))
        return false;
      PlacePicture(picture, dst, keepNativeSize);
      return true;
    }
    case ctileblock:
    case btileblock: {
      TBitmap picture;
      if (!DrawTile(bytes.data(), bytes.size(), kind == ctileblock, picture)) return false;
      PlacePicture(picture, dst, keepNativeSize);
      return true;
    }
    default: return false;
  }
}

std::string ScreenFileMessage(int code) {
  switch (code) {
    case 1: return "Internal error!";
    case 2: return "Missing compatible screen block!";
    case 3: return "File write error!";
    case 4: return "File read error!";
    case 5: return "Only one screen block expected!";
    case 6: return "Unknown screen size!";
    case 7: return "Palette block expected!";
    default: return {};
  }
}

int ReadScreenFile(TSpectrumFile& file, TStream& stream, bool multicolour, bool showErrors, int64_t fileSize,
                   const std::string& crcText) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, ScreenFileMessage(code), showErrors);
    return code;
  };
  // Screen files are listed as type 11, ".mlt" ones too.
  file.AddFileTypeInfo(11, crcText, true, fileSize);
  const int type = FindScreenType(fileSize, multicolour);
  if (type == 0) return fail(6);
  const TScreenType& info = ScreenTypeInfo(type);
  if (stream.Remaining() != info.Size) return fail(4);
  TDataPtr bytes = stream.ReadBuffer(info.Size);
  if (!bytes) return fail(4);
  const uint8_t* b = bytes->data();

  auto add = [&file](int kind, const uint8_t* data, int length, bool sameEntry) {
    file.AddBlock(kind, {}, MakeBuffer(data, static_cast<size_t>(length)), length, -1, sameEntry);
  };
  switch (type) {
    case 1:
    case 2: add(screensblock, b, 6912, false); break;
    case 3:
    case 4: add(timexhicolorscreensblock, b, 12288, false); break;
    case 5:
    case 6: add(timexhiresscreensblock, b, 12288, false); break;
    case 7:
    case 8: add(mltscreensblock, b, 12288, false); break;
    default: add(pixelsscreenblock, b, 6144, false); break;
  }
  if (type == 2) add(ulapluspalette, b + 6912, 64, true);
  if (type == 4 || type == 8) add(ulapluspalette, b + 12288, 64, true);
  if (type == 6) add(ulapluspalette, b + 12289, 64, true);
  if (type == 5 || type == 6) file.AddInfo(outffinfo, {b[12288]}, true);
  return 0;
}

uint32_t BitmapChecksum(const TBitmap& image) {
  if (image.Height() < 2) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < image.Height(); ++y)
    Crc32Update(reinterpret_cast<const uint8_t*>(image.Row(y)), image.BytesPerRow(), crc);
  return ~crc;
}

}  // namespace kv
