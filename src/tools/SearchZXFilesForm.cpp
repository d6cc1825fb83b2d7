#include "tools/SearchZXFilesForm.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <new>

#include "tools/Renamer.h"
#include "tools/RenamingRuleForm.h"
#include "ui/DatabaseGrid.h"
#include "ui/DialogResizing.h"
#include "ui/JobRunner.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

namespace kv {

namespace {

// The colour of each state's mark.
QColor StateColour(int state) {
  switch (state) {
    case ssReady: return QColor(0xA0, 0xA0, 0xA0);
    case ssIdentified: return QColor(0x20, 0xA0, 0x20);
    case ssNotIdentified: return QColor(0xD0, 0x30, 0x30);
    case ssNameReady: return QColor(0x30, 0x70, 0xE0);
    case ssRenamed: return QColor(0x10, 0x80, 0x10);
    case ssRenameFailed: return QColor(0x90, 0x00, 0x00);
    case ssFixedNameReady: return QColor(0x80, 0x50, 0xD0);
    case ssFixedRenamed: return QColor(0x50, 0x90, 0x50);
    default: return QColor(0xE0, 0x90, 0x20);
  }
}

QString StateText(int state) {
  switch (state) {
    case ssReady: return QStringLiteral("ready for scanning");
    case ssIdentified: return QStringLiteral("identified");
    case ssNotIdentified: return QStringLiteral("not identified");
    case ssNameReady: return QStringLiteral("identified, ready for renaming");
    case ssRenamed: return QStringLiteral("renamed");
    case ssRenameFailed: return QStringLiteral("renaming failed");
    case ssFixedNameReady: return QStringLiteral("ready for renaming");
    case ssFixedRenamed: return QStringLiteral("renamed");
    default: return QStringLiteral("the rule gives no name");
  }
}

// The desktop's icon for a file name, by its type (one look-up per extension).
QIcon FileIcon(const QString& name) {
  static QHash<QString, QIcon> icons;
  const QString suffix = QFileInfo(name).suffix().toLower();
  auto it = icons.constFind(suffix);
  if (it != icons.constEnd()) return *it;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  icons.insert(suffix, icon);
  return icon;
}

struct TColumn {
  const char* title;
  int width;
  Qt::Alignment align;
};
const TColumn kScanColumns[] = {{"File name:", 300, Qt::AlignLeft},
                                {"File size:", 100, Qt::AlignRight},
                                {"File checksum:", 110, Qt::AlignHCenter}};
const TColumn kRenamerColumns[] = {{"Source file name:", 200, Qt::AlignLeft},
                                   {"Dest. file name:", 200, Qt::AlignLeft},
                                   {"File size:", 100, Qt::AlignLeft},
                                   {"File checksum:", 100, Qt::AlignLeft}};

}  // namespace

// The lines of the list shown.
class TScanListModel : public QAbstractTableModel {
 public:
  explicit TScanListModel(QObject* parent) : QAbstractTableModel(parent) {}
  void SetList(TScanList* list, bool renamer) {
    beginResetModel();
    list_ = list;
    renamer_ = renamer;
    endResetModel();
  }
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void LineChanged(int line) { emit dataChanged(index(line, 0), index(line, columnCount() - 1)); }
  bool Renamer() const { return renamer_; }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !list_ ? 0 : list_->Count(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : renamer_ ? 4 : 3; }
  // Which columns hold paths (drawn shortened).
  bool IsPathColumn(int column) const { return column == 0 || (renamer_ && column == 1); }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const TColumn& column = renamer_ ? kRenamerColumns[section] : kScanColumns[section];
    if (role == Qt::DisplayRole) return QString::fromLatin1(column.title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.align | Qt::AlignVCenter);
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!list_ || !index.isValid() || index.row() >= list_->Count()) return {};
    const TScanEntry& e = list_->Entry(index.row());
    const int column = renamer_ || index.column() == 0 ? index.column() : index.column() + 1;
    if (role == Qt::DisplayRole) {
      switch (column) {
        case 0: return e.Text();
        case 1: return e.DestinationText();
        case 2: return e.size;
        case 3: return e.crc;
      }
    }
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue((renamer_ ? kRenamerColumns[index.column()] : kScanColumns[index.column()]).align |
                                 Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && column == 0) return e.Text() + QStringLiteral(" (") + StateText(e.state) + ')';
    if (role == Qt::UserRole) return e.state;
    return {};
  }

 private:
  TScanList* list_ = nullptr;
  bool renamer_ = false;
};

