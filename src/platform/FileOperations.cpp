#include "platform/FileOperations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace kv {
namespace {

// A path as the system takes it: names that are no valid UTF-8 stay as they are.
using TPath = QByteArray;

constexpr size_t kCopyBufferSize = 1 << 20;
// Deeper trees than this are not walked (their paths would not fit the system's limit).
constexpr int kMaxDepth = 512;

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QString Shown(const TPath& path) { return QFile::decodeName(path); }

TPath Join(const TPath& folder, const TPath& name) {
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

TPath FolderOf(const TPath& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return ".";
  if (slash == 0) return "/";
  return path.left(slash);
}

TPath NameOf(const TPath& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Absolute, without "." and ".." parts and without a trailing "/".
TPath CleanPath(const QString& path) {
  return QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
}

bool Lstat(const TPath& path, struct stat* st) { return ::lstat(path.constData(), st) == 0; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The names an open folder lists, without "." and ".."; 0 or the errno value of a
// failed read.
template <class Name>
int ReadNames(DIR* dir, std::vector<Name>& names) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) return errno;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
}

// The names in a folder without "." and "..", sorted; 0 or the errno value.
int ListFolder(const TPath& folder, std::vector<TPath>* names) {
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return errno;
  const int error = ReadNames(dir, *names);
  ::closedir(dir);
  std::sort(names->begin(), names->end());
  return error;
}

bool Listed(const TPath& folder, const TPath& name) {
  std::vector<TPath> names;
  ListFolder(folder, &names);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Renames from to to unless to exists; 0 or the errno value (EEXIST when to is there).
// Where the file system cannot refuse in the rename itself, a file gets its second name
// as a hard link (which cannot replace) before the first goes; where it has no hard
// links either (FAT and its kin), the target is looked for just before the rename.
int RenameNoReplace(const TPath& from, const TPath& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) return error;
  struct stat st;
  if (!Lstat(from, &st)) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.constData(), to.constData()) == 0) {
      if (::unlink(from.constData()) == 0) return 0;
      error = errno;
      ::unlink(to.constData());
      return error;
    }
    error = errno;
    if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != ENOSYS) return error;
  }
  struct stat existing;
  if (Lstat(to, &existing)) return EEXIST;
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int RenameReplacing(const TPath& from, const TPath& to) {
  return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Syncs a folder's entries to the disk; file systems that cannot sync a folder count
// as synced.
int SyncFolder(const TPath& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  ::close(fd);
  return error;
}

TPath TemporaryName(const TPath& folder) {
  return Join(folder, ".kv-part-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16));
}

// Where the numbered part goes: before the last dot, unless the name is a folder's or
// its only dot leads it.
template <class TText>
qsizetype NumberAt(const TText& name, bool isFolder) {
  const qsizetype dot = isFolder ? -1 : name.lastIndexOf('.');
  return dot <= 0 ? name.size() : dot;
}

// The first of "name (2).ext", "name (3).ext"... (for a folder "name (2)"...) that is
// not in folder; looking the names up finds them in any case where the file system
// folds case. Empty when none is free.
TPath FreeName(const TPath& folder, const TPath& name, bool isFolder) {
  const qsizetype at = NumberAt(name, isFolder);
  for (int k = 2; k < 100000; ++k) {
    const TPath candidate = name.left(at) + " (" + QByteArray::number(k) + ")" + name.mid(at);
    struct stat st;
    if (!Lstat(Join(folder, candidate), &st) && errno == ENOENT) return candidate;
  }
  return {};
}

// True when folder is the folder dir or lies inside it. Its ancestors are compared by
// device and inode, so that another path to the same folder (a link, a bind mount) is
// found too.
bool InsideOf(const TPath& folder, const struct stat& dir) {
  char* real = ::realpath(folder.constData(), nullptr);
  if (!real) return false;
  TPath path(real);
  std::free(real);
  for (;;) {
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && SameFile(st, dir)) return true;
    if (path == "/") return false;
    path = FolderOf(path);
  }
}

struct TTreeSize {
  int items = 0;
  qint64 bytes = 0;
};

void AddTreeSize(const TPath& path, const struct stat& st, TTreeSize* size, const std::atomic<bool>* stop, int depth) {
  ++size->items;
  if (S_ISREG(st.st_mode)) size->bytes += st.st_size;
  if (!S_ISDIR(st.st_mode) || depth > kMaxDepth || (stop && stop->load())) return;
  std::vector<TPath> names;
  ListFolder(path, &names);
  for (const TPath& name : names) {
    const TPath child = Join(path, name);
    struct stat childStat;
    if (Lstat(child, &childStat)) AddTreeSize(child, childStat, size, stop, depth + 1);
  }
}

TTreeSize TreeSize(const TPath& path, const struct stat& st) {
  TTreeSize size;
  AddTreeSize(path, st, &size, nullptr, 0);
  return size;
}

// Removes the entry name of the folder parentFd and, for a folder, everything in it,
// never following a link (a folder is opened only when it is still a folder, so one
// replaced by a link meanwhile is not entered). Goes on after an error; the first one,
// or 0.
int RemoveTreeAt(int parentFd, const char* name, int depth) {
  struct stat st;
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
  if (depth > kMaxDepth) return ELOOP;
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  std::vector<std::string> names;
  int first = ReadNames(dir, names);
  for (const std::string& child : names) {
    const int error = RemoveTreeAt(::dirfd(dir), child.c_str(), depth + 1);
    if (error && !first) first = error;
  }
  ::closedir(dir);
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && !first) first = errno;
  return first;
}

