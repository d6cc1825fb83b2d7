// Renaming rules: a new file name built from pieces (the old name, fields of the game
// a file was identified as, free text), each with a prefix and a suffix.
//
// A rule is kept as text: lines separated by CR, the first exactly
// "Field\tPrefix\tValue\tSuffix", then one line per row (the field's name, prefix,
// value and suffix separated by tabs). Evaluating a rule is a pure function of the rule,
// the source path, the game information and a duplicate number.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// The game fields a rule can use, "|"-separated, in the order of the game information.
extern const char* const kRenamerFieldLabels;

// The field names of a rule: "<Free Text>" (1), "[File Name]" (2) and one "[label]" per
// label (3...). Index 0 of the list is field 1.
QStringList RenamerFieldNames(const QString& labels = QString::fromLatin1(kRenamerFieldLabels));

// Removes the characters no file name may hold (codes 1, 34 ", 42 *, 47 /, 58 :, 60 <,
// 62 >, 63 ?, 92 \ and 124 |); every other character stays.
QString RemoveIllegalCharacters(const QString& text);

struct TRuleRow {
  int field = 0;  // a field number (1...), 0 when the row has none
  QString prefix, value, suffix;
  bool operator==(const TRuleRow&) const = default;
};

// The mark after a game name taken from the file's own archive information.
constexpr QChar kArchiveInfoMark = QChar(1);

class TRenamingRule {
 public:
  static constexpr const char* kHeader = "Field\tPrefix\tValue\tSuffix";
  static constexpr int kFreeText = 1;
  static constexpr int kFileName = 2;
  static constexpr int kGameName = 4;

  explicit TRenamingRule(const QString& labels = QString::fromLatin1(kRenamerFieldLabels));

  const QStringList& FieldNames() const { return fieldNames_; }
  // The number of a field name (ignoring case), 0 when it is none.
  int FieldNumber(const QString& name) const;
  QString FieldName(int field) const;

  std::vector<TRuleRow> Rows;

  // Loads a rule text; a text whose first line is not the header gives an empty rule,
  // and a row whose field name is unknown an empty row.
  void Load(const QString& text);
  // The rule text; rows without a valid field are left out.
  QString Text() const;

  // At least one free-text row with a value, and no row using a field above 1: every
  // file gets the same name.
  bool IsFixedText() const;
  // A row uses a game field (above 2).
  bool UsesGameInfo() const;

  // The new path of a file. archive is empty for a plain file (path is then its full
  // path) or the archive holding the entry path. The folder part (up to the last "/" or
  // "\") and the extension (from the last dot) of the path stay; the pieces of the rows
  // replace the name between them, followed by " (duplicate)" when duplicate is above 0.
  // gameInfo holds the twelve game fields separated by tabs (may be empty). Empty when
  // no piece is left; otherwise archive + "/" + the new entry path for an entry.
  QString Evaluate(const QString& archive, const QString& path, const QString& gameInfo, int duplicate) const;
  // The same for a source path that has no archive part.
  QString Evaluate(const QString& path, const QString& gameInfo, int duplicate) const {
    return Evaluate(QString(), path, gameInfo, duplicate);
  }

 private:
  QStringList fieldNames_;
};

// The parts of a path as the rules and the renamer split it: the folder (up to and
// including the last "/" or "\"), the base name and the extension (from the last dot
// of the name, dot included; empty when there is none).
struct TPathParts {
  QString folder, base, extension;
};
TPathParts SplitPathParts(const QString& path);

}  // namespace kv
