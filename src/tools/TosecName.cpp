#include "tools/TosecName.h"

#include <QRegularExpression>

namespace kv {
namespace {

// A TOSEC date: a year of four characters (digits, or "x" for one not known), then
// optionally month and day.
bool IsDate(const QString& text) {
  static const QRegularExpression date(QStringLiteral("^[12][0-9xX?]{3}(-[0-9xX?]{2}(-[0-9xX?]{2})?)?$"));
  return date.match(text).hasMatch();
}

bool IsLanguage(const QString& text) {
  static const QRegularExpression language(QStringLiteral("^[a-z]{2}(-[a-z]{2})*$"));
  return language.match(text).hasMatch();
}

}  // namespace

TTosecName ParseTosecName(const QString& baseName) {
  TTosecName name;
  const QString text = baseName.trimmed();
  // The title ends at the first " (" .
  const int open = text.indexOf(QStringLiteral(" ("));
  if (open <= 0) return name;
  name.title = text.left(open).trimmed();
  // The groups after it, each "(...)" or "[...]"; spaces between groups are allowed.
  struct TGroup {
    QChar kind;
    QString text;
  };
  std::vector<TGroup> groups;
  for (int i = open; i < text.size();) {
    const QChar c = text[i];
    if (c == QLatin1Char(' ')) {
      ++i;
      continue;
    }
    const QChar close = c == QLatin1Char('(') ? QLatin1Char(')') : c == QLatin1Char('[') ? QLatin1Char(']') : QChar();
    if (close.isNull()) return {};  // text outside a group: not a TOSEC name
    const int end = text.indexOf(close, i + 1);
    if (end < 0) return {};
    groups.push_back({c, text.mid(i + 1, end - i - 1)});
    i = end + 1;
  }
  size_t g = 0;
  if (g < groups.size() && groups[g].kind == QLatin1Char('(') && groups[g].text.startsWith(QLatin1String("demo")))
    ++g;
  if (g + 1 >= groups.size() || groups[g].kind != QLatin1Char('(') || groups[g + 1].kind != QLatin1Char('(') ||
      !IsDate(groups[g].text))
    return {};
  const QString year = groups[g].text.left(4);
  name.year = year.contains(QRegularExpression(QStringLiteral("[^0-9]"))) ? QString() : year;
  name.publisher = groups[g + 1].text == QLatin1String("-") ? QString() : groups[g + 1].text.trimmed();
  for (size_t k = g + 2; k < groups.size(); ++k) {
    if (groups[k].kind == QLatin1Char('(')) {
      if (name.language.isEmpty() && IsLanguage(groups[k].text)) name.language = groups[k].text;
      else name.groups.append(groups[k].text);
      continue;
    }
    const QString flag = groups[k].text.trimmed();
    name.flags.append(flag);
    int letters = 0;
    while (letters < flag.size() && flag[letters].isLetter()) ++letters;
    name.flagCodes.append(flag.left(letters).toLower());
  }
  name.valid = !name.title.isEmpty();
  return name;
}

}  // namespace kv
