#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "TestSupport.h"
#include "formats/tape/tapformat.h"
#include "formats/tape/warajevoformat.h"

using namespace kv;
using kvtest::TapeHeader;

namespace {

// --- a small packer: writes the codes of the Warajevo packed format as its tables give them

// The bits after the leading 1 of a repeated sequence, for the lengths with a fixed code.
const std::map<int, std::string> kLengthCodes = {
    {3, "00"}, {4, "100"}, {5, "101"}, {6, "1100"}, {7, "1101"}, {8, "1110"}, {9, "1111"},
};
const std::string kShortRepeatCode = "010";  // N = 2, the distance is one byte
const std::string kLongRepeatCode = "011";   // N = next byte + 10
// The high part of a distance, 0 to 6; 7 to 22 are "01" and four bits.
const std::string kHighCodes[7] = {"1", "0000", "0001", "00100", "00101", "00110", "00111"};

class TestPacker {
 public:
  TestPacker& Literal(uint8_t byte) {
    bits_ += '0';
    bytes_.push_back(byte);
    return *this;
  }
  TestPacker& Literals(const TDataBuffer& bytes) {
    for (uint8_t b : bytes) Literal(b);
    return *this;
  }
  TestPacker& Repeat(int n, int distance) {
    bits_ += '1';
    if (n == 2) {
      bits_ += kShortRepeatCode;
      bytes_.push_back(static_cast<uint8_t>(distance));
      return *this;
    }
    if (n >= 10) {
      bits_ += kLongRepeatCode;
      bytes_.push_back(static_cast<uint8_t>(n - 10));
    } else {
      bits_ += kLengthCodes.at(n);
    }
    bytes_.push_back(static_cast<uint8_t>(distance & 255));
    const int high = distance >> 8;
    if (high < 7) {
      bits_ += kHighCodes[high];
    } else {
      bits_ += "01";
      for (int bit = 3; bit >= 0; --bit) bits_ += ((high - 7) >> bit) & 1 ? '1' : '0';
    }
    return *this;
  }
  // Raw pieces, for streams that no packer would write.
  TestPacker& Bits(const std::string& bits) {
    bits_ += bits;
    return *this;
  }
  TestPacker& Byte(uint8_t byte) {
    bytes_.push_back(byte);
    return *this;
  }

