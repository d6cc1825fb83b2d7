// The command-line switch and the temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

#include "GuiSupport.h"
#include "TestFiles.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "browser/CompressedFile.h"
#include "knowledge/KnowledgeDBForm.h"
#include "platform/UserFiles.h"
#include "ui/Messages.h"

namespace kv {
namespace {

TEST(CommandLine, WriteProtectionSwitch) {
  const struct {
    QStringList arguments;
    bool on;
  } cases[] = {
      {{"/WRITEPROTECTION=ON"}, true},
      {{"/writeprotection=on"}, true},
      {{"/WriteProtection", "=", "On"}, true},  // joined with blanks, both sides trimmed
      {{"/WRITEPROTECTION = ON "}, true},
      {{"--write-protection"}, true},
      {{"/WRITEPROTECTION=OFF"}, false},
      {{"/WRITEPROTECTION=ON=ON"}, false},  // exactly one "="
      {{"/OTHER=ON"}, false},
      {{"WRITEPROTECTION=ON"}, true},  // the part before the first "/" counts as well
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments).WriteProtection, c.on) << c.arguments.join(' ').toStdString();
  QTemporaryDir dir;
  EXPECT_EQ(ParseCommandLine({"/WRITEPROTECTION=ON", dir.path()}).StartFolder, dir.path());
  EXPECT_TRUE(ParseCommandLine({dir.path() + "/missing"}).StartFolder.isEmpty());
}

// "Open with" from a file manager hands over a file: the window lists its folder with
// the file focused. A folder given after it wins, as the last folder always does.
TEST(CommandLine, AFileOpensItsFolderWithTheFileFocused) {
  QTemporaryDir dir;
  for (const char* name : {"a.tap", "b.tap", "c.tzx"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const TCommandLine line = ParseCommandLine({dir.filePath("b.tap")});
  EXPECT_EQ(line.StartFolder, QFileInfo(dir.path()).absoluteFilePath());
  EXPECT_EQ(line.StartFile, "b.tap");
  QTemporaryDir other;
  const TCommandLine folderLast = ParseCommandLine({dir.filePath("b.tap"), other.path()});
  EXPECT_EQ(folderLast.StartFolder, other.path());
  EXPECT_TRUE(folderLast.StartFile.isEmpty());

  SetMessageHook([](TMessageKind, const QString&) { return TAnswer::No; });
  Tmainform window(ParseCommandLine({dir.filePath("c.tzx"), "--db", dir.filePath("none.db")}));
  window.show();
  TFileList& list = window.FileList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list.Find("c.tzx", 0, false) >= 0; }, 10000));
  EXPECT_EQ(list.FocusedRow(), list.Find("c.tzx", 0, false));
  SetMessageHook({});
}

// The arguments a desktop makes of an Exec line (the Desktop Entry Specification): the
// line split at blanks outside double quotes (in which \" \` \$ \\ stand for themselves),
// "%U" a list of URIs, "%u" one, "%F" and "%f" their local files, "%%" a percent sign.
QStringList DesktopArguments(const QString& exec, const QStringList& uris) {
  QStringList words;
  QString word;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c == QLatin1Char(' ') && !quoted) {
      if (any || !word.isEmpty()) words << word;
      word.clear();
      any = false;
    } else {
      word += c;
    }
  }
  if (any || !word.isEmpty()) words << word;
  QStringList arguments;
  for (const QString& w : words) {
    if (w == QLatin1String("%U")) arguments << uris;
    else if (w == QLatin1String("%u")) arguments << uris.mid(0, 1);
    else if (w == QLatin1String("%F") || w == QLatin1String("%f"))
      for (const QString& uri : w == QLatin1String("%F") ? uris : uris.mid(0, 1)) arguments << QUrl(uri).toLocalFile();
    else arguments << QString(w).replace(QLatin1String("%%"), QLatin1String("%"));
  }
  return arguments;
}

QString ExecLine() {
  QFile file(QStringLiteral(KV_DESKTOP_ENTRY));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Exec="))) return line.mid(5);
  return {};
}

