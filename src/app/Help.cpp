#include "app/Help.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kv {

QString HelpFile(const QString& programFolder) {
  for (const QString& candidate : {programFolder + QStringLiteral("/kestrelview.html"),
                                   programFolder + QStringLiteral("/../share/doc/kestrelview/kestrelview.html")})
    if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
  return {};
}

QDialog* ShowHelp(QWidget* owner, QDialog* helpWindow_, const QString& helpFile_) {
  if (helpFile_.isEmpty()) return helpWindow_;
  // A window of the program's own: help opens whether the desktop has a browser or not.
  if (!helpWindow_) {
    helpWindow_ = new QDialog(owner, Qt::Window);
    helpWindow_->setObjectName(QStringLiteral("HelpWindow"));
    helpWindow_->setWindowTitle(QStringLiteral("Kestrelview help"));
    auto* layout = new QVBoxLayout(helpWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(helpWindow_);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to other places go to the desktop's browser, where there is one.
    browser->setOpenExternalLinks(true);
    layout->addWidget(browser);
    helpWindow_->resize(760, 640);
  }
  auto* browser = helpWindow_->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  if (browser->source() != QUrl::fromLocalFile(helpFile_)) browser->setSource(QUrl::fromLocalFile(helpFile_));
  helpWindow_->show();
  helpWindow_->raise();
  helpWindow_->activateWindow();
  return helpWindow_;
}

QString ContextHelpText(QWidget* widget, const QPoint& globalPos) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    // A toolbar's item under the pointer speaks for itself, else the toolbar does.
    if (auto* bar = qobject_cast<QToolBar*>(w))
      if (QAction* action = bar->actionAt(bar->mapFromGlobal(globalPos)); action && !action->toolTip().isEmpty())
        return action->toolTip();
    if (auto* button = qobject_cast<QToolButton*>(w); button && button->defaultAction())
      return button->defaultAction()->toolTip();
    if (!w->whatsThis().isEmpty()) return w->whatsThis();
    if (!w->toolTip().isEmpty()) return w->toolTip();
  }
  return {};
}

}  // namespace kv
