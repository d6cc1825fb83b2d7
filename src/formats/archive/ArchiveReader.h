// Compressed archives: listing their entries, taking one entry out into memory, and
// renaming an entry in place. ZIP and its relatives (JAR and the other zip-based
// kinds) are read with libzip, which gives each entry's stored CRC32 without
// decompressing; every other kind libarchive knows (TAR with or without gzip, bzip2
// or xz, plain gzip, bzip2 and xz files, UUE, LHA/LZH, CAB, RAR and RAR5, 7z, and zips
// libzip refuses) is read with libarchive, and the CRC32 of an entry that the format
// does not store is computed from its data (a gzip file's trailer gives its CRC32).
// Kinds no library here reads (ARJ, ACE, ARC, BH, ZOO) list nothing.
//
// Safe on any input: an entry larger than kMaxEntrySize (declared or real) is never
// taken out, links are never followed or taken out, entry names are data (nothing is
// written anywhere by these functions), and a damaged archive lists the entries read
// before the damage and reports a failure. Thread-safe: every call opens its own
// handles.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

// Result codes of the archive operations.
enum TArchiveCode : int {
  acOk = 0,        // success
  acPassword = 1,  // the entry (or the archive's directory) is encrypted; no password is ever given
  acFailure = 2,   // missing file, not an archive, damaged archive, entry too big, link, empty entry...
  acNothing = 3,   // nothing found (no entry of that name, or no entry at all)
};

// No Spectrum file is larger: bigger entries are not taken out.
constexpr int64_t kMaxEntrySize = 64 * 1024 * 1024;

// Attribute bits of an entry, as DOS keeps them.
enum TEntryAttribute : uint32_t {
  eaReadOnly = 0x01,
  eaHidden = 0x02,
  eaSystem = 0x04,
  eaArchive = 0x20,
};

struct TArchiveEntry {
  std::string name;          // as stored (converted to UTF-8); a directory's name ends with "/"
  int64_t size = -1;         // uncompressed bytes; -1 when unknown
  int64_t packedSize = -1;   // stored bytes; -1 when unknown
  int64_t modified = 0;      // seconds since 1970-01-01 UTC, as the archive stamps it (local time for DOS stamps)
  bool hasModified = false;  // false when the archive gives no usable stamp
  uint32_t attributes = 0;   // TEntryAttribute bits
  uint32_t crc = 0;
  bool hasCrc = false;       // false when neither stored nor computed (encrypted, too big, unreadable)
  bool encrypted = false;
  bool directory = false;
  bool link = false;         // a symbolic or hard link
};

struct TArchiveListing {
  int code = acOk;            // acOk; acFailure when the archive could not be read to its end
                              // (entries then holds what was read before); acPassword when
                              // the directory itself is encrypted
  std::string kind;           // the archive kind found ("ZIP", "TAR", "GZIP", "7-ZIP", "RAR"...)
                              // a compressed or encoded archive adds its filters from the
                              // inside out ("TAR.GZ", "TAR.BZ2", "TAR.XZ", "TAR.GZ.UUE");
                              // a single compressed file is named by its compression ("GZIP",
                              // "BZIP2", "XZ", "UUE"...); empty when nothing was recognised
  std::string error;          // why, when code is not acOk
  std::vector<TArchiveEntry> entries;  // in archive order
};

// Which entries a listing keeps, by name; entries not kept are skipped (and their
// data, when a CRC would have to be computed, not read).
using TEntryFilter = std::function<bool(const std::string& name)>;

// Lists the entries of the archive at path. With computeMissingCrc, entries whose
// kind stores no CRC32 get it from their data (all entries are then decompressed).
TArchiveListing ListArchive(const std::string& path, const TEntryFilter& keep = {}, bool computeMissingCrc = true);

// The entries of a plain zip read straight from its central directory, without
// libzip: for a zip on one disk, without zip64 records, encryption or names outside
// printable ASCII, whose directory lies right before its end record. Entries come as
// ListArchive gives them, but without times. False (listing untouched) for any other
// file: ListArchive then reads it.
bool ListPlainZipQuickly(const std::string& path, const TEntryFilter& keep, TArchiveListing& listing);

// The bytes of the entry named entryName (exactly as listed). acOk with the bytes;
// acPassword for an encrypted entry; acNothing when there is no such entry; acFailure
// otherwise (why says so: too big, a link, a directory, empty, damaged...).
int ExtractArchiveEntry(const std::string& path, const std::string& entryName, std::string& bytes,
                        std::string* why = nullptr);

// True when entries of the archive at path can be renamed in place: zip-based kinds
// (through libzip) and TAR kinds, also compressed with gzip, bzip2 or xz (rewritten).
bool CanRenameArchiveEntries(const std::string& path);
// Renames one entry. Zip kinds are changed in place (method, date and CRC kept); TAR
// kinds are written anew into a temporary file in the same folder, which then replaces
// the original in one step. acOk; acNothing when there is no such entry; acFailure
// when the new name is taken or empty, the kind cannot be edited or writing fails (the
// original then stays as it was).
int RenameArchiveEntry(const std::string& path, const std::string& entryName, const std::string& newName,
                       std::string* why = nullptr);
// Renames several entries in one writing of the archive (a tar is written anew once).
// The entries are named as the archive is now; the new names must be free once every
// rename is made (so names may pass from one entry to another), compared without
// regard to case. All or nothing, with the codes of RenameArchiveEntry.
struct TEntryRename {
  std::string from, to;
};
int RenameArchiveEntries(const std::string& path, const std::vector<TEntryRename>& renames, std::string* why = nullptr);

// A file name pattern with "*" and "?", compared without regard to case; "*.*" also
// matches names without a dot (as the archive filters of the file list mean it).
bool WildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace kv
