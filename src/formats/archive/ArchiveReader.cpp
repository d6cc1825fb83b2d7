#include "formats/archive/ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "model/CRC32.h"

namespace kv {
namespace {

// libarchive reads files in blocks of this size; entry data is read in pieces of it.
constexpr size_t kBlockSize = 64 * 1024;
// A listing stops (with a failure) beyond these, so that a small hostile archive
// (a bzip2 stream of millions of empty tar headers) cannot take all the memory.
constexpr size_t kMaxEntries = 1000000;
constexpr size_t kMaxNameBytes = 64u * 1024 * 1024;

// ---------------------------------------------------------------------------------
// Names and files

// The bytes as UTF-8: valid sequences are kept, every other byte becomes U+FFFD.
std::string ValidUtf8(const char* p, size_t n) {
  std::string out;
  out.reserve(n);
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.append(p + i, len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string ValidUtf8(const char* p) { return p ? ValidUtf8(p, std::strlen(p)) : std::string(); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A code point in its small letter, for the letters whose two cases are one code point
// each: Latin (with the Latin-1 and Extended-A letters), Greek and Cyrillic. Entry names
// are compared without regard to case, as the file systems that archives come from do.
uint32_t FoldCodePoint(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 && c != 0x17F) {
    // Pairs: even upper, odd lower, except between 0x139 and 0x148 and from 0x179 on.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    if (oddUpper ? (c & 1) : !(c & 1)) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// The name with every letter in its small form; bytes that are no valid UTF-8 stay.
std::string FoldName(const std::string& name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > name.size()) {
      folded.push_back(name[i++]);
      continue;
    }
    uint32_t c = length == 1 ? byte : byte & (0x7F >> length);
    bool valid = true;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      folded.push_back(name[i++]);
      continue;
    }
    c = FoldCodePoint(c);
    if (c < 0x80) {
      folded.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      folded.push_back(static_cast<char>(0xC0 | (c >> 6)));
      folded.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Folding keeps letters of three and four bytes as they were.
      folded.append(name, i, length);
    }
    i += length;
  }
  return folded;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) c = LowerAscii(c);
  return s;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension after the last dot of the file name, in lower case ("" when none).
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return LowerAscii(name.substr(dot + 1));
}

bool StatRegularFile(const std::string& path, struct stat& st, std::string& error) {
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot open the file: " + std::string(std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a file";
    return false;
  }
  return true;
}

// Reads count bytes at offset (negative: from the end); false when the file is
// shorter or unreadable.
bool ReadFileBytes(const std::string& path, int64_t offset, uint8_t* out, size_t count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    const int64_t at = offset >= 0 ? offset : static_cast<int64_t>(st.st_size) + offset;
    if (at >= 0 && at + static_cast<int64_t>(count) <= st.st_size)
      ok = ::pread(fd, out, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
  }
  ::close(fd);
  return ok;
}

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A zip split into volumes NAME.z01, NAME.z02, ... with the last one named NAME.zip: the
// volumes in order, the .zip last; empty when path is no such last volume.
std::vector<std::string> ZipVolumes(const std::string& path) {
  if (LowerExtension(FileNamePart(path)) != "zip") return {};
  const std::string stem = path.substr(0, path.size() - 4);
  const bool upper = path.compare(path.size() - 3, 3, "ZIP") == 0;
  std::vector<std::string> volumes;
  for (int n = 1; n < 1000; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".%c%02d", upper ? 'Z' : 'z', n);
    std::string volume = stem + ext;
    struct stat st {};
    if (::stat(volume.c_str(), &st) != 0) {
      std::snprintf(ext, sizeof ext, ".%c%02d", upper ? 'z' : 'Z', n);
      volume = stem + ext;
      if (::stat(volume.c_str(), &st) != 0) break;
    }
    if (!S_ISREG(st.st_mode)) break;
    volumes.push_back(volume);
  }
  if (volumes.empty()) return {};
  volumes.push_back(path);
  return volumes;
}

// ---------------------------------------------------------------------------------
// libzip

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

ZipHandle OpenZip(const std::string& path, int flags, std::string& error) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), flags, &code);
  if (!za) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    error = zip_error_strerror(&ze);
    zip_error_fini(&ze);
  }
  return ZipHandle(za);
}

// libzip finds a zip by the end record within the file's last 64 KiB. The 22 bytes of
// an empty zip's record prove little there (a tar whose last entry is an empty zip has
// them), so an empty zip counts only when the file starts with that record.
ZipHandle OpenZipToRead(const std::string& path, std::string& error) {
  ZipHandle za = OpenZip(path, ZIP_RDONLY, error);
  if (za && zip_get_num_entries(za.get(), 0) == 0) {
    uint8_t head[4];
    if (!ReadFileBytes(path, 0, head, sizeof head) || std::memcmp(head, "PK\x05\x06", 4) != 0) {
      error = "not a zip";
      return nullptr;
    }
  }
  return za;
}

bool IsZipDirectoryName(const std::string& name) { return !name.empty() && name.back() == '/'; }

// What the host system and the external attributes of a zip entry say: read-only,
// hidden, system and archive bits, links and folders.
void ApplyZipAttributes(TArchiveEntry& entry, uint8_t system, uint32_t external) {
  const uint32_t mode = external >> 16;
  if (system == ZIP_OPSYS_UNIX && mode != 0) {
    if (!(mode & S_IWUSR)) entry.attributes |= eaReadOnly;
    if (S_ISLNK(mode)) entry.link = true;
    if (S_ISDIR(mode)) entry.directory = true;
  } else if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == ZIP_OPSYS_VFAT ||
             system == ZIP_OPSYS_OS_2) {
    entry.attributes |= external & (eaReadOnly | eaHidden | eaSystem | eaArchive);
    if (external & 0x10) entry.directory = true;
  }
}

// The entry at index as listed; false when libzip cannot describe it.
bool ZipEntryAt(zip_t* za, zip_uint64_t index, TArchiveEntry& entry, zip_uint16_t* method = nullptr) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) return false;
  entry = TArchiveEntry();
  entry.name = ValidUtf8(st.name ? st.name : "");
  if (st.valid & ZIP_STAT_SIZE) entry.size = static_cast<int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX));
  if (st.valid & ZIP_STAT_COMP_SIZE)
    entry.packedSize = static_cast<int64_t>(std::min<zip_uint64_t>(st.comp_size, INT64_MAX));
  // libzip turns the DOS stamp (local time) into seconds. DOS dates start in 1980; a
  // zero stamp comes out in November 1979 and is no date.
  constexpr time_t kDosEpochLess1Day = 315532800 - 86400;
  if ((st.valid & ZIP_STAT_MTIME) && st.mtime >= kDosEpochLess1Day) {
    entry.modified = static_cast<int64_t>(st.mtime);
    entry.hasModified = true;
  }
  if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) entry.encrypted = st.encryption_method != ZIP_EM_NONE;
  if (method) *method = (st.valid & ZIP_STAT_COMP_METHOD) ? st.comp_method : 0;
  if (st.valid & ZIP_STAT_CRC) {
    entry.crc = st.crc;
    // A WinZip AES entry of vendor version 2 stores no CRC32 (the field holds 0;
    // libzip keeps the version to itself, and nonempty data has CRC 0 once in 2^32).
    const bool aes = st.encryption_method >= ZIP_EM_AES_128 && st.encryption_method <= ZIP_EM_AES_256;
    entry.hasCrc = !(entry.encrypted && aes && st.crc == 0 && entry.size != 0);
  }
  entry.directory = IsZipDirectoryName(entry.name);

  zip_uint8_t system = 0;
  zip_uint32_t external = 0;
  if (zip_file_get_external_attributes(za, index, 0, &system, &external) == 0) ApplyZipAttributes(entry, system, external);
  if (entry.directory && !IsZipDirectoryName(entry.name)) entry.name += '/';
  return true;
}

// The index of the entry listed as name, -1 when there is none.
int64_t FindZipEntry(zip_t* za, const std::string& name, TArchiveEntry& entry, zip_uint16_t* method = nullptr) {
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (ZipEntryAt(za, static_cast<zip_uint64_t>(i), entry, method) && entry.name == name) return i;
  }
  return -1;
}

