#include "app/Startup.h"

#include "model/FileTypes.h"
#include "platform/UserFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include <sys/stat.h>

namespace kv {
namespace {
std::atomic<bool> writeProtection{false};
}

bool WriteProtection() { return writeProtection.load(); }
void SetWriteProtection(bool on) { writeProtection.store(on); }

namespace {

// The archive that holds path as an entry (a file manager that shows archives as
// folders names its entries so), and the entry's path inside it; empty when none does.
std::pair<QString, QString> ArchiveHolding(const QString& path) {
  QString inner = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  for (qsizetype slash = inner.lastIndexOf(QLatin1Char('/')); slash > 0; slash = inner.lastIndexOf(QLatin1Char('/'), slash - 1)) {
    const QString outer = inner.left(slash);
    const QFileInfo info(outer);
    if (info.isDir()) break;
    if (info.isFile() && IsArchiveExtension(QFile::encodeName(info.fileName()).toStdString()))
      return {info.absoluteFilePath(), inner.mid(slash + 1)};
  }
  return {};
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine result;
  bool fileGiven = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--write-protection")) {
      result.WriteProtection = true;
      continue;
    }
    if (argument == QLatin1String("--db") && i + 1 < arguments.size()) {
      result.DatabasePath = arguments[++i];
      continue;
    }
    if (argument.startsWith(QLatin1Char('-'))) continue;
    // A desktop hands over URIs: only files of this machine can be opened.
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
      const QUrl url(argument);
      if (!url.isLocalFile()) {
        result.Missing.append(argument);
        continue;
      }
      path = url.toLocalFile();
    }
    const QFileInfo info(path);
    if (info.isDir()) {
      result.StartFolder = path;
      result.StartFile.clear();
      result.StartArchive.clear();
      result.StartMarks.clear();
      fileGiven = false;
    } else if (info.isFile()) {
      // A file opened from a file manager: its folder, with the file focused; more files
      // of the same folder are marked with it.
      if (fileGiven && result.StartArchive.isEmpty() && result.StartFolder == info.absolutePath()) {
        result.StartMarks.append(info.fileName());
        continue;
      }
      result.StartFolder = info.absolutePath();
      result.StartFile = info.fileName();
      result.StartArchive.clear();
      result.StartMarks.clear();
      fileGiven = true;
    } else if (const auto [archive, entry] = ArchiveHolding(path); !archive.isEmpty()) {
      result.StartFolder = QFileInfo(archive).absolutePath();
      result.StartArchive = archive;
      result.StartFile = entry;
      result.StartMarks.clear();
      fileGiven = true;
    } else if (path.contains(QLatin1Char('/')) && !argument.contains(QLatin1Char('=')) &&
               !argument.startsWith(QLatin1String("/WRITEPROTECTION"), Qt::CaseInsensitive)) {
      // Not the write-protection switch or a part of it: a path that leads to nothing.
      result.Missing.append(path);
    }
  }
  for (const QString& part : arguments.join(QLatin1Char(' ')).split(QLatin1Char('/'))) {
    if (part.count(QLatin1Char('=')) != 1) continue;
    const int eq = part.indexOf(QLatin1Char('='));
    if (part.left(eq).trimmed().compare(QLatin1String("WRITEPROTECTION"), Qt::CaseInsensitive) != 0) continue;
    if (part.mid(eq + 1).trimmed().toUpper() == QLatin1String("ON")) result.WriteProtection = true;
  }
  return result;
}

namespace {

// The lock files this run holds while it runs, by path (one, unless the temporary
// folder moves while the program runs): a run whose lock file nobody holds has ended,
// and its folder may go.
std::map<QString, int>& RunLocks() {
  static std::map<QString, int> locks;
  return locks;
}

const QString kRunPrefix = QStringLiteral("run-");
const QString kLockSuffix = QStringLiteral(".lock");

QString RunsFolder() { return PrivateTemporaryFolder(QStringLiteral("unzip")); }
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

QString TemporaryFolder() {
  // Entries taken out of archives: in the program's private folder, so that nobody else
  // can plant a link in the place whose content is deleted at exit; and in a folder of
  // this run's own, so that a run that ends deletes only its own files, never those that
  // another window of the program still hands to an emulator.
  const QString runs = RunsFolder();
  if (runs.isEmpty()) return {};
  const QString folder = runs + QLatin1Char('/') + OwnRun();
  if (!HoldRunLock(folder + kLockSuffix)) return {};
  return OwnFolder(folder);
}

void RemoveFoldersOfEndedRuns() {
  const QString runs = RunsFolder();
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

bool RemoveTemporaryFolder() {
  const QString runs = RunsFolder();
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

}  // namespace kv
