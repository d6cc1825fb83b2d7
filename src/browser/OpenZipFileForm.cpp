/*
 * Lists the entries of an archive in a six-column table and returns the name of the one the user
 * picks. PickEntry reads the listing on a pool thread while a local event loop turns, fills
 * TEntryRowModel, and then runs the dialog modally. A QListView for the three icon styles and a
 * QTreeView for details share one model and one selection model, so the selection and the OK state
 * carry over when the stack switches views. The toolbar's four checkable actions choose the view
 * through SetViewStyle.
 */
#include "browser/OpenZipFileForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

#include "browser/CompressedFile.h"
#include "browser/DialogResizing.h"
#include "browser/FileList.h"
#include "browser/Messages.h"

namespace kv {
namespace {

// Header titles and initial widths, indexed by display column; the six rows match columnCount.
const struct {
  const char* title;
  int width;  // 0: the view's default
} kColumns[] = {{"File name:", 200}, {"Size:", 75}, {"Type:", 100}, {"Time:", 75}, {"Attrs:", 0}, {"CRC:", 80}};

}  // namespace

void TEntryRowModel::SetRows(const QStringList& rows) {
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

int TEntryRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_.size(); }

int TEntryRowModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant TEntryRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  // Display column c shows field c + 1 of the row string, so field 0 is never shown; column 0
  // shows field 1, the name PickEntry returns.
  if (role == Qt::DisplayRole) return RowField(rows_[index.row()], index.column() + 1);
  if (role == Qt::DecorationRole && index.column() == 0) {
    // Built once on first use and shared by every model and row.
    static const QFileIconProvider provider;
    // A name ending in '/' counts as a folder: "games/" gets the folder icon, "games.tap" the file
    // icon.
    const bool folder = RowField(rows_[index.row()], 1).endsWith(QLatin1Char('/'));
    return provider.icon(folder ? QFileIconProvider::Folder : QFileIconProvider::File);
  }
  // Only the size column is right-aligned.
  if (role == Qt::TextAlignmentRole && index.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TEntryRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections outside 0..5 return an empty value, so kColumns is never read out of range.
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
  for (int i = 0; i < 4; ++i) {
    QAction* action = bar->addAction(QString::fromLatin1(names[i]));
    action->setCheckable(true);
    views_->addAction(action);
    // Each lambda captures its own index, so action i always selects style i.
    connect(action, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
  }
  layout->addWidget(bar);

  stack_ = new QStackedWidget(this);
  iconView_ = new QListView(stack_);
  reportView_ = new QTreeView(stack_);
  iconView_->setModel(&model_);
  reportView_->setModel(&model_);
  // Must follow setModel, since a selection model has to belong to the view's model. With one
  // shared selection, UpdateOk and PickEntry can read reportView_ even when the icon view is
  // showing.
  iconView_->setSelectionModel(reportView_->selectionModel());
  reportView_->setRootIsDecorated(false);
  reportView_->setUniformRowHeights(true);
  reportView_->setAllColumnsShowFocus(true);
  // A width of 0 (the Attrs column) keeps the header's default size.
  for (int c = 0; c < 6; ++c)
    if (kColumns[c].width > 0) reportView_->header()->resizeSection(c, kColumns[c].width);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click on a row accepts the dialog, the same as OK; a click on empty space does
    // nothing.
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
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
  // setChecked does not emit triggered, so the details style is applied by the explicit call that
  // follows.
  views_->actions().at(3)->setChecked(true);
  SetViewStyle(3);
  resize(640, 400);
}

QAbstractItemView* TOpenZipFileForm::ActiveView() const {
  return stack_->currentWidget() == reportView_ ? static_cast<QAbstractItemView*>(reportView_) : iconView_;
}

// Style 0 is a 32-pixel icon grid, style 1 small icons flowing left to right, and style 2 a
// top-to-bottom list. Any other value shows the details table. Styles 1 and 2 clear the grid size
// so the icon grid of style 0 does not carry over.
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
      iconView_->setFlow(style == 1 ? QListView::LeftToRight : QListView::TopToBottom);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(16, 16));
      iconView_->setGridSize(QSize());
      stack_->setCurrentWidget(iconView_);
      break;
    default: stack_->setCurrentWidget(reportView_); break;
  }
}

// OK stays disabled until a row is selected.
void TOpenZipFileForm::UpdateOk() { ok_->setEnabled(reportView_->selectionModel()->hasSelection()); }

QString TOpenZipFileForm::PickEntry(const QString& archivePath, const QString& filter) {
  struct Listing {
    int code = 2;
    QStringList rows;
  };
  // Shared ownership keeps the result valid for the worker even if this call returns before the
  // worker finishes.
  auto listing = std::make_shared<Listing>();
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  // The archive is read on a worker; the window's events turn until it is done.
  QThreadPool::globalInstance()->start([listing, archivePath, filter, waiting] {
    Tcompressedfile archive;
    listing->code = archive.ReadEntryList(archivePath, true, false, true, false, filter);
    listing->rows = archive.EntryRows;
    // The quit is queued to the application's thread, so the QPointer is checked there. If the
    // loop has already gone, nothing happens.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] {
      if (waiting) waiting->quit();
    }, Qt::QueuedConnection);
  });
  // Paints and timers still run, but keys and clicks wait until the listing is read.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // Code 3 is the only failure that gets a message; any other non-zero code returns empty
  // silently.
  if (listing->code == 3) {
    ShowInformation(this, QStringLiteral("No compressed file found!"));
    return {};
  }
  if (listing->code != 0) return {};
  model_.SetRows(listing->rows);
  // After the reset no row is selected, so the OK state is set here directly rather than left to a
  // selectionChanged signal.
  UpdateOk();
  if (exec() != QDialog::Accepted) return {};
  const QModelIndexList selected = reportView_->selectionModel()->selectedRows();
  // With nothing selected the result is empty; otherwise it is field 1 of the first selected row.
  return selected.isEmpty() ? QString() : RowField(model_.Rows().value(selected.first().row()), 1);
}

}  // namespace kv
