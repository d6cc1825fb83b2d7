// The command line of kestrelview-cli: exit codes, options and operands, usage errors.
// Plain C++, shared by the lean tool and the full one.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kv::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Arguments {
  std::vector<std::string> positional;
  bool help = false;
  bool json = false;
  bool raw = false;
  bool allLines = false;
  bool native = false;
  bool basic128 = false;
  std::optional<std::string> size;
  std::optional<std::string> picture;
  std::optional<std::string> output;
  std::optional<std::string> db;
  // scan and rename
  bool recursive = false;
  bool archives = false;
  bool dryRun = false;
  std::optional<std::string> rule;
  std::optional<std::string> undoLog;
  std::optional<std::string> undo;
  std::string scanOption;  // the first of these options given (the other commands refuse it)
  // db select, db clear, db report
  std::optional<std::string> filter;
  std::optional<std::string> sort;
  std::optional<std::string> source;
  bool descending = false;
  bool completely = false;
  std::string dbOption;  // the first of these options given (the other commands refuse it)
  // organize
  bool copy = false;
  bool move = false;
  bool link = false;
  bool allFormats = false;
  std::optional<std::string> prefer;
  std::optional<std::string> maxPerFolder;
  std::optional<std::string> skipFlags;
  std::string organizeOption;  // the first of these options given (the other commands refuse it)
  std::string unknown;  // first unknown option
  bool missingValue = false;
  std::string missingValueOf;  // the option whose value is missing
};

// The options and operands of args[from...]; what is unknown or lacks its value is
// noted, not refused.
Arguments Parse(const std::vector<std::string>& args, size_t from);

// Prints message and the usage text on err; returns kExitUsage.
int UsageError(std::ostream& err, const std::string& message, const char* usage);

// The arguments of a command: args[1...] parsed, and the options of other commands
// noted as unknown (scan and rename options mean nothing to the others, nor the
// database listing's to anything but db).
Arguments ArgumentsOfCommand(const std::vector<std::string>& args);

}  // namespace kv::cli
