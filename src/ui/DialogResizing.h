// Dialog scaling for the three layout styles the user picks (small, medium, large).
//
// A layout style sets the font height of the program's windows, the size of their
// icons and a scale factor for everything measured in pixels. Switching the style of a
// window sets its font, then scales what Qt does not scale by itself when a font
// changes: explicitly sized fonts, icon sizes of buttons, tool bars and item views,
// column widths and row heights of report views, the indicators of check boxes and
// radio buttons, the height of status bars. The positions and sizes of the controls are
// left to the window's Qt layouts, which keep the arrangement whatever the font.
//
// Where a window needs sizes computed from its controls (a row of buttons as wide as
// their captions, a panel as high as its wrapped description), a tree of
// TDialogResizingItem measures the controls, adds them up in rows, columns or on top
// of each other and sets the sizes of other controls or of the window itself.
//
// TDialogResizing drives a dialog: the style set before the dialog is first shown is
// applied when it is shown; ApplyToAllDialogs reaches every dialog at once.
// TMainformResizing drives the main window, whose size it never touches.
#pragma once

#include <QIcon>
#include <QStyle>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

class QEvent;

namespace kv {

// The layout styles, in the order the user sees them.
enum Ticonscaling { ics_small = 0, ics_medium = 1, ics_large = 2 };

// The size of a square icon in the style: 16, 24 or 32 pixels.
int IconSize(Ticonscaling style);
// The character height of the style's font in pixels, without internal leading:
// 13, 19 or 24. It is what QFont::setPixelSize takes (the em height of the font).
int FontHeight(Ticonscaling style);
// The factor of the style's pixel measures against the small style: 1.0, 1.5 or 2.0.
double ScaleFactor(Ticonscaling style);
// The icons of tool bars: the desktop style's tool bar icon size times the factor.
QSize ToolBarIconSize(Ticonscaling style);
// The icon drawn at every size a layout style asks for, enlarged from its largest
// picture where it has none that large.
QIcon ScalableIcon(const QIcon& icon);
// The desktop theme's icon of that name, else one of the style's own; either drawn
// large in the large layout styles.
QIcon ThemedIcon(const char* name, QStyle::StandardPixmap fallback);
// Puts a dialog about to be shown over the middle of the window the user works in (its
// parent's window when that is shown, else the active window), within the screen.
void CentreOverActiveWindow(QWidget* dialog);

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
int RoundHalfEven(double value);
// numerator / denominator rounded the same way, without floating point
// (denominator not 0).
int RoundHalfEvenRatio(long long numerator, long long denominator);

// What an item's assigned control is, which decides how it is measured.
enum TAssignedControlType {
  // Measured as described at TDialogResizingItem::UseTextWidth.
  ac_Custom,
  // A vertical line between the columns of a row: only its width counts, so that it
  // never makes the row higher.
  ac_VSeparator,
  // A label showing a word-wrapped description: as wide as it is, as high as its
  // text needs at that width.
  ac_DescriptionPanel,
  // A read-only multi-line edit (QTextEdit, QPlainTextEdit) showing a description: as
  // wide as it is, as high as its whole document at that width plus its frame.
  ac_DescriptionEdit
};

// How the sizes of a group's items add up.
enum TGroupDirection {
  gd_none,        // they do not: the group measures 0 x 0 (its items still size their controls)
  gd_horizontal,  // side by side: widths summed, the highest height
  gd_vertical,    // one below the other: the widest width, heights summed
  gd_overlapped   // on top of each other: the widest width and the highest height
};

// Which part of the measured size an item sets on its SetSizeControl. "Client" sizes
// are the widget's own size; the others are the outer size, which differs only for a
// window (its frame included).
enum TSetSizeType {
  ss_none,
  ss_SetClientWidth,
  ss_SetClientHeight,
  ss_SetClientSize,
  ss_SetWidth,
  ss_SetHeight,
  ss_SetSize
};

// How a measured size is scaled afterwards.
enum TScalingType {
  sc_none,
  // width := DesignWidth * height / DesignHeight: keeps the control's design aspect.
  sc_ScaleWidthByRatio,
  // width := DesignWidth * style factor * ScaleXFactor (when ScaleXFactor is not 0),
  // height likewise with ScaleYFactor.
  sc_ScaleSizeByFactors
};

class TDialogResizingItem;
using TDialogResizingGroup = std::vector<TDialogResizingItem>;

// One node of a window's size tree: either a control to measure or a group of items.
class TDialogResizingItem {
 public:
  TDialogResizingItem() = default;
  explicit TDialogResizingItem(QWidget* assignedControl) { SetAssignedControl(assignedControl); }

