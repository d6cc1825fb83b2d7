// A list of named values in a small window: the properties of a file, or how a file
// would be run.
#pragma once

#include <QDialog>

class QTreeWidget;

namespace kv {

class TFilePropertyForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFilePropertyForm(QWidget* parent = nullptr);
  // Fills the list: one line per label ("|"-separated) with the value at the same
  // position; a value ending with the code-1 mark came from the file's own archive
  // information and says so.
  void SetProperties(const QString& caption, const QString& labels, const QString& values);
  // SetProperties, then shown modally.
  void ShowProperties(const QString& caption, const QString& labels, const QString& values);
  QTreeWidget& List() { return *list_; }

 private:
  QTreeWidget* list_ = nullptr;
};

}  // namespace kv
