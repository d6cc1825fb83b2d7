// Performance figures of the core, each measured against a reference in the same
// run so that the printed ratios do not depend on the machine's speed:
//   - CRC32 throughput against zlib's crc32() on a 64 MiB buffer;
//   - load time of a tape image against the CRC32 time of the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "formats/Loader.h"
#include "formats/picture/scrformat.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/SpectrumFile.h"

namespace {

// Files are loaded as the window loads them: without the lines that only describe the
// tape signal (the blocks are read all the same).
kv::TLoadOptions WindowLoad() {
  kv::TLoadOptions options;
  // Only SkipInfoBlocks is changed from a default-constructed options object, so every load
  // benchmark below runs the same reading path.
  options.SkipInfoBlocks = true;
  return options;
}

const kv::TDataBuffer& RandomBuffer() {
  // The 64 MiB buffer is built once, on the first call, and shared by both 64 MiB CRC benchmarks.
  // The fixed seed gives the same bytes on every run, so runs can be compared.
  static const kv::TDataBuffer buffer = [] {
    kv::TDataBuffer b(64u << 20);
    std::mt19937_64 rng(12345);
    // Eight bytes are written per step; 64 MiB is a multiple of 8, so every byte of the buffer is
    // filled.
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      const uint64_t v = rng();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return buffer;
}

void BM_Crc32OfBuffer_64MiB(benchmark::State& state) {
  const auto& b = RandomBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(b.data(), b.size()));
  // The bytes-per-iteration count lets the library report throughput rather than only time per
  // call.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
// MinTime(1.0) adds "/min_time:1.000" to the registered name, and main looks the result up under
// that full name.
BENCHMARK(BM_Crc32OfBuffer_64MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ZlibCrc32_64MiB(benchmark::State& state) {
  const auto& b = RandomBuffer();
  // crc32(0, nullptr, 0) yields zlib's starting CRC. crc32_z takes a size_t length, so the whole
  // buffer goes in one call.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(crc32(0, nullptr, 0), b.data(), b.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_ZlibCrc32_64MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Load-time ratios: a fixture loaded from memory against the CRC32 of its bytes.
const kv::TDataBuffer& Fixture(const std::string& relative) {
  // Each fixture is read from disk once and kept for the whole run. std::map nodes never move on
  // insertion, so returned references stay valid as more fixtures are added. A missing file is
  // reported on stderr and an empty buffer is cached in its place, so later calls do not read the
  // disk again.
  static std::map<std::string, kv::TDataBuffer> cache;
  auto it = cache.find(relative);
  if (it == cache.end()) {
    kv::TDataBuffer bytes;
    if (!kv::ReadWholeFile(std::string(KV_FIXTURES_DIR) + "/" + relative, bytes))
      std::fprintf(stderr, "missing fixture %s\n", relative.c_str());
    it = cache.emplace(relative, std::move(bytes)).first;
  }
  return it->second;
}

void LoadFixture(benchmark::State& state, const char* relative) {
  const auto& bytes = Fixture(relative);
  kv::TSpectrumFile file;
  for (auto _ : state) {
    // A new stream is made and the model cleared on each iteration, so every load starts at offset
    // 0 on an empty file.
    kv::TBufferStream stream(bytes);
    file.Clear();
    benchmark::DoNotOptimize(LoadSpectrumFile(file, stream, relative, static_cast<int64_t>(bytes.size()), 0, WindowLoad()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void CrcFixture(benchmark::State& state, const char* relative) {
  const auto& bytes = Fixture(relative);
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// BENCHMARK_CAPTURE registers these as "LoadFixture/TAP" and "CrcFixture/TAP", the names main
// reads back for the TAP ratio.
BENCHMARK_CAPTURE(LoadFixture, TAP, "tape/action.tap");
BENCHMARK_CAPTURE(CrcFixture, TAP, "tape/action.tap");

// A tape of several megabytes: the blocks of a real TZX repeated.
const kv::TDataBuffer& LargeTzx() {
  static const kv::TDataBuffer tape = [] {
    const kv::TDataBuffer& sample = Fixture("tape/Fuller Box & Orator Demonstration.tzx");
    // The 10-byte TZX header is kept once, and the block data after it is appended whole, again
    // and again, until the buffer reaches 6 MiB (6,291,456 bytes). For a sample of 10 + N bytes,
    // the result is 10 + k·N bytes, with k the smallest count that reaches that size.
    kv::TDataBuffer out(sample.begin(), sample.begin() + 10);
    while (out.size() < (6u << 20)) out.insert(out.end(), sample.begin() + 10, sample.end());
    return out;
  }();
  return tape;
}

void LoadLargeTzx(benchmark::State& state) {
  const auto& bytes = LargeTzx();
  kv::TSpectrumFile file;
  for (auto _ : state) {
    kv::TBufferStream stream(bytes);
    file.Clear();
    // Any result other than 2 marks the benchmark as failed instead of timing a load that stopped
    // early.
    if (LoadSpectrumFile(file, stream, "large.tzx", static_cast<int64_t>(bytes.size()), 0, WindowLoad()) != 2)
      state.SkipWithError("the tape did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(LoadLargeTzx)->Unit(benchmark::kMillisecond);

void CrcLargeTzx(benchmark::State& state) {
  const auto& bytes = LargeTzx();
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(CrcLargeTzx)->Unit(benchmark::kMillisecond);

void ZlibLargeTzx(benchmark::State& state) {
  const auto& bytes = LargeTzx();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(ZlibLargeTzx)->Unit(benchmark::kMillisecond);

// A zlib-packed CSW recording of a real tape's signal at 44100 Hz: the pilot tone,
// sync pulses and two pulses per bit of every block of a sample tape, repeated.
const kv::TDataBuffer& LargeCsw() {
  static const kv::TDataBuffer file = [] {
    const kv::TDataBuffer& tap = Fixture("tape/action.tap");
    kv::TDataBuffer pulses;
    // Converts a length in T-states, at 3,500,000 per second, to a whole number of 44100 Hz
    // samples, rounded to the nearest. For example, 2168 gives (95,608,800 + 1,750,000) /
    // 3,500,000 = 27, and 855 gives 11. Each pulse is stored as one byte.
    auto samples = [&pulses](int tstates) { pulses.push_back(static_cast<uint8_t>((tstates * 44100 + 1750000) / 3500000)); };
    // count is the total number of pulses written, and it goes into the header. One block adds
    // 3000 + 2 + 16 per byte: a 19-byte block adds 3306.
    uint32_t count = 0;
    // The size is checked only after a full pass over the tape, so the pulse data can go past 8
    // MiB by up to one pass.
    while (pulses.size() < (8u << 20)) {
      for (size_t p = 0; p + 2 <= tap.size();) {
        // Each TAP block starts with a little-endian 16-bit length. The bound on i stops a length
        // that runs past the end of the file, and p then jumps past the end, which ends the pass.
        const size_t length = tap[p] | (tap[p + 1] << 8);
        for (int k = 0; k < 3000; ++k, ++count) samples(2168);
        samples(667);
        samples(735);
        count += 2;
        for (size_t i = p + 2; i < p + 2 + length && i < tap.size(); ++i)
          for (int bit = 7; bit >= 0; --bit, count += 2) {
            const int t = ((tap[i] >> bit) & 1) ? 1710 : 855;
            samples(t);
            samples(t);
          }
        p += 2 + length;
      }
    }
    // compressBound gives the worst-case packed size. compress2 lowers packedSize to the real
    // size, and the resize cuts the buffer to it.
    uLongf packedSize = compressBound(pulses.size());
    kv::TDataBuffer packed(packedSize);
    compress2(packed.data(), &packedSize, pulses.data(), pulses.size(), 6);
    packed.resize(packedSize);
    kv::TDataBuffer out;
    const std::string signature = "Compressed Square Wave";
    out.insert(out.end(), signature.begin(), signature.end());
    out.push_back(26);
    out.push_back(2);
    out.push_back(0);
    auto u32 = [&out](uint32_t v) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    u32(44100);
    u32(count);
    out.push_back(2);  // zlib
    out.push_back(0);  // flags
    out.push_back(0);  // no extension
    // The 16 zero bytes finish the fixed header, so the packed pulses start at offset 52 (22 + 1 +
    // 1 + 1 + 4 + 4 + 1 + 1 + 1 + 16).
    out.resize(out.size() + 16, 0);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
  }();
  return file;
}

void LoadLargeCsw(benchmark::State& state) {
  const auto& bytes = LargeCsw();
  kv::TSpectrumFile file;
  for (auto _ : state) {
    kv::TBufferStream stream(bytes);
    file.Clear();
    // Any result other than 28 marks the benchmark as failed.
    if (LoadSpectrumFile(file, stream, "large.csw", static_cast<int64_t>(bytes.size()), 0, WindowLoad()) != 28)
      state.SkipWithError("the recording did not load");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(LoadLargeCsw)->Unit(benchmark::kMillisecond);

void CrcLargeCsw(benchmark::State& state) {
  const auto& bytes = LargeCsw();
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(CrcLargeCsw)->Unit(benchmark::kMillisecond);

// --- snapshots: loading a 128K snapshot against the CRC32 of its 128 KiB of memory.

void Crc128K(benchmark::State& state) {
  // A constant 128 KiB buffer with no bytes count, so main takes seconds per call from this and
  // from Zlib128K, and sets the 128K snapshot loads against them.
  static const kv::TDataBuffer memory(131072, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(memory.data(), memory.size()));
}
BENCHMARK(Crc128K);

// zlib's crc32() over the same bytes: the speed that the CRC32 target is set against.
void Zlib128K(benchmark::State& state) {
  static const kv::TDataBuffer memory(131072, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, memory.data(), memory.size()));
}
BENCHMARK(Zlib128K);

// Registered as "LoadFixture/Z80_128K", and timed against Crc128K and Zlib128K in main.
BENCHMARK_CAPTURE(LoadFixture, Z80_128K, "snapshot/p128.z80");

// A 128K SZX with zlib-packed pages, made from the pages of the 128K SNA sample.
const kv::TDataBuffer& Szx128K() {
  static const kv::TDataBuffer file = [] {
    const kv::TDataBuffer& sna = Fixture("snapshot/p128.sna");
    const size_t extension = 27 + 49152;
    // The low three bits of the SNA's paging byte pick the bank that the third 16 KiB of the main
    // image holds.
    const int paged = sna[extension + 2] & 7;
    std::map<int, kv::TDataBuffer> pages;
    auto page = [&sna](size_t at) { return kv::TDataBuffer(sna.begin() + at, sna.begin() + at + 16384); };
    pages[5] = page(27);
    pages[2] = page(27 + 16384);
    pages[paged] = page(27 + 32768);
    // The remaining banks follow the extension's 4 bytes in ascending order, skipping those
    // already taken. With paging bank 0, banks 5, 2 and 0 come from the main image, and 1, 3, 4, 6
    // and 7 are read from here, 16384 bytes each.
    size_t at = extension + 4;
    for (int p = 0; p < 8; ++p)
      if (!pages.count(p)) {
        pages[p] = page(at);
        at += 16384;
      }
    // An 8-byte file header comes first, then chunks. Each chunk is a 4-character id, a
    // little-endian 32-bit body length, and the body.
    kv::TDataBuffer out = {'Z', 'X', 'S', 'T', 1, 4, 2, 0};
    auto chunk = [&out](const char* id, const kv::TDataBuffer& body) {
      out.insert(out.end(), id, id + 4);
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(body.size() >> (8 * k)));
      out.insert(out.end(), body.begin(), body.end());
    };
    chunk("Z80R", kv::TDataBuffer(37, 0));
    // The second byte of SPCR carries the same paging byte from which the pages were chosen above.
    chunk("SPCR", kv::TDataBuffer{7, static_cast<uint8_t>(sna[extension + 2]), 0, 0, 0, 0, 0, 0});
    // std::map iterates in key order, so the RAMP chunks are written for pages 0 to 7 in turn.
    for (const auto& [number, bytes] : pages) {
      uLongf packedSize = compressBound(16384);
      // The body is a 2-byte little-endian flags word, the page number, and then the zlib data.
      // packedSize starts at the worst case, and compress2 lowers it before the resize.
      kv::TDataBuffer body(3 + packedSize);
      compress2(body.data() + 3, &packedSize, bytes.data(), 16384, 6);
      body.resize(3 + packedSize);
      body[0] = 1;  // compressed
      body[1] = 0;
      body[2] = static_cast<uint8_t>(number);
      chunk("RAMP", body);
    }
    return out;
  }();
  return file;
}

void LoadSzx128K(benchmark::State& state) {
  const auto& bytes = Szx128K();
  kv::TSpectrumFile file;
  for (auto _ : state) {
    kv::TBufferStream stream(bytes);
    file.Clear();
    // Any result other than 6 marks the benchmark as failed.
    if (LoadSpectrumFile(file, stream, "p128.szx", static_cast<int64_t>(bytes.size()), 0, WindowLoad()) != 6)
      state.SkipWithError("the snapshot did not load");
  }
}
BENCHMARK(LoadSzx128K);

// --- disk images against the CRC32 of their bytes.

// An 819200-byte +D disk with 78 code files of 10191 bytes filling every sector.
const kv::TDataBuffer& FullMgt() {
  static const kv::TDataBuffer disk = [] {
    // 819200 bytes is 80 cylinders × 2 sides × 10 sectors × 512 bytes.
    kv::TDataBuffer image(819200, 0);
    const kv::TDataBuffer& content = Fixture("tape/action.tap");
    // Bit 7 of the track number selects the side, and the two sides of a cylinder are stored one
    // after the other. Track 4, sector 1 is at 40960, and track 128, sector 1 (side 1, cylinder 0)
    // is at 5120.
    auto offset = [](int track, int sector) {
      const int side = track >> 7, cylinder = track & 0x7F;
      return static_cast<size_t>(((cylinder * 2 + side) * 10 + sector - 1) * 512);
    };
    // The directory fills tracks 0 to 3, so file data starts at track 4, sector 1.
    int track = 4, sector = 1;
    for (int slot = 0; slot < 78; ++slot) {
      // Entries are 256 bytes, two per sector and 20 per track. Slot 25 lands on track 1, sector
      // 3, second half: offset 22 × 512 + 256 = 11520.
      uint8_t* entry = image.data() + offset(slot / 20, slot % 20 / 2 + 1) + slot % 2 * 256;
      const int length = 10191, sectors = 20;
      entry[0] = 4;  // code
      const std::string name = "FILE" + std::to_string(slot);
      for (int i = 0; i < 10; ++i) entry[1 + i] = i < static_cast<int>(name.size()) ? name[i] : ' ';
      entry[11] = 0;
      entry[12] = sectors;
      entry[13] = static_cast<uint8_t>(track);
      entry[14] = static_cast<uint8_t>(sector);
      const uint8_t header[9] = {3, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0x80, 0, 0, 0, 0};
      std::copy_n(header, 9, entry + 211);
      // A file is the 9 header bytes plus 10191 content bytes, 10200 in all, which is exactly 20
      // sectors of 510 data bytes. 78 files × 20 = 1560 sectors, the whole data area of tracks 4
      // to 79 on side 0 and all 80 tracks of side 1.
      kv::TDataBuffer file(header, header + 9);
      file.insert(file.end(), content.begin() + slot * 100, content.begin() + slot * 100 + length);
      for (int s = 0; s < sectors; ++s) {
        uint8_t* out = image.data() + offset(track, sector);
        std::copy_n(file.begin() + s * 510, 510, out);
        // The position moves on before the link bytes are written, so the last two bytes of each
        // sector name the next sector. After track 79 on side 0 the chain goes on at track 128,
        // the first track of side 1. The last sector of a file gets zero link bytes.
        if (++sector > 10) {
          sector = 1;
          track = (track & 0x7F) == 79 ? 128 : track + 1;
        }
        out[510] = s + 1 < sectors ? static_cast<uint8_t>(track) : 0;
        out[511] = s + 1 < sectors ? static_cast<uint8_t>(sector) : 0;
      }
    }
    return image;
  }();
  return disk;
}

void LoadFullMgt(benchmark::State& state) {
  const auto& bytes = FullMgt();
  kv::TSpectrumFile file;
  for (auto _ : state) {
    kv::TBufferStream stream(bytes);
    file.Clear();
    // Any result other than 23 marks the benchmark as failed.
    if (LoadSpectrumFile(file, stream, "full.mgt", static_cast<int64_t>(bytes.size()), 0, WindowLoad()) != 23)
      state.SkipWithError("the disk did not load");
  }
}
BENCHMARK(LoadFullMgt)->Unit(benchmark::kMillisecond);

void ZlibFullMgt(benchmark::State& state) {
  const auto& bytes = FullMgt();
  // The zlib and our CRC of the same disk bytes, so the MGT load time can be set against both.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, bytes.data(), bytes.size()));
}
BENCHMARK(ZlibFullMgt)->Unit(benchmark::kMillisecond);

void CrcFullMgt(benchmark::State& state) {
  const auto& bytes = FullMgt();
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(bytes.data(), bytes.size()));
}
BENCHMARK(CrcFullMgt)->Unit(benchmark::kMillisecond);

// Registered as "LoadFixture/TRD" and the like, the names main passes to its ratio helper.
BENCHMARK_CAPTURE(LoadFixture, TRD, "disk/mescaline_pentagon.trd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CrcFixture, TRD, "disk/mescaline_pentagon.trd")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadFixture, DSK, "disk/Paw_A17_+3.dsk")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CrcFixture, DSK, "disk/Paw_A17_+3.dsk")->Unit(benchmark::kMillisecond);

// --- thumbnails: a tape's screen rendered and reduced to 128x96, as the file list does.
void Thumbnails(benchmark::State& state) {
  const auto& bytes = Fixture("tape/screentest.tap");
  kv::TSpectrumFile file;
  kv::TBufferStream stream(bytes);
  // Loading and splitting happen once, before timing, so each iteration measures only the picture
  // of block 3 drawn into the 128x96 bitmap.
  LoadSpectrumFile(file, stream, "screentest.tap", static_cast<int64_t>(bytes.size()), 0, WindowLoad());
  file.SplitAll(true);
  kv::TBitmap thumb(128, 96);
  for (auto _ : state) benchmark::DoNotOptimize(kv::PictureOfBlock(thumb, file, 3, false));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(Thumbnails);

// The render alone, at native size, for comparison with the thumbnail above.
void RenderOnly(benchmark::State& state) {
  const auto& screen = Fixture("picture/screentest.dat");
  kv::TBitmap image;
  // The same image object is reused for each render, so buffer allocation is not part of the timed
  // loop.
  for (auto _ : state) benchmark::DoNotOptimize(kv::RenderScreenFromBytes(screen.data(), screen.size(), false, image, true));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(RenderOnly);

// The reduction alone: a rendered screen reduced to 128x96.
void ReduceOnly(benchmark::State& state) {
  const auto& screen = Fixture("picture/screentest.dat");
  kv::TBitmap picture;
  // The screen is rendered once, outside the loop, so only ReduceBitmap is timed. DoNotOptimize on
  // the thumbnail data keeps its output live.
  kv::RenderScreenFromBytes(screen.data(), screen.size(), false, picture, true);
  kv::TBitmap thumb(128, 96);
  for (auto _ : state) {
    kv::ReduceBitmap(picture, thumb);
    benchmark::DoNotOptimize(thumb.Data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(ReduceOnly);

}  // namespace

int main(int argc, char** argv) {
  kv::bench::RatioReporter reporter;
  // A failed benchmark run ends the program with status 1 before any ratio is printed.
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;

  std::printf("\nRatios (measured in this run)\n");
  const double ours = reporter.Seconds("BM_Crc32OfBuffer_64MiB/min_time:1.000");
  const double zlib = reporter.Seconds("BM_ZlibCrc32_64MiB/min_time:1.000");
  if (ours > 0 && zlib > 0)
    std::printf("  CRC32 throughput, Crc32OfBuffer / zlib crc32: %.2f (target >= 0.90)\n", zlib / ours);
  const double load = reporter.Seconds("LoadFixture/TAP");
  const double crc = reporter.Seconds("CrcFixture/TAP");
  if (load > 0 && crc > 0) std::printf("  TAP load time / CRC32 time of the same bytes: %.2f\n", load / crc);
  const double tzx = reporter.Seconds("LoadLargeTzx"), tzxCrc = reporter.Seconds("CrcLargeTzx");
  if (tzx > 0 && tzxCrc > 0)
    std::printf("  TZX (6 MB) load time / CRC32 time of the same bytes: %.2f (target < 2)\n", tzx / tzxCrc);
  const double tzxZlib = reporter.Seconds("ZlibLargeTzx");
  if (tzx > 0 && tzxZlib > 0)
    std::printf("  TZX (6 MB) load time / zlib crc32 time of the same bytes: %.2f\n", tzx / tzxZlib);
  // Prints load time over CRC time only when both are positive. The target text is appended as
  // given, and it is empty for the zlib comparison lines.
  auto ratio = [&reporter](const char* what, const char* load, const char* crc, const char* target) {
    const double l = reporter.Seconds(load), c = reporter.Seconds(crc);
    if (l > 0 && c > 0) std::printf("  %s: %.2f%s\n", what, l / c, target);
  };
  ratio("Z80 128K (compressed) load time / CRC32 time of 128 KiB", "LoadFixture/Z80_128K", "Crc128K", " (target < 3)");
  ratio("  the same against zlib's crc32()", "LoadFixture/Z80_128K", "Zlib128K", "");
  ratio("SZX 128K (zlib) load time / CRC32 time of 128 KiB", "LoadSzx128K", "Crc128K", " (target < 3)");
  ratio("  the same against zlib's crc32()", "LoadSzx128K", "Zlib128K", "");
  ratio("MGT (819200 bytes, 78 files) load time / CRC32 time of the same bytes", "LoadFullMgt", "CrcFullMgt",
        " (target < 3)");
  ratio("  the same against zlib's crc32()", "LoadFullMgt", "ZlibFullMgt", "");
  ratio("TRD (655360 bytes) load time / CRC32 time of the same bytes", "LoadFixture/TRD", "CrcFixture/TRD",
        " (target < 3)");
  ratio("DSK (194816 bytes) load time / CRC32 time of the same bytes", "LoadFixture/DSK", "CrcFixture/DSK", "");
  const double thumb = reporter.Seconds("Thumbnails");
  if (thumb > 0)
    std::printf("  Thumbnails (screen rendered and reduced to 128x96): %.0f per second (target >= 20000)\n", 1.0 / thumb);
  const double render = reporter.Seconds("RenderOnly");
  if (thumb > 0 && render > 0)
    std::printf("    the render alone: %.1f us, the reduction alone: %.1f us\n", render * 1e6,
                reporter.Seconds("ReduceOnly") * 1e6);
  const double csw = reporter.Seconds("LoadLargeCsw"), cswCrc = reporter.Seconds("CrcLargeCsw");
  if (csw > 0 && cswCrc > 0)
    std::printf("  CSW (zlib, %.1f MB packed) load time / CRC32 time of the same bytes: %.2f\n",
                static_cast<double>(LargeCsw().size()) / (1 << 20), csw / cswCrc);
  benchmark::Shutdown();
  return 0;
}
