/*
 * Turns a rule's text into numbered rows and back, and evaluates the rows into a new path. Load
 * and Text map names to numbers through the field names built from the constructor's labels.
 * Evaluate splits the path with SplitPathParts, matches each row's field number against the values
 * empty, base name and game fields, and joins the pieces that are not empty; it never reads the
 * disk.
 */
#include "tools/RenamingRule.h"

namespace kv {

const char* const kRenamerFieldLabels =
    "Source|Game Name|Publisher|Re-Release Game Name|Re-Release Publisher|Genre|Year|Loader|Model|Author(s)|"
    "Joysticks|Language";

namespace {
// Only CR separates rule lines, so an LF in a CR LF text stays at the start of the next line's
// first cell.
constexpr QChar kLineSeparator = QChar(13);
constexpr QChar kTab = QLatin1Char('\t');
}  // namespace

QStringList RenamerFieldNames(const QString& labels) {
  QStringList names{QStringLiteral("<Free Text>"), QStringLiteral("[File Name]")};
  // Field numbers follow this order: "<Free Text>" is 1, "[File Name]" 2 and the n-th label n + 2,
  // so with the default labels "[Game Name]" is 4 and "[Language]" 14.
  for (const QString& label : labels.split(QLatin1Char('|')))
    names.append(QLatin1Char('[') + label + QLatin1Char(']'));
  return names;
}

QString RemoveIllegalCharacters(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      // Each piece is cleaned separately, prefix and suffix included, so no row can put a "/" or
      // "\" into the name and move the file to another folder.
      case 1: case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': break;
      default: result.append(c);
    }
  }
  return result;
}

TPathParts SplitPathParts(const QString& path) {
  TPathParts parts;
  // lastIndexOf gives -1 when a separator is missing, so such a path gets an empty folder and is
  // the whole name.
  const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  parts.folder = path.left(slash + 1);
  const QString name = path.mid(slash + 1);
  // Only the name is searched, so a dot in a folder name never starts the extension: "ATIC.TAP"
  // gives "ATIC" and ".TAP".
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  parts.base = dot < 0 ? name : name.left(dot);
  parts.extension = dot < 0 ? QString() : name.mid(dot);
  return parts;
}

TRenamingRule::TRenamingRule(const QString& labels) : fieldNames_(RenamerFieldNames(labels)) {}

int TRenamingRule::FieldNumber(const QString& name) const {
  for (int i = 0; i < fieldNames_.size(); ++i)
    if (fieldNames_[i].compare(name, Qt::CaseInsensitive) == 0) return i + 1;
  return 0;
}

QString TRenamingRule::FieldName(int field) const {
  return field >= 1 && field <= fieldNames_.size() ? fieldNames_[field - 1] : QString();
}

void TRenamingRule::Load(const QString& text) {
  Rows.clear();
  const QStringList lines = text.split(kLineSeparator);
  if (lines.isEmpty() || lines.first() != QLatin1String(kHeader)) return;
  for (int i = 1; i < lines.size(); ++i) {
    const QStringList cells = lines[i].split(kTab);
    TRuleRow row;
    // An unknown name gives field 0 and an empty row that keeps its place; Text later drops it.
    row.field = FieldNumber(cells.value(0));
    if (row.field > 0) {
      row.prefix = cells.value(1);
      row.value = cells.value(2);
      row.suffix = cells.value(3);
    }
    Rows.push_back(row);
  }
}

QString TRenamingRule::Text() const {
  QStringList lines{QString::fromLatin1(kHeader)};
  for (const TRuleRow& row : Rows) {
    if (row.field < 1 || row.field > fieldNames_.size()) continue;
    lines.append(FieldName(row.field) + kTab + row.prefix + kTab + row.value + kTab + row.suffix);
  }
  return lines.join(kLineSeparator);
}

bool TRenamingRule::IsFixedText() const {
  bool text = false;
  for (const TRuleRow& row : Rows) {
    // Any row using the file name or a game field makes names differ per file; rows with field 0
    // are ignored.
    if (row.field > kFreeText) return false;
    if (row.field == kFreeText && !row.value.isEmpty()) text = true;
  }
  return text;
}

bool TRenamingRule::UsesGameInfo() const {
  for (const TRuleRow& row : Rows)
    if (row.field > kFileName) return true;
  return false;
}

QString TRenamingRule::Evaluate(const QString& archive, const QString& path, const QString& gameInfo,
                                int duplicate) const {
  const TPathParts parts = SplitPathParts(path);
  // Field n is the n-th of: empty, the base name, the twelve game fields.
  const QStringList values = (QString() + kTab + parts.base + kTab + gameInfo).split(kTab);
  QString pieces;
  for (const TRuleRow& row : Rows) {
    if (row.field < 1) continue;
    QString piece;
    if (row.field == kFreeText) {
      if (row.value.isEmpty()) continue;
      piece = row.prefix + row.value + row.suffix;
    } else {
      // value() gives an empty string past the end, so a short or empty gameInfo just skips those
      // rows.
      const QString value = values.value(row.field - 1);
      if (value.isEmpty()) continue;
      // A game name the file's own archive information supplied is no game's name.
      if (row.field == kGameName && value.compare(QStringLiteral("Some tape") + kArchiveInfoMark, Qt::CaseInsensitive) == 0)
        continue;
      piece = row.prefix + value + row.suffix;
    }
    pieces += RemoveIllegalCharacters(piece);
  }
  if (pieces.isEmpty()) return {};
  QString name = pieces;
  // With "c:\games\ATIC.TAP", one "[Game Name]" row and the name "Atic Atac", duplicate 2 gives
  // "c:\games\Atic Atac (2).TAP".
  if (duplicate > 0) name += QStringLiteral(" (%1)").arg(duplicate);
  name += parts.extension;
  // "." and ".." name folders, not files.
  if (name == QLatin1String(".") || name == QLatin1String("..")) return {};
  const QString result = parts.folder + name;
  return archive.isEmpty() ? result : archive + QLatin1Char('/') + result;
}

}  // namespace kv
