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

#include "app/Navigation.h"
#include "app/Startup.h"
#include "browser/CompressedFile.h"
#include "browser/Explorer.h"
#include "model/FileTypes.h"
#include "platform/UserFiles.h"

namespace kv {

// The host, the list and the explorer are held by reference, so all three must outlive the
// navigation; the history and the remembered rows start empty.
TNavigation::TNavigation(INavigationHost& host, TFileList& list, TExplorer& explorer)
    : host_(host), list_(list), explorer_(explorer) {}

// An entry pairs the place's id list with the open archive's path, so the same folder with and
// without an archive open gives two different entries.
THistoryEntry TNavigation::CurrentHistoryEntry() const {
  return {list_.CurrentPlace.IdList(), list_.CurrentArchive};
}

void TNavigation::RecordHistory() {
  if (list_.CurrentPlace.IsValid()) history_.Record(CurrentHistoryEntry());
}

// Nothing is remembered without a focused row in range (-1 on an empty list). Inside an archive
// the row is kept under the archive's path, otherwise under the folder's id list; an invalid place
// keeps nothing.
void TNavigation::RememberSelection() {
  const int row = list_.FocusedRow();
  if (row < 0 || row >= list_.RowCount()) return;
  if (list_.ArchiveMode())
    selection_.RememberArchive(list_.CurrentArchive, list_.Name(row));
  else if (list_.CurrentPlace.IsValid())
    selection_.RememberFolder(list_.CurrentPlace.IdList(), list_.Name(row));
}

// "~" and "~/..." are expanded to the home folder first. An archive's file is opened only while
// compressed folders are allowed; otherwise it fails the folder test below and is refused.
bool TNavigation::ChangeFolder(const QString& typed) {
  QString path = typed.trimmed();
  if (path == QLatin1String("~") || path.startsWith(QStringLiteral("~/"))) path.replace(0, 1, QDir::homePath());
  const QFileInfo info(path);
  if (!path.isEmpty() && info.isFile() && IsArchiveExtension(QFile::encodeName(path).toStdString()) &&
      list_.AllowCompressedFolders) {
    // An archive's path: its folder, then the archive open in it.
    if (!BrowseTo(TShellPlace::Folder(info.absolutePath()), info.fileName())) return false;
    // Reached only when the archive's folder could be listed, with the archive's name focused in
    // it.
    OpenArchiveFolder(info.absoluteFilePath());
    return true;
  }
  // An empty text, a missing path or a plain file (an archive too, with compressed folders off)
  // beeps, tells the host and changes nothing.
  if (path.isEmpty() || !info.isDir()) {
    QApplication::beep();
    host_.PlaceRefused();
    return false;
  }
  // Cleared before BrowseTo, so the steps BrowseTo runs first already see no archive open.
  if (list_.ArchiveMode()) list_.CurrentArchive.clear();
  // cleanPath drops "." and ".." parts, so "/a/b/../c/" is listed as "/a/c".
  return BrowseTo(TShellPlace::Folder(QDir::cleanPath(info.absoluteFilePath())));
}

// The dialog starts in the current folder; a cancel gives an empty string and nothing happens, and
// a chosen folder takes the same way as a typed one.
void TNavigation::BrowseForFolder() {
  const QString folder = QFileDialog::getExistingDirectory(host_.DialogParent(), QStringLiteral("Change current folder ..."),
                                                           list_.CurrentPlace.Path());
  if (!folder.isEmpty()) ChangeFolder(folder);
}

void TNavigation::GoBack() {
  if (history_.CanGoBack()) GoToHistoryEntry(history_.Position() - 1);
}

void TNavigation::GoForward() {
  if (history_.CanGoForward()) GoToHistoryEntry(history_.Position() + 1);
}

// An index that SetPosition refuses changes nothing. The folder is listed again only when its id
// list differs, and the archive part is applied after it; the host is told in every accepted case,
// so the back and forward state follows the new position.
void TNavigation::GoToHistoryEntry(int index) {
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
    // A target with no archive closes an open one, which lists the folder with the archive's name
    // focused.
    if (target.archivePath.isEmpty()) {
      if (list_.ArchiveMode()) OpenArchiveFolder(QString());
    } else if (target.archivePath != list_.CurrentArchive && QFileInfo::exists(target.archivePath)) {
      OpenArchiveFolder(target.archivePath);
    }
    history_.Recording = true;
  }
  host_.PlaceChanged();
}

// After the clear the history holds only the current place, when that place is valid.
void TNavigation::ClearHistory() {
  history_.Clear();
  RecordHistory();
  host_.PlaceChanged();
}

