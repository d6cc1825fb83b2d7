// Listing a folder of 10,000 files through the file list, and sorting it, against a
// plain QDir listing of the same folder in the same run.
#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "browser/FileList.h"

namespace {

constexpr int kFiles = 10000;
// File i gets extension i % 10, so each extension appears on 1,000 files.
const char* const kExtensions[] = {"tzx", "tap", "z80", "sna", "scr", "dsk", "trd", "zip", "txt", "szx"};

// The folder is made once: files of varied names, sizes and dates.
QString BenchFolder() {
  // Made on first call and kept until the program ends, so every benchmark lists the same folder.
  static std::unique_ptr<QTemporaryDir> dir;
  if (!dir) {
    dir = std::make_unique<QTemporaryDir>();
    const QDateTime base(QDate(1985, 1, 1), QTime(12, 0));
    for (int i = 0; i < kFiles; ++i) {
      // Scrambled numbers, so that no order is already sorted.
      const unsigned n = (static_cast<unsigned>(i) * 2654435761u) % 1000003u;
      const QString name = QStringLiteral("%1/Game %2.%3").arg(dir->path()).arg(n).arg(kExtensions[i % 10]);
      QFile file(name);
      if (!file.open(QIODevice::WriteOnly)) continue;
      file.write(QByteArray(static_cast<int>(n % 4096), 'x'));
      // The modification time is base plus n * 97 seconds, so dates follow the scrambled numbers,
      // not the order of creation.
      file.setFileTime(base.addSecs(static_cast<qint64>(n) * 97), QFileDevice::FileModificationTime);
    }
    // Twenty folders join the 10,000 files, which is why main divides by kFiles + 20.
    for (int i = 0; i < 20; ++i) QDir(dir->path()).mkdir(QStringLiteral("Folder %1").arg(i));
  }
  return dir->path();
}

void PerThousandRows(benchmark::State& state, int rows) {
  state.counters["rows"] = rows;
  // Items processed lets the library report rows per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
}

// What any program does to show a folder: names, sizes and dates of its objects.
void PlainQDirListing(benchmark::State& state) {
  const QString folder = BenchFolder();
  int rows = 0;
  for (auto _ : state) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                             QDir::System, QDir::NoSort);
    qint64 sum = 0;
    // Size, date and name of each entry are read and summed, so the listing's work cannot be
    // optimised away.
    for (const QFileInfo& info : entries) sum += info.size() + info.lastModified().toMSecsSinceEpoch() + info.fileName().size();
    benchmark::DoNotOptimize(sum);
    rows = static_cast<int>(entries.size());
  }
  PerThousandRows(state, rows);
}
BENCHMARK(PlainQDirListing)->Unit(benchmark::kMillisecond);

// ListCurrentFolder: every row made, filtered and sorted by name.
void ListCurrentFolder(benchmark::State& state) {
  kv::TFileList list;
  list.CurrentPlace = kv::TShellPlace::Folder(BenchFolder());
  list.AllFilesButton = true;
  for (auto _ : state) benchmark::DoNotOptimize(list.ListCurrentFolder());
  PerThousandRows(state, list.RowCount());
}
BENCHMARK(ListCurrentFolder)->Unit(benchmark::kMillisecond);

void SortBy(benchmark::State& state, int column) {
  kv::TFileList list;
  list.CurrentPlace = kv::TShellPlace::Folder(BenchFolder());
  list.AllFilesButton = true;
  list.ListCurrentFolder();
  // A copy of the rows as listed, put back before each sort so every iteration sorts the same
  // starting order.
  const std::vector<kv::TListItem> items = list.Items();
  for (auto _ : state) {
    state.PauseTiming();
    list.SetItems(items);
    list.SortColumn = column;
    list.SortDirection = 1;
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.SortList(false));
  }
  PerThousandRows(state, list.RowCount());
}
BENCHMARK_CAPTURE(SortBy, Name, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortBy, Size, 1)->Unit(benchmark::kMillisecond);
// Columns 0, 1 and 3 are registered as SortBy/Name, SortBy/Size and SortBy/Date, the names main
// reads back.
BENCHMARK_CAPTURE(SortBy, Date, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The folder is made before any benchmark starts.
  BenchFolder();
  kv::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double rows = kFiles + 20;
  const double plain = reporter.Seconds("PlainQDirListing");
  const double listed = reporter.Seconds("ListCurrentFolder");
  std::printf("\nPer 1,000 rows (measured in this run)\n");
  // Seconds per listing scaled to milliseconds per 1,000 rows: 0.05 s over 10,020 rows prints 4.99
  // ms.
  std::printf("  plain QDir listing:          %7.2f ms\n", plain * 1000 / rows * 1000);
  std::printf("  ListCurrentFolder (sorted):  %7.2f ms\n", listed * 1000 / rows * 1000);
  for (const char* column : {"Name", "Size", "Date"})
    std::printf("  sort by %-4s:                %7.2f ms\n", column,
                reporter.Seconds(std::string("SortBy/") + column) * 1000 / rows * 1000);
  // The ratio is printed only when the plain listing ran.
  if (plain > 0) std::printf("  listing / plain listing: %.2f (target <= 3)\n", listed / plain);
  benchmark::Shutdown();
  return 0;
}
