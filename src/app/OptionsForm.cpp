/*
 * Builds and runs the options dialog: a tree on the left selects one of the stacked pages built in
 * the constructor, and each page holds controls for browser, knowledge database, download and
 * execution settings. EditOptions copies a TOptionsFields into the controls through Load, runs the
 * dialog modally, and on OK writes the controls back through Accept, also reporting whether any
 * setting thumbnails are made from has changed. File-scope tables tie the thumbnail presets,
 * colour buttons, tree nodes and page object names to the op_ and oc_ enumerations by index. The
 * free EditOptions reuses a dialog the parent window already owns, or makes one and deletes it
 * after use when there is no parent.
 */
#include "app/OptionsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "tools/ExecutionOptionsForm.h"
#include "ui/DialogResizing.h"

namespace kv {
namespace {

// The fixed sizes of the thumbnail combo; the entry after them is "custom".
struct TThumbnailPreset {
  const char* text;
  int width, height;
};
// The combo lists these in this order, so a combo index below kPresetCount picks the preset with
// that index, which ThumbnailSizeChosen and Load both rely on.
constexpr TThumbnailPreset kThumbnailPresets[] = {
    {"small (64x48)", 64, 48},
    {"normal (128x96)", 128, 96},
    {"large (256x192)", 256, 192},
    {"very large (512x384)", 512, 384},
};
constexpr int kPresetCount = int(std::size(kThumbnailPresets));
// With four presets this is 4, the index of the "custom" entry the constructor appends after them.
constexpr int kCustomIndex = kPresetCount;

// The colour buttons: their caption and object name.
struct TColourControl {
  const char* caption;
  const char* name;
};
// Indexed by TOptionsColour: entry i captions and names the button colours_[i].
constexpr TColourControl kColourControls[oc_ColourCount] = {
    {"Focused file - text colour:", "FocusedFileTextColorButton"},
    {"Focused file - background:", "FocusedFileBackgroundButton"},
    {"Selected file - text colour:", "SelectedFileTextColorButton"},
    {"Selected file - background:", "SelectedFileBackgroundButton"},
    {"Loaded file - text colour:", "LoadedFileTextColorButton"},
    {"Loaded file - background:", "LoadedFileBackgroundButton"},
    {"Read-only file text colour:", "ReadOnlyFileTextColorButton"},
    {"System file text colour:", "SystemFileTextColorButton"},
    {"Hidden file text colour:", "HiddenFileTextColorButton"},
    {"Files in compressed archives:", "UncompressedFileTextColorButton"},
    {"New record background colour:", "NewRecordBackgroundButton"},
    {"Changed record background:", "ChangedRecordBackgroundButton"},
    {"Changed entry text colour:", "ChangedEntryTextColorButton"},
};

// The option field behind each colour button.
template <class Options>
auto& ColourField(Options& options, TOptionsColour colour) {
  // Returns a reference, and as a template it serves both Load, where the options are const and
  // the field is only read, and Accept, which assigns through it.
  switch (colour) {
    case oc_FocusedFileText: return options.FocusedFileTextColor;
    case oc_FocusedFileBackground: return options.FocusedFileBackground;
    case oc_SelectedFileText: return options.SelectedFileTextColor;
    case oc_SelectedFileBackground: return options.SelectedFileBackground;
    case oc_LoadedFileText: return options.LoadedFileTextColor;
    case oc_LoadedFileBackground: return options.LoadedFileBackground;
    case oc_ReadOnlyFileText: return options.ReadOnlyFileTextColor;
    case oc_SystemFileText: return options.SystemFileTextColor;
    case oc_HiddenFileText: return options.HiddenFileTextColor;
    case oc_UncompressedFileText: return options.UncompressedFileTextColor;
    case oc_NewRecordBackground: return options.KnowledgeNewRecordBackground;
    case oc_ChangedRecordBackground: return options.KnowledgeChangedRecordBackground;
    // oc_ChangedEntryText has no return of its own: it and oc_ColourCount break out to the final
    // return, so the function returns a field on every path.
    case oc_ChangedEntryText:
    case oc_ColourCount: break;
  }
  return options.KnowledgeChangedEntryTextColor;
}

// The tree: a node either has a page of its own or holds the nodes that have one.
struct TTreeNode {
  const char* text;
  // A grouping node still selects a page in the tree: the constructor gives it its first child's
  // page.
  int page;  // -1: a node that only groups its children
  std::vector<TTreeNode> children;
};
// A function-local static, built once on first use; every node with page -1 has at least one
// child, which the constructor needs when it takes children.front().
const std::vector<TTreeNode>& TreeNodes() {
  static const std::vector<TTreeNode> nodes = {
      {"General options", -1, {{"Keyboard/mouse cursor movement", op_KeyboardMouse, {}}}},
      {"View options", -1, {{"Display settings", op_Display, {}}}},
      {"File options",
       -1,
       {{"Program detection", op_ProgramDetection, {}},
        {"File options", op_FileOptions, {}},
        {"Colours", op_FileColours, {}},
        {"Thumbnail settings", op_Thumbnails, {}},
        {"Automatic screen block detection", op_ScreenBlocks, {}}}},
      {"Applications", op_Applications, {}},
      {"Database options", -1, {{"WOS settings", op_WoS, {}}, {"Colours", op_DatabaseColours, {}}}},
  };
  return nodes;
}

// Indexed by TOptionsPage: the constructor adds page i under entry i's name, so a stacked widget
// index equals the enumerator, as CurrentPage and the tree items' data assume.
constexpr const char* kPageNames[op_PageCount] = {
    "P01_KeyboardMousePage",   "P02_DisplayPage",    "P03_ProgramDetectionPage", "P04_FileOptionsPage",
    "P05_ColoursPage",         "P06_ThumbnailsPage", "P07_ScreenBlocksPage",     "P08_ApplicationsPage",
    "P09_WoSSettingsPage",     "P10_DatabaseColoursPage",
};

// These helpers make each control a child of parent, so Qt deletes it with its page, and set its
// object name from Latin-1 text.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  // The combo widens to fit its longest entry.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLineEdit* LineEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QSpinBox* SpinBox(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(minimum, maximum);
  return spin;
}

// A combo's index for a stored value; a value outside the list shows the first entry.
void SetIndex(QComboBox* combo, int value) { combo->setCurrentIndex(value >= 0 && value < combo->count() ? value : 0); }

// The folder text with sep at its end, unless it is empty or already ends with it.
QString WithTrailing(const QString& text, QChar sep) { return text.isEmpty() || text.endsWith(sep) ? text : text + sep; }

// The extensions of a ";"-separated list, blanks around them removed, empty ones left out.
QStringList Extensions(const QString& list) {
  QStringList result;
  for (const QString& part : list.split(QLatin1Char(';'))) {
    const QString extension = part.trimmed();
    if (!extension.isEmpty()) result.append(extension);
  }
  return result;
}

}  // namespace

