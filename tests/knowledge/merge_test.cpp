// The merge of import lines into Plainscan: unchanged, changed with the mask of the
// columns that differ, new, marks cleared, keys shared by several lines, a stop, and
// what an older database brings along.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <future>
#include <map>

#include "knowledge/KnowledgeImport.h"

namespace kv {
namespace {

// An import line from its fields in ImportFields() order.
QString Line(const QStringList& fields) { return fields.join('\t'); }
QStringList Fields(const QString& name, const QString& year, const QString& size, const QString& crc,
                   const QString& publisher = "Ocean") {
  return {"WoS", name, publisher, "", "", year, "Arcade", "48K", "", "", "", "English", size, crc, "TAP", "games/x.tap"};
}

TImportFile FileOf(const std::vector<QStringList>& lines) {
  TImportFile file;
  file.source = "WoS";
  for (const QStringList& fields : lines) {
    file.lines.push_back(Line(fields));
    file.keys.push_back(fields.value(0) + '\t' + fields.value(12) + '\t' + fields.value(13));
  }
  return file;
}

class MergeTest : public testing::Test {
 protected:
  QTemporaryDir dir;
  QString path;
  TKnowledgeBase knowledge;
  void SetUp() override {
    path = dir.filePath("Knowledge.mdb");
    ASSERT_TRUE(TKnowledgeSchema(path).CreateCurrent());
    ASSERT_TRUE(knowledge.Open(path, false));
  }
  TMergeCounts Merge(TImportFile file) {
    auto job = StartMerge(knowledge, std::move(file));
    EXPECT_NE(job, nullptr);
    if (!job) return {};
    job->Wait();
    knowledge.Flush();
    return job->Counts();
  }
  // GameName -> (Year, NewEntry, Publisher) of every record.
  std::map<QString, std::tuple<QString, int, QString>> Records() {
    std::map<QString, std::tuple<QString, int, QString>> records;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "merge-check");
      db.setDatabaseName(path);
      EXPECT_TRUE(db.open());
      QSqlQuery query(db);
      EXPECT_TRUE(query.exec("SELECT [GameName], [Year], [NewEntry], [Publisher] FROM Plainscan"));
      while (query.next())
        records[query.value(0).toString()] = {query.value(1).toString(), query.value(2).toInt(),
                                              query.value(3).toString()};
    }
    QSqlDatabase::removeDatabase("merge-check");
    return records;
  }
};

TEST_F(MergeTest, UnchangedChangedNewAndMarksCleared) {
  const TMergeCounts first = Merge(FileOf({Fields("Alpha", "1984", "100", "0000000A"),
                                           Fields("Beta", "1985", "200", "0000000B"),
                                           Fields("Gamma", "1986", "300", "0000000C")}));
  EXPECT_EQ(first.added, 3);
  EXPECT_EQ(Records()["Alpha"], std::make_tuple(QString("1984"), -1, QString("Ocean")));

  // The same lines again (one in other letter case): nothing changed, and the marks of
  // the first import are cleared; a changed year gives bit 9; a changed publisher and
  // year give bits 5 and 9; a record missing from the file keeps its data.
  const TMergeCounts second = Merge(FileOf({Fields("ALPHA", "1984", "100", "0000000a"),
                                            Fields("Beta", "1999", "200", "0000000B"),
                                            Fields("Delta", "1990", "400", "0000000D")}));
  EXPECT_EQ(second.unchanged, 1);
  EXPECT_EQ(second.changed, 1);
  EXPECT_EQ(second.added, 1);
  auto records = Records();
  EXPECT_EQ(records["Alpha"], std::make_tuple(QString("1984"), 0, QString("Ocean")));
  EXPECT_EQ(records["Beta"], std::make_tuple(QString("1999"), 512, QString("Ocean")));
  EXPECT_EQ(records["Gamma"], std::make_tuple(QString("1986"), 0, QString("Ocean")));
  EXPECT_EQ(records["Delta"], std::make_tuple(QString("1990"), -1, QString("Ocean")));
  const TMergeCounts third = Merge(FileOf({Fields("Beta", "2000", "200", "0000000B", "Imagine")}));
  EXPECT_EQ(third.changed, 1);
  EXPECT_EQ(std::get<1>(Records()["Beta"]), (1 << 5) | (1 << 9));
  // A line with other fields than a record's counts as changed everywhere.
  TImportFile shortLine = FileOf({Fields("Gamma", "1986", "300", "0000000C").mid(0, 15)});
  shortLine.keys = {"WoS\t300\t0000000C"};
  EXPECT_EQ(Merge(shortLine).changed, 1);
  EXPECT_EQ(std::get<1>(Records()["Gamma"]), -1);
}