namespace {

// Paths drawn shortened to their column; the first column also shows the state's mark
// and the file's icon.
class TScanLineDelegate : public QStyledItemDelegate {
 public:
  TScanLineDelegate(TScanListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!model_->IsPathColumn(index.column())) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QRect rect = opt.rect.adjusted(2, 0, -2, 0);
    const int icon = std::min(16, rect.height() - 2);
    if (index.column() == 0) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(StateColour(index.data(Qt::UserRole).toInt()));
      const int d = std::max(6, icon - 6);
      painter->drawEllipse(QRect(rect.left(), rect.center().y() - d / 2, d, d));
      painter->restore();
      rect.setLeft(rect.left() + d + 4);
      FileIcon(text).paint(painter, QRect(rect.left(), rect.center().y() - icon / 2, icon, icon));
      rect.setLeft(rect.left() + icon + 4);
    }
    const QFontMetrics metrics(opt.font);
    const QString shortened =
        ShortenFileName(text, rect.width(), [&](const QString& s) { return metrics.horizontalAdvance(s); });
    painter->save();
    painter->setPen(opt.palette.color(QPalette::Normal, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                             : QPalette::Text));
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(shortened, Qt::ElideRight, rect.width()));
    painter->restore();
  }

 private:
  TScanListModel* model_;
};

}  // namespace

