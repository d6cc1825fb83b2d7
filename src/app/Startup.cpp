#include "app/Startup.h"

#include "model/FileTypes.h"
#include "platform/UserFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>

#include <atomic>

#include <sys/stat.h>

namespace kv {
namespace {
std::atomic<bool> writeProtection{false};
const QString kEntriesFolder = QStringLiteral("unzip");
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

QString TemporaryFolder() {
  // Entries taken out of archives: in the program's private folder, so that nobody else
  // can plant a link in the place whose content is deleted at exit; and in a folder of
  // this run's own, so that a run that ends deletes only its own files, never those that
  // another window of the program still hands to an emulator.
  return PrivateRunFolder(kEntriesFolder);
}

void RemoveFoldersOfEndedRuns() { RemoveRunFoldersOfEndedRuns(kEntriesFolder); }

bool RemoveTemporaryFolder() { return RemovePrivateRunFolder(kEntriesFolder); }

}  // namespace kv
