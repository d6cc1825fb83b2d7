#include "ui/DialogResizing.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QIconEngine>
#include <QPainter>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kv {

namespace {

constexpr int kIconSizes[] = {16, 24, 32};
constexpr int kFontHeights[] = {13, 19, 24};
constexpr double kScaleFactors[] = {1.0, 1.5, 2.0};

int StyleIndex(Ticonscaling style) { return std::clamp(static_cast<int>(style), 0, 2); }

}  // namespace

namespace {

// An icon drawn at any size: from the best picture the icon has for it, enlarged
// smoothly where the icon has none as large (pictures of a fixed size, as the styles'
// standard icons are, would otherwise stay small in a large layout style).
class TScalableIconEngine : public QIconEngine {
 public:
  explicit TScalableIconEngine(QIcon icon) : icon_(std::move(icon)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap best = icon_.pixmap(size, mode, state);
    if (best.isNull() || (best.width() >= size.width() && best.height() >= size.height())) return best;
    // The largest the icon has, enlarged.
    QSize largest;
    for (const QSize& available : icon_.availableSizes(mode, state))
      if (available.width() > largest.width()) largest = available;
    if (largest.isValid() && largest.width() > best.width()) best = icon_.pixmap(largest, mode, state);
    return best.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new TScalableIconEngine(icon_); }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return icon_.availableSizes(mode, state); }

 private:
  QIcon icon_;
};

}  // namespace

QIcon ScalableIcon(const QIcon& icon) {
  if (icon.isNull()) return icon;
  return QIcon(new TScalableIconEngine(icon));
}

QIcon ThemedIcon(const char* name, QStyle::StandardPixmap fallback) {
  return ScalableIcon(QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback)));
}

void CentreOverActiveWindow(QWidget* dialog) {
  QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  if (!over || !over->isVisible()) over = QApplication::activeWindow();
  if (over == dialog) over = nullptr;
  QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect frame(QPoint(0, 0), dialog->frameGeometry().size().expandedTo(dialog->size()));
  frame.moveCenter(over ? over->frameGeometry().center() : area.center());
  // Within the screen, its top left corner first.
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() - frame.width())));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height())));
  dialog->move(frame.topLeft());
}

QSize ToolBarIconSize(Ticonscaling style) {
  // The desktop's tool bar icons in the small style (what a fresh start shows), grown
  // by the style's factor.
  const int base = qApp ? QApplication::style()->pixelMetric(QStyle::PM_ToolBarIconSize) : 24;
  const int size = RoundHalfEven(base * ScaleFactor(style));
  return QSize(size, size);
}

namespace {

// The caption as a button shows it: "&x" underlines x, "&&" is one ampersand.
QString StripMnemonics(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

// A control counts when it would be seen once its window is shown; a window counts
// as long as it exists.
bool Shown(const QWidget* control) {
  return control->isWindow() || control->isVisibleTo(control->window());
}

bool LayoutContains(const QLayout* layout, const QWidget* widget) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (!item) continue;
    if (item->widget() == widget) return true;
    if (item->layout() && LayoutContains(item->layout(), widget)) return true;
  }
  return false;
}

// Whether a layout of the parent places the widget (and would undo a plain resize).
bool InLayout(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return !widget->isWindow() && parent && parent->layout() && LayoutContains(parent->layout(), widget);
}

const char* const kAnchorRightProperty = "kvAnchorRight";

// The extent of a label's text with its font: wrapped at the label's text width when
// the label wraps words; rich text laid out as the label lays it out.
QSize LabelTextExtent(const QLabel* label) {
  const QString text = label->text();
  if (text.isEmpty()) return {};
  const int wrapWidth = label->wordWrap() ? std::max(1, label->contentsRect().width() - 2 * label->margin()) : -1;
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(text);
    document.setTextWidth(wrapWidth);
    return QSize(static_cast<int>(std::ceil(document.idealWidth())),
                 static_cast<int>(std::ceil(document.size().height())));
  }
  // A label shows "&x" as a mnemonic only when it has a buddy.
  const QString shown = label->buddy() ? StripMnemonics(text) : text;
  const int flags = Qt::TextExpandTabs | (wrapWidth > 0 ? Qt::TextWordWrap : 0);
  const int limit = 1 << 20;
  return label->fontMetrics().boundingRect(QRect(0, 0, wrapWidth > 0 ? wrapWidth : limit, limit), flags, shown).size();
}

