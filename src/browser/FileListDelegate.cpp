/*
 * Draws every cell of the file list from an IRowDrawSource. paint saves the painter and hands over
 * to PaintCell, which skips rows that are out of range or not exposed, fills the row through the
 * source and works out its colours with RowColours. It then dispatches on the view style to the
 * report cell painters or to the icon item painter. Each of these places an icon rectangle for
 * PaintPicture, lays its text out with LayoutText and outlines focus with PaintFocus. sizeHint
 * follows the same layouts, so style_, the icon sizes, the thumbnail size and cell_ must be set
 * before the view paints.
 */
#include "browser/FileListDelegate.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <vector>

#include "browser/BlockImages.h"
#include "model/FileTypes.h"

namespace kv {

// Checks run in order and the first match returns, so a focused row that is also marked gets the
// focused colours.
TRowColours RowColours(const IRowDrawSource& source, int row, bool focused, const QPalette& palette) {
  const TBrowserOptions& options = source.Options();
  const TFileList& list = source.List();
  if (focused) return {options.FocusedFileBackground, options.FocusedFileTextColor, false};
  if (list.Marked(row)) return {options.SelectedFileBackground, options.SelectedFileTextColor, false};
  // The isEmpty test stops a row with an empty full path from matching when no file is loaded.
  if (!list.LoadedFile.isEmpty() && source.FullPath(row) == list.LoadedFile)
    return {options.LoadedFileBackground, options.LoadedFileTextColor, false};

  // Only the text colour is chosen from the attributes below; the background stays the palette's
  // Base.
  TRowColours colours{palette.color(QPalette::Base), palette.color(QPalette::Text), false};
  // Column 4 holds the attribute letters. They are tested in the order R, S, H, archive mark, so
  // "RH" takes the read-only colour.
  const QString attributes = list.RowText(row, 4);
  if (attributes.contains(QLatin1Char('R'))) colours.Text = options.ReadOnlyFileTextColor;
  else if (attributes.contains(QLatin1Char('S'))) colours.Text = options.SystemFileTextColor;
  else if (attributes.contains(QLatin1Char('H'))) colours.Text = options.HiddenFileTextColor;
  else if (attributes.contains(kArchiveMark)) {
    // The italic flag goes into the font that PaintCell sets for the whole cell.
    colours.Text = options.UncompressedFileTextColor;
    colours.Italic = true;
  }
  return colours;
}

namespace {

// DetectionStateImage keeps one extra slot after these, holding the transparent image for unknown
// states.
constexpr int kStateImageCount = 4;

// Returns a 16 x 16 premultiplied image cleared to transparent. Any state outside 0 to
// kStateImageCount - 1 comes back blank.
QImage DrawStateImage(int state) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (state < 0 || state >= kStateImageCount) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor white(0xff, 0xff, 0xff);
  switch (state) {
    case dsNoGame: {  // examined, nothing known: an empty ring
      p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
      break;
    }
    case dsGameFound: {  // a known game: a tick in a green disc
      p.setPen(QPen(QColor(0x1b, 0x6e, 0x28), 1.0));
      p.setBrush(QColor(0x2e, 0x9e, 0x3e));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF(QList<QPointF>{{4.8, 8.3}, {7.0, 10.5}, {11.2, 5.6}}));
      break;
    }
    case dsNotExaminable: {  // cannot be examined: a bar in a red disc
      p.setPen(QPen(QColor(0x8a, 0x22, 0x18), 1.0));
      p.setBrush(QColor(0xc0, 0x39, 0x2b));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      p.drawRect(QRectF(4, 7, 8, 2));
      break;
    }
    case dsNotExamined: {  // waiting: three dots
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x90, 0x90, 0x90));
      for (double x : {3.5, 8.0, 12.5}) p.drawEllipse(QPointF(x, 8), 1.4, 1.4);
      break;
    }
  }
  return image;
}

// A row's system icon, as the model decorates its first column.
QIcon DecorationIcon(const QModelIndex& index) {
  // Reads column 0 whatever column asked, so every cell of a row shares one decoration. An icon,
  // pixmap or image is turned into a QIcon; any other type gives a null QIcon.
  const QVariant value = index.siblingAtColumn(0).data(Qt::DecorationRole);
  switch (value.typeId()) {
    case QMetaType::QIcon: return value.value<QIcon>();
    case QMetaType::QPixmap: return QIcon(value.value<QPixmap>());
    case QMetaType::QImage: return QIcon(QPixmap::fromImage(value.value<QImage>()));
    default: return {};
  }
}

