/*
 * Reads and writes the kept settings so that a bad stored value never reaches the program.
 * TSafeSettings reads with a default for a missing or unreadable value, and TSettingValues walks
 * one list of named values to read, write or list them, recording each key with its kind and range
 * on every walk. Colours are packed with ColourValue and unpacked with ColourFromValue, and column
 * widths and layout styles have their own text forms.
 */
#include "app/Settings.h"

#include <QStringList>

namespace kv {

// The trimmed text is tried as an integer first, so " 2 " gives true and "0" gives false;
// otherwise only "true" or "false" in any case count, and "yes" gives the fallback.
bool TSafeSettings::ReadBoolDef(const QString& name, bool fallback) const {
  if (!settings_.contains(name)) return fallback;
  const QString text = settings_.value(name).toString().trimmed();
  bool number = false;
  const int value = text.toInt(&number);
  if (number) return value != 0;
  if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  return fallback;
}

int TSafeSettings::ReadIntegerDef(const QString& name, int fallback) const {
  if (!settings_.contains(name)) return fallback;
  bool number = false;
  // Text with anything after the number, such as "12px", is not a number and gives the fallback.
  const int value = settings_.value(name).toString().trimmed().toInt(&number);
  return number ? value : fallback;
}

QString TSafeSettings::ReadStringDef(const QString& name, const QString& fallback) const {
  if (!settings_.contains(name)) return fallback;
  const QVariant value = settings_.value(name);
  // A list (a value with commas in a hand-edited file) is read back as it was written.
  if (value.userType() == QMetaType::QStringList) return value.toStringList().join(QLatin1Char(','));
  return value.toString();
}

QColor TSafeSettings::ReadColourDef(const QString& name, const QColor& fallback) const {
  if (!settings_.contains(name)) return fallback;
  bool number = false;
  // Example: 0x1000000 or -1 give the fallback, while 255 gives pure red, because red is the low
  // byte.
  const qlonglong value = settings_.value(name).toString().trimmed().toLongLong(&number);
  if (!number || value < 0 || value > 0xFFFFFF) return fallback;
  return ColourFromValue(static_cast<int>(value));
}

// Red goes in the low byte, so red 0x12, green 0x34 and blue 0x56 give 0x563412; toRgb first
// converts a colour held in another spec, such as HSV.
int ColourValue(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return rgb.red() | rgb.green() << 8 | rgb.blue() << 16;
}

// Each byte is masked, so any bits above 0xFFFFFF are dropped.
QColor ColourFromValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

std::unique_ptr<QSettings> ProgramSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Tamberlyne"),
                                              QStringLiteral("Kestrelview"));
  // With fallbacks off, contains() sees only the user's own values and not the system-wide ones,
  // so a missing key always takes the caller's default.
  settings->setFallbacksEnabled(false);
  return settings;
}

QString ColumnWidthsText(const std::vector<int>& widths) {
  QStringList parts;
  // A negative width is written as 0, the value for a hidden column.
  for (int width : widths) parts.append(QString::number(std::max(0, width)));
  return parts.join(QLatin1Char('|'));
}

std::vector<int> ColumnWidthsFromText(const QString& text, int columns) {
  // With four columns, "100|x|-5" gives {100, -1, -1, -1}; parts past the column count are
  // ignored, and a negative count gives an empty vector.
  std::vector<int> widths(static_cast<size_t>(std::max(0, columns)), -1);
  const QStringList parts = text.split(QLatin1Char('|'));
  for (int i = 0; i < columns && i < parts.size(); ++i) {
    bool number = false;
    const int width = parts[i].trimmed().toInt(&number);
    if (number && width >= 0) widths[static_cast<size_t>(i)] = width;
  }
  return widths;
}

QString LayoutStyleText(int style) {
  return style == 1 ? QStringLiteral("Medium") : style == 2 ? QStringLiteral("Large") : QStringLiteral("Small");
}

int LayoutStyleFromText(const QString& text) {
  if (text.compare(QLatin1String("Medium"), Qt::CaseInsensitive) == 0) return 1;
  if (text.compare(QLatin1String("Large"), Qt::CaseInsensitive) == 0) return 2;
  return 0;
}

TSettingValues TSettingValues::Reader(const QSettings& settings) {
  return TSettingValues(TDirection::Read, &settings, nullptr);
}

TSettingValues TSettingValues::Writer(QSettings& settings) { return TSettingValues(TDirection::Write, nullptr, &settings); }

TSettingValues TSettingValues::Lister() { return TSettingValues(TDirection::List, nullptr, nullptr); }

void TSettingValues::Flag(const char* name, bool& value) {
  const QString key = QString::fromLatin1(name);
  // The key is recorded in every direction, so after any walk Keys() names every value in the
  // order it was walked.
  keys_.push_back({key, 'b', 0, 1});
  if (direction_ == TDirection::Read) value = TSafeSettings(*reading_).ReadBoolDef(key, value);
  else if (direction_ == TDirection::Write) writing_->setValue(key, value ? 1 : 0);
}

void TSettingValues::Integer(const char* name, int& value, int least, int most) {
  const QString key = QString::fromLatin1(name);
  keys_.push_back({key, 'i', least, most});
  if (direction_ == TDirection::Read) {
    const int read = TSafeSettings(*reading_).ReadIntegerDef(key, value);
    // The current value is also the fallback, so a missing, malformed or out-of-range stored
    // number leaves it unchanged; writing does not clamp.
    if (read >= least && read <= most) value = read;
  } else if (direction_ == TDirection::Write) {
    writing_->setValue(key, value);
  }
}

void TSettingValues::Kilobytes(const char* name, int64_t& value) {
  const QString key = QString::fromLatin1(name);
  keys_.push_back({key, 'k', 0, INT_MAX});
  // The fallback is the current size in whole kilobytes, so a read always gives a multiple of
  // 1024: 1500 bytes with nothing stored becomes 1024, and a stored 3 becomes 3072.
  if (direction_ == TDirection::Read)
    value = static_cast<int64_t>(TSafeSettings(*reading_).ReadIntegerDef(key, static_cast<int>(value / 1024))) * 1024;
  else if (direction_ == TDirection::Write)
    writing_->setValue(key, static_cast<int>(value / 1024));
}

void TSettingValues::Text(const char* name, QString& value) {
  const QString key = QString::fromLatin1(name);
  keys_.push_back({key, 's', 0, 0});
  if (direction_ == TDirection::Read) value = TSafeSettings(*reading_).ReadStringDef(key, value);
  else if (direction_ == TDirection::Write) writing_->setValue(key, value);
}

void TSettingValues::Colour(const char* name, QColor& value) {
  const QString key = QString::fromLatin1(name);
  keys_.push_back({key, 'c', 0, 0xFFFFFF});
  if (direction_ == TDirection::Read) value = TSafeSettings(*reading_).ReadColourDef(key, value);
  else if (direction_ == TDirection::Write) writing_->setValue(key, ColourValue(value));
}

}  // namespace kv