// --- TColourButton

TColourButton::TColourButton(QWidget* parent) : QPushButton(parent) {
  // The swatch pixmap drawn in SetColour takes this size.
  setIconSize(QSize(48, 16));
  connect(this, &QPushButton::clicked, this, &TColourButton::ChooseColour);
  // Black until Load sets the stored colour.
  SetColour(Qt::black);
}

void TColourButton::SetColour(const QColor& colour) {
  colour_ = colour;
  // The swatch is filled with the colour and outlined in the window text colour; the rectangle
  // shrinks by one pixel so its right and bottom edges fall inside the pixmap.
  QPixmap swatch(iconSize());
  swatch.fill(colour);
  QPainter painter(&swatch);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
  painter.end();
  setIcon(QIcon(swatch));
  // For example "#FF8000".
  setToolTip(colour.name(QColor::HexRgb).toUpper());
}

void TColourButton::ChooseColour() {
  // The dialog returns an invalid colour when cancelled, which keeps the current one.
  const QColor chosen = QColorDialog::getColor(colour_, this);
  if (chosen.isValid()) SetColour(chosen);
}

// --- Toptionsform

Toptionsform::Toptionsform(QWidget* parent) : QDialog(parent) {
  // Fonts, icons and the dialog's size follow the layout style the user chose.
  new TDialogResizing(this);
  setObjectName(QStringLiteral("optionsform"));
  setWindowTitle(QStringLiteral("Options ..."));
  setSizeGripEnabled(true);

  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("OptionsTree"));
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setFixedWidth(230);
  pages_ = new QStackedWidget(this);
  pages_->setObjectName(QStringLiteral("OptionsPages"));
  // Pages are added in enumeration order, so each page's stack index is its TOptionsPage value.
  QWidget* page[op_PageCount];
  for (int i = 0; i < op_PageCount; ++i) {
    page[i] = new QWidget(pages_);
    page[i]->setObjectName(QString::fromLatin1(kPageNames[i]));
    pages_->addWidget(page[i]);
  }

  // P01: what keys and the mouse do with the focused file.
  {
    // Shared by the Enter and double-click combos, which have five entries; the other two combos
    // have four, and each combo's index is stored as the option's value.
    const QStringList enter = {QStringLiteral("does nothing"), QStringLiteral("runs the file"),
                               QStringLiteral("opens the file with Tallowmere"),
                               QStringLiteral("opens the file with Glimmerdale"),
                               QStringLiteral("opens the file with Tallowmere and Glimmerdale")};
    QWidget* p = page[op_KeyboardMouse];
    movingCursor_ = Combo(p, "MovingCursorCombo",
                          {QStringLiteral("only selects the file"), QStringLiteral("opens file with Tallowmere"),
                           QStringLiteral("opens file with Glimmerdale"),
                           QStringLiteral("opens file with Tallowmere and Glimmerdale")});
    pressingEnter_ = Combo(p, "PressingEnterCombo", enter);
    mouseClick_ = Combo(p, "MouseClickCombo",
                        {QStringLiteral("only selects the file"), QStringLiteral("opens the file with Tallowmere"),
                         QStringLiteral("opens the file with Glimmerdale"),
                         QStringLiteral("opens the file with Tallowmere and Glimmerdale")});
    mouseDblClick_ = Combo(p, "MouseDblClickCombo", enter);
    auto* form = new QFormLayout(p);
    form->addRow(QStringLiteral("Moving cursor:"), movingCursor_);
    form->addRow(QStringLiteral("Pressing Enter:"), pressingEnter_);
    form->addRow(QStringLiteral("Mouse click:"), mouseClick_);
    form->addRow(QStringLiteral("Mouse double click:"), mouseDblClick_);
  }

  // P02: the layout style.
  {
    QWidget* p = page[op_Display];
    auto* group = new QGroupBox(QStringLiteral("Layout style:"), p);
    small_ = new QRadioButton(QStringLiteral("Small icons (16 x 16 pixels) and fonts"), group);
    small_->setObjectName(QStringLiteral("SmallLayoutButton"));
    medium_ = new QRadioButton(QStringLiteral("Medium icons (24 x 24 pixels) and fonts"), group);
    medium_->setObjectName(QStringLiteral("MediumLayoutButton"));
    large_ = new QRadioButton(QStringLiteral("Large icons (32 x 32 pixels) and fonts"), group);
    large_->setObjectName(QStringLiteral("LargeLayoutButton"));
    auto* radios = new QVBoxLayout(group);
    // The three buttons share the group box as parent, so Qt makes them exclusive among
    // themselves.
    for (QRadioButton* button : {small_, medium_, large_}) radios->addWidget(button);
    auto* layout = new QVBoxLayout(p);
    layout->addWidget(group);
    layout->addStretch(1);
  }

  // P03: which files are examined, and how far.
  {
    QWidget* p = page[op_ProgramDetection];
    allowScanning_ = CheckBox(p, "AllowScanningBox", "allow automatic program detection");
    limitSize_ = CheckBox(p, "LimitSizeBox", "limitize file scanning");
    // Kilobytes, from 0 up to INT_MAX; Load clamps the stored byte count into this range.
    maximumSize_ = SpinBox(p, "MaximumSizeEdit", 0, INT_MAX);
    supportedTypes_ = LineEdit(p, "SupportedTypesEdit");
    firstInZipped_ = CheckBox(p, "FirstInZippedBox", "scan compressed files for the first program");
    archiveInfo_ = CheckBox(p, "ArchiveInfoBox", "scan files for archive info inside");
    archiveInfoTypes_ = LineEdit(p, "ArchiveInfoTypesEdit");
    auto* form = new QFormLayout(p);
    form->addRow(allowScanning_);
    form->addRow(limitSize_);
    form->addRow(QStringLiteral("Detect only file sizes (KB) up to:"), maximumSize_);
    form->addRow(QStringLiteral("Supported file types:"), supportedTypes_);
    form->addRow(firstInZipped_);
    form->addRow(archiveInfo_);
    form->addRow(QStringLiteral("Supported types:"), archiveInfoTypes_);
  }

  // P04
  {
    QWidget* p = page[op_FileOptions];
    lastFolder_ = CheckBox(p, "LastFolderBox", "Activate last used folder after program start");
    auto* layout = new QVBoxLayout(p);
    layout->addWidget(lastFolder_);
    layout->addStretch(1);
  }

  // P05 and P10: the colours of the file list and of the database grid.
  {
    auto* fileForm = new QFormLayout(page[op_FileColours]);
    auto* databaseForm = new QFormLayout(page[op_DatabaseColours]);
    for (int i = 0; i < oc_ColourCount; ++i) {
      // The database colours come last in the enumeration, from oc_NewRecordBackground on; the
      // earlier ones go to the file colours page.
      const bool database = i >= oc_NewRecordBackground;
      QWidget* p = page[database ? op_DatabaseColours : op_FileColours];
      colours_[i] = new TColourButton(p);
      colours_[i]->setObjectName(QString::fromLatin1(kColourControls[i].name));
      (database ? databaseForm : fileForm)->addRow(QString::fromLatin1(kColourControls[i].caption), colours_[i]);
    }
  }

  // P06: the thumbnail size.
  {
    QWidget* p = page[op_Thumbnails];
    QStringList sizes;
    for (const TThumbnailPreset& preset : kThumbnailPresets) sizes.append(QString::fromLatin1(preset.text));
    sizes.append(QStringLiteral("custom"));
    // Filled before the connect below, so selecting the first entry while the items are added
    // calls nothing.
    thumbnailSize_ = Combo(p, "ThumbnailSizeCombo", sizes);
    // Both sizes are kept between 1 and 4096 pixels.
    customWidth_ = SpinBox(p, "CustomWidthEdit", 1, 4096);
    customHeight_ = SpinBox(p, "CustomHeightEdit", 1, 4096);
    auto* form = new QFormLayout(p);
    form->addRow(QStringLiteral("Thumbnail size:"), thumbnailSize_);
    form->addRow(QStringLiteral("Custom width:"), customWidth_);
    form->addRow(QStringLiteral("Custom height:"), customHeight_);
    connect(thumbnailSize_, &QComboBox::currentIndexChanged, this, &Toptionsform::ThumbnailSizeChosen);
  }

  // P07: which blocks count as screens.
  {
    QWidget* p = page[op_ScreenBlocks];
    see6912_ = CheckBox(p, "See6912Box", "see 6912 bytes blocks as screens");
    autoExpand_ = CheckBox(p, "AutoExpandBox", "auto-expand following blocks to 6912:");
    autoExpandValues_ = LineEdit(p, "AutoExpandEdit");
    firstThumbnail_ = CheckBox(p, "FirstThumbnailBox", "display the first found thumbnail in compressed files");
    auto* layout = new QVBoxLayout(p);
    layout->addWidget(see6912_);
    auto* row = new QHBoxLayout;
    row->addWidget(autoExpand_);
    row->addWidget(autoExpandValues_, 1);
    layout->addLayout(row);
    layout->addWidget(firstThumbnail_);
    layout->addStretch(1);
  }

  // P08: the applications by file extension, filling the page.
  {
    QWidget* p = page[op_Applications];
    execution_ = new TExecutionOptionsForm(p);
    execution_->setObjectName(QStringLiteral("ExecutionOptionsForm"));
    auto* layout = new QVBoxLayout(p);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(execution_);
  }

  // P09: the knowledge database's addresses and downloads.
  {
    QWidget* p = page[op_WoS];
    addFileInfo_ = CheckBox(p, "AddFileInfoBox", "Add file names and folders of located programs to the Knowledge DB");
    downloadDir_ = LineEdit(p, "DownloadDirEdit");
    auto* browse = new QToolButton(p);
    browse->setObjectName(QStringLiteral("DownloadDirButton"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &Toptionsform::BrowseDownloadDir);
    auto* downloadRow = new QHBoxLayout;
    downloadRow->addWidget(downloadDir_, 1);
    downloadRow->addWidget(browse);
    wosArchivePath_ = LineEdit(p, "WoSArchivePathEdit");
    wosUpdateUrl_ = LineEdit(p, "WoSUpdateUrlEdit");
    // The last update is recorded by the import, not typed.
    lastUpdateCrc_ = LineEdit(p, "LastUpdateCrcEdit");
    lastUpdateCrc_->setReadOnly(true);
    lastUpdateDate_ = LineEdit(p, "LastUpdateDateEdit");
    lastUpdateDate_->setReadOnly(true);
    // Between 1 and 65536 megabytes.
    downloadLimit_ = SpinBox(p, "DownloadLimitEdit", 1, 65536);
    downloadLimit_->setSuffix(QStringLiteral(" MB"));
    // The chosen index is stored as OverwriteMode.
    overwrite_ = Combo(p, "OverwriteCombo",
                       {QStringLiteral("let the user decide"), QStringLiteral("always overwrite"),
                        QStringLiteral("always rename")});
    auto* form = new QFormLayout(p);
    form->addRow(addFileInfo_);
    form->addRow(QStringLiteral("Default download dir:"), downloadRow);
    form->addRow(QStringLiteral("WOS archive path:"), wosArchivePath_);
    form->addRow(QStringLiteral("WOS update URL:"), wosUpdateUrl_);
    form->addRow(QStringLiteral("    Last update file CRC:"), lastUpdateCrc_);
    form->addRow(QStringLiteral("    Last update file date:"), lastUpdateDate_);
    form->addRow(QStringLiteral("Largest file to download:"), downloadLimit_);
    form->addRow(QStringLiteral("Method when saving duplicate downloaded files:"), overwrite_);
  }

  // The tree, fully expanded; every node selects a page (a grouping node its first child's).
  for (const TTreeNode& node : TreeNodes()) {
    auto* item = new QTreeWidgetItem(tree_, {QString::fromLatin1(node.text)});
    // For example "General options" gets op_KeyboardMouse from its only child, so clicking it
    // shows that page.
    item->setData(0, Qt::UserRole, node.page >= 0 ? node.page : node.children.front().page);
    for (const TTreeNode& child : node.children) {
      auto* childItem = new QTreeWidgetItem(item, {QString::fromLatin1(child.text)});
      childItem->setData(0, Qt::UserRole, child.page);
    }
  }
  tree_->expandAll();
  // current can be null, for example while the tree is cleared, and is then ignored.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
    if (current) pages_->setCurrentIndex(current->data(0, Qt::UserRole).toInt());
  });
  // Runs after the tree is filled and connected, so the first page is both selected and shown.
  ShowPage(op_KeyboardMouse);

  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("OkButton"));
  // Enter in a control presses OK.
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  auto* body = new QHBoxLayout;
  body->addWidget(tree_);
  body->addWidget(pages_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  // Never smaller than its tree and the largest page need side by side.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // setChecked with an unchanged value emits no toggled, so Load also calls UpdateControls itself
  // once all boxes are set.
  for (QCheckBox* box : {limitSize_, archiveInfo_, autoExpand_})
    connect(box, &QCheckBox::toggled, this, &Toptionsform::UpdateControls);
  // The starting size; the layout's minimum still wins if it is larger.
  resize(860, 460);
}

