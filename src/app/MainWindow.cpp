#include "app/MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/Help.h"
#include "app/MainActions.h"
#include "app/OptionsForm.h"
#include "app/Startup.h"
#include "browser/BlockViewPane.h"
#include "browser/FileListView.h"
#include "browser/IdleCycle.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/FileTypes.h"
#include "platform/Siblings.h"
#include "platform/UserFiles.h"
#include "tools/AboutForm.h"
#include "ui/DialogResizing.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

namespace kv {
namespace {

// The scan of all rows reports to the program's progress window.
class TProgressWindowAdapter : public IScanProgress {
 public:
  void ShowProgress(int maximum, const QString& caption, bool stoppable) override {
    ProgressbarForm().ShowProgress(maximum, caption, stoppable);
  }
  void SetProgress(int position) override { ProgressbarForm().SetProgress(position); }
  bool StopPressed() const override { return ProgressbarForm().StopPressed(); }
  void HideProgress() override { ProgressbarForm().HideProgress(); }
};

}  // namespace

// --- Tmainform

Tmainform::Tmainform(const TCommandLine& commandLine, QWidget* parent)
    : QMainWindow(parent), commandLine_(commandLine) {
  setWindowTitle(RestCaption());
  setObjectName(QStringLiteral("mainform"));
  list_.SetHost(this);
  options_.SystemColours(palette());
  explorer_.SetHost(this);
  navigationLink_ = MakeNavigationLink(*this);
  navigation_ = std::make_unique<TNavigation>(*navigationLink_, list_, explorer_);
  // Information files live beside the folder for extracted entries, in the user's own folder.
  temporaryFolder_ = TemporaryFolder();
  if (!temporaryFolder_.isEmpty()) explorer_.SetInfoFolder(QFileInfo(temporaryFolder_).path());
  progress_ = std::make_unique<TProgressWindowAdapter>();
  list_.SortColumn = 0;
  list_.SortDirection = 1;
  list_.AllowCompressedFolders = true;

  pages_ = new QTabWidget(this);
  setCentralWidget(pages_);
  CreateFilesPage();
  CreateBlockView();
  knowledgePage_ = new QWidget(pages_);
  pages_->addTab(filesPage_, QStringLiteral("Files"));
  pages_->addTab(knowledgePage_, QStringLiteral("Knowledge database"));
  // The database page shows only once a database has been opened.
  pages_->setTabVisible(1, false);
  auto* knowledgeLayout = new QVBoxLayout(knowledgePage_);
  knowledgeLayout->setContentsMargins(0, 0, 0, 0);
  knowledgeForm_ = new TKnowledgeDBForm(knowledgePage_);
  knowledgeForm_->hide();
  knowledgeLayout->addWidget(knowledgeForm_->MakeBarStrip(knowledgePage_));
  knowledgeLayout->addWidget(knowledgeForm_);
  // What the database window asks of the file list.
  knowledgeLink_ = MakeKnowledgeLink(*this);
  knowledgeForm_->SetFileHost(knowledgeLink_.get());
  toolsLink_ = MakeToolsLink(*this);
  tools_ = std::make_unique<TToolsGlue>(*toolsLink_, list_, explorer_, options_, *knowledgeForm_);
  files_ = std::make_unique<TFileActions>(*this, list_, explorer_, options_, execution_, *navigation_, *tools_, *view_,
                                          temporaryFolder_);
  // Leaving the database page remembers the record; coming back reads the records again
  // and returns to it.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    if (page != 1) {
      knowledgeRecord_ = knowledgeForm_->GetCurrentRecordId();
      return;
    }
    if (!knowledgeForm_->Knowledge().IsOpen()) return;
    const int64_t record = knowledgeRecord_;
    QObject* context = new QObject(this);
    connect(knowledgeForm_, &TKnowledgeDBForm::TablesLoaded, context, [this, record, context] {
      knowledgeForm_->LocateRecordId(record);
      context->deleteLater();
    });
    knowledgeForm_->RefreshTables();
  });
  knowledgeInitTimer_ = new QTimer(this);
  knowledgeInitTimer_->setSingleShot(true);
  knowledgeInitTimer_->setInterval(1000);
  connect(knowledgeInitTimer_, &QTimer::timeout, this, &Tmainform::KnowledgeInitTimerTimer);

  execution_.Load();
  resizing_ = new TMainformResizing(this);
  // The icon views of the file list size their icons and thumbnails by the view style;
  // the report's columns and icons follow the layout style.
  resizing_->OnCanScale = [this](QObject* component, bool& allow, Ticonscaling) {
    // The views of the file list size their icons, cells and thumbnails themselves
    // (SetLayoutScale); their headers' columns follow the style as any other.
    if (auto* views = qobject_cast<QAbstractItemView*>(component); views && view_->isAncestorOf(views)) allow = false;
  };
  actions_ = std::make_unique<TMainActions>(this);
  viewGroup_ = actions_->ViewStyleGroup;
  WireActions();
  CreateMenus();
  CreateToolbars();
  // Where the browser goes, it is recorded; and each place's focused row remembered.
  connect(view_, &TFileListView::SelectionChanged, this, &Tmainform::UpdateStatus);
  connect(view_, &TFileListView::DragStatus, this, [this](int count, Qt::DropAction action, int row) {
    draggingOver_ = count > 0;
    if (!draggingOver_) {
      UpdateStatus();
      return;
    }
    const QString text = action == Qt::MoveAction   ? QStringLiteral("Moving %1 file(s)...")
                         : action == Qt::LinkAction ? QStringLiteral("Creating %1 file link(s)...")
                                                    : QStringLiteral("Copying %1 file(s)...");
    infoLabel_->setText(text.arg(count));
    const bool folder = row >= 0 && (list_.Kind(row) == ik_folder || list_.Kind(row) == ik_drive);
    pathLabel_->setText(folder ? FullPath(row) : list_.CurrentPlace.Path());
  });
  // Captions edited in place, files dragged out and dropped in.
  connect(&list_, &TFileList::RenameRequested, this,
          [this](int row, const QString& name) { QTimer::singleShot(0, this, [this, row, name] { files_->RenameRow(row, name); }); });
  connect(&list_, &TFileList::FilesDropped, this,
          [this](const QStringList& paths, int row, Qt::DropAction action) {
            // After the drag has ended: the copy may ask questions.
            QTimer::singleShot(0, this, [this, paths, row, action] { files_->FilesDropped(paths, row, action); });
          });
  connect(view_, &TFileListView::PopupRequested, this, [this](int row, const QPoint& at) {
    if (row >= 0) view_->SetCurrentRow(row);
    const bool entry = row >= 0 && (list_.Kind(row) == ik_file || list_.Kind(row) == ik_archiveentry ||
                                    list_.Kind(row) == ik_archive);
    actions_->ShowExecutionParameters->setEnabled(entry);
    actions_->Open->setEnabled(row >= 0);
    listPopup_->exec(at);
  });
  FillFilterComboBox();

  decoration_ = new TCaptionDecoration(menuBar());
  menuBar()->setCornerWidget(decoration_, Qt::TopRightCorner);

  // The progress window exists for the whole run and shows the percentage in this caption.
  ProgressbarForm().SetMainWindow(this);

  // The idle cycle: queued work, then the caption decoration, actions and status.
  idle_ = new TIdleCycle(explorer_, this);
  idle_->SetPassWork([this] {
    if (decoration_) decoration_->update();
    UpdateActions();
  });
  idle_->Start();
  // The drives are shown as their probes find them.
  connect(&TVolumes::Instance(), &TVolumes::Changed, this, [this] {
    if (list_.CurrentPlace.IsDrives() && !list_.ArchiveMode()) navigation_->RefreshView();
  });
  helpFile_ = kv::HelpFile(QCoreApplication::applicationDirPath());
  // A desktop session that ends (logout) keeps the settings too.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] {
    if (activated_) SaveSettings(true);
  });
  qApp->installEventFilter(this);
  resize(900, 640);
}

