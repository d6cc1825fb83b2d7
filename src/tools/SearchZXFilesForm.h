// The scan and renamer dialog: collects Spectrum files from folder trees (and the
// entries of archives), identifies them against the knowledge database and, as the
// renamer, gives them new names by the renaming rule, and back. Its third mode
// organizes the listed files: each written once into a new folder tree that a rule
// makes from what is known of it (tools/Organize).
//
// The lists (TScanList) live as long as the dialog and keep their lines between
// openings. Reading, CRC and identification run on workers while the progress window
// shows; the results are applied to the lines in list order as they come.
#pragma once

#include <QDialog>
#include <QRect>

#include <atomic>
#include <functional>
#include <memory>

#include "tools/Organize.h"
#include "tools/OrganizeSettings.h"
#include "tools/Renamer.h"
#include "tools/RenamingRule.h"
#include "tools/ScanList.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTableView;
class QToolButton;
class QWidget;

namespace kv {

class TScanListModel;
class TRenamingRuleForm;
struct TOrganizeRun;

// After a file or an entry was renamed: CRC, size, archive (empty for a plain file),
// new name and old name (full paths, or entry paths inside the archive).
using TRenamedFunction = std::function<void(const QString& crc, const QString& size, const QString& archive,
                                            const QString& newName, const QString& oldName)>;

// The states of the organize mode's lines, after the scan and renamer states: what
// the last run (or dry run) did with each file.
enum TOrganizeLineState : int {
  ssOrganizePlanned = 20,      // to be written (a dry run, or a run stopped before it)
  ssOrganized = 21,            // written to its target
  ssOrganizePresent = 22,      // its bytes were in the output already
  ssOrganizeDuplicate = 23,    // byte-identical to another file, which is written
  ssOrganizeOtherFormat = 24,  // another format of the same game is written
  ssOrganizeLeftOut = 25,      // its name carries a flag that is left out
  ssOrganizeFailed = 26,       // could not be read or written
};

// The organize mode's fields, for the steps and the tests.
struct TOrganizeFields {
  QWidget* panel = nullptr;  // all of them; shown in organize mode only
  QLineEdit* output = nullptr;
  QToolButton* browse = nullptr;  // "...": chooses the output folder
  QLineEdit* rule = nullptr;
  QRadioButton* copy = nullptr;
  QRadioButton* move = nullptr;
  QRadioButton* link = nullptr;
  QCheckBox* allFormats = nullptr;
  QLineEdit* prefer = nullptr;
  QSpinBox* perFolder = nullptr;
  QLineEdit* leaveOut = nullptr;
  QCheckBox* dryRun = nullptr;
};

class TSearchZXFilesForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSearchZXFilesForm(QWidget* parent = nullptr);
  ~TSearchZXFilesForm() override;

  // Shows the dialog modally in scan mode; addFilesMode goes in and comes out.
  void ShowScanDialog(int& addFilesMode, const QString& supportedTypes, TIdentifyFunction onIdentify);
  // Shows the dialog modally as the renamer; true when at least one rename run took place.
  bool ShowRenamerDialog(int& addFilesMode, bool recalculate, QString& ruleText, TRenamedFunction onRenamed,
                         TIdentifyFunction onIdentify, const QString& supportedTypes);
  // Shows the dialog modally in organize mode; the mode of adding files and the
  // settings go in and come out. lookup answers with the game fields of a size and
  // CRC32 (empty: nothing is known); it marks nothing in the database. True when a
  // run moved files away from where they were.
  bool ShowOrganizeDialog(int& addFilesMode, const QString& supportedTypes, TGameLookup lookup,
                          TOrganizeSettings& settings);
  // Appends a line in state 0 to the renamer's list unless its path is listed.
  void AddRenamerEntry(const TScanEntry& entry);

  // --- the steps behind the buttons (the tests call them on a dialog that is not shown)
  // Sets the mode and what the steps use, as the Show functions do before showing.
  void Prepare(bool renamer, int addFilesMode, const QString& supportedTypes, TIdentifyFunction onIdentify,
               const QString& ruleText = {}, TRenamedFunction onRenamed = {});
  // The same for organize mode.
  void PrepareOrganize(int addFilesMode, const QString& supportedTypes, TGameLookup lookup,
                       const TOrganizeSettings& settings);
  // Adds the files of a folder ("&Add files" after the folder was chosen).
  void AddFiles(const QString& folder);
  void StartScan();
  void Recalculate();
  // Renames (forward) or undoes (back) the handled lines.
  void RenameFiles(bool forward);
  void SortList();
  void ClearList();
  // "All" (false) or "Selected" (true).
  void SetSelectedOnly(bool selected);
  bool SelectedOnly() const { return selectedOnly_; }
  // "Con&figure...": the rule editor; re-calculates when the rule changed.
  void Configure();
  // "Organi&ze!": plans (and, unless a dry run, carries out) the organizing of the
  // handled lines into the output folder; each line then says where its file went or
  // why it did not. Returns at once; Busy() is true until the run has ended.
  void Organize();
  // The settings as the organize fields show them, and back.
  TOrganizeSettings OrganizeSettings() const;
  void SetOrganizeSettings(const TOrganizeSettings& settings);
  TOrganizeFields& OrganizeFields() { return fields_; }