  // The packed bytes: the bit stream (most significant bit first, at least one byte)
  // followed by the byte stream; s receives the size of the bit stream less one.
  TDataBuffer Packed(int& s) const {
    TDataBuffer out(std::max<size_t>(1, (bits_.size() + 7) / 8), 0);
    for (size_t k = 0; k < bits_.size(); ++k)
      if (bits_[k] == '1') out[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
    s = static_cast<int>(out.size()) - 1;
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

 private:
  std::string bits_;
  TDataBuffer bytes_;
};

std::optional<TDataBuffer> Unpack(const TDataBuffer& packed, int s, int u) {
  TDataBuffer out;
  if (!UnpackWarajevo(packed.data(), packed.size(), s, u, out)) return std::nullopt;
  EXPECT_EQ(out.size(), static_cast<size_t>(u)) << "the output is always U bytes";
  return out;
}

std::optional<TDataBuffer> Unpack(const TestPacker& packer, int u) {
  int s;
  const TDataBuffer packed = packer.Packed(s);
  return Unpack(packed, s, u);
}

TDataBuffer Text(const std::string& text) { return TDataBuffer(text.begin(), text.end()); }

// Bytes with no short period, so that a copy from a wrong distance shows.
TDataBuffer Noise(size_t count) {
  TDataBuffer out(count);
  uint32_t x = 12345;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

// --- Warajevo tape files

void PutU16(TDataBuffer& out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutI32(TDataBuffer& out, int32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k)));
}

constexpr uint16_t kSignalSample = 65534;
constexpr uint16_t kPackedData = 65535;

// A block's bytes after its two offsets: length, flag and data.
TDataBuffer Plain(uint8_t flag, const TDataBuffer& data) {
  TDataBuffer out;
  PutU16(out, static_cast<int>(data.size()));
  out.push_back(flag);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A packed block (kind 65535 data or 65534 signal samples) with its U, P and S words.
TDataBuffer Packed(uint16_t kind, uint8_t flag, int u, const TDataBuffer& packed, int s) {
  TDataBuffer out;
  PutU16(out, kind);
  out.push_back(flag);
  PutU16(out, u);
  PutU16(out, static_cast<int>(packed.size()));
  PutU16(out, s);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}
TDataBuffer Packed(uint16_t kind, uint8_t flag, int u, const TestPacker& packer) {
  int s;
  const TDataBuffer packed = packer.Packed(s);
  return Packed(kind, flag, u, packed, s);
}

// The file offset of each block when the blocks follow the 12-byte file header in order.
std::vector<int32_t> Offsets(const std::vector<TDataBuffer>& bodies) {
  std::vector<int32_t> offsets;
  int32_t at = 12;
  for (const TDataBuffer& body : bodies) {
    offsets.push_back(at);
    at += 8 + static_cast<int32_t>(body.size());
  }
  return offsets;
}

// A tape with the blocks in file order and the links given.
TDataBuffer Tape(const std::vector<TDataBuffer>& bodies, const std::vector<int32_t>& nexts, int32_t first,
                 int32_t last, int32_t marker = -1) {
  const std::vector<int32_t> offsets = Offsets(bodies);
  TDataBuffer out;
  PutI32(out, first);
  PutI32(out, last);
  PutI32(out, marker);
  for (size_t k = 0; k < bodies.size(); ++k) {
    PutI32(out, k == 0 ? -1 : offsets[k - 1]);
    PutI32(out, nexts[k]);
    out.insert(out.end(), bodies[k].begin(), bodies[k].end());
  }
  return out;
}

// A tape whose blocks are linked in file order; the last one points past the end of
// the file, as nothing follows it.
TDataBuffer Tape(const std::vector<TDataBuffer>& bodies) {
  std::vector<int32_t> offsets = Offsets(bodies);
  std::vector<int32_t> nexts(offsets.begin() + 1, offsets.end());
  int32_t end = 12;
  for (const TDataBuffer& body : bodies) end += 8 + static_cast<int32_t>(body.size());
  nexts.push_back(end);
  return Tape(bodies, nexts, offsets.front(), offsets.back());
}

int ReadTape(TSpectrumFile& f, const TDataBuffer& bytes, bool interpret = true) {
  f.Clear();
  TBufferStream stream(bytes);
  return LoadWarajevoFile(interpret, f, stream, "", static_cast<int64_t>(bytes.size()));
}

// A stream that claims more bytes than it delivers, as a file that shrinks while it
// is read does.
class ShrinkingStream : public TStream {
 public:
  ShrinkingStream(const TDataBuffer& bytes, int64_t claimed) : bytes_(bytes), claimed_(claimed) {}
  int64_t Size() const override { return claimed_; }
  int64_t Position() const override { return pos_; }
  void Seek(int64_t position) override { pos_ = std::clamp<int64_t>(position, 0, claimed_); }
  size_t Read(void* buffer, size_t count) override {
    if (pos_ >= static_cast<int64_t>(bytes_.size())) return 0;
    const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(pos_));
    std::copy_n(bytes_.begin() + pos_, n, static_cast<uint8_t*>(buffer));
    pos_ += static_cast<int64_t>(n);
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }

 private:
  TDataBuffer bytes_;
  int64_t claimed_;
  int64_t pos_ = 0;
};

}  // namespace

// --- the unpacker

// A stream put together bit by bit: A, B, C, then a sequence of 4 (code 1 100) at
// distance 4 (byte 4, high part 1 = 0) that overlaps the bytes it writes.
TEST(WarajevoUnpack, HandAssembledStream) {
  const TDataBuffer packed = {0x19, 'A', 'B', 'C', 4};  // bits 0 0 0 1 100 1
  EXPECT_EQ(Unpack(packed, 0, 7), Text("ABCABCA"));
  EXPECT_EQ(Unpack(packed, 0, 5), Text("ABCAB")) << "bytes beyond U are dropped";
  EXPECT_EQ(Unpack(packed, 0, 9), Text(std::string("ABCABCA\0\0", 9))) << "the rest after the byte stream is zero";
  EXPECT_EQ(Unpack(packed, 0, 0), TDataBuffer{});
}

// Every length code, each followed by one more literal so that a code that reads one
// bit or byte too many or too few puts the literal out of place.
TEST(WarajevoUnpack, EveryLengthCode) {
  const std::string period = "ABCDEFGHIJ";
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 100, 265}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    TestPacker packer;
    packer.Literals(Text(period)).Repeat(n, 11).Literal('z');  // distance 11: the byte ten back
    std::string expected;
    for (int k = 0; k < 10 + n; ++k) expected += period[static_cast<size_t>(k) % 10];
    expected += 'z';
    EXPECT_EQ(Unpack(packer, static_cast<int>(expected.size())), Text(expected));
  }
}