int RemoveTree(const TPath& path) {
  const TPath name = NameOf(path);
  if (name.isEmpty()) return EINVAL;
  const int parent = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno;
  const int error = RemoveTreeAt(parent, name.constData(), 0);
  ::close(parent);
  return error;
}

// Makes folder and those above it that are missing, each with mode 0700.
bool MakeFolders(const QString& folder, QString* why) {
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QString path;
  for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + part;
    const TPath native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (why) *why = QStringLiteral("%1: %2").arg(path, ErrnoText(ENOTDIR));
      return false;
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
      return false;
    }
  }
  return true;
}

void SetWhy(QString* why, const QString& text) {
  if (why) *why = text;
}

// --- the trash of the freedesktop.org trash specification

// A trash folder with its "files" and "info" folders, and the folder its information
// files' paths are relative to (empty for the user's own trash: absolute paths).
struct TTrashPlace {
  TPath folder;
  TPath topDir;
};

// Makes a folder of the user's own with mode 0700 when it is missing; true when it is
// there as a folder (not a link) afterwards.
bool EnsureOwnFolder(const TPath& folder) {
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return Lstat(folder, &st) && S_ISDIR(st.st_mode);
}

// The "files" and "info" folders of a trash exist and can be written.
bool TrashUsable(const TPath& trash, QString* why) {
  for (const char* part : {"/files", "/info"}) {
    const TPath folder = trash + part;
    if (!EnsureOwnFolder(folder)) {
      SetWhy(why, QStringLiteral("%1: %2").arg(Shown(folder), ErrnoText(errno)));
      return false;
    }
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
      SetWhy(why, QStringLiteral("the trash cannot be written: %1").arg(ErrnoText(errno)));
      return false;
    }
  }
  return true;
}

// The trash a file on device dev goes to: the user's own when it is on the same
// volume, else the volume's $topdir/.Trash/$uid (when $topdir/.Trash is a sticky folder
// and no link) or $topdir/.Trash-$uid. None when the file cannot be moved into any
// without copying it.
std::optional<TTrashPlace> TrashFor(const TPath& path, dev_t dev, QString* why) {
  if (!EnsureUserTrash(why)) return std::nullopt;
  const TPath home = QFile::encodeName(UserTrashFolder());
  struct stat st;
  if (::stat(home.constData(), &st) == 0 && st.st_dev == dev) {
    if (!TrashUsable(home, why)) return std::nullopt;
    return TTrashPlace{home, {}};
  }
  const QStorageInfo volume(Shown(path));
  if (!volume.isValid()) {
    SetWhy(why, QStringLiteral("its file system has no trash"));
    return std::nullopt;
  }
  const TPath top = QFile::encodeName(volume.rootPath());
  const TPath uid = QByteArray::number(::getuid());
  std::vector<TPath> candidates;
  const TPath shared = Join(top, ".Trash");
  if (Lstat(shared, &st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) candidates.push_back(Join(shared, uid));
  candidates.push_back(Join(top, ".Trash-" + uid));
  for (const TPath& trash : candidates) {
    if (!EnsureOwnFolder(trash) || !Lstat(trash, &st) || st.st_dev != dev || st.st_uid != ::getuid()) continue;
    if (TrashUsable(trash, why)) return TTrashPlace{trash, top};
    return std::nullopt;
  }
  SetWhy(why, QStringLiteral("its file system has no trash"));
  return std::nullopt;
}

// An original path as the information file holds it: every byte but the unreserved
// characters of a URL and "/" as %XX.
QByteArray TrashInfoPath(const TPath& path) {
  QByteArray encoded;
  static const char hex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/') {
      encoded.append(c);
    } else {
      encoded.append('%');
      encoded.append(hex[byte >> 4]);
      encoded.append(hex[byte & 15]);
    }
  }
  return encoded;
}

// Writes the information file of a trashed entry under a name nobody has taken (made
// with O_EXCL, so that two programs trashing at once never share one); the name, or
// empty when none could be made.
TPath WriteTrashInfo(const TTrashPlace& trash, const TPath& original, const TPath& name, QString* why) {
  TPath relative = original;
  if (!trash.topDir.isEmpty()) {
    const TPath top = trash.topDir.endsWith('/') ? trash.topDir : trash.topDir + '/';
    if (original.startsWith(top)) relative = original.mid(top.size());
  }
  const QByteArray text = "[Trash Info]\nPath=" + TrashInfoPath(relative) + "\nDeletionDate=" +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + "\n";
  const qsizetype dot = name.lastIndexOf('.');
  const TPath stem = dot > 0 ? name.left(dot) : name, extension = dot > 0 ? name.mid(dot) : TPath();
  for (int n = 1; n < 100000; ++n) {
    const TPath candidate = n == 1 ? name : stem + '.' + QByteArray::number(n) + extension;
    struct stat st;
    if (Lstat(Join(trash.folder + "/files", candidate), &st)) continue;
    const TPath info = Join(trash.folder + "/info", candidate + ".trashinfo");
    const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      SetWhy(why, QStringLiteral("the trash cannot be written: %1").arg(ErrnoText(errno)));
      return {};
    }
    bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written) {
      SetWhy(why, QStringLiteral("the trash cannot be written: %1").arg(ErrnoText(errno)));
      ::unlink(info.constData());
      return {};
    }
    return candidate;
  }
  SetWhy(why, QStringLiteral("the trash has no free name left"));
  return {};
}

}  // namespace