void ListWithLibzip(zip_t* za, const TEntryFilter& keep, TArchiveListing& listing) {
  listing.kind = "ZIP";
  const zip_int64_t count = zip_get_num_entries(za, 0);
  size_t nameBytes = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    TArchiveEntry entry;
    if (!ZipEntryAt(za, static_cast<zip_uint64_t>(i), entry)) {
      listing.code = acFailure;
      listing.error = std::string("damaged archive: ") + zip_strerror(za);
      return;
    }
    if (keep && !keep(entry.name)) continue;
    nameBytes += entry.name.size();
    if (listing.entries.size() >= kMaxEntries || nameBytes > kMaxNameBytes) {
      listing.code = acFailure;
      listing.error = "too many entries";
      return;
    }
    listing.entries.push_back(std::move(entry));
  }
}

int ExtractWithLibzip(zip_t* za, const std::string& name, std::string& bytes, std::string& why) {
  TArchiveEntry entry;
  zip_uint16_t method = 0;
  const int64_t index = FindZipEntry(za, name, entry, &method);
  if (index < 0) {
    why = "no such entry";
    return acNothing;
  }
  if (entry.encrypted) {
    why = "the entry is encrypted";
    return acPassword;
  }
  if (entry.directory) {
    why = "a folder cannot be taken out";
    return acFailure;
  }
  if (entry.link) {
    why = "a link cannot be taken out";
    return acFailure;
  }
  if (entry.size > kMaxEntrySize) {
    why = "the entry is too big";
    return acFailure;
  }
  if (entry.size == 0) {
    why = "the entry is empty";
    return acFailure;
  }
  if (!zip_compression_method_supported(static_cast<zip_int32_t>(method), 0)) {
    why = "unsupported compression method";
    return acFailure;
  }
  zip_file_t* file = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    why = std::string("cannot read the entry: ") + zip_strerror(za);
    return acFailure;
  }
  if (entry.size > 0) bytes.reserve(static_cast<size_t>(entry.size));
  int code = acOk;
  for (;;) {
    const size_t done = bytes.size();
    bytes.resize(done + kBlockSize);
    const zip_int64_t n = zip_fread(file, bytes.data() + done, kBlockSize);
    if (n < 0) {
      bytes.resize(done);
      why = std::string("damaged entry: ") + zip_file_strerror(file);
      code = acFailure;
      break;
    }
    bytes.resize(done + static_cast<size_t>(n));
    if (n == 0) break;
    if (static_cast<int64_t>(bytes.size()) > kMaxEntrySize) {
      why = "the entry is too big";
      code = acFailure;
      break;
    }
  }
  const int closed = zip_fclose(file);
  if (code == acOk && closed != 0) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, closed);
    why = std::string("damaged entry: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    code = acFailure;
  }
  if (code == acOk && bytes.empty()) {
    why = "the entry is empty";
    code = acFailure;
  }
  if (code != acOk) bytes.clear();
  return code;
}

// ---------------------------------------------------------------------------------
// Dictionaries

// Decompressors allocate the dictionary a stream declares before they read any data,
// so a few hostile bytes of xz could make liblzma ask for 1.5 GiB. An xz or lzip file
// whose headers declare more than this is not read: the largest presets use 64 MiB,
// and a dictionary larger than the data is never needed.
constexpr uint64_t kMaxDictionary = 256u * 1024 * 1024;

