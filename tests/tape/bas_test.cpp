#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "cli/Commands.h"
#include "formats/tape/basformat.h"

using namespace kv;
using kvtest::BasicLine;
using kvtest::Concat;
using namespace std::string_literals;

namespace {

// --- building expected bytes by hand

const auto B = kvtest::BytesOf;
const auto T = kvtest::TextBytes;
// Byte 14 and a five-byte number.
TDataBuffer N(std::initializer_list<int> five) { return Concat({B({14}), B(five)}); }
// The short form of a whole number from 0 to 65535.
TDataBuffer N(int whole) { return N({0, 0, whole & 0xFF, whole >> 8, 0}); }
// Digits as written, followed by their short form.
TDataBuffer D(int whole) { return Concat({T(std::to_string(whole)), N(whole)}); }

// Tokens of the 48K keywords used below (the ROM's character set).
enum Token : int {
  kInkeyS = 0xA6,
  kPi = 0xA7,
  kAt = 0xAC,
  kTab = 0xAD,
  kCode = 0xAF,
  kUsr = 0xC0,
  kBin = 0xC4,
  kOr = 0xC5,
  kLessEq = 0xC7,
  kGreaterEq = 0xC8,
  kNotEq = 0xC9,
  kThen = 0xCB,
  kTo = 0xCC,
  kStep = 0xCD,
  kDefFn = 0xCE,
  kOpen = 0xD3,
  kBorder = 0xE7,
  kStop = 0xE2,
  kRem = 0xEA,
  kFor = 0xEB,
  kGoTo = 0xEC,
  kGoSub = 0xED,
  kLoad = 0xEF,
  kLet = 0xF1,
  kPrint = 0xF5,
  kRandomize = 0xF9,
  kIf = 0xFA,
  kCls = 0xFB,
  kPlay = 0xA4,
};

// --- running the reader

std::string LoadText(TSpectrumFile& file, const std::string& text, const std::string& name = "test.bas",
                     bool showErrors = false) {
  TBufferStream stream(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string error = "not called";
  LoadBasinText(name, file, stream, error, showErrors, static_cast<int64_t>(text.size()), "");
  return error;
}

// The data (program and variables) that a text turns into: the reader gives it as a
// program block and, when there are variables, a variables block after it.
TDataBuffer DataOf(const std::string& text) {
  TSpectrumFile file;
  const std::string error = LoadText(file, text);
  EXPECT_EQ(error, "") << text.substr(0, 60);
  if (!error.empty() || file.BlockCount() < 4 || file.BlockCount() > 5) return {};
  TDataBuffer data;
  for (int i = 3; i < file.BlockCount(); ++i) {
    EXPECT_TRUE(file.BlockKind(i) == programblock || file.BlockKind(i) == varsblock) << text.substr(0, 60);
    if (file.BlockData(i)) data.insert(data.end(), file.BlockData(i)->begin(), file.BlockData(i)->end());
  }
  return data;
}

std::string ErrorOf(const std::string& text) {
  TSpectrumFile file;
  const std::string error = LoadText(file, text);
  // A failed text adds no program: only the FILE TYPE and FILE INFO lines remain.
  if (!error.empty()) {
    EXPECT_EQ(file.BlockCount(), 2) << text;
  }
  return error;
}

std::string Hex(const TDataBuffer& bytes) {
  std::string out;
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

struct TextCase {
  std::string text;
  TDataBuffer bytes;
};

// Each case is the text of line 10; the program must be exactly that line.
void ExpectLine10(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) EXPECT_BYTES(DataOf("10 " + c.text), BasicLine(10, c.bytes)) << c.text;
}

}  // namespace

// --- five-byte numbers

// Expected bytes written out from the Spectrum's number format: exponent byte
// floor(log2 x) + 129, then the mantissa 1.f without its leading 1, sign in bit 7.
TEST(BasicNumbers, FiveByteFormsOfNumbersInProgramLines) {
  const struct {
    const char* text;
    TDataBuffer five;
  } cases[] = {
      {"0", B({0x00, 0x00, 0x00, 0x00, 0x00})},
      {"1", B({0x00, 0x00, 0x01, 0x00, 0x00})},
      {"1.0", B({0x00, 0x00, 0x01, 0x00, 0x00})},  // a whole number, however it is written
      {"1e2", B({0x00, 0x00, 0x64, 0x00, 0x00})},
      {"65535", B({0x00, 0x00, 0xFF, 0xFF, 0x00})},
      {"65536", B({0x91, 0x00, 0x00, 0x00, 0x00})},  // 2^16: exponent 16 + 129
      {"0.5", B({0x80, 0x00, 0x00, 0x00, 0x00})},
      {"1.5", B({0x81, 0x40, 0x00, 0x00, 0x00})},   // 1.1b: first mantissa bit after the point
      {".75", B({0x80, 0x40, 0x00, 0x00, 0x00})},   // 0.11b = 1.1b * 2^-1
      {"0.1", B({0x7D, 0x4C, 0xCC, 0xCC, 0xCD})},   // 1.6 * 2^-4; ...CCC.CC rounds up to CD
      {"1e10", B({0xA2, 0x15, 0x02, 0xF9, 0x00})},  // 9765625 * 2^10 = 0x2540BE400
      {"3.14159265358979", B({0x82, 0x49, 0x0F, 0xDA, 0xA2})},
      {"123.456", B({0x87, 0x76, 0xE9, 0x78, 0xD5})},
      {"1e-5", B({0x70, 0x27, 0xC5, 0xAC, 0x47})},
      {"1e38", B({0xFF, 0x16, 0x76, 0x99, 0x51})},  // the largest exponent byte
      // 1 + 2^-32: exactly half of the last mantissa bit, rounded up.
      {"1.00000000023283064365386962890625", B({0x81, 0x00, 0x00, 0x00, 0x01})},
      // Rounding carries out of the mantissa into the exponent: 2.0.
      {"1.9999999999", B({0x82, 0x00, 0x00, 0x00, 0x00})},
      // 2^-128, the smallest value with a five-byte form (exponent byte 1).
      {"2.9387358770557188E-39", B({0x01, 0x00, 0x00, 0x00, 0x00})},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(DataOf(std::string("10 PRINT ") + c.text),
                 BasicLine(10, Concat({B({kPrint}), T(c.text), B({14}), c.five})))
        << c.text;
}

TEST(BasicNumbers, ValuesWithoutFiveByteFormKeepOnlyTheirDigits) {
  ExpectLine10({
      {"PRINT 1e39", Concat({B({kPrint}), T("1e39")})},        // beyond exponent byte 255
      {"PRINT 1e999", Concat({B({kPrint}), T("1e999")})},      // beyond a double
      {"PRINT 1.5E-39", Concat({B({kPrint}), T("1.5E-39")})},  // below 2^-128
  });
}

TEST(BasicNumbers, NegativeValuesOfVariables) {
  const struct {
    const char* value;
    TDataBuffer five;
  } cases[] = {
      {"-1", B({0x00, 0xFF, 0xFF, 0xFF, 0x00})},  // -1 + 65536 = FFFF
      {"-65535", B({0x00, 0xFF, 0x01, 0x00, 0x00})},
      {"-65536", B({0x91, 0x80, 0x00, 0x00, 0x00})},  // no short form: sign bit set
      {"-0.5", B({0x80, 0x80, 0x00, 0x00, 0x00})},
      {"-1.5", B({0x81, 0xC0, 0x00, 0x00, 0x00})},
      {"+2", B({0x00, 0x00, 0x02, 0x00, 0x00})},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(DataOf(std::string("var n: NUM = ") + c.value), Concat({B({'n'}), c.five})) << c.value;
}

TEST(BasicNumbers, SpectrumNumberBytesRefusesWhatHasNoForm) {
  uint8_t bytes[5];
  EXPECT_FALSE(SpectrumNumberBytes(1.0 / 0.0, bytes));
  EXPECT_FALSE(SpectrumNumberBytes(0.0 / 0.0, bytes));
  EXPECT_TRUE(SpectrumNumberBytes(1.7e38, bytes));
  EXPECT_FALSE(SpectrumNumberBytes(1.7014118346e38, bytes));  // rounds up to 2^127
  EXPECT_TRUE(SpectrumNumberBytes(-0.0, bytes));
  EXPECT_BYTES(TDataBuffer(bytes, bytes + 5), B({0, 0, 0, 0, 0}));
}

// --- keywords, names and the hidden numbers

TEST(BasicTokenizer, KeywordsInEveryWriting) {
  ExpectLine10({
      {"goto 20", Concat({B({kGoTo}), D(20)})},
      {"GO TO 20", Concat({B({kGoTo}), D(20)})},
      {"Go To20", Concat({B({kGoTo}), D(20)})},
      {"GOSUB 100", Concat({B({kGoSub}), D(100)})},
      {"OPEN #4", Concat({B({kOpen}), D(4)})},
      {"OPEN#4", Concat({B({kOpen}), D(4)})},
      // The blank before a keyword goes; the keyword's own blank after it too.
      {"IF a<>b THEN STOP", B({kIf, 'a', kNotEq, 'b', kThen, kStop})},
      {"IF a<=b OR c>=d THEN", B({kIf, 'a', kLessEq, 'b', kOr, 'c', kGreaterEq, 'd', kThen})},
      {"PRINT a; TAB 5", Concat({B({kPrint, 'a', ';', kTab}), D(5)})},
      {"PRINT INKEY$;PI", B({kPrint, kInkeyS, ';', kPi})},
      {"LOAD \"\" CODE", B({kLoad, '"', '"', kCode})},
      {"RANDOMIZE USR 32768", Concat({B({kRandomize, kUsr}), D(32768)})},
      {"PRINT AT 1,2;\"x\"", Concat({B({kPrint, kAt}), D(1), T(","), D(2), T(";\"x\"")})},
      {"FOR i=1 TO 10 STEP 2", Concat({B({kFor}), T("i="), D(1), B({kTo}), D(10), B({kStep}), D(2)})},
      {"PLAY \"a\"", Concat({B({kPlay}), T("\"a\"")})},
      // Names are text, whatever keywords they hold, and their digits are no numbers.
      {"LET total=10", Concat({B({kLet}), T("total="), D(10)})},
      {"LET a1=2", Concat({B({kLet}), T("a1="), D(2)})},
      {"PRINT printer", Concat({B({kPrint}), T("printer")})},
      // Nothing in a string or after REM is tokenized.
      {"PRINT \"GO TO 10\"", Concat({B({kPrint}), T("\"GO TO 10\"")})},
      {"REM PRINT 10", Concat({B({kRem}), T("PRINT 10")})},
      {"REM \"PRINT 10", Concat({B({kRem}), T("\"PRINT 10")})},
      // "%" keeps a word as text, and goes when the word is a keyword.
      {"PRINT %PRINT", Concat({B({kPrint}), T("PRINT")})},
      {"PRINT %abc", Concat({B({kPrint}), T("%abc")})},
      {"PRINT %DEC(1)", Concat({B({kPrint}), T("DEC("), D(1), T(")")})},
      {"PRINT 5%", Concat({B({kPrint}), D(5), T("%")})},
  });
}

TEST(BasicTokenizer, BinAndDefFnGetTheirHiddenNumbers) {
  const TDataBuffer zeroSlot = N({0, 0, 0, 0, 0});
  ExpectLine10({
      {"PRINT BIN 101", Concat({B({kPrint, kBin}), T("101"), N(5)})},
      {"PRINT BIN 1111111111111111", Concat({B({kPrint, kBin}), T("1111111111111111"), N(65535)})},
      {"PRINT BIN 10000000000000000", Concat({B({kPrint, kBin}), T("10000000000000000")})},  // 65536
      {"DEF FN f(x,y$)=x", Concat({B({kDefFn}), T("f(x"), zeroSlot, T(",y$"), zeroSlot, T(")=x")})},
      {"DEF FN p()=PI", Concat({B({kDefFn}), T("p()="), B({kPi})})},
  });
}

// The tokenizer given lines directly: continuation, levels, control codes.
TEST(BasicTokenizer, TokenizeProgramLinesAndLevels) {
  auto tokenize = [](const std::vector<std::string>& lines, int level) {
    TMemoryStream stream;
    EXPECT_TRUE(TokenizeProgram(lines, stream, level));
    return stream.Bytes();
  };
  EXPECT_BYTES(tokenize({"10 CLS", "PRINT 1", "", "20 STOP"}, 2),
               Concat({BasicLine(10, Concat({B({kCls, ':', kPrint}), D(1)})), BasicLine(20, B({kStop}))}));
  // A control code keeps its parameter bytes, and a number that has its five bytes
  // already gets no second form.
  EXPECT_BYTES(tokenize({"10 PRINT \x10"
                         "5;1\x0E\x00\x00\x01\x00\x00;\x16"
                         "12"s},
                        2),
               BasicLine(10, B({kPrint, 0x10, '5', ';', '1', 14, 0, 0, 1, 0, 0, ';', 0x16, '1', '2'})));
  // A protected byte is never a keyword, number or quote.
  std::string marked = "10 ";
  marked += kProtectedByteMark;
  marked += "\"PRINT ";
  marked += kProtectedByteMark;
  marked += "7";
  EXPECT_BYTES(tokenize({marked}, 2), BasicLine(10, B({'"', kPrint, '7'})));
  // Levels: PLAY is a 128K keyword; the extended BASIC's keywords sit on 128-164.
  EXPECT_BYTES(tokenize({"10 PLAY \"a\""}, 1), BasicLine(10, T("PLAY \"a\"")));
  EXPECT_BYTES(tokenize({"10 DO: USING"}, 3), BasicLine(10, B({147, ':', 164})));
  EXPECT_BYTES(tokenize({"10 DO"}, 2), BasicLine(10, T("DO")));

  TMemoryStream stream;
  std::string message;
  EXPECT_FALSE(TokenizeProgram({"10 CLS", "70000 CLS"}, stream, 2, message));
  EXPECT_EQ(message, "Line number (70000) must be between 0 and 65535!");
}

// --- escape sequences

TEST(BasicEscapes, CharactersGraphicsAndColoursInStrings) {
  const struct {
    const char* escape;
    TDataBuffer bytes;
  } cases[] = {
      // Block graphics: left half first, then right half.
      {"\\  ", B({128})},
      {"\\ '", B({129})},
      {"\\' ", B({130})},
      {"\\''", B({131})},
      {"\\..", B({140})},
      {"\\::", B({143})},
      {"\\.:", B({141})},
      {"\\':", B({135})},
      {"\\ .", B({132})},
      // User-defined graphics A-U in either case.
      {"\\A", B({144})},
      {"\\a", B({144})},
      {"\\U", B({164})},
      {"\\u", B({164})},
      {"\\V", T("V")},
      {"\\*", B({127})},
      {"\\\\", T("\\")},
      {"\\@", T("@")},
      {"\\`", T("`")},
      // Character codes: decimal while the value stays at most 255, or hexadecimal.
      {"\\#065", T("A")},
      {"\\#0x41", T("A")},
      {"\\#0X4g", B({4, 'g'})},
      {"\\#300", B({30, '0'})},
      {"\\#1234", B({123, '4'})},
      {"\\#x", T("#x")},
      {"\\#0xz", B({0, 'x', 'z'})},
      // Colour blocks.
      {"\\{I2P5}", B({16, 2, 17, 5})},
      {"\\{f1b1}", B({18, 1, 19, 1})},
      {"\\{VI}", B({20, 1})},
      {"\\{vn}", B({20, 0})},
      {"\\{O 1}", B({21, 1})},
      {"\\{A10,5}", B({22, 10, 5})},
      {"\\{a 1 , 2}", B({22, 1, 2})},
      {"\\{T 7}", B({23, 7})},
      {"\\{I12}", B({16, 1})},
      {"\\{Z}", B({})},
      {"\\{A1}", B({})},
      {"\\{I}", B({})},
      {"\\{T}", B({})},
      {"\\{}", B({})},
      // A tab is dropped.
      {"a\tb", T("ab")},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(DataOf(std::string("10 PRINT \"") + c.escape + "\""),
                 BasicLine(10, Concat({B({kPrint, '"'}), c.bytes, B({'"'})})))
        << c.escape;
}

TEST(BasicEscapes, ConvertedBytesAreNotTokenized) {
  ExpectLine10({
      // AT 49,50 would otherwise read as the number 12.
      {"PRINT \\{A49,50}1", Concat({B({kPrint, 22, 49, 50}), D(1)})},
      {"PRINT \\#049", B({kPrint, '1'})},
      // A quote from a code does not open a string.
      {"\\#034PRINT", B({'"', kPrint})},
      {"\"PRINT", T("\"PRINT")},
      {"PRINT \\A", B({kPrint, 144})},
      {"PRINT \\{I2}5", Concat({B({kPrint, 16, 2}), D(5)})},
  });
}

// --- the text: directives, labels, continued lines

TEST(BasinText, LabelsNumberTheLinesAndSetTheAutostart) {
  TSpectrumFile file;
  ASSERT_EQ(LoadText(file,
                     "@start\n"
                     "PRINT 1\n"
                     "GO TO @start\n"
                     "auto @start\n"),
            "");
  const TDataBuffer program =
      Concat({BasicLine(10, Concat({B({kPrint}), D(1)})), BasicLine(20, Concat({B({kGoTo}), D(10)}))});
  ASSERT_EQ(file.BlockCount(), 4);
  EXPECT_EQ(file.BlockKind(2), tapeprogramlineheader);
  EXPECT_EQ(file.BlockTitle(2), "PROGR \"test.bas\" LINE 10");
  EXPECT_EQ(file.BlockDetails(2), "Prog:" + std::to_string(program.size()) + ";  Vars:0");
  EXPECT_EQ(file.BlockKind(3), programblock);
  EXPECT_BYTES(*file.BlockData(3), program);
}

TEST(BasinText, ForwardUnknownAndQuotedLabelReferences) {
  EXPECT_BYTES(
      DataOf("# a comment\n"
             "check whatever\n"
             "GO TO @end\n"
             "@loop: PRINT \"@loop\"\n"
             "GO SUB @Loop: GO TO @nowhere\n"
             "\tPRINT \\@loop\n"
             "@end\n"
             "STOP\n"),
      Concat({BasicLine(10, Concat({B({kGoTo}), D(50)})), BasicLine(20, Concat({B({kPrint}), T("\"@loop\"")})),
              BasicLine(30, Concat({B({kGoSub}), D(20), B({':', kGoTo}), T("@nowhere")})),
              BasicLine(40, Concat({B({kPrint}), T("@loop")})), BasicLine(50, B({kStop}))}));
}

TEST(BasinText, ContinuedLinesAndStatementsWithoutNumbers) {
  EXPECT_BYTES(
      DataOf("10 PRINT \"a\";\\\r\n"
             "   \"b\"\r\n"
             "\r\n"
             "20 CLS\n"
             "PRINT 1\n"
             "30 PRINT \"x\";\\\\\n"
             "40 BORDER 1"),
      Concat({BasicLine(10, Concat({B({kPrint}), T("\"a\";\"b\"")})),
              BasicLine(20, Concat({B({kCls, ':', kPrint}), D(1)})),
              BasicLine(30, Concat({B({kPrint}), T("\"x\";\\")})), BasicLine(40, Concat({B({kBorder}), D(1)}))}));
  // A text without line numbers or labels is numbered automatically.
  EXPECT_BYTES(DataOf("CLS\nSTOP\n"), Concat({BasicLine(10, B({kCls})), BasicLine(20, B({kStop}))}));
}

TEST(BasinText, HeaderNameAutostartAndEmptyText) {
  TSpectrumFile file;
  ASSERT_EQ(LoadText(file, "10 CLS\nauto\n", "a-long-file-name.bas"), "");
  EXPECT_EQ(file.BlockTitle(2), "PROGR \"a-long-fil\" LINE 0");
  const TDataBuffer header = *file.BlockData(2);
  EXPECT_BYTES(header, Concat({B({0}), T("a-long-fil"), B({6, 0, 0, 0, 6, 0})}));

  file.Clear();
  ASSERT_EQ(LoadText(file, "", "x.bas"), "");
  ASSERT_EQ(file.BlockCount(), 4);
  EXPECT_EQ(file.BlockKind(2), tapeprogramheader);
  EXPECT_EQ(file.BlockTitle(2), "PROGR \"x.bas\"");
  EXPECT_EQ(file.BlockDetails(2), "Prog:0;  Vars:0");
  EXPECT_EQ(file.BlockKind(3), programblock);
  EXPECT_EQ(file.BlockLength(3), 0);
  // No autostart: 32768.
  EXPECT_BYTES(*file.BlockData(2), Concat({B({0}), T("x.bas     "), B({0, 0, 0, 0x80, 0, 0})}));
}

// --- variables

TEST(BasinVariables, EveryKindOfDefinition) {
  const struct {
    const char* definition;
    TDataBuffer bytes;
  } cases[] = {
      {"var a: NUM = 1", Concat({B({'a'}), B({0, 0, 1, 0, 0})})},
      {"VAR B : num = 0.5", Concat({B({'b'}), B({0x80, 0, 0, 0, 0})})},
      // Longer names: first letter OR 160, the last character OR 128, blanks dropped.
      {"var ab1: NUM = 2", Concat({B({0xA1, 'b', '1' | 0x80}), B({0, 0, 2, 0, 0})})},
      {"var Long Name: NUM = 3", Concat({B({0xAC}), T("ongnam"), B({'e' | 0x80}), B({0, 0, 3, 0, 0})})},
      {"var a$: STR = \"x\"\"y\"", Concat({B({0x41, 3, 0}), T("x\"y")})},
      {"var z$: STR = \"\"", B({0x5A, 0, 0})},
      {"var b$: STR = \"\\A\\{I2}\"", B({0x42, 3, 0, 144, 16, 2})},
      {"var i: NUMFOR = 1, 10, 0.5, 20, 3",
       Concat({B({0xE9}), B({0, 0, 1, 0, 0}), B({0, 0, 10, 0, 0}), B({0x80, 0, 0, 0, 0}), B({20, 0, 3})})},
      {"var c: NUMARRAY(2,2) = 1,2, 3 ,4", Concat({B({0x83, 25, 0, 2, 2, 0, 2, 0}), B({0, 0, 1, 0, 0}),
                                                   B({0, 0, 2, 0, 0}), B({0, 0, 3, 0, 0}), B({0, 0, 4, 0, 0})})},
      {"var d$: STRARRAY(2,3) = \"abc\",\"d\", \"ef\"", Concat({B({0xC4, 11, 0, 2, 2, 0, 3, 0}), T("abcdef")})},
  };
  for (const auto& c : cases) EXPECT_BYTES(DataOf(c.definition), c.bytes) << c.definition;
}

TEST(BasinVariables, LabelValuesAndTheSplitIntoProgramAndVariables) {
  TSpectrumFile file;
  ASSERT_EQ(LoadText(file,
                     "var l: NUM = @here\n"
                     "@here\n"
                     "CLS\n"
                     "var f: NUMFOR = 1, 5, 1, @here, 2\n"),
            "");
  const TDataBuffer program = BasicLine(10, B({kCls}));
  const TDataBuffer vars =
      Concat({B({'l', 0, 0, 10, 0, 0}), B({0xE6, 0, 0, 1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0, 10, 0, 2})});
  EXPECT_EQ(file.BlockDetails(2), "Prog:" + std::to_string(program.size()) + ";  Vars:" + std::to_string(vars.size()));

  // The reader itself splits the data along the header, in one entry, and a later
  // SplitAll finds nothing left to split.
  for (const bool splitAgain : {false, true}) {
    SCOPED_TRACE(splitAgain ? "after SplitAll" : "as read");
    if (splitAgain) {
      EXPECT_EQ(file.SplitAll(true), -1);
    }
    ASSERT_EQ(file.BlockCount(), 5);
    EXPECT_EQ(file.BlockKind(3), programblock);
    EXPECT_BYTES(*file.BlockData(3), program);
    EXPECT_EQ(file.BlockKind(4), varsblock);
    EXPECT_BYTES(*file.BlockData(4), vars);
    EXPECT_EQ(file.BlockEntry(4), file.BlockEntry(3));
  }

  // Variables without a program: the variables block alone.
  file.Clear();
  ASSERT_EQ(LoadText(file, "var z$: STR = \"\""), "");
  ASSERT_EQ(file.BlockCount(), 4);
  EXPECT_EQ(file.BlockKind(3), varsblock);
  EXPECT_BYTES(*file.BlockData(3), B({0x5A, 0, 0}));
}

// An array's dimensions multiply to at most 65535 elements; past that its stored
// length (1 + 2 per dimension + 5 per number or 1 per character, after the 3-byte
// head) is what can be too big, and then the data is too big.
TEST(BasinVariables, ArraySizeLimits) {
  auto numbers = [](int count) {
    std::string values = "1";
    for (int n = 1; n < count; ++n) values += ",1";
    return values;
  };
  const struct {
    std::string text;
    const char* message;  // empty: loads
    size_t size;          // the variables area when it loads
  } cases[] = {
      {"var a: NUMARRAY(300,300) = 1", "Dimensions too big!", 0},  // 90,000 elements
      {"var a$: STRARRAY(256,256) = \"\"", "Dimensions too big!", 0},
      {"var a: NUMARRAY(13107) = 1", "BASIC/variables Data too big!", 0},  // 65,538 bytes after the head
      {"var a: NUMARRAY(65535) = 1", "BASIC/variables Data too big!", 0},  // 327,678
      {"var a$: STRARRAY(65533) = \"x\"", "BASIC/variables Data too big!", 0},  // 65,536
      {"var a$: STRARRAY(65535) = \"x\"", "BASIC/variables Data too big!", 0},
      // Within the array's limit, but the variables area passes 65535 bytes.
      {"var a: NUMARRAY(13106) = " + numbers(13106), "BASIC/variables Data too big!", 0},
      {"var a: NUMARRAY(13105) = " + numbers(13105), "", 3 + 3 + 5 * 13105},
      {"var a$: STRARRAY(65529) = \"" + std::string(65529, 'x') + "\"", "", 65535},
      {"var a$: STRARRAY(3,5,7) = \"" + std::string(105, 'x') + "\"", "", 3 + 7 + 105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    if (*c.message) {
      EXPECT_EQ(ErrorOf(c.text), c.message);
      continue;
    }
    const TDataBuffer vars = DataOf(c.text);
    ASSERT_EQ(vars.size(), c.size);
    EXPECT_EQ(PeekU16(vars.data() + 1), c.size - 3) << "the stored length after the head";
  }
}

// --- errors

TEST(BasinText, ErrorMessages) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"20 CLS\n10 CLS", "Line number must be greater than 20 (10)!"},
      {"10 CLS\n10 CLS", "Line number must be greater than 10 (10)!"},
      {"10000 CLS", "Invalid line number (10000)!"},
      {"@a\n10 CLS", "Labels and line numbers cannot be used together!"},
      {"@\nCLS", "Missing label after label indicator (@)!"},
      {"@a: CLS\n@a\n", "Duplicate label (@a)!"},
      {"9995 CLS\n@x\nCLS", "Line number too big (10005)!"},
      {"auto x", "Integer or a label expected!"},
      {"auto 10000", "Integer must be between 0 and 9999!"},
      {"10 CLS\nauto @nowhere", "No reference for label found (@nowhere)!"},
      {"10 PRINT \"\\{I2\"", "Missing } after color attributes!"},
      {"var a = 1", "Missing colon after variable name!"},
      {"var : NUM = 1", "Missing variable name!"},
      {"var a: = 1", "Missing variable type!"},
      {"var a: NUM 1", "Missing equal sign after variable type!"},
      {"var a: INT = 1", "Invalid variable type (INT)!"},
      {"var 1a: NUM = 1", "Illegal variable name (1a)!"},
      {"var ab: NUMFOR = 1,2,3,4,5", "Illegal variable name (ab)!"},
      {"var a: STR = \"x\"", "Illegal variable name (a)!"},
      {"var a: NUM = x", "Number or label expected!"},
      {"var a: NUM = -", "Invalid number!"},
      {"var a: NUM = 1e39", "Invalid number!"},
      {"var a: NUM = @nowhere", "No reference for label found (@nowhere)!"},
      {"var a$: STR = x", "Missing string marker (\")!"},
      {"var a$: STR = \"x", "Missing \" after string expression!"},
      {"var a$: STR = \"\\{I1", "Missing } after color attributes!"},
      {"var i: NUMFOR = 1, 10, 1, 70000, 2", "Error in FOR variable!"},
      {"var i: NUMFOR = 1, 10, 1, 20, 256", "Error in FOR variable!"},
      {"var i: NUMFOR = 1, 10, 1, 20.5, 2", "Error in FOR variable!"},
      {"var i: NUMFOR = 1, 10, 1, 20", "Error in FOR variable!"},
      {"var a: NUMARRAY = 1", "Missing dimension list!"},
      {"var a: NUMARRAY(2", "Missing ) after dimension(s)!"},
      {"var a: NUMARRAY(2 3) = 1", "Missing comma after dimension!"},
      {"var a: NUMARRAY() = 1", "At least one dimension needed!"},
      {"var a: NUMARRAY(0) = 1", "Illegal or missing dimension!"},
      {"var a: NUMARRAY(65536) = 1", "Illegal or missing dimension!"},
      {"var a: NUMARRAY(2) = 1 2", "Missing comma after number!"},
      {"var a: NUMARRAY(2) = 1", "Missing comma after number!"},
      {"var a$: STRARRAY(2) = \"a\" \"b\"", "Missing comma after string!"},
      {"var a$: STRARRAY(2,3) = \"abc\", \"de\"", "Wrong string length of a$ (5 instead of 6)!"},
      {"10 REM " + std::string(40000, 'x') + "\n20 REM " + std::string(40000, 'x'), "BASIC/variables Data too big!"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text.substr(0, 60);

  std::string manyDimensions = "var a: NUMARRAY(1";
  for (int i = 1; i < 256; ++i) manyDimensions += ",1";
  EXPECT_EQ(ErrorOf(manyDimensions + ") = 1"), "Too many dimensions (256)!");
}

TEST(BasinText, LineSizeLimitShowsTheTokenizerMessage) {
  // REM, the text and ENTER: 48150 characters fill a line exactly.
  EXPECT_EQ(DataOf("10 REM " + std::string(48150, 'x')).size(), 4u + 48152u);

  TSpectrumFile file;
  std::vector<std::string> shown;
  file.OnShowMessage = [&shown](const std::string& m) { shown.push_back(m); };
  EXPECT_EQ(LoadText(file, "10 REM " + std::string(48151, 'x'), "big.bas", true), "Error generating BASIC block!");
  EXPECT_EQ(shown, (std::vector<std::string>{"Line 10 uses 48153 bytes. Max. 48152 bytes allowed!",
                                             "Error generating BASIC block!"}));
  EXPECT_EQ(file.BlockCount(), 2);
}

// Hostile texts end in a program or a message, never in a crash or a hang.
TEST(BasinText, HostileTextsStopCleanly) {
  EXPECT_BYTES(DataOf("10 PRINT \"open"), BasicLine(10, Concat({B({kPrint}), T("\"open")})));
  EXPECT_BYTES(DataOf("10 PRINT " + std::string(20000, '9')),
               BasicLine(10, Concat({B({kPrint}), T(std::string(20000, '9'))})));
  EXPECT_TRUE(DataOf("\\").empty());
  // An odd run of backslashes joins the next line; escaped pairs are backslashes.
  EXPECT_BYTES(DataOf(std::string(1001, '\\') + "\n10 CLS"),
               BasicLine(10, Concat({T(std::string(500, '\\')), D(10), B({kCls})})));
  std::string joined;
  for (int i = 0; i < 50000; ++i) joined += "\\\\\\\n";
  EXPECT_EQ(ErrorOf(joined), "Error generating BASIC block!");  // 50,000 backslashes in one line
  EXPECT_EQ(ErrorOf("99999999999999999999 CLS"), "Invalid line number (999999999)!");
  EXPECT_EQ(ErrorOf(std::string(1001, '@') + "\nCLS"), "Missing label after label indicator (@)!");
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  TSpectrumFile file;
  LoadText(file, "10 " + binary + binary);
  LoadText(file, "10 PRINT " + binary);
}

// --- a real listing

// action.bas lists the loader of action.tap, whose numbers are written as VAL "...".
// With those turned back into digits, hidden numbers removed and blanks outside
// strings dropped, both programs must read the same, line by line.
TEST(BasinText, RealListingMatchesTheTapeLoader) {
  auto normalize = [](const TDataBuffer& program) {
    std::vector<std::pair<int, TDataBuffer>> lines;
    for (size_t at = 0; at + 4 <= program.size();) {
      const int number = program[at] << 8 | program[at + 1];
      const size_t length = PeekU16(program.data() + at + 2);
      TDataBuffer text;
      bool quoted = false;
      for (size_t i = at + 4; i < at + 4 + length && i < program.size(); ++i) {
        const uint8_t b = program[i];
        if (b == '"') quoted = !quoted;
        if (!quoted && b == 14) {
          i += 5;
        } else if (!quoted && b == 0xB0 && i + 1 < program.size() && program[i + 1] == '"') {
          for (i += 2; program[i] != '"'; ++i) text.push_back(program[i]);  // VAL "digits"
        } else if (quoted || b != ' ') {
          text.push_back(b);
        }
      }
      lines.emplace_back(number, text);
      at += 4 + length;
    }
    return lines;
  };

  TSpectrumFile tape;
  ASSERT_EQ(kvtest::LoadBytes(tape, kvtest::ReadFixture("tape/action.tap"), "action.tap"), 1);
  ASSERT_EQ(tape.BlockKind(3), standardblock);
  const auto expected = normalize(*tape.BlockData(3));

  TSpectrumFile text;
  ASSERT_EQ(kvtest::LoadBytes(text, kvtest::ReadFixture("tape/action.bas"), "action.bas"), 18);
  ASSERT_EQ(text.BlockCount(), 4);
  EXPECT_EQ(text.BlockTitle(2), "PROGR \"action.bas\"");
  const TDataBuffer& program = *text.BlockData(3);
  const auto got = normalize(program);

  ASSERT_EQ(got.size(), 7u);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first);
    EXPECT_BYTES(got[i].second, expected[i].second) << "line " << got[i].first;
  }
  // The first line in full: CLEAR 24999: POKE 23611, 200 with its hidden numbers.
  EXPECT_BYTES(TDataBuffer(program.begin(), program.begin() + 4 + 37),
               BasicLine(5, Concat({B({0xFD}), D(24999), B({':', 0xF4}), D(23611), T(", "), D(200)})));
}

// --- code and data files

namespace {

TDataBuffer BasinFile(uint8_t type, const std::string& name, uint16_t length, uint16_t param1, uint16_t param2,
                      const TDataBuffer& data) {
  return Concat({kvtest::TapeHeader(type, name, length, param1, param2), data});
}

}  // namespace

TEST(BasinFiles, CodeAndDataFiles) {
  const TDataBuffer three = B({1, 2, 3});
  const struct {
    const char* fileName;
    TDataBuffer bytes;
    int typeId;         // 0: the load fails
    std::string error;  // the reader's message
    int headerKind;
    std::string title, details;
  } cases[] = {
      {"c.bsc", BasinFile(3, "code", 3, 32768, 32768, three), 16, "", tapebyteheader, "BYTES \"code\" CODE 32768,3",
       ""},
      {"c.bsc", BasinFile(3, "pic", 6912, 16384, 0, TDataBuffer(6912, 7)), 16, "", tapescreensheader,
       "BYTES \"pic\" SCREEN$", ""},
      // A code file follows the bytes rules whatever its type byte says.
      {"c.bsc", BasinFile(0, "odd", 3, 100, 0, three), 16, "", tapebyteheader, "BYTES \"odd\" CODE 100,3", ""},
      {"d.bsd", BasinFile(1, "nums", 3, 0x4100, 0, three), 17, "", tapenumheader, "DATA# \"nums\"", "a();  Len:3"},
      {"d.bsd", BasinFile(2, "chars", 3, 0x4200, 0, three), 17, "", tapealphaheader, "DATA$ \"chars\"", "b$();  Len:3"},
      {"c.bsc", BasinFile(3, "short", 2, 32768, 0, three), 0, "Unmatching data length!", 0, "", ""},
      {"c.bsc", BasinFile(3, "long", 4, 32768, 0, three), 0, "Unmatching data length!", 0, "", ""},
      {"c.bsc", B({3, 'x', ' '}), 0, "Unexpected end of file!", 0, "", ""},
      {"d.bsd", BasinFile(3, "code", 3, 32768, 0, three), 0, "Missing array indicator in header!", 0, "", ""},
      // A header alone loads without blocks.
      {"c.bsc", kvtest::TapeHeader(3, "empty", 0, 0, 0), 16, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.empty() ? c.error : c.title);
    TSpectrumFile file;
    EXPECT_EQ(kvtest::LoadBytes(file, c.bytes, c.fileName), c.typeId);
    EXPECT_EQ(file.LastReaderMessage(), c.error);
    EXPECT_EQ(file.BlockKind(0), commonfiletypeinfo);
    EXPECT_EQ(file.BlockKind(1), commonfileinfo);
    if (c.headerKind == 0) {
      EXPECT_EQ(file.BlockCount(), 2);
      continue;
    }
    ASSERT_EQ(file.BlockCount(), 4);
    EXPECT_EQ(file.BlockKind(2), c.headerKind);
    EXPECT_EQ(file.BlockTitle(2), c.title);
    EXPECT_EQ(file.BlockDetails(2), c.details);
    EXPECT_EQ(file.BlockLength(2), 17);
    EXPECT_EQ(file.BlockKind(3), standardblock);
    EXPECT_BYTES(*file.BlockData(3), TDataBuffer(c.bytes.begin() + 17, c.bytes.end()));
  }
}

// --- the command-line tool

TEST(BasinText, CliInfoShowsHeaderProgramAndVariables) {
  kvtest::TempDir dir;
  const std::string text = "10 PRINT a$\nvar a$: STR = \"hi\"\n";
  kvtest::WriteFile(dir.File("hello.bas"), TDataBuffer(text.begin(), text.end()));
  // The reader splits program and variables itself: the raw listing shows them too.
  for (const bool raw : {false, true}) {
    std::vector<std::string> args = {"info", dir.File("hello.bas")};
    if (raw) args.insert(args.begin() + 1, "--raw");
    std::ostringstream out, err;
    EXPECT_EQ(kv::cli::RunCli(args, out, err), 0) << err.str();
    const std::string listing = out.str();
    for (const char* expected :
         {"BASin BASIC files", "PROGR \"hello.bas\"", "Prog:8;  Vars:5", "Program data", "Variables data"})
      EXPECT_NE(listing.find(expected), std::string::npos) << (raw ? "--raw: " : "") << expected << "\n" << listing;
  }
}
