/*
 * Splits and joins paths that run through an archive into an entry inside it, checking the disk
 * with stat so that an existing file of the full path is never split.
 */
#include "formats/archive/ArchivePath.h"

#include <sys/stat.h>

#include "model/FileTypes.h"

namespace kv {
namespace {

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool SplitArchivePath(const std::string& path, std::string& archive, std::string& entry) {
  archive.clear();
  entry.clear();
  if (path.empty() || IsFile(path)) return false;
  // The longest leading part that is an archive file; what follows its "/" is the entry.
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
    const std::string head = path.substr(0, slash);
    if (slash + 1 < path.size() && IsArchiveExtension(head) && IsFile(head)) {
      archive = head;
      entry = path.substr(slash + 1);
      return true;
    }
  }
  return false;
}

std::string JoinArchivePath(const std::string& archive, const std::string& entry) { return archive + "/" + entry; }

}  // namespace kv
