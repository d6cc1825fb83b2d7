/*
 * Edits a renaming rule in a record grid and shows what it makes of an example file. The grid's
 * Field column holds field numbers, looked up for display in the number-to-name table fields_, and
 * the grid's callbacks keep the Value cell empty on rows that are not free text. Edits to the
 * grid, the example fields or the example source schedule one preview per event-loop pass; the
 * preview evaluates EditedRule, the grid read back into a rule, on the example's path and game
 * fields. rule_ changes only in LoadRule, on an accepted OK, or on Cancel, when it is reloaded
 * from the caller's text.
 */
#include "tools/RenamingRuleForm.h"

#include "ui/DialogResizing.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "ui/DatabaseGrid.h"
#include "ui/DialogResizing.h"
#include "ui/Messages.h"

namespace kv {

namespace {

// Column indexes start at 0 and match the order of the grid's columns
// "No|Field|Prefix|Value|Suffix"; grid record numbers start at 1.
constexpr int kNoColumn = 0, kFieldColumn = 1, kPrefixColumn = 2, kValueColumn = 3, kSuffixColumn = 4;

// The example game and the rows that follow the field rows.
const struct {
  const char* field;
  const char* value;
} kExampleDefaults[] = {
    {"[Game Name]", "Atic Atac"},   {"[Year]", "1983"},    {"[Publisher]", "Ultimate Play the Game"},
    {"[Re-Release Publisher]", "Microbyte"}, {"[Model]", "48k"}, {"[Language]", "English"},
    {"[GameType]", "Arcade: Adventure"},     {"[Loader]", "None"}, {"[Extension]", "TAP"},
};

}  // namespace

TRenamingRuleForm::TRenamingRuleForm(QWidget* parent) : QDialog(parent) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setWindowTitle(QStringLiteral("Configure renaming rule..."));
  setSizeGripEnabled(true);
  // The field table gets no parent; the destructor deletes it after the grid.
  fields_ = new TRecordTable;
  fields_->SetDatabaseColumns(QStringLiteral("Number|Name"));
  fields_->SetPrimaryKeyColumn(QStringLiteral("Number"));

  auto* toolbar = new QToolBar(this);
  QAction* insert = toolbar->addAction(QStringLiteral("Insert line"));
  insert->setToolTip(QStringLiteral("Insert line"));
  connect(insert, &QAction::triggered, this, &TRenamingRuleForm::InsertLine);
  QAction* append = toolbar->addAction(QStringLiteral("Append line"));
  append->setToolTip(QStringLiteral("appends a new line at the end of the list"));
  connect(append, &QAction::triggered, this, &TRenamingRuleForm::AppendLine);
  QAction* remove = toolbar->addAction(QStringLiteral("Delete line"));
  remove->setToolTip(QStringLiteral("deletes the current line"));
  connect(remove, &QAction::triggered, this, &TRenamingRuleForm::DeleteLine);

  grid_ = new TDatabaseGrid(this);
  grid_->SetDatabaseColumns(QStringLiteral("No|Field|Prefix|Value|Suffix"));
  grid_->SetColumnTypes(QStringLiteral("Number|Text|Text|Text|Text"));
  grid_->SetDeniedColumns(QStringLiteral("No"));
  grid_->SetLookupColumns(QStringLiteral("Field"));
  // Only the Field column has a lookup: its stored number is shown as the Name of the fields_
  // record with that Number.
  grid_->OnLookUpColumnChange = [this](const QString& column, const TRecordTable*& lookup, QString& display) {
    if (column.compare(QLatin1String("Field"), Qt::CaseInsensitive) != 0) return;
    lookup = fields_;
    display = QStringLiteral("Name");
  };
  // Only a free-text row has a value of its own.
  grid_->OnCanEditCell = [this](int record, int column) {
    return column != kValueColumn || grid_->Cell(record, kFieldColumn).toInt() == TRenamingRule::kFreeText;
  };
  // A Value cell that cannot be edited is painted in the inactive window colour so that it looks
  // disabled.
  grid_->OnGetCellColor = [this](int column, QColor& colour, bool, int row) {
    if (column == kValueColumn && grid_->Cell(row, kFieldColumn).toInt() != TRenamingRule::kFreeText)
      colour = palette().color(QPalette::Inactive, QPalette::Window);
  };
  // Clears a leftover Value when the cursor moves on a row that is not free text, so EditedRule
  // and the preview never see such a value.
  grid_->OnCellPositionChanged = [this](const QString&, int row, int) {
    if (grid_->Cell(row, kFieldColumn).toInt() != TRenamingRule::kFreeText && !grid_->Cell(row, kValueColumn).isEmpty())
      grid_->SetCell(row, kValueColumn, QString());
  };
  grid_->OnCellValueChanged = [this](int column, const QString&, const QString&, int row) {
    if (column == kFieldColumn && grid_->Cell(row, kFieldColumn).toInt() != TRenamingRule::kFreeText)
      grid_->SetCell(row, kValueColumn, QString());
    // Renumbering and a scheduled preview follow every cell change, whatever the column.
    Renumber();
    SchedulePreview();
  };
  grid_->installEventFilter(this);
  grid_->setcolumnwidths(QStringLiteral("32|160|64|110|64"));

