#include "tools/Organize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <mutex>

#include "formats/archive/ArchivePath.h"
#include "model/FileTypes.h"
#include "formats/archive/ArchiveReader.h"
#include "model/CRC32.h"
#include "platform/EntryCopies.h"
#include "platform/FileOperations.h"
#include "tools/RenamingRule.h"
#include "tools/ScanList.h"

namespace kv {

// ---------------------------------------------------------------- the rule

namespace {

constexpr int kGameFieldCount = 12;
constexpr int kGameNameField = 4;  // rule field of the game name
constexpr int kMaxNameBytes = 200;  // a part of a path is kept below every file system's limit

// The rule's field names: the renamer's, and [Letter].
QStringList OrganizeFieldNames() {
  return RenamerFieldNames(QString::fromLatin1(kRenamerFieldLabels) + QStringLiteral("|Letter"));
}

// Removes what no name may hold, except "/", which makes folders in the rule's own text.
QString CleanRuleText(const QString& text) {
  if (!text.contains(QLatin1Char('/'))) return RemoveIllegalCharacters(text);
  QStringList parts = text.split(QLatin1Char('/'));
  for (QString& part : parts) part = RemoveIllegalCharacters(part);
  return parts.join(QLatin1Char('/'));
}

// One part of a path as it is written: no spaces around it, no dot at its end (names a
// FAT card would refuse), at most kMaxNameBytes bytes. Empty for "." and "..".
QString CleanPathPart(QString part) {
  part = part.trimmed();
  while (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' '))) part.chop(1);
  // A character takes at most three bytes in UTF-8 (four for a pair, which counts two).
  if (part.size() * 3 > kMaxNameBytes)
    while (part.toUtf8().size() > kMaxNameBytes) part.chop(1);
  part = part.trimmed();
  if (part == QLatin1String(".") || part == QLatin1String("..")) return {};
  return part;
}

// A relative path made of clean parts; empty parts are left out.
QString CleanRelativePath(const QString& path) {
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('/'))) {
    const QString clean = CleanPathPart(part);
    if (!clean.isEmpty()) parts.append(clean);
  }
  return parts.join(QLatin1Char('/'));
}

}  // namespace

QString LetterOf(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return {};
  const QString first = trimmed.left(1).normalized(QString::NormalizationForm_D).left(1).toUpper();
  return first[0].isLetter() ? first : QStringLiteral("0-9");
}

