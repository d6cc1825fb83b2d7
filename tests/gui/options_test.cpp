// The options dialog: its tree of pages, how each control is filled from the windows'
// fields and written back by OK, the rules OK applies (kilobytes, supported types,
// trailing separators, what re-makes thumbnails), the enabling of the dependent edits
// and the modal use, where Cancel leaves every field as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include "QtPrinters.h"
#include "app/MainWindow.h"
#include "app/OptionsForm.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "tools/ExecutionOptionsForm.h"
#include "ui/DatabaseGrid.h"

namespace kv {
namespace {

// The windows' fields the dialog edits, and the references it is given to them.
struct Fields {
  TBrowserOptions browser;
  TKnowledgeSettings knowledge = TKnowledgeSettings::Defaults();
  QString downloadDir;
  int overwrite = 0;
  TExecutionOptions execution;
  // This works only because refs is declared after the members it refers to, so they are built
  // before it binds to them. The dialog's Load and Accept read and write the members through it.
  TOptionsFields refs{browser, knowledge, downloadDir, overwrite, execution};

  Fields() {
    // The preview of the applications page never asks the desktop.
    execution.AssociatedApplication = [](const QString&) { return QStringLiteral("/usr/bin/viewer"); };
  }
  // A copy would carry references to the other object's members, so Fields cannot be copied.
  Fields(const Fields&) = delete;
};

// Every field as text, for comparing all of them at once.
QStringList Snapshot(const Fields& f) {
  // Two snapshots are compared position by position, so every field must always be listed in this
  // order.
  const TBrowserOptions& o = f.browser;
  QStringList s;
  // The integers come first: the four behaviour choices, the layout style, the thumbnail size and
  // the overwrite choice.
  for (int value : {o.KeyboardMouseMovingCursor, o.KeyboardMousePressingEnter, o.KeyboardMouseClick,
                    o.KeyboardMouseDblClick, o.IconScaling, o.ThumbnailWidth, o.ThumbnailHeight, f.overwrite})
    s << QString::number(value);
  for (bool flag : {o.ReturnToLastUsedFolder, o.FileScanAllowPlainScanning, o.FileScanLimitizeFileSize,
                    o.FileScanFindFirstInZippedFiles, o.FileScanScanForArchiveInfo, o.KnowledgeAddFileInfo,
                    o.See6912BlocksAsScreens, o.AutoExpandFiles, o.FindFirstThumbnailInZippedFiles})
    s << (flag ? "on" : "off");
  // The size limit goes in as bytes, so a value the kilobyte round trip changes shows up as a
  // difference.
  s << QString::number(o.FileScanMaximumAllowedFileSize) << o.SupportedFileTypes << o.ArchiveInfoFileTypes
    << o.AutoExpandValues;
  // HexArgb keeps the alpha channel too, so two colours that differ only in transparency still
  // compare unequal.
  for (const QColor& c :
       {o.FocusedFileTextColor, o.FocusedFileBackground, o.SelectedFileTextColor, o.SelectedFileBackground,
        o.LoadedFileTextColor, o.LoadedFileBackground, o.ReadOnlyFileTextColor, o.SystemFileTextColor,
        o.HiddenFileTextColor, o.UncompressedFileTextColor, o.KnowledgeNewRecordBackground,
        o.KnowledgeChangedRecordBackground, o.KnowledgeChangedEntryTextColor})
    s << c.name(QColor::HexArgb);
  s << f.knowledge.WoSArchivePath << f.knowledge.WoSUpdateURL << f.knowledge.LastWoSUpdateCRC
    << f.knowledge.LastWoSUpdateDate << f.downloadDir;
  // Each row adds five strings, so a different number of rows also makes the lists differ in
  // length.
  for (const TApplicationRow& row : f.execution.Rows)
    s << QString::number(row.format) << row.extension << row.application << row.parameters << row.startDirectory;
  return s;
}

// Values that differ from every default, each colour its own.
void SetUnusualValues(Fields& f) {
  TBrowserOptions& o = f.browser;
  o.KeyboardMouseMovingCursor = 3;
  o.KeyboardMousePressingEnter = 4;
  o.KeyboardMouseClick = 2;
  o.KeyboardMouseDblClick = 1;
  o.IconScaling = 2;
  o.ReturnToLastUsedFolder = true;
  o.FileScanAllowPlainScanning = false;
  o.FileScanLimitizeFileSize = false;
  // 2048 * 1024 = 2097152 bytes, exactly 2048 kilobytes. It survives the kilobyte spin box
  // unchanged, whereas 513000 would come back as 512000.
  o.FileScanMaximumAllowedFileSize = 2048 * 1024;
  // This already holds "pzx", the only archive-info type below, so the merge done by OK adds
  // nothing and the text round-trips as it is.
  o.SupportedFileTypes = "tap;pzx;csw";
  o.FileScanFindFirstInZippedFiles = false;
  o.FileScanScanForArchiveInfo = false;
  o.ArchiveInfoFileTypes = "pzx";
  o.KnowledgeAddFileInfo = false;
  // 320x240 is none of the combo's fixed sizes, so Load chooses "custom" and the values travel
  // through the custom edits.
  o.ThumbnailWidth = 320;
  o.ThumbnailHeight = 240;
  o.See6912BlocksAsScreens = false;
  o.AutoExpandFiles = false;
  o.AutoExpandValues = "6144";
  o.FindFirstThumbnailInZippedFiles = false;
  int n = 0;
  // Colour n is (10+n, 100+2n, 200). The first is (10,100,200) and the thirteenth (22,124,200), so
  // no two fields share a colour and a swapped pair would be caught.
  for (QColor* c : {&o.FocusedFileTextColor, &o.FocusedFileBackground, &o.SelectedFileTextColor,
                    &o.SelectedFileBackground, &o.LoadedFileTextColor, &o.LoadedFileBackground,
                    &o.ReadOnlyFileTextColor, &o.SystemFileTextColor, &o.HiddenFileTextColor,
                    &o.UncompressedFileTextColor, &o.KnowledgeNewRecordBackground,
                    &o.KnowledgeChangedRecordBackground, &o.KnowledgeChangedEntryTextColor}) {
    *c = QColor(10 + n, 100 + 2 * n, 200);
    ++n;
  }
  f.knowledge.WoSArchivePath = "ftp://mirror.example/pub/";
  f.knowledge.WoSUpdateURL = "https://mirror.example/update.zip";
  f.knowledge.LastWoSUpdateCRC = "0BADF00D";
  f.knowledge.LastWoSUpdateDate = "01/02/2024";
  f.downloadDir = "/home/user/downloads/";
  // Index 2 of the overwrite combo, "always rename".
  f.overwrite = 2;
  // One execution row besides the standard one, so the applications grid round trip is part of the
  // snapshot.
  f.execution.Rows.push_back({FormatIdOfExtension("TZX"), "TZX", "/usr/bin/emu", "-t [DestLongFilePath]", "/tmp"});
}

// Runs the dialog's modal use with act working on the shown dialog.
bool RunModal(QWidget& window, Fields& f, bool& thumbnailsChanged, const std::function<void(Toptionsform&)>& act) {
  // The zero-delay timer queues the lambda, so it runs only once EditOptions has entered the modal
  // loop. By then activeModalWidget returns the dialog.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<Toptionsform*>(QApplication::activeModalWidget());
    // A failed ASSERT returns from this lambda only. With no dialog found there is nothing to
    // close.
    ASSERT_NE(form, nullptr);
    act(*form);
    if (form->isVisible()) form->reject();  // a failed step never leaves the dialog waiting
  });
  // The result is what the dialog's modal use returns: false after Cancel and true after OK, as
  // the Cancel/OK test expects.
  return EditOptions(&window, f.refs, thumbnailsChanged);
}

