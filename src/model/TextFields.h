// Helpers for texts made of separated fields (block records, list rows, game
// information, settings lists) and a few other small text operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// The n-th field (counted from 1) of text split at separator; empty when there is none.
std::string FieldOf(std::string_view text, int n, char separator);
// The same without a copy: a view into text.
std::string_view FieldView(std::string_view text, int n, char separator);
// Replaces the n-th field, only when text has at least n fields.
void SetFieldOf(std::string& text, int n, char separator, std::string_view value);
// Number of fields: separators + 1, or 0 for an empty text.
int FieldCount(std::string_view text, char separator);

// Splits at separator: a trailing separator gives no empty last item, two separators
// in a row give an empty item, an empty text gives no items.
std::vector<std::string> SplitText(std::string_view text, char separator);
// Joins items with separator (none after the last item).
std::string JoinText(const std::vector<std::string>& items, char separator);
std::string JoinText(const std::vector<std::string>& items, std::string_view separator);
// Splits into lines at CR, CR LF or LF; a final line break gives no empty last line.
std::vector<std::string> SplitLines(std::string_view text);

enum class TAlign { Left, Right, Centre };
// Pads text to width with fill, or cuts it to width. Centred text puts the odd fill
// character on the right.
std::string PadText(std::string_view text, int width, char fill, TAlign align);

// True when value occurs in the ";"-separated list, compared without regard to case
// (both sides are framed with ";").
bool ListContainsValue(std::string_view list, std::string_view value);

// Removes characters up to and including blanks (codes 0..32) at both ends / the end.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);

// A decimal integer (optional sign) after trimming blanks, or "$" followed by hex
// digits; empty when the text is not an integer of the 32-bit range.
std::optional<int32_t> ParseInt(std::string_view text);
int32_t ParseIntDef(std::string_view text, int32_t fallback);

}  // namespace kv
