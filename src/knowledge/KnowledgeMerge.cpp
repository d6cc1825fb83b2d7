#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include "knowledge/KnowledgeImport.h"

namespace kv {
namespace {

// The text of a column value: NULL as empty, whole numbers in plain decimal.
QString ValueText(const QVariant& value) {
  if (value.isNull()) return {};
  bool whole = false;
  const qlonglong number = value.toLongLong(&whole);
  if (whole && (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
                value.typeId() == QMetaType::Double))
    return QString::number(number);
  return value.toString();
}

// A field of an import line as the column takes it: NULL for an empty text, numbers
// for the numeric columns.
QVariant FieldValue(const QString& column, const QString& text) {
  if (text.isEmpty()) return QVariant();
  if (column == QLatin1String("FileSize") || column == QLatin1String("Year")) {
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (ok) return number;
  }
  return text;
}

// Lines of one text (a line, or a key) by their case-folded text, in input order; each
// line can be taken once. Removal marks are shared between the two maps.
class TLineIndex {
 public:
  TLineIndex(const std::vector<QString>& texts, std::vector<bool>& removed) : removed_(removed) {
    byText_.reserve(static_cast<qsizetype>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) byText_[texts[i].toCaseFolded()].indices.push_back(static_cast<int>(i));
  }
  // The first line of this text not yet taken, -1 when none.
  int First(const QString& text) {
    const auto it = byText_.find(text.toCaseFolded());
    if (it == byText_.end()) return -1;
    Bucket& bucket = *it;
    while (bucket.head < bucket.indices.size() && removed_[static_cast<size_t>(bucket.indices[bucket.head])])
      ++bucket.head;
    return bucket.head < bucket.indices.size() ? bucket.indices[bucket.head] : -1;
  }
  // Takes every line of this text.
  void TakeAll(const QString& text) {
    const auto it = byText_.find(text.toCaseFolded());
    if (it == byText_.end()) return;
    for (const int i : it->indices) removed_[static_cast<size_t>(i)] = true;
    it->head = it->indices.size();
  }

