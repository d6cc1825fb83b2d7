/*
 * Parses a subcommand's arguments into Arguments and formats usage errors. Parse sorts each word
 * into positionals, flags, or options that take the next word as their value. It records the first
 * option seen from the scan, organize and db groups in scanOption, organizeOption and dbOption.
 * ArgumentsOfCommand then reports a group option used with the wrong command as the unknown
 * option, so each command only has to check a.unknown.
 */
#include "cli/Arguments.h"

namespace kv::cli {

Arguments Parse(const std::vector<std::string>& args, size_t from) {
  Arguments a;
  bool optionsEnded = false;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& s = args[i];
    // An empty word and a lone "-" count as positionals, and so does every word after "--".
    if (optionsEnded || s.empty() || s[0] != '-' || s == "-") {
      a.positional.push_back(s);
    } else if (s == "--") {
      optionsEnded = true;
    } else if (s == "--help" || s == "-h") {
      a.help = true;
    } else if (s == "--json") {
      a.json = true;
    } else if (s == "--raw") {
      a.raw = true;
    } else if (s == "--all-lines") {
      a.allLines = true;
    } else if (s == "--native") {
      a.native = true;
    } else if (s == "--128") {
      a.basic128 = true;
    } else if (s == "--recursive" || s == "--archives" || s == "--dry-run") {
      (s == "--recursive" ? a.recursive : s == "--archives" ? a.archives : a.dryRun) = true;
      // Only the first option of the group is kept, so it is the one an error names.
      if (a.scanOption.empty()) a.scanOption = s;
    } else if (s == "--copy" || s == "--move" || s == "--link" || s == "--all-formats") {
      (s == "--copy" ? a.copy : s == "--move" ? a.move : s == "--link" ? a.link : a.allFormats) = true;
      if (a.organizeOption.empty()) a.organizeOption = s;
    } else if (s == "--prefer" || s == "--max-per-folder" || s == "--skip-flags") {
      // A value option that is the last word sets missingValue, and its value stays unset.
      if (i + 1 >= args.size()) {
        a.missingValue = true;
        if (a.missingValueOf.empty()) a.missingValueOf = s;
        continue;
      }
      (s == "--prefer" ? a.prefer : s == "--max-per-folder" ? a.maxPerFolder : a.skipFlags) = args[++i];
      if (a.organizeOption.empty()) a.organizeOption = s;
    } else if (s == "--descending" || s == "--completely") {
      (s == "--descending" ? a.descending : a.completely) = true;
      if (a.dbOption.empty()) a.dbOption = s;
    } else if (s == "--filter" || s == "--sort" || s == "--source") {
      if (i + 1 >= args.size()) {
        a.missingValue = true;
        if (a.missingValueOf.empty()) a.missingValueOf = s;
        continue;
      }
      (s == "--filter" ? a.filter : s == "--sort" ? a.sort : a.source) = args[++i];
      if (a.dbOption.empty()) a.dbOption = s;
    } else if (s == "--size" || s == "--picture" || s == "-o" || s == "--output" || s == "--db" || s == "--rule" ||
               s == "--undo-log" || s == "--undo") {
      if (i + 1 >= args.size()) {
        a.missingValue = true;
        if (a.missingValueOf.empty()) a.missingValueOf = s;
        continue;
      }
      std::optional<std::string>& value = s == "--size"                  ? a.size
                                          : s == "--picture"             ? a.picture
                                          : s == "-o" || s == "--output" ? a.output
                                          : s == "--db"                  ? a.db
                                          : s == "--rule"                ? a.rule
                                          : s == "--undo-log"            ? a.undoLog
                                                                         : a.undo;
      value = args[++i];
      // Of this branch, only --rule, --undo-log and --undo belong to the scan group.
      if ((s == "--rule" || s == "--undo-log" || s == "--undo") && a.scanOption.empty()) a.scanOption = s;
    } else if (a.unknown.empty()) {
      a.unknown = s;
    }
  }
  return a;
}

int UsageError(std::ostream& err, const std::string& message, const char* usage) {
  err << "kestrelview-cli: " << message << "\n\n" << usage;
  return kExitUsage;
}

Arguments ArgumentsOfCommand(const std::vector<std::string>& args) {
  // args[0] is the command name, so parsing starts at index 1.
  Arguments a = Parse(args, 1);
  const std::string& command = args.empty() ? std::string() : args[0];
  // A real unknown option wins. Otherwise the groups are checked in order scan, organize, db; for
  // example, "ls --recursive" makes --recursive the unknown option.
  if (command != "scan" && command != "rename" && command != "export" && command != "organize" && a.unknown.empty())
    a.unknown = a.scanOption;
  if (command != "organize" && a.unknown.empty()) a.unknown = a.organizeOption;
  if (command != "db" && a.unknown.empty()) a.unknown = a.dbOption;
  return a;
}

}  // namespace kv::cli
