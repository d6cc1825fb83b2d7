// The main window: the "Files" page with the file list, the filter panel and the
// status panel, the hidden "Knowledge database" page, the actions with their menus,
// toolbars and shortcuts, the idle pass and the caption decoration.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

#include "app/CaptionDecoration.h"
#include "app/FileActions.h"
#include "app/MainLinks.h"
#include "app/Navigation.h"
#include "app/Startup.h"
#include "app/ToolsGlue.h"
#include "browser/Explorer.h"
#include "browser/FileList.h"
#include "browser/History.h"
#include "browser/Options.h"
#include "browser/RowDrawSource.h"
#include "platform/FileOperations.h"
#include "tools/ExecutionOptions.h"
#include "tools/ScanList.h"
#include "tools/TabExport.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDialog;
class QDockWidget;
class QLabel;
class QLineEdit;
class QKeyEvent;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;

namespace kv {

class TSettingValues;

class TBlockViewPane;
struct TMainActions;
class TFileListView;
class TIdleCycle;
class TKnowledgeDBForm;
class TProgressbarForm;
class TSearchZXFilesForm;
class TSiblingServer;
class TMainformResizing;

class Tmainform : public QMainWindow, public IFileListHost, public IExploreHost, public IRowDrawSource {
  Q_OBJECT
 public:
  explicit Tmainform(const TCommandLine& commandLine, QWidget* parent = nullptr);
  ~Tmainform() override;

  // The caption at rest.
  static QString RestCaption() { return QStringLiteral("Kestrelview    "); }

  TFileList& FileList() { return list_; }
  TExplorer& Explorer() { return explorer_; }
  TBrowserOptions& BrowserOptions() { return options_; }
  TFileListView& ListView() { return *view_; }
  // The moves between places, the history and the files asked for from elsewhere.
  TNavigation& Navigation() { return *navigation_; }
  // The actions on the rows: running, properties, file operations, siblings.
  TFileActions& Files() { return *files_; }
  // The batch tools, the export and the exchanges with sibling programs.
  TToolsGlue& Tools() { return *tools_; }
  // The window's commands, typed; and one by its name (the settings' and the tests' way).
  const TMainActions& Actions() const { return *actions_; }
  QAction* Action(const QString& name) const;
  QTabWidget& Pages() { return *pages_; }
  QComboBox& FilterComboBox() { return *filterCombo_; }
  QToolButton& FilterAllFilesButton() { return *allFilesButton_; }
  QLabel& InfoLabel() { return *infoLabel_; }
  QLabel& PathLabel() { return *pathLabel_; }
  QMenu& ToolbarsMenu() { return *toolbarsMenu_; }
  // The block view: the blocks of the focused file or archive entry, in a pane below
  // the pages ("Bloc&k view" in the View menu shows and hides it).
  TBlockViewPane& BlockView() { return *blockView_; }
  QDockWidget& BlockViewDock() { return *blockDock_; }
  // The popup of the window: "&Reactivate main menu bar" while the menu bar is hidden.
  QMenu* WindowPopup();

  // The field where a folder's path is shown and typed.
  QLineEdit& AddressField() { return *address_; }
  void ShowMessage(const QString& text);
  // The knowledge database window (embedded in the "Knowledge database" page once its
  // database is open).
  TKnowledgeDBForm& KnowledgeForm() { return *knowledgeForm_; }
  // The database start: opens the knowledge database and, when it opens, embeds its
  // window and identifies files with it. Run once by the start timer after the first
  // activation.
  void KnowledgeInitTimerTimer();
  // True once that start has run (whether a database opened or not).
  bool DatabaseStartDone() const { return databaseStartDone_; }
  // The database file the window opens: --db FILE, or the usual place.
  QString KnowledgeDatabasePath() const;
  // The table of programs by extension, as loaded from the settings.
  TExecutionOptions& ExecutionOptions() { return execution_; }
  // The layout style (0 small, 1 medium, 2 large): fonts, icons and columns of this
  // window and of every dialog.
  void SetLayoutStyle(int style);
  int LayoutStyle() const { return options_.IconScaling; }
  // The settings of the program: read at the first activation (and the last folder
  // and archive listed again when the user asked for that), written at exit and when
  // the desktop session ends. SaveSettings reports a settings file that cannot be
  // written (a message box unless quiet) and returns false.
  void LoadSettings();
  bool SaveSettings(bool quiet = false);
  // The settings kept as plain values, each named once: read, written and listed
  // through values.
  void PlainSettings(TSettingValues& values);
  // The known files' grid columns as kept ("name,title,width,L|..."), and applied to the
  // grid once the database window shows it.
  QString KnowledgeColumnSettings() const;
  void ApplyKnowledgeColumnSettings();
  // "&Options ...": the options dialog, then what changed applied. True after OK.
  bool EditOptions();
  // "Toggle col&umns ...": every column of the list, checked while shown.
  QMenu* ToggleColumnsMenu();
  // The popup menu of the file list.
  QMenu& ListPopup() { return *listPopup_; }

