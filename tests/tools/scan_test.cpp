// The scan and renamer lists on real folders and archives: collecting files, identifying
// them against a knowledge database filled from a DAT, the states of the lines, and
// renaming on disk and inside zips and back without losing a name or a byte.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "ZipSupport.h"
#include "QtPrinters.h"
#include "formats/archive/ArchiveReader.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeImport.h"
#include "model/CRC32.h"
#include "platform/FileOperations.h"
#include "tools/Renamer.h"
#include "tools/RenamingRule.h"
#include "tools/ScanIdentify.h"
#include "tools/ScanList.h"

using namespace kv;

namespace {

// This semicolon-separated list is the set of extensions EntriesOfFile collects. Text files and
// zip entries of other types are left out.
const QString kTypes = QStringLiteral("tzx;tap;z80;dsk;sna;mgt");

// A missing fixture records a failure but does not stop the test. The call then returns an empty
// array.
QByteArray Fixture(const char* relative) {
  QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + relative);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
  return file.readAll();
}

// Parent folders are created first so nested paths like "sub/deeper/e.tap" can be written. The
// ASSERT only leaves this helper, not the test.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

// This gives a CRC32 as text, in the same form that scan lines carry and that the DAT text below
// embeds.
QString Crc(const QByteArray& bytes) {
  return QString::fromStdString(Crc32Text(Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()))));
}

// Every file below a folder, by its path relative to the folder, with its bytes.
std::map<QString, QByteArray> Contents(const QString& folder) {
  // The map is keyed by relative path and kept sorted, so two whole trees can be compared with a
  // single ==.
  std::map<QString, QByteArray> files;
  for (const TFoundFile& f : WalkFolder(folder, true)) {
    QFile file(f.path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    files[QDir(folder).relativeFilePath(f.path)] = file.readAll();
  }
  return files;
}

// The entries of a zip with their bytes.
std::map<std::string, std::string> ZipContents(const QString& zip) {
  std::map<std::string, std::string> entries;
  // The archive reader takes a local 8-bit path, so the Qt path is encoded with encodeName first.
  const std::string path = QFile::encodeName(zip).toStdString();
  for (const TArchiveEntry& e : ListArchive(path).entries) {
    std::string bytes;
    // A failed extraction is reported with the entry name and leaves that entry's bytes empty.
    EXPECT_EQ(ExtractArchiveEntry(path, e.name, bytes), acOk) << e.name;
    entries[e.name] = bytes;
  }
  return entries;
}

// This follows what a scan does: sub-folders are walked only when the afSubFolders bit is set.
// Each file then gets the whole mode, which decides whether archives are opened.
std::vector<TScanEntry> Collect(const QString& folder, int mode) {
  std::vector<TScanEntry> lines;
  for (const TFoundFile& f : WalkFolder(folder, mode & afSubFolders))
    for (TScanEntry& e : EntriesOfFile(f, mode, kTypes)) lines.push_back(std::move(e));
  return lines;
}

}  // namespace

