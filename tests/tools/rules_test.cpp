// Renaming rules: the rule text, which rules are fixed-text or use game fields, and the
// names a rule gives.
#include <gtest/gtest.h>

#include "tools/RenamingRule.h"

using namespace kv;

namespace {

// Every rule text must start with this header line. Without it, Load leaves the rule empty, as the
// last block of RuleTextLoadsAndSavesItsRows shows.
const QString kHeader = QStringLiteral("Field\tPrefix\tValue\tSuffix");
// Rows are separated by carriage returns. The same text joined with line feeds loads as an empty
// rule.
const QChar kCr = QChar(13);

// The header comes first, then each row. A row is four tab-separated columns: field, prefix, value
// and suffix.
QString RuleText(const QStringList& rows) { return (QStringList{kHeader} + rows).join(kCr); }

// The rule is built with Load, exactly as it would be read from saved text, and returned by value.
TRenamingRule Rule(const QStringList& rows) {
  TRenamingRule rule;
  rule.Load(RuleText(rows));
  return rule;
}

// The example game: fields Source, Game Name, Publisher, Re-Release Game Name,
// Re-Release Publisher, Genre, Year, Loader, Model, Author(s), Joysticks, Language.
const QString kAticAtac = QStringList{"", "Atic Atac", "Ultimate Play the Game", "", "Microbyte", "", "1983", "None",
                                      "48k", "", "", "English"}
                              .join('\t');

}  // namespace

TEST(RenamingRule, TheGameNameRuleOnTheExampleGame) {
  const TRenamingRule rule = Rule({"[Game Name]\t\t\t"});
  const QString source = QStringLiteral("c:\\documents and settings\\games\\ultimate\\ATIC.TAP");
  // A number of -1 adds nothing. A number of 2 inserts " (2)" before the extension. The folder and
  // the extension's case ("TAP") come from the source path unchanged.
  EXPECT_EQ(rule.Evaluate(source, kAticAtac, -1), "c:\\documents and settings\\games\\ultimate\\Atic Atac.TAP");
  EXPECT_EQ(rule.Evaluate(source, kAticAtac, 2), "c:\\documents and settings\\games\\ultimate\\Atic Atac (2).TAP");
  // A number of 0 also adds nothing, and a forward-slash path keeps its separators.
  EXPECT_EQ(rule.Evaluate("/home/me/tapes/atic.tap", kAticAtac, 0), "/home/me/tapes/Atic Atac.tap");
}

