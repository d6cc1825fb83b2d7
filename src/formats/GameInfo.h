// What a file tells about the game it holds, apart from the knowledge database: the
// twelve knowledge fields by name, the archive information a tape's reader collects,
// and a file's size and CRC32 read for identification.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// The names of the twelve knowledge fields, separated by "|", as the property dialog
// shows them.
extern const char* const kKnowledgeFieldNames;

// True when the name's extension (without its dot) is one of the ";"-separated values
// of list, ignoring case; blanks in the list count.
bool ExtensionInList(const QString& name, const QString& list);

// Loads bytes as the named file for the archive information its reader collects:
// property name, value, ... (empty when the file does not load). loadedType, when
// given, receives the id of the type the file loaded as (0 when it did not load).
std::vector<std::string> ArchiveInfoOfBytes(const QByteArray& bytes, const QString& name, int* loadedType = nullptr);

// Completes a game lookup's result (fields joined by tabs) with archive information:
// for each of the twelve knowledge fields, the value on the line after the line holding
// its name (ignoring case) fills that field when it is missing or empty.
QString CompleteWithArchiveInfo(const QString& result, const std::vector<std::string>& infoList);

// Reads a whole file of at most limit bytes into memory; false when it cannot be
// opened or read completely, or is larger.
bool ReadWholeFile(const QString& path, int64_t limit, QByteArray& bytes);

// The type a file is read as when its content shows another type than its name (a
// tape named ".tap" that is a TZX): the first bytes are looked at, and only when they
// show another type is the file (of at most limit bytes) loaded. 0 when the content
// shows no other type or does not load as one.
int LoadedTypeOtherThanName(const QString& path, int64_t size, int64_t limit);

struct TFileCheck {
  bool ok = false;  // read completely, and as long as listed
  uint32_t crc = 0;
  int64_t size = 0;
  std::vector<std::string> infoList;  // the archive information, when asked for
  // What LoadedTypeOtherThanName tells, when the file was loaded for its archive
  // information anyway (not known otherwise).
  std::optional<int> loadedType;
};
// CRC32 and byte count of a file; with archiveInfo, a file of at most wholeReadLimit
// bytes is also loaded for the archive information its reader collects (a larger one
// is only streamed through the CRC). ok is false when the file cannot be read or its
// length differs from listedSize.
TFileCheck CheckFile(const QString& path, int64_t listedSize, bool archiveInfo, int64_t wholeReadLimit);

}  // namespace kv