TEST(ScanList, LinesAreUniqueAndComeBackToReadyWhenAddedAgain) {
  TScanList list;
  TScanEntry a;
  a.path = "/t/a.tap";
  a.size = "10";
  TScanEntry entry;
  entry.archive = "/t/p.zip";
  entry.path = "x/a.tap";
  entry.size = "5";
  // Unlike the plain file `a`, the zip entry carries a CRC taken from its archive.
  entry.crc = "12345678";
  EXPECT_TRUE(list.Add(a));
  EXPECT_TRUE(list.Add(entry));
  TScanEntry upper = a;
  // Uniqueness is decided by exact case, so this line counts as a third, different file.
  upper.path = "/t/A.TAP";  // another file on a file system that tells case apart
  EXPECT_TRUE(list.Add(upper));
  list.Entry(0).state = ssIdentified;
  list.Entry(1).state = ssNotIdentified;
  // Adding a line that is already in the list returns false. It also puts the existing line back
  // to ssReady, as the two checks below show.
  EXPECT_FALSE(list.Add(a));
  EXPECT_FALSE(list.Add(entry));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Entry(0).state, ssReady);
  EXPECT_EQ(list.Entry(1).state, ssReady);
  // Find takes the combined text, which is the archive, a slash, then the path inside it.
  EXPECT_EQ(list.Find("/t/p.zip/x/a.tap"), 1);

  list.Entry(0).state = ssRenamed;
  list.Entry(1).state = ssNameReady;
  list.Entry(2).selected = true;
  // With false, every line is counted by its state. With true, only selected lines are counted,
  // and states with no lines are left out of the text.
  EXPECT_EQ(list.StatusText(false), "3 file(s), 1 ready for scanning, 1 ready for renaming, 1 properly renamed");
  EXPECT_EQ(list.StatusText(true), "1 selected file(s), 1 ready for scanning");
  // Handled(true) returns the indices of the selected lines.
  EXPECT_EQ(list.Handled(true), std::vector<int>{2});
  for (int i = 0; i < 3; ++i) list.Entry(i).selected = false;
  EXPECT_EQ(list.StatusText(true), "0 selected file(s)");
  EXPECT_TRUE(list.Handled(true).empty());  // "Selected" with nothing selected handles nothing

  // By state, then by path without regard to case; the lookup by path follows.
  list.Sort();
  EXPECT_EQ(list.Entry(0).Text(), "/t/A.TAP");
  EXPECT_EQ(list.Entry(1).Text(), "/t/p.zip/x/a.tap");
  EXPECT_EQ(list.Entry(2).Text(), "/t/a.tap");
  // Find still works after sorting, which means its lookup follows the new order.
  EXPECT_EQ(list.Find("/t/a.tap"), 2);
  list.Entry(1).selected = true;
  // Removing index 1 moves "/t/a.tap" down from 2 to 1.
  list.RemoveSelected();
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("/t/a.tap"), 1);
}

TEST(ScanList, FilesAndArchiveEntriesAreCollectedByMode) {
  QTemporaryDir dir;
  const QString root = dir.path();
  const QByteArray tap = Fixture("tape/standard-tap.tap");
  Write(root + "/a.tap", tap);
  Write(root + "/notes.txt", "text");
  Write(root + "/sub/b.z80", Fixture("snapshot/p48k.z80"));
  ASSERT_TRUE(kvtest::MakeZip((root + "/pack.zip").toStdString(),
                              {{"games/c.tap", tap.toStdString()}, {"empty.tap", ""}, {"readme.txt", "x"}}));
  ASSERT_TRUE(kvtest::MakeZip((root + "/sub/inner.zip").toStdString(), {{"d.sna", "snapshot"}}));

  // cleanPath normalises the separators so the texts can be compared with root-based strings.
  const auto texts = [](const std::vector<TScanEntry>& lines) {
    std::vector<QString> t;
    for (const TScanEntry& e : lines) t.push_back(QDir::cleanPath(e.Text()));
    return t;
  };
  const QString r = root;
  // Files-only mode opens no zip and skips notes.txt by type.
  EXPECT_EQ(texts(Collect(root, afFilesOnly)), std::vector<QString>{r + "/a.tap"});
  // The empty entry "empty.tap" is not listed, even though its extension matches.
  EXPECT_EQ(texts(Collect(root, afArchives)), (std::vector<QString>{r + "/a.tap", r + "/pack.zip/games/c.tap"}));
  EXPECT_EQ(texts(Collect(root, afSubFolders)), (std::vector<QString>{r + "/a.tap", r + "/sub/b.z80"}));
  // An archive in a sub-folder is only looked into with both.
  EXPECT_EQ(texts(Collect(root, afAll)), (std::vector<QString>{r + "/a.tap", r + "/pack.zip/games/c.tap",
                                                                r + "/sub/b.z80", r + "/sub/inner.zip/d.sna"}));
  // Entries carry the archive's size and CRC32; plain files only their size.
  const std::vector<TScanEntry> lines = Collect(root, afArchives);
  EXPECT_EQ(lines[0].size, QString::number(tap.size()));
  // At collection time, plain files carry only their size. Zip entries already have the CRC32
  // stored in the archive.
  EXPECT_TRUE(lines[0].crc.isEmpty());
  EXPECT_EQ(lines[1].archive, r + "/pack.zip");
  EXPECT_EQ(lines[1].path, "games/c.tap");
  EXPECT_EQ(lines[1].crc, Crc(tap));

  // Sub-folders walked side by side give the files in the order of one walk.
  Write(root + "/sub/deeper/e.tap", tap);
  Write(root + "/zz/f.tap", tap);
  std::vector<QString> one, two;
  for (const TFoundFile& f : WalkFolder(root, true)) one.push_back(f.path);
  // Passing 2 as the fourth argument walks sub-folders side by side. The result must still equal
  // the single walk in order. Seven files are counted: a.tap, notes.txt, pack.zip, sub/b.z80,
  // sub/inner.zip, sub/deeper/e.tap and zz/f.tap.
  for (const TFoundFile& f : WalkFolder(root, true, nullptr, 2)) two.push_back(f.path);
  EXPECT_EQ(one.size(), 7u);
  EXPECT_EQ(two, one);
  QFile::remove(root + "/sub/deeper/e.tap");
  QFile::remove(root + "/zz/f.tap");

  // A link to a folder is not followed (it could lead back up the tree).
  ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + "/sub/loop").constData()), 0);
  // The count is still the 4 lines of the afAll case above, so nothing is repeated through the
  // link "sub/loop".
  EXPECT_EQ(Collect(root, afAll).size(), 4u);
}

