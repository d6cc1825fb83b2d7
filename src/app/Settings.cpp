#include "app/Settings.h"

#include <QStringList>

namespace kv {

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
  const qlonglong value = settings_.value(name).toString().trimmed().toLongLong(&number);
  if (!number || value < 0 || value > 0xFFFFFF) return fallback;
  return ColourFromValue(static_cast<int>(value));
}

int ColourValue(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return rgb.red() | rgb.green() << 8 | rgb.blue() << 16;
}

QColor ColourFromValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

std::unique_ptr<QSettings> ProgramSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::UserScope, QStringLiteral("Tamberlyne"),
                                              QStringLiteral("Kestrelview"));
  settings->setFallbacksEnabled(false);
  return settings;
}

QString ColumnWidthsText(const std::vector<int>& widths) {
  QStringList parts;
  for (int width : widths) parts.append(QString::number(std::max(0, width)));
  return parts.join(QLatin1Char('|'));
}

std::vector<int> ColumnWidthsFromText(const QString& text, int columns) {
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

}  // namespace kv