// The height a read-only description edit needs to show its whole document at its
// current width, frame included.
int DescriptionEditHeight(const QWidget* control) {
  const QTextDocument* document = nullptr;
  if (const auto* edit = qobject_cast<const QTextEdit*>(control)) document = edit->document();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(control)) document = edit->document();
  if (!document) return control->height();
  const QRect inner = control->contentsRect();
  const std::unique_ptr<QTextDocument> copy(document->clone());
  copy->setDefaultFont(control->font());
  copy->setTextWidth(inner.width());
  return static_cast<int>(std::ceil(copy->size().height())) + control->height() - inner.height();
}

// Switches off what makes a control size itself to its content, and releases the
// size limits that came from it, so that a size set afterwards stays.
void ResetAutosizeOf(QWidget* control) {
  bool released = false;
  if (QLayout* layout = control->layout(); layout && layout->sizeConstraint() != QLayout::SetDefaultConstraint &&
                                           layout->sizeConstraint() != QLayout::SetNoConstraint) {
    layout->setSizeConstraint(QLayout::SetDefaultConstraint);
    released = true;
  }
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control);
      area && area->sizeAdjustPolicy() != QAbstractScrollArea::AdjustIgnored) {
    area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    released = true;
  }
  if (auto* combo = qobject_cast<QComboBox*>(control);
      combo && (combo->sizeAdjustPolicy() == QComboBox::AdjustToContents ||
                combo->sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow)) {
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    released = true;
  }
  if (released) {
    control->setMinimumSize(0, 0);
    control->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

// Check box and radio button indicators drawn at the style's scale: the base style's
// indicator metrics times the scale factor, everything else as the base style does it.
class TIndicatorStyle : public QProxyStyle {
 public:
  TIndicatorStyle(QStyle* base, double factor) : QProxyStyle(base), factor_(factor) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
      case PM_SmallIconSize:  // the icons of menu items
        return RoundHalfEven(value * factor_);
      default:
        return value;
    }
  }

 private:
  double factor_;
};

// One shared indicator style per enlarged layout style, owned by the application;
// none for the small style (the application's own style).
QStyle* IndicatorStyle(Ticonscaling style) {
  static QPointer<QStyle> styles[3];
  const int index = StyleIndex(style);
  if (index == ics_small || !qApp) return nullptr;
  if (!styles[index]) {
    QStyle* base = QStyleFactory::create(QApplication::style()->name());
    auto* proxy = new TIndicatorStyle(base, kScaleFactors[index]);
    proxy->setParent(qApp);
    styles[index] = proxy;
  }
  return styles[index];
}

bool IsIndicatorStyle(const QStyle* style) { return dynamic_cast<const TIndicatorStyle*>(style) != nullptr; }

void ScaleIndicator(QWidget* button, Ticonscaling to) {
  // A style the program gave the button on purpose is left alone.
  if (button->style() != QApplication::style() && !IsIndicatorStyle(button->style())) return;
  QStyle* target = IndicatorStyle(to);  // none: back to the application's style
  if (button->style() != (target ? target : QApplication::style())) button->setStyle(target);
}

// The icon size an item view shows when none was set: the style's icon view size in
// icon mode, its small icon size otherwise.
QSize EffectiveIconSize(const QAbstractItemView* view) {
  if (view->iconSize().isValid()) return view->iconSize();
  const auto* list = qobject_cast<const QListView*>(view);
  const auto metric = list && list->viewMode() == QListView::IconMode ? QStyle::PM_IconViewIconSize
                                                                        : QStyle::PM_SmallIconSize;
  const int size = view->style()->pixelMetric(metric, nullptr, view);
  return QSize(size, size);
}

// The height of a line edit with the widget's font.
int EditHeight(const QWidget* widget) {
  QLineEdit probe;
  probe.setFont(widget->font());
  return probe.sizeHint().height();
}

