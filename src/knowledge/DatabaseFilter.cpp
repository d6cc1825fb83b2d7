/*
 * Turns filter text into conditions and back, and conditions into SQL with bound values.
 * TFilterScanner walks a text one step at a time: ReadExpression reads one of the six expressions
 * after a field name, ParseFilterText reads a whole "[Field]expr AND ..." text, and
 * ParseFilterExpression reads a single expression. Field names are mapped through FilterColumnName
 * to a known spelling, so FilterSql only ever joins fixed SQL pieces with placeholders.
 * TFilterDefinition stores tab-separated "[Field]" + QChar(1) + expression entries and reparses
 * them on every call. The rest converts between search values and expressions, and rewrites query
 * texts to add or read a sort order.
 */
#include "knowledge/DatabaseFilter.h"

#include <algorithm>

#include "knowledge/KnowledgeDatabase.h"

namespace kv {
namespace {

// Separates the definition's entries; kFieldValueSeparator separates field from expression inside
// each entry.
const QChar kEntrySeparator = QLatin1Char('\t');
// The two computed columns, in the spelling FilterColumnName returns and ColumnSql recognises.
const QString kFoundFile = QStringLiteral("FoundFile");
const QString kDuplicates = QStringLiteral("Duplicates");

// Reads the filter text from a position on; each step consumes what it accepts.
class TFilterScanner {
 public:
  // Keeps only a reference to text, so the scanned string must outlive the scanner.
  explicit TFilterScanner(const QString& text) : text_(text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == QLatin1Char(' ')) ++at_;
  }
  // Consumes word when the text goes on with it (letters without regard to case).
  bool Take(QLatin1StringView word) {
    // mid clips at the end of the text, so a word longer than what remains never matches; letters
    // match in any case, so "null" and "like" are accepted.
    if (text_.mid(at_, word.size()).compare(word, Qt::CaseInsensitive) != 0) return false;
    at_ += word.size();
    return true;
  }
  // "[" name "]": the name.
  std::optional<QString> Bracketed() {
    if (!Take(QLatin1StringView("["))) return std::nullopt;
    // The name runs to the first "]", so a name cannot contain one; with no "]" at all this fails
    // after "[" has already been consumed.
    const qsizetype close = text_.indexOf(QLatin1Char(']'), at_);
    if (close < 0) return std::nullopt;
    const QString name = text_.mid(at_, close - at_);
    at_ = close + 1;
    return name;
  }
  // A quoted text: "'" ... "'" with "''" for a quote inside.
  std::optional<QString> Quoted() {
    if (!Take(QLatin1StringView("'"))) return std::nullopt;
    QString value;
    while (at_ < text_.size()) {
      const QChar c = text_[at_++];
      // Any character other than a quote, blanks included, is kept as it is.
      if (c != QLatin1Char('\'')) {
        value += c;
        continue;
      }
      // A doubled quote stands for one quote: "'it''s'" gives "it's" and leaves the position after
      // the closing quote.
      if (at_ < text_.size() && text_[at_] == QLatin1Char('\'')) {
        value += c;
        ++at_;
        continue;
      }
      return value;
    }
    return std::nullopt;  // no closing quote
  }
  qsizetype Position() const { return at_; }

 private:
  const QString& text_;
  qsizetype at_ = 0;
};

// Reads one expression after the field name; false when it is none of the six forms.
bool ReadExpression(TFilterScanner& scan, TFilterCondition& condition) {
  scan.SkipBlanks();
  // "<>" must be tried before "<", which would otherwise consume the "<" and then fail on ">"
  // where it expects "0".
  if (scan.Take(QLatin1StringView("<>"))) {
    scan.SkipBlanks();
    condition.kind = TFilterCondition::NotNull;
    return scan.Take(QLatin1StringView("NULL"));
  }
  if (scan.Take(QLatin1StringView("<"))) {
    scan.SkipBlanks();
    condition.kind = TFilterCondition::Negative;
    return scan.Take(QLatin1StringView("0"));
  }
  if (scan.Take(QLatin1StringView(">"))) {
    scan.SkipBlanks();
    condition.kind = TFilterCondition::Positive;
    return scan.Take(QLatin1StringView("0"));
  }
  // After "=", the word NULL is tried before a quoted text, so "=NULL" is IsNull while "='NULL'"
  // is Equals with the text NULL.
  if (scan.Take(QLatin1StringView("="))) {
    scan.SkipBlanks();
    if (scan.Take(QLatin1StringView("NULL"))) {
      condition.kind = TFilterCondition::IsNull;
      return true;
    }
    const std::optional<QString> value = scan.Quoted();
    if (!value) return false;
    condition.kind = TFilterCondition::Equals;
    condition.value = *value;
    return true;
  }
  // No blank is required before LIKE because SkipBlanks ran first; FilterText writes " LIKE " with
  // one.
  if (scan.Take(QLatin1StringView("LIKE"))) {
    scan.SkipBlanks();
    const std::optional<QString> value = scan.Quoted();
    if (!value) return false;
    condition.kind = TFilterCondition::Like;
    condition.value = *value;
    return true;
  }
  return false;
}

// A LIKE pattern with "*" as its wildcard in SQL's form, escaping with "\".
QString LikePattern(const QString& pattern) {
  // "A*_1%" becomes "A%\_1\%": only "*" is a wildcard, and SQL's own "%", "_" and "\" are escaped
  // to match themselves under ESCAPE '\'.
  QString sql;
  sql.reserve(pattern.size() + 4);
  for (const QChar c : pattern) {
    if (c == QLatin1Char('*')) {
      sql += QLatin1Char('%');
      continue;
    }
    if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\')) sql += QLatin1Char('\\');
    sql += c;
  }
  return sql;
}

}  // namespace

