#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "model/FileTypes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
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
  // The folder above, from the path alone: a mount point's parent is the folder that
  // holds it, and nothing is asked of the file system. Above the root are the drives.
  if (path_ == QLatin1String("/")) return Drives();
  const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return Drives();
  return Folder(slash == 0 ? QStringLiteral("/") : path_.left(slash));
}

bool TShell::Enumerate(const TShellPlace& place, std::vector<TShellObject>& objects) const {
  objects.clear();
  TVolumes& volumes = TVolumes::Instance();
  if (place.IsDrives()) {
    // From the mount table, without touching any volume.
    for (const TVolumes::TVolume& volume : volumes.Listed()) {
      TShellObject o;
      o.path = volume.mount.root;
      o.displayName = o.path;
      o.isFolder = true;
      o.isVolumeRoot = true;
      o.notReady = volume.state == TVolumes::NotReady;
      o.readOnly = volume.mount.readOnly;
      o.attributes = saCanCopy;
      objects.push_back(std::move(o));
    }
    return true;
  }
  // A folder on a volume that does not answer would hang the listing: it cannot be read.
  if (volumes.OnNotReadyVolume(place.Path())) return false;
  const QSet<QString> notReady = volumes.NotReadyRoots();
  // The folder is read with one status call per object (two for links), straight
  // from the directory stream: this is most of what a listing costs.
  const QByteArray folder = QFile::encodeName(place.Path());
  const int dirFd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  struct stat folderInfo {};
  DIR* dir = fstat(dirFd, &folderInfo) == 0 ? fdopendir(dirFd) : nullptr;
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
    if (!notReady.isEmpty() && notReady.contains(o.path)) {
      // The mount point of a volume that does not answer: listed as it is, not touched.
      o.isFolder = o.isVolumeRoot = o.notReady = true;
      o.hidden = raw[0] == '.';
      objects.push_back(std::move(o));
      continue;
    }
    struct stat link {};
    struct stat info {};
    const bool known = fstatat(dirFd, raw, &link, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isLink = known && S_ISLNK(link.st_mode);
    // A link shows what it points to; a broken one, or an object that vanished since
    // the folder was read, lists with what is known.
    const bool target = known && (!isLink || fstatat(dirFd, raw, &info, 0) == 0);
    if (known && !isLink) info = link;
    o.isFolder = target && S_ISDIR(info.st_mode);
    // A folder on another device than the folder that holds it is a mounted volume's root.
    o.isVolumeRoot = o.isFolder && !isLink && info.st_dev != folderInfo.st_dev;
    const bool regular = target && S_ISREG(info.st_mode);
    o.size = regular ? static_cast<int64_t>(info.st_size) : -1;
    if (target)
      o.modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                                                  info.st_mtim.tv_nsec / 1000000);
    o.readOnly = target && !MayAccess(info, W_OK);
    o.hidden = raw[0] == '.';
    o.system = isLink || !(regular || o.isFolder);
    o.attributes = (target && MayAccess(info, R_OK) ? uint32_t{saCanCopy} : 0u) |
                   (parentWritable ? uint32_t{saCanMove | saCanRename | saCanDelete} : 0u) |
                   (isLink ? uint32_t{saLink} : 0u);
    objects.push_back(std::move(o));
  }
  closedir(dir);
  return true;
}

QString TShell::TypeName(const TShellObject& object) const {
  if (object.path.isEmpty()) return QStringLiteral("System folder");
  if (object.isFolder) {
    if (!object.isVolumeRoot) return QStringLiteral("Folder");
    return object.notReady ? QStringLiteral("Volume (not ready)") : QStringLiteral("Volume");
  }
  static QMutex mutex;
  static QHash<QString, QString> byExtension;
  const qsizetype dot = object.path.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = object.path.lastIndexOf(QLatin1Char('/'));
  const QString suffix = dot > slash ? object.path.mid(dot + 1).toLower() : QString();
  QMutexLocker lock(&mutex);
  auto it = byExtension.constFind(suffix);
  if (it != byExtension.constEnd()) return *it;
  // Tapes, snapshots, disks and screens are named from the program's own table whatever
  // the MIME database knows of them (an emulator's package names a few, more vaguely):
  // the same file has the same type on every desktop, and the names agree with the Type
  // column of a file whose content is of another type than its name. Archives, pictures,
  // texts and every other file are named by the MIME database, Spectrum files it does
  // not know from the program's table.
  const std::string native = ("x." + suffix).toStdString();
  const int type = suffix.isEmpty() || IsArchiveExtension(native) ? 0 : FileTypeByExtension(native);
  const auto ownName = [type] {
    const std::string description(FileTypeRow(type).Description);
    return QString::fromStdString(description.substr(0, description.find(" (")));
  };
  QString name;
  if (type != 0 && (FileTypeFlagsByExtension(native) & (ftTape | ftSnapshot | ftDisk | ftMicrodrive | ftScreen))) {
    name = ownName();
  } else {
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    if (!mime.isDefault() && !suffix.isEmpty()) name = mime.comment();
    else if (type != 0) name = ownName();
    else name = suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" file");
  }
  byExtension.insert(suffix, name);
  return name;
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