bool IsValidFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool RenameNoReplace(const QString& from, const QString& to, QString* why) {
  const int error = RenameNoReplace(QFile::encodeName(from), QFile::encodeName(to));
  if (error) SetWhy(why, ErrnoText(error));
  return error == 0;
}

QString NumberedName(const QString& name, int k, bool isFolder) {
  const qsizetype at = NumberAt(name, isFolder);
  return name.left(at) + QStringLiteral(" (%1)").arg(k) + name.mid(at);
}

QString FirstFreeName(const QString& path, const std::function<bool(const QString&)>& taken, bool isFolder) {
  if (!taken(path)) return path;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = path.left(slash + 1), name = path.mid(slash + 1);
  for (int k = 2;; ++k) {
    const QString candidate = folder + NumberedName(name, k, isFolder);
    if (!taken(candidate)) return candidate;
  }
}

bool PathTaken(const QString& path) {
  struct stat st;
  return Lstat(QFile::encodeName(path), &st) || errno != ENOENT;
}

bool RenameInFolder(const QString& folder, const QString& oldName, const QString& newName, QString* why) {
  if (!IsValidFileName(oldName)) {
    SetWhy(why, QStringLiteral("\"%1\" is not a file name").arg(oldName));
    return false;
  }
  if (!IsValidFileName(newName)) {
    SetWhy(why, QStringLiteral("\"%1\" is not a valid name").arg(newName));
    return false;
  }
  const TPath dir = CleanPath(folder), from = Join(dir, QFile::encodeName(oldName)), to = Join(dir, QFile::encodeName(newName));
  struct stat source;
  if (!Lstat(from, &source)) {
    SetWhy(why, ErrnoText(errno));
    return false;
  }
  if (newName == oldName) return true;
  struct stat existing;
  if (Lstat(to, &existing)) {
    // Found under the new name: the file itself when only the letter case changes on a
    // file system that folds case (the folder does not list the new name, so it is not
    // a second link of that file); anything else is another file.
    const bool caseChange = newName.compare(oldName, Qt::CaseInsensitive) == 0 && SameFile(existing, source) &&
                            !Listed(dir, QFile::encodeName(newName));
    if (!caseChange) {
      SetWhy(why, QStringLiteral("\"%1\" already exists").arg(newName));
      return false;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
      SetWhy(why, ErrnoText(errno));
      return false;
    }
    return true;
  }
  if (const int error = RenameNoReplace(from, to)) {
    SetWhy(why, error == EEXIST ? QStringLiteral("\"%1\" already exists").arg(newName) : ErrnoText(error));
    return false;
  }
  return true;
}

bool CreateFolder(const QString& parent, const QString& name, QString* why) {
  if (!IsValidFileName(name)) {
    SetWhy(why, QStringLiteral("\"%1\" is not a valid name").arg(name));
    return false;
  }
  const TPath folder = CleanPath(parent);
  struct stat st;
  if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetWhy(why, QStringLiteral("the folder %1 is not there").arg(Shown(folder)));
    return false;
  }
  if (::mkdir(Join(folder, QFile::encodeName(name)).constData(), 0777) != 0) {
    SetWhy(why, errno == EEXIST ? QStringLiteral("\"%1\" already exists").arg(name) : ErrnoText(errno));
    return false;
  }
  return true;
}

QString UserTrashFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

bool EnsureUserTrash(QString* why) {
  const QString trash = UserTrashFolder();
  for (const QString& folder : {trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
    if (!MakeFolders(folder, why)) return false;
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
      SetWhy(why, QStringLiteral("%1: %2").arg(folder, ErrnoText(errno)));
      return false;
    }
  }
  return true;
}

TTrashResult MoveToTrash(const QString& path, QString* why) {
  const TPath native = CleanPath(path);
  struct stat st;
  if (NameOf(native).isEmpty()) {
    SetWhy(why, QStringLiteral("the root folder cannot be deleted"));
    return TTrashResult::Failed;
  }
  if (!Lstat(native, &st)) {
    SetWhy(why, ErrnoText(errno));
    return TTrashResult::Failed;
  }
  // Taking it out of its folder needs that folder to be writable, for good as for the
  // trash: without that, asking about deleting for good makes no sense.
  if (::access(FolderOf(native).constData(), W_OK | X_OK) != 0) {
    SetWhy(why, ErrnoText(errno));
    return TTrashResult::Failed;
  }
  struct stat followed;
  if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &followed) != 0) {
    SetWhy(why, QStringLiteral("a link that leads nowhere cannot go to the trash"));
    return TTrashResult::NoTrash;
  }
  const std::optional<TTrashPlace> trash = TrashFor(native, st.st_dev, why);
  if (!trash) return TTrashResult::NoTrash;
  // The information file first: a trashed entry always says where it came from.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const TPath name = WriteTrashInfo(*trash, native, NameOf(native), why);
    if (name.isEmpty()) return TTrashResult::NoTrash;
    const TPath info = Join(trash->folder + "/info", name + ".trashinfo");
    const int error = RenameNoReplace(native, Join(trash->folder + "/files", name));
    if (error == 0) return TTrashResult::Trashed;
    ::unlink(info.constData());
    // Taken meanwhile by another program: the next free name.
    if (error == EEXIST) continue;
    SetWhy(why, ErrnoText(error));
    return error == EXDEV ? TTrashResult::NoTrash : TTrashResult::Failed;
  }
  SetWhy(why, QStringLiteral("the trash has no free name left"));
  return TTrashResult::NoTrash;
}

