// The BASIC text tokenizer, the BASin readers and the program listing. The input goes,
// as it is, to the code, data and text readers and to the listing, and split into
// lines, to the tokenizer at every keyword level. What they produce must hold
// together: program lines whose length fields add up, a text program that fits the
// Spectrum's memory, and a listing of every tokenized program to its end.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "formats/tape/BasicListing.h"
#include "formats/tape/basformat.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

namespace {

// Walks program lines: each is a line number, a length and that many bytes ending in ENTER.
void CheckProgramLines(const kv::TDataBuffer& program, size_t length) {
  size_t at = 0;
  while (at < length) {
    if (length - at < 4) std::abort();
    const size_t rest = kv::PeekU16(program.data() + at + 2);
    if (rest == 0 || rest > 48152 || length - at - 4 < rest) std::abort();
    if (program[at + 4 + rest - 1] != 13) std::abort();
    at += 4 + rest;
  }
}

// Lists bytes as a program: every line takes four bytes at least, only the last may be
// cut short, and no number reaches 16384.
std::vector<kv::TBasicLine> CheckListing(const uint8_t* data, size_t size, size_t programLength, bool basic128) {
  std::vector<kv::TBasicLine> lines = kv::ListBasicProgram(data, size, programLength, basic128);
  if (lines.size() > std::min(size, programLength) / 4) std::abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Number < 0 || lines[i].Number > 16383) std::abort();
    if (lines[i].Truncated && i + 1 != lines.size()) std::abort();
  }
  kv::BasicListingText(lines);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Seeds: BASIC texts as they are; of every tape image, its first header and data
  // block as a code file would hold them.
  kvfuzz::MakeSeeds([](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    const std::string ext = kv::LowerCase(path.extension().string());
    if (ext == ".bas") return bytes;
    if (ext != ".tap" || bytes.size() < 21 || bytes[0] != 19 || bytes[1] != 0) return std::vector<uint8_t>();
    std::vector<uint8_t> seed(bytes.begin() + 3, bytes.begin() + 20);
    const size_t next = 21;
    if (bytes.size() >= next + 4) {
      const size_t length = kv::PeekU16(bytes.data() + next);
      if (length >= 2 && bytes.size() >= next + 2 + length)
        seed.insert(seed.end(), bytes.begin() + next + 3, bytes.begin() + next + 1 + length);
    }
    return seed;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  {
    kv::TSpectrumFile file;
    kv::TBufferStream in(data, size);
    kv::LoadBasinCode(file, in, "", false, fileSize);
  }
  {
    kv::TSpectrumFile file;
    kv::TBufferStream in(data, size);
    kv::LoadBasinData(file, in, "", false, fileSize);
  }
  {
    kv::TSpectrumFile file;
    kv::TBufferStream in(data, size);
    std::string error;
    kv::LoadBasinText("fuzz.bas", file, in, error, false, fileSize, "");
    if (error.empty()) {
      // Header and program after the two property lines.
      if (file.BlockCount() != 4 || file.BlockLength(2) != 17 || !file.BlockData(3)) std::abort();
      const kv::TDataBuffer& header = *file.BlockData(2);
      const size_t programLength = kv::PeekU16(header.data() + 15);
      const size_t total = file.BlockData(3)->size();
      if (total > 65535 || programLength > total || kv::PeekU16(header.data() + 11) != total) std::abort();
      CheckProgramLines(*file.BlockData(3), programLength);
      file.SplitAll(true);
    } else if (file.BlockCount() != 2) {
      std::abort();
    }
  }
  CheckListing(data, size, size, false);
  CheckListing(data, size, size / 2, true);
  const std::vector<std::string> lines = kv::SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int level = 1; level <= 4; ++level) {
    kv::TMemoryStream program;
    std::string message;
    if (kv::TokenizeProgram(lines, program, level, message)) {
      CheckProgramLines(program.Bytes(), program.Bytes().size());
      const std::vector<kv::TBasicLine> listed =
          CheckListing(program.Bytes().data(), program.Bytes().size(), program.Bytes().size(), level == 2);
      if (!listed.empty() && listed.back().Truncated) std::abort();
    } else if (message.empty()) {
      std::abort();
    }
  }
  return 0;
}
