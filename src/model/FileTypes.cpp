/*
 * Maps file names and type ids to a fixed table of file types and builds the filter string of a
 * file dialog from it. Each row holds a description, category flags and up to two extensions, of
 * which ExtensionCount are used. Name lookups go through ExtensionUseOf, which packs the extension
 * into an upper-case key and finds it in an index built from the table on first use;
 * FileTypeByExtension, FileTypeFlagsByExtension and IsArchiveExtension all read that index.
 * BuildFileFilter walks the chosen rows in ascending id order and emits label and pattern pairs.
 */
#include "model/FileTypes.h"

#include <unordered_map>
#include <vector>

#include "model/TextFields.h"

namespace kv {
namespace {

// A row's position is its id; row 0 is the empty answer for unknown ids. When rows share an
// extension, the lower id wins in FileTypeByExtension: a .tap name gives 1, never 37. Only the
// first ExtensionCount slots are read, so the second slot of a one-extension row is ignored.
const TFileTypeRow kRows[kFileTypeCount] = {
    {"", 0x0000, 0, {"", ""}},  // 0
    {"Simple tape files (*.tap;*.blk)", 0x1004, 2, {"tap", "blk"}},  // 1
    {"Complex tape files (*.tzx)", 0x1004, 1, {"tzx", ""}},  // 2
    {"Perfect tape files (*.pzx)", 0x1004, 1, {"pzx", ""}},  // 3
    {"Z80 snapshot files (*.z80)", 0x1002, 1, {"z80", ""}},  // 4
    {"Mirage Microdriver snapshots (*.sna)", 0x1002, 1, {"sna", ""}},  // 5
    {"Spectaculator snapshot files (*.szx)", 0x1002, 1, {"szx", ""}},  // 6
    {"ZIP-compressed files (*.zip)", 0x0800, 1, {"zip", ""}},  // 7
    {"RAR-compressed files (*.rar)", 0x0800, 1, {"rar", ""}},  // 8
    {"LZH-compressed files (*.lzh)", 0x0800, 1, {"lzh", ""}},  // 9
    {"Microdrive files (*.mdr)", 0x1010, 1, {"mdr", ""}},  // 10
    {"Screen files (*.scr)", 0x1040, 1, {"scr", ""}},  // 11
    {"Timex Screen files (*.mlt)", 0x1040, 1, {"mlt", ""}},  // 12
    {"SevenUp pictures (*.sev)", 0x1020, 1, {"sev", ""}},  // 13
    {"Text/Ascii files (*.txt;*.asc)", 0x1400, 2, {"txt", "asc"}},  // 14
    {"Poke files (*.pok)", 0x1000, 1, {"pok", ""}},  // 15
    {"BASin code files (*.bsc)", 0x1200, 1, {"bsc", ""}},  // 16
    {"BASin data files (*.bsd)", 0x1200, 1, {"bsd", ""}},  // 17
    {"BASin BASIC files (*.bas)", 0x1300, 1, {"bas", ""}},  // 18
    {"Big character files (*.chx)", 0x1080, 1, {"chx", ""}},  // 19
    {"+3 Disk image files (*.dsk)", 0x1008, 1, {"dsk", ""}},  // 20
    {"TR-DOS disk image files (*.trd)", 0x1008, 1, {"trd", ""}},  // 21
    {"TR-DOS image files (*.scl)", 0x1008, 1, {"scl", ""}},  // 22
    {"M.G.T./Disciple/PlusD files (*.mgt)", 0x1008, 1, {"mgt", ""}},  // 23
    {"Disciple/PlusD image files (*.img;*.dsk)", 0x1008, 1, {"img", ""}},  // 24
    {"TR-DOS hobeta BASIC files (*.$b)", 0x1108, 1, {"$b", ""}},  // 25
    {"TR-DOS hobeta code files (*.$c)", 0x1008, 1, {"$c", ""}},  // 26
    {"TR-DOS hobeta data files (*.$d)", 0x1008, 1, {"$d", ""}},  // 27
    {"CSW recording files (*.csw)", 0x1004, 1, {"csw", ""}},  // 28
    {"8x8 character sets (*.chr)", 0x1080, 1, {"chr", ""}},  // 29
    {"8x8 character sets (*.ch8)", 0x1080, 1, {"ch8", ""}},  // 30
    {"6x8 character sets (*.ch6)", 0x1080, 1, {"ch6", ""}},  // 31
    {"4x8 character sets (*.ch4)", 0x1080, 1, {"ch4", ""}},  // 32
    {"Windows bitmaps (*.bmp)", 0x1020, 1, {"bmp", ""}},  // 33
    {"GIF image files (*.gif)", 0x1020, 1, {"gif", ""}},  // 34
    {"JPG image files (*.jpg;*.jpeg)", 0x1020, 2, {"jpg", "jpeg"}},  // 35
    {"PNG image files (*.png)", 0x1020, 1, {"png", ""}},  // 36
    {"Warajevo tape files (*.tap;*.tapw)", 0x1004, 2, {"tap", "tapw"}},  // 37
    {"ARJ-compressed files (*.arj)", 0x0800, 1, {"arj", ""}},  // 38
    {"Cabinet-compressed files (*.cab)", 0x0800, 1, {"cab", ""}},  // 39
    {"LHA-compressed files (*.lha)", 0x0800, 1, {"lha", ""}},  // 40
    {"ACE-compressed files (*.ace)", 0x0800, 1, {"ace", ""}},  // 41
    {"ARC-compressed files (*.arc)", 0x0800, 1, {"arc", ""}},  // 42
    {"Super level loader traps (*.slt)", 0x1002, 1, {"slt", ""}},  // 43
    {"Archimedes snapshot files (*.ach)", 0x1002, 1, {"ach", ""}},  // 44
    {"Sinclair snapshot files (*.sit)", 0x1002, 1, {"sit", ""}},  // 45
    {"ZX snapshot files (*.snp)", 0x1002, 1, {"snp", ""}},  // 46
    {"SpecEm snapshot files (*.prg)", 0x1002, 1, {"prg", ""}},  // 47
    {"KGB snapshot files (*.zx)", 0x1002, 1, {"zx", ""}},  // 48
    {"SPECTRUM snapshot files (*.sp)", 0x1002, 1, {"sp", ""}},  // 49
    {"SpecEmu snapshot files (*.sem)", 0x1002, 1, {"sem", ""}},  // 50
    {"Spectrum raw code files (*.raw)", 0x1002, 1, {"raw", ""}},  // 51
    {"Specci snapshot files (*.snx)", 0x1002, 1, {"snx", ""}},  // 52
    {"Old Quillmark (DOS) files (*.qmd)", 0x1400, 1, {"qmd", ""}},  // 53
    {"Old Quillmark (DOS) libraries (*.qml)", 0x1400, 1, {"qml", ""}},  // 54
    {"Tamberlyne meta files (*.tmb)", 0x1000, 1, {"tmb", ""}},  // 55
    {"Quillmark files (*.qme)", 0x1400, 1, {"qme", ""}},  // 56
    {"Daubhaven pictures (*.dhp)", 0x1020, 1, {"dhp", ""}},  // 57
    {"Daubhaven map (*.dhm)", 0x1020, 1, {"dhm", ""}},  // 58
    {"Hexadecimal file (*.hex)", 0x0000, 1, {"hex", ""}},  // 59
    {"Assembler data file (*.asm)", 0x0000, 1, {"asm", ""}},  // 60
    {"TAR-compressed files (*.tar)", 0x0800, 1, {"tar", ""}},  // 61
    {"TBZ-compressed files (*.tbz)", 0x0800, 1, {"tbz", ""}},  // 62
    {"TGZ-compressed files (*.tgz)", 0x0800, 1, {"tgz", ""}},  // 63
    {"Binary files (*.bin)", 0x0000, 1, {"bin", ""}},  // 64
    {"Bifrost*ZXodus ctile files (*.ctile)", 0x1020, 2, {"ctile", "cti"}},  // 65
    {"Nirvana btile files (*.btile)", 0x1020, 2, {"btile", "bti"}},  // 66
    {"Black Hole-compressed files (*.bh)", 0x0800, 1, {"bh", ""}},  // 67
    {"BZ-compressed files (*.bz)", 0x0800, 1, {"bz", ""}},  // 68
    {"BZ2-compressed files (*.bz2)", 0x0800, 1, {"bz2", ""}},  // 69
    {"ENC-compressed files (*.enc)", 0x0800, 1, {"enc", ""}},  // 70
    {"GZ-compressed files (*.gz)", 0x0800, 1, {"gz", ""}},  // 71
    {"JAR-compressed files (*.jar)", 0x0800, 1, {"jar", ""}},  // 72
    {"MBF-compressed files (*.mbf)", 0x0800, 1, {"mbf", ""}},  // 73
    {"MIM-compressed files (*.mim)", 0x0800, 1, {"mim", ""}},  // 74
    {"PAK-compressed files (*.pak)", 0x0800, 1, {"pak", ""}},  // 75
    {"PK3-compressed files (*.pk3)", 0x0800, 1, {"pk3", ""}},  // 76
    {"PK_-compressed files (*.pk_)", 0x0800, 1, {"pk_", ""}},  // 77
    {"UUE-compressed files (*.uue)", 0x0800, 1, {"uue", ""}},  // 78
    {"UU-compressed files (*.uu)", 0x0800, 1, {"uu", ""}},  // 79
    {"WAR-compressed files (*.war)", 0x0800, 1, {"war", ""}},  // 80
    {"XXE-compressed files (*.xxe)", 0x0800, 1, {"xxe", ""}},  // 81
    {"Z-compressed files (*.z)", 0x0800, 1, {"z", ""}},  // 82
    {"ZAP-compressed files (*.zap)", 0x0800, 1, {"zap", ""}},  // 83
    {"ZOO-compressed files (*.zoo)", 0x0800, 1, {"zoo", ""}},  // 84
    {"ZTV-compressed files (*.ztv)", 0x0800, 1, {"ztv", ""}},  // 85
    {"FZX character sets (*.fzx)", 0x1080, 1, {"fzx", ""}},  // 86
    {"+3DOS files", 0x1000, 0, {"", ""}},  // 87
    {"RZX input recordings (*.rzx)", 0x1002, 1, {"rzx", ""}},  // 88
};

struct Category {
  uint16_t bit;
  const char* name;
};
// Each bit is tested against the rows' Flags; this order is the order of the category entries in
// the filter.
const Category kCategories[] = {
    {0x0002, "All snapshot files"},    {0x0004, "All tape files"},          {0x0008, "All disk image files"},
    {0x0010, "All microdrive files"},  {0x0020, "All picture files"},       {0x0040, "All screen files"},
    {0x0080, "All character set files"}, {0x0100, "All BASIC program files"}, {0x0200, "All BASin files"},
    {0x0400, "All text files"},        {0x0800, "All compressed archives"},
};

// A pattern is dropped when adding it would bring a list to 250 characters or more, though shorter
// patterns after it may still fit.
constexpr size_t kPatternListLimit = 250;

// Row 35 gives *.jpg and *.jpeg; rows with no extensions give none.
std::vector<std::string> Patterns(const TFileTypeRow& row) {
  std::vector<std::string> patterns;
  for (int k = 0; k < row.ExtensionCount; ++k) patterns.push_back("*." + std::string(row.Extensions[k]));
  return patterns;
}

}  // namespace

// Ids outside 0..kFileTypeCount-1, such as -1, fall back to row 0 with its empty description.
const TFileTypeRow& FileTypeRow(int id) { return kRows[(id >= 0 && id < kFileTypeCount) ? id : 0]; }


namespace {

// An extension of up to eight characters in capitals (ASCII letters only, as the
// table's are compared), packed into a number; 0 for none or a longer one, which no
// row lists.
uint64_t ExtensionKey(std::string_view extension) {
  if (extension.empty() || extension.size() > 8) return 0;
  uint64_t key = 0;
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // Lower-case letters lose 32 to compare as capitals, other bytes stay, and each character
    // shifts in as one byte: tap, Tap and TAP all give 0x544150, and $b gives 0x2442.
    key = key << 8 | (u >= 'a' && u <= 'z' ? u - 32 : u);
  }
  return key;
}

// Each extension of the table: the first row that lists it and the flags of every row
// that does. Built once; every file name of a folder is looked up.
struct TExtensionUse {
  int firstId = 0;
  uint16_t flags = 0;
};
const std::unordered_map<uint64_t, TExtensionUse>& ExtensionIndex() {
  // A function-local static, so the table is scanned once, on the first lookup.
  static const std::unordered_map<uint64_t, TExtensionUse> index = [] {
    std::unordered_map<uint64_t, TExtensionUse> map;
    // Starts at 1 so the empty row 0 is never indexed.
    for (int id = 1; id < kFileTypeCount; ++id)
      for (int k = 0; k < kRows[id].ExtensionCount; ++k) {
        const uint64_t key = ExtensionKey(kRows[id].Extensions[k]);
        if (key == 0) continue;
        TExtensionUse& use = map[key];
        // Ids ascend, so the first row to claim a key keeps it, while flags gather across rows:
        // tap gets the flags of rows 1 and 37.
        if (use.firstId == 0) use.firstId = id;
        use.flags |= kRows[id].Flags;
      }
    return map;
  }();
  return index;
}

// The extension of a name: after its last dot, when no folder separator follows it.
std::string_view ExtensionView(std::string_view fileName) {
  // Scans backwards: a.tar.gz gives gz, name. gives an empty extension, and dir.v2/file gives none
  // because the separator comes before any dot.
  for (size_t i = fileName.size(); i-- > 0;) {
    const char c = fileName[i];
    if (c == '.') return fileName.substr(i + 1);
    if (c == '/' || c == '\\') break;
  }
  return {};
}

const TExtensionUse* ExtensionUseOf(std::string_view fileName) {
  const uint64_t key = ExtensionKey(ExtensionView(fileName));
  // Key 0 covers both a missing and an over-long extension, so neither reaches the index.
  if (key == 0) return nullptr;
  const auto& index = ExtensionIndex();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : &found->second;
}

}  // namespace

