// The text that hands a screen to a sibling program: the record text of a file holding
// one screen block with the 6,912 bytes (the bytes themselves travel after it).
#pragma once

#include <QByteArray>

namespace kv {

constexpr int kScreenBytes = 6912;

// The record text (fields separated by NUL) of a screen block holding screen.
QByteArray ScreenRecordText(const QByteArray& screen);

}  // namespace kv