bool TOrganizeRule::Load(const QString& source, QString* why) {
  Rows.clear();
  QString text = source;
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
  text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
  while (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  const QStringList names = OrganizeFieldNames();
  if (text.startsWith(QLatin1String(TRenamingRule::kHeader))) {
    TRenamingRule rule(QString::fromLatin1(kRenamerFieldLabels) + QStringLiteral("|Letter"));
    rule.Load(text);
    for (const TRuleRow& row : rule.Rows)
      if (row.field > 0) Rows.push_back({row.field, row.prefix, row.value, row.suffix});
  } else {
    // A template: the first line that is not empty.
    QString line;
    for (const QString& candidate : text.split(QLatin1Char('\r')))
      if (!candidate.trimmed().isEmpty()) {
        line = candidate.trimmed();
        break;
      }
    struct TToken {
      int field = 0;  // 0: text
      QString text;
    };
    std::vector<TToken> tokens;
    QString literal;
    for (int i = 0; i < line.size();) {
      int field = 0, end = -1;
      if (line[i] == QLatin1Char('[')) {
        end = line.indexOf(QLatin1Char(']'), i);
        if (end > i) {
          const QString name = line.mid(i, end - i + 1);
          for (int n = kFileName; n <= names.size(); ++n)
            if (names[n - 1].compare(name, Qt::CaseInsensitive) == 0) field = n;
        }
      }
      if (!field) {
        literal += line[i++];
        continue;
      }
      if (!literal.isEmpty()) tokens.push_back({0, literal});
      literal.clear();
      tokens.push_back({field, {}});
      i = end + 1;
    }
    if (!literal.isEmpty()) tokens.push_back({0, literal});
    // A field in brackets of its own takes them (the spaces around stay text: where
    // a field is left out, the spaces that meet are made one).
    for (size_t t = 0; t < tokens.size(); ++t) {
      if (!tokens[t].field) continue;
      TRow row;
      row.field = tokens[t].field;
      if (t > 0 && t + 1 < tokens.size() && !tokens[t - 1].field && !tokens[t + 1].field) {
        QString& before = tokens[t - 1].text;
        QString& after = tokens[t + 1].text;
        for (const auto& [open, close] : {std::pair{QLatin1Char('('), QLatin1Char(')')},
                                          std::pair{QLatin1Char('['), QLatin1Char(']')}}) {
          if (!before.endsWith(open) || !after.startsWith(close)) continue;
          const int from = before.size() - 1;
          row.prefix = before.mid(from);
          before.truncate(from);
          row.suffix = close;
          after.remove(0, 1);
          break;
        }
      }
      tokens[t].text = QStringLiteral("\x01");  // placeholder: the row is made below, in order
      tokens[t].field = -static_cast<int>(Rows.size()) - 1;
      Rows.push_back(row);
    }
    // The rows in the order of the template, free text between them.
    std::vector<TRow> ordered;
    for (const TToken& token : tokens) {
      if (token.field < 0) ordered.push_back(Rows[static_cast<size_t>(-token.field - 1)]);
      else if (!token.text.isEmpty()) ordered.push_back({kFreeText, {}, token.text, {}});
    }
    Rows = std::move(ordered);
  }
  const bool anyField = std::any_of(Rows.begin(), Rows.end(), [](const TRow& row) { return row.field >= kFileName; });
  if (!anyField) {
    if (why) *why = QStringLiteral("the rule names no field");
    return false;
  }
  return true;
}

bool TOrganizeRule::UsesGameInfo() const {
  return std::any_of(Rows.begin(), Rows.end(), [](const TRow& row) { return row.field > kFileName; });
}

QString TOrganizeRule::Evaluate(const QStringList& gameFields, const QString& baseName) const {
  QString path;
  path.reserve(128);
  for (const TRow& row : Rows) {
    if (row.field == kFreeText) {
      path += CleanRuleText(row.prefix + row.value + row.suffix);
      continue;
    }
    QString value;
    if (row.field == kFileName) value = baseName;
    else if (row.field == kLetter) value = LetterOf(gameFields.value(kGameNameField - 3));
    else value = gameFields.value(row.field - 3);
    value = RemoveIllegalCharacters(value).trimmed();
    if (value.isEmpty()) continue;
    if (!row.prefix.isEmpty()) path += CleanRuleText(row.prefix);
    path += value;
    if (!row.suffix.isEmpty()) path += CleanRuleText(row.suffix);
  }
  // Spaces that meet are one, and none stands at the start or the end of a part.
  QString collapsed;
  collapsed.reserve(path.size());
  for (const QChar c : path) {
    if (c.isSpace()) {
      if (!collapsed.isEmpty() && !collapsed.endsWith(QLatin1Char(' ')) && !collapsed.endsWith(QLatin1Char('/')))
        collapsed += QLatin1Char(' ');
      continue;
    }
    if (c == QLatin1Char('/') && collapsed.endsWith(QLatin1Char(' '))) collapsed.chop(1);
    collapsed += c;
  }
  return CleanRelativePath(collapsed);
}

// ---------------------------------------------------------------- the plan

int64_t TOrganizePlan::Count(TOrganizeAction action) const {
  return std::count_if(items.begin(), items.end(), [action](const TOrganizeItem& item) { return item.action == action; });
}

bool IsOrganizePartFile(const QString& name) {
  return name.startsWith(QLatin1String(".kv-organize-")) && name.endsWith(QLatin1String(".part"));
}

namespace {

QString ExtensionOf(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? QString() : name.mid(dot);
}

QString BaseNameOf(const QString& path) {
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? name : name.left(dot);
}

QString FolderOf(const QString& relative) {
  const int slash = relative.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : relative.left(slash);
}

QString NameOf(const QString& relative) { return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1); }

QString JoinPath(const QString& folder, const QString& name) {
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// What is known about an item decides which of identical files is the one written:
// known before TOSEC-named before unknown, plain files before entries, then by path.
bool BetterKeeper(const TOrganizeItem& a, const TOrganizeItem& b) {
  const int ra = a.known ? 0 : a.tosec ? 1 : 2, rb = b.known ? 0 : b.tosec ? 1 : 2;
  if (ra != rb) return ra < rb;
  if (a.archive.isEmpty() != b.archive.isEmpty()) return a.archive.isEmpty();
  return a.SourceText() < b.SourceText();
}

// The game a file is of, for the choice of formats: name, publisher and year.
QString GameKey(const QStringList& fields) {
  const QString name = fields.value(1).trimmed().toLower();
  if (name.isEmpty()) return {};
  return name + QLatin1Char('\t') + fields.value(2).trimmed().toLower() + QLatin1Char('\t') + fields.value(6).trimmed();
}

int FormatRank(const QStringList& prefer, const QString& path) {
  const QString extension = ExtensionOf(path).mid(1).toLower();
  const int at = prefer.indexOf(extension);
  return at < 0 ? static_cast<int>(prefer.size()) : at;
}

// The path under Unknown/ of an item: its path relative to the input it was found
// under (an archive's entries under the archive's name).
// base is the folder paths are relative to: the input itself when it is a folder, else
// the folder holding it.
QString UnknownTarget(const TOrganizeItem& item, const QString& base) {
  const QString file = item.archive.isEmpty() ? item.path : item.archive;
  QString relative = file.startsWith(base + QLatin1Char('/')) ? file.mid(base.size() + 1) : NameOf(file);
  if (!item.archive.isEmpty()) relative += QLatin1Char('/') + item.path;
  QStringList parts;
  for (const QString& part : relative.split(QLatin1Char('/'))) {
    const QString clean = CleanPathPart(RemoveIllegalCharacters(part));
    if (!clean.isEmpty()) parts.append(clean);
  }
  return QStringLiteral("Unknown/") + parts.join(QLatin1Char('/'));
}

// The ranges a full folder is split into: each named after the first and the last
// names it holds, as many letters of each as tell the ranges apart ("Sab-Tuj").
QStringList RangeLabels(const std::vector<std::pair<QString, QString>>& bounds) {
  QStringList labels;
  for (int letters = 3; letters <= 64; ++letters) {
    labels.clear();
    for (const auto& [first, last] : bounds)
      labels.append(CleanPathPart(RemoveIllegalCharacters(first.left(letters).trimmed() + QLatin1Char('-') +
                                                          last.left(letters).trimmed())));
    QSet<QString> seen;
    bool unique = true;
    for (const QString& label : labels) unique = unique && !seen.contains(label.toLower()) && !label.isEmpty();
    for (const QString& label : labels) seen.insert(label.toLower());
    if (unique && seen.size() == labels.size()) return labels;
  }
  // Names alike to the end: numbered.
  for (int i = 1; i < labels.size(); ++i) labels[i] = NumberedName(labels[i], i + 1, true);
  return labels;
}

struct TPresentFile {
  QString relative;
  int64_t size = 0;
  uint32_t crc = 0;
  bool crcKnown = false;
};

}  // namespace

bool PlanOrganize(const QStringList& inputs, const TOrganizeRule& rule, const TOrganizeOptions& options,
                  const TGameLookup& lookup, TOrganizePlan& plan, QString* why, const std::atomic<bool>* stop,
                  const TOrganizeProgress& progress) {
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const auto stopped = [stop] { return stop && stop->load(); };
  plan = TOrganizePlan();
  if (options.output.isEmpty()) return fail(QStringLiteral("no output folder"));
  plan.output = QDir::cleanPath(QFileInfo(options.output).absoluteFilePath());
  const QString outputCanonical = QFileInfo(plan.output).exists() ? QFileInfo(plan.output).canonicalFilePath() : plan.output;
  const int workers = options.workers > 0 ? options.workers : ScanWorkerCount();
  QSet<QString> typeSet;
  for (const QString& type : SpectrumExtensions().split(QLatin1Char(';'), Qt::SkipEmptyParts)) typeSet.insert(type);
  std::mutex warningsMutex;
  const auto inside = [](const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
  };

  // The inputs: folders walked, files, entries.
  std::vector<std::pair<TFoundFile, QString>> files;  // found file, its input
  std::map<std::string, std::vector<std::pair<std::string, QString>>> entryInputs;  // archive: entry, input
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    if (info.exists()) {
      const QString canonical = info.canonicalFilePath();
      if (inside(outputCanonical, canonical) || inside(canonical, outputCanonical))
        return fail(QStringLiteral("%1 and the output folder %2 lie inside one another").arg(input, options.output));
    }
    if (info.isDir()) {
      if (progress) progress("walk", static_cast<int64_t>(files.size()), 0);
      for (TFoundFile& file : WalkFolder(absolute, true, stop, workers)) files.push_back({std::move(file), absolute});
      if (stopped()) return fail(QStringLiteral("stopped"));
      continue;
    }
    if (info.isFile()) {
      files.push_back({{absolute, info.size()}, absolute});
      continue;
    }
    std::string archive, entry;
    if (!SplitArchivePath(QFile::encodeName(input).toStdString(), archive, entry))
      return fail(QStringLiteral("%1: no such file or folder").arg(input));
    entryInputs[archive].push_back({entry, input});
  }
  // Entries given one by one: each archive is listed once for all of its entries.
  for (const auto& [archive, wanted] : entryInputs) {
    std::set<std::string> names;
    for (const auto& [entry, input] : wanted) names.insert(entry);
    const TArchiveListing listing =
        ListArchive(archive, [&](const std::string& name) { return names.count(name) > 0; });
    std::map<std::string, const TArchiveEntry*> byName;
    for (const TArchiveEntry& e : listing.entries)
      if (!e.directory && !e.link && e.hasCrc) byName.emplace(e.name, &e);
    const QString absolute = QDir::cleanPath(QFileInfo(QFile::decodeName(archive.c_str())).absoluteFilePath());
    for (const auto& [entry, input] : wanted) {
      const auto found = byName.find(entry);
      if (found == byName.end()) return fail(QStringLiteral("%1: no such entry").arg(input));
      TOrganizeItem item;
      item.archive = absolute;
      item.path = QString::fromStdString(entry);
      item.root = absolute;
      item.size = found->second->size;
      item.crc = found->second->crc;
      plan.items.push_back(std::move(item));
    }
  }

  // Every file read: its entries, or its CRC32; then what is known of each.
  std::vector<std::vector<TOrganizeItem>> found(files.size());
  std::atomic<int64_t> read{0};
  const int64_t total = static_cast<int64_t>(files.size());
  const auto know = [&](TOrganizeItem& item) {
    if (lookup) item.fields = lookup(item.size, item.crc);
    item.known = !item.fields.isEmpty();
    const TTosecName tosec = ParseTosecName(BaseNameOf(item.path));
    if (tosec.valid) item.flagCodes = tosec.flagCodes;
    if (!item.known && tosec.valid) {
      item.tosec = true;
      item.fields = QStringList(kGameFieldCount, QString());
      item.fields[1] = tosec.title;
      item.fields[2] = tosec.publisher;
      item.fields[6] = tosec.year;
      item.fields[11] = tosec.language;
    }
  };
  {
    TParallelRun run(static_cast<int>(files.size()), workers, [&](int i) {
      if (stopped()) return;
      const auto& [file, root] = files[static_cast<size_t>(i)];
      std::vector<TOrganizeItem>& out = found[static_cast<size_t>(i)];
      const std::string native = QFile::encodeName(file.path).toStdString();
      if (!IsArchiveExtension(native)) {
        if (!typeSet.contains(ExtensionOf(file.path).mid(1).toLower())) return;
        TOrganizeItem item;
        item.root = root;
        item.path = file.path;
        uint64_t size = 0;
        if (!Crc32OfFile(native, item.crc, size)) {
          item.action = TOrganizeAction::Failed;
          item.why = QStringLiteral("cannot be read");
        }
        item.size = static_cast<int64_t>(size);
        if (item.action != TOrganizeAction::Failed) know(item);
        out.push_back(std::move(item));
      } else {
        // Only the entries of Spectrum types (where the archive stores no CRC32, they
        // are decompressed for it).
        const TEntryFilter spectrumFiles = [&](const std::string& name) {
          const size_t dot = name.rfind('.');
          return dot != std::string::npos && typeSet.contains(QString::fromUtf8(name.substr(dot + 1)).toLower());
        };
        // A plain zip's directory is read straight (collections hold thousands of small
        // zips); anything else goes through the archive libraries.
        TArchiveListing listing;
        if (!(ExtensionOf(file.path).compare(QLatin1String(".zip"), Qt::CaseInsensitive) == 0 &&
              ListPlainZipQuickly(native, spectrumFiles, listing)))
          listing = ListArchive(native, spectrumFiles);
        if (listing.code != acOk) {
          const std::lock_guard lock(warningsMutex);
          plan.warnings.append(QStringLiteral("%1: %2").arg(file.path, QString::fromStdString(listing.error)));
        }
        for (const TArchiveEntry& entry : listing.entries) {
          if (entry.directory || entry.link || !entry.hasCrc || entry.size <= 0) continue;
          TOrganizeItem item;
          item.root = root;
          item.archive = file.path;
          item.path = QString::fromStdString(entry.name);
          item.size = entry.size;
          item.crc = entry.crc;
          know(item);
          out.push_back(std::move(item));
        }
      }
      const int64_t done = ++read;
      if (progress && (done % 256 == 0 || done == total)) progress("read", done, total);
    });
    run.Wait();
  }
  if (stopped()) return fail(QStringLiteral("stopped"));
  for (TOrganizeItem& item : plan.items) know(item);
  size_t count = plan.items.size();
  for (const auto& list : found) count += list.size();
  plan.items.reserve(count);
  for (auto& list : found)
    for (TOrganizeItem& item : list) plan.items.push_back(std::move(item));
  found.clear();
  files.clear();
  std::vector<TOrganizeItem>& items = plan.items;

  // Flags left out.
  for (TOrganizeItem& item : items) {
    if (item.action != TOrganizeAction::Write) continue;
    for (const QString& code : item.flagCodes)
      if (!code.isEmpty() && options.skipFlags.contains(code, Qt::CaseInsensitive)) {
        item.action = TOrganizeAction::Skipped;
        item.why = QStringLiteral("its name carries the flag [%1]").arg(code);
        break;
      }
  }

  // What the output holds already (a run before this one, stopped or not): its names
  // are taken, and a file whose bytes are there is not written again.
  std::vector<TPresentFile> present;
  QSet<QString> taken;  // lower-case relative paths of files and folders in the output
  if (QFileInfo(plan.output).isDir()) {
    QSet<int64_t> sizes;
    for (const TOrganizeItem& item : items) sizes.insert(item.size);
    for (const TFoundFile& file : WalkFolder(plan.output, true, stop, workers)) {
      const QString relative = QDir(plan.output).relativeFilePath(file.path);
      if (IsOrganizePartFile(NameOf(relative))) {
        plan.leftovers.append(file.path);
        continue;
      }
      present.push_back({relative, file.size, 0, false});
      taken.insert(relative.toLower());
      for (QString folder = FolderOf(relative); !folder.isEmpty(); folder = FolderOf(folder)) taken.insert(folder.toLower());
    }
    // The CRC32 of a file there is needed when an input may have its bytes, and, when
    // formats are chosen, to know which game it is.
    const bool identifyAll = lookup && !options.allFormats && !options.prefer.isEmpty();
    TParallelRun run(static_cast<int>(present.size()), workers, [&](int i) {
      TPresentFile& file = present[static_cast<size_t>(i)];
      if (!identifyAll && !sizes.contains(file.size)) return;
      uint64_t size = 0;
      file.crcKnown = Crc32OfFile(QFile::encodeName(plan.output + QLatin1Char('/') + file.relative).toStdString(),
                                  file.crc, size);
    });
    run.Wait();
  }
  if (stopped()) return fail(QStringLiteral("stopped"));

  // One copy of each: identical files (same size and CRC32, then byte for byte).
  // Candidates are found by sorting on size and CRC32: only files that share both
  // (or whose bytes may be in the output) make a group.
  const auto sum = [](int64_t size, uint32_t crc) { return std::pair<int64_t, uint32_t>(size, crc); };
  std::vector<int> bySum;
  bySum.reserve(items.size());
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (items[static_cast<size_t>(i)].action == TOrganizeAction::Write) bySum.push_back(i);
  std::sort(bySum.begin(), bySum.end(), [&](int a, int b) {
    return sum(items[static_cast<size_t>(a)].size, items[static_cast<size_t>(a)].crc) <
           sum(items[static_cast<size_t>(b)].size, items[static_cast<size_t>(b)].crc);
  });
  std::multimap<std::pair<int64_t, uint32_t>, int> presentBySum;
  for (int i = 0; i < static_cast<int>(present.size()); ++i)
    if (present[static_cast<size_t>(i)].crcKnown)
      presentBySum.emplace(sum(present[static_cast<size_t>(i)].size, present[static_cast<size_t>(i)].crc), i);
  std::vector<std::vector<int>> work;
  for (size_t from = 0; from < bySum.size();) {
    const TOrganizeItem& first = items[static_cast<size_t>(bySum[from])];
    size_t to = from + 1;
    while (to < bySum.size() && items[static_cast<size_t>(bySum[to])].size == first.size &&
           items[static_cast<size_t>(bySum[to])].crc == first.crc)
      ++to;
    if (to - from > 1 || presentBySum.count(sum(first.size, first.crc)))
      work.emplace_back(bySum.begin() + static_cast<std::ptrdiff_t>(from), bySum.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  std::atomic<int64_t> compared{0};
  {
    TParallelRun run(static_cast<int>(work.size()), workers, [&](int g) {
      if (stopped()) return;
      std::vector<int>& members = work[static_cast<size_t>(g)];
      std::sort(members.begin(), members.end(),
                [&](int a, int b) { return BetterKeeper(items[static_cast<size_t>(a)], items[static_cast<size_t>(b)]); });
      // Keepers: the first of each set of equal bytes. Every file is read once; a
      // file that cannot be read matches nothing (its writing then says why).
      struct TKeeper {
        int item;
        bool read;
        QByteArray bytes;
      };
      std::vector<TKeeper> keepers;
      for (int m : members) {
        TOrganizeItem& item = items[static_cast<size_t>(m)];
        QByteArray bytes;
        const bool read = ReadFileOrEntry(item.archive, item.path, bytes);
        const auto same = std::find_if(keepers.begin(), keepers.end(), [&](const TKeeper& keeper) {
          return read && keeper.read && keeper.bytes == bytes;
        });
        if (same != keepers.end()) {
          item.action = TOrganizeAction::Duplicate;
          item.sameAs = same->item;
        } else {
          keepers.push_back({m, read, read ? bytes : QByteArray()});
        }
      }
      const TOrganizeItem& first = items[static_cast<size_t>(members.front())];
      const auto [sums, sumsEnd] = presentBySum.equal_range(sum(first.size, first.crc));
      for (auto p = sums; p != sumsEnd; ++p) {
        QByteArray there;
        if (!ReadFileOrEntry(QString(), plan.output + QLatin1Char('/') + present[static_cast<size_t>(p->second)].relative,
                             there))
          continue;
        for (const TKeeper& keeper : keepers)
          if (keeper.read && items[static_cast<size_t>(keeper.item)].action == TOrganizeAction::Write &&
              keeper.bytes == there) {
            items[static_cast<size_t>(keeper.item)].action = TOrganizeAction::Present;
            items[static_cast<size_t>(keeper.item)].target = present[static_cast<size_t>(p->second)].relative;
            break;
          }
      }
      const int64_t done = ++compared;
      if (progress && (done % 64 == 0 || done == static_cast<int64_t>(work.size())))
        progress("compare", done, static_cast<int64_t>(work.size()));
    });
    run.Wait();
  }
  if (stopped()) return fail(QStringLiteral("stopped"));

  if (progress) progress("name", 0, 0);
  // The targets the rule gives (for the files already present too: the ranges of full
  // folders are made from all of them, so that a second run splits as the first did).
  std::vector<QString> wanted(items.size());
  std::vector<QString> games(items.size());  // the game of a known or TOSEC-named item
  std::vector<int> ranks(items.size(), 0);    // its format's place in the preference
  QHash<QString, QString> bases;  // input to the folder Unknown/ paths start from
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    bases[absolute] = info.isDir() ? absolute : QDir::cleanPath(info.absolutePath());
  }
  for (const TOrganizeItem& item : items)
    if (!bases.contains(item.root)) bases[item.root] = QDir::cleanPath(QFileInfo(item.root).absolutePath());
  {
    TParallelRun run(static_cast<int>(items.size()), workers, [&](int index) {
      const size_t i = static_cast<size_t>(index);
      TOrganizeItem& item = items[i];
      if (item.action != TOrganizeAction::Write && item.action != TOrganizeAction::Present) return;
      QString relative;
      if (item.known || item.tosec) {
        relative = rule.Evaluate(item.fields, BaseNameOf(item.path));
        games[i] = GameKey(item.fields);
        ranks[i] = FormatRank(options.prefer, item.path);
      }
      // A tree made by the rule has its extensions in lower case; Unknown/ keeps the
      // paths as they were.
      wanted[i] = relative.isEmpty() ? UnknownTarget(item, bases.value(item.root))
                                     : relative + ExtensionOf(item.path).toLower();
    });
    run.Wait();
  }

  if (progress) progress("prefer", 0, 0);
  // The preferred format of each game.
  if (!options.allFormats && !options.prefer.isEmpty()) {
    QHash<QString, int> best;
    // Where the best of a game is: an item (its index), or a file of the output (-1 - its index).
    QHash<QString, int> bestAt;
    best.reserve(static_cast<qsizetype>(items.size()));
    bestAt.reserve(static_cast<qsizetype>(items.size()));
    // A game whose preferred format is in the output already (a run before this one).
    for (size_t p = 0; p < present.size(); ++p) {
      const TPresentFile& file = present[p];
      if (!file.crcKnown || !lookup) continue;
      const QString game = GameKey(lookup(file.size, file.crc));
      if (game.isEmpty()) continue;
      const int rank = FormatRank(options.prefer, file.relative);
      if (!best.contains(game) || rank < best[game]) {
        best[game] = rank;
        bestAt[game] = -1 - static_cast<int>(p);
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      const TOrganizeItem& item = items[i];
      if ((item.action != TOrganizeAction::Write && item.action != TOrganizeAction::Present) ||
          !(item.known || item.tosec))
        continue;
      const QString& game = games[i];
      if (game.isEmpty()) continue;
      const int rank = ranks[i];
      const auto known = best.constFind(game);
      if (known == best.constEnd() || rank < *known) {
        best[game] = rank;
        bestAt[game] = static_cast<int>(i);
      }
    }
    for (size_t i = 0; i < items.size(); ++i) {
      TOrganizeItem& item = items[i];
      if (item.action != TOrganizeAction::Write || !(item.known || item.tosec)) continue;
      const QString& game = games[i];
      if (game.isEmpty() || ranks[i] <= best.value(game)) continue;
      item.action = TOrganizeAction::NotPreferred;
      const int at = bestAt.value(game);
      const QString kept =
          at < 0 ? plan.output + QLatin1Char('/') + present[static_cast<size_t>(-1 - at)].relative
          : items[static_cast<size_t>(at)].action == TOrganizeAction::Present
              ? plan.output + QLatin1Char('/') + items[static_cast<size_t>(at)].target
              : items[static_cast<size_t>(at)].SourceText();
      item.why = QStringLiteral("another format of the game is kept: %1").arg(kept);
    }
    // Copies of a file that is not written are not written either.
    for (TOrganizeItem& item : items)
      if (item.action == TOrganizeAction::Duplicate &&
          items[static_cast<size_t>(item.sameAs)].action == TOrganizeAction::NotPreferred) {
        item.action = TOrganizeAction::NotPreferred;
        item.why = items[static_cast<size_t>(item.sameAs)].why;
      }
  }

  if (progress) progress("ranges", 0, 0);
  // Full folders split into ranges (not under Unknown/, whose paths are the inputs').
  if (options.maxPerFolder > 0) {
    QHash<QString, std::vector<size_t>> folders;
    for (size_t i = 0; i < items.size(); ++i)
      if (!wanted[i].isEmpty() && !wanted[i].startsWith(QLatin1String("Unknown/")) &&
          (items[i].action == TOrganizeAction::Write || items[i].action == TOrganizeAction::Present))
        folders[FolderOf(wanted[i]).toLower()].push_back(i);
    for (auto it = folders.begin(); it != folders.end(); ++it) {
      std::vector<size_t>& members = it.value();
      if (static_cast<int>(members.size()) <= options.maxPerFolder) continue;
      std::sort(members.begin(), members.end(), [&](size_t a, size_t b) {
        const int order = NameOf(wanted[a]).compare(NameOf(wanted[b]), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : items[a].SourceText() < items[b].SourceText();
      });
      std::vector<std::pair<QString, QString>> bounds;
      const size_t per = static_cast<size_t>(options.maxPerFolder);
      for (size_t from = 0; from < members.size(); from += per) {
        const size_t to = std::min(members.size(), from + per) - 1;
        bounds.push_back({BaseNameOf(wanted[members[from]]), BaseNameOf(wanted[members[to]])});
      }
      const QStringList labels = RangeLabels(bounds);
      for (size_t m = 0; m < members.size(); ++m) {
        QString& target = wanted[members[m]];
        target = JoinPath(JoinPath(FolderOf(target), labels[static_cast<qsizetype>(m / per)]), NameOf(target));
      }
    }
  }

  if (progress) progress("number", 0, 0);
  // Names: never one that is taken, in the output or by another file of the plan.
  std::vector<size_t> order;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].action == TOrganizeAction::Write) order.push_back(i);
  std::vector<QString> lowered(items.size());
  for (size_t i : order) lowered[i] = wanted[i].toLower();
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int compared = lowered[a].compare(lowered[b]);
    return compared != 0 ? compared < 0 : items[a].SourceText() < items[b].SourceText();
  });
  taken.reserve(taken.size() + static_cast<qsizetype>(order.size()) * 2);
  for (size_t i : order) {
    QString target = wanted[i];
    QString lower = lowered[i];
    if (taken.contains(lower)) {
      target = FirstFreeName(wanted[i], [&](const QString& path) { return taken.contains(path.toLower()); });
      lower = target.toLower();
    }
    items[i].target = target;
    taken.insert(lower);
    // Its folders are taken too (a file may not have the name of one).
    for (qsizetype slash = lower.lastIndexOf(QLatin1Char('/')); slash > 0; slash = lower.lastIndexOf(QLatin1Char('/'), slash - 1)) {
      const QString folder = lower.left(slash);
      if (taken.contains(folder)) break;
      taken.insert(folder);
    }
  }
  return true;
}

