// The knowledge database window: nine tabs ("Plain scanning" and the eight reference
// tables), each a record grid with a status line of its record count. It owns the open
// database (TKnowledgeBase), which the file list uses to identify files, and the
// database's settings. The main window embeds it in its "Knowledge database" page once
// the database is open.
#pragma once

#include <QColor>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "knowledge/KnowledgeDatabase.h"

class QLabel;
class QTabWidget;

namespace kv {

class TDatabaseGrid;

class TKnowledgeDBForm : public QWidget {
  Q_OBJECT
 public:
  explicit TKnowledgeDBForm(QWidget* parent = nullptr);
  ~TKnowledgeDBForm() override;

  // Opens the database at path: offers to create it when missing and runs the update
  // dialog for an older one (not in write-protected mode, where nothing is written),
  // then, with connect set, opens it for lookups and reads its tables into the grids
  // (on a worker). updateRan tells whether the update dialog ran. False when the
  // database is not open afterwards: silently, except for a file that is not a
  // database of ours or one locked by another program, which are reported.
  bool OpenKnowledgeDatabase(const QString& path, bool writeProtected, bool connect, bool& updateRan);

  TKnowledgeBase& Knowledge() { return knowledge_; }
  // 0 not open, 1 lookup mode, 2 editing mode.
  int ConnectionMode() const { return mode_; }
  void SetCursorMode(int mode);
  bool WriteProtected() const { return knowledge_.WriteProtected(); }

  // The record shown in the Plainscan grid: its ID (-1 when none), and making a record
  // the current one (negative IDs and unknown ones are ignored).
  int64_t GetCurrentRecordId() const;
  void LocateRecordId(int64_t id);
  // Marks the current record found or missing (Flags bits; never when write-protected).
  void MarkFound();
  void MarkMissing();

  QTabWidget& Tabs() { return *tabs_; }
  TDatabaseGrid& Grid(int tab) { return *grids_[static_cast<size_t>(tab)]; }
  // The status line of a tab ("n records").
  QString StatusText(int tab) const;
  // True while the tables are being read after an open.
  bool Loading() const { return loading_; }
  // Reads every table again into its grid (on a worker).
  void RefreshTables();

  void SetNewRecordColor(const QColor& colour);
  void SetChangedRecordColor(const QColor& colour);
  void SetChangedEntryColor(const QColor& colour);

  TKnowledgeSettings Settings;

  // Called by the main window: go to a located file; open a file.
  std::function<bool(const QString& path, const QString& name)> OnGotoFile;
  std::function<void(const QString& name)> OnRunFile;

 signals:
  // The tables have been read into the grids.
  void TablesLoaded();

 private:
  void FillGrid(int tab, const QStringList& columns, std::vector<QStringList> rows);
  void UpdateStatus(int tab);

  TKnowledgeBase knowledge_;
  QThreadPool loader_;  // reads the tables; waited for before the database closes
  QTabWidget* tabs_ = nullptr;
  std::vector<TDatabaseGrid*> grids_;
  std::vector<QLabel*> status_;
  std::vector<bool> countRefresh_;
  // Per Plainscan row: NewEntry (new or changed records are drawn in their colours).
  std::vector<int> newEntry_;
  QColor newRecord_ = QColor(0x00, 0xFF, 0xFF), changedRecord_ = QColor(0xFF, 0xFF, 0x00),
         changedEntry_ = QColor(0xFF, 0x00, 0x00);
  int mode_ = 0;
  bool loading_ = false;
  quint64 loadSerial_ = 0;
};

// The Plainscan grid's columns: table order without NewEntry and Flags, Extension before
// DownloadPath; and their titles.
const QStringList& PlainscanGridColumns();
QString PlainscanColumnTitle(const QString& column);

}  // namespace kv
