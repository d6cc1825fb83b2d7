// The drawing of the file list: row colours, the thumbnail frame with its picture and
// picture number, the archive marker in a cell, the detection-state images, the
// delegate's place in the view, and the block icons.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>

#include <functional>
#include <set>
#include <vector>

#include "QtPrinters.h"
#include "browser/BlockImages.h"
#include "browser/FileListDelegate.h"
#include "browser/FileListView.h"
#include "model/BlockKinds.h"

namespace kv {
namespace {

// Rows filled by hand, a cache entry per row, options with distinguishable colours.
class FakeDrawSource : public IRowDrawSource {
 public:
  // The model the delegate reads. Rows reach it only through AddRow, which hands it the whole
  // items vector each time.
  TFileList list;
  TBrowserOptions options;
  std::vector<TCacheItem> cache;
  // Switched by tests so the same row can be painted with and without its detection-state image.
  bool stateImages = false;
  QString folder = QStringLiteral("/games");
  // Runs after a FillRow call is recorded, so a test can change the cache the way a real fill
  // would before the delegate reads it.
  std::function<void(int)> onFill;
  // Each FillRow call in order, so tests can check which rows were filled, or that none was.
  std::vector<int> filled;

  // The 40x30 thumbnail is what DrawingThumbnail's picture rectangle and Gradient assume. The
  // system colour is set so it cannot be confused with the read-only colour in RowColours checks.
  FakeDrawSource() {
    options.SystemFileTextColor = QColor(0x80, 0x00, 0x80);  // not the read-only red
    options.ThumbnailWidth = 40;
    options.ThumbnailHeight = 30;
  }

  const TFileList& List() const override { return list; }
  // An out-of-range row gives nullptr instead of indexing the vector. Every row from AddRow has
  // its own cache entry, so rows in range always get one.
  const TCacheItem* CacheItem(int row) const override {
    return row >= 0 && row < static_cast<int>(cache.size()) ? &cache[static_cast<size_t>(row)] : nullptr;
  }
  const TBrowserOptions& Options() const override { return options; }
  bool StateImagesShown() const override { return stateImages; }
  // A special folder gives an empty path, and any other row gives "/games/<name>", e.g.
  // "/games/game.tzx". The loaded-file cases build LoadedFile from this.
  QString FullPath(int row) const override {
    if (list.Kind(row) == ik_specialfolder) return {};  // no file-system path
    return folder + QLatin1Char('/') + list.Name(row);
  }
  // The row is recorded before the hook runs, so it is in filled even if the hook changes the
  // cache.
  void FillRow(int row) override {
    filled.push_back(row);
    if (onFill) onFill(row);
  }

  // A row with a name, an attribute field and, when given, a type field; no row is
  // focused or marked.
  int AddRow(const QString& name, const QString& attributes, TItemKind kind = ik_file, const QString& type = {}) {
    // Each call pushes onto items and gives the model the whole vector again. Focus is then set to
    // -1, and the return value is the new row's index, e.g. 1 on the second call.
    TListItem item;
    item.Kind = kind;
    item.Name = name;
    item.Type = type;
    item.Attributes = attributes;
    items.push_back(item);
    list.SetItems(items);
    list.SetFocusedRow(-1);
    // Keeps one cache entry per row so CacheItem(row) matches the row AddRow returns.
    cache.emplace_back();
    return static_cast<int>(items.size()) - 1;
  }
  // Empties the rows, the cache and the model together, so the next AddRow returns 0 again.
  void Clear() {
    items.clear();
    cache.clear();
    list.SetItems({});
  }
  std::vector<TListItem> items;
};

// Base, Text and Button are set to fixed colours so pixel checks can compare against known values;
// the rest comes from the application palette.
QPalette TestPalette() {
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Base, QColor(0xfa, 0xfa, 0xf0));
  palette.setColor(QPalette::Text, QColor(0x10, 0x20, 0x30));
  palette.setColor(QPalette::Button, QColor(0xc8, 0xc8, 0xc8));
  palette.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x00));
  return palette;
}

// Paints one cell into a fresh image of the cell's size, over a colour nothing draws in.
QImage PaintCell(const TFileListDelegate& delegate, const QModelIndex& index, QSize size,
                 QStyle::State state = QStyle::State_Enabled) {
  // The fill colour marks every pixel the delegate never touched.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x01, 0x02, 0x03));
  QPainter painter(&image);
  QStyleOptionViewItem option;
  // The cell sits at the origin, so cell coordinates are image coordinates.
  option.rect = QRect(QPoint(0, 0), size);
  option.state = state;
  option.palette = TestPalette();
  option.font = QApplication::font();
  option.fontMetrics = QFontMetrics(option.font);
  delegate.paint(&painter, option, index);
  // The painter is ended before the image is returned, so all drawing has reached it.
  painter.end();
  return image;
}

