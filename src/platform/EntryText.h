// How dates, times and archive entries' attributes are written for people: the
// locale's short date and short time, for files and archive entries alike.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>

#include "formats/archive/ArchiveReader.h"

namespace kv {

QString FormatDateAndTime(const QDate& date, const QTime& time);
// An entry's date as the rows show it: the short date and the long time, the time left
// out when it is exactly midnight; empty for an entry without a usable stamp.
QString FormatEntryTime(const TArchiveEntry& entry);
// An entry's attribute bits as four letters: R, H, S, A or "." for each.
QString EntryAttributeText(uint32_t bits);

}  // namespace kv