// Each node names its parent, its child text, the page enum and the object name of the stacked
// page it must show.
TEST(OptionsForm, TreeNodesSelectTheirPagesAndTheChoiceIsKept) {
  Toptionsform form;
  struct Node {
    const char* parent;
    const char* child;  // null: the node has the page itself
    TOptionsPage page;
    const char* pageName;
  };
  const Node nodes[] = {
      {"General options", "Keyboard/mouse cursor movement", op_KeyboardMouse, "P01_KeyboardMousePage"},
      {"View options", "Display settings", op_Display, "P02_DisplayPage"},
      {"File options", "Program detection", op_ProgramDetection, "P03_ProgramDetectionPage"},
      {"File options", "File options", op_FileOptions, "P04_FileOptionsPage"},
      {"File options", "Colours", op_FileColours, "P05_ColoursPage"},
      {"File options", "Thumbnail settings", op_Thumbnails, "P06_ThumbnailsPage"},
      {"File options", "Automatic screen block detection", op_ScreenBlocks, "P07_ScreenBlocksPage"},
      {"Applications", nullptr, op_Applications, "P08_ApplicationsPage"},
      {"Database options", "WOS settings", op_WoS, "P09_WoSSettingsPage"},
      {"Database options", "Colours", op_DatabaseColours, "P10_DatabaseColoursPage"},
  };
  // The top-level order, the page count and the page a fresh form starts on are checked before any
  // click.
  QTreeWidget* tree = form.Tree();
  QStringList tops;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) tops << tree->topLevelItem(i)->text(0);
  EXPECT_EQ(tops, QStringList({"General options", "View options", "File options", "Applications", "Database options"}));
  EXPECT_EQ(form.Pages()->count(), int(op_PageCount));
  EXPECT_EQ(form.CurrentPage(), op_KeyboardMouse);

  // The nodes are listed in tree order, so the n-th node under a parent must be that parent's n-th
  // child. childIndex goes back to 0 whenever the parent text changes; "File options" takes
  // indexes 0 to 4.
  int childIndex = 0;
  QString lastParent;
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.pageName);
    if (lastParent != node.parent) childIndex = 0;
    lastParent = node.parent;
    // Without Qt::MatchRecursive, findItems searches only the top level. The "Colours" children of
    // two different parents therefore cannot be matched here.
    const QList<QTreeWidgetItem*> found = tree->findItems(node.parent, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTreeWidgetItem* item = found[0];
    // A parent with children must be shown expanded.
    EXPECT_TRUE(item->childCount() == 0 || item->isExpanded());
    if (node.child) {
      ASSERT_LT(childIndex, item->childCount());
      item = item->child(childIndex++);
      EXPECT_EQ(item->text(0), node.child);
    } else {
      // "Applications" has no children, so the top-level item itself selects its page.
      EXPECT_EQ(item->childCount(), 0);
    }
    // PageItem must return the very item whose selection shows the page, not an equal one.
    EXPECT_EQ(form.PageItem(node.page), item);
    tree->setCurrentItem(item);
    EXPECT_EQ(form.CurrentPage(), node.page);
    EXPECT_EQ(form.Pages()->currentWidget()->objectName(), node.pageName);
  }
  // The applications page is filled by the execution options panel.
  EXPECT_EQ(form.ExecutionForm()->parentWidget(), form.Pages()->widget(op_Applications));

  // Filling the dialog for another use leaves the page the user was on.
  form.ShowPage(op_Thumbnails);
  // Load after ShowPage must not move back to the first page.
  Fields f;
  form.Load(f.refs);
  EXPECT_EQ(form.CurrentPage(), op_Thumbnails);
}