// What an icon looks like drawn over a plain background.
QImage Composed(const QImage& icon, const QColor& background) {
  // Shows how an icon with transparent parts looks over a background, so it can be compared pixel
  // for pixel with a region the delegate painted.
  QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(background);
  QPainter painter(&image);
  painter.drawImage(0, 0, icon);
  painter.end();
  return image;
}

// The comparison is on the whole QRgb, alpha included, so a half-transparent pixel does not count
// as the opaque colour.
int CountPixels(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) ++count;
  return count;
}

// --- row colours

TEST(DrawingRowColours, FirstMatchWins) {
  // Names the rule that should decide the colours. Read together, the cases rank them: focused,
  // marked, loaded, read-only, system, hidden, archive mark.
  enum Expect { Focused, Selected, Loaded, Plain, ReadOnly, System, Hidden, Uncompressed };
  struct Case {
    const char* what;
    QString attributes;
    bool focused, marked, loaded;
    TItemKind kind;
    Expect expect;
  };
  // Appended to the attributes of rows taken from an archive.
  const QString a1 = QString(kArchiveMark);
  const std::vector<Case> cases = {
      {"plain archived file", "...A", false, false, false, ik_file, Plain},
      {"read-only", "R..A", false, false, false, ik_file, ReadOnly},
      {"marked read-only: selected colours", "R..A", false, true, false, ik_file, Selected},
      {"focused beats marked", "R..A", true, true, false, ik_file, Focused},
      {"loaded read-only: loaded colours", "R..A", false, false, true, ik_file, Loaded},
      {"marked beats loaded", "...A", false, true, true, ik_file, Selected},
      {"hidden", ".H.A", false, false, false, ik_file, Hidden},
      {"system", "..SA", false, false, false, ik_file, System},
      {"read-only beats system", "R.S.", false, false, false, ik_file, ReadOnly},
      {"system beats hidden", ".HS.", false, false, false, ik_file, System},
      {"taken from an archive: italic", "...A" + a1, false, false, false, ik_archive, Uncompressed},
      {"hidden beats the archive mark", ".H.A" + a1, false, false, false, ik_archive, Hidden},
      {"no path never counts as loaded", "....", false, false, true, ik_specialfolder, Plain},
  };
  const QPalette palette = TestPalette();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDrawSource source;
    // Row 0 gives the non-loaded cases another row's path to use as LoadedFile. For the
    // special-folder case both paths are empty, and the row must still come out plain.
    source.AddRow(QStringLiteral("other.tap"), QStringLiteral("...."));
    const int row = source.AddRow(QStringLiteral("game.tzx"), c.attributes, c.kind);
    source.list.SetMarked(row, c.marked);
    // A path that is not the row's unless it is the loaded one; empty for a row without a path.
    source.list.LoadedFile = c.loaded ? source.FullPath(row) : source.FullPath(0);

    // Focus is passed in directly rather than taken from the model's focused row.
    const TRowColours colours = RowColours(source, row, c.focused, palette);
    const TBrowserOptions& o = source.options;
    // The background stays Base unless the row is focused, selected or loaded. The other rules
    // change only the text colour.
    QColor background = palette.color(QPalette::Base), text;
    switch (c.expect) {
      case Focused: background = o.FocusedFileBackground, text = o.FocusedFileTextColor; break;
      case Selected: background = o.SelectedFileBackground, text = o.SelectedFileTextColor; break;
      case Loaded: background = o.LoadedFileBackground, text = o.LoadedFileTextColor; break;
      case Plain: text = palette.color(QPalette::Text); break;
      case ReadOnly: text = o.ReadOnlyFileTextColor; break;
      case System: text = o.SystemFileTextColor; break;
      case Hidden: text = o.HiddenFileTextColor; break;
      case Uncompressed: text = o.UncompressedFileTextColor; break;
    }
    EXPECT_EQ(colours.Background, background);
    EXPECT_EQ(colours.Text, text);
    // Only the archive-mark rule turns on italic.
    EXPECT_EQ(colours.Italic, c.expect == Uncompressed);
  }
}

// --- cells of the report styles

