// Where the program keeps files of its own.
//
// Per-user data (the knowledge database, the history) lives in the user's data folder
// ($XDG_DATA_HOME/Tamberlyne/Kestrelview), never beside the program, which may be
// /usr/bin. Only a program kept in a folder of its own with a file called "portable"
// beside it (a copy on a stick) keeps them in its own folder.
//
// What the program writes for itself for a while (entries taken out of archives,
// downloads under way, lists handed to siblings) goes into its private folder in the
// temporary folder, kestrelview-<uid>, which only its user can enter.
#pragma once

#include <QString>

namespace kv {

// The path of a per-user file of the program (the folder is made when missing).
QString ProgramOrUserDataFile(const QString& name);
// Puts the program's own files into folder instead (tests); empty goes back.
void SetProgramFilesFolder(const QString& folder);
// Takes folder for the one the program lies in (tests); empty goes back.
void SetProgramFolderForTests(const QString& folder);
// True when a file "portable" stands beside the program: its files stay there.
bool PortableProgram();

// A file an earlier version kept beside the program (when that folder was writable) is
// moved to where it belongs now, once: the moved file's new path, empty when there was
// nothing to move. A file already at the new place is never replaced: the old one then
// stays where it is, and why says so. Nothing happens for a portable program.
QString MoveFileFromBesideProgram(const QString& name, QString* why = nullptr);

// The program's private folder in the temporary folder ("kestrelview-<uid>", mode
// 0700, checked to be a folder of the user and no link); empty when it cannot be made.
QString PrivateTemporaryFolder();
// A sub-folder of it, made the same way.
QString PrivateTemporaryFolder(const QString& sub);

// This run's own folder in that sub-folder ("run-<process id>", made the same way), held
// by a lock file beside it while the run lasts; empty when it cannot be made safely.
QString PrivateRunFolder(const QString& sub);
// Removes the folders in sub of runs that ended without removing theirs (their lock
// files are held by nobody, or missing); the folders of runs still going are left alone.
void RemoveRunFoldersOfEndedRuns(const QString& sub);
// Removes this run's folder in sub with everything in it, and lets go of its lock file.
// False when something stayed.
bool RemovePrivateRunFolder(const QString& sub);
// Deletes everything inside folder (files one by one, subfolders recursively, links as
// links); the folder itself stays. False when something stayed.
bool EmptyTemporaryFolder(const QString& folder);

}  // namespace kv
