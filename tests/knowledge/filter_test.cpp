// Filters, sort orders and searches of the known-files table: what the filter texts
// mean, and what they select from a real database with quotes, empty fields and
// wildcard characters in its values. Nothing typed reaches the SQL as SQL.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <future>

#include "PlainscanRecords.h"
#include "knowledge/DatabaseFilter.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/PlainscanData.h"

using namespace kv;

namespace {

TEST(FilterText, TheSixFormsAndWhatIsRefused) {
  using K = TFilterCondition;
  const struct {
    const char* text;
    std::vector<TFilterCondition> conditions;  // empty with ok false: refused
    bool ok;
  } cases[] = {
      {"", {}, true},
      {"[NewEntry]<0", {{"NewEntry", K::Negative, ""}}, true},
      {"[newentry]>0 AND [FoundFile]>0", {{"NewEntry", K::Positive, ""}, {"FoundFile", K::Positive, ""}}, true},
      {"[Year]=NULL", {{"Year", K::IsNull, ""}}, true},
      {"[Model]<>NULL", {{"Model", K::NotNull, ""}}, true},
      {"[GameName]='It''s AND [x]=''y'''", {{"GameName", K::Equals, "It's AND [x]='y'"}}, true},
      {"[GameName] LIKE 'A*' AND [Source]='WoS'", {{"GameName", K::Like, "A*"}, {"Source", K::Equals, "WoS"}}, true},
      {"[Password]='x'", {}, false},                 // not a column
      {"[GameName]=x", {}, false},                   // unquoted
      {"[GameName]='open", {}, false},               // no closing quote
      {"[GameName]='a' OR 1=1", {}, false},          // only AND joins
      {"[GameName]='a'; DROP TABLE Plainscan", {}, false},
      {"[Year]<1", {}, false},                       // only 0 compares
      {"GameName='a'", {}, false},                   // no brackets
      {"[GameName]='a' AND", {}, false},
  };
  for (const auto& c : cases) {
    std::vector<TFilterCondition> conditions{{"Source", K::Equals, "left over"}};
    QString error;
    EXPECT_EQ(ParseFilterText(c.text, conditions, error), c.ok) << c.text;
    EXPECT_EQ(conditions, c.conditions) << c.text;
    EXPECT_EQ(error.isEmpty(), c.ok) << c.text;
    // What parses is written back the same way.
    if (c.ok && !conditions.empty()) {
      std::vector<TFilterCondition> again;
      ASSERT_TRUE(ParseFilterText(FilterText(conditions), again, error));
      EXPECT_EQ(again, conditions) << c.text;
    }
  }
}

TEST(FilterDefinition, OneConditionPerFieldInOrder) {
  TFilterDefinition filter;
  EXPECT_EQ(filter.FilterText(), "");
  filter.SetCondition("[NewEntry]", "<0");
  filter.SetCondition("[Source]", "='WoS'");
  // The changed-entries condition replaces the new-entries one: same field, any case.
  filter.SetCondition("[newentry]", ">0");
  EXPECT_EQ(filter.Text(), QString("[NewEntry]\x01>0\t[Source]\x01='WoS'"));
  EXPECT_EQ(filter.FilterText(), "[NewEntry]>0 AND [Source]='WoS'");
  EXPECT_EQ(filter.Expression("[SOURCE]"), "='WoS'");
  filter.RemoveCondition("[NewEntry]");
  EXPECT_EQ(filter.FilterText(), "[Source]='WoS'");
  filter.RemoveCondition("[Year]");  // none: nothing changes
  EXPECT_EQ(filter.Entries().size(), 1u);
}

TEST(FilterSearchValues, ExpressionsAndTheDialogsValues) {
  EXPECT_EQ(QuoteFilterValue("It's"), "'It''s'");
  EXPECT_EQ(UnquoteFilterValue("'It''s'"), std::optional<QString>("It's"));
  EXPECT_EQ(UnquoteFilterValue("'It's'"), std::nullopt);
  const struct {
    const char* expression;
    std::optional<QString> value;
  } shown[] = {{"=NULL", QString()}, {"<>NULL", QString("*")}, {" LIKE 'A*'", QString("A*")},
               {"='It''s'", QString("It's")}, {"<0", std::nullopt}, {"='broken", std::nullopt}};
  for (const auto& c : shown) EXPECT_EQ(SearchValueOfExpression(c.expression), c.value) << c.expression;
  EXPECT_EQ(ExpressionOfSearchValue("*"), "<>NULL");
  EXPECT_EQ(ExpressionOfSearchValue("Jet*"), " LIKE 'Jet*'");
  EXPECT_EQ(ExpressionOfSearchValue("It's"), "='It''s'");
  EXPECT_EQ(ExpressionOfSearchValue(""), "");
}

TEST(SortOrders, QueryTextsAndTheirChecks) {
  const QString sources = SortedQueryText(ReferenceQueryText("Sources"), "Source", 1);
  EXPECT_EQ(sources, "SELECT * FROM Sources ORDER BY [Source] ASC");
  EXPECT_EQ(SortOrderOfQuery(sources), 1);
  // A new order replaces the old one; order 0 leaves none.
  const QString descending = SortedQueryText(sources, "Source", 2);
  EXPECT_EQ(descending, "SELECT * FROM Sources ORDER BY [Source] DESC");
  EXPECT_EQ(SortOrderOfQuery(descending), 2);
  EXPECT_EQ(SortedQueryText(descending, "Source", 0), "SELECT * FROM Sources");
  EXPECT_EQ(SortOrderOfQuery(PlainscanQueryText()), 0);
  EXPECT_EQ(SortColumnOfQuery(SortedQueryText(PlainscanQueryText(), "GameName", 2)), "GameName");
  EXPECT_EQ(SortedQueryText("DELETE FROM Sources", "Source", 1), "");
}

// A database of records chosen for the filters: quotes, empty fields, the characters
// SQL's LIKE treats as wildcards, new and changed marks and found flags.
class FilterDatabase : public testing::Test {
 protected:
  QTemporaryDir dir;
  TKnowledgeBase kb;
  QString path;
  void SetUp() override {
    path = dir.path() + "/Knowledge.mdb";
    ASSERT_TRUE(kvtest::WriteTestRecords(
        path, {
                  {"WoS", "Jet Set Willy", "Software Projects", 1984, 0, 1, {}, "/games/", "Jet Set Willy.tap"},
                  {"WoS", "Jetpac", "Ultimate", 1983, -1, 0},
                  {"WoS", "It's a Knockout", {}, 1986, 1 << 9, 2},  // 3: changed Year, missing
                  {"DAT", "100% Pure", "Zeppelin", {}, -1, 0},
                  {"DAT", "1000 Pure", "zeppelin", 1990, 0, 5, {}, "/games/", "1000 Pure.tap"},
                  {"DAT", "Under_Score", "Zeppelin", 1991, 3, 0},
              }));
    ASSERT_TRUE(kb.Open(path, false));
  }
  std::vector<int64_t> Select(const QString& filter, const QString& queryText = PlainscanQueryText()) {
    TPlainscanSelection selection;
    selection.queryText = queryText;
    QString error;
    EXPECT_TRUE(ParseFilterText(filter, selection.filter, error)) << filter.toStdString();
    std::vector<int64_t> ids;
    EXPECT_TRUE(ReadPlainscanIds(kb, selection, ids, error)) << error.toStdString();
    return ids;
  }
};

TEST_F(FilterDatabase, EachConditionSelectsWhatItSays) {
  using Ids = std::vector<int64_t>;
  const struct {
    const char* filter;
    Ids ids;
  } cases[] = {
      {"", {1, 2, 3, 4, 5, 6}},
      {"[NewEntry]<0", {2, 4}},
      {"[NewEntry]>0", {3, 6}},
      {"[FoundFile]>0", {1, 3, 5}},
      {"[Publisher]=NULL", {3}},
      {"[Year]=NULL", {4}},
      {"[Publisher]<>NULL AND [Source]='DAT'", {4, 5, 6}},
      {"[GameName]='It''s a Knockout'", {3}},
      {"[Publisher]='zeppelin'", {5}},  // "=" tells letters' case apart
      {"[Year]='1984'", {1}},           // a number field compares with the text's number
      {"[GameName] LIKE 'jet*'", {1, 2}},
      {"[GameName] LIKE '100%*'", {4}},   // "%" is a character, "*" the wildcard
      {"[GameName] LIKE '*_*'", {6}},     // "_" too
      {"[GameName] LIKE '*''*'", {3}},
      {"[GameName] LIKE 'Jet'", {}},
      // An attempt to break out of the quotes is a value like any other.
      {"[GameName]=''' OR ''1''=''1'", {}},
      {"[GameName] LIKE '*'') OR 1=1 --'", {}},
      {"[GameName]='x''; DELETE FROM Plainscan; --'", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Select(c.filter), c.ids) << c.filter;
  EXPECT_EQ(Select("").size(), 6u);  // nothing was changed by the attempts
}

TEST_F(FilterDatabase, OrdersRecordsAndRecordsArriveInThatOrder) {
  const QString byName = SortedQueryText(PlainscanQueryText(), "GameName", 1);
  EXPECT_EQ(Select("", byName), (std::vector<int64_t>{4, 5, 3, 1, 2, 6}));
  // Letters' case does not order; equal values go by ID in the same direction.
  EXPECT_EQ(Select("[Source]='DAT'", SortedQueryText(byName, "Publisher", 2)), (std::vector<int64_t>{6, 5, 4}));
  const std::vector<TPlainscanRecord> records = ReadPlainscanRecords(kb, {3, 99, 1});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Value("GameName"), "It's a Knockout");
  EXPECT_EQ(records[0].Value("Publisher"), "");
  EXPECT_EQ(records[0].newEntry, 1 << 9);
  EXPECT_EQ(records[0].Value("FoundFile"), "2");
  EXPECT_EQ(records[1].Value("foundfilename"), "Jet Set Willy.tap");
}

TEST_F(FilterDatabase, LocateFindsTheFirstExactMatchInTheSelection) {
  TPlainscanSelection all;
  QString error;
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"[Publisher]"}, {"Zeppelin"}, error), 4);
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"Publisher", "Year"}, {"Zeppelin", "1991"}, error), 6);
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"GameName"}, {"jetpac"}, error), -1);  // case-sensitive
  all.queryText = SortedQueryText(PlainscanQueryText(), "Year", 2);
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"Publisher"}, {"Zeppelin"}, error), 6);
  ASSERT_TRUE(ParseFilterText("[NewEntry]<0", all.filter, error));
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"Publisher"}, {"Zeppelin"}, error), 4);
  EXPECT_EQ(LocatePlainscanRecord(kb, all, {"Nonsense"}, {"x"}, error), -1);
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(FilterDatabase, InfoSetsClearTheirMarksOnly) {
  const auto run = [&](TInfoSet set, bool completely) {
    const std::shared_ptr<TInfoSetJob> job = StartClearInfoSet(kb, Select(""), set, completely);
    kb.Flush();
    EXPECT_TRUE(job->done.load());
    EXPECT_EQ(job->position.load(), 6);
    return job->changed.load();
  };
  EXPECT_EQ(run(isNew, false), 2);
  EXPECT_TRUE(Select("[NewEntry]<0").empty());
  EXPECT_EQ(Select("[NewEntry]>0"), (std::vector<int64_t>{3, 6}));
  EXPECT_EQ(run(isChanged, false), 2);
  EXPECT_TRUE(Select("[NewEntry]>0").empty());
  // Found info: the flags go, the location stays unless asked; bit 2 of record 5 stays.
  EXPECT_EQ(run(isFound, false), 3);
  EXPECT_TRUE(Select("[FoundFile]>0").empty());
  EXPECT_EQ(Select("[FoundFileName]<>NULL"), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(ReadPlainscanRecords(kb, {5})[0].flags, 4);
  // Completely: the location of a found record goes too; a record no longer found
  // keeps what it has.
  kb.MarkFound(1);
  EXPECT_EQ(run(isFound, true), 1);
  EXPECT_EQ(Select("[FoundFileName]<>NULL"), (std::vector<int64_t>{5}));
}

TEST_F(FilterDatabase, DuplicatesAreTheRecordsOfOneFileAndComeTogether) {
  // Record n has the size 2000 + n and the CRC B000000n. Added: two more records of
  // record 2's file, one of record 5's (its CRC in lower case, from another source),
  // one with record 1's CRC but another size, and two records without a CRC.
  kb.Write([](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    for (const char* values : {"(7, 'TOSEC', 'B0000002', 2002, 'Jetpac (TOSEC)')",
                               "(8, 'TOSEC', 'b0000005', 2005, 'Pure 1000')",
                               "(9, 'Other', 'B0000002', 2002, 'Another Jetpac')",
                               "(10, 'TOSEC', 'B0000001', 2999, 'Not Willy')",
                               "(11, 'TOSEC', NULL, 5, 'No CRC')", "(12, 'TOSEC', NULL, 5, 'No CRC either')"})
      ASSERT_TRUE(query.exec(QString("INSERT INTO Plainscan (ID, Source, CRC, FileSize, GameName) VALUES ") + values));
  });
  kb.Flush();
  using Ids = std::vector<int64_t>;
  // By size and CRC, so that each file's records follow each other; in a file by ID or
  // by the column sorted.
  EXPECT_EQ(Select("[Duplicates]>0"), (Ids{2, 7, 9, 5, 8}));
  EXPECT_EQ(Select("[duplicates]>0", SortedQueryText(PlainscanQueryText(), "GameName", 2)), (Ids{7, 2, 9, 8, 5}));
  // With another condition: a record counts as a duplicate by every record, shown or not.
  EXPECT_EQ(Select("[Duplicates]>0 AND [Source]='DAT'"), (Ids{5}));
  EXPECT_EQ(Select("[Duplicates]>0 AND [Source]='TOSEC'"), (Ids{7, 8}));
  EXPECT_EQ(Select("[Duplicates]<0"), Ids{});
  // The column counts the others: sorted by it (equal counts by ID, the same way).
  TPlainscanSelection byCount;
  byCount.queryText = SortedQueryText(PlainscanQueryText(), "Duplicates", 2);
  std::vector<int64_t> ids;
  QString error;
  ASSERT_TRUE(ReadPlainscanIds(kb, byCount, ids, error)) << error.toStdString();
  ASSERT_EQ(ids.size(), 12u);
  EXPECT_EQ(Ids(ids.begin(), ids.begin() + 5), (Ids{9, 7, 2, 8, 5}));
  // What a filter text says of it is written back the same way.
  std::vector<TFilterCondition> conditions;
  ASSERT_TRUE(ParseFilterText("[duplicates]>0", conditions, error));
  EXPECT_EQ(FilterText(conditions), "[Duplicates]>0");
}

TEST_F(FilterDatabase, AStoppedWalkLeavesTheRestAndWriteProtectionChangesNothing) {
  // Enough records for several steps of the walk.
  kb.Write([](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO Plainscan (CRC, FileSize, NewEntry) SELECT printf('%08X', i), i, -1 FROM n");
  });
  kb.Flush();
  const std::vector<int64_t> ids = Select("");
  ASSERT_EQ(ids.size(), 3006u);
  // The writer is held while the walk is asked for and stopped: it never takes a step.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  kb.Write([released](const QString&) { released.wait(); });
  const std::shared_ptr<TInfoSetJob> job = StartClearInfoSet(kb, ids, isNew, false);
  job->stop = true;
  release.set_value();
  kb.Flush();
  ASSERT_TRUE(job->done.load());
  EXPECT_EQ(job->position.load(), 0);
  EXPECT_EQ(Select("[NewEntry]<0").size(), 3002u);
  // Unstopped, it walks every step.
  const std::shared_ptr<TInfoSetJob> whole = StartClearInfoSet(kb, ids, isNew, false);
  kb.Flush();
  EXPECT_EQ(whole->position.load(), 3006);
  EXPECT_EQ(whole->changed.load(), 3002);

  kb.Close();
  ASSERT_TRUE(kb.Open(path, true));
  const size_t before = Select("[NewEntry]<0").size();
  const std::shared_ptr<TInfoSetJob> refused = StartClearInfoSet(kb, ids, isNew, false);
  EXPECT_TRUE(refused->done.load());
  EXPECT_EQ(Select("[NewEntry]<0").size(), before);
}

}  // namespace
