/*
 * Tests the CSW tape reader by building recordings in memory and either loading them through a
 * TSpectrumFile or passing them straight to DecodeCsw. A recording is a signature, a version 1 or
 * version 2 header, and run-length pulse data that is stored plain or packed with zlib. Load
 * returns the detected file type along with the reader's last error code and message, so a failing
 * case can check all three. The tests check the lines the loader adds, each error and how it is
 * reported, the question asked when the stored pulse count is wrong, and the limit on decoded
 * bytes that comes from the stored count.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "TestSupport.h"
#include "formats/tape/cswformat.h"
#include "model/FileTypes.h"

using namespace kv;
using kvtest::Concat;

namespace {

// The 22 text bytes are followed by 26, the major version and the minor version, which makes 25
// bytes. That puts the marker at index 22, which LoadErrors overwrites.
TDataBuffer Signature(uint8_t major, uint8_t minor) {
  const std::string text = "Compressed Square Wave";
  TDataBuffer h(text.begin(), text.end());
  h.push_back(26);
  h.push_back(major);
  h.push_back(minor);
  return h;
}

// Writes the lowest byte first. For example, 44100 (0xAC44) is written as 0x44, 0xAC, 0, 0.
void PutU32(TDataBuffer& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A version 2 header: rate, stored pulse count, compression, flags, extension, application.
TDataBuffer HeaderV2(uint32_t rate, uint32_t pulses, uint8_t compression, uint8_t flags = 0,
                     const TDataBuffer& extension = {}, const std::string& application = "kvtest") {
  // Layout: 25 signature bytes, rate, stored pulse count, compression, flags and the extension
  // length byte, which ends at offset 36. The 16-byte name and then the extension bytes follow.
  // With no extension the header is 52 bytes, the size shown for the empty fixture.
  TDataBuffer h = Signature(2, 0);
  PutU32(h, rate);
  PutU32(h, pulses);
  h.push_back(compression);
  h.push_back(flags);
  h.push_back(static_cast<uint8_t>(extension.size()));
  // The name is padded with zeros and cut at 16 bytes. "MakeTape 16 chars" is 17 characters, so
  // the description line shows "MakeTape 16 char".
  TDataBuffer name(16, 0);
  std::copy(application.begin(), application.begin() + std::min<size_t>(16, application.size()), name.begin());
  return Concat({h, name, extension});
}

// A version 1 header: rate (word), compression, flags, 3 reserved bytes.
TDataBuffer HeaderV1(uint16_t rate, uint8_t compression, uint8_t flags = 0, uint8_t minor = 1) {
  // Signature, a two-byte rate stored low byte first, compression, flags and three zero bytes: 32
  // bytes in all. There is no application name, so version 1 loads add no description line.
  return Concat({Signature(1, minor),
                 {static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), compression, flags, 0, 0, 0}});
}

TDataBuffer Deflate(const TDataBuffer& plain) {
  // compressBound gives enough room for level-9 output. compress2 writes the real packed size back
  // into size, and the resize trims the buffer to it. EXPECT is used instead of ASSERT because
  // ASSERT cannot return a buffer.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  TDataBuffer packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
  packed.resize(size);
  return packed;
}

// Five pulses: three short ones and two long ones written with the 0 + 4-byte form.
const TDataBuffer kPulseData = {10, 20, 30, 0, 0x10, 0x27, 0, 0, 0, 0xA0, 0x86, 0x01, 0x00};

// A type of 0 means the file was not loaded; error and message then say why.
struct Loaded {
  int type;
  int error;
  std::string message;
};

// With ShowErrors off, a failure is only recorded in LastReaderError/LastReaderMessage.
// OnShowMessage is not called.
Loaded Load(TSpectrumFile& f, const TDataBuffer& bytes, bool showErrors = false) {
  TLoadOptions options;
  options.ShowErrors = showErrors;
  const int type = kvtest::LoadBytes(f, bytes, "t.csw", options);
  return {type, f.LastReaderError(), f.LastReaderMessage()};
}

// count is the number of stream bytes to read, not a number of pulses. cap limits how many bytes
// may be decoded.
int Decode(const TDataBuffer& bytes, int64_t count, int compression, int64_t& pulses, TDataPtr& data,
           uint64_t cap = kCswMaxDecodedBytes) {
  TBufferStream s(bytes);
  return DecodeCsw(s, count, compression, pulses, data, cap);
}

}  // namespace

// The real sample: a version 2.00 header with no pulse data at all.
TEST(CswFormat, EmptyRecordingFixture) {
  // The fixture is a 52-byte version 2 header with no data. The recording line therefore reports 0
  // pulses and length 0, and it is the sixth entry.
  const TDataBuffer bytes = kvtest::ReadFixture("tape/empty.csw");
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, bytes, "empty.csw"), ftidCsw);
  ASSERT_EQ(f.BlockCount(), 6);
  EXPECT_EQ(f.BlockDetails(0), "CSW recording files ");
  EXPECT_EQ(f.BlockDetails(1), "Format:CSW,  CRC:,  Size:52");
  EXPECT_EQ(f.BlockDetails(2), "2.0");
  EXPECT_EQ(f.BlockKind(3), commondescription);
  EXPECT_EQ(f.BlockDetails(3), "\"\"");
  EXPECT_EQ(f.BlockKind(4), cswsetsignallevel);
  EXPECT_EQ(f.BlockDetails(4), "Signal level:low");
  EXPECT_EQ(f.BlockKind(5), cswrecordingblock);
  EXPECT_EQ(f.BlockTitle(5), "  CSW recording");
  EXPECT_EQ(f.BlockDetails(5), "Sampling rate:44100;  Pulses:0");
  EXPECT_EQ(f.BlockLength(5), 0);
  EXPECT_EQ(f.BlockEntry(5), 6);
}

// Plain and zlib-packed version 2 recordings, and a version 1 recording, give the
// same run-length data and pulse count.
TEST(CswFormat, RecordingsOfEachForm) {
  struct Case {
    const char* what;
    TDataBuffer bytes;
    std::vector<std::pair<int, std::string>> lines;  // after FILE TYPE and FILE INFO
  };
  // The first case's three extension bytes come after the name and must be skipped, otherwise they
  // would be read as pulses. Minor version 1 shows as "1.1" and minor version 99 as "1.99".
  const std::vector<Case> cases = {
      {"v2 run length, high level, extension skipped",
       Concat({HeaderV2(44100, 5, 1, 1, {9, 9, 9}, "MakeTape 16 chars"), kPulseData}),
       {{commonversioninfo, "2.0"},
        {commondescription, "\"MakeTape 16 char\""},
        {cswsetsignallevel, "Signal level:high"},
        {cswrecordingblock, "Sampling rate:44100;  Pulses:5"}}},
      {"v2 zlib", Concat({HeaderV2(22050, 5, 2), Deflate(kPulseData)}),
       {{commonversioninfo, "2.0"},
        {commondescription, "\"kvtest\""},
        {cswsetsignallevel, "Signal level:low"},
        {cswrecordingblock, "Sampling rate:22050;  Pulses:5"}}},
      {"v1.01, high level", Concat({HeaderV1(44100, 1, 1), kPulseData}),
       {{commonversioninfo, "1.1"},
        {cswsetsignallevel, "Signal level:high"},
        {cswrecordingblock, "Sampling rate:44100;  Pulses:5"}}},
      {"v1.99, low level", Concat({HeaderV1(15000, 1, 0, 99), kPulseData}),
       {{commonversioninfo, "1.99"},
        {cswsetsignallevel, "Signal level:low"},
        {cswrecordingblock, "Sampling rate:15000;  Pulses:5"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    const Loaded r = Load(f, c.bytes);
    ASSERT_EQ(r.type, ftidCsw) << r.message;
    ASSERT_EQ(f.BlockCount(), 2 + static_cast<int>(c.lines.size()));
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const int i = 2 + static_cast<int>(k);
      EXPECT_EQ(f.BlockKind(i), c.lines[k].first) << "line " << i;
      EXPECT_EQ(f.BlockDetails(i), c.lines[k].second) << "line " << i;
      // Each line after FILE TYPE and FILE INFO opens its own entry, so the entry number is the
      // index plus one.
      EXPECT_EQ(f.BlockEntry(i), i + 1) << "every line is an entry of its own";
    }
    const int last = f.BlockCount() - 1;
    ASSERT_NE(f.BlockData(last), nullptr);
    // In the zlib case the block holds the inflated bytes, so all four forms compare equal to
    // kPulseData.
    EXPECT_EQ(*f.BlockData(last), kPulseData) << "the block holds the run-length data, unpacked";
    EXPECT_EQ(f.BlockLength(last), static_cast<int>(kPulseData.size()));
  }
}

TEST(CswFormat, LoadErrors) {
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int error;
    std::string message;
    int blocks;  // lines left behind
  };
  // Replaces the 26 at index 22 while keeping the signature text intact.
  TDataBuffer badMarker = Signature(2, 0);
  badMarker[22] = 27;
  TDataBuffer badText = HeaderV2(44100, 0, 1);
  badText[0] = 'c';
  // Signature errors leave no lines. Once the signature is accepted, the FILE TYPE, FILE INFO and
  // version lines (3) exist before the header is parsed. A pulse error also leaves the signal
  // level line, plus the description for version 2, giving 4 or 5 lines. The version 2 header
  // needs 27 bytes after the signature and the version 1 header needs 7, so 26 and 6 fall short.
  const std::vector<Case> cases = {
      {"shorter than the signature", TDataBuffer(24, 0), kCswUnexpectedEnd, "Unexpected end of file!", 0},
      {"wrong text", badText, kCswBadSignature, "Bad signature!", 0},
      {"no 26 after the text", Concat({badMarker, TDataBuffer(27, 0)}), kCswBadSignature, "Bad signature!", 0},
      {"v2 header cut short", Concat({Signature(2, 0), TDataBuffer(26, 0)}), kCswUnexpectedEnd,
       "Unexpected end of file!", 3},
      {"v2 extension past the end", [] {
         TDataBuffer b = HeaderV2(44100, 0, 1, 0, {1, 2});
         // Index 35 is the extension length byte: 22 + 3 signature bytes, then rate, count,
         // compression and flags.
         b[22 + 3 + 10] = 3;  // the extension length says 3, 2 bytes follow
         return b;
       }(), kCswUnexpectedEnd, "Unexpected end of file!", 3},
      {"v2 compression 3", HeaderV2(44100, 0, 3), kCswIllegalCompression, "Illegal compression type!", 3},
      {"v1.01 compression 2", Concat({HeaderV1(44100, 2), kPulseData}), kCswIllegalCompression,
       "Illegal compression type!", 3},
      {"v1 header cut short", Concat({Signature(1, 1), TDataBuffer(6, 0)}), kCswUnexpectedEnd,
       "Unexpected end of file!", 3},
      {"zero pulse byte at the very end", Concat({HeaderV1(44100, 1), {7, 8, 0}}), kCswBadPulseData,
       "Bad pulse data!", 4},
      {"zero pulse byte with 3 bytes after it", Concat({HeaderV2(44100, 2, 1), {7, 0, 1, 2, 3}}),
       kCswBadPulseData, "Bad pulse data!", 5},
      {"broken zlib stream", Concat({HeaderV2(44100, 5, 2), TDataBuffer{1, 2, 3, 4}}), kCswUncompressError,
       "Uncompressing error!", 5},
      {"zlib stream cut short", [] {
         // Dropping the last 4 bytes leaves a stream that ends before zlib reports its end.
         TDataBuffer packed = Deflate(TDataBuffer(1000, 7));
         packed.resize(packed.size() - 4);
         return Concat({HeaderV2(44100, 1000, 2), packed});
       }(), kCswUncompressError, "Uncompressing error!", 5},
      {"wrong count, no one to ask", Concat({HeaderV2(44100, 4, 1), kPulseData}), kCswPulseCountMismatch,
       "Count of pulses does not match to header info!", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSpectrumFile f;
    std::vector<std::string> shown;
    f.OnShowMessage = [&](const std::string& m) { shown.push_back(m); };
    const Loaded quiet = Load(f, c.bytes);
    EXPECT_EQ(quiet.type, 0);
    EXPECT_EQ(quiet.error, c.error);
    EXPECT_EQ(quiet.message, c.message);
    EXPECT_EQ(f.BlockCount(), c.blocks) << "lines added before the error stay";
    EXPECT_TRUE(shown.empty());
    // With ShowErrors on, a wrong count asks a question instead of showing a message;
    // WrongPulseCountAsksTheUser covers that.
    if (c.error != kCswPulseCountMismatch) {
      // With ShowErrors the same message is shown (a wrong count asks instead).
      EXPECT_EQ(Load(f, c.bytes, true).error, c.error);
      EXPECT_EQ(shown, std::vector<std::string>{c.message});
    }
  }
}

// With ShowErrors a wrong stored count is put to the user; only Yes loads the file.
TEST(CswFormat, WrongPulseCountAsksTheUser) {
  const TDataBuffer plain = Concat({HeaderV2(44100, 9, 1), kPulseData});
  const TDataBuffer packed = Concat({HeaderV2(44100, 9, 2), Deflate(kPulseData)});
  // The plain and packed files both store 9 pulses while kPulseData decodes to 5.
  for (const TDataBuffer* bytes : {&plain, &packed}) {
    for (const bool yes : {true, false}) {
      SCOPED_TRACE(std::string(bytes == &plain ? "plain" : "zlib") + (yes ? ", Yes" : ", No"));
      TSpectrumFile f;
      std::vector<std::string> asked, shown;
      f.OnAskQuestion = [&](const std::string& q) {
        asked.push_back(q);
        return yes;
      };
      f.OnShowMessage = [&](const std::string& m) { shown.push_back(m); };
      const Loaded r = Load(f, *bytes, true);
      EXPECT_EQ(asked, std::vector<std::string>{"There are 5 pulses in the CSW file, but there\n\n"
                                                "should be 9 instead. Load anyway?"});
      EXPECT_TRUE(shown.empty()) << "declining is no error to show";
      if (yes) {
        EXPECT_EQ(r.type, ftidCsw);
        ASSERT_EQ(f.BlockCount(), 6);
        EXPECT_EQ(f.BlockDetails(5), "Sampling rate:44100;  Pulses:5") << "the decoded count is shown";
      } else {
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.error, kCswDeclined);
        EXPECT_EQ(r.message, "");
        // The lines up to the signal level stay, but the recording line is not added.
        EXPECT_EQ(f.BlockCount(), 5) << "no recording block";
      }
    }
  }
  // Nobody answering counts as No.
  TSpectrumFile f;
  // No OnAskQuestion handler is set here.
  EXPECT_EQ(Load(f, plain, true).error, kCswDeclined);
}

TEST(CswFormat, DecodeCounts) {
  struct Case {
    const char* what;
    TDataBuffer bytes;
    int64_t count;
    int compression;
    int error;
    int64_t pulses;
    size_t dataSize;
  };
  const TDataBuffer packed = Deflate(kPulseData);
  const int64_t packedSize = static_cast<int64_t>(packed.size());
  // Count 0 or a negative count returns success without reading, and compression 7 is not even
  // checked. With {5,0,1,0,0} and count 5, the 0 needs four more bytes but only three remain
  // inside the count. Bytes after the end of a zlib stream are ignored.
  const std::vector<Case> cases = {
      {"count 0: nothing read", {1, 2, 3}, 0, 1, 0, 0, 0},
      {"negative count, whatever the compression", {1, 2, 3}, -5, 7, 0, 0, 0},
      {"count stops before the rest", {1, 2, 3, 0}, 3, 1, 0, 3, 3},
      {"long pulse only", {0, 1, 0, 0, 0}, 5, 1, 0, 1, 5},
      {"long pulse cut short", {5, 0, 1, 0, 0}, 5, 1, kCswBadPulseData, 0, 0},
      {"count past the end", {1, 2, 3}, 4, 1, kCswUnexpectedEnd, 0, 0},
      {"unknown compression", {1, 2, 3}, 3, 0, kCswIllegalCompression, 0, 0},
      {"zlib", packed, packedSize, 2, 0, 5, kPulseData.size()},
      {"zlib with trailing bytes after the stream", Concat({packed, {1, 2}}), packedSize + 2, 2, 0, 5,
       kPulseData.size()},
      {"zlib inflating to nothing", Deflate({}), static_cast<int64_t>(Deflate({}).size()), 2, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting at -1 shows that a successful decode writes the pulse count.
    int64_t pulses = -1;
    // A non-null 3-byte buffer shows that success replaces the data and an error leaves nullptr.
    TDataPtr data = MakeBuffer(3);
    EXPECT_EQ(Decode(c.bytes, c.count, c.compression, pulses, data), c.error);
    if (c.error == 0) {
      EXPECT_EQ(pulses, c.pulses);
      EXPECT_EQ(data ? data->size() : 0u, c.dataSize);
    } else {
      EXPECT_EQ(data, nullptr) << "no data after an error";
    }
  }
}

// A small zlib stream that inflates to far more than its pulse count allows is cut
// off at the cap instead of being inflated in full.
TEST(CswFormat, InflateBombIsCapped) {
  // Each byte 1 is one pulse, so this stream holds 8 << 20 pulses yet packs to under 64 KiB.
  const TDataBuffer bomb = Deflate(TDataBuffer(8u << 20, 1));  // 8 MiB of one-sample pulses
  ASSERT_LT(bomb.size(), 64u * 1024);
  int64_t pulses = 0;
  TDataPtr data;
  // A cap of 1 MiB is below the 8 MiB the stream inflates to, so decoding stops with an error.
  EXPECT_EQ(Decode(bomb, static_cast<int64_t>(bomb.size()), 2, pulses, data, 1u << 20), kCswUncompressError);
  EXPECT_EQ(data, nullptr);
  // Exactly at the cap is still fine.
  EXPECT_EQ(Decode(bomb, static_cast<int64_t>(bomb.size()), 2, pulses, data, 8u << 20), 0);
  EXPECT_EQ(pulses, 8 << 20);

  // In a file, the cap follows the stored pulse count: 5 bytes per pulse.
  TSpectrumFile f;
  // A stored count of 1000 gives a cap of CswMaxBytesForPulses(1000) = 5005 bytes. That is far
  // below 8 MiB, so loading fails after the signal level line.
  const Loaded r = Load(f, Concat({HeaderV2(44100, 1000, 2), bomb}));
  EXPECT_EQ(r.error, kCswUncompressError);
  EXPECT_EQ(r.message, "Uncompressing error!");
  EXPECT_EQ(f.BlockCount(), 5);
}

TEST(CswFormat, MaxBytesForPulses) {
  // The cap is (count + 1) * 5 bytes: 0 gives 5 and 1000 gives 5005. Very large counts are limited
  // to kCswMaxDecodedBytes, and negative counts are treated as 0.
  EXPECT_EQ(CswMaxBytesForPulses(0), 5u);
  EXPECT_EQ(CswMaxBytesForPulses(1000), 5005u);
  EXPECT_EQ(CswMaxBytesForPulses(0xFFFFFFFFll), kCswMaxDecodedBytes);
  EXPECT_EQ(CswMaxBytesForPulses(INT64_MAX), kCswMaxDecodedBytes) << "no overflow";
  EXPECT_EQ(CswMaxBytesForPulses(-1), 5u) << "a negative count allows no more than 0 pulses";
}
