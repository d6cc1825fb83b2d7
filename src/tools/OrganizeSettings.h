// The choices of organizing as the batch tools dialog shows them and the program keeps
// them between runs, and the options of the organize engine they make.
#pragma once

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "tools/Organize.h"

namespace kv {

struct TOrganizeSettings {
  QString output;  // the folder the tree is made in
  QString rule = QStringLiteral("[Letter]/[Game Name] ([Year])([Publisher])");
  int mode = 0;  // TOrganizeMode: 0 copy, 1 move, 2 link
  QString prefer = QStringLiteral("tzx,tap,z80,sna,dsk,trd");
  bool allFormats = false;  // keep every format of a game
  int perFolder = 0;        // files per folder; 0: no limit
  QString leaveOut;         // TOSEC flag codes whose files are left out ("cr, h")

  bool operator==(const TOrganizeSettings&) const = default;
};

// A list as people type it: parts separated by commas, semicolons or spaces, in lower
// case and without the dots and brackets written around them (".TAP", "[cr]").
inline QStringList OrganizeListOf(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  QStringList parts;
  for (QString part : text.split(separators, Qt::SkipEmptyParts)) {
    part = part.toLower();
    while (part.startsWith(QLatin1Char('.')) || part.startsWith(QLatin1Char('['))) part.remove(0, 1);
    while (part.endsWith(QLatin1Char(']'))) part.chop(1);
    if (!part.isEmpty() && !parts.contains(part)) parts.append(part);
  }
  return parts;
}

inline TOrganizeOptions OrganizeOptionsOf(const TOrganizeSettings& settings) {
  TOrganizeOptions options;
  options.output = QDir::cleanPath(QDir::fromNativeSeparators(settings.output.trimmed()));
  options.mode = settings.mode == 1 ? TOrganizeMode::Move : settings.mode == 2 ? TOrganizeMode::Link : TOrganizeMode::Copy;
  options.prefer = OrganizeListOf(settings.prefer);
  options.allFormats = settings.allFormats;
  options.maxPerFolder = std::max(0, settings.perFolder);
  options.skipFlags = OrganizeListOf(settings.leaveOut);
  return options;
}

}  // namespace kv
