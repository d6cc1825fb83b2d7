#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "formats/tape/BasicListing.h"
#include "formats/tape/basformat.h"
#include "model/Bytes.h"

using namespace kv;
using kvtest::BasicLine;
using kvtest::Concat;

namespace {

// --- building programs by hand

const auto B = kvtest::BytesOf;
const auto T = kvtest::TextBytes;
// Byte 14 and the short form of a whole number.
TDataBuffer N(int whole) { return B({14, 0, 0, whole & 0xFF, whole >> 8, 0}); }

// Tokens of the keywords used below.
enum Token : int {
  kSpectrum = 0xA3,
  kPlay = 0xA4,
  kRnd = 0xA5,
  kInkeyS = 0xA6,
  kPi = 0xA7,
  kScreenS = 0xAA,
  kAt = 0xAC,
  kTab = 0xAD,
  kCode = 0xAF,
  kVal = 0xB0,
  kUsr = 0xC0,
  kNot = 0xC3,
  kOr = 0xC5,
  kAnd = 0xC6,
  kNotEq = 0xC9,
  kThen = 0xCB,
  kTo = 0xCC,
  kStep = 0xCD,
  kDefFn = 0xCE,
  kOpen = 0xD3,
  kInk = 0xD9,
  kStop = 0xE2,
  kRem = 0xEA,
  kFor = 0xEB,
  kGoTo = 0xEC,
  kGoSub = 0xED,
  kLet = 0xF1,
  kNext = 0xF3,
  kPrint = 0xF5,
  kSave = 0xF8,
  kIf = 0xFA,
  kCls = 0xFB,
  kCopy = 0xFF,
};

struct ExpectedLine {
  int number;
  std::string text;
};

std::vector<TBasicLine> List(const TDataBuffer& program, bool basic128 = false) {
  return ListBasicProgram(program.data(), program.size(), program.size(), basic128);
}

// Number and text of each line, one line each, for readable failures.
std::string Show(const std::vector<TBasicLine>& lines) {
  std::ostringstream out;
  for (const TBasicLine& line : lines) {
    out << line.Number << " [" << line.Text << "]";
    if (line.NumberOutOfRange) out << " out-of-range";
    out << "\n";
  }
  return out.str();
}
std::string Show(const std::vector<ExpectedLine>& lines) {
  std::ostringstream out;
  for (const ExpectedLine& line : lines) out << line.number << " [" << line.text << "]\n";
  return out.str();
}

// The text of a one-line program.
std::string TextOf(const TDataBuffer& bytes, bool basic128 = false) {
  const std::vector<TBasicLine> lines = List(BasicLine(10, bytes), basic128);
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? std::string("(no line)") : lines[0].Text;
}

// The program of a tape fixture: the data block after its first program header, and
// the program length that header gives.
struct TProgram {
  TDataBuffer data;
  size_t programLength = 0;
};
TProgram ProgramOf(const std::string& fixture) {
  TSpectrumFile file;
  EXPECT_GT(kvtest::LoadBytes(file, kvtest::ReadFixture(fixture), fixture), 0);
  for (int i = 0; i + 1 < file.BlockCount(); ++i) {
    const TDataBuffer* header = file.BlockData(i);
    if (!header || header->size() != 17 || (*header)[0] != 0 || !file.BlockData(i + 1)) continue;
    return {*file.BlockData(i + 1), PeekU16(header->data() + 15)};
  }
  ADD_FAILURE() << "no program in " << fixture;
  return {};
}

// The programs of the sample tapes, decoded by hand from their bytes.
struct SampleProgram {
  const char* fixture;
  std::vector<ExpectedLine> lines;
};
const std::vector<SampleProgram>& SamplePrograms() {
  static const std::vector<SampleProgram> programs = {
      {"tape/standard-tap.tap", {{10, "PRINT \"Test\""}}},
      // A REM with AT, block graphics and PAPER/INK codes, a PRINT with colour codes
      // before its string, hidden numbers after three of DATA's four items. The 112
      // bytes of variables after the 78 bytes of program are not listed.
      {"tape/basictest.tap",
       {{10, "REM {AT 0,0}\u259C{PAPER 5}\u2597{PAPER 3}hello123{PAPER 1}{INK 5}{PAPER 6}"},
        {15, "PRINT {INK 0}{PAPER 7}\"80\""},
        {20, "DATA 1,2,3,4: LIST : NEW"}}},
      // Numbers written as VAL "...": CODE and VAL are functions, so no space before them.
      {"tape/action.tap",
       {{5, "CLEAR VAL \"24999\": POKE VAL \"23611\",VAL \"200\""},
        {10, "BORDER NOT PI: PAPER NOT PI: INK NOT PI: CLS"},
        {20, "LOAD \"ac-intro\"CODE VAL \"32768\""},
        {30, "RANDOMIZE USR VAL \"32768\""},
        {35, "POKE VAL \"23388\",VAL \"28\""},
        {40, "OUT VAL \"32765\",VAL \"28\": LOAD \"ac-demo \"CODE VAL \"25344\""},
        {50, "RANDOMIZE USR VAL \"25344\""}}},
      {"tape/Rotatrix.tzx",
       {{10, "CLEAR 63999"},
        {20, "LOAD \"\"CODE"},
        {30, "LOAD \"\"CODE"},
        {40, "LOAD \"\"CODE"},
        {50, "RANDOMIZE USR 64500"}}},
      // Line 30: the hidden form of 13 holds byte 13, which must not end the line.
      {"tape/Multicolour.tap",
       {{10, "BORDER 0: PAPER 0: INK 0: CLS"},
        {20, "LOAD \"\"CODE : CLS"},
        {30,
         "PRINT AT 13,0;\" Fullscreen multicolour effects including border, are as easy as  they were on a basic "
         "speccy!\""},
        {40, "PRINT USR 32768"}}},
  };
  return programs;
}

}  // namespace

