// Organizing a collection of 100,000 files (a fifth of them inside zips, a tenth of them
// copies of others, half of them known to a database of 100,000 records), measured in
// one run beside baselines of the same files:
//   the plan (walk, read, CRC32, identify, decide every target) / a plain CRC32 pass
//   over the same files (one thread, and as many threads as the plan has);
//   the copy phase / `cp -r` of the same tree;
//   --link (no data copied) / the copy phase;
//   the peak memory of the process after the plan.
// Usage: kv_organize_bench [FILES] (default 100000).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SampleDatabase.h"
#include "SampleFiles.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "tools/Organize.h"
#include "tools/ScanList.h"

namespace {

using kv::bench::FillDatabase;
using kv::bench::WriteFile;
using kv::bench::WriteZip;

constexpr int kMinSize = 1024;
constexpr int kMaxSize = 24 * 1024;
const char* const kTypes[] = {"tzx", "tap", "z80", "dsk", "sna", "trd"};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakMemoryKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

// The CRC32 of every file of a tree, on threads threads.
double CrcPass(const std::vector<kv::TFoundFile>& files, int threads) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0};
  std::atomic<uint32_t> mix{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        uint32_t crc = 0;
        uint64_t size = 0;
        kv::Crc32OfFile(QFile::encodeName(files[i].path).toStdString(), crc, size);
        mix ^= crc;
      }
    });
  for (std::thread& thread : pool) thread.join();
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  QTemporaryDir folder;
  const QString root = folder.filePath(QStringLiteral("collection"));
  const QString database = folder.filePath(QStringLiteral("Knowledge.mdb"));
  std::printf("making %d files...\n", count);
  std::fflush(stdout);
  std::mt19937_64 random(20261214);
  std::set<std::pair<qint64, uint32_t>> taken;
  std::vector<std::pair<qint64, uint32_t>> records;
  std::vector<QByteArray> originals;  // a few to copy from
  int64_t bytesWritten = 0;
  for (int i = 0; i < count; ++i) {
    const QString sub = root + QStringLiteral("/Set %1/Part %2").arg(i % 8).arg(i / 8 % 125);
    if (i < 1000 && !QDir().mkpath(sub)) return 1;
    QByteArray bytes;
    uint32_t crc = 0;
    if ((i % 20 == 7 || i % 20 == 14) && !originals.empty()) {
      // A tenth: copies of files written before, under other names.
      bytes = originals[random() % originals.size()];
      crc = kv::Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    } else {
      bytes = kv::bench::UniqueRandomBytes(random, kMinSize, kMaxSize, taken, crc);
      if (originals.size() < 4096) originals.push_back(bytes);
      // Half are known: every other run of three (one game's three formats).
      if ((i / 3) % 2 == 0) records.emplace_back(bytes.size(), crc);
    }
    char name[48];
    std::snprintf(name, sizeof name, "GAME%06d.%s", i, kTypes[i % 6]);
    bool written;
    if (i % 5 == 4) {
      char zipName[48];
      std::snprintf(zipName, sizeof zipName, "GAME%06d.zip", i);
      written = WriteZip(sub + QLatin1Char('/') + QLatin1String(zipName), name, bytes);
    } else {
      written = WriteFile(sub + QLatin1Char('/') + QLatin1String(name), bytes);
    }
    if (!written) return 1;
    bytesWritten += bytes.size();
  }
  // The database: the known files, then unknown records up to 100,000.
  for (int i = static_cast<int>(records.size()); i < 100000; ++i) records.emplace_back(900000 + i, 0x1234u + i);
  if (!kv::TKnowledgeSchema(database).CreateCurrent()) return 1;
  // Three formats of one game share its name, publisher and year.
  const QString error = FillDatabase(database, records, 3);
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  kv::TKnowledgeBase knowledge;
  if (!knowledge.Open(database, true)) return 1;
  for (int wait = 0; wait < 6000 && !knowledge.IndexReady(); ++wait) QThread::msleep(10);
  const kv::TGameLookup lookup = [&knowledge](int64_t size, uint32_t crc) -> QStringList {
    const QString fields = knowledge.IdentifyFile(false, QString(), QString::fromStdString(kv::Crc32Text(crc)),
                                                  QString::number(size), QString());
    return fields.isEmpty() ? QStringList() : fields.split(QLatin1Char('\t'));
  };

  const std::vector<kv::TFoundFile> files = kv::WalkFolder(root, true);
  CrcPass(files, 1);  // every file in the cache
  const int threads = kv::ScanWorkerCount();
  const double crcOne = CrcPass(files, 1);
  const double crcAll = CrcPass(files, threads);
  // A plain pass finds its files too: the walk and the CRC32 on one thread.
  auto walkStart = std::chrono::steady_clock::now();
  const std::vector<kv::TFoundFile> walked = kv::WalkFolder(root, true);
  const double walkSeconds = Seconds(walkStart);
  const double plainPass = walkSeconds + CrcPass(walked, 1);

  kv::TOrganizeRule rule;
  rule.Load(QStringLiteral("[Letter]/[Game Name] ([Year])([Publisher])"));
  kv::TOrganizeOptions options;
  options.output = folder.filePath(QStringLiteral("sorted"));
  options.prefer = {QStringLiteral("tzx"), QStringLiteral("tap"), QStringLiteral("z80")};
  options.maxPerFolder = 256;
  kv::TOrganizePlan plan;
  QString why;
  std::printf("planning...\n");
  std::fflush(stdout);
  if (const int pause = qEnvironmentVariableIntValue("KV_BENCH_PAUSE_MS")) QThread::msleep(pause);  // to attach a profiler
  auto start = std::chrono::steady_clock::now();
  // When each phase of the plan was first reported.
  std::mutex phasesMutex;
  std::vector<std::pair<std::string, double>> phases;
  const kv::TOrganizeProgress progress = [&](const char* phase, int64_t, int64_t) {
    std::lock_guard lock(phasesMutex);
    if (phases.empty() || phases.back().first != phase) phases.emplace_back(phase, Seconds(start));
  };
  if (!kv::PlanOrganize({root}, rule, options, lookup, plan, &why, nullptr, progress)) {
    std::fprintf(stderr, "plan: %s\n", qPrintable(why));
    return 1;
  }
  const double planSeconds = Seconds(start);
  const long memory = PeakMemoryKiB();

  start = std::chrono::steady_clock::now();
  const bool copied = kv::ExecuteOrganize(plan, options, QString());
  const double copySeconds = Seconds(start);
  int64_t bytesCopied = 0;
  for (const kv::TOrganizeItem& item : plan.items)
    if (item.done) bytesCopied += item.size;

  start = std::chrono::steady_clock::now();
  const int cp = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), root, folder.filePath("cp")});
  const double cpSeconds = Seconds(start);

  kv::TOrganizePlan linkPlan;
  kv::TOrganizeOptions linkOptions = options;
  linkOptions.output = folder.filePath(QStringLiteral("linked"));
  linkOptions.mode = kv::TOrganizeMode::Link;
  if (!kv::PlanOrganize({root}, rule, linkOptions, lookup, linkPlan, &why)) return 1;
  start = std::chrono::steady_clock::now();
  const bool linked = kv::ExecuteOrganize(linkPlan, linkOptions, QString());
  const double linkSeconds = Seconds(start);

  std::printf("files %zu (%.0f MB), written %lld (%.0f MB), present %lld, duplicates %lld, other formats %lld, "
              "failed %lld\n",
              files.size(), bytesWritten / 1e6, static_cast<long long>(plan.Count(kv::TOrganizeAction::Write)),
              bytesCopied / 1e6, static_cast<long long>(plan.Count(kv::TOrganizeAction::Present)),
              static_cast<long long>(plan.Count(kv::TOrganizeAction::Duplicate)),
              static_cast<long long>(plan.Count(kv::TOrganizeAction::NotPreferred)),
              static_cast<long long>(plan.Count(kv::TOrganizeAction::Failed)));
  std::printf("CRC32 of the listed files: %.2f s on one thread, %.2f s on %d; walk %.2f s; walk and CRC32 on one "
              "thread %.2f s\n", crcOne, crcAll, threads, walkSeconds, plainPass);
  std::printf("plan: %.2f s (%d workers); plan / (walk and CRC32 on one thread) %.2f; plan / CRC32 of the listed "
              "files on one thread %.2f, on %d threads %.2f\n", planSeconds, threads, planSeconds / plainPass,
              planSeconds / crcOne, threads, planSeconds / crcAll);
  std::printf("plan phases first reported at:");
  for (const auto& [phase, at] : phases) std::printf(" %s %.2f s", phase.c_str(), at);
  std::printf("\n");
  std::printf("peak memory after the plan: %.0f MB\n", memory / 1024.0);
  std::printf("copy: %.2f s%s; cp -r of the tree: %.2f s%s; copy / cp -r %.2f\n", copySeconds,
              copied ? "" : " (with failures)", cpSeconds, cp == 0 ? "" : " (failed)", copySeconds / cpSeconds);
  std::printf("link: %.2f s%s; link / copy %.2f\n", linkSeconds, linked ? "" : " (with failures)",
              linkSeconds / copySeconds);
  return copied && linked && cp == 0 ? 0 : 1;
}
