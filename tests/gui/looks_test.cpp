// How the window shows what it lists: the sort arrow, archives that keep their own
// names and sizes while they show their first entry's game, one format of times, and
// the export of such an archive's row.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <utime.h>

#include "GuiSupport.h"
#include "ZipSupport.h"
#include "app/MainWindow.h"
#include "browser/FileListDelegate.h"
#include "browser/FileListView.h"
#include "knowledge/KnowledgeDBForm.h"
#include "knowledge/KnowledgeDatabase.h"
#include "tools/TabExport.h"

namespace kv {
namespace {

const QString kFixtures = QStringLiteral(KV_FIXTURES_DIR);
const char* const kFuller = "Fuller Box & Orator Demonstration.tzx";

std::string Bytes(const QString& relative) { return kvtest::FileBytes(kFixtures + "/" + relative).toStdString(); }

// Which way the sort arrow in a header section points: +1 up, -1 down, 0 none. An
// arrow's rows of ink grow toward its base.
int ArrowDirection(QHeaderView* header, int section) {
  const QImage image = header->grab().toImage();
  const int left = header->sectionViewportPosition(section), width = header->sectionSize(section);
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    int ink = 0;
    for (int x = left + width / 2; x < left + width - 1; ++x) ink += qGray(image.pixel(x, y)) < 128;
    if (ink > 0) rows.push_back(ink);
  }
  if (rows.size() < 2 || rows.front() == rows.back()) return 0;
  return rows.front() < rows.back() ? 1 : -1;
}

class Looks : public testing::Test {
 protected:
  void SetUp() override {
    // Two archives whose first entries are of other sizes than the archives: the
    // smaller archive holds the larger tape.
    ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(dir.filePath("alpha.zip")).toStdString(),
                                {{"first.tap", Bytes("tape/standard-tap.tap")}, {"padding.tap", std::string(40000, 'x')}}));
    ASSERT_TRUE(kvtest::MakeZip(QFile::encodeName(dir.filePath("beta.zip")).toStdString(), {{kFuller, Bytes("tape/" + QString(kFuller))}}));
    QFile::copy(kFixtures + "/tape/standard-tap.tap", dir.filePath("gamma.tap"));
    // A time with seconds that are not zero.
    const QDateTime when(QDate(2024, 5, 6), QTime(17, 19, 3));
    utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ::utime(QFile::encodeName(dir.filePath("gamma.tap")).constData(), &times);
    ASSERT_TRUE(TKnowledgeSchema(dir.filePath("Knowledge.mdb")).CreateCurrent());
    window = std::make_unique<Tmainform>(ParseCommandLine({dir.path(), "--db", dir.filePath("Knowledge.mdb")}));
    window->resize(1200, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Pages().isTabVisible(1); }, 10000));
    window->Action("AutomaticGameDetectionAction")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list().CarriesFirstEntry(Row("alpha.zip")) && list().CarriesFirstEntry(Row("beta.zip")); },
                                20000));
  }
  void TearDown() override { window.reset(); }
  TFileList& list() { return window->FileList(); }
  int Row(const QString& name) {
    for (int row = 0; row < list().RowCount(); ++row)
      if (list().Name(row) == name) return row;
    return -1;
  }
  QTemporaryDir dir;
  std::unique_ptr<Tmainform> window;
};

TEST_F(Looks, ArchivesKeepTheirNamesAndSizesWhileShowingTheirFirstEntry) {
  const int alpha = Row("alpha.zip"), beta = Row("beta.zip");
  EXPECT_EQ(list().Caption(alpha), "alpha.zip");
  EXPECT_EQ(list().Caption(beta), "beta.zip");
  EXPECT_EQ(list().RowText(alpha, 1), QString::number(QFileInfo(dir.filePath("alpha.zip")).size()));
  // The entry: its CRC32 in the columns, its name and facts in the tooltip.
  EXPECT_EQ(list().RowText(beta, 5), "E854AC02");
  QAbstractItemModel* model = window->ListView().ActiveView()->model();
  const QString tip = model->data(model->index(beta, 0), Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.contains(kFuller)) << tip.toStdString();
  EXPECT_TRUE(tip.contains("12252")) << tip.toStdString();
  EXPECT_EQ(model->data(model->index(beta, 0), Qt::DisplayRole).toString(), "beta.zip");

  // Sorting by size: by the sizes shown, and the arrow points up for ascending.
  auto* report = qobject_cast<QTreeView*>(window->ListView().ActiveView());
  ASSERT_NE(report, nullptr);
  QHeaderView* header = report->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  ASSERT_EQ(list().SortColumn, 1);
  ASSERT_EQ(list().SortDirection, 1);
  std::vector<qint64> sizes;
  for (int row = 0; row < list().RowCount(); ++row) sizes.push_back(list().RowText(row, 1).toLongLong());
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  EXPECT_EQ(ArrowDirection(header, 1), 1);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  ASSERT_EQ(list().SortDirection, 2);
  EXPECT_EQ(ArrowDirection(header, 1), -1);
}