// Loading and accepting into a second set of fields proves each field reaches its control and
// comes back to the right member.
TEST(OptionsForm, EveryFieldGoesToItsControlAndBack) {
  Fields original;
  SetUnusualValues(original);
  Toptionsform form;
  form.Load(original.refs);

  // Into fields that held the defaults: all of them take the loaded values.
  Fields target;
  bool thumbnailsChanged = false;
  // target starts from the defaults, so every member must be overwritten to match original.
  form.Accept(target.refs, thumbnailsChanged);
  EXPECT_EQ(Snapshot(target), Snapshot(original));
  // Without this check, equal defaults on both sides would make the comparison above pass for
  // fields the dialog never touches.
  EXPECT_NE(Snapshot(target), Snapshot(Fields()));
  // Into the fields the dialog was filled from: nothing changes.
  const QStringList before = Snapshot(original);
  // Accepting the unchanged dialog into its own source must leave every field as it was and report
  // no thumbnail change.
  form.Accept(original.refs, thumbnailsChanged);
  EXPECT_EQ(Snapshot(original), before);
  EXPECT_FALSE(thumbnailsChanged);
}

TEST(OptionsForm, BehaviourListsAndLayoutStyles) {
  Toptionsform form;
  // The item texts of a combo, in index order; the index is what OK stores.
  auto texts = [](QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  };
  // Pressing Enter and a double click offer the same five choices.
  const QStringList enter = {"does nothing", "runs the file", "opens the file with Tallowmere",
                             "opens the file with Glimmerdale", "opens the file with Tallowmere and Glimmerdale"};
  EXPECT_EQ(texts(form.MovingCursorCombo()),
            QStringList({"only selects the file", "opens file with Tallowmere", "opens file with Glimmerdale",
                         "opens file with Tallowmere and Glimmerdale"}));
  EXPECT_EQ(texts(form.PressingEnterCombo()), enter);
  EXPECT_EQ(texts(form.MouseDblClickCombo()), enter);
  EXPECT_EQ(texts(form.MouseClickCombo()),
            QStringList({"only selects the file", "opens the file with Tallowmere", "opens the file with Glimmerdale",
                         "opens the file with Tallowmere and Glimmerdale"}));
  EXPECT_EQ(texts(form.OverwriteCombo()), QStringList({"let the user decide", "always overwrite", "always rename"}));

  // Layout style: 1 medium, 2 large, anything else small (and stored back as 0).
  struct Case {
    int stored;
    QRadioButton* shown;
    int taken;
  };
  // 3 and -1 are out of range: both show the small style and come back stored as 0.
  const Case cases[] = {{0, form.SmallLayoutButton(), 0}, {1, form.MediumLayoutButton(), 1},
                        {2, form.LargeLayoutButton(), 2}, {3, form.SmallLayoutButton(), 0},
                        {-1, form.SmallLayoutButton(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Fields f;
    f.browser.IconScaling = c.stored;
    form.Load(f.refs);
    // Load checks exactly one radio button for the stored style.
    EXPECT_TRUE(c.shown->isChecked());
    bool thumbnailsChanged = false;
    form.Accept(f.refs, thumbnailsChanged);
    // Accept turns the checked button back into 0, 1 or 2.
    EXPECT_EQ(f.browser.IconScaling, c.taken);
  }
}

TEST(OptionsForm, SizeLimitIsKilobytesInTheDialogAndBytesInMemory) {
  struct Case {
    int64_t bytes;
    int shown;
    int entered;  // 0: left as shown
    int64_t taken;
  };
  // The shown value is bytes / 1024 rounded down, and OK stores kilobytes * 1024. 513000 / 1024 =
  // 500.97 shows 500 and comes back as 512000, and 1023 shows 0.
  const Case cases[] = {
      {512000, 500, 0, 512000},  // the default
      {512000, 500, 1, 1024},
      {513000, 500, 0, 512000},  // a part of a kilobyte is dropped
      {1023, 0, 0, 0},
  };
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Fields f;
    f.browser.FileScanMaximumAllowedFileSize = c.bytes;
    form.Load(f.refs);
    EXPECT_EQ(form.MaximumSizeEdit()->value(), c.shown);
    // An entered value of 0 means the spin box is left as Load filled it.
    if (c.entered) form.MaximumSizeEdit()->setValue(c.entered);
    bool thumbnailsChanged = false;
    form.Accept(f.refs, thumbnailsChanged);
    EXPECT_EQ(f.browser.FileScanMaximumAllowedFileSize, c.taken);
  }
}

TEST(OptionsForm, ArchiveInfoTypesAreAlsoSupportedTypes) {
  struct Case {
    const char* supported;
    const char* archiveInfo;
    const char* result;
  };
  // OK appends to the supported types each archive-info type they lack, in the archive-info order,
  // comparing without case and dropping blanks and duplicates.
  const Case cases[] = {
      {"tap", "tzx;pzx;csw", "tap;tzx;pzx;csw"},
      {"", "tzx;pzx", "tzx;pzx"},                      // no separator in front
      {"tzx;tap;z80", "tzx;pzx", "tzx;tap;z80;pzx"},   // only the missing ones, in their order
      {"TZX;tap", "tzx", "TZX;tap"},                   // extensions ignore case
      {"tap;", "pzx; csw ;;pzx", "tap;pzx;csw"},       // no doubled separator or type
      {"tap;tzx", "", "tap;tzx"},
  };
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.supported + std::string(" + ") + c.archiveInfo);
    Fields f;
    f.browser.SupportedFileTypes = c.supported;
    f.browser.ArchiveInfoFileTypes = c.archiveInfo;
    form.Load(f.refs);
    bool thumbnailsChanged = false;
    form.Accept(f.refs, thumbnailsChanged);
    EXPECT_EQ(f.browser.SupportedFileTypes, c.result);
    // The merged list is also written into the edit, so the dialog shows what was stored.
    EXPECT_EQ(form.SupportedTypesEdit()->text(), c.result);
    // The archive-info text itself stays exactly as typed, spaces and doubled separators included.
    EXPECT_EQ(f.browser.ArchiveInfoFileTypes, c.archiveInfo);
  }
}

