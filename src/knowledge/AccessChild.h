// Reading an Access knowledge database in a child process. mdbtools reads bytes that
// come from anywhere; a file that makes it crash, loop or eat memory ends the child,
// not the window. The child is the full command-line tool ("db read-mdb --json FILE"),
// started with limits on its time and memory.
#pragma once

#include <QByteArray>
#include <QString>

#include "knowledge/KnowledgeImport.h"

namespace kv {

// The lines ReadAccessDatabase gives for path, read by the child. On any failure (the
// tool missing, the file refused, the child crashed, stopped at its limits or said
// something that is not its answer) the result is empty and error says why.
TImportFile ReadAccessDatabaseInChild(const QString& path);

// The program started as the child: kestrelview-cli-full beside the running program
// (a build folder), else where it is installed. SetAccessReaderProgram replaces it
// (an empty text restores the default), and SetAccessReaderSeconds the wall-clock
// limit (default 300 s); tests start stand-ins that crash or hang.
QString AccessReaderProgram();
void SetAccessReaderProgram(const QString& program);
void SetAccessReaderSeconds(int seconds);

// The child's answer: a JSON object {"source", "skipped", "lines": [{"line", "key",
// "flags", "newEntry", "foundFileDir", "foundFileName"}...], "referenceValues":
// [{"table", "values": [...]}...]}. False, with error set in file, for anything else.
bool ImportFileOfJson(const QByteArray& json, TImportFile& file);

}  // namespace kv
