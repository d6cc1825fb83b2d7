/*
 * A dialog serving three modes on lists of scan lines: scanning for game info, renaming by a rule
 * and organizing into a new folder tree. TScanListModel shows the current list through
 * TScanLineDelegate, and the view's selection is mirrored into each line's selected flag. Adding,
 * scanning, re-calculating and renaming all go through RunWithProgress: workers read copies of the
 * handled lines, and results are applied to the live list in index order as they finish.
 * Organizing runs TOrganizeRun::Work on a job thread, and OrganizeEnded matches the plan's items
 * back to lines. While busy_ is set, another run and closing the dialog are refused.
 */
#include "tools/SearchZXFilesForm.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <new>

#include "model/CRC32.h"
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
  // States without a case, ssNoName among them, get the last colour.
  switch (state) {
    case ssReady: return QColor(0xA0, 0xA0, 0xA0);
    case ssIdentified: return QColor(0x20, 0xA0, 0x20);
    case ssNotIdentified: return QColor(0xD0, 0x30, 0x30);
    case ssNameReady: return QColor(0x30, 0x70, 0xE0);
    case ssRenamed: return QColor(0x10, 0x80, 0x10);
    case ssRenameFailed: return QColor(0x90, 0x00, 0x00);
    case ssFixedNameReady: return QColor(0x80, 0x50, 0xD0);
    case ssFixedRenamed: return QColor(0x50, 0x90, 0x50);
    case ssOrganizePlanned: return QColor(0x30, 0x70, 0xE0);
    case ssOrganized: return QColor(0x10, 0x80, 0x10);
    case ssOrganizePresent: return QColor(0x50, 0x90, 0x50);
    case ssOrganizeDuplicate: return QColor(0x80, 0x80, 0x80);
    case ssOrganizeOtherFormat: return QColor(0x80, 0x50, 0xD0);
    case ssOrganizeLeftOut: return QColor(0xC0, 0xC0, 0x40);
    case ssOrganizeFailed: return QColor(0x90, 0x00, 0x00);
    default: return QColor(0xE0, 0x90, 0x20);
  }
}

// The default text covers ssNoName and any state without a case.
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
    case ssOrganizePlanned: return QStringLiteral("to be written");
    case ssOrganized: return QStringLiteral("written");
    case ssOrganizePresent: return QStringLiteral("already in the output");
    case ssOrganizeDuplicate: return QStringLiteral("duplicate");
    case ssOrganizeOtherFormat: return QStringLiteral("another format kept");
    case ssOrganizeLeftOut: return QStringLiteral("left out");
    case ssOrganizeFailed: return QStringLiteral("failed");
    default: return QStringLiteral("the rule gives no name");
  }
}

// "Are you sure to abort?" over the progress window, when its stop button was pressed.
TAbortAnswer AskAbort() {
  // Yes and No map across; any other answer, such as closing the box, is taken as Cancel.
  switch (AskQuestion(&ProgressbarForm(), QStringLiteral("Are you sure to abort?"))) {
    case TAnswer::Yes: return TAbortAnswer::Yes;
    case TAnswer::No: return TAbortAnswer::No;
    default: return TAbortAnswer::Cancel;
  }
}

// The desktop's icon for a file name, by its type (one look-up per extension).
QIcon FileIcon(const QString& name) {
  // The cache is static and keyed by the lower-cased suffix, so it is shared by every paint of
  // every list.
  static QHash<QString, QIcon> icons;
  const QString suffix = QFileInfo(name).suffix().toLower();
  auto it = icons.constFind(suffix);
  if (it != icons.constEnd()) return *it;
  // MatchExtension looks only at the name, so archive entries, which are not files on disk, get
  // icons too.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  // The style's generic file icon is used when the theme has neither icon.
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  icons.insert(suffix, icon);
  return icon;
}

// A column's header text, its width in pixels set by LayoutFor, and the alignment of header and
// cells.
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
const TColumn kOrganizeColumns[] = {{"Source file name:", 260, Qt::AlignLeft},
                                    {"Organized to:", 260, Qt::AlignLeft},
                                    {"File size:", 80, Qt::AlignRight},
                                    {"File checksum:", 100, Qt::AlignHCenter}};

// The columns a list shows: the scan's, the renamer's or organizing's.
enum TColumnsKind { ckScan, ckRenamer, ckOrganize };

}  // namespace

// The lines of the list shown.
class TScanListModel : public QAbstractTableModel {
 public:
  explicit TScanListModel(QObject* parent) : QAbstractTableModel(parent) {}
  // A model reset makes the view ask again for rows, columns and headers of the new list and kind.
  void SetList(TScanList* list, TColumnsKind kind) {
    beginResetModel();
    list_ = list;
    kind_ = kind;
    endResetModel();
  }
  const TColumn* Columns() const {
    return kind_ == ckRenamer ? kRenamerColumns : kind_ == ckOrganize ? kOrganizeColumns : kScanColumns;
  }
  // Used after lines are added, removed or reordered, where row-level signals are not sent.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // Repaints every column of one line after its state or names changed.
  void LineChanged(int line) { emit dataChanged(index(line, 0), index(line, columnCount() - 1)); }
  // The table is flat: no index has children.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !list_ ? 0 : list_->Count(); }
  // The scan has no destination column, so it shows 3 columns; the others show 4.
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kind_ != ckScan ? 4 : 3; }
  // Which columns hold paths (drawn shortened). Organizing's second column also holds
  // the reasons a file was not written: it is drawn as text.
  bool IsPathColumn(int column) const { return column == 0 || (kind_ == ckRenamer && column == 1); }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const TColumn& column = Columns()[section];
    if (role == Qt::DisplayRole) return QString::fromLatin1(column.title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(column.align | Qt::AlignVCenter);
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!list_ || !index.isValid() || index.row() >= list_->Count()) return {};
    const TScanEntry& e = list_->Entry(index.row());
    // In scan mode the view's columns skip the destination: view column 1 maps to column 2 (size)
    // and view column 2 to column 3 (CRC).
    const int column = kind_ != ckScan || index.column() == 0 ? index.column() : index.column() + 1;
    if (role == Qt::DisplayRole) {
      switch (column) {
        case 0: return e.Text();
        // Organizing shows its destination as is, since it may hold a reason; the renamer adds the
        // archive in front.
        case 1: return kind_ == ckOrganize ? e.destination : e.DestinationText();
        case 2: return e.size;
        case 3: return e.crc;
      }
    }
    // Alignment is looked up by the view's column, not by the mapped one.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Columns()[index.column()].align | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && column == 0) {
      // In organizing, a line that has not been run reads "ready" instead of the scan's wording.
      const QString state = kind_ == ckOrganize && e.state == ssReady ? QStringLiteral("ready") : StateText(e.state);
      return e.Text() + QStringLiteral(" (") + state + ')';
    }
    if (role == Qt::ToolTipRole && column == 1 && kind_ == ckOrganize) return e.destination;
    // The delegate reads the state under UserRole to colour the mark.
    if (role == Qt::UserRole) return e.state;
    return {};
  }

 private:
  TScanList* list_ = nullptr;
  TColumnsKind kind_ = ckScan;
};