TSearchZXFilesForm::TSearchZXFilesForm(QWidget* parent) : QDialog(parent) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
  setSizeGripEnabled(true);
  workers_ = ScanWorkerCount();

  auto* top = new QToolBar(this);
  addFiles_ = new QAction(QStringLiteral("&Add files"), this);
  auto* addMenu = new QMenu(this);
  subFolders_ = addMenu->addAction(QStringLiteral("include &sub-folders"));
  compressed_ = addMenu->addAction(QStringLiteral("include &compressed files"));
  for (QAction* check : {subFolders_, compressed_}) {
    check->setCheckable(true);
    connect(check, &QAction::toggled, this, [this] {
      addFilesMode_ = (compressed_->isChecked() ? afArchives : 0) | (subFolders_->isChecked() ? afSubFolders : 0);
      ApplyMode();
    });
  }
  addFilesButton_ = new QToolButton(this);
  addFilesButton_->setDefaultAction(addFiles_);
  addFilesButton_->setMenu(addMenu);
  addFilesButton_->setPopupMode(QToolButton::MenuButtonPopup);
  addFilesButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  top->addWidget(addFilesButton_);
  connect(addFiles_, &QAction::triggered, this, &TSearchZXFilesForm::ChooseFolderAndAdd);
  startScan_ = top->addAction(QStringLiteral("&Start scan!"), this, &TSearchZXFilesForm::StartScan);
  clearList_ = top->addAction(QStringLiteral("&Clear list"), this, &TSearchZXFilesForm::ClearList);
  rename_ = top->addAction(QStringLiteral("&Rename!"), this, [this] { RenameFiles(true); });
  rename_->setToolTip(QStringLiteral("starts the renaming procedure"));
  undo_ = top->addAction(QStringLiteral("&Undo!"), this, [this] { RenameFiles(false); });
  undo_->setToolTip(QStringLiteral("renames the files back to the original file names"));

  auto* bottom = new QToolBar(this);
  configure_ = bottom->addAction(QStringLiteral("Con&figure..."), this, &TSearchZXFilesForm::Configure);
  configure_->setToolTip(QStringLiteral("open the configuration dialog"));
  all_ = bottom->addAction(QStringLiteral("All"), this, [this] { SetSelectedOnly(false); });
  all_->setToolTip(QStringLiteral("handle all files"));
  selected_ = bottom->addAction(QStringLiteral("Selected"), this, [this] { SetSelectedOnly(true); });
  selected_->setToolTip(QStringLiteral("handle selected files only"));
  auto* group = new QActionGroup(this);
  for (QAction* a : {all_, selected_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  all_->setChecked(true);
  sort_ = bottom->addAction(QStringLiteral("S&ort list"), this, &TSearchZXFilesForm::SortList);
  recalculate_ = bottom->addAction(QStringLiteral("Re-calculate"), this, &TSearchZXFilesForm::Recalculate);
  recalculate_->setToolTip(QStringLiteral("re-calculates destination file names by rule"));
  close_ = bottom->addAction(QStringLiteral("&Close"), this, &QDialog::accept);

  model_ = new TScanListModel(this);
  view_ = new QTableView(this);
  view_->setModel(model_);
  view_->setItemDelegate(new TScanLineDelegate(model_, view_));
  view_->setShowGrid(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->setWordWrap(false);
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TSearchZXFilesForm::SelectionChanged);

  status_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(top);
  layout->addWidget(view_, 1);
  layout->addWidget(bottom);
  layout->addWidget(status_);
  resize(640, 440);

  SetAddFilesMode(afAll);
  LayoutFor(false);
}

TSearchZXFilesForm::~TSearchZXFilesForm() = default;

TRenamingRuleForm& TSearchZXFilesForm::RuleForm() {
  if (!ruleForm_) ruleForm_ = new TRenamingRuleForm(this);
  return *ruleForm_;
}

void TSearchZXFilesForm::SetAddFilesMode(int mode) {
  if (mode < 0 || mode > 3) return;
  addFilesMode_ = mode;
  const QSignalBlocker a(subFolders_), b(compressed_);
  subFolders_->setChecked(mode & afSubFolders);
  compressed_->setChecked(mode & afArchives);
  ApplyMode();
}

void TSearchZXFilesForm::ApplyMode() {
  static const char* const hints[] = {"add files only", "add files including cmpressed files",
                                      "add files including sub-folders",
                                      "add files including compressed files and sub-folders"};
  static const QStyle::StandardPixmap pictures[] = {QStyle::SP_FileIcon, QStyle::SP_DriveFDIcon,
                                                    QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon};
  addFiles_->setToolTip(QString::fromLatin1(hints[addFilesMode_]));
  addFiles_->setIcon(style()->standardIcon(pictures[addFilesMode_]));
}

void TSearchZXFilesForm::LayoutFor(bool renamer) {
  renamer_ = renamer;
  model_->SetList(renamer ? &renamerList_ : &scanList_, renamer);
  const TColumn* columns = renamer ? kRenamerColumns : kScanColumns;
  for (int c = 0; c < model_->columnCount(); ++c) view_->setColumnWidth(c, columns[c].width);
  view_->horizontalHeader()->setStretchLastSection(false);
  for (QAction* a : {rename_, undo_, configure_, recalculate_}) a->setVisible(renamer);
  setWindowTitle(renamer ? QStringLiteral("Rename ZX-Spectrum files by renaming rule...")
                         : QStringLiteral("Scan ZX-Spectrum files (retrieving game info)..."));
  UpdateControls();
}

void TSearchZXFilesForm::Prepare(bool renamer, int addFilesMode, const QString& supportedTypes,
                                 TIdentifyFunction onIdentify, const QString& ruleText, TRenamedFunction onRenamed) {
  LayoutFor(renamer);
  SetAddFilesMode(addFilesMode);
  supportedTypes_ = supportedTypes;
  onIdentify_ = std::move(onIdentify);
  onRenamed_ = std::move(onRenamed);
  ruleText_ = ruleText;
  renamed_ = false;
  SetSelectedOnly(selectedOnly_);
}

void TSearchZXFilesForm::RestoreBounds() {
  const QRect& bounds = bounds_[renamer_ ? 1 : 0];
  if (bounds.isValid()) {
    setGeometry(bounds);
    return;
  }
  if (QScreen* s = screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TSearchZXFilesForm::StoreBounds() { bounds_[renamer_ ? 1 : 0] = geometry(); }

void TSearchZXFilesForm::done(int result) {
  if (busy_) return;  // the progress window ends a run first
  StoreBounds();
  QDialog::done(result);
}

void TSearchZXFilesForm::ShowScanDialog(int& addFilesMode, const QString& supportedTypes, TIdentifyFunction onIdentify) {
  Prepare(false, addFilesMode, supportedTypes, std::move(onIdentify));
  RestoreBounds();
  exec();
  addFilesMode = addFilesMode_;
}

bool TSearchZXFilesForm::ShowRenamerDialog(int& addFilesMode, bool recalculate, QString& ruleText,
                                           TRenamedFunction onRenamed, TIdentifyFunction onIdentify,
                                           const QString& supportedTypes) {
  Prepare(true, addFilesMode, supportedTypes, std::move(onIdentify), ruleText, std::move(onRenamed));
  RestoreBounds();
  if (recalculate) QTimer::singleShot(0, this, &TSearchZXFilesForm::Recalculate);
  exec();
  addFilesMode = addFilesMode_;
  ruleText = ruleText_;
  return renamed_;
}

void TSearchZXFilesForm::AddRenamerEntry(const TScanEntry& entry) {
  // Only a new path is added: a listed line keeps its state.
  if (renamerList_.Find(entry.Text()) >= 0) return;
  renamerList_.Add(entry);
  if (renamer_) model_->Reset();
  UpdateControls();
}

void TSearchZXFilesForm::SetSelectedOnly(bool selected) {
  selectedOnly_ = selected;
  (selected ? selected_ : all_)->setChecked(true);
  view_->setSelectionMode(selected ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  if (!selected) {
    view_->clearSelection();
    for (int i = 0; i < List().Count(); ++i) List().Entry(i).selected = false;
  }
  UpdateControls();
}

void TSearchZXFilesForm::SelectionChanged() {
  TScanList& list = List();
  for (int i = 0; i < list.Count(); ++i) list.Entry(i).selected = false;
  for (const QModelIndex& row : view_->selectionModel()->selectedRows())
    if (row.row() < list.Count()) list.Entry(row.row()).selected = true;
  UpdateControls();
}

QString TSearchZXFilesForm::StatusText() const {
  return (renamer_ ? renamerList_ : scanList_).StatusText(selectedOnly_);
}

void TSearchZXFilesForm::UpdateControls() {
  const TScanList& list = renamer_ ? renamerList_ : scanList_;
  status_->setText(list.StatusText(selectedOnly_));
  const TScanList::TCounts counts = list.Counts(selectedOnly_);
  clearList_->setEnabled(list.Count() > 0);
  startScan_->setEnabled(counts.ready > 0);
  rename_->setEnabled(counts.readyForRenaming > 0);
  undo_->setEnabled(counts.renamed > 0);
  recalculate_->setEnabled(counts.readyForRenaming > 0 || counts.renamed > 0);
}

void TSearchZXFilesForm::ListChanged() {
  // The selection is kept by the lines' flags across a reset of the view.
  const QSignalBlocker block(view_->selectionModel());
  model_->Reset();
  QItemSelection selection;
  for (int i = 0; i < List().Count(); ++i)
    if (List().Entry(i).selected) selection.select(model_->index(i, 0), model_->index(i, model_->columnCount() - 1));
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  UpdateControls();
}

void TSearchZXFilesForm::SortList() {
  List().Sort();
  ListChanged();
}

void TSearchZXFilesForm::ClearList() {
  List().Clear();
  ListChanged();
}

void TSearchZXFilesForm::keyPressEvent(QKeyEvent* event) {
  if (renamer_ && event->key() == Qt::Key_Delete &&
      !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
    renamerList_.RemoveSelected();
    ListChanged();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TSearchZXFilesForm::RunWithProgress(int count, int workers, const QString& caption, std::function<void(int)> work,
                                         std::function<bool(int)> apply, std::function<void(bool completed)> then,
                                         std::shared_ptr<std::atomic<bool>> cancel) {
  // The workers start here; the job waits for them on a thread of its own while the
  // results are applied on this thread as they come, in order.
  struct TRun {
    std::unique_ptr<TParallelRun> run;
    std::function<bool(int)> apply;
    int count = 0;
    int next = 0;
    bool stopped = false;
  };
  auto state = std::make_shared<TRun>();
  state->run = std::make_unique<TParallelRun>(count, workers, std::move(work));
  state->apply = std::move(apply);
  state->count = count;
  busy_ = true;
  const auto step = [this, state] {
    const int before = state->next;
    while (state->next < state->count && state->run->Finished(state->next)) {
      if (!state->apply(state->next)) {
        state->run->Stop();
        state->stopped = true;
      }
      ++state->next;
    }
    if (state->next != before) {
      view_->scrollTo(model_->index(std::min(state->next, List().Count()) - 1, 0));
      UpdateControls();
    }
  };
  TJobLook look;
  look.caption = caption;
  look.stoppable = true;
  look.confirmStop = true;
  look.progressAfterMs = 0;
  look.askStop = [] {
    switch (AskQuestion(&ProgressbarForm(), QStringLiteral("Are you sure to abort?"))) {
      case TAnswer::Yes: return TAbortAnswer::Yes;
      case TAnswer::No: return TAbortAnswer::No;
      default: return TAbortAnswer::Cancel;
    }
  };
  look.follow = [state, step, cancel](TJobControl& control) {
    control.SetMaximum(state->count);
    step();
    control.SetPosition(state->next);
    if (control.StopRequested() && !state->stopped) {
      state->run->Stop();
      state->stopped = true;
      if (cancel) *cancel = true;
    }
  };
  Jobs().Run(
      this, [state](TJobControl&) { state->run->Wait(); },
      [this, state, step, then = std::move(then)] {
        step();
        // Stopped: what the workers finished still counts.
        for (; state->next < state->count; ++state->next)
          if (state->run->Finished(state->next)) state->apply(state->next);
        busy_ = false;
        ListChanged();
        if (then) then(!state->stopped);
      },
      look);
}

void TSearchZXFilesForm::ChooseFolderAndAdd() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select directory..."), lastFolder_);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  lastFolder_ = folder;
  AddFiles(folder);
}

void TSearchZXFilesForm::AddFiles(const QString& folder) {
  if (busy_ || !QFileInfo(folder).isDir()) return;
  lastFolder_ = folder;
  // The walk (one worker), then the files and the archives' entry lists (all workers).
  struct TAdding {
    std::vector<TFoundFile> files;
    std::vector<std::vector<TScanEntry>> lines;
    int added = 0;
  };
  auto adding = std::make_shared<TAdding>();
  auto stopWalk = std::make_shared<std::atomic<bool>>(false);
  const bool subFolders = addFilesMode_ & afSubFolders;
  const int workers = workers_;
  RunWithProgress(
      1, 1, QStringLiteral("Scanning files..."),
      [adding, folder, subFolders, stopWalk, workers](int) {
        adding->files = WalkFolder(folder, subFolders, stopWalk.get(), workers);
      },
      [](int) { return true; },
      [this, adding](bool walked) {
        if (!walked) return;
        adding->lines.resize(adding->files.size());
        const int mode = addFilesMode_;
        const QString types = supportedTypes_;
        RunWithProgress(
            static_cast<int>(adding->files.size()), workers_, QStringLiteral("Scanning files..."),
            [adding, mode, types](int i) {
              adding->lines[static_cast<size_t>(i)] = EntriesOfFile(adding->files[static_cast<size_t>(i)], mode, types);
            },
            [this, adding](int i) {
              try {
                for (TScanEntry& entry : adding->lines[static_cast<size_t>(i)])
                  if (List().Add(std::move(entry))) ++adding->added;
              } catch (const std::bad_alloc&) {
                ShowError(this, QStringLiteral("Internal memory allocation error!"));
                return false;
              }
              adding->lines[static_cast<size_t>(i)].clear();
              status_->setText(QStringLiteral("adding %1 file(s); press <ESC> to abort...").arg(adding->added));
              return true;
            });
      },
      stopWalk);
}

namespace {

// What the workers of a scan or a naming read, copies of the lines, and where their
// answers go.
struct TIdentifyRun {
  TIdentifyRun(const TScanList& list, const std::vector<int>& handled)
      : results(handled.size()), asked(handled.size(), 0) {
    for (int line : handled) snapshot.push_back(list.Entry(line));
  }
  std::vector<TScanEntry> snapshot;
  std::vector<TIdentifyResult> results;
  std::vector<char> asked;
};

}  // namespace

void TSearchZXFilesForm::StartScan() {
  if (busy_) return;
  TScanList& list = List();
  const std::vector<int> handled = list.Handled(selectedOnly_);
  auto rule = std::make_shared<TRenamingRule>();
  const bool naming = renamer_;
  if (naming) {
    RuleForm().ConfigureRule(ruleText_, QString::fromLatin1(kRenamerFieldLabels), true);
    *rule = RuleForm().Rule();
  }
  auto scan = std::make_shared<TIdentifyRun>(list, handled);
  const TIdentifyFunction identify = onIdentify_;
  RunWithProgress(
      static_cast<int>(handled.size()), workers_, QStringLiteral("Scanning files ..."),
      [scan, rule, naming, identify](int i) {
        const TScanEntry& e = scan->snapshot[static_cast<size_t>(i)];
        if (identify && ScanNeedsIdentify(e, naming ? rule.get() : nullptr)) {
          scan->results[static_cast<size_t>(i)] = identify(e);
          scan->asked[static_cast<size_t>(i)] = 1;
        }
      },
      [this, scan, rule, naming, handled](int i) {
        TScanList& lines = List();
        const int line = handled[static_cast<size_t>(i)];
        if (line >= lines.Count()) return true;
        ApplyScan(lines.Entry(line), naming ? rule.get() : nullptr,
                  scan->asked[static_cast<size_t>(i)] ? &scan->results[static_cast<size_t>(i)] : nullptr);
        model_->LineChanged(line);
        return true;
      });
}

void TSearchZXFilesForm::Recalculate() {
  if (!renamer_ || busy_) return;
  RuleForm().ConfigureRule(ruleText_, QString::fromLatin1(kRenamerFieldLabels), true);
  auto rule = std::make_shared<const TRenamingRule>(RuleForm().Rule());
  TScanList& list = renamerList_;
  const std::vector<int> handled = list.Handled(selectedOnly_);
  auto naming = std::make_shared<TIdentifyRun>(list, handled);
  const TIdentifyFunction identify = onIdentify_;
  const bool haveCallback = static_cast<bool>(identify);
  RunWithProgress(
      static_cast<int>(handled.size()), workers_, QStringLiteral("Calculating file names ..."),
      [naming, rule, identify, haveCallback](int i) {
        const TScanEntry& e = naming->snapshot[static_cast<size_t>(i)];
        if (RecalculateNeedsIdentify(e, *rule, haveCallback)) {
          naming->results[static_cast<size_t>(i)] = identify(e);
          naming->asked[static_cast<size_t>(i)] = 1;
        }
      },
      [this, naming, rule, haveCallback, handled](int i) {
        TScanList& lines = renamerList_;
        const int line = handled[static_cast<size_t>(i)];
        if (line >= lines.Count()) return true;
        ApplyRecalculation(lines.Entry(line), *rule, haveCallback,
                           naming->asked[static_cast<size_t>(i)] ? &naming->results[static_cast<size_t>(i)] : nullptr);
        model_->LineChanged(line);
        return true;
      });
}

void TSearchZXFilesForm::RenameFiles(bool forward) {
  if (!renamer_ || busy_) return;
  TScanList& list = renamerList_;
  const std::vector<int> handled = list.Handled(selectedOnly_);
  struct TRenaming {
    std::vector<TScanEntry> snapshot;
    std::vector<TRenameOutcome> outcomes;
    TRenamer renamer;
  };
  auto renaming = std::make_shared<TRenaming>();
  for (int line : handled) renaming->snapshot.push_back(list.Entry(line));
  renaming->outcomes.resize(handled.size());
  renamed_ = true;
  // One worker: the renames of a folder follow each other in list order; an archive is
  // written once, with all its lines, when the first of them comes up.
  RunWithProgress(
      static_cast<int>(handled.size()), 1, QStringLiteral("Renaming files ..."),
      [renaming, forward](int i) {
        renaming->outcomes[static_cast<size_t>(i)] =
            renaming->renamer.Rename(renaming->snapshot, static_cast<size_t>(i), forward);
      },
      [this, renaming, handled](int i) {
        ApplyRenameOutcome(handled[static_cast<size_t>(i)], renaming->outcomes[static_cast<size_t>(i)]);
        return true;
      },
      [this, renaming, handled](bool) {
        // A run stopped after an archive was written with all its lines: those lines
        // are renamed too.
        for (const auto& [i, outcome] : renaming->renamer.TakeOutcomesNotAskedFor())
          ApplyRenameOutcome(handled[i], outcome);
      });
}

void TSearchZXFilesForm::ApplyRenameOutcome(int line, const TRenameOutcome& outcome) {
  TScanList& lines = renamerList_;
  if (!outcome.handled || line >= lines.Count()) return;
  TScanEntry& e = lines.Entry(line);
  const QString oldText = e.Text();
  e.state = outcome.state;
  e.path = outcome.path;
  e.destination = outcome.destination;
  lines.PathChanged(line, oldText);
  if (outcome.renamed && onRenamed_) onRenamed_(e.crc, e.size, e.archive, outcome.to, outcome.from);
  model_->LineChanged(line);
}

void TSearchZXFilesForm::Configure() {
  QString text = ruleText_;
  if (!RuleForm().ConfigureRule(text, QString::fromLatin1(kRenamerFieldLabels), false)) return;
  const bool changed = text != ruleText_;
  ruleText_ = text;
  if (changed) Recalculate();
}

}  // namespace kv
