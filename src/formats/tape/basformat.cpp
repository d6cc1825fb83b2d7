/*
 * Turns BASIC source text into a program header and data block, and reads code and data files that
 * carry a 17-byte header. For text, LoadBasinText calls ReadBasinText, which joins continued lines
 * (LogicalLines) and runs TBasinText over them twice. The first pass gives each label its line
 * number; the second converts lines and "var" definitions, so a label can be used before the line
 * that defines it. TokenizeLines then numbers the lines, and TLineTokenizer turns each one into
 * token bytes with hidden five-byte numbers. The keyword table it uses is built once, on first
 * use. Converted text marks protected bytes with kProtectedByteMark so the tokenizer copies them
 * as they are.
 */
#include "formats/tape/basformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <new>

#include "formats/tape/SpectrumKeywords.h"
#include "formats/tape/tapformat.h"
#include "model/BlockFormat.h"
#include "model/TextFields.h"

namespace kv {

// --- five-byte numbers

bool SpectrumNumberBytes(double value, uint8_t bytes[5]) {
  // Infinity and NaN have no five-byte form; callers then write no hidden number or report an
  // invalid number.
  if (!std::isfinite(value)) return false;
  constexpr double kShortLimit = 65535;
  // Whole numbers up to 65535 either way use the short form. Example: -5 gives whole -5, stored
  // 65531 (0xFFFB), bytes 00 FF FB FF 00.
  if (value == std::floor(value) && std::fabs(value) <= kShortLimit) {
    // Short form: 0, sign byte, the value (plus 65536 when negative) low byte first, 0.
    const int whole = static_cast<int>(value);
    const int stored = whole < 0 ? whole + 65536 : whole;
    bytes[0] = 0;
    bytes[1] = whole < 0 ? 0xFF : 0x00;
    bytes[2] = static_cast<uint8_t>(stored & 0xFF);
    bytes[3] = static_cast<uint8_t>(stored >> 8);
    bytes[4] = 0;
    return true;
  }
  // |x| = m * 2^k with m in [0.5, 1): the exponent is k - 1 = floor(log2 |x|) and the
  // mantissa (|x| / 2^e - 1) * 2^31 = m * 2^32 - 2^31, rounded half up. Both steps are
  // exact in a double (53 bits of m, scaled by a power of two).
  int k = 0;
  // Example 10.5: frexp gives m 0.65625 and k 4, so exponent 3. The mantissa is 0.65625 * 2^32 -
  // 2^31 = 0x28000000, and the bytes come out as 84 28 00 00 00.
  const double m = std::frexp(std::fabs(value), &k);
  int exponent = k - 1;
  constexpr double kTwo31 = 2147483648.0;
  uint64_t mantissa = static_cast<uint64_t>(std::floor(std::ldexp(m, 32) - kTwo31 + 0.5));
  // When m is close enough to 1 that rounding reaches 2^31, the value is taken as the power of two
  // 2^k. The mantissa then restarts at 0 and the exponent goes up by one.
  if (mantissa >= (uint64_t{1} << 31)) {
    // Rounded up to the next power of two.
    mantissa = 0;
    ++exponent;
  }
  // Exponent byte e + 129 must lie in 1..255: 0 marks the short form.
  constexpr int kMinExponent = -128;
  constexpr int kMaxExponent = 126;
  // Values outside the exponent range fail, and nothing is written to bytes beyond what the short
  // form may already have set.
  if (exponent < kMinExponent || exponent > kMaxExponent) return false;
  // The mantissa is below 2^31, so bit 31 is free. It holds the sign in place of the leading 1 bit
  // that is implied and so not stored.
  if (value < 0) mantissa |= uint64_t{1} << 31;
  bytes[0] = static_cast<uint8_t>(exponent + 129);
  // Mantissa bytes go most significant first, after the exponent byte.
  for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<uint8_t>(mantissa >> (24 - 8 * i));
  return true;
}

namespace {

constexpr uint8_t kNumberMark = 14;  // byte before the five-byte form
constexpr int kNumberSize = 5;
constexpr uint8_t kLineEnd = 13;
// The marker as a byte value. In converted text, the character after it is a protected byte that
// the tokenizer copies without interpreting it.
constexpr uint8_t kMark = static_cast<uint8_t>(kProtectedByteMark);

constexpr uint8_t kTokenBin = 196;
constexpr uint8_t kTokenDefFn = 206;
constexpr uint8_t kTokenRem = 234;

// Line numbers the tokenizer accepts; the text reader allows only up to kMaxTextLineNumber for
// lines it numbers itself.
constexpr int kMaxLineNumber = 65535;
constexpr int kMaxLineBytes = 48152;      // text and end byte of one line
constexpr int kMaxTextLineNumber = 9999;  // line numbers and labels of the text
constexpr int kLineStep = 10;             // automatic numbering
constexpr int kMaxProgramBytes = 65535;   // program and variables together
// Autostart word written to the header when the text has no "auto" directive.
constexpr int kNoAutostart = 32768;
// A text larger than this cannot be a program that fits the Spectrum's memory
// (only comments could make it so large); it is refused before it is split into lines.
constexpr int64_t kMaxTextBytes = 16 << 20;

// ASCII-only classifiers, so bytes of 128 and above are never letters or digits whatever the
// locale.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAlnum(int c) { return IsDigit(c) || IsLetter(c); }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int Lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
uint8_t Byte(char c) { return static_cast<uint8_t>(c); }

// Case-insensitive prefix test (ASCII only), used for the "check", "auto" and "var" directives.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(Byte(text[i])) != Upper(Byte(prefix[i]))) return false;
  return true;
}

std::string Format(const char* format, const TValues& values) { return FormatValues(format, values); }

// --- keyword table

struct TKeyword {
  // Always upper case, blanks included. A variant without some of a keyword's blanks is a separate
  // entry.
  std::string text;  // upper case, as matched
  int code;          // token, or -1 for names that are only looked up
  // 1 for the 48K keywords, 2 for the 128K pair, 3 for the extended BASIC, 4 for its later
  // functions; Allowed decides which levels a tokenizer level accepts.
  int level;
};

// The extended BASIC's keywords on codes 128-164, in code order.
constexpr const char* kExtendedKeywords[] = {
    "KEYWORDS ", "DEF PROC ", "PROC ",  "END PROC ", "RENUM ",   "WINDOW ", "AUTO ",  "DELETE ", "REF ",   "JOIN ",
    "EDIT ",     "KEYIN ",    "LOCAL ", "DEFAULT ",  "DEF KEY ", "CSIZE ",  "ALTER ", "BLANK ",  "CLOCK ", "DO ",
    "ELSE ",     "FILL ",     "GET ",   "BLANK ",    "EXIT IF ", "WHILE ",  "UNTIL ", "LOOP ",   "SORT ",  "ON ERROR ",
    "ON ",       "DPOKE ",    "POP ",   "ROLL ",     "SCROLL ",  "TRACE ",  "USING ",
};
// Extended keyword i gets token 128 + i, so the 37 entries fill codes 128 to 164.
constexpr int kFirstExtendedToken = 128;
static_assert(std::size(kExtendedKeywords) == 37);

// Function names of the extended BASIC (level 3) and of its later version (level 4).
// They have no tokens of their own: they are only looked up to decide whether a
// "%" before a word is dropped.
constexpr const char* kExtendedFunctions[] = {
    "AND(",  "COSE(",  "DEC(",  "EOF(",    "FILLED(", "INSTRING(", "LENGTH(", "MEM(",   "NUMBER(",
    "OR(",   "DPEEK(", "RNDM(", "SINE(",   "ITEM(",   "INARRAY(",  "MOD(",    "XOR(",   "BIN$",
    "CHAR$", "HEX$",   "SCRN$", "MEMORY$", "STRING$", "TIME$",     "USING$",  "SHIFT$",
};
constexpr const char* kLaterFunctions[] = {"BIN$",    "CHAR$", "FP$",    "HEX$", "SCRN$", "MEMORY$",
                                           "STRING$", "TIME$", "USING$", "MDP$", "CAT$",  "SHIFT$"};

// Every form of a keyword: each of its blanks present or absent (GO TO, GOTO, ...).
void AddVariants(std::vector<TKeyword>& table, const std::string& text, int code, int level) {
  // Positions of the blanks. Each subset of them gives one variant: bit b of the mask keeps blank
  // b. Example "GO TO " has blanks at 2 and 5, which gives "GOTO", "GO TO", "GOTO " and "GO TO ".
  std::vector<size_t> blanks;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == ' ') blanks.push_back(i);
  const unsigned combinations = 1u << blanks.size();
  for (unsigned mask = 0; mask < combinations; ++mask) {
    std::string variant;
    for (size_t i = 0, b = 0; i < text.size(); ++i) {
      if (b < blanks.size() && blanks[b] == i) {
        if (mask & (1u << b)) variant += ' ';
        ++b;
      } else {
        variant += text[i];
      }
    }
    // A variant with its trailing blank also consumes the blank after the keyword in the text when
    // it matches.
    table.push_back({variant, code, level});
  }
}

