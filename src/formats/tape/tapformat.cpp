/*
 * Reads length-prefixed tape blocks and turns each one into an entry of the file model.
 * ReadTapeBlock reads a 2- or 3-byte length, then the flag byte, the data and the checksum byte,
 * taking the data's CRC32 and exclusive-or while reading. AddReadTapeBlock checks parity from
 * those values and hands the block to AddTapeBlock. AddTapeBlock decodes a 17-byte flag-0 block as
 * a standard header and picks the entry kind. LoadTapFile repeats this with word lengths until the
 * stream ends or a block cannot be read.
 */
#include "formats/tape/tapformat.h"

#include "model/BlockFormat.h"
#include "model/TextFields.h"

namespace kv {

// Any failed read returns the block with Length still -1, which callers treat as the error. Bytes
// already consumed are not put back.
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
  // The whole block must be present before anything is read, so a truncated last block fails here
  // rather than partway through its data.
  if (stream.Remaining() < static_cast<int64_t>(length)) return block;
  // Two or more bytes hold flag, data and checksum; length 2 gives empty data. For example, length
  // 19 is read as a flag, 17 data bytes and a checksum, giving Length 17.
  if (length >= 2) {
    uint8_t flag, checksum;
    if (!stream.ReadU8(flag)) return block;
    TDataPtr data = stream.ReadBufferDigest(length - 2, block.DataCrc, block.DataXor);
    if (!data || !stream.ReadU8(checksum)) return block;
    block.Data = std::move(data);
    block.Flag = flag;
    block.Checksum = checksum;
    block.Length = static_cast<int>(length - 2);
  } else {
    // Lengths 0 and 1 cannot hold both flag and checksum. They become fragments: one byte kept as
    // data, or no data at all for length 0.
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

}  // namespace

// Parameter 1 goes into three fields at once because its meaning depends on the type, and
// ClassifyStandardHeader reads only the one that fits. ArrayByte takes the high byte, so 0x8100
// gives 0x81.
TStandardHeader StandardHeaderFromParameters(int type, std::string name, int dataLength, int param1, int param2) {
  TStandardHeader header;
  header.Type = type;
  header.Name = std::move(name);
  header.DataLength = dataLength;
  header.Start = param1;
  header.ProgramLength = param2;
  header.Autostart = param1;
  header.ArrayByte = param1 >> 8;
  return header;
}

bool ClassifyStandardHeader(const TStandardHeader& h, const THeaderKinds& kinds, int& kind, TValues& values) {
  switch (h.Type) {
    case 0: {
      // The variables are whatever data follows the program. The value is clamped at 0 when a
      // header claims a program longer than its data.
      const int vars = std::max(0, h.DataLength - h.ProgramLength);
      // An autostart of 32768 or more means no autostart line, so the line number is left out of
      // the values.
      if (h.Autostart >= 32768) {
        kind = kinds.Program;
        values = {h.Name, h.ProgramLength, vars};
      } else {
        kind = kinds.ProgramLine;
        values = {h.Name, h.Autostart, h.ProgramLength, vars};
      }
      return true;
    }
    case 1:
    case 2: {
      // The array's letter, with "()" for numbers and "$()" for characters.
      const std::string letter(1, static_cast<char>((h.ArrayByte & 31) | 96));
      kind = h.Type == 1 ? kinds.NumberArray : kinds.CharacterArray;
      // For example, name byte 0x81 gives 0x81 & 31 = 1, and 1 | 96 = 97, which is "a". A number
      // array then shows as "a()" and a character array as "a$()".
      values = {h.Name, letter + (h.Type == 1 ? "()" : "$()"), h.DataLength};
      return true;
    }
    case 3:
      // Only exactly 6912 bytes at 16384 counts as a screen; any other start or length is shown as
      // plain bytes.
      if (h.Start == 16384 && h.DataLength == 6912) {
        kind = kinds.Screen;
        values = {h.Name};
      } else {
        kind = kinds.Bytes;
        values = {h.Name, h.Start, h.DataLength};
      }
      return true;
    default:
      return false;
  }
}

void AddTapeBlock(TSpectrumFile& file, uint8_t flag, TDataPtr data, int length, uint8_t checksum, bool parityOK,
                  int pause, const uint32_t* dataCrc) {
  int kind;
  TValues values;
  // A header is flag 0 with exactly 17 data bytes. The size check guards the fixed offsets below:
  // type, a 10-byte name, then little-endian words at 11, 13 and 15.
  if (flag == 0 && length == 17 && data && data->size() >= 17) {
    const uint8_t* h = data->data();
    const int type = h[0];
    const std::string name = HeaderName(h + 1, 10);
    const int dataLength = PeekU16(h + 11);
    const int param1 = PeekU16(h + 13);
    const int param2 = PeekU16(h + 15);
    // A header with bad parity is not classified; its raw fields and the stored checksum are shown
    // instead.
    if (!parityOK) {
      kind = tapebrokenheader;
      values = {name, type, dataLength, param1, param2, checksum};
    } else {
      const TStandardHeader header = StandardHeaderFromParameters(type, name, dataLength, param1, param2);
      // Types above 3 are not standard headers and fall back to a custom header showing the raw
      // fields.
      if (!ClassifyStandardHeader(header, kTapeHeaderKinds, kind, values)) {
        kind = tapecustomheader;
        values = {name, type, dataLength, param1, param2};
      }
    }
  } else if (flag == 255) {
    // Flag 255 marks ordinary data. Any other flag is a custom block, which keeps its flag value
    // for display.
    kind = parityOK ? standardblock : brokenblock;
    if (!parityOK) values = {checksum};
  } else {
    kind = parityOK ? customblock : brokencustomblock;
    values = parityOK ? TValues{flag} : TValues{flag, checksum};
  }
  file.AddBlock(kind, values, std::move(data), length, pause, false, dataCrc);
}

void AddReadTapeBlock(TSpectrumFile& file, TTapeBlock& block, int pause) {
  if (block.IsFragment) {
    file.AddDataBlock(fragmentblock, std::move(block.Data), block.Length, pause, false);
    return;
  }
  // The exclusive-or of the flag and all data bytes must equal the checksum. For example, flag
  // 0xFF with data XOR 0x12 needs checksum 0xED.
  const bool parityOK = (block.DataXor ^ block.Flag) == block.Checksum;
  AddTapeBlock(file, block.Flag, std::move(block.Data), block.Length, block.Checksum, parityOK, pause, &block.DataCrc);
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
  // A block whose length runs past the end stops the loop with an error. Blocks added before it
  // stay in the file.
  while (!stream.AtEnd()) {
    TTapeBlock block = ReadTapeBlock(stream, TLengthWidth::Word);
    if (block.Length < 0) {
      error = kTapInvalidBlockLength;
      break;
    }
    // Simple tape files store no pause, so -1 is passed.
    AddReadTapeBlock(file, block, -1);
    if (progress) progress->SetPosition(stream.Position());
  }
  if (error) file.ReportReaderError(error, TapErrorMessage(error), showErrors);
  return error;
}

}  // namespace kv
