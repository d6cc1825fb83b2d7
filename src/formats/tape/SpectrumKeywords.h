// The Spectrum's BASIC keywords as the ROM's token table spells them. The tokenizer
// of BASIC text reads them, the program listing writes them.
#pragma once

#include <iterator>
#include <utility>

namespace kv {

// The 48K keywords, tokens 165 (RND) to 255 (COPY), each followed by a space where
// the ROM prints one after it: after every keyword ending in a letter or "$", except
// RND, INKEY$ and PI, which take no operand.
inline constexpr const char* kSpectrumKeywords[] = {
    "RND",    "INKEY$",  "PI",      "FN ",     "POINT ",     "SCREEN$ ", "ATTR ",    "AT ",       "TAB ",   "VAL$ ",
    "CODE ",  "VAL ",    "LEN ",    "SIN ",    "COS ",       "TAN ",     "ASN ",     "ACS ",      "ATN ",   "LN ",
    "EXP ",   "INT ",    "SQR ",    "SGN ",    "ABS ",       "PEEK ",    "IN ",      "USR ",      "STR$ ",  "CHR$ ",
    "NOT ",   "BIN ",    "OR ",     "AND ",    "<=",         ">=",       "<>",       "LINE ",     "THEN ",  "TO ",
    "STEP ",  "DEF FN ", "CAT ",    "FORMAT ", "MOVE ",      "ERASE ",   "OPEN #",   "CLOSE #",   "MERGE ", "VERIFY ",
    "BEEP ",  "CIRCLE ", "INK ",    "PAPER ",  "FLASH ",     "BRIGHT ",  "INVERSE ", "OVER ",     "OUT ",   "LPRINT ",
    "LLIST ", "STOP ",   "READ ",   "DATA ",   "RESTORE ",   "NEW ",     "BORDER ",  "CONTINUE ", "DIM ",   "REM ",
    "FOR ",   "GO TO ",  "GO SUB ", "INPUT ",  "LOAD ",      "LIST ",    "LET ",     "PAUSE ",    "NEXT ",  "POKE ",
    "PRINT ", "PLOT ",   "RUN ",    "SAVE ",   "RANDOMIZE ", "IF ",      "CLS ",     "DRAW ",     "CLEAR ", "RETURN ",
    "COPY ",
};
inline constexpr int kFirstSpectrumToken = 165;
static_assert(std::size(kSpectrumKeywords) == 256 - kFirstSpectrumToken);

// The keywords 128K BASIC adds on two codes of the user-defined graphics.
inline constexpr std::pair<const char*, int> k128Keywords[] = {{"SPECTRUM ", 163}, {"PLAY ", 164}};

}  // namespace kv
