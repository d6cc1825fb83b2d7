/*
 * Splits, reads and rewrites texts made of fields separated by one character, counting fields from
 * 1, and adds small helpers for lines, padding, case, blanks and integer parsing. FieldView finds
 * the n-th field by walking the separators before it, and FieldOf copies that view. SetFieldOf
 * checks FieldCount first, so that its own walk can take every separator it looks for as present.
 * ListContainsValue builds on UpperCase, and ParseIntDef on ParseInt.
 */
#include "model/TextFields.h"

#include <algorithm>
#include <cctype>

namespace kv {

std::string_view FieldView(std::string_view text, int n, char separator) {
  if (n < 1) return {};
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const size_t p = text.find(separator, start);
    // Fewer than n fields gives an empty view, the same result as an empty field.
    if (p == std::string_view::npos) return {};
    start = p + 1;
  }
  const size_t end = text.find(separator, start);
  // With no separator after start the field runs to the end: for "a;b;c", n 3 gives start 4 and
  // "c", while n 4 finds no third separator and returns empty.
  return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
}

std::string FieldOf(std::string_view text, int n, char separator) {
  return std::string(FieldView(text, n, separator));
}

void SetFieldOf(std::string& text, int n, char separator, std::string_view value) {
  // The count check ensures at least n-1 separators, so no find in the walk below gives npos. An
  // empty text has 0 fields and is never changed, not even for n 1.
  if (n < 1 || FieldCount(text, separator) < n) return;
  size_t start = 0;
  for (int i = 1; i < n; ++i) start = text.find(separator, start) + 1;
  size_t end = text.find(separator, start);
  if (end == std::string::npos) end = text.size();
  text.replace(start, end - start, value);
}

int FieldCount(std::string_view text, char separator) {
  if (text.empty()) return 0;
  // A text of a lone separator, ";", counts 2 fields, both empty.
  return static_cast<int>(std::count(text.begin(), text.end(), separator)) + 1;
}

std::vector<std::string> SplitText(std::string_view text, char separator) {
  std::vector<std::string> items;
  size_t start = 0;
  // The loop ends once start reaches the end, so a trailing separator yields no empty last item:
  // "a;" gives ["a"] (where FieldCount says 2), and ";a" gives ["", "a"].
  while (start < text.size()) {
    const size_t p = text.find(separator, start);
    if (p == std::string_view::npos) {
      items.emplace_back(text.substr(start));
      break;
    }
    items.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
  return items;
}

std::string JoinText(const std::vector<std::string>& items, std::string_view separator) {
  std::string result;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) result += separator;
    result += items[i];
  }
  return result;
}

std::string JoinText(const std::vector<std::string>& items, char separator) {
  // The one-character view points at the parameter, which lives until this call returns.
  return JoinText(items, std::string_view(&separator, 1));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // A CR directly followed by LF is one break: "a\r\nb" gives ["a", "b"], while "a\n\nb" gives
      // an empty middle line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // A break at the very end leaves start at the size, so no empty line is added.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string PadText(std::string_view text, int width, char fill, TAlign align) {
  if (width < 0) width = 0;
  const size_t w = static_cast<size_t>(width);
  // Longer text is cut on the right whatever the alignment: "abcdef" at width 3 gives "abc".
  if (text.size() >= w) return std::string(text.substr(0, w));
  const size_t pad = w - text.size();
  switch (align) {
    case TAlign::Left: return std::string(text) + std::string(pad, fill);
    case TAlign::Right: return std::string(pad, fill) + std::string(text);
    case TAlign::Centre: {
      // For "ab" at width 5, pad is 3 and left is 1, giving " ab  ".
      const size_t left = pad / 2;
      return std::string(left, fill) + std::string(text) + std::string(pad - left, fill);
    }
  }
  // Reached only for a value outside the three enumerators.
  return std::string(text);
}

std::string UpperCase(std::string_view text) {
  std::string r(text);
  // The cast to unsigned char is needed because toupper with a negative char other than EOF is
  // undefined; the mapping follows the current C locale.
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string LowerCase(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool ListContainsValue(std::string_view list, std::string_view value) {
  const std::string framedList = ";" + UpperCase(list) + ";";
  const std::string framedValue = ";" + UpperCase(value) + ";";
  // Framing stops a value from matching part of an item: ";AB;" is not in ";XABY;C;" but is in
  // ";X;AB;C;".
  return framedList.find(framedValue) != std::string::npos;
}

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  // Every code up to 32 counts as blank, so tab, CR and NUL are removed too; an all-blank text
  // gives an empty string.
  return std::string(text.substr(b, e - b));
}

std::string TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(0, e));
}

std::optional<int32_t> ParseInt(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  // Trimming first lets " 12 " parse as 12, and makes an all-blank text fail.
  if (text.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  // The sign comes before "$", so "-$10" is read as -16.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // A lone sign or "$" has no digits and fails.
  if (i >= text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && std::isxdigit(c)) digit = std::toupper(c) - 'A' + 10;
    else return std::nullopt;
    value = value * base + digit;
    // Stopping just above 2^32 keeps the int64 product from overflowing on long digit strings,
    // while still letting 0xFFFFFFFF reach the hex rule below.
    if (value > 0x100000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  // Unsigned hex wraps into the 32-bit range: "$FFFFFFFF" gives -1 and "$80000000" gives
  // INT32_MIN. Decimal and negative hex values must fit int32 as they are, so "2147483648" fails.
  if (base == 16 && !negative && value <= 0xFFFFFFFFLL) return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Any failure, including empty or out-of-range text, gives fallback.
int32_t ParseIntDef(std::string_view text, int32_t fallback) { return ParseInt(text).value_or(fallback); }

}  // namespace kv