QString QuoteFilterValue(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The whole text must be one quoted value: "'a'b" fails because "b" follows the closing quote.
std::optional<QString> UnquoteFilterValue(const QString& quoted) {
  TFilterScanner scan(quoted);
  std::optional<QString> value = scan.Quoted();
  if (!value || !scan.AtEnd()) return std::nullopt;
  return value;
}

QString FilterColumnName(const QString& name) {
  // The computed columns come first, then the table's columns; each comparison ignores case, and
  // the column's own spelling is returned.
  if (name.compare(kFoundFile, Qt::CaseInsensitive) == 0) return kFoundFile;
  if (name.compare(kDuplicates, Qt::CaseInsensitive) == 0) return kDuplicates;
  for (const QString& column : PlainscanColumns())
    if (name.compare(column, Qt::CaseInsensitive) == 0) return column;
  return {};
}

QString ColumnSql(const QString& column) {
  // Flags % 4 keeps the two low bits, the found (1) and missing (2) marks.
  if (column == kFoundFile) return QStringLiteral("([Flags] % 4)");
  // The other records of the same size and CRC (compared as identification compares
  // them, so that the lookup index answers); a record without a CRC has none.
  if (column == kDuplicates)
    return QStringLiteral("(SELECT COUNT(*) FROM Plainscan AS [Same] WHERE [Same].[FileSize] = Plainscan.[FileSize] "
                          "AND [Same].[CRC] = Plainscan.[CRC] COLLATE NOCASE AND [Same].[CRC] <> '' "
                          "AND [Same].[ID] <> Plainscan.[ID])");
  // Only names that FilterColumnName returned reach this point, so the brackets surround a known
  // column.
  return QLatin1Char('[') + column + QLatin1Char(']');
}

bool ParseFilterExpression(const QString& field, const QString& expression, TFilterCondition& condition,
                           QString& error) {
  QString name = field;
  // The field may be given with or without brackets; "[GameName]" and "GameName" both become
  // GameName.
  if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) name = name.mid(1, name.size() - 2);
  condition = {};
  condition.field = FilterColumnName(name);
  if (condition.field.isEmpty()) {
    error = QStringLiteral("unknown field %1").arg(field);
    return false;
  }
  TFilterScanner scan(expression);
  // The comma operator skips trailing blanks before the end test, so "<0  " is accepted but "<0 x"
  // is not.
  if (!ReadExpression(scan, condition) || (scan.SkipBlanks(), !scan.AtEnd())) {
    error = QStringLiteral("the condition %1 of %2 is not understood").arg(expression, field);
    return false;
  }
  return true;
}

bool ParseFilterText(const QString& text, std::vector<TFilterCondition>& conditions, QString& error) {
  conditions.clear();
  TFilterScanner scan(text);
  scan.SkipBlanks();
  // A text of blanks only gives no conditions and succeeds.
  if (scan.AtEnd()) return true;
  for (;;) {
    const qsizetype start = scan.Position();
    TFilterCondition condition;
    const std::optional<QString> name = scan.Bracketed();
    if (!name) {
      // Positions in errors count from 1.
      error = QStringLiteral("a field name in brackets is missing at %1").arg(start + 1);
      // Every failure empties conditions, so a caller never sees a partly parsed filter.
      conditions.clear();
      return false;
    }
    condition.field = FilterColumnName(*name);
    if (condition.field.isEmpty()) {
      error = QStringLiteral("unknown field [%1]").arg(*name);
      conditions.clear();
      return false;
    }
    if (!ReadExpression(scan, condition)) {
      error = QStringLiteral("the condition of [%1] is not understood").arg(*name);
      conditions.clear();
      return false;
    }
    conditions.push_back(std::move(condition));
    scan.SkipBlanks();
    if (scan.AtEnd()) return true;
    // The space after AND is part of the word, so "AND[" is refused.
    if (!scan.Take(QLatin1StringView("AND "))) {
      error = QStringLiteral("AND is missing at %1").arg(scan.Position() + 1);
      conditions.clear();
      return false;
    }
    scan.SkipBlanks();
  }
}

