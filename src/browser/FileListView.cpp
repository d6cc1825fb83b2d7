#include "browser/FileListView.h"

#include <QFile>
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

// --- TFileListModel

TFileListModel::TFileListModel(TFileList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

int TFileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.RowCount(); }

int TFileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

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

QIcon TFileListModel::IconOf(int row) const {
  const TItemKind kind = list_.Kind(row);
  QString key;
  switch (kind) {
    case ik_folder:
    case ik_archivedir: key = QStringLiteral(":folder"); break;
    case ik_drive: key = QStringLiteral(":drive"); break;
    case ik_shellobject:
    case ik_specialfolder: key = QStringLiteral(":computer"); break;
    case ik_archive: key = QStringLiteral(":archive"); break;
    default: key = QFileInfo(list_.Caption(row)).suffix().toLower();
  }
  const bool link = !list_.ArchiveMode() && row < static_cast<int>(list_.FolderItems.size()) &&
                    (list_.FolderItems[static_cast<size_t>(row)].ShellAttributes & saLink);
  if (link) key += QStringLiteral(":link");
  auto it = icons_.constFind(key);
  if (it != icons_.constEnd()) return *it;
  QIcon icon;
  if (kind == ik_folder || kind == ik_archivedir) icon = provider_.icon(QFileIconProvider::Folder);
  else if (kind == ik_drive) icon = provider_.icon(QFileIconProvider::Drive);
  else if (kind == ik_shellobject || kind == ik_specialfolder) icon = provider_.icon(QFileIconProvider::Computer);
  else {
    const QString name = list_.Caption(row);
    icon = kind == ik_archive ? ThemeIcon(QStringLiteral("x.zip"), true) : SpectrumKindIcon(name);
    if (icon.isNull()) icon = ThemeIcon(name, false);
    if (icon.isNull()) icon = provider_.icon(QFileIconProvider::File);
  }
  if (link) icon = WithLinkOverlay(icon);
  icons_.insert(key, icon);
  return icon;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!index.isValid()) return flags | Qt::ItemIsDropEnabled;
  flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (index.column() == 0 && CanRename && CanRename(index.row())) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
  const QString text = value.toString();
  if (text.isEmpty() || text == list_.Caption(index.row())) return false;
  emit RenameRequested(index.row(), text);
  return true;
}

QStringList TFileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const {
  if (!RowPath) return nullptr;
  QList<QUrl> urls;
  const auto add = [&](int row) {
    const QString path = RowPath(row);
    if (!path.isEmpty() && !urls.contains(QUrl::fromLocalFile(path))) urls.append(QUrl::fromLocalFile(path));
  };
  // The marked rows go, or the row the drag started on.
  if (list_.SelectedCount(false) > 0) {
    for (int row = 0; row < list_.RowCount(); ++row)
      if (list_.Marked(row)) add(row);
  } else {
    for (const QModelIndex& index : indexes) add(index.row());
  }
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

bool TFileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return data && data->hasUrls() && !list_.ArchiveMode();
}

bool TFileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, 0, parent)) return false;
  QStringList paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  if (paths.isEmpty()) return false;
  // Onto a row (parent), or below the rows (-1).
  emit FilesDropped(paths, parent.isValid() ? parent.row() : -1, action);
  // The files are handled by the window; nothing is inserted into the model.
  return false;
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

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || list_.UpdateCount > 0) return {};
  const int row = index.row(), column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      return column == 0 ? list_.Caption(row) : list_.RowText(row, column);
    case Qt::EditRole:
      return column == 0 ? QVariant(list_.Caption(row)) : QVariant();
    case Qt::DecorationRole:
      return column == 0 ? QVariant(IconOf(row)) : QVariant();
    case Qt::ToolTipRole:
      // An archive's row that shows its first entry's game names that entry.
      if (!list_.CarriesFirstEntry(row)) return {};
      return QStringLiteral("First entry: %1\n%2 bytes, %3, %4")
          .arg(list_.EntryText(row, 0), list_.EntryText(row, 1), list_.EntryText(row, 2), list_.EntryText(row, 3));
    case Qt::TextAlignmentRole: {
      const TColumnAlign align = ColumnInfo(column).Align;
      return QVariant::fromValue(Qt::AlignVCenter | (align == caRight    ? Qt::AlignRight
                                                     : align == caCenter ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft));
    }
    default: return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString::fromLatin1(ColumnInfo(section).Title);
}

QModelIndexList TFileListModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                      Qt::MatchFlags flags) const {
  if (role != Qt::DisplayRole || start.column() != 0 || (flags & Qt::MatchTypeMask) != Qt::MatchStartsWith)
    return QAbstractTableModel::match(start, role, value, hits, flags);
  const int row = list_.Find(value.toString(), start.isValid() ? start.row() : 0, flags.testFlag(Qt::MatchWrap));
  return row < 0 ? QModelIndexList() : QModelIndexList{index(row, 0)};
}

void TFileListModel::Reset() {
  beginResetModel();
  endResetModel();
}

