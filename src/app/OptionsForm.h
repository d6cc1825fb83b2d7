// The options dialog ("Options ..."): every user-adjustable setting of the main window
// and of the knowledge database window in one modal dialog. A tree on the left picks
// one of ten pages on the right. The dialog owns none of the values: it fills its
// controls from the windows' fields and writes them back only when OK is pressed,
// reporting whether anything that changes the thumbnails was touched.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPushButton>
#include <QString>

#include <cstdint>

#include "browser/Options.h"
#include "knowledge/KnowledgeDatabase.h"
#include "tools/ExecutionOptions.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TExecutionOptionsForm;

// The fields the dialog edits, as references into the windows that keep them.
struct TOptionsFields {
  TBrowserOptions& Browser;        // the main window's options
  TKnowledgeSettings& Knowledge;   // the knowledge window's addresses and last update
  QString& DefaultDownloadDir;     // the knowledge window's download folder ("/" at the end)
  int& OverwriteMode;              // duplicate downloads: 0 ask, 1 overwrite, 2 rename
  TExecutionOptions& Execution;    // the applications by file extension
};

// A button that shows a colour and lets the user pick another one.
class TColourButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TColourButton(QWidget* parent = nullptr);
  QColor Colour() const { return colour_; }
  void SetColour(const QColor& colour);
  // Opens the colour picker with the current colour; a chosen colour replaces it.
  void ChooseColour();

 private:
  QColor colour_;
};

// The pages, in the order of the stacked widget.
enum TOptionsPage {
  op_KeyboardMouse = 0,   // P01 "Keyboard/mouse cursor movement"
  op_Display,             // P02 "Display settings"
  op_ProgramDetection,    // P03 "Program detection"
  op_FileOptions,         // P04 "File options"
  op_FileColours,         // P05 "Colours"
  op_Thumbnails,          // P06 "Thumbnail settings"
  op_ScreenBlocks,        // P07 "Automatic screen block detection"
  op_Applications,        // P08 "Applications"
  op_WoS,                 // P09 "WOS settings"
  op_DatabaseColours,     // P10 "Colours"
  op_PageCount
};

// The thirteen colours, in the order of their pages.
enum TOptionsColour {
  oc_FocusedFileText = 0,
  oc_FocusedFileBackground,
  oc_SelectedFileText,
  oc_SelectedFileBackground,
  oc_LoadedFileText,
  oc_LoadedFileBackground,
  oc_ReadOnlyFileText,
  oc_SystemFileText,
  oc_HiddenFileText,
  oc_UncompressedFileText,
  oc_NewRecordBackground,
  oc_ChangedRecordBackground,
  oc_ChangedEntryText,
  oc_ColourCount
};

class Toptionsform : public QDialog {
  Q_OBJECT
 public:
  explicit Toptionsform(QWidget* parent = nullptr);

  // Shows the dialog modally with the fields. OK writes the controls back and gives
  // true; Cancel gives false and writes nothing. thumbnailsChanged is false unless OK
  // changed something the thumbnails are made from.
  bool EditOptions(TOptionsFields& fields, bool& thumbnailsChanged);

  // --- the steps of EditOptions (the tests use them on a dialog that is not shown)
  // Fills every control from the fields; the page shown stays as it was.
  void Load(const TOptionsFields& fields);
  // What OK does: completes the supported types and the folders, then writes every
  // control back into the fields.
  void Accept(TOptionsFields& fields, bool& thumbnailsChanged);
  // Enables the size limit, archive-info types and auto-expand edits by their boxes
  // (also done whenever one of the boxes changes).
  void UpdateControls();

  // The last imported update file, as shown on the WOS page.
  void SetLastUpdate(const QString& crcText, const QString& dateText);
  QString LastUpdateCrcText() const;
  QString LastUpdateDateText() const;
  // The shown CRC read as hexadecimal; 0 when it is empty or not valid hexadecimal.
  uint32_t LastUpdateCrc() const;
  static uint32_t ParseHexCrc(const QString& text);

  // Pages and the tree that selects them.
  QTreeWidget* Tree() const { return tree_; }
  QStackedWidget* Pages() const { return pages_; }
  void ShowPage(TOptionsPage page);
  TOptionsPage CurrentPage() const;
  // The tree item that selects a page.
  QTreeWidgetItem* PageItem(TOptionsPage page) const;

