// zlib inflating with a cap on the output, for the readers of packed formats.
#pragma once

#include <cstddef>

#include "model/Bytes.h"

namespace kv {

// Inflates the zlib stream in packed into out, never letting out grow beyond
// maxBytes, so a small file that claims to unpack to gigabytes costs no more than
// the cap. False (and out empty) on a zlib error, on output beyond the cap and on a
// stream that does not end within the input. Bytes after the end of the stream are
// ignored.
bool InflateCapped(const TDataBuffer& packed, size_t maxBytes, TDataBuffer& out);

// Inflates a zlib stream whose unpacked size is known (a snapshot's memory page): true
// when it unpacks to exactly size bytes (out holds them), false on any error and on a
// stream that is shorter or longer (out empty). Bytes after the end of the stream are
// ignored. Uses libdeflate, which unpacks a whole buffer at once; the caller caps size.
bool InflateExact(const TDataBuffer& packed, size_t size, TDataBuffer& out);

}  // namespace kv
