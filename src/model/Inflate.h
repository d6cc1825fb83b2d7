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

}  // namespace kv
