#include "formats/tape/tapformat.h"

#include "model/BlockFormat.h"
#include "model/TextFields.h"

namespace kv {

TTapeBlock ReadTapeBlock(TStream& stream, TLengthWidth width) {
  TTapeBlock block;
  uint32_t length = 0;
  if (width == TLengthWidth::Word) {
    uint16_t word;
    if (!stream.ReadU16(word)) return block;
    length = word;
  } else {
    if (!stream.ReadU24(length)) return block;
  }
  if (stream.Remaining() < static_cast<int64_t>(length)) return block;
  if (length >= 2) {
    uint8_t flag, checksum;
    if (!stream.ReadU8(flag)) return block;
    TDataPtr data = stream.ReadBuffer(length - 2);
    if (!data || !stream.ReadU8(checksum)) return block;
    block.Data = std::move(data);
    block.Flag = flag;
    block.Checksum = checksum;
    block.Length = static_cast<int>(length - 2);
  } else {
    if (length == 1) {
      block.Data = stream.ReadBuffer(1);
      if (!block.Data) return block;
    }
    block.IsFragment = true;
    block.Length = static_cast<int>(length);
  }
  return block;
}

namespace {

// A header name: the name bytes without trailing blanks and control characters,
// other control characters shown as "?".
std::string HeaderName(const uint8_t* bytes, size_t count) {
  return SanitizeText(TrimRight(std::string_view(reinterpret_cast<const char*>(bytes), count)));
}

std::string ArrayName(int param1, bool characters) {
  std::string name(1, static_cast<char>((((param1 >> 8) & 31) | 96)));
  return name + (characters ? "$()" : "()");
}

}  // namespace

void AddTapeBlock(TSpectrumFile& file, uint8_t flag, TDataPtr data, int length, uint8_t checksum, bool parityOK,
                  int pause) {
  int kind;
  TValues values;
  if (flag == 0 && length == 17 && data && data->size() >= 17) {
    const uint8_t* h = data->data();
    const int type = h[0];
    const std::string name = HeaderName(h + 1, 10);
    const int dataLength = PeekU16(h + 11);
    const int param1 = PeekU16(h + 13);
    const int param2 = PeekU16(h + 15);
    if (!parityOK) {
      kind = tapebrokenheader;
      values = {name, type, dataLength, param1, param2, checksum};
    } else if (type == 0) {
      const int vars = std::max(0, dataLength - param2);
      if (param1 >= 32768) {
        kind = tapeprogramheader;
        values = {name, param2, vars};
      } else {
        kind = tapeprogramlineheader;
        values = {name, param1, param2, vars};
      }
    } else if (type == 1 || type == 2) {
      kind = type == 1 ? tapenumheader : tapealphaheader;
      values = {name, ArrayName(param1, type == 2), dataLength};
    } else if (type == 3) {
      if (param1 == 16384 && dataLength == 6912) {
        kind = tapescreensheader;
        values = {name};
      } else {
        kind = tapebyteheader;
        values = {name, param1, dataLength};
      }
    } else {
      kind = tapecustomheader;
      values = {name, type, dataLength, param1, param2};
    }
  } else if (flag == 255) {
    kind = parityOK ? standardblock : brokenblock;
    if (!parityOK) values = {checksum};
  } else {
    kind = parityOK ? customblock : brokencustomblock;
    values = parityOK ? TValues{flag} : TValues{flag, checksum};
  }
  file.AddBlock(kind, values, std::move(data), length, pause, false);
}

void AddReadTapeBlock(TSpectrumFile& file, TTapeBlock& block, int pause) {
  if (block.IsFragment) {
    file.AddDataBlock(fragmentblock, std::move(block.Data), block.Length, pause, false);
    return;
  }
  const uint8_t* bytes = block.Data ? block.Data->data() : nullptr;
  const bool parityOK = (XorChecksum(bytes, static_cast<size_t>(block.Length)) ^ block.Flag) == block.Checksum;
  AddTapeBlock(file, block.Flag, std::move(block.Data), block.Length, block.Checksum, parityOK, pause);
}

std::string PulseItemsText(const std::vector<TPulseItem>& items) {
  std::string text;
  for (const TPulseItem& item : items) {
    if (!text.empty()) text += ", ";
    text += std::to_string(item.Duration);
    if (item.Count != 1) text += " *" + std::to_string(item.Count);
  }
  return text;
}

std::string TapErrorMessage(int code) { return code == kTapInvalidBlockLength ? "Invalid block length!" : std::string(); }

int LoadTapFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                bool showErrors, int64_t fileSize) {
  file.AddFileTypeInfo(1, crcText, true, fileSize);
  if (progress) progress->SetMax(stream.Size());
  int error = 0;
  while (!stream.AtEnd()) {
    TTapeBlock block = ReadTapeBlock(stream, TLengthWidth::Word);
    if (block.Length < 0) {
      error = kTapInvalidBlockLength;
      break;
    }
    AddReadTapeBlock(file, block, -1);
    if (progress) progress->SetPosition(stream.Position());
  }
  if (error) file.ReportReaderError(error, TapErrorMessage(error), showErrors);
  return error;
}

}  // namespace kv
