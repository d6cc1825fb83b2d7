#include "formats/tape/warajevoformat.h"

#include <unordered_set>

#include "formats/tape/tapformat.h"

namespace kv {
namespace {

constexpr int kFileTypeWarajevo = 37;
constexpr int32_t kHeaderMarker = -1;
constexpr int kBlockHeaderSize = 11;  // previous offset, next offset, length word, flag
constexpr uint16_t kSignalSample = 65534;
constexpr uint16_t kPackedData = 65535;
constexpr int kSignalFrequencies[4] = {15000, 22050, 30303, 44100};
constexpr int kTStatesPerSecond = 3500000;

// Reads the bit stream most significant bit first, never past its end.
class TBitReader {
 public:
  TBitReader(const uint8_t* bits, size_t count) : bits_(bits), count_(count) {}
  bool Next(int& bit) {
    if (pos_ >= count_ * 8) return false;
    bit = (bits_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return true;
  }
  // value receives the next n bits, first bit highest.
  bool Take(int n, int& value) {
    value = 0;
    for (int k = 0; k < n; ++k) {
      int bit;
      if (!Next(bit)) return false;
      value = (value << 1) | bit;
    }
    return true;
  }

 private:
  const uint8_t* bits_;
  size_t count_;
  size_t pos_ = 0;
};

// The length n of a repeated sequence, read after its leading 1 bit (n = 10 to 265 takes
// a byte from the byte stream). shortDistance tells the caller that the distance is one
// plain byte (n = 2) rather than a low byte followed by a prefix-coded high part.
bool ReadRepeatLength(TBitReader& bits, const uint8_t*& byte, const uint8_t* end, int& n, bool& shortDistance) {
  shortDistance = false;
  int b;
  if (!bits.Next(b)) return false;
  if (b == 0) {
    if (!bits.Next(b)) return false;
    if (b == 0) {
      n = 3;
      return true;
    }
    if (!bits.Next(b)) return false;
    if (b == 0) {
      n = 2;
      shortDistance = true;
      return true;
    }
    if (byte >= end) return false;
    n = *byte++ + 10;
    return true;
  }
  if (!bits.Next(b)) return false;
  if (b == 0) {
    if (!bits.Next(b)) return false;
    n = 4 + b;
    return true;
  }
  int two;
  if (!bits.Take(2, two)) return false;
  n = 6 + two;
  return true;
}

// The high part of a distance: 1 -> 0; 000x -> 1..2; 001xx -> 3..6; 01xxxx -> 7..22.
bool ReadDistanceHigh(TBitReader& bits, int& high) {
  int b;
  if (!bits.Next(b)) return false;
  if (b == 1) {
    high = 0;
    return true;
  }
  if (!bits.Next(b)) return false;
  int rest;
  if (b == 1) {
    if (!bits.Take(4, rest)) return false;
    high = 7 + rest;
    return true;
  }
  if (!bits.Next(b)) return false;
  if (b == 0) {
    if (!bits.Take(1, rest)) return false;
    high = 1 + rest;
    return true;
  }
  if (!bits.Take(2, rest)) return false;
  high = 3 + rest;
  return true;
}

// Reads the three words of a packed block and its packed bytes, and unpacks them;
// allowance is what the tape's blocks may still take. Returns 0 or the error number.
int ReadPackedBlock(TStream& stream, int64_t& allowance, TDataPtr& out, int& unpackedLength) {
  uint16_t u, p, s;
  if (!stream.ReadU16(u) || !stream.ReadU16(p) || !stream.ReadU16(s)) return kWarajevoBadPacked;
  if (u > allowance) return kWarajevoBadPacked;
  allowance -= u;
  TDataPtr packed = stream.ReadBuffer(p);
  if (!packed) return kWarajevoBadPacked;
  out = MakeBuffer();
  if (!UnpackWarajevo(packed->data(), packed->size(), s, u, *out)) return kWarajevoBadPacked;
  unpackedLength = u;
  return 0;
}

}  // namespace

std::string WarajevoErrorDescription(int code) {
  switch (code) {
    case kWarajevoPastEnd: return "Warajevo tape: a block runs past the end of the file";
    case kWarajevoShortRead: return "Warajevo tape: short read";
    case kWarajevoBadHeader: return "Warajevo tape: bad file header";
    case kWarajevoBadPacked: return "Warajevo tape: compressed data missing or broken";
    case kWarajevoBadOffset: return "Warajevo tape: block offset outside the file, in a loop or over other blocks";
    default: return {};
  }
}

bool UnpackWarajevo(const uint8_t* packed, size_t p, int s, int u, TDataBuffer& out) {
  out.clear();
  if (!packed || s < 0 || u < 0 || static_cast<size_t>(s) + 1 > p) return false;
  // The output is always u bytes: what the byte stream does not reach stays zero.
  out.assign(static_cast<size_t>(u), 0);
  TBitReader bits(packed, static_cast<size_t>(s) + 1);
  const uint8_t* byte = packed + s + 1;
  const uint8_t* const end = packed + p;
  size_t written = 0;
  const size_t total = static_cast<size_t>(u);
  while (written < total && byte < end) {
    int bit;
    if (!bits.Next(bit)) return false;
    if (bit == 0) {
      out[written++] = *byte++;
      continue;
    }
    int n;
    bool shortDistance;
    if (!ReadRepeatLength(bits, byte, end, n, shortDistance)) return false;
    if (byte >= end) return false;
    size_t distance = *byte++;
    if (!shortDistance) {
      int high;
      if (!ReadDistanceHigh(bits, high)) return false;
      distance += static_cast<size_t>(high) * 256;
    }
    // Each byte comes from position written + 1 - distance: a distance of 0 or 1 would
    // copy a byte not yet written, one beyond written + 1 a byte before the start.
    if (distance < 2 || distance > written + 1) return false;
    for (int k = 0; k < n && written < total; ++k, ++written) out[written] = out[written + 1 - distance];
  }
  return true;
}

int LoadWarajevoFile(bool interpret, TSpectrumFile& file, TStream& stream, const std::string& crcText,
                     int64_t fileSize) {
  file.AddFileTypeInfo(kFileTypeWarajevo, crcText, true, fileSize);
  int32_t first, last, marker;
  if (!stream.ReadI32(first) || !stream.ReadI32(last) || !stream.ReadI32(marker) || marker != kHeaderMarker)
    return kWarajevoBadHeader;

  const int64_t size = stream.Size();
  std::unordered_set<int64_t> visited;
  int64_t allowance = size + kWarajevoDataAllowance;
  int64_t offset = first;
  for (;;) {
    if (offset < 0 || offset >= size) return kWarajevoBadOffset;
    // A chain that comes back to a block already read would never reach the last one.
    if (!visited.insert(offset).second) return kWarajevoBadOffset;
    stream.Seek(offset);
    if (stream.Remaining() < kBlockHeaderSize) return kWarajevoPastEnd;
    uint8_t header[kBlockHeaderSize];
    if (!stream.ReadExact(header, sizeof header)) return kWarajevoShortRead;
    const int32_t next = static_cast<int32_t>(PeekU32(header + 4));
    const uint16_t length = PeekU16(header + 8);
    const uint8_t flag = header[10];

    if (length == kSignalSample || length == kPackedData) {
      TDataPtr data;
      int unpacked = 0;
      if (const int error = ReadPackedBlock(stream, allowance, data, unpacked)) return error;
      if (length == kPackedData) {
        AddTapeBlock(file, flag, std::move(data), unpacked, 0, true, -1);
      } else {
        const int frequency = kSignalFrequencies[(flag >> 3) & 3];
        const int usedBits = (flag & 7) + 1;
        if (interpret) {
          const int tStates = (2 * kTStatesPerSecond + frequency) / (2 * frequency);  // rounded
          file.AddBlock(tzxdirectrecording, {tStates, usedBits}, std::move(data), unpacked, 0, false);
        } else {
          file.AddBlock(warajevotonesampleblock, {frequency, usedBits}, std::move(data), unpacked, -1, false);
        }
      }
    } else {
      if (stream.Remaining() < length) return kWarajevoPastEnd;
      // Only blocks that overlap one another can take more than the file holds.
      if (length > allowance) return kWarajevoBadOffset;
      allowance -= length;
      TDataPtr data = stream.ReadBuffer(length);
      if (!data) return kWarajevoShortRead;
      // Warajevo tapes store no checksum byte: every block counts as sound.
      AddTapeBlock(file, flag, std::move(data), length, 0, true, -1);
    }
    if (offset == last) return 0;
    offset = next;
  }
}

}  // namespace kv
