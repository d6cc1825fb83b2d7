// The readers of the import on texts and real files: World of Spectrum update files,
// DAT files (the shared clrmamepro DAT, and clrmamepro and Logiqx texts made here),
// and knowledge databases of the Access format (rows mapped to import lines; files
// that are no Access database refused). Also that what the readers make merges into
// a database and compares as unchanged when the same file comes again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <random>

#include "QtPrinters.h"
#include "knowledge/KnowledgeImport.h"

namespace kv {
namespace {

const QString kSharedDat = QStringLiteral(KV_DATA_DIR "/zx-spectrum-clrmamepro.dat");

QStringList FieldsOf(const QString& line) { return line.split(QLatin1Char('\t')); }

// Field positions of an import line.
enum { fSource, fGameName, fPublisher, fReGame, fRePublisher, fYear, fGameType, fModel, fLoader, fJoysticks,
       fAuthors, fLanguage, fFileSize, fCrc, fExtension, fDownloadPath };

// Every line has sixteen fields, and its key is its Source, FileSize and CRC.
void ExpectConsistent(const TImportFile& file) {
  // A failed ASSERT here returns only from this helper, so the calling test goes on. Lines and
  // keys are parallel vectors: keys[i] belongs to lines[i].
  ASSERT_EQ(file.lines.size(), file.keys.size());
  for (size_t i = 0; i < file.lines.size(); ++i) {
    // FieldsOf splits on every tab and keeps empty parts, so trailing empty fields still count.
    // For example, "WoS\tG\t\t" gives four fields.
    const QStringList fields = FieldsOf(file.lines[i]);
    ASSERT_EQ(fields.size(), 16) << file.lines[i].toStdString();
    // For example, a line with Source "WoS", FileSize "1" and CRC "11111111" must have the key
    // "WoS\t1\t11111111".
    EXPECT_EQ(file.keys[i], fields[fSource] + '\t' + fields[fFileSize] + '\t' + fields[fCrc]);
  }
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Truncate makes a second write to the same path replace the old bytes instead of keeping a
  // longer tail.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  // QFile::write returns the number of bytes written, so a short write fails here.
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// --- World of Spectrum files

TEST(ImportWoS, EachLineBecomesSixteenFieldsWithTheExtensionOfItsFileName) {
  struct Case {
    const char* what;
    QByteArray line;    // the file's line, Windows-1252
    QString expected;   // the import line; empty: skipped
  } cases[] = {
      {"all fifteen columns",
       "Match Day\tOcean\tMatch Day\tThe Hit Squad\t1985\tSport\t48K\tStandard\tKempston\tJon Ritman\tEnglish\t"
       "41123\t2c3e4f5A\tgames/m/MatchDay.tap.zip\t/pub/sinclair/games/m/MatchDay.tap.zip",
       "WoS\tMatch Day\tOcean\tMatch Day\tThe Hit Squad\t1985\tSport\t48K\tStandard\tKempston\tJon Ritman\tEnglish\t"
       "41123\t2c3e4f5A\tZIP\t/pub/sinclair/games/m/MatchDay.tap.zip"},
      {"columns beyond the fifteenth are dropped",
       "G\tP\t\t\t1984\t\t\t\t\t\t\t100\tAAAAAAAA\tg.TZX\tpath\textra\tmore",
       "WoS\tG\tP\t\t\t1984\t\t\t\t\t\t\t100\tAAAAAAAA\tTZX\tpath"},
      {"a file name without extension gives none", "G\t\t\t\t\t\t\t\t\t\t\t7\t00000000\tREADME\t",
       "WoS\tG\t\t\t\t\t\t\t\t\t\t\t7\t00000000\t\t"},
      {"missing last columns are empty", "G\tP\t\t\t\t\t\t\t\t\t\t0\tdeadBEEF",
       "WoS\tG\tP\t\t\t\t\t\t\t\t\t\t0\tdeadBEEF\t\t"},
      {"numbers lose leading zeros", "G\t\t\t\t01987\t\t\t\t\t\t\t0051430\t21D018B5\tg.tap",
       "WoS\tG\t\t\t\t1987\t\t\t\t\t\t\t51430\t21D018B5\tTAP\t"},
      {"spaces are kept", " G \t P\t\t\t\t\t\t\t\t\t\t5\t21D018B5\tg.tap\t ",
       "WoS\t G \t P\t\t\t\t\t\t\t\t\t\t5\t21D018B5\tTAP\t "},
      {"Windows-1252 text", "\x80uro \xA3\x93\t\xC9" "dition\t\t\t\t\t\t\t\t\t\t5\t21D018B5\tg.tap\t",
       QString::fromUtf8("WoS\t\u20ACuro \u00A3\u201C\t\u00C9dition\t\t\t\t\t\t\t\t\t\t5\t21D018B5\tTAP\t")},
      {"year not a number", "G\t\t\t\t198x\t\t\t\t\t\t\t5\t21D018B5\tg.tap\t", ""},
      {"size missing", "G\t\t\t\t1984\t\t\t\t\t\t\t\t21D018B5\tg.tap\t", ""},
      {"size negative", "G\t\t\t\t1984\t\t\t\t\t\t\t-5\t21D018B5\tg.tap\t", ""},
      {"size with a unit", "G\t\t\t\t1984\t\t\t\t\t\t\t5k\t21D018B5\tg.tap\t", ""},
      {"size beyond 63 bits", "G\t\t\t\t\t\t\t\t\t\t\t99999999999999999999\t21D018B5\tg.tap\t", ""},
      {"CRC of seven digits", "G\t\t\t\t\t\t\t\t\t\t\t5\t21D018B\tg.tap\t", ""},
      {"CRC of nine digits", "G\t\t\t\t\t\t\t\t\t\t\t5\t21D018B50\tg.tap\t", ""},
      {"CRC not hexadecimal", "G\t\t\t\t\t\t\t\t\t\t\t5\t21D018BG\tg.tap\t", ""},
      {"too few columns for a size and CRC", "G\tP\t\t\t1984", ""},
      {"a blank line", " ", ""},
  };
  // Each case is fed as one line ended by CR LF, so every case also passes through the reader's
  // handling of Windows line ends.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TImportFile file = ReadWoSText(c.line + "\r\n");
    EXPECT_EQ(file.source, "WoS");
    EXPECT_TRUE(file.error.isEmpty());
    // A refused line is not a file error: the error stays empty, and the skipped count goes up by
    // one.
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(file.lines.empty());
      EXPECT_EQ(file.skipped, 1);
      continue;
    }
    ASSERT_EQ(file.lines.size(), 1u);
    EXPECT_EQ(file.skipped, 0);
    // Source "WoS" is put in front, and the file-name column becomes the upper-cased last
    // extension only. For example, "games/m/MatchDay.tap.zip" gives "ZIP", while the full download
    // path is kept in the last field.
    EXPECT_EQ(file.lines[0], c.expected);
    ExpectConsistent(file);
  }
}

TEST(ImportWoS, LineEndsEmptyLinesAndOverlongLines) {
  const QByteArray a = "A\t\t\t\t\t\t\t\t\t\t\t1\t11111111\ta.tap\t";
  const QByteArray b = "B\t\t\t\t\t\t\t\t\t\t\t2\t22222222\tb.tap\t";
  const QByteArray c = "C\t\t\t\t\t\t\t\t\t\t\t3\t33333333\tc.tap\t";
  // longName alone is kMaxImportLineLength characters. The exact case cuts it to max - b.size() +
  // 1 and appends b.mid(1), which is b.size() - 1 characters, so that line is exactly max long.
  // The overlong case prefixes all of longName, so that line goes over the limit.
  const QByteArray longName(static_cast<qsizetype>(kMaxImportLineLength), 'x');
  struct Case {
    const char* what;
    QByteArray text;
    std::vector<QString> names;  // GameName of each line, in order
    int skipped;
  } cases[] = {
      {"LF", a + "\n" + b + "\n" + c + "\n", {"A", "B", "C"}, 0},
      {"CR LF, the last line unended", a + "\r\n" + b + "\r\n" + c, {"A", "B", "C"}, 0},
      {"mixed", a + "\n" + b + "\r\n" + c + "\r", {"A", "B", "C"}, 0},
      {"empty lines are counted", "\r\n" + a + "\n\n\r\n" + b + "\n", {"A", "B"}, 3},
      {"a CR inside a line stays in its field", "X\rY" + a.mid(1) + "\n", {"X\rY"}, 0},
      {"a line longer than 64 KiB", a + "\n" + longName + b.mid(1) + "\n" + c + "\n", {"A", "C"}, 1},
      {"a line of exactly 64 KiB", longName.left(kMaxImportLineLength - b.size() + 1) + b.mid(1) + "\n",
       {QString(kMaxImportLineLength - b.size() + 1, 'x')}, 0},
      {"nothing", "", {}, 0},
      {"only line ends", "\n\r\n\n", {}, 3},
  };
  // In "empty lines are counted", the text splits into "", A, "", "", B. That gives three empty
  // lines, and each is counted in skipped without being an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TImportFile file = ReadWoSText(c.text);
    ExpectConsistent(file);
    ASSERT_EQ(file.lines.size(), c.names.size());
    // Only GameName is compared. That is enough to show which lines survived and in what order,
    // while ExpectConsistent checks the field count.
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(FieldsOf(file.lines[i])[fGameName], c.names[i]);
    EXPECT_EQ(file.skipped, c.skipped);
  }
}

