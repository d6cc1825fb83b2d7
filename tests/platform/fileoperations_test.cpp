// The file operations of the file list on real temporary folders: rename in place, new
// folders, the trash and deleting for good, and the copy and move job with its
// questions, its stop, its failures halfway and its moves between file systems.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "QtPrinters.h"
#include "platform/FileOperations.h"

namespace kv {
namespace {

// Fills size bytes that depend on position and seed. The byte is (i * 31 + seed * 7 + i / 251)
// masked to 8 bits. The i / 251 term moves the sequence by one every 251 bytes, so it does not
// repeat every 256 bytes, and a block copied to the wrong offset shows up as different bytes. For
// example, Pattern(3, 1) is 7, 38, 69.
QByteArray Pattern(int size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

// A failed ASSERT inside this void helper records a fatal failure and returns from the helper
// only; the calling test carries on.
void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// An unreadable or absent file gives the marker "<missing>" rather than an empty array.
// Comparisons then tell a missing file apart from an empty one such as empty.tap.
QByteArray Read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// lstat does not follow links, so a dangling link counts as existing and a link counts as itself.
bool Exists(const QString& path) {
  struct stat st;
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The struct starts zeroed, so a failed lstat returns mode 0. Snapshot then treats that entry as
// neither link nor folder.
struct stat Stat(const QString& path) {
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st;
}

// readlink writes no terminating zero, so only the returned length is used. A failure, such as a
// path that is not a link, gives an empty string.
QString LinkText(const QString& path) {
  char text[4096];
  const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
  return length < 0 ? QString() : QFile::decodeName(QByteArray(text, static_cast<int>(length)));
}

// What a folder holds, by path relative to it: "file" with the bytes, "folder", or
// "link" with its text. Links are not followed.
std::map<QString, QByteArray> Snapshot(const QString& root, const QString& relative = {}) {
  // Keys are paths relative to root, so trees at different places compare equal when their
  // contents match.
  std::map<QString, QByteArray> entries;
  const QString folder = relative.isEmpty() ? root : root + "/" + relative;
  // Hidden and System are included so that dot files and dangling links appear among the entries.
  const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::Name);
  for (const QString& name : names) {
    const QString path = folder + "/" + name, key = relative.isEmpty() ? name : relative + "/" + name;
    // The link test must come before the folder test. Because lstat reports a link to a folder as
    // a link, deep/loop is recorded and never descended into; following it would recurse without
    // end.
    const struct stat st = Stat(path);
    if (S_ISLNK(st.st_mode)) {
      entries[key] = "link:" + LinkText(path).toUtf8();
    } else if (S_ISDIR(st.st_mode)) {
      entries[key] = "folder";
      // The recursion keeps the same root and passes the key as the new relative part, so nested
      // keys read like "deep/deeper/screen.scr".
      entries.merge(Snapshot(root, key));
    } else {
      // The "file:" prefix keeps an empty file ("file:") apart from a folder or a link whose text
      // might match.
      entries[key] = "file:" + Read(path);
    }
  }
  return entries;
}

// A folder tree with files of several sizes (the empty one, one across the copy
// buffer's end), a nested folder, a read-only file and links.
void MakeTree(const QString& root) {
  // mkpath makes deep and deep/deeper in one call.
  ASSERT_TRUE(QDir().mkpath(root + "/deep/deeper"));
  Write(root + "/empty.tap", {});
  Write(root + "/small.z80", Pattern(17, 1));
  // One mebibyte plus 3 bytes, so a copy made in power-of-two chunks ends with a short piece.
  Write(root + "/deep/large.tzx", Pattern((1 << 20) + 3, 2));
  Write(root + "/deep/deeper/screen.scr", Pattern(6912, 3));
  Write(root + "/readonly.sna", Pattern(49179, 4));
  // This leaves mode 0440. Copies and moves by copying are later checked to carry the same
  // permission bits.
  QFile::setPermissions(root + "/readonly.sna", QFile::ReadOwner | QFile::ReadGroup);
  // The relative target is resolved from the link's own folder, so it names the sibling small.z80.
  ASSERT_EQ(::symlink("small.z80", QFile::encodeName(root + "/link-to-file").constData()), 0);
  // deep/loop points back at the tree's top folder, which makes a cycle for any walk that follows
  // links.
  ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/deep/loop").constData()), 0);
}

// Ten files f00..f09 of different sizes in folder; their bytes by name.
std::map<QString, QByteArray> MakeFiles(const QString& folder, int count = 10) {
  // For example, with count 10 the sizes run from f00 at 1000 bytes to f09 at 1000 + 9 * 4099 =
  // 37891 bytes, and each file has its own seed.
  std::map<QString, QByteArray> files;
  for (int i = 0; i < count; ++i) {
    // The names are zero-padded to two digits, so map order and name order agree with the index.
    const QString name = QStringLiteral("f%1.tap").arg(i, 2, 10, QLatin1Char('0'));
    files[name] = Pattern(1000 + i * 4099, 10 + i);
    Write(folder + "/" + name, files[name]);
  }
  return files;
}

// Paths come out in the map's name order, f00 first. Tests that index results by number, such as
// results[5] for f05, rely on this.
QStringList PathsOf(const QString& folder, const std::map<QString, QByteArray>& files) {
  QStringList paths;
  for (const auto& [name, bytes] : files) paths << folder + "/" + name;
  return paths;
}

// Every file is whole in exactly one of the two folders, and the target holds nothing
// else (no half-written or temporary file).
void ExpectEachWholeInOnePlace(const QString& from, const QString& to, const std::map<QString, QByteArray>& files) {
  // EXPECT_NE on the two flags demands exactly one place. The bytes are then read from whichever
  // place holds the file.
  for (const auto& [name, bytes] : files) {
    const bool inSource = Exists(from + "/" + name), inTarget = Exists(to + "/" + name);
    EXPECT_NE(inSource, inTarget) << name.toStdString() << " in source " << inSource << ", in target " << inTarget;
    EXPECT_EQ(Read((inSource ? from : to) + "/" + name), bytes) << name.toStdString();
  }
  // A second pass over the target, so any other name there, such as a temporary or partly written
  // file, is reported.
  for (const QString& name : QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
    EXPECT_TRUE(files.count(name)) << "left in the target: " << name.toStdString();
}

// The job is held by shared_ptr. Hooks that capture the variable by reference can then set
// job->stop while Run is working.
std::shared_ptr<TFileOperation> Job(TFileOperationKind kind, QStringList sources, const QString& target) {
  return std::make_shared<TFileOperation>(kind, std::move(sources), target);
}

// On a file system that folds case, "CASE-PROBE" finds the file just written under the lower-case
// name. The probe is removed afterwards so later snapshots do not see it.
bool CaseSensitive(const QString& folder) {
  Write(folder + "/case-probe", "x");
  const bool sensitive = !Exists(folder + "/CASE-PROBE");
  QFile::remove(folder + "/case-probe");
  return sensitive;
}

// Each test gets its own QTemporaryDir, and it is removed with its contents when the fixture is
// destroyed.
class FileOperationsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    // canonicalPath resolves links and dot components in the temporary path. Paths built from
    // root_ are therefore free of them when compared with the paths the job reports.
    root_ = QDir(temp_.path()).canonicalPath();
  }
  // Parents are made too, so Folder("home/games") works without Folder("home") first. The path is
  // returned even if creation failed, and that failure is recorded as non-fatal.
  QString Folder(const QString& name) {
    const QString path = root_ + "/" + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  QTemporaryDir temp_;
  QString root_;
};

// --- rename and new folders

using FileRename = FileOperationsTest;

// Renames a file and then a whole tree in place, checking that nothing was copied.
TEST_F(FileRename, RenamesFilesAndFoldersInPlace) {
  const QString folder = Folder("games");
  Write(folder + "/old.tap", Pattern(300, 1));
  // Keeping the inode proves a rename rather than a copy followed by a delete.
  const ino_t inode = Stat(folder + "/old.tap").st_ino;
  QString why;
  ASSERT_TRUE(RenameInFolder(folder, "old.tap", "Manic Miner.tap", &why)) << why.toStdString();
  EXPECT_FALSE(Exists(folder + "/old.tap"));
  EXPECT_EQ(Read(folder + "/Manic Miner.tap"), Pattern(300, 1));
  EXPECT_EQ(Stat(folder + "/Manic Miner.tap").st_ino, inode);

  MakeTree(folder + "/tree");
  // The tree holds links, so snapshot equality also shows that links keep their text across the
  // rename.
  const auto before = Snapshot(folder + "/tree");
  ASSERT_TRUE(RenameInFolder(folder, "tree", "renamed tree", &why)) << why.toStdString();
  EXPECT_FALSE(Exists(folder + "/tree"));
  EXPECT_EQ(Snapshot(folder + "/renamed tree"), before);
}

// Every refused case must report a reason and leave a.tap, b.tap and sub exactly as they were.
TEST_F(FileRename, RefusesTakenAndInvalidNamesKeepingBothFiles) {
  const QString folder = Folder("games");
  Write(folder + "/a.tap", "first");
  Write(folder + "/b.tap", "second");
  QDir(folder).mkdir("sub");
  struct Case {
    const char* what;
    QString oldName, newName;
  };
  // The cases cover a taken name of either kind, names that are empty or special, separators, a
  // zero character, and an old name that does not exist or that escapes the folder.
  const Case cases[] = {
      {"a file of that name", "a.tap", "b.tap"},
      {"a folder of that name", "a.tap", "sub"},
      {"a folder onto a file", "sub", "b.tap"},
      {"empty", "a.tap", ""},
      {"dot", "a.tap", "."},
      {"dot dot", "a.tap", ".."},
      {"a slash", "a.tap", "sub/a.tap"},
      {"a zero character", "a.tap", QString("a") + QChar(0) + "b"},
      {"a missing file", "missing.tap", "c.tap"},
      {"an old name with a slash", "sub/../a.tap", "c.tap"},
  };
  // One loop checks all three survivors after every case. A case that damaged a file would
  // otherwise only show up in a later case.
  for (const Case& c : cases) {
    QString why;
    EXPECT_FALSE(RenameInFolder(folder, c.oldName, c.newName, &why)) << c.what;
    EXPECT_FALSE(why.isEmpty()) << c.what;
    EXPECT_EQ(Read(folder + "/a.tap"), "first") << c.what;
    EXPECT_EQ(Read(folder + "/b.tap"), "second") << c.what;
    EXPECT_TRUE(QFileInfo(folder + "/sub").isDir()) << c.what;
  }
  // Neither the missing-file case nor the escaping-name case may have created c.tap.
  EXPECT_FALSE(Exists(folder + "/c.tap"));
}

// Checks renames on a file system that keeps letter case. Where it folds case, the test is
// skipped.
TEST_F(FileRename, LetterCaseWhereTheFileSystemKeepsIt) {
  const QString folder = Folder("games");
  if (!CaseSensitive(folder)) GTEST_SKIP() << "the temporary folder's file system folds case";
  Write(folder + "/game.tap", "lower");
  Write(folder + "/other.tap", "other");
  QString why;
  // Another file that differs only in case is no obstacle.
  ASSERT_TRUE(RenameInFolder(folder, "other.tap", "GAME.TAP", &why)) << why.toStdString();
  // The earlier rename onto GAME.TAP must not have touched game.tap, which differs only in case.
  EXPECT_EQ(Read(folder + "/game.tap"), "lower");
  EXPECT_EQ(Read(folder + "/GAME.TAP"), "other");
  // A change of case alone.
  ASSERT_TRUE(RenameInFolder(folder, "game.tap", "Game.tap", &why)) << why.toStdString();
  EXPECT_EQ(Read(folder + "/Game.tap"), "lower");
  EXPECT_FALSE(Exists(folder + "/game.tap"));
  // Two links of one file whose names differ in case are two names the folder lists:
  // renaming one onto the other is refused, not taken for a change of case.
  ASSERT_EQ(::link(QFile::encodeName(folder + "/Game.tap").constData(), QFile::encodeName(folder + "/game.tap").constData()), 0);
  // Both names are hard links to one inode, so the folder lists two distinct entries. Renaming
  // Game.tap onto game.tap must fail, and both names must remain.
  EXPECT_FALSE(RenameInFolder(folder, "Game.tap", "game.tap", &why));
  EXPECT_TRUE(Exists(folder + "/Game.tap"));
  EXPECT_TRUE(Exists(folder + "/game.tap"));
}

using FileCreateFolder = FileOperationsTest;

// CreateFolder must make the named folder, refuse names that are taken or invalid, and never
// create a missing parent.
TEST_F(FileCreateFolder, MakesNewFoldersAndRefusesTakenOrInvalidNames) {
  const QString parent = Folder("parent");
  QString why;
  ASSERT_TRUE(CreateFolder(parent, "New Folder", &why)) << why.toStdString();
  EXPECT_TRUE(QFileInfo(parent + "/New Folder").isDir());
  Write(parent + "/New Folder/inside.tap", "kept");
  Write(parent + "/file", "a file");
  // The refused names are an existing folder, an existing file, the empty name, ".", ".." and a
  // name containing a slash.
  for (const QString& name : {QString("New Folder"), QString("file"), QString(), QString("."), QString(".."), QString("a/b")}) {
    EXPECT_FALSE(CreateFolder(parent, name, &why)) << name.toStdString();
    EXPECT_FALSE(why.isEmpty());
  }
  EXPECT_EQ(Read(parent + "/New Folder/inside.tap"), "kept");
  EXPECT_EQ(Read(parent + "/file"), "a file");
  // A parent that does not exist is an error; no folder chain is created for it.
  EXPECT_FALSE(CreateFolder(parent + "/missing", "x", &why));
  EXPECT_FALSE(Exists(parent + "/missing"));
}

// --- the trash and deleting for good

// The user's folders pointed at the test's own: HOME (so that the test folder is on
// the home volume) and XDG_DATA_HOME; Qt's test paths are off meanwhile.
class UserFolders {
 public:
  // The old values are saved first. hadData_ records whether XDG_DATA_HOME was set at all, because
  // an empty variable and an unset one differ.
  UserFolders(const QString& home, const QString& data)
      : home_(qgetenv("HOME")), data_(qgetenv("XDG_DATA_HOME")), hadData_(qEnvironmentVariableIsSet("XDG_DATA_HOME")),
        testMode_(QStandardPaths::isTestModeEnabled()) {
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    // With test mode on, QStandardPaths returns Qt's test locations rather than the ones derived
    // from these variables.
    QStandardPaths::setTestModeEnabled(false);
  }
  // Runs when the test body leaves, including after a fatal assertion, so later tests see the
  // environment as it was.
  ~UserFolders() {
    qputenv("HOME", home_);
    if (hadData_)
      qputenv("XDG_DATA_HOME", data_);
    else
      qunsetenv("XDG_DATA_HOME");
    QStandardPaths::setTestModeEnabled(testMode_);
  }

 private:
  // home_ and data_ hold the saved values; the two flags record whether XDG_DATA_HOME was set and
  // the earlier test mode.
  QByteArray home_, data_;
  bool hadData_, testMode_;
};

using FileTrash = FileOperationsTest;

// Trashes a file twice under the same name, then a folder tree, then a path that does not exist.
TEST_F(FileTrash, MovesFilesAndFoldersIntoTheUserTrashMadeWhenMissing) {
  const QString home = Folder("home"), data = home + "/xdg-data";
  const QString games = Folder("home/games");
  UserFolders user(home, data);
  // The trash lives at XDG_DATA_HOME/Trash, here inside the test's own home.
  ASSERT_EQ(UserTrashFolder(), data + "/Trash");
  // The data folder does not exist yet, so the first MoveToTrash must create the whole trash
  // structure.
  ASSERT_FALSE(Exists(data));

  Write(games + "/Jet Set Willy.tap", Pattern(500, 1));
  QString why;
  ASSERT_EQ(MoveToTrash(games + "/Jet Set Willy.tap", &why), TTrashResult::Trashed) << why.toStdString();
  EXPECT_FALSE(Exists(games + "/Jet Set Willy.tap"));
  // The trash folder and its files and info subfolders must each have mode 0700.
  for (const QString& folder : {data + "/Trash", data + "/Trash/files", data + "/Trash/info"})
    EXPECT_EQ(Stat(folder).st_mode & 0777, 0700u) << folder.toStdString();
  EXPECT_EQ(Read(data + "/Trash/files/Jet Set Willy.tap"), Pattern(500, 1));
  // The information file is named after the trashed entry with ".trashinfo" appended.
  const QByteArray info = Read(data + "/Trash/info/Jet Set Willy.tap.trashinfo");
  EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
  // The original path (Qt writes it percent-encoded or plain, as its version has it).
  QByteArray path;
  // Keeps the value of the last "Path=" line found.
  for (const QByteArray& line : info.split('\n'))
    if (line.startsWith("Path=")) path = line.mid(5);
  // fromPercentEncoding leaves a plain path unchanged and decodes an encoded one. The comparison
  // therefore holds either way for this name, which has no percent sign.
  EXPECT_EQ(QUrl::fromPercentEncoding(path), games + "/Jet Set Willy.tap") << info.toStdString();
  EXPECT_TRUE(info.contains("DeletionDate=")) << info.toStdString();

  // A second file of the same name keeps the first one in the trash.
  Write(games + "/Jet Set Willy.tap", Pattern(600, 2));
  ASSERT_EQ(MoveToTrash(games + "/Jet Set Willy.tap", &why), TTrashResult::Trashed) << why.toStdString();
  EXPECT_EQ(Read(data + "/Trash/files/Jet Set Willy.tap"), Pattern(500, 1));
  // Two entries must be in the trash, because the second file may not replace the first.
  const QStringList trashed = QDir(data + "/Trash/files").entryList(QDir::Files);
  ASSERT_EQ(trashed.size(), 2) << trashed.join(", ").toStdString();
  // The second file's name in the trash is whatever the trash chose. It is found as the entry that
  // is not the original name.
  for (const QString& name : trashed) {
    if (name == "Jet Set Willy.tap") continue;
    EXPECT_EQ(Read(data + "/Trash/files/" + name), Pattern(600, 2));
  }

  // A folder goes whole, links inside it as links.
  MakeTree(games + "/collection");
  // The snapshot is taken before trashing, so links inside the folder must arrive with the same
  // text.
  const auto tree = Snapshot(games + "/collection");
  ASSERT_EQ(MoveToTrash(games + "/collection", &why), TTrashResult::Trashed) << why.toStdString();
  EXPECT_FALSE(Exists(games + "/collection"));
  EXPECT_EQ(Snapshot(data + "/Trash/files/collection"), tree);
  EXPECT_TRUE(Exists(data + "/Trash/info/collection.trashinfo"));

  // A path that does not exist gives Failed with a reason, not NoTrash.
  EXPECT_EQ(MoveToTrash(games + "/missing.tap", &why), TTrashResult::Failed);
  EXPECT_FALSE(why.isEmpty());
}

// What a file manager reads to restore an entry, as the trash specification writes
// it: the key "Path" under "[Trash Info]", its value a URL path (%XX for every byte
// that is no unreserved character or "/").
QByteArray TrashInfoValue(const QByteArray& info, const QByteArray& key) {
  // inGroup is set again at every "[" header, so keys are matched only under "[Trash Info]". The
  // first match wins. Matching key + '=' keeps "PathX=" from matching "Path". An absent key gives
  // an empty array.
  bool inGroup = false;
  for (const QByteArray& line : info.split('\n')) {
    if (line.startsWith('[')) inGroup = line == "[Trash Info]";
    else if (inGroup && line.startsWith(key + '=')) return line.mid(key.size() + 1);
  }
  return {};
}

// Valid %XX triples are decoded to single bytes. Any other byte outside the unreserved set, the
// sub-delimiters, ':', '@' and '/' clears *strict. For example, "/a%20b" decodes to "/a b" and
// stays strict, while "/a b" or a trailing "100%" clears it.
QByteArray UrlPathDecoded(const QByteArray& value, bool* strict) {
  QByteArray bytes;
  *strict = true;
  // The i + 2 < size check makes sure both hex digits exist before they are read. For "%41", i = 0
  // and 2 < 3, so the result is 'A'.
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      // Parses exactly the two hex digits after the '%'.
      bytes.append(static_cast<char>(value.mid(i + 1, 2).toInt(nullptr, 16)));
      i += 2;
      continue;
    }
    // Anything a URL path must not hold unescaped.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~/!$&'()*+,;=:@", c))) *strict = false;
    bytes.append(c);
  }
  return bytes;
}

// The names hold spaces, parentheses, '%', '#', non-ASCII letters, a tab, a newline and a literal
// "%20", all in a folder whose own name has a space.
TEST_F(FileTrash, EntriesAreRestoredByTheirInformationWhateverTheirNames) {
  const QString home = Folder("home"), data = home + "/xdg-data";
  const QString games = Folder("home/my games");
  UserFolders user(home, data);
  const QStringList names{"Jet Set Willy (1984).tap", "100% sure #1.tzx", "Ärger & Spaß.z80", "tab\there.sna",
                          "new\nline.tap", "percent%20.tap"};
  // Each name gets its own size and seed, so a restored file can only match its original.
  for (int i = 0; i < names.size(); ++i) Write(games + "/" + names[i], Pattern(100 + i, i));
  QString why;
  for (const QString& name : names)
    ASSERT_EQ(MoveToTrash(games + "/" + name, &why), TTrashResult::Trashed) << name.toStdString() << why.toStdString();
  // Every file must be gone from the folder before restoring starts.
  ASSERT_TRUE(QDir(games).isEmpty());

  // Every entry of the trash goes back where its information file says, with its bytes.
  const QStringList infos = QDir(data + "/Trash/info").entryList(QDir::Files);
  ASSERT_EQ(infos.size(), names.size());
  for (const QString& infoName : infos) {
    const QByteArray info = Read(data + "/Trash/info/" + infoName);
    ASSERT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
    // The deletion time must have the form YYYY-MM-DDThh:mm:ss, which is 19 characters with no
    // zone or fraction.
    EXPECT_EQ(TrashInfoValue(info, "DeletionDate").size(), 19) << info.toStdString();
    bool strict = false;
    // Only a strictly encoded path passes. "percent%20.tap" must be stored as "percent%2520.tap";
    // otherwise it decodes to "percent .tap" and the rename below lands at the wrong name.
    const QByteArray original = UrlPathDecoded(TrashInfoValue(info, "Path"), &strict);
    EXPECT_TRUE(strict) << info.toStdString();
    // The decoded path must be absolute, since it is used as-is as the rename target.
    ASSERT_TRUE(original.startsWith('/')) << info.toStdString();
    // The entry under Trash/files has the information file's name without the ".trashinfo" suffix.
    const QString trashed = data + "/Trash/files/" + infoName.chopped(QStringLiteral(".trashinfo").size());
    // Restores the entry with a plain rename to the decoded bytes, as a file manager would.
    ASSERT_EQ(::rename(QFile::encodeName(trashed).constData(), original.constData()), 0) << original.toStdString();
  }
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(Read(games + "/" + names[i]), Pattern(100 + i, i)) << i;
}

// A trash whose info folder cannot be written must report NoTrash and leave the file in place.
TEST_F(FileTrash, TrashThatCannotBeWrittenIsNoTrash) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  const QString home = Folder("home"), data = home + "/xdg-data";
  UserFolders user(home, data);
  // Creates the trash folders up front, so their permissions can be changed before anything is
  // trashed.
  ASSERT_TRUE(EnsureUserTrash());
  // With mode 0500, no .trashinfo file can be created in the info folder.
  ASSERT_TRUE(QFile::setPermissions(data + "/Trash/info", QFile::ReadOwner | QFile::ExeOwner));
  Write(home + "/game.tap", "kept");
  QString why;
  // NoTrash is distinct from Failed. It tells the caller that the trash itself is unusable, and
  // the file must remain.
  EXPECT_EQ(MoveToTrash(home + "/game.tap", &why), TTrashResult::NoTrash);
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(Read(home + "/game.tap"), "kept");
  // Write permission is given back so the temporary folder can be removed with its contents.
  QFile::setPermissions(data + "/Trash/info", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

using FileDelete = FileOperationsTest;

// Deletes a tree holding links, checking that no link is followed outside it.
TEST_F(FileDelete, RemovesTreesForGoodWithoutFollowingLinks) {
  const QString outside = Folder("outside");
  Write(outside + "/precious.tap", "precious");
  const QString tree = Folder("tree");
  MakeTree(tree);
  // This link inside the tree points at an outside folder. Deleting the tree must remove only the
  // link, never the outside contents.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + "/deep/to-outside").constData()), 0);
  QString why;
  ASSERT_TRUE(DeletePermanently(tree, &why)) << why.toStdString();
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(Read(outside + "/precious.tap"), "precious");

  // A link to a folder given itself: the link goes, the folder stays.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(root_ + "/link").constData()), 0);
  // Given a link directly, DeletePermanently removes the link and leaves its target folder.
  ASSERT_TRUE(DeletePermanently(root_ + "/link", &why)) << why.toStdString();
  EXPECT_FALSE(Exists(root_ + "/link"));
  EXPECT_EQ(Read(outside + "/precious.tap"), "precious");

  // A path that does not exist, and the root folder, must both be refused.
  EXPECT_FALSE(DeletePermanently(root_ + "/missing", &why));
  EXPECT_FALSE(DeletePermanently("/", &why));
}

// --- copying

using FileCopy = FileOperationsTest;

// Copies a tree and a single file, then checks bytes, modes, links and progress counters.
TEST_F(FileCopy, CopiesFilesAndTreesByteForByteCountingProgress) {
  const QString from = Folder("from"), to = Folder("to");
  MakeTree(from + "/tree");
  Write(from + "/single.tap", Pattern(70000, 9));
  const auto tree = Snapshot(from + "/tree");
  auto job = Job(TFileOperationKind::Copy, {from + "/tree", from + "/single.tap"}, to);
  job->Run();
  ASSERT_TRUE(job->Finished());
  // Results follow the order of the sources, so results[0] is the tree and results[1] is the file.
  const auto results = job->Results();
  ASSERT_EQ(results.size(), 2u);
  for (const TOperationResult& result : results)
    EXPECT_EQ(result.outcome, TOperationOutcome::Done) << result.source.toStdString() << ": " << result.why.toStdString();
  EXPECT_EQ(results[0].target, to + "/tree");
  EXPECT_EQ(results[1].target, to + "/single.tap");
  EXPECT_EQ(Snapshot(to + "/tree"), tree);
  EXPECT_EQ(Snapshot(from + "/tree"), tree);
  EXPECT_EQ(Read(to + "/single.tap"), Pattern(70000, 9));
  // The read-only mode of readonly.sna must carry over to the copy.
  EXPECT_EQ(Stat(to + "/tree/readonly.sna").st_mode & 0777, Stat(from + "/tree/readonly.sna").st_mode & 0777);
  EXPECT_TRUE(S_ISLNK(Stat(to + "/tree/deep/loop").st_mode));
  // Folders, files and links of both trees; the bytes of the regular files.
  EXPECT_EQ(job->totalItems.load(), 11);
  // Only regular files count toward bytes: 17 + 1048579 + 6912 + 49179 + 70000 = 1174687. The
  // empty file and the links add nothing.
  EXPECT_EQ(job->totalBytes.load(), 17 + (1 << 20) + 3 + 6912 + 49179 + 70000);
  EXPECT_EQ(job->doneBytes.load(), job->totalBytes.load());
}

// expected uses Snapshot's form of the target folder after the job. outcomes lists one result per
// source, in source order.
struct CollisionCase {
  const char* name;
  TOverwriteAnswer answer;
  std::map<QString, QByteArray> expected;  // the target folder afterwards
  std::vector<TOperationOutcome> outcomes;
};

// Copies a, b and c where b.tap already exists, once for each of the four answers to the overwrite
// question.
TEST_F(FileCopy, CollisionAnswers) {
  using O = TOperationOutcome;
  // With Cancel, the job stops at the question: b is skipped and c is never copied. With Rename,
  // the new b goes to "b (2).tap".
  const std::vector<CollisionCase> cases = {
      {"skip", TOverwriteAnswer::Skip,
       {{"a.tap", "file:new a"}, {"b.tap", "file:old b"}, {"c.tap", "file:new c"}},
       {O::Done, O::Skipped, O::Done}},
      {"rename", TOverwriteAnswer::Rename,
       {{"a.tap", "file:new a"}, {"b.tap", "file:old b"}, {"b (2).tap", "file:new b"}, {"c.tap", "file:new c"}},
       {O::Done, O::Done, O::Done}},
      {"overwrite", TOverwriteAnswer::Overwrite,
       {{"a.tap", "file:new a"}, {"b.tap", "file:new b"}, {"c.tap", "file:new c"}},
       {O::Done, O::Done, O::Done}},
      {"cancel", TOverwriteAnswer::Cancel,
       {{"a.tap", "file:new a"}, {"b.tap", "file:old b"}},
       {O::Done, O::Skipped, O::Skipped}},
  };
  for (const CollisionCase& c : cases) {
    // Each case gets its own pair of folders, so one answer's leftovers cannot affect the next
    // case.
    const QString from = Folder(QString("%1/from").arg(c.name)), to = Folder(QString("%1/to").arg(c.name));
    for (const char* name : {"a", "b", "c"}) Write(from + "/" + name + ".tap", QByteArray("new ") + name);
    Write(to + "/b.tap", "old b");
    auto job = Job(TFileOperationKind::Copy, {from + "/a.tap", from + "/b.tap", from + "/c.tap"}, to);
    QStringList asked;
    // The callback receives the existing target and the source. Only the target is recorded.
    job->AskOverwrite = [&](const QString& target, const QString&) {
      asked << target;
      return c.answer;
    };
    job->Run();
    // Only the one colliding name may trigger a question, and only once.
    EXPECT_EQ(asked, QStringList{to + "/b.tap"}) << c.name;
    EXPECT_EQ(Snapshot(to), c.expected) << c.name;
    const auto results = job->Results();
    ASSERT_EQ(results.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(results[i].outcome, c.outcomes[i]) << c.name << " source " << i;
    if (c.answer == TOverwriteAnswer::Rename) {
      EXPECT_EQ(results[1].target, to + "/b (2).tap");
    }
    if (c.answer == TOverwriteAnswer::Cancel) {
      // A job ended by Cancel marks the remaining sources with the reason "cancelled".
      EXPECT_EQ(results[2].why, "cancelled");
    }
  }
}

// A job with no AskOverwrite set skips a collision and keeps the old file.
TEST_F(FileCopy, WithoutAQuestionNothingIsReplaced) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/b.tap", "new");
  Write(to + "/b.tap", "old");
  auto job = Job(TFileOperationKind::Copy, {from + "/b.tap"}, to);
  job->Run();
  EXPECT_EQ(job->Results()[0].outcome, TOperationOutcome::Skipped);
  EXPECT_EQ(Read(to + "/b.tap"), "old");
}

// Rename picks the first free numbered name for files, dot files and folders.
TEST_F(FileCopy, RenameTakesTheNextFreeNumberForFilesAndFolders) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", "new");
  Write(from + "/.hidden", "new hidden");
  Folder("from/Games.v2");
  Write(from + "/Games.v2/in.tap", "in");
  Write(to + "/game.tap", "old");
  Write(to + "/game (2).tap", "old 2");
  Write(to + "/.hidden", "old hidden");
  Folder("to/Games.v2");
  auto job = Job(TFileOperationKind::Copy, {from + "/game.tap", from + "/.hidden", from + "/Games.v2"}, to);
  job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Rename; };
  job->Run();
  const auto results = job->Results();
  // "game (2).tap" is already taken, so the count moves on to 3. The number goes before the
  // extension.
  EXPECT_EQ(results[0].target, to + "/game (3).tap");
  // A dot file gets the number at the end, so its leading dot is not treated as an extension.
  EXPECT_EQ(results[1].target, to + "/.hidden (2)");
  // A folder gets the number after its whole name, even when the name contains a dot as "Games.v2"
  // does.
  EXPECT_EQ(results[2].target, to + "/Games.v2 (2)");
  EXPECT_EQ(Read(to + "/game (3).tap"), "new");
  EXPECT_EQ(Read(to + "/game (2).tap"), "old 2");
  EXPECT_EQ(Read(to + "/game.tap"), "old");
  EXPECT_EQ(Read(to + "/.hidden (2)"), "new hidden");
  EXPECT_EQ(Read(to + "/Games.v2 (2)/in.tap"), "in");
  // The renamed copy is a new folder, and the existing Games.v2 gains nothing.
  EXPECT_FALSE(Exists(to + "/Games.v2/in.tap"));
}