// The keywords, longest first, grouped by their first character.
class TKeywordTable {
 public:
  // The entries are collected from all tables, sorted, then moved into per-character buckets; the
  // tables are not used after construction.
  TKeywordTable() {
    std::vector<TKeyword> all;
    for (size_t i = 0; i < std::size(kSpectrumKeywords); ++i)
      AddVariants(all, kSpectrumKeywords[i], kFirstSpectrumToken + static_cast<int>(i), 1);
    for (const auto& [text, code] : k128Keywords) AddVariants(all, text, code, 2);
    for (size_t i = 0; i < std::size(kExtendedKeywords); ++i)
      AddVariants(all, kExtendedKeywords[i], kFirstExtendedToken + static_cast<int>(i), 3);
    for (const char* text : kExtendedFunctions) AddVariants(all, text, -1, 3);
    for (const char* text : kLaterFunctions) AddVariants(all, text, -1, 4);
    // The sort is stable and longest first, so Match's first hit is the longest match. Among equal
    // lengths, table order is kept: 48K before 128K before the extended BASIC.
    std::stable_sort(all.begin(), all.end(),
                     [](const TKeyword& a, const TKeyword& b) { return a.text.size() > b.text.size(); });
    // Bucketed by first character, which is already upper case; Match upper-cases the text's
    // character to choose a bucket.
    for (TKeyword& k : all) byFirst_[Byte(k.text[0])].push_back(std::move(k));
  }

  // The longest keyword that matches text at position at (ignoring case): tokens of
  // the given level, or with anyName every entry. A keyword ending in a letter
  // matches only when no letter follows it.
  const TKeyword* Match(std::string_view text, size_t at, int level, bool anyName) const {
    // Without anyName, entries whose level is not allowed are skipped. Entries with code -1 are
    // therefore never tokens, only names for "%" handling.
    if (at >= text.size()) return nullptr;
    for (const TKeyword& k : byFirst_[static_cast<uint8_t>(Upper(Byte(text[at])))]) {
      if (!anyName && !Allowed(k, level)) continue;
      if (text.size() - at < k.text.size()) continue;
      bool same = true;
      for (size_t i = 0; i < k.text.size() && same; ++i) same = Upper(Byte(text[at + i])) == Byte(k.text[i]);
      if (!same) continue;
      const size_t end = at + k.text.size();
      // Example: in "TOTAL", "TO" is followed by a letter and so is rejected. "TO1" still matches
      // TO, and "INKEY$A" matches INKEY$ because it ends in "$".
      if (IsLetter(Byte(k.text.back())) && end < text.size() && IsLetter(Byte(text[end]))) continue;
      return &k;
    }
    return nullptr;
  }

 private:
  // Level 2 entries count only at level 2, and level 4 entries never do. The 48K keywords count at
  // every level.
  static bool Allowed(const TKeyword& k, int level) {
    if (k.code < 0) return false;
    switch (k.level) {
      case 1: return true;
      case 2: return level == 2;
      case 3: return level >= 3;
      default: return false;
    }
  }

  // One bucket per possible first byte, each longest first.
  std::vector<TKeyword> byFirst_[256];
};

// A function-local static, built on the first call and shared by every tokenizer after it.
const TKeywordTable& Keywords() {
  static const TKeywordTable table;
  return table;
}

// --- tokenizing one line

// The number of parameter bytes that follow a control code in a program line.
int ControlParameters(uint8_t code) {
  // Byte 14 is followed by a five-byte number, the colour codes by one byte, AT by two and TAB by
  // one. Step copies them unchanged.
  if (code == kNumberMark) return kNumberSize;
  if (code >= 16 && code <= 21) return 1;  // INK, PAPER, FLASH, BRIGHT, INVERSE, OVER
  if (code == 22) return 2;                // AT y, x
  if (code == 23) return 1;                // TAB n
  return 0;
}

// Converts one line of text, without number or ENTER, into the bytes of a program line. It keeps
// track of strings, REM and the blank before a keyword while it steps through the text.
class TLineTokenizer {
 public:
  TLineTokenizer(std::string_view text, int level) : text_(text), level_(level) {}

  // Each Step consumes at least one character while pos_ is inside the text, so the loop ends.
  std::vector<uint8_t> Run() {
    while (pos_ < text_.size()) Step();
    return std::move(out_);
  }

 private:
  // A character of the text, with width 2 when it is a marker and its byte, and 1 otherwise.
  struct TChar {
    uint8_t value = 0;
    bool isProtected = false;
    size_t width = 0;  // 0 at the end of the text
  };

  TChar At(size_t at) const {
    if (at >= text_.size()) return {};
    const uint8_t c = Byte(text_[at]);
    // A marker that is the last character has nothing to protect and is read as a plain byte.
    if (c == kMark && at + 1 < text_.size()) return {Byte(text_[at + 1]), true, 2};
    return {c, false, 1};
  }
  // A plain (unprotected) character at at, or -1.
  int PlainAt(size_t at) const {
    const TChar c = At(at);
    return c.width != 0 && !c.isProtected ? c.value : -1;
  }
  // True when the text already holds a hidden-number byte here. Number, BIN and DEF FN then add no
  // second five-byte form.
  bool NumberFollows() const { return At(pos_).width != 0 && At(pos_).value == kNumberMark; }

  void Emit(uint8_t b) { out_.push_back(b); }
  // Only blanks emitted through EmitPlain count as the blank before a keyword; Emit leaves
  // lastBlank_ alone.
  void EmitPlain(uint8_t b) {
    out_.push_back(b);
    if (b == ' ') lastBlank_ = out_.size();
  }
  // A value with no five-byte form adds nothing, so its digits stay in the line as text only.
  void EmitNumber(double value) {
    uint8_t bytes[kNumberSize];
    if (!SpectrumNumberBytes(value, bytes)) return;
    Emit(kNumberMark);
    out_.insert(out_.end(), bytes, bytes + kNumberSize);
  }
  // Copies the parameter bytes of a control code as they are.
  void CopyParameters(uint8_t code) {
    for (int n = ControlParameters(code); n > 0; --n) {
      const TChar c = At(pos_);
      if (c.width == 0) return;
      Emit(c.value);
      pos_ += c.width;
    }
  }
  void CopyPlainBlanks() {
    while (PlainAt(pos_) == ' ') {
      EmitPlain(' ');
      ++pos_;
    }
  }