// ---------------------------------------------------------------- the execution

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The undo log: one JSON object per line, each flushed before the step it names.
class TUndoLog {
 public:
  bool Open(const QString& path, QString* why) {
    if (path.isEmpty()) return true;
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
      if (why) *why = file_.errorString();
      return false;
    }
    return true;
  }
  bool Write(const QJsonObject& record) {
    if (!file_.isOpen()) return true;
    const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    return file_.write(line) == line.size() && file_.flush();
  }
  // The records written so far reach the disk.
  void Sync() {
    if (file_.isOpen()) ::fsync(file_.handle());
  }

 private:
  QFile file_;
};

bool WriteAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// A new part file in folder holding bytes (flushed to the disk with sync, and read back
// equal); its path, or empty with why.
QString WritePart(const QString& folder, const QByteArray& bytes, bool sync, QString* why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString part = folder + QStringLiteral("/.kv-organize-") +
                         QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part");
    const int fd = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
      return {};
    }
    bool ok = WriteAll(fd, bytes.constData(), bytes.size());
    int error = ok ? 0 : errno;
    if (ok && sync && ::fsync(fd) != 0) {
      ok = false;
      error = errno;
    }
    ::close(fd);
    if (ok && sync) {
      // Read back: what the output holds is what the source holds.
      QFile back(part);
      ok = back.open(QIODevice::ReadOnly) && back.readAll() == bytes;
      if (!ok) error = EIO;
    }
    if (!ok) {
      ::unlink(Native(part).constData());
      if (why) *why = QString::fromLocal8Bit(std::strerror(error));
      return {};
    }
    return part;
  }
  if (why) *why = QStringLiteral("no free temporary name");
  return {};
}

