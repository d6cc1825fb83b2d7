// The main window's moves between places: folders by path or dialog, the history of
// places with its back and forward menus and its file, and the row remembered for
// each folder and archive.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTextStream>

#include "app/MainWindow.h"
#include "app/Startup.h"
#include "browser/FileListView.h"
#include "model/FileTypes.h"
#include "platform/UserFiles.h"

namespace kv {

THistoryEntry Tmainform::CurrentHistoryEntry() const {
  return {list_.CurrentPlace.IdList(), list_.CurrentArchive};
}

void Tmainform::RecordHistory() {
  if (list_.CurrentPlace.IsValid()) history_.Record(CurrentHistoryEntry());
}

void Tmainform::RememberSelection() {
  if (!view_) return;
  const int row = view_->CurrentRow();
  if (row < 0 || row >= list_.RowCount()) return;
  if (list_.ArchiveMode())
    selection_.RememberArchive(list_.CurrentArchive, list_.Name(row));
  else if (list_.CurrentPlace.IsValid())
    selection_.RememberFolder(list_.CurrentPlace.IdList(), list_.Name(row));
}

bool Tmainform::ChangeFolder(const QString& typed) {
  QString path = typed.trimmed();
  if (path == QLatin1String("~") || path.startsWith(QStringLiteral("~/"))) path.replace(0, 1, QDir::homePath());
  const QFileInfo info(path);
  if (!path.isEmpty() && info.isFile() && IsArchiveExtension(QFile::encodeName(path).toStdString()) &&
      list_.AllowCompressedFolders) {
    // An archive's path: its folder, then the archive open in it.
    if (!BrowseTo(TShellPlace::Folder(info.absolutePath()), info.fileName())) return false;
    OpenArchiveFolder(info.absoluteFilePath());
    return true;
  }
  if (path.isEmpty() || !info.isDir()) {
    QApplication::beep();
    UpdateStatus();
    return false;
  }
  if (list_.ArchiveMode()) list_.CurrentArchive.clear();
  return BrowseTo(TShellPlace::Folder(QDir::cleanPath(info.absoluteFilePath())));
}

void Tmainform::BrowseForFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Change current folder ..."),
                                                           list_.CurrentPlace.Path());
  if (!folder.isEmpty()) ChangeFolder(folder);
}

void Tmainform::GoBack() {
  if (history_.CanGoBack()) GoToHistoryEntry(history_.Position() - 1);
}

void Tmainform::GoForward() {
  if (history_.CanGoForward()) GoToHistoryEntry(history_.Position() + 1);
}

void Tmainform::GoToHistoryEntry(int index) {
  if (!history_.SetPosition(index)) return;
  const THistoryEntry target = history_.Entry(index);
  const THistoryEntry current = CurrentHistoryEntry();
  if (!(target == current)) {
    // The jump itself adds no entry.
    history_.Recording = false;
    if (target.idList != current.idList) {
      list_.CurrentArchive.clear();
      BrowseTo(TShellPlace::FromIdList(target.idList));
    }
    if (target.archivePath.isEmpty()) {
      if (list_.ArchiveMode()) OpenArchiveFolder(QString());
    } else if (target.archivePath != list_.CurrentArchive && QFileInfo::exists(target.archivePath)) {
      OpenArchiveFolder(target.archivePath);
    }
    history_.Recording = true;
  }
  UpdateActions();
}

void Tmainform::ClearHistory() {
  history_.Clear();
  RecordHistory();
  UpdateActions();
}

void Tmainform::FillHistoryMenu(QMenu* menu, bool back) {
  menu->clear();
  if (history_.Count() == 0) return;
  bool more = false;
  const std::vector<int> entries = back ? history_.BackMenu(&more) : history_.ForwardMenu(&more);
  const QFontMetrics metrics(font());
  for (int index : entries) {
    const THistoryEntry& entry = history_.Entry(index);
    const TShellPlace place = TShellPlace::FromIdList(entry.idList);
    QString caption = !entry.archivePath.isEmpty() ? entry.archivePath
                      : !place.Path().isEmpty()    ? place.Path()
                                                   : place.DisplayName();
    caption = metrics.elidedText(caption, Qt::ElideMiddle, 400);
    // "&" in a path is no accelerator.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    connect(menu->addAction(caption), &QAction::triggered, this, [this, index] { GoToHistoryEntry(index); });
  }
  if (more) menu->addAction(QStringLiteral("..."))->setEnabled(false);
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("&Clear history")), &QAction::triggered, this, &Tmainform::ClearHistory);
}

QString Tmainform::HistoryFilePath() { return ProgramOrUserDataFile(QStringLiteral("Kestrelview.his")); }

void Tmainform::LoadHistory() {
  QFile file(HistoryFilePath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QStringList lines;
  QTextStream in(&file);
  while (!in.atEnd()) lines.append(in.readLine());
  // A last line break leaves no empty entry behind.
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  history_.LoadLines(lines);
}

bool Tmainform::SaveHistory() {
  if (WriteProtection()) return true;
  QSaveFile file(HistoryFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&file);
  for (const QString& line : history_.SaveLines()) out << line << '\n';
  out.flush();
  return file.commit();
}

}  // namespace kv