  examples_ = new QTableWidget(0, 2, this);
  examples_->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  examples_->horizontalHeader()->setStretchLastSection(true);
  examples_->verticalHeader()->hide();
  examples_->setWordWrap(false);
  examples_->verticalHeader()->setDefaultSectionSize(examples_->fontMetrics().height() + 6);
  examples_->setColumnWidth(0, examples_->fontMetrics().horizontalAdvance(QStringLiteral("[Re-Release Publisher]")) + 12);
  // Editing an example value only needs a new preview; FillExamples blocks this signal while it
  // refills.
  connect(examples_, &QTableWidget::cellChanged, this, [this] { SchedulePreview(); });
  exampleSource_ = new QLineEdit(QStringLiteral("c:\\documents and settings\\games\\ultimate\\ATIC.TAP"), this);
  // A new source name changes the "[File Name]" example row, so the examples are refilled before
  // the preview.
  connect(exampleSource_, &QLineEdit::textChanged, this, [this] {
    FillExamples();
    SchedulePreview();
  });
  destination_ = new QLabel(this);
  duplicate_ = new QLabel(this);
  for (QLabel* label : {destination_, duplicate_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A preview that grows or shrinks as the rule is edited must not move the rule's
    // columns under the pointer: it takes the room it gets.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (AcceptRule()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Renamer definition rule:"), this));
  left->addWidget(grid_, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Example fields:"), this));
  right->addWidget(examples_, 1);
  right->addWidget(new QLabel(QStringLiteral("Example source file name:"), this));
  right->addWidget(exampleSource_);
  right->addWidget(new QLabel(QStringLiteral("Destination file name:"), this));
  right->addWidget(destination_);
  right->addWidget(new QLabel(QStringLiteral("Duplicate file name:"), this));
  right->addWidget(duplicate_);
  auto* body = new QHBoxLayout;
  body->addLayout(left, 3);
  body->addLayout(right, 2);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(toolbar);
  layout->addLayout(body, 1);
  layout->addWidget(buttons);
  resize(820, 420);
  // Starts with an empty rule, so the grid, the examples and both previews are filled before any
  // rule is loaded.
  LoadRule(QString());
}

TRenamingRuleForm::~TRenamingRuleForm() {
  // The grid's lookup points at the field table: the grid goes first.
  delete grid_;
  delete fields_;
}

bool TRenamingRuleForm::ConfigureRule(QString& ruleText, const QString& labels, bool silent) {
  LoadRule(ruleText, labels);
  // A silent call shows nothing and accepts the rule as loaded.
  if (silent) return true;
  CentreOverActiveWindow(this);
  if (exec() != QDialog::Accepted) {
    // Cancel reloads rule_ from the caller's unchanged text, so Rule and EvaluateRule serve that
    // rule.
    rule_.Load(ruleText);
    return false;
  }
  ruleText = rule_.Text();
  return true;
}

void TRenamingRuleForm::LoadRule(const QString& ruleText, const QString& labels) {
  rule_ = TRenamingRule(labels);
  rule_.Load(ruleText);
  std::vector<QStringList> numbers;
  const QStringList names = rule_.FieldNames();
  // Field number i + 1 pairs with the i-th name, the numbering Evaluate and FieldNumber use.
  for (int i = 0; i < names.size(); ++i) numbers.push_back({QString::number(i + 1), names[i]});
  fields_->SetRecords(numbers);
  std::vector<QStringList> rows;
  for (const TRuleRow& row : rule_.Rows)
    rows.push_back({QString(), row.field > 0 ? QString::number(row.field) : QString(), row.prefix, row.value,
                    row.suffix});
  grid_->SetRecords(rows);
  Renumber();
  FillExamples();
  // The preview is computed at once, not scheduled, so the labels are right straight after
  // LoadRule even without an event loop.
  UpdatePreview();
}

TRenamingRule TRenamingRuleForm::EditedRule() const {
  // Copying rule_ keeps its field names, which the range check on the Field cell below relies on.
  TRenamingRule rule = rule_;
  rule.Rows.clear();
  for (int record = 1; record <= grid_->RecordCount(); ++record) {
    TRuleRow row;
    bool number = false;
    row.field = grid_->Cell(record, kFieldColumn).toInt(&number);
    // A cell that is not a number, or a number with no field name, gives field 0, which Evaluate
    // and Text skip.
    if (!number || rule.FieldName(row.field).isEmpty()) row.field = 0;
    row.prefix = grid_->Cell(record, kPrefixColumn);
    row.value = row.field == TRenamingRule::kFreeText ? grid_->Cell(record, kValueColumn) : QString();
    row.suffix = grid_->Cell(record, kSuffixColumn);
    rule.Rows.push_back(row);
  }
  return rule;
}

void TRenamingRuleForm::FillExamples() {
  const QSignalBlocker block(examples_);
  // The field rows from "[File Name]" on get empty values; then the example game goes
  // into the rows that are still empty, and the rows it names that are missing are added.
  const QStringList names = rule_.FieldNames().mid(1);
  QStringList kept;
  for (int row = 0; row < examples_->rowCount(); ++row)
    kept.append(examples_->item(row, 0) ? examples_->item(row, 0)->text() : QString());
  // The list only grows here, so rows beyond the field names, such as the example rows added
  // below, stay with their values.
  if (examples_->rowCount() < names.size()) examples_->setRowCount(static_cast<int>(names.size()));
  for (int i = 0; i < names.size(); ++i) {
    examples_->setItem(i, 0, new QTableWidgetItem(names[i]));
    // Only ItemIsEnabled is set, so field names can be neither edited nor selected.
    examples_->item(i, 0)->setFlags(Qt::ItemIsEnabled);
    // Every field row's value is reset here, so each call refills those rows from the example
    // game.
    examples_->setItem(i, 1, new QTableWidgetItem(QString()));
  }
  for (const auto& example : kExampleDefaults) {
    const QString field = QString::fromLatin1(example.field);
    int row = -1;
    for (int r = 0; r < examples_->rowCount(); ++r)
      if (examples_->item(r, 0) && examples_->item(r, 0)->text() == field) row = r;
    if (row < 0) {
      row = examples_->rowCount();
      examples_->insertRow(row);
      examples_->setItem(row, 0, new QTableWidgetItem(field));
      examples_->item(row, 0)->setFlags(Qt::ItemIsEnabled);
    }
    if (!examples_->item(row, 1) || examples_->item(row, 1)->text().isEmpty())
      examples_->setItem(row, 1, new QTableWidgetItem(QString::fromLatin1(example.value)));
  }
  // "[File Name]" always shows the example's own name.
  examples_->setItem(0, 1, new QTableWidgetItem(SplitPathParts(exampleSource_->text()).base));
  examples_->item(0, 1)->setFlags(Qt::ItemIsEnabled);
}

QString TRenamingRuleForm::ExampleGameInfo() const {
  QStringList values;
  // With 14 field names, fieldRows is 13 and rows 1 to 12 give the twelve game values Evaluate
  // expects after the base name; added example rows after them are left out.
  const int fieldRows = static_cast<int>(rule_.FieldNames().size()) - 1;
  for (int row = 1; row < fieldRows && row < examples_->rowCount(); ++row)
    values.append(examples_->item(row, 1) ? examples_->item(row, 1)->text() : QString());
  return values.join(QLatin1Char('\t'));
}

QString TRenamingRuleForm::DestinationPreview() const { return destination_->text(); }
QString TRenamingRuleForm::DuplicatePreview() const { return duplicate_->text(); }

void TRenamingRuleForm::UpdatePreview() {
  // Clearing the flag first makes a still-pending scheduled call do nothing once the preview has
  // been computed directly.
  previewPending_ = false;
  const TRenamingRule rule = EditedRule();
  const QString info = ExampleGameInfo();
  // Duplicate -1 adds no number; the second label shows the name with " (2)" before the extension.
  destination_->setText(rule.Evaluate(exampleSource_->text(), info, -1));
  duplicate_->setText(rule.Evaluate(exampleSource_->text(), info, 2));
}

void TRenamingRuleForm::SchedulePreview() {
  if (previewPending_) return;
  previewPending_ = true;
  // A zero-delay timer bound to the dialog: many changes in one pass give one update, and none
  // after the dialog is destroyed.
  QTimer::singleShot(0, this, [this] {
    if (previewPending_) UpdatePreview();
  });
}

void TRenamingRuleForm::Renumber() {
  for (int record = 1; record <= grid_->RecordCount(); ++record)
    if (grid_->Cell(record, kNoColumn) != QString::number(record)) grid_->SetCell(record, kNoColumn, QString::number(record));
}

void TRenamingRuleForm::InsertLine() {
  // With no current row the line goes to position 1.
  const int row = std::max(1, grid_->Row());
  grid_->AddRecord(QString(), row);
  Renumber();
  grid_->SetCurrentCell(row, kFieldColumn);
  SchedulePreview();
}

void TRenamingRuleForm::AppendLine() {
  // A rule without rows shows one empty row: that one is used first.
  const auto blank = [this](int record) {
    for (int column = kFieldColumn; column <= kSuffixColumn; ++column)
      if (!grid_->Cell(record, column).isEmpty()) return false;
    return true;
  };
  // A single blank row is reused instead of adding a second one; otherwise the new record goes
  // after the last.
  const int row = grid_->RecordCount() == 1 && blank(1)
                      ? 1
                      : grid_->AddRecord(QString(), grid_->RecordCount() + 1);
  Renumber();
  grid_->SetCurrentCell(row, kFieldColumn);
  SchedulePreview();
}

void TRenamingRuleForm::DeleteLine() {
  // With no current row the first record is deleted.
  grid_->DeleteRecord(std::max(1, grid_->Row()));
  Renumber();
  SchedulePreview();
}

bool TRenamingRuleForm::AcceptRule() {
  const TRenamingRule rule = EditedRule();
  if (rule.IsFixedText()) {
    // A fixed-text rule gives every file the same name, so any source path shows it; with free
    // text "x" the warning names "x.tap".
    const QString name = rule.Evaluate(QStringLiteral("test.tap"), QString(), -1);
    const QString text = QStringLiteral(
                             "Warning! The definition rule contains no variables and produces always the fix file "
                             "name:\r\"%1\"\rYou may damage your file names using this rule. Do you wish to proceed?")
                             .arg(name);
    // Any answer but Yes keeps the dialog open and rule_ unchanged.
    if (AskQuestion(this, text) != TAnswer::Yes) return false;
  }
  rule_ = rule;
  return true;
}

bool TRenamingRuleForm::eventFilter(QObject* watched, QEvent* event) {
  // Only keys reaching the grid while no cell is being edited are handled here, so Enter can still
  // end an edit.
  if (watched == grid_ && event->type() == QEvent::KeyPress && !grid_->IsEditing()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
      // Enter walks the row to its suffix, then on to the next row (made when there is none).
      const int row = std::max(1, grid_->Row());
      const int column = grid_->Col();
      if (column < kSuffixColumn) {
        grid_->SetCurrentCell(row, column + 1);
      } else {
        // Enter on the suffix of the last row adds a row, so the cursor always has a row to move
        // to.
        if (row == grid_->RecordCount()) grid_->AddRecord(QString(), row + 1);
        Renumber();
        grid_->SetCurrentCell(row + 1, kFieldColumn);
      }
      // The key is consumed so the grid does not handle Enter itself.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kv
