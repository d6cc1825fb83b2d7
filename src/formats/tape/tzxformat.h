// Complex tape images (".tzx"): a signature, a version and a sequence of blocks,
// each starting with its block ID.
#pragma once

#include <string>
#include <vector>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int kTzxReadError = 1;
constexpr int kTzxUnexpectedEnd = 2;
constexpr int kTzxNoData = 3;
constexpr int kTzxCswError = 13;
constexpr int kTzxUnknownCswCompression = 14;
constexpr int kTzxBadSignalLevel = 18;
constexpr int kTzxBadSignature = 25;
constexpr int kTzxBadPictureType = 38;
constexpr int kTzxUnknownBlock = 40;

std::string TzxErrorMessage(int code);

// infoList, when given, receives for every archive text with a game property two
// lines: the property name, and the text followed by the character with code 1.
// collapseGroups packs each group of blocks into a metablock.
// skipInfo leaves out the lines that only describe the tape signal.
int LoadTzxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, std::vector<std::string>* infoList,
                IProgress* progress, bool collapseGroups, bool showErrors, int64_t fileSize, bool skipInfo = false);

// The names of archive information IDs and of the game properties they fill.
std::string ArchiveInfoName(int id);
std::string ArchiveInfoProperty(int id);  // empty when the ID fills none

}  // namespace kv
