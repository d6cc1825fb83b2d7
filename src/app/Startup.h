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
  QString DatabasePath;          // --db FILE: the knowledge database to open instead of the usual one
};

// The arguments without the program name. All parameters are joined with blanks and
// split at "/": a part name=value (one "=") whose trimmed name is WRITEPROTECTION,
// in any case, with the trimmed value ON, in any case, switches write protection on.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The process-wide write protection: nothing the program keeps for itself is written.
bool WriteProtection();
void SetWriteProtection(bool on);

// The program's temporary folder for extracted archive entries: "unzip" inside a
// folder of the user's own below the system's temporary folder. Created when
// missing; empty when it cannot be made safely.
QString TemporaryFolder();
// Deletes everything inside the temporary folder (files one by one, subfolders
// recursively, links as links); the folder itself stays. False when something stayed.
bool EmptyTemporaryFolder(const QString& folder);

}  // namespace kv
