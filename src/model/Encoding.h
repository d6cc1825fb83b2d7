// Texts of the Spectrum world are single-byte (Windows-1252) inside the model;
// they are converted at the display and JSON boundary only.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Windows-1252 bytes to UTF-8. The five bytes that code page leaves undefined
// (81h, 8Dh, 8Fh, 90h, 9Dh) map to the C1 control characters of the same value.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252; characters the code page lacks become "?".
std::string Utf8ToCp1252(std::string_view text);

}  // namespace kv