// An overwritten target must be replaced as a whole at the end, and a failure before that point
// must leave it alone.
TEST_F(FileCopy, OverwriteReplacesTheTargetInOneStep) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", Pattern(200000, 1));
  Write(to + "/game.tap", Pattern(300000, 2));
  // A second name of the old target shows whether it was written over in place.
  ASSERT_EQ(::link(QFile::encodeName(to + "/game.tap").constData(), QFile::encodeName(root_ + "/old-link").constData()), 0);

  // A write that fails after the answer leaves the old target as it was.
  auto failing = Job(TFileOperationKind::Copy, {from + "/game.tap"}, to);
  failing->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
  // Returning false from this hook makes the item fail just before it is put in place.
  failing->BeforeItemPlaced = [](const QString&) { return false; };
  failing->Run();
  EXPECT_EQ(failing->Results()[0].outcome, TOperationOutcome::Failed);
  EXPECT_EQ(Read(to + "/game.tap"), Pattern(300000, 2));
  // After the failure, only the old game.tap may remain in the folder, with no partial or
  // temporary file beside it.
  EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"game.tap"});

  auto job = Job(TFileOperationKind::Copy, {from + "/game.tap"}, to);
  job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
  job->Run();
  EXPECT_EQ(job->Results()[0].outcome, TOperationOutcome::Done);
  EXPECT_EQ(Read(to + "/game.tap"), Pattern(200000, 1));
  // The hard link still holds the old bytes. The new file therefore took over the name instead of
  // being written into the old inode.
  EXPECT_EQ(Read(root_ + "/old-link"), Pattern(300000, 2));
  EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"game.tap"});
}