  // P01
  QComboBox* MovingCursorCombo() const { return movingCursor_; }
  QComboBox* PressingEnterCombo() const { return pressingEnter_; }
  QComboBox* MouseClickCombo() const { return mouseClick_; }
  QComboBox* MouseDblClickCombo() const { return mouseDblClick_; }
  // P02
  QRadioButton* SmallLayoutButton() const { return small_; }
  QRadioButton* MediumLayoutButton() const { return medium_; }
  QRadioButton* LargeLayoutButton() const { return large_; }
  // P03
  QCheckBox* AllowScanningBox() const { return allowScanning_; }
  QCheckBox* LimitSizeBox() const { return limitSize_; }
  QSpinBox* MaximumSizeEdit() const { return maximumSize_; }
  QLineEdit* SupportedTypesEdit() const { return supportedTypes_; }
  QCheckBox* FirstInZippedBox() const { return firstInZipped_; }
  QCheckBox* ArchiveInfoBox() const { return archiveInfo_; }
  QLineEdit* ArchiveInfoTypesEdit() const { return archiveInfoTypes_; }
  // P04
  QCheckBox* LastFolderBox() const { return lastFolder_; }
  // P05, P10
  TColourButton* ColourButton(TOptionsColour colour) const { return colours_[colour]; }
  // P06
  QComboBox* ThumbnailSizeCombo() const { return thumbnailSize_; }
  QSpinBox* CustomWidthEdit() const { return customWidth_; }
  QSpinBox* CustomHeightEdit() const { return customHeight_; }
  // P07
  QCheckBox* See6912Box() const { return see6912_; }
  QCheckBox* AutoExpandBox() const { return autoExpand_; }
  QLineEdit* AutoExpandEdit() const { return autoExpandValues_; }
  QCheckBox* FirstThumbnailBox() const { return firstThumbnail_; }
  // P08
  TExecutionOptionsForm* ExecutionForm() const { return execution_; }
  // P09
  QCheckBox* AddFileInfoBox() const { return addFileInfo_; }
  QLineEdit* DownloadDirEdit() const { return downloadDir_; }
  QLineEdit* WoSArchivePathEdit() const { return wosArchivePath_; }
  QLineEdit* WoSUpdateUrlEdit() const { return wosUpdateUrl_; }
  QSpinBox* DownloadLimitEdit() const { return downloadLimit_; }
  QComboBox* OverwriteCombo() const { return overwrite_; }

  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  void ThumbnailSizeChosen(int index);
  void BrowseDownloadDir();

  QTreeWidget* tree_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QComboBox* movingCursor_ = nullptr;
  QComboBox* pressingEnter_ = nullptr;
  QComboBox* mouseClick_ = nullptr;
  QComboBox* mouseDblClick_ = nullptr;
  QRadioButton* small_ = nullptr;
  QRadioButton* medium_ = nullptr;
  QRadioButton* large_ = nullptr;
  QCheckBox* allowScanning_ = nullptr;
  QCheckBox* limitSize_ = nullptr;
  QSpinBox* maximumSize_ = nullptr;
  QLineEdit* supportedTypes_ = nullptr;
  QCheckBox* firstInZipped_ = nullptr;
  QCheckBox* archiveInfo_ = nullptr;
  QLineEdit* archiveInfoTypes_ = nullptr;
  QCheckBox* lastFolder_ = nullptr;
  TColourButton* colours_[oc_ColourCount] = {};
  QComboBox* thumbnailSize_ = nullptr;
  QSpinBox* customWidth_ = nullptr;
  QSpinBox* customHeight_ = nullptr;
  QCheckBox* see6912_ = nullptr;
  QCheckBox* autoExpand_ = nullptr;
  QLineEdit* autoExpandValues_ = nullptr;
  QCheckBox* firstThumbnail_ = nullptr;
  TExecutionOptionsForm* execution_ = nullptr;
  QCheckBox* addFileInfo_ = nullptr;
  QLineEdit* downloadDir_ = nullptr;
  QLineEdit* wosArchivePath_ = nullptr;
  QLineEdit* wosUpdateUrl_ = nullptr;
  QLineEdit* lastUpdateCrc_ = nullptr;
  QLineEdit* lastUpdateDate_ = nullptr;
  QSpinBox* downloadLimit_ = nullptr;
  QComboBox* overwrite_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// The dialog of the window parent (made on first use as its child, so that it lives as
// long as the window and keeps its page), shown with the fields.
bool EditOptions(QWidget* parent, TOptionsFields& fields, bool& thumbnailsChanged);

}  // namespace kv
