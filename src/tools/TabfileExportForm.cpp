/*
 * The export dialog: it asks for the output file, whether the game scan runs, which kinds of rows
 * are included, and whether every entry or only the selection is exported. Execute loads the given
 * settings into the fields and runs the dialog modally. On "Start" it reads the fields back into
 * the settings and selectedOnly. UpdateControls runs after each edit of the name and each radio
 * toggle. It allows "Start" only when the name, resolved against the folder Load received, names a
 * file in an existing folder, and it turns off the include boxes while only the selection is
 * exported.
 */
#include "tools/TabfileExportForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"

namespace kv {
namespace {

// A sunken horizontal rule between two groups of options; the dialog owns it through parent.
QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

TTabfileExportForm::TTabfileExportForm(QWidget* parent) : QDialog(parent) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setObjectName(QStringLiteral("TabfileExportForm"));
  setWindowTitle(QStringLiteral("Tabulator text file export"));
  auto* layout = new QVBoxLayout(this);

  auto* label = new QLabel(QStringLiteral("Enter file name and select directory:"), this);
  layout->addWidget(label);
  auto* fileRow = new QHBoxLayout;
  fileName_ = new QLineEdit(this);
  fileName_->setObjectName(QStringLiteral("FileNameEdit"));
  label->setBuddy(fileName_);
  browse_ = new QToolButton(this);
  browse_->setObjectName(QStringLiteral("BrowseButton"));
  browse_->setText(QStringLiteral("..."));
  fileRow->addWidget(fileName_, 1);
  fileRow->addWidget(browse_);
  layout->addLayout(fileRow);
  layout->addWidget(Line(this));

  // Two groups of two: each pair excludes only its own partner.
  scan_ = new QRadioButton(QStringLiteral("Perform a game scan and include full game info"), this);
  scan_->setObjectName(QStringLiteral("ScanButton"));
  noScan_ = new QRadioButton(QStringLiteral("Do not include game info, only file info"), this);
  noScan_->setObjectName(QStringLiteral("NoScanButton"));
  auto* scanGroup = new QButtonGroup(this);
  scanGroup->addButton(scan_);
  scanGroup->addButton(noScan_);
  layout->addWidget(scan_);
  layout->addWidget(noScan_);
  layout->addWidget(Line(this));

  notFound_ = new QCheckBox(QStringLiteral("Include files without detected game info"), this);
  notFound_->setObjectName(QStringLiteral("NotFoundBox"));
  systemFolders_ = new QCheckBox(QStringLiteral("Include system folders (non-recursive!)"), this);
  systemFolders_->setObjectName(QStringLiteral("SystemFoldersBox"));
  folders_ = new QCheckBox(QStringLiteral("Include folders (non-recursive!)"), this);
  folders_->setObjectName(QStringLiteral("FoldersBox"));
  compressed_ = new QCheckBox(QStringLiteral("Include compressed files (non-recursive!)"), this);
  compressed_->setObjectName(QStringLiteral("CompressedBox"));
  for (QCheckBox* box : {notFound_, systemFolders_, folders_, compressed_}) layout->addWidget(box);
  layout->addWidget(Line(this));

