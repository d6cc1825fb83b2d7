/*
 * Exercises the file-type table. It covers finding a type id and its flags from a name's
 * extension, archive detection that also accepts kinds without a table row, direct row access with
 * a fallback to row 0, and the dialog filter built from the table. The filter is a pipe-separated
 * list of description and pattern pairs, so it always has an even number of items.
 */
#include <gtest/gtest.h>

#include "model/FileTypes.h"
#include "model/TextFields.h"

using namespace kv;

TEST(FileTypes, LookupByExtension) {
  // Matching ignores case and looks only at the extension of the last path component, so a missing
  // or empty extension, or one on a directory, gives 0.
  struct Case {
    const char* name;
    int type;
  } cases[] = {
      {"GAME.TAP", 1},   {"game.tap", 1},     {"x.blk", 1},          {"x.tapw", 37},     {"x.tzx", 2},
      {"x.Z80", 4},      {"folder.d/x.$B", 25}, {"x.jpeg", 35},      {"x.img", 24},      {"x.dsk", 20},
      {"x.cti", 65},     {"x.fzx", 86},       {"README", 0},         {"x.unknown", 0},   {"x.", 0},
      {"dir.tap/file", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeByExtension(c.name), c.type) << c.name;

  EXPECT_EQ(FileTypeFlagsByExtension("x.tap"), 0x1004);
  EXPECT_EQ(FileTypeFlagsByExtension("x.bas"), 0x1300);
  EXPECT_TRUE(IsArchiveExtension("Games.ZIP"));
  EXPECT_TRUE(IsArchiveExtension("a.tgz"));
  EXPECT_FALSE(IsArchiveExtension("a.tzx"));
  EXPECT_FALSE(IsArchiveExtension("zip"));
  // Kinds the archive library reads beyond the table's rows.
  EXPECT_TRUE(IsArchiveExtension("games.7Z"));
  EXPECT_TRUE(IsArchiveExtension("games.tar.xz"));
  // IsArchiveExtension accepts 7z even though FileTypeByExtension has no row for it and returns 0.
  EXPECT_EQ(FileTypeByExtension("games.7z"), 0);
}

TEST(FileTypes, TableRows) {
  EXPECT_EQ(FileTypeRow(0).Description, "");
  EXPECT_EQ(FileTypeRow(24).Description, "Disciple/PlusD image files (*.img;*.dsk)");
  EXPECT_EQ(FileTypeRow(24).ExtensionCount, 1);
  EXPECT_EQ(FileTypeRow(86).Description, "FZX character sets (*.fzx)");
  EXPECT_EQ(FileTypeRow(88).Description, "RZX input recordings (*.rzx)");
  EXPECT_EQ(FileTypeRow(89).Description, "") << "outside the table: row 0";
  int archives = 0, spectrum = 0;
  // Counting starts at id 1 so that the empty row 0 is left out.
  for (int id = 1; id < kFileTypeCount; ++id) {
    archives += (FileTypeRow(id).Flags & ftArchive) != 0;
    spectrum += (FileTypeRow(id).Flags & ftSpectrumFile) != 0;
  }
  EXPECT_EQ(archives, 30);
  EXPECT_EQ(spectrum, 55);
}

TEST(FileTypes, FilterOfTheFileList) {
  const std::string filter = BuildFileFilter({}, ftAllSupported | ftSpectrumFile);
  const std::vector<std::string> items = SplitText(filter, '|');
  ASSERT_EQ(items.size() % 2, 0u);
  // rfind with position 0 works as a starts-with test.
  EXPECT_EQ(items[0].rfind("All supported files (*.tap;*.blk;*.tzx;", 0), 0u);
  // The first pair is the all-supported entry, and its description embeds its own pattern in
  // parentheses.
  EXPECT_EQ(items[0], "All supported files (" + items[1] + ")");
  EXPECT_LT(items[1].size(), 250u);
  EXPECT_NE(filter.find("|All tape files (*.tap;*.blk;*.tzx;*.pzx;*.csw;*.tapw)|*.tap;*.blk;*.tzx;*.pzx;*.csw;*.tapw|"),
            std::string::npos);
  EXPECT_EQ(filter.find("All microdrive files"), std::string::npos) << "a single member gives no category entry";
  EXPECT_EQ(filter.find("All compressed archives"), std::string::npos);
  EXPECT_EQ(filter.find("All files"), std::string::npos);
  EXPECT_NE(filter.find("|Microdrive files (*.mdr)|*.mdr|"), std::string::npos);
  EXPECT_EQ(filter.find("ZIP-compressed"), std::string::npos);
  // Categories come before the single types, in the order of the flag table.
  EXPECT_LT(filter.find("All snapshot files"), filter.find("All tape files"));
  EXPECT_LT(filter.find("All text files"), filter.find("Simple tape files"));
  EXPECT_EQ(items[items.size() - 2], "RZX input recordings (*.rzx)");
  EXPECT_EQ(filter.find("+3DOS"), std::string::npos) << "a type without extensions is no choice by name";
}

TEST(FileTypes, FilterWithTypeSetAndAllFiles) {
  // With a type set, only types 7 and 8 appear, first as a category and then singly. ftAllFiles
  // appends the catch-all pair, and the filter has no trailing separator.
  const std::string filter = BuildFileFilter({7, 8}, ftAllFiles);
  EXPECT_EQ(filter,
            "All compressed archives (*.zip;*.rar)|*.zip;*.rar|ZIP-compressed files (*.zip)|*.zip|"
            "RAR-compressed files (*.rar)|*.rar|All files (*.*)|*.*");
  EXPECT_EQ(BuildFileFilter({}, 0), "");
}
