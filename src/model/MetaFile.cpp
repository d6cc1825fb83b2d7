/*
 * Reads and writes the meta file: a 41-byte header (the 20-byte signature, the end byte 26 and a
 * version), then one record per block, each a 34-byte record header followed by the values text,
 * the data bytes and an extra text. The loader rebuilds every block through AddBlock and the Set
 * methods of the file model. The writer takes each block's kind, values, length, data and pause
 * from BlockInfo, and writes entry numbers relative to the first record it writes. Every function
 * returns 0 on success and a small positive code on failure.
 */
#include "model/MetaFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/TextFields.h"

namespace kv {
namespace {

// The signature is compared and written as exactly 20 bytes, without its terminating nul; the end
// byte follows at offset 20.
constexpr char kSignature[] = "Tamberlyne Meta File";  // 20 characters
constexpr uint8_t kSignatureEnd = 26;

// Empty text passes, so callers reject empty values before calling.
bool AllOf(std::string_view text, int (*accept)(int)) {
  for (const char c : text)
    if (!accept(static_cast<unsigned char>(c))) return false;
  return true;
}

// A conversion is '%' followed by a run of these characters, and the type is the run's last
// character: "%5d" has type 'd', and its width is dropped.
bool IsConversionChar(char c) {
  return c == '.' || (c >= '0' && c <= '9') || c == 'd' || c == 's' || c == 'x';
}

}  // namespace

bool FormatFromValues(std::string_view values, std::string_view format, std::string& text) {
  text.clear();
  // Count the conversions first: an empty values text is one empty value when the
  // format asks for one, and no value when it asks for none.
  int conversions = 0;
  for (size_t i = 0; i < format.size(); ++i)
    if (format[i] == '%' && i + 1 < format.size() && IsConversionChar(format[i + 1])) ++conversions;
  std::vector<std::string> items = SplitValues(values);
  if (values.empty() && conversions > 0) items.assign(1, std::string());

  // next indexes items; each conversion takes one value, in order.
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      text += format[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < format.size() && IsConversionChar(format[j])) ++j;
    if (j == i + 1) {  // a lone "%" is literal
      text += '%';
      ++i;
      continue;
    }
    // Fewer values than conversions.
    if (next >= items.size()) return false;
    const std::string& value = items[next++];
    const char type = format[j - 1];
    if (type == 'd') {
      const std::string trimmed = Trim(value);
      // Decimal digits only, so a sign or a space inside the number is refused; surrounding spaces
      // are trimmed away.
      if (trimmed.empty() || !AllOf(trimmed, [](int c) { return c >= '0' && c <= '9' ? 1 : 0; })) return false;
      text += trimmed;
    } else if (type == 'x') {
      const std::string trimmed = Trim(value);
      if (trimmed.empty() || !AllOf(trimmed, [](int c) { return std::isxdigit(c); })) return false;
      text += trimmed;
    } else if (type == 's') {
      text += value;
    } else {
      return false;
    }
    i = j;
  }
  // Left-over values fail as well: two values against "%d" give next 1 against 2 items.
  return next == items.size();
}

// Unknown codes, 0 among them, give an empty text.
std::string MetaErrorDescription(int code) {
  switch (code) {
    case kMetaWriteFailed: return "meta file: write failed";
    case kMetaTruncated: return "meta file: the file ends inside the header or a block";
    case kMetaShortRead: return "meta file: short read";
    case kMetaBadHeader: return "meta file: bad header";
    case kMetaBadBlock: return "meta file: unknown block kind or values that do not fit it";
    case kMetaUnmatchedValues: return "meta file: a block's values do not match its format";
    default: return {};
  }
}

// Hundredths as a number with two decimals: 104 gives "1.04", -5 gives "-0.05".
std::string HundredthsToText(int n) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", n / 100.0);
  return buffer;
}

// The whole trimmed text must be a finite number; the 2e7 bound keeps value * 100 within int.
// "1.04" gives 104; empty or partly numeric text gives -1.
int TextToHundredths(std::string_view raw) {
  const std::string text = Trim(raw);
  if (text.empty()) return -1;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || std::fabs(value) > 2e7) return -1;
  return static_cast<int>(std::lround(value * 100));
}

int LoadMetaFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                 bool topLevel, int64_t fileSize) {
  // Row 55 is the meta file's own type row.
  if (topLevel) file.AddFileTypeInfo(55, crcText, true, fileSize);
  if (progress) progress->SetMax(stream.Size());

  // Checking the remaining size first tells a cut-off file (truncated) apart from a failing read
  // (short read).
  if (stream.Remaining() < kMetaHeaderSize) return kMetaTruncated;
  uint8_t header[kMetaHeaderSize];
  if (!stream.ReadExact(header, sizeof header)) return kMetaShortRead;
  if (std::memcmp(header, kSignature, 20) != 0 || header[20] != kSignatureEnd) return kMetaBadHeader;
  // The version is read as a 32-bit number of hundredths: the writer's byte 104 at offset 21, with
  // zeros after it, shows as "1.04".
  if (topLevel) file.AddInfo(commonversioninfo, {HundredthsToText(static_cast<int32_t>(PeekU32(header + 21)))}, false);

  bool first = true;
  int32_t previousEntry = 0;
  while (!stream.AtEnd()) {
    // Record header layout: kind as 16 bits at 0; data length, pause, values length and entry as
    // 32 bits at 2, 6, 10 and 14; extra length at 18. The bytes after 18 are read but not used.
    if (stream.Remaining() < kMetaRecordHeaderSize) return kMetaTruncated;
    uint8_t r[kMetaRecordHeaderSize];
    if (!stream.ReadExact(r, sizeof r)) return kMetaShortRead;
    const int kind = PeekU16(r);
    const int32_t dataLength = static_cast<int32_t>(PeekU32(r + 2));
    const int32_t pause = static_cast<int32_t>(PeekU32(r + 6));
    const int32_t valuesLength = static_cast<int32_t>(PeekU32(r + 10));
    const int32_t entry = static_cast<int32_t>(PeekU32(r + 14));
    const int extraLength = r[18];  // only the lowest byte counts

    // A negative length counts as truncated, so the string size never wraps.
    if (valuesLength < 0 || stream.Remaining() < valuesLength) return kMetaTruncated;
    std::string values(static_cast<size_t>(valuesLength), '\0');
    if (valuesLength > 0 && !stream.ReadExact(values.data(), values.size())) return kMetaShortRead;
    TDataPtr data;
    // A zero or negative data length reads no bytes and leaves the block without data.
    if (dataLength > 0) {
      if (stream.Remaining() < dataLength) return kMetaTruncated;
      data = stream.ReadBuffer(dataLength);
      if (!data) return kMetaShortRead;
    }
    if (stream.Remaining() < extraLength) return kMetaTruncated;
    std::string extra(static_cast<size_t>(extraLength), '\0');
    if (extraLength > 0 && !stream.ReadExact(extra.data(), extra.size())) return kMetaShortRead;

    std::string text;
    // Nothing of a failing record is added; blocks added from earlier records stay in the file.
    if (kind >= kBlockKindCount || !FormatFromValues(values, KindFormatText(kind), text)) return kMetaBadBlock;

    // A record with the entry number of the one before joins that block's entry.
    const bool sameEntry = !first && entry == previousEntry;
    // The block is added empty, with kind noblock, because the values are already formatted; kind,
    // title and details are set on it next. Negative lengths and pauses are stored as -1, which
    // means unset.
    file.AddBlock(noblock, {}, std::move(data), dataLength >= 0 ? dataLength : -1, pause >= 0 ? pause : -1,
                  sameEntry);
    const int index = file.BlockCount() - 1;
    file.SetBlockKind(index, kind);
    // The first nul in the formatted text splits the title from the details, the same split
    // RecordOfParts makes.
    const size_t nul = text.find('\0');
    file.SetBlockTitle(index, std::string_view(text).substr(0, nul));
    file.SetBlockDetails(index, nul == std::string::npos ? std::string_view() : std::string_view(text).substr(nul + 1));
    // Extra is address, picture offset and picture size, joined by kValueSeparator and counted
    // from field 1. A field that is missing or does not parse is left unset.
    if (!extra.empty()) {
      if (const auto address = ParseInt(FieldView(extra, 1, kValueSeparator))) file.SetBlockAddress(index, *address);
      if (const auto offset = ParseInt(FieldView(extra, 2, kValueSeparator))) file.SetBlockPictureOffset(index, *offset);
      if (const auto size = ParseInt(FieldView(extra, 3, kValueSeparator))) file.SetBlockPictureSize(index, *size);
    }
    first = false;
    previousEntry = entry;
    if (progress) progress->SetPosition(stream.Position());
  }
  // A header with no records after it is a valid, empty meta file.
  return 0;
}

