// The colour palette of the program: 64 colours in the ULAplus arrangement
// (index = CLUT * 16 + entry, CLUT = FLASH * 2 + BRIGHT, entries 0-7 INK, 8-15 PAPER),
// filled with the 16 Spectrum colours by default.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// A colour as 0x00BBGGRR (red in the low byte).
using TColor = uint32_t;
using TColorTable = std::array<TColor, 64>;

constexpr TColor MakeColor(int r, int g, int b) {
  return static_cast<TColor>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr int ColorRed(TColor c) { return static_cast<int>(c & 255); }
constexpr int ColorGreen(TColor c) { return static_cast<int>((c >> 8) & 255); }
constexpr int ColorBlue(TColor c) { return static_cast<int>((c >> 16) & 255); }

// The palette indices of an attribute byte (bits 0-2 INK, 3-5 PAPER, 6 BRIGHT, 7 FLASH).
constexpr int InkIndex(uint8_t attribute) { return (attribute & 7) | ((attribute >> 2) & 0x30); }
constexpr int PaperIndex(uint8_t attribute) { return ((attribute >> 3) & 7) | ((attribute >> 2) & 0x30) | 8; }

// A ULAplus palette byte GGGRRRBB as a colour: each field in the top bits of its
// component, zeros below.
constexpr TColor UlaPlusColor(uint8_t b) { return MakeColor((b & 0x1C) * 8, b & 0xE0, (b & 3) * 64); }
// Converts 64 ULAplus palette bytes into a colour table of the same index order.
void ConvertUlaPlusPalette(const uint8_t* bytes, TColorTable& table);
// The colour of index in table; black outside 0..63.
TColor ColorOfIndex(const TColorTable& table, int index);

class TULAColorPalette {
 public:
  TULAColorPalette() { Reset(); }

  // Fired after a reset unless updates are locked.
  std::function<void(TULAColorPalette&)> OnChange;
  void LockUpdates() { ++updateLock_; }
  void UnlockUpdates() { if (updateLock_ > 0) --updateLock_; }

  // The default colours; then notifies.
  void Reset();
  TColor Color(int index) const { return ColorOfIndex(colors_, index); }
  const TColorTable& Colors() const { return colors_; }
  // A text of 64 characters whose codes are ULAplus palette bytes; any other length
  // leaves the colours unchanged.
  bool LoadFromText(const std::string& text);

 private:
  TColorTable colors_{};
  int updateLock_ = 0;
  uint32_t resetMark_ = 0;  // cleared on every reset
};

// The program's one palette, read by every renderer.
TULAColorPalette& Palette();

}  // namespace kv
