// The reader of Access knowledge databases (mdbtools behind ReadAccessDatabase), the
// code the command-line tool's "db read-mdb" runs for the window, on any file. Input:
// a selector byte, then the file from its first page on.
//   selector % 3: the signature written over the first page: 0 Jet 3 (pages of 2 KB),
//                 1 Jet 4 (4 KB), 2 ACE (4 KB); selector & 4: the input as it is
// What comes out must hold together: as many keys and extras as lines, an error only
// with no lines, no line beyond the limit.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "knowledge/KnowledgeImport.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The engine's name at offset 4 and its version at 0x14, as the first page holds them.
void Sign(std::vector<uint8_t>& bytes, int kind) {
  static const char* const names[] = {"Standard Jet DB", "Standard Jet DB", "Standard ACE DB"};
  const size_t page = kind == 0 ? 2048 : 4096;
  if (bytes.size() < page) bytes.resize(page, 0);
  bytes[0] = 0;
  bytes[1] = 1;
  bytes[2] = 0;
  bytes[3] = 0;
  const std::string name = names[kind];
  std::copy(name.begin(), name.end(), bytes.begin() + 4);
  bytes[4 + name.size()] = 0;
  bytes[0x14] = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 1 : 2);
}

// Seeds: the three signatures over empty pages, over pages that start as a table
// definition (the catalog is read from page 2) and over noise.
void MakeSeeds() {
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!to) return;
  std::filesystem::create_directories(to);
  int n = 0;
  for (int kind = 0; kind < 3; ++kind) {
    const size_t page = kind == 0 ? 2048 : 4096;
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<uint8_t> file(page * 4, 0);
      if (shape == 1) {
        file[page * 2] = 0x02;  // a table definition page
        file[page * 2 + 1] = 0x01;
        file[page * 2 + 2] = 'V';
        file[page * 2 + 3] = 'C';
      } else if (shape == 2) {
        uint32_t x = 2463534242u + static_cast<uint32_t>(kind);
        for (uint8_t& b : file) {
          x ^= x << 13;
          x ^= x >> 17;
          x ^= x << 5;
          b = static_cast<uint8_t>(x);
        }
      }
      Sign(file, kind);
      std::vector<uint8_t> seed = {static_cast<uint8_t>(kind)};
      seed.insert(seed.end(), file.begin(), file.end());
      kvfuzz::WriteSeed(to, "seed" + std::to_string(n++), seed);
    }
  }
}

std::string temporaryFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSeeds();
  temporaryFile = (std::filesystem::temp_directory_path() / ("fuzz-mdb-" + std::to_string(getpid()) + ".mdb")).string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (8u << 20)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (!(data[0] & 4)) Sign(bytes, data[0] % 3);
  {
    std::ofstream out(temporaryFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const kv::TImportFile file = kv::ReadAccessDatabase(QString::fromStdString(temporaryFile));
  Check(file.lines.size() == file.keys.size());
  Check(file.lines.size() == file.extras.size());
  Check(file.skipped >= 0);
  if (!file.error.isEmpty()) Check(file.lines.empty());
  for (const QString& line : file.lines) {
    Check(line.size() <= kv::kMaxImportLineLength + 64);
    Check(line.split(QLatin1Char('\t')).size() == 16);
  }
  return 0;
}
