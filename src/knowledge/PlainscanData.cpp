/*
 * Serves the Plainscan table to the window in two layers. The lower layer reads through the
 * database's read connection: the IDs of a filtered, ordered selection; the records of a list of
 * IDs, fetched in batches; and the first record matching given field values. It also clears
 * info-set marks on the writer in batched transactions. TPlainscanModel keeps only the ordered ID
 * list and fetches records page by page on a single reader thread. Each result carries the serial
 * it was started under and is dropped when a reload, reset or invalidation has moved the serial
 * on. Edits go to the writer, and the cached copy is patched at once.
 */
#include "knowledge/PlainscanData.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "knowledge/KnowledgeDatabase.h"

namespace kv {
namespace {

// How many IDs one statement binds: a list of 1,200 IDs goes out as statements of 500, 500 and
// 200.
constexpr int kIdsPerStatement = 500;
// When this many pages are cached, the whole cache is dropped before the next page is stored.
constexpr size_t kCachedPages = 300;  // at most 30,000 records kept

// NULL becomes an empty text; every other value is taken as QVariant::toString gives it.
QString ValueText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

// The extra FoundFile column is Flags modulo 4, the two lowest bits, and comes after every table
// column, so it is the last value of a record.
QString PlainscanSelect() { return QStringLiteral("SELECT *, ([Flags] % 4) AS [FoundFile] FROM Plainscan"); }

// " WHERE ..." for the selection's filter and more conditions, with the values bound in order.
TSqlCondition WherePart(const TPlainscanSelection& selection, const QStringList& more = {},
                        const QVariantList& moreValues = {}) {
  // The filter's own condition comes first and the extra conditions after it, and the values are
  // appended in the same order, so positional binding lines up. With no filter and no extra
  // conditions the result is empty and no WHERE is written.
  TSqlCondition where = FilterSql(selection.filter);
  QStringList parts;
  if (!where.sql.isEmpty()) parts << where.sql;
  parts << more;
  where.values << moreValues;
  where.sql = parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
  return where;
}

// " ORDER BY ..." of the selection: the query text's column (checked against the
// table's), then ID. A filter on Duplicates puts size and CRC first, so that the
// records of one file stay together whatever the column's order.
QString OrderPart(const TPlainscanSelection& selection) {
  // Example: Year descending with a Duplicates filter gives " ORDER BY [FileSize], [CRC] COLLATE
  // NOCASE, <Year> COLLATE NOCASE DESC, [ID] DESC".
  const QString groups = GroupsDuplicates(selection.filter)
                             ? QStringLiteral("[FileSize], [CRC] COLLATE NOCASE, ")
                             : QString();
  // With no usable sort column the order is by ID alone, after the duplicate groups.
  const QString column = FilterColumnName(SortColumnOfQuery(selection.queryText));
  if (column.isEmpty()) return QStringLiteral(" ORDER BY ") + groups + QStringLiteral("[ID]");
  // Only sort order 2 means descending; any other value sorts ascending. ID follows in the same
  // direction, so the order is total and repeats identically between the ID read and later reads.
  const QString direction =
      SortOrderOfQuery(selection.queryText) == 2 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
  return QStringLiteral(" ORDER BY ") + groups + ColumnSql(column) + QStringLiteral(" COLLATE NOCASE") + direction +
         QStringLiteral(", [ID]") + direction;
}

// " [ID] IN (?,...)" for count IDs from first on, their values appended to values.
QString IdsIn(const std::vector<int64_t>& ids, size_t first, size_t count, QVariantList& values) {
  // The first mark is always written, so count is taken to be at least one; a count of 3 gives "
  // [ID] IN (?,?,?)".
  QString marks = QStringLiteral(" [ID] IN (?");
  for (size_t i = 1; i < count; ++i) marks += QStringLiteral(",?");
  for (size_t i = 0; i < count; ++i) values << static_cast<qlonglong>(ids[first + i]);
  return marks + QLatin1Char(')');
}

// Binds the values by position. On a failed prepare or exec it leaves the driver's text in error
// and returns false.
bool Run(QSqlQuery& query, const QString& statement, const QVariantList& values, QString& error) {
  if (!query.prepare(statement)) {
    error = query.lastError().text();
    return false;
  }
  for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
  if (!query.exec()) {
    error = query.lastError().text();
    return false;
  }
  return true;
}

}  // namespace

QString TPlainscanRecord::Value(const QString& column) const {
  // FoundFile is matched in any letter case and read from the last value, the computed column.
  // Other names go through FilterColumnName, and a name that is not a column gives an empty text.
  if (column.compare(QLatin1String("FoundFile"), Qt::CaseInsensitive) == 0) return values.value(values.size() - 1);
  const qsizetype at = PlainscanColumns().indexOf(FilterColumnName(column));
  return at < 0 ? QString() : values.value(at);
}

// ids is cleared first, so a failure never leaves an older list in place.
bool ReadPlainscanIds(TKnowledgeBase& knowledge, const TPlainscanSelection& selection, std::vector<int64_t>& ids,
                      QString& error) {
  ids.clear();
  const QString connection = knowledge.ReadConnection();
  if (connection.isEmpty()) {
    error = QStringLiteral("the database is not open");
    return false;
  }
  // The connection is looked up without opening it.
  QSqlQuery query(QSqlDatabase::database(connection, false));
  query.setForwardOnly(true);
  const TSqlCondition where = WherePart(selection);
  if (!Run(query, QStringLiteral("SELECT [ID] FROM Plainscan") + where.sql + OrderPart(selection),
           where.values, error))
    return false;
  while (query.next()) ids.push_back(query.value(0).toLongLong());
  // next() returns false both at the end and on an error; only lastError tells them apart, and a
  // partial list is then discarded.
  if (query.lastError().isValid()) {
    error = query.lastError().text();
    ids.clear();
    return false;
  }
  return true;
}

// Returns the records in the order of ids. IDs no longer in the table are left out, so the result
// can be shorter. A failed batch returns an empty result, even when earlier batches were read.
std::vector<TPlainscanRecord> ReadPlainscanRecords(TKnowledgeBase& knowledge, const std::vector<int64_t>& ids) {
  std::vector<TPlainscanRecord> records;
  const QString connection = knowledge.ReadConnection();
  if (connection.isEmpty() || ids.empty()) return records;
  // Positions of NewEntry and Flags in PlainscanColumns, worked out once. Together with ID being
  // read from column 0, this takes the table's column order to match that list.
  static const int newEntry = static_cast<int>(PlainscanColumns().indexOf(QStringLiteral("NewEntry")));
  static const int flags = static_cast<int>(PlainscanColumns().indexOf(QStringLiteral("Flags")));
  std::unordered_map<int64_t, TPlainscanRecord> byId;
  QSqlQuery query(QSqlDatabase::database(connection, false));
  query.setForwardOnly(true);
  for (size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
    const size_t count = std::min<size_t>(kIdsPerStatement, ids.size() - first);
    QVariantList values;
    const QString in = IdsIn(ids, first, count, values);
    QString error;
    if (!Run(query, PlainscanSelect() + QStringLiteral(" WHERE") + in, values, error)) return records;
    // The count comes from the result, so it includes the computed FoundFile column, and values
    // holds one entry more than the table's columns.
    const int fields = query.record().count();
    while (query.next()) {
      TPlainscanRecord record;
      record.id = query.value(0).toLongLong();
      record.values.reserve(fields);
      for (int i = 0; i < fields; ++i) record.values << ValueText(query.value(i));
      record.newEntry = query.value(newEntry).toInt();
      record.flags = query.value(flags).toInt();
      byId.emplace(record.id, std::move(record));
    }
  }
  records.reserve(ids.size());
  for (const int64_t id : ids)
    if (const auto found = byId.find(id); found != byId.end()) records.push_back(std::move(found->second));
  return records;
}

// Each field may be given in brackets and must name a known column, otherwise error is set and -1
// returned. The equality conditions are added to the selection's filter, and the first match in
// the selection's order is returned, or -1 when nothing matches.
int64_t LocatePlainscanRecord(TKnowledgeBase& knowledge, const TPlainscanSelection& selection,
                              const QStringList& fields, const QStringList& values, QString& error) {
  QStringList conditions;
  QVariantList bound;
  for (int i = 0; i < fields.size(); ++i) {
    QString name = fields[i];
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) name = name.mid(1, name.size() - 2);
    const QString column = FilterColumnName(name);
    if (column.isEmpty()) {
      error = QStringLiteral("unknown field %1").arg(fields[i]);
      return -1;
    }
    conditions << ColumnSql(column) + QStringLiteral(" = ?");
    bound << values.value(i);
  }
  const QString connection = knowledge.ReadConnection();
  if (connection.isEmpty()) {
    error = QStringLiteral("the database is not open");
    return -1;
  }
  QSqlQuery query(QSqlDatabase::database(connection, false));
  query.setForwardOnly(true);
  const TSqlCondition where = WherePart(selection, conditions, bound);
  if (!Run(query, QStringLiteral("SELECT [ID] FROM Plainscan") + where.sql + OrderPart(selection) +
                      QStringLiteral(" LIMIT 1"),
           where.values, error))
    return -1;
  return query.next() ? query.value(0).toLongLong() : -1;
}