std::string FileExtension(std::string_view fileName) { return std::string(ExtensionView(fileName)); }

int FileTypeByExtension(std::string_view fileName) {
  const TExtensionUse* use = ExtensionUseOf(fileName);
  // 0, the empty row, for names the table does not know.
  return use ? use->firstId : 0;
}

std::string LoadedTypeDescription(int typeId, std::string_view fileName) {
  const TFileTypeRow& row = FileTypeRow(typeId);
  std::string description(row.Description);
  // Rows without extensions and the empty row keep their description unchanged.
  if (row.ExtensionCount == 0 || description.empty()) return description;
  const std::string ext = FileExtension(fileName);
  for (int k = 0; k < row.ExtensionCount; ++k)
    if (!ext.empty() && SameText(row.Extensions[k], ext)) return description;
  // Reached when the name's extension is none of the row's: type 4 with game.bin gives "Z80
  // snapshot files (*.z80) — named .bin", and with game gives "Z80 snapshot files (*.z80) —
  // without extension".
  return description + (ext.empty() ? " \u2014 without extension" : " \u2014 named ." + ext);
}

uint16_t FileTypeFlagsByExtension(std::string_view fileName) {
  const TExtensionUse* use = ExtensionUseOf(fileName);
  return use ? use->flags : 0;
}

