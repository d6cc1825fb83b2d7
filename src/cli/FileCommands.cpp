// The commands on single files and archives: info, crc, types, extract, thumb and ls.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

#include "cli/FileCommands.h"
#include "cli/Json.h"
#include "formats/Loader.h"
#include "formats/picture/PngFile.h"
#include "formats/tape/BasicListing.h"
#include "formats/picture/scrformat.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/Encoding.h"
#include "model/FileTypes.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

namespace kv::cli {
namespace {

// Process-wide and null until SetArchiveEntryReader is called; RunCli sets it before every
// command, while tests that call the commands directly get plain-file behaviour only.
TArchiveEntryReader archiveEntryReader = nullptr;

// The bytes of ARCHIVE/ENTRY through the reader set; false, with why empty, when there
// is none or path is not of that form.
bool ReadEntry(const std::string& path, std::string& bytes, std::string& entry, std::string& why) {
  // Callers tell the three outcomes apart: true means bytes and entry are filled; false with a
  // non-empty why means the path named an archive entry that could not be read; false with an
  // empty why sends them on to open the path as a file.
  return archiveEntryReader && archiveEntryReader(path, bytes, entry, why);
}


// Shown on out for --help and on err after each usage error of info; the other usage texts below
// are used the same way by their commands.
const char* const kInfoUsage =
    "Usage: kestrelview-cli info [--json] [--raw] [--all-lines] FILE...\n"
    "\n"
    "Loads each file and prints its type, the load result (with the reader's error\n"
    "number and message on failure) and every block: index, kind, entry, title,\n"
    "details, length, address, picture offset, picture size, CRC32 and pause, and the\n"
    "archive information (game name, publisher, year...) that tape files carry.\n"
    "\n"
    "  --json   print JSON (UTF-8) instead of text\n"
    "  --raw    show the blocks exactly as the reader produced them, without the\n"
    "           restructuring that the main window applies after a load\n"
    "  --all-lines  also show the lines that only describe the tape signal (timings,\n"
    "           pauses, texts), which the program leaves out\n"
    "\n"
    "Exit status: 0 when every file loaded, 1 when any failed, 2 on usage errors.\n";

const char* const kCrcUsage =
    "Usage: kestrelview-cli crc FILE...\n"
    "\n"
    "Prints the CRC32 (eight upper-case hexadecimal digits), the size in bytes and\n"
    "the name of each file, one line per file.\n"
    "Exit status: 0 when every file was read, 1 when any could not be, 2 on usage errors.\n";

const char* const kTypesUsage =
    "Usage: kestrelview-cli types\n"
    "\n"
    "Prints the table of supported file types (id, flags, extensions, description)\n"
    "and the filter text of the file list.\n";

const char* const kExtractUsage =
    "Usage: kestrelview-cli extract [--raw] [--all-lines] FILE INDEX -o OUT\n"
    "\n"
    "Loads FILE and writes the data bytes of block INDEX (as numbered by 'info', or\n"
    "by 'info --raw' with --raw; --all-lines as for info) to OUT.\n"
    "Exit status: 0 on success, 1 when the file or block has no such data, 2 on usage errors.\n";

const char* const kListUsage =
    "Usage: kestrelview-cli list [--json] [--128] [--raw] [--all-lines] FILE INDEX\n"
    "\n"
    "Loads FILE and prints the BASIC program of block INDEX (a program block, as\n"
    "numbered by 'info') as the Spectrum's LIST shows it: keywords spelled out, the\n"
    "hidden numbers left out, colour and position codes as {INK 2}, {AT 3,4}, user\n"
    "graphics as {UDG A}, block graphics as Unicode quadrants, line numbers above 9999\n"
    "marked with \"*\" and a line cut off by the end of the program with \" {...}\".\n"
    "\n"
    "  --json   print JSON (UTF-8) instead of text\n"
    "  --128    read codes 163 and 164 as the 128K keywords SPECTRUM and PLAY\n"
    "  --raw, --all-lines  number the blocks as 'info' does with these options\n"
    "\n"
    "Exit status: 0 when the block was listed, 1 when it is not a program, 2 on usage errors.\n";

const char* const kThumbUsage =
    "Usage: kestrelview-cli thumb FILE -o OUT.png [--size WxH] [--native] [--picture N]\n"
    "\n"
    "Renders the N-th picture of FILE (default 1) the way the file list draws its\n"
    "thumbnails: screens, separate screens, picture blocks, character maps and\n"
    "6912-byte blocks, reduced to WxH (default 128x96) or at its own size with --native.\n"
    "Exit status: 0 when the picture was written, 1 when the file has no such picture\n"
    "or it cannot be written, 2 on usage errors.\n";

// A file loaded the way the main window loads it.
struct LoadedFile {
  std::string path;
  // False when neither the archive entry nor the file could be opened; openError then holds the
  // reason and the remaining fields keep their defaults.
  bool opened = false;
  std::string openError;
  int64_t size = 0;
  uint32_t crc = 0;
  // Zero when the extension matches no supported type; LoadForCli uses that to choose between its
  // two default failure messages.
  int typeByExtension = 0;
  // The type the file was loaded as, 0 when loading failed; DescribedType falls back to
  // typeByExtension only in that case.
  int result = 0;
  int errorNumber = 0;
  std::string errorMessage;
  std::vector<std::string> infoList;  // property name, value + code 1, ...
  TSpectrumFile file;
  // Pictures as the file list counts them: the picture kinds and 6912-byte blocks.
  int PictureCount() const { return file.CountPictureBlocks(true, ThumbnailPictureKinds()); }
};

// allLines: with the lines that only describe the tape signal.
void LoadForCli(const std::string& path, bool raw, bool allLines, LoadedFile& lf) {
  // The path is recorded first so that the failure outputs can still name the file when opening
  // fails and the function returns early.
  lf.path = path;
  lf.typeByExtension = FileTypeByExtension(path);
  TLoadOptions options;
  // The loader fills lf.infoList directly through this pointer, so lf has to outlive the load;
  // InfoPairs reads the list later.
  options.InfoList = &lf.infoList;
  // By default the lines that only describe the tape signal are skipped, as the program does;
  // --all-lines turns the skipping off.
  options.SkipInfoBlocks = !allLines;
  std::string bytes, entry, why;
  // The entry's own name is passed to the loader instead of the archive path, so the type is
  // chosen from the entry's extension; size and CRC32 come from the bytes in memory.
  if (ReadEntry(path, bytes, entry, why)) {
    // An entry of an archive loads from memory, chosen by its own name.
    lf.opened = true;
    lf.size = static_cast<int64_t>(bytes.size());
    lf.crc = Crc32OfBuffer(bytes.data(), bytes.size());
    TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    lf.result = LoadSpectrumFile(lf.file, stream, entry, lf.size, lf.crc, options);
  } else if (!why.empty()) {
    // The path had the ARCHIVE/ENTRY form but could not be read; opened stays false, so callers
    // report the reader's reason.
    lf.openError = why;
    return;
  } else {
    TFileStream stream;
    if (!stream.Open(path)) {
      // errno is read straight after the failed Open, before any other call could overwrite it.
      lf.openError = std::strerror(errno);
      return;
    }
    lf.opened = true;
    // Size comes from the open stream, while the CRC32 is computed by a separate read of the same
    // path, so that it can be passed to the loader before loading.
    lf.size = stream.Size();
    uint64_t size = 0;
    Crc32OfFile(path, lf.crc, size);
    // The file's CRC32 goes into its "FILE INFO" line, as in the window's block view.
    lf.result = LoadSpectrumFile(lf.file, stream, path, lf.size, lf.crc, options);
  }
  // The reader's error number and message are kept for both successful and failed loads; the
  // outputs show them only when result is 0.
  lf.errorNumber = lf.file.LastReaderError();
  lf.errorMessage = lf.file.LastReaderMessage();
  // A failed load without any reader message still gets a reason. For example, a file whose
  // extension is unknown (typeByExtension 0) says "Not a supported file type", while a known
  // extension whose reader did nothing says "No reader for this file type".
  if (lf.result == 0 && lf.errorNumber == 0 && lf.errorMessage.empty())
    lf.errorMessage = lf.typeByExtension == 0 ? "Not a supported file type" : "No reader for this file type";
  // The main window's restructuring after a successful load.
  if (!raw && lf.result != 0) {
    // This runs only after a successful load and without --raw, so block numbers differ between
    // raw and restructured loads. That is why extract and list take --raw and --all-lines: to
    // match the numbering of 'info' with the same options.
    lf.file.SplitAll(true);
    lf.file.MarkPictureLengths(kDefaultPictureLengths);
  }
}

// Loads the one FILE of extract, list and thumb as info would (allLines: with the lines
// that only describe the tape signal); false, after saying why, when it cannot be opened.
bool LoadOneFile(const std::string& path, bool raw, bool allLines, LoadedFile& lf, std::ostream& err) {
  // Unlike CmdInfo, a file that opens but fails to load still returns true here; each caller
  // checks lf.result or the blocks itself.
  LoadForCli(path, raw, allLines, lf);
  if (lf.opened) return true;
  err << "kestrelview-cli: cannot open " << lf.path << ": " << lf.openError << "\n";
  return false;
}

// The INDEX of extract and list: a block number, as info numbers them.
std::optional<int> BlockIndexArgument(const std::string& text) {
  // Negative numbers are refused; any text containing '$' is refused as well, even when ParseInt
  // accepts it, so only plain block numbers pass.
  const auto index = ParseInt(text);
  if (!index || *index < 0 || text.find('$') != std::string::npos) return std::nullopt;
  return *index;
}

// A loaded file is described by the type it loaded as; a failed one by the type its extension
// suggests, which may be 0.
int DescribedType(const LoadedFile& lf) { return lf.result != 0 ? lf.result : lf.typeByExtension; }

// The type's description; a file read by its content says what it is named.
std::string DescribedTypeText(const LoadedFile& lf) {
  const int type = DescribedType(lf);
  // For a loaded file the description may depend on the path; otherwise it is the plain table
  // description of the extension's type.
  return lf.result != 0 ? LoadedTypeDescription(type, lf.path) : std::string(FileTypeRow(type).Description);
}

// Block titles, details, archive values and reader messages are CP1252 text in the model, so each
// passes through here before output; paths and property names are written as they are.
std::string Utf8(const std::string& modelText) { return Cp1252ToUtf8(modelText); }

std::optional<int64_t> NumberOrNull(const std::string& field) {
  // Empty or non-numeric block fields become JSON null instead of a number.
  if (const auto n = ParseInt(field)) return *n;
  return std::nullopt;
}

// The archive information as (property, value) pairs, the values without their end mark.
std::vector<std::pair<std::string, std::string>> InfoPairs(const LoadedFile& lf) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The list alternates property name and value, so it is read two at a time; a trailing name
  // without a value is dropped. For example, four items give two pairs.
  for (size_t i = 0; i + 1 < lf.infoList.size(); i += 2) {
    std::string value = lf.infoList[i + 1];
    // Only one trailing code 1 is removed, and only when it is the last byte, so a value holding
    // nothing else becomes empty.
    if (!value.empty() && value.back() == '\x01') value.pop_back();
    pairs.emplace_back(lf.infoList[i], value);
  }
  return pairs;
}

// One object per block, indexed as 'info' numbers them; numeric fields that are empty in the model
// become null.
void WriteBlocksJson(JsonWriter& w, const TSpectrumFile& file) {
  w.BeginArray();
  for (int i = 0; i < file.BlockCount(); ++i) {
    const int kind = file.BlockKind(i);
    w.BeginObject();
    w.Key("index"); w.Number(i);
    w.Key("kind"); w.Number(kind);
    w.Key("kindName"); w.String(std::string(BlockKindName(kind)));
    w.Key("entry"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfEntryNumber)));
    w.Key("title"); w.String(Utf8(file.BlockTitle(i)));
    w.Key("details"); w.String(Utf8(file.BlockDetails(i)));
    w.Key("length"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfLength)));
    w.Key("address"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfAddress)));
    w.Key("pictureOffset"); w.Number(file.BlockPictureOffset(i));
    w.Key("pictureSize"); w.OptionalNumber(NumberOrNull(file.BlockField(i, rfPictureSize)));
    w.Key("crc"); w.OptionalString(file.BlockCRC(i));
    // A negative pause means the block has none and is written as null; 0 is kept as a real pause
    // of zero.
    w.Key("pause"); w.OptionalNumber(file.BlockPause(i) >= 0 ? std::optional<int64_t>(file.BlockPause(i)) : std::nullopt);
    w.EndObject();
  }
  w.EndArray();
}

