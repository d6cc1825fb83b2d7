// CSW recordings (".csw"): the lengths of the tape signal's half-waves, plain or
// zlib-compressed, and the decoder that the complex tape reader shares.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

constexpr int kCswDeclined = 1;  // the user chose not to load a file whose pulse count is wrong
constexpr int kCswBadPulseData = 2;
constexpr int kCswUnexpectedEnd = 3;
constexpr int kCswUncompressError = 4;
constexpr int kCswReadError = 5;
constexpr int kCswIllegalCompression = 6;
constexpr int kCswPulseCountMismatch = 7;
constexpr int kCswBadSignature = 9;

// The decoded (run-length) pulse data never grows beyond this, whatever a
// compressed stream would inflate to.
constexpr uint64_t kCswMaxDecodedBytes = 256u << 20;

std::string CswErrorMessage(int code);

// Reads count bytes of pulse data, inflates them when compression is 2 (zlib), and
// counts the pulses (a non-zero byte is one pulse; a zero byte and the 4-byte
// length after it are one pulse). data receives the run-length bytes (none when
// count is 0 or less). maxDecodedBytes caps the inflated size: a stream that would
// inflate beyond it is an uncompressing error. 0 or an error number.
int DecodeCsw(TStream& stream, int64_t count, int compression, int64_t& pulses, TDataPtr& data,
              uint64_t maxDecodedBytes = kCswMaxDecodedBytes);

// The largest run-length size that a pulse count allows (5 bytes per pulse), capped
// at kCswMaxDecodedBytes.
uint64_t CswMaxBytesForPulses(int64_t storedPulses);

// With showErrors, a pulse count that differs from the header's is put to the user
// through TSpectrumFile::AskQuestion; only Yes loads the file.
int LoadCswFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors,
                int64_t fileSize);

}  // namespace kv
