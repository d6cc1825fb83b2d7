// The import into the knowledge database: an update file of 100,000 lines merged into
// a database of 100,000 records (half the lines are records as they stand, a quarter
// records with a changed year, a quarter new files; a quarter of the records are not
// in the file), read and merged, beside reading the same file alone; and the import of
// the shared DAT (3,855 roms) into a new database, beside reading it alone. Every
// iteration merges into a fresh copy of the prepared database (copied while the clock
// is stopped).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "knowledge/KnowledgeImport.h"

namespace {

constexpr int kLines = 100000;
constexpr int kUnchanged = kLines / 2, kChanged = kLines / 4, kNew = kLines / 4;
const QString kSharedDat = QStringLiteral(KV_DATA_DIR "/zx-spectrum-clrmamepro.dat");

struct TSample {
  QTemporaryDir folder;
  QString update;    // the update file
  QString prepared;  // the database of 100,000 records before the update
  QString empty;     // a new database
  QString work;      // the copy an iteration merges into
  QString error;
};

// A line of an update file for file number n (its size and CRC follow from n).
QByteArray UpdateLine(int n, int year) {
  const uint32_t crc = static_cast<uint32_t>(n) * 2654435761u ^ 0x5A5A5A5Au;
  const QString crcText = QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
  return QStringLiteral("Game %1\tPublisher %2\t\t\t%3\tArcade\t48K\tStandard\tKempston\tAuthor %4\tEnglish\t%5\t%6\t"
                        "games/g/Game%1.tzx.zip\t/pub/sinclair/games/g/Game%1.tzx.zip\r\n")
      .arg(n)
      .arg(n % 700)
      .arg(year)
      .arg(n % 3000)
      .arg(1000 + n)
      .arg(crcText)
      .toLatin1();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Opens the database and waits until the identification index built after the open
// is there, so that its building does not run beside the merge.
std::unique_ptr<kv::TKnowledgeBase> OpenQuietly(const QString& path, QString& error) {
  auto knowledge = std::make_unique<kv::TKnowledgeBase>();
  if (!knowledge->Open(path, false, &error)) return nullptr;
  for (int wait = 0; wait < 3000 && !knowledge->IndexReady(); ++wait) QThread::msleep(5);
  return knowledge;
}

kv::TMergeCounts Merge(kv::TKnowledgeBase& knowledge, kv::TImportFile file) {
  const std::shared_ptr<kv::TMergeJob> job = kv::StartMerge(knowledge, std::move(file));
  if (!job) {
    kv::TMergeCounts failed;
    failed.error = QStringLiteral("the merge did not start");
    return failed;
  }
  job->Wait();
  return job->Counts();
}

bool CopyDatabase(const QString& from, const QString& to) {
  QFile::remove(to);
  QFile::remove(to + QStringLiteral("-journal"));
  return QFile::copy(from, to);
}

// The records: files 0 to 99,999 imported into a new database. The update: files 0 to
// 49,999 as they are, 50,000 to 74,999 with another year, and 100,000 to 124,999.
TSample& Sample() {
  static TSample sample;
  if (!sample.update.isEmpty()) return sample;
  sample.update = sample.folder.filePath(QStringLiteral("rainbow-wos.dat"));
  sample.prepared = sample.folder.filePath(QStringLiteral("prepared.mdb"));
  sample.empty = sample.folder.filePath(QStringLiteral("empty.mdb"));
  sample.work = sample.folder.filePath(QStringLiteral("Knowledge.mdb"));
  QByteArray records, update;
  for (int n = 0; n < kLines; ++n) records += UpdateLine(n, 1982 + n % 15);
  for (int n = 0; n < kUnchanged; ++n) update += UpdateLine(n, 1982 + n % 15);
  for (int n = kUnchanged; n < kUnchanged + kChanged; ++n) update += UpdateLine(n, 1999);
  for (int n = kLines; n < kLines + kNew; ++n) update += UpdateLine(n, 1990);
  if (!WriteAll(sample.update, update)) {
    sample.error = QStringLiteral("cannot write the update file");
    return sample;
  }
  for (const QString& path : {sample.empty, sample.prepared}) {
    kv::TKnowledgeSchema schema(path);
    if (!schema.CreateCurrent()) {
      sample.error = schema.LastError();
      return sample;
    }
  }
  QString error;
  std::unique_ptr<kv::TKnowledgeBase> knowledge = OpenQuietly(sample.prepared, error);
  if (!knowledge) {
    sample.error = error;
    return sample;
  }
  const kv::TMergeCounts counts = Merge(*knowledge, kv::ReadWoSText(records));
  if (!counts.error.isEmpty() || counts.added != kLines)
    sample.error = QStringLiteral("the records were not written: %1 of %2 (%3)").arg(counts.added).arg(kLines).arg(counts.error);
  return sample;
}

bool Ready(benchmark::State& state, TSample& sample) {
  if (sample.error.isEmpty()) return true;
  state.SkipWithError(sample.error.toStdString().c_str());
  return false;
}

// Reading the update file alone.
void ReadUpdateFile(benchmark::State& state) {
  TSample& sample = Sample();
  if (!Ready(state, sample)) return;
  for (auto _ : state) {
    const kv::TImportFile file = kv::ReadWoSFile(sample.update);
    if (file.lines.size() != static_cast<size_t>(kLines)) state.SkipWithError("the file was not read");
    benchmark::DoNotOptimize(file.lines.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(ReadUpdateFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Reads and merges a file into a fresh copy of a prepared database, once per
// iteration; check says what is wrong with the counts, empty when they are right.
template <class Read, class Check>
void MergeIntoCopy(benchmark::State& state, const QString& prepared, Read read, Check check) {
  TSample& sample = Sample();
  if (!Ready(state, sample)) return;
  for (auto _ : state) {
    state.PauseTiming();
    QString error;
    std::unique_ptr<kv::TKnowledgeBase> knowledge;
    if (CopyDatabase(prepared, sample.work)) knowledge = OpenQuietly(sample.work, error);
    if (!knowledge) {
      state.SkipWithError(("cannot prepare the database: " + error.toStdString()).c_str());
      break;
    }
    state.ResumeTiming();
    const kv::TMergeCounts counts = Merge(*knowledge, read());
    state.PauseTiming();
    const std::string wrong = check(counts);
    if (!wrong.empty()) {
      state.SkipWithError(wrong.c_str());
      break;
    }
    knowledge.reset();
    state.ResumeTiming();
  }
}

// Reading and merging the update file into the 100,000 records.
void MergeUpdateFile(benchmark::State& state) {
  TSample& sample = Sample();
  MergeIntoCopy(state, sample.prepared, [&sample] { return kv::ReadWoSFile(sample.update); },
                [](const kv::TMergeCounts& counts) {
                  if (counts.error.isEmpty() && counts.unchanged == kUnchanged && counts.changed == kChanged &&
                      counts.added == kNew)
                    return std::string();
                  return "unexpected counts: " + std::to_string(counts.unchanged) + " unchanged, " +
                         std::to_string(counts.changed) + " changed, " + std::to_string(counts.added) + " new " +
                         counts.error.toStdString();
                });
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(MergeUpdateFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reading the shared DAT alone.
void ReadSharedDat(benchmark::State& state) {
  for (auto _ : state) {
    const kv::TImportFile file = kv::ReadDatFile(kSharedDat);
    if (file.lines.size() != 3855) state.SkipWithError("the shared DAT was not read");
    benchmark::DoNotOptimize(file.lines.data());
  }
}
BENCHMARK(ReadSharedDat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the shared DAT and merging it into a new database.
void ImportSharedDat(benchmark::State& state) {
  MergeIntoCopy(state, Sample().empty, [] { return kv::ReadDatFile(kSharedDat); },
                [](const kv::TMergeCounts& counts) {
                  return counts.error.isEmpty() && counts.added == 3855 ? std::string()
                                                                        : std::string("the DAT was not merged");
                });
}
BENCHMARK(ImportSharedDat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  const double read = reporter.Seconds("ReadUpdateFile/iterations:5/real_time");
  const double merge = reporter.Seconds("MergeUpdateFile/iterations:3/real_time");
  const double readDat = reporter.Seconds("ReadSharedDat/real_time");
  const double importDat = reporter.Seconds("ImportSharedDat/iterations:5/real_time");
  std::printf("\nImport of an update file of %d lines into %d records (measured in this run)\n", kLines, kLines);
  if (read > 0) std::printf("  reading the file alone (ReadWoSFile):        %7.0f ms\n", read * 1000);
  if (merge > 0) std::printf("  read and merge (ReadWoSFile, StartMerge, Wait): %5.2f s (target below 5 s)\n", merge);
  if (read > 0 && merge > 0) std::printf("  merge / read: %.1f\n", merge / read);
  std::printf("Import of the shared DAT (3,855 roms) into a new database\n");
  if (readDat > 0) std::printf("  reading the DAT alone (ReadDatFile):         %7.1f ms\n", readDat * 1000);
  if (importDat > 0) std::printf("  read and merge:                              %7.1f ms (target below 1 s)\n", importDat * 1000);
  benchmark::Shutdown();
  return 0;
}
