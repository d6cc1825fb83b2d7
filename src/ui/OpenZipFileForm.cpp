/*
 * Keeps an archive's entries in a table model with six text columns and shows that model in one of
 * two stacked views: a QTreeView for details or a QListView for the three symbol and list styles.
 * Both views use the report view's selection model, so a pick survives a change of style, and OK
 * follows that selection. PickEntry loads the entries, runs the dialog modally and reads the name
 * of the selected row.
 */
#include "ui/OpenZipFileForm.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"

namespace kv {
namespace {

// The order matches the columns of data(). headerData takes the titles from here and the
// constructor takes the widths.
const struct {
  const char* title;
  int width;  // 0: the view's default
} kColumns[] = {{"File name:", 200}, {"Size:", 75}, {"Type:", 100}, {"Time:", 75}, {"Attrs:", 0}, {"CRC:", 80}};

}  // namespace

void TEntryRowModel::SetEntries(std::vector<TEntryChoice> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

// A flat table: a valid parent has no child rows.
int TEntryRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int TEntryRowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TEntryRowModel::data(const QModelIndex& index, int role) const {
  // Rows past the end give an empty value rather than indexing out of range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TEntryChoice& entry = entries_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return entry.name;
      case 1: return entry.size;
      case 2: return entry.type;
      case 3: return entry.time;
      case 4: return entry.attributes;
      case 5: return entry.crc;
      default: return {};
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0) {
    static const QFileIconProvider provider;
    // "docs/" gets the folder icon; "docs/readme.txt" gets the file icon.
    const bool folder = entry.name.endsWith(QLatin1Char('/'));
    return provider.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
  }
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TEntryRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Section 6 or higher, or a vertical header, gets nothing, which keeps kColumns in range.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6) return {};
  return QString::fromLatin1(kColumns[section].title);
}

TOpenZipFileForm::TOpenZipFileForm(QWidget* parent) : QDialog(parent), model_(this) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setWindowTitle(QStringLiteral("Open compressed file..."));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  views_ = new QActionGroup(this);
  const char* names[] = {"large symbols", "small symbols", "list", "details"};
  // i is the style number passed to SetViewStyle: 0 large symbols, 1 small symbols, 2 list, 3
  // details.
  for (int i = 0; i < 4; ++i) {
    QAction* action = bar->addAction(QString::fromLatin1(names[i]));
    action->setCheckable(true);
    views_->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
  }
  layout->addWidget(bar);

  stack_ = new QStackedWidget(this);
  iconView_ = new QListView(stack_);
  reportView_ = new QTreeView(stack_);
  iconView_->setModel(&model_);
  reportView_->setModel(&model_);
  // One selection model serves both views, so UpdateOk and PickEntry see a pick made in either
  // view.
  iconView_->setSelectionModel(reportView_->selectionModel());
  reportView_->setRootIsDecorated(false);
  reportView_->setUniformRowHeights(true);
  reportView_->setAllColumnsShowFocus(true);
  for (int c = 0; c < 6; ++c)
    if (kColumns[c].width > 0) reportView_->header()->resizeSection(c, kColumns[c].width);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
      // A double click on empty space gives an invalid index and does not accept.
      if (index.isValid()) accept();
    });
  }
  connect(reportView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TOpenZipFileForm::UpdateOk);
  stack_->addWidget(reportView_);
  stack_->addWidget(iconView_);
  layout->addWidget(stack_, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // setChecked does not emit triggered, so the style is applied by a direct call.
  views_->actions().at(3)->setChecked(true);
  SetViewStyle(3);
  resize(640, 400);
}

QAbstractItemView* TOpenZipFileForm::ActiveView() const {
  return stack_->currentWidget() == reportView_ ? static_cast<QAbstractItemView*>(reportView_) : iconView_;
}

void TOpenZipFileForm::SetViewStyle(int style) {
  switch (style) {
    case 0:
      iconView_->setViewMode(QListView::IconMode);
      iconView_->setIconSize(QSize(32, 32));
      iconView_->setGridSize(QSize(96, 72));
      stack_->setCurrentWidget(iconView_);
      break;
    case 1:
    case 2:
      iconView_->setViewMode(QListView::ListMode);
      // Small symbols run in rows and the list runs in columns; both wrap.
      iconView_->setFlow(style == 1 ? QListView::LeftToRight : QListView::TopToBottom);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(16, 16));
      // An empty size removes the grid that the large symbols set.
      iconView_->setGridSize(QSize());
      stack_->setCurrentWidget(iconView_);
      break;
    // Style 3, and any other number, shows the details view.
    default: stack_->setCurrentWidget(reportView_); break;
  }
}

void TOpenZipFileForm::UpdateOk() { ok_->setEnabled(reportView_->selectionModel()->hasSelection()); }

QString TOpenZipFileForm::PickEntry(std::vector<TEntryChoice> entries) {
  if (entries.empty()) return {};
  model_.SetEntries(std::move(entries));
  // The reset dropped any earlier selection, so OK is set from the selection as it is now.
  UpdateOk();
  // Cancel, Escape or closing the dialog gives an empty name.
  if (exec() != QDialog::Accepted) return {};
  const QModelIndexList selected = reportView_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  // Single selection, so the first selected row is the only one.
  return model_.Entries()[static_cast<size_t>(selected.first().row())].name;
}

}  // namespace kv
