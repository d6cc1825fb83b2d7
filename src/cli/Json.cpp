/*
 * Turns values into indented JSON text as they are given, with nothing buffered. JsonQuote escapes
 * a text; JsonWriter keeps a stack with one flag per open object or array saying whether it has an
 * item yet. Every value and every Begin call first runs Separate, which writes the comma and the
 * new line. Key sets afterKey_ so that the value following it stays on the key's line. Begin and
 * End calls must pair up, and each Key must be followed by exactly one value.
 */
#include "cli/Json.h"

#include <cstdio>

namespace kv::cli {

std::string JsonQuote(std::string_view utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

void JsonWriter::Indent() { out_ << '\n' << std::string(hasItems_.size() * 2, ' '); }

void JsonWriter::Separate() {
  // The value that follows a Key takes neither a comma nor a new line.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ << ',';
    hasItems_.back() = true;
    Indent();
  }
}

void JsonWriter::BeginObject() {
  Separate();
  out_ << '{';
  hasItems_.push_back(false);
}

void JsonWriter::EndObject() {
  const bool had = hasItems_.back();
  hasItems_.pop_back();
  // An empty container closes on its own line, as {} or []. A newline follows only the outermost
  // close.
  if (had) Indent();
  out_ << '}';
  if (hasItems_.empty()) out_ << '\n';
}

void JsonWriter::BeginArray() {
  Separate();
  out_ << '[';
  hasItems_.push_back(false);
}

void JsonWriter::EndArray() {
  const bool had = hasItems_.back();
  hasItems_.pop_back();
  if (had) Indent();
  out_ << ']';
  if (hasItems_.empty()) out_ << '\n';
}

void JsonWriter::Key(std::string_view name) {
  Separate();
  out_ << JsonQuote(name) << ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view utf8) {
  Separate();
  out_ << JsonQuote(utf8);
}

void JsonWriter::Number(int64_t value) {
  Separate();
  out_ << value;
}

void JsonWriter::Bool(bool value) {
  Separate();
  out_ << (value ? "true" : "false");
}

void JsonWriter::Null() {
  Separate();
  out_ << "null";
}

void JsonWriter::OptionalNumber(std::optional<int64_t> value) {
  if (value) Number(*value);
  else Null();
}

void JsonWriter::OptionalString(std::string_view utf8) {
  if (utf8.empty()) Null();
  else String(utf8);
}

}  // namespace kv::cli
