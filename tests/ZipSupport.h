// Zip archives made by the tests, with libzip: entries from bytes, stored or deflated,
// optionally encrypted, with a chosen time.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kvtest {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool encrypted = false;  // needs a libzip with encryption; see ZipEncryptionWorks
  time_t modified = 0;     // 0: the time of writing
  bool directory = false;
};

// Writes a zip at path; false when libzip refuses something.
inline bool MakeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const ZipEntry& e : entries) {
    zip_int64_t index = -1;
    if (e.directory) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
      if (!source) break;
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      zip_discard(archive);
      return false;
    }
    if (e.modified != 0) zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), e.modified, 0);
    if (e.encrypted &&
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0 &&
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, "secret") != 0) {
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// True when this libzip can write encrypted entries.
inline bool ZipEncryptionWorks() {
  return zip_encryption_method_supported(ZIP_EM_AES_256, 1) || zip_encryption_method_supported(ZIP_EM_TRAD_PKWARE, 1);
}

}  // namespace kvtest
