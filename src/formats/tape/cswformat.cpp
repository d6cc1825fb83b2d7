/*
 * Reads a CSW recording and turns it into one recording block that carries the sampling rate and
 * the pulse count. LoadCswFile checks the 25-byte common header, then reads either the version-2
 * or the version-1 extra header to get the rate, the compression type and the signal level, and
 * for version 2 also the stored pulse count. It passes every remaining byte to DecodeCsw, which
 * inflates zlib data under a size cap and counts the run-length pulses. Every failure goes through
 * the fail lambda, so the error is reported once and its number is returned.
 */
#include "formats/tape/cswformat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/BlockKinds.h"
#include "model/Inflate.h"

namespace kv {

namespace {

constexpr char kCswSignature[] = "Compressed Square Wave";
constexpr size_t kCswSignatureLength = sizeof(kCswSignature) - 1;  // 22
constexpr int kCswHeaderSize = 25;       // signature, 26, major, minor
constexpr int kCswV2HeaderSize = 27;     // rate, pulses, compression, flags, extension length, application
constexpr int kCswV1HeaderSize = 7;      // rate (word), compression, flags, 3 reserved
constexpr int kCswApplicationLength = 16;
constexpr int kCswRunLength = 1;
constexpr int kCswZlib = 2;

const char* SignalLevelText(bool high) { return high ? "high" : "low"; }

// Counts the pulses of run-length data: a non-zero byte is one pulse, a zero byte
// and the 4-byte length after it are one pulse.
int CountPulses(const TDataBuffer& data, int64_t& pulses) {
  pulses = 0;
  size_t i = 0;
  while (i < data.size()) {
    if (data[i] != 0) {
      ++i;
    } else {
      // data.size() - i - 1 is the number of bytes after the zero byte. For example, with 4 bytes
      // and the zero at i = 0 this gives 3, which is less than 4, so the 4-byte length is cut
      // short. The subtraction cannot wrap because i < data.size().
      if (data.size() - i - 1 < 4) return kCswBadPulseData;
      i += 5;
    }
    ++pulses;
  }
  return 0;
}

std::string MismatchQuestion(int64_t decoded, int64_t stored) {
  return "There are " + std::to_string(decoded) + " pulses in the CSW file, but there" + "\n\n" + "should be " +
         std::to_string(stored) + " instead. Load anyway?";
}

// The value that a 32-bit "%d" shows for a 4-byte field of the file.
int32_t AsInt32(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

std::string CswErrorMessage(int code) {
  switch (code) {
    case kCswBadPulseData: return "Bad pulse data!";
    case kCswUnexpectedEnd: return "Unexpected end of file!";
    case kCswUncompressError: return "Uncompressing error!";
    case kCswReadError: return "File read error!";
    case kCswIllegalCompression: return "Illegal compression type!";
    case kCswPulseCountMismatch: return "Count of pulses does not match to header info!";
    case kCswBadSignature: return "Bad signature!";
    default: return {};
  }
}

// A pulse takes at most 5 run-length bytes, and 5 more are allowed on top. For example, 1000
// pulses allow 5005 bytes, and a zero or negative count allows only 5.
uint64_t CswMaxBytesForPulses(int64_t storedPulses) {
  const uint64_t pulses = storedPulses > 0 ? static_cast<uint64_t>(storedPulses) : 0;
  // Checked before multiplying so that no stored count can overflow the product.
  if (pulses >= kCswMaxDecodedBytes / 5) return kCswMaxDecodedBytes;
  return std::min<uint64_t>(5 * pulses + 5, kCswMaxDecodedBytes);
}

int DecodeCsw(TStream& stream, int64_t count, int compression, int64_t& pulses, TDataPtr& data,
              uint64_t maxDecodedBytes) {
  pulses = 0;
  data.reset();
  // An empty or negative count succeeds with no pulses and a null data pointer, so the loader adds
  // an empty block.
  if (count <= 0) return 0;
  if (compression != kCswRunLength && compression != kCswZlib) return kCswIllegalCompression;
  if (stream.Remaining() < count) return kCswUnexpectedEnd;
  TDataPtr raw = stream.ReadBuffer(count);
  if (!raw) return kCswReadError;

  TDataPtr decoded;
  if (compression == kCswZlib) {
    decoded = MakeBuffer();
    // The cap is the smaller of the caller's limit and the global limit, so a caller can lower the
    // cap but never raise it.
    if (!InflateCapped(*raw, static_cast<size_t>(std::min(maxDecodedBytes, kCswMaxDecodedBytes)), *decoded))
      return kCswUncompressError;
  } else {
    // Run-length input is used as read, without a copy.
    decoded = std::move(raw);
  }
  const int error = CountPulses(*decoded, pulses);
  if (error) return error;
  // data is set only after the pulse count has succeeded, so it stays reset on every error.
  data = std::move(decoded);
  return 0;
}

int LoadCswFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, bool showErrors,
                int64_t fileSize) {
  auto fail = [&](int error) {
    // Error 1 is the user's own choice: nothing to tell.
    if (error == kCswDeclined)
      file.ReportReaderError(error, std::string(), false);
    else
      file.ReportReaderError(error, CswErrorMessage(error), showErrors);
    return error;
  };

  if (stream.Remaining() < kCswHeaderSize) return fail(kCswUnexpectedEnd);
  uint8_t header[kCswHeaderSize];
  if (!stream.ReadExact(header, sizeof header)) return fail(kCswReadError);
  if (std::memcmp(header, kCswSignature, kCswSignatureLength) != 0 || header[kCswSignatureLength] != 26)
    return fail(kCswBadSignature);
  // These are the two bytes after the signature and the 26 byte.
  const int major = header[23];
  const int minor = header[24];
  file.AddFileTypeAndVersion(28, crcText, std::to_string(major) + "." + std::to_string(minor), fileSize);

  int32_t samplingRate = 0;
  int compression = kCswRunLength;
  bool checkCount = false;
  int64_t storedPulses = 0;
  uint64_t maxDecoded = kCswMaxDecodedBytes;
  // Version 2 and above: major + minor / 100 of at least 2.
  if (major * 100 + minor >= 200) {
    // The check combines major and minor: 1.01 gives 101 and takes the version-1 path, while 2.0
    // gives 200.
    if (stream.Remaining() < kCswV2HeaderSize) return fail(kCswUnexpectedEnd);
    uint8_t h[kCswV2HeaderSize];
    if (!stream.ReadExact(h, sizeof h)) return fail(kCswReadError);
    // The extension bytes are skipped unread, after checking that they are all present.
    const int extension = h[10];
    if (stream.Remaining() < extension) return fail(kCswUnexpectedEnd);
    stream.Skip(extension);
    compression = h[8];
    if (compression != kCswRunLength && compression != kCswZlib) return fail(kCswIllegalCompression);
    // The version-2 fields lie at these offsets: rate 0-3, pulse count 4-7, compression 8, flags
    // 9, extension length 10, and application name 11-26.
    samplingRate = AsInt32(PeekU32(h));
    storedPulses = PeekU32(h + 4);
    checkCount = true;
    maxDecoded = CswMaxBytesForPulses(storedPulses);
    // The name field may fill all 16 bytes with no terminator, so strnlen bounds the length.
    const char* name = reinterpret_cast<const char*>(h + 11);
    file.AddInfo(commondescription, {std::string(name, strnlen(name, kCswApplicationLength))}, false);
    file.AddInfo(cswsetsignallevel, {SignalLevelText(h[9] & 1)}, false);
  } else {
    if (stream.Remaining() < kCswV1HeaderSize) return fail(kCswUnexpectedEnd);
    uint8_t h[kCswV1HeaderSize];
    if (!stream.ReadExact(h, sizeof h)) return fail(kCswReadError);
    // Version 1 accepts only run-length data, and its rate is a 16-bit word.
    if (h[2] != kCswRunLength) return fail(kCswIllegalCompression);
    samplingRate = PeekU16(h);
    file.AddInfo(cswsetsignallevel, {SignalLevelText(h[3] & 1)}, false);
  }

  int64_t pulses = 0;
  TDataPtr data;
  const int error = DecodeCsw(stream, stream.Remaining(), compression, pulses, data, maxDecoded);
  if (error) return fail(error);
  if (checkCount && pulses != storedPulses) {
    // When errors are not shown, a count mismatch fails without asking the user.
    if (!showErrors) return fail(kCswPulseCountMismatch);
    if (!file.AskQuestion(MismatchQuestion(pulses, storedPulses))) return fail(kCswDeclined);
  }
  // data is null when there were no pulse bytes.
  const int64_t length = data ? static_cast<int64_t>(data->size()) : 0;
  file.AddBlock(cswrecordingblock, {samplingRate, pulses}, std::move(data), length, -1, false);
  return 0;
}

}  // namespace kv
