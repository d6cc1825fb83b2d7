// The file list model without a window: listing, filter, sorting, focusing and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <unistd.h>
#include <map>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "browser/FileList.h"

namespace kv {
namespace {

// A shell that lists a fixed set of objects for every place.
class FakeShell : public TShell {
 public:
  std::vector<TShellObject> objects;
  bool readable = true;
  bool Enumerate(const TShellPlace&, std::vector<TShellObject>& out) const override {
    out = readable ? objects : std::vector<TShellObject>{};
    return readable;
  }
  QString TypeName(const TShellObject& o) const override { return o.isFolder ? "Folder" : "File"; }
};

TShellObject FileObject(const QString& path, int64_t size, const QDateTime& modified = {}) {
  TShellObject o;
  o.path = path;
  o.displayName = path.mid(path.lastIndexOf('/') + 1);
  o.size = size;
  o.modified = modified;
  return o;
}

TShellObject FolderObject(const QString& path, const QString& display = {}) {
  TShellObject o;
  o.path = path;
  o.displayName = display.isEmpty() ? path.mid(path.lastIndexOf('/') + 1) : display;
  o.isFolder = true;
  return o;
}

TShellObject VolumeObject(const QString& path) {
  TShellObject o = FolderObject(path);
  o.isVolumeRoot = true;
  return o;
}

TShellObject SpecialObject(const QString& display, bool special) {
  TShellObject o;
  o.displayName = display;
  o.isSpecial = special;
  return o;
}

// Records what the list asks of its window.
class RecordingHost : public IFileListHost {
 public:
  std::vector<std::pair<int, int>> indicators;
  bool scanResult = true;
  int scans = 0;
  bool canFocus = true;
  void ScanAllItems(std::function<void(bool)> then) override {
    ++scans;
    then(scanResult);
  }
  bool CanFocus() const override { return canFocus; }
};

std::vector<QString> Captions(const TFileList& list) {
  std::vector<QString> out;
  for (int row = 0; row < list.RowCount(); ++row) out.push_back(list.Caption(row));
  return out;
}

class FileListTest : public testing::Test {
 protected:
  FakeShell shell;
  TFileList list{shell};
  RecordingHost host;
  void SetUp() override {
    list.SetHost(&host);
    QObject::connect(&list, &TFileList::SortIndicatorChanged,
                     [this](int c, int d) { host.indicators.emplace_back(c, d); });
    list.CurrentPlace = TShellPlace::Folder("/games");
    list.FilterText = "*.tzx;*.tap;*.z80";
  }
};

TEST_F(FileListTest, NameSortGroupsKindsThenNamesIgnoringCase) {
  shell.objects = {
      FileObject("/games/zeta.tap", 10),      FileObject("/games/Alpha.TZX", 20),
      FolderObject("/games/music"),            FileObject("/games/pack.zip", 30),
      VolumeObject("/games/disk"),             SpecialObject("Trash", true),
      FolderObject("/games/Basic", "Basic programs"), SpecialObject("Network", false),
      FileObject("/games/readme.txt", 5),
  };
  ASSERT_TRUE(list.ListCurrentFolder());
  // Special objects (whose name part is empty, so that they keep no order among
  // themselves), folders, drives, archives, files; the text file is filtered out.
  std::vector<QString> captions = Captions(list);
  ASSERT_EQ(captions.size(), 8u);
  std::sort(captions.begin(), captions.begin() + 2);
  EXPECT_EQ(captions, (std::vector<QString>{"Network", "Trash", "Basic programs", "music", "disk", "pack.zip",
                                            "Alpha.TZX", "zeta.tap"}));
  EXPECT_EQ(list.Kind(0) == ik_shellobject ? list.Kind(1) : list.Kind(0), ik_specialfolder);
  EXPECT_EQ(list.Name(0), "");
  // A volume mounted inside the folder is a drive that goes by its own name.
  EXPECT_EQ(list.Name(4), "disk");
  EXPECT_EQ(list.Kind(2), ik_folder);
  EXPECT_EQ(list.Kind(4), ik_drive);
  EXPECT_EQ(list.Kind(5), ik_archive);
  EXPECT_EQ(list.Kind(6), ik_file);
  // A folder shown under another name keeps its file-system name, in its row text
  // before the code 3.
  EXPECT_EQ(list.Name(2), "Basic");
  EXPECT_EQ(list.RowTextOf(2), QStringLiteral("Basic") + QChar(3) + "Basic programs\t\tFolder\t\t....");
  EXPECT_EQ(list.RowText(2, 0), "Basic programs");
  // Sizes only for files, archives and special folders.
  EXPECT_EQ(list.RowText(6, 1), "20");
  EXPECT_EQ(list.RowText(5, 1), "30");
  EXPECT_EQ(list.RowText(3, 1), "");
  EXPECT_EQ(list.RowText(6, 4), "....");
  for (const TListItem& item : list.Items()) EXPECT_EQ(item.Detection, dsNotExamined);

  // In the Drives place a volume keeps its whole path as its name.
  shell.objects = {VolumeObject("/media/usb"), VolumeObject("/")};
  list.CurrentPlace = TShellPlace::Drives();
  ASSERT_TRUE(list.ListCurrentFolder());
  EXPECT_EQ(list.Name(0), "/");
  EXPECT_EQ(list.Name(1), "/media/usb");
  EXPECT_EQ(list.Kind(1), ik_drive);
}

TEST_F(FileListTest, FilterAndCompressedFolders) {
  // A real directory named like an archive is a folder, listed and entered as one.
  shell.objects = {FileObject("/games/GAME.TZX", 1), FileObject("/games/pack.zip", 2),
                   FileObject("/games/notes.doc", 3), FolderObject("/games/unpacked.zip")};
  const struct {
    QString filter;
    bool allFiles, allowArchives;
    std::vector<QString> expected;
  } cases[] = {
      {"*.tzx", false, true, {"unpacked.zip", "pack.zip", "GAME.TZX"}},
      {" *.tzx", false, true, {"unpacked.zip", "pack.zip"}},  // parts are not trimmed
      {"*.tap;*.TZX", false, false, {"unpacked.zip", "GAME.TZX"}},
      // "*.*" keeps archives out when not allowed
      {"*.tap", true, false, {"unpacked.zip", "GAME.TZX", "notes.doc"}},
      {"*.tap", true, true, {"unpacked.zip", "pack.zip", "GAME.TZX", "notes.doc"}},
  };
  for (const auto& c : cases) {
    list.FilterText = c.filter;
    list.AllFilesButton = c.allFiles;
    list.AllowCompressedFolders = c.allowArchives;
    list.ListCurrentFolder();
    EXPECT_EQ(Captions(list), c.expected) << c.filter.toStdString();
    EXPECT_EQ(list.Kind(0), ik_folder) << c.filter.toStdString();
  }
  EXPECT_TRUE(FilterMatches("GAME.TZX", "*.tap;*.tzx"));
  EXPECT_FALSE(FilterMatches("GAME.TZX", "*.tap; *.tzx"));
  EXPECT_FALSE(FilterMatches("noextension", "*.tzx"));
  EXPECT_TRUE(FilterMatches("noextension", "*.tzx;*.*"));
}

TEST_F(FileListTest, SizeAndDateSortPutUnknownFirstAndReverse) {
  const QDateTime t0(QDate(2001, 5, 1), QTime(10, 0));
  shell.objects = {FileObject("/games/b.tap", 300, t0.addDays(2)), FileObject("/games/a.tap", -1),
                   FileObject("/games/c.tap", 20, t0), FileObject("/games/d.tap", 1000, t0.addDays(1))};
  list.ListCurrentFolder();
  list.ColumnClick(1);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"a.tap", "c.tap", "b.tap", "d.tap"}));
  list.ColumnClick(1);  // the same column again: descending
  EXPECT_EQ(list.SortDirection, 2);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"d.tap", "b.tap", "c.tap", "a.tap"}));
  list.ColumnClick(3);
  EXPECT_EQ(list.SortDirection, 1);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"a.tap", "c.tap", "d.tap", "b.tap"}));
  // Everything about an object moves with its row.
  for (int row = 0; row < list.RowCount(); ++row)
    EXPECT_EQ(QString::fromUtf8(list.Item(row).IdList), "/games/" + list.Caption(row));
  EXPECT_EQ(host.indicators.back(), std::make_pair(3, 1));
}