// Column widths and the default section size of a horizontal header times ratio.
// Setting the default size resets every section, so the widths are read first.
// Sections Qt sizes itself (stretched, sized to contents) are left to Qt.
void ScaleHeader(QHeaderView* header, double ratio) {
  const int count = header->count();
  std::vector<int> sizes(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) sizes[static_cast<size_t>(i)] = header->sectionSize(i);
  int stretched = -1;
  if (header->stretchLastSection()) {
    for (int visual = count - 1; visual >= 0 && stretched < 0; --visual) {
      const int logical = header->logicalIndex(visual);
      if (!header->isSectionHidden(logical)) stretched = logical;
    }
  }
  header->setDefaultSectionSize(std::max(1, RoundHalfEven(header->defaultSectionSize() * ratio)));
  for (int i = 0; i < count; ++i) {
    if (i == stretched || header->isSectionHidden(i)) continue;
    const auto mode = header->sectionResizeMode(i);
    if (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed) continue;
    header->resizeSection(i, std::max(0, RoundHalfEven(sizes[static_cast<size_t>(i)] * ratio)));
  }
}

bool SameFontSize(const QFont& a, const QFont& b) {
  return a.pixelSize() == b.pixelSize() && a.pointSizeF() == b.pointSizeF();
}

// The font's pixel or point size times ratio, rounded; false when it has neither.
bool ScaleFontSize(QFont& font, double ratio) {
  if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, RoundHalfEven(font.pixelSize() * ratio)));
  } else if (font.pointSizeF() > 0) {
    font.setPointSize(std::max(1, RoundHalfEven(font.pointSizeF() * ratio)));
  } else {
    return false;
  }
  return true;
}

// A widget's own font size times ratio. Called after the parent's font changed: a
// widget without a size of its own has followed it already. Qt merges the inherited
// properties into a font's resolve mask, so an own size is recognised by differing
// from the parent's font.
void ScaleOwnFont(QWidget* widget, double ratio) {
  if (!widget->testAttribute(Qt::WA_SetFont)) return;
  const QWidget* parent = widget->parentWidget();
  if (widget->isWindow() || !parent || SameFontSize(widget->font(), parent->font())) return;
  QFont font = widget->font();
  if (ScaleFontSize(font, ratio)) widget->setFont(font);
}

// A menu is a window and inherits no font: it gets the window's font height, or keeps
// a size the program gave it, scaled.
void ScaleMenuFont(QMenu* menu, Ticonscaling from, Ticonscaling to) {
  QFont font = menu->font();
  const bool ownSize = menu->testAttribute(Qt::WA_SetFont) && (font.resolveMask() & QFont::SizeResolved) &&
                       font.pixelSize() != FontHeight(from);
  if (!ownSize || !ScaleFontSize(font, ScaleFactor(to) / ScaleFactor(from))) font.setPixelSize(FontHeight(to));
  menu->setFont(font);
  // Its icons and check marks grow with the text.
  ScaleIndicator(menu, to);
}

// The window's font at the style's character height. Qt's pixel size is the em
// height of the font, the character height without internal leading.
void SetWindowFont(QWidget* window, Ticonscaling style) {
  QFont font = window->font();
  font.setPixelSize(FontHeight(style));
  window->setFont(font);
}

std::vector<TDialogResizing*>& Registry() {
  static std::vector<TDialogResizing*> registry;
  return registry;
}

}  // namespace

int IconSize(Ticonscaling style) { return kIconSizes[StyleIndex(style)]; }
int FontHeight(Ticonscaling style) { return kFontHeights[StyleIndex(style)]; }
double ScaleFactor(Ticonscaling style) { return kScaleFactors[StyleIndex(style)]; }

int RoundHalfEven(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<int>(whole);
}

int RoundHalfEvenRatio(long long numerator, long long denominator) {
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // Floor division, then the remainder decides: above half up, exactly half to even.
  long long quotient = numerator / denominator;
  long long remainder = numerator % denominator;
  if (remainder < 0) {
    remainder += denominator;
    --quotient;
  }
  if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0)) ++quotient;
  return static_cast<int>(quotient);
}

// ---------------------------------------------------------------------------------
// TDialogResizingItem

void TDialogResizingItem::SetAssignedControl(QWidget* control) {
  assignedControl_ = control;
  DesignWidth = control ? control->width() : 0;
  DesignHeight = control ? control->height() : 0;
}