// An answer of Overwrite on a folder merges into it, and each colliding entry inside gets its own
// question.
TEST_F(FileCopy, OverwrittenFolderIsMergedAskingForEachEntry) {
  const QString from = Folder("from"), to = Folder("to");
  Folder("from/games/sub");
  Write(from + "/games/same.tap", "new same");
  Write(from + "/games/fresh.tap", "fresh");
  Write(from + "/games/sub/deep.tap", "new deep");
  Folder("to/games/sub");
  Write(to + "/games/same.tap", "old same");
  Write(to + "/games/own.tap", "own");
  Write(to + "/games/sub/deep.tap", "old deep");
  auto job = Job(TFileOperationKind::Copy, {from + "/games"}, to);
  QStringList asked;
  job->AskOverwrite = [&](const QString& target, const QString&) {
    asked << target;
    return target.endsWith("deep.tap") ? TOverwriteAnswer::Skip : TOverwriteAnswer::Overwrite;
  };
  job->Run();
  // Questions come in walk order, the folder before its entries. deep.tap is answered Skip; the
  // rest are answered Overwrite.
  EXPECT_EQ(asked, (QStringList{to + "/games", to + "/games/same.tap", to + "/games/sub", to + "/games/sub/deep.tap"}));
  const std::map<QString, QByteArray> expected = {
      {"fresh.tap", "file:fresh"}, {"own.tap", "file:own"},  {"same.tap", "file:new same"},
      {"sub", "folder"},           {"sub/deep.tap", "file:old deep"}};
  // own.tap exists only in the target and survives the merge, which shows the old folder was not
  // replaced.
  EXPECT_EQ(Snapshot(to + "/games"), expected);
  const TOperationResult result = job->Results()[0];
  EXPECT_EQ(result.outcome, TOperationOutcome::Done);
  // The result is still Done, with the one skipped entry counted in skippedInside.
  EXPECT_EQ(result.skippedInside, 1);
}