TEST(ImportWoS, FilesAreReadAsTheirTextAndRefusedWhenMissingOrHuge) {
  QTemporaryDir dir;
  // Line A is valid. The blank line is skipped, and line B is skipped because its CRC "2222" has
  // only four digits. This gives one line and two skips.
  const QByteArray text = "A\t\t\t\t1986\t\t\t\t\t\t\t1\t11111111\ta.tap\tx\r\n\r\nB\t\t\t\t\t\t\t\t\t\t\t2\t2222\tb\r\n";
  WriteFile(dir.filePath("rainbow-wos.dat"), text);
  const TImportFile file = ReadWoSFile(dir.filePath("rainbow-wos.dat"));
  const TImportFile fromText = ReadWoSText(text);
  EXPECT_TRUE(file.error.isEmpty());
  // Reading the file must give the same result as reading its bytes as text, with no change to
  // line ends or encoding on the way.
  EXPECT_EQ(file.lines, fromText.lines);
  EXPECT_EQ(file.keys, fromText.keys);
  EXPECT_EQ(file.skipped, 2);
  ASSERT_EQ(file.lines.size(), 1u);
  EXPECT_EQ(file.keys[0], "WoS\t1\t11111111");

  // A missing file, a folder, and a file beyond the limit (sparse: nothing is written).
  QFile huge(dir.filePath("huge.dat"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // resize() extends the file without writing data. One byte over kMaxImportFileSize is the
  // smallest size that must be refused.
  ASSERT_TRUE(huge.resize(kMaxImportFileSize + 1));
  huge.close();
  // The three paths are a file that does not exist, the temporary directory itself, and the
  // oversized file. Each must give an error and a result with no lines.
  for (const QString& path : {dir.filePath("missing.dat"), dir.path(), dir.filePath("huge.dat")}) {
    const TImportFile refused = ReadWoSFile(path);
    EXPECT_FALSE(refused.error.isEmpty()) << path.toStdString();
    EXPECT_TRUE(refused.Empty());
  }
}

// --- DAT files

// The fields of the first line whose GameName and CRC are these.
QStringList LineOf(const TImportFile& file, const QString& crc) {
  // Only the CRC field is compared, and the first match wins. When nothing matches, the empty list
  // makes the caller's ASSERT on sixteen fields fail.
  for (const QString& line : file.lines)
    if (FieldsOf(line)[fCrc] == crc) return FieldsOf(line);
  return {};
}

TEST(ImportDat, TheSharedClrMameProDat) {
  const TImportFile file = ReadDatFile(kSharedDat);
  ASSERT_TRUE(file.error.isEmpty()) << file.error.toStdString();
  // These counts tie the test to the exact contents of the shared DAT at KV_DATA_DIR. Editing that
  // file means updating these numbers.
  EXPECT_EQ(file.lines.size(), 3855u);
  EXPECT_EQ(file.skipped, 0);
  EXPECT_EQ(file.source, "Sinclair - ZX Spectrum");
  ExpectConsistent(file);
  // 17 size and CRC pairs are listed twice.
  const QSet<QString> keys(file.keys.begin(), file.keys.end());
  EXPECT_EQ(keys.size(), 3855 - 17);

  // The pairs are those of the file's rom lines, found here with a plain pattern.
  QFile dat(kSharedDat);
  ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
  // fromLatin1 maps each byte to one character, so the pattern can run over any bytes without a
  // decoding step.
  const QString text = QString::fromLatin1(dat.readAll());
  QSet<QString> fromText;
  // The pattern wants an upper-case eight-digit CRC and the order name, size, crc. The set
  // comparison below passes only if the reader found exactly the pairs of rom lines written in
  // that form.
  QRegularExpression rom(QStringLiteral("rom \\( name \"[^\"]*\" size (\\d+) crc ([0-9A-F]{8}) "));
  for (auto match = rom.globalMatch(text); match.hasNext();) {
    const auto m = match.next();
    fromText.insert("Sinclair - ZX Spectrum\t" + m.captured(1) + '\t' + m.captured(2));
  }
  EXPECT_EQ(fromText, keys);

  struct Case {
    QString crc;
    QString gameName, publisher, year, authors, size, extension;
  } cases[] = {
      // name "10th Frame (US Gold Ltd)", year "1987", manufacturer "Paragon Programming Ltd|John Price|Donnald J. Capbbel)"
      {"21D018B5", "10th Frame", "US Gold Ltd", "1987", "Paragon Programming Ltd|John Price|Donnald J. Capbbel)", "51430",
       "TZX"},
      {"8C5B8329", "1985 - The Day After", "Mastertronic Ltd", "1985", "Severn Software", "32632", "TZX"},
      // An earlier group belongs to the title.
      {"EADEB123", "Vengador (La Senda del Tigre I)", "Jesus Pedrosa Vidal", "1993", "", "93202", "TZX"},
      // The number of a second release is dropped from the publisher.
      {"FDD5C649", "Coracle", "Cronosoft", "2011", "Jonathan Cauldwell", "45803", "TZX"},
      // A bare title, without year or manufacturer.
      {"1700941E", "Abington", "", "", "", "11288", "TZX"},
      {"0ACB4484", "Cobra", "Ocean Software Ltd", "1986", "Jonathan M. Smith|Steve Cain|MartinGGalaay", "45920", "TAP"},
      {"0A9C0799", "Herbert the Turbot", "Bob's Stuff", "2009", "Bob Smith", "81123", "Z80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crc.toStdString());
    const QStringList fields = LineOf(file, c.crc);
    ASSERT_EQ(fields.size(), 16);
    EXPECT_EQ(fields[fSource], "Sinclair - ZX Spectrum");
    EXPECT_EQ(fields[fGameName], c.gameName);
    EXPECT_EQ(fields[fPublisher], c.publisher);
    EXPECT_EQ(fields[fYear], c.year);
    EXPECT_EQ(fields[fAuthors], c.authors);
    EXPECT_EQ(fields[fFileSize], c.size);
    EXPECT_EQ(fields[fExtension], c.extension);
    // The clrmamepro DAT carries none of these fields, so the reader must leave them empty rather
    // than copy other text into them.
    for (int f : {fReGame, fRePublisher, fGameType, fModel, fLoader, fJoysticks, fLanguage, fDownloadPath})
      EXPECT_EQ(fields[f], "");
  }
}

// One clrmamepro game block with one rom.
QByteArray ClrGame(const QByteArray& name, const QByteArray& year, const QByteArray& manufacturer,
                   const QByteArray& extra = {}) {
  // Every game gets the same single rom of size 100, so each case yields exactly one import line.
  QByteArray text = "game (\n  name \"" + name + "\"\n";
  // A null QByteArray, passed as {}, leaves the field out entirely. An empty but non-null value
  // would instead write an empty quoted field.
  if (!year.isNull()) text += "  year \"" + year + "\"\n";
  if (!manufacturer.isNull()) text += "  manufacturer \"" + manufacturer + "\"\n";
  // extra goes in before the rom, so cases can add fields such as publisher.
  text += extra;
  text += "  rom ( name \"g.tzx\" size 100 crc 0badf00d )\n)\n";
  return text;
}

TEST(ImportDat, TitlePublisherYearAndAuthorsFromTheNameAndTheFields) {
  // The cases show the order of precedence. A numeric year field beats the year in the name, and a
  // publisher field beats both the name's group and the manufacturer. A manufacturer that matches
  // the name's publisher, ignoring case, keeps the name's spelling and gives no authors. A
  // manufacturer on a name with no group becomes the publisher.
  struct Case {
    const char* what;
    QByteArray game;
    QString gameName, publisher, year, authors;
  } cases[] = {
      {"Title (Publisher) with fields", ClrGame("Knight Lore (Ultimate)", "1984", "Chris Stamper|Tim Stamper"),
       "Knight Lore", "Ultimate", "1984", "Chris Stamper|Tim Stamper"},
      {"TOSEC with flags", ClrGame("Chuckie Egg (1983)(A'n'F Software)[a][48K]", {}, {}), "Chuckie Egg",
       "A'n'F Software", "1983", ""},
      {"TOSEC with more groups", ClrGame("Elite (1985-10-01)(Firebird)(Side A)", {}, {}), "Elite", "Firebird", "1985",
       ""},
      {"TOSEC year unknown", ClrGame("Ant Attack (19xx)(Quicksilva)", {}, {}), "Ant Attack", "Quicksilva", "", ""},
      {"TOSEC decade, publisher unknown", ClrGame("Demo Disk (198x)(-)", {}, {}), "Demo Disk", "", "", ""},
      {"TOSEC year only", ClrGame("Sabre Wulf (1984)", {}, {}), "Sabre Wulf", "", "1984", ""},
      {"the year field wins", ClrGame("Sabre Wulf (1983)(Ultimate)", "1984", {}), "Sabre Wulf", "Ultimate", "1984", ""},
      {"a year field that is no number gives way to the name's", ClrGame("Jetpac (1983)(Ultimate)", "198?", {}),
       "Jetpac", "Ultimate", "1983", ""},
      {"a year that is no number is left empty", ClrGame("Jetpac (Ultimate)", "c. 1983", {}), "Jetpac", "Ultimate",
       "", ""},
      {"manufacturer alone is the publisher", ClrGame("Bingo", "1990", "Tiny Soft"), "Bingo", "Tiny Soft", "1990", ""},
      {"manufacturer equal to the name's publisher", ClrGame("Cobra (Ocean)", {}, "OCEAN"), "Cobra", "Ocean", "", ""},
      {"the publisher field wins", ClrGame("Cobra (Ocean)", {}, "Jonathan Smith", "  publisher \"Imagine\"\n"),
       "Cobra", "Imagine", "", "Jonathan Smith"},
      {"nested group", ClrGame("Game (Pub (UK) Ltd)", {}, {}), "Game", "Pub (UK) Ltd", "", ""},
      {"nothing but a group", ClrGame("(Untitled)", {}, {}), "(Untitled)", "", "", ""},
      {"unbalanced brackets", ClrGame("Game (Pub", {}, {}), "Game (Pub", "", "", ""},
      {"the description when there is no name",
       "game ( description \"Head over Heels (Ocean)\" rom ( name \"h.tap\" size 1 crc 12345678 ) )",
       "Head over Heels", "Ocean", "", ""},
      {"a tab inside a text", ClrGame("Tab\tName (Pub\tCo)", {}, {}), "Tab Name", "Pub Co", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The header fixes Source to "Set", so only the fields taken from the game block vary between
    // cases.
    const TImportFile file = ReadDatText("clrmamepro ( name \"Set\" )\n" + c.game);
    ExpectConsistent(file);
    ASSERT_EQ(file.lines.size(), 1u);
    const QStringList fields = FieldsOf(file.lines[0]);
    EXPECT_EQ(fields[fGameName], c.gameName);
    EXPECT_EQ(fields[fPublisher], c.publisher);
    EXPECT_EQ(fields[fYear], c.year);
    EXPECT_EQ(fields[fAuthors], c.authors);
  }
}

TEST(ImportDat, RomsTokensAndBlocksOfClrMamePro) {
  // The text exercises the parser's edges. It has escaped quotes and a doubled backslash, an
  // unquoted name, and a lower-case CRC. It also has a disk block with nested brackets, resource
  // and machine blocks read like games, a sample block that gives nothing, and a final game cut
  // off before its closing brackets.
  const QByteArray text =
      "clrmamepro (\n name \"My \\\"Best\\\" Set\"\n version 1\n)\n"
      "emulator ( name \"ignored: the first header names the set\" )\n"
      "game (\n name Unquoted\n"
      "  rom ( name \"disk\\\\Side A.dsk\" size 194816 crc a1b2c3d4 flags verified )\n"
      "  rom ( name \"nosize.tap\" crc 11111111 )\n"
      "  rom ( name \"badcrc.tap\" size 10 crc 1234 )\n"
      "  rom ( name \"nodump.tap\" size 10 status nodump )\n"
      "  disk ( name \"hd\" sha1 0 ( nested ( deeper ) ) )\n"
      "  rom ( name \"README\" size 0 crc 00000000 )\n"
      ")\n"
      "resource ( name \"BIOS (Sinclair)\" rom ( name \"48.rom\" size 16384 crc 5EA7C2B8 ) )\n"
      "machine ( name \"Spectrum +3 (Amstrad)\" year 1987 rom ( name \"plus3.rom\" size 65536 crc 96e3c17a ) )\n"
      "sample ( name \"skipped\" rom ( name \"s.wav\" size 5 crc 55555555 ) )\n"
      "game ( name \"Cut off (Pub)\" rom ( name \"cut.tzx\" size 42 crc 42424242 ";
  // The header's name wins over the fallback passed here.
  const TImportFile file = ReadDatText(text, "fallback");
  ExpectConsistent(file);
  EXPECT_TRUE(file.error.isEmpty());
  EXPECT_EQ(file.source, "My \"Best\" Set");
  // The three skips are the rom without a size, the rom with a four-digit CRC, and the nodump rom
  // without a CRC. The sample block's rom is neither turned into a line nor counted.
  EXPECT_EQ(file.skipped, 3);
  // "disk\\Side A.dsk" gives "DSK", and "README" gives no extension. The lower-case a1b2c3d4 comes
  // out as A1B2C3D4. The rom of the unfinished last game is still kept.
  std::vector<QString> expected = {
      "My \"Best\" Set\tUnquoted\t\t\t\t\t\t\t\t\t\t\t194816\tA1B2C3D4\tDSK\t",
      "My \"Best\" Set\tUnquoted\t\t\t\t\t\t\t\t\t\t\t0\t00000000\t\t",
      "My \"Best\" Set\tBIOS\tSinclair\t\t\t\t\t\t\t\t\t\t16384\t5EA7C2B8\tROM\t",
      "My \"Best\" Set\tSpectrum +3\tAmstrad\t\t\t1987\t\t\t\t\t\t\t65536\t96E3C17A\tROM\t",
      "My \"Best\" Set\tCut off\tPub\t\t\t\t\t\t\t\t\t\t42\t42424242\tTZX\t",
  };
  EXPECT_EQ(file.lines, expected);

  // Without a header the Source is the name given by the caller, else "DAT".
  const QByteArray game = "game ( name \"G\" rom ( name \"g.tap\" size 1 crc 12345678 ) )";
  EXPECT_EQ(ReadDatText(game, "My Collection").keys, std::vector<QString>{"My Collection\t1\t12345678"});
  EXPECT_EQ(ReadDatText(game).keys, std::vector<QString>{"DAT\t1\t12345678"});

  // Nothing of use: an error says so.
  for (const QByteArray& none : {QByteArray(), QByteArray("just some words ) ( \""), QByteArray("game ( name x )")}) {
    const TImportFile empty = ReadDatText(none);
    EXPECT_TRUE(empty.Empty());
    EXPECT_FALSE(empty.error.isEmpty());
  }
}

// The same catalogue in both formats.
const char* const kLogiqx =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
    "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
    "<datafile>\n"
    "  <header>\n    <name>Spectrum &amp; Friends</name>\n    <description>ignored</description>\n  </header>\n"
    "  <game name=\"Knight Lore (1984)(Ultimate)\">\n"
    "    <description>Knight Lore (1984)(Ultimate)</description>\n"
    "    <rom name=\"Knight Lore (1984)(Ultimate).tzx\" size=\"48965\" crc=\"4a5b6c7d\" md5=\"x\"/>\n"
    "    <rom name=\"Knight Lore (1984)(Ultimate)[a].tap\" size=\"48000\" crc=\"0a0b0c0d\"/>\n"
    "    <rom name=\"bad.tap\" size=\"many\" crc=\"0a0b0c0d\"/>\n"
    "  </game>\n"
    "  <machine name=\"Cobra (Ocean)\">\n"
    "    <year>1986</year>\n    <manufacturer>Jonathan Smith</manufacturer>\n"
    "    <rom name=\"cobra.z80\" size=\"40000\" crc=\"ABCDEF01\"/>\n"
    "  </machine>\n"
    "</datafile>\n";
const char* const kClrMamePro =
    "clrmamepro ( name \"Spectrum & Friends\" )\n"
    "game ( name \"Knight Lore (1984)(Ultimate)\" description \"Knight Lore (1984)(Ultimate)\"\n"
    "  rom ( name \"Knight Lore (1984)(Ultimate).tzx\" size 48965 crc 4a5b6c7d md5 x )\n"
    "  rom ( name \"Knight Lore (1984)(Ultimate)[a].tap\" size 48000 crc 0a0b0c0d )\n"
    "  rom ( name \"bad.tap\" size many crc 0a0b0c0d ) )\n"
    "game ( name \"Cobra (Ocean)\" year 1986 manufacturer \"Jonathan Smith\"\n"
    "  rom ( name \"cobra.z80\" size 40000 crc ABCDEF01 ) )\n";

TEST(ImportDat, LogiqxXmlReadsLikeTheSameClrMameProText) {
  const TImportFile xml = ReadDatText(kLogiqx);
  const TImportFile clr = ReadDatText(kClrMamePro);
  ExpectConsistent(xml);
  EXPECT_TRUE(xml.error.isEmpty()) << xml.error.toStdString();
  // The Knight Lore name gives title, year and publisher in TOSEC style, and each of its two good
  // roms becomes a line. Cobra takes its publisher from its name, its year from the year element,
  // and its authors from the manufacturer.
  const std::vector<QString> expected = {
      "Spectrum & Friends\tKnight Lore\tUltimate\t\t\t1984\t\t\t\t\t\t\t48965\t4A5B6C7D\tTZX\t",
      "Spectrum & Friends\tKnight Lore\tUltimate\t\t\t1984\t\t\t\t\t\t\t48000\t0A0B0C0D\tTAP\t",
      "Spectrum & Friends\tCobra\tOcean\t\t\t1986\t\t\t\t\tJonathan Smith\t\t40000\tABCDEF01\tZ80\t",
  };
  EXPECT_EQ(xml.lines, expected);
  // The one skip is bad.tap, whose size "many" is no number. The header's description and the md5
  // attribute play no part.
  EXPECT_EQ(xml.skipped, 1);
  EXPECT_EQ(clr.lines, xml.lines);
  EXPECT_EQ(clr.keys, xml.keys);
  EXPECT_EQ(clr.skipped, xml.skipped);

  // XML that breaks after a game keeps what was read; XML that breaks at once is refused.
  const QByteArray cut = QByteArray(kLogiqx).left(QByteArray(kLogiqx).indexOf("<machine"));
  const TImportFile partial = ReadDatText(cut + "<machine name=\"x\"><rom name=\"a\" size=\"1\" crc=\"12345678\"/><<<");
  // The two Knight Lore lines plus the rom read inside the broken machine are kept, and no error
  // is reported.
  EXPECT_EQ(partial.lines.size(), 3u);
  EXPECT_TRUE(partial.error.isEmpty());
  // Here the markup breaks before any rom is read, so nothing is kept and an error is set.
  const TImportFile broken = ReadDatText("  <datafile><header><name>x</name></header><game <<");
  EXPECT_TRUE(broken.Empty());
  EXPECT_FALSE(broken.error.isEmpty());
}

TEST(ImportDat, FilesTakeTheirBaseNameWhenTheyNameNoSet) {
  QTemporaryDir dir;
  WriteFile(dir.filePath("My Tapes.v2.dat"),
            "game ( name \"G (P)\" rom ( name \"g.tap\" size 1 crc 12345678 ) )\n");
  const TImportFile file = ReadDatFile(dir.filePath("My Tapes.v2.dat"));
  // With no header, the file name minus its last suffix becomes the Source. In "My Tapes.v2.dat"
  // only ".dat" is removed.
  EXPECT_EQ(file.source, "My Tapes.v2");
  EXPECT_EQ(file.keys, std::vector<QString>{"My Tapes.v2\t1\t12345678"});
  const TImportFile missing = ReadDatFile(dir.filePath("none.dat"));
  EXPECT_TRUE(missing.Empty());
  EXPECT_FALSE(missing.error.isEmpty());
}

// --- Access databases

TEST(ImportAccess, RowsBecomeImportLinesWithTheirExtras) {
  using Row = TAccessRow;
  // Each row is a list of column names with text values. ID, NewEntry, Flags and the FoundFile
  // columns do not go into the import line.
  const Row full = {{"ID", "17"},
                    {"Source", "WoS"},
                    {"CRC", "21d018b5"},
                    {"FileSize", "51430"},
                    {"GameName", "10th Frame"},
                    {"Publisher", "US Gold"},
                    {"ReReleaseGameName", "10th Frame"},
                    {"ReReleasePublisher", "Kixx"},
                    {"GameType", "Sport"},
                    {"Year", "1987"},
                    {"Loader", "Standard"},
                    {"Model", "48K"},
                    {"Joysticks", "Kempston"},
                    {"Authors", "John Price"},
                    {"Language", "English"},
                    {"NewEntry", "-1"},
                    {"Flags", "5"},
                    {"DownloadPath", "/pub/t/10thFrame.tzx.zip"},
                    {"Extension", "ZIP"},
                    {"FoundFileDir", "/home/me/tapes"},
                    {"FoundFileName", "10th Frame.tzx"}};
  struct Case {
    const char* what;
    Row row;
    // The extras are, in order, flags, newEntry, foundFileDir and foundFileName, matching the
    // Flags 5 and NewEntry -1 of the full row.
    QString line;  // empty: refused
    TImportExtras extras;
  } cases[] = {
      {"every column", full,
       "WoS\t10th Frame\tUS Gold\t10th Frame\tKixx\t1987\tSport\t48K\tStandard\tKempston\tJohn Price\tEnglish\t51430\t"
       "21d018b5\tZIP\t/pub/t/10thFrame.tzx.zip",
       {5, -1, "/home/me/tapes", "10th Frame.tzx"}},
      {"names in any case, columns in any order",
       {{"crc", "ABCDEF01"}, {"FILESIZE", "9"}, {"gamename", "G"}, {"sOuRcE", "TOSEC"}, {"flags", "2"},
        {"foundfilename", "g.tap"}},
       "TOSEC\tG\t\t\t\t\t\t\t\t\t\t\t9\tABCDEF01\t\t",
       {2, 0, "", "g.tap"}},
      {"an older file without the newer columns",
       {{"ID", "1"}, {"Source", "WoS"}, {"CRC", "11111111"}, {"FileSize", "1"}, {"GameName", "Old"}, {"Year", "1983"}},
       "WoS\tOld\t\t\t\t1983\t\t\t\t\t\t\t1\t11111111\t\t",
       {}},
      {"NULLs are empty",
       {{"Source", ""}, {"CRC", "11111111"}, {"FileSize", "1"}, {"Year", ""}, {"Flags", ""}, {"NewEntry", ""}},
       "\t\t\t\t\t\t\t\t\t\t\t\t1\t11111111\t\t",
       {}},
      {"numbers of floating-point columns",
       {{"CRC", "11111111"}, {"FileSize", "51430.000000"}, {"Year", "1987.0"}, {"NewEntry", "512.00"}},
       "\t\t\t\t\t1987\t\t\t\t\t\t\t51430\t11111111\t\t",
       {0, 512, "", ""}},
      {"the first of two columns of one name",
       {{"CRC", "11111111"}, {"FileSize", "1"}, {"GameName", "First"}, {"gamename", "Second"}},
       "\tFirst\t\t\t\t\t\t\t\t\t\t\t1\t11111111\t\t",
       {}},
      {"tabs and line breaks inside values",
       {{"CRC", "11111111"}, {"FileSize", "1"}, {"GameName", "A\tB\r\nC"}, {"FoundFileDir", "dir"}},
       "\tA B  C\t\t\t\t\t\t\t\t\t\t\t1\t11111111\t\t",
       {0, 0, "dir", ""}},
      {"flags that are no number, or too big, are 0",
       {{"CRC", "11111111"}, {"FileSize", "1"}, {"Flags", "lots"}, {"NewEntry", "4294967296"}},
       "\t\t\t\t\t\t\t\t\t\t\t\t1\t11111111\t\t",
       {}},
      {"no size", {{"CRC", "11111111"}, {"FileSize", ""}}, "", {}},
      {"a negative size", {{"CRC", "11111111"}, {"FileSize", "-1"}}, "", {}},
      {"a size that is a fraction", {{"CRC", "11111111"}, {"FileSize", "1.5"}}, "", {}},
      {"no CRC", {{"FileSize", "1"}}, "", {}},
      {"a CRC too short", {{"CRC", "1111111"}, {"FileSize", "1"}}, "", {}},
      {"a year that is no number", {{"CRC", "11111111"}, {"FileSize", "1"}, {"Year", "1980s"}}, "", {}},
      {"too long", {{"CRC", "11111111"}, {"FileSize", "1"}, {"Authors", QString(kMaxImportLineLength, 'a')}}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The outputs are preset so a refused row can be seen to leave them alone. Only line and flags
    // are checked after a refusal, not key.
    QString line = "untouched", key = "untouched";
    TImportExtras extras;
    extras.flags = 99;
    // In "tabs and line breaks inside values", each tab, CR and LF becomes one space, so
    // "A\tB\r\nC" becomes "A B  C". Sizes and years written as whole floating-point numbers, such
    // as "51430.000000", are cut to integers, while "1.5" is refused.
    const bool used = ImportLineOfAccessRow(c.row, line, key, extras);
    if (c.line.isEmpty()) {
      EXPECT_FALSE(used);
      EXPECT_EQ(line, "untouched");
      EXPECT_EQ(extras.flags, 99);
      continue;
    }
    ASSERT_TRUE(used);
    EXPECT_EQ(line, c.line);
    const QStringList fields = FieldsOf(line);
    ASSERT_EQ(fields.size(), 16);
    EXPECT_EQ(key, fields[fSource] + '\t' + fields[fFileSize] + '\t' + fields[fCrc]);
    EXPECT_EQ(extras.flags, c.extras.flags);
    EXPECT_EQ(extras.newEntry, c.extras.newEntry);
    EXPECT_EQ(extras.foundFileDir, c.extras.foundFileDir);
    EXPECT_EQ(extras.foundFileName, c.extras.foundFileName);
  }
}

TEST(ImportAccess, FilesThatAreNoAccessDatabaseAreRefused) {
  QTemporaryDir dir;
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  QByteArray noise(64 * 1024, 0);
  // The cast keeps only the low byte of each generator output.
  for (char& b : noise) b = static_cast<char>(random());
  // Noise behind the first page's signature, so that mdbtools itself reads it.
  QByteArray jet = noise;
  // The constructor with an explicit length keeps the embedded zero bytes, which a plain C-string
  // constructor would stop at.
  jet.replace(0, 24, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24));
  QByteArray ace = noise;
  ace.replace(0, 24, QByteArray("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00", 24));
  WriteFile(dir.filePath("text.mdb"), "Source\tCRC\nWoS\t12345678\n");
  WriteFile(dir.filePath("noise.mdb"), noise);
  WriteFile(dir.filePath("jet.mdb"), jet);
  WriteFile(dir.filePath("ace.accdb"), ace);
  // The first 100 bytes of the Jet file carry the signature but too little for a full page.
  WriteFile(dir.filePath("short.mdb"), jet.left(100));
  WriteFile(dir.filePath("empty.mdb"), {});
  // The same call makes the file that the merge test below opens with Qt's SQLite driver. It is
  // listed here so that it must be refused like the rest.
  ASSERT_TRUE(TKnowledgeSchema(dir.filePath("Knowledge.mdb")).CreateCurrent());
  for (const char* name : {"text.mdb", "noise.mdb", "jet.mdb", "ace.accdb", "short.mdb", "empty.mdb", "Knowledge.mdb",
                           "missing.mdb", "."}) {
    SCOPED_TRACE(name);
    const TImportFile file = ReadAccessDatabase(dir.filePath(name));
    EXPECT_FALSE(file.error.isEmpty());
    EXPECT_TRUE(file.Empty());
    // Besides giving no lines, a refused file must carry no extras and no reference values.
    EXPECT_TRUE(file.extras.empty());
    EXPECT_TRUE(file.referenceValues.empty());
  }
}

// --- what the merge makes of the lines

// A WoS file imported twice into a database: all new, then all unchanged, also for the
// lines whose last columns are missing or whose numbers carry leading zeros.
TEST(ImportWoS, ASecondImportOfTheSameFileChangesNothing) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Knowledge.mdb");
  ASSERT_TRUE(TKnowledgeSchema(path).CreateCurrent());
  // "Short" lacks its last two columns, and "Zeros" has leading zeros in year and size and a file
  // name without an extension. "Lower case" has a lower-case CRC, and "bad" is the one skipped
  // line.
  const QByteArray text =
      "Full\tP\tR\tRP\t1984\tArcade\t48K\tStandard\tKempston\tA\tEnglish\t100\t0000000a\tfull.tap\t/pub/full.tap.zip\r\n"
      "Short\tP\t\t\t\t\t\t\t\t\t\t0200\tBBBBBBBB\r\n"
      "Zeros\t\t\t\t01985\t\t\t\t\t\t\t0300\tCCCCCCCC\tz\r\n"
      "Lower case\t\t\t\t\t\t\t\t\t\t\t400\tdddddddd\tt.tzx\r\n"
      "bad\r\n";
  // Both rounds read the same text. Round 0 must add all four lines, and round 1 must find all
  // four unchanged, none changed.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A fresh TKnowledgeBase is opened each round, so round 1 compares against what round 0 left
    // on disk.
    TKnowledgeBase knowledge;
    ASSERT_TRUE(knowledge.Open(path, false));
    const std::shared_ptr<TMergeJob> job = StartMerge(knowledge, ReadWoSText(text));
    ASSERT_NE(job, nullptr);
    // Wait() blocks until the job ends, so the counts read next are final.
    job->Wait();
    const TMergeCounts counts = job->Counts();
    EXPECT_TRUE(counts.error.isEmpty()) << counts.error.toStdString();
    EXPECT_EQ(counts.added, round == 0 ? 4 : 0);
    EXPECT_EQ(counts.changed, 0);
    EXPECT_EQ(counts.unchanged, round == 0 ? 0 : 4);
    EXPECT_EQ(counts.skipped, 1);
  }
  // The values as written: numbers as numbers, empty fields as NULL.
  {
    // A named connection avoids replacing Qt's default connection. The block scope destroys db and
    // query before removeDatabase runs, as Qt requires.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("import-test"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    QSqlQuery query(db);
    // typeof is SQLite's own function, and "integer" shows the year "01985" was stored as the
    // number 1985, not as text.
    ASSERT_TRUE(query.exec("SELECT [Year], [FileSize], [Extension], [DownloadPath], typeof([Year]) FROM Plainscan "
                           "WHERE [GameName] = 'Zeros'"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 1985);
    EXPECT_EQ(query.value(1).toInt(), 300);
    // Extension is NULL because "z" has no dot, and DownloadPath is NULL because the line had no
    // such column. Empty fields are therefore stored as NULL, not as empty text.
    EXPECT_TRUE(query.value(2).isNull());
    EXPECT_TRUE(query.value(3).isNull());
    EXPECT_EQ(query.value(4).toString(), "integer");
  }
  QSqlDatabase::removeDatabase(QStringLiteral("import-test"));
}

}  // namespace
}  // namespace kv