bool DeletePermanently(const QString& path, QString* why) {
  const TPath native = CleanPath(path);
  if (NameOf(native).isEmpty()) {
    SetWhy(why, QStringLiteral("the root folder cannot be deleted"));
    return false;
  }
  if (const int error = RemoveTree(native)) {
    SetWhy(why, ErrnoText(error));
    return false;
  }
  return true;
}

// --- the job

// The work of one run of a TFileOperation, on the thread that runs it.
class TFileOperationRun {
 public:
  explicit TFileOperationRun(TFileOperation& job) : job_(job), buffer_(kCopyBufferSize) {}
  void Run();

 private:
  enum class TStep { Done, Skipped, Failed, Halted };
  // How an entry is put at its target: under a name that is free, over a file there
  // (the user said so), or into the folder there (the user said so).
  enum class TPlace { New, Replace, Merge };
  struct TTarget {
    TTarget(TPath inFolder, TPath withName) : folder(std::move(inFolder)), name(std::move(withName)) {}
    TPath folder;
    TPath name;
    TPath path;
    TPlace place = TPlace::New;
  };
  // What the run made at a target, to be taken back when a move to another file
  // system does not complete.
  struct TCreated {
    TPath path;
    struct stat st;
  };

  bool Copying() const { return job_.kind_ == TFileOperationKind::Copy; }
  bool Halting();
  void SetCurrent(const TPath& path);
  TStep Fail(const TPath& path, const QString& why);
  TStep Skip(const TPath& path);
  bool Hook(const TPath& path);
  TOverwriteAnswer Ask(const TPath& target, const TPath& source);
  bool Resolve(const TPath& source, const struct stat& st, TTarget& target, TStep* step);

  bool WriteCopy(const TPath& source, const TPath& folder, TPath* temp, QString* why);
  bool WriteLink(const TPath& source, const TPath& folder, TPath* temp, QString* why);
  TStep Place(const TPath& temp, const TPath& source, const struct stat& st, TTarget& target,
              std::vector<TCreated>* created);
  TStep CopyEntry(const TPath& source, const struct stat& st, TTarget target, std::vector<TCreated>* created,
                  TPath* placed);
  TStep CopyFolder(const TPath& source, const struct stat& st, TTarget& target, std::vector<TCreated>* created,
                   TPath* placed);
  TStep MoveEntry(const TPath& source, const struct stat& st, TTarget target, TPath* placed);
  TStep MoveInto(const TPath& source, const TTarget& target, TPath* placed);
  TStep MoveAcross(const TPath& source, const struct stat& st, TTarget& target, TPath* placed);
  bool Removable(const TPath& source, const struct stat& st, QString* why, int depth = 0);
  void RemoveCreated(const std::vector<TCreated>& created);
  void Count(const TTreeSize& size);

  TFileOperation& job_;
  std::vector<char> buffer_;
  bool halted_ = false;
  QString haltWhy_;
  TOperationResult* result_ = nullptr;  // of the source under way
  TPath source_;                        // its path
  // The folders the run made: never entered as a source (a tree that holds its own
  // target through a bind mount would grow without end).
  std::set<std::pair<dev_t, ino_t>> madeFolders_;
};

bool TFileOperationRun::Halting() {
  if (!halted_ && job_.stop.load()) {
    halted_ = true;
    haltWhy_ = QStringLiteral("stopped");
  }
  return halted_;
}

void TFileOperationRun::SetCurrent(const TPath& path) {
  std::lock_guard lock(job_.mutex_);
  job_.current_ = Shown(path);
}

TFileOperationRun::TStep TFileOperationRun::Fail(const TPath& path, const QString& why) {
  if (path == source_ && result_->why.isEmpty())
    result_->why = why;
  else
    result_->problems.push_back({Shown(path), why});
  return TStep::Failed;
}

TFileOperationRun::TStep TFileOperationRun::Skip(const TPath& path) {
  if (path == source_)
    result_->why = QStringLiteral("skipped");
  else
    ++result_->skippedInside;
  ++job_.doneItems;
  return TStep::Skipped;
}

bool TFileOperationRun::Hook(const TPath& path) { return !job_.BeforeItemPlaced || job_.BeforeItemPlaced(Shown(path)); }

TOverwriteAnswer TFileOperationRun::Ask(const TPath& target, const TPath& source) {
  // Nothing is replaced without an answer.
  const TOverwriteAnswer answer =
      job_.AskOverwrite ? job_.AskOverwrite(Shown(target), Shown(source)) : TOverwriteAnswer::Skip;
  if (answer == TOverwriteAnswer::Cancel) {
    halted_ = true;
    haltWhy_ = QStringLiteral("cancelled");
  }
  return answer;
}