TEST_F(Looks, FilesAndArchiveEntriesShowTheirTimesInOneFormatWithRealSeconds) {
  const QString shown = list().RowText(Row("gamma.tap"), 3);
  EXPECT_EQ(shown, FormatDateAndTime(QDate(2024, 5, 6), QTime(17, 19, 3)));
  // Where the locale's short time has seconds, they are the file's own.
  if (QLocale().timeFormat(QLocale::ShortFormat).contains('s')) {
    EXPECT_TRUE(shown.contains("19:03")) << shown.toStdString();
  }
  EXPECT_EQ(ParseModified(shown), QDateTime(QDate(2024, 5, 6), QTime(17, 19, 3)).toMSecsSinceEpoch());
  // An entry of an archive in the same format.
  window->Navigation().OpenArchiveFolder(dir.filePath("beta.zip"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return list().ArchiveMode() && list().RowCount() == 1; }, 10000));
  const QString entry = list().RowText(0, 3);
  EXPECT_FALSE(entry.isEmpty());
  EXPECT_EQ(FormatModified(QDateTime::fromMSecsSinceEpoch(ParseModified(entry))), entry);
}

TEST_F(Looks, TheExportNamesAnArchivesFirstEntryInsideTheArchive) {
  TExportSettings settings;
  settings.ExportIncludingNotFound = true;
  settings.ExportIncludingCompressed = true;
  TExportRequest request;
  request.DetailsView = true;
  const QString path = dir.filePath("export.txt");
  ASSERT_EQ(ExportFileList(list(), settings, request, path).status, TExportOutcome::Written);
  bool seen = false;
  for (const QString& line : QString::fromLatin1(kvtest::FileBytes(path)).split("\r\n")) {
    const QStringList fields = line.split('\t');
    if (!fields.contains(QString("beta.zip/") + kFuller)) continue;
    seen = true;
    // The directory and the name lead to the entry: its size and CRC32 follow.
    EXPECT_TRUE(fields.contains("12252")) << line.toStdString();
    EXPECT_TRUE(fields.contains("E854AC02")) << line.toStdString();
    EXPECT_EQ(fields.value(0), QDir(dir.path()).absolutePath() + "/") << line.toStdString();
  }
  EXPECT_TRUE(seen);
}

TEST_F(Looks, SymbolsShowWholeNamesAndEveryLayoutStyleGrowsItsIcons) {
  // Small symbols: every cell as wide as the others, whatever the first name is.
  QFile::copy(kFixtures + "/tape/standard-tap.tap", dir.filePath("a.tap"));
  QFile::copy(kFixtures + "/tape/standard-tap.tap", dir.filePath("Digital Integration.tap"));
  window->Navigation().RefreshView();
  window->Action("SmallIconsAction")->trigger();
  QAbstractItemView* icons = window->ListView().ActiveView();
  const int first = list().Find("a.tap", 0, false), longer = list().Find("Digital", 0, false);
  ASSERT_GE(first, 0);
  ASSERT_GE(longer, 0);
  const QRect wide = icons->visualRect(icons->model()->index(longer, 0));
  EXPECT_EQ(wide.width(), icons->visualRect(icons->model()->index(first, 0)).width());
  EXPECT_GE(wide.width(), icons->fontMetrics().horizontalAdvance("Digital Integration.tap") + 16);

  // The toolbars of a fresh start, the large style, and back.
  auto* bar = window->findChild<QToolBar*>("BrowseBar");
  ASSERT_NE(bar, nullptr);
  const QSize fresh = bar->iconSize();
  window->Action("DetailsAction")->trigger();
  window->Action("LayoutStyle2Action")->trigger();
  EXPECT_EQ(bar->iconSize(), fresh * 2);
  // Each button draws its icon that large, also where its picture is smaller.
  for (QAction* action : bar->actions()) {
    if (action->isSeparator() || action->icon().isNull()) continue;
    const QPixmap drawn = action->icon().pixmap(bar->iconSize());
    EXPECT_EQ(drawn.size(), bar->iconSize()) << action->objectName().toStdString();
  }
  // The list's icons and the menus' icons grow with the text.
  EXPECT_EQ(window->ListView().Delegate()->SmallIcon(), 32);
  QMenu* menu = window->menuBar()->actions().value(0)->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu),
            2 * QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize));
  // The database window's legend fits its texts in every style.
  const auto legendFits = [&] {
    for (QLabel* label : window->KnowledgeForm().findChildren<QLabel*>())
      if (window->KnowledgeForm().LegendTexts().contains(label->text()) && label->isVisibleTo(&window->KnowledgeForm()))
        if (label->width() < label->fontMetrics().horizontalAdvance(label->text())) return false;
    return true;
  };
  window->Pages().setCurrentIndex(1);
  EXPECT_TRUE(QTest::qWaitFor(legendFits, 2000));
  window->Action("LayoutStyle0Action")->trigger();
  EXPECT_TRUE(QTest::qWaitFor(legendFits, 2000));
  EXPECT_EQ(bar->iconSize(), fresh);
  EXPECT_EQ(window->ListView().Delegate()->SmallIcon(), 16);
}

}  // namespace
}  // namespace kv
