// Organizing a collection into a new tree: the rule's folders and names, TOSEC names,
// one copy of each, the preferred format, ranges of full folders, never overwriting,
// and runs killed at any moment that lose nothing and finish when run again.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "TestFiles.h"
#include "ZipSupport.h"
#include "cli/Commands.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "tools/Organize.h"
#include "tools/TosecName.h"

namespace kv {
namespace {

// Tests of organizing a collection into a new tree: rule evaluation, TOSEC name parsing, folder
// splitting, copy, link, move with undo, argument checks and runs killed part way. The Organize
// fixture builds a knowledge database keyed by CRC32 and size, plus an input tree of generated
// bytes, and records the exact tree a correct run must produce. Most tests drive the organize
// command in-process through cli::RunCli and compare whole trees, read with Tree. The kill test
// instead forks the built command-line program, so it can be killed at any moment. Fields fills a
// 12-entry field list at positions 1, 2, 5 and 6: name, publisher, genre and year.
QStringList Fields(const QString& name, const QString& publisher, const QString& year, const QString& genre = {}) {
  QStringList fields(12);
  fields[1] = name;
  fields[2] = publisher;
  fields[5] = genre;
  fields[6] = year;
  return fields;
}

TEST(OrganizeRule, TemplatesAndRuleTextsMakeFoldersAndLeaveEmptyFieldsOut) {
  // Rows are split by \r and columns by tabs under a Field/Prefix/Value/Suffix header. The
  // free-text row's value "/" starts a new folder after the genre, and the year row wraps the year
  // in " (" and ")". So the last case gives "Arcade/Manic Miner (1983)".
  const QString rowRule = QStringLiteral("Field\tPrefix\tValue\tSuffix\r[Genre]\t\t\t\r<Free Text>\t\t/\t\r"
                                         "[Game Name]\t\t\t\r[Year]\t (\t\t)");
  struct Case {
    const char* rule;
    QStringList fields;
    const char* expected;
  } cases[] = {
      {"[Letter]/[Game Name] ([Year])([Publisher])", Fields("Jet Set Willy", "Software Projects", "1984"),
       "J/Jet Set Willy (1984)(Software Projects)"},
      // An empty field takes its brackets with it.
      {"[Letter]/[Game Name] ([Year])([Publisher])", Fields("Jet Set Willy", "Software Projects", ""),
       "J/Jet Set Willy (Software Projects)"},
      // A "/" in a value makes no folder; digits and signs go under 0-9; accents lose them.
      {"[Letter]/[Publisher]/[Game Name]", Fields("3D Tanx", "A/B Soft", ""), "0-9/AB Soft/3D Tanx"},
      {"[Letter]/[Game Name]", Fields("Élite", "", ""), "E/Élite"},
      // An empty folder part is left out, and ".." never becomes a folder.
      {"[Genre]/[Publisher]/[Game Name]", Fields("Manic Miner", "Bug-Byte", "1983"), "Bug-Byte/Manic Miner"},
      {"[Publisher]/[Game Name]", Fields("Game", "..", ""), "Game"},
      {"[File Name]", Fields("", "", ""), "file"},
      // The renamer's rule text, with a folder in its free text.
      {nullptr, Fields("Manic Miner", "Bug-Byte", "1983", "Arcade"), "Arcade/Manic Miner (1983)"},
  };
  // A null rule selects the row-form rule text, so both rule syntaxes go through the same Load and
  // Evaluate path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule ? c.rule : "rule text");
    TOrganizeRule rule;
    ASSERT_TRUE(rule.Load(c.rule ? QString::fromUtf8(c.rule) : rowRule));
    // "file" is the file name that [File Name] takes, which is why the case with only that field
    // expects "file".
    EXPECT_EQ(rule.Evaluate(c.fields, QStringLiteral("file")).toStdString(), c.expected);
  }
  // Text with no bracketed field is not a rule: Load fails and fills the reason it is given.
  TOrganizeRule none;
  QString why;
  EXPECT_FALSE(none.Load(QStringLiteral("just text"), &why));
  EXPECT_FALSE(why.isEmpty());
}

TEST(TosecName, TitleDatePublisherLanguageAndFlags) {
  struct Case {
    const char* name;
    bool valid;
    const char* title;
    const char* year;
    const char* publisher;
    const char* language;
    const char* codes;
  } cases[] = {
      {"Jet Set Willy (1984)(Software Projects)(GB)(en)[cr Team][a2]", true, "Jet Set Willy", "1984",
       "Software Projects", "en", "cr,a"},
      {"Manic Miner (demo) (1983)(Bug-Byte)[t +2]", true, "Manic Miner", "1983", "Bug-Byte", "", "t"},
      {"Game, The (19xx)(-)(de-en)[h Joe][!]", true, "Game, The", "", "", "de-en", "h,"},
      {"Tape (1986-05)(Ocean)[tr en]", true, "Tape", "1986", "Ocean", "", "tr"},
      {"GAME1", false, "", "", "", "", ""},
      {"Game (Ocean)(1984)", false, "", "", "", "", ""},
      {"Game (1984)", false, "", "", "", "", ""},
      {"Game (1984)(Ocean) extra", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTosecName name = ParseTosecName(QString::fromUtf8(c.name));
    ASSERT_EQ(name.valid, c.valid);
    // An invalid name has no fields to check, so only its validity is compared.
    if (!c.valid) continue;
    EXPECT_EQ(name.title, c.title);
    EXPECT_EQ(name.year, c.year);
    EXPECT_EQ(name.publisher, c.publisher);
    EXPECT_EQ(name.language, c.language);
    // Codes are joined with commas, so "h," means two codes for "[h Joe][!]", the second of them
    // empty.
    EXPECT_EQ(name.flagCodes.join(QLatin1Char(',')), c.codes);
  }
}

// --- a generated collection

QByteArray Content(const char* tag, int size = 3000) {
  // Filler grows from the tag plus numbers derived from the current length. For "willy-tzx" the
  // first piece is 9*7919%251 = 238. Different tags therefore give different bytes and CRCs, and
  // left trims the result to exactly size bytes.
  QByteArray bytes(tag);
  while (bytes.size() < size) bytes += QByteArray::number(bytes.size() * 7919 % 251) + tag;
  return bytes.left(size);
}

constexpr auto Write = kvtest::WriteBytes;

QByteArray Read(const QString& path) {
  QFile file(path);
  // An unreadable file reads as "<missing>" rather than as empty, so a lost file shows up in the
  // compared bytes.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file under folder: relative path to its bytes.
using TTree = std::map<std::string, std::string>;
// Only files are listed, hidden ones included, under paths relative to folder. The sorted map lets
// EXPECT_EQ compare two whole trees, but empty folders never appear in it.
TTree Tree(const QString& folder) {
  TTree tree;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    tree[QDir(folder).relativeFilePath(path).toStdString()] = Read(path).toStdString();
  }
  return tree;
}

struct TKnown {
  QByteArray bytes;
  const char* name;
  const char* publisher;
  const char* year;
};

// CreateCurrent builds the schema first; the rows then go in through a named connection. Every
// failure is gathered into the single result.
bool WriteDatabase(const QString& path, const std::vector<TKnown>& known) {
  if (!TKnowledgeSchema(path).CreateCurrent()) return false;
  bool written = true;
  {
    // The connection and query live in this inner block, so both are destroyed before
    // removeDatabase drops the named connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("organize-records"));
    db.setDatabaseName(path);
    written = db.open();
    QSqlQuery query(db);
    written = written && query.prepare(QStringLiteral(
                             "INSERT INTO Plainscan (Source, CRC, FileSize, GameName, Publisher, Year, NewEntry, Flags) "
                             "VALUES ('Test', ?, ?, ?, ?, ?, 0, 0)"));
    for (const TKnown& k : known) {
      query.bindValue(0, QString::fromStdString(Crc32Text(Crc32OfBuffer(k.bytes.constData(), k.bytes.size()))));
      query.bindValue(1, k.bytes.size());
      query.bindValue(2, QString::fromUtf8(k.name));
      query.bindValue(3, QString::fromUtf8(k.publisher));
      // An empty year is stored as NULL rather than as 0.
      query.bindValue(4, QString::fromUtf8(k.year).isEmpty() ? QVariant() : QVariant(QString::fromUtf8(k.year).toInt()));
      written = written && query.exec();
    }
  }
  QSqlDatabase::removeDatabase(QStringLiteral("organize-records"));
  return written;
}

struct CliRun {
  int status;
  std::string out, err;
};

// Runs the command in this process and captures its two streams as text, with the exit status.
CliRun Cli(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err);
  return {status, out.str(), err.str()};
}

class Organize : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    in = dir.filePath("in");
    out = dir.filePath("out");
    database = dir.filePath("k.mdb");
    rule = dir.filePath("rule.txt");
    // Letter folder, then name, year and publisher; an empty year or publisher drops its brackets.
    Write(rule, "[Letter]/[Game Name] ([Year])([Publisher])\n");
    const QByteArray willyTzx = Content("willy-tzx"), willyTap = Content("willy-tap", 2800),
                     willyZ80 = Content("willy-z80", 4000), miner = Content("miner"), miner2 = Content("miner-v2", 3100),
                     atic = Content("atic", 2500), unknown = Content("unknown", 1200), tosec = Content("tosec", 1500),
                     cracked = Content("cracked", 1600);
    // Unknown, tosec and cracked are left out of the database: the first has no name at all, and
    // the other two must be named from their TOSEC file names.
    ASSERT_TRUE(WriteDatabase(database, {{willyTzx, "Jet Set Willy", "Software Projects", "1984"},
                                         {willyTap, "Jet Set Willy", "Software Projects", "1984"},
                                         {willyZ80, "Jet Set Willy", "Software Projects", "1984"},
                                         // Two versions of one game in one format: the names clash.
                                         {miner, "Manic Miner", "Bug-Byte", "1983"},
                                         {miner2, "Manic Miner", "Bug-Byte", "1983"},
                                         {atic, "Atic Atac", "Ultimate", "1983"}}));
    Write(in + "/set1/JSW.TZX", willyTzx);
    Write(in + "/set1/GAME1.TAP", willyTap);
    Write(in + "/set1/jsw.z80", willyZ80);
    Write(in + "/set1/MM.TAP", miner);
    Write(in + "/set2/manic.tap", miner2);
    // The same bytes three times: twice in zips, once plain.
    Write(in + "/set2/mm copy.tap", miner);
    // The zips add two more copies of miner, plus a non-Spectrum entry that must be ignored.
    ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(in + "/set2/games.zip").toStdString(),
                                {{"MM.TAP", miner.toStdString()}, {"atic/ATIC.TAP", atic.toStdString()},
                                 {"readme.nfo", "not a Spectrum file"}}));
    ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(in + "/set2/more.zip").toStdString(),
                                {{"mm.tap", miner.toStdString()}}));
    Write(in + "/set2/deep/GAME7.TAP", unknown);
    Write(in + "/set2/Pssst (1983)(Ultimate)(en).tap", tosec);
    Write(in + "/set2/Pssst (1983)(Ultimate)(en)[cr Team].tap", cracked);
    Write(in + "/set2/notes.nfo", "text");
    inputBefore = Tree(in);
    // Willy's TAP and Z80 give way to the TZX under --prefer. Three miner copies are duplicates,
    // and miner2 clashes by name and takes " (2)". The cracked Pssst is skipped by its [cr] flag,
    // and GAME7 keeps its relative path under Unknown.
    expected = {
        {"J/Jet Set Willy (1984)(Software Projects).tzx", willyTzx.toStdString()},
        {"M/Manic Miner (1983)(Bug-Byte).tap", miner.toStdString()},
        {"M/Manic Miner (1983)(Bug-Byte) (2).tap", miner2.toStdString()},
        {"A/Atic Atac (1983)(Ultimate).tap", atic.toStdString()},
        {"P/Pssst (1983)(Ultimate).tap", tosec.toStdString()},
        {"Unknown/set2/deep/GAME7.TAP", unknown.toStdString()},
    };
  }
  // The output path sits at index 6, which the kill test overwrites, and the input folder is
  // always the last argument.
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"organize",      "--db",    database.toStdString(), "--rule", rule.toStdString(),
                                  "--output",      out.toStdString(), "--prefer", "tzx,tap,z80", "--skip-flags",
                                  "cr,h,t,m"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(in.toStdString());
    return args;
  }
  QTemporaryDir dir;
  QString in, out, database, rule;
  TTree inputBefore, expected;
};

