/*
 * Builds the search and locate dialog: a two-column table of bracketed field names and editable
 * values, filled from and written back to a list of "[field]" + separator + value entries. It also
 * builds a small dialog asking how much found-file information to delete. Each dialog has a static
 * hook, shared by every instance, that runs in place of the modal loop so tests can fill in rows
 * and answer. Execute and Ask call the hook when one is set and exec otherwise.
 */
#include "knowledge/SearchDatabaseForm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "knowledge/DatabaseFilter.h"

namespace kv {
namespace {

// A function-local static: one hook serves all instances until SetHook replaces or clears it.
Tsearchdatabaseform::THook& SearchHook() {
  static Tsearchdatabaseform::THook hook;
  return hook;
}

std::function<int()>& DeleteHook() {
  static std::function<int()> hook;
  return hook;
}

// Field names are shown and matched in bracketed form; for example, Publisher becomes [Publisher].
QString Key(const QString& field) { return QLatin1Char('[') + field + QLatin1Char(']'); }

}  // namespace

Tsearchdatabaseform::Tsearchdatabaseform(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("searchdatabaseform"));
  auto* layout = new QVBoxLayout(this);
  editor_ = new QTableWidget(0, 2, this);
  editor_->setHorizontalHeaderLabels({QStringLiteral("Database field"), QStringLiteral("Search value")});
  editor_->horizontalHeader()->setStretchLastSection(true);
  editor_->verticalHeader()->hide();
  editor_->verticalHeader()->setDefaultSectionSize(editor_->fontMetrics().height() + 8);
  editor_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  layout->addWidget(editor_, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  deleteAll_ = buttons->addButton(QStringLiteral("&Delete all values"), QDialogButtonBox::ResetRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Clears every value but keeps the rows and leaves the dialog open; the list is written only
  // after OK.
  connect(deleteAll_, &QPushButton::clicked, this, [this] {
    for (int row = 0; row < editor_->rowCount(); ++row) editor_->item(row, 1)->setText(QString());
  });
  layout->addWidget(buttons);
  resize(420, 480);
}

int Tsearchdatabaseform::RowOf(const QString& field) const {
  // Publisher and [Publisher] are both accepted, names compare without regard to letter case, and
  // the first matching row wins (-1 when none).
  const QString key = field.startsWith(QLatin1Char('[')) ? field : Key(field);
  for (int row = 0; row < editor_->rowCount(); ++row)
    if (editor_->item(row, 0)->text().compare(key, Qt::CaseInsensitive) == 0) return row;
  return -1;
}

QString Tsearchdatabaseform::Value(const QString& field) const {
  const int row = RowOf(field);
  return row < 0 ? QString() : editor_->item(row, 1)->text();
}

void Tsearchdatabaseform::SetValue(const QString& field, const QString& value) {
  const int row = RowOf(field);
  if (row >= 0) editor_->item(row, 1)->setText(value);
}

bool Tsearchdatabaseform::Execute(const QString& caption, int helpContext, const QStringList& fields,
                                  QStringList& values, const QString& focusField) {
  setWindowTitle(caption);
  setProperty("helpContext", helpContext);
  // Rows left from an earlier Execute are dropped, so one form can be shown again with other
  // fields.
  editor_->setRowCount(0);
  for (const QString& field : fields) {
    const QString key = Key(field);
    QString value;
    for (const QString& entry : values)
      if (entry.section(kFieldValueSeparator, 0, 0).compare(key, Qt::CaseInsensitive) == 0) {
        value = entry.section(kFieldValueSeparator, 1);
        break;
      }
    const int row = editor_->rowCount();
    editor_->insertRow(row);
    auto* name = new QTableWidgetItem(key);
    // The name cell can be selected but not edited.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    editor_->setItem(row, 0, name);
    editor_->setItem(row, 1, new QTableWidgetItem(value));
  }
  editor_->resizeColumnToContents(0);
  const int focused = RowOf(focusField);
  // An unknown or empty focusField puts the cursor on the first row's value.
  editor_->setCurrentCell(focused < 0 ? 0 : focused, 1);
  const bool ok = SearchHook() ? SearchHook()(*this) : exec() == QDialog::Accepted;
  if (!ok) return false;
  QStringList result;
  for (int row = 0; row < editor_->rowCount(); ++row) {
    const QString value = editor_->item(row, 1)->text();
    // Empty values are left out, and each entry keeps the bracketed name shown in its row.
    if (!value.isEmpty()) result << editor_->item(row, 0)->text() + kFieldValueSeparator + value;
  }
  // After OK the list is replaced even when every value is empty: it then becomes empty and the
  // result is false, whereas Cancel keeps it as it was.
  values = result;
  return !result.isEmpty();
}

void Tsearchdatabaseform::SetHook(THook hook) { SearchHook() = std::move(hook); }

TDeleteFoundFileForm::TDeleteFoundFileForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DeleteFoundFileForm"));
  setWindowTitle(QStringLiteral("Select type of deletion..."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Select what information you want to delete from the database:"), this));
  infoOnly_ = new QRadioButton(QStringLiteral("Delete the \"found file\" info only but keep file name and directory"), this);
  completely_ = new QRadioButton(QStringLiteral("Delete \"found file\" flag, file name and directory completely"), this);
  infoOnly_->setChecked(true);
  layout->addWidget(infoOnly_);
  layout->addWidget(completely_);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // A question and its answers: the dialog keeps the size they need, so that they stay
  // together.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TDeleteFoundFileForm::Ask() {
  // A set hook's answer is returned as it is, without showing the dialog.
  if (DeleteHook()) return DeleteHook()();
  if (exec() != QDialog::Accepted) return 0;
  // Cancel or closing the dialog gives 0; infoOnly_ starts checked, so OK without a change gives
  // 1.
  return completely_->isChecked() ? 2 : 1;
}

void TDeleteFoundFileForm::SetHook(std::function<int()> hook) { DeleteHook() = std::move(hook); }

}  // namespace kv
