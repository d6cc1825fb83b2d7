/*
 * Shows label and value pairs in a two-column list in a small dialog. SetProperties splits both
 * "|"-separated strings and pairs them by position, and ShowProperties fills the list, centres the
 * dialog on its parent's window and runs it modally.
 */
#include "tools/FilePropertyForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"

namespace kv {

TFilePropertyForm::TFilePropertyForm(QWidget* parent) : QDialog(parent) {
  // Fonts, icons and columns follow the layout style the user chose.
  new TDialogResizing(this);
  setSizeGripEnabled(true);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Property:"), QStringLiteral("Value:")});
  list_->setRootIsDecorated(false);
  list_->setColumnWidth(0, 100);
  list_->setColumnWidth(1, 250);
  auto* buttons = new QDialogButtonBox(this);
  // The button's accept role is what makes the accepted signal close the dialog.
  QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  resize(400, 260);
}

void TFilePropertyForm::SetProperties(const QString& caption, const QString& labels, const QString& values) {
  setWindowTitle(caption);
  list_->clear();
  const QStringList names = labels.split(QLatin1Char('|'));
  const QStringList texts = values.split(QLatin1Char('|'));
  // Labels decide the line count: a missing value shows empty, extra values are dropped, and an
  // empty label gets no colon.
  for (int n = 0; n < names.size(); ++n) {
    auto* line = new QTreeWidgetItem(list_);
    if (!names[n].isEmpty()) line->setText(0, names[n] + QLatin1Char(':'));
    QString value = texts.value(n);
    // For example "48K" followed by QChar(1) is shown as "48K (archive info)".
    if (value.endsWith(QChar(1))) {
      value.chop(1);
      value += QStringLiteral(" (archive info)");
    }
    line->setText(1, value);
  }
}

void TFilePropertyForm::ShowProperties(const QString& caption, const QString& labels, const QString& values) {
  SetProperties(caption, labels, values);
  // Centred on the parent's top-level window; without a parent the window system places it.
  if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
  exec();
}

}  // namespace kv
