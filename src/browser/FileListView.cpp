#include "browser/FileListView.h"

#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUrl>
#include <QPainter>
#include <QHeaderView>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include "browser/BlockImages.h"
#include "browser/FileListDelegate.h"
#include "model/FileTypes.h"

namespace kv {

namespace {

// The picture of a Spectrum file's kind (tape, snapshot, disk, screen, program, text),
// from the block kinds' glyphs; null for other files.
QIcon SpectrumKindIcon(const QString& name) {
  const std::string native = QFile::encodeName(name).toStdString();
  if (FileTypeByExtension(native) == 0 || IsArchiveExtension(native)) return {};
  const uint16_t flags = FileTypeFlagsByExtension(native);
  TBlockGroup group = TBlockGroup::Unknown;
  if (flags & ftTape) group = TBlockGroup::TapeData;
  else if (flags & ftSnapshot) group = TBlockGroup::Snapshot;
  else if (flags & (ftDisk | ftMicrodrive)) group = TBlockGroup::Disk;
  else if (flags & (ftScreen | ftPicture | ftCharacterSet)) group = TBlockGroup::Picture;
  else if (flags & (ftBasic | ftBasin)) group = TBlockGroup::Program;
  else if (flags & ftText) group = TBlockGroup::Info;
  // The glyph of the family: that of its first block kind.
  int kind = -1;
  for (int k = 0; k < SpectrumBlockImages().Count() && group != TBlockGroup::Unknown; ++k)
    if (BlockGroup(k) == group) {
      kind = k;
      break;
    }
  if (kind < 0) return {};
  const QImage& glyph = SpectrumBlockImages().Image(kind);
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(glyph.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation)));
  return icon;
}

// The desktop theme's icon for a file name's type; null when the theme has none.
QIcon ThemeIcon(const QString& name, bool archive) {
  if (archive) {
    const QIcon package = QIcon::fromTheme(QStringLiteral("package-x-generic"));
    if (!package.isNull()) return package;
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (type.isDefault()) return {};
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

// An icon with the link arrow in its lower left corner.
QIcon WithLinkOverlay(const QIcon& icon) {
  QIcon result;
  for (int size : {16, 32, 48}) {
    QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull()) continue;
    QPainter painter(&pixmap);
    const int side = std::max(7, size / 2);
    const QRect box(0, pixmap.height() - side, side, side);
    painter.fillRect(box, Qt::white);
    painter.setPen(QPen(Qt::black, std::max(1, size / 16)));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawLine(box.left() + side / 4, box.bottom() - side / 4, box.right() - side / 4, box.top() + side / 4);
    painter.drawLine(box.right() - side / 4, box.top() + side / 4, box.right() - side / 4, box.top() + side / 2);
    painter.drawLine(box.right() - side / 4, box.top() + side / 4, box.right() - side / 2, box.top() + side / 4);
    result.addPixmap(pixmap);
  }
  return result;
}

}  // namespace

QVariant TRowIcons::Decoration(const TListItem& item, int) const {
  const TItemKind kind = item.Kind;
  QString key;
  switch (kind) {
    case ik_folder:
    case ik_archivedir: key = QStringLiteral(":folder"); break;
    case ik_drive: key = QStringLiteral(":drive"); break;
    case ik_shellobject:
    case ik_specialfolder: key = QStringLiteral(":computer"); break;
    case ik_archive: key = QStringLiteral(":archive"); break;
    default: key = QFileInfo(item.Name).suffix().toLower();
  }
  const bool link = item.ShellAttributes & saLink;
  if (link) key += QStringLiteral(":link");
  auto it = icons_.constFind(key);
  if (it != icons_.constEnd()) return *it;
  QIcon icon;
  if (kind == ik_folder || kind == ik_archivedir) icon = provider_.icon(QFileIconProvider::Folder);
  else if (kind == ik_drive) icon = provider_.icon(QFileIconProvider::Drive);
  else if (kind == ik_shellobject || kind == ik_specialfolder) icon = provider_.icon(QFileIconProvider::Computer);
  else {
    icon = kind == ik_archive ? ThemeIcon(QStringLiteral("x.zip"), true) : SpectrumKindIcon(item.Name);
    if (icon.isNull()) icon = ThemeIcon(item.Name, false);
    if (icon.isNull()) icon = provider_.icon(QFileIconProvider::File);
  }
  if (link) icon = WithLinkOverlay(icon);
  icons_.insert(key, icon);
  return icon;
}

