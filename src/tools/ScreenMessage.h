// The message that hands a screen to a sibling program: the record text of a file
// holding one screen block with the 6,912 bytes, then the bytes.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace kv {

constexpr int kScreenBytes = 6912;

// The data word of a text with attached data: 2 in the low 16 bits, in the high 16
// bits 4 with the caller's flag, else 1.
constexpr uint32_t TextWithDataWord(bool flag) { return (flag ? 4u : 1u) << 16 | 2u; }

// The bytes of a text with attached data: the text's length as a 32-bit little-endian
// number, the text, then the data.
QByteArray TextWithDataBytes(const QByteArray& text, const QByteArray& data);

// The record text (fields separated by NUL) of a screen block holding screen.
QByteArray ScreenRecordText(const QByteArray& screen);

// The whole message for a screen of exactly 6,912 bytes; empty for anything else.
QByteArray ScreenMessage(const QByteArray& screen);

}  // namespace kv
