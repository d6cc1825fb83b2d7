// Which program opens which kind of Spectrum file: a table of applications by file
// extension (with a standard row for every other extension), placeholders for the
// paths of the file and of the desktop's own program for it, and the launch itself,
// always with an argument list, never through a shell.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv {

// One row of the table of file formats the applications table chooses from.
struct TFormatRow {
  int id = 0;
  QString format;     // "standard (all files)", "user-defined", "Simple tape files (*.tap)"...
  QString extension;  // "*.*" for the standard row, upper case otherwise
};
// Row 0 standard, row 1 user-defined, then one row per extension of every supported
// file type, in the order of the file type table (ids from 2).
const std::vector<TFormatRow>& FormatsTable();
// The id of the formats row of an extension (ignoring case); 1 (user-defined) when none.
int FormatIdOfExtension(const QString& extension);

struct TApplicationRow {
  int format = 0;  // a formats table id (0 for the standard row)
  QString extension;
  QString application;
  QString parameters;
  QString startDirectory;
  bool operator==(const TApplicationRow&) const = default;
};

// The placeholders, in the order they are replaced.
extern const char* const kExecutionPlaceholders[16];

// Replaces every placeholder of text (found in any letter case) by its value for the
// application at applicationPath and the file at filePath: "...File" the file name,
// "...Dir" its folder without a trailing "/", "...Path" the folder with one, and
// "...FilePath" the whole path. Short forms are the long ones (there are no short
// names here), empty for a file that does not exist. A value that itself holds a
// placeholder's text is left as it is.
void ExpandVariables(QString& text, const QString& applicationPath, const QString& filePath);

// Splits a parameters text into arguments at blanks; a part in double or single quotes
// stays one argument (the quotes are dropped).
QStringList SplitParameters(const QString& parameters);

// What running a file does: the program with its arguments in its folder.
struct TExecution {
  QString application;     // expanded; empty: the desktop opens the file
  QString parameters;      // expanded, as the user reads them
  QStringList arguments;   // the parameters split first, then expanded part by part
  QString startDirectory;  // expanded
};

// The desktop's program for a file: by the file's type (MIME, by name and content),
// the default application the freedesktop association lists name for it or for a type
// it derives from, the program of its launcher's Exec line found on PATH. Empty when
// there is none.
QString DesktopApplicationFor(const QString& path);
// The same for a file of the given types, most specific first.
QString DesktopApplicationForTypes(const QStringList& types);

// The file a link or launcher stands for: a symbolic link's final target, a ".desktop"
// launcher of Type=Link with a file URL its target; any other path itself.
QString ResolveShortcut(const QString& path);

class TExecutionOptions {
 public:
  TExecutionOptions();

  // Rows[0] is the standard row; the others one extension each.
  std::vector<TApplicationRow> Rows;

  // The standard row's defaults: the desktop's program with the file.
  static TApplicationRow StandardRow();
  // The table a new user gets: the standard row and, when an emulator that opens
  // Spectrum files is installed (found on PATH by findProgram), a row per extension of
  // the tape, snapshot and disk types that runs it with the file.
  static TExecutionOptions Defaults(const std::function<QString(const QString&)>& findProgram = {});

  // The row of an extension (ignoring case), else the standard row.
  const TApplicationRow& RowFor(const QString& extension) const;

  // GetExecution: the row of the file's extension (a link or launcher resolved first,
  // path then names its target), its cells expanded for the file and the desktop's
  // program for it. Without relaxed, a file the desktop knows no program for gives
  // false; with it, that program is simply empty. The parameters of ".exe" and ".com"
  // files are dropped. True when the application, or else the parameters or the start
  // directory, came out non-empty.
  bool GetExecution(QString& path, bool relaxed, TExecution& execution) const;

  // How the desktop's program is found (tests give their own).
  std::function<QString(const QString& path)> AssociatedApplication = &DesktopApplicationFor;

  // The settings ("Tamberlyne" / "Applications"): the user's, or the machine's when the
  // user has none; Defaults() when neither holds a standard row.
  void Load();
  void Save() const;
  // The preview of a row: application and parameters for "testfile.<ext>" in folder.
  QString Preview(int row, const QString& folder) const;
};

// Starts a program with an argument list in a working folder (never through a shell);
// false when it cannot be started.
bool StartProgram(const QString& application, const QStringList& arguments, const QString& workingDirectory);

}  // namespace kv
