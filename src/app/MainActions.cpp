/*
 * Makes the main window's commands once, then lays out from them its menus, the file list's popup
 * and its toolbars. The TMainActions constructor creates every QAction through one local helper.
 * That helper gives the action an object name, a "category" property, a caption and an optional
 * shortcut, parents it to the owner, adds it to the owner and appends it to All, so Find can later
 * look any command up by name. BuildMainMenus and BuildMainToolbars only place those actions, so a
 * command shown in several places is one QAction with one checked and enabled state. Both builders
 * need an already constructed TMainActions. ViewStyleIcon draws pictures for the view styles for
 * when the icon theme has none.
 */
#include "app/MainActions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QToolBar>

#include "knowledge/KnowledgeDBForm.h"
#include "ui/DialogResizing.h"

namespace kv {
namespace {

// A small picture of a view style, for desktops whose icon theme has none: rows of
// squares (symbols), lines (list, details) or framed pictures (thumbnails).
QIcon ViewStyleIcon(int style) {
  // One icon holding a pixmap drawn at each of 16, 24 and 32 pixels, so QIcon can hand out the
  // nearest drawn size rather than scale a single picture.
  QIcon icon;
  for (int size : {16, 24, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor ink(0x30, 0x50, 0x80);
    // u is an eighth of the side in whole pixels: 2 at 16, 3 at 24 and 4 at 32. Every shape below
    // is measured in it, so the picture keeps its proportions at each size.
    const int u = size / 8;
    switch (style) {
      // Two by two squares of 3u on a 4u step, moved in by u/2. At 16 pixels these are squares of
      // 6 at x and y 1 and 9, the second ending at 15.
      case 0:  // large symbols
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 2; ++x) p.fillRect(x * 4 * u + u / 2, y * 4 * u + u / 2, 3 * u, 3 * u, ink);
        break;
      // Three by three squares of 2u on a 3u step. At 16 pixels these are squares of 4 at 0, 6 and
      // 12, the last ending on the edge.
      case 1:  // small symbols
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < 3; ++x) p.fillRect(x * 3 * u, y * 3 * u, 2 * u, 2 * u, ink);
        break;
      // Bars 3u wide and u high, one row every 2u. At 16 pixels these are bars of 6 by 2 at x 0
      // and 8, and y 0, 4, 8 and 12.
      case 2:  // list: two columns of lines
        for (int x = 0; x < 2; ++x)
          for (int y = 0; y < 4; ++y) p.fillRect(x * 4 * u, y * 2 * u, 3 * u, u, ink);
        break;
      // A darker full-width bar on top, then three full-width rows at 2u, 4u and 6u.
      case 3:  // details: lines with a header
        p.fillRect(0, 0, size, u, ink.darker());
        for (int y = 1; y < 4; ++y) p.fillRect(0, y * 2 * u, size, u, ink);
        break;
      // Reached by 4, 5 and any other value. Each draws two framed pictures down the left with a
      // green fill inside each frame, using a pen u/2 wide but never under one pixel.
      default:  // thumbnails (with details: a line beside each picture)
        for (int y = 0; y < 2; ++y) {
          p.setPen(QPen(ink, std::max(1, u / 2)));
          p.drawRect(u / 2, y * 4 * u + u / 2, 3 * u, 3 * u - u / 2);
          p.fillRect(u, y * 4 * u + u, 2 * u, 2 * u - u / 2, QColor(0x20, 0xA0, 0x20));
          // Thumbnail details: a line to the right of each picture.
          if (style == 5) p.fillRect(4 * u + u / 2, y * 4 * u + 3 * u / 2, 3 * u, u, ink);
        }
        // Thumbnails: a second column of empty frames, drawn with the same pen, making a two by
        // two grid.
        if (style == 4) {
          p.drawRect(4 * u + u / 2, u / 2, 3 * u, 3 * u - u / 2);
          p.drawRect(4 * u + u / 2, 4 * u + u / 2, 3 * u, 3 * u - u / 2);
        }
        break;
    }
    // Added without a mode, so each size goes in as the normal picture.
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

// Every member pointer is set here, and the order of the make calls is the order of All.
TMainActions::TMainActions(QWidget* owner) {
  const QString file = QStringLiteral("File"), edit = QStringLiteral("Edit"), view = QStringLiteral("View"),
                tools = QStringLiteral("Tools"), help = QStringLiteral("Help");
  // Owner parents each action, so the action lives as long as owner, and All keeps the actions in
  // creation order for Find. An empty shortcut leaves the action without one.
  const auto make = [&](const char* name, const QString& category, const QString& caption,
                        const QKeySequence& shortcut = {}) {
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("category", category);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    owner->addAction(action);  // shortcuts work while the menu bar is hidden
    All.push_back(action);
    return action;
  };
  // Sets the text as the tool tip and hands the action back, so a call to hint can wrap a make
  // call.
  const auto hint = [](QAction* action, const char* text) {
    action->setToolTip(QString::fromLatin1(text));
    return action;
  };

  // The single shortcuts given to Back and Forward are replaced by the lists set just below. Those
  // lists keep them as their first entry, which is the one menus show.
  Back = make("FileBackAction", file, QStringLiteral("&Back"), QKeySequence(Qt::ALT | Qt::Key_B));
  Forward = make("FileNextAction", file, QStringLiteral("&Forward"), QKeySequence(Qt::ALT | Qt::Key_N));
  // Also the keys every file manager has for them (the mouse's own buttons: the window).
  Back->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_B), QKeySequence(Qt::ALT | Qt::Key_Left)});
  Forward->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_N), QKeySequence(Qt::ALT | Qt::Key_Right)});
  BrowseForFolder = make("FileBrowseForFolderAction", file, QStringLiteral("&Change folder ..."),
                         QKeySequence(Qt::CTRL | Qt::Key_O));
  ParentFolder = make("FileParentFolderAction", file, QStringLiteral("&Parent folder"), QKeySequence(Qt::ALT | Qt::Key_P));
  DesktopFolder = make("FileSelectDesktopAction", file, QStringLiteral("&Desktop folder"), QKeySequence(Qt::ALT | Qt::Key_D));
  DrivesFolder = make("FileSelectDrivesAction", file, QStringLiteral("Dri&ves folder"), QKeySequence(Qt::ALT | Qt::Key_M));
  Exit = make("ExitAction", file, QStringLiteral("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q));

  // Parented to owner like the actions. Within this group, checking one view style unchecks the
  // others.
  ViewStyleGroup = new QActionGroup(owner);
  ViewStyleGroup->setExclusive(true);
  // Names and captions by view style number: entry i here becomes ViewStyles[i], the style that
  // ViewStyleIcon(i) draws.
  const struct {
    const char* name;
    const char* caption;
  } styles[] = {
      {"LargeIconsAction", "&Large symbols"},   {"SmallIconsAction", "S&mall symbols"},
      {"ListIconsAction", "L&ist symbols"},     {"DetailsAction", "&Details"},
      {"ThumbnailsAction", "&Thumbnails"},      {"ThumbnailDetailsAction", "T&humbnail details"},
  };
  // The 6 is the size of both the table and ViewStyles.
  for (int i = 0; i < 6; ++i) {
    ViewStyles[i] = make(styles[i].name, view, QString::fromLatin1(styles[i].caption));
    ViewStyles[i]->setCheckable(true);
    ViewStyleGroup->addAction(ViewStyles[i]);
  }
  // Details is the only style with its own tool tip and status tip. It also starts checked, so it
  // is the style in effect until another is chosen.
  ViewStyles[3]->setToolTip(QStringLiteral("show details"));
  ViewStyles[3]->setStatusTip(QStringLiteral("show details"));
  ViewStyles[3]->setChecked(true);

  Refresh = make("RefreshAction", view, QStringLiteral("&Refresh view"), QKeySequence(Qt::Key_F5));
  AllowCompressedFolders =
      hint(make("AllowZIPFoldersAction", view, QStringLiteral("Allow com&pressed folders")), "toggles compressed file display");
  AllowCompressedFolders->setCheckable(true);
  // Compressed folders start allowed, while block view and game detection start unchecked.
  AllowCompressedFolders->setChecked(true);
  BlockView = hint(make("BlockViewAction", view, QStringLiteral("Bloc&k view")), "shows the blocks of the focused file");
  BlockView->setCheckable(true);
  AutomaticGameDetection = make("AutomaticGameDetectionAction", view, QStringLiteral("&Automatic game detection"));
  AutomaticGameDetection->setCheckable(true);
  ScanAllFiles = make("ScanAllFilesAction", view, QStringLiteral("S&can all files"));
  SelectAll = make("SelectAllAction", edit, QStringLiteral("Select &all"), QKeySequence(Qt::CTRL | Qt::Key_A));
  SelectFoundGames = make("SelectFoundGamesAction", edit, QStringLiteral("Select &found games/programs"));
  Abandon = make("AbandonAction", view, QStringLiteral("A&bandon file info and refresh"), QKeySequence(Qt::CTRL | Qt::Key_F5));
  // The layout styles' group is not kept in the struct, and owner parents it. As a new
  // QActionGroup it lets only one of its actions be checked at a time, and Small starts checked.
  auto* layoutStyles = new QActionGroup(owner);
  const char* const layoutNames[] = {"LayoutStyle0Action", "LayoutStyle1Action", "LayoutStyle2Action"};
  const char* const layoutCaptions[] = {"&Small", "&Medium", "&Large"};
  for (int i = 0; i < 3; ++i) {
    LayoutStyles[i] = make(layoutNames[i], view, QString::fromLatin1(layoutCaptions[i]));
    LayoutStyles[i]->setCheckable(true);
    LayoutStyles[i]->setChecked(i == 0);
    layoutStyles->addAction(LayoutStyles[i]);
  }
  ToggleColumns = make("ToggleColumnsAction", view, QStringLiteral("Toggle col&umns ..."));
  SortThumbnailsAscending = make("SortbyThumbnailAscendingAction", view, QStringLiteral("Sort by thumbnails ascending"));
  SortThumbnailsDescending = make("SortbyThumbnailDescendingAction", view, QStringLiteral("Sort by thumbnails descending"));
  SortThumbnailsAscending->setCheckable(true);
  SortThumbnailsDescending->setCheckable(true);
  Options = make("OptionsAction", tools, QStringLiteral("&Options ..."), QKeySequence(Qt::ALT | Qt::Key_O));
  // Options gets its icon here because it is a toolbar command without a place in the icon table
  // below.
  Options->setIcon(ThemedIcon("preferences-system", QStyle::SP_ComputerIcon));
  SearchKnownGames = hint(make("SearchKnownGamesAction", tools, QStringLiteral("Scan for &known games in folders ...")),
                          "scan and search for known games on your machine");
  Renamer = hint(make("RenamerAction", tools, QStringLiteral("Re&name files...")), "rename multiple files on your computer");
  ConfigureRenamingRule = hint(make("ConfigureRenamingRuleAction", tools, QStringLiteral("Con&figure renaming rule...")),
                               "configure the batch file renaming rule");
  Organize = hint(make("OrganizeAction", tools, QStringLiteral("Or&ganize files into folders...")),
                  "write every file of a collection once into a new folder tree by game");
  AddToFavourites = make("AddToFavouritesAction", file, QStringLiteral("&Add selected file(s) to Keepsakery"),
                         QKeySequence(Qt::ALT | Qt::Key_F));
  ExportListToTab =
      hint(make("ExportListToTabAction", file, QStringLiteral("&Export current folder content to a tabulator text file")),
           "exports the current folder content to a text file with tabulators");
  Open = make("OpenAction", file, QStringLiteral("&Open by Kestrelview"));
  Rename = make("RenameAction", edit, QStringLiteral("Re&name selected file"));
  Delete = make("DeleteFileAction", edit, QStringLiteral("&Delete selected file(s)"));
  CopyTo = make("CopyToAction", file, QStringLiteral("Copy to ..."), QKeySequence(Qt::CTRL | Qt::Key_C));
  MoveTo = make("MoveToAction", file, QStringLiteral("Move to ..."), QKeySequence(Qt::CTRL | Qt::Key_X));
  NewFolder = make("FileNewFolderAction", file, QStringLiteral("Create &new folder ..."));
  Properties = make("PropertiesAction", file, QStringLiteral("&Properties by Kestrelview ..."),
                    QKeySequence(Qt::CTRL | Qt::Key_Return));
  About = make("AboutAction", help, QStringLiteral("About Kestrelview ..."));
  ShowExecutionParameters = make("ShowExecutionParametersAction", file, QStringLiteral("Show e&xecution parameters ..."));
  // The four sibling targets by index 0 to 3. The Tools menu lists them in another order.
  SendScreen[0] = make("SendToTallowmereAction", file, QStringLiteral("Send screen to Tallowmere's clipboard"));
  SendScreen[1] = make("SendToGlimmerdaleAction", file, QStringLiteral("Send screen to Glimmerdale"));
  SendScreen[2] = hint(make("SendToDaubhavenAction", file, QStringLiteral("Send screen to Daubhaven")),
                       "sends thumbnail SCREEN$ to Daubhaven");
  SendScreen[3] = make("SendToQuillmarkAction", file, QStringLiteral("Send screen to Quillmark"));
  AddKnownGamesToRenamer =
      make("AddKnownGamesToRenamerAction", edit, QStringLiteral("Add &known games/programs to renamer..."));
  // F1 opens the help file, while HelpContext has no key.
  Help = make("HelpAction", help, QStringLiteral("Open &help"), QKeySequence(Qt::Key_F1));
  HelpContext = make("HelpContextAction", help, QStringLiteral("&Context help"));

  // Every command with a toolbar button has an icon: the desktop theme's, else a
  // picture of the style or one of our own.
  const struct {
    // Each entry holds the command, the theme name looked for first, and the style's standard
    // picture to use when the theme lacks that name.
    QAction* action;
    const char* theme;
    QStyle::StandardPixmap fallback;
  } icons[] = {
      {Back, "go-previous", QStyle::SP_ArrowBack},
      {Forward, "go-next", QStyle::SP_ArrowForward},
      {ParentFolder, "go-up", QStyle::SP_FileDialogToParent},
      {BrowseForFolder, "folder-open", QStyle::SP_DirOpenIcon},
      {Refresh, "view-refresh", QStyle::SP_BrowserReload},
      {DesktopFolder, "user-desktop", QStyle::SP_DesktopIcon},
      {DrivesFolder, "drive-harddisk", QStyle::SP_DriveHDIcon},
      {AllowCompressedFolders, "package-x-generic", QStyle::SP_DirLinkIcon},
      {AutomaticGameDetection, "system-search", QStyle::SP_FileDialogContentsView},
      {SearchKnownGames, "edit-find", QStyle::SP_FileDialogContentsView},
      {Renamer, "edit-rename", QStyle::SP_FileLinkIcon},
      {Help, "help-contents", QStyle::SP_DialogHelpButton},
      {HelpContext, "help-whatsthis", QStyle::SP_TitleBarContextHelpButton},
  };
  for (const auto& entry : icons) entry.action->setIcon(ThemedIcon(entry.theme, entry.fallback));
  // Theme names by view style number. Large and small symbols both map to view-list-icons.
  const char* const styleThemes[] = {"view-list-icons", "view-list-icons", "view-list-text",
                                     "view-list-details", "view-preview", "view-list-tree"};
  // QIcon::fromTheme returns the drawn ViewStyleIcon(i) when the theme lacks the name. Afterwards,
  // large symbols get the drawn picture outright, replacing the theme icon it shares with small
  // symbols.
  for (int i = 0; i < 6; ++i)
    ViewStyles[i]->setIcon(ScalableIcon(QIcon::fromTheme(QString::fromLatin1(styleThemes[i]), ViewStyleIcon(i))));
  // Two styles share a theme icon: the style's own picture tells them apart.
  ViewStyles[0]->setIcon(ScalableIcon(ViewStyleIcon(0)));
}

// Walks All in creation order and returns the first action whose object name equals name exactly,
// case included. It returns null for a name no action has.
QAction* TMainActions::Find(const QString& name) const {
  for (QAction* action : All)
    if (action->objectName() == name) return action;
  return nullptr;
}

// QMainWindow::menuBar creates the bar when the window has none. Menus are parented to the bar or
// the window, and only the three the window needs later are handed back.
TMainMenus BuildMainMenus(QMainWindow& window, const TMainActions& a, const TKnowledgeDBForm& knowledge) {
  TMainMenus menus;
  QMenuBar* bar = window.menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("F&ile"));
  file->addActions({a.Back, a.Forward});
  file->addSeparator();
  file->addActions({a.BrowseForFolder, a.ParentFolder, a.NewFolder, a.DesktopFolder, a.DrivesFolder});
  file->addSeparator();
  file->addActions({a.AddToFavourites, a.ExportListToTab});
  file->addSeparator();
  file->addAction(a.Exit);

  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  edit->addAction(a.SelectAll);
  edit->addSeparator();
  edit->addActions({a.SelectFoundGames, a.AddKnownGamesToRenamer});
  edit->addSeparator();
  edit->addActions({a.Rename, a.Delete});

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  // The six view styles in their number order, as the checkable items of their exclusive group.
  for (QAction* style : a.ViewStyles) view->addAction(style);
  view->addSeparator();
  view->addActions({a.AllowCompressedFolders, a.AutomaticGameDetection, a.ScanAllFiles});
  // Submenus of View for sorting and for the layout styles.
  QMenu* sort = view->addMenu(QStringLiteral("S&ort files"));
  sort->addActions({a.SortThumbnailsAscending, a.SortThumbnailsDescending});
  QMenu* layout = view->addMenu(QStringLiteral("La&yout style"));
  for (QAction* style : a.LayoutStyles) layout->addAction(style);
  view->addSeparator();
  view->addActions({a.Refresh, a.Abandon});
  view->addSeparator();
  view->addActions({a.ToggleColumns, a.BlockView});

  // These actions belong to the knowledge form, and this menu only shows them. Each of the form's
  // bars adds one separated section, in the order Bars() gives.
  QMenu* database = bar->addMenu(QStringLiteral("D&atabase"));
  database->addActions({knowledge.ImportWoSAction(), knowledge.UpdateAction(), knowledge.UpdateLookupsAction()});
  database->addSeparator();
  database->addActions({knowledge.ImportDatAction(), knowledge.ImportAccessAction()});
  for (const TKnowledgeDBForm::TBar& databaseBar : knowledge.Bars()) {
    database->addSeparator();
    database->addActions(databaseBar.actions);
  }

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  tools->addAction(a.Options);
  tools->addSeparator();
  tools->addAction(a.SearchKnownGames);
  tools->addSeparator();
  tools->addActions({a.Renamer, a.ConfigureRenamingRule});
  tools->addAction(a.Organize);
  tools->addSeparator();
  // Left empty here.
  menus.Toolbars = tools->addMenu(QStringLiteral("&Toolbars"));
  tools->addSeparator();
  menus.SendScreen = tools->addMenu(QStringLiteral("Send SCREEN$ to ..."));
  // The order here is 0, 3, 2, 1 (Tallowmere's clipboard, Quillmark, Daubhaven, Glimmerdale),
  // unlike SendScreen's index order.
  menus.SendScreen->addActions({a.SendScreen[0], a.SendScreen[3], a.SendScreen[2], a.SendScreen[1]});

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->addActions({a.Help, a.HelpContext});
  help->addSeparator();
  help->addAction(a.About);

  // The popup of the file list.
  menus.ListPopup = new QMenu(&window);
  // The popup hangs off the window, not the menu bar. Delete, Rename and Select all are the same
  // actions as in the Edit menu, so they share one state.
  menus.ListPopup->addAction(a.Open);
  menus.ListPopup->addSeparator();
  menus.ListPopup->addActions({a.Delete, a.Rename, a.CopyTo, a.MoveTo, a.ShowExecutionParameters});
  menus.ListPopup->addSeparator();
  menus.ListPopup->addAction(a.SelectAll);
  menus.ListPopup->addSeparator();
  menus.ListPopup->addAction(a.Properties);
  return menus;
}

