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
  bool IsFragment = false;  // a block of length 0 or 1: bytes taken as they are
};

TTapeBlock ReadTapeBlock(TStream& stream, TLengthWidth width);

// Adds a tape block as a new entry of the right kind; the data passes to the file.
void AddTapeBlock(TSpectrumFile& file, uint8_t flag, TDataPtr data, int length, uint8_t checksum, bool parityOK,
                  int pause);

// Adds a block read by ReadTapeBlock: a fragment as fragment data, any other block
// through AddTapeBlock with its parity checked.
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
