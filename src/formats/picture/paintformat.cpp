/*
 * Reads the text picture format named by its "Daubhaven image" header (DHP) and maps built from
 * such pictures, draws them into TBitmap pictures and adds them as blocks to a TSpectrumFile.
 * ParsePaintPicture turns trimmed lines into rows of '0', '1' and '*', rows of hexadecimal
 * attribute bytes and an optional 64-byte ULAplus palette; DrawParsedPaintPicture colours each
 * pixel from the attribute of its cell. WalkMap enforces the order of a map's sections and calls
 * handlers: ComposeMap pastes elements into the base, and ReadPaintMap composes first as a check,
 * then walks again to add blocks. Results are small integer codes that PaintPictureMessage and
 * PaintMapMessage turn into text.
 */
#include "formats/picture/paintformat.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "formats/picture/scrformat.h"
#include "formats/picture/ulapalette.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// A code n is the message kPictureMessages[n - 1]; 11 and 12 have messages but no name here.
enum PictureCode {
  kTransparent = 1,
  kBadContent = 2,
  kMissingIdentifier = 3,
  kPixelsDoNotMatchAttributes = 4,
  kPixelWidth = 5,
  kInvalidPixels = 6,
  kInvalidAttributes = 7,
  kInvalidTransparentArea = 8,
  kInvalidSize = 9,
  kInvalidPalette = 10,
  kReadError = 13,
};

// Map results fall into three ranges: 1-13 are base picture codes passed through unchanged, 14-26
// are element picture codes plus kMapElementOffset, and 27-37 are these.
enum MapCode {
  // An element with invalid pixels gives 6 + 13 = 19, which PaintMapMessage reads as "Map element:
  // Invalid pixel definition(s)!".
  kMapElementOffset = 13,  // picture codes of a map element are shifted by this
  kUnknownSection = 27,
  kSecondBase = 28,
  kNoBase = 29,
  kMissingPositions = 30,
  kInvalidPositions = 31,
  kMissingBase = 32,
  kMissingElement = 33,
  kCellHeightDiffers = 34,
  kPaletteDiffers = 35,
  kBadPosition = 36,
  kInternal = 37,
};

// Pictures larger than this are refused: a real Spectrum picture is a screen or two.
constexpr int kMaxPixels = 4096;

// The three picture lists share one order, so a picture code indexes each of them the same way.
const char* const kPictureMessages[] = {
    "Transparent DHP images are not allowed!", "Bad DHP image content!", "Missing DHP identifier!",
    "Pixels do not match to attributes!",      "Pixel width error!",     "Invalid pixel definition(s)!",
    "Invalid attribute definition(s)!",        "Invalid transparent area!", "Invalid picture size!",
    "Invalid ULAPlus palette!",                "Unsupported screen format!", "File writing error!",
    "File reading error!"};
const char* const kBaseMessages[] = {
    "Transparent base images are not allowed!",     "Bad base image content!",
    "Base image: Missing DHP identifier!",          "Base image: Pixels do not match to attributes!",
    "Base image: Pixel width error!",               "Base image: Invalid pixel definition(s)!",
    "Base image: Invalid attribute definition(s)!", "Base image: Invalid transparent area!",
    "Invalid base image picture size!",             "Base image: Invalid ULAPlus palette!",
    "Base image: Unsupported screen format!",       "Base image: File writing error!",
    "Base image: File reading error!"};
const char* const kElementMessages[] = {
    "Transparent map elements are not allowed!",     "Bad map element image content!",
    "Map element: Missing DHP identifier!",          "Map element: Pixels do not match to attributes!",
    "Map element: Pixel width error!",               "Map element: Invalid pixel definition(s)!",
    "Map element: Invalid attribute definition(s)!", "Map element: Invalid transparent area!",
    "Invalid map element picture size!",             "Map element: Invalid ULAPlus palette!",
    "Map element: Unsupported screen format!",       "Map element: File writing error!",
    "Map element: File reading error!"};
