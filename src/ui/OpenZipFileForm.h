// "Open compressed file...": a small dialog that shows the entries of an archive and
// lets the user pick one (the update of the knowledge database picks its data file
// this way). The entries come listed: reading the archive is the caller's work, done
// off the window thread.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

#include <vector>

class QAbstractItemView;
class QActionGroup;
class QListView;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace kv {

// One entry as the dialog shows it, in its six columns.
struct TEntryChoice {
  QString name;  // the entry's path inside the archive ("/" at the end: a folder)
  QString size, type, time, attributes, crc;
};

// The entries of an archive in the dialog's six columns.
class TEntryRowModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void SetEntries(std::vector<TEntryChoice> entries);
  const std::vector<TEntryChoice>& Entries() const { return entries_; }
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<TEntryChoice> entries_;
};

class TOpenZipFileForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOpenZipFileForm(QWidget* parent = nullptr);

  // Shows the entries, in the order given. Returns the name of the entry the user
  // picks (OK or a double click), or empty when cancelled or given no entry.
  QString PickEntry(std::vector<TEntryChoice> entries);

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
