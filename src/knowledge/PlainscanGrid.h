// The grid of known files: a table view of TPlainscanModel that draws its own cells.
// New records get the new-record background, changed records the changed-record
// background with the changed fields' texts in the changed-entry colour (the record's
// NewEntry holds a bit per column position, ID being 0), and the ID cell shows whether
// the file was found on this machine or could not be reached again.
#pragma once

#include <QColor>
#include <QIcon>
#include <QTableView>

#include <functional>

namespace kv {

class TPlainscanModel;

// The icons of the ID column (16 x 16).
QIcon FoundGameIcon();
QIcon MissingGameIcon();

class TPlainscanGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TPlainscanGrid(QWidget* parent = nullptr);
  void SetPlainscanModel(TPlainscanModel* model);
  TPlainscanModel* PlainscanModel() const { return model_; }

  QColor NewRecordColor = QColor(0x00, 0xFF, 0xFF);
  QColor ChangedRecordColor = QColor(0xFF, 0xFF, 0x00);
  QColor ChangedEntryColor = QColor(0xFF, 0x00, 0x00);

  // How a cell is drawn (the delegate's decisions, for tests): its background (invalid:
  // the usual one), its text colour (invalid: the usual one) and its state icon (0 none,
  // 1 found, 2 missing).
  struct TCellLook {
    QColor background;
    QColor text;
    int icon = 0;
  };
  TCellLook CellLook(const QModelIndex& index, bool focusedOrSelected) const;

  // The values offered for a column of a record being edited (the values of its table
  // of values: publishers for Publisher and ReReleasePublisher...); empty for a column
  // edited as plain text.
  std::function<QStringList(const QString& column)> LookupValues;

  // The current record's row (-1 when none) and column.
  int CurrentRow() const;
  int CurrentColumn() const;
  void SetCurrent(int row, int column);

 signals:
  void FocusEntered();

 protected:
  void focusInEvent(QFocusEvent* event) override;

 private:
  TPlainscanModel* model_ = nullptr;
  int64_t keptId_ = -1;
  int keptColumn_ = 0;
};

}  // namespace kv