int WriteMetaFile(const TSpectrumFile& file, TStream& stream, bool allBlocks, IProgress* progress) {
  // Every header byte not set below stays zero, so the loader's 32-bit version reads just
  // kMetaVersion.
  uint8_t header[kMetaHeaderSize] = {};
  std::memcpy(header, kSignature, 20);
  header[20] = kSignatureEnd;
  header[21] = kMetaVersion;
  if (!stream.WriteAll(header, sizeof header)) return kMetaWriteFailed;
  if (progress) progress->SetMax(file.BlockCount());

  bool haveFirst = false;
  int firstEntry = 0;
  for (int i = 0; i < file.BlockCount(); ++i) {
    int kind, length, pause;
    TDataBuffer* data;
    std::string values;
    // BlockInfo fails when the block's title and details no longer fit its kind's format; the
    // records written so far stay in the stream.
    if (!file.BlockInfo(i, kind, length, data, pause, values, -1)) return kMetaUnmatchedValues;
    if (!allBlocks) {
      // Skipped blocks do not count as the first block, so firstEntry comes from the first block
      // that is written.
      if (kind == commonversioninfo || kind == commonfileinfo) continue;
      if (kind == commonfiletypeinfo && values != "Standard DSK" && values != "Extended DSK") continue;
    }
    const int entry = file.BlockEntry(i);
    // Relative entries make the first record's entry 0. The loader only compares each entry with
    // the one before, so the shift keeps the grouping.
    if (!haveFirst) {
      firstEntry = entry;
      haveFirst = true;
    }
    std::string extra;
    const std::string address = file.BlockField(i, rfAddress);
    const std::string pictureSize = file.BlockField(i, rfPictureSize);
    const int pictureOffset = file.BlockPictureOffset(i);
    // Extra is written only when something is set: address "32768" with no offset and no size
    // gives "32768", separator, "0", separator, and an empty size.
    if (!address.empty() || !pictureSize.empty() || pictureOffset != 0) {
      extra = Trim(address) + kValueSeparator + std::to_string(pictureOffset) + kValueSeparator + Trim(pictureSize);
    }
    uint8_t r[kMetaRecordHeaderSize] = {};
    auto put32 = [&r](int at, int32_t v) {
      for (int k = 0; k < 4; ++k) r[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
    };
    // The kind is stored low byte first, little-endian like put32.
    r[0] = static_cast<uint8_t>(kind);
    r[1] = static_cast<uint8_t>(kind >> 8);
    put32(2, length);
    put32(6, pause);
    put32(10, static_cast<int32_t>(values.size()));
    put32(14, entry - firstEntry);
    put32(18, static_cast<int32_t>(extra.size()));
    if (!stream.WriteAll(r, sizeof r) || !stream.WriteAll(values.data(), values.size())) return kMetaWriteFailed;
    // A zero or negative length writes no data bytes, and the loader then reads none.
    if (length > 0) {
      // A record must hold the bytes its length promises; missing bytes are zeros.
      const size_t available = data ? std::min(data->size(), static_cast<size_t>(length)) : 0;
      if (available > 0 && !stream.WriteAll(data->data(), available)) return kMetaWriteFailed;
      // With length 6912 and a 6000-byte buffer, 912 zero bytes follow the data.
      const TDataBuffer zeros(static_cast<size_t>(length) - available, 0);
      if (!zeros.empty() && !stream.WriteAll(zeros.data(), zeros.size())) return kMetaWriteFailed;
    }
    if (!stream.WriteAll(extra.data(), extra.size())) return kMetaWriteFailed;
    // Progress counts blocks, skipped ones included, against the BlockCount maximum set above.
    if (progress) progress->SetPosition(i + 1);
  }
  return 0;
}

}  // namespace kv