TEST_F(FileListTest, ExaminedColumnsScanFirstAndResetOnListing) {
  shell.objects = {FileObject("/games/b.tap", 1), FileObject("/games/a.tap", 2), FileObject("/games/c.tap", 3)};
  list.ListCurrentFolder();
  for (int row = 0; row < 3; ++row) {
    TListItem& item = list.Item(row);
    item.HasCrc = item.HasGame = true;
    item.Game = QStringList(kGameFieldCount, QString());
    item.Game[colYear - kFirstGameColumn] = QString::number(1990 - row);
  }
  // Cancelling the examination leaves the order as it was.
  host.scanResult = false;
  list.SortColumn = 12;
  EXPECT_FALSE(list.SortList(true));
  EXPECT_EQ(host.scans, 1);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"a.tap", "b.tap", "c.tap"}));
  host.scanResult = true;
  EXPECT_TRUE(list.SortList(true));
  EXPECT_EQ(Captions(list), (std::vector<QString>{"c.tap", "b.tap", "a.tap"}));
  // A new listing while sorted by an examined column goes back to the name order.
  list.ListCurrentFolder();
  EXPECT_EQ(list.SortColumn, 0);
  EXPECT_EQ(list.SortDirection, 1);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"a.tap", "b.tap", "c.tap"}));
}

