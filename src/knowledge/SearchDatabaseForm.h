// The search and locate dialog of the known-files grid: one row per field of the table,
// "Database field" and "Search value", and the choice of what "Delete \"found game\"
// info" forgets.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QPushButton;
class QRadioButton;
class QTableWidget;

namespace kv {

class Tsearchdatabaseform : public QDialog {
  Q_OBJECT
 public:
  explicit Tsearchdatabaseform(QWidget* parent = nullptr);

  // Shows the fields (names without brackets) with the values of the list (entries
  // "[" + field + "]" + "\x01" + value; a field takes the first entry of its key) and
  // the row of focusField current. After OK the list holds the entries with values, in
  // field order; the result is true when at least one value was given. Cancel leaves
  // the list alone and gives false.
  bool Execute(const QString& caption, int helpContext, const QStringList& fields, QStringList& values,
               const QString& focusField = QString());

  QTableWidget* Editor() const { return editor_; }
  QPushButton* DeleteAllButton() const { return deleteAll_; }
  // The value shown for a field (empty when none or not a field).
  QString Value(const QString& field) const;
  void SetValue(const QString& field, const QString& value);

  // While set, the hook runs in place of the dialog's own loop: it may edit the rows
  // and press buttons, and answers OK (true) or Cancel.
  using THook = std::function<bool(Tsearchdatabaseform& form)>;
  static void SetHook(THook hook);

 private:
  int RowOf(const QString& field) const;
  QTableWidget* editor_ = nullptr;
  QPushButton* deleteAll_ = nullptr;
};

// "Select type of deletion...": 0 Cancel, 1 the found flag only (name and folder
// kept), 2 flag, file name and folder.
class TDeleteFoundFileForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDeleteFoundFileForm(QWidget* parent = nullptr);
  int Ask();
  // Tests answer in place of a person.
  static void SetHook(std::function<int()> hook);

 private:
  QRadioButton* infoOnly_ = nullptr;
  QRadioButton* completely_ = nullptr;
};

}  // namespace kv
