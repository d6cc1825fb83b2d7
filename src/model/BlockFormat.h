// Filling display formats with values and reading values back from display texts.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// One value for a display format: a text or an integer.
class TValue {
 public:
  TValue(const char* text) : isText_(true), text_(text ? text : "") {}
  TValue(std::string text) : isText_(true), text_(std::move(text)) {}
  TValue(std::string_view text) : isText_(true), text_(text) {}
  template <std::integral T>
  TValue(T number) : isText_(false), number_(static_cast<int64_t>(number)) {}

  // A text that lasts as long as the program (a table's): kept by reference, not copied.
  static TValue Lasting(std::string_view text) {
    TValue value(int64_t{0});
    value.isText_ = true;
    value.lasting_ = text.data();
    value.lastingSize_ = text.size();
    return value;
  }

  bool IsText() const { return isText_; }
  std::string_view Text() const { return lasting_ ? std::string_view(lasting_, lastingSize_) : std::string_view(text_); }
  int64_t Number() const { return number_; }
  // The value as text (numbers in decimal).
  std::string AsText() const;

 private:
  bool isText_;
  std::string text_;
  int64_t number_ = 0;
  const char* lasting_ = nullptr;
  size_t lastingSize_ = 0;
};
using TValues = std::vector<TValue>;

// The character that joins the values returned by UnformatText and BlockValues.
constexpr char kValueSeparator = '\x01';

// Fills a printf-style format ("%s", "%d", "%x" with optional width and precision,
// "%%" for a percent sign) with values in order. Hexadecimal digits are upper case;
// a precision pads numbers with zeros and cuts texts. A missing value gives nothing.
std::string FormatValues(std::string_view format, const TValues& values);

// Matches text against format and collects the values of its conversions, joined by
// kValueSeparator, into values. True when every piece of the format matched. Values
// found before a failing piece stay in values.
bool UnformatText(std::string_view format, std::string_view text, std::string& values);

// Replaces every character below code 32 other than CR (13) by "?".
std::string SanitizeText(std::string_view text);

// The 8-bit exclusive-or of length bytes.
uint8_t XorChecksum(const uint8_t* data, size_t length);

}  // namespace kv