// Reads pieces of a file by offset.
class TFilePieces {
 public:
  explicit TFilePieces(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~TFilePieces() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFilePieces(const TFilePieces&) = delete;
  TFilePieces& operator=(const TFilePieces&) = delete;
  uint64_t Size() const { return size_; }
  bool Read(uint64_t at, void* out, size_t count) const {
    return fd_ >= 0 && at <= size_ && count <= size_ - at &&
           ::pread(fd_, out, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// xz's variable-length integers: seven bits a byte, lowest first, at most nine bytes.
bool XzNumber(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9 && p < end; ++i) {
    const uint8_t b = *p++;
    value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The dictionary that the xz block header at offset at declares for LZMA2 (0 for
// other filters); false when there is no block header there.
bool XzBlockDictionary(const TFilePieces& file, uint64_t at, uint64_t& dictionary) {
  uint8_t header[1024];
  if (!file.Read(at, header, 1) || header[0] == 0) return false;  // 0 starts the index
  const size_t length = (static_cast<size_t>(header[0]) + 1) * 4;
  if (!file.Read(at, header, length)) return false;
  const uint8_t flags = header[1];
  const uint8_t* p = header + 2;
  const uint8_t* end = header + length - 4;  // the header's CRC32 closes it
  uint64_t value;
  if ((flags & 0x40) && !XzNumber(p, end, value)) return false;
  if ((flags & 0x80) && !XzNumber(p, end, value)) return false;
  dictionary = 0;
  for (int i = 0; i <= (flags & 3); ++i) {
    uint64_t id, size;
    if (!XzNumber(p, end, id) || !XzNumber(p, end, size) || size > static_cast<uint64_t>(end - p)) return false;
    if (id == 0x21 && size == 1) {
      const unsigned bits = p[0] & 0x3F;
      const uint64_t declared = bits >= 40 ? UINT32_MAX : static_cast<uint64_t>(2 | (bits & 1)) << (bits / 2 + 11);
      dictionary = std::max(dictionary, declared);
    }
    p += size;
  }
  return true;
}

// The largest dictionary the blocks of an xz file declare. Each stream's index, at its
// end, gives the sizes of its blocks and so where their headers are; when that cannot
// be followed (a file cut short), the first block is what the decoder meets first.
uint64_t XzLargestDictionary(const TFilePieces& file) {
  uint64_t largest = 0;
  uint64_t first = 0;
  if (XzBlockDictionary(file, 12, first)) largest = first;
  uint64_t end = file.Size();
  for (int streams = 0; streams < 64 && end >= 32; ++streams) {
    uint8_t tail[12];
    while (end >= 32 && file.Read(end - 4, tail, 4) && Le32(tail) == 0) end -= 4;  // stream padding
    if (!file.Read(end - 12, tail, 12) || tail[10] != 'Y' || tail[11] != 'Z') break;
    const uint64_t indexSize = (static_cast<uint64_t>(Le32(tail + 4)) + 1) * 4;
    if (indexSize > (1u << 20) || indexSize + 24 > end) break;
    const uint64_t indexAt = end - 12 - indexSize;
    std::vector<uint8_t> index(static_cast<size_t>(indexSize));
    if (!file.Read(indexAt, index.data(), index.size()) || index[0] != 0) break;
    const uint8_t* p = index.data() + 1;
    const uint8_t* stop = index.data() + index.size();
    uint64_t count;
    if (!XzNumber(p, stop, count) || count > index.size() / 2) break;
    std::vector<uint64_t> blocks;
    uint64_t total = 0;
    bool ok = true;
    for (uint64_t i = 0; i < count && ok; ++i) {
      uint64_t unpadded, uncompressed;
      ok = XzNumber(p, stop, unpadded) && XzNumber(p, stop, uncompressed) && unpadded <= indexAt;
      if (ok) {
        blocks.push_back((unpadded + 3) & ~static_cast<uint64_t>(3));
        total += blocks.back();
        ok = total + 12 <= indexAt;
      }
    }
    if (!ok) break;
    uint64_t at = indexAt - total;
    const uint64_t streamAt = at - 12;
    for (uint64_t size : blocks) {
      uint64_t dictionary = 0;
      if (!XzBlockDictionary(file, at, dictionary)) return largest;
      largest = std::max(largest, dictionary);
      at += size;
    }
    end = streamAt;
  }
  return largest;
}

// The largest dictionary of the members of an lzip file (each member ends with its
// own size, so they are found from the end; the first member always counts).
uint64_t LzipLargestDictionary(const TFilePieces& file) {
  auto dictionaryAt = [&file](uint64_t at, uint64_t& dictionary) {
    uint8_t header[6];
    if (!file.Read(at, header, sizeof header) || std::memcmp(header, "LZIP", 4) != 0) return false;
    dictionary = uint64_t{1} << (header[5] & 0x1F);
    dictionary -= (dictionary / 16) * ((header[5] >> 5) & 7);
    return true;
  };
  uint64_t largest = 0;
  dictionaryAt(0, largest);
  uint64_t end = file.Size();
  for (int members = 0; members < 10000 && end >= 26; ++members) {
    uint8_t size[8];
    if (!file.Read(end - 8, size, sizeof size)) break;
    const uint64_t member = Le32(size) | static_cast<uint64_t>(Le32(size + 4)) << 32;
    uint64_t dictionary = 0;
    if (member < 26 || member > end || !dictionaryAt(end - member, dictionary)) break;
    largest = std::max(largest, dictionary);
    end -= member;
  }
  return largest;
}

// True when the file is xz or lzip data that declares a dictionary over kMaxDictionary.
bool AsksForTooBigDictionary(const std::string& path) {
  const TFilePieces file(path);
  uint8_t magic[6];
  if (!file.Read(0, magic, sizeof magic)) return false;
  if (std::memcmp(magic, "\xFD" "7zXZ\0", 6) == 0) return XzLargestDictionary(file) > kMaxDictionary;
  if (std::memcmp(magic, "LZIP", 4) == 0) return LzipLargestDictionary(file) > kMaxDictionary;
  return false;
}

// ---------------------------------------------------------------------------------
// libarchive

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ReadHandle = std::unique_ptr<archive, ArchiveFree>;

// How libarchive is asked to read a file.
enum class TReadMode {
  Formats,    // every archive format, through any compression filter
  Raw,        // one compressed file: the decompressed stream is the one entry
  ZipStream,  // zip local headers read front to back (a damaged central directory)
  ZipVolumes,   // a zip split into volumes, read front to back across them
  TolerantTar,  // a tar in a gzip, bzip2 or xz file read as far as its data lasts
};

// The decompressed bytes of a gzip, bzip2 or xz file for as long as its data lasts. A
// file cut short (or damaged) ends at the last output its decoder could make, as a tar
// cut short does, instead of failing as a whole: libarchive's filters give nothing of
// the last 64 KiB they were decoding when their input ends early. Decoders keep to a
// memory limit; the output is handed on in pieces, never held whole.
class TTolerantStream {
 public:
  enum TKind { None, Gzip, Bzip2, Xz };
  static TKind KindOf(const std::string& path) {
    uint8_t head[6] = {};
    if (!ReadHead(path, head, sizeof head)) return None;
    if (head[0] == 0x1F && head[1] == 0x8B) return Gzip;
    if (head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') return Bzip2;
    if (head[0] == 0xFD && head[1] == '7' && head[2] == 'z' && head[3] == 'X' && head[4] == 'Z' && head[5] == 0) return Xz;
    return None;
  }
  TTolerantStream(const std::string& path, TKind kind) : kind_(kind), in_(kBlockSize), out_(kBlockSize) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = fd_ >= 0 && Start();
  }
  ~TTolerantStream() {
    Finish();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }
  // True once the data ended before its stream did (or could not be decoded further).
  bool CutShort() const { return cutShort_; }

  // The next piece of output; 0 at the end.
  ssize_t Read(const void** buffer) {
    *buffer = out_.data();
    while (!ended_) {
      if (Available() == 0 && !inputEnded_) {
        const ssize_t got = ::read(fd_, in_.data(), in_.size());
        if (got <= 0) inputEnded_ = true;
        else SetInput(static_cast<size_t>(got));
      }
      size_t produced = 0;
      const TStep step = Decode(produced);
      if (produced > 0) {
        if (step == TStep::Failed || (step == TStep::More && inputEnded_ && Available() == 0)) ended_ = cutShort_ = true;
        if (step == TStep::End) EndOfStream();
        return static_cast<ssize_t>(produced);
      }
      if (step == TStep::End) {
        EndOfStream();
        continue;
      }
      if (step == TStep::Failed || (inputEnded_ && Available() == 0)) {
        ended_ = true;
        cutShort_ = cutShort_ || step == TStep::Failed || !streamEnded_;
      }
    }
    return 0;
  }

 private:
  enum class TStep { More, End, Failed };
  static bool ReadHead(const std::string& path, uint8_t* head, size_t count) { return ReadFileBytes(path, 0, head, count); }

  bool Start() {
    streamEnded_ = false;
    switch (kind_) {
      case Gzip:
        std::memset(&zs_, 0, sizeof zs_);
        return (zStarted_ = inflateInit2(&zs_, 15 + 32) == Z_OK);
      case Bzip2:
        std::memset(&bs_, 0, sizeof bs_);
        return (bStarted_ = BZ2_bzDecompressInit(&bs_, 0, 0) == BZ_OK);
      case Xz:
        ls_ = LZMA_STREAM_INIT;
        return (lStarted_ = lzma_stream_decoder(&ls_, 256u << 20, LZMA_CONCATENATED) == LZMA_OK);
      default: return false;
    }
  }
  void Finish() {
    if (zStarted_) inflateEnd(&zs_);
    if (bStarted_) BZ2_bzDecompressEnd(&bs_);
    if (lStarted_) lzma_end(&ls_);
    zStarted_ = bStarted_ = lStarted_ = false;
  }
  size_t Available() const {
    switch (kind_) {
      case Gzip: return zs_.avail_in;
      case Bzip2: return bs_.avail_in;
      case Xz: return ls_.avail_in;
      default: return 0;
    }
  }
  void SetInput(size_t count) {
    switch (kind_) {
      case Gzip:
        zs_.next_in = in_.data();
        zs_.avail_in = static_cast<uInt>(count);
        break;
      case Bzip2:
        bs_.next_in = reinterpret_cast<char*>(in_.data());
        bs_.avail_in = static_cast<unsigned>(count);
        break;
      case Xz:
        ls_.next_in = in_.data();
        ls_.avail_in = count;
        break;
      default: break;
    }
  }
  TStep Decode(size_t& produced) {
    switch (kind_) {
      case Gzip: {
        zs_.next_out = out_.data();
        zs_.avail_out = static_cast<uInt>(out_.size());
        const int r = inflate(&zs_, Z_NO_FLUSH);
        produced = out_.size() - zs_.avail_out;
        if (r == Z_STREAM_END) return TStep::End;
        if (r == Z_OK || (r == Z_BUF_ERROR && !inputEnded_)) return TStep::More;
        return r == Z_BUF_ERROR ? TStep::More : TStep::Failed;
      }
      case Bzip2: {
        bs_.next_out = reinterpret_cast<char*>(out_.data());
        bs_.avail_out = static_cast<unsigned>(out_.size());
        const int r = BZ2_bzDecompress(&bs_);
        produced = out_.size() - bs_.avail_out;
        if (r == BZ_STREAM_END) return TStep::End;
        return r == BZ_OK ? TStep::More : TStep::Failed;
      }
      case Xz: {
        ls_.next_out = out_.data();
        ls_.avail_out = out_.size();
        const lzma_ret r = lzma_code(&ls_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
        produced = out_.size() - ls_.avail_out;
        if (r == LZMA_STREAM_END) return TStep::End;
        if (r == LZMA_OK || r == LZMA_BUF_ERROR) return r == LZMA_BUF_ERROR && inputEnded_ ? TStep::Failed : TStep::More;
        return TStep::Failed;
      }
      default: return TStep::Failed;
    }
  }
  // A stream ended: another may follow (gzip and bzip2 members one after the other).
  void EndOfStream() {
    streamEnded_ = true;
    if (kind_ == Xz) {
      ended_ = true;  // concatenated streams are decoded by the one decoder
      return;
    }
    const size_t left = Available();
    if (left == 0 && inputEnded_) {
      ended_ = true;
      return;
    }
    // The next member starts with the bytes left over.
    std::vector<uint8_t> rest(left);
    if (left) std::memcpy(rest.data(), kind_ == Gzip ? zs_.next_in : reinterpret_cast<const uint8_t*>(bs_.next_in), left);
    Finish();
    if (!Start()) {
      ended_ = true;
      return;
    }
    if (left) std::memcpy(in_.data(), rest.data(), left);
    SetInput(left);
  }

  TKind kind_;
  int fd_ = -1;
  bool ok_ = false;
  bool inputEnded_ = false;
  bool ended_ = false;
  bool streamEnded_ = false;
  bool cutShort_ = false;
  std::vector<uint8_t> in_, out_;
  z_stream zs_{};
  bz_stream bs_{};
  lzma_stream ls_ = LZMA_STREAM_INIT;
  bool zStarted_ = false, bStarted_ = false, lStarted_ = false;
};

la_ssize_t TolerantRead(archive*, void* client, const void** buffer) {
  return static_cast<TTolerantStream*>(client)->Read(buffer);
}

// Only filters that libarchive runs through a linked library: its fallbacks start
// external programs, which a file browser must never do for a file it is shown.
void EnableFilters(archive* a) {
  if (archive_zlib_version()) archive_read_support_filter_gzip(a);
  if (archive_bzlib_version()) archive_read_support_filter_bzip2(a);
  if (archive_liblzma_version()) {
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
  }
  if (archive_liblz4_version()) archive_read_support_filter_lz4(a);
  if (archive_libzstd_version()) archive_read_support_filter_zstd(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_uu(a);
  archive_read_support_filter_rpm(a);
}

// Every format but mtree (its entries name other files of this machine, which the
// reader would open and read) and the empty format (a compressed empty file is an
// empty entry, not an empty archive).
void EnableFormats(archive* a) {
  archive_read_support_format_7zip(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_warc(a);
  archive_read_support_format_xar(a);
  archive_read_support_format_zip(a);
}

std::string ArchiveError(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text && *text ? ValidUtf8(text) : std::string(fallback);
}

// The filters between the file and the format, innermost (next to the format) first;
// the final "none" filter that reads the file is left out.
std::vector<int> CompressionFilters(archive* a) {
  std::vector<int> codes;
  const int count = archive_filter_count(a);
  for (int i = 0; i + 1 < count; ++i) codes.push_back(archive_filter_code(a, i));
  return codes;
}

bool IsUnrecognisedFormat(archive* a) {
  const char* text = archive_error_string(a);
  return text && std::strcmp(text, "Unrecognized archive format") == 0;
}

// Opens the files for reading (libarchive already picks the format while opening).
// When no format knows the data, unrecognised is set and filters tells which
// compression filters did.
ReadHandle OpenReader(const std::vector<std::string>& files, TReadMode mode, std::string& error,
                      bool* unrecognised = nullptr, std::vector<int>* filters = nullptr) {
  ReadHandle a(archive_read_new());
  if (!a) {
    error = "out of memory";
    return nullptr;
  }
  switch (mode) {
    case TReadMode::Formats:
      EnableFilters(a.get());
      EnableFormats(a.get());
      break;
    case TReadMode::Raw:
      EnableFilters(a.get());
      archive_read_support_format_raw(a.get());
      break;
    case TReadMode::ZipStream:
    case TReadMode::ZipVolumes:
      archive_read_support_format_zip_streamable(a.get());
      break;
    case TReadMode::TolerantTar:
      archive_read_support_format_tar(a.get());
      break;
  }
  if ((mode == TReadMode::Formats || mode == TReadMode::Raw) && AsksForTooBigDictionary(files[0])) {
    error = "the compressed data asks for too much memory";
    return nullptr;
  }
  int r;
  if (mode == TReadMode::TolerantTar) {
    // The stream lives as long as the reader: it is closed with it.
    auto* stream = new TTolerantStream(files[0], TTolerantStream::KindOf(files[0]));
    if (!stream->Ok()) {
      delete stream;
      error = "cannot open the archive";
      return nullptr;
    }
    r = archive_read_open(a.get(), stream, nullptr, &TolerantRead, [](archive*, void* client) {
      delete static_cast<TTolerantStream*>(client);
      return ARCHIVE_OK;
    });
  } else if (files.size() == 1) {
    r = archive_read_open_filename(a.get(), files[0].c_str(), kBlockSize);
  } else {
    std::vector<const char*> names;
    for (const auto& f : files) names.push_back(f.c_str());
    names.push_back(nullptr);
    r = archive_read_open_filenames(a.get(), names.data(), kBlockSize);
  }
  if (r != ARCHIVE_OK) {
    if (unrecognised && IsUnrecognisedFormat(a.get())) {
      *unrecognised = true;
      error = "not an archive";
      if (filters) *filters = CompressionFilters(a.get());
    } else {
      error = ArchiveError(a.get(), "cannot open the archive");
    }
    return nullptr;
  }
  return a;
}

const char* FilterKind(int code) {
  switch (code) {
    case ARCHIVE_FILTER_GZIP: return "GZIP";
    case ARCHIVE_FILTER_BZIP2: return "BZIP2";
    case ARCHIVE_FILTER_COMPRESS: return "COMPRESS";
    case ARCHIVE_FILTER_LZMA: return "LZMA";
    case ARCHIVE_FILTER_XZ: return "XZ";
    case ARCHIVE_FILTER_UU: return "UUE";
    case ARCHIVE_FILTER_RPM: return "RPM";
    case ARCHIVE_FILTER_LZIP: return "LZIP";
    case ARCHIVE_FILTER_LZ4: return "LZ4";
    case ARCHIVE_FILTER_ZSTD: return "ZSTD";
    default: return "COMPRESSED";
  }
}

const char* FilterSuffix(int code) {
  switch (code) {
    case ARCHIVE_FILTER_GZIP: return ".GZ";
    case ARCHIVE_FILTER_BZIP2: return ".BZ2";
    case ARCHIVE_FILTER_COMPRESS: return ".Z";
    case ARCHIVE_FILTER_LZMA: return ".LZMA";
    case ARCHIVE_FILTER_XZ: return ".XZ";
    case ARCHIVE_FILTER_UU: return ".UUE";
    case ARCHIVE_FILTER_RPM: return ".RPM";
    case ARCHIVE_FILTER_LZIP: return ".LZ";
    case ARCHIVE_FILTER_LZ4: return ".LZ4";
    case ARCHIVE_FILTER_ZSTD: return ".ZST";
    default: return "";
  }
}

const char* FormatKind(int format) {
  switch (format & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_CPIO: return "CPIO";
    case ARCHIVE_FORMAT_TAR: return "TAR";
    case ARCHIVE_FORMAT_ISO9660: return "ISO9660";
    case ARCHIVE_FORMAT_ZIP: return "ZIP";
    case ARCHIVE_FORMAT_AR: return "AR";
    case ARCHIVE_FORMAT_XAR: return "XAR";
    case ARCHIVE_FORMAT_LHA: return "LHA";
    case ARCHIVE_FORMAT_CAB: return "CAB";
    case ARCHIVE_FORMAT_RAR: return "RAR";
    case ARCHIVE_FORMAT_7ZIP: return "7-ZIP";
    case ARCHIVE_FORMAT_WARC: return "WARC";
    case ARCHIVE_FORMAT_RAR_V5: return "RAR5";
    default: return "";
  }
}

// "TAR", "TAR.GZ", "TAR.GZ.UUE" (a uuencoded tar.gz), "GZIP", "BZIP2.UUE"...
std::string KindOf(archive* a, TReadMode mode) {
  if (mode == TReadMode::ZipStream || mode == TReadMode::ZipVolumes) return "ZIP";
  const std::vector<int> filters = CompressionFilters(a);
  std::string kind;
  size_t first = 0;
  if (mode == TReadMode::Raw) {
    if (filters.empty()) return {};
    kind = FilterKind(filters[0]);
    first = 1;
  } else {
    kind = FormatKind(archive_format(a));
    if (kind.empty()) return {};
  }
  for (size_t i = first; i < filters.size(); ++i) kind += FilterSuffix(filters[i]);
  return kind;
}

// The one entry of a compressed file is named like the file without its compression
// extensions ("game.tap.gz" gives "game.tap"), one per compression layer.
std::string RawEntryName(const std::string& path, size_t layers) {
  static const char* const kCompressed[] = {"gz",  "gzip", "bz2", "bz", "bzip2", "xz",  "lzma",
                                            "lz",  "z",    "zst", "lz4", "uue",  "uu"};
  std::string name = FileNamePart(path);
  for (size_t n = 0; n < layers; ++n) {
    const std::string ext = LowerExtension(name);
    if (ext.empty()) break;
    const std::string stem = name.substr(0, name.size() - ext.size() - 1);
    if (std::find(std::begin(kCompressed), std::end(kCompressed), ext) != std::end(kCompressed)) {
      name = stem;
    } else if (ext == "tgz" || ext == "taz" || ext == "tbz" || ext == "tbz2" || ext == "tb2" || ext == "txz" ||
               ext == "tlz") {
      name = stem + ".tar";
      break;
    } else {
      break;
    }
  }
  return name.empty() ? std::string("data") : name;
}

// The failure of the first header read says the directory is encrypted: only RAR and
// 7z encrypt their headers (a zip's local header may carry the flag of an encrypted
// entry, which says nothing about the directory).
bool EncryptedDirectory(archive* a) {
  const int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
  if (format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5 && format != ARCHIVE_FORMAT_7ZIP) return false;
  if (archive_read_has_encrypted_entries(a) > 0) return true;
  const std::string text = LowerAscii(ArchiveError(a, ""));
  return text.find("encrypt") != std::string::npos;
}

// Reads the data of the current entry (at most limit + 1 bytes), feeding the CRC
// register and, when out is given, appending the bytes to it.
enum class TDataResult { Done, TooBig, Failed };

TDataResult ReadEntryData(archive* a, int64_t limit, uint32_t& crc, int64_t& size, std::string* out,
                          std::string& error) {
  thread_local std::vector<char> block(kBlockSize);
  uint32_t reg = 0xFFFFFFFFu;
  size = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, block.data(), block.size());
    if (n < 0) {
      error = "damaged archive: " + ArchiveError(a, "cannot read the entry");
      return TDataResult::Failed;
    }
    if (n == 0) break;
    size += n;
    if (size > limit) return TDataResult::TooBig;
    Crc32Update(block.data(), static_cast<size_t>(n), reg);
    if (out) out->append(block.data(), static_cast<size_t>(n));
  }
  crc = ~reg;
  return TDataResult::Done;
}

// The CRC32, size and stamp a gzip file keeps in its header and its 8-byte trailer.
struct TGzipFacts {
  bool ok = false;
  uint32_t crc = 0;
  uint32_t size = 0;
  int64_t modified = 0;
};

TGzipFacts GzipFacts(const std::string& path) {
  TGzipFacts facts;
  uint8_t head[10];
  uint8_t tail[8];
  if (!ReadFileBytes(path, 0, head, sizeof head) || !ReadFileBytes(path, -8, tail, sizeof tail)) return facts;
  if (head[0] != 0x1F || head[1] != 0x8B) return facts;
  facts.ok = true;
  facts.modified = Le32(head + 4);
  facts.crc = Le32(tail);
  facts.size = Le32(tail + 4);
  return facts;
}

// What a walk over the headers of an archive found.
struct TWalk {
  int code = acOk;
  std::string error;
  std::string kind;
  bool unrecognised = false;      // no format knew the file
  bool compressed = false;        // a compression filter knew it
  bool stopped = false;           // the visitor ended the walk
  std::vector<int> filters;       // as CompressionFilters
  TGzipFacts gzip;                // a plain gzip file read as one entry
};

// Called for every header with the entry as listed; returns false to end the walk.
using TVisit = std::function<bool(TArchiveEntry& entry, archive* a, TWalk& walk)>;

// The fields of a header as listed.
TArchiveEntry EntryOf(archive_entry* e) {
  TArchiveEntry entry;
  const char* utf8 = archive_entry_pathname_utf8(e);
  entry.name = utf8 ? ValidUtf8(utf8) : ValidUtf8(archive_entry_pathname(e));
  if (archive_entry_size_is_set(e) && archive_entry_size(e) >= 0) entry.size = archive_entry_size(e);
  if (archive_entry_mtime_is_set(e)) {
    entry.modified = archive_entry_mtime(e);
    entry.hasModified = true;
  }
  const mode_t perm = archive_entry_perm(e);
  if (perm != 0 && !(perm & S_IWUSR)) entry.attributes |= eaReadOnly;
  const mode_t type = archive_entry_filetype(e);
  entry.directory = type == AE_IFDIR;
  entry.link = type == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
  entry.encrypted = archive_entry_is_encrypted(e) != 0;
  if (entry.directory) {
    entry.size = 0;
    if (!entry.name.empty() && entry.name.back() != '/') entry.name += '/';
  }
  return entry;
}

bool IsPlainGzip(const std::vector<int>& filters) { return filters.size() == 1 && filters[0] == ARCHIVE_FILTER_GZIP; }

TWalk Walk(const std::string& path, const std::vector<std::string>& files, TReadMode mode, const TVisit& visit) {
  TWalk walk;
  ReadHandle a = OpenReader(files, mode, walk.error, &walk.unrecognised, &walk.filters);
  if (!a) {
    walk.code = acFailure;
    walk.compressed = !walk.filters.empty();
    // The raw format takes any data but none at all.
    if (mode == TReadMode::Raw && walk.unrecognised && walk.compressed) walk.error = "the compressed file is empty";
    return walk;
  }
  walk.filters = CompressionFilters(a.get());
  walk.compressed = !walk.filters.empty();
  if (mode == TReadMode::Raw && !walk.compressed) {
    walk.code = acFailure;
    walk.error = "not an archive";
    return walk;
  }
  if (mode == TReadMode::Raw && IsPlainGzip(walk.filters)) walk.gzip = GzipFacts(path);

  size_t headers = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      walk.code = acFailure;
      if (headers == 0 && IsUnrecognisedFormat(a.get())) {
        walk.unrecognised = true;
        walk.error = "not an archive";
      } else if (headers == 0 && EncryptedDirectory(a.get())) {
        walk.code = acPassword;
        walk.error = "the archive's directory is encrypted";
      } else {
        walk.error = (headers == 0 ? "cannot read the archive: " : "damaged archive: ") +
                     ArchiveError(a.get(), "read error");
      }
      break;
    }
    if (++headers > kMaxEntries) {
      walk.code = acFailure;
      walk.error = "too many entries";
      break;
    }
    if (walk.kind.empty()) walk.kind = KindOf(a.get(), mode);
    TArchiveEntry entry = EntryOf(e);
    if (mode == TReadMode::Raw) {
      entry.name = RawEntryName(path, walk.filters.size());
      entry.packedSize = -1;
      if (walk.gzip.ok) {
        entry.size = walk.gzip.size;
        if (walk.gzip.modified != 0) {
          entry.modified = walk.gzip.modified;
          entry.hasModified = true;
        }
      }
    }
    if (!visit(entry, a.get(), walk)) {
      walk.stopped = true;
      break;
    }
    if (mode == TReadMode::Raw) break;  // one entry; the stream has no further header
  }
  if (walk.kind.empty() && !walk.unrecognised) walk.kind = KindOf(a.get(), mode);
  return walk;
}

// A zip's first local header (or the marker that starts a split zip's first volume).
bool StartsLikeZip(const std::string& path) {
  uint8_t head[4];
  return ReadFileBytes(path, 0, head, sizeof head) && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 7 && head[3] == 8) || (head[2] == '0' && head[3] == '0'));
}

// True when the last 64 KiB of the file (and the 22 bytes of the record) hold the
// signature of a zip's end record.
bool HasZipEndRecord(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const size_t tail = static_cast<size_t>(std::min<int64_t>(st.st_size, 65535 + 22));
  std::string bytes(tail, '\0');
  if (!ReadFileBytes(path, -static_cast<int64_t>(tail), reinterpret_cast<uint8_t*>(bytes.data()), tail)) return false;
  return bytes.find(std::string("PK\x05\x06", 4)) != std::string::npos;
}

// The attempts for a file libzip refused: the volumes of a split zip; else every format;
// a compressed single file when no format knew it; the local headers of a zip whose
// central directory could not be read.
TArchiveListing ListWithLibarchive(const std::string& path, const TEntryFilter& keep, bool computeMissingCrc) {
  size_t nameBytes = 0;
  TArchiveListing listing;
  const TVisit collect = [&](TArchiveEntry& entry, archive* a, TWalk& walk) {
    if (keep && !keep(entry.name)) return true;
    nameBytes += entry.name.size();
    if (nameBytes > kMaxNameBytes) {
      walk.code = acFailure;
      walk.error = "too many entries";
      return false;
    }
    const bool trailer = entry.hasCrc;
    if (computeMissingCrc && !trailer && !entry.directory && !entry.link && !entry.encrypted &&
        entry.size <= kMaxEntrySize) {
      int64_t size = 0;
      uint32_t crc = 0;
      std::string error;
      switch (ReadEntryData(a, kMaxEntrySize, crc, size, nullptr, error)) {
        case TDataResult::Done:
          entry.crc = crc;
          entry.hasCrc = true;
          if (entry.size < 0) entry.size = size;
          break;
        case TDataResult::TooBig: break;
        case TDataResult::Failed:
          listing.entries.push_back(std::move(entry));
          walk.code = acFailure;
          walk.error = error;
          return false;
      }
    }
    listing.entries.push_back(std::move(entry));
    return true;
  };

  // A gzip file keeps the CRC32 in its trailer: read without decompressing, and
  // given like the stored CRC32 of a zip entry, with or without computeMissingCrc.
  const TVisit rawCollect = [&](TArchiveEntry& entry, archive* a, TWalk& walk) {
    if (walk.gzip.ok) {
      entry.crc = walk.gzip.crc;
      entry.hasCrc = true;
    }
    return collect(entry, a, walk);
  };

  auto finish = [&](const TWalk& walk) {
    listing.code = walk.code;
    listing.error = walk.error;
    listing.kind = walk.kind;
    if (walk.code == acPassword) listing.entries.clear();
    return listing;
  };

  const std::vector<std::string> volumes = ZipVolumes(path);
  if (!volumes.empty()) return finish(Walk(path, volumes, TReadMode::ZipVolumes, collect));

  const std::vector<std::string> one = {path};
  TWalk walk = Walk(path, one, TReadMode::Formats, collect);
  // A tar in a gzip, bzip2 or xz file that ends early: its entries up to the damage.
  if (walk.code == acFailure && TTolerantStream::KindOf(path) != TTolerantStream::None) {
    TArchiveListing first = listing;
    listing = TArchiveListing();
    nameBytes = 0;
    TWalk tolerant = Walk(path, one, TReadMode::TolerantTar, collect);
    if (listing.entries.size() > first.entries.size()) {
      tolerant.code = acFailure;
      tolerant.error = "damaged archive: the compressed data ends early (" + walk.error + ")";
      tolerant.kind = std::string("TAR.") + (TTolerantStream::KindOf(path) == TTolerantStream::Gzip    ? "GZ"
                                             : TTolerantStream::KindOf(path) == TTolerantStream::Bzip2 ? "BZ2"
                                                                                                        : "XZ");
      return finish(tolerant);
    }
    listing = std::move(first);
  }
  if (walk.unrecognised) {
    listing.entries.clear();
    if (!walk.compressed) return finish(walk);
    return finish(Walk(path, one, TReadMode::Raw, rawCollect));
  }
  if (walk.code == acFailure && StartsLikeZip(path)) {
    TArchiveListing first = listing;
    listing = TArchiveListing();
    nameBytes = 0;
    TWalk local = Walk(path, one, TReadMode::ZipStream, collect);
    if (listing.entries.size() > first.entries.size()) {
      // The local headers read to their end, but the directory is still damaged.
      if (local.code == acOk) {
        local.code = acFailure;
        local.error = walk.error;
      }
      return finish(local);
    }
    listing = std::move(first);
  }
  // Read front to back, a zip cut inside its central directory lists every entry
  // and ends without an error; the missing end record tells.
  if (walk.code == acOk && walk.kind == "ZIP" && !HasZipEndRecord(path)) {
    walk.code = acFailure;
    walk.error = "damaged archive: the zip's central directory is incomplete";
  }
  return finish(walk);
}

// Takes the entry named name out through libarchive.
int ExtractWithLibarchive(const std::string& path, const std::string& name, std::string& bytes, std::string& why) {
  int code = acNothing;
  const TVisit find = [&](TArchiveEntry& entry, archive* a, TWalk&) {
    if (entry.name != name) return true;
    if (entry.encrypted) {
      why = "the entry is encrypted";
      code = acPassword;
    } else if (entry.directory) {
      why = "a folder cannot be taken out";
      code = acFailure;
    } else if (entry.link) {
      why = "a link cannot be taken out";
      code = acFailure;
    } else if (entry.size > kMaxEntrySize) {
      why = "the entry is too big";
      code = acFailure;
    } else if (entry.size == 0) {
      why = "the entry is empty";
      code = acFailure;
    } else {
      if (entry.size > 0) bytes.reserve(static_cast<size_t>(entry.size));
      uint32_t crc = 0;
      int64_t size = 0;
      std::string error;
      switch (ReadEntryData(a, kMaxEntrySize, crc, size, &bytes, error)) {
        case TDataResult::Done:
          code = acOk;
          if (bytes.empty()) {
            why = "the entry is empty";
            code = acFailure;
          } else if (entry.hasCrc &&
                     (crc != entry.crc || (entry.size >= 0 && static_cast<int64_t>(bytes.size()) != entry.size))) {
            why = "damaged archive: CRC error";
            code = acFailure;
          }
          break;
        case TDataResult::TooBig:
          why = "the entry is too big";
          code = acFailure;
          break;
        case TDataResult::Failed:
          why = error;
          code = acFailure;
          break;
      }
    }
    return false;
  };

  // A gzip file's trailer is checked against the data (libarchive does not check it).
  const TVisit rawFind = [&](TArchiveEntry& entry, archive* a, TWalk& walk) {
    if (walk.gzip.ok) {
      entry.crc = walk.gzip.crc;
      entry.hasCrc = true;
    }
    return find(entry, a, walk);
  };

  auto result = [&](const TWalk& walk) -> int {
    if (walk.stopped) {
      if (code != acOk) bytes.clear();
      return code;
    }
    bytes.clear();
    if (walk.code != acOk) {
      why = walk.error;
      return walk.code;
    }
    why = "no such entry";
    return acNothing;
  };

  const std::vector<std::string> volumes = ZipVolumes(path);
  if (!volumes.empty()) return result(Walk(path, volumes, TReadMode::ZipVolumes, find));

  const std::vector<std::string> one = {path};
  TWalk walk = Walk(path, one, TReadMode::Formats, find);
  // An entry before the damage of a compressed tar that ends early.
  if (!walk.stopped && walk.code == acFailure && TTolerantStream::KindOf(path) != TTolerantStream::None) {
    const TWalk tolerant = Walk(path, one, TReadMode::TolerantTar, find);
    if (tolerant.stopped) return result(tolerant);
  }
  if (walk.unrecognised && walk.compressed) return result(Walk(path, one, TReadMode::Raw, rawFind));
  if (!walk.stopped && walk.code == acFailure && !walk.unrecognised && StartsLikeZip(path)) {
    const TWalk local = Walk(path, one, TReadMode::ZipStream, find);
    if (local.stopped) return result(local);
  }
  return result(walk);
}

// ---------------------------------------------------------------------------------
// Renaming

bool IsTarWithPlainFilters(archive* a) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_TAR) return false;
  const std::vector<int> filters = CompressionFilters(a);
  if (filters.size() > 1) return false;
  return filters.empty() || filters[0] == ARCHIVE_FILTER_GZIP || filters[0] == ARCHIVE_FILTER_BZIP2 ||
         filters[0] == ARCHIVE_FILTER_XZ;
}

// True when the zip starts with its first entry: libzip writes a zip anew from its
// entries, so whatever came before them (the program of a self-extracting zip)
// would be lost.
bool ZipWithoutStub(const std::string& path) {
  uint8_t head[4];
  return ReadFileBytes(path, 0, head, sizeof head) && head[0] == 'P' && head[1] == 'K' &&
         ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6));
}

