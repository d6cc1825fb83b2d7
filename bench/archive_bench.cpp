// Compressed folders: the entry rows of a zip of 5,000 entries against plain zip_stat
// calls over the same entries, and the first-entry examination of 1,000 small zips
// (one tape each) with the worker pool and with one worker.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "BenchSupport.h"
#include "SampleFiles.h"
#include "browser/CompressedFile.h"
#include "browser/Explorer.h"
#include "browser/IdleCycle.h"

namespace {

// Entries in the one big zip; main prints this count beside the ratio of EntryRows to
// PlainZipStat.
constexpr int kEntries = 5000;
constexpr int kZips = 1000;

using kv::bench::AddEntry;

// One temporary folder shared by BigZip and ZipFolder, made on first call and kept, with its
// files, until the program ends.
QTemporaryDir& Folder() {
  static QTemporaryDir dir;
  return dir;
}

// A collection zipped in one archive: 5,000 small tapes with their own bytes.
std::string BigZip() {
  // The path is cached, so the archive is written once however many benchmarks ask for it.
  static std::string path;
  if (!path.empty()) return path;
  path = QFile::encodeName(Folder().path() + "/collection.zip").toStdString();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // A fixed seed gives the same entry sizes and bytes on every run: sizes 200 to 499, each byte 0
  // to 15.
  std::mt19937 random(7);
  for (int i = 0; archive && i < kEntries; ++i) {
    QByteArray bytes(200 + static_cast<int>(random() % 300), '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 16);
    char name[64];
    // Entries spread over 26 letter folders: i = 27 gives Games/B/Game 0027.tap.
    std::snprintf(name, sizeof name, "Games/%c/Game %04d.tap", 'A' + i % 26, i);
    AddEntry(archive, name, bytes);
  }
  if (archive) zip_close(archive);
  return path;
}

// A folder of 1,000 zips, each one tape of the sample files.
QString ZipFolder() {
  static QString folder;
  if (!folder.isEmpty()) return folder;
  folder = Folder().path() + "/zips";
  QDir().mkpath(folder);
  const char* samples[] = {"tape/screentest.tap", "tape/action.tap", "tape/Rotatrix.tzx",
                           "tape/Fuller Box & Orator Demonstration.tzx"};
  std::vector<QByteArray> tapes;
  std::vector<std::string> names;
  for (const char* sample : samples) {
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + sample);
    // A sample that cannot be opened is left out and the zips cycle over the rest; with none
    // loaded, no zip is made.
    if (!file.open(QIODevice::ReadOnly)) continue;
    tapes.push_back(file.readAll());
    names.push_back(QFileInfo(sample).fileName().toStdString());
  }
  for (int i = 0; i < kZips && !tapes.empty(); ++i) {
    // With all four samples, i = 5 gives s = 1, so game0005.zip holds action.tap; the number is
    // zero-padded to four digits.
    const size_t s = static_cast<size_t>(i) % tapes.size();
    const std::string path = QFile::encodeName(QStringLiteral("%1/game%2.zip").arg(folder).arg(i, 4, 10, QLatin1Char('0'))).toStdString();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) continue;
    AddEntry(archive, names[s], tapes[s]);
    zip_close(archive);
  }
  return folder;
}

void EntryRows(benchmark::State& state) {
  const QString path = QFile::decodeName(QByteArray::fromStdString(BigZip()));
  int rows = 0;
  for (auto _ : state) {
    // A fresh archive object each iteration, so every pass reads the entry list from the file
    // instead of reusing an earlier read.
    kv::Tcompressedfile archive;
    archive.ReadEntryList(path, false, false, false, false, QStringLiteral("*.*"));
    rows = archive.EntryCount();
    benchmark::DoNotOptimize(archive.EntryRows);
  }
  state.counters["rows"] = rows;
}
BENCHMARK(EntryRows)->Unit(benchmark::kMillisecond);

// The baseline: the archive opened and every entry's facts asked of libzip.
void PlainZipStat(benchmark::State& state) {
  const std::string path = BigZip();
  uint32_t crcs = 0;
  for (auto _ : state) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
      state.SkipWithError("zip_open failed");
      return;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t stat;
      // XOR-ing the CRCs gives the loop a result that DoNotOptimize then keeps alive.
      if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0) crcs ^= stat.crc;
    }
    // Opened read-only, so the archive is closed with zip_discard and nothing is written back.
    zip_discard(archive);
  }
  benchmark::DoNotOptimize(crcs);
}
BENCHMARK(PlainZipStat)->Unit(benchmark::kMillisecond);

// The scan of all rows in the details view: every archive's first entry examined.
void FirstEntries(benchmark::State& state) {
  kv::TFileList list;
  kv::TBrowserOptions options;
  kv::TExplorer explorer(list, options);
  // The worker count comes from the benchmark argument: 1, or the pool size registered below.
  explorer.SetWorkerCount(static_cast<int>(state.range(0)));
  explorer.AutomaticGameDetection = true;
  kv::TIdleCycle idle(explorer);
  idle.Start();
  list.CurrentPlace = kv::TShellPlace::Folder(ZipFolder());
  list.AllFilesButton = true;
  int examined = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The folder is listed again with the clock paused, so each iteration scans freshly listed
    // rows and only ScanAllItems is timed.
    list.ListCurrentFolder();
    state.ResumeTiming();
    if (!explorer.ScanAllItems()) state.SkipWithError("scan stopped");
  }
  // Rows still in state dsNoGame after the last iteration are counted as examined.
  for (int row = 0; row < list.RowCount(); ++row) examined += list.DetectionState(row) == kv::dsNoGame;
  state.counters["zips"] = list.RowCount();
  state.counters["examined"] = examined;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * list.RowCount());
}
// max(2, ...) keeps the pool run apart from the one-worker run even on a single-core machine;
// Iterations(3) and UseRealTime add /iterations:3/real_time to the names main looks up.
BENCHMARK(FirstEntries)->Arg(1)->Arg(std::max(2, QThread::idealThreadCount()))->Unit(benchmark::kMillisecond)
    ->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  const double rows = reporter.Seconds("EntryRows");
  const double stat = reporter.Seconds("PlainZipStat");
  const int pool = std::max(2, QThread::idealThreadCount());
  // Seconds gives 0 for a run that did not happen, as when a filter left it out, and the checks
  // below then skip its line.
  const double one = reporter.Seconds("FirstEntries/1/iterations:3/real_time");
  const double many = reporter.Seconds("FirstEntries/" + std::to_string(pool) + "/iterations:3/real_time");
  std::printf("\nCompressed folders (measured in this run)\n");
  if (rows > 0 && stat > 0)
    std::printf("  entry rows of %d entries / plain zip_stat: %.2f (%.2f against %.2f ms; target <= 2)\n", kEntries,
                rows / stat, rows * 1e3, stat * 1e3);
  // Example: one worker at 2.0 s and the pool at 1.0 s per iteration print a ratio of 2.00 and
  // 1000 against 500 zips per second.
  if (one > 0 && many > 0)
    std::printf("  first entries of %d zips, pool / one worker: %.2f (%.0f against %.0f zips per second; target >= 1.6)\n",
                kZips, one / many, kZips / many, kZips / one);
  benchmark::Shutdown();
  return 0;
}