// The icon of the "zip" type, looked up once; the row's own icon when the desktop has none.
QIcon ZipIcon(const QModelIndex& index) {
  // The static is built on the first call and reused after that. Only a null result falls back to
  // the row's own decoration.
  static const QIcon zip = [] {
    QFileIconProvider provider;
    return provider.icon(QFileInfo(QStringLiteral("archive.zip")));
  }();
  return zip.isNull() ? DecorationIcon(index) : zip;
}

// False when the painter's clip or the exposed area of the device leaves rect out.
bool Exposed(const QPainter& painter, const QRect& rect) {
  // The clip is in logical coordinates, while the engine's system clip is in device coordinates,
  // so rect is mapped through the device transform first. An empty system clip limits nothing.
  if (painter.hasClipping() && !painter.clipBoundingRect().intersects(QRectF(rect))) return false;
  if (const QPaintEngine* engine = painter.paintEngine()) {
    const QRegion exposed = engine->systemClip();
    if (!exposed.isEmpty() && !exposed.intersects(painter.deviceTransform().mapRect(rect))) return false;
  }
  return true;
}

// Bounds is the union of the line rectangles and stays invalid when there are no lines.
// PaintIconItem relies on that to size its label background.
struct TTextBlock {
  std::vector<std::pair<QString, QPointF>> Lines;  // text and baseline origin
  QRect Bounds;
};

// Drops only trailing whitespace, which a wrapped line keeps at its break point.
QString RightTrimmed(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// Lays a text out in rect. One line: elided to the width and centred vertically.
// Wrapped: broken at word boundaries (inside a word only when it does not fit a line)
// from the top, as many lines as the height takes; the last one holds the rest of the
// text, elided. The text is taken literally: no mnemonics, no tabs expanded.
TTextBlock LayoutText(const QFont& font, const QRect& rect, const QString& text, Qt::Alignment horizontal, bool wrap,
                      Qt::TextElideMode elide) {
  TTextBlock block;
  // A zero-sized rect or empty text gives an empty block with invalid Bounds.
  if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty()) return block;
  const QFontMetrics metrics(font);
  const int width = rect.width();
  std::vector<QString> lines;
  if (!wrap) {
    lines.push_back(metrics.elidedText(text, elide, width));
  } else {
    // The last line needs no leading, so it is added back before dividing. For example, height 29,
    // leading 1 and lineSpacing 15 give (29 + 1) / 15 = 2 lines. The result is never less than 1.
    const int maxLines = std::max(1, (rect.height() + metrics.leading()) / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(text, font);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(textOption);
    layout.beginLayout();
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // Without a width the layout would not break, and every line would be the whole text.
      line.setLineWidth(width);
      // When the next line is the last one allowed, it takes everything from its start and elides
      // it. With maxLines 1, the first line is the whole text, elided.
      if (static_cast<int>(lines.size()) + 1 == maxLines) {
        lines.push_back(metrics.elidedText(RightTrimmed(text.mid(line.textStart())), elide, width));
        break;
      }
      lines.push_back(RightTrimmed(text.mid(line.textStart(), line.textLength())));
    }
    layout.endLayout();
  }

  const int lineHeight = metrics.height();
  // Single lines are centred vertically: a height of 20 with a line height of 14 starts 3 pixels
  // down. Wrapped lines start at the top.
  const int top = wrap ? rect.top() : rect.top() + (rect.height() - lineHeight) / 2;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int advance = metrics.horizontalAdvance(lines[i]);
    int x = rect.left();
    if (horizontal & Qt::AlignRight) x = rect.left() + rect.width() - advance;
    else if (horizontal & Qt::AlignHCenter) x = rect.left() + (rect.width() - advance) / 2;
    // Lines step by lineSpacing. The stored origin is the baseline, one ascent below the line's
    // top.
    const int y = top + static_cast<int>(i) * metrics.lineSpacing();
    block.Lines.emplace_back(lines[i], QPointF(x, y + metrics.ascent()));
    // A default QRect is invalid, so the first union simply takes the first line's rectangle.
    block.Bounds |= QRect(x, y, advance, lineHeight);
  }
  return block;
}

