// Organizing in the batch tools dialog: files listed as for a scan are written into a
// new tree in a real temporary output folder, through the dialog's fields and its run
// button, with the work on the job runner.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

#include "TestFiles.h"
#include "GuiSupport.h"
#include "PlainscanRecords.h"
#include "QtPrinters.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "tools/SearchZXFilesForm.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// Only these extensions are listed, so notes.txt in the first test stays out of the list.
const QString kTypes = QStringLiteral("tzx;tap;z80;dsk;sna;mgt");

constexpr auto Write = kvtest::WriteBytes;

// Every file under folder (hidden ones too) by its path relative to it.
std::map<QString, QByteArray> Tree(const QString& folder) {
  std::map<QString, QByteArray> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[QDir(folder).relativeFilePath(path)] = kvtest::FileBytes(path);
  }
  return files;
}

// The twelve game fields of a record.
QStringList Game(const QString& name, const QString& publisher, const QString& year) {
  // QStringList(12) holds twelve empty strings. The name goes in slot 1, the publisher in slot 2
  // and the year in slot 6, the same places the window's lookup fills.
  QStringList fields(12);
  fields[1] = name;
  fields[2] = publisher;
  fields[6] = year;
  return fields;
}

// What the tests' database knows, by file size (asked from the workers).
struct TFakeGames {
  // The lookup matches on size only and ignores the CRC. The lambda holds this, so the TFakeGames
  // must outlive any run that uses the lookup.
  std::map<int64_t, QStringList> games;
  TGameLookup Lookup() const {
    return [this](int64_t size, uint32_t) {
      const auto found = games.find(size);
      return found == games.end() ? QStringList() : found->second;
    };
  }
};


void WaitFor(const TSearchZXFilesForm& form) {
  // Waits up to 30 seconds for the run to end. A failed ASSERT here ends only this helper, not the
  // calling test.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Busy(); }, 30000));
}

// The lines by their file's name.
std::map<QString, const TScanEntry*> LinesByName(TSearchZXFilesForm& form) {
  std::map<QString, const TScanEntry*> lines;
  for (const TScanEntry& e : form.List().Entries()) lines[QFileInfo(e.path).fileName()] = &e;
  return lines;
}

QString InOutput(const QString& output, const QString& relative) {
  // Native separators, so the result compares equal to the destinations the lines show.
  return QDir::toNativeSeparators(output + QLatin1Char('/') + relative);
}

TOrganizeSettings SettingsFor(const QString& output) {
  TOrganizeSettings settings;
  settings.output = output;
  return settings;
}

// 300 and 200 bytes: the sizes differ, so the fake database tells the two games apart.
const QByteArray kJetpac = QByteArray("JETPAC-TAPE;").repeated(25);  // 300 bytes
const QByteArray kManic = QByteArray("MANIC").repeated(40);          // 200 bytes