  QWidget* AssignedControl() const { return assignedControl_; }
  // Also records the control's current width and height as DesignWidth/DesignHeight
  // (assign controls placed by a layout once it has run, or set the design size).
  void SetAssignedControl(QWidget* control);

  TAssignedControlType AssignedControlType = ac_Custom;
  // The control that receives the measured size (often the assigned control itself,
  // or the panel holding a group).
  QPointer<QWidget> SetSizeControl;
  TSetSizeType SetSizeType = ss_none;
  // How the sizes of Group add up; a non-empty Group replaces the assigned control.
  TGroupDirection GroupDirection = gd_none;
  TDialogResizingGroup Group;
  // Measure the control from its text instead of its current size:
  //   QLabel: the extent of its text (word-wrapped: its height for its width) plus the
  //     width of four blanks; a label drawn as a panel (with a frame) gets the frame
  //     on both sides instead of the blanks;
  //   QCheckBox, QRadioButton: the caption followed by "OO" (the indicator) and four
  //     blanks;
  //   QLineEdit, QAbstractSpinBox, QComboBox: their width and the height an edit needs;
  //   other buttons: the caption and four blanks, plus the icon and 4 pixels when the
  //     button shows an icon.
  // A measure of 0 (no text, another kind of control) falls back to the control's
  // current width or height.
  bool UseTextWidth = false;
  bool UseTextHeight = false;
  // Count the dimension as 0 (the control still counts in the other one).
  bool IgnoreWidth = false;
  bool IgnoreHeight = false;
  // The members of Group all get the group's extent across its direction: in a
  // horizontal group the group's height, in a vertical group its width, overlapped
  // both (set through each member's SetSizeControl and SetSizeType).
  bool ForceDirection = false;
  // Called with the group and its size after the group was measured; may change the
  // size (add margins, clamp).
  std::function<void(const TDialogResizingGroup& group, QSize& size)> OnAfterGetGroupSize;
  TScalingType ScalingType = sc_none;
  double ScaleXFactor = 0.0;
  double ScaleYFactor = 0.0;
  int DesignWidth = 0;
  int DesignHeight = 0;
  // Before its size is set, the SetSizeControl stops sizing itself to its content
  // (a layout with a fixed size constraint, a view or combo box adjusting to its
  // contents), so that the size set stays.
  bool ResetAutosize = false;
  // A disabled item measures 0 x 0 and sets nothing.
  bool Enabled = true;

  // Measures the item with the scale factor of the owning component's style and sets
  // the SetSizeControl's size. Disabled items and items whose control is missing or
  // hidden measure 0 x 0 and set nothing.
  QSize GetSize(double scaleFactor) const;

  // The size of a group in the given direction (items measured with GetSize, in
  // order); with forceDirection its members get the group's extent across the
  // direction as described at ForceDirection.
  static QSize GroupSize(const TDialogResizingGroup& group, TGroupDirection direction, double scaleFactor,
                         bool forceDirection = false);

  // The control's measure from its text as described at UseTextWidth (0 where it has
  // none), with the control's current font.
  static QSize TextSize(const QWidget* control);

  // Sets the non-zero parts of size on control as the set size type asks. A widget in
  // a layout gets a fixed width or height (a layout would undo a plain resize); any
  // other widget is resized, a window's outer size without its frame. A widget outside
  // a layout marked as anchored right keeps its right edge when its width changes.
  static void ApplySize(QWidget* control, TSetSizeType type, QSize size, bool resetAutosize = false);

  // Qt widgets have no anchors: a widget placed by hand that should keep its right
  // edge when its width is set is marked with this.
  static void SetAnchoredRight(QWidget* control, bool anchored);
  static bool AnchoredRight(const QWidget* control);

 private:
  QPointer<QWidget> assignedControl_;
};

// What the dialog and main window components share: the style, the size tree and the
// events around a style switch.
class TCustomDialogResizing : public QObject {
  Q_OBJECT
 public:
  explicit TCustomDialogResizing(QObject* parent = nullptr);
  ~TCustomDialogResizing() override;

  // The style last set.
  Ticonscaling IconScaling() const { return style_; }
  virtual void SetIconScaling(Ticonscaling style) = 0;

  TDialogResizingGroup& Group() { return group_; }
  const TDialogResizingGroup& Group() const { return group_; }