QSize TDialogResizingItem::TextSize(const QWidget* control) {
  if (!control) return {};
  const QFontMetrics metrics = control->fontMetrics();
  const int blanks = metrics.horizontalAdvance(QStringLiteral("    "));
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    const QSize extent = LabelTextExtent(label);
    if (extent.isEmpty()) return {};
    const int margins = 2 * label->margin();
    const int frame = label->frameWidth();
    // A label drawn as a panel: the frame on both sides and the indent Qt leaves
    // beside a frame; a plain label: four blanks of room.
    const int width = extent.width() + margins + (frame > 0 ? 2 * frame + metrics.horizontalAdvance(u'x') : blanks);
    int height = extent.height() + margins + 2 * frame;
    if (label->wordWrap()) {
      const int forWidth = label->heightForWidth(label->width());
      if (forWidth > 0) height = forWidth;
    }
    return QSize(width, height);
  }
  if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
    // "OO" stands for the indicator.
    const auto* button = static_cast<const QAbstractButton*>(control);
    const QString caption = StripMnemonics(button->text()) + QStringLiteral("OO    ");
    return QSize(metrics.horizontalAdvance(caption), metrics.height());
  }
  if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control) ||
      qobject_cast<const QComboBox*>(control)) {
    return QSize(control->width(), control->sizeHint().height());
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    const QString caption = StripMnemonics(button->text());
    bool showsIcon = !button->icon().isNull();
    if (const auto* tool = qobject_cast<const QToolButton*>(button))
      showsIcon = showsIcon && tool->toolButtonStyle() != Qt::ToolButtonTextOnly;
    if (caption.isEmpty() && !showsIcon) return {};
    int width = metrics.horizontalAdvance(caption) + blanks;
    int height = metrics.height();
    if (showsIcon) {
      width += button->iconSize().width() + 4;
      height = std::max(height, button->iconSize().height());
    }
    return QSize(width, height);
  }
  return {};
}

void TDialogResizingItem::SetAnchoredRight(QWidget* control, bool anchored) {
  if (control) control->setProperty(kAnchorRightProperty, anchored);
}

bool TDialogResizingItem::AnchoredRight(const QWidget* control) {
  return control && control->property(kAnchorRightProperty).toBool();
}

void TDialogResizingItem::ApplySize(QWidget* control, TSetSizeType type, QSize size, bool resetAutosize) {
  if (!control) return;
  const bool widthType = type == ss_SetClientWidth || type == ss_SetClientSize || type == ss_SetWidth ||
                         type == ss_SetSize;
  const bool heightType = type == ss_SetClientHeight || type == ss_SetClientSize || type == ss_SetHeight ||
                          type == ss_SetSize;
  const bool setWidth = widthType && size.width() > 0;
  const bool setHeight = heightType && size.height() > 0;
  if (!setWidth && !setHeight) return;
  if (resetAutosize) ResetAutosizeOf(control);
  const bool outer = type == ss_SetWidth || type == ss_SetHeight || type == ss_SetSize;

  if (control->isWindow()) {
    // The outer size of a window includes its frame.
    const QSize frame = outer ? control->frameGeometry().size() - control->size() : QSize(0, 0);
    QSize target = control->size();
    if (setWidth) target.setWidth(std::max(0, size.width() - frame.width()));
    if (setHeight) target.setHeight(std::max(0, size.height() - frame.height()));
    control->resize(target);
    return;
  }
  if (InLayout(control)) {
    // A layout would give a plain resize back to the size it computes.
    if (setWidth) control->setFixedWidth(size.width());
    if (setHeight) control->setFixedHeight(size.height());
    return;
  }
  const QRect before = control->geometry();
  QSize target = before.size();
  if (setWidth) target.setWidth(size.width());
  if (setHeight) target.setHeight(size.height());
  control->resize(target);
  if (setWidth && control->width() != before.width() && AnchoredRight(control))
    control->move(before.x() + before.width() - control->width(), control->y());
}

