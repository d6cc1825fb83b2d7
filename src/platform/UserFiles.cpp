#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kv {

namespace {

struct TOverrides {
  QMutex mutex;
  QString files;    // where the program's files go instead (tests)
  QString program;  // the folder taken for the program's own (tests)
};

TOverrides& Overrides() {
  static TOverrides overrides;
  return overrides;
}

QString FilesOverride() {
  QMutexLocker lock(&Overrides().mutex);
  return Overrides().files;
}

QString ProgramFolder() {
  {
    QMutexLocker lock(&Overrides().mutex);
    if (!Overrides().program.isEmpty()) return Overrides().program;
  }
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}


// Moves a file to a place where no file is; false (why says so) when it cannot. A file
// on another file system is copied, the copy made whole, and only then the original
// removed.
bool MoveWhole(const QString& from, const QString& to, QString* why) {
  if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
    if (::unlink(QFile::encodeName(from).constData()) == 0) return true;
    ::unlink(QFile::encodeName(to).constData());
  } else if (errno == EEXIST) {
    if (why) *why = QStringLiteral("%1 is there already").arg(to);
    return false;
  }
  QFile source(from);
  QFile target(to);
  if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    if (why) *why = source.isOpen() ? target.errorString() : source.errorString();
    return false;
  }
  bool ok = true;
  while (ok && !source.atEnd()) {
    const QByteArray chunk = source.read(1 << 20);
    ok = !chunk.isEmpty() && target.write(chunk) == chunk.size();
  }
  ok = ok && target.flush() && ::fsync(target.handle()) == 0;
  target.close();
  if (!ok || !QFile::remove(from)) {
    if (why) *why = QStringLiteral("%1 cannot be copied to %2").arg(from, to);
    QFile::remove(to);
    return false;
  }
  return true;
}

}  // namespace

QString OwnFolder(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  ::mkdir(name.constData(), 0700);
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
  if ((info.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0) return {};
  return path;
}

void SetProgramFilesFolder(const QString& folder) {
  QMutexLocker lock(&Overrides().mutex);
  Overrides().files = folder;
}

void SetProgramFolderForTests(const QString& folder) {
  QMutexLocker lock(&Overrides().mutex);
  Overrides().program = folder;
}

bool PortableProgram() {
  const QString folder = ProgramFolder();
  return !folder.isEmpty() && QFileInfo(folder + QStringLiteral("/portable")).isFile();
}

QString ProgramOrUserDataFile(const QString& name) {
  if (PortableProgram()) return ProgramFolder() + QLatin1Char('/') + name;
  const QString override = FilesOverride();
  if (!override.isEmpty()) return override + QLatin1Char('/') + name;
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(data);
  return data + QLatin1Char('/') + name;
}

QString MoveFileFromBesideProgram(const QString& name, QString* why) {
  if (PortableProgram()) return {};
  const QString folder = ProgramFolder();
  if (folder.isEmpty()) return {};
  const QString old = folder + QLatin1Char('/') + name;
  if (!QFileInfo(old).isFile()) return {};
  const QString now = ProgramOrUserDataFile(name);
  if (QFileInfo(now).absoluteFilePath() == QFileInfo(old).absoluteFilePath()) return {};
  if (QFileInfo::exists(now)) {
    if (why)
      *why = QStringLiteral("%1 stays beside the program: %2 is there already, and is used.").arg(old, now);
    return {};
  }
  QDir().mkpath(QFileInfo(now).absolutePath());
  // A database's journal goes with it: without it an interrupted change would be lost.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    const QString from = old + QLatin1String(companion);
    if (QFileInfo::exists(from) && !MoveWhole(from, now + QLatin1String(companion), why)) return {};
  }
  if (!MoveWhole(old, now, why)) return {};
  return now;
}

QString PrivateTemporaryFolder() {
  // The system's temporary folder is shared by all users: the program keeps its own
  // folder there, readable by its user only, so that nobody else can plant a file or a
  // link under a name the program is about to use.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (base.isEmpty()) return {};
  return OwnFolder(base + QStringLiteral("/kestrelview-") + QString::number(::getuid()));
}

QString PrivateTemporaryFolder(const QString& sub) {
  const QString own = PrivateTemporaryFolder();
  if (own.isEmpty() || sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub == QLatin1String("..")) return {};
  return OwnFolder(own + QLatin1Char('/') + sub);
}

}  // namespace kv