// Every file gives one object with the same first keys (file, typeId, typeDescription), so an
// unopened file still sits at its position in the array with an empty block list.
void WriteFileJson(JsonWriter& w, const LoadedFile& lf) {
  const int type = DescribedType(lf);
  w.BeginObject();
  w.Key("file"); w.String(lf.path);
  w.Key("typeId"); w.Number(type);
  w.Key("typeDescription"); w.String(DescribedTypeText(lf));
  if (!lf.opened) {
    w.Key("loaded"); w.Bool(false);
    // An unopened file reports loadResult 0, a null error number and "cannot open: " followed by
    // the reason; size and crc are left out because they were never known.
    w.Key("loadResult"); w.Number(0);
    w.Key("error");
    w.BeginObject();
    w.Key("number"); w.Null();
    w.Key("message"); w.String("cannot open: " + lf.openError);
    w.EndObject();
    w.Key("blocks"); w.BeginArray(); w.EndArray();
    w.EndObject();
    return;
  }
  w.Key("size"); w.Number(lf.size);
  w.Key("crc"); w.String(Crc32Text(lf.crc));
  w.Key("loaded"); w.Bool(lf.result != 0);
  w.Key("loadResult"); w.Number(lf.result);
  w.Key("error");
  // error is null exactly when the file loaded; otherwise it holds the reader's number (null when
  // 0) and the message chosen in LoadForCli.
  if (lf.result != 0) {
    w.Null();
  } else {
    w.BeginObject();
    w.Key("number"); w.OptionalNumber(lf.errorNumber != 0 ? std::optional<int64_t>(lf.errorNumber) : std::nullopt);
    w.Key("message"); w.String(Utf8(lf.errorMessage));
    w.EndObject();
  }
  w.Key("pictureCount"); w.Number(lf.PictureCount());
  w.Key("archiveInfo");
  w.BeginArray();
  for (const auto& [property, value] : InfoPairs(lf)) {
    w.BeginObject();
    w.Key("property"); w.String(property);
    w.Key("value"); w.String(Utf8(value));
    w.EndObject();
  }
  w.EndArray();
  w.Key("blocks");
  WriteBlocksJson(w, lf.file);
  w.EndObject();
}

