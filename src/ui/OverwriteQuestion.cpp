/*
 * Answers the duplicate-file question from the remembered mode, the hook, or a modal dialog with
 * Cancel, Overwrite and Rename. Any answer other than 1 or 2 becomes 0, and when "Don't ask me
 * again" is checked the answer is stored in mode.
 */
#include "ui/OverwriteQuestion.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/DialogResizing.h"

namespace kv {

namespace {
TOverwriteHook& OverwriteHook() {
  static TOverwriteHook hook;
  return hook;
}
}  // namespace

void SetOverwriteHook(TOverwriteHook hook) { OverwriteHook() = std::move(hook); }

int AskOverwrite(int& mode, QWidget* parent) {
  // A remembered choice is returned without asking: mode 2 gives 2.
  if (mode != 0) return mode;
  bool dontAsk = false;
  int answer = 0;
  if (OverwriteHook()) {
    // The hook sets dontAsk through its reference parameter.
    answer = OverwriteHook()(dontAsk);
  } else {
    QDialog dialog(parent);
    new TDialogResizing(&dialog);
    dialog.setWindowTitle(QStringLiteral("Duplicate file found ..."));
    auto* text = new QLabel(QStringLiteral("The destination file already exists. Select what you want to do. Use the "
                                           "\"rename\" button to automatically add a number prefix to the file name."),
                            &dialog);
    text->setWordWrap(true);
    auto* check = new QCheckBox(QStringLiteral("Don't ask me again"), &dialog);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    QPushButton* overwrite = buttons->addButton(QStringLiteral("O&verwrite"), QDialogButtonBox::AcceptRole);
    overwrite->setToolTip(QStringLiteral("overwrites the destination file"));
    QPushButton* rename = buttons->addButton(QStringLiteral("&Rename"), QDialogButtonBox::AcceptRole);
    rename->setToolTip(QStringLiteral("use a different file name"));
    // Cancel is the default button, so Enter cancels.
    cancel->setDefault(true);
    // Overwrite and Rename share AcceptRole, so each button ends the dialog with its own code, and
    // exec returns 1, 2 or 0. Escape or the close box rejects the dialog, which also gives 0.
    QObject::connect(overwrite, &QPushButton::clicked, &dialog, [&] { dialog.done(1); });
    QObject::connect(rename, &QPushButton::clicked, &dialog, [&] { dialog.done(2); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&] { dialog.done(0); });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(check);
    layout->addWidget(buttons);
    answer = dialog.exec();
    dontAsk = check->isChecked();
  }
  // Any other value from the hook becomes 0.
  if (answer != 1 && answer != 2) answer = 0;
  // A remembered 0 means "ask" again, so checking the box and cancelling still asks the next time.
  if (dontAsk) mode = answer;
  return answer;
}

}  // namespace kv