TEST(ScanList, StatesOfScanningAndRecalculating) {
  TRenamingRule game, fixed, fileName;
  game.Load("Field\tPrefix\tValue\tSuffix\r[Game Name]\t\t\t");
  fixed.Load("Field\tPrefix\tValue\tSuffix\r<Free Text>\t\tgame\t");
  // This rule gives the file's own name followed by "_x".
  fileName.Load("Field\tPrefix\tValue\tSuffix\r[File Name]\t\t\t\r<Free Text>\t_\tx\t");
  const QString info = "\tAtic Atac";
  // The cases show that a first value of 0 means identified, 3 means not identified and 1 means
  // not checked. "nameless" is identified, but its info has an empty game-name column.
  const TIdentifyResult identified{0, "0000ABCD", info}, unknown{3, "0000ABCD", ""}, unchecked{1, "", ""},
      nameless{0, "0000ABCD", "\t\tPub"};
  struct Case {
    const char* what;
    const TRenamingRule* rule;  // null: scan mode
    const TIdentifyResult* result;
    int state;
    QString destination;
  } cases[] = {
      {"scan: identified", nullptr, &identified, ssIdentified, ""},
      {"scan: not identified", nullptr, &unknown, ssNotIdentified, ""},
      {"scan: not checked stays ready", nullptr, &unchecked, ssReady, ""},
      {"renamer: identified and named", &game, &identified, ssNameReady, "/t/Atic Atac.tap"},
      {"renamer: identified, the rule makes no name", &game, &nameless, ssNoName, ""},
      {"renamer: not identified", &game, &unknown, ssNotIdentified, ""},
      {"renamer: a fixed-text rule names without identification", &fixed, nullptr, ssFixedNameReady, "/t/game.tap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScanEntry e;
    e.path = "/t/a.tap";
    e.size = "100";
    // Only the fixed-text case needs no identification, because the rule names the file from its
    // path alone.
    EXPECT_EQ(ScanNeedsIdentify(e, c.rule), c.result != nullptr);
    ApplyScan(e, c.rule, c.result);
    EXPECT_EQ(e.state, c.state);
    EXPECT_EQ(e.destination, c.destination);
    // The CRC is copied to the line only when the result carries a full 8-character CRC.
    if (c.result && c.result->crc.size() == 8) {
      EXPECT_EQ(e.crc, "0000ABCD");
    }
  }

  // An entry is named inside its archive.
  TScanEntry entry;
  entry.archive = "/t/pack.zip";
  entry.path = "tapes/a.tap";
  entry.size = "100";
  ApplyScan(entry, &game, &identified);
  // Inside an archive, the destination is relative to the archive. DestinationText puts the
  // archive path in front.
  EXPECT_EQ(entry.destination, "tapes/Atic Atac.tap");
  EXPECT_EQ(entry.DestinationText(), "/t/pack.zip/tapes/Atic Atac.tap");
  // The third argument set to true allows identification during recalculation. A fixed-text rule
  // names the entry without it, still inside its archive folder.
  ApplyRecalculation(entry, fixed, true, nullptr);
  EXPECT_EQ(entry.destination, "tapes/game.tap");

  // Re-calculating: lines past state 0, named again by the rule.
  TScanEntry e;
  e.path = "/t/a.tap";
  e.size = "100";
  e.state = ssRenamed;
  // The file-name rule uses no game field, but a line without a CRC still gets no name. The state
  // falls from renamed to ssNoName.
  ApplyRecalculation(e, fileName, true, nullptr);  // without a CRC: no name
  EXPECT_EQ(e.state, ssNoName);
  e.crc = "0000ABCD";
  // With a CRC present and no game field in the rule, no identification is needed.
  EXPECT_FALSE(RecalculateNeedsIdentify(e, fileName, true));
  ApplyRecalculation(e, fileName, true, nullptr);
  EXPECT_EQ(e.state, ssFixedNameReady);
  // The name is built as "a", then the "_x" from the free-text row, then the original ".tap".
  EXPECT_EQ(e.destination, "/t/a_x.tap");
  // The game rule uses a game field, so the line must be identified again.
  EXPECT_TRUE(RecalculateNeedsIdentify(e, game, true));
  ApplyRecalculation(e, game, true, &identified);
  EXPECT_EQ(e.state, ssNameReady);
  EXPECT_EQ(e.destination, "/t/Atic Atac.tap");
  // An unchecked result leaves both the state and the destination from the call before.
  ApplyRecalculation(e, game, true, &unchecked);  // not checked: nothing changes
  EXPECT_EQ(e.state, ssNameReady);
  // Passing false with no result leaves the game rule with no game name, so the line gets
  // ssNoName.
  ApplyRecalculation(e, game, false, nullptr);  // no callback: named without game
  EXPECT_EQ(e.state, ssNoName);
}

TEST(ScanList, TheGamesOfADatFilledDatabaseAreFoundInFilesAndZips) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/files";
  const QByteArray tap = Fixture("tape/standard-tap.tap"), z80 = Fixture("snapshot/p48k.z80"),
                   sna = Fixture("snapshot/p48k.sna");
  Write(root + "/atic.tap", tap);
  Write(root + "/unknown.sna", sna);
  // These 70000 zero bytes are one byte over the limit set below, so the file is never checked.
  Write(root + "/big.tzx", QByteArray(70000, '\0'));
  ASSERT_TRUE(kvtest::MakeZip((root + "/pack.zip").toStdString(), {{"tapes/jetpac.z80", z80.toStdString()}}));

  // This is clrmamepro DAT text with two games, each keyed by the size and CRC of a fixture. The
  // .sna fixture is left out on purpose, so it cannot be identified.
  const QByteArray dat = "clrmamepro ( name \"Tests\" )\n"
                         "game ( name \"Atic Atac (1983)(Ultimate Play the Game)\" rom ( name \"atic.tap\" size " +
                         QByteArray::number(tap.size()) + " crc " + Crc(tap).toLatin1() +
                         " ) )\n"
                         "game ( name \"Jetpac (1983)(Ultimate Play the Game)\" rom ( name \"jetpac.z80\" size " +
                         QByteArray::number(z80.size()) + " crc " + Crc(z80).toLatin1() + " ) )\n";
  const QString db = dir.filePath("Knowledge.mdb");
  // A new database file is created with the current schema before it is opened.
  ASSERT_TRUE(TKnowledgeSchema(db).CreateCurrent());
  TKnowledgeBase knowledge;
  ASSERT_TRUE(knowledge.Open(db, false));
  const std::shared_ptr<TMergeJob> job = StartMerge(knowledge, ReadDatText(dat));
  ASSERT_TRUE(job);
  // The merge runs as a job, so its counts are read only after Wait. The value 2 means both games
  // were added.
  job->Wait();
  ASSERT_EQ(job->Counts().added, 2);

  TScanList list;
  for (TScanEntry& e : Collect(root, afAll)) list.Add(std::move(e));
  // The four lines are atic.tap, unknown.sna, big.tzx and the zip entry tapes/jetpac.z80.
  ASSERT_EQ(list.Count(), 4);
  Write(root + "/gone.tap", tap);
  TScanEntry gone;
  gone.path = root + "/gone.tap";
  gone.size = QString::number(tap.size());
  list.Add(gone);
  // The file is deleted after its line exists, so identification cannot read it and the line stays
  // ssReady.
  QFile::remove(gone.path);  // removed after it was added: not checked

  TScanIdentifyOptions options;
  options.maximumFileSize = 69999;  // the tzx is over the limit: not checked
  // Each index is handled on one of 2 workers. Each call reads and writes only its own line, while
  // the knowledge base is shared between them.
  TParallelRun run(list.Count(), 2, [&](int i) {
    const TIdentifyResult result = IdentifyScanEntry(knowledge, options, list.Entry(i));
    ApplyScan(list.Entry(i), nullptr, &result);
  });
  // The states are read only after every worker has finished.
  run.Wait();
  std::map<QString, int> states;
  // Lines are keyed by file name, so the zip entry appears as "jetpac.z80".
  for (const TScanEntry& e : list.Entries()) states[QFileInfo(e.Text()).fileName()] = e.state;
  EXPECT_EQ(states, (std::map<QString, int>{{"atic.tap", ssIdentified},
                                            {"jetpac.z80", ssIdentified},
                                            {"unknown.sna", ssNotIdentified},
                                            {"big.tzx", ssReady},
                                            {"gone.tap", ssReady}}));
  const int atic = list.Find(root + "/atic.tap");
  EXPECT_EQ(list.Entry(atic).crc, Crc(tap));
  // gameInfo is tab-separated, and column 1 holds the game name.
  EXPECT_EQ(list.Entry(atic).gameInfo.split('\t').value(1), "Atic Atac");

  // Found files are marked found and remember where they are, as in the file list.
  knowledge.Flush();
  const std::optional<TGameRecord> record = knowledge.Lookup(QString::number(z80.size()), Crc(z80));
  ASSERT_TRUE(record);
  // The low two bits of the flags must equal 1 for the game found in the zip.
  EXPECT_EQ(record->flags & 3, 1);
  // For an archive entry, the found folder is the zip itself and the name is the path inside it.
  EXPECT_EQ(record->foundFileDir, root + "/pack.zip");
  EXPECT_EQ(record->foundFileName, "tapes/jetpac.z80");
}