void DrawTextBlock(QPainter& painter, const TTextBlock& block) {
  // Uses the painter's current pen and font, so callers set both before drawing.
  for (const auto& [text, origin] : block.Lines) painter.drawText(origin, text);
}

Qt::Alignment ColumnAlignment(int column) {
  // caLeft and any value not listed fall through to left alignment.
  switch (ColumnInfo(column).Align) {
    case caRight: return Qt::AlignRight;
    case caCenter: return Qt::AlignHCenter;
    case caLeft: break;
  }
  return Qt::AlignLeft;
}

// A raised border of two pixels: light top and left, dark right and bottom.
void DrawRaisedBorder(QPainter& painter, const QRect& rect, const QPalette& palette) {
  const QColor light = palette.color(QPalette::Light), dark = palette.color(QPalette::Dark);
  // Two rings, each inset one pixel further, stopping once a ring would be under 2 pixels. The
  // light lines end a pixel short so the dark right and bottom lines own the corners.
  for (int i = 0; i < 2; ++i) {
    const QRect r = rect.adjusted(i, i, -i, -i);
    if (r.width() < 2 || r.height() < 2) break;
    painter.setPen(light);
    painter.drawLine(r.left(), r.top(), r.right() - 1, r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom() - 1);
    painter.setPen(dark);
    painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
  }
}

}  // namespace

const QImage& DetectionStateImage(int state) {
  // Slot kStateImageCount is drawn with an out-of-range state, so it is transparent. The returned
  // reference stays valid for the life of the program.
  static const std::array<QImage, kStateImageCount + 1> images = [] {
    std::array<QImage, kStateImageCount + 1> all;
    for (int s = 0; s <= kStateImageCount; ++s) all[static_cast<size_t>(s)] = DrawStateImage(s);
    return all;
  }();
  return images[static_cast<size_t>(state >= 0 && state < kStateImageCount ? state : kStateImageCount)];
}

// For example, a lineSpacing of 15 gives 2 * 15 + 2 * 2 = 34.
int ThumbnailLabelHeight(const QFontMetrics& metrics) { return 2 * metrics.lineSpacing() + 2 * TFileListDelegate::kInset; }

// source is held by reference, so it must outlive the delegate. The first thumbnail size comes
// from the options.
TFileListDelegate::TFileListDelegate(IRowDrawSource& source, QObject* parent)
    : QStyledItemDelegate(parent), source_(source) {
  SetThumbnailSize(source.Options().ThumbnailWidth, source.Options().ThumbnailHeight);
}

void TFileListDelegate::SetThumbnailSize(int width, int height) {
  // Negative sizes are clamped to 0, so ThumbnailCell never shrinks below the frame and margin.
  thumbWidth_ = std::max(0, width);
  thumbHeight_ = std::max(0, height);
}

QSize TFileListDelegate::ThumbnailCell() const {
  // Frame and margin are added on each side: the default 128 x 96 picture gives a 152 x 120 cell.
  return QSize(thumbWidth_ + 2 * (kFrame + kMargin), thumbHeight_ + 2 * (kFrame + kMargin));
}

void TFileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Nothing is drawn for a null painter or an invalid index.
  if (!painter || !index.isValid()) return;
  painter->save();
  // Every clip, font and pen change made below is undone by the restore, even when PaintCell
  // throws.
  try {
    PaintCell(*painter, option, index);
  } catch (...) {
    // A row that cannot be drawn stays as the view left it; the list goes on.
  }
  painter->restore();
}

