// Shared pieces of the fuzz targets: seed corpora made from sample files when the
// target starts with KV_SEEDS_FROM (a folder of samples) and KV_SEEDS_TO (the
// corpus folder) in its environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kvfuzz {

inline void WriteSeed(const std::filesystem::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Calls make(path, bytes) for every sample file below KV_SEEDS_FROM and writes what
// it returns (when not empty) as a seed into KV_SEEDS_TO.
inline void MakeSeeds(const std::function<std::vector<uint8_t>(const std::filesystem::path&, const std::vector<uint8_t>&)>& make) {
  const char* from = std::getenv("KV_SEEDS_FROM");
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!from || !to) return;
  std::filesystem::create_directories(to);
  int n = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
    if (!entry.is_regular_file() || entry.file_size() > (4u << 20)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<uint8_t> seed = make(entry.path(), bytes);
    if (!seed.empty()) WriteSeed(to, "seed" + std::to_string(n++), seed);
  }
}

}  // namespace kvfuzz
