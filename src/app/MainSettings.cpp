// The main window's settings between runs: the options, the export, renamer and
// knowledge values, the file list's column widths, the last folder and archive, the
// window's placement and the toolbars.
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>

#include "app/MainActions.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "browser/BlockViewPane.h"
#include "browser/FileListView.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/PlainscanGrid.h"
#include "ui/Messages.h"

namespace kv {

namespace {

// Setting keys by position: name i stores the colour that FileColours gives at i, so both lists
// must keep the same order and ten entries.
const char* const kColourNames[] = {"FocusedFileTextColor",  "FocusedFileBackground",  "SelectedFileTextColor",
                                    "SelectedFileBackground", "LoadedFileTextColor",   "LoadedFileBackground",
                                    "ReadOnlyFileTextColor", "SystemFileTextColor",   "HiddenFileTextColor",
                                    "UncompressedFileTextColor"};
// Paired the same way with DatabaseColours, with three entries.
const char* const kDatabaseColourNames[] = {"KnowledgeNewRecordBackground", "KnowledgeChangedRecordBackground",
                                            "KnowledgeChangedEntryTextColor"};

// Pointers into the options, so one loop can either read into them or write from them.
std::vector<QColor*> FileColours(TBrowserOptions& o) {
  return {&o.FocusedFileTextColor, &o.FocusedFileBackground, &o.SelectedFileTextColor, &o.SelectedFileBackground,
          &o.LoadedFileTextColor,  &o.LoadedFileBackground,  &o.ReadOnlyFileTextColor, &o.SystemFileTextColor,
          &o.HiddenFileTextColor,  &o.UncompressedFileTextColor};
}
std::vector<QColor*> DatabaseColours(TBrowserOptions& o) {
  return {&o.KnowledgeNewRecordBackground, &o.KnowledgeChangedRecordBackground, &o.KnowledgeChangedEntryTextColor};
}

// Any area other than left, right and bottom, including none, gets the top dock's name.
QString DockName(Qt::ToolBarArea area) {
  switch (area) {
    case Qt::LeftToolBarArea: return QStringLiteral("MainLeftDock");
    case Qt::RightToolBarArea: return QStringLiteral("MainRightDock");
    case Qt::BottomToolBarArea: return QStringLiteral("MainBottomDock");
    default: return QStringLiteral("MainTopDock");
  }
}

QString Name(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// One list of plain keys for both directions: LoadSettings passes a reader and SaveSettings a
// writer. As a result the keys, their order and the ranges given with integers cannot differ
// between loading and saving.
void Tmainform::PlainSettings(TSettingValues& values) {
  TBrowserOptions& o = options_;
  values.Kilobytes("FileScanMaximumAllowedFileSize", o.FileScanMaximumAllowedFileSize);
  values.Flag("FileScanLimitizeFileSize", o.FileScanLimitizeFileSize);
  values.Flag("FileScanAllowPlainScanning", o.FileScanAllowPlainScanning);
  values.Flag("FileScanFindFirstInZippedFiles", o.FileScanFindFirstInZippedFiles);
  values.Flag("FileScanScanForArchiveInfo", o.FileScanScanForArchiveInfo);
  values.Integer("KeyboardMouseMovingCursor", o.KeyboardMouseMovingCursor, 0, 3);
  values.Integer("KeyboardMousePressingEnter", o.KeyboardMousePressingEnter, 0, 4);
  values.Integer("KeyboardMouseClick", o.KeyboardMouseClick, 0, 3);
  values.Integer("KeyboardMouseDblClick", o.KeyboardMouseDblClick, 0, 4);
  values.Flag("See6912BlocksAsScreens", o.See6912BlocksAsScreens);
  values.Flag("AutoExpandFiles", o.AutoExpandFiles);
  values.Text("AutoExpandValues", o.AutoExpandValues);
  values.Flag("FindFirstThumbnailInZippedFiles", o.FindFirstThumbnailInZippedFiles);
  // The download folder is the knowledge form's own value, not an option.
  values.Text("DefaultDownloadDir", knowledgeForm_->DefaultDownloadDir);
  const std::vector<QColor*> colours = FileColours(o);
  // Paired by index with kColourNames.
  for (size_t i = 0; i < colours.size(); ++i) values.Colour(kColourNames[i], *colours[i]);
  const std::vector<QColor*> databaseColours = DatabaseColours(o);
  for (size_t i = 0; i < databaseColours.size(); ++i) values.Colour(kDatabaseColourNames[i], *databaseColours[i]);
  values.Text("SupportedFileTypes", o.SupportedFileTypes);
  values.Text("ArchiveInfoFileTypes", o.ArchiveInfoFileTypes);
  // The export, renamer and organize values belong to the tools controller.
  values.Text("ExportFilename", tools_->ExportSettings.ExportFilename);
  values.Flag("ExportScanAllFiles", tools_->ExportSettings.ExportScanAllFiles);
  values.Flag("KnowledgeAddFileInfo", o.KnowledgeAddFileInfo);
  values.Flag("ExportIncludingNotFound", tools_->ExportSettings.ExportIncludingNotFound);
  values.Flag("ExportIncludingSystemFolders", tools_->ExportSettings.ExportIncludingSystemFolders);
  values.Flag("ExportIncludingFolders", tools_->ExportSettings.ExportIncludingFolders);
  values.Flag("ExportIncludingCompressed", tools_->ExportSettings.ExportIncludingCompressed);
  values.Flag("ReturnToLastUsedFolder", o.ReturnToLastUsedFolder);
  values.Text("RenamerDefinitions", tools_->RenamerDefinitions);
  values.Integer("AddFilesMode", tools_->AddFilesMode, 0, 3);
  TOrganizeSettings& organizing = tools_->Organizing;
  values.Text("OrganizeOutputFolder", organizing.output);
  values.Text("OrganizeRule", organizing.rule);
  values.Integer("OrganizeMode", organizing.mode, 0, 2);
  values.Text("OrganizePreferredFormats", organizing.prefer);
  values.Flag("OrganizeAllFormats", organizing.allFormats);
  values.Integer("OrganizeFilesPerFolder", organizing.perFolder, 0, 100000);
  values.Text("OrganizeLeaveOut", organizing.leaveOut);
}

void Tmainform::LoadSettings() {
  std::unique_ptr<QSettings> store = ProgramSettings();
  QSettings& settings = *store;
  settings.beginGroup(QStringLiteral("Settings"));
  // Nothing kept yet: every default stays.
  if (settings.childKeys().isEmpty() && settings.childGroups().isEmpty()) {
    // Leaves the group before returning, so on a first start nothing after this runs, not even
    // UpdateActions.
    settings.endGroup();
    return;
  }
  // read gives single values with defaults, while values runs the shared key list over the same
  // group.
  const TSafeSettings read(settings);
  TBrowserOptions& o = options_;
  TSettingValues values = TSettingValues::Reader(settings);
  PlainSettings(values);
  const int width = read.ReadIntegerDef(Name("ThumbnailWidth"), o.ThumbnailWidth);
  const int height = read.ReadIntegerDef(Name("ThumbnailHeight"), o.ThumbnailHeight);
  // The two sizes are taken only together and only within 1..4096. For example, 160 by 120 is
  // taken, but 5000 by 120 keeps both old sizes.
  if (width > 0 && height > 0 && width <= 4096 && height <= 4096) {
    o.ThumbnailWidth = width;
    o.ThumbnailHeight = height;
    view_->SetThumbnailSize(width, height);
  }

  // The last folder and archive, when asked for and no folder was given to start in.
  const QString lastPlace = read.ReadStringDef(Name("LastUsedPIDL"), QString());
  const QString lastArchive = read.ReadStringDef(Name("LastUsedZIP"), QString());
  QByteArray idList;
  // The place is kept as hex text of its id list, and text that does not decode skips both the
  // folder and the archive. The folder is browsed only when the place is valid and not already
  // current, and the archive reopens only while its file exists.
  if (o.ReturnToLastUsedFolder && commandLine_.StartFolder.isEmpty() && !lastPlace.isEmpty() &&
      FromHexText(lastPlace, idList)) {
    const TShellPlace place = TShellPlace::FromIdList(idList);
    if (place.IsValid() && !(place == list_.CurrentPlace)) navigation_->BrowseTo(place);
    if (!lastArchive.isEmpty() && QFileInfo(lastArchive).isFile()) navigation_->OpenArchiveFolder(lastArchive);
  }

  // The current style's text is the default, so a missing key keeps the current layout style.
  SetLayoutStyle(LayoutStyleFromText(read.ReadStringDef(Name("IconScaling"), LayoutStyleText(o.IconScaling))));
  // The view style, kept beside the values above so that the list looks as it was left.
  const int style = read.ReadIntegerDef(Name("ViewStyle"), static_cast<int>(view_->ViewStyle()));
  // Only styles 0..5 that differ from the current one are applied.
  if (style >= 0 && style <= 5 && style != static_cast<int>(view_->ViewStyle())) SetViewStyle(style);
  QHeaderView* header = view_->ReportView()->header();
  // The indexing below relies on one entry per header section. An entry below 0 leaves its column
  // as it is, 0 hides the column, and a value above 0 shows it at that width; SaveSettings writes
  // 0 for hidden columns.
  const std::vector<int> widths = ColumnWidthsFromText(read.ReadStringDef(Name("ExplorerColumnWidths"), QString()),
                                                       header->count());
  for (int c = 0; c < header->count(); ++c) {
    const int w = widths[static_cast<size_t>(c)];
    if (w < 0) continue;
    header->setSectionHidden(c, w == 0);
    if (w > 0) header->resizeSection(c, w);
  }
  // The text is kept even while the database is closed; ApplyKnowledgeColumnSettings uses it only
  // while the database is open.
  knowledgeColumnSettings_ = read.ReadStringDef(Name("KnowledgeDBColumnSettings"), knowledgeColumnSettings_);
  ApplyKnowledgeColumnSettings();

  // The placement: the reading stops at the first value that is missing.
  QRect bounds = normalGeometry();
  // Stays -1 when no state was kept, and in that case the placement is left alone.
  int state = -1;
  if (read.Contains(Name("MainWindowState"))) {
    state = read.ReadIntegerDef(Name("MainWindowState"), 0);
    const char* const parts[] = {"MainWindowLeftPos", "MainWindowTopPos", "MainWindowWidth", "MainWindowHeight"};
    // Starts from the current normal bounds, so every value after the first missing key stays as
    // it is. For example, with left and top kept but no width, the width and height stay current.
    int values[4] = {bounds.left(), bounds.top(), bounds.width(), bounds.height()};
    for (int i = 0; i < 4; ++i) {
      if (!read.Contains(Name(parts[i]))) break;
      values[i] = read.ReadIntegerDef(Name(parts[i]), values[i]);
    }
    // Sizes of 100 pixels or less are not applied, and in that case left and top are not applied
    // either.
    if (values[2] > 100 && values[3] > 100) setGeometry(values[0], values[1], values[2], values[3]);
    if (state == 2) setWindowState(windowState() | Qt::WindowMaximized);
    // A window that ended minimized comes back normal: it would otherwise start unseen.
  }

  // The toolbars: those kept with revision 2000; Qt's own layout of them when it was kept.
  settings.beginGroup(QStringLiteral("Bars"));
  // Qt's saved layout is applied first, and each bar's kept visibility then overrides it.
  const QByteArray layout = settings.value(QStringLiteral("Layout")).toByteArray();
  if (!layout.isEmpty()) restoreState(layout);
  for (QToolBar* bar : toolbars_) {
    // Each bar reads its own group by object name. A group without Rev 2000 leaves the bar as
    // restoreState left it.
    settings.beginGroup(bar->objectName());
    const TSafeSettings barRead(settings);
    if (barRead.ReadIntegerDef(QStringLiteral("Rev"), 0) == 2000)
      bar->setVisible(barRead.ReadBoolDef(QStringLiteral("Visible"), bar->isVisible()));
    settings.endGroup();
  }
  // The menu bar's group sits inside Bars, as SaveSettings writes it.
  settings.beginGroup(QStringLiteral("MainMenubar"));
  const TSafeSettings menuRead(settings);
  if (menuRead.ReadIntegerDef(QStringLiteral("Rev"), 0) == 2000)
    menuBar()->setVisible(menuRead.ReadBoolDef(QStringLiteral("Visible"), true));
  settings.endGroup();
  // Ends Bars, so the block view keys below are read from Settings again.
  settings.endGroup();
  // The block view after the bars' layout, which may have shown or hidden its dock.
  QAction* blocks = actions_->BlockView;
  blocks->setChecked(read.ReadBoolDef(Name("BlockView"), false));
  BlockViewDock().setVisible(blocks->isChecked());
  BlockView().SetBasic128(read.ReadBoolDef(Name("BlockView128K"), false));
  // RestoreLayout receives an empty byte array when no layout was kept.
  BlockView().RestoreLayout(settings.value(Name("BlockViewLayout")).toByteArray());
  settings.endGroup();
  // Brings the commands up to date with everything just applied.
  UpdateActions();
}

// Writes the same keys LoadSettings reads, syncs, and returns whether the store reports no error.
// Unless quiet is set, a failure is also shown along with the store's file name.
bool Tmainform::SaveSettings(bool quiet) {
  std::unique_ptr<QSettings> store = ProgramSettings();
  QSettings& settings = *store;
  // Where siblings find the program to start it.
  settings.setValue(QStringLiteral("Path"), QCoreApplication::applicationFilePath());
  settings.beginGroup(QStringLiteral("Settings"));
  TBrowserOptions& o = options_;
  TSettingValues values = TSettingValues::Writer(settings);
  PlainSettings(values);
  settings.setValue(Name("ThumbnailWidth"), o.ThumbnailWidth);
  settings.setValue(Name("ThumbnailHeight"), o.ThumbnailHeight);
  // Hex text of the current place's id list, or empty text when the place is not valid, which
  // LoadSettings then skips.
  settings.setValue(Name("LastUsedPIDL"), list_.CurrentPlace.IsValid() ? HexText(list_.CurrentPlace.IdList()) : QString());
  settings.setValue(Name("LastUsedZIP"), list_.CurrentArchive);
  settings.setValue(Name("IconScaling"), LayoutStyleText(o.IconScaling));
  settings.setValue(Name("ViewStyle"), static_cast<int>(view_->ViewStyle()));
  QHeaderView* header = view_->ReportView()->header();
  std::vector<int> widths;
  // 0 for each hidden column and the width otherwise, in logical column order.
  for (int c = 0; c < header->count(); ++c) widths.push_back(header->isSectionHidden(c) ? 0 : header->sectionSize(c));
  settings.setValue(Name("ExplorerColumnWidths"), ColumnWidthsText(widths));
  settings.setValue(Name("KnowledgeDBColumnSettings"), KnowledgeColumnSettings());
  // normalGeometry keeps the size that a maximized window returns to.
  const QRect bounds = normalGeometry();
  // 2 means maximized, 1 minimized and 0 normal; LoadSettings acts only on 2.
  settings.setValue(Name("MainWindowState"), isMaximized() ? 2 : isMinimized() ? 1 : 0);
  settings.setValue(Name("MainWindowLeftPos"), bounds.left());
  settings.setValue(Name("MainWindowTopPos"), bounds.top());
  settings.setValue(Name("MainWindowWidth"), bounds.width());
  settings.setValue(Name("MainWindowHeight"), bounds.height());
  settings.setValue(Name("BlockView"), actions_->BlockView->isChecked() ? 1 : 0);
  settings.setValue(Name("BlockView128K"), BlockView().Basic128() ? 1 : 0);
  settings.setValue(Name("BlockViewLayout"), BlockView().SaveLayout());

  settings.beginGroup(QStringLiteral("Bars"));
  // Qt's own layout of every bar, which restoreState reads back; the per-bar keys follow.
  settings.setValue(QStringLiteral("Layout"), saveState());
  for (QToolBar* bar : toolbars_) {
    settings.beginGroup(bar->objectName());
    const Qt::ToolBarArea area = toolBarArea(bar);
    // "+" marks a floating bar, and LastDock keeps the dock area even then.
    const QString dock = bar->isFloating() ? QStringLiteral("+") : DockName(area);
    settings.setValue(QStringLiteral("Rev"), 2000);
    settings.setValue(QStringLiteral("Visible"), bar->isVisible() ? 1 : 0);
    settings.setValue(QStringLiteral("DockedTo"), dock);
    settings.setValue(QStringLiteral("LastDock"), DockName(area));
    // Rows and positions as the bars' places in their dock.
    const bool across = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
    // Across the top or bottom, a bar's y is its row and its x is its position; at the sides they
    // swap. For example, a top bar at x 120, y 0 is row 0, position 120.
    settings.setValue(QStringLiteral("DockRow"), across ? bar->y() : bar->x());
    settings.setValue(QStringLiteral("DockPos"), across ? bar->x() : bar->y());
    // Floating bars keep their position, and docked bars write 0, 0.
    const QPoint floating = bar->isFloating() ? bar->pos() : QPoint();
    settings.setValue(QStringLiteral("FloatLeft"), floating.x());
    settings.setValue(QStringLiteral("FloatTop"), floating.y());
    settings.endGroup();
  }
  settings.beginGroup(QStringLiteral("MainMenubar"));
  settings.setValue(QStringLiteral("Rev"), 2000);
  settings.setValue(QStringLiteral("Visible"), menuBar()->isVisible() ? 1 : 0);
  settings.endGroup();
  // Ends Bars, then Settings.
  settings.endGroup();
  settings.endGroup();
  // Flushed before the status is read, so a failed write is reported here.
  settings.sync();
  if (settings.status() == QSettings::NoError) return true;
  if (!quiet)
    ShowError(this, QStringLiteral("The settings could not be saved to %1.").arg(QDir::toNativeSeparators(settings.fileName())));
  return false;
}

// With the database closed, the kept text is handed back unchanged, so it is not lost.
QString Tmainform::KnowledgeColumnSettings() const {
  if (!knowledgeForm_->Knowledge().IsOpen()) return knowledgeColumnSettings_;
  // Per column of the known files' grid: name, title, width, alignment.
  const TPlainscanGrid& grid = knowledgeForm_->PlainscanGrid();
  const QStringList& columns = PlainscanGridColumns();
  QStringList parts;
  // Column c of the list is taken as grid column c. Each part holds name, title, width, and R or
  // L, with ID, FileSize and Year right-aligned. For example, an ID column 60 wide gives ID, its
  // title, 60 and R.
  for (int c = 0; c < columns.size(); ++c) {
    const QString& name = columns[c];
    const bool right = name == QLatin1String("ID") || name == QLatin1String("FileSize") || name == QLatin1String("Year");
    parts.append(name + QLatin1Char(',') + PlainscanColumnTitle(name) + QLatin1Char(',') +
                 QString::number(grid.columnWidth(c)) + (right ? QStringLiteral(",R") : QStringLiteral(",L")));
  }
  // The parts are joined by "|" in column order.
  return parts.join(QLatin1Char('|'));
}

void Tmainform::ApplyKnowledgeColumnSettings() {
  // Nothing is done while the database is closed or no text was kept.
  if (!knowledgeForm_->Knowledge().IsOpen() || knowledgeColumnSettings_.isEmpty()) return;
  TPlainscanGrid& grid = knowledgeForm_->PlainscanGrid();
  // An entry sets its column's width when it names a column, has a caption, a width
  // of at least 0 and a one-letter alignment; nothing else is taken from it.
  for (const QString& part : knowledgeColumnSettings_.split(QLatin1Char('|'))) {
    const QStringList fields = part.split(QLatin1Char(','));
    // Parts with fewer than four fields are skipped, and fields after the fourth are ignored.
    if (fields.size() < 4) continue;
    const int column = TPlainscanModel::ColumnOf(fields[0].trimmed());
    bool number = false;
    const int width = fields[2].trimmed().toInt(&number);
    // For example, "Year,Y,48,R" sets the Year column to 48 when ColumnOf knows Year. A width of
    // 10000 or more, an empty title or a two-letter alignment changes nothing.
    if (column >= 0 && !fields[1].isEmpty() && number && width >= 0 && width < 10000 && fields[3].size() == 1)
      grid.setColumnWidth(column, width);
  }
}

}  // namespace kv