// True when the zip ends with its end record and that record's comment: libzip writes a
// zip anew without whatever follows (a signature block, a comment of another length
// than its record says), which a rename would lose.
bool ZipEndsWithItsEndRecord(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size < 22) return false;
  // The end record (22 bytes and a comment of at most 65535) lies in the last 65557 bytes.
  const int64_t span = std::min<int64_t>(st.st_size, 22 + 65535);
  std::vector<uint8_t> tail(static_cast<size_t>(span));
  if (!ReadFileBytes(path, st.st_size - span, tail.data(), tail.size())) return false;
  for (int64_t at = span - 22; at >= 0; --at) {
    const uint8_t* p = tail.data() + at;
    if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
    // The record whose comment reaches exactly to the end (a comment may hold the
    // signature's bytes: an earlier record is tried then).
    const int64_t commentLength = p[20] | p[21] << 8;
    if (at + 22 + commentLength == span) return true;
  }
  return false;
}

// The renames of one call are valid together: every entry is there and renamed once,
// and every new name is the only one of its kind (whatever its letters' case) among the
// names the archive will hold. acNothing when an entry is missing.
int CheckRenames(const std::vector<std::string>& names, const std::vector<TEntryRename>& renames,
                 std::vector<size_t>& indexes, std::string& why) {
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < names.size(); ++i) byName.emplace(names[i], i);
  std::vector<const std::string*> finals(names.size());
  for (size_t i = 0; i < names.size(); ++i) finals[i] = &names[i];
  indexes.clear();
  for (const TEntryRename& r : renames) {
    const auto it = byName.find(r.from);
    if (it == byName.end()) {
      why = "no such entry";
      return acNothing;
    }
    if (r.to.empty()) {
      why = "the new name is empty";
      return acFailure;
    }
    if (r.to == r.from) {
      why = "the entry has that name already";
      return acFailure;
    }
    if (finals[it->second] != &names[it->second]) {
      why = "an entry is renamed twice";
      return acFailure;
    }
    finals[it->second] = &r.to;
    indexes.push_back(it->second);
  }
  std::unordered_map<std::string, int> folded;
  for (const std::string* name : finals) ++folded[FoldName(*name)];
  for (const TEntryRename& r : renames)
    if (folded[FoldName(r.to)] > 1) {
      why = "an entry of that name exists";
      return acFailure;
    }
  return acOk;
}