TEST(Renamer, ARunAndItsUndoOnDiskLoseNoNameAndNoByte) {
  QTemporaryDir dir;
  const QString root = dir.path();
  Write(root + "/a.tap", Fixture("tape/standard-tap.tap"));
  Write(root + "/b.tap", Fixture("tape/action.tap"));
  Write(root + "/c.z80", Fixture("snapshot/p48k.z80"));
  Write(root + "/ro.sna", Fixture("snapshot/p48k.sna"));
  // This name differs from "Atic Atac.tap" only in case, yet it counts as taken. So a.tap gets
  // "(2)", and b.tap then gets "(3)".
  Write(root + "/ATIC ATAC.tap", "taken in another letter case");
  Write(root + "/Jetpac.z80", "taken");
  Write(root + "/gone.tap", "removed before its turn");
  // The read-only file is still renamed, because on POSIX renaming depends on the folder's
  // permissions, not the file's.
  ASSERT_EQ(::chmod(QFile::encodeName(root + "/ro.sna").constData(), 0444), 0);
  const std::map<QString, QByteArray> before = Contents(root);

  struct Line {
    const char* from;
    const char* to;
    int state;
    const char* renamedTo;  // null: fails
  } lines[] = {
      {"a.tap", "Atic Atac.tap", ssNameReady, "Atic Atac (2).tap"},
      {"b.tap", "Atic Atac.tap", ssNameReady, "Atic Atac (3).tap"},
      {"c.z80", "Jetpac.z80", ssFixedNameReady, "Jetpac (2).z80"},
      {"ro.sna", "Sabre Wulf.sna", ssNameReady, "Sabre Wulf.sna"},
      {"gone.tap", "Gone.tap", ssNameReady, nullptr},
  };
  std::vector<TScanEntry> entries;
  for (const Line& l : lines) {
    TScanEntry e;
    e.path = root + "/" + l.from;
    e.destination = root + "/" + l.to;
    e.state = l.state;
    entries.push_back(e);
  }
  // gone.tap disappears after its line was built, so its rename must fail.
  QFile::remove(root + "/gone.tap");
  TRenamer renamer;
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(lines[i].from);
    // true renames forward, and false, used below, undoes the rename.
    const TRenameOutcome out = renamer.Rename(entries[i], true);
    EXPECT_TRUE(out.handled);
    if (!lines[i].renamedTo) {
      EXPECT_EQ(out.state, ssRenameFailed);
      EXPECT_FALSE(out.renamed);
      continue;
    }
    ASSERT_TRUE(out.renamed) << out.why.toStdString();
    // ssNameReady leads to ssRenamed, and ssFixedNameReady leads to ssFixedRenamed.
    EXPECT_EQ(out.state, lines[i].state == ssNameReady ? ssRenamed : ssFixedRenamed);
    EXPECT_EQ(out.path, root + "/" + lines[i].renamedTo);
    // The outcome's destination is the old path. Copying path and destination back into the line
    // prepares it for undo.
    EXPECT_EQ(out.destination, root + "/" + lines[i].from);
    entries[i].state = out.state;
    entries[i].path = out.path;
    entries[i].destination = out.destination;
  }
  std::map<QString, QByteArray> renamed = Contents(root);
  // There is one file fewer because gone.tap was deleted. No other name was lost or merged.
  EXPECT_EQ(renamed.size(), before.size() - 1);
  EXPECT_EQ(renamed["Atic Atac (2).tap"], before.at("a.tap"));
  EXPECT_EQ(renamed["ATIC ATAC.tap"], before.at("ATIC ATAC.tap"));
  EXPECT_EQ(renamed["Sabre Wulf.sna"], before.at("ro.sna"));

  // Undo: every name comes back (the failed line is not in a state to undo).
  TRenamer undo;
  for (TScanEntry& e : entries) {
    const TRenameOutcome out = undo.Rename(e, false);
    // The gone line still holds ssNameReady, because its outcome was never copied back. An undo
    // does not handle a line in that state or in ssRenameFailed.
    EXPECT_EQ(out.handled, e.state != ssRenameFailed && e.state != ssNameReady);
    if (out.handled) {
      EXPECT_TRUE(out.renamed) << out.why.toStdString();
    }
  }
  std::map<QString, QByteArray> after = Contents(root);
  std::map<QString, QByteArray> expected = before;
  expected.erase("gone.tap");
  EXPECT_EQ(after, expected);
}