// Even with Overwrite, a file may not replace a folder or a folder a file, whether copying or
// moving. Both sides stay intact.
TEST_F(FileCopy, FilesAndFoldersNeverReplaceEachOther) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/name", "a file");
  Folder("from/other");
  Write(from + "/other/in.tap", "in");
  Folder("to/name");
  Write(to + "/name/kept.tap", "kept");
  Write(to + "/other", "a file there");
  for (auto kind : {TFileOperationKind::Copy, TFileOperationKind::Move}) {
    auto job = Job(kind, {from + "/name", from + "/other"}, to);
    job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
    job->Run();
    for (const TOperationResult& result : job->Results()) EXPECT_EQ(result.outcome, TOperationOutcome::Failed);
    EXPECT_EQ(Read(to + "/name/kept.tap"), "kept");
    EXPECT_EQ(Read(to + "/other"), "a file there");
    EXPECT_EQ(Read(from + "/name"), "a file");
    EXPECT_EQ(Read(from + "/other/in.tap"), "in");
  }
}

// Copying or moving a folder into itself or into one of its subfolders must fail, even when the
// target is reached through a link. A file copied into its own folder must fail too.
TEST_F(FileCopy, RefusesAFolderIntoItselfAndAFileOntoItself) {
  const QString games = Folder("games");
  Folder("games/sub/deeper");
  Write(games + "/game.tap", "game");
  const auto before = Snapshot(games);
  for (auto kind : {TFileOperationKind::Copy, TFileOperationKind::Move}) {
    for (const QString& target : {games, games + "/sub", games + "/sub/deeper"}) {
      auto job = Job(kind, {games}, target);
      job->Run();
      EXPECT_EQ(job->Results()[0].outcome, TOperationOutcome::Failed) << target.toStdString();
      EXPECT_FALSE(job->Results()[0].why.isEmpty());
    }
    // The same folder through a link to it.
    QFile::link(games + "/sub", root_ + "/link-to-sub");
    auto linked = Job(kind, {games}, root_ + "/link-to-sub");
    linked->Run();
    EXPECT_EQ(linked->Results()[0].outcome, TOperationOutcome::Failed);
    QFile::remove(root_ + "/link-to-sub");

    // The target folder is the file's own folder, so the destination is the source file itself.
    auto onto = Job(kind, {games + "/game.tap"}, games);
    onto->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
    onto->Run();
    EXPECT_EQ(onto->Results()[0].outcome, TOperationOutcome::Failed);
  }
  // None of the refused jobs may have changed the folder.
  EXPECT_EQ(Snapshot(games), before);
}