// Finds where source goes in target.folder under target.name: a free name goes at once;
// an existing target is asked about. False when the entry does not go (step says why).
bool TFileOperationRun::Resolve(const TPath& source, const struct stat& st, TTarget& target, TStep* step) {
  for (;;) {
    target.path = Join(target.folder, target.name);
    struct stat there;
    if (!Lstat(target.path, &there)) {
      if (errno == ENOENT) {
        target.place = TPlace::New;
        return true;
      }
      *step = Fail(source, ErrnoText(errno));
      return false;
    }
    if (SameFile(there, st)) {
      *step = Fail(source, Copying() ? QStringLiteral("it cannot be copied onto itself")
                                     : QStringLiteral("it is in that folder already"));
      return false;
    }
    switch (Ask(target.path, source)) {
      case TOverwriteAnswer::Skip:
        *step = Skip(source);
        return false;
      case TOverwriteAnswer::Cancel:
        *step = TStep::Halted;
        return false;
      case TOverwriteAnswer::Rename: {
        const TPath free = FreeName(target.folder, target.name, S_ISDIR(st.st_mode));
        if (free.isEmpty()) {
          *step = Fail(source, QStringLiteral("no numbered name is free"));
          return false;
        }
        target.name = free;
        continue;  // looked up again: it may have been taken meanwhile
      }
      case TOverwriteAnswer::Overwrite: {
        const bool folder = S_ISDIR(st.st_mode);
        if (folder != S_ISDIR(there.st_mode)) {
          *step = Fail(source, folder ? QStringLiteral("a folder cannot replace a file")
                                      : QStringLiteral("a file cannot replace a folder"));
          return false;
        }
        target.place = folder ? TPlace::Merge : TPlace::Replace;
        return true;
      }
    }
  }
}

// Writes a copy of the regular file source into folder under a temporary name, synced
// and checked against the original (its size, and that it did not change meanwhile).
// On a failure nothing is left behind.
bool TFileOperationRun::WriteCopy(const TPath& source, const TPath& folder, TPath* temp, QString* why) {
  const int in = ::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    *why = ErrnoText(errno);
    return false;
  }
  struct stat before;
  if (::fstat(in, &before) != 0 || !S_ISREG(before.st_mode)) {
    *why = QStringLiteral("it is no longer a plain file");
    ::close(in);
    return false;
  }
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    *temp = TemporaryName(folder);
    out = ::open(temp->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    *why = ErrnoText(errno);
    ::close(in);
    return false;
  }
  const auto failed = [&](const QString& text) {
    *why = text;
    ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(temp->constData());
    return false;
  };
  qint64 copied = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer_.data(), buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(ErrnoText(errno));
    }
    if (got == 0) break;
    ssize_t written = 0;
    while (written < got) {
      const ssize_t put = ::write(out, buffer_.data() + written, static_cast<size_t>(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        return failed(ErrnoText(errno));
      }
      written += put;
    }
    copied += got;
    job_.doneBytes += got;
  }
  ::fchmod(out, before.st_mode & 0777);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::futimens(out, times);
  if (::fsync(out) != 0) return failed(ErrnoText(errno));
  struct stat after, copy;
  if (::fstat(in, &after) != 0 || ::fstat(out, &copy) != 0) return failed(ErrnoText(errno));
  if (copied != before.st_size || after.st_size != before.st_size || !SameTime(after.st_mtim, before.st_mtim))
    return failed(QStringLiteral("the file changed while it was copied"));
  if (copy.st_size != before.st_size) return failed(QStringLiteral("the copy is not as long as the file"));
  const int closed = ::close(out);
  out = -1;
  if (closed != 0) return failed(ErrnoText(errno));
  ::close(in);
  return true;
}

// Makes a link with the same text as the link source in folder under a temporary name.
bool TFileOperationRun::WriteLink(const TPath& source, const TPath& folder, TPath* temp, QString* why) {
  QByteArray text(PATH_MAX, Qt::Uninitialized);
  const ssize_t length = ::readlink(source.constData(), text.data(), static_cast<size_t>(text.size()));
  if (length < 0 || length >= text.size()) {
    *why = length < 0 ? ErrnoText(errno) : ErrnoText(ENAMETOOLONG);
    return false;
  }
  text.truncate(length);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = TemporaryName(folder);
    if (::symlink(text.constData(), temp->constData()) == 0) return true;
    if (errno != EEXIST) break;
  }
  *why = ErrnoText(errno);
  return false;
}

// Puts the finished temporary entry temp at its target: refusing an existing target, or
// replacing it in one step when the user said so. A target that came meanwhile is asked
// about again. Whatever does not go is removed.
TFileOperationRun::TStep TFileOperationRun::Place(const TPath& temp, const TPath& source, const struct stat& st,
                                                  TTarget& target, std::vector<TCreated>* created) {
  if (!Hook(source)) {
    ::unlink(temp.constData());
    return Fail(source, QStringLiteral("the write was interrupted"));
  }
  for (;;) {
    const int error = target.place == TPlace::Replace ? RenameReplacing(temp, target.path) : RenameNoReplace(temp, target.path);
    if (error == 0) break;
    if (error == EEXIST && target.place == TPlace::New) {
      TStep step = TStep::Failed;
      if (Resolve(source, st, target, &step)) continue;
      ::unlink(temp.constData());
      return step;
    }
    ::unlink(temp.constData());
    return Fail(source, ErrnoText(error));
  }
  struct stat placed;
  if (created && target.place == TPlace::New && Lstat(target.path, &placed)) created->push_back({target.path, placed});
  return TStep::Done;
}

