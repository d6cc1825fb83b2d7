// The about box: the program's picture, its name and version, and who makes it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;

namespace kv {

class Taboutform : public QDialog {
  Q_OBJECT
 public:
  Taboutform(const QImage& picture, const QString& programName, QWidget* parent = nullptr);
  // "version " and the version: major.minor when release and build are 0,
  // major.minor.release when only the build is 0, all four numbers otherwise.
  static QString VersionText(int major, int minor, int release, int build);
  // The program's picture: its name beside the four slanted stripes of the mark.
  static QImage ProgramPicture(const QString& programName);
  QString Text() const;

 private:
  QLabel* text_ = nullptr;
};

}  // namespace kv
