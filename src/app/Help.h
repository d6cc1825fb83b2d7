// The program's help: its file, the window that shows it and the hints of context help.
#pragma once

#include <QPoint>
#include <QString>

class QDialog;
class QWidget;

namespace kv {

// The help file: kestrelview.html in the program's folder, or where the program's
// documentation is installed below it; empty when there is none.
QString HelpFile(const QString& programFolder);
// Shows the help file in the program's help window (a window of the program's own, made
// over owner when helpWindow is null; links to other places go to the desktop's
// browser). The window, or helpWindow as it was when there is no help file.
QDialog* ShowHelp(QWidget* owner, QDialog* helpWindow, const QString& helpFile);
// The hint context help shows for the widget under a point of the screen: its own
// tool tip or that of the action behind it, else the nearest parent's.
QString ContextHelpText(QWidget* widget, const QPoint& globalPos);

}  // namespace kv