// The sample programs list as hand-decoded, with the header's program length and with
// the whole block (the variables area then ends the listing by its first byte).
TEST(BasicListing, SamplePrograms) {
  for (const SampleProgram& sample : SamplePrograms()) {
    SCOPED_TRACE(sample.fixture);
    const TProgram program = ProgramOf(sample.fixture);
    ASSERT_FALSE(program.data.empty());
    for (const size_t length : {program.programLength, program.data.size()}) {
      const std::vector<TBasicLine> lines = ListBasicProgram(program.data.data(), program.data.size(), length, false);
      EXPECT_EQ(Show(lines), Show(sample.lines)) << "program length " << length;
    }
  }
  // The variables of basictest.tap really are there and are not lines.
  const TProgram basic = ProgramOf("tape/basictest.tap");
  EXPECT_EQ(basic.programLength, 78u);
  EXPECT_EQ(basic.data.size(), 190u);
}

// The layout of LIST: numbers right-aligned in four columns.
TEST(BasicListing, ListingText) {
  const TProgram action = ProgramOf("tape/action.tap");
  EXPECT_EQ(BasicListingText(ListBasicProgram(action.data.data(), action.data.size(), action.programLength, false)),
            "   5 CLEAR VAL \"24999\": POKE VAL \"23611\",VAL \"200\"\n"
            "  10 BORDER NOT PI: PAPER NOT PI: INK NOT PI: CLS\n"
            "  20 LOAD \"ac-intro\"CODE VAL \"32768\"\n"
            "  30 RANDOMIZE USR VAL \"32768\"\n"
            "  35 POKE VAL \"23388\",VAL \"28\"\n"
            "  40 OUT VAL \"32765\",VAL \"28\": LOAD \"ac-demo \"CODE VAL \"25344\"\n"
            "  50 RANDOMIZE USR VAL \"25344\"\n");
  // Four-digit numbers fill the columns; numbers past 9999 are marked; a line cut
  // short is marked at its end.
  const TDataBuffer program = Concat({BasicLine(0, B({kCls})), BasicLine(9999, B({kCls})), BasicLine(10000, B({kCls})),
                                      BasicLine(16383, B({kCopy})), B({0x00, 0x05, 0x09, 0x00, kRem}), T("abc")});
  const std::vector<TBasicLine> lines = List(program);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_FALSE(lines[1].NumberOutOfRange);
  EXPECT_TRUE(lines[2].NumberOutOfRange);
  EXPECT_TRUE(lines[3].NumberOutOfRange);
  EXPECT_TRUE(lines[4].Truncated);
  EXPECT_EQ(BasicListingText(lines),
            "   0 CLS\n"
            "9999 CLS\n"
            "10000* CLS\n"
            "16383* COPY\n"
            "   5 REM abc {...}\n");
  EXPECT_EQ(BasicListingText({}), "");
}