TFileOperationRun::TStep TFileOperationRun::CopyEntry(const TPath& source, const struct stat& st, TTarget target,
                                                      std::vector<TCreated>* created, TPath* placed) {
  if (Halting()) return TStep::Halted;
  SetCurrent(source);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    ++job_.doneItems;
    return Fail(source, QStringLiteral("only files, folders and links can be copied"));
  }
  TStep step = TStep::Failed;
  if (!Resolve(source, st, target, &step)) return step;
  if (S_ISDIR(st.st_mode)) return CopyFolder(source, st, target, created, placed);
  ++job_.doneItems;
  TPath temp;
  QString why;
  if (!(S_ISREG(st.st_mode) ? WriteCopy(source, target.folder, &temp, &why) : WriteLink(source, target.folder, &temp, &why)))
    return Fail(source, why);
  step = Place(temp, source, st, target, created);
  if (step == TStep::Done && placed) *placed = target.path;
  return step;
}

// Copies a folder's tree: into a new folder, or into the folder there (merged, each
// entry asked about on its own).
TFileOperationRun::TStep TFileOperationRun::CopyFolder(const TPath& source, const struct stat& st, TTarget& target,
                                                       std::vector<TCreated>* created, TPath* placed) {
  if (madeFolders_.count({st.st_dev, st.st_ino}))
    return Fail(source, QStringLiteral("a folder cannot be copied into itself"));
  ++job_.doneItems;
  bool made = false;
  if (target.place == TPlace::New) {
    if (!Hook(source)) return Fail(source, QStringLiteral("the write was interrupted"));
    // Writable while it is filled; it takes the original's permissions at the end.
    while (target.place == TPlace::New) {
      if (::mkdir(target.path.constData(), 0700) == 0) {
        made = true;
        break;
      }
      const int error = errno;
      if (error != EEXIST) return Fail(source, ErrnoText(error));
      TStep step = TStep::Failed;
      if (!Resolve(source, st, target, &step)) return step;
    }
  }
  if (made) {
    struct stat madeStat;
    if (Lstat(target.path, &madeStat)) {
      madeFolders_.insert({madeStat.st_dev, madeStat.st_ino});
      if (created) created->push_back({target.path, madeStat});
    }
  }
  if (placed) *placed = target.path;
  std::vector<TPath> names;
  TStep result = TStep::Done;
  if (const int error = ListFolder(source, &names)) result = Fail(source, ErrnoText(error));
  for (const TPath& name : names) {
    const TPath child = Join(source, name);
    struct stat childStat;
    if (!Lstat(child, &childStat)) {
      result = Fail(child, ErrnoText(errno));
      continue;
    }
    const TStep step = CopyEntry(child, childStat, TTarget(target.path, name), created, nullptr);
    if (step == TStep::Halted) {
      result = TStep::Halted;
      break;
    }
    if (step == TStep::Failed) result = TStep::Failed;
  }
  if (made) {
    ::chmod(target.path.constData(), st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, target.path.constData(), times, AT_SYMLINK_NOFOLLOW);
  }
  return result;
}

TFileOperationRun::TStep TFileOperationRun::MoveEntry(const TPath& source, const struct stat& st, TTarget target,
                                                      TPath* placed) {
  if (Halting()) return TStep::Halted;
  SetCurrent(source);
  TStep step = TStep::Failed;
  if (!Resolve(source, st, target, &step)) return step;
  if (target.place == TPlace::Merge) return MoveInto(source, target, placed);
  struct stat folder;
  const bool sameDevice =
      !job_.AlwaysCopyOnMove && ::stat(target.folder.constData(), &folder) == 0 && folder.st_dev == st.st_dev;
  if (sameDevice) {
    const TTreeSize size = S_ISDIR(st.st_mode) ? TreeSize(source, st) : TTreeSize{1, S_ISREG(st.st_mode) ? st.st_size : 0};
    if (!Hook(source)) return Fail(source, QStringLiteral("the write was interrupted"));
    for (;;) {
      const int error = target.place == TPlace::Replace ? RenameReplacing(source, target.path) : RenameNoReplace(source, target.path);
      if (error == 0) {
        Count(size);
        if (placed) *placed = target.path;
        return TStep::Done;
      }
      if (error == EEXIST && target.place == TPlace::New) {
        // Something of that name came meanwhile.
        if (!Resolve(source, st, target, &step)) return step;
        if (target.place == TPlace::Merge) return MoveInto(source, target, placed);
        continue;
      }
      if (error != EXDEV) return Fail(source, ErrnoText(error));
      break;  // another file system after all (a bind mount)
    }
  }
  return MoveAcross(source, st, target, placed);
}