void TFileListDelegate::PaintCell(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int row = index.row();
  if (row < 0 || row >= source_.List().RowCount()) return;
  // Empty or unexposed cells return before FillRow, so only rows actually on screen are examined.
  if (option.rect.width() <= 0 || option.rect.height() <= 0 || !Exposed(painter, option.rect)) return;
  // The fill examines the row and requests its thumbnail: what follows reads its results.
  source_.FillRow(row);
  const TFileList& list = source_.List();
  // The count is read again after the fill, so a list that shrank meanwhile is not read past its
  // end.
  if (row >= list.RowCount()) return;

  painter.setRenderHint(QPainter::Antialiasing, false);
  // Clipping to the cell keeps long text and pictures from spilling into neighbouring cells.
  painter.setClipRect(option.rect, Qt::IntersectClip);
  const bool focused = row == list.FocusedRow();
  const TRowColours colours = RowColours(source_, row, focused, option.palette);
  QFont font = option.font;
  font.setItalic(colours.Italic);
  painter.setFont(font);

  if (ReportStyle()) {
    if (index.column() == 0) PaintFirstReportCell(painter, option, index, colours, focused);
    else PaintReportCell(painter, option, row, index.column(), colours);
  } else {
    PaintIconItem(painter, option, index, colours, focused);
  }
}

void TFileListDelegate::PaintFirstReportCell(QPainter& painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index, const TRowColours& colours, bool focused) const {
  const int row = index.row();
  const QRect r = option.rect;
  // With state images shown and 16-pixel small icons, the icon spans x 18 to 33 and the label
  // starts at 36.
  painter.fillRect(r, colours.Background);
  int x = r.left();
  if (source_.StateImagesShown()) {
    const QImage& state = DetectionStateImage(source_.List().DetectionState(row));
    painter.drawImage(QPoint(x, r.top() + (r.height() - state.height()) / 2), state);
    x += state.width();
  }
  const bool thumbnails = style_ == TViewStyle::ThumbnailDetails;
  QRect icon;
  if (thumbnails) {
    const QSize cell = ThumbnailCell();
    // std::max keeps a cell taller than the row anchored at the row's top instead of rising above
    // it.
    icon = QRect(QPoint(x, r.top() + std::max(0, (r.height() - cell.height()) / 2)), cell);
  } else {
    icon = QRect(x + kInset, r.top() + (r.height() - smallIcon_) / 2, smallIcon_, smallIcon_);
  }
  PaintPicture(painter, option, index, icon, colours, thumbnails ? largeIcon_ : smallIcon_);

  // The thumbnail cell already contains its margin, so only the small icon gets an extra inset
  // before the label.
  const int labelLeft = icon.right() + 1 + (thumbnails ? 0 : kInset);
  const QRect label(labelLeft, r.top(), r.right() + 1 - labelLeft, r.height());
  if (label.width() <= 0) return;
  const QRect textRect = thumbnails ? label.adjusted(kInset, kInset, -kInset, -kInset) : label.adjusted(kInset, 0, -kInset, 0);
  painter.setPen(colours.Text);
  DrawTextBlock(painter, LayoutText(painter.font(), textRect, source_.List().Caption(row), Qt::AlignLeft, thumbnails,
                                    Qt::ElideMiddle));
  // Only the label is outlined, not the state image or the icon.
  if (focused) PaintFocus(painter, option, label, colours);
}

void TFileListDelegate::PaintReportCell(QPainter& painter, const QStyleOptionViewItem& option, int row, int column,
                                        const TRowColours& colours) const {
  const QRect r = option.rect;
  const bool wrap = style_ == TViewStyle::ThumbnailDetails;
  painter.fillRect(r, colours.Background);
  QString text = source_.List().RowText(row, column);
  QRect textRect = wrap ? r.adjusted(kInset, kInset, -kInset, -kInset) : r.adjusted(kInset, 0, -kInset, 0);
  // The marker goes at the cell's left edge, not the inset edge. The text rectangle then starts
  // after the marker's width.
  if (text.endsWith(kArchiveMark)) {
    // Data taken from inside an archive: the marker in front, the text after it.
    text.chop(1);
    const QImage& marker = SpectrumBlockImages().MarkerImage();
    // In the wrapped thumbnail details style the marker lines up with the first text line at the
    // top; otherwise it is centred.
    const int y = wrap ? r.top() + kInset : r.top() + (r.height() - marker.height()) / 2;
    painter.drawImage(QPoint(r.left(), y), marker);
    textRect.setLeft(textRect.left() + marker.width());
  }
  painter.setPen(colours.Text);
  DrawTextBlock(painter, LayoutText(painter.font(), textRect, text, ColumnAlignment(column), wrap, Qt::ElideRight));
}

