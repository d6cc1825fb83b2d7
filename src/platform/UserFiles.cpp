#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>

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

// Makes a folder of the user's own with mode 0700 (and narrows one that is wider); empty
// when what is there is no folder of the user, or a link.
QString OwnFolder(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  ::mkdir(name.constData(), 0700);
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
  if ((info.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0) return {};
  return path;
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

bool EmptyTemporaryFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) return false;
  bool all = true;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir() && !entry.isSymLink()) {
      all = QDir(entry.absoluteFilePath()).removeRecursively() && all;
    } else {
      all = QFile::remove(entry.absoluteFilePath()) && all;
    }
  }
  return all;
}

namespace {

// The lock files this run holds while it runs, by path: a run whose lock file nobody
// holds has ended, and its folder may go.
std::map<QString, int>& RunLocks() {
  static std::map<QString, int> locks;
  return locks;
}

const QString kRunPrefix = QStringLiteral("run-");
const QString kLockSuffix = QStringLiteral(".lock");

QString OwnRun() { return kRunPrefix + QString::number(::getpid()); }

// Holds the lock file at path, made when missing. The path must still name the file
// that was locked: another run's sweep may have removed it between the opening and the
// locking, and a lock on a removed file protects nothing.
bool HoldRunLock(const QString& path) {
  if (RunLocks().count(path)) return true;
  const QByteArray name = QFile::encodeName(path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Not inherited by the programs started with the run's files: the lock ends with
    // the run.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    struct stat held {}, named {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      RunLocks()[path] = fd;
      return true;
    }
    ::close(fd);
  }
  return false;
}

bool RemoveFolder(const QString& folder) {
  return EmptyTemporaryFolder(folder) && ::rmdir(QFile::encodeName(folder).constData()) == 0;
}

}  // namespace

QString PrivateRunFolder(const QString& sub) {
  const QString runs = PrivateTemporaryFolder(sub);
  if (runs.isEmpty()) return {};
  const QString folder = runs + QLatin1Char('/') + OwnRun();
  if (!HoldRunLock(folder + kLockSuffix)) return {};
  return OwnFolder(folder);
}

void RemoveRunFoldersOfEndedRuns(const QString& sub) {
  const QString runs = PrivateTemporaryFolder(sub);
  if (runs.isEmpty()) return;
  const QFileInfoList entries =
      QDir(runs).entryInfoList({kRunPrefix + QLatin1Char('*')},
                               QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : entries) {
    const bool isLock = entry.fileName().endsWith(kLockSuffix);
    const QString run = isLock ? entry.fileName().chopped(kLockSuffix.size()) : entry.fileName();
    if (run == OwnRun()) continue;
    const QString folder = runs + QLatin1Char('/') + run;
    const QFileInfo folderInfo(folder);
    const bool hasFolder = folderInfo.isDir() && !folderInfo.isSymLink();
    // A run is looked at once: through its folder, or through its lock file when it has
    // no folder.
    if (isLock ? hasFolder : !hasFolder) continue;
    const QByteArray lockName = QFile::encodeName(folder + kLockSuffix);
    const int fd = ::open(lockName.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);  // the run goes on
      continue;
    }
    // Ended: a lock file nobody holds, or none at all (a run makes its lock file before
    // its folder). The lock file goes last, while held.
    if (hasFolder) RemoveFolder(folder);
    if (fd >= 0) {
      ::unlink(lockName.constData());
      ::close(fd);
    }
  }
}

bool RemovePrivateRunFolder(const QString& sub) {
  const QString runs = PrivateTemporaryFolder(sub);
  if (runs.isEmpty()) return false;
  const QString folder = runs + QLatin1Char('/') + OwnRun();
  const auto held = RunLocks().find(folder + kLockSuffix);
  if (held == RunLocks().end()) return !QFileInfo::exists(folder);
  const bool removed = !QFileInfo::exists(folder) || RemoveFolder(folder);
  ::unlink(QFile::encodeName(held->first).constData());
  ::close(held->second);
  RunLocks().erase(held);
  return removed;
}

}  // namespace kv
