// The desktop files against the program and the desktop's own MIME types: every
// Spectrum extension of the file type table has a pattern, no type of the desktop is
// defined a second time, patterns the desktop already uses give way to its types,
// and the menu and thumbnailer entries name the types that exist.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <string>

#include "model/FileTypes.h"

using namespace kv;

namespace {

// The directory that holds kestrelview.xml, kestrelview.desktop and kestrelview.thumbnailer; the
// readers below put it in front of each file name.
const QString kDataDir = QStringLiteral(KV_DESKTOP_DATA_DIR);

// A glob with no weight attribute counts as this weight. An unweighted pattern of ours therefore
// ties with an unweighted one of the desktop, and a tie fails the strict comparison in
// PatternsOfTheDesktopsTypesGiveWay.
constexpr int kDefaultWeight = 50;

// Holds what one MIME XML file yields for the checks: the names to test for duplicates, and the
// winning glob for each pattern. Patterns are lower-cased, so *.TAP and *.tap count as one
// pattern.
struct TMimeInfo {
  QSet<QString> Types;                // the types with their aliases
  QMap<QString, int> PatternWeights;  // lower-case pattern: highest weight of any type
  QMap<QString, QString> PatternTypes;  // lower-case pattern: type of that highest weight
};

// Streams the XML one element at a time. It keeps the type of the latest mime-type element in
// type, and each glob that follows is credited to that type. A glob replaces an earlier one only
// with a strictly greater weight, so on a tie the type read first keeps the pattern. For example,
// *.x at 50 for a/one and then at 50 for b/two stays a/one, while b/two at 60 takes it over. If
// the file cannot be opened or parsed, EXPECT reports it and whatever was read so far is returned.
TMimeInfo ReadMimeInfo(const QString& path) {
  TMimeInfo info;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  QXmlStreamReader xml(&file);
  QString type;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    // Reads the attribute from the element the reader is on now; an absent attribute gives an
    // empty string.
    const auto attribute = [&](const char* name) { return xml.attributes().value(QLatin1String(name)).toString(); };
    if (xml.name() == QLatin1String("mime-type")) {
      type = attribute("type");
      info.Types.insert(type);
    } else if (xml.name() == QLatin1String("alias")) {
      // Aliases go into Types as well, so a type of ours that equals one of the desktop's aliases
      // also counts as defined a second time.
      info.Types.insert(attribute("type"));
    } else if (xml.name() == QLatin1String("glob")) {
      const QString pattern = attribute("pattern").toLower();
      const QString weightText = attribute("weight");
      // An absent weight takes the default, and text that toInt cannot parse becomes 0.
      const int weight = weightText.isEmpty() ? kDefaultWeight : weightText.toInt();
      if (!info.PatternWeights.contains(pattern) || weight > info.PatternWeights[pattern]) {
        info.PatternWeights[pattern] = weight;
        info.PatternTypes[pattern] = type;
      }
    }
  }
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return info;
}

// Each reader parses its file only once per test program, through a function-local static, and
// every test gets the same object.
const TMimeInfo& Ours() {
  static const TMimeInfo info = ReadMimeInfo(kDataDir + QStringLiteral("/kestrelview.xml"));
  return info;
}
const TMimeInfo& Desktops() {
  static const TMimeInfo info = ReadMimeInfo(QStringLiteral(KV_FREEDESKTOP_MIME_XML));
  return info;
}

// The groups of a desktop entry file: group name -> key -> value.
QMap<QString, QMap<QString, QString>> ReadEntryFile(const QString& name) {
  QMap<QString, QMap<QString, QString>> groups;
  QFile file(kDataDir + QLatin1Char('/') + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << name.toStdString();
  QString group;
  // Lines are taken verbatim after the file is split on newlines, so any blanks around '=' stay
  // part of the key or the value.
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      group = line.mid(1, line.size() - 2);
      // Indexing the map creates an empty group on its own, so a group with no keys still counts
      // in ThumbnailerEntry's size check.
      groups[group];
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // The '=' must not come first, so that every kept line has a non-empty key. If a key appears
    // twice in a group, the later value overwrites the earlier one.
    EXPECT_GT(eq, 0) << name.toStdString() << ": " << line.toStdString();
    EXPECT_FALSE(group.isEmpty()) << name.toStdString() << ": a key before the first group";
    groups[group][line.left(eq)] = line.mid(eq + 1);
  }
  return groups;
}

// Desktop entry lists end every item with ';', so "a/b;c/d;" splits into two items; the empty
// piece after the last ';' is skipped. A type listed twice is held once in the set, so the size
// comparison catches it.
QSet<QString> TypeList(const QString& value) {
  EXPECT_TRUE(value.endsWith(QLatin1Char(';'))) << value.toStdString();
  const QStringList items = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  const QSet<QString> types(items.begin(), items.end());
  EXPECT_EQ(types.size(), items.size()) << "a type listed twice";
  return types;
}