// Selects the page's leaf item; the tree's currentItemChanged connection then switches the stack.
void Toptionsform::ShowPage(TOptionsPage page) { tree_->setCurrentItem(PageItem(page)); }

// Valid because stack indexes equal the enumerators.
TOptionsPage Toptionsform::CurrentPage() const { return TOptionsPage(pages_->currentIndex()); }

QTreeWidgetItem* Toptionsform::PageItem(TOptionsPage page) const {
  // Walks the whole tree depth first and returns the first leaf carrying the page; each page has
  // one leaf, top-level "Applications" included.
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    // A grouping node carries its first child's page too: the page's own node is the leaf.
    if ((*it)->childCount() == 0 && (*it)->data(0, Qt::UserRole).toInt() == page) return *it;
  }
  return nullptr;
}

// A preset index copies its size into the custom edits and disables them; only the custom index
// enables them and keeps their values. For example index 1 sets 128 x 96 with both edits disabled;
// an index of -1 disables them and changes nothing else.
void Toptionsform::ThumbnailSizeChosen(int index) {
  if (index >= 0 && index < kPresetCount) {
    customWidth_->setValue(kThumbnailPresets[index].width);
    customHeight_->setValue(kThumbnailPresets[index].height);
  }
  customWidth_->setEnabled(index == kCustomIndex);
  customHeight_->setEnabled(index == kCustomIndex);
}