// The desktop entry's Exec line run as a desktop runs it, for what a file manager hands
// over: one file, several files, a folder, an entry of a zip shown as a folder, a path
// that leads to nothing, and a file of another machine.
TEST(CommandLine, TheDesktopEntryOpensWhatAFileManagerHandsOver) {
  const QString exec = ExecLine();
  ASSERT_TRUE(exec.contains(QLatin1String("%U"))) << exec.toStdString();
  QTemporaryDir dir;
  const QString games = dir.filePath("Games & #1 100% Ünïcode");
  ASSERT_TRUE(QDir().mkpath(games));
  for (const char* name : {"Manic Miner #2.tap", "jet pac.tzx", "other.z80"}) {
    QFile f(games + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
  }
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(games + "/pack.zip").toStdString(),
                              {{"tapes/action.tap", "tape"}, {"tapes/other.tap", "tape"}}));
  const auto uri = [](const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); };
  struct Opened {
    QString place, archive, focused;
    QStringList marked, messages;
  };
  // The window made of the arguments, once its list shows what settled says.
  const auto open = [&](const QStringList& uris, const std::function<bool(const TFileList&)>& settled) {
    kvtest::RecordedMessages said;
    QStringList arguments = DesktopArguments(exec, uris);
    EXPECT_EQ(arguments.value(0), QStringLiteral("kestrelview"));
    arguments.removeFirst();
    Tmainform window(ParseCommandLine(arguments + QStringList{"--db", dir.filePath("none.db")}));
    window.show();
    TFileList& list = window.FileList();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.RowCount() > 0 && settled(list); }, 10000));
    Opened o{list.CurrentPlace.Path(), list.CurrentArchive, list.Caption(list.FocusedRow()), {}, said.messages};
    for (int row = 0; row < list.RowCount(); ++row)
      if (list.Marked(row)) o.marked << list.Caption(row);
    return o;
  };
  // One file, its name escaped in the URI: its folder, the file focused.
  const auto focusedIs = [](const QString& name) {
    return [name](const TFileList& list) { return list.Caption(list.FocusedRow()) == name; };
  };
  Opened o = open({uri(games + "/Manic Miner #2.tap")}, focusedIs("Manic Miner #2.tap"));
  EXPECT_EQ(o.place, games);
  EXPECT_EQ(o.focused, "Manic Miner #2.tap");
  EXPECT_TRUE(o.messages.isEmpty());
  // Several files of one folder: the first focused, all of them marked.
  o = open({uri(games + "/jet pac.tzx"), uri(games + "/Manic Miner #2.tap")}, focusedIs("jet pac.tzx"));
  EXPECT_EQ(o.focused, "jet pac.tzx");
  EXPECT_EQ(o.marked, (QStringList{"jet pac.tzx", "Manic Miner #2.tap"}));
  // A folder.
  o = open({uri(games)}, [](const TFileList&) { return true; });
  EXPECT_EQ(o.place, games);
  // An entry of a zip, as a file manager that shows zips as folders names it.
  o = open({uri(games + "/pack.zip/tapes/other.tap")}, focusedIs("tapes/other.tap"));
  EXPECT_EQ(o.archive, games + "/pack.zip");
  EXPECT_EQ(o.focused, "tapes/other.tap");
  EXPECT_TRUE(o.messages.isEmpty()) << o.messages.join('|').toStdString();
  // A path that leads to nothing, and a file of another machine, are said.
  o = open({uri(games + "/gone.tap"), "sftp://elsewhere/x.tap"}, [](const TFileList&) { return true; });
  ASSERT_EQ(o.messages.size(), 1);
  EXPECT_TRUE(o.messages[0].contains(games + "/gone.tap")) << o.messages[0].toStdString();
  EXPECT_TRUE(o.messages[0].contains("sftp://elsewhere/x.tap")) << o.messages[0].toStdString();
}

