// The scan of the batch tools: a folder tree of 10,000 files, a tenth of them zips of
// one file each, collected and identified against the knowledge database (half of the
// files are known games) with one worker and with two, against a plain CRC32 pass over
// the same files on one thread, all measured in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "SampleDatabase.h"
#include "SampleFiles.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "tools/ScanIdentify.h"
#include "tools/ScanList.h"

namespace {

using kv::bench::FillDatabase;
using kv::bench::WriteFile;
using kv::bench::WriteZip;

constexpr int kFiles = 10000;       // every tenth one a zip holding one file
constexpr int kFolders = 20;        // top folders, each with sub-folders
constexpr int kSubFolders = 4;
constexpr int kMinSize = 2 * 1024;
constexpr int kMaxSize = 50 * 1024;
constexpr int kIterations = 10;
const char* const kTypes[] = {"tzx", "tap", "z80", "dsk", "sna", "mgt"};
const QString kSupportedTypes = QStringLiteral("tzx;tap;z80;dsk;sna;mgt");

struct TSample {
  QTemporaryDir folder;
  QString root;
  QString database;
  int known = 0;  // records put into the database, one per known file
  int files = 0;  // files the walk finds
  std::unique_ptr<kv::TKnowledgeBase> knowledge;
  QString error;
};

// The sample, made on first use and dropped by main before the application object.
std::unique_ptr<TSample>& Made() {
  static std::unique_ptr<TSample> made;
  return made;
}

// The tree, the database of its known files (every other run of ten files, so that
// plain files and zips are both known and unknown) opened write-protected with its
// in-memory index built, and one untimed pass that brings every file into the cache.
TSample& Sample() {
  if (Made()) return *Made();
  Made() = std::make_unique<TSample>();
  TSample& sample = *Made();
  sample.root = sample.folder.filePath(QStringLiteral("collection"));
  sample.database = sample.folder.filePath(QStringLiteral("Knowledge.mdb"));
  std::mt19937_64 random(20240611);
  std::set<std::pair<qint64, uint32_t>> taken;  // no two files share a size and CRC
  std::vector<std::pair<qint64, uint32_t>> records;
  for (int i = 0; i < kFiles && sample.error.isEmpty(); ++i) {
    QString folder = sample.root + QStringLiteral("/Folder %1").arg(i % kFolders, 2, 10, QLatin1Char('0'));
    const int sub = (i / kFolders) % (kSubFolders + 1);
    if (sub > 0) folder += QStringLiteral("/Volume %1").arg(sub);
    if (!QDir().mkpath(folder)) {
      sample.error = QStringLiteral("cannot make ") + folder;
      break;
    }
    uint32_t crc = 0;
    const QByteArray bytes = kv::bench::UniqueRandomBytes(random, kMinSize, kMaxSize, taken, crc);
    char name[32];
    std::snprintf(name, sizeof name, "Game %05d.%s", i, kTypes[(i / 3) % 6]);
    bool written;
    if (i % 10 == 9) {
      char zipName[32];
      std::snprintf(zipName, sizeof zipName, "Game %05d.zip", i);
      written = WriteZip(folder + QLatin1Char('/') + QLatin1String(zipName), name, bytes);
    } else {
      written = WriteFile(folder + QLatin1Char('/') + QLatin1String(name), bytes);
    }
    if (!written) sample.error = QStringLiteral("cannot write %1 in %2").arg(QLatin1String(name), folder);
    if ((i / 10) % 2 == 0) records.emplace_back(bytes.size(), crc);
  }
  if (!sample.error.isEmpty()) return sample;
  kv::TKnowledgeSchema schema(sample.database);
  if (!schema.CreateCurrent()) {
    sample.error = schema.LastError();
    return sample;
  }
  sample.error = FillDatabase(sample.database, records);
  if (!sample.error.isEmpty()) return sample;
  sample.known = static_cast<int>(records.size());
  sample.knowledge = std::make_unique<kv::TKnowledgeBase>();
  if (!sample.knowledge->Open(sample.database, /*writeProtected*/ true, &sample.error)) return sample;
  for (int wait = 0; wait < 3000 && !sample.knowledge->IndexReady(); ++wait) QThread::msleep(10);
  if (!sample.knowledge->IndexReady()) {
    sample.error = QStringLiteral("the index was not built");
    return sample;
  }
  // The warm-up pass.
  const std::vector<kv::TFoundFile> files = kv::WalkFolder(sample.root, true);
  sample.files = static_cast<int>(files.size());
  for (const kv::TFoundFile& file : files) {
    uint32_t crc = 0;
    uint64_t size = 0;
    kv::Crc32OfFile(QFile::encodeName(file.path).toStdString(), crc, size);
  }
  if (sample.files != kFiles) sample.error = QStringLiteral("the walk found %1 files").arg(sample.files);
  return sample;
}

bool Ready(benchmark::State& state, TSample& sample) {
  if (sample.error.isEmpty()) return true;
  state.SkipWithError(sample.error.toStdString().c_str());
  return false;
}

// The baseline: the same walk, then every file's bytes through CRC32 on one thread.
void BM_PlainCrcPass(benchmark::State& state) {
  TSample& sample = Sample();
  if (!Ready(state, sample)) return;
  size_t files = 0;
  uint64_t bytes = 0;
  uint32_t crcs = 0;
  for (auto _ : state) {
    const std::vector<kv::TFoundFile> found = kv::WalkFolder(sample.root, true);
    files = found.size();
    bytes = 0;
    for (const kv::TFoundFile& file : found) {
      uint32_t crc = 0;
      uint64_t size = 0;
      kv::Crc32OfFile(QFile::encodeName(file.path).toStdString(), crc, size);
      crcs ^= crc;
      bytes += size;
    }
  }
  benchmark::DoNotOptimize(crcs);
  state.counters["files"] = static_cast<double>(files);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PlainCrcPass)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();

// The scan as the scan list runs it: the walk, then on the workers each file's lines
// (the file itself, or a zip's entries) identified one after the other.
void BM_Scan(benchmark::State& state) {
  TSample& sample = Sample();
  if (!Ready(state, sample)) return;
  const int workers = static_cast<int>(state.range(0));
  kv::TScanIdentifyOptions options;
  options.addFileInfo = false;
  options.archiveInfo = false;
  size_t files = 0;
  int lines = 0, identified = 0;
  for (auto _ : state) {
    const std::vector<kv::TFoundFile> found = kv::WalkFolder(sample.root, true, nullptr, workers);
    files = found.size();
    std::atomic<int> lineCount{0}, identifiedCount{0};
    kv::TParallelRun run(static_cast<int>(found.size()), workers, [&](int index) {
      const std::vector<kv::TScanEntry> entries =
          kv::EntriesOfFile(found[static_cast<size_t>(index)], kv::afAll, kSupportedTypes);
      int known = 0;
      for (const kv::TScanEntry& entry : entries)
        known += kv::IdentifyScanEntry(*sample.knowledge, options, entry).code == 0;
      lineCount.fetch_add(static_cast<int>(entries.size()), std::memory_order_relaxed);
      identifiedCount.fetch_add(known, std::memory_order_relaxed);
    });
    run.Wait();
    lines = lineCount.load();
    identified = identifiedCount.load();
    if (identified != sample.known) {
      const std::string why = "identified " + std::to_string(identified) + " files of the " +
                              std::to_string(sample.known) + " in the database";
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["lines"] = lines;
  state.counters["identified"] = identified;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files));
}
BENCHMARK(BM_Scan)->ArgName("workers")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(kIterations)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  const std::string runs = "/iterations:" + std::to_string(kIterations) + "/real_time";
  const double plain = reporter.Seconds("BM_PlainCrcPass" + runs);
  const double one = reporter.Seconds("BM_Scan/workers:1" + runs);
  const double two = reporter.Seconds("BM_Scan/workers:2" + runs);
  std::printf("\nScan of %d files, a tenth of them zipped, half of them known (measured in this run)\n", kFiles);
  if (plain > 0) std::printf("  plain CRC pass, one thread: %8.0f files per second\n", kFiles / plain);
  if (one > 0) std::printf("  scan, 1 worker:             %8.0f files per second\n", kFiles / one);
  if (two > 0) std::printf("  scan, 2 workers:            %8.0f files per second\n", kFiles / two);
  if (two > 0 && plain > 0)
    std::printf("  scan (2 workers) / plain CRC pass: %.2f (target <= 1.5)\n", two / plain);
  if (one > 0 && two > 0) std::printf("  scan speed 2 workers / 1 worker: %.2f (target >= 1.6)\n", one / two);
  // The database, its threads and the tree go before the application object.
  Made().reset();
  benchmark::Shutdown();
  return 0;
}