// Each dependent control follows the checkbox it belongs to.
void Toptionsform::UpdateControls() {
  maximumSize_->setEnabled(limitSize_->isChecked());
  archiveInfoTypes_->setEnabled(archiveInfo_->isChecked());
  const bool expand = autoExpand_->isChecked();
  autoExpandValues_->setEnabled(expand);
  // A disabled edit looks like the dialog's face, an enabled one like a window.
  QPalette palette = autoExpandValues_->palette();
  // The colour comes from the dialog's palette, not the edit's, so it reflects the style in use.
  palette.setColor(QPalette::Base, this->palette().color(expand ? QPalette::Base : QPalette::Button));
  autoExpandValues_->setPalette(palette);
}

// The dialog starts at the current text; a cancel returns an empty string and leaves the text as
// it was, while a chosen folder gets a trailing "/".
void Toptionsform::BrowseDownloadDir() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Default download dir:"), downloadDir_->text());
  if (!folder.isEmpty()) downloadDir_->setText(WithTrailing(folder, QLatin1Char('/')));
}

// The import that records an update sets these read-only fields through here.
void Toptionsform::SetLastUpdate(const QString& crcText, const QString& dateText) {
  lastUpdateCrc_->setText(crcText);
  lastUpdateDate_->setText(dateText);
}

