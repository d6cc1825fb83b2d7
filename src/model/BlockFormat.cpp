/*
 * Converts between value lists and display texts. FormatValues walks a printf-like format, taking
 * one TValue per %d, %u, %x or %s conversion and formatting numbers through FormatNumber.
 * UnformatText cuts a format into literal and conversion pieces, matches a text against them in
 * order and joins the captured values with kValueSeparator. SanitizeText and XorChecksum are small
 * helpers beside them.
 */
#include "model/BlockFormat.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "model/Bytes.h"
#include "model/TextFields.h"

namespace kv {

std::string TValue::AsText() const { return isText_ ? std::string(Text()) : std::to_string(number_); }

namespace {

// A run like "%4.4d" is taken whole by UnformatText and its last character is the type; upper-case
// types and 'u' end the run, so UnformatText rejects them while FormatValues accepts them.
bool IsConversionChar(char c) {
  return c == '.' || (c >= '0' && c <= '9') || c == 'd' || c == 's' || c == 'x';
}

// Precision is the minimum digit count, padded with zeros before the sign is added: -5 with 'd'
// and precision 3 gives "-005", 255 with 'x' and precision 4 gives "00FF", and -1 with 'x' gives
// "FFFFFFFF".
std::string FormatNumber(int64_t value, char type, int precision) {
  char buffer[24];
  char* end;
  bool negative = false;
  if (type == 'x') {
    // Negative numbers show their 32-bit two's complement, as a 32-bit integer would.
    const uint64_t bits = value < 0 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
    end = std::to_chars(buffer, buffer + sizeof buffer, bits, 16).ptr;
    for (char* p = buffer; p < end; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  } else {
    negative = value < 0;
    // Negating as unsigned keeps the most negative int64 from overflowing.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  }
  std::string digits(buffer, end);
  if (precision > 0 && static_cast<int>(digits.size()) < precision)
    digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string FormatValues(std::string_view format, const TValues& values) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < format.size() && format[j] == '%') {
      out += '%';
      i = j + 1;
      continue;
    }
    bool leftAlign = false;
    if (j < format.size() && format[j] == '-') {
      leftAlign = true;
      ++j;
    }
    int width = 0, precision = -1;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
      width = std::min(width * 10 + (format[j++] - '0'), 1000);
    if (j < format.size() && format[j] == '.') {
      precision = 0;
      ++j;
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
        precision = std::min(precision * 10 + (format[j++] - '0'), 1000);
    }
    // A format ending inside a conversion is copied as it stands.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(format[j])));
    // An unknown type is copied as it stands and uses up no value.
    if (type != 'd' && type != 's' && type != 'x' && type != 'u') {
      out.append(format.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    std::string piece;
    // With no value left the piece stays empty but is still padded to the width, so "%3d" gives
    // three blanks.
    if (next < values.size()) {
      const TValue& v = values[next];
      if (type == 's') {
        piece = v.AsText();
        if (precision >= 0 && piece.size() > static_cast<size_t>(precision)) piece.resize(static_cast<size_t>(precision));
      } else if (!v.IsText()) {
        piece = FormatNumber(v.Number(), type == 'x' ? 'x' : 'd', precision);
      } else if (const auto n = ParseInt(v.Text())) {
        piece = FormatNumber(*n, type == 'x' ? 'x' : 'd', precision);
      } else {
        piece = v.Text();
      }
    }
    ++next;
    if (static_cast<int>(piece.size()) < width) {
      const std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = leftAlign ? piece + pad : pad + piece;
    }
    out += piece;
    i = j + 1;
  }
  return out;
}

bool UnformatText(std::string_view format, std::string_view text, std::string& values) {
  struct Piece {
    bool conversion;
    std::string_view text;
  };
  // Cut the format into literal pieces and conversions ("%" and the longest run of
  // ".", digits, "d", "s", "x").
  std::vector<Piece> pieces;
  size_t i = 0, literalStart = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      ++i;
      continue;
    }
    if (i > literalStart) pieces.push_back({false, format.substr(literalStart, i - literalStart)});
    size_t j = i + 1;
    while (j < format.size() && IsConversionChar(format[j])) ++j;
    pieces.push_back({true, format.substr(i, j - i)});
    i = j;
    literalStart = j;
  }
  if (literalStart < format.size()) pieces.push_back({false, format.substr(literalStart)});

  values.clear();
  int found = 0;
  auto append = [&](std::string_view value) {
    if (found++ > 0) values += kValueSeparator;
    values.append(value);
  };
  auto dropBlanks = [](std::string_view& t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  };

  std::string_view rest = text;
  size_t used = 0;
  // The loop ends when pieces or text run out; pieces left over make the match fail, while text
  // left after the last piece is not looked at.
  for (; used < pieces.size() && !rest.empty(); ++used) {
    const Piece& piece = pieces[used];
    if (!piece.conversion) {
      if (rest.substr(0, piece.text.size()) != piece.text) return false;
      rest.remove_prefix(piece.text.size());
      continue;
    }
    // A lone "%", followed by no conversion character, has no type and fails below.
    const char type = piece.text.size() > 1 ? piece.text.back() : '\0';
    if (type == 'd') {
      dropBlanks(rest);
      size_t n = 0;
      while (n < rest.size() && (rest[n] == '-' || std::isdigit(static_cast<unsigned char>(rest[n])))) ++n;
      // One to ten characters of digits and minus signs after leading blanks, taken as they are.
      if (n < 1 || n > 10) return false;
      append(rest.substr(0, n));
      rest.remove_prefix(n);
    } else if (type == 'x') {
      dropBlanks(rest);
      size_t n = 0;
      while (n < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[n]))) ++n;
      // One to four hex digits after leading blanks; five or more fail the match.
      if (n < 1 || n > 4) return false;
      append(UpperCase(rest.substr(0, n)));
      rest.remove_prefix(n);
    } else if (type == 's') {
      const bool literalFollows = used + 1 < pieces.size() && !pieces[used + 1].conversion;
      if (literalFollows) {
        // The last occurrence of the next literal ends the value, so quotes inside a name survive:
        // with PROGR "%s" and the text PROGR "a"b" the value is a"b.
        const size_t at = rest.rfind(pieces[used + 1].text);
        if (at == std::string_view::npos) return false;
        append(rest.substr(0, at));
        rest.remove_prefix(at);
      } else {
        append(rest);
        rest = {};
      }
    } else {
      return false;
    }
  }
  return used == pieces.size();
}

std::string SanitizeText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 && c != '\r') c = '?';
  return out;
}

uint8_t XorChecksum(const uint8_t* data, size_t length) { return XorOfBytes(data, length); }

}  // namespace kv
