// Files whose name does not tell what they are: a file that its extension's reader
// refuses, or that has no reader by its name, is read by its content; +3DOS files on
// their own; RZX recordings with their embedded snapshot.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "TestSupport.h"
#include "formats/picture/scrformat.h"
#include "model/FileTypes.h"
#include "formats/Loader.h"
#include "model/SpectrumFile.h"

using namespace kv;
using kvtest::TSkipInfoBlocksScope;

namespace {

// True when a line of the file shows text in its title or details; every line's
// values must fit its kind's display format.
bool HasLine(const TSpectrumFile& f, const std::string& text) {
  bool found = false;
  for (int i = 0; i < f.BlockCount(); ++i) {
    int kind;
    std::string values;
    // Every line is checked, even after a match has been found.
    EXPECT_TRUE(f.BlockValues(i, kind, values)) << f.BlockTitle(i) << " / " << f.BlockDetails(i);
    // Title and details are joined with a bar, so the text can be matched in either.
    found = found || (f.BlockTitle(i) + "|" + f.BlockDetails(i)).find(text) != std::string::npos;
  }
  return found;
}

TEST(ContentBeforeExtension, AFileIsReadAsWhatItContainsWhenItsNameFails) {
  const TDataBuffer tzx = kvtest::ReadFixture("tape/Rotatrix.tzx");
  const TDataBuffer tap = kvtest::ReadFixture("tape/action.tap");
  const TDataBuffer szx = kvtest::ReadFixture("snapshot/random.szx");
  const TDataBuffer sna = kvtest::ReadFixture("snapshot/p48k.sna");
  const struct {
    const char* name;
    const TDataBuffer& bytes;
    int type;
    const char* description;
  } cases[] = {
      {"Rotatrix.tap", tzx, ftidTzx, "Complex tape files (*.tzx) \u2014 named .tap"},
      {"Rotatrix", tzx, ftidTzx, "Complex tape files (*.tzx) \u2014 without extension"},
      {"Rotatrix.bin", tzx, ftidTzx, "Complex tape files (*.tzx) \u2014 named .bin"},
      {"random.z80", szx, ftidSzx, "Spectaculator snapshot files (*.szx) \u2014 named .z80"},
      {"p48k.sna.bak", sna, ftidSna, "Mirage Microdriver snapshots (*.sna) \u2014 named .bak"},
      // A file its own reader takes is never second-guessed.
      {"action.tap", tap, ftidTap, "Simple tape files (*.tap;*.blk)"},
      {"Rotatrix.tzx", tzx, ftidTzx, "Complex tape files (*.tzx)"},
  };
  for (const auto& c : cases) {
    TSpectrumFile f;
    // Each name either has no reader or has one that refuses these bytes, so the type must come
    // from the content, and the description names the real format and says what the file was
    // called.
    const int type = kvtest::LoadBytes(f, c.bytes, c.name);
    EXPECT_EQ(type, c.type) << c.name;
    // Because the content was read, the refusal by the extension's reader leaves no error.
    EXPECT_EQ(f.LastReaderError(), 0) << c.name;
    EXPECT_EQ(LoadedTypeDescription(type, c.name), c.description) << c.name;
    EXPECT_GT(f.BlockCount(), 2) << c.name;
  }
  // Nothing recognisable: the failure of the file's own reader stands.
  TSpectrumFile f;
  const TDataBuffer text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'a', 'p', 'e'};
  // The tzx reader refuses the text and its error stands; with no extension, no reader is tried by
  // name, so the error is 0.
  EXPECT_EQ(kvtest::LoadBytes(f, text, "notes.tzx"), 0);
  EXPECT_GT(f.LastReaderError(), 0);
  EXPECT_EQ(kvtest::LoadBytes(f, text, "notes"), 0);
  EXPECT_EQ(f.LastReaderError(), 0);  // no reader by name, none by content: no error
}