// Links keep the text they had, whether relative, dangling or absolute. An absolute link still
// points into the source folder and is not adjusted.
TEST_F(FileCopy, LinksAreCopiedAsLinksNeverFollowed) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", "game");
  Folder("from/folder");
  QFile::link("game.tap", from + "/to-file");
  QFile::link("nowhere", from + "/dangling");
  QFile::link("..", from + "/folder/up");
  QFile::link(from + "/folder", from + "/to-folder");
  auto job = Job(TFileOperationKind::Copy, {from + "/to-file", from + "/dangling", from + "/folder", from + "/to-folder"}, to);
  job->Run();
  for (const TOperationResult& result : job->Results())
    EXPECT_EQ(result.outcome, TOperationOutcome::Done) << result.source.toStdString() << ": " << result.why.toStdString();
  const std::map<QString, QByteArray> expected = {{"dangling", "link:nowhere"},
                                                  {"folder", "folder"},
                                                  {"folder/up", "link:.."},
                                                  {"to-file", "link:game.tap"},
                                                  {"to-folder", "link:" + QFile::encodeName(from + "/folder")}};
  EXPECT_EQ(Snapshot(to), expected);
}

// --- moving

using FileMove = FileOperationsTest;

// A move within one file system renames, so every moved entry keeps its inode.
TEST_F(FileMove, WithinOneFileSystemRenames) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", Pattern(5000, 1));
  MakeTree(from + "/tree");
  Write(from + "/replace.tap", "new");
  Write(to + "/replace.tap", "old");
  const auto tree = Snapshot(from + "/tree");
  const ino_t file = Stat(from + "/game.tap").st_ino, folder = Stat(from + "/tree").st_ino,
              replacing = Stat(from + "/replace.tap").st_ino;
  auto job = Job(TFileOperationKind::Move, {from + "/game.tap", from + "/tree", from + "/replace.tap"}, to);
  job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
  job->Run();
  for (const TOperationResult& result : job->Results())
    EXPECT_EQ(result.outcome, TOperationOutcome::Done) << result.source.toStdString() << ": " << result.why.toStdString();
  EXPECT_EQ(QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
  EXPECT_EQ(Stat(to + "/game.tap").st_ino, file);
  EXPECT_EQ(Stat(to + "/tree").st_ino, folder);
  // The replaced target now has the moving file's inode, so the overwrite was also done by rename.
  EXPECT_EQ(Stat(to + "/replace.tap").st_ino, replacing);
  EXPECT_EQ(Read(to + "/replace.tap"), "new");
  EXPECT_EQ(Snapshot(to + "/tree"), tree);
  // Progress ends at the total even though no bytes were copied.
  EXPECT_EQ(job->doneBytes.load(), job->totalBytes.load());
}

