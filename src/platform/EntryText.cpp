#include "platform/EntryText.h"

#include <QHash>
#include <QLocale>

#include <time.h>

#include <algorithm>
#include <vector>

#include "platform/Shell.h"

namespace kv {

QString FormatDateAndTime(const QDate& date, const QTime& time) {
  if (!date.isValid() || !time.isValid()) return {};
  // Formatting by the locale is slow next to everything else a listing does, and the
  // files of a folder share few days and times: each is formatted once.
  thread_local QHash<qint64, QString> days;
  thread_local QHash<int, QString> times;
  thread_local QString localeName;
  const QLocale locale;
  if (localeName != locale.name()) {
    days.clear();
    times.clear();
    localeName = locale.name();
  }
  auto d = days.constFind(date.toJulianDay());
  if (d == days.constEnd()) {
    if (days.size() > 4096) days.clear();
    d = days.insert(date.toJulianDay(), locale.toString(date, QLocale::ShortFormat));
  }
  // The time as it is (the short format shows seconds in some locales: the real ones).
  const int second = time.hour() * 3600 + time.minute() * 60 + time.second();
  auto t = times.constFind(second);
  if (t == times.constEnd()) {
    if (times.size() > 8192) times.clear();
    t = times.insert(second, locale.toString(QTime(time.hour(), time.minute(), time.second()), QLocale::ShortFormat));
  }
  return *d + QLatin1Char(' ') + *t;
}

QString FormatEntryTime(const TArchiveEntry& entry) {
  if (!entry.hasModified) return {};
  // Thousands of entries share few stamps: each is converted and formatted once (the C
  // library's local time is much quicker than QDateTime's).
  thread_local QHash<qint64, QString> stamps;
  thread_local QString localeName;
  if (localeName != QLocale().name()) {
    stamps.clear();
    localeName = QLocale().name();
  }
  const auto known = stamps.constFind(entry.modified);
  if (known != stamps.constEnd()) return *known;
  const time_t seconds = static_cast<time_t>(entry.modified);
  struct tm local {};
  if (static_cast<int64_t>(seconds) != entry.modified || !localtime_r(&seconds, &local)) return {};
  const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (!date.isValid()) return {};
  // The same format as the files of a folder.
  const QString text = FormatDateAndTime(date, QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)));
  if (stamps.size() > 16384) stamps.clear();
  stamps.insert(entry.modified, text);
  return text;
}

QString EntryAttributeText(uint32_t bits) {
  QString s(4, QLatin1Char('.'));
  if (bits & eaReadOnly) s[0] = QLatin1Char('R');
  if (bits & eaHidden) s[1] = QLatin1Char('H');
  if (bits & eaSystem) s[2] = QLatin1Char('S');
  if (bits & eaArchive) s[3] = QLatin1Char('A');
  return s;
}

QString EntryTypeName(const TArchiveEntry& entry) {
  TShellObject object;
  object.path = QString::fromStdString(entry.name);
  object.isFolder = entry.directory;
  return Shell().TypeName(object).trimmed();
}

std::function<bool(const std::string&)> EntryFilter(const QString& filter) {
  std::vector<std::string> patterns;
  for (const QString& part : filter.split(QLatin1Char(';'))) patterns.push_back(part.toStdString());
  return [patterns = std::move(patterns)](const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&name](const std::string& pattern) { return WildcardMatch(pattern, name); });
  };
}

}  // namespace kv
