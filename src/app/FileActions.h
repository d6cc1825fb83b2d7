// The actions on the rows of the file list: the dispatcher of the action codes (open,
// execution parameters, properties, rename, delete, copy to, move to), running files
// and archive entries with their programs, the file operations with their questions,
// files dropped on the list, the focused file handed to sibling programs, and the
// reaction to keys and the mouse as the options set it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/FileOperations.h"

class QKeyEvent;
class QWidget;

namespace kv {

class TExecutionOptions;
class TExplorer;
class TFileList;
class TFileListView;
class TNavigation;
class TToolsGlue;
struct TBrowserOptions;

class TFileActions {
 public:
  TFileActions(QWidget& window, TFileList& list, TExplorer& explorer, const TBrowserOptions& options,
               TExecutionOptions& execution, TNavigation& navigation, TToolsGlue& tools, TFileListView& view,
               QString temporaryFolder);

  // The actions on the focused row: 0 open (a folder or archive is entered, a file or
  // an archive's entry opened with its program), 1 execution parameters, 2 properties,
  // 3 rename, 4 delete, 5 copy to, 6 move to (archive entries cannot be deleted,
  // copied or moved).
  void PerformItemAction(int code);
  // Runs a file: the program of its extension's row in the execution options with
  // its arguments, or, without one, the desktop's program for it. Reports failures.
  bool RunFile(const QString& path);
  // "Show e&xecution parameters ...": how the focused file (an archive's entry is taken
  // out first) would be run.
  void ShowExecutionParameters();
  // What is said when neither the program's table nor the desktop has a program for a file.
  static QString NoProgramMessage(const QString& path);
  // "&Properties by Kestrelview ..." (Ctrl+Enter): the row's properties, a listed file
  // read and identified first; an archive's entry as "Zipped file properties...".
  void ShowProperties(int row);
  void ShowZippedProperties(int row);

  // --- file operations
  // The full paths of the marked files, folders and archives, or of the focused row.
  QStringList PathList() const;
  // Renames a row in place (a file, folder or archive, or an archive's entry, whose
  // archive is written anew on a worker); beeps and keeps the name when it is taken or
  // cannot be used.
  bool RenameRow(int row, const QString& newName);
  // The focused row's caption edited in place.
  void StartRename();
  // Moves the paths to the trash on a worker (asking before deleting for good where
  // there is none) and lists the place again; then hears the number deleted.
  void DeleteRows(const QStringList& paths, std::function<void(int deleted)> then = {});
  // Copies or moves the files on a worker, with the progress window, asking about every
  // name that is taken; then receives what became of each once the failures are shown
  // and the place is listed again.
  void CopyOrMove(const QStringList& paths, const QString& target, bool move,
                  std::function<void(std::vector<TOperationResult>)> then = {});
  // The question for a taken name (tests answer it through CollisionHook).
  std::function<TOverwriteAnswer(const QString& existing)> CollisionHook;
  TOverwriteAnswer AskCollision(const QString& existing, const QString& source = {});
  bool CreateNewFolder(const QString& name);
  // Files dropped on the list: onto a row's folder, or the current folder.
  void FilesDropped(const QStringList& paths, int row, Qt::DropAction action);

  // --- sibling programs
  // The focused file to the block editor (targets bit 2) and the preview program (bit
  // 4), started when activate is set; a folder row is opened with openFolders. The row
  // is drawn as the loaded file once a program has it; done hears whether one has.
  void SendFocusedToSiblings(bool activate, int targets, bool openFolders, std::function<void(bool)> done = {});
  // Delivers a message to a sibling on a worker; done hears whether it arrived.
  void Deliver(int index, const QByteArray& bytes, uint32_t dataWord, bool start, std::function<void(bool)> done);
  // How a message reaches a sibling program (index, bytes, data word, start it when it
  // is not running); true when it was delivered. Unset, messages go over the siblings'
  // sockets on a worker (tests set their own).
  std::function<bool(int index, const QByteArray& bytes, uint32_t dataWord, bool start)> SiblingSender;

  // --- keys and the mouse on the list, as the behaviour options map them
  // A key on the list; true when it was used.
  bool ListKey(QKeyEvent* key);
  void ListClicked();
  void ListDoubleClicked(int row);

 private:
  // A behaviour value of Enter or a double click: 1 runs, 2/3/4 send to the siblings.
  void Behave(int value);
  void OpenArchiveEntry(int row);
  // Takes an entry of the open archive out into the temporary folder on a worker, then
  // calls then with its path (messages for failures are shown here).
  void ExtractEntryThen(int row, std::function<void(const QString& path)> then);
  void ShowMessage(const QString& text);

  QWidget& window_;
  TFileList& list_;
  TExplorer& explorer_;
  const TBrowserOptions& options_;
  TExecutionOptions& execution_;
  TNavigation& navigation_;
  TToolsGlue& tools_;
  TFileListView& view_;
  QString temporaryFolder_;
};

}  // namespace kv
