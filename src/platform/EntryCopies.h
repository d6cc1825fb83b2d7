// Copies of archive entries in the program's private temporary folder, for programs
// that need a file on disk (an emulator, the desktop's viewer). Each archive, and each
// folder inside it, has a folder of its own there, so that entries of one name from
// two places never take each other's place while a program reads one.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kv {

// The file name an entry is written under: its last path part, with anything that
// could lead out of a folder taken away; "entry" when nothing usable is left.
QString SafeEntryFileName(const QString& entryName);
// The folder, inside the temporary folder, that an entry is taken out to: one per archive
// and folder inside it (made, mode 0700); empty when it cannot be made.
QString EntryTemporaryFolder(const QString& temporaryFolder, const QString& archivePath, const QString& entryName);

// The whole bytes of a plain file (archive empty, path its path) or of an archive's
// entry (path the entry's path in it), at most kMaxEntrySize. False with why in words
// when it cannot be read (missing, too large, password-protected, no such entry...).
bool ReadFileOrEntry(const QString& archive, const QString& path, QByteArray& bytes, QString* why = nullptr);

// Takes the entry out of the archive and writes it under its safe file name in its
// folder inside temporaryFolder (never through a link, never outside that folder).
// Codes: 0 written (path, size and, with computeCrc, the CRC32 set); 1 the entry is
// encrypted; 2 any other failure (error says why: "Temporary files folder not
// present!" when temporaryFolder is empty, the archive's own reason otherwise).
int CopyEntryToTemporaryFolder(const QString& archivePath, const QString& entryName, bool computeCrc,
                               const QString& temporaryFolder, QString& path, uint32_t& crc, int64_t& size,
                               QString& error);

}  // namespace kv
