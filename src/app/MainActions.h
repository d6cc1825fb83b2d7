// The main window's commands, each a typed member made in one place with its name (what
// the settings and the tests know it by), category, caption, shortcut, hint and icon;
// the menus, the list's popup and the toolbars laid out from them. What the commands do
// is the window's wiring.
#pragma once

#include <QString>

#include <array>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace kv {

class TKnowledgeDBForm;

struct TMainActions {
  explicit TMainActions(QWidget* owner);

  // File
  QAction* Back;
  QAction* Forward;
  QAction* BrowseForFolder;
  QAction* ParentFolder;
  QAction* DesktopFolder;
  QAction* DrivesFolder;
  QAction* NewFolder;
  QAction* AddToFavourites;
  QAction* ExportListToTab;
  QAction* Exit;
  QAction* Open;
  QAction* CopyTo;
  QAction* MoveTo;
  QAction* Properties;
  QAction* ShowExecutionParameters;
  // The screen to sibling program index 1..4 (Tallowmere's clipboard, Glimmerdale,
  // Daubhaven, Quillmark) is SendScreen[index - 1].
  std::array<QAction*, 4> SendScreen;
  // Edit
  QAction* SelectAll;
  QAction* SelectFoundGames;
  QAction* AddKnownGamesToRenamer;
  QAction* Rename;
  QAction* Delete;
  // View: the six view styles (large symbols .. thumbnail details) and the three
  // layout styles, each group checked one at a time.
  std::array<QAction*, 6> ViewStyles;
  QActionGroup* ViewStyleGroup;
  std::array<QAction*, 3> LayoutStyles;
  QAction* Refresh;
  QAction* AllowCompressedFolders;
  QAction* BlockView;
  QAction* AutomaticGameDetection;
  QAction* ScanAllFiles;
  QAction* Abandon;
  QAction* ToggleColumns;
  QAction* SortThumbnailsAscending;
  QAction* SortThumbnailsDescending;
  // Tools
  QAction* Options;
  QAction* SearchKnownGames;
  QAction* Renamer;
  QAction* ConfigureRenamingRule;
  QAction* Organize;
  // Help
  QAction* Help;
  QAction* HelpContext;
  QAction* About;

  // Every command, in the order made; and one by its name (null when there is none).
  std::vector<QAction*> All;
  QAction* Find(const QString& name) const;
};

// The menus the window keeps hold of.
struct TMainMenus {
  QMenu* Toolbars = nullptr;  // filled as it opens, from the bars as they are then
  QMenu* SendScreen = nullptr;
  QMenu* ListPopup = nullptr;
};
// The menu bar of the window: File, Edit, View, Database (the knowledge window's
// commands), Tools and Help; and the popup of the file list.
TMainMenus BuildMainMenus(QMainWindow& window, const TMainActions& actions, const TKnowledgeDBForm& knowledge);

// The toolbars of the window, in a row at its top: history, browse, special folders,
// view styles, special views, tools and help.
struct TMainToolbars {
  std::vector<QToolBar*> All;
  QToolBar* History = nullptr;
};
TMainToolbars BuildMainToolbars(QMainWindow& window, const TMainActions& actions);

}  // namespace kv