// A +3DOS file: the 128-byte header (checksum in byte 127) and a one-line program.
TDataBuffer Plus3Program(bool goodChecksum) {
  // Nine bytes of program with no variables, so both length fields below hold 9.
  const TDataBuffer program = {0x00, 0x0A, 0x05, 0x00, 0xF5, '"', 'A', '"', 0x0D};
  TDataBuffer h(128, 0);
  // Only the nine signature bytes are copied, leaving out the string's terminating NUL.
  const char signature[] = "PLUS3DOS\x1A";
  std::copy(signature, signature + 9, h.begin());
  h[9] = 1;  // issue
  // The length counts the 128-byte header plus the program (137) and is stored low byte first in
  // bytes 11..14.
  const uint32_t length = 128 + static_cast<uint32_t>(program.size());
  for (int i = 0; i < 4; ++i) h[11 + i] = static_cast<uint8_t>(length >> (8 * i));
  h[15] = 0;  // program
  h[16] = static_cast<uint8_t>(program.size());
  h[18] = 10;  // LINE 10
  h[20] = static_cast<uint8_t>(program.size());  // no variables
  uint8_t sum = 0;
  // The checksum is the sum of bytes 0..126 modulo 256; the bad variant adds 1, so it can never
  // match.
  for (int i = 0; i < 127; ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[127] = goodChecksum ? sum : static_cast<uint8_t>(sum + 1);
  h.insert(h.end(), program.begin(), program.end());
  return h;
}

TEST(Plus3DosFiles, ShownAsOnADiskUnderAnyName) {
  // A name with an extension, none, an unusual extension and a folder path must all be read as
  // +3DOS by content.
  for (const char* name : {"prog.bas", "PROG", "prog.$b", "folder/prog.bin"}) {
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, Plus3Program(true), name), ftidPlus3Dos) << name;
    int header = -1;
    for (int i = 0; i < f.BlockCount(); ++i)
      if (f.BlockKind(i) == dskprogramlineheader) header = i;
    ASSERT_GE(header, 0) << name;
    EXPECT_NE(f.BlockTitle(header).find("PROG"), std::string::npos) << f.BlockTitle(header);
    EXPECT_NE(f.BlockTitle(header).find("LINE 10"), std::string::npos) << f.BlockTitle(header);
    ASSERT_LT(header + 1, f.BlockCount());
    // Splitting turns the data after the header into a programblock.
    f.SplitAll(true);
    bool program = false;
    for (int i = 0; i < f.BlockCount(); ++i) program = program || f.BlockKind(i) == programblock;
    EXPECT_TRUE(program) << name;
  }
  // A broken checksum is no +3DOS file.
  TSpectrumFile f;
  EXPECT_EQ(kvtest::LoadBytes(f, Plus3Program(false), "PROG"), 0);
  // With a known extension some other reader may take the file, but never as +3DOS.
  EXPECT_NE(kvtest::LoadBytes(f, Plus3Program(false), "prog.bas"), ftidPlus3Dos);
}