  // Protected bytes, control codes and everything after REM go through unchanged. After REM no
  // parameters are counted, because every later byte is copied anyway.
  void Step() {
    const TChar c = At(pos_);
    if (c.isProtected || afterRem_ || c.value < 32) {
      pos_ += c.width;
      Emit(c.value);
      if (!afterRem_) CopyParameters(c.value);
      return;
    }
    // Only an unprotected quote toggles string mode; inside a string no keyword or number is
    // recognized.
    if (c.value == '"') {
      inString_ = !inString_;
      Emit(c.value);
      ++pos_;
      return;
    }
    if (inString_) {
      Emit(c.value);
      ++pos_;
      return;
    }
    const uint8_t b = c.value;
    // "%" keeps the following word from being tokenized.
    if (b == '%' && IsLetter(PlainAt(pos_ + 1))) {
      KeptWord();
    } else if (IsLetter(b) || b == '<' || b == '>') {
      Word();
    } else if (IsDigit(b) || (b == '.' && IsDigit(PlainAt(pos_ + 1)))) {
      Number();
    } else {
      EmitPlain(b);
      ++pos_;
    }
  }

  // "%" before a word keeps the word as text; the "%" goes when the word is a keyword.
  void KeptWord() {
    // With anyName every entry matches, even function names and keywords of other levels. Their
    // letters are copied from the text in its own case and the "%" goes: "%print" gives the text
    // "print".
    ++pos_;
    if (const TKeyword* k = Keywords().Match(text_, pos_, level_, true)) {
      for (size_t i = 0; i < k->text.size(); ++i) EmitPlain(Byte(text_[pos_ + i]));
      pos_ += k->text.size();
      return;
    }
    // No entry matched, so the "%" stays with the name: "%abc" stays "%abc".
    EmitPlain('%');
    CopyName();
  }

  // Letters and digits of a name, copied as they are.
  void CopyName() {
    while (IsAlnum(PlainAt(pos_))) EmitPlain(Byte(text_[pos_++]));
  }

  void Word() {
    const TKeyword* k = Keywords().Match(text_, pos_, level_, false);
    if (!k) {
      // A name that is not a keyword is copied whole, so in "A1" the digit does not start a number
      // with a hidden form.
      if (IsLetter(Byte(text_[pos_]))) {
        // A name: its letters and digits stay text (digits in a name are no number).
        CopyName();
      } else {
        EmitPlain(Byte(text_[pos_++]));
      }
      return;
    }
    // A blank directly before a keyword goes.
    if (lastBlank_ != 0 && lastBlank_ == out_.size()) out_.pop_back();
    lastBlank_ = 0;
    // Match without anyName returns only entries that Allowed accepts, and those have codes from
    // 128 to 255.
    const uint8_t token = static_cast<uint8_t>(k->code);
    Emit(token);
    // The match may include the keyword's trailing blank: "PRINT X" matches the variant "PRINT ".
    pos_ += k->text.size();
    // REM turns every later character of the line into raw bytes.
    if (token == kTokenRem) afterRem_ = true;
    if (token == kTokenBin) BinaryDigits();
    if (token == kTokenDefFn) DefFnParameters();
  }

  // Digits, an optional fraction, and an exponent only when a digit follows "E" or its sign. In
  // "1E" only "1" is the number, and "E" is read next as a word.
  void Number() {
    const size_t start = pos_;
    size_t end = pos_;
    auto digits = [&] {
      while (end < text_.size() && IsDigit(Byte(text_[end]))) ++end;
    };
    digits();
    if (end < text_.size() && text_[end] == '.') {
      ++end;
      digits();
    }
    if (end < text_.size() && Upper(Byte(text_[end])) == 'E') {
      size_t e = end + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && IsDigit(Byte(text_[e]))) {
        end = e;
        digits();
      }
    }
    // The digits stay in the line as typed; the hidden form follows them.
    for (size_t i = start; i < end; ++i) EmitPlain(Byte(text_[i]));
    pos_ = end;
    if (NumberFollows()) return;
    double value = 0;
    // The whole span must parse. A value out of the double's range fails here, and one out of the
    // five-byte range fails in EmitNumber; either way no hidden number is written.
    const auto result = std::from_chars(text_.data() + start, text_.data() + end, value);
    if (result.ec == std::errc() && result.ptr == text_.data() + end) EmitNumber(value);
  }

  // BIN: the binary digits after it and the five-byte form of their value.
  void BinaryDigits() {
    CopyPlainBlanks();
    uint32_t value = 0;
    bool tooBig = false;
    for (int c = PlainAt(pos_); c == '0' || c == '1'; c = PlainAt(pos_)) {
      EmitPlain(static_cast<uint8_t>(c));
      ++pos_;
      value = value * 2 + static_cast<uint32_t>(c - '0');
      if (value > 65535) {
        tooBig = true;
        // Once past 65535 the value is pinned, so more digits cannot overflow it; tooBig keeps the
        // hidden number out.
        value = 65536;  // keeps the sum bounded
      }
    }
    if (!tooBig && !NumberFollows()) EmitNumber(value);
  }

  // DEF FN: each parameter name gets a five-byte slot of zeros.
  void DefFnParameters() {
    CopyPlainBlanks();
    if (!IsLetter(PlainAt(pos_))) return;
    EmitPlain(Byte(text_[pos_++]));
    if (PlainAt(pos_) == '$') EmitPlain(Byte(text_[pos_++]));
    CopyPlainBlanks();
    if (PlainAt(pos_) != '(') return;
    EmitPlain(Byte(text_[pos_++]));
    for (;;) {
      CopyPlainBlanks();
      if (!IsLetter(PlainAt(pos_))) return;
      EmitPlain(Byte(text_[pos_++]));
      if (PlainAt(pos_) == '$') EmitPlain(Byte(text_[pos_++]));
      if (!NumberFollows()) {
        Emit(kNumberMark);
        out_.insert(out_.end(), kNumberSize, 0);
      }
      CopyPlainBlanks();
      if (PlainAt(pos_) != ',') return;
      EmitPlain(Byte(text_[pos_++]));
    }
  }

  std::string_view text_;
  int level_;
  size_t pos_ = 0;
  std::vector<uint8_t> out_;
  // Lets Word drop a blank only when it is the very last byte emitted.
  size_t lastBlank_ = 0;  // out_ size just after the last plain blank (0: none)
  bool inString_ = false;
  // Stays set to the end of the line once REM has been emitted.
  bool afterRem_ = false;
};

enum class TTokenizeResult { Ok, Failed, TooBig };