 private:
  struct Bucket {
    std::vector<int> indices;
    size_t head = 0;
  };
  QHash<QString, Bucket> byText_;
  std::vector<bool>& removed_;
};

// Bit n of a change mask for each field whose Plainscan column sits at position n.
const std::vector<int>& FieldPositions() {
  static const std::vector<int> positions = [] {
    std::vector<int> list;
    for (const QString& field : ImportFields()) list.push_back(static_cast<int>(PlainscanColumns().indexOf(field)));
    return list;
  }();
  return positions;
}

QString Bracketed(const QStringList& names) {
  QStringList list;
  for (const QString& name : names) list << QLatin1Char('[') + name + QLatin1Char(']');
  return list.join(QLatin1Char(','));
}

}  // namespace

const QStringList& ImportFields() {
  static const QStringList fields = QStringLiteral(
                                        "Source|GameName|Publisher|ReReleaseGameName|ReReleasePublisher|Year|GameType|"
                                        "Model|Loader|Joysticks|Authors|Language|FileSize|CRC|Extension|DownloadPath")
                                        .split(QLatin1Char('|'));
  return fields;
}

QString ImportExtension(const QString& name) {
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? name.mid(dot + 1).toUpper() : QString();
}

void TMergeJob::Wait() {
  while (!Finished()) QThread::msleep(5);
}

void RunMerge(const std::shared_ptr<TMergeJob>& job, QSqlDatabase& db, const TImportFile& file) {
  TMergeCounts counts;
  counts.skipped = file.skipped;
  const auto finish = [&] {
    {
      std::lock_guard lock(job->mutex_);
      job->counts_ = counts;
    }
    job->phase = TMergeJob::Done;
  };
  const QStringList& fields = ImportFields();
  const bool withExtras = file.extras.size() == file.lines.size();
  const auto fail = [&](const QSqlQuery& query) {
    counts.error = query.lastError().text();
    db.commit();  // what was written before stays
  };

  if (!file.lines.empty() && file.lines.size() == file.keys.size()) {
    std::vector<bool> removed(file.lines.size(), false);
    TLineIndex byLine(file.lines, removed);
    TLineIndex byKey(file.keys, removed);
    const std::vector<int>& positions = FieldPositions();

    // First pass: every record against the lines.
    QSqlQuery count(db);
    count.exec(QStringLiteral("SELECT COUNT(*) FROM Plainscan"));
    job->maximum = count.next() ? count.value(0).toInt() : 0;
    job->position = 0;
    job->phase = TMergeJob::Comparing;
    db.transaction();
    QSqlQuery records(db);
    records.setForwardOnly(true);
    QSqlQuery rewrite(db), clear(db), keep(db);
    QStringList assignments;
    for (const QString& field : fields) assignments << QLatin1Char('[') + field + QStringLiteral("] = ?");
    rewrite.prepare(QStringLiteral("UPDATE Plainscan SET ") + assignments.join(QLatin1Char(',')) +
                    QStringLiteral(", [NewEntry] = ? WHERE [ID] = ?"));
    clear.prepare(QStringLiteral("UPDATE Plainscan SET [NewEntry] = 0 WHERE [ID] = ?"));
    // An older database's found location fills a record that has none.
    keep.prepare(QStringLiteral("UPDATE Plainscan SET [Flags] = (COALESCE([Flags], 0) & 2147483644) | ?, "
                                "[FoundFileDir] = ?, [FoundFileName] = ? WHERE [ID] = ? AND "
                                "COALESCE([FoundFileName], '') = '' AND (COALESCE([Flags], 0) & 3) = 0"));
    if (!records.exec(QStringLiteral("SELECT [ID], [NewEntry], ") + Bracketed(fields) +
                      QStringLiteral(" FROM Plainscan ORDER BY [ID]"))) {
      fail(records);
      finish();
      return;
    }
    while (records.next()) {
      ++job->position;
      if (job->stop.load()) {
        counts.stopped = true;
        break;
      }
      const qlonglong id = records.value(0).toLongLong();
      const qlonglong newEntry = records.value(1).toLongLong();
      QStringList values;
      values.reserve(fields.size());
      for (int f = 0; f < fields.size(); ++f) values << ValueText(records.value(2 + f));
      const QString line = values.join(QLatin1Char('\t'));
      const QString key = values[0] + QLatin1Char('\t') + values[12] + QLatin1Char('\t') + values[13];
      // The record's own line is in the file: it is taken, and the record stays as it is.
      // (Another line of its key is left for another record of that key, or to be added:
      // taking it here would write over this record with another game's fields.)
      const int same = byLine.First(line);
      if (same >= 0) removed[static_cast<size_t>(same)] = true;
      // Otherwise the first line of the record's key decides whether it changed; the
      // record takes every line of that key.
      bool rewritten = false;
      const int first = same >= 0 ? -1 : byKey.First(key);
      if (first >= 0) {
        const QStringList imported = file.lines[static_cast<size_t>(first)].split(QLatin1Char('\t'));
        int32_t mask = 0;
        if (imported.size() != values.size()) {
          mask = -1;
        } else {
          for (int f = 0; f < fields.size(); ++f)
            if (imported[f] != values[f] && positions[static_cast<size_t>(f)] >= 0)
              mask |= int32_t{1} << positions[static_cast<size_t>(f)];
        }
        if (mask != 0) {
          for (int f = 0; f < fields.size(); ++f) rewrite.addBindValue(FieldValue(fields[f], imported.value(f)));
          rewrite.addBindValue(mask);
          rewrite.addBindValue(id);
          if (!rewrite.exec()) {
            fail(rewrite);
            finish();
            return;
          }
          ++counts.changed;
          rewritten = true;
        }
        if (withExtras) {
          const TImportExtras& extras = file.extras[static_cast<size_t>(first)];
          if ((extras.flags & (kFlagFound | kFlagMissing)) != 0 && !extras.foundFileName.isEmpty()) {
            keep.addBindValue(extras.flags & (kFlagFound | kFlagMissing));
            keep.addBindValue(extras.foundFileDir);
            keep.addBindValue(extras.foundFileName);
            keep.addBindValue(id);
            keep.exec();
          }
        }
        byKey.TakeAll(key);
      }
      if (same >= 0 && !rewritten) ++counts.unchanged;
      // Only what this import made new or changed stays marked.
      if (!rewritten && newEntry != 0) {
        clear.addBindValue(id);
        if (!clear.exec()) {
          fail(clear);
          finish();
          return;
        }
      }
    }
    records.finish();
    db.commit();

    // Second pass: the lines left are new records.
    if (!counts.stopped) {
      std::vector<size_t> left;
      for (size_t i = 0; i < removed.size(); ++i)
        if (!removed[i]) left.push_back(i);
      job->maximum = static_cast<int>(left.size());
      job->position = 0;
      job->phase = TMergeJob::Appending;
      db.transaction();
      QSqlQuery insert(db);
      QStringList marks;
      for (int f = 0; f < fields.size() + 4; ++f) marks << QStringLiteral("?");
      insert.prepare(QStringLiteral("INSERT INTO Plainscan (") + Bracketed(fields) +
                     QStringLiteral(",[NewEntry],[Flags],[FoundFileDir],[FoundFileName]) VALUES (") +
                     marks.join(QLatin1Char(',')) + QLatin1Char(')'));
      for (const size_t i : left) {
        if (job->stop.load()) {
          counts.stopped = true;
          break;
        }
        const QStringList imported = file.lines[i].split(QLatin1Char('\t'));
        for (int f = 0; f < fields.size(); ++f) insert.addBindValue(FieldValue(fields[f], imported.value(f)));
        if (withExtras) {
          const TImportExtras& extras = file.extras[i];
          insert.addBindValue(extras.newEntry);
          insert.addBindValue(extras.flags);
          insert.addBindValue(extras.foundFileDir.isEmpty() ? QVariant() : QVariant(extras.foundFileDir));
          insert.addBindValue(extras.foundFileName.isEmpty() ? QVariant() : QVariant(extras.foundFileName));
        } else {
          insert.addBindValue(-1);
          insert.addBindValue(QVariant());
          insert.addBindValue(QVariant());
          insert.addBindValue(QVariant());
        }
        if (!insert.exec()) {
          fail(insert);
          finish();
          return;
        }
        ++counts.added;
        ++job->position;
      }
      db.commit();
    }
  }

  // Values an older database offered for its fields.
  if (!counts.stopped && !file.referenceValues.empty()) {
    db.transaction();
    for (const auto& [table, values] : file.referenceValues) {
      for (const TReferenceTable& reference : ReferenceTables()) {
        if (table.compare(QLatin1String(reference.table), Qt::CaseInsensitive) != 0) continue;
        QSqlQuery add(db);
        add.prepare(QStringLiteral("INSERT OR IGNORE INTO %1 ([%2]) VALUES (?)")
                        .arg(QLatin1String(reference.table), QLatin1String(reference.key)));
        for (const QString& value : values) {
          if (value.isEmpty()) continue;
          add.addBindValue(value);
          add.exec();
        }
      }
    }
    db.commit();
  }
  finish();
}

std::shared_ptr<TMergeJob> StartMerge(TKnowledgeBase& knowledge, TImportFile file) {
  if (!knowledge.IsOpen() || knowledge.WriteProtected()) return nullptr;
  auto job = std::make_shared<TMergeJob>();
  knowledge.Write([job, file = std::move(file)](const QString& connection) {
    QSqlDatabase db = QSqlDatabase::database(connection);
    RunMerge(job, db, file);
  });
  return job;
}

int AddMissingReferenceValues(TKnowledgeBase& knowledge) {
  if (!knowledge.IsOpen() || knowledge.WriteProtected()) return -1;
  auto added = std::make_shared<std::atomic<int>>(0);
  knowledge.Write([added](const QString& connection) {
    QSqlDatabase db = QSqlDatabase::database(connection);
    db.transaction();
    for (const TReferenceTable& reference : ReferenceTables()) {
      for (const QString& column : reference.filledFrom) {
        // One value of each group that differs only in letter case, as a list kept
        // without regard to case would hold it.
        QSqlQuery add(db);
        if (!add.exec(QStringLiteral("INSERT OR IGNORE INTO %1 ([%2]) SELECT p.[%3] FROM Plainscan p WHERE p.[%3] <> '' "
                                     "AND NOT EXISTS (SELECT 1 FROM %1 r WHERE r.[%2] = p.[%3] COLLATE NOCASE) "
                                     "GROUP BY p.[%3] COLLATE NOCASE")
                          .arg(QLatin1String(reference.table), QLatin1String(reference.key), column))) {
          *added = -1;
          db.rollback();
          return;
        }
        *added += add.numRowsAffected();
      }
    }
    db.commit();
  });
  knowledge.Flush();
  return added->load();
}

}  // namespace kv
