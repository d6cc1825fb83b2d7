// Where the program keeps a file of its own: beside the program when its folder is
// writable (a program kept on a stick or in its own folder), else in the user's data
// folder.
#pragma once

#include <QString>

namespace kv {

QString ProgramOrUserDataFile(const QString& name);
// Puts the program's own files into folder instead (tests); empty goes back.
void SetProgramFilesFolder(const QString& folder);

}  // namespace kv
