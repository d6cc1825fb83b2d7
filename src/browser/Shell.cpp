#include "browser/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>
#include <QStorageInfo>

#include "model/FileTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kv {
namespace {

// Whether the running user may read (R_OK) or write (W_OK) an object, from its status
// alone: the owner's, the group's or the others' bits, as the kernel chooses them.
bool MayAccess(const struct stat& info, int what) {
  static const uid_t user = geteuid();
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> list(static_cast<size_t>(std::max(0, getgroups(0, nullptr))));
    if (!list.empty()) list.resize(static_cast<size_t>(std::max(0, getgroups(static_cast<int>(list.size()), list.data()))));
    list.push_back(getegid());
    return list;
  }();
  if (user == 0) return what != X_OK || (info.st_mode & 0111);
  const mode_t bits = what == W_OK ? 2 : what == R_OK ? 4 : 1;
  if (info.st_uid == user) return info.st_mode & (bits << 6);
  if (std::find(groups.begin(), groups.end(), info.st_gid) != groups.end()) return info.st_mode & (bits << 3);
  return info.st_mode & bits;
}

}  // namespace

TShellPlace TShellPlace::Folder(const QString& path) {
  TShellPlace place;
  place.path_ = QDir::cleanPath(QDir(path).absolutePath());
  return place;
}

TShellPlace TShellPlace::Drives() {
  TShellPlace place;
  place.drives_ = true;
  return place;
}

TShellPlace TShellPlace::Desktop() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return Folder(QDir(desktop).exists() ? desktop : QDir::homePath());
}

TShellPlace TShellPlace::Home() { return Folder(QDir::homePath()); }

QString TShellPlace::DisplayName() const {
  if (drives_) return QStringLiteral("Drives");
  const QString name = QFileInfo(path_).fileName();
  return name.isEmpty() ? path_ : name;
}

QByteArray TShellPlace::IdList() const {
  QByteArray bytes = drives_ ? QByteArray() : path_.toUtf8();
  bytes.append('\0');
  bytes.append('\0');
  return bytes;
}

TShellPlace TShellPlace::FromIdList(const QByteArray& bytes) {
  QByteArray path = bytes;
  while (path.endsWith('\0')) path.chop(1);
  return path.isEmpty() ? Drives() : Folder(QString::fromUtf8(path));
}

TShellPlace TShellPlace::Parent() const {
  if (drives_ || path_.isEmpty()) return TShellPlace();
  if (Shell().IsVolumeRoot(path_) || path_ == QDir::rootPath()) return Drives();
  QDir dir(path_);
  return dir.cdUp() ? Folder(dir.absolutePath()) : Drives();
}

bool TShell::Enumerate(const TShellPlace& place, std::vector<TShellObject>& objects) const {
  objects.clear();
  if (place.IsDrives()) {
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
      if (!volume.isValid() || !volume.isReady()) continue;
      TShellObject o;
      o.path = QDir::cleanPath(volume.rootPath());
      o.displayName = volume.displayName().isEmpty() ? o.path : volume.displayName();
      o.isFolder = true;
      o.readOnly = volume.isReadOnly();
      o.attributes = saCanCopy;
      objects.push_back(std::move(o));
    }
    return true;
  }
  // The folder is read with one status call per object (two for links), straight
  // from the directory stream: this is most of what a listing costs.
  const QByteArray folder = QFile::encodeName(place.Path());
  const int dirFd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return false;
  }
  const bool parentWritable = faccessat(AT_FDCWD, folder.constData(), W_OK, 0) == 0;
  const QString prefix = place.Path().endsWith(QLatin1Char('/')) ? place.Path() : place.Path() + QLatin1Char('/');
  // Hidden and system objects are listed too; the list draws them in their own colours.
  while (const dirent* entry = readdir(dir)) {
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    const QString name = QFile::decodeName(raw);
    // A name that is not valid in the file names' encoding could not be opened again
    // from its decoded form: it is left out, the rest of the folder lists.
    if (QFile::encodeName(name) != QByteArray(raw)) continue;
    TShellObject o;
    o.path = prefix + name;
    o.displayName = name;
    struct stat link {};
    struct stat info {};
    const bool known = fstatat(dirFd, raw, &link, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isLink = known && S_ISLNK(link.st_mode);
    // A link shows what it points to; a broken one, or an object that vanished since
    // the folder was read, lists with what is known.
    const bool target = known && (!isLink || fstatat(dirFd, raw, &info, 0) == 0);
    if (known && !isLink) info = link;
    o.isFolder = target && S_ISDIR(info.st_mode);
    const bool regular = target && S_ISREG(info.st_mode);
    o.size = regular ? static_cast<int64_t>(info.st_size) : -1;
    if (target)
      o.modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                                                  info.st_mtim.tv_nsec / 1000000);
    o.readOnly = target && !MayAccess(info, W_OK);
    o.hidden = raw[0] == '.';
    o.system = isLink || !(regular || o.isFolder);
    o.attributes = (target && MayAccess(info, R_OK) ? uint32_t{saCanCopy} : 0u) |
                   (parentWritable ? uint32_t{saCanMove | saCanRename | saCanDelete} : 0u);
    objects.push_back(std::move(o));
  }
  closedir(dir);
  return true;
}

QString TShell::TypeName(const TShellObject& object) const {
  if (object.path.isEmpty()) return QStringLiteral("System folder");
  if (object.isFolder) return IsVolumeRoot(object.path) ? QStringLiteral("Volume") : QStringLiteral("Folder");
  static QMutex mutex;
  static QHash<QString, QString> byExtension;
  const qsizetype dot = object.path.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = object.path.lastIndexOf(QLatin1Char('/'));
  const QString suffix = dot > slash ? object.path.mid(dot + 1).toLower() : QString();
  QMutexLocker lock(&mutex);
  auto it = byExtension.constFind(suffix);
  if (it != byExtension.constEnd()) return *it;
  static const QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
  QString name;
  if (!mime.isDefault() && !suffix.isEmpty()) {
    name = mime.comment();
  } else {
    // Spectrum files are unknown to the MIME database: the program's own table names them.
    const int type = FileTypeByExtension(("x." + suffix).toStdString());
    if (type != 0) {
      const std::string description(FileTypeRow(type).Description);
      name = QString::fromStdString(description.substr(0, description.find(" (")));
    } else {
      name = suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" file");
    }
  }
  byExtension.insert(suffix, name);
  return name;
}

bool TShell::IsVolumeRoot(const QString& path) const {
  if (path.isEmpty()) return false;
  // The mount table is read at most every two seconds: a listing asks for every folder.
  static QMutex mutex;
  static QSet<QString> roots;
  static QElapsedTimer age;
  QMutexLocker lock(&mutex);
  if (!age.isValid() || age.elapsed() > 2000) {
    roots.clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
      if (volume.isValid()) roots.insert(QDir::cleanPath(volume.rootPath()));
    age.start();
  }
  return roots.contains(QDir::cleanPath(path));
}

const TShell& Shell() {
  static const TShell shell;
  return shell;
}

QString AttributeString(const TShellObject& o) {
  QString s(4, QLatin1Char('.'));
  if (o.readOnly) s[0] = QLatin1Char('R');
  if (o.hidden) s[1] = QLatin1Char('H');
  if (o.system) s[2] = QLatin1Char('S');
  if (o.archive) s[3] = QLatin1Char('A');
  return s;
}

}  // namespace kv