// Moves the same things with the copy, sync and check that a move between file systems
// uses; to is on another file system, or forced is set.
void ExpectMovedByCopying(const QString& from, const QString& to, bool forced) {
  // Checks a move made by copying and then removing the original: different inodes, links kept as
  // links, modes kept, and no other names left in the target.
  MakeTree(from + "/tree");
  Write(from + "/game.tap", Pattern(123457, 5));
  QFile::link("game.tap", from + "/link.tap");
  Write(from + "/replace.tap", "new");
  Write(to + "/replace.tap", "old");
  const auto tree = Snapshot(from + "/tree");
  const ino_t file = Stat(from + "/game.tap").st_ino;
  auto job = Job(TFileOperationKind::Move, {from + "/tree", from + "/game.tap", from + "/link.tap", from + "/replace.tap"}, to);
  job->AlwaysCopyOnMove = forced;
  job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
  job->Run();
  for (const TOperationResult& result : job->Results())
    EXPECT_EQ(result.outcome, TOperationOutcome::Done) << result.source.toStdString() << ": " << result.why.toStdString();
  EXPECT_EQ(QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{});
  EXPECT_EQ(Snapshot(to + "/tree"), tree);
  EXPECT_EQ(Read(to + "/game.tap"), Pattern(123457, 5));
  // The inode differs from the original, so the file was copied and not renamed.
  EXPECT_NE(Stat(to + "/game.tap").st_ino, file);
  EXPECT_EQ(LinkText(to + "/link.tap"), "game.tap");
  EXPECT_EQ(Read(to + "/replace.tap"), "new");
  // 0440 is the mode MakeTree gave readonly.sna.
  EXPECT_EQ(Stat(to + "/tree/readonly.sna").st_mode & 0777, 0440u);
  const QStringList left = QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, (QStringList{"game.tap", "link.tap", "replace.tap", "tree"}));
}

