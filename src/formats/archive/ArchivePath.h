// Paths of entries inside archives, as the command-line tool, the scan and the
// renamer write them: the archive's path, "/", and the entry's path inside it
// ("games/pack.zip/tapes/game.tap").
#pragma once

#include <string>

namespace kv {

// Splits path into an archive file and an entry name when path is not itself an
// existing file but begins with one whose extension is an archive's. False (archive
// and entry left empty) otherwise.
bool SplitArchivePath(const std::string& path, std::string& archive, std::string& entry);

// The path of an entry inside an archive.
std::string JoinArchivePath(const std::string& archive, const std::string& entry);

}  // namespace kv