bool IsArchiveExtension(std::string_view fileName) {
  // The flags are those of every row listing the extension, so one row marked ftArchive is enough.
  if (FileTypeFlagsByExtension(fileName) & ftArchive) return true;
  // Archive kinds that the archive library reads beyond the table's: 7-Zip, and tar
  // files and single files compressed with xz or bzip2 under their usual names.
  const std::string ext = FileExtension(fileName);
  for (const char* extra : {"7z", "xz", "txz", "tbz2"})
    if (SameText(ext, extra)) return true;
  return false;
}

std::string BuildFileFilter(const std::set<int>& typeSet, uint16_t flagMask) {
  std::vector<int> selected;
  // A row is chosen when its id is in typeSet or its flags share a bit with flagMask; selected
  // stays in id order.
  for (int id = 1; id < kFileTypeCount; ++id)
    if (typeSet.count(id) || (kRows[id].Flags & flagMask)) selected.push_back(id);

  std::vector<std::string> items;
  // One entry per category with at least two member rows.
  for (const Category& category : kCategories) {
    std::vector<int> members;
    for (const int id : selected)
      if (kRows[id].Flags & category.bit) members.push_back(id);
    if (members.size() < 2) continue;
    std::string list;
    for (const int id : members)
      for (const std::string& pattern : Patterns(kRows[id])) {
        // Patterns are looked up with their separator, so tap listed by two member rows appears
        // once.
        if (list.find(pattern + ";") != std::string::npos) continue;
        if (list.size() + pattern.size() >= kPatternListLimit) continue;
        list += pattern + ";";
      }
    if (!list.empty()) list.pop_back();
    // Each entry is two items: the label shown, then the pattern list it matches.
    items.push_back(std::string(category.name) + " (" + list + ")");
    items.push_back(list);
  }

  // One entry per row, collecting the patterns for "All supported files".
  std::vector<std::string> collected;
  size_t collectedLength = 0;
  for (const int id : selected) {
    const std::vector<std::string> patterns = Patterns(kRows[id]);
    if (patterns.empty()) continue;  // known by content alone: nothing to choose by name
    items.emplace_back(kRows[id].Description);
    items.push_back(JoinText(patterns, ';'));
    if (!(flagMask & ftAllSupported)) continue;
    for (const std::string& pattern : patterns) {
      bool known = false;
      for (const std::string& c : collected) known = known || c == pattern;
      if (known) continue;
      // joined counts the ';' that will separate this pattern from those collected, so
      // collectedLength matches the final joined list's length.
      const size_t joined = collectedLength + (collected.empty() ? 0 : 1);
      if (joined + pattern.size() >= kPatternListLimit) continue;
      collected.push_back(pattern);
      collectedLength = joined + pattern.size();
    }
  }
  if ((flagMask & ftAllSupported) && !collected.empty()) {
    const std::string all = JoinText(collected, ';');
    // Inserted at the front, so All supported files comes first and All files, appended below,
    // last.
    items.insert(items.begin(), {"All supported files (" + all + ")", all});
  }
  if (flagMask & ftAllFiles) {
    items.push_back("All files (*.*)");
    items.push_back("*.*");
  }
  // Items alternate label and patterns. For typeSet {4, 5} and flagMask 0, both rows share the
  // snapshot bit, giving All snapshot files (*.z80;*.sna)|*.z80;*.sna|Z80 snapshot files
  // (*.z80)|*.z80|Mirage Microdriver snapshots (*.sna)|*.sna.
  return JoinText(items, '|');
}

}  // namespace kv