class DrawingCells : public testing::Test {
 protected:
  FakeDrawSource source;
  // An alias for source.list, so model.index() addresses the same rows the source fills.
  TFileList& model = source.list;
  // Declared after source so that source is built first when the delegate takes it.
  TFileListDelegate delegate{source};
  const QSize cell{120, 22};
  // In the Details style column 2 is Type, which the cell tests use to get an empty or marked
  // text.
  void SetUp() override { delegate.SetViewStyle(TViewStyle::Details); }
};

TEST_F(DrawingCells, BackgroundFollowsSelectionAndMark) {
  struct Case {
    const char* what;
    bool selected, marked;
    QColor expected;
  };
  const std::vector<Case> cases = {
      {"plain", false, false, TestPalette().color(QPalette::Base)},
      {"marked", false, true, source.options.SelectedFileBackground},
      {"the focused row, marked", true, true, source.options.FocusedFileBackground},
      {"the focused row, not marked", true, false, source.options.FocusedFileBackground},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    source.Clear();
    source.AddRow(QStringLiteral("other.tap"), QStringLiteral("...."));
    const int row = source.AddRow(QStringLiteral("game.tap"), QStringLiteral("R..A"));
    // When the case is not focused, focus goes to row 0 so the tested row is never the focused
    // one.
    source.list.SetFocusedRow(c.selected ? row : 0);
    source.list.SetMarked(row, c.marked);
    // The Type column is empty: the whole cell is background.
    const QImage image = PaintCell(delegate, model.index(row, 2), cell);
    // All 120x22 = 2640 pixels must be the expected background.
    EXPECT_EQ(CountPixels(image, c.expected.rgba()), cell.width() * cell.height());
  }
}

TEST_F(DrawingCells, CellsOutsideTheExposedAreaAreLeftAlone) {
  const int row = source.AddRow(QStringLiteral("game.tap"), QStringLiteral("R..A"), ik_file, QStringLiteral("Tape"));
  // The image is two cells high. The cell rect is the upper half while the clip exposes only the
  // lower half, so the two never overlap.
  QImage image(cell.width(), cell.height() * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0x01, 0x02, 0x03));
  QPainter painter(&image);
  painter.setClipRect(QRect(0, cell.height(), cell.width(), cell.height()));  // only the lower half is exposed
  QStyleOptionViewItem option;
  option.rect = QRect(QPoint(0, 0), cell);
  option.palette = TestPalette();
  delegate.paint(&painter, option, model.index(row, 2));
  painter.end();
  // No pixel may change and no row may be filled: a cell outside the exposed area is skipped
  // before any work is done.
  EXPECT_EQ(CountPixels(image, qRgb(0x01, 0x02, 0x03)), image.width() * image.height());
  EXPECT_TRUE(source.filled.empty());
}

TEST_F(DrawingCells, TextEndingWithTheArchiveMarkGetsTheMarkerAndMovesRight) {
  const QColor base = TestPalette().color(QPalette::Base);
  const int plain = source.AddRow(QStringLiteral("a.zip"), QStringLiteral("...A"), ik_archive, QStringLiteral("Tape image"));
  // Same type text as the row above plus the archive mark, so any pixel difference comes from the
  // marker and the shift.
  const int marked = source.AddRow(QStringLiteral("b.zip"), QStringLiteral("...A"), ik_archive,
                                   QStringLiteral("Tape image") + QString(kArchiveMark));
  // Column 2 (Type) is left-aligned: its text begins 2 pixels in, or 16 more after a marker.
  const QImage withoutMarker = PaintCell(delegate, model.index(plain, 2), cell);
  const QImage withMarker = PaintCell(delegate, model.index(marked, 2), cell);

  // For a 22-pixel cell, (22-16)/2 = 3 is the first row of a vertically centred 16-pixel marker.
  const int top = (cell.height() - 16) / 2;
  const QImage& marker = SpectrumBlockImages().MarkerImage();
  EXPECT_EQ(withMarker.copy(0, top, 16, 16), Composed(marker, base));
  EXPECT_NE(withoutMarker.copy(0, top, 16, 16), Composed(marker, base));

  // Goes through columns left to right and returns the first one holding any pixel other than
  // Base, or -1 if there is none.
  auto firstInkColumn = [&](const QImage& image, int from) {
    for (int x = from; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != base.rgba()) return x;
    return -1;
  };
  const int textStart = firstInkColumn(withoutMarker, 0);
  ASSERT_GT(textStart, 0);  // inset 2; a glyph's edge may reach one pixel further left
  EXPECT_LE(textStart, 4);
  // The search starts at column 16 so the marker itself is not taken for text.
  EXPECT_EQ(firstInkColumn(withMarker, 16), textStart + 16);
  // Same text, same glyphs: the marker's row differs only by the shift.
  EXPECT_EQ(withMarker.copy(textStart + 16, 0, 40, cell.height()), withoutMarker.copy(textStart, 0, 40, cell.height()));
}