QString Toptionsform::LastUpdateCrcText() const { return lastUpdateCrc_->text(); }

QString Toptionsform::LastUpdateDateText() const { return lastUpdateDate_->text(); }

// Empty or refused text gives 0, as does the text "0".
uint32_t Toptionsform::LastUpdateCrc() const { return ParseHexCrc(lastUpdateCrc_->text()); }

// For example "1A2b" gives 1*4096 + 10*256 + 2*16 + 11 = 6699; "0x1A" gives 0 because 'x' is no
// hexadecimal digit, and nine digits give 0. Eight digits at most fit in 32 bits, so value never
// overflows.
uint32_t Toptionsform::ParseHexCrc(const QString& text) {
  // Only hexadecimal digits, at most eight of them: no sign, no "0x", no blanks inside.
  const QString digits = text.trimmed();
  if (digits.isEmpty() || digits.size() > 8) return 0;
  uint32_t value = 0;
  for (const QChar c : digits) {
    // Upper-case digits match after lowering; indexOf is -1 for anything else.
    const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    if (digit < 0) return 0;
    value = value * 16 + uint32_t(digit);
  }
  return value;
}

void Toptionsform::Load(const TOptionsFields& fields) {
  const TBrowserOptions& o = fields.Browser;
  SetIndex(overwrite_, fields.OverwriteMode);
  // Kilobytes in the dialog, bytes in memory.
  maximumSize_->setValue(int(std::min<int64_t>(o.FileScanMaximumAllowedFileSize / 1024, INT_MAX)));
  limitSize_->setChecked(o.FileScanLimitizeFileSize);
  archiveInfo_->setChecked(o.FileScanScanForArchiveInfo);
  allowScanning_->setChecked(o.FileScanAllowPlainScanning);
  SetIndex(movingCursor_, o.KeyboardMouseMovingCursor);
  SetIndex(pressingEnter_, o.KeyboardMousePressingEnter);
  SetIndex(mouseClick_, o.KeyboardMouseClick);
  SetIndex(mouseDblClick_, o.KeyboardMouseDblClick);
  downloadDir_->setText(fields.DefaultDownloadDir);
  wosArchivePath_->setText(fields.Knowledge.WoSArchivePath);
  wosUpdateUrl_->setText(fields.Knowledge.WoSUpdateURL);
  downloadLimit_->setValue(fields.Knowledge.DownloadLimitMB);
  SetLastUpdate(fields.Knowledge.LastWoSUpdateCRC, fields.Knowledge.LastWoSUpdateDate);
  see6912_->setChecked(o.See6912BlocksAsScreens);
  autoExpand_->setChecked(o.AutoExpandFiles);
  autoExpandValues_->setText(o.AutoExpandValues);
  firstThumbnail_->setChecked(o.FindFirstThumbnailInZippedFiles);
  firstInZipped_->setChecked(o.FileScanFindFirstInZippedFiles);
  // Each button shows the stored colour of its field, found by its index.
  for (int i = 0; i < oc_ColourCount; ++i)
    colours_[i]->SetColour(ColourField(o, TOptionsColour(i)));
  supportedTypes_->setText(o.SupportedFileTypes);
  archiveInfoTypes_->setText(o.ArchiveInfoFileTypes);
  addFileInfo_->setChecked(o.KnowledgeAddFileInfo);
  lastFolder_->setChecked(o.ReturnToLastUsedFolder);

  // The thumbnail combo names a fixed size when the current one is one of them; the
  // custom edits always show the current size.
  int sizeIndex = kCustomIndex;
  for (int i = 0; i < kPresetCount; ++i)
    if (kThumbnailPresets[i].width == o.ThumbnailWidth && kThumbnailPresets[i].height == o.ThumbnailHeight)
      sizeIndex = i;
  // setCurrentIndex signals only when the index changes, so ThumbnailSizeChosen is called directly
  // to set the edits' enabled state either way.
  thumbnailSize_->setCurrentIndex(sizeIndex);
  ThumbnailSizeChosen(sizeIndex);
  // Needed after the call above, because the custom entry leaves the edits as they were; for
  // example 100 x 80 selects "custom" and shows 100 and 80 in enabled edits.
  customWidth_->setValue(o.ThumbnailWidth);
  customHeight_->setValue(o.ThumbnailHeight);

  (o.IconScaling == ics_medium ? medium_ : o.IconScaling == ics_large ? large_ : small_)->setChecked(true);
  execution_->SetOptions(fields.Execution);
  // Runs last, once every checkbox it reads has its loaded state.
  UpdateControls();
}