TEST(Renamer, NothingIsEverOverwritten) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.tap"), b = dir.filePath("b.tap");
  Write(a, "A");
  Write(b, "B");
  QString why;
  // The rename is refused because the target exists, and why is filled with the reason.
  EXPECT_FALSE(RenameNoReplace(a, b, &why));
  EXPECT_FALSE(why.isEmpty());
  EXPECT_EQ(Contents(dir.path()), (std::map<QString, QByteArray>{{"a.tap", "A"}, {"b.tap", "B"}}));

  // A target made by another program after the renamer read the folder is still not replaced.
  TScanEntry line;
  line.path = a;
  line.destination = dir.filePath("c.tap");
  line.state = ssNameReady;
  TRenamer renamer;
  TScanEntry other = line;
  other.path = b;
  other.destination = dir.filePath("d.tap");
  // This first rename makes the renamer read the folder. c.tap is then written behind its back,
  // and the next rename must still go around it to "c (2).tap".
  renamer.Rename(other, true);
  Write(dir.filePath("c.tap"), "C");  // after the renamer read the folder
  const TRenameOutcome out = renamer.Rename(line, true);
  EXPECT_TRUE(out.renamed);
  EXPECT_EQ(out.path, dir.filePath("c (2).tap"));
  EXPECT_EQ(Contents(dir.path()),
            (std::map<QString, QByteArray>{{"c (2).tap", "A"}, {"c.tap", "C"}, {"d.tap", "B"}}));

  // A line whose new name is its own is done without touching it.
  line.path = line.destination = dir.filePath("c.tap");
  const TRenameOutcome same = TRenamer().Rename(line, true);
  EXPECT_FALSE(same.renamed);
  EXPECT_EQ(same.state, ssRenamed);
  EXPECT_EQ(same.path, line.path);
  EXPECT_EQ(Contents(dir.path()).size(), 3u);

  // A folder that cannot be written: the line fails and the file stays.
  if (::geteuid() != 0) {
    QDir().mkpath(dir.filePath("locked"));
    Write(dir.filePath("locked/x.tap"), "X");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0555), 0);
    TScanEntry locked;
    locked.path = dir.filePath("locked/x.tap");
    locked.destination = dir.filePath("locked/y.tap");
    locked.state = ssNameReady;
    EXPECT_EQ(TRenamer().Rename(locked, true).state, ssRenameFailed);
    EXPECT_TRUE(QFileInfo::exists(locked.path));
    ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0755);
  }
}

