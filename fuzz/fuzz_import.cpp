// The readers of the knowledge database's import on any text: the World of Spectrum
// update file and the DAT file (clrmamepro text and Logiqx XML). Input: a selector
// byte, then the text.
//   selector % 4: 0 the update file reader; 1 the DAT reader on the text as it is;
//                 2 the DAT reader behind the start of a Logiqx XML file; 3 the DAT
//                 reader behind a clrmamepro header and the start of a game
// What comes out must hold together: as many keys as lines, sixteen fields in every
// line, each key the line's Source, FileSize and CRC, the size a plain decimal number,
// the CRC eight hex digits, the year empty or a number, no line beyond the limit.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "knowledge/KnowledgeImport.h"

namespace {

const char kXmlPrefix[] =
    "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Fuzz</name></header>\n<game name=\"Game (1984)(Pub)\">\n";
const char kClrPrefix[] = "clrmamepro ( name \"Fuzz\" )\ngame ( name \"Game (Pub)\" year 1984\n";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDecimal(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar ch : text)
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
  return text.size() == 1 || text[0] != QLatin1Char('0');
}

bool IsCrc(const QString& text) {
  if (text.size() != 8) return false;
  for (const QChar ch : text)
    if (!ch.isDigit() && !(ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f'))) return false;
  return true;
}

void CheckFile(const kv::TImportFile& file) {
  Check(file.lines.size() == file.keys.size());
  Check(file.skipped >= 0);
  Check(file.extras.empty());
  if (!file.lines.empty()) Check(file.error.isEmpty());
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const QString& line = file.lines[i];
    Check(line.size() <= kv::kMaxImportLineLength + 64);
    const QStringList fields = line.split(QLatin1Char('\t'));
    Check(fields.size() == 16);
    Check(file.keys[i] == fields[0] + QLatin1Char('\t') + fields[12] + QLatin1Char('\t') + fields[13]);
    Check(IsDecimal(fields[12]));
    Check(IsCrc(fields[13]));
    Check(fields[5].isEmpty() || IsDecimal(fields[5]));
  }
}

void AddSeed(int& n, uint8_t selector, const std::string& text) {
  const char* to = std::getenv("KV_SEEDS_TO");
  std::vector<uint8_t> seed = {selector};
  seed.insert(seed.end(), text.begin(), text.end());
  kvfuzz::WriteSeed(to, "seed" + std::to_string(n++), seed);
}

// Seeds: the shared DAT cut into pieces at game blocks (the DAT lies in the data folder
// beside the samples), a small Logiqx file, and update files with good and bad lines.
void MakeSeeds() {
  const char* from = std::getenv("KV_SEEDS_FROM");
  const char* to = std::getenv("KV_SEEDS_TO");
  if (!from || !to) return;
  std::filesystem::create_directories(to);
  int n = 0;
  std::ifstream in(std::filesystem::path(from) / ".." / "data" / "zx-spectrum-clrmamepro.dat", std::ios::binary);
  const std::string dat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<size_t> games;
  for (size_t at = dat.find("\ngame ("); at != std::string::npos; at = dat.find("\ngame (", at + 1)) games.push_back(at + 1);
  if (games.size() > 8) {
    // The header with the first games, then runs of six games from all over the file,
    // every other one without a header of its own.
    AddSeed(n, 1, dat.substr(0, games[6]));
    for (size_t piece = 0; piece < 24; ++piece) {
      const size_t first = games.size() * piece / 24;
      const size_t end = first + 6 < games.size() ? games[first + 6] : dat.size();
      AddSeed(n, piece % 2 ? 3 : 1, dat.substr(games[first], end - games[first]));
    }
  }
  AddSeed(n, 3, "  rom ( name \"g.tzx\" size 51430 crc 21D018B5 md5 00 sha1 00 )\n)\n");
  AddSeed(n, 2,
          "<description>Game</description><year>1985</year><manufacturer>A</manufacturer>"
          "<rom name=\"g.tap\" size=\"100\" crc=\"0badf00d\"/></game>\n"
          "<machine name=\"M (Pub)\"><rom name=\"m.z80\" size=\"49179\" crc=\"12345678\"/></machine></datafile>\n");
  AddSeed(n, 1,
          "<?xml version=\"1.0\"?>\n<datafile><header><name>Set &amp; more</name></header>"
          "<game name=\"Knight Lore (1984)(Ultimate)[a]\"><rom name=\"k.tzx\" size=\"48965\" crc=\"4a5b6c7d\"/></game>"
          "</datafile>\n");
  AddSeed(n, 0,
          "Match Day\tOcean\tMatch Day\tThe Hit Squad\t1985\tSport\t48K\tStandard\tKempston\tJon Ritman\tEnglish\t"
          "41123\t2C3E4F5A\tgames/m/MatchDay.tap.zip\t/pub/sinclair/games/m/MatchDay.tap.zip\r\n"
          "Short\tP\t\t\t\t\t\t\t\t\t\t0200\tbbbbbbbb\r\n\r\n"
          "Bad\t\t\t\t198x\t\t\t\t\t\t\t1\t11111111\tb.tap\t\n"
          "\x80uro\t\xA3\t\t\t1984\t\t\t\t\t\t\t5\t21D018B5\tg\tx\tmore\tcolumns\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSeeds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  switch (data[0] % 4) {
    case 0:
      CheckFile(kv::ReadWoSText(text));
      break;
    case 1:
      CheckFile(kv::ReadDatText(text, QStringLiteral("fallback")));
      break;
    case 2:
      CheckFile(kv::ReadDatText(QByteArray(kXmlPrefix) + text));
      break;
    default:
      CheckFile(kv::ReadDatText(QByteArray(kClrPrefix) + text));
      break;
  }
  return 0;
}
