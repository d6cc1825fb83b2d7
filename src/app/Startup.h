// What the program decides before and after its window: the command-line switch and
// the temporary folder for entries taken out of archives.
#pragma once

#include <QString>
#include <QStringList>

namespace kv {

struct TCommandLine {
  bool WriteProtection = false;  // "/WRITEPROTECTION=ON" or --write-protection
  QString StartFolder;           // an existing folder given on the command line, or the folder of a file
  QString StartFile;             // the name of an existing file given on the command line ("Open with")
  QString StartArchive;          // an archive holding StartFile as an entry (StartFolder holds the archive)
  QStringList StartMarks;        // more files of StartFolder given with StartFile, to be marked with it
  QStringList Missing;           // paths given that lead to nothing: the window says so
  QString DatabasePath;          // --db FILE: the knowledge database to open instead of the usual one
};

// The arguments without the program name: folders, files and file:// URIs of this
// machine (as a desktop's "Exec=kestrelview %U" hands them over), --db FILE and
// --write-protection. The last folder, or the folder of the first file, is where the
// window starts, that file focused and the other files of its folder marked with it.
// A path inside an archive (as file managers that show archives as folders hand it
// over) starts in the archive with that entry focused. A path that leads to nothing is
// kept in Missing. All parameters are also joined with blanks and split at "/": a part
// name=value (one "=") whose trimmed name is WRITEPROTECTION, in any case, with the
// trimmed value ON, in any case, switches write protection on.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The process-wide write protection: nothing the program keeps for itself is written.
bool WriteProtection();
void SetWriteProtection(bool on);

// The program's temporary folder for extracted archive entries: this run's own folder
// ("run-<process id>", held by a lock file beside it while the run lasts) in "unzip"
// inside a folder of the user's own below the system's temporary folder. Created when
// missing; empty when it cannot be made safely.
QString TemporaryFolder();
// Removes the folders of runs that ended without removing theirs (their lock files are
// held by nobody); the folders of runs still going are left alone.
void RemoveFoldersOfEndedRuns();
// Removes this run's folder with everything in it, and lets go of its lock file. False
// when something stayed.
bool RemoveTemporaryFolder();

}  // namespace kv
