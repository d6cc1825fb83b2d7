// Filling the knowledge database: the software archive's update file, DAT files of
// collections (clrmamepro text and Logiqx XML), and knowledge databases of the older
// Access format; and the merge that brings any of them into Plainscan.
//
// Every reader turns its input into import lines: sixteen fields in the order of
// ImportFields(), joined by tabs, each with its key (Source, FileSize, CRC joined by
// tabs). Lines that cannot describe a file (no size, a size or year that is not a
// number, a CRC that is not eight hex digits, absurdly long) are skipped and counted.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "knowledge/KnowledgeDatabase.h"

namespace kv {

// "Source|GameName|Publisher|ReReleaseGameName|ReReleasePublisher|Year|GameType|Model|
// Loader|Joysticks|Authors|Language|FileSize|CRC|Extension|DownloadPath": field n of an
// import line is written to, and compared with, the Plainscan column of that name.
const QStringList& ImportFields();

// What an import from an older database carries beyond the sixteen fields, per line.
struct TImportExtras {
  int32_t flags = 0;
  int32_t newEntry = 0;
  QString foundFileDir;
  QString foundFileName;
};

struct TImportFile {
  QString source;                // the Source the lines carry ("WoS", a DAT's name...)
  std::vector<QString> lines;    // the import lines, in input order
  std::vector<QString> keys;     // their keys, same order and length
  // Only for an import from an older database: per line (same length as lines), the
  // record's own flags, new-entry mark and found location, which the import keeps.
  std::vector<TImportExtras> extras;
  // Values of the older database's reference tables: table name -> values.
  std::vector<std::pair<QString, QStringList>> referenceValues;
  int skipped = 0;               // lines that could not be used
  QString error;                 // why nothing could be read, when nothing could
  bool Empty() const { return lines.empty(); }
};

// --- readers (pure: bytes in, lines out; any input is safe)

// A World of Spectrum update file: TAB-separated lines of GameName, Publisher,
// ReReleaseGameName, ReReleasePublisher, Year, GameType, Model, Loader, Joysticks,
// Authors, Language, FileSize, CRC, a file name (only its upper-cased extension is
// kept) and DownloadPath; Source "WoS". Bytes are single-byte text (Windows-1252).
// Every line it makes has all sixteen fields (missing last columns empty, so that the
// same line compares as unchanged with the record it made), its FileSize and Year in
// plain decimal as the database gives them back; an empty line is skipped.
TImportFile ReadWoSText(const QByteArray& bytes);
TImportFile ReadWoSFile(const QString& path);

// A DAT file of a collection, clrmamepro text or Logiqx XML, told apart by content.
// Each rom gives FileSize, CRC and Extension; GameName, Publisher and Year come from
// the game's fields (name/description, manufacturer/publisher, year) and from a name of
// the forms "Title (Publisher)" or "Title (Year)(Publisher)..." (TOSEC); Source is the
// DAT's own name (its header), or the file's name without extension ("DAT" when there
// is neither). When the publisher comes from the name or a publisher field, the
// manufacturer goes to Authors. A Year that is not a number is left empty; the CRC is
// upper-cased. error is set when the file holds no rom at all.
TImportFile ReadDatText(const QByteArray& bytes, const QString& fallbackName = QString());
TImportFile ReadDatFile(const QString& path);
// The DAT files of a folder and its sub-folders (names ending in .dat or .xml, in any
// letter case), in name order of their paths below the folder; each path is the
// folder's path joined with that relative path.
QStringList DatFilesOfFolder(const QString& folder);

// A knowledge database of the Access format: its Plainscan rows (with their flags,
// new-entry marks and found locations) and the values of its reference tables, read
// with mdbtools (the oldest layout's master table ASFI when there is no Plainscan).
// Source is each record's own. Only files that carry the Jet or ACE signature are
// handed to mdbtools.
TImportFile ReadAccessDatabase(const QString& path);

// Limits every reader keeps: longer lines are skipped (and counted), larger files are
// refused with error set.
constexpr qsizetype kMaxImportLineLength = 64 * 1024;
constexpr qint64 kMaxImportFileSize = 256 * 1024 * 1024;

// One row of an older database's Plainscan: (column name, value as text) pairs, names
// in any letter case, NULL as an empty text; a column the file lacks is simply absent.
using TAccessRow = std::vector<std::pair<QString, QString>>;

// The import line, key and extras of such a row (what ReadAccessDatabase makes of each
// row it fetches): numbers in plain decimal, tabs and line breaks inside values turned
// into spaces. False, with nothing set, when the row cannot describe a file.
bool ImportLineOfAccessRow(const TAccessRow& row, QString& line, QString& key, TImportExtras& extras);

// --- the merge

struct TMergeCounts {
  int unchanged = 0;
  int changed = 0;
  int added = 0;
  int skipped = 0;      // lines the reader could not use
  bool stopped = false;
  QString error;        // a database error that ended the merge
};
// What the window says after a merge: "3 changed entries; 1 new entry." and, when lines
// were left out, how many ("1 line could not be read and was left out.").
QString MergeCountsText(const TMergeCounts& counts);
// A count and its noun in the singular or the plural ("1 entry", "2 entries").
QString CountText(qint64 count, const char* one, const char* many);

// A merge running on the database's writer. Progress is readable from any thread; Stop
// asks it to end at the next record or line (what was written stays, as with every
// pass being one transaction... see MergeUpdateLines).
class TMergeJob {
 public:
  enum TPhase { Comparing, Appending, Done };
  std::atomic<int> phase{Comparing};
  std::atomic<int> position{0};
  std::atomic<int> maximum{0};
  std::atomic<bool> stop{false};
  // The result, once the phase is Done.
  TMergeCounts Counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  bool Finished() const { return phase.load() == Done; }
  // Blocks until the merge has finished (not on the interface thread).
  void Wait();

 private:
  friend void RunMerge(const std::shared_ptr<TMergeJob>&, QSqlDatabase&, const TImportFile&);
  mutable std::mutex mutex_;
  TMergeCounts counts_;
};

// Merges the import lines into Plainscan on the writer of an open, writable database:
// records whose line is in the file are unchanged; a record whose key is in the file
// gets the first line of that key (NewEntry = the mask of the columns that differ, or
// -1 when the field counts differ) and consumes every line of that key; every other
// record's NewEntry is cleared; the lines left are appended with NewEntry -1 (or, from
// an older database, with their own marks, flags and locations). Lines and keys are
// compared without regard to case through hash maps, so the merge is linear. Each pass
// is one transaction; a stop ends the pass at once, keeping what it wrote. Values of
// reference tables that come with the file are added when missing. Null when the
// database is not open or is write-protected.
std::shared_ptr<TMergeJob> StartMerge(TKnowledgeBase& knowledge, TImportFile file);

// Adds every value of the Plainscan columns that is missing from its reference table
// (Sources, GameNames, ...); the number of values added, -1 on an error.
int AddMissingReferenceValues(TKnowledgeBase& knowledge);

// The extension of a file name or path, upper-cased, without its dot; empty when none.
QString ImportExtension(const QString& name);

}  // namespace kv