  // Asked for every widget of the window before it is scaled to style; setting allow
  // to false leaves that widget (not its children) as it is.
  std::function<void(QObject* component, bool& allow, Ticonscaling style)> OnCanScale;
  // Called after the widgets were scaled, before the new style is stored.
  std::function<void(Ticonscaling oldStyle, Ticonscaling newStyle)> OnBeforeScaling;
  // Called once the new style is stored, before the window is sized.
  std::function<void(Ticonscaling newStyle)> OnAfterScaling;

  // Scales one widget from style from to style to, in what Qt does not follow by
  // itself when the window's font changes (r = the ratio of the scale factors):
  //   - a font size set on the widget itself, times r (inherited sizes follow the
  //     window's font already);
  //   - check box and radio button indicators, through a style that scales them;
  //   - the icon of a button that shows one and the icons of tool bars: the style's
  //     icon size;
  //   - the icons of item views and combo boxes (ScaledIconSize), the grid of an
  //     icon view: one and a half item widths (the icon with a line's height on
  //     either side) by the icon, two lines and 16 pixels;
  //   - column widths and the default section size of horizontal headers, times r
  //     (sections Qt sizes itself are left to it); the rows of tables: a line of the
  //     view's font plus 6 pixels, or an edit's height where cells are edited in place;
  //   - the minimum height of status bars: a line of their font plus 8 pixels.
  static void ScaleWidget(QWidget* widget, Ticonscaling from, Ticonscaling to);
  // An icon size scaled from style from to style to: a square 16, 24, 32, 48 or 64
  // pixel size is taken back to the small style and from there to the target (24 at
  // medium -> 16 -> 32 at large); other sizes stay as they are.
  static QSize ScaledIconSize(QSize size, Ticonscaling from, Ticonscaling to);

 protected:
  // Steps shared by both components when the style changes: the window's font, every
  // widget below it scaled, the events around storing the style. False when nothing
  // changed (same style, no window).
  bool ScaleWindow(QWidget* window, Ticonscaling style);
  // The style the window was last scaled to (the small style until then).
  Ticonscaling AppliedStyle() const { return applied_; }
  void StoreStyle(Ticonscaling style) { style_ = style; }
  // A new window starts at the small style it was designed in.
  void ForgetWindow() { applied_ = ics_small; }

 private:
  void ScaleChildren(QWidget* parent, Ticonscaling from, Ticonscaling to);

  Ticonscaling style_ = ics_small;
  Ticonscaling applied_ = ics_small;
  TDialogResizingGroup group_;
};

// Scaling of one dialog. Created with its dialog as parent it lives as long as the
// dialog; it forgets a dialog destroyed before it.
class TDialogResizing : public TCustomDialogResizing {
  Q_OBJECT
 public:
  explicit TDialogResizing(QWidget* destinationForm = nullptr, QObject* parent = nullptr);
  ~TDialogResizing() override;

  QWidget* DestinationForm() const { return form_; }
  // Watches the new form for its first show; a form already shown is activated now.
  void SetDestinationForm(QWidget* form);

  // Before the form was first activated, only stores the style.
  void SetIconScaling(Ticonscaling style) override;

  // How the component's Group adds up into the form's size.
  TGroupDirection GroupDirection = gd_vertical;
  // See TDialogResizingItem::ForceDirection.
  bool ForceDirection = false;

  // Applies the stored style; called by itself when the form is first shown. Later
  // calls do nothing. The form is designed in the small style: when that is the
  // stored style, the form stays as designed.
  void Activate();
  bool Activated() const { return activated_; }

  // Every component alive, in order of creation.
  static const std::vector<TDialogResizing*>& AllDialogs();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(Ticonscaling style);
  void SizeForm(QSize before, Ticonscaling from, Ticonscaling to);

  QPointer<QWidget> form_;
  bool activated_ = false;
};

// Sets the style of every TDialogResizing alive, and of every one made later.
void ApplyToAllDialogs(Ticonscaling style);

// Scaling of the main window: fonts, icons and controls as for a dialog, the sizes of
// its Group's controls, but never the window's own size or position.
class TMainformResizing : public TCustomDialogResizing {
  Q_OBJECT
 public:
  explicit TMainformResizing(QWidget* associatedForm = nullptr, QObject* parent = nullptr);

  QWidget* AssociatedForm() const { return form_; }
  void SetAssociatedForm(QWidget* form);

  // Applies the style at once.
  void SetIconScaling(Ticonscaling style) override;

 private:
  QPointer<QWidget> form_;
};

}  // namespace kv
