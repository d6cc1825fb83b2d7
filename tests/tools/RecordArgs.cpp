// Writes the arguments it was started with (each followed by a NUL byte) and then its
// working folder into the file named by KV_RECORD_FILE: the tests compare what a
// started program received, byte for byte.
#include <unistd.h>

#include <string>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* out = std::getenv("KV_RECORD_FILE");
  if (!out) return 2;
  const std::string partial = std::string(out) + ".part";
  std::FILE* f = std::fopen(partial.c_str(), "wb");
  if (!f) return 3;
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
  char folder[4096] = {};
  if (::getcwd(folder, sizeof folder)) std::fwrite(folder, 1, std::strlen(folder), f);
  std::fclose(f);
  // Appears whole or not at all.
  return std::rename(partial.c_str(), out) == 0 ? 0 : 4;
}