// Every code of the distance's high part, 0 to 22, over bytes without a short period.
TEST(WarajevoUnpack, EveryDistanceCode) {
  const TDataBuffer lead = Noise(6000);  // more than the largest distance, 22 * 256 + 255
  for (int high = 0; high <= 22; ++high) {
    for (int low : {high == 0 ? 2 : 0, 0x5A, 255}) {
      const int distance = high * 256 + low;
      SCOPED_TRACE("distance " + std::to_string(distance));
      TestPacker packer;
      packer.Literals(lead).Repeat(5, distance).Literal('z');
      // Byte by byte: a distance of 2 repeats the last byte, a copy may overlap itself.
      TDataBuffer expected = lead;
      for (int k = 0; k < 5; ++k) expected.push_back(expected[expected.size() + 1 - static_cast<size_t>(distance)]);
      expected.push_back('z');
      EXPECT_TRUE(Unpack(packer, static_cast<int>(expected.size())) == expected);
    }
  }
}

TEST(WarajevoUnpack, BrokenStreamsFail) {
  struct Case {
    const char* what;
    TestPacker packer;
    int u;
  };
  const std::vector<Case> cases = {
      // Eight literals fill the single bit-stream byte; the ninth byte has no bit left.
      {"bits run out", TestPacker().Literals(Text("ABCDEFGH")).Byte('I'), 9},
      {"distance 1: the byte about to be written", TestPacker().Literal('A').Repeat(3, 1), 4},
      {"distance 0", TestPacker().Literal('A').Repeat(3, 0), 4},
      {"short distance 1", TestPacker().Literal('A').Repeat(2, 1), 3},
      {"distance before the first byte", TestPacker().Literals(Text("AB")).Repeat(3, 4), 5},
      {"long distance before the first byte", TestPacker().Literals(Text("AB")).Repeat(4, 300), 6},
      {"length byte without its distance byte", TestPacker().Literal('A').Bits("1011").Byte(5), 20},
      {"length code cut by the end of the bits", TestPacker().Literals(Text("ABCDEFG")).Bits("1").Byte(2), 20},
  };
  for (const Case& c : cases) {
    int s;
    const TDataBuffer packed = c.packer.Packed(s);
    TDataBuffer out;
    EXPECT_FALSE(UnpackWarajevo(packed.data(), packed.size(), s, c.u, out)) << c.what;
  }
  // The largest distance that is allowed reaches the first byte.
  EXPECT_EQ(Unpack(TestPacker().Literals(Text("AB")).Repeat(3, 3), 5), Text("ABABA"));

  // Sizes that do not fit: a bit stream longer than the packed bytes, negative sizes.
  const TDataBuffer packed = {0x00, 'A'};
  TDataBuffer out;
  EXPECT_FALSE(UnpackWarajevo(packed.data(), packed.size(), 2, 1, out));
  EXPECT_FALSE(UnpackWarajevo(packed.data(), packed.size(), -1, 1, out));
  EXPECT_FALSE(UnpackWarajevo(packed.data(), packed.size(), 0, -1, out));
  EXPECT_FALSE(UnpackWarajevo(packed.data(), 0, 0, 1, out));
}