// Each bar gets an object name, which QMainWindow's saveState and restoreState and the per-bar
// settings groups match it by. Each bar shows icons only and goes to the top area in call order,
// so the seven form one row, and All keeps that order.
TMainToolbars BuildMainToolbars(QMainWindow& window, const TMainActions& a) {
  TMainToolbars bars;
  const auto bar = [&](const char* name, const QString& title, const QList<QAction*>& actions) {
    auto* toolbar = new QToolBar(title, &window);
    toolbar->setObjectName(QString::fromLatin1(name));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->addActions(actions);
    window.addToolBar(Qt::TopToolBarArea, toolbar);
    bars.All.push_back(toolbar);
    return toolbar;
  };
  // Only the history bar is also handed back on its own.
  bars.History = bar("HistoryBar", QStringLiteral("History"), {a.Back, a.Forward});
  bar("BrowseBar", QStringLiteral("Browse"), {a.ParentFolder, a.Refresh, a.BrowseForFolder});
  bar("SpecialFolderBar", QStringLiteral("Special folders"), {a.DesktopFolder, a.DrivesFolder});
  // All six view style actions, taken from the array's range.
  bar("ViewBar", QStringLiteral("View"), {a.ViewStyles.begin(), a.ViewStyles.end()});
  bar("SpecialViewBar", QStringLiteral("Special view"), {a.AllowCompressedFolders, a.AutomaticGameDetection});
  bar("OptionsBar", QStringLiteral("Tools"), {a.Options, a.SearchKnownGames, a.Renamer});
  bar("HelpBar", QStringLiteral("Help"), {a.Help, a.HelpContext});
  return bars;
}

}  // namespace kv