namespace {

// Paths drawn shortened to their column; the first column also shows the state's mark
// and the file's icon.
class TScanLineDelegate : public QStyledItemDelegate {
 public:
  TScanLineDelegate(TScanListModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Columns that hold no path are painted the default way.
    if (!model_->IsPathColumn(index.column())) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is cleared so the style draws only the background, selection and focus; the
    // shortened text is drawn below.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QRect rect = opt.rect.adjusted(2, 0, -2, 0);
    // The icon is at most 16 pixels and 2 less than the row height.
    const int icon = std::min(16, rect.height() - 2);
    if (index.column() == 0) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(StateColour(index.data(Qt::UserRole).toInt()));
      // The mark is at least 6 pixels across; a 16-pixel icon gives a 10-pixel mark.
      const int d = std::max(6, icon - 6);
      painter->drawEllipse(QRect(rect.left(), rect.center().y() - d / 2, d, d));
      painter->restore();
      rect.setLeft(rect.left() + d + 4);
      // The icon is chosen from the shown text, so an archive entry gets its own extension's icon.
      FileIcon(text).paint(painter, QRect(rect.left(), rect.center().y() - icon / 2, icon, icon));
      rect.setLeft(rect.left() + icon + 4);
    }
    const QFontMetrics metrics(opt.font);
    // The path is shortened by measured width first, and elidedText still cuts it if it does not
    // fit.
    const QString shortened =
        ShortenFileName(text, rect.width(), [&](const QString& s) { return metrics.horizontalAdvance(s); });
    painter->save();
    // Selected rows use the highlighted text colour so the text stays readable on the selection.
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
  // Every run started from this dialog uses this many workers.
  workers_ = ScanWorkerCount();

  auto* top = new QToolBar(this);
  addFiles_ = new QAction(QStringLiteral("&Add files"), this);
  auto* addMenu = new QMenu(this);
  subFolders_ = addMenu->addAction(QStringLiteral("include &sub-folders"));
  compressed_ = addMenu->addAction(QStringLiteral("include &compressed files"));
  for (QAction* check : {subFolders_, compressed_}) {
    check->setCheckable(true);
    connect(check, &QAction::toggled, this, [this] {
      // Either check recomputes the mode from both; both checked gives afArchives | afSubFolders =
      // 3 (afAll).
      addFilesMode_ = (compressed_->isChecked() ? afArchives : 0) | (subFolders_->isChecked() ? afSubFolders : 0);
      ApplyMode();
    });
  }
  addFilesButton_ = new QToolButton(this);
  addFilesButton_->setDefaultAction(addFiles_);
  addFilesButton_->setMenu(addMenu);
  // A click on the button adds files; its arrow opens the two checks.
  addFilesButton_->setPopupMode(QToolButton::MenuButtonPopup);
  addFilesButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  top->addWidget(addFilesButton_);
  connect(addFiles_, &QAction::triggered, this, &TSearchZXFilesForm::ChooseFolderAndAdd);
  startScan_ = top->addAction(QStringLiteral("&Start scan!"), this, &TSearchZXFilesForm::StartScan);
  organizeAction_ = top->addAction(QStringLiteral("Organi&ze!"), this, &TSearchZXFilesForm::Organize);
  organizeAction_->setToolTip(QStringLiteral("writes the files into the output folder by the rule"));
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
  // accept goes through done(), which refuses while a run is busy.
  close_ = bottom->addAction(QStringLiteral("&Close"), this, &QDialog::accept);

  model_ = new TScanListModel(this);
  view_ = new QTableView(this);
  view_->setModel(model_);
  // The delegate needs the model to tell path columns from the rest.
  view_->setItemDelegate(new TScanLineDelegate(model_, view_));
  view_->setShowGrid(true);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->verticalHeader()->hide();
  // Rows are a fixed 6 pixels taller than the font.
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  view_->setWordWrap(false);
  // The view's selection is copied into the lines' selected flags on each change.
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TSearchZXFilesForm::SelectionChanged);