void TFileListModel::RowChanged(int row) {
  if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

// --- TFileListView

TFileListView::TFileListView(TFileList& list, QWidget* parent)
    : QStackedWidget(parent), list_(list), model_(list, this), iconView_(new QListView(this)),
      reportView_(new QTreeView(this)) {
  iconView_->setModel(&model_);
  reportView_->setModel(&model_);
  // One selection for both views, so that switching styles keeps the current row.
  selection_ = reportView_->selectionModel();
  iconView_->setSelectionModel(selection_);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(reportView_)}) {
    // The view's own selection is the focused row; the rows the user picks are the
    // list's marks, kept by the mouse and key handling below.
    view->setSelectionMode(QAbstractItemView::SingleSelection);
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
  // The anchor is a row number: when the rows change it points at another file.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { list_.SelectionAnchor = -1; });
  connect(&model_, &QAbstractItemModel::layoutChanged, this, [this] { list_.SelectionAnchor = -1; });
  iconView_->setUniformItemSizes(true);
  iconView_->setMovement(QListView::Static);
  iconView_->setResizeMode(QListView::Adjust);
  addWidget(reportView_);
  addWidget(iconView_);
  Apply();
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
  model_.SetIconSize(iconView_->iconSize().width());
  model_.Reset();
  if (current >= 0) SetCurrentRow(current);
}

bool TFileListView::eventFilter(QObject* watched, QEvent* event) {
  QAbstractItemView* view = ActiveView();
  if (!view || (watched != view && watched != view->viewport())) return QStackedWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      const int row = view->indexAt(mouse->position().toPoint()).row();
      clearOnRelease_ = false;
      if (mouse->modifiers() & Qt::ControlModifier) {
        // Ctrl toggles the row under the pointer; the anchor row joins the marks.
        if (row >= 0) list_.SetMarked(row, !list_.Marked(row));
        if (list_.SelectionAnchor >= 0 && list_.SelectionAnchor < list_.RowCount()) list_.SetMarked(list_.SelectionAnchor, true);
        MarksChanged();
      } else if (mouse->modifiers() & Qt::ShiftModifier) {
        if (row >= 0) {
          list_.SelectRange(list_.SelectionAnchor >= 0 ? list_.SelectionAnchor : std::max(0, CurrentRow()), row);
          MarksChanged();
        }
      } else {
        clearOnRelease_ = true;
      }
      break;
    }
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
      if (watched == view->viewport() && selection_->currentIndex().isValid()) {
        const QPersistentModelIndex current = selection_->currentIndex();
        QTimer::singleShot(0, view, [view, current] {
          if (current.isValid()) view->scrollTo(current);
        });
      }
      break;
    case QEvent::MouseButtonRelease:
      if (clearOnRelease_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        clearOnRelease_ = false;
        if (list_.SelectedCount(false) > 0) {
          list_.SetProgramSelection(false);
          MarksChanged();
        }
      }
      break;
    case QEvent::KeyPress: {
      // The anchor is the row focused when Ctrl or Shift goes down on the list itself.
      // A key of an editor inside the list (the name being edited) passes by here on
      // its way up and is none of the list's business.
      auto* key = static_cast<QKeyEvent*>(event);
      if ((key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control) && list_.SelectionAnchor < 0 &&
          watched == view && view->hasFocus())
        list_.SelectionAnchor = CurrentRow();
      break;
    }
    case QEvent::FocusOut:
      // The release of Ctrl or Shift goes wherever the keyboard went (an editor, a
      // dialog, another window): the anchor goes with the keyboard.
      if (watched == view) list_.SelectionAnchor = -1;
      break;
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->isAutoRepeat()) break;
      if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control) {
        list_.SelectionAnchor = -1;
        break;
      }
      const bool navigation = key->key() >= Qt::Key_Home && key->key() <= Qt::Key_PageDown;
      if (!navigation) break;
      if (key->modifiers() & Qt::ShiftModifier) {
        if (list_.SelectionAnchor >= 0) list_.SelectRange(list_.SelectionAnchor, CurrentRow());
        MarksChanged();
      } else if (!(key->modifiers() & Qt::ControlModifier) && list_.SelectedCount(false) > 0) {
        // A plain move of the cursor ends the selection.
        list_.SetProgramSelection(false);
        MarksChanged();
      }
      break;
    }
    default: break;
  }
  return QStackedWidget::eventFilter(watched, event);
}

void TFileListView::MarksChanged() {
  ActiveView()->viewport()->update();
  emit SelectionChanged();
}

void TFileListView::SelectAll() {
  list_.SetProgramSelection(true);
  MarksChanged();
}

int TFileListView::CurrentRow() const {
  const QModelIndex current = selection_->currentIndex();
  return current.isValid() ? current.row() : -1;
}

void TFileListView::SetCurrentRow(int row) {
  if (row < 0 || row >= model_.rowCount()) {
    selection_->clear();
    return;
  }
  const QModelIndex index = model_.index(row, 0);
  selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ActiveView()->scrollTo(index);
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