Tmainform::~Tmainform() {
  if (qApp) qApp->removeEventFilter(this);
  // The workers may be identifying files with the database: they end before it closes.
  // What was to follow a scan of the rows does not run any more.
  explorer_.ForgetScan();
  explorer_.WaitForWork();
  explorer_.SetIdentifier(nullptr);
  explorer_.SetHost(nullptr);
  list_.SetHost(nullptr);
  // The views read the list until they are gone: they go first, while it still exists
  // (a pending layout, after a change of fonts, would otherwise read it while the
  // window closes).
  hide();
  delete view_;
  view_ = nullptr;
}

QAction* Tmainform::Action(const QString& name) const { return actions_ ? actions_->Find(name) : nullptr; }

void Tmainform::WireActions() {
  const TMainActions& a = *actions_;
  connect(a.Back, &QAction::triggered, this, [this] { navigation_->GoBack(); });
  connect(a.Forward, &QAction::triggered, this, [this] { navigation_->GoForward(); });
  connect(a.BrowseForFolder, &QAction::triggered, this, [this] { navigation_->BrowseForFolder(); });
  connect(a.ParentFolder, &QAction::triggered, this, [this] { navigation_->ParentFolder(); });
  connect(a.DesktopFolder, &QAction::triggered, this, [this] { navigation_->BrowseTo(TShellPlace::Desktop()); });
  connect(a.DrivesFolder, &QAction::triggered, this, [this] { navigation_->BrowseTo(TShellPlace::Drives()); });
  connect(a.Exit, &QAction::triggered, this, &QWidget::close);
  for (int i = 0; i < 6; ++i) connect(a.ViewStyles[i], &QAction::triggered, this, [this, i] { SetViewStyle(i); });
  connect(a.Refresh, &QAction::triggered, this, [this] { navigation_->RefreshView(); });
  connect(a.AllowCompressedFolders, &QAction::toggled, this, [this](bool on) {
    list_.AllowCompressedFolders = on;
    // Without compressed folders an open archive is left for its folder.
    if (!on && list_.ArchiveMode()) navigation_->OpenArchiveFolder(QString());
    else navigation_->RefreshView();
  });
  connect(a.BlockView, &QAction::toggled, this, [this](bool on) {
    // The pane takes two fifths of the height from the pages, leaving the list most.
    const int height = std::max(160, (pages_->height() + (blockDock_->isVisible() ? blockDock_->height() : 0)) * 2 / 5);
    blockDock_->setVisible(on);
    if (on) {
      if (!blockDock_->isFloating()) resizeDocks({blockDock_}, {height}, Qt::Vertical);
      ScheduleBlockView();
    } else {
      blockView_->Clear();
    }
  });
  connect(a.AutomaticGameDetection, &QAction::toggled, this, [this](bool on) {
    explorer_.AutomaticGameDetection = on;
    view_->ActiveView()->viewport()->update();
  });
  connect(a.ScanAllFiles, &QAction::triggered, this,
          [this] { explorer_.ScanAllItems([this](bool) { view_->ActiveView()->viewport()->update(); }); });
  connect(a.SelectAll, &QAction::triggered, this, [this] {
    view_->SelectAll();
    UpdateStatus();
  });
  connect(a.SelectFoundGames, &QAction::triggered, this, [this] { tools_->SelectFoundGames(); });
  connect(a.Abandon, &QAction::triggered, this, [this] {
    explorer_.AbandonFolderInfo = true;
    navigation_->RefreshView();
  });
  for (int i = 0; i < 3; ++i) connect(a.LayoutStyles[i], &QAction::triggered, this, [this, i] { SetLayoutStyle(i); });
  connect(a.ToggleColumns, &QAction::triggered, this, [this] { ToggleColumnsMenu()->exec(QCursor::pos()); });
  connect(a.SortThumbnailsAscending, &QAction::triggered, this, [this] {
    list_.SortByThumbnails(1);
    UpdateActions();
  });
  connect(a.SortThumbnailsDescending, &QAction::triggered, this, [this] {
    list_.SortByThumbnails(2);
    UpdateActions();
  });
  connect(a.Options, &QAction::triggered, this, [this] { EditOptions(); });
  connect(a.SearchKnownGames, &QAction::triggered, this, [this] { tools_->ScanForKnownGames(); });
  connect(a.Renamer, &QAction::triggered, this, [this] { tools_->RenameFiles(); });
  connect(a.ConfigureRenamingRule, &QAction::triggered, this, [this] { tools_->ConfigureRenamingRule(); });
  connect(a.Organize, &QAction::triggered, this, [this] { tools_->OrganizeFiles(); });
  connect(a.AddToFavourites, &QAction::triggered, this, [this] { tools_->AddToFavourites(); });
  connect(a.ExportListToTab, &QAction::triggered, this, [this] { tools_->ExportListToTab(); });
  connect(a.Open, &QAction::triggered, this, [this] { files_->PerformItemAction(0); });
  connect(a.Rename, &QAction::triggered, this, [this] { files_->PerformItemAction(3); });
  connect(a.Delete, &QAction::triggered, this, [this] { files_->PerformItemAction(4); });
  connect(a.CopyTo, &QAction::triggered, this, [this] { files_->PerformItemAction(5); });
  connect(a.MoveTo, &QAction::triggered, this, [this] { files_->PerformItemAction(6); });
  connect(a.NewFolder, &QAction::triggered, this, [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Create sub-folder..."),
                                               QStringLiteral("Enter folder name"), QLineEdit::Normal, QString(), &ok);
    if (ok) files_->CreateNewFolder(name.trimmed());
  });
  connect(a.Properties, &QAction::triggered, this, [this] { files_->PerformItemAction(2); });
  connect(a.About, &QAction::triggered, this, [this] {
    Taboutform about(Taboutform::ProgramPicture(QStringLiteral("Kestrelview")), QStringLiteral("Kestrelview"), this);
    about.exec();
  });
  connect(a.ShowExecutionParameters, &QAction::triggered, this, [this] { files_->ShowExecutionParameters(); });
  for (int i = 0; i < 4; ++i) connect(a.SendScreen[i], &QAction::triggered, this, [this, i] { tools_->SendScreen(i + 1); });
  connect(a.AddKnownGamesToRenamer, &QAction::triggered, this, [this] { tools_->AddKnownGamesToRenamer(); });
  connect(a.Help, &QAction::triggered, this, [this] {
    if (!OpenHelp())
      ShowMessage(QStringLiteral("The help file kestrelview.html was not found beside the program or in its "
                                 "documentation folder."));
  });
  // Context help: the next click on a control shows its hint (see eventFilter).
  connect(a.HelpContext, &QAction::triggered, this, [] {
    if (QWhatsThis::inWhatsThisMode()) QWhatsThis::leaveWhatsThisMode();
    else QWhatsThis::enterWhatsThisMode();
  });
}