// --- Warajevo tapes

// A Warajevo tape named ".tap" is recognised by its content; plain and packed blocks
// become tape blocks, each an entry of its own.
TEST(WarajevoTape, LoadsThroughTheTapContentRule) {
  // A screen packed as one literal and 26 long repeats of it; the byte stream then ends
  // and the last 21 bytes stay zero.
  TestPacker screen;
  screen.Literal(0x55);
  for (int k = 0; k < 26; ++k) screen.Repeat(265, 2);
  TDataBuffer expectedScreen(6912, 0);
  std::fill(expectedScreen.begin(), expectedScreen.begin() + 1 + 26 * 265, 0x55);

  TestPacker header;
  header.Literals(TapeHeader(0, "prog", 300, 10, 250));

  const TDataBuffer tape = Tape({
      Plain(0, TapeHeader(3, "pic", 6912, 16384, 32768)),
      Packed(kPackedData, 255, 6912, screen),
      Packed(kPackedData, 0, 17, header),
      Plain(0x42, {1, 2, 3}),
      Plain(255, {}),
  });
  TSpectrumFile f;
  ASSERT_EQ(kvtest::LoadBytes(f, tape, "game.tap"), 37);
  ASSERT_EQ(f.BlockCount(), 7);
  EXPECT_EQ(f.BlockDetails(0), "Warajevo tape files ");
  EXPECT_EQ(f.BlockDetails(1), "Format:TAP/TAPW,  CRC:,  Size:" + std::to_string(tape.size()));
  struct Expected {
    int kind;
    std::string title;
    std::string details;
    int length;
  };
  const Expected expected[] = {
      {tapescreensheader, "BYTES \"pic\" SCREEN$", "", 17},
      {standardblock, "  Standard data", "", 6912},
      {tapeprogramlineheader, "PROGR \"prog\" LINE 10", "Prog:250;  Vars:50", 17},
      {customblock, "  Custom data", "Flag:66", 3},
      {standardblock, "  Standard data", "", 0},
  };
  for (int i = 2; i < 7; ++i) {
    const Expected& e = expected[i - 2];
    EXPECT_EQ(f.BlockKind(i), e.kind) << "block " << i;
    EXPECT_EQ(f.BlockTitle(i), e.title) << "block " << i;
    EXPECT_EQ(f.BlockDetails(i), e.details) << "block " << i;
    EXPECT_EQ(f.BlockLength(i), e.length) << "block " << i;
    EXPECT_EQ(f.BlockPause(i), -1) << "block " << i;
    EXPECT_EQ(f.BlockEntry(i), i + 1) << "block " << i;
  }
  ASSERT_NE(f.BlockData(3), nullptr);
  EXPECT_EQ(*f.BlockData(3), expectedScreen);
  ASSERT_NE(f.BlockData(4), nullptr);
  EXPECT_EQ(*f.BlockData(4), TapeHeader(0, "prog", 300, 10, 250));

  // Only the content rule of ".tap" reaches the reader.
  EXPECT_EQ(kvtest::LoadBytes(f, tape, "game.tapw"), 0);
  EXPECT_EQ(f.BlockCount(), 0);
}