  // Organizing's fields, between the buttons and the list.
  fields_.panel = new QWidget(this);
  auto* grid = new QGridLayout(fields_.panel);
  grid->setContentsMargins(4, 2, 4, 2);
  const auto label = [this, grid](const QString& text, QWidget* buddy, int row, int column) {
    auto* l = new QLabel(text, fields_.panel);
    l->setBuddy(buddy);
    grid->addWidget(l, row, column);
  };
  fields_.output = new QLineEdit(fields_.panel);
  fields_.output->setToolTip(QStringLiteral("the folder the new tree is made in"));
  fields_.browse = new QToolButton(fields_.panel);
  fields_.browse->setText(QStringLiteral("..."));
  fields_.browse->setToolTip(QStringLiteral("choose the output folder"));
  connect(fields_.browse, &QToolButton::clicked, this, &TSearchZXFilesForm::ChooseOutputFolder);
  label(QStringLiteral("&Output folder:"), fields_.output, 0, 0);
  grid->addWidget(fields_.output, 0, 1, 1, 4);
  grid->addWidget(fields_.browse, 0, 5);
  fields_.rule = new QLineEdit(fields_.panel);
  fields_.rule->setToolTip(QStringLiteral("folders and name by the fields of each game; \"/\" makes a folder, "
                                          "a field in brackets of its own, \"([Year])\", drops them when empty"));
  label(QStringLiteral("R&ule:"), fields_.rule, 1, 0);
  grid->addWidget(fields_.rule, 1, 1, 1, 5);
  auto* modes = new QHBoxLayout;
  fields_.copy = new QRadioButton(QStringLiteral("Co&py"), fields_.panel);
  fields_.move = new QRadioButton(QStringLiteral("&Move"), fields_.panel);
  fields_.link = new QRadioButton(QStringLiteral("&Link"), fields_.panel);
  fields_.link->setToolTip(QStringLiteral("hard links to the files (copies where links cannot be made)"));
  for (QRadioButton* mode : {fields_.copy, fields_.move, fields_.link}) modes->addWidget(mode);
  modes->addStretch(1);
  fields_.dryRun = new QCheckBox(QStringLiteral("Dr&y run"), fields_.panel);
  fields_.dryRun->setToolTip(QStringLiteral("shows in the list what would be done and writes nothing"));
  modes->addWidget(fields_.dryRun);
  grid->addWidget(new QLabel(QStringLiteral("Files are:"), fields_.panel), 2, 0);
  grid->addLayout(modes, 2, 1, 1, 5);
  fields_.allFormats = new QCheckBox(QStringLiteral("Keep &every format"), fields_.panel);
  fields_.allFormats->setToolTip(QStringLiteral("writes every format of a game, not only the preferred one"));
  fields_.prefer = new QLineEdit(fields_.panel);
  fields_.prefer->setToolTip(QStringLiteral("the format of a game that is written, the most preferred first"));
  // Keeping every format makes the preferred list meaningless, so it is disabled.
  connect(fields_.allFormats, &QCheckBox::toggled, fields_.prefer, &QWidget::setDisabled);
  grid->addWidget(fields_.allFormats, 3, 1);
  label(QStringLiteral("Prefe&rred formats:"), fields_.prefer, 3, 2);
  grid->addWidget(fields_.prefer, 3, 3, 1, 3);
  fields_.perFolder = new QSpinBox(fields_.panel);
  // The value 0 shows as "no limit".
  fields_.perFolder->setRange(0, 100000);
  fields_.perFolder->setSpecialValueText(QStringLiteral("no limit"));
  fields_.perFolder->setToolTip(QStringLiteral("a fuller folder is split into ranges of names"));
  fields_.leaveOut = new QLineEdit(fields_.panel);
  fields_.leaveOut->setToolTip(QStringLiteral("files whose names carry these TOSEC flags are left out, e.g. \"cr h t\""));
  label(QStringLiteral("Files per fol&der:"), fields_.perFolder, 4, 0);
  grid->addWidget(fields_.perFolder, 4, 1);
  label(QStringLiteral("Lea&ve out:"), fields_.leaveOut, 4, 2);
  grid->addWidget(fields_.leaveOut, 4, 3, 1, 3);
  grid->setColumnStretch(3, 1);
  // The panel starts with default settings until PrepareOrganize sets the caller's.
  SetOrganizeSettings(TOrganizeSettings());

  status_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(top);
  layout->addWidget(fields_.panel);
  layout->addWidget(view_, 1);
  layout->addWidget(bottom);
  layout->addWidget(status_);
  resize(640, 440);

  // The scan layout and all add options are the state until a Show... call prepares the dialog.
  SetAddFilesMode(afAll);
  LayoutFor(TMode::Scan);
}

TSearchZXFilesForm::~TSearchZXFilesForm() = default;

TRenamingRuleForm& TSearchZXFilesForm::RuleForm() {
  // Created on first use as a child of the dialog, which then owns it.
  if (!ruleForm_) ruleForm_ = new TRenamingRuleForm(this);
  return *ruleForm_;
}

void TSearchZXFilesForm::SetAddFilesMode(int mode) {
  // Values outside 0..3 are ignored; they index the four-entry tables of ApplyMode.
  if (mode < 0 || mode > 3) return;
  addFilesMode_ = mode;
  // The blockers stop the toggled handler from recomputing the mode from half-set checks;
  // ApplyMode runs once afterwards.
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
  // addFilesMode_ (0..3) picks both the hint and the picture.
  addFiles_->setToolTip(QString::fromLatin1(hints[addFilesMode_]));
  addFiles_->setIcon(style()->standardIcon(pictures[addFilesMode_]));
}

void TSearchZXFilesForm::LayoutFor(TMode mode) {
  renamer_ = mode == TMode::Rename;
  organize_ = mode == TMode::Organize;
  // The model switches to the current mode's list and columns.
  model_->SetList(&List(), renamer_ ? ckRenamer : organize_ ? ckOrganize : ckScan);
  const TColumn* columns = model_->Columns();
  // Each column gets its default width from the table of the new kind.
  for (int c = 0; c < model_->columnCount(); ++c) view_->setColumnWidth(c, columns[c].width);
  view_->horizontalHeader()->setStretchLastSection(false);
  // Rename, undo, configure and re-calculate exist only in renamer mode.
  for (QAction* a : {rename_, undo_, configure_, recalculate_}) a->setVisible(renamer_);
  startScan_->setVisible(!organize_);
  organizeAction_->setVisible(organize_);
  fields_.panel->setVisible(organize_);
  setWindowTitle(renamer_    ? QStringLiteral("Rename ZX-Spectrum files by renaming rule...")
                 : organize_ ? QStringLiteral("Organize ZX-Spectrum files into a new folder tree...")
                             : QStringLiteral("Scan ZX-Spectrum files (retrieving game info)..."));
  UpdateControls();
}

