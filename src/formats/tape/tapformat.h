// Simple tape images (".tap", ".blk"): length-prefixed tape blocks, and the pieces
// that the other tape readers share: reading one length-prefixed block and turning
// a tape block (flag, data, checksum) into the right block of the file model.
#pragma once

#include <string>
#include <vector>

#include "model/SpectrumFile.h"

namespace kv {

// Width of a block's length prefix: 2 bytes for simple tapes and standard TZX
// blocks, 3 bytes for TZX turbo and pure-data blocks.
enum class TLengthWidth { Word = 2, Triple = 3 };

struct TTapeBlock {
  TDataPtr Data;        // the data bytes without flag and checksum (none for an empty fragment)
  int Length = -1;      // -1: the read failed
  uint8_t Flag = 0;
  uint8_t Checksum = 0;
  uint8_t DataXor = 0;    // exclusive-or of the data bytes, taken while reading them
  uint32_t DataCrc = 0;   // CRC32 of the data bytes, likewise
  bool IsFragment = false;  // a block of length 0 or 1: bytes taken as they are
};

TTapeBlock ReadTapeBlock(TStream& stream, TLengthWidth width);

// The header kinds of one storage medium (tape, microdrive, disk...).
struct THeaderKinds {
  int Program, ProgramLine, NumberArray, CharacterArray, Bytes, Screen;
};
constexpr THeaderKinds kTapeHeaderKinds = {1, 2, 3, 4, 5, 6};

// The fields of a standard Spectrum file header (program, arrays, bytes).
struct TStandardHeader {
  int Type = 0;            // 0 program, 1 number array, 2 character array, 3 bytes
  std::string Name;        // already cleaned for display
  int DataLength = 0;
  int Start = 0;           // start address of bytes
  int ProgramLength = 0;   // program without variables
  int Autostart = 32768;   // 32768 or more: none
  int ArrayByte = 0;       // the array's name byte
};

// The fields of a header laid out as on tape and in +3DOS files: parameter 1 is the
// start address, the autostart line or (high byte) the array's name; parameter 2 the
// program length.
TStandardHeader StandardHeaderFromParameters(int type, std::string name, int dataLength, int param1, int param2);

// The kind and values of a standard header; false for a type other than 0-3.
bool ClassifyStandardHeader(const TStandardHeader& header, const THeaderKinds& kinds, int& kind, TValues& values);

// Adds a tape block as a new entry of the right kind; the data passes to the file.
// dataCrc, when given, is the CRC32 of the data, already known from reading it.
void AddTapeBlock(TSpectrumFile& file, uint8_t flag, TDataPtr data, int length, uint8_t checksum, bool parityOK,
                  int pause, const uint32_t* dataCrc = nullptr);

// Adds a block read by ReadTapeBlock (whose DataXor and DataCrc it relies on): a fragment as
// fragment data, any other block through AddTapeBlock with its parity checked.
void AddReadTapeBlock(TSpectrumFile& file, TTapeBlock& block, int pause);

// A run of pulses of one duration, as the signal-describing tape formats store them.
struct TPulseItem {
  uint32_t Duration = 0;
  uint32_t Count = 1;
};
// "2168 *3, 667, 735": each item as its duration, followed by " *" and the count
// when the count is not 1, joined by ", ".
std::string PulseItemsText(const std::vector<TPulseItem>& items);

constexpr int kTapInvalidBlockLength = 4;
std::string TapErrorMessage(int code);

// Reads a simple tape file; 0 on success or the error number.
int LoadTapFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, IProgress* progress,
                bool showErrors, int64_t fileSize);

}  // namespace kv