void TFileListDelegate::PaintIconItem(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                      const TRowColours& colours, bool focused) const {
  const int row = index.row();
  const QRect r = option.rect;
  const QString caption = source_.List().Caption(row);
  // The thumbnail cell sits flush with the top, while the large icon is inset by kInset.
  if (style_ == TViewStyle::LargeIcons || style_ == TViewStyle::Thumbnails) {
    // The picture on top, the caption centred under it; only the label takes the row's
    // background, as on a desktop.
    QRect icon;
    if (style_ == TViewStyle::Thumbnails) {
      const QSize cell = ThumbnailCell();
      icon = QRect(QPoint(r.left() + (r.width() - cell.width()) / 2, r.top()), cell);
    } else {
      icon = QRect(r.left() + (r.width() - largeIcon_) / 2, r.top() + kInset, largeIcon_, largeIcon_);
    }
    PaintPicture(painter, option, index, icon, colours, largeIcon_);
    // The label runs from kInset below the icon to the item's bottom. For example, a bottom of 199
    // and an icon bottom of 119 give top 122 and height 78.
    const QRect labelArea(r.left(), icon.bottom() + 1 + kInset, r.width(), r.bottom() - icon.bottom() - kInset);
    if (labelArea.height() <= 0) return;
    const TTextBlock block = LayoutText(painter.font(), labelArea.adjusted(kInset, 0, -kInset, 0), caption,
                                        Qt::AlignHCenter, true, Qt::ElideMiddle);
    // The background hugs the laid-out text widened by kInset, clipped to the label area. With no
    // text it becomes a 1 x 1 rect at the area's centre.
    const QRect label =
        (block.Bounds.isValid() ? block.Bounds.adjusted(-kInset, 0, kInset, 0) : QRect(labelArea.center(), QSize(1, 1)))
            .intersected(labelArea);
    painter.fillRect(label, colours.Background);
    painter.setPen(colours.Text);
    DrawTextBlock(painter, block);
    if (focused) PaintFocus(painter, option, label, colours);
    return;
  }
  // Small symbols and the list: the whole item in the row's colours, icon then caption.
  painter.fillRect(r, colours.Background);
  const QRect icon(r.left() + kInset, r.top() + (r.height() - smallIcon_) / 2, smallIcon_, smallIcon_);
  PaintPicture(painter, option, index, icon, colours, smallIcon_);
  // The width is r.right minus icon.right minus kInset, so the label ends at the item's right
  // edge.
  const QRect label(icon.right() + 1 + kInset, r.top(), r.right() - icon.right() - kInset, r.height());
  if (label.width() <= 0) return;
  painter.setPen(colours.Text);
  DrawTextBlock(painter,
                LayoutText(painter.font(), label.adjusted(kInset, 0, -kInset, 0), caption, Qt::AlignLeft, false, Qt::ElideMiddle));
  if (focused) PaintFocus(painter, option, label, colours);
}

