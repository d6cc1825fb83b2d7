/*
 * Wraps the archive layer for the file list: each Tcompressedfile call opens the archive by its
 * path in the file system's encoding and turns the outcome into a small integer code plus Error
 * and PasswordAsked. ReadEntryList builds one row per entry with EntryRow, optionally numbering
 * the type field, marking the attribute field and sorting; FirstEntryRow uses it to pick the row
 * an archive shows in the list. ExtractEntry and ExtractEntryToTemp take one entry out, and
 * RenameEntry renames one in place.
 */
#include "browser/CompressedFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "browser/FileList.h"
#include "model/CRC32.h"
#include "model/FileTypes.h"

namespace kv {
namespace {

// QFile::encodeName gives the local 8-bit file-name encoding that the archive layer takes as a
// std::string.
std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QString EntryRow(const TArchiveEntry& entry) {
  QString row = RowName(QString::fromStdString(entry.name));
  row += kFieldSeparator;
  // A negative size leaves the field empty, but the separator still follows so that every row
  // keeps six fields.
  if (entry.size >= 0) row += QString::number(entry.size);
  row += kFieldSeparator;
  row += EntryTypeName(entry);
  row += kFieldSeparator;
  row += FormatEntryTime(entry);
  row += kFieldSeparator;
  row += EntryAttributeText(entry.attributes);
  row += kFieldSeparator;
  if (entry.hasCrc) row += QString::fromStdString(Crc32Text(entry.crc));
  return row;
}

bool EntryMatchesFilter(const QString& name, const QString& filter) { return EntryFilter(filter)(name.toStdString()); }

int Tcompressedfile::ReadEntryList(const QString& archivePath, bool reportEmpty, bool mark, bool sortRows, bool number,
                                   const QString& filter) {
  // Every call starts from a clean state, so flags and errors of an earlier operation never carry
  // over.
  EntryRows.clear();
  Error.clear();
  PasswordAsked = false;
  NumberEntries = number;
  MarkEntries = mark;
  const QFileInfo info(archivePath);
  // A path that is not a file, or whose extension is not an archive's, lists nothing without being
  // opened.
  if (!info.isFile() || !IsArchiveExtension(Native(info.fileName()))) return reportEmpty ? 3 : 0;
  const TArchiveListing listing = ListArchive(Native(archivePath), EntryFilter(filter));
  if (listing.code == acPassword) {
    PasswordAsked = true;
    Error = QString::fromStdString(listing.error);
    return 2;
  }
  // A damaged archive keeps what could be read of it, and says it failed.
  const bool damaged = listing.code != acOk;
  if (damaged) Error = QString::fromStdString(listing.error);
  const QString total = QString::number(listing.entries.size());
  EntryRows.reserve(static_cast<qsizetype>(listing.entries.size()));
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    QString row = EntryRow(listing.entries[i]);
    if (number) {
      // Finds the third separator, which ends the type field after name and size.
      const qsizetype typeEnd = [&] {
        qsizetype p = -1;
        for (int field = 0; field < 3; ++field) p = row.indexOf(kFieldSeparator, p + 1);
        return p;
      }();
      // With 5 entries the second row's type becomes "Tape 2/5"; the number is taken in archive
      // order, before any sort.
      row.insert(typeEnd, QLatin1Char(' ') + QString::number(i + 1) + QLatin1Char('/') + total);
    }
    if (mark) {
      // The last separator ends the attribute field, since only the CRC field follows it.
      const qsizetype attributesEnd = row.lastIndexOf(kFieldSeparator);
      row.insert(attributesEnd, kArchiveMark);
    }
    EntryRows.append(std::move(row));
  }
  // Sorting after numbering keeps each row's archive-order number.
  if (sortRows)
    std::sort(EntryRows.begin(), EntryRows.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  // A damaged archive reports 2 even though EntryRows keeps the rows read before the damage.
  if (damaged) return 2;
  if (reportEmpty && EntryRows.isEmpty()) return 3;
  return 0;
}

int Tcompressedfile::ExtractEntry(const QString& archivePath, const QString& entryName, bool computeCrc,
                                  uint32_t& crc, int64_t& size, QByteArray& target) {
  crc = 0;
  size = 0;
  target.clear();
  Error.clear();
  PasswordAsked = false;
  std::string bytes, why;
  const int code = ExtractArchiveEntry(Native(archivePath), entryName.toStdString(), bytes, &why);
  if (code == acPassword) {
    PasswordAsked = true;
    return 1;
  }
  // An empty entry counts as a failure too; the archive layer's reason is used when it gave one.
  if (code != acOk || bytes.empty()) {
    Error = why.empty() ? QStringLiteral("The entry cannot be taken out.") : QString::fromStdString(why);
    return 2;
  }
  size = static_cast<int64_t>(bytes.size());
  if (computeCrc) crc = Crc32OfBuffer(bytes.data(), bytes.size());
  target = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return 0;
}

int Tcompressedfile::ExtractEntryToTemp(const QString& archivePath, const QString& entryName, bool computeCrc,
                                        const QString& temporaryFolder, QString& tempPath, uint32_t& crc,
                                        int64_t& size) {
  Error.clear();
  const int code = CopyEntryToTemporaryFolder(archivePath, entryName, computeCrc, temporaryFolder, tempPath, crc,
                                              size, Error);
  PasswordAsked = code == 1;
  return code;
}

int Tcompressedfile::RenameEntry(const QString& archivePath, const QString& entryName, const QString& newName) {
  Error.clear();
  std::string why;
  const int code = RenameArchiveEntry(Native(archivePath), entryName.toStdString(), newName.toStdString(), &why);
  if (code == acOk) return 0;
  Error = QString::fromStdString(why);
  // acNothing, meaning no such entry, gives 3; every other failure gives 2.
  return code == acNothing ? 3 : 2;
}

bool Tcompressedfile::CanRenameEntries(const QString& archivePath) {
  return CanRenameArchiveEntries(Native(archivePath));
}

int FirstEntryRow(const QString& archivePath, const QString& filter, QString& row) {
  row.clear();
  Tcompressedfile archive;
  // reportEmpty, mark and number are set and sorting is off, so the first row is the first
  // matching entry in archive order.
  const int code = archive.ReadEntryList(archivePath, true, true, false, true, filter);
  // A damaged archive still shows the first entry read before the damage.
  if ((code == 0 || (code == 2 && !archive.PasswordAsked)) && !archive.EntryRows.isEmpty()) {
    row = archive.EntryRows.first();
    return 0;
  }
  return code;
}

}  // namespace kv