QSize TDialogResizingItem::GetSize(double scaleFactor) const {
  if (!Enabled) return {0, 0};
  QSize size;
  if (!Group.empty()) {
    size = GroupSize(Group, GroupDirection, scaleFactor, ForceDirection);
    if (OnAfterGetGroupSize) OnAfterGetGroupSize(Group, size);
  } else {
    QWidget* control = assignedControl_;
    if (!control || !Shown(control)) return {0, 0};
    size = control->size();
    switch (AssignedControlType) {
      case ac_VSeparator:
        size.setHeight(0);
        break;
      case ac_DescriptionPanel: {
        const int height = control->heightForWidth(control->width());
        if (height > 0) size.setHeight(height);
        break;
      }
      case ac_DescriptionEdit:
        size.setHeight(DescriptionEditHeight(control));
        break;
      case ac_Custom:
        if (UseTextWidth || UseTextHeight) {
          const QSize text = TextSize(control);
          if (UseTextWidth && text.width() > 0) size.setWidth(text.width());
          if (UseTextHeight && text.height() > 0) size.setHeight(text.height());
        }
        break;
    }
  }
  if (IgnoreWidth) size.setWidth(0);
  if (IgnoreHeight) size.setHeight(0);

  switch (ScalingType) {
    case sc_none:
      break;
    case sc_ScaleWidthByRatio:
      if (DesignWidth != 0 && DesignHeight != 0)
        size.setWidth(RoundHalfEvenRatio(static_cast<long long>(DesignWidth) * size.height(), DesignHeight));
      break;
    case sc_ScaleSizeByFactors:
      if (ScaleXFactor != 0.0) size.setWidth(RoundHalfEven(DesignWidth * scaleFactor * ScaleXFactor));
      if (ScaleYFactor != 0.0) size.setHeight(RoundHalfEven(DesignHeight * scaleFactor * ScaleYFactor));
      break;
  }

  if (SetSizeControl) ApplySize(SetSizeControl, SetSizeType, size, ResetAutosize);
  return size;
}

QSize TDialogResizingItem::GroupSize(const TDialogResizingGroup& group, TGroupDirection direction,
                                     double scaleFactor, bool forceDirection) {
  QSize total(0, 0);
  for (const TDialogResizingItem& item : group) {
    const QSize size = item.GetSize(scaleFactor);
    switch (direction) {
      case gd_none:
        break;
      case gd_horizontal:
        total = QSize(total.width() + size.width(), std::max(total.height(), size.height()));
        break;
      case gd_vertical:
        total = QSize(std::max(total.width(), size.width()), total.height() + size.height());
        break;
      case gd_overlapped:
        total = total.expandedTo(size);
        break;
    }
  }
  if (!forceDirection || direction == gd_none) return total;

  // Every member that was measured gets the group's extent across the direction.
  const QSize across(direction == gd_horizontal ? 0 : total.width(), direction == gd_vertical ? 0 : total.height());
  for (const TDialogResizingItem& item : group) {
    if (!item.Enabled || !item.SetSizeControl || item.SetSizeType == ss_none) continue;
    const QWidget* control = item.AssignedControl();
    if (item.Group.empty() && (!control || !Shown(control))) continue;
    const bool outer = item.SetSizeType == ss_SetWidth || item.SetSizeType == ss_SetHeight ||
                       item.SetSizeType == ss_SetSize;
    ApplySize(item.SetSizeControl, outer ? ss_SetSize : ss_SetClientSize, across, item.ResetAutosize);
  }
  return total;
}

// ---------------------------------------------------------------------------------
// TCustomDialogResizing

TCustomDialogResizing::TCustomDialogResizing(QObject* parent) : QObject(parent) {}

TCustomDialogResizing::~TCustomDialogResizing() = default;

QSize TCustomDialogResizing::ScaledIconSize(QSize size, Ticonscaling from, Ticonscaling to) {
  static constexpr int kKnown[] = {16, 24, 32, 48, 64};
  if (size.width() != size.height() || std::find(std::begin(kKnown), std::end(kKnown), size.width()) == std::end(kKnown))
    return size;
  // Back to the small style first: only sizes that came from a small-style size move.
  const int small = IconSize(ics_small);
  const int scaled = size.width() * small;
  if (scaled % IconSize(from) != 0) return size;
  const int base = scaled / IconSize(from);
  const int target = RoundHalfEvenRatio(static_cast<long long>(base) * IconSize(to), small);
  return QSize(target, target);
}

