// The scan of all files with thumbnails over a folder of 2,000 tapes, snapshots and
// screens: files per second with the worker pool and with one worker, and the longest
// time the interface thread's event loop went without turning while the pool worked.
// The window's idle cycle runs meanwhile, as it does in the program.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "browser/Explorer.h"
#include "browser/IdleCycle.h"

namespace {

constexpr int kFiles = 2000;
// Twelve samples; when all can be read, file i copies sample i % 12, so file0013.tap holds
// action.tap.
const char* const kSamples[] = {
    "tape/screentest.tap",      "tape/action.tap",          "tape/scroll2017.tap", "tape/Rotatrix.tzx",
    "tape/hicols.tzx",          "snapshot/p48k.z80",        "snapshot/p128.z80",   "snapshot/p48k.sna",
    "snapshot/BBG128.z80",      "snapshot/random.szx",      "picture/NMI_HELP.SCR", "tape/Multicolour.tap",
};

QString BenchFolder() {
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    std::vector<QByteArray> samples;
    std::vector<QString> extensions;
    for (const char* sample : kSamples) {
      QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + sample);
      // A missing sample is left out and the files cycle over the rest.
      if (!file.open(QIODevice::ReadOnly)) continue;
      samples.push_back(file.readAll());
      extensions.push_back(QFileInfo(sample).suffix().toLower());
    }
    for (int i = 0; i < kFiles && !samples.empty(); ++i) {
      const size_t s = static_cast<size_t>(i) % samples.size();
      QFile out(QStringLiteral("%1/file%2.%3").arg(dir->path()).arg(i, 4, 10, QLatin1Char('0')).arg(extensions[s]));
      if (out.open(QIODevice::WriteOnly)) out.write(samples[s]);
    }
  }
  return dir->path();
}

// Thumbnail details: every row is examined and gets its picture.
class BenchHost : public kv::IExploreHost {
 public:
  bool ReportStyle() const override { return true; }
};

// Written only by the pool run and printed by main; it stays 0 if that run did not happen.
qint64 longestStallNs = 0;

void ScanAllFiles(benchmark::State& state) {
  kv::TFileList list;
  kv::TBrowserOptions options;
  options.SupportedFileTypes = QStringLiteral("tzx;tap;z80;sna;szx;scr");
  kv::TExplorer explorer(list, options);
  BenchHost host;
  explorer.SetHost(&host);
  explorer.SetWorkerCount(static_cast<int>(state.range(0)));
  explorer.AutomaticGameDetection = true;
  kv::TIdleCycle idle(explorer);
  idle.Start();
  list.CurrentPlace = kv::TShellPlace::Folder(BenchFolder());
  list.AllFilesButton = true;
  list.ThumbnailMode = true;

  // A timer that should fire every millisecond measures how long the loop stalls.
  QElapsedTimer clock;
  qint64 last = 0, stall = 0;
  QTimer tick;
  tick.setInterval(1);
  // Each timeout records the gap since the previous one; a timeout can only arrive when this
  // thread's event loop turns, so the widest gap is the longest stall.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    stall = std::max(stall, now - last);
    last = now;
  });
  // Idle passes are counted from here, so those made before the benchmark are left out of
  // idle_passes.
  const qint64 passesBefore = idle.Passes();
  for (auto _ : state) {
    state.PauseTiming();
    list.ListCurrentFolder();
    clock.start();
    // The clock restarts and last goes to 0 for each iteration, so the first gap is timed from the
    // scan's start and the listing is not counted.
    last = 0;
    tick.start();
    state.ResumeTiming();
    if (!explorer.ScanAllItems()) state.SkipWithError("scan stopped");
    state.PauseTiming();
    // The timer stops with the clock paused, so no timeouts arrive between scans; stall keeps the
    // largest gap over all three iterations.
    tick.stop();
    state.ResumeTiming();
  }
  if (state.range(0) > 1) longestStallNs = stall;
  int pictures = 0;
  // Rows whose thumbnail state is wsFound after the last iteration.
  for (const kv::TListItem& item : list.Items()) pictures += item.Cache.ThumbnailState == kv::wsFound;
  state.counters["files"] = list.RowCount();
  // Passes during the run divided by iterations, the average per scan.
  state.counters["idle_passes"] = static_cast<double>(idle.Passes() - passesBefore) / state.iterations();
  state.counters["pictures"] = pictures;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * list.RowCount());
}
BENCHMARK(ScanAllFiles)->Arg(1)->Arg(std::max(2, QThread::idealThreadCount()))->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The application object exists for the whole run, before any Qt object the benchmarks make.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchFolder();
  kv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const int pool = std::max(2, QThread::idealThreadCount());
  // These names carry the argument, /iterations:3 and /real_time, as the registration above builds
  // them.
  const double one = reporter.Seconds("ScanAllFiles/1/iterations:3/real_time");
  const double many = reporter.Seconds("ScanAllFiles/" + std::to_string(pool) + "/iterations:3/real_time");
  std::printf("\nScan of all files with thumbnails, %d files (measured in this run)\n", kFiles);
  // Files per second use kFiles, not the rows listed: 0.5 s per scan prints 4000.
  if (one > 0) std::printf("  one worker:      %7.0f files per second\n", kFiles / one);
  if (many > 0) std::printf("  %d workers:      %7.0f files per second\n", pool, kFiles / many);
  // one / many: 2.0 s against 1.0 s prints 2.00.
  if (one > 0 && many > 0) std::printf("  pool / one worker: %.2f (target >= 1.6 with 2 cores)\n", one / many);
  std::printf("  longest event-loop stall while the pool worked: %.1f ms (target <= 50)\n", longestStallNs / 1e6);
  benchmark::Shutdown();
  return 0;
}