int RenameInZip(const std::string& path, const std::vector<TEntryRename>& renames, std::string& why) {
  if (!ZipWithoutStub(path)) {
    why = "a self-extracting archive cannot be edited";
    return acFailure;
  }
  if (!ZipEndsWithItsEndRecord(path)) {
    why = "the archive has bytes after its end (a signature or a comment of another length), which rewriting it "
          "would lose";
    return acFailure;
  }
  std::string error;
  ZipHandle za = OpenZip(path, 0, error);
  if (!za) {
    why = "cannot open the archive: " + error;
    return acFailure;
  }
  // The names as listed (a folder with its closing slash) find the entries; the names
  // as stored are what the new names must not meet.
  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  std::vector<std::string> listed, stored;
  for (zip_int64_t i = 0; i < count; ++i) {
    TArchiveEntry entry;
    ZipEntryAt(za.get(), static_cast<zip_uint64_t>(i), entry);
    listed.push_back(entry.name);
    const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    stored.push_back(name ? name : "");
  }
  std::vector<size_t> indexes;
  int code = CheckRenames(listed, renames, indexes, why);
  if (code != acOk) return code;
  std::vector<TEntryRename> asStored;
  for (size_t k = 0; k < renames.size(); ++k) asStored.push_back({stored[indexes[k]], renames[k].to});
  std::vector<size_t> unused;
  code = CheckRenames(stored, asStored, unused, why);
  if (code != acOk) return code == acNothing ? acFailure : code;
  // When a new name is another entry's name now, each entry first takes a name no entry
  // has (a folder keeping its closing slash), then its new one: names that pass from one
  // entry to another within the call never meet.
  std::unordered_map<std::string, size_t> now;
  for (size_t i = 0; i < stored.size(); ++i) now.emplace(stored[i], i);
  bool passing = false;
  for (size_t k = 0; k < renames.size(); ++k) {
    const auto it = now.find(renames[k].to);
    if (it != now.end() && it->second != indexes[k]) passing = true;
  }
  for (int phase = passing ? 0 : 1; phase < 2; ++phase)
    for (size_t k = 0; k < renames.size(); ++k) {
      const std::string& old = stored[indexes[k]];
      const bool folder = !old.empty() && old.back() == '/';
      const std::string name =
          phase == 0 ? ".kestrelview-rename-" + std::to_string(k) + (folder ? "/" : "") : renames[k].to;
      if (zip_file_rename(za.get(), static_cast<zip_uint64_t>(indexes[k]), name.c_str(), ZIP_FL_ENC_UTF_8) != 0) {
        why = std::string("cannot rename the entry: ") + zip_strerror(za.get());
        return acFailure;  // the handle discards the changes
      }
    }
  if (zip_close(za.get()) != 0) {
    why = std::string("cannot write the archive: ") + zip_strerror(za.get());
    return acFailure;  // the handle discards the changes; the file is as it was
  }
  za.release();  // closed
  return acOk;
}

