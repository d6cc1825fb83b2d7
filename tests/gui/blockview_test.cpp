// The block view: the rows of a loaded file, what a selected block shows (listing,
// picture, dump), the order of loads in the pane, and the pane in the main window
// (its View menu switch, its setting, the focused file shown).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <map>

#include "GuiSupport.h"
#include "app/MainWindow.h"
#include "model/CRC32.h"
#include "app/Settings.h"
#include "browser/BlockView.h"
#include "browser/BlockViewPane.h"
#include "browser/FileListView.h"
#include "formats/Loader.h"
#include "QtPrinters.h"
#include "model/BlockKinds.h"
#include "model/Bytes.h"
#include "model/SpectrumFile.h"

namespace kv {
namespace {

// Every fixture tape the tests load or read as raw bytes comes from this folder, which is fixed
// when the tests are built.
const QString kTapeFolder = QStringLiteral(KV_FIXTURES_DIR "/tape");

// The path points into the tape folder and the name is the bare file name. LoadTape checks that
// BlockFileWork hands back the same name with its result.
TThumbnailRequest RequestFor(const QString& name) {
  TThumbnailRequest request;
  request.path = kTapeFolder + QLatin1Char('/') + name;
  request.name = name;
  return request;
}

// Runs the same load the pane uses, BlockFileWork, but on the calling thread. The file comes back
// null when the tape is missing or unreadable, so callers check it before use.
std::shared_ptr<TSpectrumFile> LoadTape(const QString& name) {
  TBlockFileResult result = BlockFileWork(RequestFor(name));
  EXPECT_EQ(result.name, name);
  return result.file;
}

// A file that cannot be opened is only a non-fatal failure, and the result is then empty. Any size
// check that follows fails instead of the test crashing.
QByteArray FixtureBytes(const QString& name) {
  QFile file(kTapeFolder + QLatin1Char('/') + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return file.readAll();
}

// The listing expected for the program block of basictest.tap. Colour and position controls appear
// as braced tokens, and the non-ASCII characters are given as UTF-8 escapes.
const QString kBasicTestListing = QString::fromUtf8(
    "  10 REM {AT 0,0}\xE2\x96\x9C{PAPER 5}\xE2\x96\x97{PAPER 3}hello123{PAPER 1}{INK 5}{PAPER 6}\n"
    "  15 PRINT {INK 0}{PAPER 7}\"80\"\n"
    "  20 DATA 1,2,3,4: LIST : NEW\n");

// The bytes a dump line shows in hex (between the offset and the characters).
QByteArray BytesOfDumpLine(const QString& line) {
  // A dump line is six offset digits and two spaces (8 characters), then 16 byte columns of "XX "
  // with one extra space after the eighth: 16 * 3 + 1 = 49 characters. The character column is
  // therefore never parsed.
  QByteArray bytes;
  // Splitting with SkipEmptyParts drops the middle gap and the padding that follows the last byte
  // of a short line. For "000010  70   ...", only "70" is left.
  for (const QString& part : line.mid(8, 49).split(QLatin1Char(' '), Qt::SkipEmptyParts))
    bytes.append(static_cast<char>(part.toInt(nullptr, 16)));
  return bytes;
}

// --- rows and contents, without a window

TEST(BlockView, RowsOfABasicTapeAreTheFieldsInfoPrints) {
  const std::shared_ptr<TSpectrumFile> file = LoadTape(QStringLiteral("basictest.tap"));
  ASSERT_TRUE(file);
  // One row per line of the view. Rows 0 and 1 describe the file as a whole; the rest describe its
  // blocks.
  const std::vector<TBlockRow> rows = BlockRowsOf(*file);
  // As `kestrelview-cli info basictest.tap` lists them.
  const struct {
    int kind;
    const char* title;
    const char* details;
    const char* length;
    const char* crc;
  } expected[] = {
      {commonfiletypeinfo, "FILE TYPE", "Simple tape files ", "", ""},
      {commonfileinfo, "FILE INFO", "Format:TAP/BLK,  CRC:82CE662D,  Size:215", "", ""},
      {tapeprogramheader, "PROGR \"BASIC\"", "Prog:78;  Vars:112", "17", "9803A322"},
      {programblock, "  Program data", "", "78", "08221F86"},
      {varsblock, "  Variables data", "", "112", "CBA8F879"},
  };
  // The table lists five rows: the type line, the file line, the header and the header's two data
  // parts.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].kind, expected[i].kind);
    EXPECT_EQ(rows[i].title, expected[i].title);
    EXPECT_EQ(rows[i].details, expected[i].details);
    EXPECT_EQ(rows[i].length, expected[i].length);
    EXPECT_EQ(rows[i].crc, expected[i].crc);
    // None of these rows has an address; only a block that loads to a fixed place, such as the
    // screen below, fills it.
    EXPECT_EQ(rows[i].address, "");
  }
  // A screen's address is where it loads.
  const std::vector<TBlockRow> screen = BlockRowsOf(*LoadTape(QStringLiteral("screentest.tap")));
  // Row 3 is the screen's data block: 6912 bytes loaded at 16384.
  ASSERT_EQ(screen.size(), 4u);
  EXPECT_EQ(screen[3].address, "16384");
  EXPECT_EQ(screen[3].length, "6912");
  EXPECT_EQ(screen[3].crc, "FF183A34");

  // The model shows the same rows, with the kind's icon and name in the first column.
  TBlockListModel model;
  // Each fake icon is one pixel whose red channel holds the kind number, so the loop below can
  // read the kind back from the icon. This only works while kind numbers fit in one byte, which is
  // what QColor::fromRgb accepts.
  model.SetKindImages([](int kind) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(QColor::fromRgb(kind, 0, 0));
    return image;
  });
  model.SetFile(file);
  ASSERT_EQ(model.rowCount(), static_cast<int>(rows.size()));
  // Seven columns: the kind icon, then title, details, address, pause, CRC and one more that this
  // loop does not compare.
  EXPECT_EQ(model.columnCount(), 7);
  EXPECT_EQ(model.headerData(TBlockListModel::ColCrc, Qt::Horizontal).toString(), "CRC32");
  for (int r = 0; r < model.rowCount(); ++r) {
    const TBlockRow& row = rows[static_cast<size_t>(r)];
    EXPECT_EQ(model.index(r, TBlockListModel::ColTitle).data().toString(), row.title);
    EXPECT_EQ(model.index(r, TBlockListModel::ColDetails).data().toString(), row.details);
    EXPECT_EQ(model.index(r, TBlockListModel::ColAddress).data().toString(), row.address);
    EXPECT_EQ(model.index(r, TBlockListModel::ColPause).data().toString(), row.pause);
    EXPECT_EQ(model.index(r, TBlockListModel::ColCrc).data().toString(), row.crc);
    const QImage icon = model.index(r, TBlockListModel::ColKind).data(Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(qRed(icon.pixel(0, 0)), row.kind);
    // The tooltip of the kind column must end with the kind's name; any prefix is allowed.
    EXPECT_TRUE(model.index(r, TBlockListModel::ColKind)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .endsWith(QString::fromUtf8(BlockKindName(row.kind))));
  }
  // Passing a null file empties the model.
  model.SetFile(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(BlockView, NothingLoadsFromAFileNoReaderTakesOrThatIsMissing) {
  TBlockFileResult missing = BlockFileWork(RequestFor(QStringLiteral("no such file.tap")));
  EXPECT_FALSE(missing.file);
  TThumbnailRequest text;
  text.path = QStringLiteral(KV_FIXTURES_DIR "/README.md");
  text.name = QStringLiteral("README.md");
  EXPECT_FALSE(BlockFileWork(text).file);
}

TEST(BlockView, ATapeShowsWhatItHoldsWithoutTheLinesOfItsSignal) {
  // The view loads as the file list does, whatever the command-line tool's --all-lines.
  const QString name = QStringLiteral("complete-tzx.tzx");
  const std::shared_ptr<TSpectrumFile> shown = LoadTape(name);
  ASSERT_TRUE(shown);
  const QByteArray bytes = FixtureBytes(name);
  // Loads the fixture straight from its bytes with SkipInfoBlocks as given. The pane's file must
  // match the count with info blocks skipped and hold fewer blocks than the full load.
  const auto loaded = [&](bool skip) {
    TSpectrumFile file;
    // The stream reads from the QByteArray captured by reference, so those bytes must stay alive
    // while the loader runs.
    TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    TLoadOptions options;
    options.SkipInfoBlocks = skip;
    // A zero result from LoadSpectrumFile means the load failed.
    EXPECT_NE(LoadSpectrumFile(file, stream, name.toStdString(), bytes.size(), 0, options), 0);
    file.SplitAll(true);
    return file.BlockCount();
  };
  EXPECT_EQ(shown->BlockCount(), loaded(true));
  EXPECT_LT(shown->BlockCount(), loaded(false));
}

TEST(BlockView, AProgramBlockShowsItsListing) {
  const std::shared_ptr<TSpectrumFile> file = LoadTape(QStringLiteral("basictest.tap"));
  ASSERT_TRUE(file);
  int program = -1;
  // The loop stops at the first program block, because the condition tests program < 0.
  for (int i = 0; i < file->BlockCount() && program < 0; ++i)
    if (file->BlockKind(i) == programblock) program = i;
  ASSERT_GE(program, 0);
  const TBlockContent content = BlockContentOf(*file, program);
  EXPECT_EQ(content.kind, TBlockContent::Listing);
  // As `kestrelview-cli list basictest.tap 3` prints it.
  EXPECT_EQ(program, 3);
  EXPECT_EQ(content.text, kBasicTestListing);
}

// Codes 163 and 164 are user graphics T and U in 48K BASIC, SPECTRUM and PLAY in 128K
// BASIC: the pane's "128K BASIC" box decides, for the block shown now and the next.
TEST(BlockView, The128KBoxListsTheTwo128KKeywords) {
  auto file = std::make_shared<TSpectrumFile>();
  // One BASIC line: line number 10 stored high byte first, then a body length of 3 stored low byte
  // first (the two codes plus the 0x0D that ends the line).
  const uint8_t line[] = {0x00, 0x0A, 0x03, 0x00, 0xA3, 0xA4, 0x0D};
  file->AddDataBlock(programblock, MakeBuffer(line, sizeof line), sizeof line, -1, false);
  EXPECT_EQ(BlockContentOf(*file, 0).text, "  10 {UDG T}{UDG U}\n");
  // The third argument asks for the 128K reading of the same bytes.
  EXPECT_EQ(BlockContentOf(*file, 0, true).text, "  10 SPECTRUM PLAY\n");

  TBlockViewPane pane;
  pane.Model().SetFile(file);
  pane.SelectBlock(0);
  EXPECT_FALSE(pane.Basic128());
  EXPECT_EQ(pane.TextView().toPlainText(), "  10 {UDG T}{UDG U}\n");
  // Clicking the box redraws the block already selected. No new SelectBlock call is needed for the
  // text to change.
  pane.Basic128Box().click();
  EXPECT_TRUE(pane.Basic128());
  EXPECT_EQ(pane.TextView().toPlainText(), "  10 SPECTRUM PLAY\n");
}

TEST(BlockView, AScreenBlockShowsThePictureOfItsBytes) {
  const std::shared_ptr<TSpectrumFile> file = LoadTape(QStringLiteral("screentest.tap"));
  ASSERT_TRUE(file);
  // Block 3 is the screen's data, as in the row check of the first test.
  const TBlockContent content = BlockContentOf(*file, 3);
  ASSERT_EQ(content.kind, TBlockContent::Picture);
  ASSERT_EQ(content.image.size(), QSize(256, 192));
  // Every pixel has the colour its bit and attribute give (FLASH in its first phase):
  // one colour per Spectrum colour, and different colours for different ones.
  const QByteArray tape = FixtureBytes(QStringLiteral("screentest.tap"));
  // TAP layout: a 21-byte header block, then 2 length bytes and a flag before the data (24 bytes
  // in all), then 6912 screen bytes and one trailing byte (24 + 6912 + 1 = 6937).
  ASSERT_EQ(tape.size(), 6937);
  const auto* screen = reinterpret_cast<const uint8_t*>(tape.constData()) + 24;  // past the header and the flag
  std::map<int, QRgb> colours;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) {
      // Spectrum screen address: y bits 7-6 give address bits 12-11, y bits 2-0 give bits 10-8, y
      // bits 5-3 give bits 7-5, and x / 8 gives bits 4-0. For y = 9, x = 16: 0 | 256 | 32 | 2 =
      // 290.
      const uint8_t pixels = screen[((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | (x >> 3)];
      // Attributes start at 6144, with 32 per row of 8 pixel lines. For y = 9, x = 16 this is 6144
      // + 32 + 2 = 6178.
      const uint8_t attribute = screen[6144 + (y / 8) * 32 + x / 8];
      // Bit 7 of a byte is the leftmost of its eight pixels.
      const bool ink = (pixels >> (7 - (x & 7))) & 1;
      // Ink is attribute bits 0-2 and paper bits 3-5. FLASH (bit 7) is ignored, which is the first
      // phase, with no swap.
      const int colour = ink ? attribute & 7 : (attribute >> 3) & 7;
      // BRIGHT (0x40) gives keys 9-15 for colours 1-7. Black stays key 0 either way, since bright
      // black is the same black.
      const int key = colour != 0 && (attribute & 0x40) ? colour + 8 : colour;
      const QRgb shown = content.image.pixel(x, y);
      // The first pixel seen for each key fixes that key's colour; every later pixel with the same
      // key must show exactly that colour.
      const auto [at, added] = colours.emplace(key, shown);
      ASSERT_EQ(at->second, shown) << "pixel " << x << "," << y;
    }
  // More than two keys shows that the fixture really uses its attributes. The pair loop then
  // requires different keys to have different RGB values.
  EXPECT_GT(colours.size(), 2u);
  for (auto a = colours.begin(); a != colours.end(); ++a)
    for (auto b = std::next(a); b != colours.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " " << b->first;
}

TEST(BlockView, ADataBlockShowsAHexAndCharacterDump) {
  const std::shared_ptr<TSpectrumFile> file = LoadTape(QStringLiteral("basictest.tap"));
  ASSERT_TRUE(file);
  int variables = -1;
  for (int i = 0; i < file->BlockCount() && variables < 0; ++i)
    if (file->BlockKind(i) == varsblock) variables = i;
  ASSERT_GE(variables, 0);
  const TBlockContent content = BlockContentOf(*file, variables);
  ASSERT_EQ(content.kind, TBlockContent::Dump);
  // The 112 bytes of variables follow the 78 bytes of program in the tape's data block.
  const QByteArray expected = FixtureBytes(QStringLiteral("basictest.tap")).mid(24 + 78, 112);
  const QStringList lines = content.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // 112 bytes at 16 per line fill exactly 7 lines.
  ASSERT_EQ(lines.size(), 7);
  QByteArray shown;
  for (int l = 0; l < lines.size(); ++l) {
    EXPECT_TRUE(lines[l].startsWith(QStringLiteral("%1  ").arg(l * 16, 6, 16, QLatin1Char('0')).toUpper())) << l;
    shown += BytesOfDumpLine(lines[l]);
  }
  EXPECT_EQ(shown, expected);
  // Nothing for an index outside the file.
  EXPECT_EQ(BlockContentOf(*file, file->BlockCount()).kind, TBlockContent::Nothing);
  EXPECT_EQ(BlockContentOf(*file, -1).kind, TBlockContent::Nothing);
}

TEST(BlockView, DumpLinesLineUpAndALongBlockIsCut) {
  std::vector<uint8_t> bytes(40);
  // Each byte is i * 7 cut to 8 bits, except byte 1 ('A') and byte 2 (0x7F). Byte 3 is 21 = 0x15
  // and byte 5 is 35 = 0x23 ('#'). Control bytes and 0x7F show as '.'.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i == 1 ? 'A' : i == 2 ? 0x7F : i * 7);
  // Zero bytes give no lines. A short last line is padded so its characters start in the same
  // column as a full line's. With a limit of 16, only one line of the 40 bytes is shown, followed
  // by a note.
  const struct {
    size_t size, limit;
    QStringList lines;
  } cases[] = {
      {0, kBlockDumpLimit, {}},
      {3, kBlockDumpLimit,
       {QStringLiteral("000000  00 41 7F                                          .A.")}},
      {17, kBlockDumpLimit,
       {QStringLiteral("000000  00 41 7F 15 1C 23 2A 31  38 3F 46 4D 54 5B 62 69  .A...#*18?FMT[bi"),
        QStringLiteral("000010  70                                                p")}},
      {40, 16,
       {QStringLiteral("000000  00 41 7F 15 1C 23 2A 31  38 3F 46 4D 54 5B 62 69  .A...#*18?FMT[bi"),
        QStringLiteral("(the first 16 of 40 bytes are shown)")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const QString text = HexDumpText(bytes.data(), c.size, c.limit);
    // SkipEmptyParts lets a trailing newline, and the empty text of a zero-size dump, compare as
    // plain line lists.
    EXPECT_EQ(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts), c.lines);
  }
}

TEST(BlockView, PicturesAreEnlargedByWholeFactors) {
  // The factor is the smaller of the whole width and height ratios, never below 1. For 1000x400:
  // 1000 / 256 = 3 and 400 / 192 = 2, giving 2. For 100x50 both ratios are 0, which becomes 1.
  const struct {
    QSize picture, space;
    int factor;
  } cases[] = {
      {{256, 192}, {800, 600}, 3},
      {{256, 192}, {1000, 400}, 2},  // the height decides
      {{256, 192}, {511, 383}, 1},
      {{256, 192}, {100, 50}, 1},    // too small: shown at its own size
      {{0, 0}, {800, 600}, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PictureScale(c.picture, c.space), c.factor) << c.space.width() << "x" << c.space.height();
}

// --- the pane

TEST(BlockView, OnlyTheNewestLoadIsShown) {
  // Loads finish in any order: the runner keeps them until the test runs them.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> jobs;
  TBlockViewPane pane;
  // The runner stores each load's work and its completion instead of running them. The test then
  // calls each pair in any order it likes, always the work before its completion.
  pane.SetRunner([&](std::function<void()> work, std::function<void()> then) {
    jobs.emplace_back(std::move(work), std::move(then));
  });
  QSignalSpy shown(&pane, &TBlockViewPane::FileShown);
  pane.ShowRequest(RequestFor(QStringLiteral("screentest.tap")));
  pane.ShowRequest(RequestFor(QStringLiteral("basictest.tap")));
  // Each ShowRequest queues exactly one job, and the pane is loading while one is pending.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(pane.Loading());
  // The second arrives first and is shown; the first, arriving late, is dropped.
  jobs[1].first();
  jobs[1].second();
  jobs[0].first();
  jobs[0].second();
  // Both loads completed, but only the newer one reached FileShown. The stale one is dropped and
  // does not clear Loading or replace the rows.
  EXPECT_EQ(shown.count(), 1);
  EXPECT_FALSE(pane.Loading());
  ASSERT_EQ(pane.Model().rowCount(), static_cast<int>(BlockRowsOf(*LoadTape(QStringLiteral("basictest.tap"))).size()));
  EXPECT_TRUE(pane.Caption().text().startsWith("basictest.tap"));
  // The first block that holds data is selected and shown, not the file's type line.
  const int first = FirstBlockWithData(*LoadTape(QStringLiteral("basictest.tap")));
  EXPECT_GT(first, 0);
  EXPECT_EQ(pane.SelectedBlock(), first);
  EXPECT_EQ(pane.BlockList().currentIndex().row(), first);
  EXPECT_NE(pane.Content().kind, TBlockContent::Nothing);
  EXPECT_NE(pane.Model().Rows()[0].title, pane.Model().Rows()[static_cast<size_t>(first)].title);

  // A folder focused meanwhile: the load under way is dropped as well.
  jobs.clear();
  pane.ShowRequest(RequestFor(QStringLiteral("screentest.tap")));
  // Clear replaces the caption with the given text, empties the list and leaves the load under way
  // with nothing to show when it finishes.
  pane.Clear(QStringLiteral("a folder"));
  jobs[0].first();
  jobs[0].second();
  EXPECT_EQ(pane.Model().rowCount(), 0);
  // -1 means that no block is selected.
  EXPECT_EQ(pane.SelectedBlock(), -1);
  EXPECT_EQ(pane.Caption().text(), "a folder");
}

TEST(BlockView, SelectingABlockShowsWhatItHolds) {
  TBlockViewPane pane;
  pane.resize(600, 700);
  pane.show();
  // No runner is set, and the test expects the rows as soon as ShowRequest returns.
  pane.ShowRequest(RequestFor(QStringLiteral("screentest.tap")));
  ASSERT_EQ(pane.Model().rowCount(), 4);
  // Moving the list's current index selects the block just as SelectBlock does.
  pane.BlockList().setCurrentIndex(pane.Model().index(3, TBlockListModel::ColTitle));
  EXPECT_EQ(pane.SelectedBlock(), 3);
  ASSERT_EQ(pane.Content().kind, TBlockContent::Picture);
  // The picture fills what it can of its space by a whole factor.
  const QPixmap picture = pane.PictureLabel().pixmap();
  // The pixmap is the 256x192 picture multiplied by the pane's whole factor, which depends on the
  // space the 600x700 pane gives it.
  EXPECT_EQ(picture.size(), QSize(256, 192) * pane.PictureFactor());
  EXPECT_TRUE(pane.PictureLabel().isVisible());

  pane.ShowRequest(RequestFor(QStringLiteral("basictest.tap")));
  int program = -1;
  // There is no break, so the last program row is the one chosen.
  for (int r = 0; r < pane.Model().rowCount(); ++r)
    if (pane.Model().Rows()[static_cast<size_t>(r)].kind == programblock) program = r;
  ASSERT_GE(program, 0);
  pane.SelectBlock(program);
  EXPECT_EQ(pane.BlockList().currentIndex().row(), program);
  EXPECT_TRUE(pane.TextView().isVisible());
  EXPECT_TRUE(pane.TextView().isReadOnly());
  EXPECT_EQ(pane.TextView().toPlainText(), pane.Content().text);
  // The text view shows the block's content unchanged, controls written as braced tokens.
  EXPECT_TRUE(pane.TextView().toPlainText().contains(QStringLiteral("  15 PRINT {INK 0}{PAPER 7}\"80\"\n")));
}

// --- in the main window

// Puts the kept settings back as they were when the test started.
class TKeptSettings {
 public:
  // Takes a copy of every stored key and value before the test writes any.
  TKeptSettings() {
    std::unique_ptr<QSettings> settings = ProgramSettings();
    for (const QString& key : settings->allKeys()) values_[key] = settings->value(key);
  }
  // Wipes whatever the test stored and writes the copy back. Tests declare the object before their
  // windows so that it is destroyed after them.
  ~TKeptSettings() {
    std::unique_ptr<QSettings> settings = ProgramSettings();
    settings->clear();
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) settings->setValue(it.key(), it.value());
  }

 private:
  QMap<QString, QVariant> values_;
};

TEST(BlockViewWindow, TheViewMenuSwitchesThePaneAndTheSettingKeepsIt) {
  TKeptSettings kept;
  {
    Tmainform window(ParseCommandLine({kTapeFolder}));
    window.show();
    // Actions are looked up by object name; "&k" in the text makes K the mnemonic.
    QAction* action = window.Action(QStringLiteral("BlockViewAction"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Bloc&k view");
    EXPECT_TRUE(action->isCheckable());
    QMenu* view = nullptr;
    // The View menu is found by its text among the menu bar's actions.
    for (QAction* menu : window.menuBar()->actions())
      if (menu->text() == "&View") view = menu->menu();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->actions().contains(action));

    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(window.BlockViewDock().isVisible());
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(window.BlockViewDock().isVisible());
    EXPECT_TRUE(window.BlockView().isVisible());
    // The settings are written while the pane is shown; the second window below starts from them.
    ASSERT_TRUE(window.SaveSettings(true));
    // Switched off and on again after the save, the pane ends this block shown, the state that was
    // saved.
    action->trigger();
    EXPECT_FALSE(window.BlockViewDock().isVisible());
    action->trigger();
  }
  {
    // The next run starts with the pane shown; switched off, it stays off.
    Tmainform window(ParseCommandLine({kTapeFolder}));
    window.show();
    QAction* action = window.Action(QStringLiteral("BlockViewAction"));
    EXPECT_TRUE(action->isChecked());
    EXPECT_TRUE(window.BlockViewDock().isVisible());
    EXPECT_FALSE(window.BlockView().Basic128());
    // The 128K box and the list's column widths are kept as well.
    window.BlockView().SetBasic128(true);
    window.BlockView().BlockList().header()->resizeSection(TBlockListModel::ColDetails, 333);
    action->trigger();
    ASSERT_TRUE(window.SaveSettings(true));
  }
  {
    Tmainform window(ParseCommandLine({kTapeFolder}));
    window.show();
    EXPECT_FALSE(window.Action(QStringLiteral("BlockViewAction"))->isChecked());
    EXPECT_FALSE(window.BlockViewDock().isVisible());
    EXPECT_TRUE(window.BlockView().Basic128());
    EXPECT_EQ(window.BlockView().BlockList().header()->sectionSize(TBlockListModel::ColDetails), 333);
  }
}

TEST(BlockViewWindow, TheFocusedFileFillsThePane) {
  TKeptSettings kept;
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.resize(1000, 800);
  window.show();
  TBlockViewPane& pane = window.BlockView();
  const TFileList& list = window.FileList();
  const int basic = list.Find("basictest.tap", 0, false);
  const int screen = list.Find("screentest.tap", 0, false);
  ASSERT_GE(basic, 0);
  ASSERT_GE(screen, 0);

  // Hidden, the pane loads nothing.
  window.ListView().SetCurrentRow(basic);
  // Lets queued events run so that a focus change could have reached the pane; Requested still
  // counting 0 shows that no load was asked for.
  QTest::qWait(50);
  EXPECT_EQ(pane.Model().rowCount(), 0);
  EXPECT_EQ(pane.Requested(), 0u);

  // Shown, it loads the focused file on a worker.
  window.Action(QStringLiteral("BlockViewAction"))->trigger();
  // The load now runs on a worker, so the test polls for up to 10 seconds until rows arrive and
  // loading ends.
  QTRY_VERIFY_WITH_TIMEOUT(pane.Model().rowCount() > 0 && !pane.Loading(), 10000);
  EXPECT_TRUE(pane.Caption().text().startsWith("basictest.tap"));
  const std::vector<TBlockRow> expected = BlockRowsOf(*LoadTape(QStringLiteral("basictest.tap")));
  ASSERT_EQ(pane.Model().Rows().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(pane.Model().Rows()[i].crc, expected[i].crc);
  // The file's line names its CRC32 rather than leaving it blank.
  const QByteArray bytes = kvtest::FileBytes(kTapeFolder + "/basictest.tap");
  EXPECT_EQ(pane.Model().Rows()[1].details,
            QString("Format:TAP/BLK,  CRC:%1,  Size:215")
                .arg(QString::fromStdString(Crc32Text(Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()))))));

  // A run of focus changes loads the last row only; its file replaces the one shown.
  const quint64 before = pane.Requested();
  // Moves to a neighbouring row (row 0 if basictest.tap is last), then straight on to the screen
  // tape. Requested must grow by exactly one for the two moves.
  window.ListView().SetCurrentRow(basic + 1 < list.RowCount() ? basic + 1 : 0);
  window.ListView().SetCurrentRow(screen);
  QTRY_VERIFY_WITH_TIMEOUT(pane.Requested() > before && !pane.Loading(), 10000);
  EXPECT_EQ(pane.Requested(), before + 1);
  EXPECT_TRUE(pane.Caption().text().startsWith("screentest.tap"));
  ASSERT_EQ(pane.Model().rowCount(), 4);
  pane.SelectBlock(3);
  EXPECT_EQ(pane.Content().kind, TBlockContent::Picture);

  window.Action(QStringLiteral("BlockViewAction"))->trigger();
  // Hiding the pane empties its list.
  EXPECT_EQ(pane.Model().rowCount(), 0);
}

TEST(BlockViewWindow, OpeningThePaneKeepsTheFocusedRowInViewAndShowsItsFirstData) {
  TKeptSettings kept;
  Tmainform window(ParseCommandLine({kTapeFolder}));
  window.resize(1000, 600);
  window.show();
  QAbstractItemView* view = window.ListView().ActiveView();
  const int last = window.FileList().RowCount() - 1;
  // More than 20 rows makes sure the last row can leave the view when the list loses height to the
  // pane.
  ASSERT_GT(last, 20);
  // True when the last row's rectangle lies wholly inside the list's viewport.
  const auto shown = [&] {
    return view->viewport()->rect().contains(view->visualRect(view->model()->index(last, 0)));
  };
  QTest::qWait(50);
  window.ListView().SetCurrentRow(last);
  QTRY_VERIFY_WITH_TIMEOUT(shown(), 2000);
  const int before = view->viewport()->height();
  window.Action(QStringLiteral("BlockViewAction"))->trigger();
  TBlockViewPane& pane = window.BlockView();
  QTRY_VERIFY_WITH_TIMEOUT(pane.Model().rowCount() > 0 && !pane.Loading(), 10000);
  // The pane took its room from the list, which keeps the most of it.
  QTRY_VERIFY_WITH_TIMEOUT(view->viewport()->height() < before - 50, 2000);
  EXPECT_GT(view->viewport()->height(), before / 3);
  QTRY_VERIFY_WITH_TIMEOUT(shown(), 2000);
  EXPECT_NE(pane.Content().kind, TBlockContent::Nothing);
  window.Action(QStringLiteral("BlockViewAction"))->trigger();
}

}  // namespace
}  // namespace kv
