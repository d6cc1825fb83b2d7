// The main window's moves between places: folders by path, dialog or parent, archives
// opened as folders (their entries read on a worker), the history of places with its
// back and forward menus and its file, the row remembered for each folder and archive,
// and the files other windows and programs ask to see.
#pragma once

#include <QString>

#include "browser/History.h"
#include "platform/Shell.h"

class QMenu;
class QWidget;

namespace kv {

class TExplorer;
class TFileList;

// What the moves ask of the window.
class INavigationHost {
 public:
  virtual ~INavigationHost() = default;
  // The window the folder dialog opens over.
  virtual QWidget* DialogParent() = 0;
  // The place changed (or its entries arrived): the commands and the status follow.
  virtual void PlaceChanged() = 0;
  // A typed place that is none: the status says again where the list is.
  virtual void PlaceRefused() = 0;
  // A file asked for from the database is shown: the file list's page comes to the front.
  virtual void FileLocated() = 0;
  // Another program asked for a file: the window comes to the front.
  virtual void BringToFront() = 0;
};

class TNavigation {
 public:
  TNavigation(INavigationHost& host, TFileList& list, TExplorer& explorer);

  // Leaves the current place for another one and lists it, focusing selectName;
  // a place that cannot be read lists the current one again. False then.
  bool BrowseTo(const TShellPlace& place, const QString& selectName = {});
  // Lists the current place again, keeping the focused row.
  void RefreshView();
  // A folder by its path ("~" for the home folder); a path that is no folder beeps and
  // keeps the place (an archive's path opens the archive in its folder). False then.
  bool ChangeFolder(const QString& path);
  // "&Change folder ...": the folder dialog, then ChangeFolder.
  void BrowseForFolder();
  // The folder above, or the folder holding the open archive with its row focused.
  void ParentFolder();
  // Opens the archive at path as a folder (its entries are read on a worker and shown
  // when they arrive); an empty path leaves archive mode for the folder that holds the
  // archive, with the archive's row focused. Nothing happens for the archive open now.
  void OpenArchiveFolder(const QString& path);
  // Reads the entries of the open archive again, focusing focusName.
  void ListArchive(const QString& focusName);

  // The history of places: back, forward, a menu entry, and clearing it (which keeps
  // the current place as its only entry); a back or forward menu filled.
  void GoBack();
  void GoForward();
  void GoToHistoryEntry(int index);
  void ClearHistory();
  void FillHistoryMenu(QMenu* menu, bool back);
  TNavigationHistory& History() { return history_; }
  // The history file: "Kestrelview.his" in the user's data folder.
  static QString HistoryFilePath();
  void LoadHistory();
  bool SaveHistory();
  // The row remembered for each folder and archive.
  TSelectionMemory& Selection() { return selection_; }

  // The database window's requests: shows a located file (folder or archive, and the
  // file's or entry's name), false when it is not there; opens it once it is listed
  // (through the command queue).
  bool GoToFile(const QString& path, const QString& name);
  void LocateAndOpen(const QString& path, const QString& name);
  // A file a sibling asks this program to show (a path, or an archive path, "|" and an
  // entry name): its folder or archive is listed with it focused.
  void ShowFileFromSibling(const QString& text);

 private:
  void QueueLocateAndOpen(const QString& name);
  // The current place as a history entry, recorded when recording is on.
  THistoryEntry CurrentHistoryEntry() const;
  void RecordHistory();
  // The focused row's name, kept for the place being left.
  void RememberSelection();

  INavigationHost& host_;
  TFileList& list_;
  TExplorer& explorer_;
  TNavigationHistory history_;
  TSelectionMemory selection_;
  quint64 archiveListing_ = 0;  // the newest entry list asked for
  quint64 archiveListed_ = 0;   // the newest entry list shown
  QString pendingOpen_;         // an entry to open once its archive is listed
};

}  // namespace kv