TEST_F(MergeTest, RecordsOfASharedKeyKeepTheirOwnLines) {
  // Two games of one size and CRC, listed twice in a collection.
  const std::vector<QStringList> pair = {Fields("Twin", "1984", "100", "0000000A"),
                                         Fields("Twin Again", "1985", "100", "0000000A")};
  EXPECT_EQ(Merge(FileOf(pair)).added, 2);
  // The same lines again: each record finds its own line and stays as it is.
  const TMergeCounts again = Merge(FileOf(pair));
  EXPECT_EQ(again.unchanged, 2);
  EXPECT_EQ(again.changed, 0);
  EXPECT_EQ(again.added, 0);
  auto records = Records();
  EXPECT_EQ(std::get<0>(records.at("Twin")), "1984");
  EXPECT_EQ(std::get<0>(records.at("Twin Again")), "1985");
  // Without its own line, the first record of the key takes the key's first line and
  // consumes the others; the second record of the key keeps its data.
  const TMergeCounts renamed = Merge(FileOf({Fields("Twin Renamed", "1984", "100", "0000000A"),
                                             Fields("Twin Third", "1986", "100", "0000000A"),
                                             Fields("Other", "1990", "200", "0000000B")}));
  EXPECT_EQ(renamed.changed, 1);
  EXPECT_EQ(renamed.added, 1);
  records = Records();
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(std::get<1>(records.at("Twin Renamed")), 1 << 4);
  EXPECT_EQ(std::get<1>(records.at("Twin Again")), 0);
}

TEST_F(MergeTest, AStopKeepsWhatWasWrittenAndAppendsNothing) {
  std::vector<QStringList> lines;
  for (int i = 0; i < 500; ++i) lines.push_back(Fields(QString("Game %1").arg(i), "1984", QString::number(1000 + i), QString("%1").arg(i, 8, 16, QChar('0')).toUpper()));
  Merge(FileOf(lines));
  for (auto& fields : lines) fields[5] = "1999";
  lines.push_back(Fields("Brand new", "1990", "9", "FFFFFFFF"));
  // The writer is held until the stop is asked for, so that the merge stops early.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  knowledge.Write([released](const QString&) { released.wait(); });
  auto job = StartMerge(knowledge, FileOf(lines));
  ASSERT_NE(job, nullptr);
  job->stop = true;
  release.set_value();
  job->Wait();
  const TMergeCounts counts = job->Counts();
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(counts.added, 0);
  EXPECT_EQ(Records().count("Brand new"), 0u);
}

TEST_F(MergeTest, AnOlderDatabaseBringsItsMarksLocationsAndValues) {
  TImportFile file = FileOf({Fields("Kept", "1984", "100", "0000000A"), Fields("Located", "1985", "200", "0000000B")});
  file.extras = {{0, 0, "", ""}, {kFlagFound | 0x40, 16, "/old/games/", "located.tap"}};
  file.referenceValues = {{"Publishers", {"Ocean", "Imagine"}}, {"Languages", {"English"}}, {"NoSuchTable", {"x"}}};
  const TMergeCounts counts = Merge(file);
  EXPECT_EQ(counts.added, 2);
  const auto located = knowledge.Lookup("200", "0000000B");
  ASSERT_TRUE(located.has_value());
  EXPECT_EQ(located->flags, kFlagFound | 0x40);
  EXPECT_EQ(located->foundFileDir, "/old/games/");
  EXPECT_EQ(located->foundFileName, "located.tap");
  EXPECT_EQ(std::get<1>(Records()["Located"]), 16);
  EXPECT_EQ(std::get<1>(Records()["Kept"]), 0);

  // The reference tables got the values; adding the missing ones from the records
  // brings the rest (once, whatever the letter case).
  QStringList columns;
  std::vector<QStringList> rows;
  ASSERT_TRUE(knowledge.ReadTable("Publishers", columns, rows));
  EXPECT_EQ(rows.size(), 2u);
  Merge(FileOf({Fields("Other", "1986", "300", "0000000C", "OCEAN"), Fields("More", "1986", "400", "0000000D", "Ultimate")}));
  // WoS; four game names; Ultimate (OCEAN is Ocean); Arcade; 48K.
  EXPECT_EQ(AddMissingReferenceValues(knowledge), 1 + 4 + 1 + 1 + 1);
  ASSERT_TRUE(knowledge.ReadTable("Publishers", columns, rows));
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(AddMissingReferenceValues(knowledge), 0);
}

}  // namespace
}  // namespace kv
