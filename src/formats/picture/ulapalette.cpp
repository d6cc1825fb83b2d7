/*
 * Fills the program's palette with the Spectrum's default colours and converts ULAplus palette
 * bytes into colour tables. Palette() hands out one shared instance, which Reset and LoadFromText
 * change in place.
 */
#include "formats/picture/ulapalette.h"

namespace kv {
namespace {

// The eight colours, normal and bright, as R, G, B.
constexpr int kNormal[8][3] = {{0, 0, 0},     {0, 0, 160},   {220, 0, 0},   {228, 0, 180},
                               {0, 212, 0},   {0, 212, 212}, {208, 208, 0}, {200, 200, 200}};
constexpr int kBright[8][3] = {{0, 0, 0},     {0, 0, 172},   {240, 0, 0},   {252, 0, 220},
                               {0, 240, 0},   {0, 252, 252}, {252, 252, 0}, {252, 252, 252}};

}  // namespace

void ConvertUlaPlusPalette(const uint8_t* bytes, TColorTable& table) {
  // Reads one byte per table entry, so bytes must hold 64 bytes; the index order is kept, so byte
  // 16 becomes the BRIGHT INK 0 colour.
  for (size_t i = 0; i < table.size(); ++i) table[i] = UlaPlusColor(bytes[i]);
}

TColor ColorOfIndex(const TColorTable& table, int index) {
  return (index >= 0 && index < 64) ? table[static_cast<size_t>(index)] : 0;
}

void TULAColorPalette::Reset() {
  resetMark_ = 0;
  // FLASH 0 and FLASH 1 hold the same colours: pictures are drawn unflashed.
  for (int flash = 0; flash < 2; ++flash)
    for (int bright = 0; bright < 2; ++bright)
      for (int entry = 0; entry < 16; ++entry) {
        // entry & 7 makes PAPER entries 8-15 repeat INK colours 0-7; e.g. index 26 (bright, entry
        // 10) takes kBright[2].
        const int* rgb = (bright ? kBright : kNormal)[entry & 7];
        colors_[static_cast<size_t>(flash * 32 + bright * 16 + entry)] = MakeColor(rgb[0], rgb[1], rgb[2]);
      }
  if (updateLock_ == 0 && OnChange) OnChange(*this);
}

bool TULAColorPalette::LoadFromText(const std::string& text) {
  if (text.size() != 64) return false;
  ConvertUlaPlusPalette(reinterpret_cast<const uint8_t*>(text.data()), colors_);
  return true;
}

TULAColorPalette& Palette() {
  // A function-local static, built and so reset on the first call.
  static TULAColorPalette palette;
  return palette;
}

}  // namespace kv
