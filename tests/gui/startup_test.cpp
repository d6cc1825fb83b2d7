// The command-line switch and the temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "browser/Messages.h"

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

}  // namespace
}  // namespace kv