  // Runs the first-activation steps once (shown for the first time).
  void FirstActivation();
  // The history, and the database unless --db names one, that an earlier version kept
  // beside the program move to the user's data folder, with a message.
  void MoveFilesFromBesideProgram();
  TIdleCycle& IdleCycle() { return *idle_; }
  void UpdateActions();
  // Shows the help file in the program's help window; false when there is none.
  bool OpenHelp();
  QDialog* HelpWindow() const { return helpWindow_; }
  void SetHelpFile(const QString& path) { helpFile_ = path; }
  // The last step of the run: empties the temporary folder, the caption saying so.
  void DeleteTemporaryFiles();

  // IFileListHost
  bool CanFocus() const override;
  void BeginBusy() override;
  void EndBusy() override;
  void ScanAllItems(std::function<void(bool complete)> then) override { explorer_.ScanAllItems(std::move(then)); }

  // IExploreHost
  bool RowVisible(int row) const override;
  void RedrawRow(int row) override;
  bool ReportStyle() const override;
  void SetScanCaption(const QString& caption) override { setWindowTitle(caption); }
  void RestoreCaption() override { setWindowTitle(RestCaption()); }
  void DetectionSwitchedOn() override;
  IScanProgress* Progress() override { return progress_.get(); }
  void OpenFocusedRow() override;

  // IRowDrawSource
  const TFileList& List() const override { return list_; }
  const TCacheItem* CacheItem(int row) const override { return explorer_.CacheItem(row); }
  const TBrowserOptions& Options() const override { return options_; }
  bool StateImagesShown() const override { return explorer_.DetectionActive(); }
  QString FullPath(int row) const override;
  void FillRow(int row) override { explorer_.FillRow(row); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What each command does.
  void WireActions();
  void CreateMenus();
  void CreateToolbars();
  void CreateFilesPage();
  void FillFilterComboBox();
  void FilterComboBoxChange(int index);
  void FilterAllFilesButtonClick(bool down);
  void SetViewStyle(int style);
  void UpdateStatus();
  // The place as the status and the address show it.
  QString CurrentPlaceText() const;
  void CreateBlockView();
  // The focused row to the block view, once the events of the moment are handled (a
  // run of focus changes loads only the last row); nothing while the pane is hidden.
  void ScheduleBlockView();
  void ShowFocusedInBlockView();

  TCommandLine commandLine_;
  TFileList list_;
  TBrowserOptions options_;
  TExplorer explorer_{list_, options_};
  std::unique_ptr<IScanProgress> progress_;
  TFileListView* view_ = nullptr;
  QDockWidget* blockDock_ = nullptr;
  TBlockViewPane* blockView_ = nullptr;
  bool blockViewScheduled_ = false;
  QTabWidget* pages_ = nullptr;
  QWidget* filesPage_ = nullptr;
  QWidget* knowledgePage_ = nullptr;
  QComboBox* filterCombo_ = nullptr;
  QToolButton* allFilesButton_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* infoLabel_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QMenu* toolbarsMenu_ = nullptr;
  QMenu* windowPopup_ = nullptr;
  QActionGroup* viewGroup_ = nullptr;
  std::unique_ptr<TMainActions> actions_;
  std::vector<QToolBar*> toolbars_;
  std::vector<QString> filterMasks_;
  TIdleCycle* idle_ = nullptr;
  QString helpFile_;
  QDialog* helpWindow_ = nullptr;
  TKnowledgeDBForm* knowledgeForm_ = nullptr;
  // What the controllers and the database window ask of the window.
  friend class TKnowledgeLink;
  friend class TNavigationLink;
  friend class TToolsLink;
  std::unique_ptr<IKnowledgeFileHost> knowledgeLink_;
  std::unique_ptr<INavigationHost> navigationLink_;
  std::unique_ptr<TNavigation> navigation_;
  std::unique_ptr<IToolsHost> toolsLink_;
  std::unique_ptr<TToolsGlue> tools_;
  std::unique_ptr<TFileActions> files_;
  QTimer* knowledgeInitTimer_ = nullptr;
  int64_t knowledgeRecord_ = -1;  // the database record when its page was left
  QString temporaryFolder_;     // where archive entries are taken out to
  TCaptionDecoration* decoration_ = nullptr;
  TExecutionOptions execution_;
  QMenu* listPopup_ = nullptr;
  QMenu* columnsMenu_ = nullptr;
  bool draggingOver_ = false;
  TMainformResizing* resizing_ = nullptr;
  TSiblingServer* siblingServer_ = nullptr;
  QLineEdit* address_ = nullptr;
  QString knowledgeColumnSettings_;  // as read, until the database grid exists
  int busy_ = 0;
  bool activated_ = false;
  bool databaseStartDone_ = false;
};

}  // namespace kv
