// Filtering the known-files table of 100,000 records as the database window does: the
// IDs the filter selects in the grid's order and the first page of records the grid
// shows, for a LIKE pattern on the game name and for the new entries, beside a plain
// count of all records and the unfiltered read in the same run. Each filter should take
// under 200 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchSupport.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/PlainscanData.h"

namespace {

constexpr int kRecords = 100000;

struct TTable {
  QTemporaryDir folder;
  QString path;
  QString error;
  kv::TKnowledgeBase knowledge;
};

// 100,000 records in one statement: every tenth new, every tenth changed, names
// "Game <n>".
TTable& Table() {
  static TTable table;
  if (!table.path.isEmpty()) return table;
  table.path = table.folder.filePath(QStringLiteral("Knowledge.mdb"));
  kv::TKnowledgeSchema schema(table.path);
  if (!schema.CreateCurrent()) {
    table.error = schema.LastError();
    return table;
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-filter"));
    db.setDatabaseName(table.path);
    QSqlQuery fill(db);
    if (!db.open() ||
        !fill.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Plainscan (Source, CRC, FileSize, GameName, Publisher, Year, NewEntry, Flags) "
            "SELECT 'WoS', printf('%08X', (i * 2654435761) % 4294967296), 100 + i, 'Game ' || i, "
            "'Publisher ' || (i % 500), 1982 + i % 15, "
            "CASE i % 10 WHEN 0 THEN -1 WHEN 1 THEN 16 ELSE 0 END, i % 4 FROM n")
                      .arg(kRecords)))
      table.error = fill.lastError().text();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-filter"));
  if (table.error.isEmpty()) table.knowledge.Open(table.path, true, &table.error);
  return table;
}

// The baseline: the number of records, as "SELECT COUNT(*)" gives it.
void UnfilteredCount(benchmark::State& state) {
  TTable& table = Table();
  if (!table.error.isEmpty()) return state.SkipWithError(table.error.toStdString().c_str());
  for (auto _ : state) {
    QSqlQuery query(QSqlDatabase::database(table.knowledge.ReadConnection(), false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM Plainscan")) || !query.next() ||
        query.value(0).toInt() != kRecords)
      return state.SkipWithError("the count is wrong");
  }
}
BENCHMARK(UnfilteredCount)->Unit(benchmark::kMillisecond);

// What the grid reads for a filter text: the IDs and the first page of records.
void Filtered(benchmark::State& state, const QString& filter, int expected) {
  TTable& table = Table();
  if (!table.error.isEmpty()) return state.SkipWithError(table.error.toStdString().c_str());
  kv::TPlainscanSelection selection;
  QString error;
  if (!kv::ParseFilterText(filter, selection.filter, error)) return state.SkipWithError(error.toStdString().c_str());
  for (auto _ : state) {
    std::vector<int64_t> ids;
    if (!kv::ReadPlainscanIds(table.knowledge, selection, ids, error))
      return state.SkipWithError(error.toStdString().c_str());
    const std::vector<int64_t> page(ids.begin(), ids.begin() + std::min<size_t>(ids.size(), 100));
    const std::vector<kv::TPlainscanRecord> records = kv::ReadPlainscanRecords(table.knowledge, page);
    if (static_cast<int>(ids.size()) != expected || records.size() != page.size())
      return state.SkipWithError("the filter selected the wrong records");
  }
}

void UnfilteredRead(benchmark::State& state) { Filtered(state, QString(), kRecords); }
BENCHMARK(UnfilteredRead)->Unit(benchmark::kMillisecond);
// Names with "777" in them.
void FilterLike(benchmark::State& state) { Filtered(state, QStringLiteral("[GameName] LIKE '*777*'"), 280); }
BENCHMARK(FilterLike)->Unit(benchmark::kMillisecond);
void FilterNewEntries(benchmark::State& state) { Filtered(state, QStringLiteral("[NewEntry]<0"), kRecords / 10); }
BENCHMARK(FilterNewEntries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  kv::bench::RatioReporter reporter;
  if (!kv::bench::RunBenchmarks(&argc, argv, reporter)) return 1;
  const double count = reporter.Seconds("UnfilteredCount");
  const double all = reporter.Seconds("UnfilteredRead");
  const double like = reporter.Seconds("FilterLike");
  const double fresh = reporter.Seconds("FilterNewEntries");
  if (count > 0 && like > 0 && fresh > 0) {
    std::printf("\n100,000 records: count %.3f ms, unfiltered read %.1f ms, LIKE filter %.1f ms (%.1f x count), "
                "new-entries filter %.1f ms (%.1f x count)\n",
                count * 1e3, all * 1e3, like * 1e3, like / count, fresh * 1e3, fresh / count);
    std::printf("each filter under 200 ms: %s\n", like < 0.2 && fresh < 0.2 ? "yes" : "NO");
  }
  // The database's connections end while the application object is still there.
  Table().knowledge.Close();
  return 0;
}