// Signal samples: with interpret a direct recording whose sample length is rounded to
// whole T-states, without it the Warajevo tone sample line.
TEST(WarajevoTape, SignalSamples) {
  struct Case {
    uint8_t flag;
    int frequency;
    int tStates;  // 3500000 / frequency, rounded
    int lastBits;
  };
  const Case cases[] = {
      {0x07, 15000, 233, 8},  // 233.33
      {0x0A, 22050, 159, 3},  // 158.73
      {0x10, 30303, 116, 1},  // 115.50011
      {0x1D, 44100, 79, 6},   // 79.37
      {0xE0, 15000, 233, 1},  // bits 5-7 play no part
  };
  TestPacker samples;
  samples.Literals({0xF0, 0x0F, 0xAA}).Repeat(20, 4);
  TDataBuffer expectedData = {0xF0, 0x0F, 0xAA};
  for (int k = 0; k < 20; ++k) expectedData.push_back(expectedData[static_cast<size_t>(k)]);

  for (const Case& c : cases) {
    SCOPED_TRACE("flag " + std::to_string(c.flag));
    const TDataBuffer tape = Tape({Packed(kSignalSample, c.flag, 23, samples)});
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, tape, "s.tap"), 37);
    ASSERT_EQ(f.BlockCount(), 3);
    EXPECT_EQ(f.BlockKind(2), tzxdirectrecording);
    EXPECT_EQ(f.BlockTitle(2), "  Direct recording");
    EXPECT_EQ(f.BlockDetails(2),
              "T-States per sample:" + std::to_string(c.tStates) + ";  Lastbits:" + std::to_string(c.lastBits));
    EXPECT_EQ(f.BlockPause(2), 0);
    EXPECT_EQ(f.BlockLength(2), 23);
    ASSERT_NE(f.BlockData(2), nullptr);
    EXPECT_EQ(*f.BlockData(2), expectedData);

    TLoadOptions raw;
    raw.ReaderOption1 = false;
    ASSERT_EQ(kvtest::LoadBytes(f, tape, "s.tap", raw), 37);
    ASSERT_EQ(f.BlockCount(), 3);
    EXPECT_EQ(f.BlockKind(2), warajevotonesampleblock);
    EXPECT_EQ(f.BlockTitle(2), "  Tone sample data");
    EXPECT_EQ(f.BlockDetails(2),
              "Freq:" + std::to_string(c.frequency) + ";  Lastbits:" + std::to_string(c.lastBits));
    EXPECT_EQ(f.BlockPause(2), -1);
    EXPECT_EQ(f.BlockLength(2), 23);
  }
}

// The reader follows the links, not the order of the blocks in the file, and stops
// at the last block whatever its next offset says.
TEST(WarajevoTape, FollowsTheLinksToTheLastBlock) {
  const std::vector<TDataBuffer> bodies = {Plain(0x02, {2}), Plain(0x01, {1})};
  const std::vector<int32_t> at = Offsets(bodies);
  TSpectrumFile f;
  // The second block in the file comes first; the last block's next offset is bad.
  ASSERT_EQ(ReadTape(f, Tape(bodies, {-77, at[0]}, at[1], at[0])), 0);
  ASSERT_EQ(f.BlockCount(), 4);
  EXPECT_EQ(f.BlockDetails(2), "Flag:1");
  EXPECT_EQ(f.BlockDetails(3), "Flag:2");

  // First and last the same block: one block, although its next offset leads on.
  ASSERT_EQ(ReadTape(f, Tape(bodies, {at[1], at[0]}, at[0], at[0])), 0);
  ASSERT_EQ(f.BlockCount(), 3);
  EXPECT_EQ(f.BlockDetails(2), "Flag:2");
}