const char* const kMapMessages[] = {"Unknown section!",
                                    "Only one base picture allowed!",
                                    "No base DHP picture found!",
                                    "Missing position list!",
                                    "Invalid position list!",
                                    "Missing base picture!",
                                    "Missing map element!",
                                    "Map element attributes do not match to base picture!",
                                    "ULA+ palette does not match to base picture!",
                                    "Bad map element position!",
                                    "Internal error!"};

// Hexadecimal byte values separated by blanks; false on anything else.
bool ParseHexBytes(const std::string& line, std::vector<uint8_t>& out) {
  // Repeated blanks give empty tokens, which are skipped; "0A  f" yields 10 and 15. A token of
  // three or more characters fails, so "100" is refused.
  out.clear();
  for (const std::string& token : SplitText(line, ' ')) {
    if (token.empty()) continue;
    if (token.size() > 2) return false;
    int value = 0;
    for (const char c : token) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
    }
    out.push_back(static_cast<uint8_t>(value));
  }
  return true;
}

std::vector<std::string> TrimmedLines(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  // Lines are trimmed once here so section headers and the picture identifier match with
  // surrounding blanks.
  for (std::string& line : lines) line = Trim(line);
  return lines;
}

// The sections of a map: a "[Name]" line and the lines up to the next one.
struct Section {
  std::string name;  // lower case, without brackets
  std::vector<std::string> lines;
};

// Lines are joined with blanks so a pair may span lines; text outside the parentheses is skipped
// unchecked. "(0,8) (16,8)" yields (0,8) and (16,8); any '$' inside a pair, a missing comma or ')'
// or no pair at all returns false.
bool ParsePositions(const std::vector<std::string>& lines, std::vector<std::pair<int, int>>& positions) {
  positions.clear();
  const std::string text = JoinText(lines, ' ');
  size_t p = 0;
  while ((p = text.find('(', p)) != std::string::npos) {
    const size_t close = text.find(')', p);
    if (close == std::string::npos) return false;
    const std::string inner = text.substr(p + 1, close - p - 1);
    const size_t comma = inner.find(',');
    if (comma == std::string::npos) return false;
    const auto x = ParseInt(inner.substr(0, comma));
    const auto y = ParseInt(inner.substr(comma + 1));
    if (!x || !y || inner.find('$') != std::string::npos) return false;
    positions.emplace_back(*x, *y);
    p = close + 1;
  }
  return !positions.empty();
}

// Walks a map's sections; calls the handlers for the base picture and for each
// element with its positions. 0 or a map code.
int WalkMap(const std::string& text, const std::function<int(const std::vector<std::string>&)>& onBase,
            const std::function<int(const std::vector<std::string>&, const std::vector<std::pair<int, int>>&)>& onElement) {
  // Lines before the first header may only be empty; anything else is an unknown section.
  std::vector<Section> sections;
  for (const std::string& line : TrimmedLines(text)) {
    // Names are lower-cased, so "[Base DHP Picture]" matches "base dhp picture".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      sections.push_back({LowerCase(line.substr(1, line.size() - 2)), {}});
    } else if (!sections.empty()) {
      sections.back().lines.push_back(line);
    } else if (!line.empty()) {
      return kUnknownSection;
    }
  }
  bool haveBase = false;
  bool havePositions = false;
  std::vector<std::pair<int, int>> positions;
  for (const Section& section : sections) {
    // Sections after "[End of file]" are ignored.
    if (section.name == "end of file") break;
    if (section.name == "base dhp picture") {
      if (haveBase) return kSecondBase;
      if (int e = onBase(section.lines)) return e;
      haveBase = true;
    } else if (section.name == "map positions") {
      if (!haveBase) return kMissingBase;
      // Two position lists in a row mean the first had no element after it.
      if (havePositions) return kMissingElement;
      if (!ParsePositions(section.lines, positions)) return kInvalidPositions;
      havePositions = true;
    } else if (section.name == "map dhp picture") {
      // Each element needs a position list right before it; the list is used up here, so the next
      // element needs its own.
      if (!havePositions) return kMissingPositions;
      if (int e = onElement(section.lines, positions)) return e;
      havePositions = false;
    } else {
      return kUnknownSection;
    }
  }
  if (!haveBase) return kNoBase;
  // A position list at the end with no element after it is an error too.
  if (havePositions) return kMissingElement;
  return 0;
}

