// The files the benchmarks make their samples of: plain files, and zips made with
// libzip from bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "model/CRC32.h"

namespace kv::bench {

// Adds bytes as an entry; the buffer is freed by libzip.
inline bool AddEntry(zip_t* archive, const std::string& name, const QByteArray& bytes) {
  void* copy = std::malloc(static_cast<size_t>(bytes.size()));
  if (!copy) return false;
  std::memcpy(copy, bytes.constData(), static_cast<size_t>(bytes.size()));
  zip_source_t* source = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(bytes.size()), 1);
  if (!source) {
    std::free(copy);
    return false;
  }
  if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    return false;
  }
  return true;
}

// A zip holding one entry.
inline bool WriteZip(const QString& path, const std::string& entryName, const QByteArray& bytes) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  if (!AddEntry(archive, entryName, bytes)) {
    zip_discard(archive);
    return false;
  }
  return zip_close(archive) == 0;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Random bytes, minSize to maxSize of them, whose size and CRC32 no earlier call gave
// (taken keeps them): no two samples are the same file. crc is theirs.
inline QByteArray UniqueRandomBytes(std::mt19937_64& random, int minSize, int maxSize,
                                    std::set<std::pair<qint64, uint32_t>>& taken, uint32_t& crc) {
  QByteArray bytes;
  do {
    bytes.resize(minSize + static_cast<int>(random() % static_cast<uint64_t>(maxSize - minSize + 1)));
    for (int b = 0; b < bytes.size(); b += 8) {
      const uint64_t word = random();
      std::memcpy(bytes.data() + b, &word, static_cast<size_t>(std::min(8, static_cast<int>(bytes.size()) - b)));
    }
    crc = kv::Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
  } while (!taken.insert({bytes.size(), crc}).second);
  return bytes;
}

}  // namespace kv::bench
