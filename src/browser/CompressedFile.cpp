#include "browser/CompressedFile.h"

#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "browser/FileList.h"
#include "browser/Shell.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"

namespace kv {
namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString AttributeText(uint32_t bits) {
  QString s(4, QLatin1Char('.'));
  if (bits & eaReadOnly) s[0] = QLatin1Char('R');
  if (bits & eaHidden) s[1] = QLatin1Char('H');
  if (bits & eaSystem) s[2] = QLatin1Char('S');
  if (bits & eaArchive) s[3] = QLatin1Char('A');
  return s;
}

// Writes bytes to a new file at path: an object already there (a file, a link) is
// removed first and the file made anew, so that nothing is written through a link.
bool WriteNewFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  unlink(name.constData());
  const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n <= 0) {
      close(fd);
      unlink(name.constData());
      return false;
    }
    done += n;
  }
  return close(fd) == 0;
}

}  // namespace

QString FormatEntryTime(const TArchiveEntry& entry) {
  if (!entry.hasModified) return {};
  // Thousands of entries share few stamps: each is converted and formatted once (the C
  // library's local time is much quicker than QDateTime's).
  thread_local QHash<qint64, QString> stamps;
  thread_local QString localeName;
  if (localeName != QLocale().name()) {
    stamps.clear();
    localeName = QLocale().name();
  }
  const auto known = stamps.constFind(entry.modified);
  if (known != stamps.constEnd()) return *known;
  const time_t seconds = static_cast<time_t>(entry.modified);
  struct tm local {};
  if (static_cast<int64_t>(seconds) != entry.modified || !localtime_r(&seconds, &local)) return {};
  const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (!date.isValid()) return {};
  // The same format as the files of a folder.
  const QString text = FormatDateAndTime(date, QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)));
  if (stamps.size() > 16384) stamps.clear();
  stamps.insert(entry.modified, text);
  return text;
}

QString EntryRow(const TArchiveEntry& entry) {
  TShellObject object;
  object.path = QString::fromStdString(entry.name);
  object.isFolder = entry.directory;
  QString row = RowName(object.path);
  row += kFieldSeparator;
  if (entry.size >= 0) row += QString::number(entry.size);
  row += kFieldSeparator;
  row += Shell().TypeName(object).trimmed();
  row += kFieldSeparator;
  row += FormatEntryTime(entry);
  row += kFieldSeparator;
  row += AttributeText(entry.attributes);
  row += kFieldSeparator;
  if (entry.hasCrc) row += QString::fromStdString(Crc32Text(entry.crc));
  return row;
}

namespace {

// The ";"-separated patterns of a filter, split once for a whole listing.
std::vector<std::string> FilterPatterns(const QString& filter) {
  std::vector<std::string> patterns;
  for (const QString& part : filter.split(QLatin1Char(';'))) patterns.push_back(part.toStdString());
  return patterns;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
  for (const std::string& pattern : patterns)
    if (WildcardMatch(pattern, name)) return true;
  return false;
}

}  // namespace

bool EntryMatchesFilter(const QString& name, const QString& filter) {
  return MatchesAny(FilterPatterns(filter), name.toStdString());
}

QString EntryTemporaryFolder(const QString& temporaryFolder, const QString& archivePath, const QString& entryName) {
  const qsizetype cut = std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
  const QString inside = cut >= 0 ? entryName.left(cut) : QString();
  const QByteArray key = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath()) + '\n' + inside.toUtf8();
  const QString folder = temporaryFolder + QLatin1Char('/') +
                         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
  // Made for this user alone, and no link (the temporary folder is private, but a
  // folder found there is checked all the same).
  const QByteArray name = QFile::encodeName(folder);
  ::mkdir(name.constData(), 0700);
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return {};
  return folder;
}

QString SafeEntryFileName(const QString& entryName) {
  QString name = entryName;
  const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) name = name.mid(cut + 1);
  // A drive letter in front ("C:game.tap") names no folder here.
  if (name.size() >= 2 && name[1] == QLatin1Char(':')) name = name.mid(2);
  name.remove(QChar(0));
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("entry");
  return name;
}