// A picture that can be drawn: parsed, not transparent, with attributes.
int DrawablePicture(const std::vector<std::string>& lines, TPaintPicture& picture) {
  // ParsePaintPicture accepts '*' margins and missing attributes; map pictures may have neither,
  // so both give kTransparent.
  if (int e = ParsePaintPicture(lines, picture)) return e;
  if (picture.Transparent() || picture.Attributes.empty()) return kTransparent;
  return 0;
}

// base is filled by the base section and then changed in place by every element, so the caller
// gets the whole composed picture.
int ComposeMap(const std::string& text, TPaintPicture& base) {
  return WalkMap(
      text, [&base](const std::vector<std::string>& lines) { return DrawablePicture(lines, base); },
      [&base](const std::vector<std::string>& lines, const std::vector<std::pair<int, int>>& positions) {
        TPaintPicture element;
        // Element failures are shifted into the 14-26 range so they read as map element messages.
        if (int e = DrawablePicture(lines, element)) return e + kMapElementOffset;
        // Equal cell heights make element attribute rows line up with the base's.
        if (element.CellHeight != base.CellHeight) return static_cast<int>(kCellHeightDiffers);
        // An element without a palette uses the base's; one with a palette must carry the same 64
        // bytes, and a palette on an element over a base without one fails.
        if (!element.PaletteBytes.empty() && element.PaletteBytes != base.PaletteBytes)
          return static_cast<int>(kPaletteDiffers);
        // All positions are checked before any paste, so a bad position stops the map before this
        // element changes the base. With a 256 by 192 base, cell height 8 and a 16 by 16 element,
        // (240,176) passes, while (248,0) fails since 248 + 16 exceeds 256.
        for (const auto& [x, y] : positions)
          if (x < 0 || y < 0 || x % 8 != 0 || y % base.CellHeight != 0 || x + element.Width > base.Width ||
              y + element.Height > base.Height)
            return static_cast<int>(kBadPosition);
        for (const auto& [x, y] : positions) {
          for (int row = 0; row < element.Height; ++row)
            base.Rows[static_cast<size_t>(y + row)].replace(static_cast<size_t>(x), static_cast<size_t>(element.Width),
                                                            element.Rows[static_cast<size_t>(row)]);
          // Element attribute rows number Height / CellHeight; they go to base row y / CellHeight
          // onward, from byte column x / 8.
          for (size_t row = 0; row < element.Attributes.size(); ++row)
            std::copy(element.Attributes[row].begin(), element.Attributes[row].end(),
                      base.Attributes[static_cast<size_t>(y / base.CellHeight) + row].begin() + x / 8);
        }
        return 0;
      });
}

}  // namespace

std::string PaintPictureMessage(int code) {
  // Codes outside 1-13, 0 included, give an empty string.
  return (code >= 1 && code <= 13) ? kPictureMessages[code - 1] : std::string();
}

std::string PaintMapMessage(int code) {
  // The ranges follow MapCode: base codes, element codes shifted by 13, then the map's own codes.
  if (code >= 1 && code <= 13) return kBaseMessages[code - 1];
  if (code >= 14 && code <= 26) return kElementMessages[code - 14];
  if (code >= 27 && code <= 37) return kMapMessages[code - 27];
  return {};
}

