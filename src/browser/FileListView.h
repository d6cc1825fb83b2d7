// The file list on screen: one widget that shows the list's model in the six view
// styles, both views sharing the list's selection (the focused row and the marks).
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

// The icons of the rows: the desktop theme's for the file types, the Spectrum kinds'
// own glyphs, folders, drives and archives, with an arrow for links.
class TRowIcons : public IRowDecoration {
 public:
  QVariant Decoration(const TListItem& item, int row) const override;

 private:
  mutable QHash<QString, QIcon> icons_;
  mutable QFileIconProvider provider_;
};

enum class TViewStyle { LargeIcons, SmallIcons, List, Details, Thumbnails, ThumbnailDetails };

class TFileListView : public QStackedWidget {
  Q_OBJECT
 public:
  TFileListView(TFileList& list, QWidget* parent = nullptr);
  ~TFileListView() override;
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
  // The views lay their rows out again (their sizes changed); the marks stay.
  void Relayout();

 protected:
  // Drags over the list and the row kept in view when the list is resized.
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
  // The marked rows changed.
  void SelectionChanged();
  // Files are dragged over the list (count 0: the drag left or ended): how many, what a
  // drop would do, and the row under the pointer.
  void DragStatus(int count, Qt::DropAction action, int row);

 private:
  void Apply();
  TFileList& list_;
  TRowIcons icons_;
  QListView* iconView_;
  QTreeView* reportView_;
  TFileListDelegate* delegate_ = nullptr;
  TViewStyle style_ = TViewStyle::Details;
  int thumbWidth_ = 128, thumbHeight_ = 96;
  double scale_ = 1.0;
};

}  // namespace kv
