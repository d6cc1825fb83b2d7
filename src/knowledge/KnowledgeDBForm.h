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
#include "knowledge/KnowledgeImport.h"

class QAction;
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
  // Where located files are downloaded to (with a trailing "/"; empty: asked each
  // time), and what a download does with a file of the same name there: 0 ask,
  // 1 overwrite, 2 rename.
  QString DefaultDownloadDir;
  int OverwriteMode = 0;

  // --- filling the database (each enabled while it is open and not write-protected)
  // "&Import WoS update file", "U&pdate Knowledge database", "Add &missing entries",
  // "Import &DAT file...", "Import Access &database...".
  QAction* ImportWoSAction() const { return importWoS_; }
  QAction* UpdateAction() const { return update_; }
  QAction* UpdateLookupsAction() const { return updateLookups_; }
  QAction* ImportDatAction() const { return importDat_; }
  QAction* ImportAccessAction() const { return importAccess_; }
  void UpdateActions();
  // Where the update archive is downloaded to (the program's temporary folder).
  void SetDownloadFolder(const QString& folder) { downloadFolder_ = folder; }

  // The work behind the actions, without their file dialogs.
  // A World of Spectrum file, or an archive holding "rainbow-wos.dat" (or, from disk,
  // the entry the user picks): merged unless it is the file imported last time and the
  // user declines. crc is the imported file's CRC32 (0 when unknown or not imported).
  // fromDisk selects the messages of the import from disk. True when the database
  // counts as updated.
  bool ImportUpdateFile(const QString& path, uint32_t lastCrc, uint32_t& crc, bool fromDisk,
                        const QString& entryName = QString());
  // The import from disk of a chosen file (the file dialog's result).
  void ImportWoSFromDisk(const QString& path);
  // The download of the update archive and its import.
  void UpdateFromServer();
  void ImportDatFile(const QString& path);
  void ImportAccessDatabase(const QString& path);
  void AddMissingEntries();

  // Called by the main window: go to a located file; open a file.
  std::function<bool(const QString& path, const QString& name)> OnGotoFile;
  std::function<void(const QString& name)> OnRunFile;

 signals:
  // The tables have been read into the grids.
  void TablesLoaded();

 private:
  void FillGrid(int tab, const QStringList& columns, std::vector<QStringList> rows);
  void UpdateStatus(int tab);
  // Runs work on a worker while the window's events turn; returns when it is done.
  void RunOffInterface(const std::function<void()>& work);
  // Merges the lines with the stoppable progress window and reports the counts;
  // false when stopped or failed.
  bool MergeWithProgress(TImportFile file);
  // Reads a file to import off the interface thread and merges it; nothingRead is
  // said when the reader found no lines and no reason.
  void ImportRead(const std::function<TImportFile()>& read, const QString& nothingRead);
  // The last update's CRC as the options keep it (0 when empty or invalid), and storing a new one with today's date.
  uint32_t LastUpdateCrc() const;
  void StoreUpdate(uint32_t crc);

  QAction* importWoS_ = nullptr;
  QAction* update_ = nullptr;
  QAction* updateLookups_ = nullptr;
  QAction* importDat_ = nullptr;
  QAction* importAccess_ = nullptr;
  QString downloadFolder_;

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
