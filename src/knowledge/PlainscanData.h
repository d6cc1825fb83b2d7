// The known-files table as the database window shows it: a selection (the query text
// with its sort order, and a filter) read as the list of its record IDs, and the
// records themselves read page by page as the grid scrolls. A table of 100,000 records
// is shown without reading them all.
//
// TPlainscanModel does its reading on a thread of its own and tells the view when the
// IDs or a page of records have arrived; the interface thread never waits for the
// database. Writes of the window (marks, deletion sets) go through the database's
// writer; every read of the model first waits, on its own thread, for the writes asked
// for before it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "knowledge/DatabaseFilter.h"

namespace kv {

class TKnowledgeBase;

// The grid's columns: table order without NewEntry and Flags, Extension before
// DownloadPath; and their titles.
const QStringList& PlainscanGridColumns();
QString PlainscanColumnTitle(const QString& column);

// One record: the table's values in column order and FoundFile last (NULL as empty).
struct TPlainscanRecord {
  int64_t id = -1;
  QStringList values;
  int newEntry = 0;
  int flags = 0;
  // A value by column name (FoundFile included); empty for an unknown name.
  QString Value(const QString& column) const;
};

// What a data set of the table reads: its query text (which carries the sort order)
// and its filter (no conditions: every record).
struct TPlainscanSelection {
  QString queryText = PlainscanQueryText();
  std::vector<TFilterCondition> filter;
};

// The IDs of the selection's records in its order (records of equal sort values by ID;
// with a condition on Duplicates, by size and CRC32 before that order).
bool ReadPlainscanIds(TKnowledgeBase& knowledge, const TPlainscanSelection& selection, std::vector<int64_t>& ids,
                      QString& error);
// The records of these IDs, in the order given; IDs no longer in the table are left out.
std::vector<TPlainscanRecord> ReadPlainscanRecords(TKnowledgeBase& knowledge, const std::vector<int64_t>& ids);
// The first record of the selection whose fields equal the values (exactly, letters
// case-sensitive): its ID, or -1 when there is none. Unknown fields are an error.
int64_t LocatePlainscanRecord(TKnowledgeBase& knowledge, const TPlainscanSelection& selection,
                              const QStringList& fields, const QStringList& values, QString& error);

// Clearing the new, changed or found information of records, walked in the order
// given on the database's writer, stoppable between steps.
enum TInfoSet { isNew = 0, isChanged = 1, isFound = 2 };
struct TInfoSetJob {
  std::atomic<int> position{0};  // records walked so far
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::atomic<int> changed{0};
};
// completely (found set only): also forgets the found file's name and folder.
std::shared_ptr<TInfoSetJob> StartClearInfoSet(TKnowledgeBase& knowledge, std::vector<int64_t> ids, TInfoSet set,
                                               bool completely);

class TPlainscanModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TRole { NewEntryRole = Qt::UserRole + 1, FlagsRole, IdRole, LoadedRole };
  static constexpr int kPageSize = 100;

  explicit TPlainscanModel(QObject* parent = nullptr);
  ~TPlainscanModel() override;

  // The database to read (nullptr: none; the data set is closed).
  void SetKnowledge(TKnowledgeBase* knowledge);
  bool IsOpen() const { return knowledge_ != nullptr; }

  const QString& QueryText() const { return selection_.queryText; }
  void SetQueryText(const QString& queryText);
  // The filter: its text is parsed (false with error when it is not understood, and
  // nothing changes); filtered switches it on or off.
  bool SetFilter(const QString& filterText, bool filtered, QString& error);
  bool Filtered() const { return filtered_; }
  // Reads the IDs again (after writes, or to bring in new records).
  void Reload();
  // Waits until the reads under way on the model's worker are done (before the
  // database they read is closed).
  void WaitForReads() const { reader_.waitForDone(); }
  // Forgets the records read so far; the view reads them again as it draws.
  void InvalidateRecords();

  int RecordCount() const { return static_cast<int>(ids_.size()); }
  int64_t IdAt(int row) const;
  int RowOfId(int64_t id) const;
  const std::vector<int64_t>& Ids() const { return ids_; }
  // The record of a row when it has been read.
  const TPlainscanRecord* CachedRecord(int row) const;
  // True while the IDs are being read.
  bool Loading() const { return loading_ > 0; }
  // True while pages are being read (tests wait for both).
  bool Fetching() const { return !pending_.empty(); }
  // Records can be changed in the grid (every field but the ID); each change is
  // written at once. A number field takes a whole number or nothing, a text field no
  // more characters than its width; an empty field is stored as NULL.
  void SetEditable(bool editable) { editable_ = editable; }
  bool Editable() const { return editable_; }
  // A column's position among the shown columns (PlainscanGridColumns), -1 for none.
  static int ColumnOf(const QString& name);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // A read of the IDs ended; error is empty when it succeeded.
  void Loaded(const QString& error);

 private:
  void RequestPage(int page) const;
  TKnowledgeBase* knowledge_ = nullptr;
  TPlainscanSelection selection_;
  std::vector<TFilterCondition> conditions_;
  bool filtered_ = false;
  bool editable_ = false;
  std::vector<int64_t> ids_;
  int loading_ = 0;
  quint64 serial_ = 0;  // raised by every new read of the IDs and every invalidation
  mutable std::unordered_map<int, std::vector<TPlainscanRecord>> pages_;
  mutable std::unordered_set<int> pending_;
  mutable QThreadPool reader_;
};

}  // namespace kv