void Tmainform::CreateMenus() {
  const TMainMenus menus = BuildMainMenus(*this, *actions_, *knowledgeForm_);
  toolbarsMenu_ = menus.Toolbars;
  listPopup_ = menus.ListPopup;
  // The list is made when it opens, so that it shows the toolbars as they are now.
  connect(toolbarsMenu_, &QMenu::aboutToShow, this, [this] {
    toolbarsMenu_->clear();
    QAction* menu = toolbarsMenu_->addAction(QStringLiteral("Main menu"));
    menu->setCheckable(true);
    menu->setChecked(menuBar()->isVisible());
    connect(menu, &QAction::triggered, this, [this](bool on) { menuBar()->setVisible(on); });
    for (QToolBar* bar : toolbars_) {
      QAction* item = toolbarsMenu_->addAction(bar->windowTitle());
      item->setCheckable(true);
      item->setChecked(bar->isVisible());
      connect(item, &QAction::triggered, bar, &QToolBar::setVisible);
    }
  });
  connect(menus.SendScreen, &QMenu::aboutToShow, this, [this] {
    const bool can = tools_->CanSendScreen();
    for (QAction* send : actions_->SendScreen) send->setEnabled(can);
  });
  windowPopup_ = new QMenu(this);
  connect(windowPopup_->addAction(QStringLiteral("&Reactivate main menu bar")), &QAction::triggered, this,
          [this] { menuBar()->show(); });
}