// The text form of one file; each file ends with a blank line so that several files stay apart.
void WriteFileText(std::ostream& out, const LoadedFile& lf) {
  const int type = DescribedType(lf);
  out << "File: " << lf.path << "\n";
  out << "Type: " << type << " " << DescribedTypeText(lf) << "\n";
  if (!lf.opened) {
    // An unopened file gives only its name, type and reason, without size, CRC32 or blocks.
    out << "Result: failed, cannot open: " << lf.openError << "\n\n";
    return;
  }
  out << "Size: " << lf.size << " bytes, CRC32 " << Crc32Text(lf.crc) << "\n";
  if (lf.result != 0) {
    out << "Result: loaded as type " << lf.result << "\n";
  } else {
    out << "Result: failed";
    if (lf.errorNumber != 0) out << ", error " << lf.errorNumber;
    out << ": " << Utf8(lf.errorMessage) << "\n";
  }
  for (const auto& [property, value] : InfoPairs(lf)) out << property << ": " << Utf8(value) << "\n";
  out << "Pictures: " << lf.PictureCount() << "\n";
  const TSpectrumFile& f = lf.file;
  out << "Blocks: " << f.BlockCount() << "\n";
  if (f.BlockCount() == 0) {
    out << "\n";
    return;
  }
  // Kind is 30 wide; numeric columns are right-aligned. Details is 48 wide in the header, but the
  // rows write a space and then 47 so that a title filling its 34 columns stays apart from the
  // details.
  out << std::left << std::setw(5) << "Idx" << std::setw(30) << "Kind" << std::setw(6) << "Entry"
      << std::setw(34) << "Title" << std::setw(48) << "Details" << std::right << std::setw(8) << "Length"
      << std::setw(8) << "Address" << std::setw(7) << "PicOfs" << std::setw(7) << "PicSz" << "  " << std::left
      << std::setw(9) << "CRC" << "Pause\n";
  for (int i = 0; i < f.BlockCount(); ++i) {
    std::ostringstream kind;
    kind << f.BlockKind(i) << " " << BlockKindName(f.BlockKind(i));
    const std::string offset = f.BlockField(i, rfPictureOffset);
    out << std::left << std::setw(5) << i << std::setw(30) << kind.str() << std::setw(6)
        << f.BlockField(i, rfEntryNumber) << std::setw(34) << Utf8(f.BlockTitle(i)) << ' ' << std::setw(47)
        << Utf8(f.BlockDetails(i)) << std::right << std::setw(8) << f.BlockField(i, rfLength) << std::setw(8)
        << f.BlockField(i, rfAddress) << std::setw(7) << (offset.empty() ? "0" : offset) << std::setw(7)
        << f.BlockField(i, rfPictureSize) << "  " << std::left << std::setw(9) << f.BlockCRC(i)
        << f.BlockField(i, rfPause) << "\n";
  }
  out << "\n";
}

}  // namespace