// Tokenizes the lines into stream; with maxBytes not negative, stops as TooBig once
// the program grows beyond it.
TTokenizeResult TokenizeLines(const std::vector<std::string>& lines, TMemoryStream& stream, int level,
                              std::string& message, int64_t maxBytes) {
  // Numbered lines, each with the lines without a number that continue it.
  struct TNumbered {
    int64_t number;
    std::string text;
  };
  std::vector<TNumbered> numbered;
  // A line whose first non-blank character is not a digit continues the last numbered line after
  // ":". Such lines before the first numbered line are dropped.
  for (const std::string& line : lines) {
    // Only leading blanks go: the last bytes may be protected bytes of any value.
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string_view text = std::string_view(line).substr(first);
    if (!IsDigit(Byte(text[0]))) {
      if (!numbered.empty()) {
        numbered.back().text += ':';
        numbered.back().text += text;
      }
      continue;
    }
    size_t i = 0;
    int64_t number = 0;
    // The number is pinned at 999999999, so a long run of digits fails the range check below
    // instead of overflowing.
    for (; i < text.size() && IsDigit(Byte(text[i])); ++i)
      number = std::min<int64_t>(number * 10 + (text[i] - '0'), 999999999);
    while (i < text.size() && text[i] == ' ') ++i;
    numbered.push_back({number, std::string(text.substr(i))});
  }

  for (const TNumbered& line : numbered) {
    if (line.number < 0 || line.number > kMaxLineNumber) {
      message = Format("Line number (%d) must be between 0 and 65535!", {line.number});
      return TTokenizeResult::Failed;
    }
    std::vector<uint8_t> bytes = TLineTokenizer(line.text, level).Run();
    // Tokens plus the ENTER byte; this is the length stored in the line head.
    const int64_t used = static_cast<int64_t>(bytes.size()) + 1;
    if (used > kMaxLineBytes) {
      message = Format("Line %d uses %d bytes. Max. 48152 bytes allowed!", {line.number, used});
      return TTokenizeResult::Failed;
    }
    bytes.push_back(kLineEnd);
    // The line number goes high byte first and the length low byte first, the layout
    // ListBasicProgram reads.
    const uint8_t head[4] = {static_cast<uint8_t>(line.number >> 8), static_cast<uint8_t>(line.number & 0xFF),
                             static_cast<uint8_t>(used & 0xFF), static_cast<uint8_t>(used >> 8)};
    if (!stream.WriteAll(head, sizeof head) || !stream.WriteAll(bytes.data(), bytes.size())) {
      message = Format("Error writing Basic line %d !", {line.number});
      return TTokenizeResult::Failed;
    }
    // Checked after each line is written, so on TooBig the stream already holds the line that
    // passed the limit.
    if (maxBytes >= 0 && stream.Size() > maxBytes) return TTokenizeResult::TooBig;
  }
  return TTokenizeResult::Ok;
}

// --- the text reader

// Where converted text goes: line text (for the tokenizer, with protected bytes
// marked) or a string value (the bytes as they are).
class TTextOut {
 public:
  // With markProtected false the bytes go out unmarked, for string values in variables.
  TTextOut(std::string& out, bool markProtected) : out_(out), mark_(markProtected) {}
  void Plain(uint8_t b) { out_ += static_cast<char>(b); }
  void Protected(uint8_t b) {
    // The marker followed by the byte is what TLineTokenizer::At reads as one protected character.
    if (mark_) out_ += kProtectedByteMark;
    out_ += static_cast<char>(b);
  }
  // Control characters are always protected.
  void Char(uint8_t b) {
    // Control bytes are marked, so the tokenizer copies them with their parameters instead of
    // reading them as text.
    if (b < 32)
      Protected(b);
    else
      Plain(b);
  }

 private:
  std::string& out_;
  bool mark_;
};

// The quarter of a block graphic a character draws: 1 upper, 2 lower, 3 both, 0 none; -1 other.
int QuarterBits(int c) {
  // For block graphic escapes: "'" is the upper quarter, "." the lower, ":" both and a blank none.
  switch (c) {
    case ' ': return 0;
    case '\'': return 1;
    case '.': return 2;
    case ':': return 3;
    default: return -1;
  }
}

int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  const int u = Upper(c);
  return u >= 'A' && u <= 'F' ? u - 'A' + 10 : -1;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// A decimal number read while it stays at most 255; false without a digit.
bool ReadByteValue(std::string_view s, size_t& i, int& value) {
  // Stops before a digit that would take the value past 255. "300" reads 30 and leaves the last
  // "0" in place.
  if (i >= s.size() || !IsDigit(Byte(s[i]))) return false;
  value = 0;
  while (i < s.size() && IsDigit(Byte(s[i])) && value * 10 + (s[i] - '0') <= 255) value = value * 10 + (s[i++] - '0');
  return true;
}

constexpr const char* kMissingBrace = "Missing } after color attributes!";

// A colour block after "\{": control codes up to "}". i is after the "{".
bool ConvertColourBlock(std::string_view s, size_t& i, TTextOut& out, std::string& error) {
  for (;;) {
    if (i >= s.size()) {
      error = kMissingBrace;
      return false;
    }
    const int c = Upper(Byte(s[i++]));
    if (c == '}') return true;
    int code = -1;
    switch (c) {
      case 'I': code = 16; break;
      case 'P': code = 17; break;
      case 'F': code = 18; break;
      case 'B': code = 19; break;
      case 'V': code = 20; break;
      case 'O': code = 21; break;
      default: break;
    }
    if (code >= 0) {
      SkipBlanks(s, i);
      // At the end of the text the next round reports the missing brace.
      if (i >= s.size()) continue;
      const int p = Upper(Byte(s[i]));
      if (IsDigit(p)) {
        out.Protected(static_cast<uint8_t>(code));
        out.Protected(static_cast<uint8_t>(p - '0'));
        ++i;
      } else if (code == 20 && (p == 'I' || p == 'N')) {
        out.Protected(static_cast<uint8_t>(code));
        out.Protected(p == 'I' ? 1 : 0);
        ++i;
      }
    } else if (c == 'A') {
      int y = 0, x = 0;
      SkipBlanks(s, i);
      if (!ReadByteValue(s, i, y)) continue;
      SkipBlanks(s, i);
      if (i >= s.size() || s[i] != ',') continue;
      ++i;
      SkipBlanks(s, i);
      if (!ReadByteValue(s, i, x)) continue;
      out.Protected(22);
      out.Protected(static_cast<uint8_t>(y));
      out.Protected(static_cast<uint8_t>(x));
    } else if (c == 'T') {
      int n = 0;
      SkipBlanks(s, i);
      if (!ReadByteValue(s, i, n)) continue;
      // TAB gets one parameter byte here, the count ControlParameters gives code 23.
      out.Protected(23);
      out.Protected(static_cast<uint8_t>(n));
    }
  }
}