// A copy of a file made by the file system itself, sharing the data (a reflink); the
// part file's path, or empty.
QString ClonePart(const QString& folder, const QString& source) {
  const int in = ::open(Native(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {};
  const QString part = folder + QStringLiteral("/.kv-organize-") +
                       QString::number(QRandomGenerator::global()->generate64(), 16) + QStringLiteral(".part");
  const int out = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool ok = out >= 0 && ::ioctl(out, FICLONE, in) == 0;
  if (out >= 0) ::close(out);
  ::close(in);
  if (!ok && out >= 0) ::unlink(Native(part).constData());
  return ok ? part : QString();
}

// Puts a finished file (a part, or the source itself with link) at the first free
// name from target on: never over a file that is there. The name used, or empty.
QString PlaceWithoutReplacing(const QString& output, const QString& from, QString target, bool link, QString* why) {
  for (int k = 2; k < 10000; ++k) {
    const QString full = output + QLatin1Char('/') + target;
    int error = 0;
    if (link) {
      if (::link(Native(from).constData(), Native(full).constData()) != 0) error = errno;
    } else {
      QString reason;
      if (!RenameNoReplace(from, full, &reason)) {
        error = QFileInfo::exists(full) ? EEXIST : EIO;
        if (error != EEXIST && why) *why = reason;
      }
    }
    if (error == 0) return target;
    if (error != EEXIST) {
      if (why && link) *why = QString::fromLocal8Bit(std::strerror(error));
      if (why && why->isEmpty()) *why = QString::fromLocal8Bit(std::strerror(error));
      return {};
    }
    target = JoinPath(FolderOf(target), NumberedName(NameOf(target), k));
  }
  if (why) *why = QStringLiteral("no free name");
  return {};
}

// The file system of a folder to the disk (everything written to it so far).
void SyncFileSystem(const QString& folder) {
  const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// A folder's entries to the disk (a name just given in it).
void SyncFolder(const QString& folder) {
  const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

QJsonObject Record(const char* action, const TOrganizeItem& item, const QString& to) {
  QJsonObject record;
  record[QStringLiteral("action")] = QString::fromLatin1(action);
  if (!item.archive.isEmpty()) record[QStringLiteral("archive")] = item.archive;
  record[QStringLiteral("from")] = item.path;
  record[QStringLiteral("to")] = to;
  record[QStringLiteral("size")] = static_cast<double>(item.size);
  record[QStringLiteral("crc")] = QString::fromStdString(Crc32Text(item.crc));
  return record;
}

}  // namespace

bool ExecuteOrganize(TOrganizePlan& plan, const TOrganizeOptions& options, const QString& undoLog,
                     const std::atomic<bool>* stop, const TOrganizeProgress& progress) {
  const QString& output = plan.output;
  TUndoLog log;
  QString why;
  if (!log.Open(undoLog, &why)) {
    for (TOrganizeItem& item : plan.items)
      if (item.action == TOrganizeAction::Write) item.error = QStringLiteral("the undo log cannot be written: ") + why;
    return false;
  }
  if (!QDir().mkpath(output)) {
    for (TOrganizeItem& item : plan.items)
      if (item.action == TOrganizeAction::Write) item.error = QStringLiteral("the output folder cannot be made");
    return false;
  }
  {
    QJsonObject start;
    start[QStringLiteral("action")] = QStringLiteral("start");
    start[QStringLiteral("output")] = output;
    log.Write(start);
  }
  // What a stopped run left unfinished (the plan found it) goes first.
  for (const QString& part : plan.leftovers) ::unlink(Native(part).constData());

  const bool moving = options.mode == TOrganizeMode::Move;
  const bool linking = options.mode == TOrganizeMode::Link;
  bool allDone = true;
  int64_t done = 0;
  const int64_t total = plan.Count(TOrganizeAction::Write);
  QSet<QString> folders;
  for (TOrganizeItem& item : plan.items) {
    if (item.action != TOrganizeAction::Write) continue;
    if (stop && stop->load()) {
      allDone = false;
      break;
    }
    const QString folder = JoinPath(output, FolderOf(item.target));
    if (!folders.contains(folder)) {
      if (!QDir().mkpath(folder)) {
        item.error = QStringLiteral("the folder %1 cannot be made").arg(folder);
        allDone = false;
        continue;
      }
      folders.insert(folder);
    }
    QString placed, reason;
    const bool plain = item.archive.isEmpty();
    if (plain && (linking || moving)) {
      // A hard link, or a move within the file system: the data is not copied, and the
      // file is in one place or the other at every moment.
      const QString full = output + QLatin1Char('/') + item.target;
      if (!log.Write(Record(linking ? "link" : "move", item, full))) {
        item.error = QStringLiteral("the undo log cannot be written");
        allDone = false;
        break;
      }
      if (linking) {
        placed = PlaceWithoutReplacing(output, item.path, item.target, true, &reason);
      } else {
        placed = PlaceWithoutReplacing(output, item.path, item.target, false, &reason);
        if (!placed.isEmpty()) item.sourceRemoved = true;
      }
    }
    if (placed.isEmpty()) {
      QString part;
      // A reflink where links cannot be made (another file system that shares data).
      if (plain && linking) part = ClonePart(folder, item.path);
      if (part.isEmpty()) {
        QByteArray bytes;
        if (!ReadFileOrEntry(item.archive, item.path, bytes, &reason)) {
          item.error = QStringLiteral("cannot be read: ") + reason;
          allDone = false;
          continue;
        }
        if (bytes.size() != item.size || Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size())) != item.crc) {
          item.error = QStringLiteral("changed since it was planned");
          allDone = false;
          continue;
        }
        part = WritePart(folder, bytes, moving && plain, &reason);
      }
      if (part.isEmpty()) {
        item.error = QStringLiteral("cannot be written: ") + reason;
        allDone = false;
        continue;
      }
      const QString full = output + QLatin1Char('/') + item.target;
      if (!log.Write(Record(moving && plain ? "move" : linking && plain ? "link" : "copy", item, full))) {
        ::unlink(Native(part).constData());
        item.error = QStringLiteral("the undo log cannot be written");
        allDone = false;
        break;
      }
      placed = PlaceWithoutReplacing(output, part, item.target, false, &reason);
      if (placed.isEmpty()) {
        ::unlink(Native(part).constData());
        item.error = QStringLiteral("cannot be placed: ") + reason;
        allDone = false;
        continue;
      }
      if (moving && plain) {
        // The copy is on the disk (its data synced when written, its name now) and
        // equal: the source may go.
        log.Sync();
        SyncFolder(folder);
        if (::unlink(Native(item.path).constData()) == 0) item.sourceRemoved = true;
        else item.error = QStringLiteral("copied, but the source cannot be removed: ") +
                          QString::fromLocal8Bit(std::strerror(errno));
      }
    }
    item.target = placed;
    item.done = true;
    ++done;
    if (progress && (done % 64 == 0 || done == total)) progress("write", done, total);
  }
  log.Sync();

  // Moving: the plain sources whose bytes are in the output now go too (copies of a
  // file written, files whose bytes were there already), once the output is on the
  // disk. (Copying and linking leave every source as it is: nothing to wait for.)
  if (moving && !(stop && stop->load())) {
    SyncFileSystem(output);
    for (TOrganizeItem& item : plan.items) {
      if (!item.archive.isEmpty()) continue;
      QString copy;
      if (item.action == TOrganizeAction::Present) copy = output + QLatin1Char('/') + item.target;
      else if (item.action == TOrganizeAction::Duplicate) {
        const TOrganizeItem& keeper = plan.items[static_cast<size_t>(item.sameAs)];
        if (keeper.action == TOrganizeAction::Present || keeper.done) copy = output + QLatin1Char('/') + keeper.target;
      }
      if (copy.isEmpty()) continue;
      QJsonObject record = Record("remove", item, copy);
      if (!log.Write(record)) break;
      log.Sync();
      if (::unlink(Native(item.path).constData()) == 0) item.sourceRemoved = true;
    }
  }
  return allDone;
}

// ---------------------------------------------------------------- undo

namespace {

bool HoldsBytes(const QString& path, int64_t size, const QString& crc) {
  uint32_t sum = 0;
  uint64_t bytes = 0;
  return Crc32OfFile(Native(path).toStdString(), sum, bytes) && static_cast<int64_t>(bytes) == size &&
         QString::fromStdString(Crc32Text(sum)).compare(crc, Qt::CaseInsensitive) == 0;
}

// Copies a file to a path that is free, through a part file beside it.
bool CopyBack(const QString& from, const QString& to, QString* why) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) {
    if (why) *why = source.errorString();
    return false;
  }
  const QByteArray bytes = source.readAll();
  QDir().mkpath(QFileInfo(to).absolutePath());
  const QString part = WritePart(QFileInfo(to).absolutePath(), bytes, true, why);
  if (part.isEmpty()) return false;
  if (!RenameNoReplace(part, to, why)) {
    ::unlink(Native(part).constData());
    return false;
  }
  return true;
}

}  // namespace