int TFileListView::DefaultColumnWidth(int column) const {
  const QFontMetrics metrics(reportView_->font());
  const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
  // Wide enough for what the column usually holds in this font, never below its design width.
  QString sample;
  switch (column) {
    case 0: sample = QStringLiteral("Fuller Box & Orator Demonstration.tzx"); break;
    case 1: sample = QStringLiteral("88888888"); break;
    case 2: sample = QStringLiteral("Spectaculator snapshot files"); break;
    case 3: sample = FormatModified(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58))); break;
    case 5: sample = QStringLiteral("88888888"); break;
    default: return ColumnInfo(column).Width;
  }
  return std::max(ColumnInfo(column).Width, metrics.horizontalAdvance(sample) + padding + (column == 0 ? 20 : 0));
}

// --- the views

namespace {

// How a click or a key changes the marks (the list's selection): Ctrl and Shift as the
// views do it (a row toggled, a range from the row last clicked); a plain click or move
// of the cursor only focuses its row and takes the marks away, and Ctrl on a row while
// nothing is marked marks the focused row too, so that the row worked on joins the
// marks. A press on a marked row waits for the release: a drag of the marks may follow.
QItemSelectionModel::SelectionFlags MarkCommand(const QAbstractItemView& view, const QModelIndex& index,
                                                const QEvent* event, QItemSelectionModel::SelectionFlags asUsual) {
  Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
  bool leftPress = false, otherButton = false;
  if (event && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                event->type() == QEvent::MouseMove)) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    modifiers = mouse->modifiers();
    leftPress = event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton;
    otherButton = (event->type() != QEvent::MouseMove && mouse->button() != Qt::LeftButton) ||
                  (event->type() == QEvent::MouseMove && !(mouse->buttons() & Qt::LeftButton));
  } else if (event && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    modifiers = static_cast<const QKeyEvent*>(event)->modifiers();
  }
  if (otherButton) return QItemSelectionModel::NoUpdate;
  if (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) {
    QItemSelectionModel* marks = view.selectionModel();
    if (leftPress && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::ShiftModifier) && marks &&
        !marks->hasSelection() && marks->currentIndex().isValid() && marks->currentIndex().row() != index.row())
      marks->select(marks->currentIndex(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return asUsual;
  }
  if (event && event->type() == QEvent::MouseMove) return QItemSelectionModel::NoUpdate;
  if (leftPress && index.isValid() && view.selectionModel() && view.selectionModel()->isRowSelected(index.row(), {}))
    return QItemSelectionModel::NoUpdate;
  return QItemSelectionModel::Clear;
}

class TIconView : public QListView {
 public:
  using QListView::QListView;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    return MarkCommand(*this, index, event, QListView::selectionCommand(index, event));
  }
};

class TReportView : public QTreeView {
 public:
  using QTreeView::QTreeView;

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    return MarkCommand(*this, index, event, QTreeView::selectionCommand(index, event));
  }
};

}  // namespace

// --- TFileListView