// A temporary folder of the test's own as the system's ($TMPDIR) while it lives; the
// system's comes back however the test ends.
class TemporaryBase {
 public:
  TemporaryBase() { qputenv("TMPDIR", QFile::encodeName(dir_.path())); }
  ~TemporaryBase() { qunsetenv("TMPDIR"); }
  TemporaryBase(const TemporaryBase&) = delete;
  TemporaryBase& operator=(const TemporaryBase&) = delete;
  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

TEST(TemporaryFolder, PrivateAndEmptiedWithoutFollowingLinks) {
  TemporaryBase base;
  ASSERT_TRUE(base.isValid());
  const QString folder = TemporaryFolder();
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_TRUE(folder.endsWith("/unzip/run-" + QString::number(::getpid()))) << folder.toStdString();
  EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

  // Something outside that a link inside points at must survive the cleaning.
  QTemporaryDir outside;
  QFile keep(outside.path() + "/keep.tap");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QDir(folder).mkpath("sub/deeper");
  QFile inner(folder + "/sub/deeper/entry.tzx");
  ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
  inner.close();
  QFile::link(outside.path(), folder + "/link");
  QFile file(folder + "/entry.z80");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  EXPECT_TRUE(EmptyTemporaryFolder(folder));
  EXPECT_TRUE(QDir(folder).exists());
  EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
  EXPECT_TRUE(QFileInfo::exists(outside.path() + "/keep.tap"));

  // A folder planted by someone else as a link is refused.
  QDir(base.path()).rename(folder.section('/', -3, -3), "moved");
  QFile::link(outside.path(), folder.section('/', 0, -3));
  EXPECT_TRUE(TemporaryFolder().isEmpty());
}

// Each run of the program takes entries out into a folder of its own: a run that ends
// removes only its own, and a run that starts removes those of runs that ended without
// removing theirs, never those of runs still going (their lock files are held).
TEST(TemporaryFolder, ARunRemovesItsOwnAndThoseOfEndedRunsOnly) {
  TemporaryBase base;
  ASSERT_TRUE(base.isValid());
  const QString own = TemporaryFolder();
  ASSERT_FALSE(own.isEmpty());
  const QString runs = QFileInfo(own).path();
  const QString ownRun = QFileInfo(own).fileName();
  kvtest::WriteBytes(own + "/mine.tap", "x");
  kvtest::WriteBytes(runs + "/run-1000001/sub/entry.tap", "going on");
  kvtest::WriteBytes(runs + "/run-1000001.lock", "");
  kvtest::WriteBytes(runs + "/run-1000002/sub/entry.tap", "ended, its lock file left");
  kvtest::WriteBytes(runs + "/run-1000002.lock", "");
  kvtest::WriteBytes(runs + "/run-1000003/entry.tap", "ended without a lock file");
  kvtest::WriteBytes(runs + "/run-1000004.lock", "");
  kvtest::WriteBytes(runs + "/other.tap", "not a run's");
  // The run going on holds its lock through an open file of its own, as another
  // process does (a lock belongs to the open file, not to the process).
  const int going = ::open(QFile::encodeName(runs + "/run-1000001.lock").constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(going, 0);
  ASSERT_EQ(::flock(going, LOCK_EX | LOCK_NB), 0);
  const auto left = [&] {
    QStringList names = QDir(runs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
  };
  const auto sorted = [](QStringList names) {
    names.sort();
    return names;
  };

  RemoveFoldersOfEndedRuns();
  EXPECT_EQ(left(), sorted({"other.tap", "run-1000001", "run-1000001.lock", ownRun, ownRun + ".lock"}));
  EXPECT_TRUE(QFileInfo::exists(runs + "/run-1000001/sub/entry.tap"));
  EXPECT_TRUE(QFileInfo::exists(own + "/mine.tap"));
  // The run going on cannot take this run's lock: it is held.
  const int mine = ::open(QFile::encodeName(own + ".lock").constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(mine, 0);
  EXPECT_NE(::flock(mine, LOCK_EX | LOCK_NB), 0);
  ::close(mine);

  // This run ends: its folder and its lock file go, the other run's stay.
  EXPECT_TRUE(RemoveTemporaryFolder());
  EXPECT_EQ(left(), sorted({"other.tap", "run-1000001", "run-1000001.lock"}));
  // The other run ends without cleaning up; the next start removes its folder.
  ::close(going);
  EXPECT_FALSE(TemporaryFolder().isEmpty());
  RemoveFoldersOfEndedRuns();
  EXPECT_EQ(left(), sorted({"other.tap", ownRun, ownRun + ".lock"}));
  EXPECT_TRUE(RemoveTemporaryFolder());
}

// Files an earlier version kept beside the program go to the user's data folder at the
// first start, with a message; a portable program keeps them beside itself.
TEST(ProgramFiles, FilesBesideTheProgramMoveOnceUnlessItIsPortable) {
  QTemporaryDir program, data;
  const QString kept = QFileInfo(ProgramOrUserDataFile("x")).path();
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write(program.filePath("Kestrelview.his"), "/tmp\n");
  write(program.filePath("Knowledge.mdb"), "an old database");
  write(program.filePath("Knowledge.mdb-journal"), "its journal");
  SetProgramFolderForTests(program.path());
  SetProgramFilesFolder(data.path());
  {
    kvtest::RecordedMessages messages;
    Tmainform window(ParseCommandLine({program.path(), "--db", data.filePath("none.mdb")}));
    window.show();
    window.FirstActivation();
    // With --db the database named is used: only the history moves.
    EXPECT_EQ(messages.messages, QStringList{"Kestrelview.his was moved from the program's folder to " +
                                             data.filePath("Kestrelview.his") + "."});
  }
  EXPECT_FALSE(QFileInfo::exists(program.filePath("Kestrelview.his")));
  EXPECT_EQ(kvtest::FileBytes(data.filePath("Kestrelview.his")), "/tmp\n");
  EXPECT_TRUE(QFileInfo::exists(program.filePath("Knowledge.mdb")));
  {
    kvtest::RecordedMessages messages;
    messages.answer = TAnswer::No;
    Tmainform window(ParseCommandLine({program.path()}));
    window.show();
    window.FirstActivation();
    EXPECT_TRUE(messages.messages.value(0).startsWith("Knowledge.mdb was moved from the program's folder to "))
        << messages.messages.join(" / ").toStdString();
  }
  EXPECT_EQ(kvtest::FileBytes(data.filePath("Knowledge.mdb")), "an old database");
  EXPECT_EQ(kvtest::FileBytes(data.filePath("Knowledge.mdb-journal")), "its journal");
  EXPECT_EQ(QDir(program.path()).entryList(QDir::Files), QStringList());

  // One that is there already is never replaced: the old one stays, and it is said.
  write(program.filePath("Kestrelview.his"), "older");
  QString why;
  EXPECT_TRUE(MoveFileFromBesideProgram("Kestrelview.his", &why).isEmpty());
  EXPECT_TRUE(why.contains("is there already")) << why.toStdString();
  EXPECT_EQ(kvtest::FileBytes(program.filePath("Kestrelview.his")), "older");

  // A portable program keeps its files beside itself.
  write(program.filePath("portable"), "");
  EXPECT_EQ(ProgramOrUserDataFile("Knowledge.mdb"), program.filePath("Knowledge.mdb"));
  why.clear();
  EXPECT_TRUE(MoveFileFromBesideProgram("Kestrelview.his", &why).isEmpty());
  EXPECT_TRUE(why.isEmpty());
  SetProgramFolderForTests(QString());
  SetProgramFilesFolder(kept);
}

TEST(TemporaryFolder, WhatTheProgramWritesForItselfIsInItsPrivateFolder) {
  TemporaryBase base;
  const QString own = base.path() + QStringLiteral("/kestrelview-%1").arg(getuid());
  for (const char* sub : {"unzip", "downloads", "lists"}) {
    const QString folder = PrivateTemporaryFolder(sub);
    EXPECT_EQ(folder, own + "/" + sub);
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther |
                                                 QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup),
              0);
  }
  EXPECT_TRUE(PrivateTemporaryFolder("../escape").isEmpty());
  // The database window's folders for located files and the update archive, without a
  // window to give its own.
  TKnowledgeDBForm form;
  EXPECT_EQ(form.RunFolder(), own + "/unzip");
  EXPECT_EQ(form.DownloadFolder(), own + "/downloads");

  // Entries of one name from two archives, or two folders of one archive, never share a
  // file.
  const QString a = base.path() + "/a.zip", b = base.path() + "/b.zip";
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(a).toStdString(), {{"game.tap", "first"}, {"sub/game.tap", "second"}}));
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(b).toStdString(), {{"game.tap", "third"}}));
  QStringList paths;
  for (const auto& [archive, entry] : {std::pair{a, "game.tap"}, {a, "sub/game.tap"}, {b, "game.tap"}}) {
    Tcompressedfile file;
    QString path;
    uint32_t crc = 0;
    int64_t size = 0;
    ASSERT_EQ(file.ExtractEntryToTemp(archive, entry, false, own + "/unzip", path, crc, size), 0);
    paths << path;
  }
  EXPECT_EQ(kvtest::FileBytes(paths[0]), "first");
  EXPECT_EQ(kvtest::FileBytes(paths[1]), "second");
  EXPECT_EQ(kvtest::FileBytes(paths[2]), "third");
  paths.removeDuplicates();
  EXPECT_EQ(paths.size(), 3);
}

}  // namespace
}  // namespace kv