bool UndoOrganize(const QString& undoLog, int* undone, QStringList* messages) {
  int count = 0;
  const auto say = [messages](const QString& text) {
    if (messages) messages->append(text);
  };
  QFile file(undoLog);
  if (!file.open(QIODevice::ReadOnly)) {
    say(QStringLiteral("%1: %2").arg(undoLog, file.errorString()));
    if (undone) *undone = 0;
    return false;
  }
  std::vector<QJsonObject> records;
  QStringList outputs;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) continue;  // a line cut off by a stop
    const QJsonObject record = document.object();
    if (record.value(QStringLiteral("action")).toString() == QLatin1String("start"))
      outputs.append(record.value(QStringLiteral("output")).toString());
    else records.push_back(record);
  }
  file.close();
  bool ok = true;
  QSet<QString> emptied;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const QJsonObject& r = *it;
    const QString action = r.value(QStringLiteral("action")).toString();
    const QString archive = r.value(QStringLiteral("archive")).toString();
    const QString from = r.value(QStringLiteral("from")).toString();
    const QString to = r.value(QStringLiteral("to")).toString();
    const int64_t size = static_cast<int64_t>(r.value(QStringLiteral("size")).toDouble());
    const QString crc = r.value(QStringLiteral("crc")).toString();
    const bool there = QFileInfo(to).isFile() && HoldsBytes(to, size, crc);
    if (action == QLatin1String("copy") || action == QLatin1String("link")) {
      if (!QFileInfo::exists(to)) continue;  // stopped before it was made
      if (!there) {
        say(QStringLiteral("%1 was changed since; it stays").arg(to));
        ok = false;
        continue;
      }
      if (!QFile::remove(to)) {
        say(QStringLiteral("%1 cannot be removed").arg(to));
        ok = false;
        continue;
      }
      emptied.insert(QFileInfo(to).absolutePath());
      ++count;
    } else if (action == QLatin1String("move")) {
      const bool sourceThere = QFileInfo::exists(from);
      if (!there) {
        if (!sourceThere) {
          say(QStringLiteral("%1 is neither at %2 nor as it was at %3").arg(QFileInfo(from).fileName(), from, to));
          ok = false;
        }
        continue;
      }
      QString why;
      if (sourceThere) {
        // Stopped between the copy and the removal: the source is whole.
        if (HoldsBytes(from, size, crc) && QFile::remove(to)) {
          emptied.insert(QFileInfo(to).absolutePath());
          ++count;
        } else {
          say(QStringLiteral("%1 and %2 both exist and differ; both stay").arg(from, to));
          ok = false;
        }
        continue;
      }
      QDir().mkpath(QFileInfo(from).absolutePath());
      if (RenameNoReplace(to, from, &why) || (CopyBack(to, from, &why) && QFile::remove(to))) {
        emptied.insert(QFileInfo(to).absolutePath());
        ++count;
      } else {
        say(QStringLiteral("%1 cannot be put back: %2").arg(from, why));
        ok = false;
      }
    } else if (action == QLatin1String("remove")) {
      // A copy of a file in the output that was removed when moving: made again.
      if (QFileInfo::exists(from)) continue;
      QString why;
      if (there && CopyBack(to, from, &why)) {
        ++count;
      } else {
        say(QStringLiteral("%1 cannot be made again from %2%3").arg(from, to, why.isEmpty() ? QString() : ": " + why));
        ok = false;
      }
    }
    Q_UNUSED(archive);
  }
  // Folders of the output left empty go, up to the output itself.
  for (const QString& start : emptied) {
    for (QString folder = start; !folder.isEmpty();) {
      const bool isOutput = std::any_of(outputs.begin(), outputs.end(), [&](const QString& o) { return o == folder; });
      const bool inOutput = std::any_of(outputs.begin(), outputs.end(),
                                        [&](const QString& o) { return folder.startsWith(o + QLatin1Char('/')); });
      if (isOutput || !inOutput || !QDir().rmdir(folder)) break;
      folder = QFileInfo(folder).absolutePath();
    }
  }
  if (undone) *undone = count;
  if (ok) {
    // A log undone completely is put aside, so that it is never undone twice (beside,
    // never over, one put aside before).
    const QString undoneLog = FirstFreeName(undoLog + QStringLiteral(".undone"), PathTaken);
    QString why;
    if (!RenameNoReplace(undoLog, undoneLog, &why)) {
      say(QStringLiteral("every step was undone, but %1 cannot be renamed to %2: %3; do not undo it again")
              .arg(undoLog, undoneLog, why));
      ok = false;
    }
  }
  return ok;
}

}  // namespace kv
