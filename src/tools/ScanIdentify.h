// The identification of a scan or renamer line against the knowledge database, as the
// main window and the command-line tool answer it.
#pragma once

#include <QString>

#include <cstdint>

#include "tools/ScanList.h"

namespace kv {

class IGameIdentifier;

struct TScanIdentifyOptions {
  bool limitFileSize = true;         // files above maximumFileSize are not read
  int64_t maximumFileSize = 512000;  // bytes
  bool archiveInfo = true;           // complete empty game fields from the file's archive information
  QString archiveInfoTypes = QStringLiteral("tzx;pzx");
  bool addFileInfo = true;           // a record found for the first time remembers where
};

// An archive's entry with a CRC32 is looked up with the archive as folder and the entry
// path as name. A plain file that exists and is within the size limit has its CRC32
// computed; when the size read equals the line's size it is looked up with its folder
// and name. Code 0 when the game information is not empty, 3 when it is, 1 when no
// lookup was made (a size that is not a number, a missing or changed file, a file over
// the limit). With archiveInfo and a file of one of archiveInfoTypes, empty game fields
// are then filled from the file's own archive information. Any thread.
TIdentifyResult IdentifyScanEntry(IGameIdentifier& identifier, const TScanIdentifyOptions& options,
                                  const TScanEntry& entry);

}  // namespace kv