// --- mounted volumes

namespace {

// Mount table fields escape blanks, tabs, line breaks and backslashes as \ooo.
QString UnescapeMountField(const QByteArray& field) {
  QByteArray out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.append(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.append(field[i]);
    }
  }
  return QFile::decodeName(out);
}

qint64 MonotonicMs() {
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock.elapsed();
}

bool StatfsAnswers(const QString& root) {
  struct statfs info {};
  return statfs(QFile::encodeName(root).constData(), &info) == 0;
}

bool UnderRoot(const QString& path, const QString& root) {
  if (root == QLatin1String("/")) return path.startsWith(QLatin1Char('/'));
  return path == root || (path.startsWith(root) && path.size() > root.size() && path[root.size()] == QLatin1Char('/'));
}

}  // namespace

std::vector<TMountEntry> ParseMountInfo(const QByteArray& text) {
  std::vector<TMountEntry> entries;
  for (const QByteArray& line : text.split('\n')) {
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const QList<QByteArray> fields = line.split(' ');
    const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
    if (fields.size() < 6 || dash < 0 || dash + 2 >= fields.size()) continue;
    TMountEntry entry;
    entry.root = UnescapeMountField(fields[4]);
    if (!entry.root.startsWith(QLatin1Char('/'))) continue;
    entry.type = UnescapeMountField(fields[dash + 1]);
    entry.source = UnescapeMountField(fields[dash + 2]);
    entry.readOnly = fields[5].split(',').contains(QByteArray("ro"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool IsBrowsableVolume(const TMountEntry& entry) {
  if (entry.root == QLatin1String("/")) return true;
  static const QSet<QString> pseudo = {
      QStringLiteral("proc"),       QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
      QStringLiteral("devpts"),     QStringLiteral("tmpfs"),       QStringLiteral("ramfs"),
      QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),     QStringLiteral("securityfs"),
      QStringLiteral("pstore"),     QStringLiteral("bpf"),         QStringLiteral("tracefs"),
      QStringLiteral("debugfs"),    QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),
      QStringLiteral("configfs"),   QStringLiteral("fusectl"),     QStringLiteral("autofs"),
      QStringLiteral("binfmt_misc"), QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
      QStringLiteral("efivarfs"),   QStringLiteral("selinuxfs"),   QStringLiteral("overlay"),
      QStringLiteral("squashfs"),   QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
      QStringLiteral("fuse.lxcfs"),
  };
  if (pseudo.contains(entry.type)) return false;
  // The kernel's and the system's own places; removable media under /run/media stay.
  if (UnderRoot(entry.root, QStringLiteral("/run/media"))) return true;
  for (const char* system : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock", "/snap", "/boot/efi"})
    if (UnderRoot(entry.root, QString::fromLatin1(system))) return false;
  return true;
}

TVolumes& TVolumes::Instance() {
  // Never destroyed: a probe that hangs may still post its answer during the exit.
  static TVolumes* volumes = [] {
    auto* v = new TVolumes;
    if (QCoreApplication* app = QCoreApplication::instance()) v->moveToThread(app->thread());
    return v;
  }();
  return *volumes;
}

namespace {
QMutex volumesMutex;
}

const std::vector<TMountEntry>& TVolumes::Table() {
  const qint64 now = MonotonicMs();
  if (tableAt_ >= 0 && now - tableAt_ < kTableAgeMs) return table_;
  QByteArray text = fixedTable_;
  if (text.isEmpty()) {
    // Generated by the kernel: reading it touches no mounted file system.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (file.open(QIODevice::ReadOnly)) text = file.readAll();
  }
  table_ = ParseMountInfo(text);
  tableAt_ = now;
  return table_;
}

std::vector<TVolumes::TVolume> TVolumes::Listed() {
  const bool probing = QThread::currentThread() == thread();
  std::vector<TVolume> volumes;
  std::vector<QString> toProbe;
  {
    QMutexLocker lock(&volumesMutex);
    QSet<QString> seen;
    const qint64 now = MonotonicMs();
    for (const TMountEntry& mount : Table()) {
      // A place mounted over another shows once, as the table's last entry has it.
      if (!IsBrowsableVolume(mount)) continue;
      TVolume volume;
      volume.mount = mount;
      const auto probe = probes_.constFind(mount.root);
      if (probe != probes_.constEnd()) volume.state = probe->state;
      if (probing && (probe == probes_.constEnd() || (!probe->running && now - probe->at > kProbeAgeMs)))
        toProbe.push_back(mount.root);
      if (seen.contains(mount.root)) {
        for (TVolume& v : volumes)
          if (v.mount.root == mount.root) v = volume;
      } else {
        seen.insert(mount.root);
        volumes.push_back(std::move(volume));
      }
    }
  }
  for (const QString& root : toProbe) StartProbe(root);
  return volumes;
}

bool TVolumes::OnNotReadyVolume(const QString& path) {
  QMutexLocker lock(&volumesMutex);
  for (auto it = probes_.constBegin(); it != probes_.constEnd(); ++it)
    if (it->state == NotReady && UnderRoot(path, it.key())) return true;
  return false;
}

QSet<QString> TVolumes::NotReadyRoots() {
  QMutexLocker lock(&volumesMutex);
  QSet<QString> roots;
  for (auto it = probes_.constBegin(); it != probes_.constEnd(); ++it)
    if (it->state == NotReady) roots.insert(it.key());
  return roots;
}

void TVolumes::SetMountTable(const QByteArray& text) {
  QMutexLocker lock(&volumesMutex);
  fixedTable_ = text;
  tableAt_ = -1;
}

void TVolumes::SetProbe(std::function<bool(const QString&)> probe) {
  QMutexLocker lock(&volumesMutex);
  probe_ = std::move(probe);
}

void TVolumes::Reset() {
  QMutexLocker lock(&volumesMutex);
  probes_.clear();
  tableAt_ = -1;
}

void TVolumes::StartProbe(const QString& root) {
  quint64 serial = 0;
  std::function<bool(const QString&)> probe;
  {
    QMutexLocker lock(&volumesMutex);
    TProbe& entry = probes_[root];
    if (entry.running) return;
    entry.running = true;
    entry.serial = serial = ++serial_;
    probe = probe_ ? probe_ : std::function<bool(const QString&)>(&StatfsAnswers);
  }
  // A thread of its own: a statfs on a hung mount may never return, and then only
  // this thread waits (one per volume at most, since a running probe is not repeated).
  std::thread([this, root, serial, probe] {
    const bool answered = probe(root);
    QMetaObject::invokeMethod(this, [this, root, serial, answered] { ProbeAnswered(root, serial, answered); },
                              Qt::QueuedConnection);
  }).detach();
  QTimer::singleShot(timeoutMs_, this, [this, root, serial] { ProbeTimedOut(root, serial); });
}

void TVolumes::ProbeAnswered(const QString& root, quint64 serial, bool answered) {
  bool changed = false;
  {
    QMutexLocker lock(&volumesMutex);
    auto it = probes_.find(root);
    if (it == probes_.end() || it->serial != serial) return;
    it->running = false;
    it->at = MonotonicMs();
    const TState state = answered ? Ready : NotReady;
    changed = it->state != state;
    it->state = state;
  }
  if (changed) emit Changed();
}

void TVolumes::ProbeTimedOut(const QString& root, quint64 serial) {
  {
    QMutexLocker lock(&volumesMutex);
    auto it = probes_.find(root);
    if (it == probes_.end() || it->serial != serial || !it->running || it->state == NotReady) return;
    it->state = NotReady;
    it->at = MonotonicMs();
  }
  emit Changed();
}

}  // namespace kv
