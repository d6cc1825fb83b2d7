#include "tools/AboutForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "browser/DialogResizing.h"

namespace kv {

Taboutform::Taboutform(const QImage& picture, const QString& programName, QWidget* parent) : QDialog(parent) {
  new TDialogResizing(this);
  setWindowTitle(QStringLiteral("About ") + programName + QStringLiteral(" ..."));
  auto* image = new QLabel(this);
  image->setPixmap(QPixmap::fromImage(picture.scaled(512, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  image->setFixedSize(512, 128);
  const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
  const auto part = [&](int i) { return parts.value(i).toInt(); };
  text_ = new QLabel(VersionText(part(0), part(1), part(2), part(3)) +
                         QStringLiteral("\n\nA desktop explorer of ZX Spectrum files: tapes, snapshots, disks, "
                                        "screens and BASIC, known games by size and CRC32.\n\nKestrelview developers"),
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
  QImage image(512, 128, QImage::Format_RGB32);
  image.fill(QColor(0x10, 0x10, 0x10));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor stripes[] = {QColor(0xD0, 0x00, 0x00), QColor(0xD0, 0xD0, 0x00), QColor(0x00, 0xD0, 0x00),
                            QColor(0x00, 0xD0, 0xD0)};
  for (int i = 0; i < 4; ++i) {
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
  painter.drawText(QRect(20, 0, 360, 128), Qt::AlignVCenter | Qt::AlignLeft, programName);
  return image;
}

namespace {
TOverwriteHook& OverwriteHook() {
  static TOverwriteHook hook;
  return hook;
}
}  // namespace

void SetOverwriteHook(TOverwriteHook hook) { OverwriteHook() = std::move(hook); }

int AskOverwrite(int& mode, QWidget* parent) {
  if (mode != 0) return mode;
  bool dontAsk = false;
  int answer = 0;
  if (OverwriteHook()) {
    answer = OverwriteHook()(dontAsk);
  } else {
    QDialog dialog(parent);
    new TDialogResizing(&dialog);
    dialog.setWindowTitle(QStringLiteral("Duplicate file found ..."));
    auto* text = new QLabel(QStringLiteral("The destination file already exists. Select what you want to do. Use the "
                                           "\"rename\" button to automatically add a number prefix to the file name."),
                            &dialog);
    text->setWordWrap(true);
    auto* check = new QCheckBox(QStringLiteral("Don't ask me again"), &dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* overwrite = buttons->addButton(QStringLiteral("O&verwrite"), QDialogButtonBox::AcceptRole);
    overwrite->setToolTip(QStringLiteral("overwrites the destination file"));
    QPushButton* rename = buttons->addButton(QStringLiteral("&Rename"), QDialogButtonBox::AcceptRole);
    rename->setToolTip(QStringLiteral("use a different file name"));
    cancel->setDefault(true);
    QObject::connect(overwrite, &QPushButton::clicked, &dialog, [&] { dialog.done(1); });
    QObject::connect(rename, &QPushButton::clicked, &dialog, [&] { dialog.done(2); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] { dialog.done(0); });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(check);
    layout->addWidget(buttons);
    answer = dialog.exec();
    dontAsk = check->isChecked();
  }
  if (answer != 1 && answer != 2) answer = 0;
  if (dontAsk) mode = answer;
  return answer;
}

}  // namespace kv