  allFiles_ = new QRadioButton(QStringLiteral("Include all displayed files"), this);
  allFiles_->setObjectName(QStringLiteral("AllFilesButton"));
  selectedFiles_ = new QRadioButton(QStringLiteral("Include selected files only"), this);
  selectedFiles_->setObjectName(QStringLiteral("SelectedFilesButton"));
  auto* selectionGroup = new QButtonGroup(this);
  selectionGroup->addButton(allFiles_);
  selectionGroup->addButton(selectedFiles_);
  layout->addWidget(allFiles_);
  layout->addWidget(selectedFiles_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  start_ = new QPushButton(QStringLiteral("Start"), this);
  start_->setObjectName(QStringLiteral("StartButton"));
  start_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  buttons->addWidget(start_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // The dialog takes its layout's size hint and keeps it, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(start_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse_, &QToolButton::clicked, this, &TTabfileExportForm::BrowseFileName);
  connect(fileName_, &QLineEdit::textChanged, this, &TTabfileExportForm::UpdateControls);
  // The check boxes need no connection: whether they are enabled depends only on the name and
  // these buttons.
  for (QRadioButton* button : {scan_, noScan_, allFiles_, selectedFiles_})
    connect(button, &QRadioButton::toggled, this, &TTabfileExportForm::UpdateControls);
  // Fills the fields with the default settings and the current folder, so that even a dialog shown
  // without Execute starts in a valid state. With anySelected false, "all" is checked and both
  // selection buttons are greyed out.
  Load(TExportSettings(), false, QDir::currentPath());
}

void TTabfileExportForm::Load(const TExportSettings& settings, bool anySelected, const QString& baseFolder) {
  baseFolder_ = baseFolder;
  fileName_->setText(settings.ExportFilename);
  (settings.ExportScanAllFiles ? scan_ : noScan_)->setChecked(true);
  notFound_->setChecked(settings.ExportIncludingNotFound);
  systemFolders_->setChecked(settings.ExportIncludingSystemFolders);
  folders_->setChecked(settings.ExportIncludingFolders);
  compressed_->setChecked(settings.ExportIncludingCompressed);
  // With nothing selected, neither choice can be changed and "all" stays checked. With a
  // selection, exporting it is preselected.
  allFiles_->setEnabled(anySelected);
  selectedFiles_->setEnabled(anySelected);
  (anySelected ? selectedFiles_ : allFiles_)->setChecked(true);
  UpdateControls();
}

TExportSettings TTabfileExportForm::Settings() const {
  TExportSettings settings;
  // The name is kept as typed, relative or absolute; ExportPath resolves it when needed.
  settings.ExportFilename = fileName_->text();
  settings.ExportScanAllFiles = scan_->isChecked();
  settings.ExportIncludingNotFound = notFound_->isChecked();
  settings.ExportIncludingSystemFolders = systemFolders_->isChecked();
  settings.ExportIncludingFolders = folders_->isChecked();
  settings.ExportIncludingCompressed = compressed_->isChecked();
  return settings;
}

bool TTabfileExportForm::SelectedOnly() const { return selectedFiles_->isChecked(); }

QString TTabfileExportForm::ExportPath() const { return ResolveExportPath(fileName_->text(), baseFolder_); }

bool TTabfileExportForm::StartEnabled() const { return start_->isEnabled(); }

void TTabfileExportForm::UpdateControls() {
  const QString path = ExportPath();
  // A name must be left after the folder part: a bare folder is no file to write.
  const bool named = !path.isEmpty() && !fileName_->text().endsWith(QLatin1Char('/')) && !QFileInfo(path).isDir();
  // Only the containing folder must exist; the file itself is created or replaced on export.
  start_->setEnabled(named && QFileInfo(QFileInfo(path).absolutePath()).isDir());
  const bool all = allFiles_->isChecked();
  // An export of the selection takes every selected entry: the include choices do not apply.
  notFound_->setEnabled(all && scan_->isChecked());
  systemFolders_->setEnabled(all);
  folders_->setEnabled(all);
  compressed_->setEnabled(all);
}

void TTabfileExportForm::BrowseFileName() {
  QFileDialog dialog(this, QStringLiteral("Select file name"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  // The export replaces the file on "Start"; choosing it here writes nothing yet.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // The chooser opens in the folder the field resolves to, if that folder exists, and with its
  // file name preselected.
  const QFileInfo current(ExportPath());
  if (current.absoluteDir().exists()) dialog.setDirectory(current.absolutePath());
  if (!current.fileName().isEmpty()) dialog.selectFile(current.fileName());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The chosen path is absolute, so ResolveExportPath only cleans it; the native separators are
  // for display.
  fileName_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

// On "Cancel", false is returned and settings and selectedOnly keep their values.
bool TTabfileExportForm::Execute(TExportSettings& settings, bool anySelected, const QString& baseFolder,
                                 bool& selectedOnly) {
  Load(settings, anySelected, baseFolder);
  if (exec() != QDialog::Accepted) return false;
  // Settings builds a fresh value from the fields, so all six stored settings are replaced, the
  // file name included.
  settings = Settings();
  selectedOnly = SelectedOnly();
  return true;
}

}  // namespace kv
