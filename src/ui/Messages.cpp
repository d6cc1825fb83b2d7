/*
 * Sends each message to the hook when one is set, and otherwise to a QMessageBox. The box is
 * titled with the application display name (or a fixed name when that is empty) and shows the text
 * with CRLF turned into LF.
 */
#include "ui/Messages.h"

#include <QApplication>
#include <QMessageBox>

namespace kv {
namespace {

TMessageHook& Hook() {
  // A function-local static, so the hook exists on first use. An empty std::function means boxes
  // are shown.
  static TMessageHook hook;
  return hook;
}

// The messages are written with Windows line ends; a box shows plain line breaks.
QString Shown(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QString Title() { return QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Kestrelview")
                                                                           : QApplication::applicationDisplayName(); }

}  // namespace

void SetMessageHook(TMessageHook hook) { Hook() = std::move(hook); }

void ShowInformation(QWidget* parent, const QString& text) {
  if (Hook()) Hook()(TMessageKind::Information, text);
  else QMessageBox::information(parent, Title(), Shown(text));
}

void ShowError(QWidget* parent, const QString& text) {
  if (Hook()) Hook()(TMessageKind::Error, text);
  else QMessageBox::critical(parent, Title(), Shown(text));
}

TAnswer AskQuestion(QWidget* parent, const QString& text) {
  // The hook's answer is returned unchanged.
  if (Hook()) return Hook()(TMessageKind::Question, text);
  const auto button = QMessageBox::question(parent, Title(), Shown(text),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
  // Any button other than Yes or No, including closing the box, counts as Cancel.
  return button == QMessageBox::Yes ? TAnswer::Yes : button == QMessageBox::No ? TAnswer::No : TAnswer::Cancel;
}

bool AskErrorQuestion(QWidget* parent, const QString& text) {
  // Only Yes gives true; a hook answer of No or Cancel gives false.
  if (Hook()) return Hook()(TMessageKind::ErrorQuestion, text) == TAnswer::Yes;
  QMessageBox box(QMessageBox::Critical, Title(), Shown(text), QMessageBox::Yes | QMessageBox::No, parent);
  // exec returns the clicked standard button, so closing the box without Yes gives false.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace kv
