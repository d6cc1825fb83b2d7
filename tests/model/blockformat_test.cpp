/*
 * Checks the printf-like filling of block display texts, its reverse parse, the table of block
 * kinds with their names, format texts and kind sets, and the text cleanup and XOR checksum
 * helpers. FormatValues fills a format from TValues, and UnformatText reads such a text back into
 * values joined by kValueSeparator. The round-trip test feeds every kind's format through both and
 * expects the values it put in.
 */
#include <gtest/gtest.h>

#include "model/BlockFormat.h"
#include "model/BlockKinds.h"
#include "model/SpectrumFile.h"

using namespace kv;

TEST(FormatValues, ConversionsWidthsAndPrecisions) {
  // Hex comes out in upper case, -1 under %x as its 32-bit pattern, a string given to %d is
  // written as it stands, and a conversion with no value left writes nothing.
  struct Case {
    const char* format;
    TValues values;
    const char* expected;
  } cases[] = {
      {"PC:%4.4x", {0x1F}, "PC:001F"},
      {"A :%2.2x", {255}, "A :FF"},
      {"IM:%1x", {2}, "IM:2"},
      {"block %4.4d", {7}, "block 0007"},
      {"%d,%d", {-5, 16384}, "-5,16384"},
      {"[%5s]", {"ab"}, "[   ab]"},
      {"[%.2s]", {"abcdef"}, "[ab]"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%d%%", {50}, "50%"},
      {"%s and %s", {"one"}, "one and "},
      {"Len:%d", {"123"}, "Len:123"},
      {"Len:%d", {"n/a"}, "Len:n/a"},
      {"%s", {12}, "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatValues(c.format, c.values), c.expected) << c.format;
}

TEST(UnformatText, ReadsValuesBack) {
  struct Case {
    const char* format;
    const char* text;
    bool matches;
    const char* values;  // joined by code 1
  } cases[] = {
      {"Prog:%d;  Vars:%d", "Prog:12;  Vars:0", true, "12\x01" "0"},
      {"PC:%4.4x", "PC:1bf4", true, "1BF4"},
      {"PC:%4.4x", "PC:12345", false, ""},  // five digits cannot come from %4.4x
      {"Len:%d", "Len:  -42", true, "-42"},
      {"Len:%d", "Len:x", false, ""},
      {"Len:%d", "Len:12345678901", false, ""},
      {"%d ms", "1000", false, "1000"},  // value kept although the literal after it is missing
      {"%d ms", "1000 ms", true, "1000"},
      {"Title:\"%s\"", "Title:\"a \"quoted\" one\"", true, "a \"quoted\" one"},
      {"  Standard data", "  Standard data", true, ""},
      {"  Standard data", "  Custom data", false, ""},
      {"%s", "", false, ""},
      {"Type:%q", "Type:1", false, ""},
  };
  for (const Case& c : cases) {
    // Preset so that each case shows the output is replaced; on a failed match it keeps any value
    // read before the mismatch, as in the "%d ms" case, or is left empty.
    std::string values = "stale";
    EXPECT_EQ(UnformatText(c.format, c.text, values), c.matches) << c.format << " / " << c.text;
    EXPECT_EQ(values, c.values) << c.format << " / " << c.text;
  }
}

// Every kind's display format must read back the values it was filled with: the
// structure operations and the meta file depend on it.
TEST(KindFormats, EveryFormatRoundTrips) {
  int checked = 0;
  for (int kind = 0; kind < kBlockKindCount; ++kind) {
    const std::string format = KindFormatText(kind);
    if (format.empty()) continue;
    TValues values;
    std::string expected;
    for (size_t i = 0; i < format.size(); ++i) {
      if (format[i] != '%') continue;
      // Skip the precision, width and conversion letter; the last character skipped is taken as
      // the conversion type.
      size_t j = i + 1;
      while (j < format.size() && std::string_view(".0123456789dsx").find(format[j]) != std::string_view::npos) ++j;
      const char type = format[j - 1];
      const std::string conversion = format.substr(i, j - i);
      // A separator goes before every value after the first.
      if (!expected.empty() || !values.empty()) expected += kValueSeparator;
      if (type == 'd' || type == 'x') {
        // Numbers come back as written, zero padding included.
        values.emplace_back(type == 'd' ? 1234 : 0xAB);
        // A number is expected back as FormatValues writes it for that one conversion; for
        // example, %4.4x with 0xAB gives 00AB.
        expected += FormatValues(conversion, {values.back()});
      } else {
        // Each string value carries quotes, so formats that wrap %s in quotes must read up to the
        // last quote.
        values.emplace_back("Value \"" + std::to_string(values.size()) + "\"");
        expected += "Value \"" + std::to_string(values.size() - 1) + "\"";
      }
      i = j - 1;
    }
    const std::string text = FormatValues(format, values);
    std::string got;
    EXPECT_TRUE(UnformatText(format, text, got)) << "kind " << kind << " (" << BlockKindName(kind) << ")";
    EXPECT_EQ(got, expected) << "kind " << kind;
    ++checked;
  }
  // Makes sure the loop did not skip nearly every kind as having no format.
  EXPECT_GT(checked, 250);
}

TEST(KindFormats, NamesAndSets) {
  EXPECT_EQ(BlockKindName(0), "noblock");
  EXPECT_EQ(BlockKindName(87), "reg2info");
  EXPECT_EQ(BlockKindName(287), "mappositiondata");
  EXPECT_EQ(BlockKindName(288), "");
  EXPECT_EQ(KindFormat(87).Details.substr(0, 2), "A\xB4");
  // Kind 1's format holds an embedded NUL between its two parts, so the expected string is built
  // with its full length of 28.
  EXPECT_EQ(KindFormatText(1), std::string("PROGR \"%s\"\0Prog:%d;  Vars:%d", 28));
  EXPECT_EQ(KindFormatText(29), "  RAM page 5");
  EXPECT_EQ(KindFormatText(229), "  RAM page 63");
  for (int k : {0, 76, 77, 78, 79, 80, 152, 153, 157, 158, 168, 169, 170, 171, 256, 268, 269, 275, 276})
    EXPECT_EQ(KindFormatText(k), "") << k;
  // Pages outside the range, such as 64 or -1, give noblock; RamPageOfKind maps a kind back to its
  // page.
  EXPECT_EQ(RamPageKind(5), rampage5block);
  EXPECT_EQ(RamPageKind(8), rampage8block);
  EXPECT_EQ(RamPageKind(63), rampage63block);
  EXPECT_EQ(RamPageKind(64), noblock);
  EXPECT_EQ(RamPageKind(-1), noblock);
  EXPECT_EQ(RamPageOfKind(rampage40block), 40);
  int headers = 0;
  for (int k = 0; k < kBlockKindCount; ++k) headers += IsHeaderKind(k);
  EXPECT_EQ(headers, 22);
  EXPECT_TRUE(IsAdditionKind(tzxturbodata) && IsAdditionKind(tzxpuredata) && !IsAdditionKind(standardblock));
  EXPECT_TRUE(IsRegionKind(romblock) && IsRegionKind(standardblock) && !IsRegionKind(customblock));
}

TEST(SanitizeText, ControlCharactersBecomeQuestionMarksButCarriageReturnStays) {
  // The length 9 keeps the embedded NUL in the input.
  EXPECT_EQ(SanitizeText(std::string("a\tb\nc\rd\0e", 9)), "a?b?c\rd?e");
  EXPECT_EQ(XorChecksum(reinterpret_cast<const uint8_t*>("\x01\x02\x04"), 3), 7);
  // A null pointer gives 0 whatever length is passed.
  EXPECT_EQ(XorChecksum(nullptr, 5), 0);
}

TEST(XorChecksum, WordwiseEqualsBytewise) {
  std::vector<uint8_t> data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  // Every length from 0 to 200 is compared with a plain byte loop, so lengths that are not a
  // multiple of a word are covered too.
  for (size_t n = 0; n <= data.size(); ++n) {
    uint8_t expected = 0;
    for (size_t i = 0; i < n; ++i) expected ^= data[i];
    ASSERT_EQ(XorChecksum(data.data(), n), expected) << n;
  }
}