// ParseFilterText reads this output back into equal conditions, since values go through
// QuoteFilterValue.
QString FilterText(const std::vector<TFilterCondition>& conditions) {
  QStringList parts;
  for (const TFilterCondition& c : conditions) {
    QString part = QLatin1Char('[') + c.field + QLatin1Char(']');
    switch (c.kind) {
      case TFilterCondition::Negative: part += QStringLiteral("<0"); break;
      case TFilterCondition::Positive: part += QStringLiteral(">0"); break;
      case TFilterCondition::IsNull: part += QStringLiteral("=NULL"); break;
      case TFilterCondition::NotNull: part += QStringLiteral("<>NULL"); break;
      case TFilterCondition::Equals: part += QLatin1Char('=') + QuoteFilterValue(c.value); break;
      case TFilterCondition::Like: part += QStringLiteral(" LIKE ") + QuoteFilterValue(c.value); break;
    }
    parts << part;
  }
  return parts.join(QStringLiteral(" AND "));
}

TSqlCondition FilterSql(const std::vector<TFilterCondition>& conditions) {
  TSqlCondition result;
  QStringList parts;
  for (const TFilterCondition& c : conditions) {
    const QString column = ColumnSql(c.field);
    switch (c.kind) {
      case TFilterCondition::Negative: parts << column + QStringLiteral(" < 0"); break;
      case TFilterCondition::Positive: parts << column + QStringLiteral(" > 0"); break;
      // Empty values are stored as NULL; an empty text counts as one too.
      case TFilterCondition::IsNull:
        // arg replaces both %1 markers; "% 4" in the FoundFile expression is not a marker because
        // no digit follows the "%".
        parts << QStringLiteral("(%1 IS NULL OR %1 = '')").arg(column);
        break;
      case TFilterCondition::NotNull:
        parts << QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(column);
        break;
      case TFilterCondition::Equals:
        parts << column + QStringLiteral(" = ?");
        // Values are appended in the same order as their "?" placeholders, and only Equals and
        // Like add one.
        result.values << c.value;
        break;
      case TFilterCondition::Like:
        parts << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        result.values << LikePattern(c.value);
        break;
    }
  }
  result.sql = parts.join(QStringLiteral(" AND "));
  return result;
}

bool GroupsDuplicates(const std::vector<TFilterCondition>& conditions) {
  // Any kind of condition on Duplicates counts, not only a ">0".
  return std::any_of(conditions.begin(), conditions.end(),
                     [](const TFilterCondition& c) { return c.field == kDuplicates; });
}

// --- the definition

