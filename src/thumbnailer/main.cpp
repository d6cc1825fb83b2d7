// kestrelview-thumbnailer -s SIZE INPUT OUTPUT: the thumbnail of a Spectrum file for
// the desktop's file managers (through kestrelview.thumbnailer). INPUT is a path or a
// file:// URI; OUTPUT receives a PNG of the file's first picture, as the file list
// finds it, its largest side SIZE pixels and its aspect kept. A file with no picture
// gets no OUTPUT and exit status 1 (2 for usage errors). It runs once per file, so it
// links only the core: no Qt, no display, no D-Bus. A file is given at most a few
// seconds and a bounded amount of memory; past them the process ends without output.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "formats/Loader.h"
#include "formats/picture/PngFile.h"
#include "formats/picture/scrformat.h"
#include "model/Bytes.h"
#include "model/Sanitizer.h"
#include "model/SpectrumFile.h"

namespace {

constexpr int kExitNoPicture = 1;
constexpr int kExitUsage = 2;
constexpr unsigned kSecondsPerFile = 10;
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;
constexpr int64_t kReadLimit = 64 * 1024 * 1024;

int Usage(const std::string& message) {
  std::cerr << "kestrelview-thumbnailer: " << message << "\n"
            << "Usage: kestrelview-thumbnailer -s SIZE INPUT OUTPUT\n";
  return kExitUsage;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file:// URI (host empty or "localhost"), percent escapes decoded;
// any other text is a path already. Empty for a URI of another scheme or host.
std::string PathOfInput(const std::string& input) {
  if (input.rfind("file://", 0) != 0) return input.find("://") == std::string::npos ? input : std::string();
  std::string rest = input.substr(7);
  if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 && HexDigit(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  return path;
}

void LimitResources() {
  // Time: the default action of SIGALRM ends the process, before anything is written.
  alarm(kSecondsPerFile);
#ifndef KV_ADDRESS_SANITIZER
  // Memory (AddressSanitizer reserves far more address space than this; its builds go
  // without).
  const rlimit memory{kMemoryLimit, kMemoryLimit};
  setrlimit(RLIMIT_AS, &memory);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << "Usage: kestrelview-thumbnailer -s SIZE INPUT OUTPUT\n"
                 "Write a PNG thumbnail of the screen of a ZX Spectrum file, as the desktop's\n"
                 "file managers ask for it (see the kestrelview.thumbnailer entry).\n"
                 "\n"
                 "  -s, --size SIZE   the longer side of the thumbnail in pixels, 1 to 4096\n"
                 "  INPUT             the file: a path, or a file:// URI of this machine\n"
                 "  OUTPUT            the PNG file to write\n"
                 "  -h, --help        show this help and exit\n"
                 "      --version     show the version and exit\n"
                 "\n"
                 "Exit status: 0 when OUTPUT was written, 1 when INPUT has no picture or\n"
                 "cannot be read (nothing is written), 2 on usage errors.\n";
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "kestrelview-thumbnailer " << KV_VERSION << "\n";
    return 0;
  }
  int size = 0;
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-s" || arg == "--size") && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || n < 1 || n > 4096) return Usage("SIZE must be a number from 1 to 4096");
      size = static_cast<int>(n);
    } else if (input.empty()) {
      input = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      return Usage("too many arguments");
    }
  }
  if (size == 0 || input.empty() || output.empty()) return Usage("SIZE, INPUT and OUTPUT are needed");
  const std::string path = PathOfInput(input);
  if (path.empty()) return Usage("INPUT must be a path or a file:// URI of this machine");

  LimitResources();
  kv::TFileStream stream;
  if (!stream.Open(path)) {
    std::cerr << "kestrelview-thumbnailer: cannot open " << path << ": " << std::strerror(errno) << "\n";
    return kExitNoPicture;
  }
  if (stream.Size() > kReadLimit) return kExitNoPicture;
  kv::TSpectrumFile file;
  kv::TLoadOptions options;
  options.ShowErrors = false;
  options.SkipInfoBlocks = true;
  if (kv::LoadSpectrumFile(file, stream, path, stream.Size(), 0, options) == 0) return kExitNoPicture;
  file.SplitAll(true);
  file.MarkPictureLengths(kv::kDefaultPictureLengths);
  const int block = file.FindPictureBlock(1, true, kv::ThumbnailPictureKinds());
  kv::TBitmap picture;
  if (block < 0 || !kv::PictureOfBlock(picture, file, block, true) || picture.IsNull()) return kExitNoPicture;

  // The largest side SIZE, the other in proportion (at least one pixel).
  const int width = picture.Width(), height = picture.Height();
  const int64_t longest = std::max(width, height);
  kv::TBitmap thumbnail(std::max<int>(1, static_cast<int>(int64_t{width} * size / longest)),
                        std::max<int>(1, static_cast<int>(int64_t{height} * size / longest)));
  kv::ReduceBitmap(picture, thumbnail);
  alarm(0);
  std::string why;
  if (!kv::WritePngFile(thumbnail, output, &why)) {
    std::cerr << "kestrelview-thumbnailer: cannot write " << output << ": " << why << "\n";
    return kExitNoPicture;
  }
  return 0;
}
