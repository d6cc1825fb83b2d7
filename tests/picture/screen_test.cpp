#include <gtest/gtest.h>

#include <QImage>


#include <map>

#include "TestSupport.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/scrformat.h"
#include "formats/picture/ulapalette.h"

using namespace kv;

namespace {

TPixel Rgb(int r, int g, int b) { return MakePixel(r, g, b); }
TPixel At(const TBitmap& image, int x, int y) { return image.Pixel(x, y) | 0xFF000000u; }

// A screen with everything zero but the given bytes.
TDataBuffer Screen(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  TDataBuffer s(size, 0);
  for (const auto& [offset, value] : bytes) s[offset] = value;
  return s;
}

TBitmap Native(const TDataBuffer& bytes, bool multicolour = false) {
  TBitmap image;
  EXPECT_TRUE(RenderScreenFromBytes(bytes.data(), bytes.size(), multicolour, image, true));
  return image;
}

}  // namespace

TEST(Palette, DefaultsAndUlaPlus) {
  TULAColorPalette p;
  // Index = CLUT * 16 + entry: ink 2 normal, paper 6 bright, the same colours flashing.
  EXPECT_EQ(p.Color(2), MakeColor(220, 0, 0));
  EXPECT_EQ(p.Color(16 + 8 + 6), MakeColor(252, 252, 0));
  EXPECT_EQ(p.Color(32 + 7), p.Color(7)) << "FLASH shows the unflashed colours";
  EXPECT_EQ(p.Color(48 + 9), MakeColor(0, 0, 172));
  EXPECT_EQ(p.Color(64), 0u);
  EXPECT_EQ(p.Color(-1), 0u);

  EXPECT_EQ(UlaPlusColor(0xFF), MakeColor(224, 224, 192));
  EXPECT_EQ(UlaPlusColor(0x1C), MakeColor(224, 0, 0));
  EXPECT_EQ(UlaPlusColor(0xE0), MakeColor(0, 224, 0));
  EXPECT_EQ(UlaPlusColor(0x03), MakeColor(0, 0, 192));

  std::string text(64, '\0');
  text[5] = '\x1C';
  EXPECT_FALSE(p.LoadFromText("short"));
  EXPECT_EQ(p.Color(5), MakeColor(0, 212, 212));
  EXPECT_TRUE(p.LoadFromText(text));
  EXPECT_EQ(p.Color(5), MakeColor(224, 0, 0));
  int changes = 0;
  p.OnChange = [&changes](TULAColorPalette&) { ++changes; };
  p.Reset();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p.Color(5), MakeColor(0, 212, 212));

  // Attribute 0xFF: FLASH, BRIGHT, paper 7, ink 7.
  EXPECT_EQ(InkIndex(0xFF), 0x37);
  EXPECT_EQ(PaperIndex(0xFF), 0x3F);
  EXPECT_EQ(InkIndex(0x45), 0x15);
}