// An RZX container: a creator, the snapshot (packed or not) and an input recording.
TDataBuffer Rzx(const TDataBuffer& snapshot, const char* extension, bool pack, uint32_t claimed = 0,
                bool breakData = false) {
  // Each block is an ID byte and a 32-bit length that counts the five prefix bytes as well as the
  // body.
  TDataBuffer out = {'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0};
  const auto u32 = [](TDataBuffer& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto block = [&](uint8_t id, const TDataBuffer& body) {
    out.push_back(id);
    u32(out, static_cast<uint32_t>(body.size() + 5));
    out.insert(out.end(), body.begin(), body.end());
  };
  TDataBuffer creator(20, 0);
  const std::string name = "Kestrel tester";
  std::copy(name.begin(), name.end(), creator.begin());
  // Creator name padded to 20 bytes, then two 16-bit numbers, 1 and 2, shown as Version:1.2.
  creator.insert(creator.end(), {1, 0, 2, 0});
  block(0x10, creator);
  TDataBuffer snap;
  // Flag 2 marks packed data; the 4-byte extension and the claimed length follow, and the claim
  // can be overridden to test bad sizes.
  u32(snap, pack ? 2 : 0);
  for (int i = 0; i < 4; ++i) snap.push_back(static_cast<uint8_t>(extension[i]));
  u32(snap, claimed ? claimed : static_cast<uint32_t>(snapshot.size()));
  if (pack) {
    // Compresses at level 9 into a buffer of the worst-case size, then trims it to the real size;
    // breakData flips every bit of one middle byte.
    uLongf packedSize = compressBound(snapshot.size());
    TDataBuffer packed(packedSize);
    compress2(packed.data(), &packedSize, snapshot.data(), snapshot.size(), 9);
    packed.resize(packedSize);
    if (breakData) packed[packed.size() / 2] ^= 0xFF;
    snap.insert(snap.end(), packed.begin(), packed.end());
  } else {
    snap.insert(snap.end(), snapshot.begin(), snapshot.end());
  }
  block(0x30, snap);
  TDataBuffer input;
  // The input block declares 1234 frames, which the loaded file must report.
  u32(input, 1234);
  input.push_back(0);
  u32(input, 0);
  u32(input, 0);
  block(0x80, input);
  return out;
}

TEST(RzxRecordings, TheEmbeddedSnapshotGivesTheScreen) {
  const TSkipInfoBlocksScope info(false);
  const TDataBuffer z80 = kvtest::ReadFixture("snapshot/p48k.z80");
  const TDataBuffer szx = kvtest::ReadFixture("snapshot/szx-chunks/RAMP.szx");
  const struct {
    const char* what;
    TDataBuffer bytes;
    const char* embedded;
    bool screen;  // the SZX sample holds no screen of its own
  } cases[] = {
      {"packed z80", Rzx(z80, "z80\0", true), "Embedded Z80 snapshot", true},
      {"plain z80", Rzx(z80, "z80\0", false), "Embedded Z80 snapshot", true},
      {"packed szx", Rzx(szx, "szx\0", true), "Embedded SZX snapshot", false},
  };
  for (const auto& c : cases) {
    TSpectrumFile f;
    ASSERT_EQ(kvtest::LoadBytes(f, c.bytes, "game.rzx"), ftidRzx) << c.what << ": " << f.LastReaderMessage();
    EXPECT_TRUE(HasLine(f, "Kestrel tester")) << c.what;
    EXPECT_TRUE(HasLine(f, "Version:1.2")) << c.what;
    EXPECT_TRUE(HasLine(f, c.embedded)) << c.what;
    EXPECT_TRUE(HasLine(f, "Input recording: 1234 frames")) << c.what;
    f.SplitAll(true);
    // Only the Z80 sample yields a screen after splitting; the SZX sample has none of its own.
    EXPECT_EQ(f.CountPictureBlocks(true, ThumbnailPictureKinds()) > 0, c.screen) << c.what;
  }
  // Under another name the content tells.
  TSpectrumFile f;
  // Content is enough even when the name points to another format.
  EXPECT_EQ(kvtest::LoadBytes(f, Rzx(z80, "z80\0", true), "game.z80"), ftidRzx);
}

TEST(RzxRecordings, DamagedContainersEndInTheReadersError) {
  const TDataBuffer z80 = kvtest::ReadFixture("snapshot/p48k.z80");
  TDataBuffer cut = Rzx(z80, "z80\0", true);
  // The input block is 18 bytes long, so removing 20 also cuts 2 bytes from the snapshot block,
  // which is now last and claims more than there is.
  cut.resize(cut.size() - 20);  // the last block claims more than there is
  TDataBuffer notRzx = Rzx(z80, "z80\0", true);
  notRzx[3] = '?';
  const struct {
    const char* what;
    TDataBuffer bytes;
    int code;
  } cases[] = {
      {"not an RZX file", notRzx, 1},
      {"cut short", cut, 2},
      {"broken zlib data", Rzx(z80, "z80\0", true, 0, true), 3},
      {"claims a gigabyte", Rzx(z80, "z80\0", true, 1u << 30), 3},
      {"claims more than it unpacks to", Rzx(z80, "z80\0", true, static_cast<uint32_t>(z80.size()) + 1), 3},
      {"a snapshot kind without a reader", Rzx(z80, "tap\0", false), 4},
      {"a snapshot that is not one", Rzx(TDataBuffer(40, 0xFF), "szx\0", false), 4},
  };
  for (const auto& c : cases) {
    TSpectrumFile f;
    EXPECT_EQ(kvtest::LoadBytes(f, c.bytes, "game.rzx"), 0) << c.what;
    EXPECT_EQ(f.LastReaderError(), c.code) << c.what << ": " << f.LastReaderMessage();
    // Every error message must name the RZX recording, whatever stage failed.
    EXPECT_NE(f.LastReaderMessage().find("RZX recording"), std::string::npos) << c.what;
  }
}

}  // namespace