// Passing nullptr switches ARCHIVE/ENTRY reading off again; every later ReadEntry call uses
// whichever reader was set last.
void SetArchiveEntryReader(TArchiveEntryReader reader) { archiveEntryReader = reader; }

int CmdInfo(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kInfoUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kInfoUsage);
  // A missing option value is refused here with the same message as -o.
  if (a.output || a.missingValue) return UsageError(err, "info takes no -o", kInfoUsage);
  if (a.db) return UsageError(err, "info takes no --db", kInfoUsage);
  if (a.positional.empty()) return UsageError(err, "info needs at least one FILE", kInfoUsage);
  bool allLoaded = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const std::string& path : a.positional) {
    LoadedFile lf;
    // Each file is loaded and written before the next, so one file that fails does not stop the
    // others; the exit status collects the failures.
    LoadForCli(path, a.raw, a.allLines, lf);
    if (!lf.opened) err << "kestrelview-cli: cannot open " << path << ": " << lf.openError << "\n";
    // An unopened file also has result 0, so both open failures and load failures end in exit 1.
    if (lf.result == 0) allLoaded = false;
    if (a.json) WriteFileJson(w, lf);
    else WriteFileText(out, lf);
  }
  // With --json the answer is always one array, one object per FILE in the order given, even for a
  // single file.
  if (a.json) w.EndArray();
  return allLoaded ? kExitOk : kExitFailed;
}

