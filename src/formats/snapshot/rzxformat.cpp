/*
 * Reads an RZX recording block by block. A 10-byte header is checked for its signature and gives
 * the version. Then each tagged block's id and length decide whether it yields creator info, the
 * first embedded snapshot or a frame count. An embedded snapshot is unpacked if compressed and
 * passed to the Z80, SNA or SZX reader. Every block ends with a seek to its computed end, so body
 * bytes a branch leaves unread are skipped. Every error goes through Fail, which reports the code
 * and returns it.
 */
#include "formats/snapshot/rzxformat.h"

#include <algorithm>
#include <cstring>

#include "formats/snapshot/snaformat.h"
#include "formats/snapshot/szxformat.h"
#include "formats/snapshot/z80format.h"
#include "model/FileTypes.h"
#include "model/Inflate.h"
#include "model/TextFields.h"

namespace kv {
namespace {

enum TRzxError { rzxBadHeader = 1, rzxBadBlock = 2, rzxBadSnapshotData = 3, rzxBadSnapshot = 4 };

constexpr uint8_t kCreatorBlock = 0x10;
constexpr uint8_t kSnapshotBlock = 0x30;
constexpr uint8_t kInputBlock = 0x80;
constexpr uint32_t kSnapshotExternal = 0x1;
constexpr uint32_t kSnapshotCompressed = 0x2;
// No snapshot of any machine the readers know comes near this.
constexpr uint32_t kLargestSnapshot = 16u << 20;

int Fail(TSpectrumFile& file, int code, bool showErrors) {
  file.ReportReaderError(code, RzxErrorDescription(code), showErrors);
  return code;
}

// The embedded snapshot's bytes through the reader of its extension.
int ReadSnapshot(TSpectrumFile& file, const TDataBuffer& bytes, const std::string& extension, bool skipInfo) {
  TBufferStream stream(bytes);
  const int64_t size = static_cast<int64_t>(bytes.size());
  // Each reader gets the whole buffer as its stream and the buffer's size as the file size; the
  // SZX reader's bool becomes 0 or 1, and an unknown extension counts as failure.
  if (extension == "z80") return ReadZ80File(file, stream, false, false, std::string(), size);
  if (extension == "sna") return ReadSnaFile(file, stream, false, std::string(), size);
  if (extension == "szx") return ReadSzxFile(file, stream, std::string(), size, nullptr, skipInfo) ? 0 : 1;
  return 1;
}

}  // namespace

std::string RzxErrorDescription(int code) {
  switch (code) {
    case rzxBadHeader: return "RZX recording: not an RZX file";
    case rzxBadBlock: return "RZX recording: a block's length does not fit the file";
    case rzxBadSnapshotData: return "RZX recording: the snapshot's data cannot be unpacked";
    case rzxBadSnapshot: return "RZX recording: the embedded snapshot cannot be read";
    default: return "RZX recording: unknown error";
  }
}

int ReadRzxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize,
                bool skipInfo) {
  uint8_t header[10];
  if (!stream.ReadExact(header, sizeof header) || std::memcmp(header, "RZX!", 4) != 0)
    return Fail(file, rzxBadHeader, showErrors);
  // Header bytes 4 and 5 are shown as major.minor, e.g. 0 and 12 give "0.12".
  file.AddFileTypeAndVersion(ftidRzx, crcText, std::to_string(header[4]) + "." + std::to_string(header[5]), fileSize);

  int64_t frames = 0;
  int recordings = 0;
  bool snapshotRead = false;
  while (stream.Remaining() > 0) {
    uint8_t id = 0;
    uint32_t length = 0;
    // length includes the 5-byte id and length fields, so below 5 is malformed; the checks
    // short-circuit, so length - 5 is only taken when it cannot wrap, and a body running past the
    // end is refused.
    if (!stream.ReadU8(id) || !stream.ReadU32(length) || length < 5 || length - 5 > stream.Remaining())
      return Fail(file, rzxBadBlock, showErrors);
    const uint32_t bodyLength = length - 5;
    // The block's end is computed before the body is read, so the seek at the loop's end lands
    // there whatever the branch consumed.
    const int64_t next = stream.Position() + bodyLength;
    if (id == kCreatorBlock && bodyLength >= 24) {
      uint8_t creator[24];
      stream.ReadExact(creator, sizeof creator);
      // The name is the first 20 bytes cut at the first zero; bytes 20-23 are two little-endian
      // 16-bit numbers, e.g. 1,0 and 13,0 give "1.13".
      const std::string name(reinterpret_cast<const char*>(creator), strnlen(reinterpret_cast<const char*>(creator), 20));
      const std::string version = std::to_string(creator[20] | creator[21] << 8) + "." +
                                  std::to_string(creator[22] | creator[23] << 8);
      file.AddInfo(szxcreatorblock, {TrimRight(name), version}, false);
    } else if (id == kSnapshotBlock && bodyLength >= 12 && !snapshotRead) {
      uint8_t fields[12];
      stream.ReadExact(fields, sizeof fields);
      const uint32_t flags = PeekU32(fields);
      // Bytes 4-7 hold the extension, cut at a zero and lowercased to match the names ReadSnapshot
      // compares.
      std::string extension(reinterpret_cast<const char*>(fields + 4), strnlen(reinterpret_cast<const char*>(fields + 4), 4));
      extension = LowerCase(extension);
      const uint32_t unpacked = PeekU32(fields + 8);
      if (flags & kSnapshotExternal) {
        file.AddInfo(commondescription, {"Snapshot kept in another file"}, false);
      } else {
        // The declared unpacked size is checked before any data is read: zero or more than 16 MiB
        // is refused.
        if (unpacked == 0 || unpacked > kLargestSnapshot) return Fail(file, rzxBadSnapshotData, showErrors);
        TDataPtr data = stream.ReadBuffer(bodyLength - 12);
        if (!data) return Fail(file, rzxBadBlock, showErrors);
        TDataBuffer bytes;
        if (flags & kSnapshotCompressed) {
          if (!InflateExact(*data, unpacked, bytes))
            return Fail(file, rzxBadSnapshotData, showErrors);
        } else {
          bytes = std::move(*data);
        }
        file.AddInfo(commondescription, {"Embedded " + UpperCase(extension) + " snapshot"}, false);
        // Any non-zero result from the embedded reader is reported as rzxBadSnapshot.
        if (ReadSnapshot(file, bytes, extension, skipInfo) != 0) return Fail(file, rzxBadSnapshot, showErrors);
        snapshotRead = true;
      }
    } else if (id == kInputBlock && bodyLength >= 13) {
      uint32_t count = 0;
      // The first four body bytes are the frame count; counts of all input blocks are summed, e.g.
      // 300 and 200 give "500 frames in 2 parts".
      stream.ReadU32(count);
      frames += count;
      ++recordings;
    }
    stream.Seek(next);
  }
  if (recordings > 0)
    file.AddInfo(commondescription,
                 {"Input recording: " + std::to_string(frames) + " frame" + (frames == 1 ? "" : "s") +
                      (recordings > 1 ? " in " + std::to_string(recordings) + " parts" : "")},
                 false);
  return 0;
}

}  // namespace kv