void Tmainform::CreateToolbars() {
  const TMainToolbars bars = BuildMainToolbars(*this, *actions_);
  toolbars_ = bars.All;
  // Back and forward drop down the places before and after this one.
  for (QAction* action : {actions_->Back, actions_->Forward}) {
    auto* button = qobject_cast<QToolButton*>(bars.History->widgetForAction(action));
    if (!button) continue;
    auto* menu = new QMenu(button);
    const bool back = action == actions_->Back;
    connect(menu, &QMenu::aboutToShow, this, [this, menu, back] { navigation_->FillHistoryMenu(menu, back); });
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }

  // The place's path, where a folder can be typed or pasted: on a row of its own.
  addToolBarBreak(Qt::TopToolBarArea);
  QToolBar* addressBar = new QToolBar(QStringLiteral("Address"), this);
  addressBar->setObjectName(QStringLiteral("AddressBar"));
  address_ = new QLineEdit(addressBar);
  address_->setObjectName(QStringLiteral("AddressField"));
  address_->setToolTip(QStringLiteral("the current folder; type or paste a folder and press Enter to go there"));
  address_->setClearButtonEnabled(true);
  addressBar->addWidget(address_);
  connect(address_, &QLineEdit::returnPressed, this, [this] {
    const QString typed = address_->text();
    if (navigation_->ChangeFolder(typed)) {
      view_->ActiveView()->setFocus();
      return;
    }
    // The place shown stays: the field says so again, after saying what was wrong.
    address_->setText(CurrentPlaceText());
    ShowMessage(QStringLiteral("The folder \"%1\" does not exist.").arg(typed.trimmed()));
    address_->selectAll();
  });
  addToolBar(Qt::TopToolBarArea, addressBar);
  toolbars_.push_back(addressBar);
}

