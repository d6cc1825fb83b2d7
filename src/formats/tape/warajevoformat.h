// Warajevo tape images: a linked list of tape blocks, some of them compressed,
// recognised by content in files named ".tap".
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int kWarajevoPastEnd = 1;
constexpr int kWarajevoShortRead = 2;
constexpr int kWarajevoBadHeader = 4;
constexpr int kWarajevoBadPacked = 5;
constexpr int kWarajevoBadOffset = 6;

// What the blocks of one tape may hold together beyond the size of the file. Sound
// tapes stay far below it, but a packed block of 18 bytes may unpack to 65535, and
// blocks whose offsets overlap read the same bytes again, so without a limit a small
// crafted file would ask for gigabytes. Past it a packed block fails with
// kWarajevoBadPacked and a plain one with kWarajevoBadOffset.
constexpr int64_t kWarajevoDataAllowance = int64_t{64} << 20;

// A description of an error number, for logs and the command-line tool (the reader
// itself shows no messages).
std::string WarajevoErrorDescription(int code);

// interpret: signal samples become direct recordings (the loader's ReaderOption1).
int LoadWarajevoFile(bool interpret, TSpectrumFile& file, TStream& stream, const std::string& crcText,
                     int64_t fileSize);

// Unpacks p packed bytes (a bit stream of s + 1 bytes, then a byte stream) into u
// bytes; false when the packed data is broken.
bool UnpackWarajevo(const uint8_t* packed, size_t p, int s, int u, TDataBuffer& out);

}  // namespace kv