// Sorts the set so that failure messages list the types in a stable order.
std::string Join(const QSet<QString>& types) {
  QStringList list(types.begin(), types.end());
  list.sort();
  return list.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

TEST(DesktopFiles, EverySpectrumExtensionHasAPattern) {
  // Text files and the common picture formats are read as Spectrum files too, but on
  // the desktop they are what they are: their types are the desktop's.
  const QSet<QString> desktops = {QStringLiteral("txt"), QStringLiteral("asc"), QStringLiteral("bmp"),
                                  QStringLiteral("gif"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                  QStringLiteral("png")};
  int checked = 0;
  // Walks every row of the file type table from id 1 and keeps the rows flagged as Spectrum files.
  // Each extension becomes the lower-case glob *.ext. A desktop-owned extension must appear in the
  // desktop's patterns and not in ours; every other extension must appear in ours.
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& row = FileTypeRow(id);
    if (!(row.Flags & ftSpectrumFile)) continue;
    for (int k = 0; k < row.ExtensionCount; ++k) {
      const QString extension = QString::fromUtf8(row.Extensions[k].data(), row.Extensions[k].size()).toLower();
      const QString pattern = QStringLiteral("*.") + extension;
      ++checked;
      if (desktops.contains(extension)) {
        EXPECT_TRUE(Desktops().PatternWeights.contains(pattern)) << pattern.toStdString() << " is not the desktop's";
        EXPECT_FALSE(Ours().PatternWeights.contains(pattern)) << pattern.toStdString() << " is the desktop's";
      } else {
        EXPECT_TRUE(Ours().PatternWeights.contains(pattern))
            << pattern.toStdString() << " of \"" << row.Description << "\" has no pattern";
      }
    }
  }
  // The count guards against a loop that checked nothing, for example if no row carried the flag.
  EXPECT_GT(checked, 50);
}

TEST(DesktopFiles, NoTypeOfTheDesktopDefinedAgain) {
  // Guards against reading an empty or wrong desktop file, which would let the loop below pass
  // without testing anything.
  ASSERT_GT(Desktops().Types.size(), 500);
  for (const QString& type : Ours().Types)
    EXPECT_FALSE(Desktops().Types.contains(type)) << type.toStdString() << " is one of the desktop's";
}

TEST(DesktopFiles, PatternsOfTheDesktopsTypesGiveWay) {
  for (auto it = Ours().PatternWeights.begin(); it != Ours().PatternWeights.end(); ++it) {
    // Only patterns that both files claim are compared, and a failure names the desktop's winning
    // type for the pattern.
    if (!Desktops().PatternWeights.contains(it.key())) continue;
    EXPECT_LT(it.value(), Desktops().PatternWeights[it.key()])
        << it.key().toStdString() << " is also " << Desktops().PatternTypes[it.key()].toStdString();
  }
}

TEST(DesktopFiles, MenuEntryOpensEveryType) {
  const auto groups = ReadEntryFile(QStringLiteral("kestrelview.desktop"));
  ASSERT_TRUE(groups.contains(QStringLiteral("Desktop Entry")));
  // The menu entry must list exactly our types and aliases plus inode/directory. The set
  // difference is checked both ways, so a missing type and an extra type each show up.
  QSet<QString> expected = Ours().Types;
  expected.insert(QStringLiteral("inode/directory"));
  const QSet<QString> listed = TypeList(groups[QStringLiteral("Desktop Entry")][QStringLiteral("MimeType")]);
  EXPECT_TRUE((expected - listed).isEmpty()) << "not listed: " << Join(expected - listed);
  EXPECT_TRUE((listed - expected).isEmpty()) << "unknown: " << Join(listed - expected);
}

TEST(DesktopFiles, ThumbnailerEntry) {
  const auto groups = ReadEntryFile(QStringLiteral("kestrelview.thumbnailer"));
  // Exactly one group, so the file holds nothing besides the thumbnailer entry.
  ASSERT_EQ(groups.size(), 1);
  ASSERT_TRUE(groups.contains(QStringLiteral("Thumbnailer Entry")));
  const QMap<QString, QString>& entry = groups.first();
  // The file manager fills in the size, the file and the picture to write.
  const QStringList exec = entry[QStringLiteral("Exec")].split(QLatin1Char(' '), Qt::SkipEmptyParts);
  ASSERT_FALSE(exec.isEmpty());
  // The first word of Exec, the program that is run, must match TryExec exactly.
  EXPECT_EQ(exec.first(), entry[QStringLiteral("TryExec")]);
  EXPECT_TRUE(exec.contains(QStringLiteral("%s")));
  // The input file may be given as either %u or %i.
  EXPECT_TRUE(exec.contains(QStringLiteral("%u")) || exec.contains(QStringLiteral("%i")));
  EXPECT_TRUE(exec.contains(QStringLiteral("%o")));
  const QSet<QString> types = TypeList(entry[QStringLiteral("MimeType")]);
  EXPECT_FALSE(types.isEmpty());
  // Every type the thumbnailer handles must be one of our types or aliases.
  for (const QString& type : types) EXPECT_TRUE(Ours().Types.contains(type)) << type.toStdString() << " is unknown";
}
