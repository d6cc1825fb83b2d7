// kestrelview-cli: runs the commands that need only the readers (info, crc, types,
// extract and list of files on disk) itself, which keeps it free of Qt and quick to start, one
// process per file in a script being common. Every other command, and files inside
// archives (ARCHIVE/ENTRY), are handed to the full tool installed beside it, with the
// same arguments, streams and exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/FileCommands.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// True when the command is one this tool runs and every file it names is on disk.
bool RunsHere(const std::vector<std::string>& args, const kv::cli::Arguments& a) {
  if (args.empty()) return false;
  const std::string& command = args[0];
  if (command == "types") return true;
  if (command == "extract" || command == "list") return a.positional.empty() || Exists(a.positional[0]);
  if (command != "info" && command != "crc") return false;
  for (const std::string& path : a.positional)
    if (!Exists(path)) return false;
  return true;
}

int RunHere(const std::vector<std::string>& args, const kv::cli::Arguments& a) {
  using namespace kv::cli;
  const std::string& command = args[0];
  if (command == "info") return CmdInfo(a, std::cout, std::cerr);
  if (command == "crc") return CmdCrc(a, std::cout, std::cerr);
  if (command == "types") return CmdTypes(a, std::cout, std::cerr);
  if (command == "list") return CmdList(a, std::cout, std::cerr);
  return CmdExtract(a, std::cout, std::cerr);
}

// The full tool: beside this one (the build folder), else where it is installed.
std::string FullToolPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string folder = ".";
  if (n > 0) {
    self[n] = '\0';
    folder = self;
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  }
  const std::string beside = folder + "/kestrelview-cli-full";
  if (::access(beside.c_str(), X_OK) == 0) return beside;
  return folder + "/" KV_CLI_FULL_FROM_BINDIR;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kv::cli::Arguments a = kv::cli::ArgumentsOfCommand(args);
  if (RunsHere(args, a)) return RunHere(args, a);
  const std::string full = FullToolPath();
  std::cout.flush();
  ::execv(full.c_str(), argv);
  std::cerr << "kestrelview-cli: cannot start " << full << ": " << std::strerror(errno) << "\n";
  return kv::cli::kExitFailed;
}