int TFilterDefinition::IndexOf(const QString& field) const {
  // Field names are compared whole, brackets included, without regard to case.
  const std::vector<std::pair<QString, QString>> entries = Entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].first.compare(field, Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

std::vector<std::pair<QString, QString>> TFilterDefinition::Entries() const {
  std::vector<std::pair<QString, QString>> entries;
  // Splitting an empty text would give one empty entry, so it returns none instead.
  if (text_.isEmpty()) return entries;
  for (const QString& entry : text_.split(kEntrySeparator)) {
    const qsizetype separator = entry.indexOf(kFieldValueSeparator);
    // An entry without the separator becomes a field with an empty expression.
    if (separator < 0) entries.emplace_back(entry, QString());
    else entries.emplace_back(entry.left(separator), entry.mid(separator + 1));
  }
  return entries;
}

QString TFilterDefinition::Expression(const QString& field) const {
  const int index = IndexOf(field);
  return index < 0 ? QString() : Entries()[static_cast<size_t>(index)].second;
}

void TFilterDefinition::SetCondition(const QString& field, const QString& expression) {
  std::vector<std::pair<QString, QString>> entries = Entries();
  const int index = IndexOf(field);
  // A new field goes to the end, and an existing one keeps its place, so the filter text keeps its
  // order.
  if (index < 0) entries.emplace_back(field, expression);
  else entries[static_cast<size_t>(index)].second = expression;
  QStringList parts;
  for (const auto& [name, value] : entries) parts << name + kFieldValueSeparator + value;
  text_ = parts.join(kEntrySeparator);
}

void TFilterDefinition::RemoveCondition(const QString& field) {
  const int index = IndexOf(field);
  // Removing a field that has no entry changes nothing.
  if (index < 0) return;
  std::vector<std::pair<QString, QString>> entries = Entries();
  entries.erase(entries.begin() + index);
  QStringList parts;
  for (const auto& [name, value] : entries) parts << name + kFieldValueSeparator + value;
  text_ = parts.join(kEntrySeparator);
}

QString TFilterDefinition::FilterText() const {
  QStringList parts;
  // "[Source]" and "='WoS'" give "[Source]='WoS'", because each expression carries its own
  // operator.
  for (const auto& [name, value] : Entries()) parts << name + value;
  return parts.join(QStringLiteral(" AND "));
}

// --- searching

std::optional<QString> SearchValueOfExpression(const QString& expression) {
  if (expression == QLatin1String("=NULL")) return QString();
  if (expression == QLatin1String("<>NULL")) return QStringLiteral("*");
  // " LIKE " is six characters long; " LIKE 'A*'" gives "A*".
  if (expression.startsWith(QLatin1String(" LIKE "))) return UnquoteFilterValue(expression.mid(6));
  // "=" must be followed by a quote; "=NULL" was handled above and "<0" falls through to nullopt.
  if (expression.startsWith(QLatin1Char('=')) && expression.size() > 1 && expression[1] == QLatin1Char('\''))
    return UnquoteFilterValue(expression.mid(1));
  return std::nullopt;
}

QString ExpressionOfSearchValue(const QString& value) {
  if (value.isEmpty()) return {};
  if (value == QLatin1String("*")) return QStringLiteral("<>NULL");
  // "A*" gives " LIKE 'A*'", and "WoS" gives "='WoS'".
  if (value.contains(QLatin1Char('*'))) return QStringLiteral(" LIKE ") + QuoteFilterValue(value);
  return QLatin1Char('=') + QuoteFilterValue(value);
}

// --- sorting

QString PlainscanQueryText() { return QStringLiteral("SELECT *, ([Flags] % 4) AS [FoundFile] FROM Plainscan"); }

QString ReferenceQueryText(const QString& table) { return QStringLiteral("SELECT * FROM ") + table; }

QString SortedQueryText(const QString& queryText, const QString& column, int order) {
  // Only the SELECT test ignores case; " FROM " must be written in capitals.
  if (!queryText.toUpper().startsWith(QLatin1String("SELECT"))) return {};
  const qsizetype from = queryText.indexOf(QLatin1String(" FROM "));
  if (from < 0) return {};
  // Only the first word after FROM, the table, is kept, so any earlier ORDER BY is dropped:
  // "SELECT * FROM T ORDER BY [Year] DESC" with GameName and 1 gives "SELECT * FROM T ORDER BY
  // [GameName] ASC".
  QString text = queryText.left(from + 6);
  const QString rest = queryText.mid(from + 6).trimmed();
  text += rest.section(QLatin1Char(' '), 0, 0);
  if (order == 1) text += QStringLiteral(" ORDER BY [") + column + QStringLiteral("] ASC");
  else if (order == 2) text += QStringLiteral(" ORDER BY [") + column + QStringLiteral("] DESC");
  return text;
}

int SortOrderOfQuery(const QString& queryText) {
  if (!queryText.startsWith(QLatin1String("SELECT"))) return 0;
  // The first " ORDER BY [" is used, and its column name runs to the next "]".
  const qsizetype by = queryText.indexOf(QLatin1String(" ORDER BY ["));
  if (by < 0) return 0;
  const qsizetype close = queryText.indexOf(QLatin1Char(']'), by);
  if (close < 0) return 0;
  const QString after = queryText.mid(close + 1).trimmed();
  if (after.startsWith(QLatin1String("ASC"))) return 1;
  if (after.startsWith(QLatin1String("DESC"))) return 2;
  return 0;
}

QString SortColumnOfQuery(const QString& queryText) {
  if (SortOrderOfQuery(queryText) == 0) return {};
  const qsizetype by = queryText.indexOf(QLatin1String(" ORDER BY ["));
  // 11 is the length of " ORDER BY [", so start points at the first letter of the column name.
  const qsizetype start = by + 11;
  return queryText.mid(start, queryText.indexOf(QLatin1Char(']'), start) - start);
}

}  // namespace kv
