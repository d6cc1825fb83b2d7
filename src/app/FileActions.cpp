/*
 * Carries out what the user does to rows of the file list: opening, properties, rename, delete,
 * copy, move, drops, and handing the focused file to sibling programs. Every action reads the
 * focused or marked rows from the shared file list, and PerformItemAction routes action codes to
 * the other members. Slow work runs on workers, through the explorer's RunInBackground or through
 * Jobs().Run. Their completion lambdas then show forms or messages, or list the place again
 * through the navigation object. A result shared between a worker and its completion is held in a
 * shared_ptr. The key, click and double-click handlers turn behaviour option values into action
 * codes or into sibling target bits.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QKeyEvent>

#include "app/FileActions.h"
#include "app/Navigation.h"
#include "app/ToolsGlue.h"
#include "browser/Explorer.h"
#include "browser/Options.h"
#include "browser/CompressedFile.h"
#include "browser/FileListView.h"
#include "formats/GameInfo.h"
#include "platform/FileOperations.h"
#include "platform/Siblings.h"
#include "platform/Shell.h"
#include "tools/ExecutionOptions.h"
#include "tools/FilePropertyForm.h"
#include "tools/ScanIdentify.h"
#include "ui/JobRunner.h"
#include "ui/Messages.h"
#include "ui/ProgressWindow.h"

namespace kv {

namespace {

// Twelve labels, split on '|' and matched by position to the tab-separated fields of a game
// record.
const char* const kFieldLabels = "Source|Game Name|Publisher|Re-Release Game Name|Re-Release Publisher|Genre|Year|"
                                 "Loader|Model|Author(s)|Joysticks|Language";

// The game fields that are not empty, under their names.
void AddGameFields(const QString& gameInfo, QStringList& names, QStringList& values) {
  // Labels and fields pair by index and stop at the shorter list. For example, "X\t\tPub" gives
  // Source=X and Publisher=Pub, and skips the empty Game Name.
  const QStringList labels = QString::fromLatin1(kFieldLabels).split(QLatin1Char('|'));
  const QStringList fields = gameInfo.split(QLatin1Char('\t'));
  for (int i = 0; i < labels.size() && i < fields.size(); ++i)
    if (!fields[i].isEmpty()) {
      names.append(labels[i]);
      values.append(fields[i]);
    }
}

// "|" inside a value would split it.
QString Clean(QString text) { return text.replace(QLatin1Char('|'), QLatin1Char('/')); }

}  // namespace

// Only references are stored, so the window, list, explorer, options and the other collaborators
// must outlive this object.
TFileActions::TFileActions(QWidget& window, TFileList& list, TExplorer& explorer, const TBrowserOptions& options,
                           TExecutionOptions& execution, TNavigation& navigation, TToolsGlue& tools, TFileListView& view,
                           QString temporaryFolder)
    : window_(window), list_(list), explorer_(explorer), options_(options), execution_(execution),
      navigation_(navigation), tools_(tools), view_(view), temporaryFolder_(std::move(temporaryFolder)) {}

void TFileActions::ShowMessage(const QString& text) { ShowInformation(&window_, text); }

// A row outside the list is ignored. In archive mode every row is shown through the
// zipped-properties form instead.
void TFileActions::ShowProperties(int row) {
  if (row < 0 || row >= list_.RowCount()) return;
  if (list_.ArchiveMode()) {
    ShowZippedProperties(row);
    return;
  }
  const TListItem& item = list_.Item(row);
  // Names and values are kept in step and later joined with '|', which is why each value goes
  // through Clean.
  QStringList names{QStringLiteral("File name")}, values{Clean(item.Name)};
  // A negative size leaves out the size line.
  if (item.Size >= 0) {
    names.append(QStringLiteral("File size"));
    values.append(QString::number(item.Size));
  }
  names << QStringLiteral("File type") << QStringLiteral("File date") << QStringLiteral("Attributes");
  values << Clean(item.Type) << Clean(item.Modified) << Clean(item.Attributes);
  const TItemKind kind = list_.Kind(row);
  const QString path = list_.FullPath(row);
  const auto show = [this](const QStringList& names, const QStringList& values) {
    TFilePropertyForm form(&window_);
    form.ShowProperties(QStringLiteral("File properties..."), names.join(QLatin1Char('|')), values.join(QLatin1Char('|')));
  };
  // Rows that are not files or archives, or whose path is not a regular file on disk, show only
  // the listed fields.
  if ((kind != ik_file && kind != ik_archive) || !QFileInfo(path).isFile()) {
    show(names, values);
    return;
  }
  if (kind == ik_archive && item.Entry) {
    // The archive's row carries its first entry: that entry's fields.
    const TEntryFacts& entry = *item.Entry;
    // The empty name and value pair adds a blank separator line before the entry's facts.
    names << QString() << QStringLiteral("Compressed file") << QStringLiteral("- file size") << QStringLiteral("- file type")
          << QStringLiteral("- file date") << QStringLiteral("- attributes");
    values << QString() << Clean(entry.Name) << Clean(entry.Size) << Clean(entry.Type) << Clean(entry.Modified)
           << Clean(entry.Attributes);
    // The CRC and game fields are added only when the entry has a CRC and the archive's size is
    // above zero.
    if (!entry.Crc.isEmpty() && item.Size > 0) {
      names.append(QStringLiteral("- CRC32"));
      values.append(entry.Crc);
      // The game record is cut or padded to kGameFieldCount fields and joined with tabs, so
      // AddGameFields sees the same layout as a lookup result.
      QStringList fields = item.Game.mid(0, kGameFieldCount);
      while (fields.size() < kGameFieldCount) fields.append(QString());
      AddGameFields(fields.join(QLatin1Char('\t')), names, values);
    }
    show(names, values);
    return;
  }
  // The file is read on a worker for its CRC32 and looked up, then shown.
  TScanEntry entry;
  entry.path = path;
  // The size goes to the identifier as a decimal string.
  entry.size = QString::number(QFileInfo(path).size());
  // With an unsupported extension the worker leaves the result as constructed, and the completion
  // adds nothing unless that result passes its check.
  const bool supported = ExtensionInList(path, options_.SupportedFileTypes);
  // Shared between the worker and the completion, so the completion reads what the worker wrote.
  auto result = std::make_shared<TIdentifyResult>();
  explorer_.RunInBackground(
      [identify = tools_.LineIdentifier(), entry, supported, result] {
        if (supported) *result = identify(entry);
      },
      [names, values, result, show]() mutable {
        // A CRC is shown only when it is exactly 8 characters long and the lookup code is not 1.
        // Otherwise only the listed fields appear.
        if (result->crc.size() == 8 && result->code != 1) {
          names.append(QStringLiteral("CRC32"));
          values.append(result->crc);
          AddGameFields(result->gameInfo, names, values);
        }
        show(names, values);
      });
}

// Labels are indexed by column from colFileName through colCrc32, so those columns must fall
// within the six labels, in that order.
void TFileActions::ShowZippedProperties(int row) {
  const char* const labels[] = {"File name", "File size", "File type", "File date", "Attributes", "CRC32"};
  QStringList names, values;
  for (int column = colFileName; column <= colCrc32; ++column) {
    names.append(QString::fromLatin1(labels[column]));
    values.append(Clean(list_.RowText(row, column)));
  }
  const TListItem& item = list_.Item(row);
  TScanEntry entry;
  entry.archive = list_.CurrentArchive;
  entry.path = item.Name;
  entry.size = item.Size >= 0 ? QString::number(item.Size) : QString();
  entry.crc = item.Crc;
  // A lookup runs only with an 8-character CRC, a known size and a supported extension. Otherwise
  // the result stays as constructed.
  const bool known = entry.crc.size() == 8 && !entry.size.isEmpty() && ExtensionInList(entry.path, options_.SupportedFileTypes);
  auto result = std::make_shared<TIdentifyResult>();
  explorer_.RunInBackground(
      [identify = tools_.LineIdentifier(), entry, known, result] {
        if (known) *result = identify(entry);
      },
      [this, names, values, result]() mutable {
        // Game fields are appended unless the lookup code is 1.
        if (result->code != 1) AddGameFields(result->gameInfo, names, values);
        TFilePropertyForm form(&window_);
        form.ShowProperties(QStringLiteral("Zipped file properties..."), names.join(QLatin1Char('|')),
                            values.join(QLatin1Char('|')));
      });
}

// done is called only when at least one send was started. The early returns and the folder branch
// never call it.
void TFileActions::SendFocusedToSiblings(bool activate, int targets, bool openFolders, std::function<void(bool)> done) {
  const int row = list_.FocusedRow();
  if (row < 0 || row >= list_.RowCount()) return;
  const TItemKind kind = list_.Kind(row);
  QString text, loaded;
  if (kind == ik_file) {
    // For a plain file, the text sent and the path marked as loaded are the same full path.
    text = loaded = list_.FullPath(row);
  } else if (kind == ik_archiveentry) {
    const QString entry = list_.Name(row);
    // An archive entry is marked with '/' but sent with '|'. For example, archive "/a/b.zip" and
    // entry "x.tap" give loaded "/a/b.zip/x.tap" and text "/a/b.zip|x.tap".
    loaded = list_.CurrentArchive + QLatin1Char('/') + entry;
    text = list_.CurrentArchive + QLatin1Char('|') + entry;
  } else if (kind == ik_folder || kind == ik_drive || kind == ik_specialfolder) {
    // A folder-like row is entered only when openFolders is set. Nothing is sent to the siblings
    // either way.
    if (openFolders) PerformItemAction(0);
    return;
  } else {
    return;
  }
  const TSiblingRecord record = TextRecord(text, 0);
  std::vector<int> indexes;
  // Bit 2 selects kTallowmere and bit 4 selects kGlimmerdale, so targets 6 sends to both and 0
  // returns without sending.
  for (const int target : {kTallowmere, kGlimmerdale})
    if (targets & (target == kTallowmere ? 2 : 4)) indexes.push_back(target);
  if (indexes.empty()) return;
  // The row is drawn as loaded once a program has it; done hears whether any has.
  struct TSends {
    int pending = 0;
    bool delivered = false;
  };
  auto sends = std::make_shared<TSends>();
  // Each delivery callback counts down from the number of targets, and only the last one to arrive
  // acts.
  sends->pending = static_cast<int>(indexes.size());
  for (const int index : indexes)
    Deliver(index, record.bytes, record.dataWord, activate, [this, sends, loaded, done](bool delivered) {
      // The result is ORed, so one program taking the file is enough for delivered to be true.
      sends->delivered = sends->delivered || delivered;
      if (--sends->pending > 0) return;
      if (sends->delivered) {
        // The list remembers the loaded path, and the viewport is repainted so the row is drawn
        // with its new state.
        list_.LoadedFile = loaded;
        view_.ActiveView()->viewport()->update();
      }
      if (done) done(sends->delivered);
    });
}

bool TFileActions::ListKey(QKeyEvent* key) {
  // Only Shift, Ctrl and Alt are kept, so keypad or other modifiers do not upset the equality
  // tests below.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int row = list_.FocusedRow();
  const bool container = row >= 0 && (list_.Kind(row) == ik_folder || list_.Kind(row) == ik_drive ||
                                      list_.Kind(row) == ik_specialfolder || list_.Kind(row) == ik_archive);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Ctrl+Enter opens the properties (action code 2), whatever the row's kind.
      if (modifiers == Qt::ControlModifier) {
        PerformItemAction(2);
        return true;
      }
      if (modifiers != Qt::NoModifier) return false;
      // Plain Enter enters folders, drives, special folders and archives. Any other row follows
      // the Enter behaviour option.
      if (container) PerformItemAction(0);
      else Behave(options_.KeyboardMousePressingEnter);
      return true;
    case Qt::Key_Backspace:
      if (modifiers != Qt::NoModifier) return false;
      navigation_.ParentFolder();
      return true;
    case Qt::Key_Plus:
      // Ctrl+Shift+plus on the number pad: every column as wide as what it shows.
      if (modifiers != (Qt::ControlModifier | Qt::ShiftModifier) || !(key->modifiers() & Qt::KeypadModifier)) return false;
      for (int c = 0; c < view_.ReportView()->header()->count(); ++c)
        if (!view_.ReportView()->header()->isSectionHidden(c)) view_.ReportView()->resizeColumnToContents(c);
      return true;
    case Qt::Key_F2:
      if (modifiers != Qt::NoModifier) return false;
      PerformItemAction(3);
      return true;
    case Qt::Key_Delete:
      if (modifiers != Qt::NoModifier) return false;
      PerformItemAction(4);
      return true;
    default: break;
  }
  // Qt's codes from Key_Home to Key_PageDown run through End, the four arrows and PageUp. The
  // handler returns false afterwards, so the view still moves the cursor.
  if (key->key() >= Qt::Key_Home && key->key() <= Qt::Key_PageDown && modifiers == Qt::NoModifier &&
      options_.KeyboardMouseMovingCursor > 0) {
    // The row focused before the move is sent.
    static const int targets[] = {0, 2, 4, 6};
    // The option is clamped to 0..3 and mapped to target bits: 1 gives the block editor (2), 2 the
    // preview program (4), 3 both (6).
    SendFocusedToSiblings(false, targets[std::clamp(options_.KeyboardMouseMovingCursor, 0, 3)], false);
  }
  return false;
}

// The table maps behaviour values to target bits: 2 gives 2, 3 gives 4, 4 gives 6. Values 0 and 1
// are not used for sending.
void TFileActions::Behave(int value) {
  static const int targets[] = {0, 0, 2, 4, 6};
  switch (value) {
    case 1: PerformItemAction(0); break;
    case 2:
    case 3:
    case 4: {
      // Handed to the sibling programs; where none of them is there to take it (not
      // installed, not running), the file is run with its own program instead.
      const int row = list_.FocusedRow();
      // Only a file row gives a path. For other rows the fallback below can only reopen an archive
      // entry.
      const QString path = row >= 0 && list_.Kind(row) == ik_file ? list_.FullPath(row) : QString();
      const QString archive = list_.CurrentArchive;
      // The window owns these actions: when it is gone, so are they.
      QPointer<QWidget> window(&window_);
      // The fallback runs only when no program took the file and the window still exists. It never
      // runs when nothing was sent, because done is not called then.
      SendFocusedToSiblings(true, targets[value], true, [this, window, path, archive, row](bool delivered) {
        if (delivered || !window) return;
        // An archive entry is reopened only if the same archive is still listed and the remembered
        // row is still within the list.
        if (!path.isEmpty()) RunFile(path);
        else if (!archive.isEmpty() && archive == list_.CurrentArchive && row < list_.RowCount()) OpenArchiveEntry(row);
      });
      break;
    }
    default: break;
  }
}

void TFileActions::ListClicked() {
  static const int targets[] = {0, 2, 4, 6};
  // The click option is clamped to 0..3, and 0 sends nothing.
  const int value = std::clamp(options_.KeyboardMouseClick, 0, 3);
  if (value > 0) SendFocusedToSiblings(false, targets[value], false);
}

void TFileActions::ListDoubleClicked(int row) {
  // A double click on another row first moves the focus there, because the actions below work on
  // the focused row.
  if (row >= 0 && row != list_.FocusedRow()) view_.SetCurrentRow(row);
  const bool container = row >= 0 && (list_.Kind(row) == ik_folder || list_.Kind(row) == ik_drive ||
                                      list_.Kind(row) == ik_specialfolder || list_.Kind(row) == ik_archive);
  if (container) PerformItemAction(0);
  else Behave(options_.KeyboardMouseDblClick);
}

// --- file operations

QStringList TFileActions::PathList() const {
  // The marked files, folders and archives; with none marked, the focused row.
  QStringList paths;
  // Archive entries are never returned as paths, so file operations get nothing in archive mode.
  if (list_.ArchiveMode()) return paths;
  const auto wanted = [this](int row) {
    const TItemKind kind = list_.Kind(row);
    return kind == ik_file || kind == ik_folder || kind == ik_archive;
  };
  for (int row = 0; row < list_.RowCount(); ++row)
    if (list_.Marked(row) && wanted(row)) paths.append(list_.FullPath(row));
  const int focused = list_.FocusedRow();
  // The focused row is used only when nothing wanted is marked, and only if it is itself a file,
  // folder or archive.
  if (paths.isEmpty() && focused >= 0 && focused < list_.RowCount() && wanted(focused)) paths.append(list_.FullPath(focused));
  return paths;
}

bool TFileActions::RenameRow(int row, const QString& newName) {
  if (row < 0 || row >= list_.RowCount() || newName.isEmpty()) return false;
  QString why;
  if (list_.ArchiveMode()) {
    if (list_.Kind(row) != ik_archiveentry) return false;
    // The entry keeps its folder inside the archive; only its name changes.
    const QString entry = list_.Name(row);
    // The folder part is kept. For example, "games/old.tap" renamed to "new.tap" becomes
    // "games/new.tap". With no slash, slash+1 is 0 and no folder is kept.
    const int slash = entry.lastIndexOf(QLatin1Char('/'));
    const QString renamed = entry.left(slash + 1) + newName;
    // A slash in the new name would move the entry to another folder, so it is refused with a
    // beep.
    if (newName.contains(QLatin1Char('/'))) {
      QApplication::beep();
      return false;
    }
    // A tar or a zip is written anew on a worker; the list follows when it is done.
    const QString archivePath = list_.CurrentArchive;
    TJobLook look;
    look.caption = QStringLiteral("Renaming...");
    // True is returned as soon as the job is started. A failing rename only beeps later, in the
    // completion.
    Jobs().Run<int>(
        &window_,
        [archivePath, entry, renamed](TJobControl&) {
          Tcompressedfile archive;
          return archive.RenameEntry(archivePath, entry, renamed);
        },
        [this, archivePath, renamed](int code) {
          if (code != 0) {
            QApplication::beep();
            return;
          }
          // The renamed entry is remembered for the selection. The list is rebuilt only if the
          // same archive is still shown.
          navigation_.Selection().RememberArchive(archivePath, renamed);
          if (list_.CurrentArchive == archivePath) navigation_.ListArchive(renamed);
        },
        look);
    return true;
  }
  const QString oldName = list_.Name(row);
  // Rows that cannot be renamed in place and failed renames both only beep. The reason in why is
  // not shown.
  if (!list_.CanRenameInPlace(row) || !RenameInFolder(list_.CurrentPlace.Path(), oldName, newName, &why)) {
    QApplication::beep();
    return false;
  }
  // The place is listed again, with the new name handed to BrowseTo.
  navigation_.BrowseTo(list_.CurrentPlace, newName);
  return true;
}

void TFileActions::StartRename() {
  const int row = list_.FocusedRow();
  if (row < 0 || row >= list_.RowCount()) return;
  QAbstractItemView* view = view_.ActiveView();
  // Editing starts on column 0, the name column of the active view.
  view->edit(view->model()->index(row, 0));
}

void TFileActions::DeleteRows(const QStringList& paths, std::function<void(int deleted)> then) {
  // With no paths nothing runs, and then is not called.
  if (paths.isEmpty()) return;
  struct TTrashRun {
    int deleted = 0;
    QStringList noTrash, failures;
  };
  TJobLook look;
  look.caption = QStringLiteral("Deleting files...");
  look.stoppable = true;
  // The files go to the trash on a worker; where there is none, the user is asked on
  // the window thread, and what goes for good goes in a job of its own.
  Jobs().Run<TTrashRun>(
      &window_,
      [paths](TJobControl& control) {
        TTrashRun run;
        // The maximum is the number of paths, and the position is how many have been handled so
        // far.
        control.SetMaximum(static_cast<int>(paths.size()));
        for (const QString& path : paths) {
          // A stop leaves the remaining paths untouched: they are neither trashed nor asked about.
          if (control.StopRequested()) break;
          control.SetPosition(run.deleted + static_cast<int>(run.noTrash.size() + run.failures.size()));
          QString why;
          switch (MoveToTrash(path, &why)) {
            case TTrashResult::Trashed: ++run.deleted; break;
            case TTrashResult::NoTrash: run.noTrash.append(path); break;
            default: run.failures.append(why); break;
          }
        }
        return run;
      },
      [this, look, then = std::move(then)](TTrashRun run) {
        // Failures are shown as their reasons, one per line.
        if (!run.failures.isEmpty()) ShowError(&window_, run.failures.join(QLatin1Char('\n')));
        // Only with the user's word does a file go for good.
        QStringList forGood;
        // One question per path that has no trash; only paths answered Yes are deleted for good.
        for (const QString& path : run.noTrash)
          if (AskQuestion(&window_, QStringLiteral("%1 cannot be moved to the trash. Delete it for good?")
                                    .arg(QFileInfo(path).fileName())) == TAnswer::Yes)
            forGood.append(path);
        const int trashed = run.deleted;
        // Every way out lists the place again before then hears the total.
        const auto finish = [this, then](int deleted) {
          navigation_.RefreshView();
          if (then) then(deleted);
        };
        if (forGood.isEmpty()) {
          finish(trashed);
          return;
        }
        // The permanent deletions reuse the same look, caption and stop button, but this worker
        // does not read the control.
        Jobs().Run<int>(
            &window_,
            [forGood](TJobControl&) {
              int deleted = 0;
              for (const QString& path : forGood) deleted += DeletePermanently(path) ? 1 : 0;
              return deleted;
            },
            [trashed, finish](int deleted) { finish(trashed + deleted); }, look);
      },
      look);
}

void TFileActions::CopyOrMove(const QStringList& paths, const QString& target, bool move,
                           std::function<void(std::vector<TOperationResult>)> then) {
  if (paths.isEmpty() || target.isEmpty()) return;
  // The operation is shared by the worker, the progress follower and the collision question, so it
  // lives until the last of them lets go.
  auto job = std::make_shared<TFileOperation>(move ? TFileOperationKind::Move : TFileOperationKind::Copy, paths, target);
  // A taken name is asked about on the window thread while the worker waits.
  job->AskOn(&window_, [this](const QString& existing, const QString& source) { return AskCollision(existing, source); });
  TJobLook look;
  look.caption = move ? QStringLiteral("Moving files...") : QStringLiteral("Copying files...");
  look.stoppable = true;
  look.progressAfterMs = 0;
  // Each time it is called, follow maps the byte counts to per mille. For example, 250 of 1000 MB
  // done gives position 250. A stop request is passed on through job->stop.
  look.follow = [job](TJobControl& control) {
    const qint64 total = job->totalBytes.load();
    control.SetMaximum(1000);
    // A total of zero gives position 0 instead of dividing by zero.
    control.SetPosition(total > 0 ? static_cast<int>(job->doneBytes.load() * 1000 / total) : 0);
    if (control.StopRequested()) job->stop = true;
  };
  Jobs().Run<std::vector<TOperationResult>>(
      &window_,
      [job](TJobControl&) {
        job->Run();
        return job->Results();
      },
      [this, then = std::move(then)](std::vector<TOperationResult> results) {
        QStringList failures;
        // Only Failed outcomes are reported, as "name: reason" lines. Every result, failed or not,
        // is still passed to then.
        for (const TOperationResult& result : results)
          if (result.outcome == TOperationOutcome::Failed)
            failures.append(QFileInfo(result.source).fileName() + QStringLiteral(": ") + result.why);
        if (!failures.isEmpty()) ShowError(&window_, failures.join(QLatin1Char('\n')));
        navigation_.RefreshView();
        if (then) then(std::move(results));
      },
      look);
}

TOverwriteAnswer TFileActions::AskCollision(const QString& existing, const QString& source) {
  // With a hook set, no dialog is shown and the source is not passed on.
  if (CollisionHook) return CollisionHook(existing);
  // Over the progress window (which stays on top of the others), so that it is seen.
  TProgressbarForm& progress = ProgressbarForm();
  QWidget* over = progress.isVisible() ? static_cast<QWidget*>(&progress) : &window_;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Duplicate file found ..."),
                  QStringLiteral("%1 already exists in the destination folder.").arg(QFileInfo(existing).fileName()),
                  QMessageBox::NoButton, over);
  // What the two are, so that the user can tell which to keep.
  const auto facts = [](const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return QStringLiteral("a folder, modified %1").arg(FormatModified(info.lastModified()));
    return QStringLiteral("%1 bytes, modified %2").arg(QLocale().toString(info.size()), FormatModified(info.lastModified()));
  };
  // Without a source, only the existing item's facts are shown.
  box.setInformativeText(source.isEmpty()
                             ? QStringLiteral("There: %1").arg(facts(existing))
                             : QStringLiteral("There: %1\nNew: %2").arg(facts(existing), facts(source)));
  QPushButton* overwrite = box.addButton(QStringLiteral("O&verwrite"), QMessageBox::AcceptRole);
  QPushButton* rename = box.addButton(QStringLiteral("&Rename"), QMessageBox::AcceptRole);
  QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::RejectRole);
  box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
  // Skip is the default, so pressing Enter keeps the existing item.
  box.setDefaultButton(skip);
  box.exec();
  if (box.clickedButton() == overwrite) return TOverwriteAnswer::Overwrite;
  if (box.clickedButton() == rename) return TOverwriteAnswer::Rename;
  if (box.clickedButton() == skip) return TOverwriteAnswer::Skip;
  // The Cancel button, or any close that picks none of the three buttons above, cancels.
  return TOverwriteAnswer::Cancel;
}

bool TFileActions::CreateNewFolder(const QString& name) {
  const QString parent = list_.CurrentPlace.Path();
  // With no current path or an empty name, nothing is created.
  if (parent.isEmpty() || name.isEmpty()) return false;
  // A folder that is there already: nothing happens, and nothing is said.
  if (QFileInfo(parent + QLatin1Char('/') + name).exists()) return false;
  QString why;
  // A failure only beeps, and its reason is not shown.
  if (!CreateFolder(parent, name, &why)) {
    QApplication::beep();
    return false;
  }
  // In archive mode the listing is left as it is.
  if (list_.ArchiveMode()) return true;
  navigation_.BrowseTo(list_.CurrentPlace, name);
  return true;
}

void TFileActions::FilesDropped(const QStringList& paths, int row, Qt::DropAction action) {
  if (list_.ArchiveMode() || paths.isEmpty()) return;
  // Drops asking for a link are refused with a message.
  if (action == Qt::LinkAction) {
    ShowMessage(QStringLiteral("Creating link(s) not allowed!"));
    return;
  }
  // Onto a file: its folder; onto a folder: that folder; elsewhere: the current folder.
  QString target = list_.CurrentPlace.Path();
  // Onto a folder or drive: that path. Onto a file or archive: the current folder. Onto any other
  // kind: the drop is ignored.
  if (row >= 0 && row < list_.RowCount()) {
    const TItemKind kind = list_.Kind(row);
    if (kind == ik_folder || kind == ik_drive) target = list_.FullPath(row);
    else if (kind != ik_file && kind != ik_archive) return;
  }
  if (target.isEmpty()) return;
  // Only a MoveAction moves the files. Every other accepted action copies them.
  CopyOrMove(paths, target, action == Qt::MoveAction);
}


void TFileActions::PerformItemAction(int code) {
  const int row = list_.FocusedRow();
  if (row < 0 || row >= list_.RowCount()) return;
  // In archive mode only archive entries act. Delete, copy and move are refused with a message,
  // and rename edits in place.
  if (list_.ArchiveMode()) {
    if (list_.Kind(row) != ik_archiveentry) return;
    switch (code) {
      case 0: OpenArchiveEntry(row); break;
      case 1: ShowExecutionParameters(); break;
      case 2: ShowZippedProperties(row); break;
      case 3: StartRename(); break;
      case 4: ShowMessage(QStringLiteral("Not possible to delete a compressed file!")); break;
      case 5: ShowMessage(QStringLiteral("Not possible to copy a compressed file!")); break;
      case 6: ShowMessage(QStringLiteral("Not possible to move a compressed file!")); break;
      default: break;
    }
    return;
  }
  if (code == 1) {
    ShowExecutionParameters();
    return;
  }
  if (code == 2) {
    ShowProperties(row);
    return;
  }
  if (code >= 3 && code <= 6) {
    // The needed bit is chosen by code: 3 rename, 4 delete, 5 copy, 6 move. If the focused row
    // lacks it, nothing happens and nothing is said.
    const uint32_t attributes = list_.ArchiveMode() ? 0 : list_.Item(row).ShellAttributes;
    const uint32_t needed[] = {saCanRename, saCanDelete, saCanCopy, saCanMove};
    if (!(attributes & needed[code - 3])) return;
    if (code == 3) {
      StartRename();
    } else if (code == 4) {
      // The permission is checked on the focused row, but the deletion covers every marked row
      // that PathList returns.
      DeleteRows(PathList());
    } else {
      const QStringList paths = PathList();
      // The folder dialog starts at the current place. Cancelling gives an empty target, and
      // nothing is copied or moved.
      const QString target = QFileDialog::getExistingDirectory(&window_, QStringLiteral("Select folder..."),
                                                               list_.CurrentPlace.Path());
      if (!target.isEmpty()) CopyOrMove(paths, target, code == 6);
    }
    return;
  }
  // Codes outside 0..6 are ignored.
  if (code != 0) return;
  switch (list_.Kind(row)) {
    case ik_folder:
    case ik_drive:
    case ik_specialfolder:
      // Folders, drives and special folders are browsed through their item ID lists, not their
      // paths.
      navigation_.BrowseTo(TShellPlace::FromIdList(list_.Item(row).IdList));
      break;
    case ik_archive: navigation_.OpenArchiveFolder(list_.FullPath(row)); break;
    case ik_file: RunFile(list_.FullPath(row)); break;
    default: break;
  }
}

void TFileActions::ExtractEntryThen(int row, std::function<void(const QString& path)> then) {
  struct Extraction {
    // Starts at 2, so a worker that never sets the code is read as a failed extraction.
    int code = 2;
    QString path;
  };
  const QString archivePath = list_.CurrentArchive;
  const QString entry = list_.Name(row);
  const QString folder = temporaryFolder_;
  auto extraction = std::make_shared<Extraction>();
  // The entry is taken out on a worker into the temporary folder.
  explorer_.RunInBackground(
      [archivePath, entry, folder, extraction] {
        Tcompressedfile archive;
        uint32_t crc = 0;
        int64_t size = 0;
        // The CRC and size that extraction reports are not used.
        extraction->code = archive.ExtractEntryToTemp(archivePath, entry, false, folder, extraction->path, crc, size);
      },
      [this, extraction, folder, then = std::move(then)] {
        // Code 1 means a protected archive and code 2 a failure. Any other code hands the
        // extracted path to then.
        if (extraction->code == 1) {
          ShowMessage(QStringLiteral("Compressed file is password-protected!"));
        } else if (extraction->code == 2) {
          // A missing temporary folder gets a message. Other failures only beep.
          if (folder.isEmpty()) ShowMessage(QStringLiteral("Temporary files folder not present!"));
          else QApplication::beep();
        } else {
          then(extraction->path);
        }
      });
}

void TFileActions::OpenArchiveEntry(int row) {
  ExtractEntryThen(row, [this](const QString& path) { RunFile(path); });
}

bool TFileActions::RunFile(const QString& path) {
  // GetExecution receives a copy it may rewrite, and the message then names that copy.
  QString target = path;
  TExecution execution;
  if (execution_.GetExecution(target, true, execution) && !execution.application.isEmpty()) {
    // If the program does not start, an error is shown and false is returned.
    if (StartProgram(execution.application, execution.arguments, execution.startDirectory)) return true;
    ShowError(&window_, QStringLiteral("Error running destination file!"));
    return false;
  }
  // Neither the program's table nor the desktop has a program for the file.
  ShowMessage(NoProgramMessage(target));
  return false;
}

void TFileActions::ShowExecutionParameters() {
  const int row = list_.FocusedRow();
  if (row < 0 || row >= list_.RowCount()) return;
  // For an archive entry this gets the extracted temporary path, so the program is looked up from
  // the entry's own extension.
  const auto show = [this](const QString& file) {
    QString path = file;
    TExecution execution;
    if (!execution_.GetExecution(path, true, execution) || execution.application.isEmpty()) {
      ShowMessage(NoProgramMessage(path));
      return;
    }
    TFilePropertyForm form(&window_);
    form.ShowProperties(QStringLiteral("Execution parameters..."), QStringLiteral("Application|Parameters|Work directory"),
                        execution.application + QLatin1Char('|') + execution.parameters + QLatin1Char('|') +
                            execution.startDirectory);
  };
  if (list_.ArchiveMode()) {
    if (list_.Kind(row) == ik_archiveentry) ExtractEntryThen(row, show);
    return;
  }
  // Rows that are neither files nor archives show nothing.
  if (list_.Kind(row) == ik_file || list_.Kind(row) == ik_archive) show(list_.FullPath(row));
}

void TFileActions::Deliver(int index, const QByteArray& bytes, uint32_t dataWord, bool start,
                        std::function<void(bool)> done) {
  // With a sender set, delivery is synchronous and done is called before this returns.
  if (SiblingSender) {
    done(SiblingSender(index, bytes, dataWord, start));
    return;
  }
  // The socket may take seconds (a program being started): never on this thread.
  SendToSiblingAsync(index, {dataWord, bytes}, start, &window_, std::move(done));
}

QString TFileActions::NoProgramMessage(const QString& path) {
  const QString suffix = QFileInfo(path).suffix();
  // For example, "/x/game.tap" gives "*.tap files", while a path with no suffix gives "this kind
  // of file".
  const QString kind = suffix.isEmpty() ? QStringLiteral("this kind of file") : QStringLiteral("*.%1 files").arg(suffix);
  return QStringLiteral("No program is set to open %1. Choose one under Tools > Options ... > Applications, or give "
                        "them a default application in your desktop's settings.")
      .arg(kind);
}

}  // namespace kv
