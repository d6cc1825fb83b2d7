// The supported-file table: file-type ids, descriptions, extensions and category
// flags, the look-ups by extension and the filter texts of file type choosers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kv {

constexpr int kFileTypeCount = 89;  // rows 0..88; row 0 = not supported

// Category flags of the table.
enum TFileTypeFlag : uint16_t {
  ftAllSupported = 0x0001,  // request bit of BuildFileFilter: "All supported files"
  ftSnapshot = 0x0002,
  ftTape = 0x0004,
  ftDisk = 0x0008,
  ftMicrodrive = 0x0010,
  ftPicture = 0x0020,
  ftScreen = 0x0040,
  ftCharacterSet = 0x0080,
  ftBasic = 0x0100,
  ftBasin = 0x0200,
  ftText = 0x0400,
  ftArchive = 0x0800,
  ftSpectrumFile = 0x1000,
  ftAllFiles = 0x2000,  // request bit of BuildFileFilter: "All files (*.*)"
};

// Ids of the rows that the program treats specially.
enum TFileTypeId : int {
  ftidNone = 0,
  ftidTap = 1,
  ftidTzx = 2,
  ftidPzx = 3,
  ftidZ80 = 4,
  ftidSna = 5,
  ftidSzx = 6,
  ftidMdr = 10,
  ftidScr = 11,
  ftidMlt = 12,
  ftidDsk = 20,
  ftidImg = 24,
  ftidCsw = 28,
  ftidWarajevo = 37,
  ftidMeta = 55,
  ftidPlus3Dos = 87,  // a file with a +3DOS header, under any name (known by its content)
  ftidRzx = 88,
};

struct TFileTypeRow {
  std::string_view Description;
  uint16_t Flags;
  int ExtensionCount;
  std::string_view Extensions[2];
};

// Row id of the table; row 0 for ids outside 0..88.
const TFileTypeRow& FileTypeRow(int id);

// The extension of a file name without its dot ("" when it has none).
std::string FileExtension(std::string_view fileName);
// The first row (1..86) with a matching extension, ignoring case; 0 when none.
int FileTypeByExtension(std::string_view fileName);
// The flags of every row with a matching extension, or-ed together.
uint16_t FileTypeFlagsByExtension(std::string_view fileName);
// The description of the type a file was loaded as, and when the file's name does not
// carry one of the type's extensions, what it is named instead: "Complex tape files
// (*.tzx) — named .tap", "... — without extension". Rows without extensions (known by
// content alone) are never marked.
std::string LoadedTypeDescription(int typeId, std::string_view fileName);
// True for files that open as compressed folders.
bool IsArchiveExtension(std::string_view fileName);
// The filter text of a file type chooser: rows in typeSet and rows whose flags share
// a bit with flagMask, with "All supported files" (bit 0x0001) and "All files"
// (bit 0x2000) on request.
std::string BuildFileFilter(const std::set<int>& typeSet, uint16_t flagMask);

}  // namespace kv
