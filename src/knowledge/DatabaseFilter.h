// Filters, sort orders and searches of the known-files table.
//
// A filter is a list of conditions, at most one per field, each a bracketed field name
// and one of six expressions: "<0", ">0", "=NULL", "<>NULL", "=" with a quoted text, or
// " LIKE " with a quoted pattern ("*" the wildcard). The window keeps them as a
// definition text (entries "[Field]" + "\x01" + expression, separated by tabs) and shows
// them as a filter text ("[NewEntry]<0 AND [Source]='WoS'"). Texts are quoted with
// single quotes, quotes inside doubled.
//
// Nothing of a filter text is ever pasted into SQL: the text is parsed into conditions
// (field names checked against the table's columns) and each condition becomes a fixed
// piece of SQL with its value bound.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace kv {

// Between a field ("[GameName]") and its expression or value, in the filter definition
// and in the value lists of the search and locate dialog.
inline const QChar kFieldValueSeparator = QChar(1);

struct TFilterCondition {
  enum TKind { Negative, Positive, IsNull, NotNull, Equals, Like };
  QString field;  // the column's own spelling
  TKind kind = Equals;
  QString value;  // Equals: the text; Like: the pattern with "*" wildcards
  bool operator==(const TFilterCondition&) const = default;
};

// "'" + text with its quotes doubled + "'".
QString QuoteFilterValue(const QString& text);
// The text of a quoted value; nullopt when it is not one ("'it''s'" -> "it's").
std::optional<QString> UnquoteFilterValue(const QString& quoted);

// The columns a filter, a sort or a locate may name: the table's columns and the
// computed FoundFile (the found and missing flags: 1 found, 2 missing) and Duplicates
// (how many other records have the same size and CRC32: the same file known under
// several records, from two DATs say). The column's own spelling of a name given in
// any case; empty when it is none of them.
QString FilterColumnName(const QString& name);

// One expression ("<0", " LIKE 'A*'"...) for a field; false with error when it is not
// one of the six forms or the field is unknown.
bool ParseFilterExpression(const QString& field, const QString& expression, TFilterCondition& condition,
                           QString& error);
// A whole filter text; an empty text is no condition. False with error (and no
// conditions) when any part is not understood.
bool ParseFilterText(const QString& text, std::vector<TFilterCondition>& conditions, QString& error);
// The filter text of conditions.
QString FilterText(const std::vector<TFilterCondition>& conditions);

// The SQL of conditions, joined by AND ("" for none), with the values to bind in order.
struct TSqlCondition {
  QString sql;
  QVariantList values;
};
TSqlCondition FilterSql(const std::vector<TFilterCondition>& conditions);
// "[Field]" for a column, the computed expression for FoundFile and Duplicates (in a
// statement on Plainscan under its own name).
QString ColumnSql(const QString& column);
// True when the conditions name Duplicates: the records are then ordered by size and
// CRC32 first, so that each group of records of one file comes together.
bool GroupsDuplicates(const std::vector<TFilterCondition>& conditions);

// The window's filter definition.
class TFilterDefinition {
 public:
  const QString& Text() const { return text_; }
  void SetText(const QString& text) { text_ = text; }
  bool IsEmpty() const { return text_.isEmpty(); }
  void Clear() { text_.clear(); }
  // The expression of a field ("[NewEntry]", any case), empty when it has none.
  QString Expression(const QString& field) const;
  // Replaces the field's entry or appends one.
  void SetCondition(const QString& field, const QString& expression);
  void RemoveCondition(const QString& field);
  // The entries as (field, expression) pairs, in order.
  std::vector<std::pair<QString, QString>> Entries() const;
  // The entries without their separators, joined by " AND ".
  QString FilterText() const;

 private:
  int IndexOf(const QString& field) const;
  QString text_;
};

// --- searching by values (the search and locate dialog)

// The value a condition shows in the search dialog: "=NULL" empty, "<>NULL" "*", a
// LIKE pattern or an "=" text unquoted; nullopt for the other expressions and for a text
// that cannot be unquoted.
std::optional<QString> SearchValueOfExpression(const QString& expression);
// The expression a search value sets: "*" "<>NULL", a text with "*" a LIKE pattern,
// any other an "=" text. Empty values set nothing (an empty result).
QString ExpressionOfSearchValue(const QString& value);

// --- sort orders

// The query texts of the tabs.
QString PlainscanQueryText();
QString ReferenceQueryText(const QString& table);
// The query text sorted by column: 0 no order, 1 ascending, 2 descending. Empty when the
// text is not "SELECT ... FROM table...".
QString SortedQueryText(const QString& queryText, const QString& column, int order);
// 1 when the text orders by a column ascending, 2 descending, 0 otherwise.
int SortOrderOfQuery(const QString& queryText);
// The column a query text orders by (empty when none).
QString SortColumnOfQuery(const QString& queryText);

}  // namespace kv