TEST_F(DrawingCells, DetectionStateImageAtTheLeftOfTheFirstColumn) {
  const QColor base = TestPalette().color(QPalette::Base);
  const int row = source.AddRow(QStringLiteral("game.tap"), QStringLiteral("...A"));
  const int top = (cell.height() - 16) / 2;
  // Each state is checked both with the state images shown and hidden.
  for (uint8_t state : {dsNoGame, dsGameFound, dsNotExaminable, dsNotExamined}) {
    SCOPED_TRACE(state);
    source.list.SetDetectionState(row, state);
    // The expected picture is the state's image over Base, at the same centred 16x16 spot used for
    // the marker.
    const QImage expected = Composed(DetectionStateImage(state), base);

    source.stateImages = true;
    EXPECT_EQ(PaintCell(delegate, model.index(row, 0), cell).copy(0, top, 16, 16), expected);
    source.stateImages = false;
    // With state images off, the same spot must not show that image.
    EXPECT_NE(PaintCell(delegate, model.index(row, 0), cell).copy(0, top, 16, 16), expected);
  }
  // The images for indices 0 to 3 must differ from each other pair by pair.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(DetectionStateImage(a), DetectionStateImage(b)) << a << " " << b;
}

// --- thumbnails

class DrawingThumbnail : public testing::Test {
 protected:
  FakeDrawSource source;
  TFileList& model = source.list;
  TFileListDelegate delegate{source};
  int row = 0;
  QSize size;  // the item: thumbnail cell and label
  QRect picture;  // where the picture belongs: centred in the cell

  void SetUp() override {
    delegate.SetViewStyle(TViewStyle::Thumbnails);
    row = source.AddRow(QStringLiteral("game.tzx"), QStringLiteral("...A"));
    // The cell is 64x54 (40+24 by 30+24), so the 40x30 picture sits at (12,12).
    const QSize cell = delegate.ThumbnailCell();
    // In the Thumbnails style the item's height adds the label below the cell, which depends on
    // the font.
    size = QSize(cell.width(), cell.height() + ThumbnailLabelHeight(QFontMetrics(QApplication::font())));
    picture = QRect(QPoint((cell.width() - 40) / 2, (cell.height() - 30) / 2), QSize(40, 30));
  }
  // A picture whose every pixel differs, so that a shift or a scale shows.
  static QImage Gradient() {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) image.setPixel(x, y, qRgb(x * 6, y * 8, 0x7f));
    return image;
  }
  // Writes into the fixed row's cache entry; the image defaults to Gradient.
  void SetPicture(uint8_t state, int index, int count, const QImage& image = Gradient()) {
    TCacheItem& item = source.cache[static_cast<size_t>(row)];
    item.Thumbnail = image;
    item.ThumbnailState = state;
    item.PictureIndex = index;
    item.PictureCount = count;
  }
  QImage Paint() { return PaintCell(delegate, model.index(row, 0), size); }
};

TEST_F(DrawingThumbnail, CellSizesOfTheThumbnailStyles) {
  // The cell adds 24 pixels to each dimension of the 40x30 thumbnail from the options.
  EXPECT_EQ(delegate.ThumbnailCell(), QSize(40 + 24, 30 + 24));
  QStyleOptionViewItem option;
  option.font = QApplication::font();
  option.fontMetrics = QFontMetrics(option.font);
  EXPECT_EQ(delegate.sizeHint(option, model.index(row, 0)), size);
  delegate.SetViewStyle(TViewStyle::ThumbnailDetails);
  // In ThumbnailDetails the row height is the cell height alone, with no label below it.
  EXPECT_EQ(delegate.sizeHint(option, model.index(row, 3)).height(), 30 + 24);
}

