// "Open compressed file...": a small dialog that lists the entries of an archive and
// lets the user pick one (the update of the knowledge database picks its data file
// this way).
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QActionGroup;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace kv {

// The entry rows of an archive in the dialog's six columns.
class TEntryRowModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void SetRows(const QStringList& rows);
  const QStringList& Rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList rows_;
};

class TOpenZipFileForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOpenZipFileForm(QWidget* parent = nullptr);

  // Reads the archive's entries that match the filter (on a worker; the window keeps
  // answering meanwhile), sorted, and shows them. Returns the name of the entry the
  // user picks (OK or a double click), or empty: cancelled, nothing listed (after the
  // message "No compressed file found!"), or a password-protected archive.
  QString PickEntry(const QString& archivePath, const QString& filter);

  // The parts the tests drive.
  TEntryRowModel& Model() { return model_; }
  QAbstractItemView* ActiveView() const;
  QPushButton* OkButton() const { return ok_; }
  QActionGroup* ViewActions() const { return views_; }

 private:
  void SetViewStyle(int style);
  void UpdateOk();
  TEntryRowModel model_;
  QStackedWidget* stack_ = nullptr;
  QListView* iconView_ = nullptr;
  QTreeView* reportView_ = nullptr;
  QPushButton* ok_ = nullptr;
  QActionGroup* views_ = nullptr;
};

}  // namespace kv