TEST(OptionsForm, FoldersGetTheirTrailingSeparator) {
  struct Case {
    const char* typed;
    const char* taken;
  };
  // An empty folder stays empty, with no lone separator added. A folder already ending in '/' gets
  // no second one, and an ftp address is treated like a folder.
  const Case cases[] = {{"", ""}, {"/data/games", "/data/games/"}, {"/data/games/", "/data/games/"},
                        {"ftp://ftp.example/pub/sinclair", "ftp://ftp.example/pub/sinclair/"}};
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fields f;
    form.Load(f.refs);
    // The same text goes into all three edits, so only their handling can differ.
    form.DownloadDirEdit()->setText(c.typed);
    form.WoSArchivePathEdit()->setText(c.typed);
    form.WoSUpdateUrlEdit()->setText(c.typed);
    bool thumbnailsChanged = false;
    form.Accept(f.refs, thumbnailsChanged);
    EXPECT_EQ(f.downloadDir, c.taken);
    EXPECT_EQ(f.knowledge.WoSArchivePath, c.taken);
    EXPECT_EQ(f.knowledge.WoSUpdateURL, c.typed);  // an address of a file stays as typed
  }
}

// The limit is kept in megabytes, and DownloadLimitBytes converts it.
TEST(OptionsForm, DownloadLimitIsShownAndTakenInMegabytes) {
  Toptionsform form;
  Fields f;
  f.knowledge.DownloadLimitMB = 40;
  form.Load(f.refs);
  EXPECT_EQ(form.DownloadLimitEdit()->value(), 40);
  // The spin box's least value is 1, so setting 0 leaves it at 1.
  form.DownloadLimitEdit()->setValue(0);  // below the least: the spin box keeps 1 MB
  bool thumbnailsChanged = false;
  form.Accept(f.refs, thumbnailsChanged);
  EXPECT_EQ(f.knowledge.DownloadLimitMB, 1);
  // 1 MB gives 1 * 1024 * 1024 = 1048576 bytes.
  EXPECT_EQ(f.knowledge.DownloadLimitBytes(), 1024 * 1024);
}

