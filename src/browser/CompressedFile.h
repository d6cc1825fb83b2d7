// Compressed folders: the archive access object of the file list. It turns an
// archive's entries into entry rows of six tab-separated fields (name, size, type,
// date, attributes, CRC32), takes single entries out into memory or into the
// program's temporary folder, and renames entries. The archives themselves are read
// by the archive layer (formats/archive). Every operation opens the archive anew, so
// an object lives for one operation; the work runs on whatever thread calls it (the
// window calls it from its workers).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "formats/archive/ArchiveReader.h"
#include "platform/EntryCopies.h"
#include "platform/EntryText.h"

namespace kv {

class Tcompressedfile {
 public:
  QStringList EntryRows;
  bool NumberEntries = false;  // the type field ends with " n/total"
  bool MarkEntries = false;    // the attribute field ends with the code-1 marker
  bool PasswordAsked = false;  // the last operation met an encrypted archive or entry
  QString Error;               // why the last operation failed, when it did

  // Fills EntryRows with the entries of the archive whose names match the filter (its
  // ";"-separated parts are name patterns). Codes: 0 success (the list may be empty);
  // 2 the archive's directory is encrypted (PasswordAsked, nothing listed) or the
  // archive is damaged (EntryRows holds what was read before the damage, Error says
  // why); 3 reportEmpty is set and nothing was listed (also for a missing file or one
  // that is not an archive).
  int ReadEntryList(const QString& archivePath, bool reportEmpty, bool mark, bool sortRows, bool number,
                    const QString& filter);
  int EntryCount() const { return static_cast<int>(EntryRows.size()); }

  // The entry's bytes. Codes: 0 success; 1 the entry is encrypted; 2 any other failure
  // (missing archive, no such entry, a link, empty, larger than 64 MB...). The CRC32 is
  // computed from the bytes when computeCrc is set, else 0.
  int ExtractEntry(const QString& archivePath, const QString& entryName, bool computeCrc, uint32_t& crc,
                   int64_t& size, QByteArray& target);
  // The same, written to a file named like the entry's file part inside
  // temporaryFolder (made safe: never outside it, never through a link). Code 2 with
  // Error "Temporary files folder not present!" when temporaryFolder is empty.
  int ExtractEntryToTemp(const QString& archivePath, const QString& entryName, bool computeCrc,
                         const QString& temporaryFolder, QString& tempPath, uint32_t& crc, int64_t& size);

  // Renames an entry in place (zip and tar kinds). 0 success; 2 refused or failed
  // (Error says why); 3 no such entry.
  int RenameEntry(const QString& archivePath, const QString& entryName, const QString& newName);
  static bool CanRenameEntries(const QString& archivePath);
};

// The entry row of one archive entry (without numbering or marker).
QString EntryRow(const TArchiveEntry& entry);
// True when name matches one of the ";"-separated patterns of filter.
bool EntryMatchesFilter(const QString& name, const QString& filter);
// The first entry row of an archive for a listed archive row: the entries matching the
// filter, in archive order, numbered and marked (of a damaged archive, the first one
// read). 0 with the row; otherwise the code of ReadEntryList with reportEmpty set.
int FirstEntryRow(const QString& archivePath, const QString& filter, QString& row);

}  // namespace kv