// An empty history leaves the menu empty, without even the clear item. The caption is the
// archive's path, else the folder's path, else the place's display name for places with no path.
void TNavigation::FillHistoryMenu(QMenu* menu, bool back) {
  menu->clear();
  if (history_.Count() == 0) return;
  bool more = false;
  const std::vector<int> entries = back ? history_.BackMenu(&more) : history_.ForwardMenu(&more);
  const QFontMetrics metrics(menu->font());
  for (int index : entries) {
    const THistoryEntry& entry = history_.Entry(index);
    const TShellPlace place = TShellPlace::FromIdList(entry.idList);
    QString caption = !entry.archivePath.isEmpty() ? entry.archivePath
                      : !place.Path().isEmpty()    ? place.Path()
                                                   : place.DisplayName();
    // Elided in the middle to 400 pixels, so the start and the end of a long path stay readable.
    caption = metrics.elidedText(caption, Qt::ElideMiddle, 400);
    // "&" in a path is no accelerator.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The menu's clear deletes the earlier actions and their connections with them; each new
    // action jumps to the index it captured.
    QObject::connect(menu->addAction(caption), &QAction::triggered, menu, [this, index] { GoToHistoryEntry(index); });
  }
  // The disabled "..." row says the history holds more entries than the menu lists.
  if (more) menu->addAction(QStringLiteral("..."))->setEnabled(false);
  menu->addSeparator();
  QObject::connect(menu->addAction(QStringLiteral("&Clear history")), &QAction::triggered, menu, [this] { ClearHistory(); });
}

QString TNavigation::HistoryFilePath() { return ProgramOrUserDataFile(QStringLiteral("Kestrelview.his")); }

// A missing or unreadable file leaves the history as it is.
void TNavigation::LoadHistory() {
  QFile file(HistoryFilePath());
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QStringList lines;
  QTextStream in(&file);
  while (!in.atEnd()) lines.append(in.readLine());
  // A last line break leaves no empty entry behind.
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  history_.LoadLines(lines);
}

