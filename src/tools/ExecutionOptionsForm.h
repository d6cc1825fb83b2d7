// The table of programs by file extension, edited on the record grid: the file format
// (chosen from the formats table), the extension, the application, its parameters and
// its start directory, with the placeholders offered by a menu (F4) and a preview of
// what a row runs. The options dialog embeds it.
#pragma once

#include <QWidget>

#include "tools/ExecutionOptions.h"

class QLabel;
class QMenu;

namespace kv {

class TDatabaseGrid;
class TRecordTable;

class TExecutionOptionsForm : public QWidget {
  Q_OBJECT
 public:
  explicit TExecutionOptionsForm(QWidget* parent = nullptr);
  ~TExecutionOptionsForm() override;

  // Shows the rows of options; Options() gives the rows as edited.
  void SetOptions(const TExecutionOptions& options);
  TExecutionOptions Options() const;

  void AddLine();
  void CopyLine();
  void DeleteLine();
  // Puts a placeholder (or a standard value) into the current cell: typed into the
  // editor while one is open, else the cell's new text.
  void InsertText(const QString& text);
  // The standard row's value of a column, or its default when that is empty.
  QString StandardValue(int column) const;
  // The menu of placeholders for the current cell (null outside the three columns).
  QMenu* InsertMenu();
  QString PreviewText() const;
  void UpdatePreview();
  TDatabaseGrid& Grid() { return *grid_; }
  // The folder the preview's test file is placed in (the program's folder by default).
  void SetPreviewFolder(const QString& folder) { previewFolder_ = folder; UpdatePreview(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CellChanged(int column, int row);
  TRecordTable* formats_ = nullptr;
  TDatabaseGrid* grid_ = nullptr;
  QLabel* preview_ = nullptr;
  QMenu* insertMenu_ = nullptr;
  QString previewFolder_;
  std::function<QString(const QString&)> associated_;
  bool changing_ = false;
};

}  // namespace kv