int CmdCrc(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kCrcUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kCrcUsage);
  if (a.json || a.raw || a.allLines || a.output || a.db || a.missingValue)
    return UsageError(err, "crc takes no options", kCrcUsage);
  if (a.positional.empty()) return UsageError(err, "crc needs at least one FILE", kCrcUsage);
  bool allRead = true;
  for (const std::string& path : a.positional) {
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string bytes, entry, why;
    // An archive entry is checksummed from the bytes in memory; the line is the same as for a
    // file: CRC32, two spaces, size, two spaces, path.
    if (ReadEntry(path, bytes, entry, why)) {
      out << Crc32Text(Crc32OfBuffer(bytes.data(), bytes.size())) << "  " << bytes.size() << "  " << path << "\n";
      continue;
    }
    if (!why.empty()) {
      err << "kestrelview-cli: cannot read " << path << ": " << why << "\n";
      allRead = false;
      continue;
    }
    // The file is opened first only so that a missing or unreadable file gets its errno text; the
    // CRC32 itself comes from a separate read.
    TFileStream probe;
    if (!probe.Open(path)) {
      err << "kestrelview-cli: cannot open " << path << ": " << std::strerror(errno) << "\n";
      allRead = false;
      continue;
    }
    if (!Crc32OfFile(path, crc, size)) {
      err << "kestrelview-cli: cannot read " << path << "\n";
      allRead = false;
      continue;
    }
    out << Crc32Text(crc) << "  " << size << "  " << path << "\n";
  }
  return allRead ? kExitOk : kExitFailed;
}