void Tmainform::CreateFilesPage() {
  filesPage_ = new QWidget(this);
  auto* layout = new QVBoxLayout(filesPage_);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  view_ = new TFileListView(list_, filesPage_);
  view_->SetDrawSource(this);
  view_->setWhatsThis(QStringLiteral(
      "The objects of the current folder or compressed file. Double-click a folder to open it; "
      "with automatic game detection on, known games show their names."));
  layout->addWidget(view_, 1);
  connect(view_, &TFileListView::RowActivated, this, [this](int row) { files_->ListDoubleClicked(row); });
  connect(view_, &TFileListView::RowClicked, this, [this] { files_->ListClicked(); });
  connect(view_, &TFileListView::HeaderClicked, this, [this](int column) { list_.ColumnClick(column); });

  auto* filterPanel = new QWidget(filesPage_);
  auto* filterRow = new QHBoxLayout(filterPanel);
  filterRow->setContentsMargins(0, 0, 0, 0);
  filterCombo_ = new QComboBox(filterPanel);
  filterCombo_->setObjectName(QStringLiteral("FilterComboBox"));
  filterCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  filterCombo_->setMinimumContentsLength(30);
  filterCombo_->setToolTip(QStringLiteral("which files are listed"));
  allFilesButton_ = new QToolButton(filterPanel);
  allFilesButton_->setObjectName(QStringLiteral("FilterAllFilesButton"));
  allFilesButton_->setText(QStringLiteral("*.*"));
  allFilesButton_->setToolTip(QStringLiteral("show all files"));
  allFilesButton_->setCheckable(true);
  filterRow->addWidget(filterCombo_, 1);
  filterRow->addWidget(allFilesButton_);
  layout->addWidget(filterPanel);
  connect(allFilesButton_, &QToolButton::toggled, this, &Tmainform::FilterAllFilesButtonClick);

  auto* statusPanel = new QWidget(filesPage_);
  auto* statusRow = new QHBoxLayout(statusPanel);
  statusRow->setContentsMargins(0, 0, 0, 0);
  progressBar_ = new QProgressBar(statusPanel);
  progressBar_->setMaximumWidth(120);
  progressBar_->setTextVisible(false);
  progressBar_->setVisible(false);
  infoLabel_ = new QLabel(statusPanel);
  infoLabel_->setObjectName(QStringLiteral("InfoLabel"));
  pathLabel_ = new QLabel(statusPanel);
  pathLabel_->setObjectName(QStringLiteral("PathLabel"));
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pathLabel_->setToolTip(QStringLiteral("the place listed"));
  infoLabel_->setToolTip(QStringLiteral("the number of objects listed"));
  statusRow->addWidget(progressBar_);
  statusRow->addWidget(infoLabel_);
  statusRow->addWidget(pathLabel_, 1);
  layout->addWidget(statusPanel);
}

void Tmainform::CreateBlockView() {
  blockDock_ = new QDockWidget(QStringLiteral("Blocks"), this);
  blockDock_->setObjectName(QStringLiteral("BlockViewDock"));
  // The View menu's action is the one switch: the pane has no close button of its own.
  blockDock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  blockView_ = new TBlockViewPane(blockDock_);
  blockView_->SetRunner([this](std::function<void()> work, std::function<void()> then) {
    explorer_.RunInBackground(std::move(work), std::move(then));
  });
  blockDock_->setWidget(blockView_);
  addDockWidget(Qt::BottomDockWidgetArea, blockDock_);
  blockDock_->hide();
  connect(list_.Selection(), &QItemSelectionModel::currentRowChanged, this, [this] { ScheduleBlockView(); });
  connect(&list_, &QAbstractItemModel::modelReset, this, [this] { ScheduleBlockView(); });
}

void Tmainform::ScheduleBlockView() {
  if (blockViewScheduled_ || !actions_->BlockView ||
      !actions_->BlockView->isChecked())
    return;
  blockViewScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    blockViewScheduled_ = false;
    ShowFocusedInBlockView();
  });
}

void Tmainform::ShowFocusedInBlockView() {
  if (!actions_->BlockView->isChecked()) return;
  const int row = view_->CurrentRow();
  if (row < 0 || row >= list_.RowCount()) {
    blockView_->Clear();
    return;
  }
  const TItemKind kind = list_.Kind(row);
  const bool readable = list_.ArchiveMode() ? kind != ik_archivedir : kind == ik_file || kind == ik_archive;
  if (!readable) {
    blockView_->Clear(list_.Caption(row));
    return;
  }
  blockView_->ShowRequest(explorer_.ThumbnailRequestFor(row));
}

void Tmainform::FillFilterComboBox() {
  // The supported-file filter replaces the all-files entry: the "*.*" button is for that.
  const QStringList parts = QString::fromStdString(BuildFileFilter({}, 0x1001)).split(QLatin1Char('|'));
  QSignalBlocker block(filterCombo_);
  filterCombo_->clear();
  filterMasks_.clear();
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    filterCombo_->addItem(parts[i]);
    filterMasks_.push_back(parts[i + 1]);
  }
  connect(filterCombo_, &QComboBox::currentIndexChanged, this, &Tmainform::FilterComboBoxChange,
          Qt::UniqueConnection);
  filterCombo_->setCurrentIndex(0);
  list_.LastFilterIndex = filterMasks_.empty() ? -1 : 0;
  list_.FilterText = filterMasks_.empty() ? QStringLiteral("*.*") : filterMasks_[0];
}