int Tcompressedfile::ReadEntryList(const QString& archivePath, bool reportEmpty, bool mark, bool sortRows, bool number,
                                   const QString& filter) {
  EntryRows.clear();
  Error.clear();
  PasswordAsked = false;
  NumberEntries = number;
  MarkEntries = mark;
  const QFileInfo info(archivePath);
  if (!info.isFile() || !IsArchiveExtension(Native(info.fileName()))) return reportEmpty ? 3 : 0;
  const std::vector<std::string> patterns = FilterPatterns(filter);
  const TArchiveListing listing =
      ListArchive(Native(archivePath), [&patterns](const std::string& name) { return MatchesAny(patterns, name); });
  if (listing.code == acPassword) {
    PasswordAsked = true;
    Error = QString::fromStdString(listing.error);
    return 2;
  }
  // A damaged archive keeps what could be read of it, and says it failed.
  const bool damaged = listing.code != acOk;
  if (damaged) Error = QString::fromStdString(listing.error);
  const QString total = QString::number(listing.entries.size());
  EntryRows.reserve(static_cast<qsizetype>(listing.entries.size()));
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    QString row = EntryRow(listing.entries[i]);
    if (number) {
      const qsizetype typeEnd = [&] {
        qsizetype p = -1;
        for (int field = 0; field < 3; ++field) p = row.indexOf(kFieldSeparator, p + 1);
        return p;
      }();
      row.insert(typeEnd, QLatin1Char(' ') + QString::number(i + 1) + QLatin1Char('/') + total);
    }
    if (mark) {
      const qsizetype attributesEnd = row.lastIndexOf(kFieldSeparator);
      row.insert(attributesEnd, kArchiveMark);
    }
    EntryRows.append(std::move(row));
  }
  if (sortRows)
    std::sort(EntryRows.begin(), EntryRows.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  if (damaged) return 2;
  if (reportEmpty && EntryRows.isEmpty()) return 3;
  return 0;
}

int Tcompressedfile::ExtractEntry(const QString& archivePath, const QString& entryName, bool computeCrc,
                                  uint32_t& crc, int64_t& size, QByteArray& target) {
  crc = 0;
  size = 0;
  target.clear();
  Error.clear();
  PasswordAsked = false;
  std::string bytes, why;
  const int code = ExtractArchiveEntry(Native(archivePath), entryName.toStdString(), bytes, &why);
  if (code == acPassword) {
    PasswordAsked = true;
    return 1;
  }
  if (code != acOk || bytes.empty()) {
    Error = why.empty() ? QStringLiteral("The entry cannot be taken out.") : QString::fromStdString(why);
    return 2;
  }
  size = static_cast<int64_t>(bytes.size());
  if (computeCrc) crc = Crc32OfBuffer(bytes.data(), bytes.size());
  target = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return 0;
}

int Tcompressedfile::ExtractEntryToTemp(const QString& archivePath, const QString& entryName, bool computeCrc,
                                        const QString& temporaryFolder, QString& tempPath, uint32_t& crc,
                                        int64_t& size) {
  tempPath.clear();
  if (temporaryFolder.isEmpty()) {
    Error = QStringLiteral("Temporary files folder not present!");
    return 2;
  }
  QByteArray bytes;
  const int code = ExtractEntry(archivePath, entryName, computeCrc, crc, size, bytes);
  if (code != 0) return code;
  // Each archive, and each folder inside it, has a folder of its own: entries of one
  // name from two places never take each other's place while a program reads one.
  const QString folder = EntryTemporaryFolder(temporaryFolder, archivePath, entryName);
  if (folder.isEmpty()) {
    Error = QStringLiteral("The entry cannot be written to the temporary folder.");
    return 2;
  }
  const QString path = folder + QLatin1Char('/') + SafeEntryFileName(entryName);
  if (!WriteNewFile(path, bytes)) {
    Error = QStringLiteral("The entry cannot be written to the temporary folder.");
    return 2;
  }
  tempPath = path;
  return 0;
}

int Tcompressedfile::RenameEntry(const QString& archivePath, const QString& entryName, const QString& newName) {
  Error.clear();
  std::string why;
  const int code = RenameArchiveEntry(Native(archivePath), entryName.toStdString(), newName.toStdString(), &why);
  if (code == acOk) return 0;
  Error = QString::fromStdString(why);
  return code == acNothing ? 3 : 2;
}

bool Tcompressedfile::CanRenameEntries(const QString& archivePath) {
  return CanRenameArchiveEntries(Native(archivePath));
}

int FirstEntryRow(const QString& archivePath, const QString& filter, QString& row) {
  row.clear();
  Tcompressedfile archive;
  const int code = archive.ReadEntryList(archivePath, true, true, false, true, filter);
  // A damaged archive still shows the first entry read before the damage.
  if ((code == 0 || (code == 2 && !archive.PasswordAsked)) && !archive.EntryRows.isEmpty()) {
    row = archive.EntryRows.first();
    return 0;
  }
  return code;
}

}  // namespace kv
