// The filter texts of the known-files table on any text. A text either parses into
// conditions (and then means the same when written back, and its SQL with the bound
// values runs on the table and changes nothing) or is refused with a reason.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "knowledge/DatabaseFilter.h"
#include "knowledge/KnowledgeDatabase.h"

namespace {

// Check aborts the process on a broken rule, so the fuzzer records that input as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Set once by LLVMFuzzerInitialize to the in-memory SQLite connection, which Count and every run
// use, so initialisation must come first.
QSqlDatabase* database = nullptr;

// Counts every row with no filter: after any filter query it must still be 2, the two rows
// inserted at start, which shows the filter's SQL changed nothing.
int Count() {
  QSqlQuery query(*database);
  Check(query.exec(QStringLiteral("SELECT COUNT(*) FROM Plainscan")) && query.next());
  return query.value(0).toInt();
}

// Seeds are written only when KV_SEEDS_TO is set; they cover doubled quotes, NULL comparisons,
// LIKE wildcards, lowercase names and a value holding quoted SQL.
void MakeSeeds() {
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!to) return;
  std::filesystem::create_directories(to);
  const char* const seeds[] = {
      "[NewEntry]<0",
      "[NewEntry]>0 AND [FoundFile]>0",
      "[Publisher]=NULL AND [Year]<>NULL",
      "[GameName]='It''s' AND [Source]='WoS'",
      "[GameName] LIKE '*100%_*'",
      "[GameName]=''' OR ''1''=''1'",
      "[gamename] like 'a*' and [model]<>null",
  };
  int n = 0;
  for (const char* seed : seeds)
    kvfuzz::WriteSeed(to, "seed" + std::to_string(n++), std::vector<uint8_t>(seed, seed + std::strlen(seed)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeSeeds();
  // The application object is made before the database and kept static so that it lives through
  // every run.
  static QCoreApplication app(*argc, *argv);
  static QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz"));
  db.setDatabaseName(QStringLiteral(":memory:"));
  Check(db.open());
  QSqlQuery query(db);
  Check(query.exec(kv::PlainscanCreateStatement()));
  // The first row has a CRC and NewEntry -1; the second has a NULL CRC and the name '100%'. So
  // filters on negative numbers, NULL and a percent sign in a value have rows that can match.
  Check(query.exec(QStringLiteral("INSERT INTO Plainscan (Source, CRC, FileSize, GameName, NewEntry, Flags) VALUES "
                                  "('WoS', 'A0000001', 1, 'It''s', -1, 1), ('DAT', NULL, 2, '100%', 3, 2)")));
  database = &db;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Invalid UTF-8 turns into replacement characters, so the parser can be handed any bytes as
  // text.
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  std::vector<kv::TFilterCondition> conditions;
  QString error;
  if (!kv::ParseFilterText(text, conditions, error)) {
    // A refused text must leave no conditions behind and must give a reason.
    Check(conditions.empty() && !error.isEmpty());
  } else {
    Check(error.isEmpty());
    std::vector<kv::TFilterCondition> again;
    // Writing the conditions back as text and parsing that text again must give equal conditions.
    Check(kv::ParseFilterText(kv::FilterText(conditions), again, error) && again == conditions);
    const kv::TSqlCondition where = kv::FilterSql(conditions);
    QSqlQuery query(*database);
    // An empty SQL string means no conditions, and the query is then a plain count.
    Check(query.prepare(QStringLiteral("SELECT COUNT(*) FROM Plainscan") +
                        (where.sql.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.sql)));
    // Values are bound by position, so the i-th value fills the i-th placeholder of the SQL.
    for (int i = 0; i < where.values.size(); ++i) query.bindValue(i, where.values[i]);
    Check(query.exec() && query.next());
    // The count can be at most 2, because the table holds only two rows.
    Check(query.value(0).toInt() <= 2);
    Check(Count() == 2);
  }
  // The other readers of filter texts take any text too.
  (void)kv::UnquoteFilterValue(text);
  (void)kv::SearchValueOfExpression(text);
  // The error string is reused here and its content is ignored.
  kv::TFilterCondition condition;
  (void)kv::ParseFilterExpression(QStringLiteral("[GameName]"), text, condition, error);
  (void)kv::SortOrderOfQuery(text);
  (void)kv::SortedQueryText(text, QStringLiteral("GameName"), 1);
  return 0;
}
