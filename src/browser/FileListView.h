// The file list on screen: a Qt item model over TFileList that answers only for the
// rows shown, and one widget that shows it in the six view styles.
#pragma once

#include <QAbstractTableModel>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QStackedWidget>

#include <functional>

#include "browser/FileList.h"

class QAbstractItemView;
class QListView;
class QTreeView;
class QItemSelectionModel;

namespace kv {

class IRowDrawSource;
class TFileListDelegate;

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TFileListModel(TFileList& list, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Typing in a view searches the captions: a prefix, ignoring case, from the start
  // row and, when asked, round to the top again.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override;

  // The rows changed as a whole (a listing, a sort): views ask again.
  void Reset();
  // One row changed (examined, a thumbnail arrived).
  void RowChanged(int row);
  void SetIconSize(int size) { iconSize_ = size; }

  // In-place renaming: a caption may be edited when this says so; the edited text is
  // handed on by RenameRequested (the list itself does not change).
  std::function<bool(int row)> CanRename;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Dragging rows out: their files as URLs (the marked rows, or the dragged one).
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  // The full path of a row's file (for dragging); empty for rows without one.
  std::function<QString(int row)> RowPath;

 signals:
  void RenameRequested(int row, const QString& newName);
  void FilesDropped(const QStringList& paths, int row, Qt::DropAction action);

 private:
  QIcon IconOf(int row) const;
  TFileList& list_;
  mutable QHash<QString, QIcon> icons_;
  mutable QFileIconProvider provider_;
  int iconSize_ = 16;
};

enum class TViewStyle { LargeIcons, SmallIcons, List, Details, Thumbnails, ThumbnailDetails };

class TFileListView : public QStackedWidget {
  Q_OBJECT
 public:
  TFileListView(TFileList& list, QWidget* parent = nullptr);
  TFileListModel& Model() { return model_; }
  void SetViewStyle(TViewStyle style);
  TViewStyle ViewStyle() const { return style_; }
  void SetThumbnailSize(int width, int height);
  // The layout style's factor (1, 1.5, 2): icons, symbol cells and rows grow with it.
  void SetLayoutScale(double scale);
  // The row the user works on, and making a row the current one.
  int CurrentRow() const;
  void SetCurrentRow(int row);
  void ShowSortIndicator(int column, int direction);
  QAbstractItemView* ActiveView() const;
  // The report (details) view, whatever style shows now.
  QTreeView* ReportView() const { return reportView_; }
  // The width a report column starts with: its design width, widened to what it
  // usually holds (a whole date, a size, a common file name) in the view's font.
  int DefaultColumnWidth(int column) const;
  // Marks every row ("Select all").
  void SelectAll();

 protected:
  // Clicks and keys on the views keep the list's marks: Ctrl toggles a row, Shift marks
  // the range from the anchor, a plain click or cursor move ends the selection.
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // Rows are drawn from source (colours, thumbnails, state images) in both views; the
  // view takes the source's thumbnail size. Null goes back to Qt's plain drawing.
  void SetDrawSource(IRowDrawSource* source);
  TFileListDelegate* Delegate() const { return delegate_; }

 signals:
  // A row was double-clicked.
  void RowActivated(int row);
  // A row was clicked.
  void RowClicked(int row);
  void HeaderClicked(int column);
  // The popup menu of the list was asked for at a row (-1: below the rows).
  void PopupRequested(int row, const QPoint& globalPos);
  // The marked rows changed (a click with Ctrl or Shift, a range by keys, a plain click
  // or move that ended the selection, "Select all").
  void SelectionChanged();
  // Files are dragged over the list (count 0: the drag left or ended): how many, what a
  // drop would do, and the row under the pointer.
  void DragStatus(int count, Qt::DropAction action, int row);

 private:
  void Apply();
  void MarksChanged();
  bool clearOnRelease_ = false;
  TFileList& list_;
  TFileListModel model_;
  QListView* iconView_;
  QTreeView* reportView_;
  QItemSelectionModel* selection_;
  TFileListDelegate* delegate_ = nullptr;
  TViewStyle style_ = TViewStyle::Details;
  int thumbWidth_ = 128, thumbHeight_ = 96;
  double scale_ = 1.0;
};

}  // namespace kv