TEST(OptionsForm, ThumbnailSizeComboAndCustomEdits) {
  struct Case {
    int width, height;
    int index;
  };
  // Indexes 0 to 3 are the fixed sizes. 320x240 and 64x96 give index 4: 64 matches the width of
  // index 0, but both dimensions must match a fixed size.
  const Case cases[] = {{64, 48, 0}, {128, 96, 1}, {256, 192, 2}, {512, 384, 3}, {320, 240, 4}, {64, 96, 4}};
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Fields f;
    f.browser.ThumbnailWidth = c.width;
    f.browser.ThumbnailHeight = c.height;
    form.Load(f.refs);
    EXPECT_EQ(form.ThumbnailSizeCombo()->currentIndex(), c.index);
    EXPECT_EQ(form.CustomWidthEdit()->value(), c.width);
    EXPECT_EQ(form.CustomHeightEdit()->value(), c.height);
    // The custom edits are enabled only when index 4 is chosen, but they always show the loaded
    // size.
    EXPECT_EQ(form.CustomWidthEdit()->isEnabled(), c.index == 4);
    EXPECT_EQ(form.CustomHeightEdit()->isEnabled(), c.index == 4);
  }
  EXPECT_EQ(form.ThumbnailSizeCombo()->itemText(4), "custom");

  // A fixed size chosen writes itself into the disabled edits; "custom" opens them.
  Fields f;
  form.Load(f.refs);
  // Choosing index 3 writes 512x384 into the edits and keeps them disabled.
  form.ThumbnailSizeCombo()->setCurrentIndex(3);
  EXPECT_EQ(form.CustomWidthEdit()->value(), 512);
  EXPECT_EQ(form.CustomHeightEdit()->value(), 384);
  EXPECT_FALSE(form.CustomWidthEdit()->isEnabled());
  form.ThumbnailSizeCombo()->setCurrentIndex(4);
  EXPECT_TRUE(form.CustomWidthEdit()->isEnabled());
  EXPECT_TRUE(form.CustomHeightEdit()->isEnabled());
  // The values typed into the enabled custom edits are what OK stores.
  form.CustomWidthEdit()->setValue(320);
  form.CustomHeightEdit()->setValue(240);
  bool thumbnailsChanged = false;
  form.Accept(f.refs, thumbnailsChanged);
  EXPECT_EQ(f.browser.ThumbnailWidth, 320);
  EXPECT_EQ(f.browser.ThumbnailHeight, 240);
  // Opened again, the dialog shows the custom size it was left with.
  form.ThumbnailSizeCombo()->setCurrentIndex(0);
  form.Load(f.refs);
  EXPECT_EQ(form.ThumbnailSizeCombo()->currentText(), "custom");
  EXPECT_TRUE(form.CustomWidthEdit()->isEnabled());
  EXPECT_EQ(form.CustomWidthEdit()->value(), 320);
  EXPECT_EQ(form.CustomHeightEdit()->value(), 240);
}

