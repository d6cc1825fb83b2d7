// The work behind examined rows, as plain functions: reading a file's CRC32 and
// archive information, making a thumbnail, and the per-folder information file.
// The work functions open files and run on worker threads; they touch no row.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/BlockView.h"
#include "formats/GameInfo.h"

namespace kv {

class TSpectrumFile;


// --- examining a plain file

struct TExamineResult {
  bool ok = false;        // read completely, and as long as listed
  bool failed = false;    // the work ended in an unexpected error
  QString found;          // the game lookup's answer (the twelve fields), or empty
  uint32_t crc = 0;
  int64_t size = 0;
  // The archive information the file's reader collected: property name, value, ...
  std::vector<std::string> infoList;
  // The type the file is read as when its content is of another type than its name
  // says (0 otherwise).
  int loadedType = 0;
};

// CRC32 and byte count of a file; with archiveInfo, a file of at most wholeReadLimit
// bytes is also loaded for the archive information its reader collects (a larger one
// is only streamed through the CRC). ok is false when the file cannot be read or its
// length differs from listedSize.
TExamineResult ExamineFileWork(const QString& path, int64_t listedSize, bool archiveInfo, int64_t wholeReadLimit);


// --- thumbnails

struct TThumbnailRequest {
  QString path;   // the file to read (empty when bytes are given)
  QString name;   // the name the reader is chosen by
  // An entry of an archive instead of a file: the entry named, or with entryName
  // empty the archive's first entry that matches the filter.
  QString archivePath;
  QString entryName;
  QString filter;
  int pictureIndex = 0;  // 1-based; below 1 means the first
  int width = 128, height = 96;
  bool see6912BlocksAsScreens = true;
  bool autoExpand = true;
  QString autoExpandValues;
};

struct TThumbnailResult {
  // Failed: the work ended in an unexpected error (the row is not tried again).
  enum Outcome { LoadFailed, NoPicture, RenderFailed, Done, Failed } outcome = LoadFailed;
  int pictureCount = 0;
  int pictureIndex = 0;
  uint16_t pictureKind = 0;
  QImage image;
  uint32_t checksum = 0;
};

// Loads the bytes as the named file, counts its pictures and renders picture number
// pictureIndex into an image of the requested size.
TThumbnailResult ThumbnailWork(const QByteArray& bytes, const TThumbnailRequest& request);
// The same for a file read from disk, or an archive's entry taken out; a file no
// reader takes, or one larger than kThumbnailReadLimit, is not read at all.
constexpr int64_t kThumbnailReadLimit = 64 * 1024 * 1024;
TThumbnailResult FileThumbnailWork(const TThumbnailRequest& request);
// The picture of the request as the 6,912 bytes of a Spectrum screen (bitmap and
// attributes), when it is one; empty otherwise (another picture, a TZX picture block,
// a character map, a file that does not load).
QByteArray ScreenBytesWork(const TThumbnailRequest& request);
// Whether a picture of this block kind may be handed on as a screen: not a TZX picture
// (64) or a coloured or transparent character map (155, 156).
bool IsSendableScreenKind(int kind);

// --- the blocks of a file

// The file or archive entry of a thumbnail request loaded whole, as the command line's
// info command loads it: split into its parts and with the usual picture lengths
// marked. The block view shows its blocks; the file is handed over and not touched by
// the worker again.
struct TBlockFileResult {
  std::shared_ptr<TSpectrumFile> file;  // null when nothing was loaded
  std::vector<TBlockRow> rows;          // the list's rows of its blocks, made on the worker
  QString name;                         // the name the reader was chosen by
  int loadedType = 0;                   // the loader's answer: 0 when no reader took it
};
TBlockFileResult BlockFileWork(const TThumbnailRequest& request);

// --- archives

// The first entry of a listed archive, for the archive's row.
struct TArchiveRowRequest {
  QString archivePath;
  QString filter;            // the file list's filter: which entries count
  QString supportedTypes;    // the entry must be of one of these to be examined
  QString archiveInfoTypes;  // and of one of these for its archive information
  bool archiveInfo = false;
};
struct TArchiveRowResult {
  int code = 2;             // of the entry list: 0 when an entry was found
  QString entryRow;         // the first entry's row, numbered and marked
  bool examinable = false;  // it has a CRC32 and a size and is of a supported type
  QString found;            // the game lookup's answer for it, or empty
  std::vector<std::string> infoList;  // its archive information, when asked for
  bool failed = false;      // the work ended in an unexpected error
};
TArchiveRowResult ArchiveRowWork(const TArchiveRowRequest& request);

// The archive information of an archive's entry (empty when it has none or cannot be read).
std::vector<std::string> EntryArchiveInfoWork(const QString& archivePath, const QString& entryName);

// The work functions the explorer runs on its workers; tests give their own.
struct TExploreWork {
  TExamineResult (*examine)(const QString& path, int64_t listedSize, bool archiveInfo, int64_t wholeReadLimit) =
      &ExamineFileWork;
  TThumbnailResult (*thumbnail)(const TThumbnailRequest& request) = &FileThumbnailWork;
  TArchiveRowResult (*archiveRow)(const TArchiveRowRequest& request) = &ArchiveRowWork;
  std::vector<std::string> (*entryInfo)(const QString& archivePath, const QString& entryName) = &EntryArchiveInfoWork;
};

// --- the per-folder information file

// Eight upper-case hex digits: the CRC32 of a place's identifier list (closing zeros
// included), or of an archive path's bytes; "00000000" for nothing.
QString FolderInfoKey(const QByteArray& bytes);
// "Kestrelview_" + key + ".$$$"
QString FolderInfoFileName(const QString& key);
// One line per row that has been examined: its detection-state digit and the row. A
// row whose state was reset (a sort sets every state back to "not examined") but that
// carries its examined fields is stored with the state those fields give.
QStringList FolderInfoLines(const std::vector<QString>& rows, const std::vector<uint8_t>& states);
// The state a row's examined fields give: found when the first knowledge field is
// filled, else no game; "not examined" for a row without them.
uint8_t StateFromFields(const QString& row);
// A stored line matches a row when, past its digit, it reads like the row up to the
// end of either text; display parts (from a code 3 to the next tab) are skipped on
// both sides.
bool InfoLineMatchesRow(const QString& line, const QString& row);
// The name a stored line is for, as the first field of a row holds it (past the digit,
// up to its display part or its next field).
QString InfoLineName(const QString& line);
// Gives every row not yet examined the first stored line that matches it (each line
// used once): the row's state becomes the line's digit and the row the line without
// its digit. Rows examined meanwhile keep their results. Returns the number of rows
// restored.
int ApplyFolderInfo(std::vector<QString>& rows, std::vector<uint8_t>& states, QStringList lines);

// Reading and writing the file itself (on a worker: these open files).
QStringList ReadFolderInfoFile(const QString& path);
// Writes the lines; an empty list empties an existing file and creates none.
bool WriteFolderInfoFile(const QString& path, const QStringList& lines);
// Saves the rows' information file. With mergeStored the lines already in the file
// are first given to the rows not yet examined (a save that comes before the load of
// the same file was applied), so that nothing learned on an earlier visit is lost.
bool SaveFolderInfoFile(const QString& path, std::vector<QString> rows, std::vector<uint8_t> states,
                        bool mergeStored);

}  // namespace kv