TEST(OrganizeMode, EachGameIsWrittenOnceAndEveryLineSaysWhereItsFileWent) {
  QTemporaryDir source, output;
  // Three copies of one tape (loose, in a subfolder and inside a zip), one snapshot, and a text
  // file that kTypes leaves out: four lines are listed.
  Write(source.filePath("Jetpac.tap"), kJetpac);
  Write(source.filePath("sub/copy of jetpac.tap"), kJetpac);
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(source.filePath("pack.zip")).toStdString(),
                              {{"games/JETPAC.TAP", kJetpac.toStdString()}}));
  Write(source.filePath("Other.z80"), kManic);
  Write(source.filePath("notes.txt"), "not a Spectrum file");
  TFakeGames db;
  db.games[kJetpac.size()] = Game("Jetpac", "Ultimate", "1983");
  db.games[kManic.size()] = Game("Manic Miner", "Bug-Byte", "1983");
  const QString tree = output.filePath("tree");

  TSearchZXFilesForm form;
  // Default settings, so the dialog shows its default rule and copy mode.
  form.PrepareOrganize(afAll, kTypes, db.Lookup(), TOrganizeSettings());
  EXPECT_EQ(form.windowTitle(), "Organize ZX-Spectrum files into a new folder tree...");
  EXPECT_FALSE(form.StartScanAction()->isVisible());
  EXPECT_TRUE(form.OrganizeAction()->isVisible());
  EXPECT_EQ(form.OrganizeFields().rule->text(), "[Letter]/[Game Name] ([Year])([Publisher])");
  // The organize action stays disabled while nothing is listed.
  EXPECT_FALSE(form.OrganizeAction()->isEnabled());  // nothing listed yet
  form.AddFiles(source.path());
  WaitFor(form);
  ASSERT_EQ(form.List().Count(), 4);
  EXPECT_EQ(form.StatusText(), "4 file(s)");
  form.OrganizeFields().output->setText(tree);
  ASSERT_TRUE(form.OrganizeFields().copy->isChecked());

  form.OrganizeAction()->trigger();

  // The run holds the dialog's buttons and fields until it ends.
  EXPECT_TRUE(form.Busy());
  EXPECT_FALSE(form.OrganizeAction()->isEnabled());
  EXPECT_FALSE(form.AddFilesAction()->isEnabled());
  EXPECT_FALSE(form.ClearListAction()->isEnabled());
  EXPECT_FALSE(form.OrganizeFields().panel->isEnabled());
  WaitFor(form);
  EXPECT_TRUE(form.OrganizeAction()->isEnabled());
  EXPECT_TRUE(form.AddFilesAction()->isEnabled());
  EXPECT_TRUE(form.OrganizeFields().panel->isEnabled());
  EXPECT_FALSE(ProgressbarForm().State().Shown());

  // The rule fills in the database's name, year and publisher and keeps the file's extension, so
  // Other.z80 becomes Manic Miner.
  const std::map<QString, QByteArray> written{{"J/Jetpac (1983)(Ultimate).tap", kJetpac},
                                              {"M/Manic Miner (1983)(Bug-Byte).z80", kManic}};
  EXPECT_EQ(Tree(tree), written);
  EXPECT_EQ(kvtest::FileBytes(source.filePath("sub/copy of jetpac.tap")), kJetpac);  // copies leave the sources
  EXPECT_EQ(form.StatusText(), "2 written, 0 already there, 2 duplicates, 0 other formats, 0 left out, 0 failed");
  // One of the three tapes is written; the others name it.
  const TScanEntry* keeper = nullptr;
  int duplicates = 0;
  for (const TScanEntry& e : form.List().Entries()) {
    if (e.path.endsWith(".z80")) continue;
    if (e.state == ssOrganized) {
      EXPECT_EQ(keeper, nullptr);
      keeper = &e;
    }
  }
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(keeper->destination, InOutput(tree, "J/Jetpac (1983)(Ultimate).tap"));
  // The written line also carries the CRC of the bytes, as text.
  EXPECT_EQ(keeper->crc, QString::fromStdString(Crc32Text(Crc32OfBuffer(kJetpac.constData(), kJetpac.size()))));
  for (const TScanEntry& e : form.List().Entries()) {
    if (&e == keeper || e.path.endsWith(".z80")) continue;
    EXPECT_EQ(e.state, ssOrganizeDuplicate) << e.Text().toStdString();
    // Each duplicate's destination names the keeper's line.
    EXPECT_EQ(e.destination, "duplicate of " + keeper->Text());
    ++duplicates;
  }
  EXPECT_EQ(duplicates, 2);
  EXPECT_EQ(LinesByName(form)["Other.z80"]->destination, InOutput(tree, "M/Manic Miner (1983)(Bug-Byte).z80"));
  EXPECT_EQ(LinesByName(form)["Other.z80"]->state, ssOrganized);

  // Again: the output holds every file already and nothing is written twice.
  form.OrganizeAction()->trigger();
  WaitFor(form);
  EXPECT_EQ(Tree(tree), written);
  EXPECT_EQ(form.StatusText(), "0 written, 2 already there, 2 duplicates, 0 other formats, 0 left out, 0 failed");
  // The keeper pointer is still valid, so the second run updates the same list entries in place.
  EXPECT_EQ(keeper->state, ssOrganizePresent);
  EXPECT_EQ(keeper->destination, InOutput(tree, "J/Jetpac (1983)(Ultimate).tap"));

  // Without a database only TOSEC names say what a file is: the others go to Unknown/.
  QTemporaryDir bare;
  // With no lookup and no TOSEC-style name, a file keeps its own name under Unknown/. The three
  // tapes still yield one file.
  form.PrepareOrganize(afAll, kTypes, {}, SettingsFor(bare.filePath("tree")));
  form.OrganizeAction()->trigger();
  WaitFor(form);
  EXPECT_EQ(Tree(bare.filePath("tree")),
            (std::map<QString, QByteArray>{{"Unknown/Jetpac.tap", kJetpac}, {"Unknown/Other.z80", kManic}}));
}