TEST(OptionsForm, ThumbnailsChangeOnlyWithWhatTheyAreMadeFrom) {
  struct Case {
    const char* change;
    std::function<void(Toptionsform&)> apply;
    bool thumbnailsChanged;
  };
  // Each case names one change made after Load and whether OK must report that thumbnails must be
  // remade. Colours, the size limit, the supported types and the layout style do not count.
  const Case cases[] = {
      {"nothing", [](Toptionsform&) {}, false},
      {"a colour", [](Toptionsform& f) { f.ColourButton(oc_SelectedFileBackground)->SetColour(Qt::magenta); }, false},
      {"the size limit", [](Toptionsform& f) { f.LimitSizeBox()->setChecked(false); }, false},
      {"the supported types", [](Toptionsform& f) { f.SupportedTypesEdit()->setText("tap"); }, false},
      {"the layout style", [](Toptionsform& f) { f.LargeLayoutButton()->setChecked(true); }, false},
      {"see 6912", [](Toptionsform& f) { f.See6912Box()->setChecked(false); }, true},
      {"auto-expand", [](Toptionsform& f) { f.AutoExpandBox()->setChecked(false); }, true},
      {"auto-expand values", [](Toptionsform& f) { f.AutoExpandEdit()->setText("49152;6911;6913"); }, true},
      {"auto-expand letter case", [](Toptionsform& f) { f.AutoExpandEdit()->setText("49152; 6911; 6913 H"); }, true},
      {"the width",
       [](Toptionsform& f) {
         // The custom width can only be edited once index 4 is chosen; the height case below does
         // the same.
         f.ThumbnailSizeCombo()->setCurrentIndex(4);
         f.CustomWidthEdit()->setValue(100);
       },
       true},
      {"the height",
       [](Toptionsform& f) {
         f.ThumbnailSizeCombo()->setCurrentIndex(4);
         f.CustomHeightEdit()->setValue(100);
       },
       true},
      {"a fixed size", [](Toptionsform& f) { f.ThumbnailSizeCombo()->setCurrentIndex(2); }, true},
      {"first thumbnail in archives", [](Toptionsform& f) { f.FirstThumbnailBox()->setChecked(false); }, true},
  };
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Fields f;
    // Only the capital H differs from this text in the letter-case case, so the comparison that
    // decides a change is case-sensitive.
    f.browser.AutoExpandValues = "49152; 6911; 6913 h";
    form.Load(f.refs);
    c.apply(form);
    // Starting from the opposite of the expected value shows that Accept writes the flag both
    // ways, not only setting it true.
    bool thumbnailsChanged = !c.thumbnailsChanged;
    form.Accept(f.refs, thumbnailsChanged);
    EXPECT_EQ(thumbnailsChanged, c.thumbnailsChanged);
  }
}

TEST(OptionsForm, DependentEditsFollowTheirBoxes) {
  Toptionsform form;
  // Each edit is loaded enabled exactly when its box is on, for both states.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    Fields f;
    f.browser.FileScanLimitizeFileSize = on;
    f.browser.FileScanScanForArchiveInfo = on;
    f.browser.AutoExpandFiles = on;
    form.Load(f.refs);
    EXPECT_EQ(form.MaximumSizeEdit()->isEnabled(), on);
    EXPECT_EQ(form.ArchiveInfoTypesEdit()->isEnabled(), on);
    EXPECT_EQ(form.AutoExpandEdit()->isEnabled(), on);
    // Switched by the user, each edit follows its own box only.
    form.LimitSizeBox()->setChecked(!on);
    // Switching one box changes its own edit only; the next edit keeps its loaded state.
    EXPECT_EQ(form.MaximumSizeEdit()->isEnabled(), !on);
    EXPECT_EQ(form.ArchiveInfoTypesEdit()->isEnabled(), on);
    form.ArchiveInfoBox()->setChecked(!on);
    EXPECT_EQ(form.ArchiveInfoTypesEdit()->isEnabled(), !on);
    EXPECT_EQ(form.AutoExpandEdit()->isEnabled(), on);
    form.AutoExpandBox()->setChecked(!on);
    EXPECT_EQ(form.AutoExpandEdit()->isEnabled(), !on);
  }
  // The disabled auto-expand edit shows the button face, the enabled one a window's colour.
  const QColor face = form.palette().color(QPalette::Button), window = form.palette().color(QPalette::Base);
  // If the style gave both roles the same colour, the two checks below could not tell the states
  // apart.
  ASSERT_NE(face, window);
  form.AutoExpandBox()->setChecked(false);
  // The disabled edit's base colour is the button face, not the grey its style would give.
  EXPECT_EQ(form.AutoExpandEdit()->palette().color(QPalette::Disabled, QPalette::Base), face);
  form.AutoExpandBox()->setChecked(true);
  EXPECT_EQ(form.AutoExpandEdit()->palette().color(QPalette::Active, QPalette::Base), window);
}

