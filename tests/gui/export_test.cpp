// The tab-separated export of the file list, on real folders explored by the real
// explorer: which entries are written, the fields of their lines, the file's bytes,
// and the export dialog's controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <memory>

#include "QtPrinters.h"
#include "ZipSupport.h"
#include "browser/CompressedFile.h"
#include "browser/Explorer.h"
#include "tools/TabExport.h"
#include "tools/TabfileExportForm.h"

namespace kv {
namespace {

const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);
const QString kKnownCrc = QStringLiteral("738B8277");  // tape/standard-tap.tap, 37 bytes
const QString kOtherCrc = QStringLiteral("5F5B845E");  // tape/screentest.tap, 6937 bytes

QByteArray Fixture(const QString& relative) {
  QFile file(kFixtures + "/" + relative);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fields joined by tabs, as a line of the export.
QString Line(const QStringList& fields) { return fields.join('\t'); }

// A game lookup that knows one file by its CRC32.
class OneGame : public IGameIdentifier {
 public:
  bool DatabaseOpen() const override { return true; }
  QString IdentifyFile(bool, const QString&, const QString& crc, const QString&, const QString&) override {
    return crc == kKnownCrc ? QStringLiteral("WoS\tKnown Game\tSome House") : QString();
  }
};

// Columns of the tests' exports: all four are the same on every machine.
const std::vector<int> kColumns = {0, 1, 5, 7};  // File Name, Size, CRC32, Name

class ExportTest : public testing::Test {
 protected:
  QTemporaryDir folder, outFolder;
  TFileList list;
  TBrowserOptions options;
  OneGame games;
  std::unique_ptr<TExplorer> explorer;
  QString dir;  // the folder as the Directory field gives it

  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(outFolder.isValid());
    dir = folder.path() + "/";
    const QByteArray known = Fixture("tape/standard-tap.tap");
    const QByteArray other = Fixture("tape/screentest.tap");
    ASSERT_EQ(known.size(), 37);
    ASSERT_EQ(other.size(), 6937);
    WriteFile(dir + "known.tap", known);
    WriteFile(dir + "other.tap", other);
    WriteFile(dir + "screen.scr", Fixture("picture/NMI_HELP.SCR"));  // a type that is not examined
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    // An archive whose first entry is a known game, and one whose first entry is not.
    ASSERT_TRUE(kvtest::MakeZip((dir + "pack.zip").toStdString(), {{"copy.tap", known.toStdString()}}));
    ASSERT_TRUE(kvtest::MakeZip((dir + "plain.zip").toStdString(), {{"tape.tap", other.toStdString()}}));

    explorer = std::make_unique<TExplorer>(list, options);
    explorer->SetIdentifier(&games);
    explorer->AutomaticGameDetection = true;
    list.FilterText = "*.tzx;*.tap;*.z80;*.scr";
  }

  // Lists the folder; with explore, every row is examined as the window's game scan does.
  void ListFolder(bool explore) {
    list.CurrentArchive.clear();
    list.CurrentPlace = TShellPlace::Folder(folder.path());
    ASSERT_TRUE(list.ListCurrentFolder());
    if (explore) Explore();
  }
  void Explore() {
    ASSERT_TRUE(explorer->ScanAllItems());
    explorer->WaitForWork();
  }
  int Row(const QString& caption) const {
    for (int row = 0; row < list.RowCount(); ++row)
      if (list.Caption(row) == caption) return row;
    return -1;
  }
  QString Out() const { return outFolder.filePath("Export.txt"); }
  // The lines of a written export (without their CR LF ends).
  QStringList WrittenLines() const {
    const QByteArray bytes = ReadFile(Out());
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    lines.removeLast();
    return lines;
  }
};

TEST_F(ExportTest, AllEntriesAreWrittenByTheIncludeSettings) {
  const QString packSize = QString::number(QFileInfo(dir + "pack.zip").size());
  const QString plainSize = QString::number(QFileInfo(dir + "plain.zip").size());
  // Explored lines: an archive's line is its first entry's, named inside the archive,
  // with the entry's size and CRC32.
  const QString sub = Line({dir, "", "sub", "", "", ""});
  const QString pack = Line({dir, "Yes", "pack.zip/copy.tap", "37", kKnownCrc, "Known Game"});
  const QString plain = Line({dir, "No", "plain.zip/tape.tap", "6937", kOtherCrc, ""});
  const QString known = Line({dir, "Yes", "known.tap", "37", kKnownCrc, "Known Game"});
  const QString other = Line({dir, "No", "other.tap", "6937", kOtherCrc, ""});
  const QString screen = Line({dir, "", "screen.scr", "6912", "", ""});  // not examinable: not checked
  const struct Case {
    const char* name;
    bool scan, notFound, systemFolders, folders, compressed;
    QStringList lines;  // without the header; empty: nothing to export
  } cases[] = {
      {"the defaults: found games and found archives", true, false, false, false, true, {pack, known}},
      {"files without games and folders, no archives", true, true, false, true, false, {sub, known, other, screen}},
      {"everything but folders", true, true, false, false, true, {pack, plain, known, other, screen}},
      // A found game is always written; a folder holds no system objects.
      {"system folders, no archives", true, false, true, false, false, {known}},
      // Without the scan nothing is examined: the stored settings still choose.
      {"no scan, found games only", false, false, false, false, true, {}},
      {"no scan, everything", false, true, false, true, true,
       {Line({dir, "sub", "", "", ""}), Line({dir, "pack.zip", packSize, "", ""}),
        Line({dir, "plain.zip", plainSize, "", ""}), Line({dir, "known.tap", "37", "", ""}),
        Line({dir, "other.tap", "6937", "", ""}), Line({dir, "screen.scr", "6912", "", ""})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFolder(c.scan);
    TExportSettings settings;
    settings.ExportScanAllFiles = c.scan;
    settings.ExportIncludingNotFound = c.notFound;
    settings.ExportIncludingSystemFolders = c.systemFolders;
    settings.ExportIncludingFolders = c.folders;
    settings.ExportIncludingCompressed = c.compressed;
    QFile::remove(Out());
    TExportRequest request;
    request.ColumnOrder = kColumns;
    const TExportOutcome outcome = ExportFileList(list, settings, request, Out());
    if (c.lines.isEmpty()) {
      EXPECT_EQ(outcome.status, TExportOutcome::NothingToExport);
      EXPECT_FALSE(QFile::exists(Out()));
      EXPECT_EQ(ExportMessage(outcome, Out()), "No files to export!");
      continue;
    }
    ASSERT_EQ(outcome.status, TExportOutcome::Written);
    EXPECT_EQ(outcome.EntryCount, c.lines.size());
    EXPECT_EQ(ExportMessage(outcome, Out()), "");
    const QString header =
        c.scan ? "Directory\tFound?\tFile Name\tSize\tCRC32\tName" : "Directory\tFile Name\tSize\tCRC32\tName";
    EXPECT_EQ(WrittenLines(), QStringList{header} + c.lines);
  }
}

TEST_F(ExportTest, SelectedEntriesAreWrittenWhateverTheIncludeSettings) {
  ListFolder(true);
  TExportSettings nothingIncluded;  // beyond found games
  nothingIncluded.ExportIncludingCompressed = false;
  TExportRequest request;
  request.SelectedOnly = true;
  request.ColumnOrder = {0};

  // Only the focused entry, when nothing is marked.
  list.SetFocusedRow(Row("screen.scr"));
  EXPECT_FALSE(AnyEntryMarked(list));
  TExportResult result = BuildExport(list, nothingIncluded, request);
  ASSERT_TRUE(result.Ok);
  EXPECT_EQ(result.Lines, QStringList({"Directory\tFound?\tFile Name", Line({dir, "", "screen.scr"})}));

  // The marked entries and the focused one, in list order.
  list.SetMarked(Row("other.tap"), true);
  list.SetMarked(Row("sub"), true);
  list.SetMarked(Row("pack.zip"), true);  // the archive, showing its first entry
  EXPECT_TRUE(AnyEntryMarked(list));
  result = BuildExport(list, nothingIncluded, request);
  EXPECT_EQ(result.EntryCount, 4);
  EXPECT_EQ(result.Lines, QStringList({"Directory\tFound?\tFile Name", Line({dir, "", "sub"}),
                                       Line({dir, "Yes", "pack.zip/copy.tap"}), Line({dir, "No", "other.tap"}),
                                       Line({dir, "", "screen.scr"})}));

  // The same rows exported as "all displayed files" follow the settings again: only
  // the found game passes.
  request.SelectedOnly = false;
  EXPECT_EQ(BuildExport(list, nothingIncluded, request).Lines,
            QStringList({"Directory\tFound?\tFile Name", Line({dir, "Yes", "known.tap"})}));
}

TEST_F(ExportTest, InsideAnArchiveDirectoryIsTheArchivesFolderAndArchiveItsName) {
  const QByteArray known = Fixture("tape/standard-tap.tap");
  ASSERT_TRUE(kvtest::MakeZip((dir + "box.zip").toStdString(),
                              {{"games/", "", false, 0, true},
                               {"games/known.tap", known.toStdString()},
                               {"other.tap", Fixture("tape/screentest.tap").toStdString()},
                               {"notes.xyz", "text"}}));
  list.AllFilesButton = true;  // the entries of every type, the folder entry too
  list.CurrentPlace = TShellPlace::Folder(folder.path());
  list.CurrentArchive = dir + "box.zip";
  Tcompressedfile archive;
  ASSERT_EQ(archive.ReadEntryList(list.CurrentArchive, false, false, true, false, list.CurrentFilter()), 0);
  list.ShowArchiveRows(archive.EntryRows);
  Explore();
  ASSERT_EQ(list.Kind(Row("games/")), ik_archivedir);

  TExportSettings settings;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingFolders = true;
  TExportRequest request;
  request.ColumnOrder = kColumns;
  const TExportResult result = BuildExport(list, settings, request);
  ASSERT_TRUE(result.Ok);
  // Entries are examined by the CRC32 the archive stores; one of a type that is not
  // examined, and the folder entry, are not checked.
  EXPECT_EQ(result.Lines,
            QStringList({"Directory\tArchive\tFound?\tFile Name\tSize\tCRC32\tName",
                         Line({dir, "box.zip/", "", "games/", "0", "00000000", ""}),
                         Line({dir, "box.zip/", "Yes", "games/known.tap", "37", kKnownCrc, "Known Game"}),
                         Line({dir, "box.zip/", "", "notes.xyz", "4", "3B8BA7C7", ""}),
                         Line({dir, "box.zip/", "No", "other.tap", "6937", kOtherCrc, ""})}));

  // An entry ending in a delimiter is a folder: left out unless folders are included.
  settings.ExportIncludingFolders = false;
  EXPECT_EQ(BuildExport(list, settings, request).EntryCount, 3);
  settings.ExportIncludingNotFound = false;
  EXPECT_EQ(BuildExport(list, settings, request).Lines.value(1),
            Line({dir, "box.zip/", "Yes", "games/known.tap", "37", kKnownCrc, "Known Game"}));
}

TEST_F(ExportTest, TheDefaultColumnsAreTheListsTextsWithoutTheArchiveMark) {
  ListFolder(true);
  TExportSettings settings;  // found games and archives: pack.zip and known.tap
  const TExportResult result = BuildExport(list, settings, TExportRequest());
  ASSERT_EQ(result.EntryCount, 2);
  EXPECT_EQ(result.Lines[0],
            "Directory\tFound?\tFile Name\tSize\tType\tModified\tAttributes\tCRC32\tSource\tName\tPublisher\t"
            "Re-Release Name\tRe-Release Publisher\tGenre\tYear\tLoader\tModel\tAuthor(s)\tJoysticks\tLanguage");
  // The archive's row carries the mark of data from inside an archive; the export does
  // not. Its line is the entry's: named inside the archive, with the entry's facts.
  const int pack = Row("pack.zip");
  ASSERT_TRUE(list.RowText(pack, 4).endsWith(kArchiveMark));
  for (int i = 1; i <= 2; ++i) {
    const QStringList fields = result.Lines[i].split('\t');
    ASSERT_EQ(fields.size(), 2 + kColumnCount) << result.Lines[i].toStdString();
    const int row = i == 1 ? pack : Row("known.tap");
    for (int column = 0; column < kColumnCount; ++column) {
      QString shown = i == 1 && column < 5 ? list.EntryText(row, column) : list.RowText(row, column);
      if (i == 1 && column == 0) shown = "pack.zip/" + shown;
      if (shown.endsWith(kArchiveMark)) shown.chop(1);
      EXPECT_EQ(fields[2 + column], shown) << ColumnInfo(column).Title;
    }
    EXPECT_EQ(fields[9], "Known Game");
    EXPECT_EQ(fields[10], "Some House");
  }
  EXPECT_FALSE(result.Lines.join("").contains(kArchiveMark));

  // The columns in the order the list shows them.
  TExportRequest reordered;
  reordered.ColumnOrder = {7, 0, 5};
  EXPECT_EQ(BuildExport(list, settings, reordered).Lines,
            QStringList({"Directory\tFound?\tName\tFile Name\tCRC32", Line({dir, "Yes", "Known Game", "pack.zip/copy.tap", kKnownCrc}),
                         Line({dir, "Yes", "Known Game", "known.tap", kKnownCrc})}));
}

TEST_F(ExportTest, TheFileIsWindows1252WithCrLfAndCountsWhatItCannotHold) {
  // "é" is in Windows-1252, "→" is not.
  WriteFile(dir + QString::fromUtf8("caf\u00e9\u2192.tap"), Fixture("tape/screentest.tap"));
  ListFolder(true);
  TExportSettings settings;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingCompressed = false;
  TExportRequest request;
  request.ColumnOrder = {0};
  const TExportOutcome outcome = ExportFileList(list, settings, request, Out());
  ASSERT_EQ(outcome.status, TExportOutcome::Written);
  EXPECT_EQ(outcome.Replaced, 1);
  EXPECT_EQ(ExportMessage(outcome, Out()), "1 characters that Windows-1252 cannot hold were written as \"?\".");
  const QByteArray d = dir.toUtf8();
  EXPECT_EQ(ReadFile(Out()), "Directory\tFound?\tFile Name\r\n" + d + "\tNo\tcaf\xE9?.tap\r\n" + d +
                                 "\tYes\tknown.tap\r\n" + d + "\tNo\tother.tap\r\n" + d + "\t\tscreen.scr\r\n");

  const struct {
    QString text;
    QByteArray bytes;
    int replaced;
  } texts[] = {
      {"plain ASCII", "plain ASCII", 0},
      {QString::fromUtf8("\u20ac \u0160 \u0178 \u00ff \u00a0"), "\x80 \x8A \x9F \xFF \xA0", 0},
      {QString(QChar(0x81)) + QChar(0x9D), "\x81\x9D", 0},  // the bytes the code page leaves undefined
      {QString::fromUtf8("\u0100\u2192x"), "??x", 2},
      {QString::fromUtf8("\U0001F600!"), "?!", 1},  // one character in two code units
  };
  for (const auto& t : texts) {
    int replaced = -1;
    EXPECT_EQ(EncodeWindows1252(t.text, &replaced), t.bytes) << t.text.toStdString();
    EXPECT_EQ(replaced, t.replaced) << t.text.toStdString();
  }
}

TEST_F(ExportTest, ATabOrLineBreakInANameIsABlankAndTheFileIsStillIdentified) {
  // File names on Linux may hold a TAB or a line break; the line keeps its fields.
  WriteFile(dir + "tab\tknown.tap", Fixture("tape/standard-tap.tap"));
  WriteFile(dir + "line\nknown.tap", Fixture("tape/standard-tap.tap"));
  ASSERT_TRUE(kvtest::MakeZip((dir + "tabs.zip").toStdString(),
                              {{"in\tzip.tap", Fixture("tape/standard-tap.tap").toStdString()}}));
  ListFolder(true);
  for (const QString& name : {QStringLiteral("tab\tknown.tap"), QStringLiteral("line\nknown.tap"), QStringLiteral("tabs.zip")}) {
    const int row = Row(name);
    ASSERT_GE(row, 0) << name.toStdString();
    EXPECT_EQ(list.DetectionState(row), dsGameFound) << name.toStdString();
    EXPECT_EQ(list.RowText(row, 5), kKnownCrc) << name.toStdString();
  }
  TExportRequest request;
  request.SelectedOnly = false;
  const TExportResult result = BuildExport(list, TExportSettings(), request);
  QStringList names;
  for (const QString& line : result.Lines) {
    const QStringList fields = line.split('\t');
    ASSERT_EQ(fields.size(), 2 + kColumnCount) << line.toStdString();
    names.append(fields[2]);
  }
  EXPECT_TRUE(names.contains("tab known.tap")) << names.join('|').toStdString();
  EXPECT_TRUE(names.contains("line known.tap")) << names.join('|').toStdString();
  EXPECT_TRUE(names.contains("tabs.zip/in zip.tap")) << names.join('|').toStdString();

  // Inside the archive the entry keeps its name.
  list.CurrentArchive = dir + "tabs.zip";
  Tcompressedfile archive;
  ASSERT_EQ(archive.ReadEntryList(list.CurrentArchive, false, false, true, false, list.CurrentFilter()), 0);
  list.ShowArchiveRows(archive.EntryRows);
  Explore();
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.Caption(0), "in\tzip.tap");
  EXPECT_EQ(list.RowText(0, 5), kKnownCrc);
  EXPECT_EQ(list.DetectionState(0), dsGameFound);
}

TEST_F(ExportTest, NothingIsWrittenWithoutALineOrOutsideTheDetailsView) {
  ListFolder(true);
  WriteFile(Out(), "an older export");
  TExportSettings settings;
  settings.ExportIncludingCompressed = false;
  settings.ExportScanAllFiles = false;
  TExportRequest request;
  // No found file in a list that was not explored: nothing passes, the old file stays.
  list.CurrentPlace = TShellPlace::Folder(folder.path());
  ASSERT_TRUE(list.ListCurrentFolder());
  TExportOutcome outcome = ExportFileList(list, settings, request, Out());
  EXPECT_EQ(outcome.status, TExportOutcome::NothingToExport);
  EXPECT_EQ(ReadFile(Out()), "an older export");

  // Entries that would pass, while the list shows icons.
  settings.ExportIncludingNotFound = true;
  request.DetailsView = false;
  EXPECT_FALSE(BuildExport(list, settings, request).Ok);
  EXPECT_EQ(ExportFileList(list, settings, request, Out()).status, TExportOutcome::NothingToExport);
  EXPECT_EQ(ReadFile(Out()), "an older export");

  // An empty folder has no line to write.
  QTemporaryDir empty;
  list.CurrentPlace = TShellPlace::Folder(empty.path());
  ASSERT_TRUE(list.ListCurrentFolder());
  request.DetailsView = true;
  EXPECT_EQ(ExportFileList(list, settings, request, outFolder.filePath("new.txt")).status,
            TExportOutcome::NothingToExport);
  EXPECT_FALSE(QFile::exists(outFolder.filePath("new.txt")));

  // A folder that is not there: the file cannot be written.
  list.CurrentPlace = TShellPlace::Folder(folder.path());
  ASSERT_TRUE(list.ListCurrentFolder());
  const QString unwritable = outFolder.filePath("gone/Export.txt");
  outcome = ExportFileList(list, settings, request, unwritable);
  EXPECT_EQ(outcome.status, TExportOutcome::WriteFailed);
  EXPECT_FALSE(outcome.Error.isEmpty());
  EXPECT_EQ(ExportMessage(outcome, unwritable), "Error writing file " + unwritable + "!");
}

class DrivesExportTest : public ExportTest {
 protected:
  void TearDown() override {
    TVolumes& volumes = TVolumes::Instance();
    volumes.SetMountTable({});
    volumes.SetProbe(nullptr);
    volumes.Reset();
  }
};

TEST_F(DrivesExportTest, APlaceOutsideTheFileSystemHasNoDirectory) {
  TVolumes& volumes = TVolumes::Instance();
  volumes.Reset();
  volumes.SetProbe([](const QString&) { return true; });
  volumes.SetMountTable("28 1 254:0 / / rw - ext4 /dev/vda rw\n" +
                        ("40 28 0:50 / " + folder.path().toUtf8() + " rw - ext4 /dev/vdb rw\n"));
  list.CurrentPlace = TShellPlace::Drives();
  ASSERT_TRUE(list.ListCurrentFolder());
  ASSERT_EQ(list.RowCount(), 2);
  ASSERT_EQ(list.Kind(0), ik_drive);
  TExportSettings settings;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingFolders = true;
  TExportRequest request;
  request.ColumnOrder = {0};
  // Drives are system objects.
  EXPECT_FALSE(BuildExport(list, settings, request).Ok);
  settings.ExportIncludingSystemFolders = true;
  EXPECT_EQ(BuildExport(list, settings, request).Lines,
            QStringList({"Directory\tFound?\tFile Name", Line({"", "", "/"}), Line({"", "", folder.path()})}));
}

// --- the dialog

TEST(TabfileExportForm, LoadsAndGivesBackTheSettings) {
  QTemporaryDir base;
  TTabfileExportForm form;
  EXPECT_EQ(form.windowTitle(), "Tabulator text file export");
  TExportSettings settings;
  settings.ExportFilename = "list.txt";
  settings.ExportScanAllFiles = false;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingSystemFolders = true;
  settings.ExportIncludingFolders = true;
  settings.ExportIncludingCompressed = false;
  form.Load(settings, true, base.path());
  EXPECT_EQ(form.Settings(), settings);
  EXPECT_TRUE(form.SelectedOnly());
  EXPECT_EQ(form.ExportPath(), base.path() + "/list.txt");
  form.AllFilesButton()->setChecked(true);
  EXPECT_FALSE(form.SelectedOnly());

  // Without a selection only all entries can be exported.
  form.Load(TExportSettings(), false, base.path());
  EXPECT_EQ(form.Settings(), TExportSettings());
  EXPECT_FALSE(form.SelectedOnly());
  EXPECT_TRUE(form.AllFilesButton()->isChecked());
  EXPECT_FALSE(form.AllFilesButton()->isEnabled());
  EXPECT_FALSE(form.SelectedFilesButton()->isEnabled());
}

TEST(TabfileExportForm, ControlsAreEnabledByWhatIsChosen) {
  QTemporaryDir base;
  ASSERT_TRUE(QDir(base.path()).mkdir("lists"));
  const struct {
    QString fileName;
    bool scan, selectedOnly;
    bool start, notFound, others;  // others: the folder and archive check boxes
  } cases[] = {
      {"Export.txt", true, false, true, true, true},
      {"Export.txt", false, false, true, false, true},
      {"Export.txt", true, true, true, false, false},
      {"Export.txt", false, true, true, false, false},
      {"lists/Export.txt", true, false, true, true, true},
      {base.path() + "/lists/x.txt", true, false, true, true, true},
      {"missing/Export.txt", true, false, false, true, true},
      {"lists", true, false, false, true, true},  // a folder, no file name
      {"", true, false, false, true, true},
  };
  TTabfileExportForm form;
  form.Load(TExportSettings(), true, base.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName.toStdString() + (c.scan ? " scan" : " no scan") + (c.selectedOnly ? " selected" : " all"));
    form.FileNameEdit()->setText(c.fileName);
    (c.scan ? form.ScanButton() : form.NoScanButton())->setChecked(true);
    (c.selectedOnly ? form.SelectedFilesButton() : form.AllFilesButton())->setChecked(true);
    EXPECT_EQ(form.StartEnabled(), c.start);
    EXPECT_EQ(form.NotFoundBox()->isEnabled(), c.notFound);
    EXPECT_EQ(form.SystemFoldersBox()->isEnabled(), c.others);
    EXPECT_EQ(form.FoldersBox()->isEnabled(), c.others);
    EXPECT_EQ(form.CompressedBox()->isEnabled(), c.others);
    // The pairs exclude only their own partner.
    EXPECT_NE(form.ScanButton()->isChecked(), form.NoScanButton()->isChecked());
    EXPECT_NE(form.AllFilesButton()->isChecked(), form.SelectedFilesButton()->isChecked());
  }
}

}  // namespace
}  // namespace kv
