// Our readers beside libspectrum's, on the public sample tapes and snapshots: every file
// of a family that both read, loaded in turn by each in the same run (ours also takes
// the CRC32 of every block, which libspectrum does not), and the ratio per family, also
// measured with the two readers taking turns (PairedRatio). Then
// the whole process: "kestrelview-cli info" of one small tape against a minimal
// libspectrum tape lister of the same file, each started 50 times.
#include <benchmark/benchmark.h>

#include <libspectrum.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "formats/Loader.h"
#include "model/Bytes.h"
#include "model/SpectrumFile.h"

extern char** environ;

namespace {

struct TSample {
  std::string name;
  kv::TDataBuffer bytes;
};

libspectrum_error Silent(libspectrum_error error, const char*, va_list) { return error; }

bool LibspectrumReads(const TSample& s, bool tape) {
  if (tape) {
    libspectrum_tape* t = libspectrum_tape_alloc();
    const bool ok = libspectrum_tape_read(t, s.bytes.data(), s.bytes.size(), LIBSPECTRUM_ID_UNKNOWN,
                                          s.name.c_str()) == LIBSPECTRUM_ERROR_NONE;
    libspectrum_tape_free(t);
    return ok;
  }
  libspectrum_snap* snap = libspectrum_snap_alloc();
  const bool ok = libspectrum_snap_read(snap, s.bytes.data(), s.bytes.size(), LIBSPECTRUM_ID_UNKNOWN,
                                        s.name.c_str()) == LIBSPECTRUM_ERROR_NONE;
  libspectrum_snap_free(snap);
  return ok;
}

bool OursReads(const TSample& s) {
  kv::TSpectrumFile file;
  kv::TBufferStream stream(s.bytes);
  // Loaded as the window loads them: without the lines that only describe the tape
  // signal (the blocks are read all the same).
  kv::TLoadOptions options;
  options.SkipInfoBlocks = true;
  return kv::LoadSpectrumFile(file, stream, s.name, static_cast<int64_t>(s.bytes.size()), 0, options) != 0;
}

// The samples of a folder with these extensions that both readers take.
std::vector<TSample> Family(const char* folder, std::initializer_list<const char*> extensions, bool tape) {
  std::vector<TSample> samples;
  const std::filesystem::path root = std::filesystem::path(KV_FIXTURES_DIR) / folder;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool wanted = false;
    for (const char* e : extensions) wanted = wanted || extension == e;
    if (!wanted) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    TSample s{entry.path().filename().string(),
              kv::TDataBuffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
    if (LibspectrumReads(s, tape) && OursReads(s)) samples.push_back(std::move(s));
  }
  return samples;
}

const std::vector<TSample>& Tapes() {
  static const std::vector<TSample> tapes = Family("tape", {".tap", ".tzx", ".pzx", ".csw"}, true);
  return tapes;
}
const std::vector<TSample>& Snapshots() {
  static const std::vector<TSample> snapshots = Family("snapshot", {".z80", ".sna", ".szx"}, false);
  return snapshots;
}

void OursTapes(benchmark::State& state) {
  for (auto _ : state)
    for (const TSample& s : Tapes()) benchmark::DoNotOptimize(OursReads(s));
  state.counters["files"] = static_cast<double>(Tapes().size());
}
BENCHMARK(OursTapes)->Unit(benchmark::kMicrosecond);

void LibspectrumTapes(benchmark::State& state) {
  for (auto _ : state)
    for (const TSample& s : Tapes()) benchmark::DoNotOptimize(LibspectrumReads(s, true));
  state.counters["files"] = static_cast<double>(Tapes().size());
}
BENCHMARK(LibspectrumTapes)->Unit(benchmark::kMicrosecond);

void OursSnapshots(benchmark::State& state) {
  for (auto _ : state)
    for (const TSample& s : Snapshots()) benchmark::DoNotOptimize(OursReads(s));
  state.counters["files"] = static_cast<double>(Snapshots().size());
}
BENCHMARK(OursSnapshots)->Unit(benchmark::kMicrosecond);

void LibspectrumSnapshots(benchmark::State& state) {
  for (auto _ : state)
    for (const TSample& s : Snapshots()) benchmark::DoNotOptimize(LibspectrumReads(s, false));
  state.counters["files"] = static_cast<double>(Snapshots().size());
}
BENCHMARK(LibspectrumSnapshots)->Unit(benchmark::kMicrosecond);

// The two benchmarks above run one after the other, so a change of clock speed or a
// neighbour's load between them shows in their ratio. Here the two readers take turns:
// 41 rounds, each timing both over all files a few times, and the median of the
// rounds' ratios.
double PairedRatio(const std::vector<TSample>& samples, bool tape) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  for (int round = 0; round < 41; ++round) {
    const auto t0 = Clock::now();
    for (int k = 0; k < 20; ++k)
      for (const TSample& s : samples) benchmark::DoNotOptimize(OursReads(s));
    const auto t1 = Clock::now();
    for (int k = 0; k < 20; ++k)
      for (const TSample& s : samples) benchmark::DoNotOptimize(LibspectrumReads(s, tape));
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count());
  }
  std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
  return ratios[ratios.size() / 2];
}

// Seconds per run of a program started with its output thrown away.
double ProcessSeconds(const std::vector<std::string>& arguments, int runs) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

}  // namespace

int main(int argc, char** argv) {
  libspectrum_error_function = &Silent;
  if (libspectrum_init() != LIBSPECTRUM_ERROR_NONE) return 1;
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  std::printf("\nOur readers / libspectrum, same files, same run (ours with per-block CRC32s):\n");
  const auto ratio = [&reporter](const char* what, const char* ours, const char* theirs,
                                 const std::vector<TSample>& samples, bool tape) {
    const double o = reporter.Seconds(ours), t = reporter.Seconds(theirs);
    std::printf("  %s (%zu files): paired rounds %.2f", what, samples.size(), PairedRatio(samples, tape));
    if (o > 0 && t > 0) std::printf(", the two benchmarks %.2f", o / t);
    std::printf(" (target <= 1.0)\n");
  };
  ratio("tapes", "OursTapes", "LibspectrumTapes", Tapes(), true);
  ratio("snapshots", "OursSnapshots", "LibspectrumSnapshots", Snapshots(), false);

  // The whole process for one small tape.
  const std::string tape = std::string(KV_FIXTURES_DIR) + "/tape/basictest.tap";
  for (int round = 0; round < 2; ++round) {  // the first round warms the caches
    const double ours = ProcessSeconds({KV_CLI, "info", tape}, 50);
    const double theirs = ProcessSeconds({KV_TAPE_LIST_REFERENCE, tape}, 50);
    if (round == 1 && ours > 0 && theirs > 0)
      std::printf("Whole process, one small tape: kestrelview-cli info %.2f ms, libspectrum lister %.2f ms: %.2f "
                  "(target <= 1.3)\n",
                  ours * 1e3, theirs * 1e3, ours / theirs);
  }
  return 0;
}
