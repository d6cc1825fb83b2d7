// The program's small shell layer: places to browse and the objects they hold, with
// the facts the file list shows (name, size, type, date, attributes). A place is an
// absolute folder path, or the virtual "Drives" place that lists the mounted volumes.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

// Shell attribute bits that the browser asks for.
enum TShellAttribute : uint32_t {
  saCanCopy = 0x01,
  saCanMove = 0x02,
  saCanRename = 0x10,
  saCanDelete = 0x20,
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
  // The parent place: the folder above, or Drives above a volume's root; invalid for Drives.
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
};

class TShell {
 public:
  virtual ~TShell() = default;
  // The objects of a place; false when the place cannot be read (nothing listed).
  virtual bool Enumerate(const TShellPlace& place, std::vector<TShellObject>& objects) const;
  // The type name of an object (from the MIME database, cached by extension).
  virtual QString TypeName(const TShellObject& object) const;
  // True when path is the root of a mounted volume.
  virtual bool IsVolumeRoot(const QString& path) const;
};

// The shell of the running program.
const TShell& Shell();

// The attribute string "RHSA" with dots for unset letters.
QString AttributeString(const TShellObject& object);

}  // namespace kv