TEST_F(FileListTest, FocusingAndIncrementalSearch) {
  shell.objects = {FileObject("/games/Gauntlet.tap", 1), FileObject("/games/alien.tap", 2),
                   FileObject("/games/GAME.tzx", 3), FileObject("/games/zx.tap", 4)};
  list.ListCurrentFolder();
  EXPECT_EQ(Captions(list), (std::vector<QString>{"alien.tap", "GAME.tzx", "Gauntlet.tap", "zx.tap"}));
  EXPECT_EQ(list.Find("ga", 0, false), 1);
  EXPECT_EQ(list.Find("gau", 0, false), 2);
  EXPECT_EQ(list.Find("ga", 3, false), -1);
  EXPECT_EQ(list.Find("ga", 3, true), 1);
  EXPECT_EQ(list.Find("q", 0, true), -1);

  EXPECT_TRUE(list.SetItemCountAndSelect("gauntlet.TAP"));
  EXPECT_EQ(list.FocusedRow(), 2);
  EXPECT_FALSE(list.SetItemCountAndSelect("missing.tap"));
  EXPECT_EQ(list.FocusedRow(), 0);
  EXPECT_FALSE(list.SetItemCount(17));
  EXPECT_EQ(list.FocusedRow(), 0);
  // While the list cannot take the focus, the first row is focused and the result is false.
  host.canFocus = false;
  EXPECT_FALSE(list.FocusRowByName("zx.tap"));
  EXPECT_EQ(list.FocusedRow(), 0);
  host.canFocus = true;
  // Setting the count clears states and marks.
  list.SetMarked(1, true);
  list.SetDetectionState(1, dsGameFound);
  EXPECT_TRUE(list.Marked(1));
  EXPECT_EQ(list.DetectionState(1), dsGameFound);
  list.SetItemCount(1);
  EXPECT_FALSE(list.Marked(1));
  EXPECT_EQ(list.DetectionState(1), dsNotExamined);
}

