/*
 * Builds the about dialog from a picture and the program's name. ProgramPicture paints a 512×128
 * banner, which the constructor shows in a label of that fixed size. VersionText turns the
 * application's dotted version into the first line of the text, above the fixed description. Text
 * gives that whole label text back, so what the dialog says can be read without going through its
 * widgets.
 */
#include "tools/AboutForm.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QDialogButtonBox>
#include <QStringList>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"

namespace kv {

Taboutform::Taboutform(const QImage& picture, const QString& programName, QWidget* parent) : QDialog(parent) {
  new TDialogResizing(this);
  setWindowTitle(QStringLiteral("About ") + programName + QStringLiteral(" ..."));
  auto* image = new QLabel(this);
  // The picture is stretched to exactly 512×128 whatever its aspect, to fill the fixed-size label;
  // a picture from ProgramPicture already has that size.
  image->setPixmap(QPixmap::fromImage(picture.scaled(512, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  image->setFixedSize(512, 128);
  // Missing or non-numeric parts read as 0, because value(i) past the end gives an empty string
  // and toInt of it is 0. So "1.4" becomes 1, 4, 0, 0 and shows as "version 1.4".
  const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
  const auto part = [&](int i) { return parts.value(i).toInt(); };
  text_ = new QLabel(VersionText(part(0), part(1), part(2), part(3)) +
                         QStringLiteral("\n\nA desktop explorer of ZX Spectrum files: tapes, snapshots, disks, "
                                        "screens and BASIC, known games by size and CRC32.\n\nKestrelview developers\n\n"
                                        "Free software under the GNU General Public License, version 3 or later: "
                                        "you may share and change it under its terms. It comes with no warranty."),
                     this);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(image, 0, Qt::AlignHCenter);
  layout->addWidget(text_);
  layout->addWidget(buttons);
}

QString Taboutform::VersionText(int major, int minor, int release, int build) {
  QString version;
  if (release == 0 && build == 0) version = QStringLiteral("%1.%2").arg(major).arg(minor);
  else if (build == 0) version = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
  else version = QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
  return QStringLiteral("version ") + version;
}

QString Taboutform::Text() const { return text_->text(); }

QImage Taboutform::ProgramPicture(const QString& programName) {
  // The coordinates below are laid out for this 512×128 size: the stripes start at x 372, and the
  // name keeps to the 360 pixels left of them.
  QImage image(512, 128, QImage::Format_RGB32);
  image.fill(QColor(0x10, 0x10, 0x10));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor stripes[] = {QColor(0xD0, 0x00, 0x00), QColor(0xD0, 0xD0, 0x00), QColor(0x00, 0xD0, 0x00),
                            QColor(0x00, 0xD0, 0xD0)};
  for (int i = 0; i < 4; ++i) {
    // Each stripe is a slanted band 24 pixels wide, and stepping x by 24 puts the bands edge to
    // edge. For i 0 the top edge runs from 420 to 444 at y 8, and the bottom edge from 372 to 396
    // at y 120.
    const int x = 372 + i * 24;
    const QPointF corners[] = {{x + 48.0, 8.0}, {x + 72.0, 8.0}, {x + 24.0, 120.0}, {x + 0.0, 120.0}};
    painter.setPen(Qt::NoPen);
    painter.setBrush(stripes[i]);
    painter.drawPolygon(corners, 4);
  }
  QFont font = painter.font();
  font.setPixelSize(44);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The name is centred vertically in the full 128-pixel height and starts 20 pixels from the left
  // edge.
  painter.drawText(QRect(20, 0, 360, 128), Qt::AlignVCenter | Qt::AlignLeft, programName);
  return image;
}

}  // namespace kv
