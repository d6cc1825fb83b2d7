// The knowledge database of a benchmark's sample: records of known files, written in
// one transaction.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/CRC32.h"

namespace kv::bench {

// Writes one record per size and CRC32 into the Plainscan table of the database at
// path (made beforehand); each run of perGame records is one game (name, publisher and
// year), as the formats of a game are. The error in words, empty when written.
inline QString FillDatabase(const QString& path, const std::vector<std::pair<qint64, uint32_t>>& records,
                            size_t perGame = 1) {
  QString error;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    db.setDatabaseName(path);
    if (db.open() && db.transaction()) {
      QSqlQuery insert(db);
      insert.prepare(QStringLiteral("INSERT INTO Plainscan ([Source], [CRC], [FileSize], [GameName], [Publisher], "
                                    "[Year], [Flags]) VALUES (?, ?, ?, ?, ?, ?, ?)"));
      for (size_t i = 0; i < records.size() && error.isEmpty(); ++i) {
        const size_t game = i / perGame;
        insert.addBindValue(QStringLiteral("TOSEC"));
        insert.addBindValue(QString::fromStdString(Crc32Text(records[i].second)));
        insert.addBindValue(records[i].first);
        insert.addBindValue(QStringLiteral("Game %1").arg(game));
        insert.addBindValue(QStringLiteral("Publisher %1").arg(game % 500));
        insert.addBindValue(static_cast<int>(1982 + game % 15));
        insert.addBindValue(0);
        if (!insert.exec()) error = insert.lastError().text();
      }
      if (!db.commit() && error.isEmpty()) error = db.lastError().text();
    } else {
      error = db.lastError().text();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
  return error;
}

}  // namespace kv::bench