void TFileListDelegate::PaintPicture(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                     const QRect& iconRect, const TRowColours& colours, int iconSize) const {
  const int row = index.row();
  // The clip and font set for the picture and counter are undone by the restore before the caption
  // is drawn.
  painter.save();
  // Only the thumbnail styles ask for a cache item; otherwise the system icon is drawn straight
  // away.
  const TCacheItem* item = ThumbnailStyle() ? source_.CacheItem(row) : nullptr;
  bool systemIcon = true;
  if (item) {
    painter.fillRect(iconRect, colours.Background);
    const QRect frame = iconRect.adjusted(kFrame, kFrame, -kFrame, -kFrame);
    painter.fillRect(frame, option.palette.color(QPalette::Button));
    DrawRaisedBorder(painter, frame, option.palette);
    // Any other thumbnail state leaves systemIcon true, so the system icon is drawn inside the
    // empty frame.
    if (item->ThumbnailState == wsFound && !item->Thumbnail.isNull()) {
      systemIcon = false;
      const QRect inner = frame.adjusted(2, 2, -2, -2);
      // Inner excludes the two-pixel border, so a picture larger than the frame is cut there
      // rather than scaled.
      painter.setClipRect(inner, Qt::IntersectClip);
      const QImage& picture = item->Thumbnail;
      // Cached at the thumbnail size: drawn as it is, centred.
      painter.drawImage(QPoint(iconRect.left() + (iconRect.width() - picture.width()) / 2,
                               iconRect.top() + (iconRect.height() - picture.height()) / 2),
                        picture);
      // The counter, such as "2/5", sits in a button-coloured box at inner's bottom-right. It is
      // drawn upright even in an italic row.
      if (item->PictureCount >= 2) {
        const QString number = QStringLiteral("%1/%2").arg(item->PictureIndex).arg(item->PictureCount);
        QFont font = option.font;
        font.setItalic(false);
        const QFontMetrics metrics(font);
        QRect box(0, 0, metrics.horizontalAdvance(number) + 2 * kInset, metrics.height());
        box.moveBottomRight(inner.bottomRight());
        painter.fillRect(box, option.palette.color(QPalette::Button));
        painter.setFont(font);
        painter.setPen(option.palette.color(QPalette::ButtonText));
        painter.drawText(QPointF(box.left() + kInset, box.top() + metrics.ascent()), number);
      }
      if (source_.Options().FindFirstThumbnailInZippedFiles &&
          IsArchiveExtension(source_.List().Caption(row).toStdString())) {
        // The picture came from inside the archive: the archive's icon says so.
        const QRect zip(frame.left() + 4, frame.bottom() - 4 - kSmallIcon + 1, kSmallIcon, kSmallIcon);
        ZipIcon(index).paint(&painter, zip);
      }
    }
  }
  if (systemIcon) {
    // The icon is centred in iconRect at iconSize; the thumbnail styles pass largeIcon_.
    const QRect at(iconRect.left() + (iconRect.width() - iconSize) / 2, iconRect.top() + (iconRect.height() - iconSize) / 2,
                   iconSize, iconSize);
    DecorationIcon(index).paint(&painter, at);
  }
  painter.restore();
}

void TFileListDelegate::PaintFocus(QPainter& painter, const QStyleOptionViewItem& /*option*/, const QRect& rect,
                                   const TRowColours& colours) const {
  // Rectangles under 2 pixels are skipped.
  if (rect.width() < 2 || rect.height() < 2) return;
  painter.save();
  painter.setPen(QPen(colours.Text, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // A 1-pixel pen covers one pixel beyond the rect's right and bottom, so it is shrunk by one to
  // stay inside.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.restore();
}

QSize TFileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  try {
    const QSize cell = ThumbnailCell();
    switch (style_) {
      // The thumbnail cell plus two caption lines, as laid out by PaintIconItem.
      case TViewStyle::Thumbnails: return QSize(cell.width(), cell.height() + ThumbnailLabelHeight(option.fontMetrics));
      case TViewStyle::ThumbnailDetails: {
        // Column 0 adds the state image width and the column's configured width to the thumbnail
        // cell. Other columns take the base width plus the insets.
        const int width = index.column() == 0
                              ? (source_.StateImagesShown() ? kSmallIcon : 0) + cell.width() + ColumnInfo(0).Width
                              : QStyledItemDelegate::sizeHint(option, index).width() + 2 * kInset;
        return QSize(width, cell.height());
      }
      case TViewStyle::LargeIcons:
        // The icon view lays items out on a grid and asks with the grid cell: take it whole.
        if (option.rect.isValid() && !option.rect.isEmpty()) return option.rect.size();
        break;
      case TViewStyle::SmallIcons:
      case TViewStyle::List:
        // Every item as large as its cell: the view takes one item's size for all of
        // them, and a short first name would cut every other one short.
        if (cell_.isValid()) return cell_;
        break;
      default: break;
    }
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (style_ == TViewStyle::Details) {
      // Detail rows are at least 2 pixels taller than the small icon, and column 0 gains room for
      // the state image.
      size.setHeight(std::max(size.height(), smallIcon_ + 2));
      if (index.column() == 0 && source_.StateImagesShown()) size.rwidth() += kSmallIcon;
    }
    return size;
  } catch (...) {
    // Any exception reports a small icon's size instead of propagating out of the view's layout.
    return QSize(kSmallIcon, kSmallIcon);
  }
}

}  // namespace kv