int CmdTypes(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kTypesUsage;
    return kExitOk;
  }
  if (!a.unknown.empty() || !a.positional.empty() || a.json || a.raw || a.allLines || a.output || a.db ||
      a.missingValue)
    return UsageError(err, "types takes no arguments", kTypesUsage);
  out << std::left << std::setw(4) << "Id" << std::setw(8) << "Flags" << std::setw(14) << "Extensions"
      << "Description\n";
  // Ids start at 1, leaving out type 0, which LoadForCli treats as "not a supported type".
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& row = FileTypeRow(id);
    std::vector<std::string> exts;
    for (int k = 0; k < row.ExtensionCount; ++k) exts.emplace_back(row.Extensions[k]);
    std::ostringstream flags;
    // Flags are printed as 0x and four zero-padded upper-case hex digits, for example 0x00A1; the
    // fill is set only on the local stream.
    flags << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << row.Flags;
    out << std::left << std::setfill(' ') << std::setw(4) << id << std::setw(8) << flags.str() << std::setw(14)
        << JoinText(exts, ',') << row.Description << "\n";
  }
  // The filter is the one built for all supported types and Spectrum files, with no extra entries.
  out << "\nFile-list filter:\n" << BuildFileFilter({}, ftAllSupported | ftSpectrumFile) << "\n";
  return kExitOk;
}

int CmdList(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kListUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kListUsage);
  if (a.output || a.db || a.missingValue) return UsageError(err, "list takes no -o or --db", kListUsage);
  // Exactly FILE and INDEX; a third positional argument is a usage error, not ignored.
  if (a.positional.size() != 2) return UsageError(err, "list needs FILE and INDEX", kListUsage);
  const std::optional<int> index = BlockIndexArgument(a.positional[1]);
  if (!index) return UsageError(err, "INDEX must be a block number", kListUsage);

  LoadedFile lf;
  if (!LoadOneFile(a.positional[0], a.raw, a.allLines, lf, err)) return kExitFailed;
  const TDataBuffer* data = lf.file.BlockData(*index);
  // A block that is not a program, or that has no data, is a failure (exit 1), not a usage error.
  if (lf.file.BlockKind(*index) != programblock || !data) {
    err << "kestrelview-cli: block " << *index << " of " << lf.path << " is not a BASIC program block\n";
    return kExitFailed;
  }
  // The listing never reads past the buffer: the block length is clamped to at least 0 and then to
  // the buffer size. For example, a 100-byte buffer with length 80 lists 80 bytes, and with length
  // -1 lists none.
  const size_t length = std::min(data->size(), static_cast<size_t>(std::max(0, lf.file.BlockLength(*index))));
  const std::vector<TBasicLine> program = ListBasicProgram(data->data(), length, length, a.basic128);
  // Text output is the listing exactly as BasicListingText lays it out; --json gives one object
  // per line instead.
  if (!a.json) {
    out << BasicListingText(program);
    return kExitOk;
  }
  JsonWriter w(out);
  w.BeginArray();
  for (const TBasicLine& line : program) {
    w.BeginObject();
    w.Key("line"); w.Number(line.Number);
    w.Key("text"); w.String(line.Text);
    w.Key("numberOutOfRange"); w.Bool(line.NumberOutOfRange);
    w.Key("truncated"); w.Bool(line.Truncated);
    w.EndObject();
  }
  w.EndArray();
  return kExitOk;
}

