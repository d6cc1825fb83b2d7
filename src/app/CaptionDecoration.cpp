/*
 * Paints a decoration of four coloured slanted stripes that ignores the mouse. Lines works out the
 * one-pixel segments from a height and a right anchor point, and paintEvent draws them.
 */
#include "app/CaptionDecoration.h"

#include <QPainter>

#include <algorithm>

namespace kv {

// Mouse events go to the widgets beneath it.
TCaptionDecoration::TCaptionDecoration(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize TCaptionDecoration::sizeHint() const {
  // Here h is the font height, because the +4 and -4 cancel. The width 2h+4 holds segments that
  // reach 2h left of the anchor, plus margins.
  const int h = std::max(0, fontMetrics().height() + 4 - 4);
  return {2 * h + 4, fontMetrics().height() + 4};
}

// Each stripe is w = h/4 adjacent lines, each rising h pixels over h pixels. With height 20: h 16,
// w 4, 16 lines. A height of 7 or less gives no lines.
std::vector<TCaptionDecoration::Line> TCaptionDecoration::Lines(int height, int x0, int y0) {
  std::vector<Line> lines;
  const int h = height - 4;
  if (h <= 3) return lines;
  const int w = h / 4;
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < w; ++k)
      lines.push_back({i, x0 + w * i + k - 2 * h, y0 + h, x0 + w * i + k - h, y0});
  return lines;
}

void TCaptionDecoration::paintEvent(QPaintEvent*) {
  static const QColor colours[4] = {QColor(0xFF, 0, 0), QColor(0xFF, 0xFF, 0), QColor(0, 0xFF, 0),
                                    QColor(0, 0xFF, 0xFF)};
  QPainter painter(this);
  // The anchor sits 2 pixels in from the right and top edges.
  for (const Line& line : Lines(height(), width() - 2, 2)) {
    painter.setPen(colours[line.stripe]);
    painter.drawLine(line.x1, line.y1, line.x2, line.y2);
  }
}

}  // namespace kv
