#include "formats/tape/BasicListing.h"

#include <algorithm>
#include <string_view>

#include "formats/tape/SpectrumKeywords.h"

namespace kv {

namespace {

constexpr uint8_t kNumberMark = 14;  // byte before a hidden five-byte number
constexpr size_t kNumberSize = 5;
constexpr uint8_t kLineEnd = 13;
constexpr int kEndHighByte = 0x40;  // a line number high byte from here on ends the program
constexpr int kMaxTypedLine = 9999;
constexpr size_t kLineHeadSize = 4;  // number and length

constexpr uint8_t kFirstControlWithParameter = 16;  // INK
constexpr uint8_t kAt = 22;
constexpr uint8_t kTab = 23;
constexpr uint8_t kFirstBlockGraphic = 128;
constexpr uint8_t kFirstUdg = 144;
constexpr uint8_t kPound = 0x60;
constexpr uint8_t kCopyright = 0x7F;
// Keywords from this index on (counted from RND) are commands: the ROM prints a space
// before them when the character before was not a space (PO-SEARCH).
constexpr int kFirstCommandIndex = 32;

// The bytes of a line as the ROM's OUT-LINE hands them to the printer: a hidden
// number is passed over and the byte after it taken as it is, even another 14.
class TLineBytes {
 public:
  TLineBytes(const uint8_t* begin, const uint8_t* end) : at_(begin), end_(end) {}

  bool Next(uint8_t& b) {
    if (at_ == end_) return false;
    if (*at_ == kNumberMark) {
      at_ += std::min(kNumberSize + 1, static_cast<size_t>(end_ - at_));
      if (at_ == end_) return false;
    }
    b = *at_++;
    return true;
  }
  const uint8_t* Position() const { return at_; }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

// The Unicode quadrant characters of the block graphics. Bit 0 of the code is the
// upper right quarter, bit 1 the upper left, bit 2 the lower right, bit 3 the lower left.
constexpr const char* kBlockGraphics[16] = {
    " ",      "\u259D", "\u2598", "\u2580", "\u2597", "\u2590", "\u259A", "\u259C",
    "\u2596", "\u259E", "\u258C", "\u259B", "\u2584", "\u259F", "\u2599", "\u2588",
};

constexpr const char* kColourControls[] = {"INK", "PAPER", "FLASH", "BRIGHT", "INVERSE", "OVER"};

// What the ROM's print routine does with FLAGS bit 0 (no space before the next
// keyword) when it prints a control code.
enum class TSpaceEffect { Keep, Set, Clear };

TSpaceEffect ControlSpaceEffect(uint8_t code) {
  switch (code) {
    case 6:     // comma: spaces up to the next half of the line
    case 9:     // cursor right: a space printed OVER 1
    case kTab:  // spaces up to the column
      return TSpaceEffect::Set;
    case 8:   // backspace: nothing printed
    case 13:  // a new line, nothing printed
      return TSpaceEffect::Keep;
    default:
      // Colour codes and AT print nothing; every other code prints a character.
      return code >= kFirstControlWithParameter ? TSpaceEffect::Keep : TSpaceEffect::Clear;
  }
}

// Prints the bytes of one line as LIST does.
class TLinePrinter {
 public:
  TLinePrinter(const uint8_t* begin, const uint8_t* end, bool basic128) : bytes_(begin, end), basic128_(basic128) {}

  std::string Run() {
    uint8_t b = 0;
    while (bytes_.Next(b)) Print(b);
    // A keyword's space at the end of the line shows nothing.
    if (keywordSpaceEnd_ != 0 && keywordSpaceEnd_ == out_.size()) out_.pop_back();
    // The space LIST prints between the number and a keyword separates them in the
    // layout of the listing; the text goes without it.
    if (!out_.empty() && out_[0] == ' ') out_.erase(0, 1);
    return std::move(out_);
  }

 private:
  void Char(char c) {
    out_ += c;
    noSpaceBefore_ = c == ' ';
  }
  // A character shown as more than one byte of text (a UDG, the pound and copyright
  // signs): the ROM prints it as any other character.
  void Drawn(std::string_view text) {
    out_ += text;
    noSpaceBefore_ = false;
  }

  void Print(uint8_t b) {
    if (b < 32) {
      Control(b);
    } else if (b == kPound) {
      Drawn("\u00A3");
    } else if (b == kCopyright) {
      Drawn("\u00A9");
    } else if (b < kFirstBlockGraphic) {
      Char(static_cast<char>(b));
    } else if (b < kFirstUdg) {
      // Block graphics go to the screen without the character routine, which keeps the flag.
      out_ += kBlockGraphics[b - kFirstBlockGraphic];
    } else if (b >= kFirstSpectrumToken) {
      Keyword(kSpectrumKeywords[b - kFirstSpectrumToken], b - kFirstSpectrumToken);
    } else {
      Udg(b);
    }
  }

