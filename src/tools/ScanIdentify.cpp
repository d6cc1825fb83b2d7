/*
 * Looks up one scan line in the game database and returns its CRC, game information and result
 * code. An archive entry is looked up by its stored CRC; a plain file is read through CheckFile,
 * which gives its CRC and archive information.
 */
#include "tools/ScanIdentify.h"

#include <QFile>
#include <QFileInfo>

#include "formats/GameIdentifier.h"
#include "formats/GameInfo.h"
#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"

namespace kv {

namespace {
// Without a size limit, files are still not loaded whole beyond this.
constexpr int64_t kWholeReadLimit = 64 * 1024 * 1024;
}  // namespace

TIdentifyResult IdentifyScanEntry(IGameIdentifier& identifier, const TScanIdentifyOptions& options,
                                  const TScanEntry& entry) {
  TIdentifyResult result;
  result.crc = entry.crc;
  bool sized = false;
  // A size that is not a number, or a negative one, returns before any lookup, with only the
  // line's CRC.
  const qlonglong size = entry.size.toLongLong(&sized);
  if (!sized || size < 0) return result;
  const QString& name = entry.path;
  // Archive information is read only when the option is on and the path's extension is in the
  // listed types.
  const bool archiveInfo = options.archiveInfo && ExtensionInList(name, options.archiveInfoTypes);
  std::vector<std::string> infoList;
  if (entry.IsArchiveEntry()) {
    // An entry's CRC is not recomputed, so an entry whose CRC text is not eight characters is not
    // looked up.
    if (entry.crc.size() != 8) return result;
    result.gameInfo = identifier.IdentifyFile(options.addFileInfo, entry.archive, entry.crc, entry.size, name);
    if (archiveInfo) {
      std::string bytes;
      // A failed extraction leaves the information list empty; the database result still stands.
      if (ExtractArchiveEntry(QFile::encodeName(entry.archive).toStdString(), name.toStdString(), bytes) == acOk)
        infoList = ArchiveInfoOfBytes(QByteArray::fromStdString(bytes), QFileInfo(name).fileName());
    }
  } else {
    // A missing file, or a folder, fails its reading below.
    const QFileInfo info(name);
    // The size limit is checked against the line's size before anything is read.
    if (options.limitFileSize && size > options.maximumFileSize) return result;
    const TFileCheck check =
        CheckFile(name, size, archiveInfo, options.limitFileSize ? options.maximumFileSize : kWholeReadLimit);
    if (!check.ok) return result;
    // A plain file's CRC comes from the file just read and replaces the line's CRC in the result.
    result.crc = QString::fromStdString(Crc32Text(check.crc));
    result.gameInfo = identifier.IdentifyFile(options.addFileInfo, info.absolutePath() + QLatin1Char('/'), result.crc,
                                              entry.size, info.fileName());
    infoList = check.infoList;
  }
  // The code is set before the archive information is added, so it reflects only the database
  // lookup.
  result.code = result.gameInfo.isEmpty() ? 3 : 0;
  result.gameInfo = CompleteWithArchiveInfo(result.gameInfo, infoList);
  return result;
}

}  // namespace kv
