// The archive layer on any file: listings with and without computed CRC32s, the
// first entries taken out, and renaming. Input: a selector byte, then the file.
//   selector % 13: the file name's extension (zip, jar, tar, tgz, tar.bz2, gz, bz2,
//                  7z, rar, lha, cab, uue, xz), which libzip and libarchive ignore
//                  but the naming of single compressed files does not
//   selector bit 7: also rename the first entry and list the result again
// What comes out must agree with the listing: the bytes of an entry have the CRC32
// listed for it, an encrypted entry never comes out, nor does a folder or a link.
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"

namespace {

const char* const kExtensions[] = {"zip", "jar", "tar", "tgz", "tar.bz2", "gz",  "bz2",
                                   "7z",  "rar", "lha", "cab", "uue",     "xz"};
constexpr int kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

std::string& Folder() {
  static std::string folder;
  return folder;
}

void RemoveFolder() {
  std::error_code ignored;
  if (!Folder().empty()) std::filesystem::remove_all(Folder(), ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Seeds: each sample file packed into one small archive, the kinds taken in turn.
std::vector<uint8_t> SeedArchive(int n, const std::vector<uint8_t>& bytes) {
  struct Kind {
    int extension;  // index into kExtensions
    int format;     // 0: a zip by libzip
    std::vector<int> filters;
  };
  static const Kind kinds[] = {
      {0, 0, {}},
      {2, ARCHIVE_FORMAT_TAR_USTAR, {}},
      {3, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {ARCHIVE_FILTER_GZIP}},
      {4, ARCHIVE_FORMAT_TAR_GNUTAR, {ARCHIVE_FILTER_BZIP2}},
      {5, ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_GZIP}},
      {6, ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_BZIP2}},
      {7, ARCHIVE_FORMAT_7ZIP, {}},
      {11, ARCHIVE_FORMAT_TAR_USTAR, {ARCHIVE_FILTER_UU}},
      {12, ARCHIVE_FORMAT_RAW, {ARCHIVE_FILTER_XZ}},
  };
  const Kind& kind = kinds[n % (sizeof kinds / sizeof kinds[0])];
  const std::string path = Folder() + "/seed";
  std::filesystem::remove(path);
  if (kind.format == 0) {
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) return {};
    zip_source_t* source = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(za, "game.tap", source, 0) < 0 || zip_dir_add(za, "folder/", 0) < 0 ||
        zip_close(za) != 0) {
      zip_discard(za);
      return {};
    }
  } else {
    archive* a = archive_write_new();
    archive_write_set_format(a, kind.format);
    for (int f : kind.filters) archive_write_add_filter(a, f);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
      archive_write_free(a);
      return {};
    }
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, "game.tap");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    if (kind.format != ARCHIVE_FORMAT_RAW) {
      archive_entry_clear(e);
      archive_entry_set_pathname(e, "link.tap");
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, "game.tap");
      archive_write_header(a, e);
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
  }
  // Every other seed also renames (the kinds are an odd number, so each kind gets both).
  std::vector<uint8_t> seed = {static_cast<uint8_t>(kind.extension | (n % 2 ? 0x80 : 0))};
  const std::vector<uint8_t> archive = ReadBytes(path);
  if (archive.empty()) return {};
  seed.insert(seed.end(), archive.begin(), archive.end());
  return seed;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvfuzz-archive-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  Folder() = pattern;
  std::atexit(RemoveFolder);
  int n = 0;
  kvfuzz::MakeSeeds([&n](const std::filesystem::path&, const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > 64 * 1024) return std::vector<uint8_t>();
    return SeedArchive(n++, bytes);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = Folder() + "/fuzz." + kExtensions[data[0] % kExtensionCount];
  const bool rename = (data[0] & 0x80) != 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  // The straight reading of a plain zip's directory: safe on anything, and what it
  // lists it lists within the file.
  kv::TArchiveListing direct;
  if (kv::ListPlainZipQuickly(path, {}, direct)) {
    Check(direct.code == kv::acOk);
    for (const kv::TArchiveEntry& entry : direct.entries) Check(!entry.name.empty() && entry.hasCrc);
  }
  const kv::TArchiveListing quick = kv::ListArchive(path, {}, false);
  const kv::TArchiveListing listing = kv::ListArchive(path);
  Check(quick.code >= kv::acOk && quick.code <= kv::acNothing);
  if (listing.code == kv::acPassword) Check(listing.entries.empty());
  if (listing.code != kv::acOk) {
    std::filesystem::remove(path);
    return 0;
  }
  if (quick.code == kv::acOk) Check(quick.entries.size() == listing.entries.size());

  std::set<std::string> seen;
  for (size_t i = 0; i < listing.entries.size() && i < 4; ++i) {
    const kv::TArchiveEntry& entry = listing.entries[i];
    const bool first = seen.insert(entry.name).second;  // a repeated name finds the first one
    // A name matches itself as a pattern ("*" and "?" match themselves too).
    Check(kv::WildcardMatch(entry.name, entry.name) && kv::WildcardMatch("*", entry.name) &&
          kv::WildcardMatch("*.*", entry.name));
    std::string bytes;
    const int code = kv::ExtractArchiveEntry(path, entry.name, bytes);
    if (!first) continue;
    if (entry.encrypted) Check(code == kv::acPassword);
    if (entry.directory || entry.link || entry.size == 0) Check(code != kv::acOk);
    if (code == kv::acOk) {
      Check(!bytes.empty() && static_cast<int64_t>(bytes.size()) <= kv::kMaxEntrySize);
      if (entry.hasCrc) Check(kv::Crc32OfBuffer(bytes.data(), bytes.size()) == entry.crc);
    } else {
      Check(bytes.empty());
    }
  }

  if (rename && !listing.entries.empty() && kv::CanRenameArchiveEntries(path)) {
    const kv::TArchiveEntry& entry = listing.entries[0];
    const std::string newName = entry.directory ? "kv-renamed/" : "kv-renamed";
    if (kv::RenameArchiveEntry(path, entry.name, newName) == kv::acOk) {
      const kv::TArchiveListing after = kv::ListArchive(path);
      Check(after.code == kv::acOk);
      Check(after.entries.size() == listing.entries.size());
      Check(after.entries[0].name == newName);
      for (size_t i = 1; i < after.entries.size(); ++i) Check(after.entries[i].name == listing.entries[i].name);
      for (size_t i = 0; i < after.entries.size(); ++i) {
        if (after.entries[i].hasCrc && listing.entries[i].hasCrc) Check(after.entries[i].crc == listing.entries[i].crc);
      }
    }
  }
  std::filesystem::remove(path);
  return 0;
}