struct WriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
using WriteHandle = std::unique_ptr<archive, WriteFree>;

// A temporary file beside the original, removed unless kept.
class TTemporaryFile {
 public:
  explicit TTemporaryFile(const std::string& beside) {
    const size_t slash = beside.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : beside.substr(0, slash);
    path_ = folder + "/." + FileNamePart(beside) + ".XXXXXX";
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) path_.clear();
  }
  ~TTemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// The tar format to write for the one the headers showed: plain ustar (and old tar)
// is written by the pax writer in its restricted form, which writes the same ustar
// headers but can still hold a new name that does not fit into them.
int TarWriteFormat(int seen) {
  if (seen == ARCHIVE_FORMAT_TAR_USTAR || seen == ARCHIVE_FORMAT_TAR) return ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  return seen;
}

// Of two tar formats met among the headers, the richer: a pax or GNU archive may start
// with headers that need none of its extensions, and then read as plain ustar.
int RichestTar(int a, int b) {
  auto rank = [](int f) {
    switch (f) {
      case ARCHIVE_FORMAT_TAR_PAX_INTERCHANGE: return 4;
      case ARCHIVE_FORMAT_TAR_GNUTAR: return 3;
      case ARCHIVE_FORMAT_TAR_PAX_RESTRICTED: return 2;
      case ARCHIVE_FORMAT_TAR_USTAR: return 1;
      default: return 0;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

int RenameInTar(const std::string& path, const std::vector<TEntryRename>& renames, std::string& why) {
  const std::vector<std::string> one = {path};
  // First pass: the entries are there, the new names are free, the archive reads to its end.
  std::vector<std::string> names;
  int format = 0;
  std::vector<int> filters;
  {
    std::string error;
    ReadHandle a = OpenReader(one, TReadMode::Formats, error);
    if (!a) {
      why = "cannot open the archive: " + error;
      return acFailure;
    }
    for (;;) {
      archive_entry* e = nullptr;
      const int r = archive_read_next_header(a.get(), &e);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        why = "cannot read the archive: " + ArchiveError(a.get(), "read error");
        return acFailure;
      }
      if (!IsTarWithPlainFilters(a.get())) {
        why = "this kind of archive cannot be edited";
        return acFailure;
      }
      format = format == 0 ? archive_format(a.get()) : RichestTar(format, archive_format(a.get()));
      filters = CompressionFilters(a.get());
      names.push_back(EntryOf(e).name);
    }
  }
  std::vector<size_t> indexes;
  if (const int code = CheckRenames(names, renames, indexes, why); code != acOk) return code;
  std::unordered_map<std::string, std::string> renamed;
  for (const TEntryRename& r : renames) renamed.emplace(r.from, r.to);

  struct stat original {};
  if (::stat(path.c_str(), &original) != 0) {
    why = "cannot open the archive";
    return acFailure;
  }
  TTemporaryFile temp(path);
  if (temp.Fd() < 0) {
    why = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return acFailure;
  }

  std::string error;
  ReadHandle in = OpenReader(one, TReadMode::Formats, error);
  WriteHandle out(archive_write_new());
  if (!in || !out) {
    why = "cannot open the archive: " + error;
    return acFailure;
  }
  auto writeError = [&](const char* what) {
    why = std::string(what) + ArchiveError(out.get(), "write error");
    return acFailure;
  };
  if (archive_write_set_format(out.get(), TarWriteFormat(format)) != ARCHIVE_OK)
    return writeError("cannot write this archive: ");
  // The writer stacks filters from the format outwards, the order the reader lists them.
  for (int filter : filters)
    if (archive_write_add_filter(out.get(), filter) != ARCHIVE_OK) return writeError("cannot write this archive: ");
  // No padding beyond what tar itself needs when compressed; plain tars keep blocks.
  if (!filters.empty()) archive_write_set_bytes_in_last_block(out.get(), 1);
  if (archive_write_open_fd(out.get(), temp.Fd()) != ARCHIVE_OK) return writeError("cannot write the archive: ");

  std::vector<char> block(kBlockSize);
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(in.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      why = "cannot read the archive: " + ArchiveError(in.get(), "read error");
      return acFailure;
    }
    const TArchiveEntry listed = EntryOf(e);
    const char* oldStored = archive_entry_pathname(e);
    const std::string stored = oldStored ? oldStored : "";
    if (const auto it = renamed.find(listed.name); it != renamed.end()) {
      std::string target = it->second;
      // A folder keeps its closing slash as tar writes it.
      if (listed.directory && !stored.empty() && stored.back() != '/' && !target.empty() && target.back() == '/')
        target.pop_back();
      archive_entry_set_pathname_utf8(e, target.c_str());
    }
    // A hard link to the renamed entry follows it.
    const char* hardlink = archive_entry_hardlink(e);
    if (hardlink && !listed.directory) {
      const char* utf8 = archive_entry_hardlink_utf8(e);
      const auto it = renamed.find(ValidUtf8(utf8 ? utf8 : hardlink));
      if (it != renamed.end()) archive_entry_set_hardlink_utf8(e, it->second.c_str());
    }
    // Holes of a sparse file are read as zeros and written as data.
    archive_entry_sparse_clear(e);
    if (archive_write_header(out.get(), e) != ARCHIVE_OK) return writeError("cannot write the archive: ");
    if (archive_entry_size(e) > 0) {
      for (;;) {
        const la_ssize_t n = archive_read_data(in.get(), block.data(), block.size());
        if (n < 0) {
          why = "damaged archive: " + ArchiveError(in.get(), "read error");
          return acFailure;
        }
        if (n == 0) break;
        if (archive_write_data(out.get(), block.data(), static_cast<size_t>(n)) != n)
          return writeError("cannot write the archive: ");
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return writeError("cannot write the archive: ");
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK) return writeError("cannot write the archive: ");
  if (::fchmod(temp.Fd(), original.st_mode & 07777) != 0 || ::fsync(temp.Fd()) != 0 || !temp.Close()) {
    why = std::string("cannot write the archive: ") + std::strerror(errno);
    return acFailure;
  }
  if (::rename(temp.Path().c_str(), path.c_str()) != 0) {
    why = std::string("cannot replace the archive: ") + std::strerror(errno);
    return acFailure;
  }
  temp.Keep();
  return acOk;
}

// The kind that renaming works with: 'Z' zip through libzip, 'T' tar, 0 neither.
char EditableKind(const std::string& path) {
  struct stat st {};
  std::string error;
  if (!StatRegularFile(path, st, error) || st.st_size == 0) return 0;
  if (OpenZipToRead(path, error)) return ZipWithoutStub(path) ? 'Z' : 0;
  ReadHandle a = OpenReader({path}, TReadMode::Formats, error);
  if (!a) return 0;
  archive_entry* e = nullptr;
  if (archive_read_next_header(a.get(), &e) < ARCHIVE_WARN) return 0;
  return IsTarWithPlainFilters(a.get()) ? 'T' : 0;
}

// Matches one UTF-8 character of name at i; returns its length.
size_t CharLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

TArchiveListing ListArchive(const std::string& path, const TEntryFilter& keep, bool computeMissingCrc) {
  TArchiveListing listing;
  struct stat st {};
  if (!StatRegularFile(path, st, listing.error)) {
    listing.code = acFailure;
    return listing;
  }
  if (st.st_size == 0) {
    listing.code = acFailure;
    listing.error = "empty file";
    return listing;
  }
  std::string error;
  if (ZipHandle za = OpenZipToRead(path, error)) {
    ListWithLibzip(za.get(), keep, listing);
    return listing;
  }
  return ListWithLibarchive(path, keep, computeMissingCrc);
}

bool ListPlainZipQuickly(const std::string& path, const TEntryFilter& keep, TArchiveListing& listing) {
  // The whole directory is read at once from the end of the file: a small zip is read
  // in one go, a big one takes a second read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22) return false;
  const int64_t size = st.st_size;
  const int64_t tailSize = std::min<int64_t>(size, 65535 + 22);
  std::string tail(static_cast<size_t>(tailSize), '\0');
  if (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - tailSize)) != static_cast<ssize_t>(tail.size()))
    return false;
  // The end record, with its comment reaching exactly to the end of the file.
  const auto* t = reinterpret_cast<const uint8_t*>(tail.data());
  int64_t record = -1;
  for (int64_t at = tailSize - 22; at >= 0; --at)
    if (t[at] == 'P' && t[at + 1] == 'K' && t[at + 2] == 5 && t[at + 3] == 6 && at + 22 + Le16(t + at + 20) == tailSize) {
      record = at;
      break;
    }
  if (record < 0) return false;
  const uint8_t* e = t + record;
  const uint32_t entries = Le16(e + 10), directorySize = Le32(e + 12), directoryOffset = Le32(e + 16);
  // One disk, no zip64 marks, the directory right before the end record.
  if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || Le16(e + 8) != entries || entries == 0xFFFF ||
      directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu)
    return false;
  const int64_t recordAt = size - tailSize + record;
  if (static_cast<int64_t>(directoryOffset) + directorySize != recordAt || directorySize > kMaxNameBytes) return false;
  std::string directory;
  const uint8_t* d;
  if (static_cast<int64_t>(directoryOffset) >= size - tailSize) {
    d = t + (directoryOffset - (size - tailSize));
  } else {
    directory.resize(directorySize);
    if (::pread(fd, directory.data(), directory.size(), directoryOffset) != static_cast<ssize_t>(directory.size()))
      return false;
    d = reinterpret_cast<const uint8_t*>(directory.data());
  }
  std::vector<TArchiveEntry> found;
  std::set<std::string> names;
  size_t at = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    if (at + 46 > directorySize || Le32(d + at) != 0x02014b50u) return false;
    const uint8_t* h = d + at;
    const uint16_t flags = Le16(h + 8), method = Le16(h + 10);
    const uint32_t crc = Le32(h + 16), packed = Le32(h + 20), unpacked = Le32(h + 24);
    const size_t nameLength = Le16(h + 28), extra = Le16(h + 30), comment = Le16(h + 32);
    const uint8_t system = h[5];
    const uint32_t external = Le32(h + 38);
    if (at + 46 + nameLength + extra + comment > directorySize || nameLength == 0) return false;
    // Encrypted entries, zip64 sizes and names that are not plain ASCII are left to
    // libzip (it reads names without the UTF-8 mark as code page 437).
    if ((flags & 1) || method == 99 || packed == 0xFFFFFFFFu || unpacked == 0xFFFFFFFFu) return false;
    std::string name(reinterpret_cast<const char*>(h + 46), nameLength);
    for (const char c : name)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    if (!names.insert(name).second) return false;
    at += 46 + nameLength + extra + comment;
    TArchiveEntry entry;
    entry.name = std::move(name);
    entry.size = unpacked;
    entry.packedSize = packed;
    entry.crc = crc;
    entry.hasCrc = true;
    entry.directory = IsZipDirectoryName(entry.name);
    ApplyZipAttributes(entry, system, external);
    if (entry.directory && !IsZipDirectoryName(entry.name)) entry.name += '/';
    if (keep && !keep(entry.name)) continue;
    found.push_back(std::move(entry));
  }
  if (at != directorySize) return false;
  listing = TArchiveListing();
  listing.kind = "ZIP";
  listing.entries = std::move(found);
  return true;
}

