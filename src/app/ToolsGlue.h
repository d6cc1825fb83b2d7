// The batch tools and the exchanges with sibling programs, as the main window offers
// them: the scan and renamer dialog with its rule, the identified files of the list
// marked or handed to the renamer, the export of the list, the favourites list for
// Keepsakery and a screen sent to a sibling. It keeps the tools' own settings.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/Organize.h"
#include "tools/OrganizeSettings.h"
#include "tools/ScanList.h"
#include "tools/TabExport.h"

class QWidget;

namespace kv {

class TExplorer;
class TFileList;
class TKnowledgeDBForm;
class TSearchZXFilesForm;
struct TBrowserOptions;

// What the tools ask of the window they belong to.
class IToolsHost {
 public:
  virtual ~IToolsHost() = default;
  // The window the tools' dialogs open over.
  virtual QWidget* DialogParent() = 0;
  // The file list's page comes to the front.
  virtual void ShowFilesPage() = 0;
  // The place is listed again (files were renamed).
  virtual void RefreshView() = 0;
  // The marks changed: the list is drawn again and the status says so.
  virtual void MarksShown() = 0;
  // The report (details) styles show; the columns shown, in their order on screen.
  virtual bool ReportStyle() const = 0;
  virtual std::vector<int> ShownColumns() const = 0;
  // Hands a message to sibling program index; done hears whether it arrived.
  virtual void Deliver(int index, const QByteArray& bytes, uint32_t dataWord, bool start,
                       std::function<void(bool delivered)> done) = 0;
  virtual void ShowMessage(const QString& text) = 0;
};

class TToolsGlue {
 public:
  TToolsGlue(IToolsHost& host, TFileList& list, TExplorer& explorer, const TBrowserOptions& options,
             TKnowledgeDBForm& knowledge);

  // The scan and renamer dialog (made on first use).
  TSearchZXFilesForm& SearchForm();
  // "Scan for &known games in folders ...", "Re&name files...", "Con&figure renaming
  // rule..." and "Add &known games/programs to renamer...".
  void ScanForKnownGames();
  bool RenameFiles();
  bool ConfigureRenamingRule();
  void AddKnownGamesToRenamer();
  // "Or&ganize files into folders...": the dialog in organize mode.
  void OrganizeFiles();
  // How organizing learns what a file is: the game fields of the open knowledge
  // database's record of a size and CRC32, marking nothing found (organizing is no
  // search of the user's files); nothing while no database is open. Any thread.
  TGameLookup OrganizeLookup() const;
  // "Select &found games/programs": examines every row, then marks exactly the files
  // and archive entries that were identified; then(any) once done.
  void SelectFoundGames(std::function<void(bool any)> then = {});
  // How the scan and the renamer identify a line: against the open knowledge database
  // with the examining options of the file list as they are now. Made on the window's
  // thread; the function it gives may run on any thread.
  TIdentifyFunction LineIdentifier() const;
  // After the renamer renamed a file or an entry: the database follows it.
  void FileRenamed(const QString& crc, const QString& size, const QString& archive, const QString& newName,
                   const QString& oldName);
  // "&Export current folder content to a tabulator text file": the dialog, then the
  // rows (explored first with the game scan) written.
  void ExportListToTab();
  // "&Add selected file(s) to Keepsakery": the selected rows (or the focused one)
  // written as an export list into a temporary file whose path goes to the favourites
  // manager. False when there was nothing to send.
  bool AddToFavourites();
  // "Send screen to ...": the focused row's screen handed to sibling program index
  // (1 Tallowmere's clipboard, 2 Glimmerdale, 3 Daubhaven, 4 Quillmark); whether the
  // focused row has a screen that can be sent.
  void SendScreen(int index);
  bool CanSendScreen() const;

  // The tools' settings: the export's, the renamer's rule text, how files are added
  // and organizing's choices.
  TExportSettings ExportSettings;
  QString RenamerDefinitions;
  int AddFilesMode = 3;
  TOrganizeSettings Organizing;

 private:
  IToolsHost& host_;
  TFileList& list_;
  TExplorer& explorer_;
  const TBrowserOptions& options_;
  TKnowledgeDBForm& knowledge_;
  TSearchZXFilesForm* searchForm_ = nullptr;
  bool ruleChanged_ = false;  // the rule was changed since the renamer last opened
};

}  // namespace kv