TEST(ScreenTypes, SizeTable) {
  struct Case {
    int size;
    bool multicolour;
    int type;
  } cases[] = {{6912, false, 1}, {6976, false, 2},  {12288, false, 3}, {12352, false, 4}, {12289, false, 5},
               {12353, false, 6}, {12288, true, 7}, {12352, true, 8},   {6144, false, 9},  {6912, true, 0},
               {6913, false, 0},  {0, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(FindScreenType(c.size, c.multicolour), c.type) << c.size;
}

TEST(Renderers, BitmapLayoutAndAttributes) {
  // Row y = 70 is third 1, line 6 of character row 0 within the third: offset 2048 + 6 * 256.
  // Its attribute cell (character row 8, column 3) is ink 2 on paper 5, BRIGHT.
  const size_t offset = 2048 + 6 * 256 + 3;
  const TBitmap image = Native(Screen(6912, {{offset, 0x81}, {6144 + 8 * 32 + 3, 0x40 | (5 << 3) | 2}}));
  ASSERT_EQ(kvtest::SizeOf(image), std::make_pair(256, 192));
  EXPECT_EQ(At(image, 24, 70), Rgb(240, 0, 0)) << "bit 7 is the leftmost pixel, in the bright ink";
  EXPECT_EQ(At(image, 25, 70), Rgb(0, 252, 252)) << "bright paper";
  EXPECT_EQ(At(image, 31, 70), Rgb(240, 0, 0));
  EXPECT_EQ(At(image, 24, 71), Rgb(0, 252, 252));
  EXPECT_EQ(At(image, 0, 0), Rgb(0, 0, 0)) << "attribute 0: black on black";

  // Hi-colour: the colour byte sits at the same interleaved offset as its pixel byte.
  const TBitmap hi = Native(Screen(12288, {{offset, 0x80}, {6144 + offset, 0x0A}, {6144 + offset + 256, 0x38}}));
  EXPECT_EQ(At(hi, 24, 70), Rgb(220, 0, 0));
  EXPECT_EQ(At(hi, 25, 70), Rgb(0, 0, 160));
  EXPECT_EQ(At(hi, 25, 71), Rgb(200, 200, 200)) << "the next pixel row has its own colour byte";

  // Multicolour: one attribute per pixel row, stored linearly.
  const TBitmap multi = Native(Screen(12288, {{offset, 0x80}, {6144 + 70 * 32 + 3, 0x0A}}), true);
  EXPECT_EQ(At(multi, 24, 70), Rgb(220, 0, 0));
  EXPECT_EQ(At(multi, 25, 70), Rgb(0, 0, 160));
  EXPECT_EQ(At(multi, 25, 71), Rgb(0, 0, 0));

  // Pixels only: black on white.
  const TBitmap pixels = Native(Screen(6144, {{offset, 0x80}}));
  EXPECT_EQ(At(pixels, 24, 70), Rgb(0, 0, 0));
  EXPECT_EQ(At(pixels, 25, 70), Rgb(200, 200, 200));

  // An appended palette replaces the program's colours: byte 0xFF at index 2.
  TDataBuffer withPalette = Screen(6976, {{offset, 0x80}, {6144 + 8 * 32 + 3, 0x02}, {6912 + 2, 0xFF}});
  EXPECT_EQ(At(Native(withPalette), 24, 70), Rgb(224, 224, 192));

  TBitmap hires;
  EXPECT_TRUE(RenderScreenFromBytes(Screen(12289, {}).data(), 12289, false, hires, true)) << "recognised, not drawn";
  EXPECT_EQ(kvtest::SizeOf(hires), std::make_pair(256, 192));
  EXPECT_FALSE(RenderScreenFromBytes(Screen(6913, {}).data(), 6913, false, hires, true));
}

// The sample screen against an independent rendering of it (a GIF made by another
// program with a palette of its own): every colour of one must stand for exactly
// one colour of the other.
TEST(Renderers, SampleScreenMatchesAnotherRendering) {
  const TDataBuffer screen = kvtest::ReadFixture("picture/screentest.dat");
  const TBitmap ours = Native(screen);
  QImage theirsImage;
  ASSERT_TRUE(theirsImage.load(QString::fromStdString(kvtest::FixturePath("picture/screentest.gif"))));
  const TBitmap theirs = BitmapOfImage(theirsImage);
  ASSERT_EQ(kvtest::SizeOf(theirs), kvtest::SizeOf(ours));
  std::map<TPixel, TPixel> forward, backward;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      const TPixel a = At(ours, x, y), b = theirs.Pixel(x, y) | 0xFF000000u;
      auto [f, fNew] = forward.emplace(a, b);
      auto [r, rNew] = backward.emplace(b, a);
      ASSERT_EQ(f->second, b) << x << "," << y;
      ASSERT_EQ(r->second, a) << x << "," << y;
    }
  EXPECT_GE(forward.size(), 15u) << "the sample shows every colour, normal and bright";
}

TEST(Reduce, AveragingWithTheReciprocalThenSharpening) {
  // A black and white checkerboard becomes a flat 127: 510 * (65525 div 4) shr 16.
  TBitmap checker(256, 192);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) checker.SetPixel(x, y, ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u);
  TBitmap thumb(128, 96);
  ReduceBitmap(checker, thumb);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {64, 48}, {127, 95}})
    EXPECT_EQ(At(thumb, x, y), Rgb(127, 127, 127)) << x << "," << y;

  // One bright 2x2 square in the middle of 6x6: the mean 199 sharpens to 255, the
  // border keeps its averages.
  TBitmap dot(6, 6);
  dot.Fill(0xFF000000u);
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) dot.SetPixel(x, y, MakePixel(200, 100, 8));
  TBitmap small(3, 3);
  ReduceBitmap(dot, small);
  EXPECT_EQ(At(small, 1, 1), Rgb(255, 148, 10)) << "(12 * 199) / 8 clamped, (12 * 99) / 8, (12 * 7) / 8";
  EXPECT_EQ(At(small, 0, 0), Rgb(0, 0, 0));
  EXPECT_EQ(At(small, 2, 1), Rgb(0, 0, 0));

  // Sharpening works in place: a pixel sees its upper neighbours already sharpened.
  // Two bright cells on a diagonal average to 99 each; the upper one sharpens to
  // (12 * 99 - 99) / 8 = 136, and the lower one then gets (12 * 99 - 136) / 8 = 131.
  TBitmap diagonal(8, 8);
  diagonal.Fill(0xFF000000u);
  for (const auto& [cx, cy] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}})
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) diagonal.SetPixel(cx * 2 + x, cy * 2 + y, MakePixel(100, 0, 0));
  TBitmap four(4, 4);
  ReduceBitmap(diagonal, four);
  EXPECT_EQ(PixelRed(four.Pixel(1, 1)), 136);
  EXPECT_EQ(PixelRed(four.Pixel(2, 2)), 131);
  EXPECT_EQ(PixelRed(four.Pixel(3, 3)), 0);
}