int ParsePaintPicture(const std::vector<std::string>& rawLines, TPaintPicture& picture) {
  // The record starts empty, so no field of an earlier picture remains.
  picture = TPaintPicture();
  std::vector<std::string> lines;
  for (const std::string& line : rawLines) lines.push_back(Trim(line));
  size_t i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;
  // Both identifier lines are accepted and parsed the same way.
  if (i >= lines.size() || (lines[i] != "Daubhaven image" && lines[i] != "Daubhaven extended image"))
    return kMissingIdentifier;
  ++i;
  while (i < lines.size() && lines[i].empty()) ++i;

  // Pixel rows, with "*" runs marking transparent pixels at either end.
  bool sawPixels = false;
  size_t width = 0;
  // Pixel rows run up to the first empty line; that line separates them from the attributes.
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& row = lines[i];
    // The first row sets the width; every later row must match it, '*' included.
    if (picture.Rows.empty()) width = row.size();
    if (row.size() != width) return kPixelWidth;
    // More than 4096 rows or a wider row is refused as an invalid size.
    if (static_cast<int>(picture.Rows.size()) >= kMaxPixels || row.size() > static_cast<size_t>(kMaxPixels))
      return kInvalidSize;
    const size_t left = row.find_first_not_of('*');
    // A row of only '*' counts toward the top margin before any pixel row, otherwise toward the
    // bottom.
    if (left == std::string::npos) {
      if (sawPixels) ++picture.TransparentBottom;
      else ++picture.TransparentTop;
    } else {
      // A bottom margin has begun, so a pixel row after it would leave a transparent row between
      // pixel rows.
      if (picture.TransparentBottom) return kInvalidTransparentArea;  // a transparent row between pixel rows
      // right counts the trailing '*': "**0110*" has 7 characters, left is 2, the last non-'*' is
      // at 5, so right is 7 - 1 - 5 = 1.
      const size_t right = row.size() - 1 - row.find_last_not_of('*');
      for (size_t k = left; k < row.size() - right; ++k)
        if (row[k] != '0' && row[k] != '1') return kInvalidPixels;
      // Every pixel row must have the same left and right margins as the first, keeping the opaque
      // area a rectangle.
      if (sawPixels && (static_cast<int>(left) != picture.TransparentLeft ||
                        static_cast<int>(right) != picture.TransparentRight))
        return kInvalidTransparentArea;
      picture.TransparentLeft = static_cast<int>(left);
      picture.TransparentRight = static_cast<int>(right);
      sawPixels = true;
    }
    picture.Rows.push_back(row);
  }
  // No rows, or only '*' rows, leave nothing to draw.
  if (!sawPixels) return kInvalidSize;
  picture.Width = static_cast<int>(width);
  picture.Height = static_cast<int>(picture.Rows.size());

  // Attribute rows, then the palette, each after an empty line.
  while (i < lines.size() && lines[i].empty()) ++i;
  size_t attributeWidth = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    std::vector<uint8_t> row;
    if (!ParseHexBytes(lines[i], row) || row.empty()) return kInvalidAttributes;
    if (picture.Attributes.empty()) attributeWidth = row.size();
    if (row.size() != attributeWidth) return kInvalidAttributes;
    picture.Attributes.push_back(std::move(row));
  }
  while (i < lines.size() && lines[i].empty()) ++i;
  std::vector<uint8_t> palette;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    std::vector<uint8_t> values;
    if (!ParseHexBytes(lines[i], values)) return kInvalidPalette;
    palette.insert(palette.end(), values.begin(), values.end());
  }
  // The palette may span several lines but must total 64 bytes or be absent.
  if (!palette.empty() && palette.size() != 64) return kInvalidPalette;
  picture.PaletteBytes = palette;

  if (!picture.Attributes.empty()) {
    const int attributeRows = static_cast<int>(picture.Attributes.size());
    // Width 256 needs 32 attribute bytes per row.
    if (static_cast<int>(attributeWidth) * 8 != picture.Width) return kPixelsDoNotMatchAttributes;
    // The cell height is the ratio of pixel rows to attribute rows: 192 rows with 24 attribute
    // rows give 8, with 48 give 4; only 1, 2, 4 and 8 are accepted.
    const int factor = picture.Height / attributeRows;
    if (picture.Height % attributeRows != 0 || (factor != 1 && factor != 2 && factor != 4 && factor != 8))
      return kPixelsDoNotMatchAttributes;
    picture.CellHeight = factor;
  }
  // The width must be a multiple of 8 even without attributes.
  if (picture.Width % 8 != 0) return kInvalidSize;
  if (!picture.Attributes.empty() && picture.Height % picture.CellHeight != 0) return kInvalidSize;
  return 0;
}

