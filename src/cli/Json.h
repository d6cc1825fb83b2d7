// A small streaming JSON writer for the command-line tool. Texts are given in
// UTF-8 and escaped as JSON requires.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kv::cli {

std::string JsonQuote(std::string_view utf8);

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);
  void String(std::string_view utf8);
  void Number(int64_t value);
  void Bool(bool value);
  void Null();
  // A number or null.
  void OptionalNumber(std::optional<int64_t> value);
  // A string or null (for an empty text).
  void OptionalString(std::string_view utf8);

 private:
  void Separate();
  void Indent();
  std::ostream& out_;
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

}  // namespace kv::cli