// A flat screen reduces to the same flat colour at every size, including sizes whose
// spans leave a source column or row uncovered (256 over 100 columns covers only 255):
// the uncovered pixels must not land in another column's mean. Only the one step the
// 65525 reciprocal can lose is allowed.
TEST(Reduce, FlatScreenStaysFlatAtEverySize) {
  const TPixel colours[] = {Rgb(0, 0, 160), Rgb(252, 252, 252), Rgb(128, 128, 128), Rgb(220, 0, 0), Rgb(255, 255, 255)};
  const std::pair<int, int> sizes[] = {{128, 96}, {100, 75}, {200, 150}, {85, 64},
                                       {64, 48},  {255, 191}, {77, 191}, {256, 100}};
  for (const TPixel colour : colours) {
    TBitmap flat(256, 192);
    flat.Fill(colour);
    for (const auto& [width, height] : sizes) {
      TBitmap thumb(width, height);
      ReduceBitmap(flat, thumb);
      ASSERT_EQ(kvtest::SizeOf(thumb), std::make_pair(width, height));
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const TPixel p = thumb.Pixel(x, y);
          const int got[] = {PixelRed(p), PixelGreen(p), PixelBlue(p)}, want[] = {PixelRed(colour), PixelGreen(colour), PixelBlue(colour)};
          for (int ch = 0; ch < 3; ++ch)
            if (got[ch] != want[ch] && got[ch] != want[ch] - 1 && wrong++ < 3)
              ADD_FAILURE() << std::hex << colour << std::dec << " to " << width << "x" << height
                            << ": pixel " << x << "," << y << " channel " << ch << " is " << got[ch];
        }
      EXPECT_EQ(wrong, 0) << std::hex << colour << std::dec << " to " << width << "x" << height;
    }
  }
}

TEST(Reduce, StretchCases) {
  TBitmap src(2, 2);
  src.SetPixel(0, 0, MakePixel(10, 0, 0));
  src.SetPixel(1, 0, MakePixel(20, 0, 0));
  src.SetPixel(0, 1, MakePixel(30, 0, 0));
  src.SetPixel(1, 1, MakePixel(40, 0, 0));
  TBitmap big(4, 4);
  ReduceBitmap(src, big);
  EXPECT_EQ(PixelRed(big.Pixel(1, 1)), 10) << "a larger destination is a plain stretch";
  EXPECT_EQ(PixelRed(big.Pixel(3, 3)), 40);

  // Wider but less high: empty column spans, so the plain stretch again.
  TBitmap wide(300, 96);
  const TBitmap screen = Native(kvtest::ReadFixture("picture/screentest.dat"));
  ReduceBitmap(screen, wide);
  EXPECT_EQ(At(wide, 299, 95), At(screen, 255, 190));
  EXPECT_EQ(At(wide, 0, 0), At(screen, 0, 0));
}