// Spaces around keywords as the ROM's token printer sets them.
TEST(BasicListing, KeywordSpacing) {
  struct Case {
    TDataBuffer bytes;
    std::string text;
    bool basic128;
  };
  const std::vector<Case> cases = {
      // Commands get a space before them unless a space was printed last, "<>" none.
      {Concat({B({kIf}), T("a"), B({kNotEq}), T("b"), B({kThen, kGoTo}), T("10"), N(10)}), "IF a<>b THEN GO TO 10",
       false},
      {Concat({B({kIf}), T("a"), B({kOr}), T("b"), B({kAnd}), T("c"), B({kThen, kStop})}), "IF a OR b AND c THEN STOP",
       false},
      {Concat(
           {B({kFor}), T("i=1"), N(1), B({kTo}), T("10"), N(10), B({kStep}), T("2"), N(2), T(":"), B({kNext}), T("i")}),
       "FOR i=1 TO 10 STEP 2: NEXT i", false},
      // Functions never get a space before them; RND, INKEY$ and PI none after them.
      {Concat({B({kLet}), T("a="), B({kNot}), T("b")}), "LET a=NOT b", false},
      {Concat({B({kSave}), T("\"s\""), B({kScreenS})}), "SAVE \"s\"SCREEN$", false},
      {Concat({B({kPrint, kRnd}), T(";"), B({kInkeyS}), T(";"), B({kPi}), T("*"), B({kVal}), T("\"2\"")}),
       "PRINT RND;INKEY$;PI*VAL \"2\"", false},
      {Concat({B({kPrint, kAt}), T("1"), N(1), T(","), T("2"), N(2), T(";"), B({kTab}), T("3"), N(3), T(";"), B({kUsr}),
               T("0"), N(0)}),
       "PRINT AT 1,2;TAB 3;USR 0", false},
      // "OPEN #" ends in "#": no space after it.
      {Concat({B({kOpen}), T("4"), N(4), T(",\"p\"")}), "OPEN #4,\"p\"", false},
      // A keyword's space stays inside a line and goes at its end.
      {B({kCls, ':', kCls}), "CLS : CLS", false},
      {Concat({B({kDefFn}), T("f(x"), B({14, 0, 0, 0, 0, 0}), T(")=x*"), B({kPi})}), "DEF FN f(x)=x*PI", false},
      // A block graphic leaves the printer's space flag as it was, a UDG clears it.
      {B({kRem, 0x82, kPrint}), "REM \u2598PRINT", false},
      {B({kRem, 0x90, kPrint}), "REM {UDG A} PRINT", false},
      // Codes 163 and 164: UDGs, or SPECTRUM and PLAY in 128K BASIC.
      {Concat({B({kPlay}), T("\"a\":"), B({kSpectrum})}), "{UDG U}\"a\":{UDG T}", false},
      {Concat({B({kPlay}), T("\"a\":"), B({kSpectrum})}), "PLAY \"a\": SPECTRUM", true},
      // In a string a token is a keyword as anywhere else.
      {Concat({B({kPrint}), T("\"x"), B({kCode}), T("\"")}), "PRINT \"xCODE \"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.bytes, c.basic128), c.text) << c.text;
}

// The characters that text has no letter for.
TEST(BasicListing, CharactersAndControlCodes) {
  struct Case {
    TDataBuffer bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Concat({B({kPrint}), T("\"`1 \x7F\"")}), "PRINT \"\u00A31 \u00A9\""},
      {B({kRem, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143}),
       "REM  \u259D\u2598\u2580\u2597\u2590\u259A\u259C\u2596\u259E\u258C\u259B\u2584\u259F\u2599\u2588"},
      {B({kRem, 144, 150, 164}), "REM {UDG A}{UDG G}{UDG U}"},
      {B({kPrint, 16, 2, 17, 7, 18, 1, 19, 1, 20, 1, 21, 0, '"', 'x', '"'}),
       "PRINT {INK 2}{PAPER 7}{FLASH 1}{BRIGHT 1}{INVERSE 1}{OVER 0}\"x\""},
      {B({kPrint, '"', 22, 3, 4, 'a', 23, 5, 0, 'b', 23, 44, 1, '"'}), "PRINT \"{AT 3,4}a{TAB 5}b{TAB 300}\""},
      // A parameter byte is taken whatever its value, even a keyword's or ENTER's code.
      {B({kPrint, 16, kPrint, 17, 13, 'x'}), "PRINT {INK 245}{PAPER 13}x"},
      {B({kRem, 0, 6, 0x0B, 15, 24, 31}), "REM {0x00}{0x06}{0x0B}{0x0F}{0x18}{0x1F}"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(c.bytes), c.text) << c.text;
}

// A REM of machine code: its bytes list as LIST shows them and the lines after it
// are still found by the line length.
TEST(BasicListing, MachineCodeInRem) {
  struct Case {
    TDataBuffer rem;  // the bytes after REM
    std::string text;
  };
  const std::vector<Case> cases = {
      // LD HL,0x4000 / LD (HL),0xFF / RET: 0xFF lists as COPY, 0xC9 as "<>".
      {B({0x21, 0x00, 0x40, 0x36, 0xFF, 0xC9}), "REM !{0x00}@6 COPY <>"},
      // LD A,13: byte 13 inside the line is shown, not taken as the line's end.
      {B({0x3E, 0x0D, 0x01, 0x02, 0x03, 0xC9}), "REM >{0x0D}{0x01}{0x02}{0x03}<>"},
      // LD C,n is byte 14, the hidden-number mark: it passes over itself and five
      // bytes, and the byte after is taken as it is, even another 14.
      {B({0x0E, 0x0D, 1, 2, 3, 4, 'a', 0x0E, 1, 2, 3, 4, 5, 0x0E, 'b'}), "REM a{0x0E}b"},
      // A colour code or AT as the last bytes of a line: the ENTER is not a parameter.
      {B({'a', 0x10}), "REM a{INK ?}"},
      {B({'a', 0x16, 3}), "REM a{AT 3,?}"},
      {B({'a', 0x17, 3}), "REM a{TAB ?}"},
      // A hidden-number mark near the end passes over what there is.
      {B({'a', 0x0E, 1, 2}), "REM a"},
  };
  for (const Case& c : cases) {
    const TDataBuffer program = Concat({BasicLine(1, Concat({B({kRem}), c.rem})), BasicLine(2, B({kCls}))});
    const std::vector<TBasicLine> lines = List(program);
    EXPECT_EQ(Show(lines), Show(std::vector<ExpectedLine>{{1, c.text}, {2, "CLS"}})) << c.text;
  }
}

// Damaged and cut programs end the listing with what could be read; a line length
// that does not end at ENTER is read to the ENTER, as LIST reads it.
TEST(BasicListing, DamagedPrograms) {
  const TDataBuffer first = BasicLine(10, B({kCls}));
  struct Case {
    const char* what;
    TDataBuffer program;
    std::vector<ExpectedLine> lines;
    bool truncated = false;  // the last line
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"cut in a line number", Concat({first, B({0x00})}), {{10, "CLS"}}},
      {"cut in a line length", Concat({first, B({0x00, 0x14, 0x05})}), {{10, "CLS"}}},
      {"a line with nothing after its length",
       Concat({first, B({0x00, 0x14, 0x05, 0x00})}),
       {{10, "CLS"}, {20, ""}},
       true},
      {"cut in a line",
       Concat({first, B({0x00, 0x14, 0x20, 0x00, kPrint}), T("\"ab")}),
       {{10, "CLS"}, {20, "PRINT \"ab"}},
       true},
      {"cut in a hidden number",
       Concat({first, B({0x00, 0x14, 0x20, 0x00, kGoTo}), T("1"), B({14, 0, 0})}),
       {{10, "CLS"}, {20, "GO TO 1"}},
       true},
      {"no ENTER at the end of the last line",
       Concat({first, B({0x00, 0x14, 0x02, 0x00, kCls, kCls})}),
       {{10, "CLS"}, {20, "CLS CLS"}},
       true},
      // LIST reads on into the next line's number and length (0x14 is INVERSE).
      {"no ENTER where the length ends",
       Concat({B({0x00, 0x0A, 0x02, 0x00, kCls, kCls}), BasicLine(20, B({kCls}))}),
       {{10, "CLS CLS {0x00}{INVERSE 2}{0x00} CLS"}}},
      {"a length past the data, ENTER there",
       Concat({B({0x00, 0x0A, 0xFF, 0xFF, kCls, 13}), BasicLine(20, B({kCls}))}),
       {{10, "CLS"}, {20, "CLS"}}},
      {"a length too short",
       Concat({B({0x00, 0x0A, 0x01, 0x00, kPrint, '1', 13}), BasicLine(20, B({kCls}))}),
       {{10, "PRINT 1"}, {20, "CLS"}}},
      {"a length of zero",
       Concat({B({0x00, 0x0A, 0x00, 0x00, kCls, 13}), BasicLine(20, B({kCls}))}),
       {{10, "CLS"}, {20, "CLS"}}},
      {"ENTER inside a hidden number is no line end",
       Concat({B({0x00, 0x0A, 0x00, 0x00, kGoTo, '1', '3'}), N(13), B({13}), BasicLine(20, B({kCls}))}),
       {{10, "GO TO 13"}, {20, "CLS"}}},
      {"a line number from 16384 on ends the program",
       Concat({first, BasicLine(16384, B({kCls})), BasicLine(30, B({kCls}))}),
       {{10, "CLS"}}},
      {"variables after the program", Concat({first, B({0x61, 0, 0, 1, 0, 0, 0x80})}), {{10, "CLS"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TBasicLine> lines = List(c.program);
    EXPECT_EQ(Show(lines), Show(c.lines));
    if (!lines.empty()) {
      EXPECT_EQ(lines.back().Truncated, c.truncated);
    }
  }
  EXPECT_TRUE(ListBasicProgram(nullptr, 100, 100, false).empty());
}

// The program length ends the listing where the header puts the end of the program,
// whatever the bytes after it.
TEST(BasicListing, ProgramLength) {
  const TDataBuffer program = Concat({BasicLine(10, B({kCls})), BasicLine(20, B({kCls})), BasicLine(30, B({kCls}))});
  struct Case {
    size_t length;
    std::vector<ExpectedLine> lines;
    bool truncated;
  };
  const std::vector<Case> cases = {
      {0, {}, false},
      {6, {{10, "CLS"}}, false},
      {7, {{10, "CLS"}}, false},               // one byte of the next line
      {10, {{10, "CLS"}, {20, ""}}, true},     // the next line's number and length
      {11, {{10, "CLS"}, {20, "CLS"}}, true},  // and its keyword, no ENTER
      {12, {{10, "CLS"}, {20, "CLS"}}, false},
      {1000, {{10, "CLS"}, {20, "CLS"}, {30, "CLS"}}, false},
  };
  for (const Case& c : cases) {
    const std::vector<TBasicLine> lines = ListBasicProgram(program.data(), program.size(), c.length, false);
    EXPECT_EQ(Show(lines), Show(c.lines)) << "length " << c.length;
    if (!lines.empty()) {
      EXPECT_EQ(lines.back().Truncated, c.truncated) << "length " << c.length;
    }
  }
}

// The listing of a program is text the tokenizer turns back into the same program:
// the two directions agree on every keyword's spelling and spacing.
TEST(BasicListing, ListingTokenizesBack) {
  // The sample programs that are plain text (no colour codes, hidden numbers as the
  // editor writes them).
  const char* const fixtures[] = {
      "tape/standard-tap.tap",   "tape/action.tap", "tape/Rotatrix.tzx",   "tape/Multicolour.tap",
      "tape/HAM256.tap",         "tape/hicols.tzx", "tape/scroll2017.tap", "tape/movida_bajo_el_mar.tap",
      "tape/Genie128 [kio].tap",
  };
  for (const char* fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const TProgram program = ProgramOf(fixture);
    std::vector<std::string> text;
    for (const TBasicLine& line :
         ListBasicProgram(program.data.data(), program.data.size(), program.programLength, false))
      text.push_back(std::to_string(line.Number) + " " + line.Text);
    TMemoryStream stream;
    ASSERT_TRUE(TokenizeProgram(text, stream, 2));
    EXPECT_EQ(stream.Bytes(), TDataBuffer(program.data.begin(), program.data.begin() + program.programLength));
  }
  // And text as LIST prints it lists back as it was.
  const std::vector<std::string> text = {
      "10 IF a<>b THEN GO TO 10",
      "20 LET a=NOT b: LET c=a>=b OR a<=b",
      "30 FOR i=1 TO 10 STEP 2: PRINT AT i,0;\"x\";TAB 5;i: NEXT i",
      "40 DEF FN f(x)=x*PI+RND",
      "50 SAVE \"s\"CODE 16384,6912: LOAD \"\"SCREEN$ ",
      "60 OPEN #4,\"p\": PRINT #4;INKEY$: CLOSE #4",
      "70 IF INKEY$=\"\" THEN GO SUB 100",
      "80 RANDOMIZE USR VAL \"32768\": PLAY \"cde\"",
      "9999 DATA 1,-2.5,1e10",
  };
  TMemoryStream stream;
  ASSERT_TRUE(TokenizeProgram(text, stream, 2));
  std::vector<std::string> listed;
  for (const TBasicLine& line :
       ListBasicProgram(stream.Bytes().data(), stream.Bytes().size(), stream.Bytes().size(), true))
    listed.push_back(std::to_string(line.Number) + " " + line.Text);
  std::vector<std::string> expected = text;
  expected[4].pop_back();  // SCREEN$'s space at the end of the line
  EXPECT_EQ(listed, expected);
}
