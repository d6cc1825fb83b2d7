// The program's small shell layer: places to browse and the objects they hold, with
// the facts the file list shows (name, size, type, date, attributes). A place is an
// absolute folder path, or the virtual "Drives" place that lists the mounted volumes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace kv {

// Shell attribute bits that the browser asks for.
enum TShellAttribute : uint32_t {
  saCanCopy = 0x01,
  saCanMove = 0x02,
  saCanRename = 0x10,
  saCanDelete = 0x20,
  saLink = 0x40,  // a symbolic link (listed as what it points to)
};

class TShellPlace {
 public:
  TShellPlace() = default;
  static TShellPlace Folder(const QString& path);
  static TShellPlace Drives();
  static TShellPlace Desktop();
  static TShellPlace Home();

  bool IsDrives() const { return drives_; }
  bool IsValid() const { return drives_ || !path_.isEmpty(); }
  // The folder's path; empty for the Drives place.
  const QString& Path() const { return path_; }
  QString DisplayName() const;
  // The place as bytes (UTF-8 path, or nothing for the Drives place), followed by two
  // zero bytes as an identifier list ends: what the per-folder information key and
  // the settings store.
  QByteArray IdList() const;
  static TShellPlace FromIdList(const QByteArray& bytes);
  // The parent place: the folder above, or Drives above the root folder; invalid for Drives.
  TShellPlace Parent() const;
  bool operator==(const TShellPlace& other) const { return drives_ == other.drives_ && path_ == other.path_; }

 private:
  QString path_;
  bool drives_ = false;
};

// One object of a place, as the file list needs it.
struct TShellObject {
  QString path;         // file-system path; empty for objects without one
  QString displayName;  // the name shown
  bool isFolder = false;
  bool isSpecial = false;  // an object without a path that the shell knows as a special folder
  uint32_t attributes = 0;  // TShellAttribute bits
  int64_t size = -1;        // -1 when unknown or not a file
  QDateTime modified;       // invalid when unknown
  bool readOnly = false, hidden = false, system = false, archive = false;
  // The root of a mounted volume: a folder on another device than the folder it is
  // listed in (a mount point), or a volume of the Drives place.
  bool isVolumeRoot = false;
  // A volume that did not answer in time (an unreachable network share): it is listed
  // without being touched, and cannot be entered.
  bool notReady = false;
};

class TShell {
 public:
  virtual ~TShell() = default;
  // The objects of a place; false when the place cannot be read (nothing listed).
  virtual bool Enumerate(const TShellPlace& place, std::vector<TShellObject>& objects) const;
  // The type name of an object (from the MIME database, cached by extension).
  virtual QString TypeName(const TShellObject& object) const;
};

// One mounted file system, as the kernel's mount table gives it.
struct TMountEntry {
  QString root;    // the mount point
  QString type;    // the file system type
  QString source;  // the device or share
  bool readOnly = false;
};
// Parses a mount table in the form of /proc/self/mountinfo.
std::vector<TMountEntry> ParseMountInfo(const QByteArray& text);
// True for the volumes a user browses: not the kernel's pseudo file systems.
bool IsBrowsableVolume(const TMountEntry& entry);

// The mounted volumes, from the kernel's mount table. Reading the table touches no
// file system. Whether a volume answers is found out by probes, each on a thread of
// its own, so that a hung mount (an unreachable network share) never stops the
// caller: a volume that has not answered within the probe timeout counts as not
// ready until it does. Lives on the interface thread for the whole run.
class TVolumes : public QObject {
  Q_OBJECT
 public:
  enum TState { Probing, Ready, NotReady };
  struct TVolume {
    TMountEntry mount;
    TState state = Probing;
  };
  static TVolumes& Instance();

  // The volumes to list in the Drives place, with a probe started for each one not
  // probed lately (only on the interface thread).
  std::vector<TVolume> Listed();
  // True when path lies on a volume that has failed to answer (the volume's own root
  // included): it is not touched.
  bool OnNotReadyVolume(const QString& path);
  // The roots of the volumes that have failed to answer.
  QSet<QString> NotReadyRoots();

  // Test seams: the mount table's text (empty: the kernel's), the probe (true when the
  // volume answered; the kernel's statfs unless given) and the probe timeout.
  void SetMountTable(const QByteArray& text);
  void SetProbe(std::function<bool(const QString& root)> probe);
  void SetProbeTimeout(int ms) { timeoutMs_ = ms; }
  // Forgets the probe results and the cached table.
  void Reset();

  static constexpr int kProbeTimeoutMs = 3000;
  static constexpr int kProbeAgeMs = 10000;  // a probe result older than this is renewed
  static constexpr int kTableAgeMs = 2000;   // the table is read again after this

 signals:
  // A probe answered or timed out: the Drives place may look different.
  void Changed();

 private:
  TVolumes() = default;
  struct TProbe {
    TState state = Probing;
    bool running = false;  // a probe thread has not come back (it may never)
    qint64 at = 0;         // when the state was last set
    quint64 serial = 0;
  };
  const std::vector<TMountEntry>& Table();
  void StartProbe(const QString& root);
  void ProbeAnswered(const QString& root, quint64 serial, bool answered);
  void ProbeTimedOut(const QString& root, quint64 serial);

  std::vector<TMountEntry> table_;
  qint64 tableAt_ = -1;
  QByteArray fixedTable_;
  std::function<bool(const QString&)> probe_;
  QHash<QString, TProbe> probes_;
  quint64 serial_ = 0;
  int timeoutMs_ = kProbeTimeoutMs;
};

// The shell of the running program.
const TShell& Shell();

// The attribute string "RHSA" with dots for unset letters.
QString AttributeString(const TShellObject& object);

}  // namespace kv