// Always returns a job. When the database is closed or write-protected, that job is already done
// and nothing is written.
std::shared_ptr<TInfoSetJob> StartClearInfoSet(TKnowledgeBase& knowledge, std::vector<int64_t> ids, TInfoSet set,
                                               bool completely) {
  auto job = std::make_shared<TInfoSetJob>();
  if (!knowledge.IsOpen() || knowledge.WriteProtected()) {
    job->done = true;
    return job;
  }
  QString change;
  switch (set) {
    // Appended records carry a negative NewEntry and changed ones a positive mask, so the sign
    // picks the set.
    case isNew: change = QStringLiteral("UPDATE Plainscan SET [NewEntry] = 0 WHERE [NewEntry] < 0"); break;
    case isChanged: change = QStringLiteral("UPDATE Plainscan SET [NewEntry] = 0 WHERE [NewEntry] > 0"); break;
    case isFound:
      // Found clears the two lowest Flags bits, those tested by & 3. When completely is set, it
      // also empties the found location.
      change = completely ? QStringLiteral("UPDATE Plainscan SET [Flags] = ([Flags] & 2147483644), "
                                           "[FoundFileName] = NULL, [FoundFileDir] = NULL WHERE ([Flags] & 3) <> 0")
                          : QStringLiteral("UPDATE Plainscan SET [Flags] = ([Flags] & 2147483644) "
                                           "WHERE ([Flags] & 3) <> 0");
      break;
  }
  knowledge.Write([job, ids = std::move(ids), change](const QString& connection) {
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    // The records are walked in steps; a stop leaves the rest as they are.
    for (size_t first = 0; first < ids.size() && !job->stop.load(); first += kIdsPerStatement) {
      const size_t count = std::min<size_t>(kIdsPerStatement, ids.size() - first);
      QVariantList values;
      const QString in = IdsIn(ids, first, count, values);
      QString error;
      db.transaction();
      if (!Run(query, change + QStringLiteral(" AND") + in, values, error)) {
        db.rollback();
        // done is set before the throw, because the throw skips the final assignment and anyone
        // waiting on done would otherwise never see it.
        job->done = true;
        throw TWriteFailure(QStringLiteral("The marks of %1 record(s): %2").arg(ids.size() - first).arg(error));
      }
      job->changed += query.numRowsAffected();
      CommitWrite(db, QStringLiteral("The marks of %1 record(s)").arg(ids.size() - first));
      // position counts the IDs handled so far, not the rows changed.
      job->position = static_cast<int>(first + count);
    }
    job->done = true;
  });
  return job;
}

