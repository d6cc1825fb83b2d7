// Dialog scaling between the small, medium and large layout styles: rounding, the
// measures of items and groups and the sizes they set, the widgets scaled between
// styles, the dialog component (first show, form size, centring, every dialog at
// once) and the main window component.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QtPrinters.h"
#include "ui/DialogResizing.h"

// gtest finds PrintTo by argument-dependent lookup, so these overloads sit in the namespace of
// QSize and QPoint and make failed comparisons print as 120x25 or (120, 10) instead of a dump of
// bytes.
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }
inline void PrintTo(const QPoint& point, std::ostream* out) { *out << "(" << point.x() << ", " << point.y() << ")"; }

namespace kv {
namespace {

// A plain 64 x 64 coloured square gives buttons, tool bars and list items a real icon, so the
// tests can tell widgets that show an icon from the text button that shows none.
QIcon Swatch(Qt::GlobalColor colour) {
  QPixmap pixmap(64, 64);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// A child placed by hand at the given geometry.
QWidget* Box(QWidget* parent, int x, int y, int width, int height) {
  // No layout manages this child, so its geometry stays exactly as given, and an item measuring it
  // sees width x height unchanged.
  auto* box = new QWidget(parent);
  box->setGeometry(x, y, width, height);
  return box;
}

// ---------------------------------------------------------------------------------
// Rounding

TEST(DialogResizingRounding, HalvesGoToTheEvenNeighbour) {
  // Halves go to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), anything else to the nearest
  // integer (2.49 -> 2, 2.51 -> 3); 22.5 -> 22 is the case the factor scaling below relies on.
  const struct {
    double value;
    int rounded;
  } reals[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},   {3.5, 4},   {-0.5, 0},
               {-1.5, -2}, {-2.5, -2}, {2.49, 2}, {2.51, 3}, {22.5, 22}};
  for (const auto& c : reals) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;

  // The ratio form rounds numerator / denominator the same way, with the sign taken from both
  // operands: 5 / -2 = -2.5 -> -2, 7 / 2 = 3.5 -> 4, 1 / 3 -> 0, 2 / 3 -> 1.
  const struct {
    long long numerator, denominator;
    int rounded;
  } ratios[] = {{5, 2, 2}, {7, 2, 4}, {3, 2, 2}, {1, 3, 0}, {2, 3, 1}, {-5, 2, -2}, {5, -2, -2}, {-7, 2, -4}, {300, 2, 150}};
  for (const auto& c : ratios)
    EXPECT_EQ(RoundHalfEvenRatio(c.numerator, c.denominator), c.rounded) << c.numerator << "/" << c.denominator;
}

// ---------------------------------------------------------------------------------
// Items and groups

TEST(DialogResizingItem, GroupDirectionsAddUpMeasuredItemsOnly) {
  QWidget parent;
  QWidget* first = Box(&parent, 0, 0, 100, 20);
  QWidget* second = Box(&parent, 0, 0, 50, 30);
  QWidget* big = Box(&parent, 0, 0, 500, 500);
  QWidget* hidden = Box(&parent, 0, 0, 400, 400);
  // The parent is never shown, so only this explicit hide sets the box apart from first and
  // second, which are still measured.
  hidden->hide();
  QWidget* untouched = Box(&parent, 0, 0, 40, 40);

  // A disabled item is given a control to size so that the check on untouched further down shows
  // that it sets no size, as well as measuring 0 x 0.
  TDialogResizingItem disabled(big);
  disabled.Enabled = false;
  disabled.SetSizeControl = untouched;
  disabled.SetSizeType = ss_SetClientSize;
  TDialogResizingItem invisible(hidden);
  invisible.SetSizeControl = untouched;
  invisible.SetSizeType = ss_SetClientSize;
  // Without an assigned control the item measures 0 x 0.
  TDialogResizingItem missing;
  EXPECT_EQ(disabled.GetSize(1.0), QSize(0, 0));
  EXPECT_EQ(invisible.GetSize(1.0), QSize(0, 0));
  EXPECT_EQ(missing.GetSize(1.0), QSize(0, 0));

  // The three zero-measure items must add nothing. Horizontal: widths add, 100 + 50 = 150, height
  // is the larger, 30. Vertical: width 100, heights 20 + 30 = 50. Overlapped: the larger of each,
  // 100 x 30. gd_none gives 0 x 0.
  const TDialogResizingGroup group = {TDialogResizingItem(first), TDialogResizingItem(second), disabled, invisible,
                                      missing};
  const struct {
    TGroupDirection direction;
    QSize size;
  } cases[] = {{gd_none, {0, 0}}, {gd_horizontal, {150, 30}}, {gd_vertical, {100, 50}}, {gd_overlapped, {100, 30}}};
  for (const auto& c : cases)
    EXPECT_EQ(TDialogResizingItem::GroupSize(group, c.direction, 1.0), c.size) << c.direction;
  // Neither the disabled nor the hidden item set their control's size.
  EXPECT_EQ(untouched->size(), QSize(40, 40));

  // Nested: a row of the two boxes with an 8-pixel margin added after measuring it,
  // above a 120 x 10 box; a disabled group counts as nothing.
  TDialogResizingItem row;
  // The row measures 150 x 30 and the hook makes it 158 x 38. The column takes the larger width,
  // max(158, 120) = 158, and adds the heights, 38 + 10 = 48, so the disabled row adds nothing.
  row.GroupDirection = gd_horizontal;
  row.Group = {TDialogResizingItem(first), TDialogResizingItem(second)};
  // The hook runs after the members are summed and changes the group's size through the reference,
  // so a margin can be added on top of the measure.
  row.OnAfterGetGroupSize = [](const TDialogResizingGroup& members, QSize& size) {
    EXPECT_EQ(members.size(), 2u);
    size += QSize(8, 8);
  };
  // The copy keeps the members and the hook, so being disabled is its only difference from row.
  TDialogResizingItem disabledRow = row;
  disabledRow.Enabled = false;
  const TDialogResizingGroup column = {row, TDialogResizingItem(Box(&parent, 0, 0, 120, 10)), disabledRow};
  EXPECT_EQ(TDialogResizingItem::GroupSize(column, gd_vertical, 1.0), QSize(158, 48));
}

TEST(DialogResizingItem, ScalingTypesReplaceTheMeasure) {
  QWidget parent;
  QWidget* control = Box(&parent, 0, 0, 80, 50);
  const struct {
    TScalingType type;
    int designWidth, designHeight;
    double factor, x, y;
    QSize size;
  } cases[] = {
      {sc_none, 200, 100, 2.0, 3.0, 3.0, {80, 50}},
      {sc_ScaleWidthByRatio, 200, 100, 1.0, 0, 0, {100, 50}},  // 200 * 50 / 100
      {sc_ScaleWidthByRatio, 5, 100, 1.0, 0, 0, {2, 50}},      // 2.5 -> 2
      {sc_ScaleWidthByRatio, 7, 100, 1.0, 0, 0, {4, 50}},      // 3.5 -> 4
      {sc_ScaleWidthByRatio, 200, 0, 1.0, 0, 0, {80, 50}},     // no design height: measured
      {sc_ScaleWidthByRatio, 0, 100, 1.0, 0, 0, {80, 50}},
      {sc_ScaleSizeByFactors, 100, 40, 2.0, 1.25, 0, {250, 50}},  // no y factor: measured height
      {sc_ScaleSizeByFactors, 30, 20, 1.5, 0.5, 1.0, {22, 30}},   // 22.5 -> 22
      {sc_ScaleSizeByFactors, 30, 20, 1.5, 0, 0, {80, 50}},
  };
  for (const auto& c : cases) {
    // The constructor is expected to take the design size from the control's current 80 x 50
    // before the case overwrites it.
    TDialogResizingItem item(control);
    EXPECT_EQ(item.DesignWidth, 80);
    EXPECT_EQ(item.DesignHeight, 50);
    item.ScalingType = c.type;
    item.DesignWidth = c.designWidth;
    item.DesignHeight = c.designHeight;
    item.ScaleXFactor = c.x;
    item.ScaleYFactor = c.y;
    // sc_none ignores every factor. ScaleWidthByRatio gives design width * measured height /
    // design height, 200 * 50 / 100 = 100, or the plain measure if either design value is 0.
    // ScaleSizeByFactors gives design width * factor * x factor, 100 * 2 * 1.25 = 250, and design
    // height * factor * y factor, with a 0 factor keeping the measured dimension: 30 * 1.5 * 0.5 =
    // 22.5 -> 22 and 20 * 1.5 * 1 = 30.
    EXPECT_EQ(item.GetSize(c.factor), c.size) << c.type << " " << c.designWidth << "x" << c.designHeight;
  }
}

TEST(DialogResizingItem, SetsTheDimensionsTheSetSizeTypeAsks) {
  const struct {
    TSetSizeType type;
    bool ignoreHeight;
    QSize size;
  } cases[] = {
      {ss_none, false, {40, 40}},          {ss_SetClientWidth, false, {120, 40}}, {ss_SetClientHeight, false, {40, 25}},
      {ss_SetClientSize, false, {120, 25}}, {ss_SetWidth, false, {120, 40}},       {ss_SetHeight, false, {40, 25}},
      {ss_SetSize, false, {120, 25}},       {ss_SetSize, true, {120, 40}},  // a zero dimension is not set
  };
  // Each case gets a fresh parent, so every target starts at 40 x 40 and only the dimensions named
  // by the type move to the source's 120 x 25.
  for (const auto& c : cases) {
    QWidget parent;
    QWidget* target = Box(&parent, 10, 10, 40, 40);
    TDialogResizingItem item(Box(&parent, 0, 0, 120, 25));
    item.SetSizeControl = target;
    item.SetSizeType = c.type;
    item.IgnoreHeight = c.ignoreHeight;
    // GetSize is called only for its effect on SetSizeControl; the returned measure is not needed
    // here.
    item.GetSize(1.0);
    EXPECT_EQ(target->size(), c.size) << c.type << " " << c.ignoreHeight;
  }

  // A widget anchored right keeps its right edge; one in a layout is fixed, because
  // the layout would give a plain resize back.
  QWidget parent;
  // The parent is 400 wide so that the box's right edge, 200 + 40 = 240, lies well inside it;
  // growing the box to 120 keeps that edge and moves its left edge to 240 - 120 = 120.
  parent.resize(400, 300);
  QWidget* anchored = Box(&parent, 200, 10, 40, 40);
  TDialogResizingItem::SetAnchoredRight(anchored, true);
  TDialogResizingItem::ApplySize(anchored, ss_SetClientWidth, QSize(120, 0));
  EXPECT_EQ(anchored->geometry(), QRect(120, 10, 120, 40));

  // A vertical layout stretches the edit to the 500-pixel window when shown. The width is checked
  // only after show and processEvents, so ApplySize must fix it rather than resize it once.
  QWidget laidOut;
  auto* layout = new QVBoxLayout(&laidOut);
  auto* edit = new QLineEdit;
  layout->addWidget(edit);
  laidOut.resize(500, 100);
  TDialogResizingItem::ApplySize(edit, ss_SetClientWidth, QSize(120, 0));
  laidOut.show();
  QApplication::processEvents();
  EXPECT_EQ(edit->width(), 120);
}

// With the force flag each member keeps its own extent along the direction and takes the group's
// across it. Horizontal: both get the height 30. Vertical: both get the width 100. Overlapped:
// both get 100 x 30.
TEST(DialogResizingItem, ForceDirectionGivesMembersTheGroupsExtentAcross) {
  const struct {
    TGroupDirection direction;
    QSize first, second;
  } cases[] = {
      {gd_horizontal, {100, 30}, {50, 30}},
      {gd_vertical, {100, 20}, {100, 30}},
      {gd_overlapped, {100, 30}, {100, 30}},
  };
  for (const auto& c : cases) {
    QWidget parent;
    QWidget* first = Box(&parent, 0, 0, 100, 20);
    QWidget* second = Box(&parent, 0, 0, 50, 30);
    TDialogResizingGroup group = {TDialogResizingItem(first), TDialogResizingItem(second)};
    // Each item sizes its own box, so the forced sizes show directly on first and second.
    for (auto& item : group) {
      item.SetSizeControl = item.AssignedControl();
      item.SetSizeType = ss_SetSize;
    }
    TDialogResizingItem::GroupSize(group, c.direction, 1.0, true);
    EXPECT_EQ(first->size(), c.first) << c.direction;
    EXPECT_EQ(second->size(), c.second) << c.direction;
  }
}

// The panel's layout has a fixed-size constraint, so each activation sets the panel back to its
// natural size. Only with ResetAutosize does the width set from the 200-pixel-wider box outlive
// the second activate.
TEST(DialogResizingItem, ResetAutosizeLetsTheSetSizeStay) {
  for (const bool reset : {false, true}) {
    QWidget parent;
    auto* panel = new QWidget(&parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new QLabel(QStringLiteral("Short")));
    layout->activate();
    const int natural = panel->width();
    TDialogResizingItem item(Box(&parent, 0, 0, natural + 200, 25));
    item.SetSizeControl = panel;
    item.SetSizeType = ss_SetClientWidth;
    item.ResetAutosize = reset;
    item.GetSize(1.0);
    // This activation is what would give a plain resize back, so the expectation below depends on
    // it.
    layout->activate();
    EXPECT_EQ(panel->width(), reset ? natural + 200 : natural) << reset;
  }
}

TEST(DialogResizingItem, ControlsMeasuredFromTheirText) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("Load the tape"));
  auto* panel = new QLabel(QStringLiteral("Side B"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setLineWidth(8);
  auto* check = new QCheckBox(QStringLiteral("&Fast loading"));
  auto* radio = new QRadioButton(QStringLiteral("48K"));
  auto* empty = new QLabel;
  empty->setFixedSize(77, 33);
  auto* edit = new QLineEdit;
  edit->setFixedWidth(90);
  auto* button = new QPushButton(QStringLiteral("Browse"));
  auto* iconButton = new QPushButton(Swatch(Qt::red), QStringLiteral("Browse"));
  for (QWidget* widget : std::vector<QWidget*>{label, panel, check, radio, empty, edit, button, iconButton})
    layout->addWidget(widget);

  // Each pass builds a component at one style. Setting small again at the end of the pass means
  // the window's fonts are at the small style both when the next pass starts and when the label is
  // measured after the loop.
  for (const Ticonscaling style : {ics_small, ics_large}) {
    TDialogResizing resizing(&window);
    resizing.SetIconScaling(style);
    resizing.Activate();
    for (QWidget* widget : std::vector<QWidget*>{label, panel, check, radio}) {
      TDialogResizingItem item(widget);
      item.UseTextWidth = item.UseTextHeight = true;
      // Measured at the style's factor, the size must cover what Qt itself asks for: the size
      // hint's width and at least one line of the current font.
      const QSize measured = item.GetSize(ScaleFactor(style));
      // The measure holds what Qt draws: nothing of the control is cut off.
      EXPECT_GE(measured.width(), widget->sizeHint().width()) << widget->metaObject()->className() << " " << style;
      EXPECT_GE(measured.height(), widget->fontMetrics().height()) << widget->metaObject()->className() << " " << style;
    }
    // A button's icon is part of its measure.
    EXPECT_GT(TDialogResizingItem::TextSize(iconButton).width(),
              TDialogResizingItem::TextSize(button).width() + iconButton->iconSize().width());
    // An edit keeps its width and gets an edit's height.
    TDialogResizingItem editItem(edit);
    editItem.UseTextWidth = editItem.UseTextHeight = true;
    // An edit has no text to measure: it keeps its fixed 90 and takes the height of its own size
    // hint.
    EXPECT_EQ(editItem.GetSize(1.0), QSize(90, edit->sizeHint().height()));
    // No text: the control's own size; ignored dimensions count as 0.
    TDialogResizingItem emptyItem(empty);
    emptyItem.UseTextWidth = emptyItem.UseTextHeight = true;
    // An empty label falls back to its own 77 x 33, and IgnoreWidth makes that width count as 0
    // while the height stays.
    EXPECT_EQ(emptyItem.GetSize(1.0), QSize(77, 33));
    emptyItem.IgnoreWidth = true;
    EXPECT_EQ(emptyItem.GetSize(1.0), QSize(0, 33));
    resizing.SetIconScaling(ics_small);
  }
  // A larger font gives a larger measure.
  TDialogResizingItem labelItem(label);
  labelItem.UseTextWidth = true;
  const int small = labelItem.GetSize(1.0).width();
  QFont font = label->font();
  font.setPixelSize(FontHeight(ics_large));
  label->setFont(font);
  // The label has gone from the small-style font to FontHeight(ics_large) and is measured at
  // factor 2.0, so its width must exceed 1.5 times the small one; for example 60 must become more
  // than 90.
  EXPECT_GT(labelItem.GetSize(2.0).width(), small * 3 / 2);
}

TEST(DialogResizingItem, DescriptionsMeasureTheirTextAtTheirWidth) {
  QWidget parent;
  const QString description = QStringLiteral(
      "A platform game in which a miner collects the flashing items of twenty caverns before his air runs out.");
  auto* panel = new QLabel(description, &parent);
  panel->setWordWrap(true);
  auto* edit = new QTextEdit(&parent);
  edit->setPlainText(description + "\n" + description + "\n" + description);
  auto* separator = new QFrame(&parent);
  separator->setFrameShape(QFrame::VLine);
  separator->setGeometry(0, 0, 3, 200);

  TDialogResizingItem panelItem(panel);
  panelItem.AssignedControlType = ac_DescriptionPanel;
  TDialogResizingItem editItem(edit);
  editItem.AssignedControlType = ac_DescriptionEdit;
  TDialogResizingItem separatorItem(separator);
  separatorItem.AssignedControlType = ac_VSeparator;

  // The heights of 10 are far below the wrapped text, so the measure cannot come from the current
  // height, only from the text laid out at the current width.
  panel->resize(400, 10);
  edit->resize(400, 10);
  const QSize wide = panelItem.GetSize(1.0);
  const QSize wideEdit = editItem.GetSize(1.0);
  panel->resize(120, 10);
  edit->resize(120, 10);
  const QSize narrow = panelItem.GetSize(1.0);
  const QSize narrowEdit = editItem.GetSize(1.0);
  EXPECT_EQ(wide.width(), 400);
  EXPECT_EQ(narrow.width(), 120);
  // At 120 pixels the sentence wraps onto more than twice the lines it takes at 400. The edit's
  // three copies fill at least three lines.
  EXPECT_GT(narrow.height(), wide.height() * 2);
  EXPECT_GE(wide.height(), panel->fontMetrics().height() * 2);
  EXPECT_GT(narrowEdit.height(), wideEdit.height() * 2);
  EXPECT_GE(wideEdit.height(), edit->fontMetrics().height() * 3);
  // A separator only has a width: it never makes a row higher.
  EXPECT_EQ(separatorItem.GetSize(1.0), QSize(3, 0));
}

// ---------------------------------------------------------------------------------
// Widgets scaled between styles

TEST(DialogResizingWidgets, IconSizesOfTheKnownSquaresGoThroughTheSmallStyle) {
  // Known squares per style, as the cases show: small 16 and 32, medium 24 and 48, large 32 and
  // 64. A size is first mapped back to the small style and then forward, so medium 24 -> 16 ->
  // large 32. The source style decides the mapping: 32 from large goes to medium 24, 32 from small
  // goes to large 64. Unknown, non-square, invalid and same-style sizes come back unchanged.
  const struct {
    QSize size;
    Ticonscaling from, to;
    QSize scaled;
  } cases[] = {
      {{16, 16}, ics_small, ics_large, {32, 32}},
      {{24, 24}, ics_medium, ics_large, {32, 32}},  // 24 -> 16 -> 32
      {{32, 32}, ics_large, ics_medium, {24, 24}},
      {{32, 32}, ics_small, ics_large, {64, 64}},  // large images
      {{48, 48}, ics_medium, ics_large, {64, 64}},
      {{64, 64}, ics_large, ics_small, {32, 32}},
      {{16, 16}, ics_small, ics_small, {16, 16}},
      {{16, 16}, ics_medium, ics_large, {16, 16}},  // not a medium-style size
      {{20, 20}, ics_small, ics_large, {20, 20}},   // not a known size
      {{16, 24}, ics_small, ics_large, {16, 24}},   // not square
      {{-1, -1}, ics_small, ics_large, {-1, -1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCustomDialogResizing::ScaledIconSize(c.size, c.from, c.to), c.scaled)
        << c.size.width() << "x" << c.size.height() << " " << c.from << "->" << c.to;
}

// A dialog with what the scaling looks after, built at the small style.
struct SampleDialog {
  QDialog dialog;
  QLabel* plain = nullptr;
  // Only the weight is set, so the test expects the size to follow the dialog's font while the
  // weight stays bold.
  QLabel* bold = nullptr;      // a font of its own, but not its size
  // Its own 10-pixel size is scaled by the style instead of being replaced: 15 at medium, 20 at
  // large.
  QLabel* explicit10 = nullptr;  // a 10-pixel font of its own
  QCheckBox* check = nullptr;
  QPushButton* iconButton = nullptr;
  QPushButton* textButton = nullptr;
  QToolBar* toolBar = nullptr;
  QTreeWidget* tree = nullptr;
  QTableWidget* table = nullptr;
  QListWidget* icons = nullptr;
  QStatusBar* status = nullptr;

  SampleDialog() {
    auto* layout = new QVBoxLayout(&dialog);
    toolBar = new QToolBar;
    toolBar->setIconSize(QSize(16, 16));
    toolBar->addAction(Swatch(Qt::blue), QStringLiteral("Open"));
    layout->addWidget(toolBar);
    plain = new QLabel(QStringLiteral("Name:"));
    bold = new QLabel(QStringLiteral("Manic Miner"));
    QFont boldFont;
    boldFont.setBold(true);
    bold->setFont(boldFont);
    explicit10 = new QLabel(QStringLiteral("Tiny print"));
    QFont tiny = explicit10->font();
    tiny.setPixelSize(10);
    explicit10->setFont(tiny);
    check = new QCheckBox(QStringLiteral("Show hidden files"));
    iconButton = new QPushButton(Swatch(Qt::green), QStringLiteral("Play"));
    textButton = new QPushButton(QStringLiteral("Close"));
    tree = new QTreeWidget;
    tree->setColumnCount(2);
    // With stretching off, column 1 keeps exactly the 60 it is given, so its scaled width can be
    // compared.
    tree->header()->setStretchLastSection(false);
    tree->header()->resizeSection(0, 100);
    tree->header()->resizeSection(1, 60);
    new QTreeWidgetItem(tree, {QStringLiteral("JETPAC.TAP"), QStringLiteral("16K")});
    table = new QTableWidget(3, 2);
    icons = new QListWidget;
    icons->setViewMode(QListView::IconMode);
    new QListWidgetItem(Swatch(Qt::yellow), QStringLiteral("Knight Lore"), icons);
    status = new QStatusBar;
    status->showMessage(QStringLiteral("3 files"));
    for (QWidget* widget :
         std::vector<QWidget*>{plain, bold, explicit10, check, iconButton, textButton, tree, table, icons, status})
      layout->addWidget(widget);
  }
};

TEST(DialogResizingWidgets, StylesScaleWhatQtDoesNotAndComeBack) {
  SampleDialog sample;
  // The indicator width is read from the application style before any scaling; later steps expect
  // the check box's own style to report it times the style's factor.
  const int appIndicator = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
  const QSize textButtonIcon = sample.textButton->iconSize();
  // The array is indexed by the style's value; the log in the next test shows small is 0 and large
  // 2.
  int rowHeights[3] = {};
  TDialogResizing resizing(&sample.dialog);
  resizing.Activate();

  // Each step starts from the one before, not from the design. Columns 100 / 60 become 150 / 90 at
  // medium and 200 / 120 at large, and going back to small must restore exactly 100, 60 and the
  // 10-pixel font.
  const struct {
    Ticonscaling style;
    int column0, column1, treeIcon, listIcon, tiny, font;
  } steps[] = {
      {ics_medium, 150, 90, 24, 48, 15, 19},
      {ics_large, 200, 120, 32, 64, 20, 24},  // the tree's 24 goes back to 16, then to 32
      {ics_small, 100, 60, 16, 32, 10, 13},
  };
  for (const auto& step : steps) {
    resizing.SetIconScaling(step.style);
    const std::string at = "style " + std::to_string(step.style);
    EXPECT_EQ(resizing.IconScaling(), step.style) << at;
    EXPECT_EQ(sample.dialog.font().pixelSize(), step.font) << at;
    EXPECT_EQ(sample.plain->font().pixelSize(), step.font) << at;
    // Its own weight stays, the size is the dialog's: not scaled twice.
    EXPECT_EQ(sample.bold->font().pixelSize(), step.font) << at;
    EXPECT_TRUE(sample.bold->font().bold()) << at;
    EXPECT_EQ(sample.explicit10->font().pixelSize(), step.tiny) << at;
    EXPECT_EQ(sample.tree->header()->sectionSize(0), step.column0) << at;
    EXPECT_EQ(sample.tree->header()->sectionSize(1), step.column1) << at;
    EXPECT_EQ(sample.tree->iconSize(), QSize(step.treeIcon, step.treeIcon)) << at;
    EXPECT_EQ(sample.icons->iconSize(), QSize(step.listIcon, step.listIcon)) << at;
    // The grid holds the icon and two lines of caption.
    EXPECT_GE(sample.icons->gridSize().width(), step.listIcon) << at;
    // The icon grid must hold the icon and two caption lines: at large, 64 plus twice the font's
    // line height.
    EXPECT_GE(sample.icons->gridSize().height(), step.listIcon + 2 * sample.icons->fontMetrics().height()) << at;
    const QSize styleIcon(IconSize(step.style), IconSize(step.style));
    // Tool bars: the desktop's tool bar icons grown by the style's factor.
    EXPECT_EQ(sample.toolBar->iconSize(), ToolBarIconSize(step.style)) << at;
    // The expected tool bar size is the desktop style's tool bar icon size times the factor,
    // rounded half to even.
    EXPECT_EQ(ToolBarIconSize(step.style).width(),
              RoundHalfEven(QApplication::style()->pixelMetric(QStyle::PM_ToolBarIconSize) * ScaleFactor(step.style)));
    EXPECT_EQ(sample.iconButton->iconSize(), styleIcon) << at;
    // The text button shows no icon, so its icon size is left at Qt's default.
    EXPECT_EQ(sample.textButton->iconSize(), textButtonIcon) << at;  // shows no icon
    // Indicators at the style's scale.
    EXPECT_EQ(sample.check->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, sample.check),
              RoundHalfEven(appIndicator * ScaleFactor(step.style)))
        << at;
    // Rows and the status bar fit a line of the new font.
    const int line = sample.table->fontMetrics().height();
    rowHeights[step.style] = sample.table->verticalHeader()->defaultSectionSize();
    // A table row must fit one line of the new font plus 6 pixels, and the status bar one line
    // plus 8.
    EXPECT_GE(rowHeights[step.style], line + 6) << at;
    EXPECT_GE(sample.status->minimumHeight(), sample.status->fontMetrics().height() + 8) << at;
  }
  // Back at the small style the check box uses the application's style again.
  EXPECT_EQ(sample.check->style(), QApplication::style());
  // Row heights must grow strictly from small to medium to large.
  EXPECT_GT(rowHeights[ics_large], rowHeights[ics_medium]);
  EXPECT_GT(rowHeights[ics_medium], rowHeights[ics_small]);
}

TEST(DialogResizingWidgets, OnCanScaleExcludesAWidgetAndTheEventsBracketTheSwitch) {
  SampleDialog sample;
  TDialogResizing resizing(&sample.dialog);
  std::vector<std::string> log;
  // Each component is offered with allow passed by reference and the target style. Refusing the
  // tree leaves its icon size at Qt's default -1 x -1, but its header is offered separately and
  // still doubles 100 -> 200.
  resizing.OnCanScale = [&](QObject* component, bool& allow, Ticonscaling style) {
    EXPECT_EQ(style, ics_large);
    if (component == sample.tree) allow = false;
  };
  // The before event still sees the old style as current ("at 0") and the after event sees the new
  // one ("at 2"). The repeated call with the same style must add no entries, so the log has
  // exactly two.
  resizing.OnBeforeScaling = [&](Ticonscaling from, Ticonscaling to) {
    log.push_back("before " + std::to_string(from) + "->" + std::to_string(to) + " at " +
                  std::to_string(resizing.IconScaling()));
  };
  resizing.OnAfterScaling = [&](Ticonscaling to) {
    log.push_back("after " + std::to_string(to) + " at " + std::to_string(resizing.IconScaling()));
  };
  resizing.Activate();
  resizing.SetIconScaling(ics_large);
  resizing.SetIconScaling(ics_large);  // no change, no events
  EXPECT_EQ(log, (std::vector<std::string>{"before 0->2 at 0", "after 2 at 2"}));
  // The tree itself is left as it is; its header and the other widgets are scaled.
  EXPECT_EQ(sample.tree->iconSize(), QSize(-1, -1));
  EXPECT_EQ(sample.tree->header()->sectionSize(0), 200);
  EXPECT_EQ(sample.icons->iconSize(), QSize(64, 64));
}

// ---------------------------------------------------------------------------------
// The dialog component

TEST(DialogResizing, StyleSetBeforeTheFirstShowIsAppliedWhenShown) {
  SampleDialog sample;
  TDialogResizing resizing(&sample.dialog);
  const int designFont = sample.dialog.font().pixelSize();
  // Before the first show the style is only recorded: the font and the 100-pixel column stay at
  // the design values until show activates the component.
  resizing.SetIconScaling(ics_large);
  EXPECT_EQ(resizing.IconScaling(), ics_large);
  EXPECT_FALSE(resizing.Activated());
  EXPECT_EQ(sample.dialog.font().pixelSize(), designFont);
  EXPECT_EQ(sample.tree->header()->sectionSize(0), 100);

  sample.dialog.show();
  EXPECT_TRUE(resizing.Activated());
  EXPECT_EQ(sample.dialog.font().pixelSize(), FontHeight(ics_large));
  EXPECT_EQ(sample.tree->header()->sectionSize(0), 200);

  // Later shows apply nothing again; later styles apply at once.
  sample.dialog.hide();
  // A column reset by hand survives a second show, so activation applies once. The next change
  // starts from large, taking 100 to 100 * 1.5 / 2 = 75.
  sample.tree->header()->resizeSection(0, 100);
  sample.dialog.show();
  EXPECT_EQ(sample.tree->header()->sectionSize(0), 100);
  resizing.SetIconScaling(ics_medium);
  EXPECT_EQ(sample.tree->header()->sectionSize(0), 75);
  EXPECT_EQ(sample.dialog.font().pixelSize(), FontHeight(ics_medium));
}

TEST(DialogResizing, GroupSizesTheFormWhichIsCentredOnItsScreen) {
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  const struct {
    int firstWidth;
    TGroupDirection direction;
    QSize size;
  } cases[] = {
      {100, gd_horizontal, {150, 30}},
      {100, gd_vertical, {100, 50}},
      {area.width() + 100, gd_horizontal, {area.width() + 150, 30}},  // wider than the screen
  };
  for (const auto& c : cases) {
    QDialog form;
    form.resize(300, 200);
    TDialogResizing resizing(&form);
    resizing.GroupDirection = c.direction;
    // With a group the form is sized to the group's measure, not by the style: raw boxes give 150
    // x 30 or 100 x 50, replacing the form's 300 x 200, with no clamp to the screen.
    resizing.Group() = {TDialogResizingItem(Box(&form, 0, 0, c.firstWidth, 20)),
                        TDialogResizingItem(Box(&form, 0, 30, 50, 30))};
    resizing.SetIconScaling(ics_large);
    form.show();
    EXPECT_EQ(form.size(), c.size) << c.firstWidth;
    // Centred with its frame; a form wider than the screen at its left edge.
    const QRect outer = form.frameGeometry();
    // The frame is centred in the available area; for example an area 800 wide and a frame 160
    // wide put the left edge at 320. A frame wider than the area starts at the area's left edge.
    const int left = outer.width() > area.width() ? 0 : (area.width() - outer.width()) / 2;
    EXPECT_EQ(outer.topLeft(), area.topLeft() + QPoint(left, (area.height() - outer.height()) / 2)) << c.firstWidth;
  }
}

TEST(DialogResizing, WithoutAGroupTheLayoutKeepsEveryControlWhole) {
  SampleDialog sample;
  TDialogResizing resizing(&sample.dialog);
  sample.dialog.show();
  QSize sizes[3];
  for (const Ticonscaling style : {ics_large, ics_medium, ics_small}) {
    resizing.SetIconScaling(style);
    // The size is read before processEvents, so the dialog must already be resized when
    // SetIconScaling returns.
    sizes[style] = sample.dialog.size();
    QApplication::processEvents();
    const std::string at = "style " + std::to_string(style);
    EXPECT_GE(sample.dialog.width(), sample.dialog.sizeHint().width()) << at;
    EXPECT_GE(sample.dialog.height(), sample.dialog.sizeHint().height()) << at;
    for (QWidget* child : sample.dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // After each change every direct child lies inside the dialog and is at least as tall as its
      // minimum size hint.
      EXPECT_TRUE(sample.dialog.rect().contains(child->geometry())) << at << " " << child->metaObject()->className();
      EXPECT_GE(child->height(), child->minimumSizeHint().height()) << at << " " << child->metaObject()->className();
    }
  }
  // Grown with the style and shrunk back.
  EXPECT_GT(sizes[ics_large].width(), sizes[ics_medium].width());
  EXPECT_GT(sizes[ics_large].height(), sizes[ics_medium].height());
  EXPECT_GT(sizes[ics_medium].width(), sizes[ics_small].width());
  EXPECT_GT(sizes[ics_medium].height(), sizes[ics_small].height());
}

TEST(DialogResizing, ApplyToAllDialogsReachesEveryLiveComponentOnly) {
  QDialog kept, emptied;
  auto closed = std::make_unique<QDialog>();
  QObject holder;
  TDialogResizing keptResizing(&kept);
  // Parented to its dialog, this component is destroyed with the dialog, which must remove it from
  // the shared list.
  auto* closedResizing = new TDialogResizing(closed.get());  // a child of its dialog
  auto* formless = new TDialogResizing(&emptied, &holder);
  auto removed = std::make_unique<TDialogResizing>();
  keptResizing.Activate();
  // A reference to the live list, so the later searches see components that have been removed.
  const auto& all = TDialogResizing::AllDialogs();
  for (const TDialogResizing* component : {&keptResizing, closedResizing, formless, removed.get()})
    EXPECT_NE(std::find(all.begin(), all.end(), component), all.end());

  const TDialogResizing* closedAddress = closedResizing;
  const TDialogResizing* removedAddress = removed.get();
  closed.reset();
  removed.reset();
  EXPECT_EQ(std::find(all.begin(), all.end(), closedAddress), all.end());
  EXPECT_EQ(std::find(all.begin(), all.end(), removedAddress), all.end());

  // A second form destroyed under a component that lives on.
  auto gone = std::make_unique<QDialog>();
  // The component outlives its form under holder; after the form is destroyed DestinationForm must
  // be null, and ApplyToAllDialogs below still has to reach it.
  TDialogResizing orphan(gone.get(), &holder);
  gone.reset();
  EXPECT_EQ(orphan.DestinationForm(), nullptr);

  // Every component in the list takes the style. One whose form is not yet shown stays inactive
  // and applies the style when its form is shown.
  ApplyToAllDialogs(ics_large);
  for (const TDialogResizing* component : all) EXPECT_EQ(component->IconScaling(), ics_large);
  EXPECT_EQ(kept.font().pixelSize(), FontHeight(ics_large));
  EXPECT_EQ(formless->IconScaling(), ics_large);
  EXPECT_FALSE(formless->Activated());
  emptied.show();
  EXPECT_EQ(emptied.font().pixelSize(), FontHeight(ics_large));
  // A dialog made afterwards follows the style too.
  QDialog later;
  TDialogResizing laterComponent(&later);
  // A component created after the call starts at the last style applied to all dialogs.
  EXPECT_EQ(laterComponent.IconScaling(), ics_large);
  later.show();
  EXPECT_EQ(later.font().pixelSize(), FontHeight(ics_large));
  // Setting small again leaves the shared style at small for the tests that follow in the same
  // process.
  ApplyToAllDialogs(ics_small);
}

// ---------------------------------------------------------------------------------
// The main window component

TEST(MainformResizing, ScalesTheWindowAndItsGroupButNotItsSize) {
  QMainWindow window;
  QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&File"));
  menu->addAction(QStringLiteral("Open"));
  QToolBar* toolBar = window.addToolBar(QStringLiteral("Main"));
  toolBar->addAction(Swatch(Qt::red), QStringLiteral("Open"));
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* label = new QLabel(QStringLiteral("Drive 1 of 2"));
  auto* panel = new QWidget;
  layout->addWidget(label);
  layout->addWidget(panel);
  window.setCentralWidget(central);
  window.statusBar()->showMessage(QStringLiteral("Ready"));
  window.resize(500, 400);

  TMainformResizing resizing(&window);
  TDialogResizingItem item(label);
  item.UseTextWidth = true;
  item.SetSizeControl = panel;
  item.SetSizeType = ss_SetClientWidth;
  // The item measures the label's text and fixes the panel's width to it, so that width follows
  // the font at each style.
  resizing.Group() = {item};
  int afterCalls = 0;
  resizing.OnAfterScaling = [&](Ticonscaling) { ++afterCalls; };

  for (const Ticonscaling style : {ics_large, ics_small}) {
    resizing.SetIconScaling(style);
    const std::string at = "style " + std::to_string(style);
    EXPECT_EQ(resizing.IconScaling(), style) << at;
    // Unlike a dialog, the main window keeps the size it was given at every style.
    EXPECT_EQ(window.size(), QSize(500, 400)) << at;
    EXPECT_EQ(window.font().pixelSize(), FontHeight(style)) << at;
    EXPECT_EQ(menu->font().pixelSize(), FontHeight(style)) << at;
    EXPECT_EQ(toolBar->iconSize(), ToolBarIconSize(style)) << at;
    EXPECT_EQ(panel->minimumWidth(), TDialogResizingItem::TextSize(label).width()) << at;
    EXPECT_EQ(panel->maximumWidth(), panel->minimumWidth()) << at;
  }
  // One after event per actual change of style: large, then small.
  EXPECT_EQ(afterCalls, 2);
}

}  // namespace
}  // namespace kv