int ExtractArchiveEntry(const std::string& path, const std::string& entryName, std::string& bytes,
                        std::string* why) {
  bytes.clear();
  std::string reason;
  int code;
  struct stat st {};
  if (!StatRegularFile(path, st, reason)) {
    code = acFailure;
  } else if (st.st_size == 0) {
    reason = "empty file";
    code = acFailure;
  } else if (ZipHandle za = OpenZipToRead(path, reason)) {
    code = ExtractWithLibzip(za.get(), entryName, bytes, reason);
  } else {
    code = ExtractWithLibarchive(path, entryName, bytes, reason);
  }
  if (code != acOk) bytes.clear();
  if (why) *why = code == acOk ? std::string() : reason;
  return code;
}

bool CanRenameArchiveEntries(const std::string& path) { return EditableKind(path) != 0; }

int RenameArchiveEntry(const std::string& path, const std::string& entryName, const std::string& newName,
                       std::string* why) {
  return RenameArchiveEntries(path, {{entryName, newName}}, why);
}

int RenameArchiveEntries(const std::string& path, const std::vector<TEntryRename>& renames, std::string* why) {
  std::string reason;
  int code;
  // The file is written anew beside the file a link points at, and replaces that file
  // rather than the link.
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  if (renames.empty()) {
    code = acOk;
  } else {
    switch (EditableKind(target)) {
      case 'Z': code = RenameInZip(target, renames, reason); break;
      case 'T': code = RenameInTar(target, renames, reason); break;
      default:
        reason = "this kind of archive cannot be edited";
        code = acFailure;
        break;
    }
  }
  if (why) *why = code == acOk ? std::string() : reason;
  return code;
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*") return true;
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      starN += CharLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kv
