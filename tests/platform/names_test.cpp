// The one numbering of taken names and the one rename that never replaces, as every
// part of the program (copies, the renamer, downloads, the undo log) uses them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "platform/FileOperations.h"

namespace kv {
namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(TakenNames, NumberedBeforeTheExtensionOfAFileOnly) {
  const struct {
    const char* name;
    bool folder;
    const char* second;
  } cases[] = {
      {"game.tap", false, "game (2).tap"},
      {"game.tap.zip", false, "game.tap (2).zip"},
      {"README", false, "README (2)"},
      {".hidden", false, ".hidden (2)"},  // stays hidden
      {".config.tap", false, ".config (2).tap"},
      {"games.v2", true, "games.v2 (2)"},  // a folder has no extension
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedName(c.name, 2, c.folder), c.second) << c.name;
  EXPECT_EQ(NumberedName("game.tap", 11), "game (11).tap");
}

TEST(TakenNames, TheFirstFreeNameOnDiskAndInAList) {
  QTemporaryDir dir;
  const QString game = dir.filePath("game.tap");
  EXPECT_EQ(FirstFreeName(game, PathTaken), game);
  Write(game, "1");
  Write(dir.filePath("game (2).tap"), "2");
  // A dangling link takes its name too: nothing is written through it.
  ASSERT_EQ(QFile::link(dir.filePath("nowhere"), dir.filePath("game (3).tap")), true);
  EXPECT_EQ(FirstFreeName(game, PathTaken), dir.filePath("game (4).tap"));
  // Names of entries inside an archive, taken in any letter case.
  const QSet<QString> entries{"tapes/game.tap", "tapes/game (2).tap"};
  const auto taken = [&](const QString& name) { return entries.contains(name.toLower()); };
  EXPECT_EQ(FirstFreeName("tapes/GAME.tap", taken), "tapes/GAME (3).tap");
}

TEST(TakenNames, TheRenameNeverReplaces) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.tap"), b = dir.filePath("b.tap"), c = dir.filePath("c.tap");
  Write(a, "A");
  Write(b, "B");
  QString why;
  EXPECT_FALSE(RenameNoReplace(a, b, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_TRUE(RenameNoReplace(a, c, &why)) << why.toStdString();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"b.tap", "c.tap"}));
  QFile kept(b);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "B");
}

}  // namespace
}  // namespace kv