// --- the model

namespace {

// The shown columns' positions among the table's columns.
const std::vector<int>& DisplayPositionsOf() {
  // Maps a grid column to its position among the table's columns, which is also its index in a
  // record's values. These differ because the grid drops two columns and moves one.
  static const std::vector<int> positions = [] {
    std::vector<int> list;
    for (const QString& column : PlainscanGridColumns())
      list.push_back(static_cast<int>(PlainscanColumns().indexOf(column)));
    return list;
  }();
  return positions;
}

}  // namespace

// The table's columns without NewEntry and Flags.
const QStringList& PlainscanGridColumns() {
  static const QStringList columns = [] {
    QStringList list = PlainscanColumns();
    list.removeAll(QStringLiteral("NewEntry"));
    list.removeAll(QStringLiteral("Flags"));
    // Extension comes before DownloadPath.
    list.move(list.indexOf(QStringLiteral("Extension")), list.indexOf(QStringLiteral("DownloadPath")));
    return list;
  }();
  return columns;
}

QString PlainscanColumnTitle(const QString& column) {
  // A column without an entry here is titled by its own name.
  static const QHash<QString, QString> titles = {
      {QStringLiteral("GameName"), QStringLiteral("Game Name")},
      {QStringLiteral("ReReleaseGameName"), QStringLiteral("Re-Release Game Name")},
      {QStringLiteral("ReReleasePublisher"), QStringLiteral("Re-Release Publisher")},
      {QStringLiteral("GameType"), QStringLiteral("Game Type")},
      {QStringLiteral("Authors"), QStringLiteral("Author(s)")},
      {QStringLiteral("DownloadPath"), QStringLiteral("Download Path")},
      {QStringLiteral("FoundFileDir"), QStringLiteral("Found File Dir/Archive")},
      {QStringLiteral("FoundFileName"), QStringLiteral("Found Filename")},
  };
  return titles.value(column, column);
}