TEST(OrganizeMode, ADryRunWritesNothingAndTheChoicesReachThePlan) {
  QTemporaryDir source, output;
  // 330 bytes, its own size, and listed in the database under the same game as the tape.
  const QByteArray tzx = QByteArray("JETPAC-TZX;").repeated(30);  // 330 bytes
  const QByteArray atic = QByteArray("ATIC").repeated(60);
  Write(source.filePath("Jetpac.tap"), kJetpac);
  Write(source.filePath("Jetpac.tzx"), tzx);
  // A TOSEC-style name: the leave-out rule below must catch its [cr Pirates] tag.
  Write(source.filePath("Manic Miner (1983)(Bug-Byte)[cr Pirates].z80"), kManic);
  // Its size is not in the database, so only its TOSEC name can place it.
  Write(source.filePath("Atic Atac (1983)(Ultimate).sna"), atic);
  TFakeGames db;
  db.games[kJetpac.size()] = Game("Jetpac", "Ultimate", "1983");
  db.games[tzx.size()] = Game("Jetpac", "Ultimate", "1983");
  const QString tree = output.filePath("tree");

  TSearchZXFilesForm form;
  form.PrepareOrganize(afAll, kTypes, db.Lookup(), SettingsFor(tree));
  form.AddFiles(source.path());
  WaitFor(form);
  ASSERT_EQ(form.List().Count(), 4);
  TOrganizeFields& fields = form.OrganizeFields();
  // Spaces, a dot and upper case in the list still make TZX the preferred format over tap.
  fields.prefer->setText(" TZX, .tap");
  fields.leaveOut->setText("[cr]");
  fields.dryRun->setChecked(true);

  form.OrganizeAction()->trigger();
  WaitFor(form);

  // A dry run does not even create the output folder.
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_EQ(form.StatusText(),
            "Dry run: 2 to be written, 0 already there, 0 duplicates, 1 other formats, 1 left out, 0 failed");
  auto lines = LinesByName(form);
  EXPECT_EQ(lines["Jetpac.tzx"]->state, ssOrganizePlanned);
  EXPECT_EQ(lines["Jetpac.tzx"]->destination, InOutput(tree, "J/Jetpac (1983)(Ultimate).tzx"));
  EXPECT_EQ(lines["Jetpac.tap"]->state, ssOrganizeOtherFormat);
  // The line of the format not chosen points at the file that was.
  EXPECT_TRUE(lines["Jetpac.tap"]->destination.endsWith("Jetpac.tzx")) << lines["Jetpac.tap"]->destination.toStdString();
  EXPECT_EQ(lines["Manic Miner (1983)(Bug-Byte)[cr Pirates].z80"]->state, ssOrganizeLeftOut);
  EXPECT_EQ(lines["Atic Atac (1983)(Ultimate).sna"]->destination, InOutput(tree, "A/Atic Atac (1983)(Ultimate).sna"));

  // Every format kept, files per folder limited, for real this time.
  fields.dryRun->setChecked(false);
  fields.allFormats->setChecked(true);
  // Keeping every format disables the preference list.
  EXPECT_FALSE(fields.prefer->isEnabled());
  // With one file per folder, J/ holds two Jetpac files and is split in two ranges, giving those
  // paths one more level.
  fields.perFolder->setValue(1);
  form.OrganizeAction()->trigger();
  WaitFor(form);
  const std::map<QString, QByteArray> files = Tree(tree);
  std::multiset<QByteArray> contents;
  for (const auto& [path, bytes] : files) {
    contents.insert(bytes);
    EXPECT_EQ(path.count('/'), path.startsWith("J/") ? 2 : 1) << path.toStdString();  // J/ is split in two ranges
  }
  EXPECT_EQ(contents, (std::multiset<QByteArray>{kJetpac, tzx, atic}));
  // The left-out file stays out even with every format kept.
  EXPECT_EQ(form.StatusText(), "3 written, 0 already there, 0 duplicates, 0 other formats, 1 left out, 0 failed");
}

