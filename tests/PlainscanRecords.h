// Known-file records for tests, written into a new database of the current version
// with bound values: record n (from 1, in the order given) has the ID n, the CRC32
// B0000000 + n and the size 2000 + n.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <vector>

#include "knowledge/KnowledgeDatabase.h"

namespace kvtest {

struct TestRecord {
  const char* source;
  const char* name;
  QVariant publisher;
  QVariant year;
  int newEntry = 0;
  int flags = 0;
  QVariant downloadPath = {};
  QVariant foundDir = {};
  QVariant foundName = {};
};

inline bool WriteTestRecords(const QString& path, const std::vector<TestRecord>& records) {
  if (!kv::TKnowledgeSchema(path).CreateCurrent()) return false;
  bool written = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-records"));
    db.setDatabaseName(path);
    written = db.open() && db.transaction();
    QSqlQuery query(db);
    written = written && query.prepare(QStringLiteral(
                             "INSERT INTO Plainscan (Source, CRC, FileSize, GameName, Publisher, Year, NewEntry, Flags, "
                             "DownloadPath, FoundFileDir, FoundFileName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int n = 0;
    for (const TestRecord& r : records) {
      if (!written) break;
      ++n;
      const QVariantList values{r.source,      QString::number(0xB0000000u + n, 16).toUpper(), 2000 + n, r.name,
                                r.publisher,   r.year, r.newEntry, r.flags, r.downloadPath, r.foundDir, r.foundName};
      for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
      written = query.exec();
    }
    written = written && db.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("test-records"));
  return written;
}

}  // namespace kvtest