TEST(OptionsForm, CancelWritesNothingAndOkWritesEverything) {
  QWidget window;
  Fields f;
  SetUnusualValues(f);
  const QStringList before = Snapshot(f);
  // first remembers the dialog of the first modal use, so the second can check it is the same
  // widget.
  Toptionsform* first = nullptr;
  // Cancel must set this to false, so it starts true.
  bool thumbnailsChanged = true;
  // Everything typed is thrown away by Cancel.
  EXPECT_FALSE(RunModal(window, f, thumbnailsChanged, [&](Toptionsform& form) {
    first = &form;
    // The page is changed before Cancel, and the second modal use must come back on it.
    form.ShowPage(op_WoS);
    form.SupportedTypesEdit()->setText("sna");
    form.See6912Box()->setChecked(true);
    form.ColourButton(oc_ChangedEntryText)->SetColour(Qt::blue);
    form.DownloadDirEdit()->setText("/elsewhere");
    form.MaximumSizeEdit()->setValue(7);
    // The applications grid is edited too, and Cancel must drop that along with the rest.
    form.ExecutionForm()->Grid().SetCell(2, 3, "changed");
    form.CancelButton()->click();
  }));
  // Cancel leaves every field, the execution rows included, as it was.
  EXPECT_EQ(Snapshot(f), before);
  EXPECT_FALSE(thumbnailsChanged);

  // The same dialog comes back on the page it was left on, filled from the fields again.
  EXPECT_TRUE(RunModal(window, f, thumbnailsChanged, [&](Toptionsform& form) {
    EXPECT_EQ(&form, first);
    EXPECT_EQ(form.CurrentPage(), op_WoS);
    // The typed "sna" is gone: the dialog is filled from the fields again each time it opens.
    EXPECT_EQ(form.SupportedTypesEdit()->text(), "tap;pzx;csw");
    EXPECT_EQ(form.DownloadDirEdit()->text(), "/home/user/downloads/");
    form.See6912Box()->setChecked(true);
    form.DownloadDirEdit()->setText("/elsewhere");
    form.OkButton()->click();
  }));
  // Switching "see 6912" is one of the changes that remake thumbnails.
  EXPECT_TRUE(thumbnailsChanged);
  EXPECT_TRUE(f.browser.See6912BlocksAsScreens);
  // OK added the trailing separator to the typed folder.
  EXPECT_EQ(f.downloadDir, "/elsewhere/");
  // One dialog is kept as a child of the window and reused, not made again on each use.
  EXPECT_EQ(window.findChildren<Toptionsform*>().size(), 1);
}

TEST(OptionsForm, ApplicationsPageEditsTheExecutionRows) {
  Fields f;
  f.execution.Rows.push_back({FormatIdOfExtension("TZX"), "TZX", "/usr/bin/emu", "[DestLongFilePath]", "/tmp"});
  Toptionsform form;
  form.Load(f.refs);
  TDatabaseGrid& grid = form.ExecutionForm()->Grid();
  // The grid shows the standard row as well as the one pushed above, so row 2 is the TZX line and
  // column 2 its application.
  ASSERT_EQ(grid.RecordCount(), 2);
  EXPECT_EQ(grid.Cell(2, 2), "/usr/bin/emu");

  // Column 3 holds the parameters.
  grid.SetCell(2, 3, "-fast [DestLongFilePath]");
  form.ExecutionForm()->AddLine();
  bool thumbnailsChanged = false;
  form.Accept(f.refs, thumbnailsChanged);
  // Three rows come back: the standard row first, the edited TZX row second and the added line
  // last.
  ASSERT_EQ(f.execution.Rows.size(), 3u);
  EXPECT_EQ(f.execution.Rows[0], TExecutionOptions::StandardRow());
  EXPECT_EQ(f.execution.Rows[1].extension, "TZX");
  EXPECT_EQ(f.execution.Rows[1].parameters, "-fast [DestLongFilePath]");
  EXPECT_EQ(f.execution.Rows[1].startDirectory, "/tmp");
  EXPECT_EQ(f.execution.Rows[2].format, 1);  // the new line is user-defined
  // The way the desktop's program is found stays the window's.
  EXPECT_EQ(f.execution.AssociatedApplication("x.tzx"), "/usr/bin/viewer");
}

