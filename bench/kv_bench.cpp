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

#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/SpectrumFile.h"

namespace {

const kv::TDataBuffer& RandomBuffer() {
  static const kv::TDataBuffer buffer = [] {
    kv::TDataBuffer b(64u << 20);
    std::mt19937_64 rng(12345);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_Crc32OfBuffer_64MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ZlibCrc32_64MiB(benchmark::State& state) {
  const auto& b = RandomBuffer();
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(crc32(0, nullptr, 0), b.data(), b.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.size()));
}
BENCHMARK(BM_ZlibCrc32_64MiB)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Load-time ratios: a fixture loaded from memory against the CRC32 of its bytes.
const kv::TDataBuffer& Fixture(const std::string& relative) {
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
    kv::TBufferStream stream(bytes);
    file.Clear();
    benchmark::DoNotOptimize(file.LoadFromStream(stream, relative, static_cast<int64_t>(bytes.size()), 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void CrcFixture(benchmark::State& state, const char* relative) {
  const auto& bytes = Fixture(relative);
  for (auto _ : state) benchmark::DoNotOptimize(kv::Crc32OfBuffer(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK_CAPTURE(LoadFixture, TAP, "tape/action.tap");
BENCHMARK_CAPTURE(CrcFixture, TAP, "tape/action.tap");

// Records the time per iteration of every run, then prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  double Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (measured in this run)\n");
  const double ours = reporter.Seconds("BM_Crc32OfBuffer_64MiB/min_time:1.000");
  const double zlib = reporter.Seconds("BM_ZlibCrc32_64MiB/min_time:1.000");
  if (ours > 0 && zlib > 0)
    std::printf("  CRC32 throughput, Crc32OfBuffer / zlib crc32: %.2f (target >= 0.90)\n", zlib / ours);
  const double load = reporter.Seconds("LoadFixture/TAP");
  const double crc = reporter.Seconds("CrcFixture/TAP");
  if (load > 0 && crc > 0) std::printf("  TAP load time / CRC32 time of the same bytes: %.2f\n", load / crc);
  benchmark::Shutdown();
  return 0;
}