  // A user-defined graphic, or in 128K BASIC one of the two keywords on their codes.
  void Udg(uint8_t b) {
    if (basic128_) {
      for (const auto& [text, code] : k128Keywords) {
        if (code == b) return Keyword(text, kFirstCommandIndex);
      }
    }
    Drawn("{UDG " + std::string(1, static_cast<char>('A' + b - kFirstUdg)) + "}");
  }

  // A keyword, its spaces as the ROM's PO-TOKENS prints them; index counts from RND.
  void Keyword(std::string_view text, int index) {
    if (index >= kFirstCommandIndex && text[0] >= 'A' && !noSpaceBefore_) out_ += ' ';
    for (char c : text) Char(c);
    keywordSpaceEnd_ = text.back() == ' ' ? out_.size() : 0;
  }

  // A parameter byte as a number, or "?" when the line ends before it.
  std::string Parameter() {
    uint8_t value = 0;
    return bytes_.Next(value) ? std::to_string(value) : "?";
  }

  void Control(uint8_t code) {
    if (code >= kFirstControlWithParameter && code < kAt) {
      out_ += "{" + std::string(kColourControls[code - kFirstControlWithParameter]) + " " + Parameter() + "}";
    } else if (code == kAt) {
      const std::string y = Parameter();
      out_ += "{AT " + y + "," + Parameter() + "}";
    } else if (code == kTab) {
      uint8_t low = 0, high = 0;
      const bool both = bytes_.Next(low) && bytes_.Next(high);
      out_ += "{TAB " + (both ? std::to_string(low + 256 * high) : std::string("?")) + "}";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out_ += "{0x";
      out_ += kHex[code >> 4];
      out_ += kHex[code & 15];
      out_ += '}';
    }
    const TSpaceEffect effect = ControlSpaceEffect(code);
    if (effect != TSpaceEffect::Keep) noSpaceBefore_ = effect == TSpaceEffect::Set;
  }

  TLineBytes bytes_;
  bool basic128_;
  std::string out_;
  // FLAGS bit 0 of the ROM: clear at the start of a line, so that the first keyword
  // gets its leading space.
  bool noSpaceBefore_ = false;
  size_t keywordSpaceEnd_ = 0;  // out_ size just after a keyword's trailing space (0: none)
};

}  // namespace

std::vector<TBasicLine> ListBasicProgram(const uint8_t* data, size_t size, size_t programLength, bool basic128) {
  std::vector<TBasicLine> lines;
  if (!data) return lines;
  const uint8_t* const end = data + std::min(size, programLength);
  const uint8_t* at = data;
  while (end - at >= static_cast<std::ptrdiff_t>(kLineHeadSize) && at[0] < kEndHighByte) {
    TBasicLine line;
    line.Number = at[0] * 256 + at[1];
    line.NumberOutOfRange = line.Number > kMaxTypedLine;
    const size_t length = at[2] + 256 * at[3];
    const uint8_t* const body = at + kLineHeadSize;
    const uint8_t* textEnd = nullptr;
    if (length >= 1 && length <= static_cast<size_t>(end - body) && body[length - 1] == kLineEnd) {
      textEnd = body + length - 1;
      at = body + length;
    } else {
      // The length does not fit the line: LIST goes by the ENTER byte alone, where the
      // printer would meet it (not inside a hidden number).
      TLineBytes bytes(body, end);
      bool found = false;
      for (uint8_t b = 0; !found && bytes.Next(b);) found = b == kLineEnd;
      if (found) {
        textEnd = bytes.Position() - 1;
        at = bytes.Position();
      } else {
        textEnd = end;
        at = end;
        line.Truncated = true;
      }
    }
    line.Text = TLinePrinter(body, textEnd, basic128).Run();
    lines.push_back(std::move(line));
    if (lines.back().Truncated) break;
  }
  return lines;
}

std::string BasicListingText(const std::vector<TBasicLine>& lines) {
  std::string out;
  for (const TBasicLine& line : lines) {
    const std::string number = std::to_string(line.Number);
    if (number.size() < 4) out.append(4 - number.size(), ' ');
    out += number;
    if (line.NumberOutOfRange) out += '*';
    out += ' ';
    out += line.Text;
    if (line.Truncated) out += " {...}";
    out += '\n';
  }
  return out;
}

}  // namespace kv
