// The dialog of the tab-separated export of the file list: the output file, whether a
// game scan runs first, which kinds of entries are included and whether only the
// selected entries are exported.
#pragma once

#include <QDialog>

#include "tools/TabExport.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kv {

class TTabfileExportForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTabfileExportForm(QWidget* parent = nullptr);

  // Shows the dialog modally with the settings; anySelected says whether any entry of
  // the list is selected, baseFolder is the folder a relative file name is taken in.
  // "Start" gives true with the settings changed and selectedOnly set; "Cancel" false
  // with both left as they were.
  bool Execute(TExportSettings& settings, bool anySelected, const QString& baseFolder, bool& selectedOnly);

  // --- the steps of Execute (the tests use them on a dialog that is not shown)
  // Fills the controls. Without a selection, "Include all displayed files" is set and
  // both selection buttons are disabled; with one, "Include selected files only" is set.
  void Load(const TExportSettings& settings, bool anySelected, const QString& baseFolder);
  // The settings as the controls hold them (the check boxes also while disabled).
  TExportSettings Settings() const;
  bool SelectedOnly() const;
  // The output file's path: the file name, a relative one taken in the base folder.
  QString ExportPath() const;
  // "Start" is enabled while the folder of the file name exists.
  bool StartEnabled() const;
  // Enables the controls by what is chosen (also done whenever a choice changes).
  void UpdateControls();
  // The "..." button: a save dialog that puts the chosen file into the file name.
  void BrowseFileName();

  QLineEdit* FileNameEdit() const { return fileName_; }
  QToolButton* BrowseButton() const { return browse_; }
  QRadioButton* ScanButton() const { return scan_; }
  QRadioButton* NoScanButton() const { return noScan_; }
  QCheckBox* NotFoundBox() const { return notFound_; }
  QCheckBox* SystemFoldersBox() const { return systemFolders_; }
  QCheckBox* FoldersBox() const { return folders_; }
  QCheckBox* CompressedBox() const { return compressed_; }
  QRadioButton* AllFilesButton() const { return allFiles_; }
  QRadioButton* SelectedFilesButton() const { return selectedFiles_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QString baseFolder_;
  QLineEdit* fileName_ = nullptr;
  QToolButton* browse_ = nullptr;
  QRadioButton* scan_ = nullptr;
  QRadioButton* noScan_ = nullptr;
  QCheckBox* notFound_ = nullptr;
  QCheckBox* systemFolders_ = nullptr;
  QCheckBox* folders_ = nullptr;
  QCheckBox* compressed_ = nullptr;
  QRadioButton* allFiles_ = nullptr;
  QRadioButton* selectedFiles_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace kv
