/*
 * Builds the full path of a file the program keeps. A folder set through SetProgramFilesFolder
 * comes first, then the program's own folder when it is writable, then the per-user application
 * data folder, which is created when missing.
 */
#include "model/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace kv {

namespace {
QString& Override() {
  static QString folder;
  return folder;
}
}  // namespace

void SetProgramFilesFolder(const QString& folder) { Override() = folder; }

QString ProgramOrUserDataFile(const QString& name) {
  if (!Override().isEmpty()) return Override() + QLatin1Char('/') + name;
  if (QCoreApplication::instance()) {
    const QString folder = QCoreApplication::applicationDirPath();
    if (!folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
      return folder + QLatin1Char('/') + name;
  }
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(data);
  return data + QLatin1Char('/') + name;
}

}  // namespace kv