// /dev/shm is used as a second file system. The test is skipped when it is absent or on the same
// device as the temporary folder.
TEST_F(FileMove, BetweenFileSystemsCopiesChecksAndRemoves) {
  QTemporaryDir other(QStringLiteral("/dev/shm/kv-fileops-XXXXXX"));
  if (!other.isValid()) GTEST_SKIP() << "no /dev/shm to move to";
  if (Stat(other.path()).st_dev == Stat(root_).st_dev) GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
  ExpectMovedByCopying(Folder("from"), other.path(), false);
}

// AlwaysCopyOnMove takes the copy path even where a rename would work, so the same checks run on
// one file system.
TEST_F(FileMove, CopyAndRemoveAlsoWithinOneFileSystemWhenForced) {
  ExpectMovedByCopying(Folder("from"), Folder("to"), true);
}

// In both kinds of move, the skipped file stays behind in its source folder, which therefore is
// not removed. Moved entries leave the source.
TEST_F(FileMove, OverwrittenFolderIsMergedAndKeepsWhatWasSkipped) {
  for (bool forced : {false, true}) {
    const QString base = forced ? "forced" : "renamed";
    const QString from = Folder(base + "/from"), to = Folder(base + "/to");
    Folder(base + "/from/games");
    Write(from + "/games/same.tap", "new same");
    Write(from + "/games/skip.tap", "new skip");
    Write(from + "/games/fresh.tap", "fresh");
    Folder(base + "/to/games");
    Write(to + "/games/same.tap", "old same");
    Write(to + "/games/skip.tap", "old skip");
    auto job = Job(TFileOperationKind::Move, {from + "/games"}, to);
    job->AlwaysCopyOnMove = forced;
    job->AskOverwrite = [](const QString& target, const QString&) {
      return target.endsWith("skip.tap") ? TOverwriteAnswer::Skip : TOverwriteAnswer::Overwrite;
    };
    job->Run();
    EXPECT_EQ(job->Results()[0].outcome, TOperationOutcome::Done) << base.toStdString();
    const std::map<QString, QByteArray> target = {
        {"fresh.tap", "file:fresh"}, {"same.tap", "file:new same"}, {"skip.tap", "file:old skip"}};
    EXPECT_EQ(Snapshot(to + "/games"), target) << base.toStdString();
    const std::map<QString, QByteArray> source = {{"games", "folder"}, {"games/skip.tap", "file:new skip"}};
    EXPECT_EQ(Snapshot(from), source) << base.toStdString();
  }
}

// When one file deep in the tree fails, a folder moved by copying stays whole in the source. The
// partial copy in the target is removed, and the reason names the failing file.
TEST_F(FileMove, FolderToAnotherFileSystemStaysWholeWhenItsCopyFails) {
  const QString from = Folder("from"), to = Folder("to");
  MakeTree(from + "/tree");
  const auto tree = Snapshot(from + "/tree");
  auto job = Job(TFileOperationKind::Move, {from + "/tree"}, to);
  job->AlwaysCopyOnMove = true;
  job->BeforeItemPlaced = [](const QString& path) { return !path.endsWith("screen.scr"); };
  job->Run();
  const TOperationResult result = job->Results()[0];
  EXPECT_EQ(result.outcome, TOperationOutcome::Failed);
  EXPECT_TRUE(result.why.contains("screen.scr")) << result.why.toStdString();
  EXPECT_EQ(Snapshot(from + "/tree"), tree);
  EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{});
}

// A write that fails halfway through a move of many files (the job's hook fails the
// sixth file as a full disk would): every file is whole in exactly one place, and the
// files after it are moved still.
TEST_F(FileMove, FailureHalfwayLeavesEveryFileWholeInOnePlace) {
  // Runs once with renames and once with copying. In both runs f05, at index 5 in name order,
  // fails and every other file moves.
  for (bool forced : {false, true}) {
    const QString base = forced ? "forced" : "renamed";
    const QString from = Folder(base + "/from"), to = Folder(base + "/to");
    const auto files = MakeFiles(from);
    auto job = Job(TFileOperationKind::Move, PathsOf(from, files), to);
    job->AlwaysCopyOnMove = forced;
    job->BeforeItemPlaced = [](const QString& path) { return !path.endsWith("f05.tap"); };
    job->Run();
    ExpectEachWholeInOnePlace(from, to, files);
    const auto results = job->Results();
    ASSERT_EQ(results.size(), 10u);
    for (size_t i = 0; i < results.size(); ++i)
      EXPECT_EQ(results[i].outcome, i == 5 ? TOperationOutcome::Failed : TOperationOutcome::Done) << base.toStdString() << i;
    EXPECT_TRUE(Exists(from + "/f05.tap"));
  }
}

