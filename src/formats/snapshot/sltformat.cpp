/*
 * Reads three kinds of file into a TSpectrumFile. An SLT file is a Z80 snapshot followed by a
 * signature, a table of 8-byte entries ended by an all-zero entry, and the entries' data in table
 * order. Level data and loading screens in that data are run-length decoded into blocks. A POKE
 * file is split into CR-ended lines whose first letter picks a trainer name, a poke or the end of
 * the list. A document file becomes one block of its whole contents, of a kind chosen by file
 * type.
 */
#include "formats/snapshot/sltformat.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/snapshot/z80format.h"
#include "model/BlockKinds.h"
#include "model/TextFields.h"

namespace kv {
namespace {

// --- SLT

constexpr int kSltTypeId = 43;
constexpr int kSltReadError = 1;
constexpr int kSltUnexpectedEnd = 2;
constexpr int kSltNoSnapshot = 3;
constexpr int kSltUncompressError = 4;
constexpr int kSltBadSignature = 5;

constexpr std::array<uint8_t, 6> kSltSignature = {0x00, 0x00, 0x00, 'S', 'L', 'T'};
constexpr int kSltEntrySize = 8;
constexpr int kSltLevelData = 1;
constexpr int kSltLoadingScreen = 3;
// Level data is loaded into the Spectrum's memory, so no entry unpacks to more
// than a Scorpion's 256K; the run-length scheme could otherwise turn each 4 stored
// bytes into 255.
constexpr int64_t kSltMaxDecoded = 256 * 1024;

struct TSltEntry {
  uint16_t type;
  uint16_t parameter;
  uint32_t length;
};

int ReadSltTables(TSpectrumFile& file, TStream& stream) {
  // Too few bytes for the signature count as an unexpected end, not a read error.
  if (stream.Remaining() < static_cast<int64_t>(kSltSignature.size())) return kSltUnexpectedEnd;
  std::array<uint8_t, 6> signature{};
  if (!stream.ReadExact(signature.data(), signature.size())) return kSltReadError;
  if (signature != kSltSignature) return kSltBadSignature;

  // Each entry takes 8 bytes of the file, so the list never outgrows the file.
  std::vector<TSltEntry> entries;
  for (;;) {
    if (stream.Remaining() < kSltEntrySize) return kSltUnexpectedEnd;
    TSltEntry entry{};
    if (!stream.ReadU16(entry.type) || !stream.ReadU16(entry.parameter) || !stream.ReadU32(entry.length))
      return kSltReadError;
    // An entry whose type, parameter and length are all zero ends the table and is not kept.
    if (entry.type == 0 && entry.parameter == 0 && entry.length == 0) break;
    entries.push_back(entry);
  }

  // The data of the entries follow the table in table order.
  int64_t position = stream.Position();
  for (const TSltEntry& entry : entries) {
    const int64_t start = position;
    // position advances for every entry, shown or not, so skipped data is still stepped over; e.g.
    // lengths 100 and 50 put the second entry's data at start + 100.
    position += entry.length;
    const bool shown = entry.type == kSltLevelData || entry.type == kSltLoadingScreen;
    if (!shown || entry.length == 0) continue;
    stream.Seek(start);
    // A position other than start after the seek, or fewer than length bytes left, means the table
    // claims more data than the file holds.
    if (stream.Position() != start || stream.Remaining() < static_cast<int64_t>(entry.length))
      return kSltUnexpectedEnd;
    TDataPtr packed = stream.ReadBuffer(entry.length);
    if (!packed) return kSltReadError;
    // The decoded size is counted before any buffer is made, so an entry that would decode beyond
    // 256K is rejected first.
    const int64_t size = Z80CountDecoded(packed->data(), packed->size(), false);
    if (size > kSltMaxDecoded) return kSltUncompressError;
    TDataPtr data = MakeBuffer(static_cast<size_t>(size));
    Z80Decode(packed->data(), packed->size(), false, data->data(), data->size());
    if (entry.type == kSltLevelData) {
      // A level block keeps the entry's parameter; a loading screen becomes a screen block, with
      // its parameter added as sltborderblock info.
      file.AddBlock(sltlevelblock, {static_cast<int>(entry.parameter)}, std::move(data), size, -1, false);
    } else {
      file.AddDataBlock(screensblock, std::move(data), size, -1, false);
      file.AddInfo(sltborderblock, {static_cast<int>(entry.parameter)}, true);
    }
  }
  return 0;
}

// --- POKE files

constexpr int kPokeTypeId = 15;
constexpr uint8_t kLineEnd = 0x0D;
constexpr int kHighestBank = 7;
constexpr int kByteLimit = 256;

// The lines of a POKE file: split at CR, printable characters only.
std::vector<std::string> PokeLines(const TDataBuffer& bytes) {
  // Starts with one empty line so text before the first CR has a place; LF and other unprintable
  // bytes are dropped, and empty lines are skipped by the reader.
  std::vector<std::string> lines(1);
  for (const uint8_t c : bytes) {
    if (c == kLineEnd) lines.emplace_back();
    else if (c >= 0x20 && c <= 0x7E) lines.back() += static_cast<char>(c);
  }
  return lines;
}

// The first four fields of a POKE line after its letter: runs of spaces become one,
// one space comes off each end, then the line is split at the spaces.
std::array<std::string, 4> PokeFields(std::string_view rest) {
  std::string text;
  for (const char c : rest)
    if (c != ' ' || text.empty() || text.back() != ' ') text += c;
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  std::array<std::string, 4> fields;
  const std::vector<std::string> parts = SplitText(text, ' ');
  // Parts beyond the fourth are ignored, and missing ones stay empty.
  for (size_t k = 0; k < fields.size() && k < parts.size(); ++k) fields[k] = Trim(parts[k]);
  return fields;
}

void AddPokeLine(TSpectrumFile& file, std::string_view rest) {
  const std::array<std::string, 4> fields = PokeFields(rest);
  // A line without a parsable address adds nothing.
  const std::optional<int32_t> address = ParseInt(fields[1]);
  if (!address) return;
  // Fields that fail to parse fall back to out-of-range values that show as "?"; e.g. bank "8" or
  // value "300" show "?", and an old value of "0" shows "?" too.
  const int bank = ParseInt(fields[0]).value_or(kHighestBank + 1);
  const int value = ParseInt(fields[2]).value_or(kByteLimit);
  const std::string bankText = bank <= kHighestBank ? fields[0] : "?";
  const std::string valueText = value < kByteLimit ? fields[2] : "?";
  const std::string oldText = fields[3] == "0" ? "?" : fields[3];
  file.AddInfo(tzxpokeblock, {*address, valueText, bankText, oldText}, true);
}

// --- documents

constexpr int kTextTypeId = 14;
constexpr int kQmdTypeId = 53;
constexpr int kQmlTypeId = 54;
constexpr int kQmeTypeId = 56;

}  // namespace

std::string SltMessage(int code) {
  switch (code) {
    case kSltReadError: return "File read error!";
    case kSltUnexpectedEnd: return "Unexpected end of file!";
    case kSltNoSnapshot: return "Cannot read included Z80 snapshot!";
    case kSltUncompressError: return "Uncompressing error!";
    case kSltBadSignature: return "Invalid signature!";
    default: return {};
  }
}

int ReadSltFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize) {
  TSpectrumFile::UpdateScope update(file);
  file.AddFileTypeInfo(kSltTypeId, crcText, true, fileSize);
  const int64_t start = stream.Position();
  int result = 0;
  // Version 3 is tried first; on failure the stream returns to start for version 2, and only when
  // both fail are the tables left unread.
  if (ReadZ80Version3(file, stream, true) != 0) {
    stream.Seek(start);
    if (ReadZ80Version2(file, stream, true) != 0) result = kSltNoSnapshot;
  }
  // The tables start wherever the snapshot reader left the stream.
  if (result == 0) result = ReadSltTables(file, stream);
  if (result != 0) file.ReportReaderError(result, SltMessage(result), showErrors);
  return result;
}