TEST(RenamingRule, NamesFromPiecesPrefixesAndIllegalCharacters) {
  struct Case {
    const char* what;
    QStringList rows;
    QString archive, path, info;
    QString expected;
  } cases[] = {
      {"pieces in row order with prefix and suffix",
       {"[Game Name]\t\t\t", "[Year]\t (\t\t)", "[Publisher]\t [\t\t]"}, "", "/t/a.tap", kAticAtac,
       "/t/Atic Atac (1983) [Ultimate Play the Game].tap"},
      {"the file name and free text", {"<Free Text>\tx\tSide A\t-", "[File Name]\t\t\t"}, "", "/t/game.z80", "",
       "/t/xSide A-game.z80"},
      {"empty fields and empty free text are skipped with their prefixes",
       {"[Genre]\t(\t\t)", "<Free Text>\t(\t\t)", "[Game Name]\t\t\t"}, "", "/t/a.tap", kAticAtac, "/t/Atic Atac.tap"},
      {"illegal characters leave every piece", {"[Game Name]\t<\t\t>"}, "", "/t/a.tap",
       "\tDizzy: Treasure Island? \"*/\\|", "/t/Dizzy Treasure Island .tap"},
      {"a piece of nothing but illegal characters is dropped", {"[Game Name]\t\t\t", "[Publisher]\t:\t\t?"}, "",
       "/t/a.tap", "\t???\t::", ""},
      {"other control characters and accents stay", {"[Game Name]\t\t\t"}, "", "/t/a.tap",
       QStringLiteral("\tJet\u0007Set Willy \u00e9"), QStringLiteral("/t/Jet\u0007Set Willy \u00e9.tap")},
      {"a game name from the tape's own information is no name", {"[Game Name]\t\t\t"}, "", "/t/a.tap",
       QStringLiteral("\tsome TAPE\u0001"), ""},
      {"an entry keeps its archive and its folder in the archive", {"[Game Name]\t\t\t"}, "/z/pack.zip",
       "games/ultimate/ATIC.TAP", kAticAtac, "/z/pack.zip/games/ultimate/Atic Atac.TAP"},
      {"a name without extension", {"[Game Name]\t\t\t"}, "", "/t/README", kAticAtac, "/t/Atic Atac"},
      {"only the last dot starts the extension", {"[Game Name]\t\t\t"}, "", "/t/a.b.tzx", kAticAtac,
       "/t/Atic Atac.tzx"},
      {"a dot in a folder is no extension", {"[Game Name]\t\t\t"}, "", "/t.d/game", kAticAtac, "/t.d/Atic Atac"},
      {"names that are folders are none", {"<Free Text>\t\t..\t"}, "", "/t/game", "", ""},
      {"no rows, no name", {}, "", "/t/a.tap", kAticAtac, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The four-argument Evaluate takes the archive first. An empty archive means the path is a
    // plain file, while a non-empty one is joined in front of the entry's folder.
    EXPECT_EQ(Rule(c.rows).Evaluate(c.archive, c.path, c.info, -1), c.expected);
  }
}

TEST(RenamingRule, RuleTextLoadsAndSavesItsRows) {
  const QString text = RuleText({"[Game Name]\ta\t\tb", "<Free Text>\t-\tSide A\t-", "[Author(s)]\t(\t\t)"});
  TRenamingRule rule;
  rule.Load(text);
  ASSERT_EQ(rule.Rows.size(), 3u);
  // These rows show that [Game Name] loads as field 4, <Free Text> as 1 and [Author(s)] as 12.
  // Prefix, value and suffix are kept exactly.
  EXPECT_EQ(rule.Rows[0], (TRuleRow{4, "a", "", "b"}));
  EXPECT_EQ(rule.Rows[1], (TRuleRow{1, "-", "Side A", "-"}));
  EXPECT_EQ(rule.Rows[2], (TRuleRow{12, "(", "", ")"}));
  // Writing the rows back gives the loaded text character for character.
  EXPECT_EQ(rule.Text(), text);

  // Field names are found without regard to case; an unknown one gives an empty row,
  // which is not written back.
  rule.Load(RuleText({"[game name]\t\t\t", "[Colour]\tx\tx\tx"}));
  ASSERT_EQ(rule.Rows.size(), 2u);
  EXPECT_EQ(rule.Rows[0].field, 4);
  // The unknown field "[Colour]" yields a default row, so its prefix, value and suffix are dropped
  // as well.
  EXPECT_EQ(rule.Rows[1], TRuleRow{});
  // Only the known row is written, and its field name comes back in the case "Game Name", not as
  // it was typed.
  EXPECT_EQ(rule.Text(), RuleText({"[Game Name]\t\t\t"}));

  // Without the header line (also one with line feeds) the rule is empty.
  for (const QString& bad : {QStringLiteral("[Game Name]\t\t\t"), RuleText({"[Game Name]\t\t\t"}).replace(kCr, '\n'),
                             QString()}) {
    rule.Load(bad);
    EXPECT_TRUE(rule.Rows.empty());
  }
}

TEST(RenamingRule, FixedTextAndGameInfoRules) {
  struct Case {
    QStringList rows;
    bool fixed, gameInfo;
  } cases[] = {
      {{"<Free Text>\t\tgame\t"}, true, false},
      {{"<Free Text>\t\t\t"}, false, false},
      {{"<Free Text>\t\tgame\t", "[File Name]\t\t\t"}, false, false},
      {{"<Free Text>\t\tgame\t", "[Source]\t\t\t"}, false, true},
      {{"[File Name]\t\t\t"}, false, false},
      {{"[Language]\t\t\t"}, false, true},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    // Each case is labelled by its rows joined with bars, so a failure names the rule.
    SCOPED_TRACE(c.rows.join('|').toStdString());
    const TRenamingRule rule = Rule(c.rows);
    // In these cases, a rule is fixed-text only when it is free text with a non-empty value. An
    // empty value, or an added [File Name] or game field, makes it not fixed. Game info counts as
    // used only for real game fields, so [File Name] and free text do not count.
    EXPECT_EQ(rule.IsFixedText(), c.fixed);
    EXPECT_EQ(rule.UsesGameInfo(), c.gameInfo);
  }
  // Every file gets the same name from a fixed-text rule, in its own folder.
  const TRenamingRule fixed = Rule({"<Free Text>\t\tgame\t"});
  // The fixed rule ignores the game info, here empty. The folder "/a/" and the extension ".tap"
  // come from the source path.
  EXPECT_EQ(fixed.Evaluate("/a/x.tap", "", -1), "/a/game.tap");
  // The number 3 still appends " (3)", so names that collide can be told apart.
  EXPECT_EQ(fixed.Evaluate("/b/y.z80", kAticAtac, 3), "/b/game (3).z80");
}