TEST(PictureOfBlock, BlocksThatShowScreens) {
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("tape/screentest.tap"), "s.tap"), 1);
  TBitmap thumb(128, 96);
  EXPECT_TRUE(PictureOfBlock(thumb, f, 3, false)) << "a 6912-byte tape block";
  EXPECT_EQ(kvtest::SizeOf(thumb), std::make_pair(128, 96));
  EXPECT_FALSE(PictureOfBlock(thumb, f, 2, false)) << "a header";
  EXPECT_FALSE(PictureOfBlock(thumb, f, 0, false)) << "a property line";

  // A 6913-byte block shows no screen until its picture window makes it 6912.
  TSpectrumFile g;
  g.AddDataBlock(standardblock, MakeBuffer(6913), 6913, -1, false);
  TBitmap native;
  EXPECT_FALSE(PictureOfBlock(native, g, 0, true));
  g.MarkPictureLengths("49152; 6911; 6913");
  EXPECT_TRUE(PictureOfBlock(native, g, 0, true));
  EXPECT_EQ(kvtest::SizeOf(native), std::make_pair(256, 192));

  // A palette block right after a screen block is its palette.
  TSpectrumFile h;
  TDataBuffer screen = Screen(6912, {{0, 0x80}, {6144, 0x01}});
  h.AddDataBlock(screensblock, MakeBuffer(screen.data(), screen.size()), 6912, -1, false);
  TDataBuffer palette(64, 0);
  palette[1] = 0x1C;
  h.AddDataBlock(ulapluspalette, MakeBuffer(palette.data(), 64), 64, -1, true);
  ASSERT_TRUE(PictureOfBlock(native, h, 0, true));
  EXPECT_EQ(At(native, 0, 0), Rgb(224, 0, 0));
  h.AddDataBlock(timexhiresscreensblock, MakeBuffer(12288), 12288, -1, false);
  EXPECT_FALSE(PictureOfBlock(native, h, 2, true)) << "hi-res blocks are not drawn";
}

TEST(ScreenFiles, SizesAndKinds) {
  struct Case {
    int size;
    const char* name;
    int result;
    std::vector<int> kinds;
  } cases[] = {
      {6912, "a.scr", 11, {screensblock}},
      {6976, "a.scr", 11, {screensblock, ulapluspalette}},
      {12288, "a.scr", 11, {timexhicolorscreensblock}},
      {12288, "a.mlt", 12, {mltscreensblock}},
      {12352, "a.mlt", 12, {mltscreensblock, ulapluspalette}},
      {12289, "a.scr", 11, {timexhiresscreensblock, outffinfo}},
      {12353, "a.scr", 11, {timexhiresscreensblock, ulapluspalette, outffinfo}},
      {6144, "a.scr", 11, {pixelsscreenblock}},
      {6912, "a.mlt", 0, {}},
      {7040, "a.scr", 0, {}},
  };
  for (const Case& c : cases) {
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, TDataBuffer(static_cast<size_t>(c.size), 0x11), c.name), c.result) << c.size << c.name;
    EXPECT_EQ(f.BlockDetails(0), "Screen files ") << "listed as screen files, .mlt too";
    std::vector<int> kinds;
    for (int i = 2; i < f.BlockCount(); ++i) kinds.push_back(f.BlockKind(i));
    EXPECT_EQ(kinds, c.kinds) << c.size << c.name;
    if (c.result == 0) {
      EXPECT_EQ(f.LastReaderMessage(), "Unknown screen size!");
    } else {
      for (size_t k = 1; k < kinds.size(); ++k) EXPECT_EQ(f.BlockEntry(2 + static_cast<int>(k)), f.BlockEntry(2));
    }
  }
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, TDataBuffer(12289, 0x7F), "a.scr"), 11);
  EXPECT_EQ(f.BlockDetails(3), "Value:7F");
  ASSERT_EQ(kvtest::LoadBytes(f, kvtest::ReadFixture("picture/NMI_HELP.SCR"), "NMI_HELP.SCR"), 11);
  EXPECT_EQ(f.BlockCRC(2), "867535A3");
}

TEST(BitmapChecksum, RowsOfPixels) {
  TBitmap image(4, 2);
  image.Fill(0xFF102030u);
  const uint32_t first = BitmapChecksum(image);
  image.SetPixel(3, 1, 0xFF102031u);
  EXPECT_NE(BitmapChecksum(image), first);
  EXPECT_EQ(BitmapChecksum(TBitmap(4, 1)), 0u);
}
