// The editor of the renaming rule: the rule's rows on a record grid (field, prefix,
// value, suffix), example game fields beside it and the names the rule gives the
// example file, recomputed as the rule changes.
#pragma once

#include <QDialog>

#include "tools/RenamingRule.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace kv {

class TDatabaseGrid;
class TRecordTable;

class TRenamingRuleForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRenamingRuleForm(QWidget* parent = nullptr);
  ~TRenamingRuleForm() override;

  // Loads the rule text into the editor. Silent: true at once (the loaded rule then
  // serves EvaluateRule); otherwise the editor shows modally and OK writes the edited
  // rule back into ruleText (Cancel leaves it); true when accepted.
  bool ConfigureRule(QString& ruleText, const QString& labels, bool silent);
  // The last loaded or accepted rule.
  const TRenamingRule& Rule() const { return rule_; }
  QString EvaluateRule(const QString& archive, const QString& path, const QString& gameInfo, int duplicate) const {
    return rule_.Evaluate(archive, path, gameInfo, duplicate);
  }
  bool RuleIsFixedText() const { return rule_.IsFixedText(); }
  bool RuleUsesGameInfo() const { return rule_.UsesGameInfo(); }

  // --- the editor (the tests use it without showing it)
  void LoadRule(const QString& ruleText, const QString& labels = QString::fromLatin1(kRenamerFieldLabels));
  // The rule as the grid holds it now.
  TRenamingRule EditedRule() const;
  TDatabaseGrid& Grid() { return *grid_; }
  QTableWidget& Examples() { return *examples_; }
  QLineEdit& ExampleSource() { return *exampleSource_; }
  QString DestinationPreview() const;
  QString DuplicatePreview() const;
  void UpdatePreview();
  void InsertLine();
  void AppendLine();
  void DeleteLine();
  // The OK button: a fixed-text rule is only accepted after the warning was answered Yes.
  bool AcceptRule();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Renumber();
  void SchedulePreview();
  void FillExamples();
  // The game information of the example list (the rows after "[File Name]").
  QString ExampleGameInfo() const;

  TRenamingRule rule_;
  TRecordTable* fields_ = nullptr;
  TDatabaseGrid* grid_ = nullptr;
  QTableWidget* examples_ = nullptr;
  QLineEdit* exampleSource_ = nullptr;
  QLabel* destination_ = nullptr;
  QLabel* duplicate_ = nullptr;
  bool previewPending_ = false;
};

}  // namespace kv
