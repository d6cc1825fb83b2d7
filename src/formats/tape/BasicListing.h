// The listing of a Spectrum BASIC program: the lines of a program as the ROM's LIST
// prints them, as UTF-8 text.
//
// Keywords are spelled and spaced as the ROM's token printer does it: a command
// keyword gets a space before it unless the character printed before it was a space
// (or the keyword's own trailing space), functions (RND to BIN) and "<=", ">=", "<>"
// never get one; a keyword ending in a letter or "$" is followed by a space, except
// RND, INKEY$ and PI. A keyword's trailing space at the end of a line is left out.
// The hidden five-byte numbers (byte 14 and five bytes) are passed over everywhere,
// as LIST does.
//
// Characters LIST draws that text has no letter for are written in braces:
//   {INK n} {PAPER n} {FLASH n} {BRIGHT n} {INVERSE n} {OVER n}  codes 16-21 and their byte
//   {AT y,x}  code 22 and its two bytes       {TAB n}  code 23 and its two bytes (n = first + 256 * second)
//   "?" stands for a parameter byte the line does not hold: {INK ?}, {AT 3,?}, {TAB ?}
//   {0x0B}    any other control code, in hexadecimal
//   {UDG A} to {UDG U}  the user-defined graphics, codes 144-164 (163 and 164 are
//             SPECTRUM and PLAY in 128K BASIC)
// The block graphics 128-143 are the Unicode quadrant characters (128 a space), 0x60
// is "£", 0x7F is "©"; every other character from 32 to 126 is itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

struct TBasicLine {
  int Number = 0;  // 0 to 16383
  // What LIST prints after the line number, without the space that separates the two.
  std::string Text;
  // The number is above 9999: a program can hold it, but it cannot be typed, and LIST
  // prints its thousands as a character after "9" (10000 as ":000").
  bool NumberOutOfRange = false;
  // The program ends inside the line: Text holds what there is of it.
  bool Truncated = false;
};

// The lines of the program in the first programLength bytes of data (the data block
// of a program file; programLength is the header's program length, the variables
// follow it; pass size when it is not known). Each line is its number (high byte
// first), the length of the rest (low byte first) and the rest, ending in ENTER (13).
// The listing ends before a line number whose high byte is 64 or more (as LIST does:
// the variables area starts with such a byte), and at the end of the program. A line
// whose length does not end at an ENTER byte inside the program ends, as LIST reads
// it, at the first ENTER byte after its number; with none, it is the last line,
// truncated. With basic128, codes 163 and 164 are the keywords SPECTRUM and PLAY.
std::vector<TBasicLine> ListBasicProgram(const uint8_t* data, size_t size, size_t programLength, bool basic128);

// The lines as LIST lays them out, one per text line ending in "\n": the number right
// aligned in four columns, a space, the text. The space is there even before a line
// that starts with no command keyword, where LIST prints none. A number above 9999 is
// followed by "*" ("12345* REM"); a truncated line ends in " {...}".
std::string BasicListingText(const std::vector<TBasicLine>& lines);

}  // namespace kv