TEST_F(FileListTest, EmptyAndUnreadablePlaces) {
  shell.objects = {};
  EXPECT_TRUE(list.ListCurrentFolder());
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.FocusedRow(), -1);
  shell.objects = {FileObject("/games/a.tap", 1)};
  shell.readable = false;
  EXPECT_FALSE(list.ListCurrentFolder());
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.Find("a", 0, true), -1);
  EXPECT_TRUE(list.SortList(true));
}

TEST(FileListRows, ModifiedTimesAndColumns) {
  const QDateTime when(QDate(2024, 2, 29), QTime(23, 59));
  EXPECT_EQ(ParseModified(FormatModified(when)), when.toMSecsSinceEpoch());
  EXPECT_EQ(ParseModified("not a date"), -1);
  EXPECT_EQ(ParseModified(""), -1);
  EXPECT_STREQ(ColumnInfo(0).Title, "File Name");
  EXPECT_STREQ(ColumnInfo(9).Title, "Re-Release Name");
  EXPECT_STREQ(ColumnInfo(17).Title, "Language");
}

// The row text of a listed object is what the folder's information file, the export and
// the sibling programs read: every stored form comes back byte for byte through an item.
TEST(FileListRows, RowTextsGoRoundThroughItems) {
  const QChar d(3), m(1), tab(0xF009);
  const QString date = "01/02/03 10:00";
  const QString game = "TZX\tManic Miner\tBug-Byte\t\t\tPlatform\t1983\t\t48K\tMatthew Smith\tKempston\tEnglish";
  const struct {
    TItemKind kind;
    QString text;
    QString caption, crc, entryName;
    uint8_t state;
  } cases[] = {
      {ik_file, "miner.tap\t1234\tTape image\t" + date + "\t....", "miner.tap", "", "", dsNotExamined},
      {ik_file, "miner.tap\t1234\tTape image\t" + date + "\t....\tABCD1234", "miner.tap", "ABCD1234", "", dsNoGame},
      {ik_file, "miner.tap\t1234\tTape image\t" + date + "\t....\tABCD1234\t" + game, "miner.tap", "ABCD1234", "", dsGameFound},
      // Fields from the file's own archive information carry their mark.
      {ik_file, "miner.tzx\t9\tTZX\t" + date + "\t....\t0000FFFF\t\t\t\t\t\t\t\t\t\t\t\tEnglish" + m, "miner.tzx", "0000FFFF", "", dsNoGame},
      // A name with a tab in it is held in its row as a private-use character.
      {ik_file, "a" + QString(tab) + "b.tap\t1\tTape image\t\t....", "a\tb.tap", "", "", dsNotExamined},
      {ik_specialfolder, d + QString("Trash\t\tFolder\t\t"), "Trash", "", "", dsNotExamined},
      {ik_folder, "Basic" + QString(d) + "Basic programs\t\tFolder\t" + date + "\t....", "Basic programs", "", "", dsNotExamined},
      // An archive that carries its first entry, with and without a game.
      {ik_archive, "pack.zip" + QString(d) + "dir/miner.tap\t300" + d + "120\tZIP archive" + d + "Tape image\t" + date + d +
                       date + "\t...." + d + "...." + m + "\t" + d + "ABCD1234\t" + game,
       "pack.zip", "ABCD1234", "dir/miner.tap", dsGameFound},
      {ik_archive, "pack.zip" + QString(d) + "x.tap\t300" + d + "120\tZIP archive" + d + "Tape image\t" + d + "\t...." + d +
                       "...." + m + "\t" + d + "00000001",
       "pack.zip", "00000001", "x.tap", dsNoGame},
      {ik_archive, "pack.zip\t300\tZIP archive\t" + date + "\t....", "pack.zip", "", "", dsNotExamined},
      // Entries of an open archive: their CRC32 from the archive, the game with the examination.
      {ik_archiveentry, "dir/miner.tap\t120\tTape image\t" + date + "\t...." + m + "\tABCD1234", "dir/miner.tap", "ABCD1234", "", dsNotExamined},
      {ik_archiveentry, "dir/miner.tap\t120\tTape image\t" + date + "\t...." + m + "\tABCD1234\t", "dir/miner.tap", "ABCD1234", "", dsNoGame},
      {ik_archiveentry, "dir/miner.tap\t120\tTape image\t" + date + "\t...." + m + "\tABCD1234\t" + game, "dir/miner.tap", "ABCD1234", "", dsGameFound},
      {ik_archivedir, "dir/\t\t\t\t...." + QString(m) + "\t", "dir/", "", "", dsNotExamined},
  };
  for (const auto& c : cases) {
    TListItem item;
    item.Kind = c.kind;
    ParseRowText(c.text, item);
    EXPECT_EQ(FormatRowText(item), c.text) << c.text.toStdString();
    EXPECT_EQ(item.StateFromFields(), c.state) << c.text.toStdString();
    EXPECT_EQ(item.Entry ? item.Entry->Name : QString(), c.entryName) << c.text.toStdString();
    TFileList list;
    if (c.kind == ik_archiveentry || c.kind == ik_archivedir) list.CurrentArchive = "/games/pack.zip";
    list.SetItems({item});
    EXPECT_EQ(list.Caption(0), c.caption) << c.text.toStdString();
    EXPECT_EQ(list.RowText(0, colCrc32), c.crc) << c.text.toStdString();
    if (c.state == dsGameFound) {
      EXPECT_EQ(list.RowText(0, colName), "Manic Miner");
      EXPECT_EQ(list.RowText(0, colLanguage), "English");
    }
  }
  // An archive that carries its entry sorts and sizes by its own facts and shows the
  // entry's attributes, with their mark.
  TListItem archive;
  archive.Kind = ik_archive;
  ParseRowText(cases[7].text, archive);
  TFileList list;
  list.SetItems({archive});
  EXPECT_EQ(list.RowText(0, colSize), "300");
  EXPECT_EQ(list.EntryText(0, colSize), "120");
  EXPECT_EQ(list.RowText(0, colAttributes), QString("....") + m);
  // Forgetting an examination takes a row back to its listed facts.
  archive.ForgetExamination();
  EXPECT_EQ(FormatRowText(archive), cases[9].text);
}