TEST_F(DrawingThumbnail, ReadyPictureIsDrawnUnscaledAndCentredInItsFrame) {
  SetPicture(wsFound, 1, 1);
  const QImage image = Paint();
  // An exact 40x30 match means the picture was drawn at its own size and centred.
  EXPECT_EQ(image.copy(picture), Gradient());
  // The frame: button face between the 2-pixel border and the picture.
  const QRgb face = TestPalette().color(QPalette::Button).rgba();
  // Three pixels outside the picture, at (9,9) and at (54,44), must be the button face.
  EXPECT_EQ(image.pixel(picture.left() - 3, picture.top() - 3), face);
  EXPECT_EQ(image.pixel(picture.right() + 3, picture.bottom() + 3), face);
  // Outside the frame, the row's background.
  EXPECT_EQ(image.pixel(1, 1), TestPalette().color(QPalette::Base).rgba());
}

TEST_F(DrawingThumbnail, PictureNumberAtTheBottomRightOnlyForSeveralPictures) {
  SetPicture(wsFound, 1, 1);
  const QImage one = Paint();
  SetPicture(wsFound, 1, 3);
  const QImage firstOfThree = Paint();
  SetPicture(wsFound, 2, 3);
  const QImage secondOfThree = Paint();

  // With the picture at (12,12) and 40x30, its right edge is 51 and its bottom is 41, so this
  // 16x12 rect starts at (36,30).
  const QRect bottomRight(picture.right() - 15, picture.bottom() - 11, 16, 12);  // the picture's corner
  const QRect topLeft(picture.topLeft(), QSize(20, 12));
  // With one picture, the corner shows the gradient untouched, so no number is drawn.
  EXPECT_EQ(one.copy(bottomRight), Gradient().copy(bottomRight.translated(-picture.topLeft())));
  EXPECT_NE(one.copy(bottomRight), firstOfThree.copy(bottomRight));
  // Different picture numbers must draw differently in the corner.
  EXPECT_NE(firstOfThree.copy(bottomRight), secondOfThree.copy(bottomRight));
  // The top-left of the picture stays the same whatever the count, so the number stays in its
  // corner.
  EXPECT_EQ(one.copy(topLeft), firstOfThree.copy(topLeft));
  EXPECT_EQ(one.copy(topLeft), secondOfThree.copy(topLeft));
}

TEST_F(DrawingThumbnail, OnlyAReadyThumbnailIsDrawn) {
  const QColor magenta(0xff, 0x00, 0xff);
  QImage solid(40, 30, QImage::Format_ARGB32_Premultiplied);
  solid.fill(magenta);
  const QRgb face = TestPalette().color(QPalette::Button).rgba();
  // A solid magenta picture is set for every state, but only wsFound may put its 40*30 = 1200
  // pixels on screen.
  for (uint8_t state : {wsNothing, wsQueued, wsReady, wsNotFound, wsFound, wsUnderWay}) {
    SCOPED_TRACE(state);
    SetPicture(state, 1, 1, solid);
    const QImage image = Paint();
    EXPECT_EQ(CountPixels(image, magenta.rgba()), state == wsFound ? 40 * 30 : 0);
    // The frame is drawn whether or not the picture is.
    EXPECT_EQ(image.pixel(picture.left() - 3, picture.top() - 3), face);  // the frame is always there
  }
}

TEST_F(DrawingThumbnail, TheRowIsFilledBeforeItsStateIsRead) {
  // The fill finishes ready work: the picture it makes is the one drawn.
  SetPicture(wsReady, 1, 1);
  // The fill turns wsReady into wsFound. If the state were read before the fill, the delegate
  // would see wsReady and draw no picture.
  source.onFill = [this](int filledRow) {
    if (filledRow == row) source.cache[static_cast<size_t>(row)].ThumbnailState = wsFound;
  };
  const QImage image = Paint();
  // Exactly one fill, and it is for this row.
  EXPECT_EQ(source.filled, std::vector<int>{row});
  EXPECT_EQ(image.copy(picture), Gradient());
}

// --- the delegate in the view

