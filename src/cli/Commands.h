// The commands of kestrelview-cli. They write to the given streams so that tests
// can run them without a process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kv::cli {

// Exit status: 0 success, 1 a file failed, 2 a usage error.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kv::cli
