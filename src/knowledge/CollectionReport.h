// What a collection of files has of the knowledge database, and the copies it holds.
//
// A collection is a list of files, plain files and entries of archives, each with its
// size and CRC32. Its files are matched against the records by size and CRC32 (a CRC
// compared without regard to case, as identification does) without writing anything:
// no found mark, no location. The groups of byte-identical files need no database.
//
// The caller collects the files (the command-line tool as its scan does); the work
// here touches no widget and no output, so that a window can run it on a worker.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kv {

class TKnowledgeBase;

struct TCollectionFile {
  QString archive;    // the archive holding the entry; empty for a plain file
  QString path;       // a plain file's path, or the entry's path inside the archive
  int64_t size = -1;  // -1 while unknown
  QString crc;        // eight hex digits; empty while unknown
  // A plain file's path, or archive + "/" + entry path.
  QString Text() const { return archive.isEmpty() ? path : archive + QLatin1Char('/') + path; }
};

// Takes the size and CRC32 of every file that has no CRC yet (plain files are listed
// without one), on `workers` threads. A file that cannot be read keeps an empty CRC and
// is returned as "PATH: why", in list order.
QStringList CompleteChecksums(std::vector<TCollectionFile>& files, int workers);

// One record of a report.
struct TReportRecord {
  int64_t id = -1;
  QString source, gameName, publisher, year;
  int64_t size = -1;  // -1 when the record has none
  QString crc;
  QStringList paths;  // (records found) the files of the collection with its size and CRC32
};

enum class TReportRecords {
  Found,    // the records whose size and CRC32 a file of the collection has
  Missing,  // the records that no file of the collection has
};

// The records of that kind, of Source source (every record when source is empty), in
// ID order; every record of a size and CRC32 counts, not only the first, so that a file
// known under several records (two DATs) finds each. Files without a CRC are not
// matched. Only reads. False with error when the records cannot be read, or when source
// is given and no record has it (a misspelt source would make every file look absent).
bool CollectionRecords(TKnowledgeBase& knowledge, const std::vector<TCollectionFile>& files, TReportRecords kind,
                       const QString& source, std::vector<TReportRecord>& records, QString& error);

// Files with the same bytes.
struct TDuplicateGroup {
  int64_t size = 0;
  QString crc;
  QStringList paths;  // in the collection's order
};

// The groups of two or more byte-identical files: candidates by size and CRC32, each
// confirmed byte for byte (an entry of an archive taken out of it), so that two files
// whose CRCs merely collide never share a group. Largest groups first; groups of the
// same count in the order of their first file. Empty files and files without a CRC are
// left out. A file that cannot be read is left out and added to unreadable as
// "PATH: why".
std::vector<TDuplicateGroup> DuplicateGroups(const std::vector<TCollectionFile>& files, QStringList& unreadable);

}  // namespace kv
