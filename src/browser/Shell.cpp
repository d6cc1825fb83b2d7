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

namespace kv {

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
  QDir dir(place.Path());
  if (!dir.exists() || !QFileInfo(place.Path()).isReadable()) return false;
  const bool parentWritable = QFileInfo(place.Path()).isWritable();
  // Hidden and system objects are listed too; the list draws them in their own colours.
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  objects.reserve(static_cast<size_t>(entries.size()));
  for (const QFileInfo& info : entries) {
    TShellObject o;
    o.path = info.absoluteFilePath();
    o.displayName = info.fileName();
    // An object that vanished since the folder was read still lists with what is known.
    o.isFolder = info.isDir();
    o.size = info.isFile() ? info.size() : -1;
    o.modified = info.lastModified();
    o.readOnly = !info.isWritable();
    o.hidden = info.fileName().startsWith(QLatin1Char('.'));
    o.system = info.isSymLink() || !(info.isFile() || info.isDir());
    o.attributes = (info.isReadable() ? uint32_t{saCanCopy} : 0u) |
                   (parentWritable ? uint32_t{saCanMove | saCanRename | saCanDelete} : 0u);
    objects.push_back(std::move(o));
  }
  return true;
}

QString TShell::TypeName(const TShellObject& object) const {
  if (object.path.isEmpty()) return QStringLiteral("System folder");
  if (object.isFolder) return IsVolumeRoot(object.path) ? QStringLiteral("Volume") : QStringLiteral("Folder");
  static QMutex mutex;
  static QHash<QString, QString> byExtension;
  const QString suffix = QFileInfo(object.path).suffix().toLower();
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
