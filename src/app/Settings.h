// The program's settings as they are kept between runs: organisation "Tamberlyne",
// program key "Kestrelview" with its "Settings" and "Settings/Bars" groups. Booleans
// are kept as 0 and 1, colours as integers in blue-green-red order, and every read
// falls back to its default when the value is missing or cannot be read as its type.
#pragma once

#include <QColor>
#include <QSettings>
#include <QString>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

// Reads that never fail: the default comes back for a missing or malformed value.
class TSafeSettings {
 public:
  explicit TSafeSettings(const QSettings& settings) : settings_(settings) {}
  bool ReadBoolDef(const QString& name, bool fallback) const;
  int ReadIntegerDef(const QString& name, int fallback) const;
  QString ReadStringDef(const QString& name, const QString& fallback) const;
  // A colour kept as blue-green-red; negative values (the system's own colours) and
  // values above 0xFFFFFF give the default.
  QColor ReadColourDef(const QString& name, const QColor& fallback) const;
  bool Contains(const QString& name) const { return settings_.contains(name); }

 private:
  const QSettings& settings_;
};

// The settings kept as plain values, named once: the same list of names and the
// values they belong to is walked to read them (each falling back to its value's
// current one, the default), to write them and to list them.
class TSettingValues {
 public:
  enum class TDirection { Read, Write, List };
  struct TKey {
    QString name;
    char kind;  // 'b' flag, 'i' integer, 'k' kilobytes, 's' text, 'c' colour
    int least, most;
  };
  // Reading from (or writing to) the settings' current group; List only names them.
  static TSettingValues Reader(const QSettings& settings);
  static TSettingValues Writer(QSettings& settings);
  static TSettingValues Lister();

  void Flag(const char* name, bool& value);
  // A number from least to most; anything else keeps the current value.
  void Integer(const char* name, int& value, int least = INT_MIN, int most = INT_MAX);
  // A size in bytes kept as kilobytes.
  void Kilobytes(const char* name, int64_t& value);
  void Text(const char* name, QString& value);
  void Colour(const char* name, QColor& value);

  const std::vector<TKey>& Keys() const { return keys_; }

 private:
  TSettingValues(TDirection direction, const QSettings* reading, QSettings* writing)
      : direction_(direction), reading_(reading), writing_(writing) {}
  TDirection direction_;
  const QSettings* reading_;
  QSettings* writing_;
  std::vector<TKey> keys_;
};

// A colour as the integer the settings keep (0x00BBGGRR) and back.
int ColourValue(const QColor& colour);
QColor ColourFromValue(int value);

// The settings object of the program ("Tamberlyne" / "Kestrelview", the user's).
std::unique_ptr<QSettings> ProgramSettings();

// The column widths of the file list: "|"-separated numbers (0 for a hidden column).
// Reading gives, per column, the width to take or -1 to keep the column's own; a part
// that is not (trimmed) a non-negative integer is skipped.
QString ColumnWidthsText(const std::vector<int>& widths);
std::vector<int> ColumnWidthsFromText(const QString& text, int columns);

// The layout style as kept: "Small", "Medium", "Large"; read ignoring case, anything
// else is small.
QString LayoutStyleText(int style);
int LayoutStyleFromText(const QString& text);

}  // namespace kv