// Under write protection nothing is written and success is reported. QSaveFile replaces the file
// only on a successful commit, so a failed write leaves the old history whole.
bool TNavigation::SaveHistory() {
  if (WriteProtection()) return true;
  QSaveFile file(HistoryFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  QTextStream out(&file);
  for (const QString& line : history_.SaveLines()) out << line << '\n';
  out.flush();
  return file.commit();
}


// The row and the folder data of the place being left are saved before the place changes. Raising
// archiveListing_ makes an archive listing still on its way drop its result.
bool TNavigation::BrowseTo(const TShellPlace& place, const QString& selectName) {
  RememberSelection();
  const TShellPlace previous = list_.CurrentPlace;
  // What was learned about the place being left is kept for the next visit.
  explorer_.SaveFolderInfo();
  list_.CurrentArchive.clear();
  ++archiveListing_;  // an entry list still being read is not wanted any more
  list_.CurrentPlace = place;
  bool ok = list_.ListCurrentFolder();
  // An unreadable place beeps and the earlier one is listed again; the call still returns false,
  // and the row and the history then follow the place actually listed.
  if (!ok && previous.IsValid() && !(previous == place)) {
    // The place could not be read: the current one is listed again.
    QApplication::beep();
    list_.CurrentPlace = previous;
    list_.ListCurrentFolder();
  }
  // The row left in this folder last time is focused again, unless a name was asked for.
  list_.SetItemCountAndSelect(selectName.isEmpty() ? selection_.FolderRow(list_.CurrentPlace.IdList()) : selectName);
  RecordHistory();
  explorer_.LoadFolderInfo();
  host_.PlaceChanged();
  return ok;
}

// The focused caption is focused again after the relisting. An archive is read again in the
// background; a folder goes through BrowseTo with the same place, so no fallback happens.
void TNavigation::RefreshView() {
  if (!list_.CurrentPlace.IsValid()) return;
  const QString focused = list_.Caption(list_.FocusedRow());
  if (list_.ArchiveMode()) {
    explorer_.SaveFolderInfo();
    explorer_.DetachFolderInfo();
    ListArchive(focused);
    return;
  }
  BrowseTo(list_.CurrentPlace, focused);
}

// Opening the archive already open does nothing. An empty path closes the archive and lists its
// folder with the archive focused.
void TNavigation::OpenArchiveFolder(const QString& path) {
  if (path == list_.CurrentArchive) return;
  RememberSelection();
  // What was learned about the place being left is kept for the next visit; nothing
  // more is saved under its key while the new rows are on their way.
  explorer_.SaveFolderInfo();
  explorer_.DetachFolderInfo();
  if (path.isEmpty()) {
    const QString archiveName = QFileInfo(list_.CurrentArchive).fileName();
    list_.CurrentArchive.clear();
    BrowseTo(list_.CurrentPlace, archiveName);
    return;
  }
  list_.CurrentArchive = path;
  ListArchive(selection_.ArchiveRow(path));
  // The history and the host are updated at once, before the entries arrive.
  RecordHistory();
  host_.PlaceChanged();
}

// Each listing takes a new serial. If archive A gets serial 5 and archive B serial 6 before A is
// read, A's result is dropped because 5 differs from 6. The shared listing is filled in the
// background and read in the callback.
void TNavigation::ListArchive(const QString& focusName) {
  struct Listing {
    QStringList rows;
    bool password = false;
  };
  const quint64 serial = ++archiveListing_;
  const QString path = list_.CurrentArchive;
  const QString filter = list_.CurrentFilter();
  // The list is empty while the entries are read.
  list_.ShowArchiveRows({});
  auto listing = std::make_shared<Listing>();
  explorer_.RunInBackground(
      [path, filter, listing] {
        Tcompressedfile archive;
        archive.ReadEntryList(path, false, false, true, false, filter);
        listing->password = archive.PasswordAsked;
        listing->rows = archive.EntryRows;
      },
      [this, serial, path, focusName, listing] {
        // A later listing, a BrowseTo or another archive makes this result stale.
        if (serial != archiveListing_ || list_.CurrentArchive != path) return;
        // A password-protected archive lists nothing; a damaged one what could be read.
        list_.ShowArchiveRows(listing->password ? QStringList() : listing->rows);
        if (!focusName.isEmpty()) list_.FocusRowByName(focusName);
        // Marks the listing as done, which LocateAndOpen checks; a name waiting there is queued
        // once and emptied.
        archiveListed_ = serial;
        if (!pendingOpen_.isEmpty()) QueueLocateAndOpen(std::exchange(pendingOpen_, QString()));
        explorer_.LoadFolderInfo();
        host_.PlaceChanged();
      });
  // The host is told at once, with the empty list, and again when the rows arrive.
  host_.PlaceChanged();
}

// Inside an archive, up means the archive's folder with the archive focused; at the top nothing
// happens. In the drives list a drive is found by its path, elsewhere the folder left by its
// display name.
void TNavigation::ParentFolder() {
  if (list_.ArchiveMode()) {
    OpenArchiveFolder(QString());
    return;
  }
  const TShellPlace parent = list_.CurrentPlace.Parent();
  if (!parent.IsValid()) return;
  // Coming back up focuses the folder just left.
  const QString from = list_.CurrentPlace.IsDrives() ? QString()
                       : parent.IsDrives()            ? list_.CurrentPlace.Path()
                                                      : list_.CurrentPlace.DisplayName();
  BrowseTo(parent, from);
}

// For an archive the entry is remembered as its row, so opening focuses it; the folder is listed
// only when another one is shown or an archive is open. True is returned before the entries
// arrive. A missing plain file returns false without telling the host.
bool TNavigation::GoToFile(const QString& path, const QString& name) {
  const QFileInfo archive(path);
  if (IsArchiveExtension(QFile::encodeName(archive.fileName()).toStdString()) && archive.isFile()) {
    host_.FileLocated();
    const QString archivePath = archive.absoluteFilePath();
    if (list_.CurrentArchive == archivePath) {
      list_.FocusRowByName(name);
      return true;
    }
    if (list_.ArchiveMode() || list_.CurrentPlace.Path() != archive.absolutePath()) {
      if (list_.ArchiveMode()) list_.CurrentArchive.clear();
      BrowseTo(TShellPlace::Folder(archive.absolutePath()), archive.fileName());
    }
    selection_.RememberArchive(archivePath, name);
    OpenArchiveFolder(archivePath);
    return true;
  }
  const QFileInfo file(QDir(path).filePath(name));
  if (!file.exists()) return false;
  host_.FileLocated();
  if (list_.ArchiveMode()) list_.CurrentArchive.clear();
  // The folder is listed again with the file focused.
  BrowseTo(TShellPlace::Folder(file.absolutePath()), file.fileName());
  return true;
}

// While the archive is still being listed only the last name asked for is kept, and the callback
// queues it.
void TNavigation::LocateAndOpen(const QString& path, const QString& name) {
  // An archive still being listed is opened once its entries are there.
  if (list_.ArchiveMode() && list_.CurrentArchive == QFileInfo(path).absoluteFilePath() &&
      archiveListed_ != archiveListing_) {
    pendingOpen_ = name;
    return;
  }
  QueueLocateAndOpen(name);
}

// The locate command goes first, then the open command.
void TNavigation::QueueLocateAndOpen(const QString& name) {
  explorer_.CommandQueue.Add(std::make_unique<Tlocatefileitem>(name));
  explorer_.CommandQueue.Add(std::make_unique<Tshellopenitem>());
}

void TNavigation::ShowFileFromSibling(const QString& text) {
  const int bar = text.indexOf(QLatin1Char('|'));
  const QString path = bar < 0 ? text : text.left(bar);
  const QFileInfo info(path);
  if (!info.exists()) return;
  if (bar >= 0 && info.isFile()) {
    if (!BrowseTo(TShellPlace::Folder(info.absolutePath()), info.fileName())) return;
    selection_.RememberArchive(info.absoluteFilePath(), text.mid(bar + 1));
    OpenArchiveFolder(info.absoluteFilePath());
  } else if (info.isDir()) {
    ChangeFolder(info.absoluteFilePath());
  } else {
    if (list_.ArchiveMode()) list_.CurrentArchive.clear();
    BrowseTo(TShellPlace::Folder(info.absolutePath()), info.fileName());
  }
  host_.BringToFront();
}
}  // namespace kv