void Tmainform::FilterComboBoxChange(int index) {
  if (index < 0 || index >= static_cast<int>(filterMasks_.size()) || index == list_.LastFilterIndex) return;
  list_.LastFilterIndex = index;
  list_.FilterText = filterMasks_[static_cast<size_t>(index)];
  navigation_->RefreshView();
}

void Tmainform::FilterAllFilesButtonClick(bool down) {
  list_.AllFilesButton = down;
  filterCombo_->setEnabled(!down);
  navigation_->RefreshView();
}

void Tmainform::SetViewStyle(int style) {
  view_->SetViewStyle(static_cast<TViewStyle>(style));
  const QList<QAction*> styles = viewGroup_->actions();
  if (style >= 0 && style < styles.size()) styles[style]->setChecked(true);
  // The thumbnail order belongs to the thumbnail views.
  if (!list_.ThumbnailMode && list_.SortColumn == -1) {
    list_.SortColumn = 0;
    list_.SortDirection = 1;
    list_.SortList(true);
  }
  UpdateActions();
}

bool Tmainform::EditOptions() {
  bool thumbnailsChanged = false;
  TOptionsFields fields{options_, knowledgeForm_->Settings, knowledgeForm_->DefaultDownloadDir,
                        knowledgeForm_->OverwriteMode, execution_};
  if (!kv::EditOptions(this, fields, thumbnailsChanged)) return false;
  execution_.Save();
  knowledgeForm_->Settings.Write();
  view_->SetThumbnailSize(options_.ThumbnailWidth, options_.ThumbnailHeight);
  SetLayoutStyle(options_.IconScaling);
  if (thumbnailsChanged && list_.ThumbnailMode) navigation_->RefreshView();
  knowledgeForm_->SetNewRecordColor(options_.KnowledgeNewRecordBackground);
  knowledgeForm_->SetChangedRecordColor(options_.KnowledgeChangedRecordBackground);
  knowledgeForm_->SetChangedEntryColor(options_.KnowledgeChangedEntryTextColor);
  view_->ActiveView()->viewport()->update();
  return true;
}

void Tmainform::SetLayoutStyle(int style) {
  if (style < ics_small || style > ics_large) style = ics_small;
  options_.IconScaling = style;
  actions_->LayoutStyles[static_cast<size_t>(std::clamp(style, 0, 2))]->setChecked(true);
  resizing_->SetIconScaling(static_cast<Ticonscaling>(style));
  view_->SetLayoutScale(ScaleFactor(static_cast<Ticonscaling>(style)));
  ApplyToAllDialogs(static_cast<Ticonscaling>(style));
}

QMenu* Tmainform::ToggleColumnsMenu() {
  if (!columnsMenu_) columnsMenu_ = new QMenu(this);
  columnsMenu_->clear();
  QHeaderView* header = view_->ReportView()->header();
  for (int c = 0; c < header->count(); ++c) {
    QString title = QString::fromLatin1(ColumnInfo(c).Title);
    if (title.endsWith(QLatin1Char(':'))) title.chop(1);
    QAction* item = columnsMenu_->addAction(title);
    item->setCheckable(true);
    const bool shown = !header->isSectionHidden(c) && header->sectionSize(c) > 0;
    item->setChecked(shown);
    // A shown column is hidden; a hidden one comes back 100 pixels wide.
    connect(item, &QAction::triggered, this, [header, c, shown] {
      header->setSectionHidden(c, shown);
      if (!shown) header->resizeSection(c, 100);
    });
  }
  return columnsMenu_;
}

void Tmainform::OpenFocusedRow() { files_->PerformItemAction(0); }

void Tmainform::ShowMessage(const QString& text) { ShowInformation(this, text); }

QString Tmainform::KnowledgeDatabasePath() const {
  return commandLine_.DatabasePath.isEmpty() ? DefaultDatabasePath() : commandLine_.DatabasePath;
}

void Tmainform::KnowledgeInitTimerTimer() {
  knowledgeInitTimer_->stop();
  infoLabel_->setText(QStringLiteral("Initializing database - please wait..."));
  knowledgeForm_->OpenKnowledgeDatabase(
      KnowledgeDatabasePath(), WriteProtection(), options_.FileScanAllowPlainScanning, [this](bool open, bool) {
        if (open) {
          knowledgeForm_->SetNewRecordColor(options_.KnowledgeNewRecordBackground);
          knowledgeForm_->SetChangedRecordColor(options_.KnowledgeChangedRecordBackground);
          knowledgeForm_->show();
          pages_->setTabVisible(1, true);
          // Files are identified with the database from now on: rows already shown are examined again.
          explorer_.SetIdentifier(&knowledgeForm_->Knowledge());
          knowledgeForm_->SetDownloadFolder(temporaryFolder_);
          ApplyKnowledgeColumnSettings();
          navigation_->RefreshView();
        }
        databaseStartDone_ = true;
        UpdateStatus();
        UpdateActions();
      });
}

