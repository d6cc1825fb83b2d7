// The about box: the program's picture, its name and version, and who makes it.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>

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

// The duplicate-file question of downloads ("Duplicate file found ..."): mode is the
// remembered choice (0 ask, 1 overwrite, 2 rename); with it not 0 the answer is given
// at once. Otherwise the dialog asks; Overwrite gives 1, Rename 2, anything else 0, and
// with "Don't ask me again" checked the answer is remembered in mode.
int AskOverwrite(int& mode, QWidget* parent = nullptr);
// The question itself, shown without a person (tests): the answer the dialog gives
// and whether "Don't ask me again" was checked.
using TOverwriteHook = std::function<int(bool& dontAskAgain)>;
void SetOverwriteHook(TOverwriteHook hook);

}  // namespace kv
