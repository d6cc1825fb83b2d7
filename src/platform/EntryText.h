// How dates, times and archive entries are written for people (the locale's short
// date and short time, for files and archive entries alike; an entry's attributes and
// type), and which entries a listing keeps.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <string>

#include "formats/archive/ArchiveReader.h"

namespace kv {

QString FormatDateAndTime(const QDate& date, const QTime& time);
// An entry's date as the rows show it: the short date and the long time, the time left
// out when it is exactly midnight; empty for an entry without a usable stamp.
QString FormatEntryTime(const TArchiveEntry& entry);
// An entry's attribute bits as four letters: R, H, S, A or "." for each.
QString EntryAttributeText(uint32_t bits);
// An entry's type as the file list names it ("Folder", the program's or the desktop's
// name of its kind of file).
QString EntryTypeName(const TArchiveEntry& entry);
// The keep filter of a listing: true for a name that matches one of the ";"-separated
// patterns of filter (split once, for a whole listing).
std::function<bool(const std::string&)> EntryFilter(const QString& filter);

}  // namespace kv
