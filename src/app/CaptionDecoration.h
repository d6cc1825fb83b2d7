// The program's mark beside the menu bar.
#pragma once

#include <QWidget>

#include <vector>

namespace kv {

// Four slanted stripes in red, yellow, bright green and aqua: the program's mark,
// drawn at the right end of the menu bar (the window manager owns the title bar).
class TCaptionDecoration : public QWidget {
 public:
  explicit TCaptionDecoration(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The pixel lines of the stripes for a bar of the given height, right edge at x0 and
  // top at y0: stripe i (0..3), line k (0..w-1) runs from (x0+w*i+k-2h, y0+h) to
  // (x0+w*i+k-h, y0) with h = height-4 and w = h div 4; none when h is 3 or less.
  struct Line {
    int stripe, x1, y1, x2, y2;
  };
  static std::vector<Line> Lines(int height, int x0, int y0);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kv