// One escape sequence; i is after the backslash.
bool ConvertEscape(std::string_view s, size_t& i, TTextOut& out, std::string& error) {
  // A backslash at the very end converts to nothing.
  if (i >= s.size()) return true;
  const int c = Byte(s[i]);
  const int left = QuarterBits(c);
  // Example "\':" gives left 1 and right 3, so bits = 1 | 2 | 4 = 7 and byte 135: both upper
  // quarters and the lower right.
  if (left >= 0 && i + 1 < s.size() && QuarterBits(Byte(s[i + 1])) >= 0) {
    // Block graphics: bit 0 upper right, bit 1 upper left, bit 2 lower right, bit 3 lower left.
    const int right = QuarterBits(Byte(s[i + 1]));
    const int bits = (right & 1) | ((left & 1) << 1) | ((right & 2) << 1) | ((left & 2) << 2);
    out.Plain(static_cast<uint8_t>(128 + bits));
    i += 2;
    return true;
  }
  ++i;
  // "\#0x1F" takes up to two hex digits, and "\#65" up to three decimal digits while the value
  // stays at most 255. Any other "\#" is a plain "#".
  if (c == '#') {
    if (i + 2 < s.size() && s[i] == '0' && Upper(Byte(s[i + 1])) == 'X' && HexValue(Byte(s[i + 2])) >= 0) {
      i += 2;
      int value = 0;
      for (int n = 0; n < 2 && i < s.size() && HexValue(Byte(s[i])) >= 0; ++n)
        value = value * 16 + HexValue(Byte(s[i++]));
      out.Protected(static_cast<uint8_t>(value));
    } else if (i < s.size() && IsDigit(Byte(s[i]))) {
      int value = 0;
      for (int n = 0; n < 3 && i < s.size() && IsDigit(Byte(s[i])) && value * 10 + (s[i] - '0') <= 255; ++n)
        value = value * 10 + (s[i++] - '0');
      out.Protected(static_cast<uint8_t>(value));
    } else {
      out.Plain('#');
    }
  } else if (c == '*') {
    // Byte 127, which the listing shows as "©".
    out.Plain(127);
  } else if (c >= 'A' && c <= 'U') {
    out.Plain(static_cast<uint8_t>(c + 79));
  } else if (c >= 'a' && c <= 'u') {
    out.Plain(static_cast<uint8_t>(c + 47));
  } else if (c == '{') {
    return ConvertColourBlock(s, i, out, error);
  } else if (c != '\t') {
    // Escaped characters such as "\\" and "\@" go out as themselves. ConvertLine has already
    // passed them, so "\@" is never a label reference; a tab after a backslash is dropped.
    out.Char(static_cast<uint8_t>(c));  // "@", "\", "`" and any other character
  }
  return true;
}

// Label lookup ignores case.
std::string LabelKey(std::string_view name) { return UpperCase(name); }

size_t NameEnd(std::string_view s, size_t i) {
  while (i < s.size() && IsAlnum(Byte(s[i]))) ++i;
  return i;
}