void Tmainform::FirstActivation() {
  if (activated_) return;
  activated_ = true;
  SetWriteProtection(commandLine_.WriteProtection);
  MoveFilesFromBesideProgram();
  navigation_->LoadHistory();
  // Siblings find this program on its socket and may ask it to show a file.
  siblingServer_ = new TSiblingServer(this);
  connect(siblingServer_, &TSiblingServer::RecordReceived, this, [this](quint32 word, const QByteArray& bytes) {
    if (word == 0) navigation_->ShowFileFromSibling(QString::fromUtf8(bytes));
  });
  siblingServer_->Listen(kKestrelview);
  const TShellPlace start = commandLine_.StartFolder.isEmpty() ? TShellPlace::Home()
                                                               : TShellPlace::Folder(commandLine_.StartFolder);
  if (!commandLine_.StartArchive.isEmpty()) {
    // An entry of an archive: the archive's folder, then the archive open with the entry focused.
    navigation_->BrowseTo(start, QFileInfo(commandLine_.StartArchive).fileName());
    navigation_->Selection().RememberArchive(commandLine_.StartArchive, commandLine_.StartFile);
    navigation_->OpenArchiveFolder(commandLine_.StartArchive);
  } else if (!navigation_->BrowseTo(start, commandLine_.StartFile)) {
    navigation_->BrowseTo(TShellPlace::Home());
  } else if (!commandLine_.StartMarks.isEmpty()) {
    // Several files opened at once: all of them marked, the first focused.
    const QStringList given = QStringList{commandLine_.StartFile} + commandLine_.StartMarks;
    list_.MarkRows([this, &given](int row) { return given.contains(list_.Name(row)); });
  }
  // What was asked for and leads to nothing is said, not passed over.
  if (!commandLine_.Missing.isEmpty())
    ShowError(this, QStringLiteral("Not found: %1").arg(commandLine_.Missing.join(QStringLiteral(", "))));
  LoadSettings();
  // The database opens a moment later, once the window shows.
  knowledgeInitTimer_->start();
  view_->ActiveView()->setFocus();
  UpdateActions();
}

void Tmainform::MoveFilesFromBesideProgram() {
  // Files an earlier version kept beside the program go where per-user files belong,
  // once; the user is told where they are now.
  QStringList said;
  QStringList names{QStringLiteral("Kestrelview.his")};
  if (commandLine_.DatabasePath.isEmpty()) names << DatabaseFileName();
  for (const QString& name : names) {
    QString why;
    const QString moved = MoveFileFromBesideProgram(name, &why);
    if (!moved.isEmpty()) said << QStringLiteral("%1 was moved from the program's folder to %2.").arg(name, moved);
    else if (!why.isEmpty()) said << why;
  }
  if (!said.isEmpty()) ShowMessage(said.join(QStringLiteral("\r\n")));
}

bool Tmainform::OpenHelp() {
  if (helpFile_.isEmpty()) return false;
  helpWindow_ = ShowHelp(this, helpWindow_, helpFile_);
  return true;
}

void Tmainform::closeEvent(QCloseEvent* event) {
  explorer_.SaveFolderInfo();
  navigation_->SaveHistory();
  if (activated_) SaveSettings();
  QMainWindow::closeEvent(event);
}

void Tmainform::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FirstActivation();
}

void Tmainform::UpdateActions() {
  const bool thumbnails = list_.ThumbnailMode;
  QAction* up = actions_->SortThumbnailsAscending;
  QAction* down = actions_->SortThumbnailsDescending;
  up->setEnabled(thumbnails);
  down->setEnabled(thumbnails);
  up->setChecked(list_.SortColumn == -1 && list_.SortDirection == 1);
  down->setChecked(list_.SortColumn == -1 && list_.SortDirection == 2);
  const bool report = ReportStyle();
  const bool database = explorer_.DatabaseOpen();
  actions_->AutomaticGameDetection->setEnabled(report && database);
  actions_->ScanAllFiles->setEnabled(report && database);
  actions_->SelectFoundGames->setEnabled(report && database);
  for (QAction* send : actions_->SendScreen) send->setEnabled(thumbnails);
  actions_->Back->setEnabled(navigation_->History().CanGoBack());
  actions_->Forward->setEnabled(navigation_->History().CanGoForward());
  // Up from anywhere but the root of all places (the drives), or out of an archive.
  actions_->ParentFolder
      ->setEnabled(list_.ArchiveMode() || (list_.CurrentPlace.IsValid() && !list_.CurrentPlace.IsDrives()));
  knowledgeForm_->UpdateActions();
  UpdateStatus();
}

