// The history of places: jumps, the back and forward menus and its file.
#include <gtest/gtest.h>

#include <QStringList>

#include "QtPrinters.h"
#include "browser/History.h"
#include "platform/Shell.h"

namespace kv {
namespace {

THistoryEntry Place(const QString& path) { return {TShellPlace::Folder(path).IdList(), {}}; }

QStringList Paths(const TNavigationHistory& history) {
  QStringList paths;
  for (const THistoryEntry& e : history.Entries()) paths.append(TShellPlace::FromIdList(e.idList).Path());
  return paths;
}

TEST(NavigationHistory, RecordsJumpsMenusAndItsFile) {
  TNavigationHistory history;
  for (const char* p : {"/a", "/b", "/c"}) history.Record(Place(p));
  EXPECT_FALSE(history.Record(Place("/c")));  // the place itself again: nothing
  ASSERT_TRUE(history.SetPosition(history.Position() - 1));
  ASSERT_TRUE(history.SetPosition(history.Position() - 1));
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_TRUE(history.CanGoForward());
  history.Record(Place("/d"));
  EXPECT_EQ(Paths(history), (QStringList{"/a", "/d"}));
  // An archive open in the same folder is another place.
  EXPECT_TRUE(history.Record({Place("/d").idList, "/d/x.zip"}));

  // Menus: ten entries, then "more".
  TNavigationHistory long_;
  for (int i = 0; i < 16; ++i) long_.Record(Place(QStringLiteral("/f%1").arg(i)));
  bool more = false;
  const std::vector<int> back = long_.BackMenu(&more);
  EXPECT_EQ(back.size(), 10u);
  EXPECT_EQ(back.front(), 14);
  EXPECT_TRUE(more);
  EXPECT_TRUE(long_.ForwardMenu(&more).empty());
  EXPECT_FALSE(more);
  long_.SetPosition(5);
  EXPECT_EQ(long_.BackMenu(&more), (std::vector<int>{4, 3, 2, 1, 0}));
  EXPECT_FALSE(more);
  EXPECT_EQ(long_.ForwardMenu(&more).size(), 10u);
  EXPECT_FALSE(more);  // exactly ten after the position

  // The file keeps the last 50 entries up to the position: 70 entries at the 60th
  // give entries 21 to 60.
  TNavigationHistory seventy;
  for (int i = 1; i <= 70; ++i) seventy.Record(Place(QStringLiteral("/e%1").arg(i)));
  seventy.SetPosition(59);
  const QStringList lines = seventy.SaveLines();
  ASSERT_EQ(lines.size(), 40);
  EXPECT_EQ(lines.first(), HexText(Place("/e21").idList) + "|");
  TNavigationHistory loaded;
  loaded.LoadLines(lines);
  EXPECT_EQ(loaded.Count(), 40);
  EXPECT_EQ(loaded.Position(), 39);
  EXPECT_EQ(TShellPlace::FromIdList(loaded.Entry(39).idList).Path(), "/e60");
  loaded.LoadLines({HexText(Place("/z").idList) + "|/z/p.zip"});
  EXPECT_EQ(loaded.Entry(0).archivePath, "/z/p.zip");
  // A line in lower-case hex, or an empty line, empties the whole history.
  for (const QStringList& bad : {QStringList{lines[0], lines[1].toLower()}, QStringList{lines[0], ""},
                                 QStringList{lines[0], "ABC|"}}) {
    loaded.LoadLines(bad);
    EXPECT_EQ(loaded.Count(), 0);
    EXPECT_EQ(loaded.Position(), -1);
  }
}

}  // namespace
}  // namespace kv