TEST(OrganizeMode, AStoppedRunLeavesOnlyWholeFilesInTheOutput) {
  QTemporaryDir source, output;
  // Many entries of one zip: each is taken out of the archive on its own while the
  // files are written, which leaves time to stop in the middle.
  std::vector<kvtest::ZipEntry> entries;
  std::set<QByteArray> sources;
  for (int i = 0; i < 1000; ++i) {
    // Each source starts with its own number and repeats 40 to 46 times, so every entry's bytes
    // differ.
    const QByteArray bytes = ('#' + QByteArray::number(i) + ';').repeated(40 + i % 7);
    sources.insert(bytes);
    entries.push_back({QStringLiteral("game%1.tap").arg(i, 4, 10, QLatin1Char('0')).toStdString(), bytes.toStdString()});
  }
  ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(source.filePath("many.zip")).toStdString(), entries));
  const QString tree = output.filePath("tree");
  TSearchZXFilesForm form;
  form.PrepareOrganize(afAll, kTypes, {}, SettingsFor(tree));
  form.AddFiles(source.path());
  WaitFor(form);
  ASSERT_EQ(form.List().Count(), 1000);

  // Stop, answered Yes, once the progress window says files are being written.
  kvtest::RecordedMessages answering(TAnswer::Yes);
  QTimer watch;
  bool pressed = false;
  // Checked every millisecond; Stop is pressed once, when the caption shows the writing phase has
  // begun.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (pressed || !ProgressbarForm().State().Caption().startsWith("Writing files")) return;
    ProgressbarForm().SetStopPressed(true);
    pressed = true;
  });
  watch.start(1);
  form.OrganizeAction()->trigger();
  WaitFor(form);
  watch.stop();

  ASSERT_TRUE(pressed);
  // Exactly one question is asked.
  EXPECT_EQ(answering.messages, QStringList{"Are you sure to abort?"});
  EXPECT_TRUE(form.StatusText().contains("; stopped, ")) << form.StatusText().toStdString();
  const std::map<QString, QByteArray> files = Tree(tree);
  int written = 0, planned = 0;
  for (const TScanEntry& e : form.List().Entries()) {
    written += e.state == ssOrganized;
    planned += e.state == ssOrganizePlanned;
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(planned, 0);
  // Only whole files remain, one for each line marked organized.
  EXPECT_EQ(static_cast<int>(files.size()), written);
  for (const auto& [path, bytes] : files) {
    // No part file name is left, and each file's bytes equal one whole source.
    EXPECT_FALSE(IsOrganizePartFile(QFileInfo(path).fileName())) << path.toStdString();
    EXPECT_TRUE(sources.count(bytes)) << path.toStdString() << " is no whole copy of a source";
  }
  EXPECT_EQ(form.StatusText(),
            QStringLiteral("%1 written, 0 already there, 0 duplicates, 0 other formats, 0 left out, 0 failed; "
                           "stopped, %2 not written")
                .arg(written)
                .arg(planned));
}

