/*
 * Runs the command-line tool in this process through RunCli and checks what it prints and the exit
 * status: 0 for a run that succeeded or printed help, 1 for a run that failed, and 2 for a usage
 * error that prints "Usage:". The tests cover reading tape and disk files, entries inside zip
 * archives, thumbnails, and the knowledge database's commands: create, the imports, select, clear,
 * download, identify, scan, rename with its undo log, export and the reports. Helpers open the
 * database files directly through Qt SQL, each on its own named connection inside an inner block,
 * so that the connection's objects are gone before removeDatabase drops the name. The download
 * tests write the knowledge settings, and one of them also changes TMPDIR, then set both back at
 * their end, because later runs read the same settings.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "ZipSupport.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "model/CRC32.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/scrformat.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "formats/archive/ArchiveReader.h"
#include "knowledge/AccessChild.h"
#include "knowledge/KnowledgeDatabase.h"
#include "tools/Renamer.h"

using kv::cli::RunCli;

namespace {

// The outcome of one run: the exit status and everything the tool wrote to standard output and to
// standard error, kept apart so that a test can require a message on one stream and silence on the
// other.
struct CliRun {
  int status;
  std::string out, err;
};

// Each call gets new string streams, so no run sees text left by an earlier one. The arguments are
// those that follow the program name; an empty vector is a run with no arguments at all.
CliRun Cli(std::vector<std::string> args) {
  // Access databases are read by the full tool in a child; the one just built.
  kv::SetAccessReaderProgram(QStringLiteral(KV_CLI_FULL));
  std::ostringstream out, err;
  // RunCli writes into the streams and returns the exit status; the status is taken first and the
  // text read afterwards, once the run has finished writing.
  const int status = RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace

// Each expected piece carries the text that follows its value, such as the comma after 6937, so a
// longer number or a different next member fails the match instead of passing as a prefix.
TEST(Cli, InfoJsonShowsHeadersKindsLengthsAndCrcs) {
  const std::string path = kvtest::FixturePath("tape/screentest.tap");
  const CliRun r = Cli({"info", "--json", path});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* expected : {
           "\"typeId\": 1,", "\"typeDescription\": \"Simple tape files (*.tap;*.blk)\"", "\"size\": 6937,",
           "\"crc\": \"5F5B845E\"", "\"loaded\": true,", "\"error\": null,",
           "\"kind\": 6,", "\"kindName\": \"tapescreensheader\",", "\"title\": \"BYTES \\\"SCREENTEST\\\" SCREEN$\",",
           "\"kind\": 10,", "\"kindName\": \"screensblock\",", "\"length\": 6912,", "\"address\": 16384,", "\"details\": \"Format:TAP/BLK,  CRC:5F5B845E,  Size:6937\","}) {
    // On a failure the piece that was not found and the whole output are printed, so the report
    // shows what was written in its place.
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  // Without restructuring the screen is plain tape data.
  const CliRun raw = Cli({"info", "--json", "--raw", path});
  // With --raw the data block keeps its plain tape kind, and the restructured screen kind must not
  // appear anywhere in the output.
  EXPECT_NE(raw.out.find("\"kindName\": \"standardblock\","), std::string::npos);
  EXPECT_EQ(raw.out.find("screensblock"), std::string::npos);
  // The data block's CRC is that of the screen it holds.
  uint32_t crc;
  // Crc32OfFile fills both outputs by reference; only the CRC is compared here and the size is not
  // used.
  uint64_t size;
  ASSERT_TRUE(kv::Crc32OfFile(kvtest::FixturePath("picture/screentest.dat"), crc, size));
  // Output text spells CRCs as Crc32Text does, so the expected member is built from the same
  // function instead of being typed in by hand.
  EXPECT_NE(r.out.find("\"crc\": \"" + kv::Crc32Text(crc) + "\""), std::string::npos);
}

TEST(Cli, InfoReportsReaderErrorsAndMissingFiles) {
  kvtest::TempDir dir;
  // Four bytes that the tape reader rejects with error number 4; the second file is never written,
  // so the same run also covers a file that cannot be opened.
  kvtest::WriteFile(dir.File("cut.tap"), kv::TDataBuffer{19, 0, 0, 3});
  const CliRun r = Cli({"info", "--json", dir.File("cut.tap"), dir.File("missing.tap")});
  // One bad file out of two is enough to make the whole run report failure, while both files still
  // get an entry in the JSON output.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"number\": 4,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"message\": \"Invalid block length!\""), std::string::npos);
  EXPECT_NE(r.out.find("\"message\": \"cannot open: "), std::string::npos);
  // The open failure is reported twice: as the file's message in the JSON output and as a line on
  // standard error that names the file.
  EXPECT_NE(r.err.find("cannot open"), std::string::npos);
  EXPECT_NE(r.err.find("missing.tap"), std::string::npos);

  const CliRun text = Cli({"info", dir.File("cut.tap")});
  EXPECT_EQ(text.status, 1);
  // The text form shows the error number with its message and still reports the blocks read before
  // the failure.
  EXPECT_NE(text.out.find("Result: failed, error 4: Invalid block length!"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Blocks: 2"), std::string::npos);

  // A picture file is readable but is no type the info command handles, which also ends with
  // status 1.
  const CliRun unsupported = Cli({"info", kvtest::FixturePath("picture/screentest.dat")});
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_NE(unsupported.out.find("Not a supported file type"), std::string::npos);
}

TEST(Cli, InfoTextOfAHeaderWithANonAsciiName) {
  // Model text is Windows-1252; the tool writes UTF-8.
  kvtest::TempDir dir;
  // "\xA3" and "5" are written as two literals because "\xA35" would be read as one longer hex
  // escape; the name's first byte is the single byte 0xA3.
  kvtest::WriteFile(dir.File("p.tap"), kvtest::TapBlock(0, kvtest::TapeHeader(3, "\xA3" "5", 1, 2, 3)));
  const CliRun r = Cli({"info", "--json", dir.File("p.tap")});
  EXPECT_EQ(r.status, 0);
  // The one byte of the model's text must come out as the two-byte UTF-8 sequence C2 A3, with the
  // header's quotes escaped for JSON.
  EXPECT_NE(r.out.find("BYTES \\\"\xC2\xA3" "5\\\" CODE 2,1"), std::string::npos) << r.out;
}

TEST(Cli, ArchiveInformationAndAllLines) {
  const std::string path = kvtest::FixturePath("tape/Fuller Box & Orator Demonstration.tzx");
  CliRun r = Cli({"info", path});
  EXPECT_EQ(r.status, 0);
  // Archive information lines appear in the text form as "Label: value" lines, one after another
  // in this order.
  EXPECT_NE(r.out.find("Game Name: Fuller Box & Orator Demonstration\nPublisher: Fuller Micro Systems\n"),
            std::string::npos) << r.out;
  r = Cli({"info", "--json", path});
  // The JSON form puts each information line in an object with property and value; the newline and
  // spaces between them pin the indentation of the printed JSON.
  EXPECT_NE(r.out.find("\"property\": \"Year\",\n        \"value\": \"1983\""), std::string::npos) << r.out;

  // The signal lines only with --all-lines.
  const std::string complete = kvtest::FixturePath("tape/complete-tzx.tzx");
  r = Cli({"info", complete});
  // Signal lines such as pure tones are left out by default, and the same file shows them once
  // --all-lines is given.
  EXPECT_EQ(r.out.find("Pure tone"), std::string::npos);
  r = Cli({"info", "--all-lines", complete});
  EXPECT_NE(r.out.find("Pure tone"), std::string::npos);
}

TEST(Cli, CrcTypesAndExtract) {
  const std::string tap = kvtest::FixturePath("tape/standard-tap.tap");
  CliRun r = Cli({"crc", tap});
  EXPECT_EQ(r.status, 0);
  // The crc command prints the CRC, the size in bytes and the path, separated by two spaces, with
  // one line per file.
  EXPECT_EQ(r.out, "738B8277  37  " + tap + "\n");

  r = Cli({"types"});
  EXPECT_EQ(r.status, 0);
  // Each type line holds the type number, its hex id, the extensions and the description; the line
  // for "All supported files" follows the types.
  EXPECT_NE(r.out.find("37  0x1004  tap,tapw      Warajevo tape files (*.tap;*.tapw)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("All supported files (*.tap;"), std::string::npos);

  kvtest::TempDir dir;
  // Block 3 of the screen tape is the screen data, so what is extracted must equal the screen
  // fixture byte for byte.
  r = Cli({"extract", kvtest::FixturePath("tape/screentest.tap"), "3", "-o", dir.File("screen.scr")});
  EXPECT_EQ(r.status, 0) << r.err;
  kv::TDataBuffer written;
  ASSERT_TRUE(kv::ReadWholeFile(dir.File("screen.scr"), written));
  EXPECT_EQ(written, kvtest::ReadFixture("picture/screentest.dat"));

  r = Cli({"extract", tap, "0", "-o", dir.File("x")});
  EXPECT_EQ(r.status, 1) << "a property line has no data";
  // The index 40 names no block of this tape, which fails the run instead of being a usage error.
  r = Cli({"extract", tap, "40", "-o", dir.File("x")});
  EXPECT_EQ(r.status, 1);
}

// The same program on a tape and on a disk lists alike; JSON keeps the parts apart.
TEST(Cli, ListsBasicProgramBlocks) {
  // Control codes are written in braces and block graphics as Unicode characters; the same
  // expected text serves both files, so only the block index differs between tape and disk.
  const std::string expected =
      "  10 REM {AT 0,0}\u259C{PAPER 5}\u2597{PAPER 3}hello123{PAPER 1}{INK 5}{PAPER 6}\n"
      "  15 PRINT {INK 0}{PAPER 7}\"80\"\n"
      "  20 DATA 1,2,3,4: LIST : NEW\n";
  CliRun r = Cli({"list", kvtest::FixturePath("tape/basictest.tap"), "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  r = Cli({"list", kvtest::FixturePath("disk/diskimagetest.mgt"), "10"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);

  // In JSON each program line is an object holding its number and its text, so the number is not
  // part of the text.
  r = Cli({"list", "--json", kvtest::FixturePath("tape/standard-tap.tap"), "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"line\": 10,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"text\": \"PRINT \\\"Test\\\"\""), std::string::npos) << r.out;

  r = Cli({"list", kvtest::FixturePath("tape/basictest.tap"), "2"});
  EXPECT_EQ(r.status, 1) << "a header is no program";
  EXPECT_NE(r.err.find("not a BASIC program block"), std::string::npos);
  // Leaving out the block index is a usage error (status 2), unlike a block that exists but is not
  // a program (status 1).
  EXPECT_EQ(Cli({"list", kvtest::FixturePath("tape/basictest.tap")}).status, 2);
}

TEST(Cli, ThumbnailsAsTheFileListDrawsThem) {
  kvtest::TempDir dir;
  const std::string tape = kvtest::FixturePath("tape/screentest.tap");
  CliRun r = Cli({"thumb", tape, "-o", dir.File("t.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  QImage thumb(QString::fromStdString(dir.File("t.png")));
  // Without --size or --native a thumbnail is 128 by 96 pixels.
  EXPECT_EQ(thumb.size(), QSize(128, 96));

  r = Cli({"thumb", tape, "-o", dir.File("n.png"), "--native"});
  ASSERT_EQ(r.status, 0) << r.err;
  QImage native(QString::fromStdString(dir.File("n.png")));
  // --native gives the screen at 256 by 192, which is then compared pixel for pixel with a render
  // of the screen fixture.
  ASSERT_EQ(native.size(), QSize(256, 192));
  // The picture is the screen of the tape, pixel for pixel.
  kv::TBitmap expected;
  const kv::TDataBuffer screen = kvtest::ReadFixture("picture/screentest.dat");
  ASSERT_TRUE(kv::RenderScreenFromBytes(screen.data(), screen.size(), false, expected, true));
  // BitmapOfImage turns the saved PNG back into a bitmap so that it can be compared with the
  // bitmap rendered from the raw screen bytes.
  EXPECT_TRUE(kv::BitmapOfImage(native) == expected);

  r = Cli({"thumb", tape, "-o", dir.File("s.png"), "--size", "64x48"});
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("s.png"))).size(), QSize(64, 48));
  r = Cli({"thumb", tape, "-o", dir.File("x.png"), "--picture", "2"});
  // Pictures are numbered from 1, and this tape holds one, so number 2 fails.
  EXPECT_EQ(r.status, 1) << "the tape holds one picture";
  r = Cli({"thumb", kvtest::FixturePath("tape/standard-tap.tap"), "-o", dir.File("x.png")});
  EXPECT_EQ(r.status, 1);
  // A tape without pictures fails and says how many it holds.
  EXPECT_NE(r.err.find("0 pictures"), std::string::npos);
  // A size with a zero side, and a missing -o, are usage errors rather than failures.
  EXPECT_EQ(Cli({"thumb", tape, "-o", dir.File("x.png"), "--size", "0x5"}).status, 2);
  EXPECT_EQ(Cli({"thumb", tape}).status, 2);

  r = Cli({"info", "--json", tape});
  // info reports the same picture count that thumb works with, in JSON and in text.
  EXPECT_NE(r.out.find("\"pictureCount\": 1,"), std::string::npos);
  r = Cli({"info", tape});
  EXPECT_NE(r.out.find("Pictures: 1\n"), std::string::npos);
}

TEST(Cli, UsageAndHelp) {
  // Each case is an argument list and the status it must end with; the output stream is checked
  // only for status 0 and status 2.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"--help"}, 0},
      {{"info", "--help"}, 0},
      {{"crc", "--help"}, 0},
      {{"types", "--help"}, 0},
      {{"extract", "--help"}, 0},
      {{"thumb", "--help"}, 0},
      {{"info"}, 2},
      {{"info", "--bogus", "x.tap"}, 2},
      {{"crc"}, 2},
      {{"types", "extra"}, 2},
      {{"extract", "x.tap", "1"}, 2},
      {{"extract", "x.tap", "one", "-o", "out"}, 2},
      {{"extract", "x.tap", "1", "-o"}, 2},
      {{"crc", "no-such-file"}, 1},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    // The first argument and the argument count identify the failing case, since the vector itself
    // cannot be streamed to the report.
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "(none)" : c.args[0]) << " " << c.args.size();
    // Usage errors print the usage text to standard error, while help prints it to standard
    // output.
    if (c.status == 2) {
      EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
    if (c.status == 0) {
      EXPECT_NE(r.out.find("Usage:"), std::string::npos);
    }
  }
}

TEST(Json, Escaping) {
  EXPECT_EQ(kv::cli::JsonQuote("a\"b\\c\r\n\x01"), "\"a\\\"b\\\\c\\r\\n\\u0001\"");
}

// Entries inside archives: listed by "ls", and named ARCHIVE/ENTRY by the other commands.
TEST(Cli, ArchivesListAndTheirEntriesWorkLikeFiles) {
  kvtest::TempDir dir;
  const auto tape = kvtest::ReadFixture("tape/screentest.tap");
  const std::string tapeBytes(tape.begin(), tape.end());
  const std::string zip = dir.File("games.zip");
  // The first entry is a folder entry, which ls lists as "tapes/ (folder)"; the tape sits inside
  // it under a name with a blank.
  ASSERT_TRUE(kvtest::MakeZip(zip, {{"tapes/", "", false, 0, true}, {"tapes/screen test.tap", tapeBytes}}));
  // An entry is named by the archive's path, a slash and the entry's name inside the archive,
  // blank included.
  const std::string entry = zip + "/tapes/screen test.tap";

  const CliRun ls = Cli({"ls", zip});
  EXPECT_EQ(ls.status, 0) << ls.err;
  // ls shows each file entry's CRC and its name inside the archive.
  EXPECT_NE(ls.out.find("5F5B845E  tapes/screen test.tap"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("tapes/ (folder)"), std::string::npos) << ls.out;
  // --json placed after the path must still be taken as an option.
  const CliRun json = Cli({"ls", zip, "--json"});  // options after the paths too
  for (const char* expected : {"\"kind\": \"ZIP\"", "\"complete\": true", "\"name\": \"tapes/screen test.tap\"",
                               "\"size\": 6937,", "\"crc\": \"5F5B845E\"", "\"directory\": true"})
    EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;

  const CliRun crc = Cli({"crc", entry});
  EXPECT_EQ(crc.status, 0) << crc.err;
  // The entry's CRC and size are those of the tape it holds, printed with the entry path as it was
  // given.
  EXPECT_EQ(crc.out, "5F5B845E  6937  " + entry + "\n");
  const CliRun info = Cli({"info", "--json", entry});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"kindName\": \"screensblock\""), std::string::npos);
  const std::string png = dir.File("screen.png");
  EXPECT_EQ(Cli({"thumb", entry, "-o", png}).status, 0);
  EXPECT_FALSE(QImage(QString::fromStdString(png)).isNull());
  // thumb and extract take an entry path just as they take a file path.
  EXPECT_EQ(Cli({"extract", entry, "3", "-o", dir.File("screen.bin")}).status, 0);

  // A missing entry, a missing archive, and a file that is not an archive: failures that say why.
  const CliRun missing = Cli({"crc", zip + "/tapes/none.tap"});
  EXPECT_EQ(missing.status, 1);
  // A missing entry of an existing archive is reported as such, not as a missing file.
  EXPECT_NE(missing.err.find("no such entry"), std::string::npos) << missing.err;
  // Seven bytes of text under a .zip name, then a zip that does not exist: ls of both fails the
  // run.
  kvtest::WriteFile(dir.File("plain.zip"), kv::TDataBuffer{'n', 'o', 't', ' ', 'z', 'i', 'p'});
  const CliRun broken = Cli({"ls", dir.File("plain.zip"), dir.File("gone.zip")});
  EXPECT_EQ(broken.status, 1);
  // ls with no path at all is a usage error.
  EXPECT_EQ(Cli({"ls"}).status, 2);
}

// --- the knowledge database: "db create" and "identify"
// (Qt SQL needs the application object that knowledge_test.cpp's environment makes.)

namespace {

// An empty array comes back when the file cannot be opened, so tests that compare before and after
// bytes also need the file to be there.
QByteArray BytesOf(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds a record to Plainscan with bound values, as an import would.
void InsertRecord(const std::string& path, const std::vector<std::pair<const char*, QVariant>>& fields) {
  // The connection's name is fixed, and the inner block destroys db and insert before
  // removeDatabase so that no object still uses the connection when its name is dropped.
  const QString name = QStringLiteral("cli-test-insert");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(path));
    // ASSERT in a helper returning void ends only this helper, not the test that called it.
    ASSERT_TRUE(db.open());
    QStringList columns, marks;
    for (const auto& [column, value] : fields) {
      // Every column must be one that PlainscanColumns lists, so a misspelled field fails here
      // with its name and not as an SQL error.
      ASSERT_TRUE(kv::PlainscanColumns().contains(QLatin1String(column))) << column;
      columns << QStringLiteral("[%1]").arg(QLatin1String(column));
      marks << QStringLiteral("?");
    }
    QSqlQuery insert(db);
    // Column names are bracketed and values go in as "?" marks bound in the order of fields, so
    // names such as "O'Neil" or quotes in a game name need no escaping.
    insert.prepare(QStringLiteral("INSERT INTO Plainscan (%1) VALUES (%2)").arg(columns.join(','), marks.join(',')));
    for (const auto& field : fields) insert.addBindValue(field.second);
    EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
  }
  QSqlDatabase::removeDatabase(name);
}

}  // namespace

TEST(CliKnowledge, DbCreateMakesAnEmptyDatabaseAndNeverOverwritesAFile) {
  kvtest::TempDir dir;
  const std::string path = dir.File("Knowledge.mdb");
  // create prints the path of the database it made and nothing else.
  CliRun r = Cli({"db", "create", "--db", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, path + "\n");
  kv::TKnowledgeSchema schema(QString::fromStdString(path));
  bool needsUpdate = true;
  // DatabaseVersion sets needsUpdate by reference; starting it at true means a call that leaves it
  // alone cannot pass as false by chance.
  EXPECT_EQ(schema.DatabaseVersion(needsUpdate), kv::kCurrentDatabaseVersion);
  EXPECT_EQ(schema.TablesComplete(), std::optional<bool>(true));
  EXPECT_EQ(schema.HoldsNoRecords(), std::optional<bool>(true));

  // Made again: the empty database is accepted as it is.
  const QByteArray made = BytesOf(path);
  // Options and the subcommand in another order: --db before create is accepted too.
  r = Cli({"db", "--db", path, "create"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Creating again over an empty database of the current form leaves every byte as it was.
  EXPECT_EQ(BytesOf(path), made);
  // An empty file becomes the database.
  kvtest::WriteFile(dir.File("empty.mdb"), {});
  // A file of zero bytes counts as no database yet and is made into one.
  EXPECT_EQ(Cli({"db", "create", "--db", dir.File("empty.mdb")}).status, 0);
  EXPECT_EQ(kv::TKnowledgeSchema(QString::fromStdString(dir.File("empty.mdb"))).TablesComplete(),
            std::optional<bool>(true));

  // A database with records and a file of something else are left alone.
  InsertRecord(path, {{"CRC", "CE460F41"}, {"FileSize", 31656}});
  // 200 bytes of text under a .mdb name stand for a file that is something else.
  kvtest::WriteFile(dir.File("notes.mdb"), kv::TDataBuffer(200, 'n'));
  for (const std::string& existing : {path, dir.File("notes.mdb")}) {
    const QByteArray before = BytesOf(existing);
    r = Cli({"db", "create", "--db", existing});
    EXPECT_EQ(r.status, 1) << existing;
    EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
    // A refusal must leave the file's bytes untouched, not only return status 1.
    EXPECT_EQ(BytesOf(existing), before);
  }

  // --json with create, a subcommand that does not exist, and --db given to info or crc, which
  // take no database, are all usage errors.
  const std::vector<std::vector<std::string>> usage = {
      {"db"}, {"db", "drop"}, {"db", "create", "extra"}, {"db", "create", "--db"}, {"db", "create", "--json"},
      {"identify"}, {"identify", "--raw", "x.tap"}, {"identify", "x.tap", "--db"}, {"info", "--db", path, "x.tap"},
      {"crc", "--db", path, "x.tap"}};
  for (const auto& args : usage) {
    r = Cli(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
  }
  for (const char* command : {"db", "identify"}) {
    r = Cli({command, "--help"});
    EXPECT_EQ(r.status, 0);
    // Each subcommand's help names the tool and the subcommand in its usage line.
    EXPECT_NE(r.out.find(std::string("Usage: kestrelview-cli ") + command), std::string::npos);
  }
  EXPECT_NE(Cli({"--help"}).out.find("identify [--db FILE] [--json] FILE..."), std::string::npos);
}

TEST(CliKnowledge, IdentifyFilesAndArchiveEntriesWithoutWritingTheDatabase) {
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  // The CRC stored in lower case: compared without regard to case.
  InsertRecord(db, {{"Source", "TOSEC"}, {"CRC", "ce460f41"}, {"FileSize", 31656}, {"GameName", "Action \"Pack\"; 1"},
                    {"Publisher", "O'Neil"}, {"GameType", "Arcade"}, {"Year", 1984}, {"Language", "English"}});
  // The same CRC with another size is another file.
  InsertRecord(db, {{"CRC", "CE460F41"}, {"FileSize", 31655}, {"GameName", "Wrong size"}});

  const std::string tape = kvtest::FixturePath("tape/action.tap");
  const auto tapeBytes = kvtest::ReadFixture("tape/action.tap");
  const auto otherBytes = kvtest::ReadFixture("tape/standard-tap.tap");
  const std::string zip = dir.File("games.zip");
  ASSERT_TRUE(kvtest::MakeZip(zip, {{"tapes/action.tap", std::string(tapeBytes.begin(), tapeBytes.end())},
                                    {"standard.tap", std::string(otherBytes.begin(), otherBytes.end())}}));
  // The database's bytes are taken before any identify run, to show at the end that nothing wrote
  // to it.
  const QByteArray before = BytesOf(db);

  CliRun r = Cli({"identify", "--db", db, tape, zip + "/tapes/action.tap", zip + "/standard.tap"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string known = "Size: 31656 bytes, CRC32 CE460F41\nSource: TOSEC\nGame Name: Action \"Pack\"; 1\n"
                            "Publisher: O'Neil\nGenre: Arcade\nYear: 1984\nLanguage: English\n\n";
  // Each file gets a block ending with an empty line; the two copies of the tape, on disk and in
  // the zip, get the same known block.
  EXPECT_EQ(r.out, "File: " + tape + "\n" + known + "File: " + zip + "/tapes/action.tap\n" + known + "File: " + zip +
                       "/standard.tap\nSize: 37 bytes, CRC32 738B8277\nGame: unknown\n\n");

  // --json and --db placed after the paths.
  r = Cli({"identify", tape, zip + "/standard.tap", "--json", "--db", db});  // options after the paths
  EXPECT_EQ(r.status, 0) << r.err;
  // A known file gets its game's fields with the loader as null; an unknown one has known false
  // and game null.
  for (const char* expected :
       {"\"size\": 31656,", "\"crc\": \"CE460F41\"", "\"known\": true,", "\"gameName\": \"Action \\\"Pack\\\"; 1\",",
        "\"year\": 1984,", "\"loader\": null,", "\"genre\": \"Arcade\",", "\"known\": false,", "\"game\": null"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

  // Files that cannot be read fail the run; the others are still answered.
  r = Cli({"identify", "--db", db, dir.File("none.tap"), zip + "/none.tap", tape});
  // One unreadable path makes the status 1, but the readable tape is still identified and printed.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Game Name: Action"), std::string::npos);
  EXPECT_NE(r.err.find("none.tap"), std::string::npos);
  EXPECT_NE(r.err.find("no such entry"), std::string::npos) << r.err;

  // The database is only read.
  EXPECT_EQ(BytesOf(db), before);
  // SQLite's rollback journal sits beside the database as "-journal"; its absence shows no write
  // transaction was left behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(db + "-journal")));

  // No database, or a file that is none: nothing is identified, and nothing is made.
  r = Cli({"identify", "--db", dir.File("missing.mdb"), tape});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no database"), std::string::npos) << r.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("missing.mdb"))));
  // A tape passed as the database is rejected as not this program's database.
  r = Cli({"identify", "--db", tape, tape});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a database of this program"), std::string::npos) << r.err;
}

// --- the imports: "db import-dat", "db import-wos" and "db import-mdb"

namespace {

// KV_DATA_DIR is a build definition; the DAT beside the program's data holds 3855 records.
const std::string kSharedDat = KV_DATA_DIR "/zx-spectrum-clrmamepro.dat";

// A line of a World of Spectrum update file: its fifteen columns.
std::string WoSLine(const std::string& name, const std::string& year, const std::string& size, const std::string& crc) {
  // Fifteen tab-separated columns: name first, year fifth, size twelfth, CRC thirteenth, then the
  // two download paths, and each line ends with CR LF.
  return name + "\tOcean\t\t\t" + year + "\tArcade\t48K\tStandard\tKempston\tJon Ritman\tEnglish\t" + size + "\t" + crc +
         "\tgames/" + name + ".tzx.zip\t/pub/sinclair/games/" + name + ".tzx.zip\r\n";
}

// Plainscan values by CRC: column -> value of the record with that CRC (NULL as "NULL").
std::map<std::string, std::string> RecordOf(const std::string& path, const std::string& crc) {
  // Only the first row with the CRC is read; no row gives an empty map, which tests check before
  // they call at().
  std::map<std::string, std::string> record;
  const QString name = QStringLiteral("cli-test-record");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(path));
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT * FROM Plainscan WHERE [CRC] = ?"));
    query.addBindValue(QString::fromStdString(crc));
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    // A NULL value becomes the text "NULL", so a missing value is told apart from an empty string.
    if (query.next())
      for (int i = 0; i < query.record().count(); ++i)
        record[query.record().fieldName(i).toStdString()] =
            query.value(i).isNull() ? "NULL" : query.value(i).toString().toStdString();
  }
  QSqlDatabase::removeDatabase(name);
  return record;
}

int RecordCount(const std::string& path) {
  // -1 is returned when the count query fails, so a broken table is not mistaken for an empty one.
  int count = -1;
  const QString name = QStringLiteral("cli-test-count");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QString::fromStdString(path));
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM Plainscan")) && query.next()) count = query.value(0).toInt();
  }
  QSqlDatabase::removeDatabase(name);
  return count;
}

}  // namespace

TEST(CliKnowledge, ImportingTheSharedDatTwiceAddsItOnce) {
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  CliRun r = Cli({"db", "import-dat", kSharedDat, "--db", db});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every one of the 3855 lines makes a new record on the first import into an empty database.
  EXPECT_EQ(r.out, "3855 new, 0 changed, 0 unchanged, 0 skipped lines\n");
  EXPECT_EQ(RecordCount(db), 3855);
  const auto frame = RecordOf(db, "21D018B5");
  EXPECT_EQ(frame.at("GameName"), "10th Frame");
  EXPECT_EQ(frame.at("Year"), "1987");
  // A new record is marked -1 in NewEntry.
  EXPECT_EQ(frame.at("NewEntry"), "-1");

  r = Cli({"db", "import-dat", "--json", "--db", db, kSharedDat});
  ASSERT_EQ(r.status, 0) << r.err;
  // The second import finds each record already there and unchanged; JSON gives the four counts in
  // the same order as the text.
  EXPECT_EQ(r.out, "{\n  \"new\": 0,\n  \"changed\": 0,\n  \"unchanged\": 3855,\n  \"skipped\": 0\n}\n");
  EXPECT_EQ(RecordCount(db), 3855);
  // Importing again clears the mark of records the import did not change, so -1 becomes 0.
  EXPECT_EQ(RecordOf(db, "21D018B5").at("NewEntry"), "0") << "only what an import changes stays marked";
}

TEST(CliKnowledge, ImportingUpdateFilesMarksChangedAndNewRecords) {
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  // Three good lines, one empty line, and lines with a four-digit CRC, a size that is no number
  // and a year that is no number: 3 new and 4 skipped, since the empty line counts among the
  // skipped.
  const std::string first = WoSLine("Cobra", "1986", "45920", "0ACB4484") + WoSLine("Match Day", "1985", "41123", "2C3E4F5A") +
                            WoSLine("Gone", "1983", "1000", "11111111") + "\r\n" +
                            WoSLine("Bad CRC", "1984", "1000", "1111") + WoSLine("Bad size", "1984", "lots", "22222222") +
                            WoSLine("Bad year", "198x", "1000", "33333333");
  kvtest::WriteFile(dir.File("first.dat"), kv::TDataBuffer(first.begin(), first.end()));
  CliRun r = Cli({"db", "import-wos", "--db", db, dir.File("first.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 new, 0 changed, 0 unchanged, 4 skipped lines\n");

  // The update comes as the archive holds it: a zip with "rainbow-wos.dat".
  const std::string update = WoSLine("Cobra", "1986", "45920", "0ACB4484") + WoSLine("Match Day", "1987", "41123", "2C3E4F5A") +
                             WoSLine("Knight Lore", "1984", "48965", "4A5B6C7D");
  const std::string zip = dir.File("rainbow-wos.zip");
  // The update is found by its entry name inside the zip; the other entry is passed over.
  ASSERT_TRUE(kvtest::MakeZip(zip, {{"readme.txt", "about"}, {"rainbow-wos.dat", update}}));
  r = Cli({"db", "import-wos", zip, "--db", db, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Cobra is as before (unchanged), Match Day's year goes from 1985 to 1987 (changed), and Knight
  // Lore is new.
  EXPECT_EQ(r.out, "{\n  \"new\": 1,\n  \"changed\": 1,\n  \"unchanged\": 1,\n  \"skipped\": 0\n}\n");
  // Three records before plus one new: the record missing from the update is kept, not deleted.
  EXPECT_EQ(RecordCount(db), 4);
  struct Expected {
    const char* crc;
    const char* year;
    const char* newEntry;
  } expected[] = {
      {"0ACB4484", "1986", "0"},    // unchanged
      {"2C3E4F5A", "1987", "512"},  // the year changed: bit 9, the position of Year in Plainscan
      {"11111111", "1983", "0"},    // not in the update: kept, its mark cleared
      {"4A5B6C7D", "1984", "-1"},   // new
  };
  for (const Expected& e : expected) {
    const auto record = RecordOf(db, e.crc);
    ASSERT_FALSE(record.empty()) << e.crc;
    EXPECT_EQ(record.at("Year"), e.year) << e.crc;
    EXPECT_EQ(record.at("NewEntry"), e.newEntry) << e.crc;
  }
}

TEST(CliKnowledge, SelectClearAndDownloadRecords) {
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  InsertRecord(db, {{"CRC", "0ACB4484"}, {"FileSize", 45920}, {"GameName", "Cobra"}, {"NewEntry", -1},
                    {"DownloadPath", "games/c/Cobra.tzx.zip"}});
  InsertRecord(db, {{"CRC", "2C3E4F5A"}, {"FileSize", 41123}, {"GameName", "It's Match Day"}, {"NewEntry", 16},
                    {"Flags", 1}, {"FoundFileDir", "/games/"}, {"FoundFileName", "md.tap"}});
  InsertRecord(db, {{"CRC", "11111111"}, {"FileSize", 1000}, {"GameName", "100% Pure"}, {"DownloadPath", "../x"}});

  // A filter with doubled quotes and an OR clause is refused as not understood, with status 2.
  CliRun r = Cli({"db", "select", "--db", db, "--filter", "[GameName] LIKE '*''*' OR 1=1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the filter is not understood"), std::string::npos) << r.err;
  // Only record 3 passes: records 1 and 2 have NewEntry set, so only the third has it NULL.
  r = Cli({"db", "select", "--db", db, "--sort", "GameName", "--filter", "[GameName] LIKE '*%*' AND [NewEntry]=NULL"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text form starts with a header line naming every column in table order, tab-separated.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "ID\tSource\tCRC\tFileSize\tGameName\tPublisher\tReReleaseGameName\t"
                                                "ReReleasePublisher\tGameType\tYear\tLoader\tModel\tJoysticks\tAuthors\t"
                                                "Language\tNewEntry\tFlags\tDownloadPath\tExtension\tFoundFileDir\t"
                                                "FoundFileName\tFoundFile");
  // Record 3 was inserted without a Source, so an empty field stands between its ID and its CRC.
  EXPECT_NE(r.out.find("\n3\t\t11111111\t1000\t100% Pure\t"), std::string::npos) << r.out;
  // Two newlines: the header line and the one record.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  // Sorted by FileSize descending: Cobra (45920), then Match Day (41123), then 100% Pure (1000).
  r = Cli({"db", "select", "--json", "--db", db, "--sort", "FileSize", "--descending"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray records = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
  ASSERT_EQ(records.size(), 3);
  EXPECT_EQ(records[0].toObject()["GameName"].toString(), "Cobra");
  // FoundFile is not set by the insert; the JSON gives 1 for the record inserted with Flags 1 and
  // FoundFile names.
  EXPECT_EQ(records[1].toObject()["FoundFile"].toInt(), 1);
  EXPECT_TRUE(records[2].toObject()["Year"].isNull());

  r = Cli({"db", "clear", "--db", db, "new"});
  ASSERT_EQ(r.status, 0) << r.err;
  // "new" clears only the -1 mark, so the record marked 16 is left, and one record changes.
  EXPECT_EQ(r.out, "1 record changed\n");
  EXPECT_EQ(RecordOf(db, "0ACB4484").at("NewEntry"), "0");
  EXPECT_EQ(RecordOf(db, "2C3E4F5A").at("NewEntry"), "16");
  // "found --completely" clears the found place too: its file name becomes NULL.
  r = Cli({"db", "clear", "--db", db, "--json", "found", "--completely"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"changed\": 1\n}\n");
  EXPECT_EQ(RecordOf(db, "2C3E4F5A").at("FoundFileName"), "NULL");
  // --completely belongs only to "found", and --sort and --filter only to commands that list
  // records.
  EXPECT_EQ(Cli({"db", "clear", "--db", db, "changed", "--completely"}).status, 2);
  EXPECT_EQ(Cli({"db", "create", "--db", db, "--sort", "ID"}).status, 2);
  EXPECT_EQ(Cli({"identify", "--db", db, "--filter", "x", db}).status, 2);

  // The download goes to the folder beside a file of the same name, and the record
  // knows where it is; a path out of the archive is refused.
  kvtest::LoopbackServer server;
  server.Serve("/pub/games/c/Cobra.tzx.zip", "cobra bytes");
  // The settings are written where later runs read them, so the download goes to the loopback
  // server; they are set back to defaults at the end.
  kv::TKnowledgeSettings settings = kv::TKnowledgeSettings::Defaults();
  settings.WoSArchivePath = server.Url("/pub/");
  settings.Write();
  // A file of the name the download would take is already in the output folder.
  kvtest::WriteFile(dir.File("Cobra.tzx.zip"), kv::TDataBuffer{'o', 'l', 'd'});
  r = Cli({"db", "download", "1", "--db", db, "--output", dir.Path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The counter goes before the last extension, so ".tzx" stays in the name: "Cobra.tzx.zip"
  // becomes "Cobra.tzx (2).zip".
  EXPECT_EQ(r.out, dir.File("Cobra.tzx (2).zip") + "\n");
  EXPECT_EQ(BytesOf(dir.File("Cobra.tzx (2).zip")), "cobra bytes");
  EXPECT_EQ(BytesOf(dir.File("Cobra.tzx.zip")), "old");
  // The record takes the new file's name and Flags 1 after a download.
  EXPECT_EQ(RecordOf(db, "0ACB4484").at("FoundFileName"), "Cobra.tzx (2).zip");
  EXPECT_EQ(RecordOf(db, "0ACB4484").at("Flags"), "1");
  // Record 3's path starts with "..", which would leave the archive, so it is refused before any
  // request.
  r = Cli({"db", "download", "3", "--db", db, "--output", dir.Path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("outside the archive"), std::string::npos) << r.err;
  InsertRecord(db, {{"CRC", "22222222"}, {"FileSize", 5}, {"DownloadPath", "games/missing.zip"}});
  // The server does not serve this path, so the download fails, no file is left, and the record
  // gets Flags 2.
  r = Cli({"db", "download", "4", "--db", db, "--output", dir.Path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("missing.zip"))));
  EXPECT_EQ(RecordOf(db, "22222222").at("Flags"), "2");
  kv::TKnowledgeSettings::Defaults().Write();
}

// A download stays inside its folder and under its limit, and reaches paths with blanks.
TEST(CliKnowledge, DownloadsStayInTheirFolderAndUnderTheirLimit) {
  // Two folders: one for the database and output, and one that becomes TMPDIR so that the
  // program's temporary download folder can be checked afterwards.
  kvtest::TempDir dir, temporary;
  // The program's private temporary folder of this test alone.
  const QByteArray tmpdir = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(temporary.Path()));
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  const std::string out = dir.File("out");
  QDir().mkpath(QString::fromStdString(out));
  kvtest::LoopbackServer server;
  server.Serve("/pub/games/sp%20ace.tap", "spaced");
  kv::TKnowledgeSettings settings = kv::TKnowledgeSettings::Defaults();
  settings.WoSArchivePath = server.Url("/pub/");
  // A limit of 1 MB, which the "endless" case must hit.
  settings.DownloadLimitMB = 1;
  settings.Write();
  // Each case is a download path, the status it must end with, and a part of the message on
  // standard error.
  const struct {
    const char* path;
    int status;
    const char* error;  // in stderr
  } cases[] = {
      {"games/", 1, "names no file"},
      {"games/.", 1, "names no file"},
      {"games/%2E%2E", 1, "outside the archive"},
      {"endless", 1, "larger than the download limit of 1 MB"},
      {"games/sp ace.tap", 0, ""},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The CRC is the case number as eight upper-case hex digits with leading zeros, as 1 gives
    // "00000001", so every record is distinct; in the new database the records take IDs 1 to 5 in
    // the order inserted.
    InsertRecord(db, {{"CRC", QStringLiteral("%1").arg(++id, 8, 16, QChar('0')).toUpper()}, {"FileSize", 5},
                      {"DownloadPath", c.path}});
    const CliRun r = Cli({"db", "download", std::to_string(id), "--db", db, "--output", out});
    EXPECT_EQ(r.status, c.status) << r.err;
    // For the succeeding case the message is empty, and find("") returns 0, so this check holds
    // for it too.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // A failed download prints nothing on standard output, only its reason on standard error.
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  // Nothing but the one file in the folder, nothing beside it, nothing left half way.
  EXPECT_EQ(QDir(QString::fromStdString(out)).entryList(QDir::Files | QDir::Hidden), QStringList{"sp ace.tap"});
  EXPECT_EQ(BytesOf(out + "/sp ace.tap"), "spaced");
  EXPECT_EQ(QDir(QString::fromStdString(dir.Path())).entryList(QDir::Files | QDir::Hidden),
            QStringList{"Knowledge.mdb"});
  // The program's download folder under TMPDIR, made from the user id, must also be empty once the
  // runs end.
  const QString downloads = QString::fromStdString(temporary.Path()) + QStringLiteral("/kestrelview-%1/downloads").arg(getuid());
  EXPECT_TRUE(QDir(downloads).entryList(QDir::Files | QDir::Hidden).isEmpty());
  kv::TKnowledgeSettings::Defaults().Write();
  if (tmpdir.isEmpty()) qunsetenv("TMPDIR");
  else qputenv("TMPDIR", tmpdir);
}

// While another program holds the database's write lock, a change is not saved: the
// tool says so and prints nothing that reads like a result.
TEST(CliKnowledge, AChangeThatCannotBeSavedPrintsNoResult) {
  // A database with one record marked new, so "clear new" has exactly one record to change once it
  // can write.
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  InsertRecord(db, {{"CRC", "0ACB4484"}, {"FileSize", 5}, {"NewEntry", -1}});
  const std::string update = dir.File("update.dat");
  {
    QFile file(QString::fromStdString(update));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One line of an update file in the fifteen-column form, so the import has a record to add.
    file.write("Cobra\tOcean\t\t\t1986\tArcade\t48K\t\t\t\tEnglish\t12345\t1234ABCD\tgames/c/Cobra.tzx\tx\r\n");
  }
  {
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(holder.open());
    // Another program writing: readers go on, writers wait.
    ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN IMMEDIATE"));
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"db", "import-wos", "--db", db, update},
          std::vector<std::string>{"db", "clear", "--db", db, "new"}}) {
      SCOPED_TRACE(command[1]);
      const CliRun r = Cli(command);
      // Both changes end with status 1, an empty standard output and a message on standard error.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(r.err.empty());
    }
    // The transaction is rolled back and the connection closed before its name is removed, which
    // frees the lock.
    QSqlQuery(holder).exec("ROLLBACK");
    holder.close();
  }
  QSqlDatabase::removeDatabase("holder");
  // Once the lock is gone, the same runs.
  const CliRun r = Cli({"db", "clear", "--db", db, "new"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Once the lock is gone the same command clears the one new record.
  EXPECT_EQ(r.out, "1 record changed\n");
}

TEST(CliKnowledge, ImportsThatCannotRunLeaveTheDatabaseAlone) {
  kvtest::TempDir dir;
  const std::string db = dir.File("Knowledge.mdb");
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  // 300 bytes without a line end form one line that describes no file: 1 skipped, none imported.
  kvtest::WriteFile(dir.File("notes.txt"), kv::TDataBuffer(300, 'n'));
  const std::string noUpdate = dir.File("other.zip");
  ASSERT_TRUE(kvtest::MakeZip(noUpdate, {{"readme.txt", "about"}}));
  const QByteArray before = BytesOf(db);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"db", "import-wos", dir.File("missing.dat")}, "no such file"},
      {{"db", "import-wos", dir.File("notes.txt")}, "holds no line that describes a file (1 skipped)"},
      {{"db", "import-wos", noUpdate}, "holds no rainbow-wos.dat"},
      {{"db", "import-dat", dir.File("notes.txt")}, "no roms"},
      {{"db", "import-mdb", dir.File("notes.txt")}, "not an Access database"},
      {{"db", "import-mdb", db}, "not an Access database"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--db", db});
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 1) << c.args[1] << " " << c.args[2];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused import prints nothing on standard output.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // After all refusals the database's bytes are as they were.
  EXPECT_EQ(BytesOf(db), before);
  // What the window's reader of Access files is told: the same refusals, no database.
  for (const std::string& file : {dir.File("notes.txt"), db}) {
    // read-mdb prints records without a database; given a file that is not an Access database, it
    // refuses in the same words as import-mdb, with the "cannot import" prefix.
    const CliRun r = Cli({"db", "read-mdb", "--json", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kestrelview-cli: cannot import: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not an Access database"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }

  // No database: nothing is imported, and none is made.
  const CliRun r = Cli({"db", "import-dat", kSharedDat, "--db", dir.File("none.mdb")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("db create"), std::string::npos) << r.err;
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("none.mdb"))));

  // Usage errors: no file, two DATs, an option the imports do not take, --db with no value, -o, an
  // unknown subcommand, a path given to create, read-mdb with no file, and read-mdb with --db.
  const std::vector<std::vector<std::string>> usage = {
      {"db", "import-wos"}, {"db", "import-dat", "a.dat", "b.dat"}, {"db", "import-mdb", "old.mdb", "--raw"},
      {"db", "import-wos", "x.dat", "--db"}, {"db", "import-wos", "x.dat", "-o", "out"}, {"db", "import"},
      {"db", "create", "x"}, {"db", "read-mdb"}, {"db", "read-mdb", "old.mdb", "--db", "k.mdb"}};
  for (const auto& args : usage) {
    const CliRun u = Cli(args);
    EXPECT_EQ(u.status, 2) << args[1] << " " << args.size();
    EXPECT_NE(u.err.find("Usage: kestrelview-cli db"), std::string::npos);
  }
  const CliRun help = Cli({"db", "--help"});
  EXPECT_NE(help.out.find("db import-mdb [--db FILE] [--json] FILE"), std::string::npos);
  // The general help lists the three imports on one line.
  EXPECT_NE(Cli({"--help"}).out.find("db import-wos|import-dat|import-mdb"), std::string::npos);
}

// --- scan and rename

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Parent folders are made first, so paths such as shelf/deep/snap.z80 can be written directly.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  // Writing fewer bytes than given counts as failure; ASSERT here ends only this helper.
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray FixtureBytes(const std::string& relative) { return BytesOf(kvtest::FixturePath(relative)); }

// A knowledge database made and filled as a user would: "db create", then "db import-dat"
// of a clrmamepro DAT naming each fixture (by its size and CRC32) with a game.
std::string KnowledgeOf(const QTemporaryDir& dir, const std::vector<std::pair<std::string, std::string>>& games) {
  // Each game name carries year and publisher in brackets, as "Known Game (1984)(Pub)", which the
  // import splits into Game Name, Year and Publisher; the DAT's header name becomes the Source.
  const std::string db = dir.filePath("Knowledge.mdb").toStdString();
  std::string dat = "clrmamepro ( name \"Shelf\" )\n";
  for (const auto& [name, fixture] : games) {
    uint32_t crc = 0;
    uint64_t size = 0;
    EXPECT_TRUE(kv::Crc32OfFile(kvtest::FixturePath(fixture), crc, size)) << fixture;
    // The rom's name is always "x"; the size and CRC tie each game to its fixture.
    dat += "game ( name \"" + name + "\" rom ( name \"x\" size " + std::to_string(size) + " crc " +
           kv::Crc32Text(crc) + " ) )\n";
  }
  WriteBytes(dir.filePath("shelf.dat"), QByteArray::fromStdString(dat));
  // Made as a user would: create first, then import the DAT.
  EXPECT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  const CliRun import = Cli({"db", "import-dat", "--db", db, dir.filePath("shelf.dat").toStdString()});
  EXPECT_EQ(import.status, 0) << import.err;
  return db;
}

// Every file below root by its path relative to root, each zip by its entries
// (ZIP/ENTRY): the bytes. Renaming inside a zip rewrites its directory, so a zip is
// compared by what it holds.
std::map<QString, QByteArray> Contents(const QString& root) {
  // Zips are keyed by "zip/entry" and their own bytes are never compared, since renaming an entry
  // rewrites the zip's directory while the entry bytes stay the same.
  std::map<QString, QByteArray> contents;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(root).relativeFilePath(path);
    // Any file whose name does not end with ".zip" is compared as it is.
    if (!path.endsWith(QLatin1String(".zip"))) {
      contents[name] = BytesOf(path.toStdString());
      continue;
    }
    for (const kv::TArchiveEntry& entry : kv::ListArchive(path.toStdString()).entries) {
      std::string bytes;
      // Each entry is extracted by name; a failure is reported with the entry's name.
      EXPECT_EQ(kv::ExtractArchiveEntry(path.toStdString(), entry.name, bytes), kv::acOk) << entry.name;
      contents[name + "/" + Q(entry.name)] = QByteArray::fromStdString(bytes);
    }
  }
  return contents;
}

QJsonArray JsonArrayOf(const CliRun& r) {
  QJsonParseError error;
  // A parse error is reported with the whole output; a document that is no array gives an empty
  // array.
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
  return document.array();
}

// Flags, folder and name of the place the database remembers for a CRC32.
std::string FoundPlace(const std::string& db, const std::string& crc) {
  // The answer is "Flags|folder|name", as "1|shelf/|b.tap", or empty when no record has the CRC.
  std::string place;
  const QString name = QStringLiteral("cli-test-found");
  {
    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    connection.setDatabaseName(Q(db));
    EXPECT_TRUE(connection.open());
    QSqlQuery query(connection);
    query.prepare(QStringLiteral("SELECT [Flags], [FoundFileDir], [FoundFileName] FROM Plainscan WHERE [CRC] = ?"));
    query.addBindValue(Q(crc));
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    if (query.next())
      place = (query.value(0).toString() + "|" + query.value(1).toString() + "|" + query.value(2).toString())
                  .toStdString();
  }
  QSqlDatabase::removeDatabase(name);
  return place;
}

std::string CrcOfFixture(const std::string& fixture) {
  uint32_t crc = 0;
  uint64_t size = 0;
  EXPECT_TRUE(kv::Crc32OfFile(kvtest::FixturePath(fixture), crc, size));
  // The CRC in the same text form as the tool prints it.
  return kv::Crc32Text(crc);
}

// A rule text with the given line end: the header, then the rows.
QByteArray RuleText(const std::vector<std::string>& rows, const char* lineEnd) {
  // The header line, then each row preceded by the line end, then a final line end: rows {"r"}
  // with "\n" give "Field\tPrefix\tValue\tSuffix\nr\n".
  std::string text = "Field\tPrefix\tValue\tSuffix";
  for (const std::string& row : rows) text += lineEnd + row;
  return QByteArray::fromStdString(text + lineEnd);
}

}  // namespace

TEST(CliScan, ListsSpectrumFilesOfFoldersSubFoldersAndArchivesWithTheirState) {
  QTemporaryDir dir;
  const std::string db = KnowledgeOf(dir, {{"Known Game (1984)(Pub)", "tape/standard-tap.tap"}});
  const QString shelf = dir.filePath("shelf");
  WriteBytes(shelf + "/known.tap", FixtureBytes("tape/standard-tap.tap"));
  WriteBytes(shelf + "/other.tap", FixtureBytes("tape/screentest.tap"));
  WriteBytes(shelf + "/notes.xyz", "not a Spectrum file");
  // 600000 bytes of 'b': the size alone marks it not checked, so its CRC stays null.
  WriteBytes(shelf + "/big.tap", QByteArray(600000, 'b'));  // over the size limit: never read
  WriteBytes(shelf + "/deep/snap.z80", FixtureBytes("snapshot/p48k.z80"));
  const QByteArray known = FixtureBytes("tape/standard-tap.tap");
  ASSERT_TRUE(kvtest::MakeZip((shelf + "/pack.zip").toStdString(),
                              {{"tapes/copy.tap", known.toStdString()}, {"readme.xyz", "text"}}));

  const std::string crc = CrcOfFixture("tape/standard-tap.tap");
  struct Line {
    const char* path;
    const char* state;
  };
  // Each case is the options added to a scan and the lines expected, in the order the walk gives
  // them.
  struct Case {
    std::vector<std::string> options;
    std::vector<Line> lines;  // in the order of the walk
  } cases[] = {
      {{}, {{"big.tap", "not checked"}, {"known.tap", "identified"}, {"other.tap", "not identified"}}},
      {{"--recursive"},
       {{"big.tap", "not checked"}, {"deep/snap.z80", "not identified"}, {"known.tap", "identified"},
        {"other.tap", "not identified"}}},
      {{"--archives"},
       {{"big.tap", "not checked"}, {"known.tap", "identified"}, {"other.tap", "not identified"},
        {"pack.zip/tapes/copy.tap", "identified"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
    std::vector<std::string> args = {"scan", shelf.toStdString(), "--json", "--db", db};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonArray lines = JsonArrayOf(r);
    // The JSON array's size is a qsizetype, so the expected count is cast to the same type.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.lines.size())) << r.out;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const QJsonObject line = lines[static_cast<qsizetype>(i)].toObject();
      EXPECT_EQ(line["path"].toString(), shelf + "/" + c.lines[i].path);
      EXPECT_EQ(line["state"].toString(), c.lines[i].state) << c.lines[i].path;
      const bool identified = std::string(c.lines[i].state) == "identified";
      // Only identified lines carry a game object.
      EXPECT_EQ(line["game"].isObject(), identified) << c.lines[i].path;
      if (identified) {
        EXPECT_EQ(line["game"]["gameName"].toString(), "Known Game");
        EXPECT_EQ(line["game"]["year"].toInt(), 1984);
        EXPECT_EQ(line["crc"].toString(), Q(crc));
        EXPECT_EQ(line["size"].toInt(), known.size());
      }
      if (std::string(c.lines[i].state) == "not checked") {
        EXPECT_TRUE(line["crc"].isNull());
      }
      // Lines of zip entries also carry the archive's path and the entry's name inside it; other
      // lines have empty values for both.
      const bool entry = QString(c.lines[i].path).startsWith("pack.zip/");
      EXPECT_EQ(line["archive"].toString(), entry ? shelf + "/pack.zip" : QString());
      EXPECT_EQ(line["entry"].toString(), entry ? QStringLiteral("tapes/copy.tap") : QString());
    }
  }
  // The scan marks the files it found, and remembers where, as the window does.
  const std::string place = FoundPlace(db, crc);
  // A scan sets Flags 1 and stores the folder where the file was found, as the window does.
  EXPECT_TRUE(place.starts_with("1|")) << place;
  EXPECT_NE(place.find(shelf.toStdString()), std::string::npos) << place;

  // Text: a block per line; a PATH that is not there fails the run, the others are still listed.
  const CliRun text = Cli({"scan", "--db", db, (shelf + "/known.tap").toStdString(), dir.filePath("gone").toStdString()});
  EXPECT_EQ(text.status, 1);
  // The text form: path, size and CRC, state, then the game's fields, then an empty line.
  EXPECT_EQ(text.out, "File: " + (shelf + "/known.tap").toStdString() + "\nSize: 37 bytes, CRC32 " + crc +
                          "\nState: identified\nSource: Shelf\nGame Name: Known Game\nPublisher: Pub\nYear: 1984\n\n");
  EXPECT_NE(text.err.find("gone: no such file or folder"), std::string::npos) << text.err;

  // A scan without a database fails and points to db create.
  const CliRun noDatabase = Cli({"scan", "--db", dir.filePath("none.mdb").toStdString(), shelf.toStdString()});
  EXPECT_EQ(noDatabase.status, 1);
  EXPECT_NE(noDatabase.err.find("db create"), std::string::npos) << noDatabase.err;
}

TEST(CliRename, RenamesFilesAndEntriesAndUndoesEveryNameAndByte) {
  QTemporaryDir dir;
  // Two different files of the same game: the second gets " (2)".
  const std::string db = KnowledgeOf(dir, {{"Same Game (1984)(Pub)", "tape/standard-tap.tap"},
                                           {"Same Game (1984)(Pub)", "tape/basictest.tap"}});
  const QString shelf = dir.filePath("shelf");
  WriteBytes(shelf + "/a.tap", FixtureBytes("tape/standard-tap.tap"));
  WriteBytes(shelf + "/b.tap", FixtureBytes("tape/basictest.tap"));
  WriteBytes(shelf + "/unknown.tap", FixtureBytes("tape/screentest.tap"));
  ASSERT_TRUE(kvtest::MakeZip((shelf + "/pack.zip").toStdString(),
                              {{"tapes/std.tap", FixtureBytes("tape/standard-tap.tap").toStdString()},
                               {"tapes/other.tap", FixtureBytes("tape/screentest.tap").toStdString()}}));
  const std::map<QString, QByteArray> before = Contents(shelf);
  const QByteArray database = BytesOf(db);
  const std::string log = dir.filePath("renames.log").toStdString();
  // Two rule rows: Game Name with nothing around it, then Year with prefix " (" and suffix ")":
  // "Same Game" and 1984 give "Same Game (1984)".
  const std::vector<std::string> rows = {"[Game Name]\t\t\t", "[Year]\t (\t\t)"};

  // A dry run shows the names and changes nothing; the rule file reads alike with any line end.
  std::string shown;
  // The same rule file is written with CR, LF and CR LF line ends; each dry run must print the
  // same thing.
  for (const char* lineEnd : {"\r", "\n", "\r\n"}) {
    const QString rule = dir.filePath("rule.txt");
    WriteBytes(rule, RuleText(rows, lineEnd));
    const CliRun dry = Cli({"rename", "--dry-run", "--archives", "--db", db, "--rule", rule.toStdString(),
                            shelf.toStdString()});
    EXPECT_EQ(dry.status, 0) << dry.err;
    if (shown.empty()) shown = dry.out;
    // The line end is printed as a number because CR and LF do not show in a report.
    EXPECT_EQ(dry.out, shown) << "line end " << int(lineEnd[0]);
  }
  const std::string s = shelf.toStdString();
  // A dry run shows both tapes going to the same name, because nothing is renamed yet; the real
  // run below gives the second " (2)".
  EXPECT_EQ(shown, s + "/a.tap -> " + s + "/Same Game (1984).tap\n" + s + "/b.tap -> " + s +
                       "/Same Game (1984).tap\n" + s + "/pack.zip/tapes/std.tap -> " + s +
                       "/pack.zip/tapes/Same Game (1984).tap\n" + s +
                       "/pack.zip/tapes/other.tap: not renamed: not identified\n" + s +
                       "/unknown.tap: not renamed: not identified\n");
  // After the dry runs the files, the database and the absent log are as they were.
  EXPECT_EQ(Contents(shelf), before);
  EXPECT_EQ(BytesOf(db), database);
  EXPECT_FALSE(QFile::exists(Q(log)));

  const std::string rule = dir.filePath("rule.txt").toStdString();
  CliRun r = Cli({"rename", shelf.toStdString(), "--json", "--archives", "--db", db, "--rule", rule, "--undo-log", log});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<QString, QString> renamed;  // from -> to
  for (const QJsonValue& value : JsonArrayOf(r)) {
    const QJsonObject line = value.toObject();
    // A line is renamed exactly when it has no reason.
    EXPECT_EQ(line["renamed"].toBool(), line["reason"].isNull()) << line["from"].toString().toStdString();
    if (line["renamed"].toBool()) renamed[line["from"].toString()] = line["to"].toString();
  }
  const std::map<QString, QString> expected = {
      {shelf + "/a.tap", shelf + "/Same Game (1984).tap"},
      {shelf + "/b.tap", shelf + "/Same Game (1984) (2).tap"},
      {shelf + "/pack.zip/tapes/std.tap", shelf + "/pack.zip/tapes/Same Game (1984).tap"}};
  EXPECT_EQ(renamed, expected);
  const std::map<QString, QByteArray> after = Contents(shelf);
  // b.tap's bytes are now under the " (2)" name; the zip entry keeps its bytes under its new name.
  EXPECT_EQ(after.at("Same Game (1984) (2).tap"), before.at("b.tap"));
  EXPECT_EQ(after.at("pack.zip/tapes/Same Game (1984).tap"), before.at("pack.zip/tapes/std.tap"));
  // As many files and entries as before: nothing gained or lost.
  EXPECT_EQ(after.size(), before.size());
  std::vector<kv::TRenameRecord> records;
  ASSERT_TRUE(kv::ReadRenameLog(Q(log), records));
  ASSERT_EQ(records.size(), 3u);
  // A record of a zip entry holds the archive's path and the old and new names inside it.
  EXPECT_EQ(records[2].archive, shelf + "/pack.zip");
  EXPECT_EQ(records[2].from, "tapes/std.tap");
  EXPECT_EQ(records[2].to, "tapes/Same Game (1984).tap");
  // The database follows the file it remembers to its new name.
  const std::string basicCrc = CrcOfFixture("tape/basictest.tap");
  // The found place in the database follows the renamed file to its new name.
  EXPECT_EQ(FoundPlace(db, basicCrc), "1|" + s + "/|Same Game (1984) (2).tap");

  r = Cli({"rename", "--undo", log, "--db", db});
  ASSERT_EQ(r.status, 0) << r.err;
  // Undo works from the log's last record back to its first, so the zip entry comes first.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            s + "/pack.zip/tapes/Same Game (1984).tap -> " + s + "/pack.zip/tapes/std.tap") << "the last first";
  EXPECT_EQ(Contents(shelf), before);
  // Undo also sets the database's found place back to the old name.
  EXPECT_EQ(FoundPlace(db, basicCrc), "1|" + s + "/|b.tap");
  // Undone once only.
  EXPECT_FALSE(QFile::exists(Q(log)));
  // An undone log is moved to ".undone", so a second undo finds no log and fails.
  EXPECT_TRUE(QFile::exists(Q(log + ".undone")));
  r = Cli({"rename", "--undo", log});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undone already"), std::string::npos) << r.err;
  EXPECT_EQ(Contents(shelf), before);
}

TEST(CliRename, AnUndoThatFindsTheOldNameTakenKeepsItInTheLog) {
  QTemporaryDir dir;
  const QString shelf = dir.filePath("shelf");
  WriteBytes(shelf + "/a.tap", FixtureBytes("tape/standard-tap.tap"));
  const QString rule = dir.filePath("fixed.rule");
  // A rule of free text alone: every file is named "Renamed", and no game field is read.
  WriteBytes(rule, RuleText({"<Free Text>\t\tRenamed\t"}, "\n"));
  const std::string log = dir.filePath("renames.log").toStdString();
  // A rule of free text alone needs no database.
  const std::string noDatabase = dir.filePath("none.mdb").toStdString();
  // The database path does not exist, and this rule works without one.
  CliRun r = Cli({"rename", "--db", noDatabase, "--rule", rule.toStdString(), "--undo-log", log,
                  (shelf + "/a.tap").toStdString()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (shelf + "/a.tap -> " + shelf + "/Renamed.tap\n").toStdString());

  // A new file now takes the old name, so the undo cannot move the file back there.
  WriteBytes(shelf + "/a.tap", "in the way");
  r = Cli({"rename", "--undo", log, "--db", noDatabase});
  EXPECT_EQ(r.status, 1);
  // The file that is in the way keeps its bytes.
  EXPECT_EQ(BytesOf((shelf + "/a.tap").toStdString()), "in the way");
  std::vector<kv::TRenameRecord> records;
  ASSERT_TRUE(kv::ReadRenameLog(Q(log), records));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].from, shelf + "/a.tap");
  // The log keeps one record, now from a.tap to "a (2).tap", so a later undo can still finish.
  EXPECT_EQ(records[0].to, shelf + "/a (2).tap");

  // Once the way is clear, the undo finishes.
  ASSERT_TRUE(QFile::remove(shelf + "/a.tap"));
  r = Cli({"rename", "--undo", log, "--db", noDatabase});
  EXPECT_EQ(r.status, 0) << r.err;
  // After the file in the way is removed, undo ends with the one file back under its old name and
  // bytes.
  EXPECT_EQ(Contents(shelf), (std::map<QString, QByteArray>{{"a.tap", FixtureBytes("tape/standard-tap.tap")}}));
}

TEST(CliRename, UsageErrorsAndRulesOrDatabasesThatCannotBeUsed) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("a.tap").toStdString();
  WriteBytes(Q(file), FixtureBytes("tape/standard-tap.tap"));
  const std::string rule = dir.filePath("game.rule").toStdString();
  WriteBytes(Q(rule), RuleText({"[Game Name]\t\t\t"}, "\r"));
  const std::string log = dir.filePath("renames.log").toStdString();
  const std::string noDatabase = dir.filePath("none.mdb").toStdString();
  // A rule without its header line.
  WriteBytes(dir.filePath("headless.rule"), "[Game Name]\t\t\t\n");
  // A rule naming a field for which no row is known.
  WriteBytes(dir.filePath("unknown.rule"), RuleText({"[Colour]\t\t\t"}, "\n"));
  const std::string fixed = dir.filePath("fixed.rule").toStdString();
  WriteBytes(Q(fixed), RuleText({"<Free Text>\t\tSame\t"}, "\n"));

  // Each case is the arguments, the status and a part of standard error.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"rename", file}, 2, "--rule"},
      {{"rename", "--rule", rule, file}, 2, "--undo-log"},
      {{"rename", "--rule", rule, "--undo-log", log}, 2, "PATH"},
      {{"rename", "--rule", rule, file, "--undo-log"}, 2, "--undo-log needs a value"},
      {{"rename", "--undo", log, file}, 2, "--undo takes only"},
      {{"rename", "--undo", log, "--rule", rule}, 2, "--undo takes only"},
      {{"scan"}, 2, "PATH"},
      {{"scan", "--dry-run", file}, 2, "scan takes only"},
      {{"crc", "--recursive", file}, 2, "unknown option --recursive"},
      {{"rename", "--dry-run", "--rule", dir.filePath("headless.rule").toStdString(), file}, 1, "first line"},
      {{"rename", "--dry-run", "--rule", dir.filePath("unknown.rule").toStdString(), file}, 1, "no row"},
      {{"rename", "--dry-run", "--rule", rule, "--db", noDatabase, file}, 1, "db create"},
      {{"rename", "--rule", fixed, "--undo-log", log, "--db", noDatabase, file, dir.filePath("gone.tap").toStdString()},
       1, "no such file"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("Usage: kestrelview-cli"), std::string::npos);
    }
  }
  // None of the cases renamed the file or wrote the undo log.
  EXPECT_TRUE(QFile::exists(Q(file)));
  EXPECT_FALSE(QFile::exists(Q(log)));

  for (const char* command : {"scan", "rename"}) {
    const CliRun help = Cli({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("Usage: kestrelview-cli ") + command), std::string::npos);
    // The general help lists each of the two commands with its --db option.
    EXPECT_NE(Cli({"--help"}).out.find(std::string("  ") + command + " [--db FILE]"), std::string::npos);
  }
}

// --- export

namespace {

// The lines of an export file: CR LF ended, each split into its tab-separated fields.
std::vector<QStringList> ExportLines(const QString& path) {
  // Export files end each line with CR LF; both counts are equal only when every LF follows a CR.
  const QByteArray bytes = BytesOf(path.toStdString());
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n")) << "every line ends with CR LF";
  std::vector<QStringList> lines;
  // The bytes are read as Latin-1, and the empty piece after the last CR LF is dropped by
  // SkipEmptyParts.
  for (const QString& line : QString::fromLatin1(bytes).split("\r\n", Qt::SkipEmptyParts)) lines.push_back(line.split('\t'));
  return lines;
}

}  // namespace

TEST(CliExport, WritesTheWindowsExportOfFoldersWithTheirGames) {
  QTemporaryDir dir;
  const std::string db = KnowledgeOf(dir, {{"Known Game (1984)(Pub)", "tape/standard-tap.tap"}});
  const QString shelf = dir.filePath("shelf");
  const QByteArray known = FixtureBytes("tape/standard-tap.tap");
  WriteBytes(shelf + "/known.tap", known);
  WriteBytes(shelf + "/other.tap", FixtureBytes("tape/screentest.tap"));
  WriteBytes(shelf + "/notes.xyz", "not listed: no file type of the list");
  WriteBytes(shelf + "/deep/snap.z80", FixtureBytes("snapshot/p48k.z80"));
  ASSERT_TRUE(kvtest::MakeZip((shelf + "/pack.zip").toStdString(), {{"copy.tap", known.toStdString()}}));
  const std::string crc = CrcOfFixture("tape/standard-tap.tap");
  const QString out = dir.filePath("export.txt");

  // Options after the paths too.
  CliRun r = Cli({"export", shelf.toStdString(), "-o", out.toStdString(), "--db", db});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three entries: the zip's first entry, known.tap and other.tap; notes.xyz is no listed type and
  // deep/ is left out without --recursive.
  EXPECT_EQ(r.out, "3 entries written to " + out.toStdString() + "\n");
  std::vector<QStringList> lines = ExportLines(out);
  // The header and the three entries make four lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].join('\t'),
            "Directory\tFound?\tFile Name\tSize\tType\tModified\tAttributes\tCRC32\tSource\tName\tPublisher\t"
            "Re-Release Name\tRe-Release Publisher\tGenre\tYear\tLoader\tModel\tAuthor(s)\tJoysticks\tLanguage");
  for (const QStringList& line : lines) ASSERT_EQ(line.size(), 20) << line.join('|').toStdString();
  // Directory, Found?, File Name, Size, CRC32, Source, Name, Publisher, Year.
  const auto facts = [](const QStringList& l) {
    // Columns 0, 1, 2, 3, 7, 8, 9, 10 and 14 are Directory, Found?, File Name, Size, CRC32,
    // Source, Name, Publisher and Year.
    return QStringList{l[0], l[1], l[2], l[3], l[7], l[8], l[9], l[10], l[14]};
  };
  // The archive's line shows its first entry, identified, named inside the archive so
  // that Directory and File Name lead to it; the unknown tape is there too.
  EXPECT_EQ(facts(lines[1]), QStringList({shelf + "/", "Yes", "pack.zip/copy.tap", "37", Q(crc), "Shelf", "Known Game", "Pub", "1984"}));
  EXPECT_EQ(facts(lines[2]), QStringList({shelf + "/", "Yes", "known.tap", "37", Q(crc), "Shelf", "Known Game", "Pub", "1984"}));
  // The unknown tape has "No" and no game; only its first five facts are compared.
  EXPECT_EQ(facts(lines[3]).mid(0, 5), QStringList({shelf + "/", "No", "other.tap", "6937", Q(CrcOfFixture("tape/screentest.tap"))}));

  // Sub-folders follow their parent, each with its own Directory; the header once.
  r = Cli({"export", "--recursive", "--db", db, "-o", out.toStdString(), shelf.toStdString()});
  ASSERT_EQ(r.status, 0) << r.err;
  lines = ExportLines(out);
  // The sub-folder adds one line, after its parent's lines, and the header is not repeated.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0][0], "Directory");
  EXPECT_EQ(lines[4].mid(0, 3), QStringList({shelf + "/deep/", "No", "snap.z80"}));

  // Nothing to export: no file.
  QDir().mkpath(dir.filePath("empty"));
  r = Cli({"export", "--db", db, "-o", dir.filePath("none.txt").toStdString(), dir.filePath("empty").toStdString()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No files to export!"), std::string::npos) << r.err;
  EXPECT_FALSE(QFile::exists(dir.filePath("none.txt")));

  const std::string any = shelf.toStdString(), o = dir.filePath("x.txt").toStdString();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"export", any}, 2, "-o OUT"},
      {{"export", "-o", o}, 2, "PATH"},
      {{"export", any, "-o"}, 2, "-o needs a value"},
      {{"export", "--json", any, "-o", o}, 2, "export takes only"},
      {{"export", "--archives", any, "-o", o}, 2, "export takes only"},
      {{"export", "--bogus", any, "-o", o}, 2, "unknown option --bogus"},
      {{"export", "--db", dir.filePath("none.mdb").toStdString(), any, "-o", o}, 1, "db create"},
      {{"export", "--db", db, (shelf + "/known.tap").toStdString(), "-o", o}, 1, "not a folder"},
      {{"export", "--db", db, any, "-o", dir.filePath("gone/x.txt").toStdString()}, 1, "Error writing file"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status == 2) {
      EXPECT_NE(run.err.find("Usage: kestrelview-cli export"), std::string::npos);
    }
  }
  // None of the cases made the output file.
  EXPECT_FALSE(QFile::exists(Q(o)));
  const CliRun help = Cli({"export", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: kestrelview-cli export"), std::string::npos);
  EXPECT_NE(Cli({"--help"}).out.find("  export [--db FILE] [--recursive] PATH... -o OUT"), std::string::npos);
}

// --- a folder of DATs, and what a collection has of the database

namespace {

// The register of CRC32 after bytes (no final inversion).
uint32_t CrcRegister(const QByteArray& bytes) {
  // The register starts at all ones and Crc32Update folds the bytes into it; without the final
  // inversion this is the state that more bytes would continue from.
  uint32_t crc = 0xFFFFFFFFu;
  kv::Crc32Update(bytes.constData(), static_cast<size_t>(bytes.size()), crc);
  return crc;
}

// prefix and four bytes more that give the CRC32 wanted: other bytes of the same size
// and CRC as a file, which only a comparison byte for byte tells apart. The register
// is walked back from the CRC wanted over four unknown bytes (each step's table entry
// is the one whose top byte matches), and what is left, against the prefix's
// register, is those bytes.
QByteArray WithCrc(const QByteArray& prefix, uint32_t wanted) {
  // The walk back needs exactly one table entry for each top byte; the while loop finds it.
  const uint32_t* table = kv::Crc32Table();
  // The register after the four bytes is the inverse of the CRC wanted, since the final CRC is the
  // inverted register.
  uint32_t reg = ~wanted;
  for (int step = 0; step < 4; ++step) {
    uint32_t index = 0;
    while ((table[index] >> 24) != (reg >> 24)) ++index;
    // Undoing one byte step: the entry's index is the low byte that the step mixed in, and
    // shifting left puts the rest of the register back.
    reg = ((reg ^ table[index]) << 8) | index;
  }
  // What is left equals the prefix's register mixed with the four bytes, so XOR with that register
  // leaves the bytes alone.
  reg ^= CrcRegister(prefix);
  QByteArray bytes = prefix;
  // The bytes are appended low byte first, the order in which the CRC consumes them.
  for (int k = 0; k < 4; ++k) bytes.append(static_cast<char>((reg >> (8 * k)) & 0xFF));
  return bytes;
}

}  // namespace

TEST(CliKnowledge, ImportDatOfAFolderImportsEveryDatWithItsOwnSource) {
  QTemporaryDir dir;
  const std::string db = dir.filePath("Knowledge.mdb").toStdString();
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  const QString dats = dir.filePath("dats");
  // A Logiqx DAT named in its header, a clrmamepro DAT without a name (Source: its file
  // name), both knowing the same file; and a file that is no DAT by its name.
  WriteBytes(dats + "/a.xml",
             "<?xml version=\"1.0\"?>\n<datafile><header><name>XML Shelf</name></header>\n"
             "<game name=\"Shared (1984)(Ocean)\"><rom name=\"s.tap\" size=\"37\" crc=\"738b8277\"/></game>\n"
             "<game name=\"Only XML (1985)(Ultimate)\"><rom name=\"x.tap\" size=\"100\" crc=\"11111111\"/></game>\n"
             "</datafile>\n");
  // This DAT has no name in its header, so its Source is its file name without the extension: "B".
  WriteBytes(dats + "/B.dat", "clrmamepro ( )\n"
                              "game ( name \"Shared (1984)(Ocean)\" rom ( name \"s.tap\" size 37 crc 738B8277 ) )\n");
  // notes.txt has DAT content but no DAT name, so it is not imported at all.
  WriteBytes(dats + "/notes.txt", "game ( rom ( size 5 crc 22222222 ) )");
  const std::string a = (dats + "/a.xml").toStdString(), b = (dats + "/B.dat").toStdString();

  // Name order without regard to case: a.xml before B.dat.
  CliRun r = Cli({"db", "import-dat", "--db", db, dats.toStdString()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each DAT prints its own counts with its path; the shared game is new in both, since each
  // Source has its own record.
  EXPECT_EQ(r.out, a + ": 2 new, 0 changed, 0 unchanged, 0 skipped lines\n" + b +
                       ": 1 new, 0 changed, 0 unchanged, 0 skipped lines\n");
  EXPECT_EQ(RecordCount(db), 3);
  EXPECT_EQ(RecordOf(db, "11111111").at("Source"), "XML Shelf");
  {
    const QString name = QStringLiteral("cli-test-sources");
    QStringList sources;
    {
      QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      connection.setDatabaseName(Q(db));
      ASSERT_TRUE(connection.open());
      QSqlQuery query(connection);
      ASSERT_TRUE(query.exec("SELECT [Source] FROM Plainscan WHERE [FileSize] = 37 ORDER BY [ID]"));
      while (query.next()) sources << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    // By ID order the first record of the 37-byte file is from the XML DAT and the second from B.
    EXPECT_EQ(sources, (QStringList{"XML Shelf", "B"}));
  }

  // A file of a sub-folder that is no DAT is reported; the others are still imported.
  WriteBytes(dats + "/more/zz.DAT", "not a DAT at all");
  const std::string zz = (dats + "/more/zz.DAT").toStdString();
  r = Cli({"db", "import-dat", "--json", dats.toStdString(), "--db", db});
  // The broken DAT fails the run, while the others are still imported and reported.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot import " + zz + ": "), std::string::npos) << r.err;
  const QJsonArray files = JsonArrayOf(r);
  ASSERT_EQ(files.size(), 3);
  const QJsonObject first = files[0].toObject(), second = files[1].toObject(), broken = files[2].toObject();
  EXPECT_EQ(first["file"].toString(), Q(a));
  EXPECT_EQ(first["unchanged"].toInt(), 2);
  EXPECT_EQ(first["new"].toInt(), 0);
  EXPECT_EQ(second["file"].toString(), Q(b));
  EXPECT_EQ(second["unchanged"].toInt(), 1);
  EXPECT_EQ(broken["file"].toString(), Q(zz));
  EXPECT_FALSE(broken["error"].toString().isEmpty());
  // The broken file's entry holds an error and no counts.
  EXPECT_FALSE(broken.contains("new"));
  EXPECT_EQ(RecordCount(db), 3);

  // A folder without DATs is a failure and changes nothing.
  QDir().mkpath(dir.filePath("empty"));
  WriteBytes(dir.filePath("empty/readme.txt"), "no DAT here");
  const QByteArray before = BytesOf(db);
  r = Cli({"db", "import-dat", "--db", db, dir.filePath("empty").toStdString()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds no DAT file"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // A folder without DATs writes nothing and prints nothing on standard output.
  EXPECT_EQ(BytesOf(db), before);
}

TEST(CliKnowledge, ReportsWhatACollectionHasLacksAndHoldsTwiceWithoutWritingTheDatabase) {
  QTemporaryDir dir;
  const std::string db = dir.filePath("Knowledge.mdb").toStdString();
  ASSERT_EQ(Cli({"db", "create", "--db", db}).status, 0);
  const QByteArray standard = FixtureBytes("tape/standard-tap.tap");  // 37 bytes, 738B8277
  const QByteArray action = FixtureBytes("tape/action.tap");          // 31656 bytes, CE460F41
  // The same file under two sources (one CRC stored in lower case); a file known with
  // another size is another file.
  InsertRecord(db, {{"Source", "Shelf A"}, {"CRC", "738B8277"}, {"FileSize", 37}, {"GameName", "Standard"},
                    {"Publisher", "Test House"}, {"Year", 1984}});
  // The same CRC stored in lower case under another Source matches the same files.
  InsertRecord(db, {{"Source", "Shelf B"}, {"CRC", "738b8277"}, {"FileSize", 37}, {"GameName", "Standard Again"}});
  InsertRecord(db, {{"Source", "Shelf A"}, {"CRC", "CE460F41"}, {"FileSize", 31656}, {"GameName", "Action"}});
  // Same CRC as Action but one byte longer: no file matches it, so it is missed.
  InsertRecord(db, {{"Source", "Shelf A"}, {"CRC", "CE460F41"}, {"FileSize", 31657}, {"GameName", "Longer Action"}});
  InsertRecord(db, {{"Source", "Shelf B"}, {"CRC", "22222222"}, {"FileSize", 5}, {"GameName", "Gone"}});

  // A tape three times (one copy in a zip), the action tape only in the zip, two tapes
  // of the same size and CRC but other bytes, and a file of no Spectrum type.
  const QString shelf = dir.filePath("shelf");
  WriteBytes(shelf + "/a.tap", standard);
  WriteBytes(shelf + "/sub/copy.tap", standard);
  ASSERT_TRUE(kvtest::MakeZip((shelf + "/pack.zip").toStdString(),
                              {{"inner/a.tap", standard.toStdString()}, {"act.tap", action.toStdString()}}));
  // 18 characters and four zero bytes: 22 bytes.
  const QByteArray one = QByteArray("first of two tapes") + QByteArray(4, '\0');
  // The same size, 18 characters plus the four bytes WithCrc appends, and the same CRC as "one",
  // but other bytes.
  const QByteArray other = WithCrc("other of two tapes", kv::Crc32OfBuffer(one.constData(), one.size()));
  ASSERT_EQ(one.size(), other.size());
  ASSERT_NE(one, other);
  WriteBytes(shelf + "/x.tap", one);
  WriteBytes(shelf + "/y.tap", other);
  // Same bytes as the known tape, but no Spectrum type, so it counts nowhere.
  WriteBytes(shelf + "/notes.xyz", standard);
  const std::string path = shelf.toStdString();
  const std::string a = path + "/a.tap", inner = path + "/pack.zip/inner/a.tap", act = path + "/pack.zip/act.tap",
                    copy = path + "/sub/copy.tap";
  const QByteArray before = BytesOf(db);

  CliRun r = Cli({"db", "report", "have", "--db", db, path});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string paths = ": " + a + "; " + inner + "; " + copy + "\n";
  // Each record found is listed with every path of a matching file; both records of the 37-byte
  // file list the same three paths, and the zip's act.tap is found only inside the archive.
  EXPECT_EQ(r.out, "#1 [Shelf A] Standard (Test House, 1984), 37 bytes, CRC32 738B8277" + paths +
                       "#2 [Shelf B] Standard Again, 37 bytes, CRC32 738B8277" + paths +
                       "#3 [Shelf A] Action, 31656 bytes, CRC32 CE460F41: " + act + "\n");
  r = Cli({"db", "report", "miss", "--db", db, path});
  ASSERT_EQ(r.status, 0) << r.err;
  // Missed: the record whose size no file has, and the record whose CRC no file has.
  EXPECT_EQ(r.out, "#4 [Shelf A] Longer Action, 31657 bytes, CRC32 CE460F41\n"
                   "#5 [Shelf B] Gone, 5 bytes, CRC32 22222222\n");

  // --source takes one source's records; JSON for machines.
  const struct {
    const char* kind;
    const char* source;
    std::vector<int> ids;
  } bySource[] = {{"have", "Shelf B", {2}}, {"miss", "Shelf A", {4}}, {"have", "Shelf A", {1, 3}}};
  for (const auto& c : bySource) {
    r = Cli({"db", "report", c.kind, "--json", "--source", c.source, "--db", db, path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int> ids;
    for (const QJsonValue& record : JsonArrayOf(r)) {
      ids.push_back(record.toObject()["id"].toInt());
      EXPECT_EQ(record.toObject()["source"].toString(), c.source);
      // Only "have" records carry paths.
      EXPECT_EQ(record.toObject().contains("paths"), std::string(c.kind) == "have");
    }
    EXPECT_EQ(ids, c.ids) << c.kind << " " << c.source;
  }
  r = Cli({"db", "report", "have", "--json", "--db", db, path});
  const QJsonObject found = JsonArrayOf(r)[0].toObject();
  EXPECT_EQ(found["gameName"].toString(), "Standard");
  EXPECT_EQ(found["year"].toInt(), 1984);
  EXPECT_EQ(found["size"].toInt(), 37);
  EXPECT_EQ(found["crc"].toString(), "738B8277");
  EXPECT_EQ(found["paths"].toArray(), (QJsonArray{Q(a), Q(inner), Q(copy)}));

  // The copies: the zip's entry is one of them; the tapes whose CRCs merely collide are
  // none. No database is needed.
  r = Cli({"db", "report", "dupes", path});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 files, 37 bytes, CRC32 738B8277: " + a + "; " + inner + "; " + copy + "\n");
  // Two groups, the larger first; paths may name entries and files alone.
  r = Cli({"db", "report", "dupes", "--json", path, dir.filePath("shelf/pack.zip").toStdString(),
           (shelf + "/pack.zip/act.tap").toStdString(), (shelf + "/x.tap").toStdString()});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray groups = JsonArrayOf(r);
  ASSERT_EQ(groups.size(), 1) << r.out;  // the same files again add nothing
  WriteBytes(shelf + "/sub/act copy.tap", action);
  r = Cli({"db", "report", "dupes", "--json", path});
  const QJsonArray two = JsonArrayOf(r);
  // The new copy of the action tape makes a second group; the group with three paths comes first.
  ASSERT_EQ(two.size(), 2) << r.out;
  EXPECT_EQ(two[0].toObject()["paths"].toArray().size(), 3);
  EXPECT_EQ(two[1].toObject()["size"].toInt(), 31656);
  EXPECT_EQ(two[1].toObject()["crc"].toString(), "CE460F41");
  EXPECT_EQ(two[1].toObject()["paths"].toArray(), (QJsonArray{Q(act), Q(path + "/sub/act copy.tap")}));

  // Nothing of it was written.
  EXPECT_EQ(BytesOf(db), before);
  // Neither reports nor dupes wrote to the database or left a journal.
  EXPECT_FALSE(QFile::exists(Q(db + "-journal")));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"db", "report", "have", "--db", db, path, dir.filePath("gone").toStdString()}, 1, "no such file or folder"},
      {{"db", "report", "miss", "--db", db, "--source", "Shelf C", path}, 1, "no record has the Source \"Shelf C\""},
      {{"db", "report", "have", "--db", dir.filePath("none.mdb").toStdString(), path}, 1, "db create"},
      {{"db", "report", "have", "--db", db}, 2, "at least one PATH"},
      {{"db", "report", "--db", db, path}, 2, "have, miss and dupes"},
      {{"db", "report", "everything", path}, 2, "have, miss and dupes"},
      {{"db", "report", "dupes", "--source", "Shelf A", path}, 2, "--source goes with have and miss only"},
      {{"db", "report", "have", "--db", db, "--filter", "[Year]<0", path}, 2, "db report takes only"},
      {{"db", "report", "have", "--db", db, path, "--source"}, 2, "--source needs a value"},
      {{"db", "report", "have", "--recursive", "--db", db, path}, 2, "unknown option --recursive"},
      {{"db", "select", "--db", db, "--source", "Shelf A"}, 2, "db select takes only"},
      {{"scan", "--db", db, "--source", "Shelf A", path}, 2, "unknown option --source"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The missing database was not made by any of the cases.
  EXPECT_FALSE(QFile::exists(dir.filePath("none.mdb")));
  EXPECT_EQ(BytesOf(db), before);
  const CliRun help = Cli({"db", "report", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("kestrelview-cli db report have|miss [--db FILE] [--source NAME] [--json] PATH..."),
            std::string::npos);
  // The general help lists the three report kinds.
  EXPECT_NE(Cli({"--help"}).out.find("db report have|miss|dupes"), std::string::npos);
}