// The reader of one text: two passes over its logical lines.
class TBasinText {
 public:
  explicit TBasinText(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The first error, or empty.
  std::string Run() {
    // The same lines run in both passes. Pass 1 only records labels, and any error in it ends the
    // run at once.
    for (pass_ = 1; pass_ <= 2; ++pass_) {
      ResetPass();
      for (const std::string& line : lines_) {
        std::string error = Line(line);
        if (!error.empty()) return error;
      }
    }
    return {};
  }

  // The numbered lines for the tokenizer.
  std::vector<std::string> ProgramLines() const {
    std::vector<std::string> out;
    out.reserve(program_.size());
    // Each line becomes "number text", which TokenizeLines splits again.
    for (const auto& [number, text] : program_) out.push_back(std::to_string(number) + " " + text);
    return out;
  }
  const std::string& Variables() const { return vars_; }
  // -1 means no "auto" directive; a bare "auto" gives 0.
  int Autostart() const { return autostart_ < 0 ? kNoAutostart : autostart_; }

 private:
  // labels_ is not cleared: pass 2 reads the labels that pass 1 recorded.
  void ResetPass() {
    lastLine_ = -1;
    automatic_ = false;
    program_.clear();
    vars_.clear();
    autostart_ = -1;
  }
  int NextAutomatic() const { return std::max(lastLine_, 0) + kLineStep; }
  bool FinalPass() const { return pass_ == 2; }

  std::string Line(const std::string& line) {
    // LogicalLines never yields an empty line, so line[0] exists. Lines starting with "check" or
    // "#" are skipped.
    if (StartsWithNoCase(line, "check") || line[0] == '#') return {};
    if (StartsWithNoCase(line, "auto")) return AutoDirective(std::string_view(line).substr(4));
    // Variables are read in the final pass only, when every label is known.
    if (StartsWithNoCase(line, "var")) return FinalPass() ? Variable(line) : std::string();
    if (IsDigit(Byte(line[0]))) return NumberedLine(line);
    if (line[0] == '@') return LabelLine(line);
    return StatementLine(line);
  }

  std::string AutoDirective(std::string_view rest) {
    const std::string text = Trim(rest);
    if (text.empty()) {
      autostart_ = 0;
      return {};
    }
    size_t i = 0;
    int64_t value = 0;
    std::string error = ReadIntegerOrLabel(text, i, 0, kMaxTextLineNumber, value);
    // Pass 1 ignores the error, since a label used here may be defined further down.
    if (!error.empty()) return FinalPass() ? error : std::string();
    autostart_ = static_cast<int>(value);
    return {};
  }

  std::string NumberedLine(const std::string& line) {
    size_t i = 0;
    int64_t number = 0;
    for (; i < line.size() && IsDigit(Byte(line[i])); ++i)
      number = std::min<int64_t>(number * 10 + (line[i] - '0'), 999999999);
    std::string error;
    // Numbering errors surface only in the final pass. Pass 1 still reaches the same numbering, so
    // labels get the numbers pass 2 uses.
    if (number > kMaxTextLineNumber)
      error = Format("Invalid line number (%d)!", {number});
    else if (automatic_)
      error = "Labels and line numbers cannot be used together!";
    else if (number <= lastLine_)
      error = Format("Line number must be greater than %d (%d)!", {lastLine_, number});
    if (!error.empty()) return FinalPass() ? error : std::string();
    // Set in both passes, so labels after explicit lines continue from them.
    lastLine_ = static_cast<int>(number);
    return AddProgramLine(lastLine_, std::string_view(line).substr(i));
  }

  std::string LabelLine(const std::string& line) {
    const size_t end = NameEnd(line, 1);
    if (end == 1) return "Missing label after label indicator (@)!";
    const int number = NextAutomatic();
    // From here on an explicit line number is an error.
    automatic_ = true;
    // Labels are checked and recorded only in pass 1. In pass 2 the same label would count as a
    // duplicate.
    if (!FinalPass()) {
      if (number > kMaxTextLineNumber) return Format("Line number too big (%d)!", {number});
      const std::string key = LabelKey(std::string_view(line).substr(1, end - 1));
      if (labels_.count(key)) return Format("Duplicate label (%s)!", {line.substr(0, end)});
      labels_[key] = number;
    }
    size_t rest = end;
    if (rest < line.size() && line[rest] == ':') ++rest;
    const std::string text = Trim(std::string_view(line).substr(rest));
    if (text.empty()) return {};
    return StatementLine(text);
  }

  std::string StatementLine(const std::string& line) {
    // Without a line before it, a statement starts automatic numbering.
    if (lastLine_ < 0) automatic_ = true;
    if (!automatic_) {
      if (!FinalPass() || program_.empty()) return {};
      std::string text;
      std::string error = ConvertLine(line, text);
      if (!error.empty()) return error;
      program_.back().second += ":" + text;
      return {};
    }
    const int number = NextAutomatic();
    if (number > kMaxTextLineNumber) return Format("Line number too big (%d)!", {number});
    lastLine_ = number;
    return AddProgramLine(number, line);
  }

  std::string AddProgramLine(int number, std::string_view rest) {
    // Lines are converted and stored in the final pass only; pass 1 needs just the numbering.
    if (!FinalPass()) return {};
    std::string text;
    std::string error = ConvertLine(Trim(rest), text);
    if (!error.empty()) return error;
    program_.emplace_back(number, std::move(text));
    return {};
  }

  // Line text for the tokenizer: label references replaced (outside quotes),
  // escape sequences converted, tabs dropped, protected bytes marked.
  std::string ConvertLine(std::string_view s, std::string& text) const {
    TTextOut out(text, true);
    bool inQuotes = false;
    for (size_t i = 0; i < s.size();) {
      const uint8_t c = Byte(s[i]);
      if (c == '\\') {
        ++i;
        std::string error;
        if (!ConvertEscape(s, i, out, error)) return error;
      } else if (c == '@' && !inQuotes && !labels_.empty()) {
        const size_t end = NameEnd(s, i + 1);
        const auto found = end > i + 1 ? labels_.find(LabelKey(s.substr(i + 1, end - i - 1))) : labels_.end();
        if (found != labels_.end()) {
          // The number goes straight into text; digits need no protection.
          text += std::to_string(found->second);
        } else {
          text.append(s.substr(i, end - i));
        }
        i = end;
      } else {
        // Only unescaped quotes toggle, so a quote from an escape does not change where labels are
        // replaced.
        if (c == '"') inQuotes = !inQuotes;
        if (c != '\t') out.Char(c);
        ++i;
      }
    }
    return {};
  }

  // --- numbers and labels in directives

  std::string LabelValue(std::string_view s, size_t& i, int64_t& value) const {
    const size_t end = NameEnd(s, i + 1);
    const std::string_view label = s.substr(i, end - i);
    i = end;
    value = 0;
    const auto found = label.size() > 1 ? labels_.find(LabelKey(label.substr(1))) : labels_.end();
    if (found != labels_.end()) {
      value = found->second;
      return {};
    }
    return FinalPass() ? Format("No reference for label found (%s)!", {std::string(label)}) : std::string();
  }

  // Integers are pinned at 999999999 while read, then checked against low..high.
  std::string ReadIntegerOrLabel(std::string_view s, size_t& i, int64_t low, int64_t high, int64_t& value) const {
    SkipBlanks(s, i);
    if (i < s.size() && IsDigit(Byte(s[i]))) {
      value = 0;
      for (; i < s.size() && IsDigit(Byte(s[i])); ++i) value = std::min<int64_t>(value * 10 + (s[i] - '0'), 999999999);
      if (value < low || value > high) return Format("Integer must be between %d and %d!", {low, high});
      return {};
    }
    if (i < s.size() && s[i] == '@') return LabelValue(s, i, value);
    return "Integer or a label expected!";
  }

  std::string ReadNumberOrLabel(std::string_view s, size_t& i, double& value) const {
    SkipBlanks(s, i);
    if (i < s.size() && s[i] == '@') {
      int64_t line = 0;
      std::string error = LabelValue(s, i, line);
      value = static_cast<double>(line);
      return error;
    }
    if (i >= s.size() || !(IsDigit(Byte(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
      return "Number or label expected!";
    size_t start = i;
    // from_chars accepts no leading "+", so parsing starts after it; a "-" is left for from_chars
    // to read.
    if (s[i] == '+')
      start = ++i;
    else if (s[i] == '-')
      ++i;
    size_t digits = 0;
    for (; i < s.size() && IsDigit(Byte(s[i])); ++i) ++digits;
    if (i < s.size() && s[i] == '.')
      for (++i; i < s.size() && IsDigit(Byte(s[i])); ++i) ++digits;
    // An exponent counts only after at least one digit and only when a digit follows "E" or its
    // sign.
    if (digits > 0 && i < s.size() && Upper(Byte(s[i])) == 'E') {
      size_t e = i + 1;
      if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
      if (e < s.size() && IsDigit(Byte(s[e]))) {
        for (i = e; i < s.size() && IsDigit(Byte(s[i])); ++i) {
        }
      }
    }
    if (digits == 0) return "Invalid number!";
    const auto result = std::from_chars(s.data() + start, s.data() + i, value);
    uint8_t bytes[kNumberSize];
    // Values with no five-byte form are refused here, so AppendNumber can later rely on
    // SpectrumNumberBytes succeeding.
    if (result.ec != std::errc() || result.ptr != s.data() + i || !SpectrumNumberBytes(value, bytes))
      return "Invalid number!";
    return {};
  }

  // --- variable definitions

  static void AppendNumber(std::string& out, double value) {
    uint8_t bytes[kNumberSize];
    SpectrumNumberBytes(value, bytes);  // values were checked when they were read
    out.append(reinterpret_cast<const char*>(bytes), kNumberSize);
  }
  // Low byte first.
  static void AppendWord(std::string& out, int64_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
  }
  // 'a' or 'A' gives 1, 'z' gives 26. The entry head byte ORs type bits onto this: 96 for a
  // one-letter number, 160 for a longer name, 64 for a string, 224 for FOR, 128 for a number array
  // and 192 for a string array.
  static int LetterCode(char letter) { return Lower(Byte(letter)) - 96; }

  // A quoted string value ("" stands for one quote); escapes converted.
  static std::string ReadString(std::string_view s, size_t& i, std::string& value) {
    SkipBlanks(s, i);
    if (i >= s.size() || s[i] != '"') return "Missing string marker (\")!";
    ++i;
    TTextOut out(value, false);
    for (;;) {
      if (i >= s.size()) return "Missing \" after string expression!";
      const uint8_t c = Byte(s[i]);
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          out.Plain('"');
          i += 2;
          continue;
        }
        ++i;
        return {};
      }
      ++i;
      if (c == '\\') {
        std::string error;
        if (!ConvertEscape(s, i, out, error)) return error;
      } else if (c != '\t') {
        out.Plain(c);
      }
    }
  }

  // "(d1,d2,...)": the dimensions and the number of elements.
  static std::string ReadDimensions(std::string_view s, size_t& i, std::vector<int>& dims, int64_t& elements) {
    SkipBlanks(s, i);
    if (i >= s.size() || s[i] != '(') return "Missing dimension list!";
    ++i;
    SkipBlanks(s, i);
    if (i < s.size() && s[i] == ')') return "At least one dimension needed!";
    elements = 1;
    for (;;) {
      SkipBlanks(s, i);
      int64_t d = 0;
      if (i >= s.size() || !IsDigit(Byte(s[i]))) return "Illegal or missing dimension!";
      for (; i < s.size() && IsDigit(Byte(s[i])); ++i) d = std::min<int64_t>(d * 10 + (s[i] - '0'), 999999999);
      if (d < 1 || d > 65535) return "Illegal or missing dimension!";
      dims.push_back(static_cast<int>(d));
      // The cap keeps the product from overflowing over many dimensions; any capped value already
      // fails the 65535 check below.
      elements = std::min<int64_t>(elements * d, int64_t{1} << 40);
      SkipBlanks(s, i);
      if (i >= s.size()) return "Missing ) after dimension(s)!";
      if (s[i] == ')') {
        ++i;
        break;
      }
      if (s[i] != ',') return "Missing comma after dimension!";
      ++i;
    }
    // The count is stored in one byte.
    if (dims.size() > 255) return Format("Too many dimensions (%d)!", {static_cast<int64_t>(dims.size())});
    if (elements > 65535) return "Dimensions too big!";
    return {};
  }

  // The count byte, then each dimension as a word.
  static void AppendDimensions(std::string& out, const std::vector<int>& dims) {
    out += static_cast<char>(dims.size());
    for (int d : dims) AppendWord(out, d);
  }

  // "var" name ":" type "=" values: the variable appended to the variables area.
  std::string Variable(std::string_view line) {
    if (!StartsWithNoCase(line, "var")) return "Missing variable!";
    const std::string_view rest = line.substr(3);
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return "Missing colon after variable name!";
    const std::string name = Trim(rest.substr(0, colon));
    if (name.empty()) return "Missing variable name!";
    std::string_view s = rest.substr(colon + 1);
    size_t i = 0;
    SkipBlanks(s, i);
    const size_t typeStart = i;
    while (i < s.size() && IsLetter(Byte(s[i]))) ++i;
    const std::string typeName(s.substr(typeStart, i - typeStart));
    if (typeName.empty()) return "Missing variable type!";
    const std::string type = UpperCase(typeName);
    const bool isNum = type == "NUM", isStr = type == "STR", isFor = type == "NUMFOR";
    const bool isNumArray = type == "NUMARRAY", isStrArray = type == "STRARRAY";
    if (!isNum && !isStr && !isFor && !isNumArray && !isStrArray)
      return Format("Invalid variable type (%s)!", {typeName});

    // The name: one letter ("$" after it for strings), or for NUM a letter followed
    // by letters, digits and blanks.
    const bool wantsDollar = isStr || isStrArray;
    bool validName = IsLetter(Byte(name[0]));
    if (isNum) {
      // For NUM a name of a letter followed by letters, digits and blanks is valid. The other
      // types need exactly one letter, with "$" after it for STR and STRARRAY.
      for (char c : name) validName = validName && (IsAlnum(Byte(c)) || c == ' ');
    } else {
      validName = validName && name.size() == (wantsDollar ? 2u : 1u) && (!wantsDollar || name[1] == '$');
    }
    if (!validName) return Format("Illegal variable name (%s)!", {name});
    const int letter = LetterCode(name[0]);

    std::vector<int> dims;
    int64_t elements = 1;
    if (isNumArray || isStrArray) {
      std::string error = ReadDimensions(s, i, dims, elements);
      if (!error.empty()) return error;
    }
    SkipBlanks(s, i);
    if (i >= s.size() || s[i] != '=') return "Missing equal sign after variable type!";
    ++i;

    std::string entry;
    if (isNum) {
      double value = 0;
      std::string error = ReadNumberOrLabel(s, i, value);
      if (!error.empty()) return error;
      // Blanks are dropped and letters lowered. Example "total": the head is 20 | 160 = 180, then
      // "ota", then 'l' | 128 = 236.
      std::string chars;
      for (char c : name)
        if (c != ' ') chars += static_cast<char>(Lower(Byte(c)));
      if (chars.size() == 1) {
        entry += static_cast<char>(letter | 96);
      } else {
        entry += static_cast<char>(letter | 160);
        entry.append(chars, 1, chars.size() - 2);
        entry += static_cast<char>(Byte(chars.back()) | 128);
      }
      AppendNumber(entry, value);
    } else if (isStr) {
      std::string value;
      std::string error = ReadString(s, i, value);
      if (!error.empty()) return error;
      if (value.size() > 65535) return "BASIC/variables Data too big!";
      entry += static_cast<char>(letter | 64);
      AppendWord(entry, static_cast<int64_t>(value.size()));
      entry += value;
    } else if (isFor) {
      // Three numbers, then a line number (0 to 65535) and a statement number (0 to 255), both
      // whole, separated by commas.
      double values[5] = {};
      for (int n = 0; n < 5; ++n) {
        if (n > 0) {
          SkipBlanks(s, i);
          if (i >= s.size() || s[i] != ',') return "Error in FOR variable!";
          ++i;
        }
        std::string error = ReadNumberOrLabel(s, i, values[n]);
        if (!error.empty()) return error;
      }
      const double line = values[3], statement = values[4];
      if (line != std::floor(line) || line < 0 || line > kMaxLineNumber || statement != std::floor(statement) ||
          statement < 0 || statement > 255)
        return "Error in FOR variable!";
      entry += static_cast<char>(letter | 224);
      // The three numbers in five-byte form, the line as a word and the statement as one byte.
      for (int n = 0; n < 3; ++n) AppendNumber(entry, values[n]);
      AppendWord(entry, static_cast<int64_t>(line));
      entry += static_cast<char>(static_cast<int>(statement));
    } else if (isNumArray) {
      // The element count is within 65535 (ReadDimensions); what is stored may still
      // pass the 16-bit length, and then the data is too big, not the dimensions.
      const int64_t restLength = 1 + 2 * static_cast<int64_t>(dims.size()) + kNumberSize * elements;
      if (restLength > 65535) return "BASIC/variables Data too big!";
      entry += static_cast<char>(letter | 128);
      AppendWord(entry, restLength);
      AppendDimensions(entry, dims);
      // Exactly elements numbers are read, comma-separated, in the order given.
      for (int64_t n = 0; n < elements; ++n) {
        if (n > 0) {
          SkipBlanks(s, i);
          if (i >= s.size() || s[i] != ',') return "Missing comma after number!";
          ++i;
        }
        double value = 0;
        std::string error = ReadNumberOrLabel(s, i, value);
        if (!error.empty()) return error;
        AppendNumber(entry, value);
      }
    } else {
      // Each element is one character, so the stored length is 1 + 2 per dimension + elements.
      const int64_t restLength = 1 + 2 * static_cast<int64_t>(dims.size()) + elements;
      if (restLength > 65535) return "BASIC/variables Data too big!";
      std::string chars;
      // One or more quoted strings are joined. For (2,3), "abc","def" supplies the six characters.
      for (;;) {
        std::string part;
        std::string error = ReadString(s, i, part);
        if (!error.empty()) return error;
        chars += part;
        SkipBlanks(s, i);
        if (i >= s.size()) break;
        if (s[i] != ',') return "Missing comma after string!";
        ++i;
      }
      if (static_cast<int64_t>(chars.size()) != elements)
        return Format("Wrong string length of %s (%d instead of %d)!",
                      {name, static_cast<int64_t>(chars.size()), elements});
      entry += static_cast<char>(letter | 192);
      AppendWord(entry, restLength);
      AppendDimensions(entry, dims);
      entry += chars;
    }
    // Variables are stored in text order.
    vars_ += entry;
    return {};
  }

  std::vector<std::string> lines_;
  int pass_ = 1;
  std::map<std::string, int> labels_;  // upper-case name -> line number
  int lastLine_ = -1;
  bool automatic_ = false;
  // Line number and converted text, in the order added; numbers only grow.
  std::vector<std::pair<int, std::string>> program_;
  std::string vars_;
  int autostart_ = -1;
};

// The logical lines of a text: trimmed, joined while a line ends in an odd number
// of backslashes (the last one dropped), empty ones skipped.
std::vector<std::string> LogicalLines(std::string_view text) {
  const std::vector<std::string> physical = SplitLines(text);
  std::vector<std::string> logical;
  // Backslashes at the end of a piece; the run is counted only within the new
  // piece (and carried on when the piece is nothing but backslashes), so joining
  // stays linear.
  auto trailing = [](std::string_view piece) {
    size_t n = 0;
    while (n < piece.size() && piece[piece.size() - 1 - n] == '\\') ++n;
    return n;
  };
  for (size_t n = 0; n < physical.size();) {
    std::string line = Trim(physical[n++]);
    size_t backslashes = trailing(line);
    while (backslashes % 2 == 1) {
      line.pop_back();
      --backslashes;
      if (n >= physical.size()) break;
      const std::string piece = Trim(physical[n++]);
      const size_t pieceRun = trailing(piece);
      // A piece made only of backslashes adds to the run before it; a piece with other characters
      // starts a new count. Each piece is scanned only once.
      backslashes = pieceRun == piece.size() ? backslashes + pieceRun : pieceRun;
      line += piece;
    }
    if (!line.empty()) logical.push_back(std::move(line));
  }
  return logical;
}

// Shown only when wanted, non-empty and there is a handler.
void ShowMessage(TSpectrumFile& file, const std::string& message, bool show) {
  if (show && !message.empty() && file.OnShowMessage) file.OnShowMessage(message);
}

// The first error, or empty when the program was added.
std::string ReadBasinText(const std::string& fileName, TSpectrumFile& file, TStream& stream, bool showErrors) {
  // Checked before reading, so a huge text is never loaded or split.
  if (stream.Remaining() > kMaxTextBytes) return "BASIC/variables Data too big!";
  TDataPtr bytes = stream.ReadBuffer(stream.Remaining());
  if (!bytes) return "BAS reading error!";
  TBasinText text(LogicalLines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  // The raw bytes are freed once the logical lines hold their own copies.
  bytes.reset();
  std::string error = text.Run();
  if (!error.empty()) return error;

  TMemoryStream program;
  std::string message;
  // Level 2: the 48K keywords and SPECTRUM and PLAY.
  const TTokenizeResult result = TokenizeLines(text.ProgramLines(), program, 2, message, kMaxProgramBytes);
  if (result == TTokenizeResult::Failed) {
    ShowMessage(file, message, showErrors);
    return "Error generating BASIC block!";
  }
  const std::string& vars = text.Variables();
  // Program and variables together must fit the header's 16-bit length.
  if (result == TTokenizeResult::TooBig || program.Size() + static_cast<int64_t>(vars.size()) > kMaxProgramBytes)
    return "BASIC/variables Data too big!";

  const int programLength = static_cast<int>(program.Size());
  const int dataLength = programLength + static_cast<int>(vars.size());
  TDataPtr data, header;
  try {
    // The data block is the program immediately followed by the variables.
    data = MakeBuffer(program.Bytes().data(), program.Bytes().size());
    data->insert(data->end(), vars.begin(), vars.end());
    header = MakeBuffer(17);
  } catch (const std::bad_alloc&) {
    return "Memory error!";
  }
  // The program header: type 0, the file name in 10 characters, lengths and autostart.
  uint8_t* h = header->data();
  // Byte 0 is the type, bytes 1-10 the name cut or padded with blanks to ten characters. Three
  // words follow, low byte first: data length, autostart and program length.
  h[0] = 0;
  for (size_t i = 0; i < 10; ++i) h[1 + i] = i < fileName.size() ? Byte(fileName[i]) : ' ';
  const int autostart = text.Autostart();
  const int words[3] = {dataLength, autostart, programLength};
  for (int w = 0; w < 3; ++w) {
    h[11 + 2 * w] = static_cast<uint8_t>(words[w] & 0xFF);
    h[12 + 2 * w] = static_cast<uint8_t>(words[w] >> 8);
  }
  const uint8_t headerChecksum = XorChecksum(h, 17);
  // The 0xFF flag of the data block goes into its checksum through the final XOR; the header's
  // flag is 0.
  const uint8_t dataChecksum = static_cast<uint8_t>(XorChecksum(data->data(), data->size()) ^ 0xFF);
  AddTapeBlock(file, 0, std::move(header), 17, headerChecksum, true, -1);
  AddTapeBlock(file, 0xFF, std::move(data), dataLength, dataChecksum, true, -1);
  // The data block splits along the header's lengths into the program block and the
  // variables block; once split, later splits leave them alone.
  int parts = 0;
  // Splits the data block just added, the last block of the file.
  file.SplitBlock(file.BlockCount() - 1, parts);
  return {};
}

// --- code and data files

constexpr int kHeaderSize = 17;

// A code or data file is a 17-byte header and exactly the data length it gives; both are added as
// blocks.
int LoadBasinFile(TSpectrumFile& file, TStream& stream, bool showErrors, bool dataFile) {
  auto fail = [&](int code) {
    file.ReportReaderError(code, BasinErrorMessage(code), showErrors);
    return code;
  };
  if (stream.Remaining() < kHeaderSize) return fail(kBasinUnexpectedEnd);
  uint8_t h[kHeaderSize];
  if (!stream.ReadExact(h, kHeaderSize)) return fail(kBasinReadError);
  // A header with no data after it reads as success and adds no block.
  if (stream.AtEnd()) return 0;
  const int type = h[0];
  // A data file must hold a number or string array (types 1 and 2).
  if (dataFile && type != 1 && type != 2) return fail(kBasinNotAnArray);
  const int length = PeekU16(h + 11);
  // Data shorter or longer than the header's length fails; no trailing bytes are allowed.
  if (stream.Remaining() != length) return fail(kBasinLengthMismatch);
  TDataPtr data = stream.ReadBuffer(length);
  if (!data) return fail(kBasinReadError);

  TStandardHeader header;
  header.Type = dataFile ? type : 3;  // code files follow the bytes header rules whatever their type byte
  header.Name = SanitizeText(TrimRight(std::string_view(reinterpret_cast<const char*>(h + 1), 10)));
  header.DataLength = length;
  header.Start = PeekU16(h + 13);
  // Byte 14 is also the high byte of the start word; ClassifyStandardHeader picks the block kind
  // from these fields.
  header.ArrayByte = h[14];
  header.ProgramLength = PeekU16(h + 15);
  int kind = 0;
  TValues values;
  ClassifyStandardHeader(header, kTapeHeaderKinds, kind, values);
  // The header block is a copy of the 17 bytes read.
  file.AddBlock(kind, values, MakeBuffer(h, kHeaderSize), kHeaderSize, -1, false);
  file.AddBlock(standardblock, {}, std::move(data), length, -1, false);
  return 0;
}

}  // namespace

// Codes with no message give an empty string.
std::string BasinErrorMessage(int code) {
  switch (code) {
    case kBasinUnexpectedEnd: return "Unexpected end of file!";
    case kBasinReadError: return "File read error!";
    case kBasinLengthMismatch: return "Unmatching data length!";
    case kBasinNotAnArray: return "Missing array indicator in header!";
    default: return {};
  }
}

int LoadBasinCode(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors, int64_t fileSize) {
  // The file-type line is added before reading, so it is there even when reading fails.
  file.AddFileTypeInfo(16, crcText, true, fileSize);
  return LoadBasinFile(file, stream, showErrors, false);
}

int LoadBasinData(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors, int64_t fileSize) {
  file.AddFileTypeInfo(17, crcText, true, fileSize);
  return LoadBasinFile(file, stream, showErrors, true);
}

// An exception becomes a message instead of leaving the function. Whatever the result, the message
// is shown once, at the end.
void LoadBasinText(const std::string& fileName, TSpectrumFile& file, TStream& stream, std::string& errorText,
                   bool showErrors, int64_t fileSize, const std::string& crcText) {
  errorText.clear();
  file.AddFileTypeInfo(18, crcText, true, fileSize);
  try {
    errorText = ReadBasinText(fileName, file, stream, showErrors);
  } catch (const std::bad_alloc&) {
    errorText = "Memory error!";
  } catch (...) {
    errorText = "BAS reading error!";
  }
  ShowMessage(file, errorText, showErrors);
}

// No size limit; message is cleared first, so it holds only this call's error.
bool TokenizeProgram(const std::vector<std::string>& lines, TMemoryStream& stream, int level, std::string& message) {
  message.clear();
  return TokenizeLines(lines, stream, level, message, -1) == TTokenizeResult::Ok;
}

bool TokenizeProgram(const std::vector<std::string>& lines, TMemoryStream& stream, int level) {
  std::string message;
  return TokenizeProgram(lines, stream, level, message);
}

}  // namespace kv
