/*
 * Carries out the renames of scanned lines, forward (a ready new name becomes the file's name) or
 * back (a renamed line returns to its earlier name), for plain files on disk and for entries
 * inside archives. Plain files go one at a time through RenameFile, which checks the destination
 * folder against a cached lower-case list of names, so a name that differs only in letter case
 * counts as taken. All lines of one archive are renamed together in one RenameEntries call; Rename
 * by index keeps the outcomes of the group's later lines in early_ until those lines are asked for
 * or taken. Each outcome swaps path and destination, so a run in the other direction takes the
 * step back. Undo records are appended as one compact JSON object per line and read back, skipping
 * lines without from or to.
 */
#include "tools/Renamer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "formats/archive/ArchiveReader.h"
#include "platform/FileOperations.h"
#include "tools/RenamingRule.h"

namespace kv {

namespace {

// lstat looks at the link itself, not its target, so a name held by a dangling symbolic link still
// counts as existing.
bool Exists(const QByteArray& path) {
  struct stat st;
  return ::lstat(path.constData(), &st) == 0;
}

}  // namespace

// The folder is listed only on its first call and kept in folders_. RenameFile updates the set
// after each of its renames, so later renames into the same folder see those names. Hidden and
// system entries count as well.
QSet<QString>& TRenamer::FolderNames(const QString& folder) {
  auto it = folders_.find(folder);
  if (it != folders_.end()) return *it;
  QSet<QString> names;
  const QStringList list =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : list) names.insert(name.toLower());
  return *folders_.insert(folder, names);
}

// Only a line whose state fits the direction and that has a destination is acted on. Any other
// line comes back with its state, path and destination unchanged and handled not set.
TRenameOutcome TRenamer::Rename(const TScanEntry& line, bool forward) {
  TRenameOutcome outcome;
  outcome.state = line.state;
  outcome.path = line.path;
  outcome.destination = line.destination;
  const bool ready = forward ? (line.state == ssNameReady || line.state == ssFixedNameReady)
                             : (line.state == ssRenamed || line.state == ssFixedRenamed);
  if (!ready || line.destination.isEmpty()) return outcome;
  // An entry alone is an archive's renames of one line.
  if (line.IsArchiveEntry()) return RenameEntries({&line}, forward).front();
  outcome.handled = true;
  return RenameFile(line, outcome);
}

namespace {

// Maps each ready state to its renamed state and back, for example ssFixedNameReady to
// ssFixedRenamed. Any other state stays as it is.
int NextState(int state) {
  switch (state) {
    case ssNameReady: return ssRenamed;
    case ssFixedNameReady: return ssFixedRenamed;
    case ssRenamed: return ssNameReady;
    case ssFixedRenamed: return ssFixedNameReady;
    default: return state;
  }
}

// A line whose new name is its name: done without touching anything (it would otherwise
// be numbered against itself).
TRenameOutcome Unchanged(const TScanEntry& line, TRenameOutcome outcome) {
  outcome.state = NextState(line.state);
  outcome.path = line.path;
  // The destination becomes the path itself, so the line holds no pending change in either
  // direction.
  outcome.destination = line.path;
  return outcome;
}

// A line renamed from one name to another: its path is the new name and its
// destination the old one, so that the other direction takes the step back.
TRenameOutcome Renamed(const TScanEntry& line, TRenameOutcome outcome, const QString& from, const QString& to) {
  outcome.renamed = true;
  outcome.state = NextState(line.state);
  outcome.from = from;
  outcome.to = to;
  outcome.path = to;
  outcome.destination = from;
  return outcome;
}

}  // namespace

TRenameOutcome TRenamer::RenameFile(const TScanEntry& line, TRenameOutcome outcome) {
  const QString source = line.path;
  const QFileInfo sourceInfo(source);
  // A source that has vanished fails here, before any folder is listed.
  if (!Exists(QFile::encodeName(source))) {
    outcome.state = ssRenameFailed;
    outcome.why = QStringLiteral("the file is not there any more");
    return outcome;
  }
  const QString folder = QFileInfo(line.destination).absolutePath();
  QSet<QString>& names = FolderNames(folder);
  const bool sameFolder = sourceInfo.absolutePath() == folder;
  const QString sourceName = sourceInfo.fileName();
  // Taken: a file of that name exists, or one whose name differs only in letter case
  // (the file itself excepted, so that a change of case alone goes through).
  const auto taken = [&](const QString& candidate) {
    const QString name = QFileInfo(candidate).fileName();
    // The file's own exact name is never taken. A destination equal to the source therefore comes
    // back unchanged from FirstFreeName and ends in Unchanged.
    if (sameFolder && name == sourceName) return false;
    // A name that exists on disk is taken even when it matches the source only in case. Only after
    // that check is a case-only match with the source let through, before the cached names would
    // block it.
    if (Exists(QFile::encodeName(candidate))) return true;
    if (sameFolder && name.compare(sourceName, Qt::CaseInsensitive) == 0) return false;
    return names.contains(name.toLower());
  };
  // FirstFreeName starts from the wanted destination and returns a name that the taken test does
  // not reject.
  const QString target = FirstFreeName(line.destination, taken);
  if (target == source) return Unchanged(line, outcome);
  QString why;
  // On failure the outcome carries the reason, and the cached names are left untouched.
  if (!RenameNoReplace(source, target, &why)) {
    outcome.state = ssRenameFailed;
    outcome.why = why;
    return outcome;
  }
  // Keeps the cache in step, so a later line in the same folder can take the freed name and cannot
  // take the new one.
  if (sameFolder) names.remove(sourceName.toLower());
  names.insert(QFileInfo(target).fileName().toLower());
  return Renamed(line, outcome, source, target);
}