TEST(DrawingView, DrawSourceDrawsEveryStyle) {
  FakeDrawSource source;
  for (int i = 0; i < 3; ++i) source.AddRow(QStringLiteral("game%1.tap").arg(i), QStringLiteral("...A"));
  TFileListView view(source.list);
  // Handing the view a draw source is what gives it a delegate.
  view.SetDrawSource(&source);
  view.resize(640, 400);
  view.show();
  ASSERT_NE(view.Delegate(), nullptr);
  for (TViewStyle style : {TViewStyle::LargeIcons, TViewStyle::SmallIcons, TViewStyle::List, TViewStyle::Details,
                           TViewStyle::Thumbnails, TViewStyle::ThumbnailDetails}) {
    SCOPED_TRACE(static_cast<int>(style));
    view.SetViewStyle(style);
    // Lets the style switch settle before the delegate and the active view are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Delegate()->ViewStyle(), style);
    // Every style's active view must use the same delegate.
    EXPECT_EQ(view.ActiveView()->itemDelegate(), view.Delegate());
    source.filled.clear();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Row 0 must be among the rows filled during the render, which shows that painting goes
    // through the delegate.
    view.render(&image);
    EXPECT_NE(std::find(source.filled.begin(), source.filled.end(), 0), source.filled.end());
  }
  // Removing the draw source removes the delegate, but the active view still keeps an item
  // delegate of its own.
  view.SetDrawSource(nullptr);
  EXPECT_EQ(view.Delegate(), nullptr);
  EXPECT_NE(view.ActiveView()->itemDelegate(), nullptr);
}

// --- block icons

TEST(BlockImages, EveryKindHasASixteenPixelIcon) {
  const TSpectrumBlockImages& images = SpectrumBlockImages();
  // One icon per block kind.
  ASSERT_EQ(images.Count(), kBlockKindCount);
  for (int kind = 0; kind < kBlockKindCount; ++kind) {
    const QImage& image = images.Image(kind);
    ASSERT_EQ(image.size(), QSize(16, 16)) << kind;
    // A pixel value of 0 is fully transparent, so 256 such pixels would mean the icon draws
    // nothing.
    EXPECT_NE(CountPixels(image, 0), 16 * 16) << "kind " << kind << " draws nothing";
  }
  // Kinds just outside the range, -1 and kBlockKindCount, still give a 16x16 image, and it is
  // fully transparent.
  for (int outside : {-1, kBlockKindCount}) {
    EXPECT_EQ(images.Image(outside).size(), QSize(16, 16));
    EXPECT_EQ(CountPixels(images.Image(outside), 0), 16 * 16) << outside;
  }
  // The archive marker in cells is the archive-information block's icon.
  EXPECT_EQ(images.MarkerImage(), images.Image(tzxarchiveblock));
}

TEST(BlockImages, FamiliesHaveTheirOwnIcon) {
  struct Case {
    int kind;
    TBlockGroup group;
  };
  // One or two sample kinds for each group.
  const std::vector<Case> cases = {
      {standardblock, TBlockGroup::TapeData},      {pzxdatablock, TBlockGroup::TapeData},
      {tapeprogramheader, TBlockGroup::Header},    {mgt48ksnapshotheader, TBlockGroup::Header},
      {programblock, TBlockGroup::Program},        {rampage5block, TBlockGroup::Memory},
      {rampage63block, TBlockGroup::Memory},       {tzxpuretone, TBlockGroup::Signal},
      {tzxpauseblock, TBlockGroup::Pause},         {tzxtextblock, TBlockGroup::Info},
      {tzxarchiveblock, TBlockGroup::ArchiveInfo}, {screensblock, TBlockGroup::Picture},
      {reg1info, TBlockGroup::Snapshot},           {dskformat_180k_plus3, TBlockGroup::Disk},
      {tzxloopstartblock, TBlockGroup::Structure}, {noblock, TBlockGroup::Unknown},
  };
  const TSpectrumBlockImages& images = SpectrumBlockImages();
  // The group of each sample kind is checked first, so the icon checks below rest on known groups.
  for (const Case& c : cases) EXPECT_EQ(BlockGroup(c.kind), c.group) << BlockKindName(c.kind);
  // One icon per family, different from every other family's.
  for (const Case& a : cases)
    for (const Case& b : cases)
      if (a.group != b.group)
        EXPECT_NE(images.Image(a.kind), images.Image(b.kind)) << BlockKindName(a.kind) << " / " << BlockKindName(b.kind);
      else
        EXPECT_EQ(images.Image(a.kind), images.Image(b.kind)) << BlockKindName(a.kind) << " / " << BlockKindName(b.kind);
}

TEST(BlockImages, OnlyBrokenAndMissingBlocksAreUnknown) {
  // The broken, fragment and missing kinds that should map to Unknown.
  const std::set<int> unknown = {noblock,        tapebrokenheader, brokenblock,          brokencustomblock,
                                 fragmentblock, dskbrokenheader,  extendedfragmentblock};
  for (int kind = 0; kind < kBlockKindCount; ++kind)
    EXPECT_EQ(BlockGroup(kind) == TBlockGroup::Unknown, unknown.count(kind) == 1) << BlockKindName(kind);
}

}  // namespace
}  // namespace kv