// Each broken tape fails with its error number after the blocks before the fault.
TEST(WarajevoTape, Errors) {
  const TDataBuffer one = Plain(255, {1, 2, 3});
  const TDataBuffer two = Plain(255, {4, 5});
  const std::vector<int32_t> at = Offsets({one, two});
  const int32_t end = at[1] + 8 + static_cast<int32_t>(two.size());
  TestPacker good;
  good.Literals({1, 2, 3});
  int s;
  const TDataBuffer goodBytes = good.Packed(s);

  // The tape without its last bytes.
  auto cut = [](TDataBuffer tape, size_t count) {
    tape.resize(tape.size() - count);
    return tape;
  };
  struct Case {
    const char* what;
    TDataBuffer tape;
    int error;
    int blocks;  // tape blocks added before the error
  };
  const std::vector<Case> cases = {
      {"marker not -1", Tape({one}, {end}, 12, 12, 0), kWarajevoBadHeader, 0},
      {"file header cut short", {12, 0, 0, 0, 12, 0, 0, 0, 0xFF, 0xFF, 0xFF}, kWarajevoBadHeader, 0},
      {"next offset past the end", Tape({one, two}, {end + 100, end}, at[0], at[1]), kWarajevoBadOffset, 1},
      {"negative next offset", Tape({one, two}, {-12, end}, at[0], at[1]), kWarajevoBadOffset, 1},
      {"first offset at the end of the file", Tape({one}, {at[1]}, at[1], 12), kWarajevoBadOffset, 0},
      {"loop that never reaches the last block", Tape({one, two}, {at[1], at[0]}, at[0], 5), kWarajevoBadOffset, 2},
      {"block linked to itself", Tape({one, two}, {at[0], end}, at[0], at[1]), kWarajevoBadOffset, 1},
      {"block header cut by the end", Tape({one, two}, {end - 5, end}, at[0], end - 5), kWarajevoPastEnd, 1},
      {"block bytes past the end", cut(Tape({one, two}), 1), kWarajevoPastEnd, 1},
      {"packed words cut short", Tape({{0xFF, 0xFF, 0xFF, 3, 0, 4}}, {0}, 12, 12), kWarajevoBadPacked, 0},
      {"packed bytes past the end", cut(Tape({Packed(kPackedData, 255, 3, goodBytes, s)}), 1), kWarajevoBadPacked, 0},
      {"bit stream longer than the packed bytes", Tape({Packed(kPackedData, 255, 3, goodBytes, 4)}, {0}, 12, 12),
       kWarajevoBadPacked, 0},
      {"bad distance", Tape({one, Packed(kPackedData, 255, 5, TestPacker().Literal(1).Repeat(3, 1))}, {at[1], 0},
                            at[0], at[1]),
       kWarajevoBadPacked, 1},
      {"signal samples that do not unpack", Tape({Packed(kSignalSample, 0, 9, TestPacker().Literals(Noise(8)).Byte(1))}, {0},
                                                 12, 12),
       kWarajevoBadPacked, 0},
  };
  for (const Case& c : cases) {
    TSpectrumFile f;
    EXPECT_EQ(ReadTape(f, c.tape), c.error) << c.what;
    EXPECT_EQ(f.BlockCount(), 2 + c.blocks) << c.what;
    EXPECT_EQ(f.BlockDetails(0), "Warajevo tape files ") << c.what;
  }
}

// The sample of a bad first offset: read directly it fails on the offset; the
// loader's content test does not take it for a Warajevo tape at all (a negative first
// offset), so it fails as a simple tape instead.
TEST(WarajevoTape, BrokenSampleFile) {
  const TDataBuffer bytes = kvtest::ReadFixture("broken/invalid-warajevo-blockoffset.tap");
  TSpectrumFile f;
  EXPECT_EQ(ReadTape(f, bytes), kWarajevoBadOffset);
  EXPECT_EQ(f.BlockCount(), 2);

  EXPECT_EQ(kvtest::LoadBytes(f, bytes, "invalid.tap"), 0);
  EXPECT_EQ(f.LastReaderError(), kTapInvalidBlockLength);
}