TEST(OptionsForm, LastUpdateTextsAndTheirCrc) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  // A valid text is one to eight hex digits of either case. An empty text, a non-hex digit, nine
  // digits, a sign or a 0x prefix gives 0; "7" gives 7.
  const Case cases[] = {{"1A2B3C4D", 0x1A2B3C4Du}, {"ffffffff", 0xFFFFFFFFu}, {"00C0FFEE", 0xC0FFEEu}, {"7", 7},
                        {"", 0},  {"12G4", 0},  {"123456789", 0},  {"-1", 0},  {"0x12", 0}};
  Toptionsform form;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    form.SetLastUpdate(c.text, "05/06/2024");
    // The text is kept as given even when it is not a valid CRC.
    EXPECT_EQ(form.LastUpdateCrcText(), c.text);
    EXPECT_EQ(form.LastUpdateCrc(), c.crc);
  }
  // Set by the import while the dialog is not shown, the texts reach the settings by OK.
  Fields f;
  form.Load(f.refs);
  // These calls come after Load, yet OK still writes them into the settings.
  form.SetLastUpdate("DEADBEEF", "07/08/2024");
  EXPECT_EQ(form.LastUpdateDateText(), "07/08/2024");
  bool thumbnailsChanged = false;
  form.Accept(f.refs, thumbnailsChanged);
  EXPECT_EQ(f.knowledge.LastWoSUpdateCRC, "DEADBEEF");
  EXPECT_EQ(f.knowledge.LastWoSUpdateDate, "07/08/2024");
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Every plain value the window keeps comes back from the settings as it was stored
// there, and is written back under the same name: twice, with values that differ
// from each other, so that one of them differs from any default.
TEST(KeptSettings, EveryPlainValueGoesRoundUnderItsOneName) {
  QTemporaryDir dir;
  // The lister only collects the names and kinds of the values the window keeps; it holds no
  // values to check.
  TSettingValues listed = TSettingValues::Lister();
  {
    // The window is destroyed at the end of this block, before the settings are written.
    Tmainform window(ParseCommandLine({dir.path(), "--db", dir.filePath("none.mdb")}));
    window.PlainSettings(listed);
  }
  // Far fewer keys would mean PlainSettings was not listing at all.
  ASSERT_GT(listed.Keys().size(), 30u);
  QStringList names;
  for (const auto& key : listed.Keys()) names << key.name;
  names.removeDuplicates();
  // Each key name must appear once: a name used twice would make two values share one setting.
  EXPECT_EQ(names.size(), static_cast<int>(listed.Keys().size()));  // no name twice
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // A value for each key kind that changes between passes. 'b' is the pass, and 'i' is pass + 1
    // held within the key's least and most. For 'k', pass 1 at index 2 gives 152. For 'c', pass 1
    // at index 2 gives 0x102030 + 0x010101 + 2 = 0x112133. Any other kind gets its name and the
    // pass.
    const auto stored = [pass](const TSettingValues::TKey& key, int index) -> QVariant {
      switch (key.kind) {
        case 'b': return pass;
        case 'i': return std::min(key.most, std::max(key.least, pass + 1));
        case 'k': return 100 + 50 * pass + index;
        case 'c': return 0x102030 + 0x010101 * pass + index;
        default: return QStringLiteral("%1 %2").arg(key.name).arg(pass);
      }
    };
    {
      std::unique_ptr<QSettings> settings = ProgramSettings();
      // remove with an empty key clears every setting, so only the values written below exist.
      settings->remove(QString());
      settings->beginGroup(QStringLiteral("Settings"));
      for (size_t i = 0; i < listed.Keys().size(); ++i)
        settings->setValue(listed.Keys()[i].name, stored(listed.Keys()[i], static_cast<int>(i)));
      settings->endGroup();
    }
    {
      Tmainform window(ParseCommandLine({dir.path(), "--db", dir.filePath("none.mdb")}));
      // After loading, the storage is cleared and synced, so every value found afterwards was
      // written by SaveSettings.
      window.LoadSettings();
      std::unique_ptr<QSettings> settings = ProgramSettings();
      settings->remove(QString());
      settings->sync();
      ASSERT_TRUE(window.SaveSettings(true));
    }
    std::unique_ptr<QSettings> settings = ProgramSettings();
    settings->beginGroup(QStringLiteral("Settings"));
    for (size_t i = 0; i < listed.Keys().size(); ++i) {
      const TSettingValues::TKey& key = listed.Keys()[i];
      // Comparing as strings checks what the storage holds, whatever the QVariant type was.
      EXPECT_EQ(settings->value(key.name).toString(), stored(key, static_cast<int>(i)).toString())
          << key.name.toStdString();
    }
  }
}

}  // namespace
}  // namespace kv