// Moves the entries of a folder into the folder of that name there, each on its own;
// the folder itself goes when it has been emptied (it keeps what was skipped).
TFileOperationRun::TStep TFileOperationRun::MoveInto(const TPath& source, const TTarget& target, TPath* placed) {
  ++job_.doneItems;
  if (placed) *placed = target.path;
  std::vector<TPath> names;
  if (const int error = ListFolder(source, &names)) return Fail(source, ErrnoText(error));
  TStep result = TStep::Done;
  for (const TPath& name : names) {
    const TPath child = Join(source, name);
    struct stat childStat;
    if (!Lstat(child, &childStat)) {
      result = Fail(child, ErrnoText(errno));
      continue;
    }
    const TStep step = MoveEntry(child, childStat, TTarget(target.path, name), nullptr);
    if (step == TStep::Halted) return TStep::Halted;
    if (step == TStep::Failed) result = TStep::Failed;
  }
  if (result == TStep::Done && ::rmdir(source.constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
    result = Fail(source, QStringLiteral("the emptied folder could not be removed: %1").arg(ErrnoText(errno)));
  return result;
}

// True when the original of a move to another file system can be removed once copied:
// its folder and, for a folder, every folder in its tree are writable. Looked at before
// anything is copied, so that a move that cannot complete does not begin.
bool TFileOperationRun::Removable(const TPath& source, const struct stat& st, QString* why, int depth) {
  if (depth == 0 && ::access(FolderOf(source).constData(), W_OK | X_OK) != 0) {
    *why = QStringLiteral("it cannot be removed from its folder: %1").arg(ErrnoText(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  if (::access(source.constData(), R_OK | W_OK | X_OK) != 0) {
    *why = QStringLiteral("%1 cannot be emptied: %2").arg(Shown(source), ErrnoText(errno));
    return false;
  }
  if (depth > kMaxDepth) {
    *why = ErrnoText(ELOOP);
    return false;
  }
  std::vector<TPath> names;
  ListFolder(source, &names);
  for (const TPath& name : names) {
    const TPath child = Join(source, name);
    struct stat childStat;
    if (Lstat(child, &childStat) && S_ISDIR(childStat.st_mode) && !Removable(child, childStat, why, depth + 1))
      return false;
  }
  return true;
}

// Takes back what a move that did not complete made: the files and links first, then
// the folders (the last made first), each only when it is still the one made.
void TFileOperationRun::RemoveCreated(const std::vector<TCreated>& created) {
  for (const TCreated& item : created) {
    struct stat now;
    if (S_ISDIR(item.st.st_mode) && Lstat(item.path, &now) && SameFile(now, item.st)) ::chmod(item.path.constData(), 0700);
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    struct stat now;
    if (!Lstat(it->path, &now) || !SameFile(now, it->st)) continue;
    if (S_ISDIR(now.st_mode))
      ::rmdir(it->path.constData());
    else
      ::unlink(it->path.constData());
  }
}

// A move to another file system: copied, synced and checked first, the original
// removed only then. A folder goes whole or not at all.
TFileOperationRun::TStep TFileOperationRun::MoveAcross(const TPath& source, const struct stat& st, TTarget& target,
                                                       TPath* placed) {
  QString why;
  if (!Removable(source, st, &why)) return Fail(source, why);
  if (S_ISDIR(st.st_mode)) {
    std::vector<TCreated> created;
    const size_t problems = result_->problems.size();
    const int skipped = result_->skippedInside;
    TPath copy;
    TStep step = CopyFolder(source, st, target, &created, &copy);
    if (step == TStep::Done && result_->skippedInside == skipped) {
      for (const TCreated& item : created)
        if (S_ISDIR(item.st.st_mode)) SyncFolder(item.path);
      if (const int error = SyncFolder(target.folder)) {
        step = Fail(source, ErrnoText(error));
      } else {
        if (const int error = RemoveTree(source))
          return Fail(source, QStringLiteral("it was copied, but the original could not be removed entirely: %1")
                                  .arg(ErrnoText(error)));
        if (placed) *placed = copy;
        return TStep::Done;
      }
    }
    // Not whole: the part copied goes again and the folder stays whole where it was.
    RemoveCreated(created);
    if (step == TStep::Halted) return step;
    if (step == TStep::Done) return Fail(source, QStringLiteral("the folder stays where it was"));
    if (source == source_ && result_->why.isEmpty() && result_->problems.size() > problems)
      result_->why = QStringLiteral("the folder stays where it was: %1: %2")
                         .arg(result_->problems[problems].path, result_->problems[problems].why);
    return TStep::Failed;
  }
  ++job_.doneItems;
  TPath temp;
  if (S_ISREG(st.st_mode)) {
    if (!WriteCopy(source, target.folder, &temp, &why)) return Fail(source, why);
  } else if (S_ISLNK(st.st_mode)) {
    if (!WriteLink(source, target.folder, &temp, &why)) return Fail(source, why);
  } else {
    return Fail(source, QStringLiteral("only files, folders and links can be moved to another file system"));
  }
  std::vector<TCreated> created;
  const TStep step = Place(temp, source, st, target, &created);
  if (step != TStep::Done) return step;
  int error = SyncFolder(target.folder);
  if (error == 0 && ::unlink(source.constData()) != 0) error = errno;
  if (error != 0) {
    // The original stays; a copy under a new name goes again, so that the file is in
    // one place (one that replaced a file there stays: the old one is gone already).
    RemoveCreated(created);
    return Fail(source, QStringLiteral("the original could not be removed: %1").arg(ErrnoText(error)));
  }
  if (placed) *placed = target.path;
  return TStep::Done;
}

void TFileOperationRun::Count(const TTreeSize& size) {
  job_.doneItems += size.items;
  job_.doneBytes += size.bytes;
}

void TFileOperationRun::Run() {
  const TPath folder = CleanPath(job_.target_);
  std::vector<TPath> sources;
  {
    std::lock_guard lock(job_.mutex_);
    job_.results_.clear();
    for (const QString& source : job_.sources_) {
      sources.push_back(CleanPath(source));
      TOperationResult result;
      result.source = source;
      job_.results_.push_back(result);
    }
  }
  // The totals first, so that the progress knows its end before the work begins.
  TTreeSize total;
  for (const TPath& source : sources) {
    struct stat st;
    if (Lstat(source, &st)) AddTreeSize(source, st, &total, &job_.stop, 0);
  }
  job_.totalItems = total.items;
  job_.totalBytes = total.bytes;

  struct stat folderStat;
  const bool folderThere = ::stat(folder.constData(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode);
  for (size_t i = 0; i < sources.size(); ++i) {
    TOperationResult result;
    result.source = job_.sources_[static_cast<qsizetype>(i)];
    result_ = &result;
    source_ = sources[i];
    TPath placed;
    TStep step;
    struct stat st;
    if (Halting()) {
      step = TStep::Halted;
    } else if (!folderThere) {
      step = Fail(source_, QStringLiteral("the folder %1 is not there").arg(Shown(folder)));
    } else if (NameOf(source_).isEmpty()) {
      step = Fail(source_, QStringLiteral("the root folder cannot be copied or moved"));
    } else if (!Lstat(source_, &st)) {
      step = Fail(source_, ErrnoText(errno));
    } else if (S_ISDIR(st.st_mode) && InsideOf(folder, st)) {
      step = Fail(source_, Copying() ? QStringLiteral("a folder cannot be copied into itself")
                                     : QStringLiteral("a folder cannot be moved into itself"));
    } else {
      const TTarget target(folder, NameOf(source_));
      step = Copying() ? CopyEntry(source_, st, target, nullptr, &placed) : MoveEntry(source_, st, target, &placed);
    }
    result.target = Shown(placed);
    switch (step) {
      case TStep::Done:
        result.outcome = TOperationOutcome::Done;
        if (result.skippedInside > 0)
          result.why = QStringLiteral("%1 entries inside were skipped").arg(result.skippedInside);
        break;
      case TStep::Skipped:
        result.outcome = TOperationOutcome::Skipped;
        result.target.clear();
        if (result.why.isEmpty()) result.why = QStringLiteral("skipped");
        break;
      case TStep::Failed:
        result.outcome = TOperationOutcome::Failed;
        if (result.why.isEmpty() && !result.problems.empty())
          result.why = QStringLiteral("%1: %2").arg(result.problems.front().path, result.problems.front().why);
        break;
      case TStep::Halted:
        // Reached before it began, or a folder stopped part of the way (its entries
        // that were done stay done, each whole).
        result.outcome = TOperationOutcome::Skipped;
        result.why = placed.isEmpty() ? haltWhy_
                                      : QStringLiteral("%1 part of the way").arg(haltWhy_);
        break;
    }
    std::lock_guard lock(job_.mutex_);
    job_.results_[i] = result;
  }
  result_ = nullptr;
  job_.doneItems = job_.totalItems.load();
  job_.doneBytes = job_.totalBytes.load();
}

TFileOperation::TFileOperation(TFileOperationKind kind, QStringList sources, QString targetFolder)
    : kind_(kind), sources_(std::move(sources)), target_(std::move(targetFolder)) {}

QString TFileOperation::CurrentPath() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::vector<TOperationResult> TFileOperation::Results() const {
  std::lock_guard lock(mutex_);
  return results_;
}

void TFileOperation::Run() {
  if (started_.exchange(true)) return;
  TFileOperationRun(*this).Run();
  {
    std::lock_guard lock(mutex_);
    current_.clear();
    finished_ = true;
  }
  finishedChanged_.notify_all();
}

void TFileOperation::Start(QObject* receiver, std::function<void()> whenFinished) {
  std::thread([self = shared_from_this(), receiver, whenFinished = std::move(whenFinished)] {
    self->Run();
    if (receiver && whenFinished) QMetaObject::invokeMethod(receiver, whenFinished, Qt::QueuedConnection);
  }).detach();
}

void TFileOperation::Wait() {
  std::unique_lock lock(mutex_);
  finishedChanged_.wait(lock, [this] { return finished_.load(); });
}

namespace {

// One question put to another thread and its answer.
struct TReply {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<TOverwriteAnswer> answer;
};

// Held by the call posted to the asking thread: answers Cancel when the call goes away
// unanswered (its object was destroyed before the call could run).
class TReplyGuard {
 public:
  explicit TReplyGuard(std::shared_ptr<TReply> reply) : reply_(std::move(reply)) {}
  TReplyGuard(const TReplyGuard&) = delete;
  TReplyGuard& operator=(const TReplyGuard&) = delete;
  ~TReplyGuard() { Answer(TOverwriteAnswer::Cancel); }
  void Answer(TOverwriteAnswer answer) {
    {
      std::lock_guard lock(reply_->mutex);
      if (!reply_->answer) reply_->answer = answer;
    }
    reply_->answered.notify_all();
  }

 private:
  std::shared_ptr<TReply> reply_;
};

}  // namespace

void TFileOperation::AskOn(QObject* context, TOverwriteQuestion ask) {
  QThread* const thread = context->thread();
  AskOverwrite = [this, context, thread, ask = std::move(ask)](const QString& target, const QString& source) {
    if (QThread::currentThread() == thread) return ask(target, source);
    auto reply = std::make_shared<TReply>();
    auto guard = std::make_shared<TReplyGuard>(reply);
    QMetaObject::invokeMethod(context, [guard, ask, target, source] { guard->Answer(ask(target, source)); },
                              Qt::QueuedConnection);
    guard.reset();
    std::unique_lock lock(reply->mutex);
    while (!reply->answer) {
      // A stop while the question is open ends the job without waiting for the answer.
      if (stop.load()) return TOverwriteAnswer::Cancel;
      reply->answered.wait_for(lock, std::chrono::milliseconds(100));
    }
    return *reply->answer;
  };
}

}  // namespace kv