// Through the loader a failing Warajevo tape fails the load, with the reader's error
// number and description.
TEST(WarajevoTape, LoaderReportsTheError) {
  const std::vector<TDataBuffer> bodies = {Plain(255, {1}), Plain(255, {2})};
  const std::vector<int32_t> at = Offsets(bodies);
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, Tape(bodies, {at[1], at[0]}, at[0], 5), "loop.tap"), 0);
  EXPECT_EQ(f.LastReaderError(), kWarajevoBadOffset);
  EXPECT_EQ(f.LastReaderMessage(), WarajevoErrorDescription(kWarajevoBadOffset));
  for (int code : {kWarajevoPastEnd, kWarajevoShortRead, kWarajevoBadHeader, kWarajevoBadPacked, kWarajevoBadOffset})
    EXPECT_NE(WarajevoErrorDescription(code).find("Warajevo"), std::string::npos) << code;
}

// A stream that delivers fewer bytes than it claims: error 2, not a crash or a block
// of garbage.
TEST(WarajevoTape, ShortRead) {
  const TDataBuffer full = Tape({Plain(255, {1, 2, 3}), Plain(255, TDataBuffer(40, 7))});
  struct Case {
    size_t delivered;
    int blocks;
  };
  // Cut inside the second block's header, then inside its bytes.
  for (const Case c : {Case{32, 1}, Case{50, 1}}) {
    const TDataBuffer cut(full.begin(), full.begin() + static_cast<long>(c.delivered));
    ShrinkingStream stream(cut, static_cast<int64_t>(full.size()));
    TSpectrumFile f;
    EXPECT_EQ(LoadWarajevoFile(true, f, stream, "", static_cast<int64_t>(full.size())), kWarajevoShortRead)
        << c.delivered;
    EXPECT_EQ(f.BlockCount(), 2 + c.blocks) << c.delivered;
  }
}

// Crafted tapes that would take memory without limit stop once their blocks hold
// more than the file's size and the allowance together: packed blocks of 18 bytes
// that each unpack to 64K, and plain blocks that overlap one another so that each
// reads most of the file again.
TEST(WarajevoTape, BlockDataIsBounded) {
  // Packed: no bytes in the byte stream, so each block is 65535 zero bytes.
  {
    const int count = static_cast<int>(kWarajevoDataAllowance / 65535) + 2;
    const TDataBuffer block = Packed(kPackedData, 255, 65535, {0x00}, 0);
    const TDataBuffer tape = Tape(std::vector<TDataBuffer>(static_cast<size_t>(count), block));
    const int fitting = static_cast<int>((static_cast<int64_t>(tape.size()) + kWarajevoDataAllowance) / 65535);
    ASSERT_LT(fitting, count);
    TSpectrumFile f;
    EXPECT_EQ(ReadTape(f, tape), kWarajevoBadPacked);
    EXPECT_EQ(f.BlockCount(), 2 + fitting);
    EXPECT_EQ(f.BlockLength(2 + fitting - 1), 65535);
  }
  // Plain: block k starts 11 bytes after block k - 1, inside its 60000 data bytes.
  {
    constexpr int kLength = 60000;
    const int count = static_cast<int>(kWarajevoDataAllowance / kLength) + 4;
    TDataBuffer tape;
    PutI32(tape, 12);
    PutI32(tape, 12 + 11 * count);  // a last block that is never reached
    PutI32(tape, -1);
    for (int k = 0; k < count; ++k) {
      PutI32(tape, 0);
      PutI32(tape, 12 + 11 * (k + 1));
      PutU16(tape, kLength);
      tape.push_back(255);
    }
    tape.resize(tape.size() + kLength, 0xEE);
    const int fitting = static_cast<int>((static_cast<int64_t>(tape.size()) + kWarajevoDataAllowance) / kLength);
    ASSERT_LT(fitting, count);
    TSpectrumFile f;
    EXPECT_EQ(ReadTape(f, tape), kWarajevoBadOffset);
    EXPECT_EQ(f.BlockCount(), 2 + fitting);
  }
}
