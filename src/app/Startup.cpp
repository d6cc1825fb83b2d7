#include "app/Startup.h"

#include "platform/UserFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include <atomic>

#include <sys/stat.h>

namespace kv {
namespace {
std::atomic<bool> writeProtection{false};
}

bool WriteProtection() { return writeProtection.load(); }
void SetWriteProtection(bool on) { writeProtection.store(on); }

TCommandLine ParseCommandLine(const QStringList& arguments) {
  TCommandLine result;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String("--write-protection")) result.WriteProtection = true;
    else if (argument == QLatin1String("--db") && i + 1 < arguments.size()) result.DatabasePath = arguments[++i];
    else if (!argument.startsWith(QLatin1Char('-')) && QFileInfo(argument).isDir()) {
      result.StartFolder = argument;
      result.StartFile.clear();
    } else if (!argument.startsWith(QLatin1Char('-')) && QFileInfo(argument).isFile()) {
      // A file opened from a file manager: its folder, with the file focused.
      result.StartFolder = QFileInfo(argument).absolutePath();
      result.StartFile = QFileInfo(argument).fileName();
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

QString TemporaryFolder() {
  // Entries taken out of archives: in the program's private folder, so that nobody else
  // can plant a link in the place whose content is deleted at exit.
  return PrivateTemporaryFolder(QStringLiteral("unzip"));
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