void Tmainform::UpdateStatus() {
  // While files are dragged over the list the status tells about the drop.
  if (draggingOver_) return;
  const int count = list_.RowCount();
  const int marked = list_.SelectedCount(false);
  infoLabel_->setText(marked > 0 ? QStringLiteral("%1 selected file(s)").arg(marked) : QStringLiteral("%1 file(s)").arg(count));
  const QString path = CurrentPlaceText();
  if (pathLabel_->text() != path) pathLabel_->setText(path);
  // The address shows the place unless the user is typing in it.
  if (address_ && !address_->hasFocus() && address_->text() != path) address_->setText(path);
}

QString Tmainform::CurrentPlaceText() const {
  if (list_.ArchiveMode()) return list_.CurrentArchive;
  return list_.CurrentPlace.IsDrives() ? list_.CurrentPlace.DisplayName() : list_.CurrentPlace.Path();
}

void Tmainform::DeleteTemporaryFiles() {
  setWindowTitle(windowTitle() + QStringLiteral(" (deleting temporary files...)"));
  RemoveTemporaryFolder();
}

QMenu* Tmainform::WindowPopup() { return menuBar()->isVisible() ? nullptr : windowPopup_; }

void Tmainform::contextMenuEvent(QContextMenuEvent* event) {
  if (QMenu* popup = WindowPopup()) popup->exec(event->globalPos());
  else QMainWindow::contextMenuEvent(event);
}

bool Tmainform::eventFilter(QObject* watched, QEvent* event) {
  // Context help: a click on a control of this window shows its hint.
  if ((event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = kv::ContextHelpText(static_cast<QWidget*>(watched), help->globalPos());
    if (text.isEmpty()) return false;
    if (event->type() == QEvent::WhatsThis) QWhatsThis::showText(help->globalPos(), text, static_cast<QWidget*>(watched));
    event->accept();
    return true;
  }
  // Keys on the list: Enter, Backspace, Ctrl+Enter and the cursor keys as the options
  // say. Only the list's own keys: a key an editor inside it leaves (the Enter that ends
  // renaming in place) passes the list on its way up, and must not open the file.
  QAbstractItemView* list = view_->ActiveView();
  const bool listKey = event->type() == QEvent::KeyPress && watched == list && list->hasFocus();
  if (listKey && files_->ListKey(static_cast<QKeyEvent*>(event))) return true;
  // "+" and "-" on the focused row of a thumbnail view show its next or previous picture.
  if (listKey && list_.ThumbnailMode) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->text() == QLatin1String("+") || key->text() == QLatin1String("-")) {
      const int row = view_->CurrentRow();
      if (key->text() == QLatin1String("+")) explorer_.NextPicture(row);
      else explorer_.PreviousPicture(row);
      return true;
    }
  }
  // The mouse's back and forward buttons go back and forward, anywhere in the window.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button == Qt::BackButton || button == Qt::ForwardButton) {
      if (button == Qt::BackButton) navigation_->GoBack();
      else navigation_->GoForward();
      return true;
    }
  }
  // F10 released without modifiers brings back a hidden menu bar, wherever the focus is.
  if (event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat() &&
        !menuBar()->isVisible() && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
      menuBar()->show();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- IExploreHost and IRowDrawSource

bool Tmainform::RowVisible(int row) const {
  QAbstractItemView* view = view_->ActiveView();
  const QRect bounds = view->visualRect(list_.index(row, 0));
  return bounds.isValid() && bounds.intersects(view->viewport()->rect()) && view->isVisible();
}

void Tmainform::RedrawRow(int row) {
  if (row < 0) view_->ActiveView()->viewport()->update();
  else list_.RowChanged(row);
}

bool Tmainform::ReportStyle() const {
  return view_->ViewStyle() == TViewStyle::Details || view_->ViewStyle() == TViewStyle::ThumbnailDetails;
}

void Tmainform::DetectionSwitchedOn() {
  QSignalBlocker block(actions_->AutomaticGameDetection);
  actions_->AutomaticGameDetection->setChecked(true);
}

QString Tmainform::FullPath(int row) const { return list_.FullPath(row); }

// --- IFileListHost

bool Tmainform::CanFocus() const { return pages_->currentWidget() == filesPage_; }

void Tmainform::BeginBusy() {
  if (busy_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void Tmainform::EndBusy() {
  if (busy_ > 0 && --busy_ == 0) QApplication::restoreOverrideCursor();
}

}  // namespace kv