void TSearchZXFilesForm::Prepare(bool renamer, int addFilesMode, const QString& supportedTypes,
                                 TIdentifyFunction onIdentify, const QString& ruleText, TRenamedFunction onRenamed) {
  LayoutFor(renamer ? TMode::Rename : TMode::Scan);
  SetAddFilesMode(addFilesMode);
  supportedTypes_ = supportedTypes;
  onIdentify_ = std::move(onIdentify);
  onRenamed_ = std::move(onRenamed);
  ruleText_ = ruleText;
  // renamed_ tells this showing's caller whether a rename or undo ran, so it starts false.
  renamed_ = false;
  // Re-applies the selection mode, which clears the line flags when All is chosen.
  SetSelectedOnly(selectedOnly_);
}

void TSearchZXFilesForm::PrepareOrganize(int addFilesMode, const QString& supportedTypes, TGameLookup lookup,
                                         const TOrganizeSettings& settings) {
  LayoutFor(TMode::Organize);
  SetAddFilesMode(addFilesMode);
  supportedTypes_ = supportedTypes;
  lookup_ = std::move(lookup);
  SetOrganizeSettings(settings);
  moved_ = false;
  SetSelectedOnly(selectedOnly_);
}

void TSearchZXFilesForm::RestoreBounds() {
  // A rectangle never stored is invalid, so the window is then centred on its screen instead.
  const QRect& bounds = bounds_[BoundsIndex()];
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

void TSearchZXFilesForm::StoreBounds() { bounds_[BoundsIndex()] = geometry(); }

void TSearchZXFilesForm::done(int result) {
  // It also skips storing the bounds while a run is going on.
  if (busy_) return;  // the progress window ends a run first
  StoreBounds();
  QDialog::done(result);
}

void TSearchZXFilesForm::ShowScanDialog(int& addFilesMode, const QString& supportedTypes, TIdentifyFunction onIdentify) {
  Prepare(false, addFilesMode, supportedTypes, std::move(onIdentify));
  RestoreBounds();
  exec();
  // The mode is read back so the caller can keep the user's choice.
  addFilesMode = addFilesMode_;
}

bool TSearchZXFilesForm::ShowRenamerDialog(int& addFilesMode, bool recalculate, QString& ruleText,
                                           TRenamedFunction onRenamed, TIdentifyFunction onIdentify,
                                           const QString& supportedTypes) {
  Prepare(true, addFilesMode, supportedTypes, std::move(onIdentify), ruleText, std::move(onRenamed));
  RestoreBounds();
  // The zero timer runs the re-calculation once exec() has started the event loop and the dialog
  // is showing.
  if (recalculate) QTimer::singleShot(0, this, &TSearchZXFilesForm::Recalculate);
  exec();
  addFilesMode = addFilesMode_;
  ruleText = ruleText_;
  // True once any rename or undo run started this time, even if it renamed nothing.
  return renamed_;
}

bool TSearchZXFilesForm::ShowOrganizeDialog(int& addFilesMode, const QString& supportedTypes, TGameLookup lookup,
                                            TOrganizeSettings& settings) {
  PrepareOrganize(addFilesMode, supportedTypes, std::move(lookup), settings);
  RestoreBounds();
  exec();
  addFilesMode = addFilesMode_;
  // The panel's settings go back to the caller even when nothing was organized.
  settings = OrganizeSettings();
  // True when any written item removed its source.
  return moved_;
}

void TSearchZXFilesForm::AddRenamerEntry(const TScanEntry& entry) {
  // Only a new path is added: a listed line keeps its state.
  if (renamerList_.Find(entry.Text()) >= 0) return;
  // Add on a listed path would set it back to ssReady, which the check above prevents.
  renamerList_.Add(entry);
  // The renamer list is filled even while another mode is shown; the view is reset only when it
  // shows this list.
  if (renamer_) model_->Reset();
  UpdateControls();
}

void TSearchZXFilesForm::SetSelectedOnly(bool selected) {
  selectedOnly_ = selected;
  (selected ? selected_ : all_)->setChecked(true);
  // In All mode only one row can be selected; Selected allows extended selection.
  view_->setSelectionMode(selected ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  if (!selected) {
    view_->clearSelection();
    // The flags are cleared too, so lines never keep a selection the view no longer shows.
    for (int i = 0; i < List().Count(); ++i) List().Entry(i).selected = false;
  }
  UpdateControls();
}

void TSearchZXFilesForm::SelectionChanged() {
  TScanList& list = List();
  // The flags are rebuilt from scratch on every change.
  for (int i = 0; i < list.Count(); ++i) list.Entry(i).selected = false;
  for (const QModelIndex& row : view_->selectionModel()->selectedRows())
    if (row.row() < list.Count()) list.Entry(row.row()).selected = true;
  UpdateControls();
}

QString TSearchZXFilesForm::StatusText() const {
  if (organize_) return OrganizeStatusText();
  return (renamer_ ? renamerList_ : scanList_).StatusText(selectedOnly_);
}

QString TSearchZXFilesForm::OrganizeStatusText() const {
  // After a run, its summary replaces the line count until the list is cleared, a line deleted or
  // files added.
  if (!organizeSummary_.isEmpty()) return organizeSummary_;
  const TScanList::TCounts counts = organizeList_.Counts(selectedOnly_);
  // Organizing shows no state counts, only lines.
  return selectedOnly_ ? QStringLiteral("%1 selected file(s)").arg(counts.lines)
                       : QStringLiteral("%1 file(s)").arg(counts.lines);
}

void TSearchZXFilesForm::UpdateControls() {
  if (organize_) {
    status_->setText(OrganizeStatusText());
    if (organizing_) return;  // the run holds the buttons until it ends
    clearList_->setEnabled(organizeList_.Count() > 0);
    // Organize is enabled when the lines it would handle (all or selected) are more than none.
    organizeAction_->setEnabled(organizeList_.Counts(selectedOnly_).lines > 0);
    return;
  }
  const TScanList& list = renamer_ ? renamerList_ : scanList_;
  status_->setText(list.StatusText(selectedOnly_));
  const TScanList::TCounts counts = list.Counts(selectedOnly_);
  clearList_->setEnabled(list.Count() > 0);
  startScan_->setEnabled(counts.ready > 0);
  rename_->setEnabled(counts.readyForRenaming > 0);
  undo_->setEnabled(counts.renamed > 0);
  // Re-calculate needs lines already named or renamed.
  recalculate_->setEnabled(counts.readyForRenaming > 0 || counts.renamed > 0);
}

void TSearchZXFilesForm::ListChanged() {
  // The selection is kept by the lines' flags across a reset of the view.
  const QSignalBlocker block(view_->selectionModel());
  model_->Reset();
  QItemSelection selection;
  for (int i = 0; i < List().Count(); ++i)
    if (List().Entry(i).selected) selection.select(model_->index(i, 0), model_->index(i, model_->columnCount() - 1));
  // ClearAndSelect replaces whatever the view kept after the reset.
  view_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  UpdateControls();
}

void TSearchZXFilesForm::SortList() {
  List().Sort();
  ListChanged();
}

void TSearchZXFilesForm::ClearList() {
  // The old summary no longer describes the list.
  if (organize_) organizeSummary_.clear();
  List().Clear();
  ListChanged();
}

void TSearchZXFilesForm::keyPressEvent(QKeyEvent* event) {
  // Delete without Shift, Ctrl or Alt removes the selected lines: always in renamer mode, in
  // organizing only when idle, and never in scan mode.
  if ((renamer_ || (organize_ && !busy_)) && event->key() == Qt::Key_Delete &&
      !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
    if (organize_) organizeSummary_.clear();
    List().RemoveSelected();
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
    // Shared by the polling step and the job's end, which both outlive this call.
    std::unique_ptr<TParallelRun> run;
    std::function<bool(int)> apply;
    int count = 0;
    // The first index whose result is not yet applied.
    int next = 0;
    bool stopped = false;
  };
  auto state = std::make_shared<TRun>();
  // The worker threads start in the constructor; no notify is given, so progress is read by
  // polling in follow.
  state->run = std::make_unique<TParallelRun>(count, workers, std::move(work));
  state->apply = std::move(apply);
  state->count = count;
  busy_ = true;
  const auto step = [this, state] {
    const int before = state->next;
    // Applies finished indexes in rising order and stops at the first unfinished one; with 0, 1
    // and 3 finished it applies 0 and 1, sets next to 2, and 3 waits.
    while (state->next < state->count && state->run->Finished(state->next)) {
      // A false from apply keeps any index from starting, but indexes already finished are still
      // applied in this loop.
      if (!state->apply(state->next)) {
        state->run->Stop();
        state->stopped = true;
      }
      ++state->next;
    }
    if (state->next != before) {
      // Scrolls to the last applied line, kept below the list's length because count need not
      // equal the number of lines.
      view_->scrollTo(model_->index(std::min(state->next, List().Count()) - 1, 0));
      UpdateControls();
    }
  };
  TJobLook look;
  look.caption = caption;
  look.stoppable = true;
  look.confirmStop = true;
  // The progress window shows at once.
  look.progressAfterMs = 0;
  look.askStop = AskAbort;
  // Each follow sets the bar's length, applies what finished and moves the bar to next.
  look.follow = [state, step, cancel](TJobControl& control) {
    control.SetMaximum(state->count);
    step();
    control.SetPosition(state->next);
    if (control.StopRequested() && !state->stopped) {
      state->run->Stop();
      state->stopped = true;
      // cancel lets work that watches its own flag (the folder walk) stop as well.
      if (cancel) *cancel = true;
    }
  };
  // The job's thread only waits for the workers; the end function runs after that wait.
  Jobs().Run(
      this, [state](TJobControl&) { state->run->Wait(); },
      [this, state, step, then = std::move(then)] {
        // Applies indexes that finished after the last follow.
        step();
        // Stopped: what the workers finished still counts.
        for (; state->next < state->count; ++state->next)
          if (state->run->Finished(state->next)) state->apply(state->next);
        // busy_ is cleared before then runs, so then may start another run, as AddFiles does.
        busy_ = false;
        ListChanged();
        // completed is false when the user or an apply stopped the run.
        if (then) then(!state->stopped);
      },
      look);
}

void TSearchZXFilesForm::ChooseFolderAndAdd() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select directory..."), lastFolder_);
  // A cancelled dialog gives an empty name and adds nothing.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  lastFolder_ = folder;
  AddFiles(folder);
}

void TSearchZXFilesForm::AddFiles(const QString& folder) {
  if (busy_ || !QFileInfo(folder).isDir()) return;
  lastFolder_ = folder;
  if (organize_) organizeSummary_.clear();
  // The walk (one worker), then the files and the archives' entry lists (all workers).
  struct TAdding {
    std::vector<TFoundFile> files;
    std::vector<std::vector<TScanEntry>> lines;
    int added = 0;
  };
  auto adding = std::make_shared<TAdding>();
  // Passed as cancel, so stopping the first pass also ends the walk inside WalkFolder.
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
        // A stopped walk adds nothing.
        if (!walked) return;
        // One slot of lines per found file, filled by index.
        adding->lines.resize(adding->files.size());
        // Mode and types are copied for the workers, which must not read the dialog.
        const int mode = addFilesMode_;
        const QString types = supportedTypes_;
        RunWithProgress(
            static_cast<int>(adding->files.size()), workers_, QStringLiteral("Scanning files..."),
            [adding, mode, types](int i) {
              // Workers only list files and archives; the list itself is changed only in apply.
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
              // A file's lines are freed once they are in the list.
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
  // Workers read copies of the handled lines, and each writes only its own slot of results and
  // asked.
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
  // A default rule is made even in scan mode, where it is never passed on.
  auto rule = std::make_shared<TRenamingRule>();
  const bool naming = renamer_;
  if (naming) {
    // The rule is built from the current rule text at each scan.
    RuleForm().ConfigureRule(ruleText_, QString::fromLatin1(kRenamerFieldLabels), true);
    *rule = RuleForm().Rule();
  }
  auto scan = std::make_shared<TIdentifyRun>(list, handled);
  // A copied callback keeps the workers off the dialog's members.
  const TIdentifyFunction identify = onIdentify_;
  RunWithProgress(
      static_cast<int>(handled.size()), workers_, QStringLiteral("Scanning files ..."),
      [scan, rule, naming, identify](int i) {
        const TScanEntry& e = scan->snapshot[static_cast<size_t>(i)];
        // Without a callback, or for a line that needs none, asked stays 0 and ApplyScan gets
        // null.
        if (identify && ScanNeedsIdentify(e, naming ? rule.get() : nullptr)) {
          scan->results[static_cast<size_t>(i)] = identify(e);
          scan->asked[static_cast<size_t>(i)] = 1;
        }
      },
      [this, scan, rule, naming, handled](int i) {
        TScanList& lines = List();
        const int line = handled[static_cast<size_t>(i)];
        // A handled position past the list's end is skipped.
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
  // A const rule is shared read-only by all workers.
  auto rule = std::make_shared<const TRenamingRule>(RuleForm().Rule());
  TScanList& list = renamerList_;
  const std::vector<int> handled = list.Handled(selectedOnly_);
  auto naming = std::make_shared<TIdentifyRun>(list, handled);
  const TIdentifyFunction identify = onIdentify_;
  // Fixed per run, so the check on the worker and the apply on the dialog agree.
  const bool haveCallback = static_cast<bool>(identify);
  RunWithProgress(
      static_cast<int>(handled.size()), workers_, QStringLiteral("Calculating file names ..."),
      [naming, rule, identify, haveCallback](int i) {
        const TScanEntry& e = naming->snapshot[static_cast<size_t>(i)];
        // The callback is asked only when the rule needs game fields and the line has a CRC.
        if (RecalculateNeedsIdentify(e, *rule, haveCallback)) {
          naming->results[static_cast<size_t>(i)] = identify(e);
          naming->asked[static_cast<size_t>(i)] = 1;
        }
      },
      [this, naming, rule, haveCallback, handled](int i) {
        TScanList& lines = renamerList_;
        const int line = handled[static_cast<size_t>(i)];
        // A handled position past the list's end is skipped.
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
    // One TRenamer serves every index of the run and keeps what it has already written.
    TRenamer renamer;
  };
  auto renaming = std::make_shared<TRenaming>();
  for (int line : handled) renaming->snapshot.push_back(list.Entry(line));
  renaming->outcomes.resize(handled.size());
  // Set when the run starts, before any rename has succeeded.
  renamed_ = true;
  // One worker: the renames of a folder follow each other in list order; an archive is
  // written once, with all its lines, when the first of them comes up.
  RunWithProgress(
      static_cast<int>(handled.size()), 1, QStringLiteral("Renaming files ..."),
      [renaming, forward](int i) {
        // The whole snapshot is passed, so the renamer can handle all lines of one archive
        // together.
        renaming->outcomes[static_cast<size_t>(i)] =
            renaming->renamer.Rename(renaming->snapshot, static_cast<size_t>(i), forward);
      },
      [this, renaming, handled](int i) {
        // Outcomes go to the list in index order.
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
  // Outcomes the renamer did not handle, or past the list's end, change nothing.
  if (!outcome.handled || line >= lines.Count()) return;
  TScanEntry& e = lines.Entry(line);
  // The old text is taken before the path changes, so PathChanged can drop its key.
  const QString oldText = e.Text();
  e.state = outcome.state;
  e.path = outcome.path;
  e.destination = outcome.destination;
  lines.PathChanged(line, oldText);
  // Only a real rename is reported, with the line's CRC, size and archive and the new and old
  // names.
  if (outcome.renamed && onRenamed_) onRenamed_(e.crc, e.size, e.archive, outcome.to, outcome.from);
  model_->LineChanged(line);
}

void TSearchZXFilesForm::Configure() {
  QString text = ruleText_;
  // A cancelled rule dialog keeps the old rule.
  if (!RuleForm().ConfigureRule(text, QString::fromLatin1(kRenamerFieldLabels), false)) return;
  const bool changed = text != ruleText_;
  ruleText_ = text;
  // Names are worked out again only when the rule text changed.
  if (changed) Recalculate();
}

// --- organizing

TOrganizeSettings TSearchZXFilesForm::OrganizeSettings() const {
  TOrganizeSettings settings;
  settings.output = fields_.output->text().trimmed();
  settings.rule = fields_.rule->text().trimmed();
  // Move is 1, link 2 and copy 0 (the default when neither is checked).
  settings.mode = fields_.move->isChecked() ? 1 : fields_.link->isChecked() ? 2 : 0;
  settings.prefer = fields_.prefer->text().trimmed();
  settings.allFormats = fields_.allFormats->isChecked();
  settings.perFolder = fields_.perFolder->value();
  settings.leaveOut = fields_.leaveOut->text().trimmed();
  return settings;
}

void TSearchZXFilesForm::SetOrganizeSettings(const TOrganizeSettings& settings) {
  fields_.output->setText(settings.output);
  fields_.rule->setText(settings.rule);
  (settings.mode == 1 ? fields_.move : settings.mode == 2 ? fields_.link : fields_.copy)->setChecked(true);
  fields_.prefer->setText(settings.prefer);
  fields_.allFormats->setChecked(settings.allFormats);
  // Kept in step here because toggled does not fire when the check does not change.
  fields_.prefer->setDisabled(settings.allFormats);
  fields_.perFolder->setValue(settings.perFolder);
  fields_.leaveOut->setText(settings.leaveOut);
}

void TSearchZXFilesForm::ChooseOutputFolder() {
  const QString typed = fields_.output->text().trimmed();
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select output directory..."),
                                                           typed.isEmpty() ? lastFolder_ : typed);
  if (!folder.isEmpty()) fields_.output->setText(QDir::toNativeSeparators(folder));
}

// One organize run: what it was given, where its work is (read by the window while
// it runs), and what it found.
struct TOrganizeRun {
  struct TInput {
    QString text;     // the line's path as listed (an entry: archive + "/" + entry path)
    QString archive;  // the archive holding the entry; empty for a plain file
    QString path;     // the plain file, or the entry's path in the archive
    // The file whose existence is checked: the archive for an entry.
    QString File() const { return archive.isEmpty() ? path : archive; }
  };
  std::vector<TInput> inputs;
  TOrganizeRule rule;
  TOrganizeOptions options;
  TGameLookup lookup;
  bool dryRun = false;

  // The atomics are written on the job's thread and read by the window's follow.
  std::atomic<bool> stop{false};
  std::atomic<const char*> phase{nullptr};
  std::atomic<int64_t> done{0}, total{0};

  QStringList gone;  // lines whose file is no longer there: not handed to the plan
  TOrganizePlan plan;
  bool planned = false;
  bool executed = false;
  bool stopped = false;
  QString why;

  // On the job's thread: the plan, then (unless a dry run) its execution.
  void Work() {
    // Each line as itself (the plan lists an archive once for all of its entries).
    QStringList paths;
    for (const TInput& input : inputs) {
      // A line whose file is gone is noted and not handed to the plan.
      if (!QFileInfo::exists(input.File())) gone.append(input.text);
      else paths.append(input.text);
    }
    // phase stays null until the first report, so follow shows nothing before then.
    const TOrganizeProgress progress = [this](const char* at, int64_t count, int64_t of) {
      total = of;
      done = count;
      phase = at;
    };
    // With no paths left, the run counts as planned with an empty plan and nothing is executed.
    planned = paths.isEmpty() || PlanOrganize(paths, rule, options, lookup, plan, &why, &stop, progress);
    // Execution needs a plan, no dry run, no stop and at least one item.
    if (planned && !dryRun && !stop && !plan.items.empty()) {
      executed = true;
      ExecuteOrganize(plan, options, QString(), &stop, progress);
    }
    stopped = stop.load();
  }
};

namespace {

// The progress window's caption for a phase of the work.
QString PhaseCaption(const char* phase, int64_t done, int64_t total) {
  // Unknown phase names read "Organizing files".
  const QString name = QString::fromLatin1(phase);
  // The walk knows no total, so only the files found so far are shown.
  if (name == QLatin1String("walk")) return QStringLiteral("Looking for files (%1 found)...").arg(done);
  const QString what = name == QLatin1String("read")      ? QStringLiteral("Reading files")
                       : name == QLatin1String("compare") ? QStringLiteral("Comparing files of equal checksums")
                       : name == QLatin1String("write")   ? QStringLiteral("Writing files")
                                                          : QStringLiteral("Organizing files");
  return QStringLiteral("%1: %2 of %3...").arg(what).arg(done).arg(total);
}

}  // namespace

void TSearchZXFilesForm::Organize() {
  if (!organize_ || busy_) return;
  const std::vector<int> handled = organizeList_.Handled(selectedOnly_);
  if (handled.empty()) return;
  const TOrganizeSettings settings = OrganizeSettings();
  // An empty output folder is refused before any work starts.
  if (settings.output.isEmpty()) {
    ShowError(this, QStringLiteral("Choose the output folder the files are organized into."));
    return;
  }
  auto run = std::make_shared<TOrganizeRun>();
  QString why;
  // The rule is checked before the run; its error text is shown with it.
  if (!run->rule.Load(settings.rule, &why)) {
    ShowError(this, QStringLiteral("The rule \"%1\" cannot be used: %2.").arg(settings.rule, why));
    return;
  }
  run->options = OrganizeOptionsOf(settings);
  run->options.workers = workers_;
  run->dryRun = fields_.dryRun->isChecked();
  // Without a database nothing is known: files go by their TOSEC names, or to Unknown/.
  run->lookup = lookup_ ? lookup_ : [](int64_t, uint32_t) { return QStringList(); };
  for (int line : handled) {
    const TScanEntry& e = organizeList_.Entry(line);
    // The run keeps copies of the paths, so the job thread never touches the list.
    run->inputs.push_back({e.Text(), e.archive, e.path});
  }
  // organizing_ keeps UpdateControls from enabling buttons until the run ends.
  busy_ = organizing_ = true;
  organizeSummary_ = run->dryRun ? QStringLiteral("planning...") : QStringLiteral("organizing...");
  UpdateControls();

  TJobLook look;
  look.caption = QStringLiteral("Organizing files...");
  look.stoppable = true;
  look.confirmStop = true;
  look.askStop = AskAbort;
  look.progressAfterMs = 0;
  look.disable = {addFiles_, organizeAction_, clearList_, all_, selected_, sort_, close_, fields_.panel};
  look.follow = [run](TJobControl& control) {
    if (control.StopRequested()) run->stop = true;
    const char* phase = run->phase.load();
    if (!phase) return;
    const int64_t total = run->total.load(), done = run->done.load();
    // The bar counts in steps an int holds.
    const int64_t unit = total > INT_MAX ? total / INT_MAX + 1 : 1;
    control.SetCaption(PhaseCaption(phase, done, total));
    control.SetMaximum(static_cast<int>(total / unit));
    // done is capped at total so the bar never passes its end.
    control.SetPosition(static_cast<int>(std::min(done, total) / unit));
  };
  Jobs().Run(
      this, [run](TJobControl&) { run->Work(); }, [this, run] { OrganizeEnded(*run); }, look);
}

void TSearchZXFilesForm::OrganizeEnded(const TOrganizeRun& run) {
  busy_ = organizing_ = false;
  TScanList& lines = organizeList_;
  // The plan's warnings are shown as the status bar's tooltip, one per line.
  status_->setToolTip(run.plan.warnings.join(QLatin1Char('\n')));
  // Not planned means stopped during planning or refused by the planner with a reason.
  if (!run.planned) {
    if (run.stopped) {
      organizeSummary_ = QStringLiteral("Stopped: nothing was written.");
    } else {
      organizeSummary_ = QStringLiteral("Nothing was organized: %1.").arg(run.why);
      ShowError(this, QStringLiteral("The files cannot be organized: %1.").arg(run.why));
    }
    ListChanged();
    return;
  }
  // The lines this run answers for, in list order.
  std::vector<char> answered(static_cast<size_t>(lines.Count()), 0);
  std::vector<char> took(static_cast<size_t>(lines.Count()), 0);
  for (const TOrganizeRun::TInput& input : run.inputs) {
    const int line = lines.Find(input.text);
    // Looked up by shown text, since lines may have moved since the run started.
    if (line >= 0) took[static_cast<size_t>(line)] = 1;
  }
  for (const QString& text : run.gone) {
    const int line = lines.Find(text);
    if (line < 0) continue;
    // A gone file was not handed to the plan, so no item can answer for it.
    took[static_cast<size_t>(line)] = 0;
    // A file an earlier run moved out keeps the line that says where it went.
    TScanEntry& e = lines.Entry(line);
    if (e.state == ssOrganized || e.state == ssOrganizePresent || e.state == ssOrganizeDuplicate) continue;
    e.state = ssOrganizeFailed;
    e.destination = QStringLiteral("failed: the file is no longer there");
    answered[static_cast<size_t>(line)] = 1;
  }
  const auto inOutput = [&run](const QString& target) {
    // Joins the output folder and the item's target in native separators.
    return QDir::toNativeSeparators(run.plan.output + QLatin1Char('/') + target);
  };
  // The plan names its files by absolute, clean paths.
  const auto key = [](const QString& archive, const QString& path) {
    const auto clean = [](const QString& p) { return QDir::cleanPath(QFileInfo(p).absoluteFilePath()); };
    // An entry's key is its cleaned absolute archive path, a "/" and the entry path, the same form
    // the plan uses.
    return archive.isEmpty() ? clean(path) : clean(archive) + QLatin1Char('/') + path;
  };
  QHash<QString, int> lineOf;
  for (int line = 0; line < lines.Count(); ++line)
    if (took[static_cast<size_t>(line)]) lineOf.insert(key(lines.Entry(line).archive, lines.Entry(line).path), line);
  for (const TOrganizeItem& item : run.plan.items) {
    // Items whose source matches no taken line are ignored.
    const int line = lineOf.value(key(item.archive, item.path), -1);
    if (line < 0) continue;
    answered[static_cast<size_t>(line)] = 1;
    // Stays true once any source was removed in this showing.
    moved_ = moved_ || item.sourceRemoved;
    TScanEntry& e = lines.Entry(line);
    // A failed item keeps the line's old CRC and size.
    if (item.action != TOrganizeAction::Failed) {
      e.crc = QString::fromStdString(Crc32Text(item.crc));
      e.size = QString::number(item.size);
    }
    switch (item.action) {
      case TOrganizeAction::Write:
        // Written only when the plan ran and this item was done; an error that came alongside is
        // added in brackets.
        if (run.executed && item.done) {
          e.state = ssOrganized;
          e.destination = inOutput(item.target);
          if (!item.error.isEmpty()) e.destination += QStringLiteral(" (") + item.error + ')';
        } else if (!item.error.isEmpty()) {
          e.state = ssOrganizeFailed;
          e.destination = QStringLiteral("failed: ") + item.error;
        } else {
          e.state = ssOrganizePlanned;
          e.destination = inOutput(item.target);
        }
        break;
      case TOrganizeAction::Present:
        e.state = ssOrganizePresent;
        e.destination = inOutput(item.target);
        break;
      case TOrganizeAction::Duplicate:
        e.state = ssOrganizeDuplicate;
        e.destination = QStringLiteral("duplicate of ") +
                        run.plan.items[static_cast<size_t>(item.sameAs)].SourceText();
        break;
      case TOrganizeAction::NotPreferred:
        e.state = ssOrganizeOtherFormat;
        e.destination = item.why.isEmpty() ? QStringLiteral("another format of the game is kept") : item.why;
        break;
      case TOrganizeAction::Skipped:
        e.state = ssOrganizeLeftOut;
        e.destination = QStringLiteral("left out: ") + item.why;
        break;
      case TOrganizeAction::Failed:
        e.state = ssOrganizeFailed;
        e.destination = QStringLiteral("failed: ") + item.why;
        break;
    }
  }
  // A line the plan found nothing in (no Spectrum file, an entry no longer listed).
  for (int line = 0; line < lines.Count(); ++line) {
    if (!took[static_cast<size_t>(line)] || answered[static_cast<size_t>(line)]) continue;
    TScanEntry& e = lines.Entry(line);
    e.state = ssOrganizeFailed;
    e.destination = QStringLiteral("failed: no Spectrum file found in it");
    answered[static_cast<size_t>(line)] = 1;
  }

  // One counter per organizing state, indexed by the state's offset from ssOrganizePlanned.
  int counts[ssOrganizeFailed - ssOrganizePlanned + 1] = {};
  for (int line = 0; line < lines.Count(); ++line) {
    const int state = lines.Entry(line).state;
    // Only lines this run answered are counted, so lines from earlier runs stay out of the
    // summary.
    if (answered[static_cast<size_t>(line)] && state >= ssOrganizePlanned && state <= ssOrganizeFailed)
      ++counts[state - ssOrganizePlanned];
  }
  const auto count = [&counts](int state) { return counts[state - ssOrganizePlanned]; };
  const QString rest = QStringLiteral("%1 already there, %2 duplicates, %3 other formats, %4 left out, %5 failed")
                           .arg(count(ssOrganizePresent))
                           .arg(count(ssOrganizeDuplicate))
                           .arg(count(ssOrganizeOtherFormat))
                           .arg(count(ssOrganizeLeftOut))
                           .arg(count(ssOrganizeFailed));
  if (run.dryRun) {
    // A dry run has nothing written, only lines to be written.
    organizeSummary_ = QStringLiteral("Dry run: %1 to be written, %2").arg(count(ssOrganizePlanned)).arg(rest);
  } else if (!run.executed && run.stopped) {
    organizeSummary_ = QStringLiteral("Stopped: nothing was written.");
  } else {
    organizeSummary_ = QStringLiteral("%1 written, %2").arg(count(ssOrganized)).arg(rest);
    // A stop during writing leaves the still-planned lines unwritten, and their count is added.
    if (run.stopped) organizeSummary_ += QStringLiteral("; stopped, %1 not written").arg(count(ssOrganizePlanned));
  }
  // Redraws the list and the status with the new summary.
  ListChanged();
}

}  // namespace kv