TEST(Renamer, EntriesInsideAZipAreRenamedAndBack) {
  QTemporaryDir dir;
  const QString zip = dir.filePath("pack.zip");
  const std::string tap = Fixture("tape/standard-tap.tap").toStdString();
  ASSERT_TRUE(kvtest::MakeZip(zip.toStdString(), {{"games/atic.tap", tap},
                                                   {"games/ATIC ATAC.TAP", "taken"},
                                                   {"games/other.z80", "z80"},
                                                   {"Atic Atac.tap", "same name in another folder"}}));
  const auto before = ZipContents(zip);

  TScanEntry e;
  e.archive = zip;
  // The path here differs from the stored entry name only in case. The outcome's destination still
  // carries the stored spelling "games/atic.tap".
  e.path = "GAMES/ATIC.TAP";  // found without regard to case
  e.destination = "games/Atic Atac.tap";
  e.state = ssNameReady;
  TRenameOutcome out = TRenamer().Rename(e, true);
  ASSERT_TRUE(out.renamed) << out.why.toStdString();
  // "games/ATIC ATAC.TAP" takes the name in another case, so "(2)" is added. "Atic Atac.tap" at
  // the top level is in another folder and does not clash.
  EXPECT_EQ(out.path, "games/Atic Atac (2).tap");
  EXPECT_EQ(out.destination, "games/atic.tap");
  EXPECT_EQ(out.state, ssRenamed);
  auto renamed = ZipContents(zip);
  EXPECT_EQ(renamed.size(), before.size());
  EXPECT_EQ(renamed["games/Atic Atac (2).tap"], tap);
  EXPECT_EQ(renamed.count("games/atic.tap"), 0u);

  e.path = out.path;
  e.destination = out.destination;
  e.state = out.state;
  out = TRenamer().Rename(e, false);
  ASSERT_TRUE(out.renamed) << out.why.toStdString();
  EXPECT_EQ(out.state, ssNameReady);
  // Undo returns the line to ssNameReady and leaves every entry and byte as before.
  EXPECT_EQ(ZipContents(zip), before);

  // An entry that is not there, and an archive that cannot be edited, fail the line.
  e.state = ssNameReady;
  e.path = "games/none.tap";
  EXPECT_EQ(TRenamer().Rename(e, true).state, ssRenameFailed);
  Write(dir.filePath("x.gz"), "not really");
  e.archive = dir.filePath("x.gz");
  // A .gz path whose content is not an archive the renamer can edit fails the line.
  EXPECT_EQ(TRenamer().Rename(e, true).state, ssRenameFailed);
}

