// The readers of the import: World of Spectrum update files, DAT files (clrmamepro
// text and Logiqx XML) and knowledge databases of the Access format. Each turns its
// input into import lines of sixteen fields and their keys; nothing here touches the
// database (the merge in KnowledgeMerge.cpp does).
#include "knowledge/KnowledgeImport.h"

#include <mdbtools.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "model/Encoding.h"

namespace kv {
namespace {

constexpr int kImportFieldCount = 16;
// Positions of the fields in an import line (the order of ImportFields()).
enum TImportField {
  ifSource = 0,
  ifGameName = 1,
  ifPublisher = 2,
  ifYear = 5,
  ifAuthors = 10,
  ifFileSize = 12,
  ifCrc = 13,
  ifExtension = 14,
};
const QLatin1Char kTab('\t');

QString KeyOf(const QString& source, const QString& size, const QString& crc) {
  return source + kTab + size + kTab + crc;
}

// --- numbers and checksums

// A decimal number of digits only that fits 63 bits; nullopt for anything else.
template <class Text>
std::optional<qint64> DecimalNumber(const Text& text) {
  if (text.empty()) return std::nullopt;
  qint64 value = 0;
  for (const auto ch : text) {
    const int digit = static_cast<int>(ch) - '0';
    if (digit < 0 || digit > 9) return std::nullopt;
    if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<qint64> DecimalNumber(QStringView text) {
  return DecimalNumber(std::u16string_view(text.utf16(), static_cast<size_t>(text.size())));
}

template <class Text>
bool IsCrcText(const Text& text) {
  if (text.size() != 8) return false;
  for (const auto ch : text) {
    const int c = static_cast<int>(ch);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool IsCrcText(QStringView text) {
  return IsCrcText(std::u16string_view(text.utf16(), static_cast<size_t>(text.size())));
}

// An integer as a database gives it: optional minus, digits, and a fraction of zeros
// when the column was a floating-point one ("1987.000").
std::optional<qint64> IntegerValue(QStringView text) {
  text = text.trimmed();
  const bool negative = text.startsWith(QLatin1Char('-'));
  if (negative) text = text.mid(1);
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  if (point >= 0) {
    for (const QChar ch : text.mid(point + 1))
      if (ch != QLatin1Char('0')) return std::nullopt;
    text = text.left(point);
  }
  const std::optional<qint64> value = DecimalNumber(text);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

// --- texts

// Windows-1252 to UTF-16 unit by unit, the table made once from the model's conversion
// (the code page maps every byte to a single character of the Basic Multilingual Plane).
const std::array<char16_t, 256>& Cp1252Table() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> units{};
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      const QString text = QString::fromStdString(Cp1252ToUtf8(std::string_view(&byte, 1)));
      units[static_cast<size_t>(b)] = text.size() == 1 ? text[0].unicode() : u'?';
    }
    return units;
  }();
  return table;
}

void AppendCp1252(QString& out, std::string_view bytes) {
  const auto& table = Cp1252Table();
  const qsizetype at = out.size();
  out.resize(at + static_cast<qsizetype>(bytes.size()));
  QChar* to = out.data() + at;
  for (const char byte : bytes) *to++ = QChar(table[static_cast<uint8_t>(byte)]);
}

QString FromCp1252(std::string_view bytes) {
  QString text;
  AppendCp1252(text, bytes);
  return text;
}

// A value that goes into one field: tabs and line breaks would split the line.
QString FieldText(QString value) {
  for (QChar& ch : value)
    if (ch == QLatin1Char('\t') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) ch = QLatin1Char(' ');
  return value;
}

// The extension of a file name that may carry folders of either kind of slash.
QString ExtensionOfName(const QString& name) { return ImportExtension(FieldText(name)); }

// Text of a DAT: UTF-8 when it is valid UTF-8, else Windows-1252.
QString DecodeDatText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) text = FromCp1252(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

// The bytes of a file no larger than the readers accept; false with error set otherwise.
bool ReadImportFile(const QString& path, QByteArray& bytes, QString& error) {
  const QFileInfo info(path);
  if (!info.exists()) {
    error = QStringLiteral("%1: no such file").arg(path);
    return false;
  }
  if (!info.isFile()) {
    error = QStringLiteral("%1: not a file").arg(path);
    return false;
  }
  if (info.size() > kMaxImportFileSize) {
    error = QStringLiteral("%1: larger than %2 MB").arg(path).arg(kMaxImportFileSize >> 20);
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
  }
  // Read at most one byte beyond the limit, in case the file grew after the check.
  bytes = file.read(kMaxImportFileSize + 1);
  if (bytes.size() > kMaxImportFileSize) {
    bytes.clear();
    error = QStringLiteral("%1: larger than %2 MB").arg(path).arg(kMaxImportFileSize >> 20);
    return false;
  }
  if (file.error() != QFileDevice::NoError) {
    bytes.clear();
    error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

// --- World of Spectrum files

const QString& WoSSource() {
  static const QString source = QStringLiteral("WoS");
  return source;
}

// The columns of a WoS line that the import line keeps (the fifteen after Source).
constexpr int kWoSColumns = kImportFieldCount - 1;
constexpr int kWoSYear = ifYear - 1, kWoSFileSize = ifFileSize - 1, kWoSCrc = ifCrc - 1,
              kWoSFileName = ifExtension - 1;

// Adds the import line of one WoS line (without its line end), or counts it as skipped.
void AddWoSLine(std::string_view text, TImportFile& file) {
  if (text.empty() || text.size() > static_cast<size_t>(kMaxImportLineLength)) {
    ++file.skipped;
    return;
  }
  std::array<std::string_view, kWoSColumns> columns{};
  size_t start = 0;
  for (int c = 0; c < kWoSColumns && start <= text.size(); ++c) {
    const size_t tab = text.find('\t', start);
    const size_t end = tab == std::string_view::npos ? text.size() : tab;
    columns[static_cast<size_t>(c)] = text.substr(start, end - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  const std::optional<qint64> size = DecimalNumber(columns[kWoSFileSize]);
  const std::string_view year = columns[kWoSYear];
  const std::optional<qint64> yearValue = DecimalNumber(year);
  if (!size || !IsCrcText(columns[kWoSCrc]) || (!year.empty() && !yearValue)) {
    ++file.skipped;
    return;
  }
  // Every line is given all sixteen fields (the columns a line lacks are empty): a line
  // that describes a file has its size and CRC, so at most its last columns are missing,
  // and a record written from a shorter line would otherwise never compare as unchanged
  // with the same line again (the merge marks lines of another field count as changed
  // throughout). Numbers are written as the database gives them back (no leading zeros).
  const QString sizeText = QString::number(*size);
  const QString crcText = FromCp1252(columns[kWoSCrc]);
  QString line;
  line.reserve(static_cast<qsizetype>(text.size()) + 24);
  line += WoSSource();
  for (int c = 0; c < kWoSColumns; ++c) {
    line += kTab;
    const std::string_view column = columns[static_cast<size_t>(c)];
    if (c == kWoSYear && yearValue) line += QString::number(*yearValue);
    else if (c == kWoSFileSize) line += sizeText;
    else if (c == kWoSFileName) line += ExtensionOfName(FromCp1252(column));
    else AppendCp1252(line, column);
  }
  file.lines.push_back(std::move(line));
  file.keys.push_back(KeyOf(WoSSource(), sizeText, crcText));
}

// --- DAT files

struct TDatRom {
  QString name, size, crc;
};

struct TDatGame {
  QString name, description, year, manufacturer, publisher;
  std::vector<TDatRom> roms;
};

struct TDatContent {
  QString name;  // the header's
  std::vector<TDatGame> games;
};

// Tokens of the clrmamepro text: words, quoted texts, "(" and ")".
class TDatTokens {
 public:
  enum TKind { End, Open, Close, Word, Text };
  explicit TDatTokens(QStringView text) : text_(text) {}

  TKind Next(QString& value) {
    value.clear();
    while (pos_ < text_.size() && text_[pos_].isSpace()) ++pos_;
    if (pos_ >= text_.size()) return End;
    const QChar ch = text_[pos_];
    if (ch == QLatin1Char('(')) {
      ++pos_;
      return Open;
    }
    if (ch == QLatin1Char(')')) {
      ++pos_;
      return Close;
    }
    if (ch == QLatin1Char('"')) {
      // A backslash puts the next quote (or backslash) into the text; a text left
      // open runs to the end.
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != QLatin1Char('"')) {
        if (text_[pos_] == QLatin1Char('\\') && pos_ + 1 < text_.size() &&
            (text_[pos_ + 1] == QLatin1Char('"') || text_[pos_ + 1] == QLatin1Char('\\')))
          ++pos_;
        value += text_[pos_++];
      }
      if (pos_ < text_.size()) ++pos_;
      return Text;
    }
    const qsizetype start = pos_;
    while (pos_ < text_.size() && !text_[pos_].isSpace() && text_[pos_] != QLatin1Char('(') &&
           text_[pos_] != QLatin1Char(')') && text_[pos_] != QLatin1Char('"'))
      ++pos_;
    value = text_.mid(start, pos_ - start).toString();
    return Word;
  }

  // Skips the rest of a block whose "(" was read, nested blocks included.
  void SkipBlock() {
    QString ignored;
    for (qsizetype depth = 1; depth > 0;) {
      const TKind kind = Next(ignored);
      if (kind == End) return;
      if (kind == Open) ++depth;
      if (kind == Close) --depth;
    }
  }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

bool Is(const QString& word, const char* name) { return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

void SetOnce(QString& field, const QString& value) {
  if (field.isEmpty()) field = value.trimmed();
}

// Reads the "key value" pairs of a block whose "(" was read, up to its ")": onValue for
// each plain value, onBlock for each value that is a block (it must read that block to
// its end; without it the block is skipped).
void ReadPairs(TDatTokens& tokens, const std::function<void(const QString&, const QString&)>& onValue,
               const std::function<bool(const QString&)>& onBlock = {}) {
  QString key, value;
  for (;;) {
    TDatTokens::TKind kind = tokens.Next(key);
    if (kind == TDatTokens::End || kind == TDatTokens::Close) return;
    if (kind == TDatTokens::Open) {
      tokens.SkipBlock();
      continue;
    }
    kind = tokens.Next(value);
    if (kind == TDatTokens::End || kind == TDatTokens::Close) return;
    if (kind == TDatTokens::Open) {
      if (!onBlock || !onBlock(key)) tokens.SkipBlock();
      continue;
    }
    onValue(key, value);
  }
}

TDatContent ParseClrMamePro(const QString& text) {
  TDatContent content;
  TDatTokens tokens(text);
  QString word, next;
  for (;;) {
    const TDatTokens::TKind kind = tokens.Next(word);
    if (kind == TDatTokens::End) break;
    if (kind != TDatTokens::Word) continue;
    // A top-level block: "word (".
    const TDatTokens::TKind after = tokens.Next(next);
    if (after == TDatTokens::End) break;
    if (after != TDatTokens::Open) continue;
    if (Is(word, "clrmamepro") || Is(word, "emulator")) {
      ReadPairs(tokens, [&](const QString& key, const QString& value) {
        if (Is(key, "name")) SetOnce(content.name, value);
      });
    } else if (Is(word, "game") || Is(word, "machine") || Is(word, "resource")) {
      TDatGame game;
      ReadPairs(
          tokens,
          [&](const QString& key, const QString& value) {
            if (Is(key, "name")) SetOnce(game.name, value);
            else if (Is(key, "description")) SetOnce(game.description, value);
            else if (Is(key, "year")) SetOnce(game.year, value);
            else if (Is(key, "manufacturer")) SetOnce(game.manufacturer, value);
            else if (Is(key, "publisher")) SetOnce(game.publisher, value);
          },
          [&](const QString& key) {
            if (!Is(key, "rom")) return false;
            TDatRom rom;
            ReadPairs(tokens, [&](const QString& k, const QString& v) {
              if (Is(k, "name")) SetOnce(rom.name, v);
              else if (Is(k, "size")) SetOnce(rom.size, v);
              else if (Is(k, "crc")) SetOnce(rom.crc, v);
            });
            game.roms.push_back(std::move(rom));
            return true;
          });
      content.games.push_back(std::move(game));
    } else {
      tokens.SkipBlock();
    }
  }
  return content;
}

// A Logiqx XML DAT; false when the XML broke before anything was read.
bool ParseLogiqx(const QByteArray& bytes, TDatContent& content, QString& error) {
  QXmlStreamReader xml(bytes);
  bool inHeader = false;
  std::optional<TDatGame> game;
  const auto text = [&xml] { return xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed(); };
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const QStringView name = xml.name();
      if (name == QLatin1String("header")) {
        inHeader = true;
      } else if (inHeader && !game && name == QLatin1String("name")) {
        SetOnce(content.name, text());
      } else if (name == QLatin1String("game") || name == QLatin1String("machine")) {
        if (game) content.games.push_back(std::move(*game));
        game.emplace();
        game->name = xml.attributes().value(QLatin1String("name")).toString().trimmed();
      } else if (game && name == QLatin1String("rom")) {
        const QXmlStreamAttributes attributes = xml.attributes();
        game->roms.push_back({attributes.value(QLatin1String("name")).toString().trimmed(),
                              attributes.value(QLatin1String("size")).toString().trimmed(),
                              attributes.value(QLatin1String("crc")).toString().trimmed()});
      } else if (game && name == QLatin1String("description")) {
        SetOnce(game->description, text());
      } else if (game && name == QLatin1String("year")) {
        SetOnce(game->year, text());
      } else if (game && name == QLatin1String("manufacturer")) {
        SetOnce(game->manufacturer, text());
      } else if (game && name == QLatin1String("publisher")) {
        SetOnce(game->publisher, text());
      }
    } else if (token == QXmlStreamReader::EndElement) {
      const QStringView name = xml.name();
      if (name == QLatin1String("header")) {
        inHeader = false;
      } else if (game && (name == QLatin1String("game") || name == QLatin1String("machine"))) {
        content.games.push_back(std::move(*game));
        game.reset();
      }
    }
  }
  // A game cut off by the end of a damaged file still gives its roms.
  if (game) content.games.push_back(std::move(*game));
  if (xml.hasError() && content.games.empty()) {
    error = QStringLiteral("not a DAT file: %1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
    return false;
  }
  return true;
}

// "19xx", "198x", "1985", "1985-03-12": the date group of a TOSEC name.
bool IsTosecDate(QStringView group) {
  if (group.size() != 4 && group.size() != 7 && group.size() != 10) return false;
  if (group[0] != QLatin1Char('1') && group[0] != QLatin1Char('2')) return false;
  for (qsizetype i = 1; i < group.size(); ++i) {
    const QChar ch = group[i];
    if (i == 4 || i == 7) {
      if (ch != QLatin1Char('-')) return false;
    } else if (!ch.isDigit() && ch != QLatin1Char('x') && ch != QLatin1Char('X') &&
               !(i < 4 && ch == QLatin1Char('?'))) {
      return false;
    }
  }
  return true;
}

struct TNameParts {
  QString title;
  QString year;       // four digits, or empty
  QString publisher;
};

// Splits "Title (Publisher)" and "Title (Year)(Publisher)(...)[...]" (TOSEC). In the
// first form only the last group is the publisher, earlier groups belong to the title
// ("Vengador (La Senda del Tigre I) (Jesus Pedrosa Vidal)"); a number that tells two
// releases of one publisher apart ("Cronosoft [2]") is dropped from its name. A name
// that is nothing but groups stays whole.
TNameParts SplitGameName(const QString& name) {
  struct TGroup {
    qsizetype start;  // of its opening bracket
    QString inner;
    bool round;
  };
  std::vector<TGroup> groups;  // from the end backwards
  qsizetype end = name.size();
  for (;;) {
    while (end > 0 && name[end - 1].isSpace()) --end;
    if (end == 0) break;
    const QChar close = name[end - 1];
    if (close != QLatin1Char(')') && close != QLatin1Char(']')) break;
    const QChar open = close == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
    qsizetype depth = 0, at = end - 1;
    for (; at >= 0; --at) {
      if (name[at] == close) ++depth;
      else if (name[at] == open && --depth == 0) break;
    }
    if (at < 0) break;  // unbalanced: no group
    groups.push_back({at, name.mid(at + 1, end - at - 2).trimmed(), close == QLatin1Char(')')});
    end = at;
  }
  TNameParts parts;
  std::vector<const TGroup*> round;  // in name order
  for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    if (it->round) round.push_back(&*it);
  if (round.empty() || name.left(end).trimmed().isEmpty()) {
    parts.title = name.trimmed();
    return parts;
  }
  const auto publisherOf = [](QString group) {
    static const QRegularExpression number(QStringLiteral("\\s*\\[\\d+\\]$"));
    group.remove(number);
    return group == QLatin1String("-") ? QString() : group.trimmed();
  };
  if (IsTosecDate(round.front()->inner)) {
    parts.title = name.left(end).trimmed();
    const QString year = round.front()->inner.left(4);
    if (DecimalNumber(QStringView(year))) parts.year = year;
    if (round.size() > 1) parts.publisher = publisherOf(round[1]->inner);
  } else {
    parts.title = name.left(round.back()->start).trimmed();
    parts.publisher = publisherOf(round.back()->inner);
  }
  return parts;
}

TImportFile DatLines(const TDatContent& content, const QString& fallbackName) {
  TImportFile file;
  file.source = FieldText(content.name.trimmed());
  if (file.source.isEmpty()) file.source = FieldText(fallbackName.trimmed());
  if (file.source.isEmpty()) file.source = QStringLiteral("DAT");
  for (const TDatGame& game : content.games) {
    const TNameParts parts = SplitGameName(game.name.isEmpty() ? game.description : game.name);
    QString year;
    if (const auto value = DecimalNumber(QStringView(game.year))) year = QString::number(*value);
    else year = parts.year;
    // The publisher: the game's own field, else the name's group, else the
    // manufacturer. In DATs made from the software archive (such as the libretro one)
    // the manufacturer lists the developers and authors ("Paragon Programming
    // Ltd|John Price|...") while the name's group is the publisher ("10th Frame (US
    // Gold Ltd)"): the manufacturer then goes to Authors.
    QString publisher = game.publisher, authors;
    if (publisher.isEmpty()) publisher = parts.publisher;
    if (publisher.isEmpty()) publisher = game.manufacturer;
    else if (game.manufacturer.compare(publisher, Qt::CaseInsensitive) != 0) authors = game.manufacturer;

    std::array<QString, kImportFieldCount> fields;
    fields[ifSource] = file.source;
    fields[ifGameName] = FieldText(parts.title);
    fields[ifPublisher] = FieldText(publisher);
    fields[ifYear] = year;
    fields[ifAuthors] = FieldText(authors);
    for (const TDatRom& rom : game.roms) {
      const std::optional<qint64> size = DecimalNumber(QStringView(rom.size));
      if (!size || !IsCrcText(QStringView(rom.crc))) {
        ++file.skipped;
        continue;
      }
      fields[ifFileSize] = QString::number(*size);
      fields[ifCrc] = rom.crc.toUpper();
      fields[ifExtension] = ExtensionOfName(rom.name);
      QString line;
      for (int f = 0; f < kImportFieldCount; ++f) {
        if (f) line += kTab;
        line += fields[static_cast<size_t>(f)];
      }
      if (line.size() > kMaxImportLineLength) {
        ++file.skipped;
        continue;
      }
      file.lines.push_back(std::move(line));
      file.keys.push_back(KeyOf(file.source, fields[ifFileSize], fields[ifCrc]));
    }
  }
  return file;
}

// --- Access databases

// The eight reference tables and the older master table are found by name in any case.
MdbCatalogEntry* FindTable(MdbHandle* mdb, const char* name) {
  if (!mdb->catalog) return nullptr;
  for (guint i = 0; i < mdb->catalog->len; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry && entry->object_type == MDB_TABLE && g_ascii_strcasecmp(entry->object_name, name) == 0) return entry;
  }
  return nullptr;
}

// No table of a knowledge database comes near this; a damaged file stops here.
constexpr qint64 kMaxAccessRows = 20'000'000;

// Calls row for every row of a table, with the column names and values as texts (NULL
// as empty); stops when row returns false. False when the table cannot be read.
bool ReadMdbTable(MdbCatalogEntry* entry, const std::function<bool(const TAccessRow&)>& row) {
  MdbTableDef* table = mdb_read_table(entry);
  if (!table) return false;
  struct TFree {
    MdbTableDef* table;
    ~TFree() { mdb_free_tabledef(table); }
  } freeTable{table};
  if (!mdb_read_columns(table) || !table->columns || table->num_cols == 0) return false;
  const size_t bindSize = entry->mdb->bind_size ? entry->mdb->bind_size : MDB_BIND_SIZE;
  const guint count = table->columns->len;
  std::vector<std::vector<char>> buffers(count, std::vector<char>(bindSize + 1, '\0'));
  std::vector<int> lengths(count, 0);
  TAccessRow values(count);
  for (guint c = 0; c < count; ++c) {
    const auto* column = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, c));
    values[c].first = QString::fromUtf8(column->name, static_cast<qsizetype>(strnlen(column->name, sizeof column->name)));
    mdb_bind_column(table, static_cast<int>(c + 1), buffers[c].data(), &lengths[c]);
  }
  mdb_rewind_table(table);
  for (qint64 n = 0; n < kMaxAccessRows && mdb_fetch_row(table); ++n) {
    for (guint c = 0; c < count; ++c) {
      const size_t length = std::min(static_cast<size_t>(std::max(lengths[c], 0)), bindSize);
      values[c].second = QString::fromUtf8(buffers[c].data(), static_cast<qsizetype>(strnlen(buffers[c].data(), length)));
      lengths[c] = 0;
      buffers[c][0] = '\0';
    }
    if (!row(values)) break;
  }
  return true;
}

// Access files start with a page whose bytes 4 to 18 name the engine.
bool LooksLikeAccessFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(32);
  return head.size() == 32 && head[0] == 0 &&
         (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}

}  // namespace

// --- World of Spectrum files

TImportFile ReadWoSText(const QByteArray& bytes) {
  TImportFile file;
  file.source = WoSSource();
  const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    AddWoSLine(line, file);
    start = next;
  }
  return file;
}

TImportFile ReadWoSFile(const QString& path) {
  QByteArray bytes;
  QString error;
  if (!ReadImportFile(path, bytes, error)) {
    TImportFile file;
    file.source = WoSSource();
    file.error = error;
    return file;
  }
  return ReadWoSText(bytes);
}

// --- DAT files

TImportFile ReadDatText(const QByteArray& bytes, const QString& fallbackName) {
  qsizetype first = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
  while (first < bytes.size() && QChar::isSpace(static_cast<uchar>(bytes[first]))) ++first;
  TDatContent content;
  QString error;
  if (first < bytes.size() && bytes[first] == '<') {
    if (!ParseLogiqx(bytes, content, error)) {
      TImportFile file;
      file.error = error;
      return file;
    }
  } else {
    content = ParseClrMamePro(DecodeDatText(bytes));
  }
  TImportFile file = DatLines(content, fallbackName);
  if (file.lines.empty() && file.skipped == 0) file.error = QStringLiteral("no roms with size and CRC32");
  return file;
}

TImportFile ReadDatFile(const QString& path) {
  QByteArray bytes;
  QString error;
  if (!ReadImportFile(path, bytes, error)) {
    TImportFile file;
    file.error = error;
    return file;
  }
  TImportFile file = ReadDatText(bytes, QFileInfo(path).completeBaseName());
  if (!file.error.isEmpty()) file.error = path + QStringLiteral(": ") + file.error;
  return file;
}

QStringList DatFilesOfFolder(const QString& folder) {
  QStringList relative;
  const QDir root(QFileInfo(folder).absoluteFilePath());
  // Links to folders are not followed: a link back up would never end.
  QDirIterator it(root.path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive) ||
        path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
      relative << root.relativeFilePath(path);
  }
  // Name order, letters' case aside (ties in plain order, so that the order is fixed).
  std::sort(relative.begin(), relative.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
  });
  QStringList paths;
  const QDir given(folder);
  for (const QString& name : relative) paths << given.filePath(name);
  return paths;
}

// --- Access databases

bool ImportLineOfAccessRow(const TAccessRow& row, QString& line, QString& key, TImportExtras& extras) {
  // The first column of each name, in any case.
  QHash<QString, QString> byName;
  byName.reserve(static_cast<qsizetype>(row.size()));
  for (const auto& [name, value] : row) {
    const QString folded = name.trimmed().toCaseFolded();
    if (!byName.contains(folded)) byName.insert(folded, value);
  }
  const auto value = [&byName](const QString& column) { return byName.value(column.toCaseFolded()); };

  const QStringList& names = ImportFields();
  std::array<QString, kImportFieldCount> fields;
  for (int f = 0; f < kImportFieldCount && f < names.size(); ++f)
    fields[static_cast<size_t>(f)] = FieldText(value(names[f]));

  const std::optional<qint64> size = IntegerValue(fields[ifFileSize]);
  if (!size || *size < 0 || !IsCrcText(QStringView(fields[ifCrc]))) return false;
  fields[ifFileSize] = QString::number(*size);
  if (!fields[ifYear].trimmed().isEmpty()) {
    const std::optional<qint64> year = IntegerValue(fields[ifYear]);
    if (!year) return false;
    fields[ifYear] = QString::number(*year);
  } else {
    fields[ifYear].clear();
  }
  QString text;
  for (int f = 0; f < kImportFieldCount; ++f) {
    if (f) text += kTab;
    text += fields[static_cast<size_t>(f)];
  }
  if (text.size() > kMaxImportLineLength) return false;

  const auto int32Of = [&](const char* column) {
    const std::optional<qint64> number = IntegerValue(value(QLatin1String(column)));
    return number && *number >= std::numeric_limits<int32_t>::min() && *number <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(*number)
               : 0;
  };
  extras.flags = int32Of("Flags");
  extras.newEntry = int32Of("NewEntry");
  extras.foundFileDir = value(QStringLiteral("FoundFileDir"));
  extras.foundFileName = value(QStringLiteral("FoundFileName"));
  line = std::move(text);
  key = KeyOf(fields[ifSource], fields[ifFileSize], fields[ifCrc]);
  return true;
}

TImportFile ReadAccessDatabase(const QString& path) {
  TImportFile file;
  const QFileInfo info(path);
  if (!info.isFile()) {
    file.error = QStringLiteral("%1: %2").arg(path, info.exists() ? QStringLiteral("not a file")
                                                                    : QStringLiteral("no such file"));
    return file;
  }
  // mdbtools is given only files that carry the engine's name; anything else (a text,
  // an SQLite database) is refused here.
  if (!LooksLikeAccessFile(path)) {
    file.error = QStringLiteral("%1: not an Access database").arg(path);
    return file;
  }
  MdbHandle* mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
  if (!mdb) {
    file.error = QStringLiteral("%1: cannot be read as an Access database").arg(path);
    return file;
  }
  struct TClose {
    MdbHandle* mdb;
    ~TClose() { mdb_close(mdb); }
  } closeFile{mdb};
  if (!mdb_read_catalog(mdb, MDB_TABLE)) {
    file.error = QStringLiteral("%1: the table list cannot be read").arg(path);
    return file;
  }
  // The master table; the oldest databases called it ASFI.
  MdbCatalogEntry* master = FindTable(mdb, "Plainscan");
  if (!master) master = FindTable(mdb, "ASFI");
  if (!master) {
    file.error = QStringLiteral("%1: holds no table Plainscan").arg(path);
    return file;
  }
  const bool read = ReadMdbTable(master, [&file](const TAccessRow& row) {
    QString line, key;
    TImportExtras extras;
    if (ImportLineOfAccessRow(row, line, key, extras)) {
      file.lines.push_back(std::move(line));
      file.keys.push_back(std::move(key));
      file.extras.push_back(std::move(extras));
    } else {
      ++file.skipped;
    }
    return true;
  });
  if (!read) {
    file.error = QStringLiteral("%1: the table Plainscan cannot be read").arg(path);
    file.lines.clear();
    file.keys.clear();
    file.extras.clear();
    return file;
  }
  for (const TReferenceTable& reference : ReferenceTables()) {
    MdbCatalogEntry* entry = FindTable(mdb, reference.table);
    if (!entry) continue;
    QStringList values;
    QSet<QString> seen;
    ReadMdbTable(entry, [&](const TAccessRow& row) {
      for (const auto& [name, value] : row) {
        if (name.compare(QLatin1String(reference.key), Qt::CaseInsensitive) != 0) continue;
        const QString text = FieldText(value).trimmed();
        if (!text.isEmpty() && text.size() <= kMaxImportLineLength && !seen.contains(text)) {
          seen.insert(text);
          values << text;
        }
        break;
      }
      return true;
    });
    if (!values.isEmpty()) file.referenceValues.emplace_back(QLatin1String(reference.table), values);
  }
  return file;
}

QString CountText(qint64 count, const char* one, const char* many) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(count == 1 ? one : many);
}

QString MergeCountsText(const TMergeCounts& counts) {
  QString text = CountText(counts.changed, "changed entry", "changed entries") + QStringLiteral("; ") +
                 CountText(counts.added, "new entry", "new entries") + QLatin1Char('.');
  if (counts.skipped == 1) text += QStringLiteral(" 1 line could not be read and was left out.");
  else if (counts.skipped > 1)
    text += QStringLiteral(" %1 lines could not be read and were left out.").arg(counts.skipped);
  return text;
}

}  // namespace kv