// Writes the controls into fields; the old values in o are compared before they are overwritten,
// so the order of the statements below matters.
void Toptionsform::Accept(TOptionsFields& fields, bool& thumbnailsChanged) {
  TBrowserOptions& o = fields.Browser;

  // Types searched for archive information are always examined too: the missing ones
  // are appended to the supported types, in their order.
  QString supported = supportedTypes_->text();
  // For example supported "tap;z80" with archive types "zip; TAP" becomes "tap;z80;zip": "TAP"
  // matches "tap" regardless of case.
  QStringList known = Extensions(supported);
  for (const QString& type : Extensions(archiveInfoTypes_->text())) {
    if (known.contains(type, Qt::CaseInsensitive)) continue;
    // A ";" is added only between existing text and the new type.
    if (!supported.isEmpty() && !supported.endsWith(QLatin1Char(';'))) supported += QLatin1Char(';');
    supported += type;
    // Appending here also keeps a type listed twice in the archive types from being added twice.
    known.append(type);
  }
  // Written back into the edit, so the dialog and SupportedFileTypes below both hold the extended
  // list.
  supportedTypes_->setText(supported);

  fields.OverwriteMode = overwrite_->currentIndex();
  // Widened before multiplying: INT_MAX kilobytes in bytes exceeds an int but fits in 64 bits.
  o.FileScanMaximumAllowedFileSize = int64_t(maximumSize_->value()) * 1024;
  o.FileScanLimitizeFileSize = limitSize_->isChecked();
  o.FileScanAllowPlainScanning = allowScanning_->isChecked();
  o.KeyboardMouseMovingCursor = movingCursor_->currentIndex();
  o.KeyboardMousePressingEnter = pressingEnter_->currentIndex();
  o.KeyboardMouseClick = mouseClick_->currentIndex();
  o.KeyboardMouseDblClick = mouseDblClick_->currentIndex();

  // Both folders are joined with names later: they end in a separator.
  fields.Knowledge.WoSArchivePath = WithTrailing(wosArchivePath_->text(), QLatin1Char('/'));
  fields.DefaultDownloadDir = WithTrailing(downloadDir_->text(), QLatin1Char('/'));
  fields.Knowledge.WoSUpdateURL = wosUpdateUrl_->text();
  fields.Knowledge.DownloadLimitMB = downloadLimit_->value();
  fields.Knowledge.LastWoSUpdateCRC = lastUpdateCrc_->text();
  fields.Knowledge.LastWoSUpdateDate = lastUpdateDate_->text();

  // Thumbnails are made again when what they are made from changed.
  thumbnailsChanged = see6912_->isChecked() != o.See6912BlocksAsScreens ||
                      autoExpand_->isChecked() != o.AutoExpandFiles ||
                      autoExpandValues_->text().compare(o.AutoExpandValues, Qt::CaseSensitive) != 0 ||
                      customWidth_->value() != o.ThumbnailWidth || customHeight_->value() != o.ThumbnailHeight ||
                      firstThumbnail_->isChecked() != o.FindFirstThumbnailInZippedFiles;

  // The thumbnail size is always taken from the custom edits, which ThumbnailSizeChosen fills for
  // a preset.
  o.ThumbnailWidth = customWidth_->value();
  o.ThumbnailHeight = customHeight_->value();
  o.See6912BlocksAsScreens = see6912_->isChecked();
  o.AutoExpandFiles = autoExpand_->isChecked();
  o.AutoExpandValues = autoExpandValues_->text();
  o.FindFirstThumbnailInZippedFiles = firstThumbnail_->isChecked();
  o.FileScanFindFirstInZippedFiles = firstInZipped_->isChecked();
  o.FileScanScanForArchiveInfo = archiveInfo_->isChecked();
  // Each colour field takes its button's colour, found by the same index as in Load.
  for (int i = 0; i < oc_ColourCount; ++i) ColourField(o, TOptionsColour(i)) = colours_[i]->Colour();
  o.SupportedFileTypes = supportedTypes_->text();
  o.ArchiveInfoFileTypes = archiveInfoTypes_->text();
  o.KnowledgeAddFileInfo = addFileInfo_->isChecked();
  o.ReturnToLastUsedFolder = lastFolder_->isChecked();
  o.IconScaling = medium_->isChecked() ? ics_medium : large_->isChecked() ? ics_large : ics_small;
  // Only the rows are taken from the execution form; the rest of fields.Execution stays as it was.
  fields.Execution.Rows = execution_->Options().Rows;
}

bool Toptionsform::EditOptions(TOptionsFields& fields, bool& thumbnailsChanged) {
  // Reset first, so a cancelled dialog reports no thumbnail change.
  thumbnailsChanged = false;
  // Loaded before every run, so a reused dialog shows the current fields and not edits from an
  // earlier cancel.
  Load(fields);
  if (exec() != QDialog::Accepted) return false;
  Accept(fields, thumbnailsChanged);
  return true;
}

bool EditOptions(QWidget* parent, TOptionsFields& fields, bool& thumbnailsChanged) {
  // Only a direct child of parent is found; the dialog created on the first call stays owned by
  // the parent and is reused on later calls.
  Toptionsform* form = parent ? parent->findChild<Toptionsform*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!form) form = new Toptionsform(parent);
  const bool accepted = form->EditOptions(fields, thumbnailsChanged);
  // Without a window to keep it, the dialog goes with this use.
  if (!parent) delete form;
  return accepted;
}

}  // namespace kv