// The lines of a run that are entries of one archive are renamed together, in one
// writing of the archive: names may pass from one entry to another, a name that stays
// is numbered around. A run stopped after that writing still hears of every line.
TEST(Renamer, AnArchivesLinesAreRenamedInOneWriting) {
  QTemporaryDir dir;
  const QString zip = dir.filePath("pack.zip");
  ASSERT_TRUE(kvtest::MakeZip(zip.toStdString(), {{"a.tap", "first"}, {"b.tap", "second"}, {"c.tap", "third"}, {"d.tap", "fourth"}}));
  Write(dir.filePath("plain.tap"), "plain");
  const auto line = [&](const QString& archive, const QString& path, const QString& destination) {
    TScanEntry e;
    e.archive = archive;
    e.path = path;
    e.destination = destination;
    e.state = ssNameReady;
    return e;
  };
  const std::vector<TScanEntry> lines = {
      line(zip, "a.tap", "b.tap"),  // the entry of "b.tap" leaves it
      line({}, dir.filePath("plain.tap"), dir.filePath("Plain Game.tap")),
      line(zip, "b.tap", "a.tap"),
      line(zip, "c.tap", "c.tap"),  // its own name
      line(zip, "d.tap", "C.TAP"),  // taken by an entry that stays
  };
  TRenamer renamer;
  // Given the whole run and an index, the renamer handles every line of the same zip in this one
  // call. That is why "a.tap" may take "b.tap" while "b.tap" leaves.
  const TRenameOutcome first = renamer.Rename(lines, 0, true);
  ASSERT_TRUE(first.renamed) << first.why.toStdString();
  EXPECT_EQ(first.path, "b.tap");
  // The archive is written: the later lines of it are done, and said so when asked.
  EXPECT_EQ(ZipContents(zip), (std::map<std::string, std::string>{
                                  {"a.tap", "second"}, {"b.tap", "first"}, {"c.tap", "third"}, {"C (2).TAP", "fourth"}}));
  const TRenameOutcome plain = renamer.Rename(lines, 1, true);
  EXPECT_TRUE(plain.renamed);
  EXPECT_TRUE(QFile::exists(dir.filePath("Plain Game.tap")));
  const auto left = renamer.TakeOutcomesNotAskedFor();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].first, 2u);
  EXPECT_TRUE(left[0].second.renamed);
  EXPECT_EQ(left[0].second.path, "a.tap");
  EXPECT_EQ(left[0].second.destination, "b.tap");
  EXPECT_EQ(left[1].first, 3u);
  // A line already named as its destination is not renamed, but it is still marked ssRenamed.
  EXPECT_FALSE(left[1].second.renamed);
  EXPECT_EQ(left[1].second.state, ssRenamed);
  EXPECT_EQ(left[2].second.path, "C (2).TAP");

  // Back again, line by line through the same run: the archive as it was.
  std::vector<TScanEntry> back = lines;
  const std::vector<TRenameOutcome> done = {first, plain, left[0].second, left[1].second, left[2].second};
  for (size_t i = 0; i < back.size(); ++i) {
    back[i].path = done[i].path;
    back[i].destination = done[i].destination;
    back[i].state = done[i].state;
  }
  TRenamer undo;
  // Asking for each index in turn through one renamer restores the zip, and it leaves no unasked
  // outcome behind.
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(undo.Rename(back, i, false).state, ssNameReady) << i;
  EXPECT_EQ(ZipContents(zip), (std::map<std::string, std::string>{
                                  {"a.tap", "first"}, {"b.tap", "second"}, {"c.tap", "third"}, {"d.tap", "fourth"}}));
  EXPECT_TRUE(undo.TakeOutcomesNotAskedFor().empty());
}