TFileListView::TFileListView(TFileList& list, QWidget* parent)
    : QStackedWidget(parent), list_(list), iconView_(new TIconView(this)),
      reportView_(new TReportView(this)) {
  list_.SetDecoration(&icons_);
  iconView_->setModel(&list_);
  reportView_->setModel(&list_);
  // The list's own selection for both views: the focused row and the marks have one
  // owner, and switching styles keeps them.
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    QItemSelectionModel* own = view->selectionModel();
    view->setSelectionModel(list_.Selection());
    if (own && own != list_.Selection()) own->deleteLater();
  }
  connect(&list_, &TFileList::MarksChanged, this, &TFileListView::SelectionChanged);
  connect(&list_, &TFileList::SortIndicatorChanged, this, &TFileListView::ShowSortIndicator);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    // Ctrl+click adds or takes a row, Shift+click and Shift with the cursor keys pick a
    // range, kept by the views themselves (MarkCommand).
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(true);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::CopyAction);
    // What a click, a double click or Enter does is the window's choice (its options).
    connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { emit RowActivated(i.row()); });
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { emit RowClicked(i.row()); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
      emit PopupRequested(view->indexAt(at).row(), view->viewport()->mapToGlobal(at));
    });
  }
  reportView_->setRootIsDecorated(false);
  reportView_->setItemsExpandable(false);
  reportView_->setUniformRowHeights(true);
  reportView_->setAllColumnsShowFocus(true);
  reportView_->setSortingEnabled(false);
  QHeaderView* header = reportView_->header();
  header->setSectionsClickable(true);
  header->setStretchLastSection(false);
  for (int c = 0; c < kColumnCount; ++c)
    if (DefaultColumnWidth(c) > 0) header->resizeSection(c, DefaultColumnWidth(c));
  connect(header, &QHeaderView::sectionClicked, this, &TFileListView::HeaderClicked);
  iconView_->setUniformItemSizes(true);
  iconView_->setMovement(QListView::Static);
  iconView_->setResizeMode(QListView::Adjust);
  addWidget(reportView_);
  addWidget(iconView_);
  Apply();
}

TFileListView::~TFileListView() {
  // The icons go with this widget; the list outlives it.
  if (list_.Decoration() == &icons_) list_.SetDecoration(nullptr);
}

QAbstractItemView* TFileListView::ActiveView() const {
  return currentWidget() == reportView_ ? static_cast<QAbstractItemView*>(reportView_) : iconView_;
}

void TFileListView::SetViewStyle(TViewStyle style) {
  style_ = style;
  list_.ThumbnailMode = style == TViewStyle::Thumbnails || style == TViewStyle::ThumbnailDetails;
  Apply();
}

void TFileListView::SetThumbnailSize(int width, int height) {
  thumbWidth_ = width;
  thumbHeight_ = height;
  Apply();
}

void TFileListView::SetLayoutScale(double scale) {
  if (scale <= 0 || scale == scale_) return;
  scale_ = scale;
  Apply();
}

void TFileListView::SetDrawSource(IRowDrawSource* source) {
  QAbstractItemDelegate* previous = iconView_->itemDelegate();
  QAbstractItemDelegate* next = nullptr;
  if (source) {
    delegate_ = new TFileListDelegate(*source, this);
    thumbWidth_ = source->Options().ThumbnailWidth;
    thumbHeight_ = source->Options().ThumbnailHeight;
    next = delegate_;
  } else {
    delegate_ = nullptr;
    next = new QStyledItemDelegate(this);
  }
  iconView_->setItemDelegate(next);
  reportView_->setItemDelegate(next);
  // Only delegates made here are freed; the views' own first ones belong to them.
  if (previous && previous->parent() == this) previous->deleteLater();
  Apply();
}