// The same with a real folder that cannot be written: the moved files merge into a
// read-only folder of the same name halfway through the list.
TEST_F(FileMove, ReadOnlyTargetFolderHalfwayLeavesEveryFileWholeInOnePlace) {
  // The sources are five files, then sub at index 5, then three more files. Only sub may fail, and
  // its files must stay in the source.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser; the hook test covers it";
  for (bool forced : {false, true}) {
    const QString base = forced ? "forced" : "renamed";
    const QString from = Folder(base + "/from"), to = Folder(base + "/to");
    const auto first = MakeFiles(from, 5);
    const QString sub = Folder(base + "/from/sub");
    const auto inside = MakeFiles(sub, 3);
    Folder(base + "/to/sub");
    // With mode 0500 on the target sub, nothing can be added to it, so the merge into it fails.
    ASSERT_TRUE(QFile::setPermissions(to + "/sub", QFile::ReadOwner | QFile::ExeOwner));
    std::map<QString, QByteArray> last;
    for (int i = 0; i < 3; ++i) {
      const QString name = QStringLiteral("g%1.tap").arg(i);
      last[name] = Pattern(777 + i, i);
      Write(from + "/" + name, last[name]);
    }
    auto job = Job(TFileOperationKind::Move, PathsOf(from, first) + QStringList{sub} + PathsOf(from, last), to);
    job->AlwaysCopyOnMove = forced;
    job->AskOverwrite = [](const QString&, const QString&) { return TOverwriteAnswer::Overwrite; };
    job->Run();
    // Write permission is given back before the checks, so the folder can be removed at the end.
    QFile::setPermissions(to + "/sub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto all = first;
    all.insert(last.begin(), last.end());
    all["sub"] = {};
    for (const auto& [name, bytes] : first) EXPECT_TRUE(Exists(to + "/" + name));
    for (const auto& [name, bytes] : last) EXPECT_TRUE(Exists(to + "/" + name));
    for (const auto& [name, bytes] : inside) {
      EXPECT_EQ(Read(sub + "/" + name), bytes);
      EXPECT_FALSE(Exists(to + "/sub/" + name));
    }
    EXPECT_EQ(job->Results()[5].outcome, TOperationOutcome::Failed);
    for (const auto& [name, bytes] : first) EXPECT_EQ(Read(to + "/" + name), bytes);
  }
}

// When the original cannot be removed after copying, the copy is taken back. The source file stays
// the only one, and the result is Failed.
TEST_F(FileMove, OriginalThatCannotBeRemovedStaysTheOnlyCopy) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", "game");
  // A source folder without write permission lets its files be read but not unlinked.
  ASSERT_TRUE(QFile::setPermissions(from, QFile::ReadOwner | QFile::ExeOwner));
  auto job = Job(TFileOperationKind::Move, {from + "/game.tap"}, to);
  job->AlwaysCopyOnMove = true;
  job->Run();
  QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(job->Results()[0].outcome, TOperationOutcome::Failed);
  EXPECT_EQ(Read(from + "/game.tap"), "game");
  EXPECT_EQ(QDir(to).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

// --- the job

using FileOperationJob = FileOperationsTest;

// A stop set during the third file lets that file finish. Each later source is skipped with reason
// "stopped", and for moves every file stays whole in one place.
TEST_F(FileOperationJob, StopEndsAfterTheFileUnderWay) {
  struct Case {
    const char* name;
    TFileOperationKind kind;
    bool forced;
  };
  for (const Case& c : {Case{"copy", TFileOperationKind::Copy, false}, Case{"move", TFileOperationKind::Move, false},
                        Case{"move by copying", TFileOperationKind::Move, true}}) {
    const QString from = Folder(QString("%1/from").arg(c.name)), to = Folder(QString("%1/to").arg(c.name));
    const auto files = MakeFiles(from);
    auto job = Job(c.kind, PathsOf(from, files), to);
    job->AlwaysCopyOnMove = c.forced;
    // The stop comes while the third file is under way.
    job->BeforeItemPlaced = [&job](const QString& path) {
      if (path.endsWith("f02.tap")) job->stop = true;
      return true;
    };
    job->Run();
    const auto results = job->Results();
    ASSERT_EQ(results.size(), 10u);
    for (size_t i = 0; i < results.size(); ++i) {
      const QString name = QStringLiteral("f%1.tap").arg(i, 2, 10, QLatin1Char('0'));
      const QByteArray& bytes = files.at(name);
      if (i <= 2) {
        EXPECT_EQ(results[i].outcome, TOperationOutcome::Done) << c.name << i;
        EXPECT_EQ(Read(to + "/" + name), bytes) << c.name << i;
      } else {
        EXPECT_EQ(results[i].outcome, TOperationOutcome::Skipped) << c.name << i;
        EXPECT_EQ(results[i].why, "stopped");
        EXPECT_FALSE(Exists(to + "/" + name)) << c.name << i;
      }
      if (c.kind == TFileOperationKind::Move) {
        // For moves, files 0 to 2 have left the source and files 3 to 9 are still there.
        EXPECT_EQ(Exists(from + "/" + name), i > 2) << c.name << i;
      }
    }
    if (c.kind == TFileOperationKind::Move) ExpectEachWholeInOnePlace(from, to, files);
  }
}

// A stop inside a folder copy keeps the files already placed, f00 to f03, and the folder's result
// becomes Skipped with reason "stopped part of the way".
TEST_F(FileOperationJob, StopInsideAFolderCopyKeepsWholeFiles) {
  const QString from = Folder("from"), to = Folder("to");
  const auto files = MakeFiles(Folder("from/games"));
  auto job = Job(TFileOperationKind::Copy, {from + "/games"}, to);
  job->BeforeItemPlaced = [&job](const QString& path) {
    if (path.endsWith("f03.tap")) job->stop = true;
    return true;
  };
  job->Run();
  const TOperationResult result = job->Results()[0];
  EXPECT_EQ(result.outcome, TOperationOutcome::Skipped);
  EXPECT_EQ(result.why, "stopped part of the way");
  std::map<QString, QByteArray> expected;
  for (const auto& [name, bytes] : files)
    if (name <= "f03.tap") expected[name] = "file:" + bytes;
  EXPECT_EQ(Snapshot(to + "/games"), expected);
}

// Start runs the job on its own thread. AskOn routes questions to the window object's thread, and
// the finish callback also arrives there. qWaitFor processes events, which lets those calls run
// here.
TEST_F(FileOperationJob, RunsOnItsOwnThreadAskingOnTheWindowThread) {
  const QString from = Folder("from"), to = Folder("to");
  const auto files = MakeFiles(from, 4);
  Write(to + "/f01.tap", "old");
  Write(to + "/f02.tap", "old");
  auto job = Job(TFileOperationKind::Copy, PathsOf(from, files), to);
  QObject window;
  std::vector<bool> onWindowThread;
  std::vector<QString> sources;
  job->AskOn(&window, [&](const QString& target, const QString& source) {
    onWindowThread.push_back(QThread::currentThread() == window.thread());
    sources.push_back(source);
    // f01 is overwritten, and f02 is renamed to "f02 (2).tap".
    return target.endsWith("f01.tap") ? TOverwriteAnswer::Overwrite : TOverwriteAnswer::Rename;
  });
  bool called = false;
  job->Start(&window, [&] {
    called = true;
    EXPECT_EQ(QThread::currentThread(), window.thread());
  });
  // Waits up to 20000 ms while events are processed, until the finish callback has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, 20000));
  EXPECT_TRUE(job->Finished());
  EXPECT_EQ(onWindowThread, (std::vector<bool>{true, true}));
  // Each question names the file that would take the existing one's place.
  EXPECT_EQ(sources, (std::vector<QString>{from + "/f01.tap", from + "/f02.tap"}));
  EXPECT_EQ(Read(to + "/f01.tap"), files.at("f01.tap"));
  EXPECT_EQ(Read(to + "/f02.tap"), "old");
  EXPECT_EQ(Read(to + "/f02 (2).tap"), files.at("f02.tap"));
  EXPECT_EQ(job->doneItems.load(), job->totalItems.load());
}

// A stop given while a question waits for an answer must end the job without waiting for that
// answer.
TEST_F(FileOperationJob, StopWhileAQuestionIsOpenEndsTheJob) {
  const QString from = Folder("from"), to = Folder("to");
  Write(from + "/game.tap", "new");
  Write(to + "/game.tap", "old");
  // The same source is listed twice, so both entries collide with the existing game.tap.
  auto job = Job(TFileOperationKind::Copy, {from + "/game.tap", from + "/game.tap"}, to);
  QObject window;
  int asked = 0;
  job->AskOn(&window, [&](const QString&, const QString&) {
    ++asked;
    return TOverwriteAnswer::Overwrite;
  });
  // Start without a window. No events are processed on this thread, so the question stays pending.
  job->Start();
  // The window does not answer (its thread is busy here); a stop must not wait for it.
  for (int i = 0; i < 2000 && job->CurrentPath() != from + "/game.tap"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  job->stop = true;
  job->Wait();
  for (const TOperationResult& result : job->Results()) EXPECT_EQ(result.outcome, TOperationOutcome::Skipped);
  // The answer that comes late changes nothing.
  QCoreApplication::processEvents();
  // Processing events now may deliver the late question once, but its Overwrite answer must not
  // change the old file.
  EXPECT_LE(asked, 1);
  EXPECT_EQ(Read(to + "/game.tap"), "old");
}

}  // namespace
}  // namespace kv