void TCustomDialogResizing::ScaleWidget(QWidget* widget, Ticonscaling from, Ticonscaling to) {
  if (!widget || from == to) return;
  const double ratio = ScaleFactor(to) / ScaleFactor(from);
  ScaleOwnFont(widget, ratio);

  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) ScaleIndicator(widget, to);
  const QSize styleIcon(IconSize(to), IconSize(to));
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    bool showsIcon = !button->icon().isNull();
    if (auto* tool = qobject_cast<QToolButton*>(button))
      showsIcon = showsIcon && tool->toolButtonStyle() != Qt::ToolButtonTextOnly;
    if (showsIcon) button->setIconSize(styleIcon);
  }
  if (auto* toolBar = qobject_cast<QToolBar*>(widget)) toolBar->setIconSize(ToolBarIconSize(to));
  if (auto* mainWindow = qobject_cast<QMainWindow*>(widget)) mainWindow->setIconSize(ToolBarIconSize(to));
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setIconSize(ScaledIconSize(combo->iconSize(), from, to));
  if (auto* statusBar = qobject_cast<QStatusBar*>(widget))
    statusBar->setMinimumHeight(statusBar->fontMetrics().height() + 8);

  if (auto* header = qobject_cast<QHeaderView*>(widget)) {
    // Rows (vertical headers) follow the table's row height below.
    if (header->orientation() == Qt::Horizontal) ScaleHeader(header, ratio);
    return;
  }
  auto* view = qobject_cast<QAbstractItemView*>(widget);
  if (!view) return;
  const QSize icon = EffectiveIconSize(view);
  const QSize scaledIcon = ScaledIconSize(icon, from, to);
  if (scaledIcon != icon) view->setIconSize(scaledIcon);
  const int line = view->fontMetrics().height();
  if (auto* list = qobject_cast<QListView*>(view); list && list->viewMode() == QListView::IconMode) {
    // An item: its icon with a line's height of room on either side for the caption.
    const int itemWidth = scaledIcon.width() + 2 * line;
    list->setGridSize(QSize(itemWidth * 3 / 2, scaledIcon.height() + 2 * line + 16));
  }
  if (auto* table = qobject_cast<QTableView*>(view)) {
    const int rowHeight =
        table->editTriggers() == QAbstractItemView::NoEditTriggers ? line + 6 : EditHeight(table);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
  }
}

void TCustomDialogResizing::ScaleChildren(QWidget* parent, Ticonscaling from, Ticonscaling to) {
  const QObjectList children = parent->children();
  for (QObject* child : children) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (!widget) continue;
    bool allow = true;
    if (OnCanScale) OnCanScale(widget, allow, to);
    if (widget->isWindow()) {
      // Other windows have their own components; only the popup menus of this one
      // follow its font (windows do not inherit fonts).
      auto* menu = qobject_cast<QMenu*>(widget);
      if (!menu) continue;
      if (allow) ScaleMenuFont(menu, from, to);
    } else if (allow) {
      ScaleWidget(widget, from, to);
    }
    ScaleChildren(widget, from, to);
  }
}

bool TCustomDialogResizing::ScaleWindow(QWidget* window, Ticonscaling style) {
  if (!window || style == applied_) return false;
  const Ticonscaling from = applied_;
  SetWindowFont(window, style);
  if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) mainWindow->setIconSize(ToolBarIconSize(style));
  ScaleChildren(window, from, style);
  if (OnBeforeScaling) OnBeforeScaling(from, style);
  style_ = style;
  applied_ = style;
  if (OnAfterScaling) OnAfterScaling(style);
  return true;
}

// ---------------------------------------------------------------------------------
// TDialogResizing

namespace {
// The style the dialogs follow: a dialog made later starts in it.
Ticonscaling& DialogsStyle() {
  static Ticonscaling style = ics_small;
  return style;
}
}  // namespace

TDialogResizing::TDialogResizing(QWidget* destinationForm, QObject* parent)
    : TCustomDialogResizing(parent ? parent : destinationForm) {
  Registry().push_back(this);
  StoreStyle(DialogsStyle());
  SetDestinationForm(destinationForm);
}

TDialogResizing::~TDialogResizing() {
  auto& registry = Registry();
  registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
}

const std::vector<TDialogResizing*>& TDialogResizing::AllDialogs() { return Registry(); }