bool ReadPokeFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize) {
  TSpectrumFile::UpdateScope update(file);
  file.AddFileTypeInfo(kPokeTypeId, crcText, true, fileSize);
  file.AddInfo(tzxpoketrainerlist, {"Poke file"}, false);
  TDataPtr bytes = stream.ReadBuffer(stream.Remaining());
  // An unreadable body still returns true, leaving only the type and trainer-list info.
  if (!bytes) return true;
  int trainer = 0;
  for (const std::string& raw : PokeLines(*bytes)) {
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    // line is non-empty here, so rest is everything after its first letter.
    const std::string_view rest = std::string_view(line).substr(1);
    switch (line.front()) {
      // N starts a trainer numbered from 1 in file order; M and Z lines add pokes; Y stops reading
      // even if more lines follow.
      case 'N': file.AddInfo(tzxtrainerblock, {++trainer, std::string(rest)}, true); break;
      case 'M':
      case 'Z': AddPokeLine(file, rest); break;
      case 'Y': return true;
      default: break;
    }
  }
  return true;
}

bool ReadDocumentFile(TSpectrumFile& file, TStream& stream, int fileType, const std::string& crcText,
                      int64_t fileSize) {
  TSpectrumFile::UpdateScope update(file);
  file.AddFileTypeInfo(fileType, crcText, true, fileSize);
  TDataPtr text = stream.ReadBuffer(stream.Remaining());
  // Fails only when the body cannot be read, after the type info is already added.
  if (!text) return false;
  const int64_t length = static_cast<int64_t>(text->size());
  // Type 14 becomes an ASCII data block, 53 and 54 a block labelled with the document kind, and 56
  // a block of its own kind; any other type adds no block and returns false.
  switch (fileType) {
    case kTextTypeId: file.AddDataBlock(tzxasciiblock, std::move(text), length, -1, false); return true;
    case kQmdTypeId: file.AddBlock(tzxscrivelblock, {"QMD-document"}, std::move(text), length, -1, false); return true;
    case kQmlTypeId: file.AddBlock(tzxscrivelblock, {"QML-document"}, std::move(text), length, -1, false); return true;
    case kQmeTypeId:
      file.AddBlock(quillmarkdocument, {"QME-document"}, std::move(text), length, -1, false);
      return true;
    default: return false;
  }
}

}  // namespace kv