int DrawParsedPaintPicture(const TPaintPicture& picture, TBitmap& out) {
  if (picture.Transparent() || picture.Attributes.empty()) return kTransparent;
  // The table starts from Palette()'s colours and, with a 64-byte palette, is changed by
  // ConvertUlaPlusPalette.
  TColorTable table = Palette().Colors();
  if (picture.PaletteBytes.size() == 64) ConvertUlaPlusPalette(picture.PaletteBytes.data(), table);
  out.Reset(picture.Width, picture.Height);
  // Reset gives a null buffer for a size below 1, which a picture not made by ParsePaintPicture
  // could have.
  if (out.IsNull()) return kBadContent;
  for (int y = 0; y < picture.Height; ++y) {
    const std::string& row = picture.Rows[static_cast<size_t>(y)];
    const std::vector<uint8_t>& attributes = picture.Attributes[static_cast<size_t>(y / picture.CellHeight)];
    TPixel* line = out.Row(y);
    for (int x = 0; x < picture.Width; ++x) {
      const uint8_t attribute = attributes[static_cast<size_t>(x / 8)];
      // A '1' pixel takes the ink index of its cell's attribute, any other the paper index.
      const int index = row[static_cast<size_t>(x)] == '1' ? InkIndex(attribute) : PaperIndex(attribute);
      line[x] = PixelOf(ColorOfIndex(table, index));
    }
  }
  return 0;
}

int DrawPaintPicture(const std::string& text, TBitmap& out) {
  TPaintPicture picture;
  if (int e = ParsePaintPicture(TrimmedLines(text), picture)) return e;
  return DrawParsedPaintPicture(picture, out);
}

int DrawPaintMap(const std::string& text, TBitmap& out) {
  TPaintPicture base;
  if (int e = ComposeMap(text, base)) return e;
  // ComposeMap has already made sure the base is drawable, so a failure here is reported as
  // kInternal.
  return DrawParsedPaintPicture(base, out) ? kInternal : 0;
}

int ReadPaintPicture(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText,
                     int64_t fileSize) {
  // The file type is added before reading, so it comes before any error report.
  file.AddFileTypeInfo(57, crcText, true, fileSize);
  // The bytes are stored as read and not parsed here; a failed read gives a null buffer.
  TDataPtr bytes = stream.ReadBuffer(stream.Remaining());
  if (!bytes) {
    file.ReportReaderError(kReadError, PaintPictureMessage(kReadError), showErrors);
    return kReadError;
  }
  const int64_t size = static_cast<int64_t>(bytes->size());
  file.AddBlock(tzxpictureblock, {"DHP-picture", "DHP"}, std::move(bytes), size, -1, false);
  return 0;
}

int ReadPaintMap(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, PaintMapMessage(code), showErrors);
    return code;
  };
  file.AddFileTypeInfo(58, crcText, true, fileSize);
  TDataPtr bytes = stream.ReadBuffer(stream.Remaining());
  if (!bytes) return fail(kReadError);
  const std::string text(bytes->begin(), bytes->end());

  // Checked as for drawing first, so that a broken map adds no picture blocks.
  TPaintPicture composed;
  // The composed picture is thrown away; composing only makes sure the map is whole before any
  // block is added.
  if (int e = ComposeMap(text, composed)) return fail(e);
  auto addPicture = [&file](const std::vector<std::string>& lines) {
    // Each picture becomes its own block of its trimmed lines joined with CRLF, so blank space at
    // line ends is not kept.
    const std::string joined = JoinText(lines, "\r\n");
    file.AddBlock(tzxpictureblock, {"DHP-picture", "DHP"},
                  MakeBuffer(reinterpret_cast<const uint8_t*>(joined.data()), joined.size()),
                  static_cast<int64_t>(joined.size()), -1, false);
    return 0;
  };
  // Each element's positions go into a mappositiondata info ahead of its picture block, for
  // example "(0,8),(16,8)".
  const int e = WalkMap(text, addPicture,
                        [&](const std::vector<std::string>& lines, const std::vector<std::pair<int, int>>& positions) {
                          std::vector<std::string> texts;
                          for (const auto& [x, y] : positions)
                            texts.push_back(FormatValues("(%d,%d)", {x, y}));
                          file.AddInfo(mappositiondata, {JoinText(texts, ',')}, false);
                          return addPicture(lines);
                        });
  // The map already composed without error, so a failure in this second walk is reported as
  // kInternal.
  return e ? fail(kInternal) : 0;
}

}  // namespace kv
