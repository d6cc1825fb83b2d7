// The command-line switch and the temporary folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "GuiSupport.h"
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

TEST(TemporaryFolder, PrivateAndEmptiedWithoutFollowingLinks) {
  QTemporaryDir base;
  ASSERT_TRUE(base.isValid());
  qputenv("TMPDIR", QFile::encodeName(base.path()));
  const QString folder = TemporaryFolder();
  ASSERT_FALSE(folder.isEmpty());
  EXPECT_TRUE(folder.endsWith("/unzip"));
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
  QDir(base.path()).rename(folder.section('/', -2, -2), "moved");
  QFile::link(outside.path(), folder.section('/', 0, -2));
  EXPECT_TRUE(TemporaryFolder().isEmpty());
  qunsetenv("TMPDIR");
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
  QTemporaryDir base;
  qputenv("TMPDIR", QFile::encodeName(base.path()));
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
  qunsetenv("TMPDIR");
}

}  // namespace
}  // namespace kv
