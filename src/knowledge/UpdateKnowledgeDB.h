// "Updating Knowledge DB ...": the dialog that creates a knowledge database or brings
// an older one up to date, one step of its to-do list per tick of a timer, asking
// whether to go on when a step fails.
#pragma once

#include <QDialog>
#include <QTimer>

#include "knowledge/KnowledgeDatabase.h"

class QLabel;
class QListWidget;
class QProgressBar;

namespace kv {

class TupdateknowledgeDBform : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kItemCount = 15;
  static constexpr int kStepInterval = 500;  // ms between steps

  explicit TupdateknowledgeDBform(const QString& databasePath, QWidget* parent = nullptr);

  // Shows the dialog modally and runs the to-do list to its end (or to a No).
  static void RunUpdateDialog(const QString& databasePath, QWidget* parent = nullptr);
  // The tests run the steps without waiting half a second each.
  static void SetStepInterval(int ms);

  // The check list: item texts and whether they are checked.
  QListWidget* CheckList() const { return list_; }
  bool ItemChecked(int item) const;
  // The steps run so far, in order (for the tests).
  const QList<int>& StepsRun() const { return stepsRun_; }
  bool Created() const { return created_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void Tick();
  void RunStep(int step);
  void Done();
  // An error box with Yes and No: No closes the dialog at once.
  bool AskContinue(const QString& text);
  void AddColumn(const QString& name, const QString& type);
  void Status(const QString& text);

  TKnowledgeSchema schema_;
  QListWidget* list_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer timer_;
  int counter_ = 0;
  bool created_ = false;
  bool running_ = false;
  bool closing_ = false;
  QList<int> stepsRun_;
};

}  // namespace kv
