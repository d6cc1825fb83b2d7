/*
 * Connects the main window's file list, explorer, options and knowledge window to the tool dialogs
 * (scan, renamer, organiser and tab export) and to sibling programs. One search form, made on
 * first use, serves the scan, rename and organise dialogs. Each of these is handed the add-files
 * mode by reference, and the result is kept only when it is 0 to 3. Work that needs every row
 * examined goes through ScanAllItems, whose callback runs the rest afterwards. Identification and
 * lookups use the knowledge base only while it is open.
 */
#include "app/ToolsGlue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include "browser/Explorer.h"
#include "browser/FileList.h"
#include "browser/Options.h"
#include "formats/GameIdentifier.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/KnowledgeDatabase.h"
#include "model/CRC32.h"
#include "platform/Siblings.h"
#include "platform/UserFiles.h"
#include "tools/RenamingRuleForm.h"
#include "tools/ScanIdentify.h"
#include "tools/ScreenMessage.h"
#include "tools/SearchZXFilesForm.h"
#include "tools/TabfileExportForm.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

namespace kv {

// Only references are kept, so the host, list, explorer, options and knowledge window must all
// outlive this object.
TToolsGlue::TToolsGlue(IToolsHost& host, TFileList& list, TExplorer& explorer, const TBrowserOptions& options,
                       TKnowledgeDBForm& knowledge)
    : host_(host), list_(list), explorer_(explorer), options_(options), knowledge_(knowledge) {}

void TToolsGlue::SelectFoundGames(std::function<void(bool any)> then) {
  // Marks the files and archive entries whose game was found. When the scan did not complete,
  // nothing is marked and then is called with false.
  explorer_.ScanAllItems([this, then = std::move(then)](bool complete) {
    bool any = false;
    if (complete) {
        list_.MarkRows([this, &any](int row) {
        const TItemKind kind = list_.Kind(row);
        const bool found = (kind == ik_file || kind == ik_archiveentry) && list_.DetectionState(row) == dsGameFound;
        any = any || found;
        return found;
      });
      host_.MarksShown();
    }
    if (then) then(any);
  });
}

TSearchZXFilesForm& TToolsGlue::SearchForm() {
  // Made once, on first use, and reused by every later tool.
  if (!searchForm_) searchForm_ = new TSearchZXFilesForm(host_.DialogParent());
  return *searchForm_;
}

TIdentifyFunction TToolsGlue::LineIdentifier() const {
  // The options and the database are taken here, on the window's thread, when a job
  // starts; the workers identify with this copy even if the options change meanwhile.
  static TUnknownGames unknown;
  IGameIdentifier* identifier = knowledge_.Knowledge().IsOpen()
                                    ? static_cast<IGameIdentifier*>(&knowledge_.Knowledge())
                                    : static_cast<IGameIdentifier*>(&unknown);
  TScanIdentifyOptions options;
  options.limitFileSize = options_.FileScanLimitizeFileSize;
  options.maximumFileSize = options_.FileScanMaximumAllowedFileSize;
  options.archiveInfo = options_.FileScanScanForArchiveInfo;
  options.archiveInfoTypes = options_.ArchiveInfoFileTypes;
  options.addFileInfo = options_.KnowledgeAddFileInfo;
  // The identifier is captured as a pointer and the options by value.
  return [identifier, options](const TScanEntry& entry) { return IdentifyScanEntry(*identifier, options, entry); };
}

void TToolsGlue::FileRenamed(const QString& crc, const QString& size, const QString& archive, const QString& newName,
                            const QString& oldName) {
  // Ignored while the database is closed, so a rename made then leaves the kept locations as they
  // were.
  if (knowledge_.Knowledge().IsOpen()) knowledge_.Knowledge().UpdateFoundLocation(crc, size, archive, newName, oldName);
}

void TToolsGlue::ScanForKnownGames() {
  host_.ShowFilesPage();
  int mode = AddFilesMode;
  // The options are read on the interface thread; the lines are identified on the workers.
  SearchForm().ShowScanDialog(mode, options_.SupportedFileTypes,
                              LineIdentifier());
  // A mode outside 0 to 3 left by the dialog is not stored.
  if (mode >= 0 && mode <= 3) AddFilesMode = mode;
}

bool TToolsGlue::ConfigureRenamingRule() {
  QString text = RenamerDefinitions;
  if (!SearchForm().RuleForm().ConfigureRule(text, QString::fromLatin1(kRenamerFieldLabels), false)) return false;
  // The flag stays set until the next RenameFiles takes it, so a rule changed several times is
  // recalculated once.
  if (text != RenamerDefinitions) ruleChanged_ = true;
  RenamerDefinitions = text;
  return true;
}

bool TToolsGlue::RenameFiles() {
  host_.ShowFilesPage();
  int mode = AddFilesMode;
  // The flag is taken and cleared before the dialog, so only the first rename after a rule change
  // recalculates.
  const bool recalculate = ruleChanged_;
  ruleChanged_ = false;
  const bool renamed = SearchForm().ShowRenamerDialog(
      mode, recalculate, RenamerDefinitions,
      [this](const QString& crc, const QString& size, const QString& archive, const QString& newName,
             const QString& oldName) { FileRenamed(crc, size, archive, newName, oldName); },
      LineIdentifier(), options_.SupportedFileTypes);
  if (mode >= 0 && mode <= 3) AddFilesMode = mode;
  // The view is refreshed only when something was renamed.
  if (renamed) host_.RefreshView();
  return renamed;
}

void TToolsGlue::AddKnownGamesToRenamer() {
  SelectFoundGames([this](bool any) {
    // Nothing happens when no game was found or the list shows no place.
    if (!any || list_.CurrentPlace.Path().isEmpty()) return;
    for (int row = 0; row < list_.RowCount(); ++row) {
      if (!list_.Marked(row)) continue;
      const TListItem& item = list_.Item(row);
      TScanEntry entry;
      // In an archive, an entry is given by the archive and its name inside it; otherwise by its
      // full path.
      if (list_.ArchiveMode()) {
        entry.archive = list_.CurrentArchive;
        entry.path = item.Name;
      } else {
        entry.path = list_.FullPath(row);
      }
      // An unknown (negative) size is passed as empty text.
      entry.size = item.Size >= 0 ? QString::number(item.Size) : QString();
      entry.crc = item.Crc;
      SearchForm().AddRenamerEntry(entry);
    }
    RenameFiles();
  });
}

TGameLookup TToolsGlue::OrganizeLookup() const {
  TKnowledgeBase* base = &knowledge_.Knowledge();
  // With the database closed, every lookup gives an empty list; whether it is open is decided
  // here, once, and not at each call.
  if (!base->IsOpen()) return [](int64_t, uint32_t) { return QStringList(); };
  return [base](int64_t size, uint32_t crc) {
    // The lookup key is the size in decimal and the CRC as Crc32Text renders it.
    const std::optional<TGameRecord> record =
        base->Lookup(QString::number(size), QString::fromStdString(Crc32Text(crc)));
    return record ? record->gameInfo : QStringList();
  };
}

void TToolsGlue::OrganizeFiles() {
  host_.ShowFilesPage();
  int mode = AddFilesMode;
  const bool moved = SearchForm().ShowOrganizeDialog(mode, options_.SupportedFileTypes, OrganizeLookup(), Organizing);
  if (mode >= 0 && mode <= 3) AddFilesMode = mode;
  // Files moved out of a folder the list shows are gone from it.
  if (moved) host_.RefreshView();
}

void TToolsGlue::ExportListToTab() {
  // The rows the user marked are the selection of the export.
  TExportSettings settings = ExportSettings;
  bool selectedOnly = false;
  const QString base = QDir::homePath();  // where a file name without folder goes
  TTabfileExportForm form(host_.DialogParent());
  // Cancel leaves ExportSettings unchanged; they are stored only after OK.
  if (!form.Execute(settings, AnyEntryMarked(list_), base, selectedOnly)) return;
  ExportSettings = settings;
  const auto exportRows = [this, settings, selectedOnly, base] {
    TExportRequest request;
    request.SelectedOnly = selectedOnly;
    request.DetailsView = host_.ReportStyle();
    request.ColumnOrder = host_.ShownColumns();
    // A file name without a folder is placed in the home folder.
    const QString path = ResolveExportPath(settings.ExportFilename, base);
    TProgressbarForm& progress = ProgressbarForm();
    progress.ShowProgress(list_.RowCount(), QStringLiteral("Creating export file..."), false);
    const TExportOutcome outcome = ExportFileList(list_, settings, request, path);
    progress.HideProgress();
    const QString message = ExportMessage(outcome, path);
    // A failed write is shown as an error; any other outcome with a message is shown as
    // information, and an empty message shows nothing.
    if (outcome.status == TExportOutcome::WriteFailed) ShowError(host_.DialogParent(), message);
    else if (!message.isEmpty()) ShowInformation(host_.DialogParent(), message);
  };
  // Every row examined first, when asked for: the export follows the scan.
  if (settings.ExportScanAllFiles && !explorer_.AutomaticGameDetection)
    explorer_.ScanAllItems([exportRows](bool complete) {
      // The export runs only when the scan completed; an interrupted scan exports nothing.
      if (complete) exportRows();
    });
  else
    exportRows();
}

bool TToolsGlue::AddToFavourites() {
  // The marked rows, or the focused one.
  if (list_.SelectedCount(true) == 0) return false;
  // The favourites form of the export: identified, the selected rows (or the focused
  // one), files without a known game too, no folders, system objects or archives.
  TExportSettings settings;
  settings.ExportScanAllFiles = true;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingFolders = false;
  settings.ExportIncludingSystemFolders = false;
  settings.ExportIncludingCompressed = false;
  TExportRequest request;
  request.SelectedOnly = true;
  request.DetailsView = true;
  const auto send = [this, settings, request] {
    // In the program's private folder: the list is read by the sibling, of the same user.
    const QString folder = PrivateTemporaryFolder(QStringLiteral("lists"));
    // Without a private folder, nothing is sent and no message is shown.
    if (folder.isEmpty()) return;
    QTemporaryFile file(folder + QStringLiteral("/KestrelviewXXXXXX.txt"));
    // The file must stay after this object ends, because the sibling reads it after the delivery;
    // it is removed only when the export or the delivery fails.
    file.setAutoRemove(false);
    if (!file.open()) return;
    const QString path = file.fileName();
    file.close();
    const TExportOutcome outcome = ExportFileList(list_, settings, request, path);
    // Any outcome other than Written removes the file and tells the user nothing was exported.
    if (outcome.status != TExportOutcome::Written) {
      QFile::remove(path);
      host_.ShowMessage(QStringLiteral("No files to export to Keepsakery!"));
      return;
    }
    const TSiblingRecord record = TextRecord(path, 3);
    // A failed delivery removes the list and tells the user the sibling was not found.
    host_.Deliver(kKeepsakery, record.bytes, record.dataWord, true, [this, path](bool delivered) {
      if (delivered) return;
      QFile::remove(path);
      host_.ShowMessage(SiblingNotFoundMessage(kKeepsakery, true));
    });
  };
  // Every row examined first (its game known); the list follows the scan.
  if (!explorer_.AutomaticGameDetection) explorer_.ScanAllItems([send](bool) { send(); });
  else send();
  // True means the send was started, not that it arrived; the scan callback above sends whether or
  // not the scan completed.
  return true;
}

bool TToolsGlue::CanSendScreen() const {
  const int row = list_.FocusedRow();
  if (!list_.ThumbnailMode || row < 0 || row >= list_.RowCount()) return false;
  const TCacheItem* item = explorer_.CacheItem(row);
  // A screen can be sent only in thumbnail mode, for a focused row in range whose cached thumbnail
  // exists and whose picture kind is non-zero and sendable.
  return item && !item->Thumbnail.isNull() && item->PictureKind != 0 && IsSendableScreenKind(item->PictureKind);
}

void TToolsGlue::SendScreen(int index) {
  // An index outside the range from kTallowmere to kQuillmark, or a row that cannot send, does
  // nothing.
  if (index < kTallowmere || index > kQuillmark || !CanSendScreen()) return;
  const TThumbnailRequest request = explorer_.ThumbnailRequestFor(list_.FocusedRow());
  // Shared by the worker, which fills it, and the completion, which reads it after the worker
  // ends.
  auto screen = std::make_shared<QByteArray>();
  // The file is read again on a worker for the screen's bytes.
  explorer_.RunInBackground([request, screen] { *screen = ScreenBytesWork(request); },
                            [this, screen, index] {
                              if (screen->size() != kScreenBytes) return;  // not a screen: nothing is sent
                              const TSiblingRecord record = TextWithDataRecord(ScreenRecordText(*screen), false, *screen);
                              // A failed delivery tells the user that the chosen sibling was not
                              // found.
                              host_.Deliver(index, record.bytes, record.dataWord, true, [this, index](bool delivered) {
                                if (!delivered) host_.ShowMessage(SiblingNotFoundMessage(index));
                              });
                            });
}

}  // namespace kv