TEST(OrganizeMode, TheSettingsComeInAndGoOutWithTheModalDialog) {
  TOrganizeSettings settings;
  settings.output = "/collections/sorted";
  settings.rule = "[Publisher]/[Game Name]";
  // Mode 2 shows the link button checked.
  settings.mode = 2;
  settings.prefer = "z80,tap";
  settings.allFormats = true;
  settings.perFolder = 250;
  settings.leaveOut = "cr h";
  TSearchZXFilesForm form;
  TOrganizeSettings seen;
  // The check runs while the dialog is shown, then rejects it.
  kvtest::WhenShown(form, [&] {
    seen = form.OrganizeSettings();
    TOrganizeFields& fields = form.OrganizeFields();
    EXPECT_TRUE(fields.panel->isVisible());
    EXPECT_TRUE(fields.link->isChecked());
    fields.move->setChecked(true);
    fields.output->setText("/collections/other");
    fields.perFolder->setValue(0);
    // 0 is shown as "no limit".
    EXPECT_EQ(fields.perFolder->text(), "no limit");
    form.reject();
  });
  int mode = afSubFolders;
  form.ShowOrganizeDialog(mode, kTypes, {}, settings);
  EXPECT_EQ(seen.rule, "[Publisher]/[Game Name]");
  EXPECT_EQ(seen.prefer, "z80,tap");
  EXPECT_EQ(seen.leaveOut, "cr h");
  EXPECT_TRUE(seen.allFormats);
  EXPECT_EQ(seen.perFolder, 250);
  // The scan-area mode passed in comes back unchanged.
  EXPECT_EQ(mode, afSubFolders);
  // The move button gives mode 1, and the settings are written back even though the dialog was
  // rejected.
  EXPECT_EQ(settings.mode, 1);
  EXPECT_EQ(settings.output, "/collections/other");
  EXPECT_EQ(settings.perFolder, 0);
  EXPECT_EQ(settings.rule, "[Publisher]/[Game Name]");

  // The scan keeps its own buttons and list.
  form.Prepare(false, afAll, kTypes, {});
  EXPECT_FALSE(form.OrganizeAction()->isVisible());
  EXPECT_TRUE(form.StartScanAction()->isVisible());
  EXPECT_EQ(&form.List(), &form.ScanList());
}

// The window's lookup for organizing answers from the open database and, unlike the
// scan's identification, marks no record found.
TEST(OrganizeMode, TheWindowsLookupAnswersWithoutMarkingRecordsFound) {
  QTemporaryDir dir;
  const QString database = dir.filePath("Knowledge.mdb");
  ASSERT_TRUE(kvtest::WriteTestRecords(database, {{"WoS", "Jetpac", "Ultimate", 1983}}));
  {
    Tmainform window(ParseCommandLine({dir.path(), "--db", dir.filePath("none.mdb")}));
    const TGameLookup lookup = window.Tools().OrganizeLookup();
    // Without an open database the lookup returns an empty list.
    EXPECT_TRUE(lookup(2001, 0xB0000001u).isEmpty());  // no database open
  }
  kvtest::RecordedMessages messages;
  Tmainform window(ParseCommandLine({dir.path(), "--db", database}));
  window.resize(800, 600);
  window.show();
  // The database opens once the window is shown; the lookup is used only after that.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.KnowledgeForm().Knowledge().IsOpen(); }, 10000));
  const TGameLookup lookup = window.Tools().OrganizeLookup();
  const QStringList fields = lookup(2001, 0xB0000001u);
  ASSERT_EQ(fields.size(), 12);
  EXPECT_EQ(fields[1], "Jetpac");
  EXPECT_EQ(fields[2], "Ultimate");
  EXPECT_EQ(fields[6], "1983");
  // The same size with another CRC finds nothing, so the CRC is part of the match.
  EXPECT_TRUE(lookup(2001, 0xB0000002u).isEmpty());
  // Flush writes pending changes first, so the record read back shows its stored flags.
  window.KnowledgeForm().Knowledge().Flush();
  const auto record = window.KnowledgeForm().Knowledge().Lookup("2001", "B0000001");
  ASSERT_TRUE(record.has_value());
  // The kFlagFound bit stays clear after the lookup.
  EXPECT_EQ(record->flags & kFlagFound, 0);
}

}  // namespace
}  // namespace kv
