/*
 * Turns the command line into one command call and its exit status. RunCli answers the main help
 * and the version from args[0] before any parsing. For every other word it parses args[1...] once
 * with ArgumentsOfCommand, installs the archive-entry reader and the Qt image decoder, then hands
 * the Arguments and both streams to the command of that name. Each command checks its own options
 * and returns its exit code. An unrecognised command word is a usage error.
 */
#include "cli/Commands.h"

#include "cli/CommandSupport.h"
#include "formats/picture/ImageBridge.h"

namespace kv::cli {
namespace {

// The text of the whole tool. It goes to out with exit 0 when help is asked for, to err with exit
// 2 when no command is given, and after the message for an unknown command.
const char* const kMainUsage =
    "Usage: kestrelview-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  info [--json] [--raw] [--all-lines] FILE...\n"
    "                                      show the type, load result and blocks of files\n"
    "  crc FILE...                         CRC32 and size of files\n"
    "  types                               the supported file types and the file-list filter\n"
    "  extract [--raw] [--all-lines] FILE INDEX -o OUT\n"
    "                                      write the data of block INDEX to OUT\n"
    "  list [--json] [--128] FILE INDEX   the BASIC listing of a program block\n"
    "  thumb FILE -o OUT.png [--size WxH] [--native] [--picture N]\n"
    "                                      render a picture of FILE as the file list does\n"
    "  ls [--json] ARCHIVE...              the entries of compressed archives\n"
    "  db create [--db FILE]               make an empty knowledge database\n"
    "  db import-wos|import-dat|import-mdb [--db FILE] [--json] FILE\n"
    "                                      merge an update file, a DAT (or every DAT of\n"
    "                                      a folder) or an older database into the\n"
    "                                      knowledge database\n"
    "  db read-mdb [--json] FILE           what an older database gives to the import\n"
    "  db report have|miss|dupes [--db FILE] [--source NAME] [--json] PATH...\n"
    "                                      the known files a collection has or lacks,\n"
    "                                      and its byte-identical files\n"
    "  identify [--db FILE] [--json] FILE...\n"
    "                                      the known games of files (by size and CRC32)\n"
    "  scan [--db FILE] [--recursive] [--archives] [--json] PATH...\n"
    "                                      list and identify the Spectrum files of folders\n"
    "  rename [--db FILE] --rule FILE [--dry-run] [--recursive] [--archives] [--json]\n"
    "         --undo-log LOG PATH...       rename files by a renaming rule\n"
    "  rename [--db FILE] [--json] --undo LOG\n"
    "                                      rename them back\n"
    "  export [--db FILE] [--recursive] PATH... -o OUT\n"
    "                                      the window's tab-separated export of folders\n"
    "  organize [--db FILE] --rule FILE --output DIR [--copy|--move|--link] [--dry-run]\n"
    "           [--prefer EXT,...] [--max-per-folder N] [--undo-log LOG] [--json] PATH...\n"
    "                                      sort a collection into a new tree, one copy of each\n"
    "\n"
    "A FILE may be an entry inside an archive: ARCHIVE/ENTRY (the archive's path, \"/\"\n"
    "and the entry's path inside it).\n"
    "Options may come before or after the paths; messages go to standard error.\n"
    "Run 'kestrelview-cli COMMAND --help' for the options of a command.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on usage errors.\n";

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // With no command there is nothing to run, so the usage is a usage error and goes to standard
  // error, not standard output.
  if (args.empty()) {
    err << kMainUsage;
    return kExitUsage;
  }
  const std::string& command = args[0];
  // These words are tested before parsing, so "kestrelview-cli --help" needs no command; "COMMAND
  // --help" is a different case, handled by each command through Arguments::help.
  if (command == "--help" || command == "-h" || command == "help") {
    out << kMainUsage;
    return kExitOk;
  }
  // KV_VERSION is a macro supplied to the build; the version line goes to out and counts as
  // success.
  if (command == "--version") {
    out << "kestrelview-cli " << KV_VERSION << "\n";
    return kExitOk;
  }
  // Parsing starts after the command word; options that belong to other commands come back in
  // a.unknown, which each command refuses on its own.
  const Arguments a = ArgumentsOfCommand(args);
  // Both hooks are installed before any command runs. The file commands open ARCHIVE/ENTRY paths
  // only through the reader set here; without it, ReadEntry answers false with an empty reason and
  // the whole path is opened as an ordinary file.
  SetArchiveEntryReader(ReadArchiveEntry);
  UseQtImageDecoder();
  if (command == "info") return CmdInfo(a, out, err);
  if (command == "crc") return CmdCrc(a, out, err);
  if (command == "types") return CmdTypes(a, out, err);
  if (command == "extract") return CmdExtract(a, out, err);
  if (command == "list") return CmdList(a, out, err);
  if (command == "thumb") return CmdThumb(a, out, err);
  if (command == "ls") return CmdLs(a, out, err);
  if (command == "db") return CmdDb(a, out, err);
  if (command == "identify") return CmdIdentify(a, out, err);
  if (command == "scan") return CmdScan(a, out, err);
  if (command == "rename") return CmdRename(a, out, err);
  if (command == "export") return CmdExport(a, out, err);
  if (command == "organize") return CmdOrganize(a, out, err);
  // Reached only after every known name has been tried, so any other first word, an option-like
  // one included, ends with exit 2.
  return UsageError(err, "unknown command " + command, kMainUsage);
}

}  // namespace kv::cli
