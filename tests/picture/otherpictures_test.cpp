/*
 * Tests the picture readers and drawers other than the screen format. These cover character maps
 * and tiles drawn from pixel and attribute bytes, multi-frame map files with SEV and CHX headers,
 * and image files decoded through a pluggable decoder. They also cover text-based paint pictures
 * and paint maps that place element pictures on a base picture. Most tests draw straight into a
 * TBitmap, then load the same bytes through the loader and check the added block kinds from index
 * 2 onward, after the file type and file info blocks.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/PngFile.h"
#include "formats/picture/paintformat.h"
#include "formats/picture/pictureformats.h"
#include "formats/picture/scrformat.h"
#include "model/TextFields.h"

using namespace kv;

namespace {

// Alpha is forced to opaque so that pixels compare on colour alone.
TPixel At(const TBitmap& image, int x, int y) { return image.Pixel(x, y) | 0xFF000000u; }
TPixel Colour(int index) { return PixelOf(Palette().Color(index)); }

std::vector<int> Kinds(const TSpectrumFile& f, int from = 2) {
  std::vector<int> k;
  for (int i = from; i < f.BlockCount(); ++i) k.push_back(f.BlockKind(i));
  return k;
}

TDataBuffer Bytes(const std::string& s) { return TDataBuffer(s.begin(), s.end()); }

// Builds a SEV file: 'Sev', two zero bytes, the minor version, then type, frames minus one, width
// and height as 16-bit little-endian words. The data is 9 bytes per character per frame, or 17
// when type is 2, all filled with 0x38. For example, 20 × 10 pixels rounds up to 3 × 2 = 6
// characters.
TDataBuffer SevenUp(int minor, int type, int frames, int width, int height) {
  TDataBuffer h = {'S', 'e', 'v', 0, 0, static_cast<uint8_t>(minor)};
  for (int v : {type, frames - 1, width, height}) {
    h.push_back(static_cast<uint8_t>(v));
    h.push_back(static_cast<uint8_t>(v >> 8));
  }
  const size_t chars = static_cast<size_t>((width + 7) / 8) * ((height + 7) / 8);
  h.resize(h.size() + static_cast<size_t>(frames) * chars * (type == 2 ? 17 : 9), 0x38);
  return h;
}

// A paint picture: identifier, pixel rows, attribute rows, optional palette.
std::string Dhp(const std::vector<std::string>& rows, const std::vector<std::string>& attributes,
                const std::string& palette = "") {
  // Sections are separated by an empty line, and the palette is only written when one is given.
  std::string text = "Daubhaven image\r\n";
  for (const auto& r : rows) text += r + "\r\n";
  text += "\r\n";
  for (const auto& a : attributes) text += a + "\r\n";
  if (!palette.empty()) text += "\r\n" + palette + "\r\n";
  return text;
}

std::vector<std::string> Rows(int count, const std::string& row) { return std::vector<std::string>(count, row); }

}  // namespace

TEST(CharacterMaps, SizesAndColours) {
  TDataBuffer map(18, 0);
  map[0] = 0x80;             // first character, top row, leftmost pixel
  map[8] = 0x42 | (5 << 3);  // bright red on cyan
  map[9 + 7] = 0x01;         // second character, bottom row, rightmost pixel
  map[17] = 0x38;
  TBitmap image;
  // 18 bytes hold two characters of 8 pattern bytes plus 1 attribute each, so 17 is one byte short
  // and fails.
  ASSERT_TRUE(DrawCharacterMap(map.data(), 18, 2, 1, false, image));
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(16, 8));
  // Palette indices are the ink for set pixels and 8 + paper for clear ones, plus 16 when bright.
  // So 0x42 | 0x28 gives 16 + 2 = 0x12 for the set pixel and 16 + 8 + 5 = 0x1D for the clear one.
  EXPECT_EQ(At(image, 0, 0), Colour(0x12));
  EXPECT_EQ(At(image, 1, 0), Colour(0x1D));
  EXPECT_EQ(At(image, 15, 7), Colour(0));
  EXPECT_EQ(At(image, 14, 7), Colour(8 + 7));
  EXPECT_FALSE(DrawCharacterMap(map.data(), 17, 2, 1, false, image));
  EXPECT_FALSE(DrawCharacterMap(map.data(), 0, 0, 0, false, image)) << "0 x 0 characters draw nothing";

  // Mask mode needs only 16 bytes, 8 per character with no attributes.
  ASSERT_TRUE(DrawCharacterMap(map.data(), 16, 2, 1, true, image));
  EXPECT_EQ(At(image, 0, 0), MakePixel(0, 0, 0)) << "masks are black on white";
  EXPECT_EQ(At(image, 1, 0), MakePixel(255, 255, 255));
  EXPECT_FALSE(DrawCharacterMap(map.data(), 18, 100000, 100000, false, image));
}

TEST(Tiles, AttributeCells) {
  TDataBuffer btile(48, 0xFF);  // all ink
  for (int i = 0; i < 8; ++i) btile[32 + i] = static_cast<uint8_t>(i);  // left column: ink i per two rows
  for (int i = 0; i < 8; ++i) btile[40 + i] = 0x07;
  TBitmap image;
  // A 48-byte tile is 2 × 2 characters: 32 pattern bytes, then 16 attributes, each covering 8
  // pixels by 2 rows. The first 8 are the left column and the next 8 the right, so pixel (0,3)
  // falls in cell 1 and gets ink 1.
  ASSERT_TRUE(DrawTile(btile.data(), 48, false, image));
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(16, 16));
  EXPECT_EQ(At(image, 0, 0), Colour(0));
  EXPECT_EQ(At(image, 0, 3), Colour(1));
  EXPECT_EQ(At(image, 7, 15), Colour(7));
  EXPECT_EQ(At(image, 8, 15), Colour(7));

  // A 64-byte tile has 32 pattern bytes, then one attribute per pixel row for each half: byte 32 +
  // 2r covers the left 8 pixels and byte 33 + 2r the right.
  TDataBuffer ctile(64, 0xFF);
  for (int r = 0; r < 16; ++r) {
    ctile[32 + 2 * r] = static_cast<uint8_t>(r & 7);
    ctile[33 + 2 * r] = 0x02;
  }
  ASSERT_TRUE(DrawTile(ctile.data(), 64, true, image));
  EXPECT_EQ(At(image, 0, 3), Colour(3)) << "one attribute per pixel row";
  EXPECT_EQ(At(image, 15, 3), Colour(2));
  // Each tile kind accepts only its exact size: 63 bytes fail where 64 are needed, and 64 fail
  // where 48 are needed.
  EXPECT_FALSE(DrawTile(ctile.data(), 63, true, image));
  EXPECT_FALSE(DrawTile(btile.data(), 64, false, image));

  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, TDataBuffer(100, 0), "a.btile"), 66);
  EXPECT_EQ(Kinds(f), (std::vector<int>{btileblock, btileblock})) << "the last 4 bytes are ignored";
  EXPECT_EQ(kvtest::LoadBytes(f, TDataBuffer(64, 0), "a.cti"), 65);
  EXPECT_EQ(Kinds(f), (std::vector<int>{ctileblock}));
  EXPECT_EQ(kvtest::LoadBytes(f, TDataBuffer(40, 0), "a.bti"), 0);
  EXPECT_EQ(f.LastReaderMessage(), "Illegal tile size (must be 48 bytes)!");
  TBitmap thumb(128, 96);
  ASSERT_EQ(kvtest::LoadBytes(f, TDataBuffer(48, 0xAA), "a.btile"), 66);
  EXPECT_TRUE(PictureOfBlock(thumb, f, 2, false));
}

TEST(SevenUp, VersionsAndFrames) {
  TSpectrumFile f;
  // Minor version 8, type 2 and 3 frames give one description block, then a coloured and a
  // transparent map for each frame, 7 blocks in all.
  ASSERT_EQ(kvtest::LoadBytes(f, SevenUp(8, 2, 3, 20, 10), "s.sev"), 13);
  EXPECT_EQ(Kinds(f), (std::vector<int>{imageformatdescription, colouredcharmap, transparentcharmap, colouredcharmap,
                                         transparentcharmap, colouredcharmap, transparentcharmap}));
  EXPECT_EQ(f.BlockDetails(2), "X-Pixels:20;  Y-Pixels:10");
  // Block 7 is frame 3's coloured map; 20 × 10 pixels round up to 3 × 2 characters.
  EXPECT_EQ(f.BlockTitle(7), "  Coloured character map \"3\"");
  EXPECT_EQ(f.BlockDetails(7), "X-chars:3;  Y-chars:2");
  // The transparent map holds 8 bytes for each of its 6 characters and no attribute bytes.
  EXPECT_EQ(f.BlockLength(8), 3 * 2 * 8);
  TBitmap image;
  EXPECT_TRUE(PictureOfBlock(image, f, 3, true));
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(24, 16));

  ASSERT_EQ(kvtest::LoadBytes(f, SevenUp(0, 1, 1, 8, 8), "s.sev"), 13);
  EXPECT_EQ(Kinds(f), (std::vector<int>{imageformatdescription, colouredcharmap}));

  struct Case {
    TDataBuffer bytes;
    const char* message;
  } cases[] = {
      {SevenUp(0, 2, 1, 8, 8), "Illegal header parameters!"},
      {SevenUp(0, 1, 2, 8, 8), "Illegal header parameters!"},
      {SevenUp(6, 1, 33, 8, 8), "Illegal header parameters!"},
      {SevenUp(8, 1, 1, 257, 8), "Illegal header parameters!"},
      {SevenUp(7, 1, 1, 8, 8), "Wrong version number!"},
      {TDataBuffer(13, 0), "Unexpected end of file!"},
      {Bytes("Seventeen bytes!!"), "Missing SEV header!"},
  };
  // Version 0 rejects type 2 and more than one frame, version 6 rejects 33 frames, a width of 257
  // is refused, and minor version 7 is not accepted.
  for (const Case& c : cases) {
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "s.sev"), 0);
    EXPECT_EQ(f.LastReaderMessage(), c.message);
  }
  TDataBuffer cut = SevenUp(8, 1, 2, 8, 8);
  cut.pop_back();
  EXPECT_EQ(kvtest::LoadBytes(f, cut, "s.sev"), 0);
  EXPECT_EQ(f.LastReaderMessage(), "Unexpected end of file!");
}

TEST(Chx, CharactersAndErrors) {
  auto chx = [](std::initializer_list<int> codes) {
    // The 517-byte CHX header holds 'CHX', a version byte at offset 4, then a 2-byte slot for each
    // character code from offset 5, where a 1 marks the code as present.
    TDataBuffer h(517, 0);
    h[0] = 'C';
    h[1] = 'H';
    h[2] = 'X';
    for (int code : codes) h[5 + 2 * code] = 1;
    return h;
  };
  TDataBuffer file = chx({32, 65, 200});
  // Each character is a 3-byte header of flag, width and height, followed by width × height × 9
  // data bytes, or × 8 when the flag is 1.
  for (const TDataBuffer& c : {TDataBuffer{0, 1, 1}, TDataBuffer{1, 2, 1}, TDataBuffer{0, 1, 2}}) {
    file.insert(file.end(), c.begin(), c.end());
    file.resize(file.size() + static_cast<size_t>(c[1] * c[2] * (c[0] == 1 ? 8 : 9)), 0x38);
  }
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, file, "a.chx"), 19);
  EXPECT_EQ(Kinds(f), (std::vector<int>{colouredcharmap, transparentcharmap, colouredcharmap}));
  // Titles show a printable code as its character and other codes in brackets, so 65 shows as A,
  // while 32 and 200 show as [32] and [200].
  EXPECT_EQ(f.BlockTitle(2), "  Coloured character map \"[32]\"");
  EXPECT_EQ(f.BlockTitle(3), "  Transparent character map \"A\"");
  EXPECT_EQ(f.BlockDetails(3), "X-chars:2;  Y-chars:1");
  EXPECT_EQ(f.BlockTitle(4), "  Coloured character map \"[200]\"");

  struct Case {
    TDataBuffer bytes;
    const char* message;
  } cases[] = {
      {chx({65}), "Missing Space character (ID=32)!"},
      {TDataBuffer(516, 0), "Unexpected end of file!"},
      {TDataBuffer(517, 0), "Missing CHX header!"},
      {kvtest::Concat({chx({32}), {2, 1, 1}}), "Invalid character header!"},
      {kvtest::Concat({chx({32}), {0, 5, 1}}), "Invalid character header!"},
      {kvtest::Concat({chx({32}), {0, 1, 1, 0}}), "Unexpected end of file!"},
  };
  // Code 32 must be present. A flag of 2 or a 5 × 1 character gives the header message, and a 1 ×
  // 1 character with one data byte instead of 9 ends early.
  for (const Case& c : cases) {
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "a.chx"), 0);
    EXPECT_EQ(f.LastReaderMessage(), c.message);
  }
  TDataBuffer wrongVersion = chx({32});
  wrongVersion[4] = 1;
  EXPECT_EQ(kvtest::LoadBytes(f, wrongVersion, "a.chx"), 0);
  EXPECT_EQ(f.LastReaderMessage(), "Wrong CHX version number!");
}

TEST(ImageFiles, DecodedThroughTheirFormat) {
  // The Qt-backed decoder is installed so that GIF and PNG data can be drawn, and it is installed
  // again at the end for the tests that follow.
  UseQtImageDecoder();
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("picture/screentest.gif"), "s.gif"), 34);
  EXPECT_EQ(f.BlockTitle(2), "  Picture data");
  EXPECT_EQ(f.BlockDetails(2), "\"GIF-picture\";  Type:GIF");
  TBitmap image;
  ASSERT_TRUE(PictureOfBlock(image, f, 2, true));
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(256, 192));
  EXPECT_EQ(f.CountPictureBlocks(true, ThumbnailPictureKinds()), 1);

  // A PNG of one pixel decodes but is too small to draw.
  const std::string png = EncodePng(TBitmap(1, 1));
  const TDataBuffer pngBytes(png.begin(), png.end());
  ASSERT_EQ(kvtest::LoadBytes(f, pngBytes, "dot.png"), 36);
  EXPECT_FALSE(PictureOfBlock(image, f, 2, true));
  EXPECT_FALSE(DrawImageFile(pngBytes.data(), pngBytes.size() / 2, "PNG", image)) << "a cut file";

  // The PNG writer's output of a real picture decodes to the same pixels.
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/screentest.tap"), "s.tap"), 1);
  TBitmap screen;
  // Block 3 of the screen tape is its screen data, drawn here to get a real picture for the round
  // trip.
  ASSERT_TRUE(PictureOfBlock(screen, f, 3, true));
  const std::string written = EncodePng(screen);
  TBitmap decoded;
  ASSERT_TRUE(DrawImageFile(reinterpret_cast<const uint8_t*>(written.data()), written.size(), "PNG", decoded));
  // Bitmap equality shows that the PNG round trip keeps every pixel of this picture.
  EXPECT_TRUE(decoded == screen);

  // Without a decoder (the lean command-line tool) an image file loads but shows no picture.
  SetImageFileDecoder(nullptr);
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("picture/screentest.gif"), "s.gif"), 34);
  EXPECT_FALSE(PictureOfBlock(image, f, 2, true));
  // The loaded block is kept, so reinstalling the decoder makes that same block drawable without
  // reloading.
  UseQtImageDecoder();
  EXPECT_TRUE(PictureOfBlock(image, f, 2, true));
}

TEST(PaintPictures, ParseCodes) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {Dhp(Rows(16, "00000000"), {"38", "07"}), 0},
      {Dhp(Rows(16, "00000000"), {"38", "07", "07"}), 4},
      {Dhp(Rows(16, "00000000"), {"38 38", "07 07"}), 4},
      {"Daubhaven picture\r\n00000000\r\n", 3},
      {Dhp({"00000000", "0000000"}, {"38"}), 5},
      {Dhp({"00000000", "0000x000"}, {"38"}), 6},
      {Dhp(Rows(8, "00000000"), {"38", "3G"}), 7},
      {Dhp(Rows(8, "00000000"), {"38", "38 38"}), 7},
      {Dhp({"*0000000", "00000000"}, {"38"}), 8},
      {Dhp({"00000000", "********", "00000000"}, {"38"}), 8},
      {Dhp(Rows(8, "0000000000"), {}), 9},
      {Dhp(Rows(8, "00000000"), {"38"}, "00 01 02"), 10},
  };
  // The cases show: 4 for attribute rows or columns that do not fit the pixel size, 3 for a wrong
  // identifier, 5 for uneven row lengths and 6 for a bad pixel character. Code 7 covers a bad or
  // irregular attribute line, 8 transparent pixels that do not form a border, 9 for 10-pixel rows
  // and 10 a short palette.
  for (const Case& c : cases) {
    TPaintPicture picture;
    EXPECT_EQ(ParsePaintPicture(SplitLines(c.text), picture), c.code) << c.text;
  }
  TPaintPicture picture;
  ASSERT_EQ(ParsePaintPicture(SplitLines(Dhp(Rows(16, "00000000"), {"38", "07"})), picture), 0);
  // Two attribute rows for 16 pixel rows make each cell 8 rows high.
  EXPECT_EQ(picture.CellHeight, 8);
  // Rows and columns made only of * count as transparent borders: one row at the top and two
  // columns on each side.
  ASSERT_EQ(ParsePaintPicture(SplitLines(Dhp({"********", "**0000**", "**0110**"}, {})), picture), 0);
  EXPECT_EQ(picture.TransparentTop, 1);
  EXPECT_EQ(picture.TransparentLeft, 2);
  EXPECT_EQ(picture.TransparentRight, 2);
  TBitmap image;
  EXPECT_EQ(DrawParsedPaintPicture(picture, image), 1) << "transparent pictures are not drawn";
  EXPECT_EQ(PaintPictureMessage(1), "Transparent DHP images are not allowed!");
}

TEST(PaintPictures, DrawingWithItsOwnPalette) {
  std::string palette;
  // Builds 64 two-digit hex palette entries, all 0 except entry 1 (1C) and entry 10 (03).
  for (int i = 0; i < 64; ++i) palette += (i ? " " : "") + FormatValues("%2.2x", {i == 1 ? 0x1C : i == 10 ? 0x03 : 0});
  const std::string text = Dhp({"10000000", "01000000"}, {"11"}, palette);
  TBitmap image;
  ASSERT_EQ(DrawPaintPicture(text, image), 0);
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(8, 2));
  // Attribute 11 gives ink 1 and paper 2, which map to palette entries 1 and 8 + 2 = 10, so both
  // colours come from the picture's own palette.
  EXPECT_EQ(At(image, 0, 0), MakePixel(224, 0, 0)) << "ink 1 from the picture's palette";
  EXPECT_EQ(At(image, 1, 0), MakePixel(0, 0, 192)) << "paper 2 (index 10)";
  EXPECT_EQ(At(image, 1, 1), MakePixel(224, 0, 0));

  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, Bytes(text), "p.dhp"), 57);
  EXPECT_EQ(f.BlockDetails(2), "\"DHP-picture\";  Type:DHP");
  TBitmap thumb;
  EXPECT_TRUE(PictureOfBlock(thumb, f, 2, true));
  EXPECT_EQ(kvtest::SizeOf(thumb), std::make_pair(8, 2));
}

TEST(PaintMaps, SectionsPositionsAndErrors) {
  const std::string base = Dhp(Rows(16, "0000000000000000"), {"38 38", "38 38"});
  const std::string element = Dhp(Rows(8, "11111111"), {"0A"});
  // Builds a map from four sections: the base picture, a comma-separated list of (x,y) positions,
  // the element picture and the end marker.
  auto map = [&](const std::string& positions) {
    return "[Base DHP picture]\r\n" + base + "[Map positions]\r\n" + positions + "\r\n[Map DHP picture]\r\n" +
           element + "[End of file]\r\n";
  };
  TBitmap image;
  ASSERT_EQ(DrawPaintMap(map("(8,8), (0,0)"), image), 0);
  EXPECT_EQ(kvtest::SizeOf(image), std::make_pair(16, 16));
  // The element's attribute 0A gives ink 2 at both positions, while uncovered base pixels keep
  // paper 7, index 8 + 7 = 15.
  EXPECT_EQ(At(image, 9, 9), Colour(2)) << "the element's ink at (8,8)";
  EXPECT_EQ(At(image, 1, 1), Colour(2)) << "and at (0,0)";
  EXPECT_EQ(At(image, 9, 1), Colour(15)) << "the base's paper elsewhere";

  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {map("(4,0)"), 36},
      {map("(8,16)"), 36},
      {map("(-8,0)"), 36},
      {map("nothing"), 31},
      {"[Base DHP picture]\r\n" + base + "[Base DHP picture]\r\n" + base, 28},
      {"[Map positions]\r\n(0,0)\r\n", 32},
      {"[Base DHP picture]\r\n" + base + "[Map DHP picture]\r\n" + element, 30},
      {"[Base DHP picture]\r\n" + base + "[Map positions]\r\n(0,0)\r\n", 33},
      {"[Strange]\r\n", 27},
      {"", 29},
      {"[Base DHP picture]\r\nDaubhaven image\r\n***00000\r\n\r\n38\r\n", 1},
      {"[Base DHP picture]\r\n" + base + "[Map positions]\r\n(0,0)\r\n[Map DHP picture]\r\nnot a picture\r\n", 16},
      {"[Base DHP picture]\r\n" + base + "[Map positions]\r\n(0,0)\r\n[Map DHP picture]\r\n" +
           Dhp(Rows(2, "11111111"), {"0A"}),
       34},
  };
  // Positions must lie on the 8-pixel grid and keep the element inside the 16 × 16 base, so (4,0),
  // (8,16) and (-8,0) give 36. The other codes cover unreadable positions, a repeated section, a
  // missing base, missing positions, a missing element, an unknown section, empty text, a
  // transparent base, an element without its identifier, and a 2-row element.
  for (const Case& c : cases) EXPECT_EQ(DrawPaintMap(c.text, image), c.code) << c.text;
  EXPECT_EQ(PaintMapMessage(36), "Bad map element position!");
  EXPECT_EQ(PaintMapMessage(16), "Map element: Missing DHP identifier!");

  TSpectrumFile f;
  // Loading the map adds the base picture, a block holding the position text and the element
  // picture; the element block draws at its own 8 × 8 size.
  ASSERT_EQ(kvtest::LoadBytes(f, Bytes(map("(8,8),(0,0)")), "m.dhm"), 58);
  EXPECT_EQ(Kinds(f), (std::vector<int>{tzxpictureblock, mappositiondata, tzxpictureblock}));
  EXPECT_EQ(f.BlockDetails(3), "(8,8),(0,0)");
  TBitmap part;
  EXPECT_TRUE(PictureOfBlock(part, f, 4, true));
  EXPECT_EQ(kvtest::SizeOf(part), std::make_pair(8, 8));
  // A bad position fails the whole load and reports the same message as drawing does.
  EXPECT_EQ(kvtest::LoadBytes(f, Bytes(map("(4,0)")), "m.dhm"), 0);
  EXPECT_EQ(f.LastReaderMessage(), "Bad map element position!");
  EXPECT_EQ(f.BlockCount(), 2) << "a broken map adds no pictures";
}