int CmdExtract(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kExtractUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kExtractUsage);
  // -o is required; a missing option value gets the same message.
  if (a.missingValue || !a.output) return UsageError(err, "extract needs -o OUT", kExtractUsage);
  if (a.json || a.db) return UsageError(err, "extract takes no --json or --db", kExtractUsage);
  if (a.positional.size() != 2) return UsageError(err, "extract needs FILE and INDEX", kExtractUsage);
  const std::optional<int> index = BlockIndexArgument(a.positional[1]);
  if (!index) return UsageError(err, "INDEX must be a block number", kExtractUsage);

  LoadedFile lf;
  if (!LoadOneFile(a.positional[0], a.raw, a.allLines, lf, err)) return kExitFailed;
  // The index is checked against the blocks of this load, so with --raw or --all-lines the same
  // number can name another block.
  if (*index >= lf.file.BlockCount()) {
    err << "kestrelview-cli: " << lf.path << " has " << lf.file.BlockCount() << " blocks; there is no block "
        << *index << "\n";
    return kExitFailed;
  }
  const TDataBuffer* data = lf.file.BlockData(*index);
  const int length = lf.file.BlockLength(*index);
  if (!data) {
    err << "kestrelview-cli: block " << *index << " of " << lf.path << " holds no data\n";
    return kExitFailed;
  }
  // The same clamp as in CmdList: at most the buffer's size and never a negative count.
  const size_t count = std::min(data->size(), static_cast<size_t>(std::max(0, length)));
  // The output is truncated and opened in binary mode, so it holds exactly the block's bytes even
  // when it existed before.
  std::ofstream file(*a.output, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << "kestrelview-cli: cannot write " << *a.output << ": " << std::strerror(errno) << "\n";
    return kExitFailed;
  }
  file.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(count));
  // Closing flushes the stream; checking the state afterwards catches write errors that appear
  // only at the flush.
  file.close();
  if (!file) {
    err << "kestrelview-cli: cannot write " << *a.output << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int CmdThumb(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kThumbUsage;
    return kExitOk;
  }
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kThumbUsage);
  if (a.missingValue || !a.output) return UsageError(err, "thumb needs -o OUT.png", kThumbUsage);
  if (a.json || a.raw || a.allLines || a.db) return UsageError(err, "thumb takes no such option", kThumbUsage);
  if (a.positional.size() != 1) return UsageError(err, "thumb needs one FILE", kThumbUsage);
  int width = 128, height = 96;
  if (a.size) {
    // The first x or X splits width from height. For example, "160x120" gives 160 by 120, while
    // "160" has no separator and is a usage error.
    const size_t x = a.size->find_first_of("xX");
    const auto w = x == std::string::npos ? std::nullopt : ParseInt(a.size->substr(0, x));
    const auto h = x == std::string::npos ? std::nullopt : ParseInt(a.size->substr(x + 1));
    // Each side must lie between 1 and 4096, and a side that does not parse fails the same way.
    if (!w || !h || *w < 1 || *h < 1 || *w > 4096 || *h > 4096)
      return UsageError(err, "--size must be WxH, each 1 to 4096", kThumbUsage);
    width = *w;
    height = *h;
  }
  int number = 1;
  if (a.picture) {
    const auto n = ParseInt(*a.picture);
    // Pictures are numbered from 1; 0 or a negative number is a usage error.
    if (!n || *n < 1) return UsageError(err, "--picture must be a number from 1", kThumbUsage);
    number = *n;
  }

  LoadedFile lf;
  // Thumbnails always use the restructured load without the signal lines, so picture numbers match
  // the file list whatever info's options were.
  if (!LoadOneFile(a.positional[0], false, false, lf, err)) return kExitFailed;
  const int count = lf.PictureCount();
  const int index = lf.file.FindPictureBlock(number, true, ThumbnailPictureKinds());
  // A failed load is reported as having 0 pictures, even though count was computed from whatever
  // blocks it left.
  if (lf.result == 0 || index < 0) {
    err << "kestrelview-cli: " << lf.path << " has " << (lf.result == 0 ? 0 : count) << " picture"
        << (count == 1 ? "" : "s") << "; there is no picture " << number << "\n";
    return kExitFailed;
  }
  // The bitmap starts at the requested or default 128x96 size; with --native PictureOfBlock draws
  // the picture at its own size instead.
  TBitmap image(width, height);
  if (!PictureOfBlock(image, lf.file, index, a.native)) {
    err << "kestrelview-cli: picture " << number << " of " << lf.path << " cannot be drawn\n";
    return kExitFailed;
  }
  std::string why;
  // On failure WritePngFile fills why, which is passed on to the message.
  if (!WritePngFile(image, *a.output, &why)) {
    err << "kestrelview-cli: cannot write " << *a.output << ": " << why << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kv::cli
