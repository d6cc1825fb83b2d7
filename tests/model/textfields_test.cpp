/*
 * Tests the text helpers: 1-based field access on delimited strings, splitting and joining, line
 * splitting on any line ending, padding, whole-item list lookup, integer parsing, and conversion
 * between Windows-1252 and UTF-8.
 */
#include <gtest/gtest.h>

#include "model/Encoding.h"
#include "model/TextFields.h"

using namespace kv;

TEST(TextFields, FieldOfAndCount) {
  // An empty string has no fields, but a trailing delimiter counts as an empty last field, so
  // 'a\t\tc\t' has 4.
  EXPECT_EQ(FieldCount("", '\t'), 0);
  EXPECT_EQ(FieldCount("a", '\t'), 1);
  EXPECT_EQ(FieldCount("a\t\tc\t", '\t'), 4);
  EXPECT_EQ(FieldOf("a|b|c", 1, '|'), "a");
  EXPECT_EQ(FieldOf("a|b|c", 3, '|'), "c");
  EXPECT_EQ(FieldOf("a||c", 2, '|'), "");
  EXPECT_EQ(FieldOf("a|b|c", 4, '|'), "");
  // Field numbers start at 1; field 0 and any field past the end both give empty text.
  EXPECT_EQ(FieldOf("a|b|c", 0, '|'), "");
  const std::string withNul("1\0002\000three", 9);
  EXPECT_EQ(FieldOf(withNul, 3, '\0'), "three");
}

TEST(TextFields, SetFieldOfOnlyWhenTheFieldExists) {
  std::string text = "a;b;c";
  SetFieldOf(text, 2, ';', "XYZ");
  EXPECT_EQ(text, "a;XYZ;c");
  // Emptying the last field keeps its delimiter. A field number past the end, or an empty string,
  // leaves the text unchanged.
  SetFieldOf(text, 3, ';', "");
  EXPECT_EQ(text, "a;XYZ;");
  SetFieldOf(text, 5, ';', "nope");
  EXPECT_EQ(text, "a;XYZ;");
  std::string empty;
  SetFieldOf(empty, 1, ';', "x");
  EXPECT_EQ(empty, "");
}

TEST(TextFields, SplitJoinAndLines) {
  // Unlike FieldCount, SplitText drops a trailing empty item, yet ';' alone still gives one empty
  // item.
  EXPECT_EQ(SplitText("a;b;", ';'), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitText("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitText("", ';').empty());
  EXPECT_EQ(SplitText(";", ';'), (std::vector<std::string>{""}));
  EXPECT_EQ(JoinText({"a", "", "b"}, '|'), "a||b");
  EXPECT_EQ(JoinText({}, '|'), "");
  EXPECT_EQ(SplitLines("one\r\ntwo\rthree\nfour\r\n"),
            (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextFields, PadText) {
  EXPECT_EQ(PadText("ab", 5, '.', TAlign::Left), "ab...");
  EXPECT_EQ(PadText("ab", 5, '.', TAlign::Right), "...ab");
  // Centring puts the odd extra pad character on the right.
  EXPECT_EQ(PadText("ab", 5, '.', TAlign::Centre), ".ab..");
  // Text longer than the width is cut to the width, keeping its start, here under right alignment.
  EXPECT_EQ(PadText("abcdef", 3, '.', TAlign::Right), "abc");
}

TEST(TextFields, ListContainsValueIgnoresCaseAndNeedsWholeItems) {
  EXPECT_TRUE(ListContainsValue("tap;TZX;z80", "tzx"));
  EXPECT_TRUE(ListContainsValue("49152;6911;6913", "6913"));
  EXPECT_FALSE(ListContainsValue("49152;6911;6913", "691"));
  EXPECT_FALSE(ListContainsValue("z80", "z"));
}

TEST(TextFields, ParseInt) {
  EXPECT_EQ(ParseInt(" 42 "), 42);
  EXPECT_EQ(ParseInt("-7"), -7);
  // A leading $ marks a hexadecimal value.
  EXPECT_EQ(ParseInt("$FF"), 255);
  EXPECT_EQ(ParseInt("2147483647"), 2147483647);
  // 2147483648 fails instead of wrapping, as do empty text, trailing junk and a lone sign, each
  // giving an empty result.
  EXPECT_FALSE(ParseInt("2147483648"));
  EXPECT_FALSE(ParseInt(""));
  EXPECT_FALSE(ParseInt("12a"));
  EXPECT_FALSE(ParseInt("-"));
  EXPECT_EQ(ParseIntDef("x", -1), -1);
}

TEST(Encoding, Windows1252ToUtf8AndBack) {
  // Acute accent (B4h), pound sign (A3h), euro (80h).
  const std::string model = "A\xB4 \xA3" "54 \x80";
  const std::string utf8 = Cp1252ToUtf8(model);
  EXPECT_EQ(utf8, "A\xC2\xB4 \xC2\xA3" "54 \xE2\x82\xAC");
  EXPECT_EQ(Utf8ToCp1252(utf8), model);
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");  // not in the code page
}
