// The fields a file name following the TOSEC naming convention carries:
//   Title version (demo) (Date)(Publisher)(System)(Video)(Country)(Language)...[flags]
// for example "Jet Set Willy (1984)(Software Projects)(GB)(en)[cr Team][a2]". A date
// and a publisher group right after the title (a "(demo...)" group may come between)
// make a name TOSEC's; everything after them is optional.
#pragma once

#include <QString>
#include <QStringList>

namespace kv {

struct TTosecName {
  bool valid = false;
  QString title;
  QString year;       // four digits, empty when the date gives none ("19xx", "198x")
  QString publisher;  // empty for "(-)"
  QString language;   // "en", "en-de"...; empty when no group is a language
  QStringList groups; // the other round-bracketed groups after the publisher, as written
  // The bracketed flags, each as written ("cr Team", "a2", "t +2") and by its code
  // ("cr", "a", "t"): the letters it starts with, in lower case.
  QStringList flags;
  QStringList flagCodes;
};

// Reads a base name (without folder and extension). Not TOSEC's: valid is false.
TTosecName ParseTosecName(const QString& baseName);

}  // namespace kv
