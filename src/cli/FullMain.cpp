// The full kestrelview-cli: every command, archive entries included. The lean tool
// hands it what it does not run itself.
#include <iostream>

#include "cli/Commands.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  return kv::cli::RunCli(args, std::cout, std::cerr);
}