void TDialogResizing::SetDestinationForm(QWidget* form) {
  if (form_ == form) return;
  if (form_) form_->removeEventFilter(this);
  form_ = form;
  activated_ = false;
  ForgetWindow();
  if (!form) return;
  form->installEventFilter(this);
  // Its first show has passed already.
  if (form->isVisible()) Activate();
}

void TDialogResizing::SetIconScaling(Ticonscaling style) {
  if (activated_ && form_) {
    Apply(style);
  } else {
    StoreStyle(style);
  }
}

void TDialogResizing::Activate() {
  if (activated_) return;
  activated_ = true;
  if (form_) Apply(IconScaling());
}

bool TDialogResizing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_ && event->type() == QEvent::Show && !activated_) Activate();
  return TCustomDialogResizing::eventFilter(watched, event);
}

void TDialogResizing::Apply(Ticonscaling style) {
  const Ticonscaling from = AppliedStyle();
  // Taken before the new fonts make the form's layout grow it.
  const QSize before = form_ ? form_->size() : QSize();
  if (!ScaleWindow(form_, style)) {
    StoreStyle(style);
    return;
  }
  SizeForm(before, from, style);
}

// The form's size after a style change: the size of the Group where it has one,
// otherwise its size before the change scaled like its contents, kept on the screen
// where possible but never below what its layout asks for. A window whose size was
// set is centred on its screen again.
void TDialogResizing::SizeForm(QSize before, Ticonscaling from, Ticonscaling to) {
  QWidget* form = form_;
  if (QLayout* layout = form->layout()) {
    // The controls' sizes with the new fonts, for measuring them.
    layout->invalidate();
    layout->activate();
  }
  const QScreen* screen = form->screen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  QSize target = form->size();
  bool set = false;
  if (!Group().empty()) {
    const QSize group = TDialogResizingItem::GroupSize(Group(), GroupDirection, ScaleFactor(to), ForceDirection);
    if (group.height() != 0) {
      target.setHeight(group.height());
      set = true;
    }
    if (group.width() != 0) {
      target.setWidth(group.width());
      set = true;
    }
  } else if (form->layout()) {
    const double ratio = ScaleFactor(to) / ScaleFactor(from);
    QSize scaled(RoundHalfEven(before.width() * ratio), RoundHalfEven(before.height() * ratio));
    if (form->isWindow() && area.isValid())
      scaled = scaled.boundedTo(area.size() - (form->frameGeometry().size() - form->size()));
    target = scaled.expandedTo(form->sizeHint()).boundedTo(form->maximumSize());
  }
  if (target != form->size()) form->resize(target);
  if (!form->isWindow() || !area.isValid() || (!set && form->size() == before)) return;

  const QSize outer = form->frameGeometry().size();
  const int left = outer.width() > area.width() ? 0 : (area.width() - outer.width()) / 2;
  const int top = outer.height() > area.height() ? 0 : (area.height() - outer.height()) / 2;
  form->move(area.x() + left, area.y() + top);
}

void ApplyToAllDialogs(Ticonscaling style) {
  DialogsStyle() = style;
  // Guarded: a handler may close a dialog while the others are still to come.
  std::vector<QPointer<TDialogResizing>> dialogs(Registry().begin(), Registry().end());
  for (const auto& dialog : dialogs)
    if (dialog) dialog->SetIconScaling(style);
}

// ---------------------------------------------------------------------------------
// TMainformResizing

TMainformResizing::TMainformResizing(QWidget* associatedForm, QObject* parent)
    : TCustomDialogResizing(parent ? parent : associatedForm), form_(associatedForm) {}

void TMainformResizing::SetAssociatedForm(QWidget* form) {
  if (form_ == form) return;
  form_ = form;
  ForgetWindow();
}

void TMainformResizing::SetIconScaling(Ticonscaling style) {
  if (!ScaleWindow(form_, style)) {
    StoreStyle(style);
    return;
  }
  if (Group().empty()) return;
  if (QLayout* layout = form_->layout()) {
    layout->invalidate();
    layout->activate();
  }
  // Sizes the Group's controls; the window keeps its size.
  TDialogResizingItem::GroupSize(Group(), gd_none, ScaleFactor(style));
}

}  // namespace kv