// The first line of an archive that is asked for renames every line of that archive from this
// index on. For example, with entries of archive A at indexes 2, 5 and 9, a call for 2 renames all
// three, and the outcomes for 5 and 9 are stored and returned when those indexes are asked for.
TRenameOutcome TRenamer::Rename(const std::vector<TScanEntry>& lines, size_t index, bool forward) {
  const auto early = early_.find(index);
  if (early != early_.end()) {
    TRenameOutcome outcome = std::move(early->second);
    early_.erase(early);
    return outcome;
  }
  const TScanEntry& line = lines[index];
  // A line of an archive that is already done but has no stored outcome is renamed on its own
  // through Rename(line).
  if (!line.IsArchiveEntry() || archivesDone_.contains(line.archive)) return Rename(line, forward);
  archivesDone_.insert(line.archive);
  std::vector<size_t> group;
  std::vector<const TScanEntry*> members;
  for (size_t i = index; i < lines.size(); ++i)
    if (lines[i].IsArchiveEntry() && lines[i].archive == line.archive) {
      group.push_back(i);
      members.push_back(&lines[i]);
    }
  std::vector<TRenameOutcome> outcomes = RenameEntries(members, forward);
  for (size_t k = 1; k < group.size(); ++k) early_[group[k]] = std::move(outcomes[k]);
  return std::move(outcomes[0]);
}

