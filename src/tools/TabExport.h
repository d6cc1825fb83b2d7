// The export of the file list to a tab-separated text file: one header line, then one
// line per exported entry with the folder it is in, for an archive the archive, whether
// a game was found, and the texts of the list's columns in their shown order. The file
// is single-byte text (Windows-1252) with lines ended by CR LF, as the spreadsheet and
// database programs that read such exports expect.
//
// The export works on the rows as they stand: with the game scan, the window explores
// every row first (its explorer's ScanAllItems) and exports afterwards.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "browser/FileList.h"

namespace kv {

// What the export dialog asks, under the names the settings store them by.
struct TExportSettings {
  QString ExportFilename = QStringLiteral("Export.txt");
  bool ExportScanAllFiles = true;            // explore every row first; the "Found?" column
  bool ExportIncludingNotFound = false;      // files (and archives) without a game found
  bool ExportIncludingSystemFolders = false; // shell objects, special folders, drives
  bool ExportIncludingFolders = false;
  bool ExportIncludingCompressed = true;     // archives
  bool operator==(const TExportSettings&) const = default;
};

// What the window knows at the time of the export.
struct TExportRequest {
  // Only the marked entries and the focused one, each of them whatever the include
  // settings say; otherwise every entry that the include settings let through.
  bool SelectedOnly = false;
  // The list shows its details (the report view): nothing is exported otherwise.
  bool DetailsView = true;
  // The list's columns (0-based) in the order they are shown; empty for 0..17.
  std::vector<int> ColumnOrder;
};

struct TExportResult {
  bool Ok = false;      // shown as details, and at least one entry line
  QStringList Lines;    // the header, then the entry lines (without line ends)
  int EntryCount = 0;   // entry lines
};

// The messages of the export, as the window shows them.
inline constexpr const char* kNoFilesToExport = "No files to export!";
// %1 is the output file's path.
inline constexpr const char* kErrorWritingFile = "Error writing file %1!";
// %1 is the number of characters written as "?".
inline constexpr const char* kCharactersReplaced = "%1 characters that Windows-1252 cannot hold were written as \"?\".";

// Column texts of the "Found?" column.
inline constexpr const char* kFoundYes = "Yes";
inline constexpr const char* kFoundNo = "No";

// The columns 0..17 in their own order.
std::vector<int> DefaultColumnOrder();

// The header line's fields: "Directory", "Archive" while an archive is browsed, "Found?"
// with the game scan, then the captions of the columns in the order given.
QStringList ExportHeader(bool archiveMode, bool gameScan, const std::vector<int>& columns);

// The "Directory" field of the place the list shows: the folder's path with a trailing
// "/" (for an archive, the folder the archive is in); empty for a place outside the
// file system (the Drives place).
QString ExportDirectory(const TFileList& list);
// The "Archive" field while an archive is browsed: its file name and "/".
QString ExportArchive(const TFileList& list);

// True when the include settings let a row through: a file (an archive's entry too)
// when a game was found for it or files without one are included; a folder (an
// archive's folder entry too) when folders are; an archive when archives are and, as
// for files, a game was found or files without one are included; any other shell
// object (special folder, drive) when system folders are.
bool ExportIncludes(const TFileList& list, int row, const TExportSettings& settings);

// The lines of an export, without writing anything. Entries are taken in list order:
// every entry, or with SelectedOnly the marked ones and the focused one.
TExportResult BuildExport(const TFileList& list, const TExportSettings& settings, const TExportRequest& request);

// The text as Windows-1252 bytes; characters the code page lacks become "?" and are
// counted in replaced (a character outside the basic plane counts once).
QByteArray EncodeWindows1252(const QString& text, int* replaced = nullptr);

// Writes the lines, each ended by CR LF, as Windows-1252 text to path, replacing the
// file in one step (a file that cannot be written completely is left as it was).
// False with error set when it cannot be written.
bool WriteExportFile(const QString& path, const QStringList& lines, int* replaced = nullptr, QString* error = nullptr);

// The output path of a file name from the dialog: a relative name is taken relative to
// baseFolder (the folder the window resolves relative names in).
QString ResolveExportPath(const QString& fileName, const QString& baseFolder);

// True when any entry of the list is marked.
bool AnyEntryMarked(const TFileList& list);

// The export as the window runs it: the lines built and, when there is at least one
// entry line, written to path.
struct TExportOutcome {
  enum Status { Written, NothingToExport, WriteFailed } status = NothingToExport;
  int EntryCount = 0;  // entry lines written
  int Replaced = 0;    // characters written as "?"
  QString Error;       // why the file could not be written
};
TExportOutcome ExportFileList(const TFileList& list, const TExportSettings& settings, const TExportRequest& request,
                              const QString& path);
// What the window says after an export: "No files to export!", "Error writing file
// PATH!" (an error), the count of characters written as "?" (an information), or
// nothing for a clean export.
QString ExportMessage(const TExportOutcome& outcome, const QString& path);

}  // namespace kv