TEST(Renamer, TheUndoLogKeepsItsRecordsInOrder) {
  QTemporaryDir dir;
  const QString log = dir.filePath("renames.log");
  // The record fields are archive, from, to and crc, plus a fifth value. The from name holds a
  // space, semicolon, "$(", a newline and quotes, so the log must store them without breaking
  // records.
  const TRenameRecord first{"", "/t/a b;$(x)\n.tap", "/t/\"c\".tap", "0000ABCD", "12"};
  const TRenameRecord second{"/z/p.zip", "x/a.tap", "x/b.tap", "", ""};
  ASSERT_TRUE(AppendRenameRecord(log, first));
  ASSERT_TRUE(AppendRenameRecord(log, second));
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::Append));
  // Two bad lines are appended: text that is no record, and a record with an empty "from". Both
  // are skipped and counted.
  file.write("not a record\n{\"from\":\"\"}\n");
  file.close();
  std::vector<TRenameRecord> records;
  int skipped = 0;
  ASSERT_TRUE(ReadRenameLog(log, records, &skipped));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].from, first.from);
  EXPECT_EQ(records[0].to, first.to);
  EXPECT_EQ(records[0].crc, first.crc);
  EXPECT_EQ(records[1].archive, second.archive);
  EXPECT_EQ(skipped, 2);
  // Reading a log that does not exist returns false.
  EXPECT_FALSE(ReadRenameLog(dir.filePath("none.log"), records));
}