// Returns the stored outcomes that were never asked for, sorted by line index, and empties the
// store.
std::vector<std::pair<size_t, TRenameOutcome>> TRenamer::TakeOutcomesNotAskedFor() {
  std::vector<std::pair<size_t, TRenameOutcome>> left(early_.begin(), early_.end());
  early_.clear();
  std::sort(left.begin(), left.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return left;
}

// The lines are taken to belong to one archive: the archive path comes from the first ready line.
// Outcomes keep the order of lines.
std::vector<TRenameOutcome> TRenamer::RenameEntries(const std::vector<const TScanEntry*>& lines, bool forward) {
  std::vector<TRenameOutcome> outcomes(lines.size());
  std::vector<size_t> ready;
  for (size_t k = 0; k < lines.size(); ++k) {
    const TScanEntry& line = *lines[k];
    TRenameOutcome& outcome = outcomes[k];
    outcome.state = line.state;
    outcome.path = line.path;
    outcome.destination = line.destination;
    const bool due = forward ? (line.state == ssNameReady || line.state == ssFixedNameReady)
                             : (line.state == ssRenamed || line.state == ssFixedRenamed);
    if (!due || line.destination.isEmpty()) continue;
    outcome.handled = true;
    ready.push_back(k);
  }
  if (ready.empty()) return outcomes;
  const auto failAll = [&](const QString& why) {
    for (size_t k : ready) {
      outcomes[k].state = ssRenameFailed;
      outcomes[k].why = why;
    }
    // Returns a copy of every outcome, with the ready ones marked failed.
    return outcomes;
  };
  const QString archivePath = lines[ready.front()]->archive;
  const std::string archive = QFile::encodeName(archivePath).toStdString();
  if (!CanRenameArchiveEntries(archive)) return failAll(QStringLiteral("entries of this kind of archive cannot be renamed"));
  const TArchiveListing listing = ListArchive(archive, {}, false);
  if (listing.code != acOk) return failAll(QString::fromStdString(listing.error));
  // Entry names are compared with "/" as their only delimiter. The renames of the lines
  // are made together: a new name is free when no entry that keeps its name has it and
  // no earlier line takes it, so that names may pass from one entry to another.
  const auto normal = [](QString name) { return name.replace(QLatin1Char('\\'), QLatin1Char('/')); };
  std::vector<QString> entryNames;
  for (const TArchiveEntry& entry : listing.entries) entryNames.push_back(normal(QString::fromStdString(entry.name)));
  // The entry of each ready line (-1: none), each entry taken by one line only.
  std::vector<int> entryOf(lines.size(), -1);
  std::vector<bool> leaving(entryNames.size(), false);
  for (size_t k : ready) {
    const QString source = normal(lines[k]->path);
    int found = -1;
    // An exact match ends the search at once. Otherwise the first case-insensitive match is kept
    // while the search goes on for an exact one. Entries already leaving are skipped.
    for (int i = 0; i < static_cast<int>(entryNames.size()); ++i) {
      if (leaving[static_cast<size_t>(i)]) continue;
      if (entryNames[static_cast<size_t>(i)] == source) {
        found = i;
        break;
      }
      if (found < 0 && entryNames[static_cast<size_t>(i)].compare(source, Qt::CaseInsensitive) == 0) found = i;
    }
    if (found < 0) {
      outcomes[k].state = ssRenameFailed;
      outcomes[k].why = QStringLiteral("the archive holds no such entry");
      continue;
    }
    entryOf[k] = found;
    // A line whose new name is the entry's own keeps it.
    if (normal(lines[k]->destination) != entryNames[static_cast<size_t>(found)]) leaving[static_cast<size_t>(found)] = true;
  }
  // staying holds, in lower case, every entry that keeps its name, including entries no line
  // mentions. assigned collects the targets given so far.
  QSet<QString> staying, assigned;
  for (size_t i = 0; i < entryNames.size(); ++i)
    if (!leaving[i]) staying.insert(entryNames[i].toLower());
  std::vector<TEntryRename> renames;
  std::vector<size_t> renamed;  // the lines of renames, in step
  std::vector<QString> sources, targets;
  for (size_t k : ready) {
    if (entryOf[k] < 0) continue;
    const TScanEntry& line = *lines[k];
    const QString& sourceName = entryNames[static_cast<size_t>(entryOf[k])];
    const auto taken = [&](const QString& candidate) {
      // The entry itself (a change of letter case alone goes through).
      if (candidate.compare(sourceName, Qt::CaseInsensitive) == 0) return false;
      const QString lower = candidate.toLower();
      return staying.contains(lower) || assigned.contains(lower);
    };
    // When two lines want the same free name, the first gets it. The second sees it in assigned
    // and receives another name from FirstFreeName.
    const QString target = FirstFreeName(normal(line.destination), taken);
    if (target == sourceName) {
      outcomes[k] = Unchanged(line, outcomes[k]);
      continue;
    }
    assigned.insert(target.toLower());
    // The source name is the listing's own spelling, not the normalised one, so the archive code
    // gets the name exactly as it is stored.
    renames.push_back({listing.entries[static_cast<size_t>(entryOf[k])].name, target.toStdString()});
    renamed.push_back(k);
    sources.push_back(sourceName);
    targets.push_back(target);
  }
  if (renames.empty()) return outcomes;
  std::string why;
  // The renames are applied in one call. If it fails, only the lines that were to change are
  // marked failed; lines found unchanged keep their outcome.
  if (RenameArchiveEntries(archive, renames, &why) != acOk) {
    for (size_t k : renamed) {
      outcomes[k].state = ssRenameFailed;
      outcomes[k].why = QString::fromStdString(why);
    }
    return outcomes;
  }
  for (size_t r = 0; r < renamed.size(); ++r)
    outcomes[renamed[r]] = Renamed(*lines[renamed[r]], outcomes[renamed[r]], sources[r], targets[r]);
  return outcomes;
}

// --- the undo log

bool AppendRenameRecord(const QString& logPath, const TRenameRecord& record) {
  // Archive, crc and size are written only when they are set, so a plain rename record holds just
  // from and to.
  QJsonObject object;
  if (!record.archive.isEmpty()) object.insert(QStringLiteral("archive"), record.archive);
  object.insert(QStringLiteral("from"), record.from);
  object.insert(QStringLiteral("to"), record.to);
  if (!record.crc.isEmpty()) object.insert(QStringLiteral("crc"), record.crc);
  if (!record.size.isEmpty()) object.insert(QStringLiteral("size"), record.size);
  QFile file(logPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
  // Flush and then fsync, so the record reaches the disk before the step it logs is taken.
  if (file.write(line) != line.size() || !file.flush()) return false;
  ::fsync(file.handle());
  return true;
}

// Records are appended to the given vector, which is not cleared first. The function returns false
// only when the log cannot be opened; malformed lines are counted in skipped.
bool ReadRenameLog(const QString& logPath, std::vector<TRenameRecord>& records, int* skipped) {
  QFile file(logPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  int bad = 0;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.isEmpty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    TRenameRecord record;
    record.archive = object.value(QStringLiteral("archive")).toString();
    record.from = object.value(QStringLiteral("from")).toString();
    record.to = object.value(QStringLiteral("to")).toString();
    record.crc = object.value(QStringLiteral("crc")).toString();
    record.size = object.value(QStringLiteral("size")).toString();
    // A line that is not a JSON object gives an empty object, so its from field is empty and it is
    // counted as bad along with records that lack a name.
    if (!document.isObject() || record.from.isEmpty() || record.to.isEmpty()) {
      ++bad;
      continue;
    }
    records.push_back(record);
  }
  if (skipped) *skipped = bad;
  return true;
}

}  // namespace kv
