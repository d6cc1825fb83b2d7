/*
 * Turns archive entries into bytes or into files on disk. CopyEntryToTemporaryFolder extracts an
 * entry with ExtractArchiveEntry, takes its folder from EntryTemporaryFolder and its name from
 * SafeEntryFileName, and writes it with WriteNewFile. ReadFileOrEntry returns the bytes of a plain
 * file or of an entry without writing anything. The per-entry folder is named from a SHA-1 of the
 * archive's absolute path and the entry's inner folder, so one archive and inner folder always
 * lead to the same place.
 */
#include "platform/EntryCopies.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"

namespace kv {
namespace {

// Writes bytes to a new file at path: an object already there (a file, a link) is
// removed first and the file made anew, so that nothing is written through a link.
bool WriteNewFile(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  // Unlinking makes room for O_EXCL; together with O_NOFOLLOW, open fails rather than write
  // through a link that appears between the two calls.
  unlink(name.constData());
  const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    // A zero or failed write ends the copy, and the partial file is removed so that no shortened
    // copy remains.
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

QString EntryTemporaryFolder(const QString& temporaryFolder, const QString& archivePath, const QString& entryName) {
  // Both kinds of slash separate parts; with neither present the result is -1 and inside stays
  // empty.
  const qsizetype cut = std::max(entryName.lastIndexOf(QLatin1Char('/')), entryName.lastIndexOf(QLatin1Char('\\')));
  const QString inside = cut >= 0 ? entryName.left(cut) : QString();
  // The newline keeps the archive path and the inner folder apart in the key; the first 16 hex
  // digits of the hash name the folder.
  const QByteArray key = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath()) + '\n' + inside.toUtf8();
  const QString folder = temporaryFolder + QLatin1Char('/') +
                         QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
  // Made for this user alone, and no link (the temporary folder is private, but a
  // folder found there is checked all the same).
  const QByteArray name = QFile::encodeName(folder);
  ::mkdir(name.constData(), 0700);
  struct stat info {};
  // The mkdir result is ignored so that an existing folder is reused, but only when lstat shows a
  // real folder, not a link, owned by this user.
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
  // Names meaning the folder itself or its parent are replaced, so the file lands inside its
  // folder.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("entry");
  return name;
}

int CopyEntryToTemporaryFolder(const QString& archivePath, const QString& entryName, bool computeCrc,
                               const QString& temporaryFolder, QString& path, uint32_t& crc, int64_t& size,
                               QString& error) {
  // Outputs are reset first, so a failed call leaves none of an earlier call's values.
  path.clear();
  crc = 0;
  size = 0;
  if (temporaryFolder.isEmpty()) {
    error = QStringLiteral("Temporary files folder not present!");
    return 2;
  }
  std::string bytes, why;
  const int code = ExtractArchiveEntry(QFile::encodeName(archivePath).toStdString(), entryName.toStdString(), bytes, &why);
  if (code == acPassword) return 1;
  // An empty entry counts as a failure, so no empty file is written.
  if (code != acOk || bytes.empty()) {
    error = why.empty() ? QStringLiteral("The entry cannot be taken out.") : QString::fromStdString(why);
    return 2;
  }
  const QString folder = EntryTemporaryFolder(temporaryFolder, archivePath, entryName);
  const QString target = folder + QLatin1Char('/') + SafeEntryFileName(entryName);
  // An empty folder means it could not be made or was not a folder of this user's own.
  if (folder.isEmpty() ||
      !WriteNewFile(target, QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())))) {
    error = QStringLiteral("The entry cannot be written to the temporary folder.");
    return 2;
  }
  size = static_cast<int64_t>(bytes.size());
  if (computeCrc) crc = Crc32OfBuffer(bytes.data(), bytes.size());
  path = target;
  return 0;
}

bool ReadFileOrEntry(const QString& archive, const QString& path, QByteArray& bytes, QString* why) {
  bytes.clear();
  const auto fail = [why](const QString& reason) {
    if (why) *why = reason;
    return false;
  };
  if (archive.isEmpty()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    // The size is checked before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxEntrySize) return fail(QStringLiteral("too large"));
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    return true;
  }
  std::string data, reason;
  switch (ExtractArchiveEntry(QFile::encodeName(archive).toStdString(), path.toStdString(), data, &reason)) {
    case acOk: bytes = QByteArray(data.data(), static_cast<qsizetype>(data.size())); return true;
    case acPassword: return fail(QStringLiteral("the entry is password-protected"));
    case acNothing: return fail(QStringLiteral("no such entry in the archive"));
    // Other codes use the archive's own reason when one was given.
    default:
      return fail(reason.empty() ? QStringLiteral("cannot be taken out of the archive") : QString::fromStdString(reason));
  }
}

}  // namespace kv