// The marks are the list's own selection, which the views share; an object keeps its
// identity through a sort.
TEST_F(FileListTest, MarksAreTheSelectionAndItemsKeepTheirIdentity) {
  shell.objects = {FileObject("/games/c.tap", 1), FileObject("/games/a.tap", 3), FileObject("/games/d.tap", 2),
                   FileObject("/games/b.tap", 4)};
  list.ListCurrentFolder();
  // A listing focuses its first row and marks none; the focused row counts when asked.
  EXPECT_EQ(list.FocusedRow(), 0);
  EXPECT_EQ(list.SelectedCount(false), 0);
  EXPECT_EQ(list.SelectedCount(true), 1);
  list.SetMarked(2, true);
  EXPECT_TRUE(list.Selection()->isRowSelected(2, QModelIndex()));
  // A Ctrl+click in a view is a toggle of the shared selection.
  list.Selection()->select(list.index(3, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
  EXPECT_TRUE(list.Marked(3));
  EXPECT_EQ(list.SelectedCount(false), 2);
  // Moving the focus leaves the marks alone.
  list.SetFocusedRow(1);
  EXPECT_EQ(list.SelectedCount(false), 2);
  EXPECT_FALSE(list.Marked(1));
  list.MarkRows([](int row) { return row != 1; });
  EXPECT_EQ(list.SelectedCount(false), 3);
  EXPECT_FALSE(list.Marked(1));
  list.SetProgramSelection(false);
  EXPECT_EQ(list.SelectedCount(false), 0);
  EXPECT_EQ(list.SelectedCount(true), 1);

  const quint64 b = list.Item(1).Id;
  list.ColumnClick(colSize);
  EXPECT_EQ(Captions(list), (std::vector<QString>{"c.tap", "d.tap", "a.tap", "b.tap"}));
  EXPECT_EQ(list.RowOfItem(b, 1), 3);
  EXPECT_EQ(list.Name(list.RowOfItem(b)), "b.tap");
  // A new listing makes new objects: results for the old ones find nothing.
  list.ListCurrentFolder();
  EXPECT_EQ(list.RowOfItem(b), -1);
}

// The real shell over a real folder, with the awkward objects a Linux folder can hold.
TEST(ShellListing, RealFolderWithOddObjects) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  QDir(root).mkdir("sub");
  for (const char* name : {"game.tzx", ".hidden.tap", "pack.zip"}) {
    QFile f(root + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1234");
  }
  QFile::link(root + "/game.tzx", root + "/link.tap");
  QFile::link(root + "/gone", root + "/dangling.tap");
  // A name that is not valid UTF-8.
  const QByteArray odd = QFile::encodeName(root) + "/bad\xff\xfe.tap";
  if (FILE* f = fopen(odd.constData(), "wb")) fclose(f);
  QFile readOnly(root + "/locked.tap");
  ASSERT_TRUE(readOnly.open(QIODevice::WriteOnly));
  readOnly.close();
  readOnly.setPermissions(QFile::ReadOwner);

  TFileList list;
  list.CurrentPlace = TShellPlace::Folder(root);
  list.FilterText = "*.tzx;*.tap";
  ASSERT_TRUE(list.ListCurrentFolder());
  std::map<QString, QString> attributes;
  for (int row = 0; row < list.RowCount(); ++row) attributes[list.Caption(row)] = list.RowText(row, 4);
  EXPECT_EQ(list.Caption(0), "sub");
  EXPECT_EQ(list.Kind(0), ik_folder);
  EXPECT_EQ(attributes[".hidden.tap"], ".H..");
  EXPECT_EQ(attributes["link.tap"], "..S.");
  EXPECT_EQ(attributes["game.tzx"], "....");
  // The superuser may write anything, so the letter shows only for other users.
  if (geteuid() != 0) {
    EXPECT_EQ(attributes["locked.tap"], "R...");
  }
  EXPECT_TRUE(attributes.count("dangling.tap"));
  EXPECT_TRUE(attributes.count("pack.zip"));
  // The name that is not valid UTF-8 cannot be named back to the file system: Qt leaves
  // it out, and the listing goes on with the rest.
  EXPECT_EQ(list.RowCount(), 7);
  // Spectrum files are unknown to the MIME database: the program's own table names them.
  EXPECT_EQ(list.RowText(list.Find("game", 0, false), 2), "Complex tape files");

  // Identifier lists come back as the same place.
  const TShellPlace place = TShellPlace::Folder(root);
  EXPECT_TRUE(place.IdList().endsWith(QByteArray(2, '\0')));
  EXPECT_EQ(TShellPlace::FromIdList(place.IdList()), place);
  EXPECT_TRUE(TShellPlace::FromIdList(TShellPlace::Drives().IdList()).IsDrives());
  EXPECT_EQ(TShellPlace::Folder(root + "/sub").Parent(), place);
  EXPECT_FALSE(TShellPlace::Drives().Parent().IsValid());

  // A folder that vanished lists nothing and says so.
  list.CurrentPlace = TShellPlace::Folder(root + "/vanished");
  EXPECT_FALSE(list.ListCurrentFolder());
  EXPECT_EQ(list.RowCount(), 0);
  unlink(odd.constData());
}

}  // namespace
}  // namespace kv