// Matched in any letter case; -1 for a name that is not a grid column.
int TPlainscanModel::ColumnOf(const QString& name) {
  for (int i = 0; i < PlainscanGridColumns().size(); ++i)
    if (PlainscanGridColumns()[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// With a single thread, the reads run one at a time.
TPlainscanModel::TPlainscanModel(QObject* parent) : QAbstractTableModel(parent) { reader_.setMaxThreadCount(1); }

// Waits for the reads started and queued. Their results arrive through queued calls guarded by a
// QPointer, so one that lands after destruction is ignored.
TPlainscanModel::~TPlainscanModel() { reader_.waitForDone(); }

// Reads against the previous database end first. The new serial makes any result still queued from
// them stale. With a null knowledge base the model stays empty.
void TPlainscanModel::SetKnowledge(TKnowledgeBase* knowledge) {
  reader_.waitForDone();
  beginResetModel();
  knowledge_ = knowledge;
  ids_.clear();
  pages_.clear();
  pending_.clear();
  ++serial_;
  endResetModel();
  if (knowledge_) Reload();
}

void TPlainscanModel::SetQueryText(const QString& queryText) {
  selection_.queryText = queryText;
  Reload();
}

bool TPlainscanModel::SetFilter(const QString& filterText, bool filtered, QString& error) {
  std::vector<TFilterCondition> conditions;
  if (filtered && !ParseFilterText(filterText, conditions, error)) return false;
  conditions_ = std::move(conditions);
  filtered_ = filtered;
  Reload();
  return true;
}

// loading_ counts reads in flight and is lowered by every result, current or stale. Only a result
// whose serial is still the latest replaces the IDs, but Loaded is emitted for each result with
// its error. The writer is flushed first so that the read sees what the window asked to be
// written.
void TPlainscanModel::Reload() {
  if (!knowledge_) return;
  ++loading_;
  const quint64 serial = ++serial_;
  TPlainscanSelection selection = selection_;
  selection.filter = filtered_ ? conditions_ : std::vector<TFilterCondition>{};
  QPointer<TPlainscanModel> self(this);
  TKnowledgeBase* knowledge = knowledge_;
  reader_.start([self, knowledge, selection = std::move(selection), serial] {
    // What the window asked the writer to do before comes first.
    knowledge->Flush();
    auto ids = std::make_shared<std::vector<int64_t>>();
    QString error;
    ReadPlainscanIds(*knowledge, selection, *ids, error);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, ids, error, serial] {
      if (!self) return;
      --self->loading_;
      if (serial == self->serial_) {
        self->beginResetModel();
        self->ids_ = std::move(*ids);
        self->pages_.clear();
        self->pending_.clear();
        self->endResetModel();
      }
      emit self->Loaded(error);
    }, Qt::QueuedConnection);
  });
}

// Keeps the ID list but drops every cached and pending page. It changes the serial so pages
// already in flight are dropped, and signals all cells so views ask again and fetch fresh pages.
void TPlainscanModel::InvalidateRecords() {
  ++serial_;
  pages_.clear();
  pending_.clear();
  if (!ids_.empty()) emit dataChanged(index(0, 0), index(RecordCount() - 1, columnCount() - 1));
}

int64_t TPlainscanModel::IdAt(int row) const {
  return row >= 0 && row < RecordCount() ? ids_[static_cast<size_t>(row)] : -1;
}

// A linear search over the ID list.
int TPlainscanModel::RowOfId(int64_t id) const {
  const auto found = std::find(ids_.begin(), ids_.end(), id);
  return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

// When records were deleted after the IDs were read, a page holds fewer records than IDs. So the
// slot at row modulo the page size is tried first, then the whole page. A record absent from the
// page gives null.
const TPlainscanRecord* TPlainscanModel::CachedRecord(int row) const {
  if (row < 0 || row >= RecordCount()) return nullptr;
  const auto page = pages_.find(row / kPageSize);
  if (page == pages_.end()) return nullptr;
  // A page holds the records still in the table; match by ID.
  const int64_t id = ids_[static_cast<size_t>(row)];
  const std::vector<TPlainscanRecord>& records = page->second;
  const size_t at = static_cast<size_t>(row % kPageSize);
  if (at < records.size() && records[at].id == id) return &records[at];
  for (const TPlainscanRecord& record : records)
    if (record.id == id) return &record;
  return nullptr;
}

// A page already cached or being read is not requested again. The last page takes only the IDs
// that remain.
void TPlainscanModel::RequestPage(int page) const {
  if (!knowledge_ || pages_.count(page) || pending_.count(page)) return;
  pending_.insert(page);
  const size_t first = static_cast<size_t>(page) * kPageSize;
  std::vector<int64_t> ids(ids_.begin() + static_cast<std::ptrdiff_t>(first),
                           ids_.begin() + static_cast<std::ptrdiff_t>(std::min(ids_.size(), first + kPageSize)));
  QPointer<TPlainscanModel> self(const_cast<TPlainscanModel*>(this));
  TKnowledgeBase* knowledge = knowledge_;
  const quint64 serial = serial_;
  reader_.start([self, knowledge, ids = std::move(ids), page, serial] {
    knowledge->Flush();
    auto records = std::make_shared<std::vector<TPlainscanRecord>>(ReadPlainscanRecords(*knowledge, ids));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self, records, page, serial] {
      // A stale result is dropped whole, its pending mark included; a new ID list or
      // InvalidateRecords clears the pending set.
      if (!self || serial != self->serial_) return;
      self->pending_.erase(page);
      if (self->pages_.size() >= kCachedPages) self->pages_.clear();
      self->pages_[page] = std::move(*records);
      // Signals the page's rows so views ask again and are now served from the cache.
      const int first = page * kPageSize;
      const int last = std::min(self->RecordCount(), first + kPageSize) - 1;
      if (last >= first) emit self->dataChanged(self->index(first, 0), self->index(last, self->columnCount() - 1));
    }, Qt::QueuedConnection);
  });
}

int TPlainscanModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RecordCount(); }

int TPlainscanModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(PlainscanGridColumns().size());
}

// IdRole needs no record. A row not yet cached starts its page's read and returns nothing, with
// LoadedRole false, so a delegate can tell a row that is loading from one with empty values.
QVariant TPlainscanModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= RecordCount()) return {};
  if (role == IdRole) return static_cast<qlonglong>(IdAt(index.row()));
  const TPlainscanRecord* record = CachedRecord(index.row());
  if (!record) {
    RequestPage(index.row() / kPageSize);
    return role == LoadedRole ? QVariant(false) : QVariant();
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return record->values.value(DisplayPositionsOf()[static_cast<size_t>(index.column())]);
    case Qt::TextAlignmentRole: {
      const QString& column = PlainscanGridColumns()[index.column()];
      const bool right = column == QLatin1String("ID") || column == QLatin1String("FileSize") ||
                         column == QLatin1String("Year");
      return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    case NewEntryRole: return record->newEntry;
    case FlagsRole: return record->flags;
    case LoadedRole: return true;
    default: return {};
  }
}

Qt::ItemFlags TPlainscanModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // A cell is editable only while its record is cached; setData depends on this, because it
  // patches the cached copy.
  if (editable_ && index.isValid() && PlainscanGridColumns().value(index.column()) != QLatin1String("ID") &&
      CachedRecord(index.row()))
    flags |= Qt::ItemIsEditable;
  return flags;
}

// A column of width 0 takes a whole number: " 42 " is stored as 42 and "4x" is refused. A positive
// width is a maximum length, so 12 characters in a column of width 10 are refused. Empty text
// stores NULL. The write is queued on the writer.
bool TPlainscanModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || !knowledge_) return false;
  const QString column = PlainscanGridColumns()[index.column()];
  const int width = PlainscanColumnWidth(column);
  const QString text = value.toString();
  QVariant stored;
  if (!text.isEmpty()) {
    if (width == 0) {
      bool number = false;
      const int whole = text.trimmed().toInt(&number);
      if (!number) return false;
      stored = whole;
    } else {
      if (width > 0 && text.size() > width) return false;
      stored = text;
    }
  }
  const int64_t id = IdAt(index.row());
  knowledge_->Write([column, stored, id](const QString& connection) {
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("UPDATE Plainscan SET [%1] = ? WHERE [ID] = ?").arg(column));
    query.addBindValue(stored);
    query.addBindValue(static_cast<qlonglong>(id));
    ExecuteWrite(query, QStringLiteral("The %1 of record %2").arg(column).arg(id));
  });
  // The grid shows the new value at once; the next read brings the stored one.
  auto* record = const_cast<TPlainscanRecord*>(CachedRecord(index.row()));
  // The cached copy gets the stored value's text, so " 42 " shows as "42".
  record->values[PlainscanColumns().indexOf(column)] = stored.isNull() ? QString() : stored.toString();
  emit dataChanged(index, index);
  return true;
}

QVariant TPlainscanModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  // Rows are numbered from 1.
  if (orientation == Qt::Vertical) return section + 1;
  return section >= 0 && section < PlainscanGridColumns().size() ? PlainscanColumnTitle(PlainscanGridColumns()[section]) : QVariant();
}

}  // namespace kv
