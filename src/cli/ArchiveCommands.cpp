/*
 * Implements the ls command and a reader for entries named ARCHIVE/ENTRY. CmdLs checks its options
 * and then lists each archive with ListArchive. It prints either one JSON array of per-archive
 * objects or a fixed-width text table for each archive. An archive that cannot be read to its end
 * is reported on err, but the entries read before the damage are still printed, and the failure
 * decides the exit status.
 */
#include <ctime>
#include <iomanip>

#include "cli/CommandSupport.h"
#include "cli/Json.h"
#include "formats/archive/ArchivePath.h"
#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"

namespace kv::cli {
namespace {

const char* const kLsUsage =
    "Usage: kestrelview-cli ls [--json] ARCHIVE...\n"
    "\n"
    "Lists the entries of each archive (zip, jar, tar with or without gzip, bzip2 or\n"
    "xz, gz, bz2, 7z, rar, lha, cab, uue...): path, size, packed size, date and\n"
    "CRC32. Encrypted entries, links and directories are marked. An entry of an\n"
    "archive is named ARCHIVE/ENTRY by the other commands.\n"
    "\n"
    "  --json   print JSON (UTF-8) instead of text\n"
    "\n"
    "Exit status: 0 when every archive was read to its end, 1 when any could not be\n"
    "(the entries read before the damage are still shown), 2 on usage errors.\n";

// An entry's stamp as "YYYY-MM-DD HH:MM:SS" in local time; empty when there is none.
std::string EntryTimeText(const TArchiveEntry& entry) {
  // An entry without a stamp gives an empty text, which leaves the table's Modified column blank.
  if (!entry.hasModified) return {};
  const std::time_t t = static_cast<std::time_t>(entry.modified);
  std::tm local {};
  if (!localtime_r(&t, &local)) return {};
  char text[32];
  // strftime returns 0 when the text does not fit; the 19 characters plus the terminator fit in
  // 32.
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) ? std::string(text) : std::string();
}

}  // namespace

// The bytes of ARCHIVE/ENTRY. False (why says why) when path names no readable entry
// of an archive; also false, with why empty, when path is not of that form.
bool ReadArchiveEntry(const std::string& path, std::string& bytes, std::string& entry, std::string& why) {
  std::string archive;
  // A path not of the form ARCHIVE/ENTRY returns here without touching why.
  if (!SplitArchivePath(path, archive, entry)) return false;
  // The extractor may set why itself. Password and missing-entry codes replace that text; other
  // codes keep it.
  const int code = ExtractArchiveEntry(archive, entry, bytes, &why);
  if (code == acOk) return true;
  if (code == acPassword) why = "the entry is encrypted";
  else if (code == acNothing) why = "no such entry in " + archive;
  // For example, a failure code with no text from the extractor gives "cannot be taken out of
  // games.zip".
  if (why.empty()) why = "cannot be taken out of " + archive;
  return false;
}

int CmdLs(const Arguments& a, std::ostream& out, std::ostream& err) {
  if (a.help) {
    out << kLsUsage;
    return kExitOk;
  }
  // Checks run in this order: an unknown option, then options ls does not take (including one
  // missing its value), then missing archives.
  if (!a.unknown.empty()) return UsageError(err, "unknown option " + a.unknown, kLsUsage);
  if (a.raw || a.allLines || a.output || a.db || a.missingValue)
    return UsageError(err, "ls takes only --json", kLsUsage);
  if (a.positional.empty()) return UsageError(err, "ls needs at least one ARCHIVE", kLsUsage);
  bool allRead = true;
  JsonWriter w(out);
  if (a.json) w.BeginArray();
  for (const std::string& path : a.positional) {
    const TArchiveListing listing = ListArchive(path);
    // A failed listing is reported but not skipped; the entries it did read are still printed
    // below.
    if (listing.code != acOk) {
      allRead = false;
      err << "kestrelview-cli: " << path << ": "
          << (listing.error.empty() ? std::string("cannot be read as an archive") : listing.error) << "\n";
    }
    if (a.json) {
      w.BeginObject();
      w.Key("archive"); w.String(path);
      w.Key("kind"); w.OptionalString(listing.kind);
      w.Key("complete"); w.Bool(listing.code == acOk);
      // The error is written only when the listing is incomplete.
      w.Key("error"); w.OptionalString(listing.code == acOk ? std::string() : listing.error);
      w.Key("entries");
      w.BeginArray();
      for (const TArchiveEntry& e : listing.entries) {
        w.BeginObject();
        w.Key("name"); w.String(e.name);
        // A negative size means unknown; the text table prints it as "?".
        w.Key("size"); w.OptionalNumber(e.size >= 0 ? std::optional<int64_t>(e.size) : std::nullopt);
        w.Key("packedSize"); w.OptionalNumber(e.packedSize >= 0 ? std::optional<int64_t>(e.packedSize) : std::nullopt);
        w.Key("modified"); w.OptionalString(EntryTimeText(e));
        w.Key("crc"); w.OptionalString(e.hasCrc ? Crc32Text(e.crc) : std::string());
        w.Key("directory"); w.Bool(e.directory);
        w.Key("encrypted"); w.Bool(e.encrypted);
        w.Key("link"); w.Bool(e.link);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
      // In JSON mode the text table is skipped.
      continue;
    }
    out << "Archive: " << path << (listing.kind.empty() ? "" : " (" + listing.kind + ")") << "\n";
    // The widths match the row format below; 19 is the length of the "YYYY-MM-DD HH:MM:SS" stamp.
    out << std::right << std::setw(10) << "Size" << std::setw(10) << "Packed" << "  " << std::left << std::setw(19)
        << "Modified" << "  " << std::setw(8) << "CRC32" << "  Name\n";
    for (const TArchiveEntry& e : listing.entries) {
      std::string notes;
      if (e.directory) notes += " (folder)";
      if (e.link) notes += " (link)";
      if (e.encrypted) notes += " (encrypted)";
      out << std::right << std::setw(10) << (e.size >= 0 ? std::to_string(e.size) : std::string("?")) << std::setw(10)
          << (e.packedSize >= 0 ? std::to_string(e.packedSize) : std::string("?")) << "  " << std::left
          << std::setw(19) << EntryTimeText(e) << "  " << std::setw(8) << (e.hasCrc ? Crc32Text(e.crc) : "")
          << "  " << e.name << notes << "\n";
    }
    // For example, 1 gives "1 entry" and 3 gives "3 entries".
    out << listing.entries.size() << " entr" << (listing.entries.size() == 1 ? "y" : "ies") << "\n\n";
  }
  if (a.json) w.EndArray();
  // One unreadable archive is enough to give kExitFailed.
  return allRead ? kExitOk : kExitFailed;
}

}  // namespace kv::cli
