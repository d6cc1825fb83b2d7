// The knowledge database: identification lookups by size and CRC32 in a database of
// 100,000 records, half of the keys known and half not, on one thread, against the
// same lookups in an in-memory hash of the same records.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>
#include <QHash>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <set>
#include <vector>

#include "BenchSupport.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"

namespace {

constexpr int kRecords = 100000;
constexpr int kKeys = 20000;

struct TKey {
  QString size;
  QString crc;
  bool known;
};

struct TSample {
  QTemporaryDir folder;
  QString path;
  std::vector<std::pair<qint64, QString>> records;  // (size, CRC) in ID order
  std::vector<TKey> keys;                           // known and unknown, alternating
  QString error;
};

QString CrcText(uint32_t crc) { return QString::fromStdString(kv::Crc32Text(crc)); }

// A database of 100,000 records with random sizes and CRCs, written in one transaction.
TSample& Sample() {
  static TSample sample;
  if (!sample.path.isEmpty()) return sample;
  sample.path = sample.folder.filePath(QStringLiteral("Knowledge.mdb"));
  kv::TKnowledgeSchema schema(sample.path);
  if (!schema.CreateCurrent()) {
    sample.error = schema.LastError();
    return sample;
  }
  std::mt19937 random(42);
  std::set<std::pair<qint64, uint32_t>> taken;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    db.setDatabaseName(sample.path);
    if (db.open() && db.transaction()) {
      QSqlQuery insert(db);
      insert.prepare(QStringLiteral("INSERT INTO Plainscan ([Source], [CRC], [FileSize], [GameName], [Publisher], "
                                    "[Year], [Flags]) VALUES (?, ?, ?, ?, ?, ?, ?)"));
      for (int i = 0; i < kRecords; ++i) {
        const qint64 size = 100 + static_cast<qint64>(random() % 200000);
        const uint32_t crc = static_cast<uint32_t>(random());
        taken.insert({size, crc});
        sample.records.emplace_back(size, CrcText(crc));
        insert.addBindValue(QStringLiteral("TOSEC"));
        insert.addBindValue(CrcText(crc));
        insert.addBindValue(size);
        insert.addBindValue(QStringLiteral("Game %1").arg(i));
        insert.addBindValue(QStringLiteral("Publisher %1").arg(i % 500));
        insert.addBindValue(1982 + i % 15);
        insert.addBindValue(i % 4);
        if (!insert.exec()) {
          sample.error = insert.lastError().text();
          break;
        }
      }
      if (!db.commit()) sample.error = db.lastError().text();
    } else {
      sample.error = db.lastError().text();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
  for (int i = 0; i < kKeys; ++i) {
    if (i % 2 == 0) {
      const auto& [size, crc] = sample.records[random() % sample.records.size()];
      sample.keys.push_back({QString::number(size), crc, true});
    } else {
      qint64 size;
      uint32_t crc;
      do {
        size = 100 + static_cast<qint64>(random() % 200000);
        crc = static_cast<uint32_t>(random());
      } while (taken.count({size, crc}));
      sample.keys.push_back({QString::number(size), CrcText(crc), false});
    }
  }
  return sample;
}

// Asks every key in turn through ask (true when the database knows it), over a
// database opened as given; identification waits for its in-memory index first.
template <class Ask>
void RunLookups(benchmark::State& state, bool writeProtected, bool waitForIndex, Ask ask) {
  TSample& sample = Sample();
  if (!sample.error.isEmpty()) {
    state.SkipWithError(sample.error.toStdString().c_str());
    return;
  }
  kv::TKnowledgeBase knowledge;
  QString error;
  if (!knowledge.Open(sample.path, writeProtected, &error)) {
    state.SkipWithError(error.toStdString().c_str());
    return;
  }
  for (int wait = 0; waitForIndex && wait < 1000 && !knowledge.IndexReady(); ++wait) QThread::msleep(10);
  if (waitForIndex && !knowledge.IndexReady()) {
    state.SkipWithError("the index was not built");
    return;
  }
  size_t next = 0;
  int64_t found = 0, wrong = 0;
  for (auto _ : state) {
    const TKey& key = sample.keys[next];
    next = next + 1 == sample.keys.size() ? 0 : next + 1;
    const bool known = ask(knowledge, key);
    found += known;
    wrong += known != key.known;
  }
  if (wrong) state.SkipWithError("a lookup gave a wrong answer");
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// One query per key.
void KnowledgeLookup(benchmark::State& state) {
  RunLookups(state, false, false, [](kv::TKnowledgeBase& knowledge, const TKey& key) {
    const std::optional<kv::TGameRecord> record = knowledge.Lookup(key.size, key.crc);
    benchmark::DoNotOptimize(record);
    return record.has_value();
  });
}
BENCHMARK(KnowledgeLookup);

// Identification as the file list asks it: the game fields of a size and CRC32. The
// database is opened write-protected so that the found flags are not written.
void KnowledgeIdentify(benchmark::State& state) {
  RunLookups(state, true, true, [](kv::TKnowledgeBase& knowledge, const TKey& key) {
    const QString info = knowledge.IdentifyFile(false, QString(), key.crc, key.size, QString());
    benchmark::DoNotOptimize(info);
    return !info.isEmpty();
  });
}
BENCHMARK(KnowledgeIdentify);

// The baseline: the same records in a hash by (size, CRC), each lookup parsing the size
// and folding the CRC's case as the database does, and copying the record out.
void HashLookup(benchmark::State& state) {
  TSample& sample = Sample();
  if (!sample.error.isEmpty()) {
    state.SkipWithError(sample.error.toStdString().c_str());
    return;
  }
  QHash<QPair<qint64, QString>, kv::TGameRecord> hash;
  hash.reserve(kRecords);
  for (size_t i = 0; i < sample.records.size(); ++i) {
    kv::TGameRecord record;
    record.id = static_cast<int64_t>(i + 1);
    record.gameInfo = QStringList{QStringLiteral("TOSEC"), QStringLiteral("Game %1").arg(i)};
    for (int f = 2; f < 12; ++f) record.gameInfo << QString();
    const auto key = qMakePair(sample.records[i].first, sample.records[i].second);
    if (!hash.contains(key)) hash.insert(key, record);  // the first record of a key
  }
  size_t next = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const TKey& key = sample.keys[next];
    next = next + 1 == sample.keys.size() ? 0 : next + 1;
    std::optional<kv::TGameRecord> record;
    const auto it = hash.constFind(qMakePair(key.size.toLongLong(), key.crc.toUpper()));
    if (it != hash.cend()) record = *it;
    found += record.has_value();
    benchmark::DoNotOptimize(record);
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(HashLookup);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  const double identify = reporter.Seconds("KnowledgeIdentify");
  const double database = reporter.Seconds("KnowledgeLookup");
  const double hash = reporter.Seconds("HashLookup");
  std::printf("\nKnowledge database of %d records, half the keys known (measured in this run)\n", kRecords);
  if (identify > 0)
    std::printf("  IdentifyFile, one thread:           %9.0f lookups per second (target >= 100000)\n", 1.0 / identify);
  if (database > 0)
    std::printf("  Lookup (one query each), one thread: %8.0f lookups per second\n", 1.0 / database);
  if (hash > 0) std::printf("  QHash of the same records:          %9.0f lookups per second\n", 1.0 / hash);
  if (identify > 0 && hash > 0) std::printf("  identification / hash time per lookup: %.1f\n", identify / hash);
  benchmark::Shutdown();
  return 0;
}
