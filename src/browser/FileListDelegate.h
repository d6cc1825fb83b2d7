// The drawing of the file list: every row and cell is drawn here from the list, the
// row's cache entry and the options, in the colours that tell the row's state.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QStyledItemDelegate>

#include "browser/FileListView.h"
#include "browser/RowDrawSource.h"

class QFontMetrics;

namespace kv {

struct TRowColours {
  QColor Background;
  QColor Text;
  bool Italic = false;
};

// The colours of a row, first match wins: the focused row, a marked row, the file last
// sent to a sibling program, then the list's background with the text coloured by the
// attributes (read-only, system, hidden, taken from inside an archive: italic).
TRowColours RowColours(const IRowDrawSource& source, int row, bool focused,
                       const QPalette& palette = QGuiApplication::palette());

// The 16 x 16 images of the detection states (index = state: no game, game found,
// cannot be examined, not examined); a transparent one for other values.
const QImage& DetectionStateImage(int state);

// The height of the caption under a thumbnail: two lines and the insets.
int ThumbnailLabelHeight(const QFontMetrics& metrics);

class TFileListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kFrame = 4;    // the raised frame around a thumbnail
  static constexpr int kMargin = 8;   // room between the frame and the picture
  static constexpr int kInset = 2;    // text inset left and right in a label or cell
  static constexpr int kSmallIcon = 16;
  static constexpr int kLargeIcon = 32;

  explicit TFileListDelegate(IRowDrawSource& source, QObject* parent = nullptr);

  void SetViewStyle(TViewStyle style) { style_ = style; }
  // The sizes of the system icons (rows of the details and small styles, large symbols)
  // and the cell of an item in the small symbols and list styles, which the view sets
  // for its layout style.
  void SetIconSizes(int small, int large) {
    smallIcon_ = small;
    largeIcon_ = large;
  }
  void SetCellSize(const QSize& cell) { cell_ = cell; }
  int SmallIcon() const { return smallIcon_; }
  TViewStyle ViewStyle() const { return style_; }
  // The picture size of the thumbnail styles; the cell adds frame and margin around it.
  void SetThumbnailSize(int width, int height);
  QSize ThumbnailCell() const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool ReportStyle() const { return style_ == TViewStyle::Details || style_ == TViewStyle::ThumbnailDetails; }
  bool ThumbnailStyle() const { return style_ == TViewStyle::Thumbnails || style_ == TViewStyle::ThumbnailDetails; }
  void PaintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
  void PaintFirstReportCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                            const TRowColours& colours, bool focused) const;
  void PaintReportCell(QPainter& painter, const QStyleOptionViewItem& option, int row, int column,
                       const TRowColours& colours) const;
  void PaintIconItem(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                     const TRowColours& colours, bool focused) const;
  // The picture of a row inside its icon rectangle: the thumbnail frame and picture in
  // the thumbnail styles, else the system icon at iconSize.
  void PaintPicture(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                    const QRect& iconRect, const TRowColours& colours, int iconSize) const;
  void PaintFocus(QPainter& painter, const QStyleOptionViewItem& option, const QRect& rect,
                  const TRowColours& colours) const;

  IRowDrawSource& source_;
  TViewStyle style_ = TViewStyle::Details;
  int thumbWidth_ = 128, thumbHeight_ = 96;
  int smallIcon_ = kSmallIcon, largeIcon_ = kLargeIcon;
  QSize cell_;
};

}  // namespace kv