  bool RenamerMode() const { return renamer_; }
  bool OrganizeMode() const { return organize_; }
  TScanList& List() { return renamer_ ? renamerList_ : organize_ ? organizeList_ : scanList_; }
  TScanList& ScanList() { return scanList_; }
  TScanList& RenamerList() { return renamerList_; }
  TScanList& OrganizeList() { return organizeList_; }
  int AddFilesMode() const { return addFilesMode_; }
  void SetAddFilesMode(int mode);
  const QString& RuleText() const { return ruleText_; }
  bool RenameRunTookPlace() const { return renamed_; }
  QString StatusText() const;
  QTableView& ListView() { return *view_; }
  TRenamingRuleForm& RuleForm();
  // The workers scanning uses (the machine's cores by default).
  void SetWorkerCount(int workers) { workers_ = std::max(1, workers); }
  // The folder the next "&Add files" starts in.
  QString LastFolder() const { return lastFolder_; }

  QAction* AddFilesAction() const { return addFiles_; }
  QAction* StartScanAction() const { return startScan_; }
  QAction* ClearListAction() const { return clearList_; }
  QAction* RenameAction() const { return rename_; }
  QAction* UndoAction() const { return undo_; }
  QAction* RecalculateAction() const { return recalculate_; }
  QAction* ConfigureAction() const { return configure_; }
  QAction* SubFoldersAction() const { return subFolders_; }
  QAction* CompressedAction() const { return compressed_; }
  QAction* OrganizeAction() const { return organizeAction_; }
  // Refreshes the status bar and the buttons (also done whenever the program is idle).
  void UpdateControls();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 public:
  // True while adding, scanning, naming or renaming runs.
  bool Busy() const { return busy_; }

 private:
  // Runs work on the workers for each of count items through the job runner and
  // applies the results in order on this thread while the progress window shows
  // (stoppable with the abort question); apply(i) runs once item i is done; false
  // from it stops the run. cancel is set when the user stops. then receives false when
  // stopped. Returns at once; Busy() is true until then has run.
  void RunWithProgress(int count, int workers, const QString& caption, std::function<void(int)> work,
                       std::function<bool(int)> apply, std::function<void(bool completed)> then = {},
                       std::shared_ptr<std::atomic<bool>> cancel = nullptr);
  void ChooseFolderAndAdd();
  // A line's renaming step, shown and handed on to the database.
  void ApplyRenameOutcome(int line, const TRenameOutcome& outcome);
  // The end of an organize run: its plan shown on the lines, the summary in the status.
  void OrganizeEnded(const TOrganizeRun& run);
  void ChooseOutputFolder();
  QString OrganizeStatusText() const;
  void ApplyMode();
  // The view's selection, kept in the lines' flags.
  void SelectionChanged();
  void ListChanged();
  enum class TMode { Scan, Rename, Organize };
  void LayoutFor(TMode mode);
  int BoundsIndex() const { return renamer_ ? 1 : organize_ ? 2 : 0; }
  void RestoreBounds();
  void StoreBounds();

  TScanList scanList_, renamerList_, organizeList_;
  TScanListModel* model_ = nullptr;
  QTableView* view_ = nullptr;
  QLabel* status_ = nullptr;
  QToolButton* addFilesButton_ = nullptr;
  QAction *addFiles_ = nullptr, *startScan_ = nullptr, *clearList_ = nullptr, *rename_ = nullptr, *undo_ = nullptr;
  QAction *configure_ = nullptr, *all_ = nullptr, *selected_ = nullptr, *sort_ = nullptr, *recalculate_ = nullptr;
  QAction *close_ = nullptr, *subFolders_ = nullptr, *compressed_ = nullptr, *organizeAction_ = nullptr;
  TOrganizeFields fields_;
  TRenamingRuleForm* ruleForm_ = nullptr;
  bool renamer_ = false;
  bool organize_ = false;
  bool organizing_ = false;  // an organize run holds the buttons
  QString organizeSummary_;  // what the last organize run did; empty before one
  TGameLookup lookup_;
  bool selectedOnly_ = false;
  bool renamed_ = false;
  bool moved_ = false;  // an organize run moved files since the dialog was prepared
  bool busy_ = false;
  int addFilesMode_ = afAll;
  int workers_ = 0;
  QString supportedTypes_;
  QString ruleText_;
  QString lastFolder_;
  TIdentifyFunction onIdentify_;
  TRenamedFunction onRenamed_;
  QRect bounds_[3];
};

}  // namespace kv