void TFileListView::Apply() {
  // The views are reset below; the row the user works on stays the current one.
  const int current = CurrentRow();
  // A thumbnail cell: the picture, a 4-pixel frame and an 8-pixel margin on each side.
  const QSize cell(thumbWidth_ + 2 * (4 + 8), thumbHeight_ + 2 * (4 + 8));
  // Icons and symbol cells of the layout style.
  const auto scaled = [this](int size) { return static_cast<int>(size * scale_ + 0.5); };
  const int small = scaled(16), large = scaled(32);
  const QSize smallCell(scaled(180), std::max(scaled(22), iconView_->fontMetrics().height() + 6));
  const QSize listCell(scaled(200), std::max(scaled(20), iconView_->fontMetrics().height() + 4));
  if (delegate_) {
    delegate_->SetViewStyle(style_);
    delegate_->SetThumbnailSize(thumbWidth_, thumbHeight_);
    delegate_->SetIconSizes(small, large);
    delegate_->SetCellSize(style_ == TViewStyle::List ? listCell : smallCell);
  }
  switch (style_) {
    case TViewStyle::LargeIcons:
      iconView_->setViewMode(QListView::IconMode);
      iconView_->setFlow(QListView::LeftToRight);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(large, large));
      iconView_->setGridSize(QSize(scaled(96), large + 2 * iconView_->fontMetrics().height() + 12));
      iconView_->setWordWrap(true);
      setCurrentWidget(iconView_);
      break;
    case TViewStyle::SmallIcons:
      iconView_->setViewMode(QListView::ListMode);
      iconView_->setFlow(QListView::LeftToRight);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(small, small));
      iconView_->setGridSize(smallCell);
      setCurrentWidget(iconView_);
      break;
    case TViewStyle::List:
      iconView_->setViewMode(QListView::ListMode);
      iconView_->setFlow(QListView::TopToBottom);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(small, small));
      iconView_->setGridSize(listCell);
      setCurrentWidget(iconView_);
      break;
    case TViewStyle::Details:
      reportView_->setIconSize(QSize(small, small));
      reportView_->header()->resizeSection(0, DefaultColumnWidth(0));
      setCurrentWidget(reportView_);
      break;
    case TViewStyle::Thumbnails:
      iconView_->setViewMode(QListView::IconMode);
      iconView_->setFlow(QListView::LeftToRight);
      iconView_->setWrapping(true);
      iconView_->setIconSize(QSize(thumbWidth_, thumbHeight_));
      // Room under the picture for a caption of two lines when the rows are drawn here.
      iconView_->setGridSize(cell + QSize(0, delegate_ ? ThumbnailLabelHeight(iconView_->fontMetrics()) : 20));
      iconView_->setWordWrap(true);
      setCurrentWidget(iconView_);
      break;
    case TViewStyle::ThumbnailDetails:
      reportView_->setIconSize(cell);
      // The picture takes the front of the first column: the caption keeps its room after it.
      reportView_->header()->resizeSection(0, cell.width() + DefaultColumnWidth(0));
      setCurrentWidget(reportView_);
      break;
  }
  Relayout();
  if (current >= 0 && current != CurrentRow()) SetCurrentRow(current);
}

bool TFileListView::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* view = ActiveView();
  if (!view || (watched != view && watched != view->viewport())) return QStackedWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // While files are dragged over the list, the status says what a drop would do.
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData() && drag->mimeData()->hasUrls()) {
        const int row = view->indexAt(drag->position().toPoint()).row();
        emit DragStatus(static_cast<int>(drag->mimeData()->urls().size()), drag->dropAction(), row);
      }
      break;
    }
    case QEvent::DragLeave:
    case QEvent::Drop:
      emit DragStatus(0, Qt::IgnoreAction, -1);
      break;
    case QEvent::Resize:
      // A pane opening beside the list (the block view) takes room from it: the row
      // the user works on stays in view.
      if (watched == view->viewport() && list_.Selection()->currentIndex().isValid()) {
        const QPersistentModelIndex current = list_.Selection()->currentIndex();
        QTimer::singleShot(0, view, [view, current] {
          if (current.isValid()) view->scrollTo(current);
        });
      }
      break;
    default: break;
  }
  return QStackedWidget::eventFilter(watched, event);
}

void TFileListView::SelectAll() { list_.SetProgramSelection(true); }

void TFileListView::Relayout() {
  // The rows' sizes changed: the views lay them out again, the selection stays.
  emit list_.layoutAboutToBeChanged();
  emit list_.layoutChanged();
}

int TFileListView::CurrentRow() const { return list_.FocusedRow(); }

void TFileListView::SetCurrentRow(int row) {
  list_.SetFocusedRow(row);
  if (list_.ValidRow(row)) ActiveView()->scrollTo(list_.index(row, 0));
}

void TFileListView::ShowSortIndicator(int column, int direction) {
  QHeaderView* header = reportView_->header();
  // No arrow for the thumbnail order or when the arrow is taken away.
  header->setSortIndicatorShown(column >= 0 && direction != 0);
  // The arrow points up for ascending order. Qt's header draws its "ascending" with the
  // styles' downward arrow, so the list hands it the other order: the order itself lives
  // in the file list, the header only draws it.
  if (column >= 0 && direction != 0) header->setSortIndicator(column, direction == 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

}  // namespace kv