TEST_F(Organize, ACollectionBecomesTheExpectedTreeAndADryRunChangesNothing) {
  const CliRun dry = Cli(Args({"--dry-run", "--json"}));
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_FALSE(QFileInfo::exists(out));
  EXPECT_EQ(Tree(in), inputBefore);
  // These counts match expected: six writes, three miner duplicates, Willy's two other formats and
  // the one cracked file.
  for (const char* part : {"\"write\": 6", "\"duplicate\": 3", "\"other-format\": 2", "\"skipped\": 1"})
    EXPECT_NE(dry.out.find(part), std::string::npos) << part << "\n" << dry.out;

  const CliRun run = Cli(Args({}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(out), expected);
  EXPECT_EQ(Tree(in), inputBefore);
  EXPECT_NE(run.out.find("duplicate of"), std::string::npos);
  EXPECT_NE(run.out.find("another format of the game is kept"), std::string::npos);
  EXPECT_NE(run.out.find("flag [cr]"), std::string::npos);

  // Again: everything is there already, nothing is written twice.
  const CliRun again = Cli(Args({"--json"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("\"write\": 0"), std::string::npos) << again.out;
  EXPECT_EQ(Tree(out), expected);

  // Every format, and a taken name in the output that is not ours: numbered, never replaced.
  const QString other = dir.filePath("other");
  Write(other + "/J/Jet Set Willy (1984)(Software Projects).tap", "someone else's");
  // With --all-formats and no --skip-flags, every format is written and the cracked Pssst is kept
  // too.
  const CliRun all = Cli({"organize", "--db", database.toStdString(), "--rule", rule.toStdString(), "--output",
                          other.toStdString(), "--all-formats", in.toStdString()});
  EXPECT_EQ(all.status, 0) << all.err;
  const TTree tree = Tree(other);
  EXPECT_EQ(tree.at("J/Jet Set Willy (1984)(Software Projects).tap"), "someone else's");
  // The taken name gets " (2)" and the foreign file keeps its bytes.
  EXPECT_EQ(tree.at("J/Jet Set Willy (1984)(Software Projects) (2).tap"), Read(in + "/set1/GAME1.TAP").toStdString());
  EXPECT_EQ(tree.at("J/Jet Set Willy (1984)(Software Projects).z80"), Read(in + "/set1/jsw.z80").toStdString());
  // Both Pssst files parse to the same title, so the cracked one is numbered.
  EXPECT_EQ(tree.at("P/Pssst (1983)(Ultimate) (2).tap"), Read(in + "/set2/Pssst (1983)(Ultimate)(en)[cr Team].tap").toStdString());
}

// There is no database here, so names come from the TOSEC file names; the rule has no year, so
// targets are bare names.
TEST_F(Organize, FullFoldersAreSplitIntoRangesNamedAfterTheirNames) {
  TOrganizeRule byName;
  ASSERT_TRUE(byName.Load(QStringLiteral("[Letter]/[Game Name]")));
  const QString many = dir.filePath("many");
  const char* names[] = {"Sabre Wulf", "Saboteur", "Sam Stoat", "Scuba Dive", "Skool Daze", "Spellbound",
                         "Stop the Express", "Tujad"};
  for (const char* name : names)
    Write(many + "/" + QString::fromUtf8(name) + " (1985)(Pub).tap", Content(name));
  TOrganizeOptions options;
  options.output = out;
  // Seven S names at three per folder make groups of 3, 3 and 1. Each range is named by the first
  // three letters of its first and last names, e.g. Sab-Sam. T has one name and is not split.
  options.maxPerFolder = 3;
  TOrganizePlan plan;
  QString why;
  ASSERT_TRUE(PlanOrganize({many}, byName, options, {}, plan, &why)) << why.toStdString();
  QStringList targets;
  for (const TOrganizeItem& item : plan.items) targets << item.target;
  targets.sort();
  EXPECT_EQ(targets, (QStringList{"S/Sab-Sam/Saboteur.tap", "S/Sab-Sam/Sabre Wulf.tap", "S/Sab-Sam/Sam Stoat.tap",
                                  "S/Scu-Spe/Scuba Dive.tap", "S/Scu-Spe/Skool Daze.tap", "S/Scu-Spe/Spellbound.tap",
                                  "S/Sto-Sto/Stop the Express.tap", "T/Tujad.tap"}))
      << targets.join(" | ").toStdString();
}

TEST_F(Organize, LinksShareTheSourcesDataAndEntriesAreWrittenOut) {
  const CliRun run = Cli(Args({"--link"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(out), expected);
  struct stat source {}, linked {};
  ASSERT_EQ(::stat(QFile::encodeName(in + "/set1/JSW.TZX").constData(), &source), 0);
  ASSERT_EQ(::stat(QFile::encodeName(out + "/J/Jet Set Willy (1984)(Software Projects).tzx").constData(), &linked), 0);
  // A hard link shares the source's inode.
  EXPECT_EQ(source.st_ino, linked.st_ino);
  // Atic Atac came out of a zip: a file of its own.
  ASSERT_EQ(::stat(QFile::encodeName(out + "/A/Atic Atac (1983)(Ultimate).tap").constData(), &linked), 0);
  // Bytes taken out of a zip cannot be linked, so they become a new file with a single link.
  EXPECT_EQ(linked.st_nlink, 1u);
}

TEST_F(Organize, AMoveAndItsUndoLoseNothing) {
  const QString log = dir.filePath("undo.log");
  const CliRun run = Cli(Args({"--move", "--undo-log", log.toStdString()}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Tree(out), expected);
  // Moved: the written files and their plain copies; what was not written stays, and
  // archives are never changed.
  const TTree left = Tree(in);
  // A move takes each written source and its plain duplicate copies.
  for (const char* gone : {"set1/JSW.TZX", "set1/MM.TAP", "set2/manic.tap", "set2/mm copy.tap", "set2/deep/GAME7.TAP",
                           "set2/Pssst (1983)(Ultimate)(en).tap"})
    EXPECT_EQ(left.count(gone), 0u) << gone;
  // Files that were not written stay, including the other formats and the skipped one, and zips
  // are left whole.
  for (const char* kept : {"set1/GAME1.TAP", "set1/jsw.z80", "set2/games.zip", "set2/more.zip", "set2/notes.nfo",
                           "set2/Pssst (1983)(Ultimate)(en)[cr Team].tap"})
    EXPECT_EQ(left.count(kept), 1u) << kept;

  const CliRun undo = Cli({"organize", "--undo", log.toStdString()});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Tree(in), inputBefore);
  EXPECT_TRUE(Tree(out).empty());
  // Tree ignores folders, so this also checks that the undo removed the folders the move created.
  EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  // After an undo the log is kept under a ".undone" suffix.
  EXPECT_TRUE(QFileInfo::exists(log + ".undone"));
}

TEST_F(Organize, InputsAndOutputMustNotHoldOneAnother) {
  // An output inside the input fails with status 1, before any folder is made.
  const CliRun inside = Cli({"organize", "--db", database.toStdString(), "--rule", rule.toStdString(), "--output",
                             (in + "/sorted").toStdString(), in.toStdString()});
  EXPECT_EQ(inside.status, 1);
  EXPECT_NE(inside.err.find("inside one another"), std::string::npos) << inside.err;
  EXPECT_FALSE(QFileInfo::exists(in + "/sorted"));
  // A missing --db, and --copy with --move together, are usage errors with status 2.
  EXPECT_EQ(Cli({"organize", "--rule", rule.toStdString(), in.toStdString()}).status, 2);
  EXPECT_EQ(Cli(Args({"--copy", "--move"})).status, 2);
}

// A run of the tool as a process of its own, killed after a while (never, with -1);
// how long it ran, in microseconds.
int64_t RunAndKill(const std::vector<std::string>& args, int microseconds) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  // The child silences stdout and stderr and then runs the command-line program; 127 is its exit
  // code if exec fails.
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    std::string program = KV_CLI_FULL;
    argv.push_back(program.data());
    // argv points into these copies, so they must outlive the execv call.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // SIGKILL gives the run no chance to clean up; waitpid then reaps the child either way.
  if (microseconds >= 0) {
    ::usleep(static_cast<useconds_t>(microseconds));
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The time includes the wait, so with -1 it is the length of a whole run.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Organize, KilledAtAnyMomentEverySourceIsInPlaceOrWholeInTheOutputAndARerunFinishes) {
  // More files, so that a kill finds the run at every stage.
  for (int i = 0; i < 80; ++i)
    Write(in + QStringLiteral("/bulk/Game %1 (1985)(Pub).tap").arg(i), Content(qPrintable(QString::number(i)), 20000));
  // The bulk files join the snapshot that every step restores before it runs.
  inputBefore = Tree(in);
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "move" : "copy");
    const QString reference = dir.filePath(moving ? "reference-move" : "reference-copy");
    // The tree an uninterrupted run makes, and how long the run takes: the kills fall
    // all over it.
    std::vector<std::string> referenceArgs = Args({"--copy"});
    referenceArgs[6] = reference.toStdString();
    const int64_t duration = RunAndKill(referenceArgs, -1);
    ASSERT_EQ(Tree(reference).size(), expected.size() + 80);
    const TTree wanted = Tree(reference);
    std::set<std::string> wantedBytes;
    for (const auto& [path, bytes] : wanted) wantedBytes.insert(bytes);
    for (int step = 0; step < 10; ++step) {
      // Steps 0 to 9 spread kills over the whole run: for a 900000 µs run the delays are 0,
      // 100000, …, 900000.
      const int delay = static_cast<int>(duration * step / 9);
      SCOPED_TRACE(delay);
      // Each step starts from an empty output and a fresh input tree.
      QDir(out).removeRecursively();
      QDir(in).removeRecursively();
      for (const auto& [path, bytes] : inputBefore) Write(in + "/" + QString::fromStdString(path), QByteArray::fromStdString(bytes));
      const std::vector<std::string> args = Args({moving ? "--move" : "--copy"});
      RunAndKill(args, delay);
      // Every source is in place, or its bytes are whole in the output.
      TTree output = Tree(out);
      std::set<std::string> outputBytes;
      for (const auto& [path, bytes] : output) {
        // A part file is a write that had not finished, so its bytes may be incomplete and are not
        // checked.
        if (IsOrganizePartFile(QFileInfo(QString::fromStdString(path)).fileName())) continue;
        outputBytes.insert(bytes);
        EXPECT_TRUE(wantedBytes.count(bytes)) << "a file that is no source's: " << path;
      }
      const TTree left = Tree(in);
      for (const auto& [path, bytes] : inputBefore)
        if (!left.count(path)) {
          EXPECT_TRUE(outputBytes.count(bytes)) << "lost: " << path;
        }
      // Run again: the job is finished, nothing twice.
      const CliRun again = Cli(args);
      EXPECT_EQ(again.status, 0) << again.err;
      output = Tree(out);
      // A rerun after a killed copy must give exactly the reference tree.
      if (!moving) {
        EXPECT_EQ(output, wanted);
      } else {
        std::map<std::string, int> copies;
        for (const auto& [path, bytes] : output) ++copies[bytes];
        for (const auto& [bytes, count] : copies) {
          EXPECT_EQ(count, 1) << "written twice";
          EXPECT_TRUE(wantedBytes.count(bytes)) << "written, but not in the tree of an uninterrupted run";
        }
        for (const auto& [path, bytes] : wanted) EXPECT_EQ(copies.count(bytes), 1u) << path;
      }
    }
  }
}

}  // namespace
}  // namespace kv
