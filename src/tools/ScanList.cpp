/*
 * Keeps the lines of a scan or renamer list, with a hash from each line's shown path to its
 * position, and supplies the work functions that fill and name those lines. `entries_` and
 * `index_` must stay in step. Every method that removes or reorders lines ends in `Reindex()`, and
 * a rename reports its old path through `PathChanged()`. Files are collected in two steps:
 * `WalkFolder()` finds them, then `EntriesOfFile()` turns each found file into lines. Naming is
 * split in two: the `...NeedsIdentify()` checks and the callback run on a worker against a copy of
 * the line, then `ApplyScan()` or `ApplyRecalculation()` writes the answer into the list.
 * `TParallelRun` hands indexes to its threads from one atomic counter and flags each finished
 * index, so a caller can apply results in index order.
 */
#include "tools/ScanList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "formats/archive/ArchiveReader.h"
#include "model/FileTypes.h"
#include "formats/GameInfo.h"
#include "model/CRC32.h"
#include "tools/RenamingRule.h"

namespace kv {

// --- the list

bool TScanList::Add(TScanEntry entry) {
  const QString text = entry.Text();
  // QHash compares keys exactly, so "A.TAP" and "a.tap" are two different lines.
  const auto it = index_.constFind(text);
  if (it != index_.constEnd()) {
    // For a path already listed, the existing line goes back to ssReady and keeps its destination,
    // CRC and game info; the incoming entry is dropped.
    entries_[static_cast<size_t>(*it)].state = ssReady;
    return false;
  }
  entry.state = ssReady;
  entry.destination.clear();
  index_.insert(text, Count());
  entries_.push_back(std::move(entry));
  return true;
}

// Returns -1 when no line shows that text.
int TScanList::Find(const QString& text) const { return index_.value(text, -1); }

void TScanList::Clear() {
  entries_.clear();
  index_.clear();
}

void TScanList::RemoveSelected() {
  // Removing lines shifts the positions of the later ones, so the whole index is rebuilt.
  std::erase_if(entries_, [](const TScanEntry& e) { return e.selected; });
  Reindex();
}

void TScanList::Sort() {
  // Being stable, lines with equal state whose texts differ only in case, such as "A.tap" and
  // "a.tap", keep their current relative order.
  std::stable_sort(entries_.begin(), entries_.end(), [](const TScanEntry& a, const TScanEntry& b) {
    if (a.state != b.state) return a.state < b.state;
    return a.Text().compare(b.Text(), Qt::CaseInsensitive) < 0;
  });
  Reindex();
}

void TScanList::PathChanged(int line, const QString& oldText) {
  // The old key is dropped only while it still points at this line, so another line that now owns
  // that text keeps its mapping.
  if (index_.value(oldText, -1) == line) index_.remove(oldText);
  // insert overwrites any mapping the new text had.
  index_.insert(Entry(line).Text(), line);
}

void TScanList::Reindex() {
  index_.clear();
  // If two lines share a text, the later one is the one found.
  for (int i = 0; i < Count(); ++i) index_.insert(Entry(i).Text(), i);
}

std::vector<int> TScanList::Handled(bool selectedOnly) const {
  std::vector<int> lines;
  for (int i = 0; i < Count(); ++i)
    if (!selectedOnly || Entry(i).selected) lines.push_back(i);
  return lines;
}

TScanList::TCounts TScanList::Counts(bool selectedOnly) const {
  TCounts counts;
  for (const TScanEntry& e : entries_) {
    if (selectedOnly && !e.selected) continue;
    // Every counted line adds to lines; ssIdentified, ssNotIdentified, ssRenameFailed and ssNoName
    // add to nothing else.
    ++counts.lines;
    if (e.state == ssReady) ++counts.ready;
    if (e.state == ssNameReady || e.state == ssFixedNameReady) ++counts.readyForRenaming;
    if (e.state == ssRenamed || e.state == ssFixedRenamed) ++counts.renamed;
  }
  return counts;
}

QString TScanList::StatusText(bool selectedOnly) const {
  const TCounts counts = Counts(selectedOnly);
  QString text = selectedOnly ? QStringLiteral("%1 selected file(s)").arg(counts.lines)
                              : QStringLiteral("%1 file(s)").arg(Count());
  if (counts.ready > 0) text += QStringLiteral(", %1 ready for scanning").arg(counts.ready);
  if (counts.readyForRenaming > 0) text += QStringLiteral(", %1 ready for renaming").arg(counts.readyForRenaming);
  if (counts.renamed > 0) text += QStringLiteral(", %1 properly renamed").arg(counts.renamed);
  return text;
}

// --- collecting files

namespace {

void Walk(const QString& folder, bool subFolders, const std::atomic<bool>* stop, std::vector<TFoundFile>& files) {
  const QFileInfoList infos =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& info : infos) {
    // Checked before each entry; on a stop the files found so far are kept.
    if (stop && stop->load()) return;
    if (info.isDir()) {
      // A link to a folder could lead back up the tree.
      if (subFolders && !info.isSymLink()) Walk(info.filePath(), subFolders, stop, files);
    } else if (info.isFile()) {
      // The size comes from the walk, so a plain file is never opened here.
      files.push_back({info.filePath(), info.size()});
    }
  }
}

}  // namespace

std::vector<TFoundFile> WalkFolder(const QString& folder, bool subFolders, const std::atomic<bool>* stop, int workers) {
  std::vector<TFoundFile> files;
  // With one worker, or without sub-folders, the plain recursive walk is used.
  if (workers <= 1 || !subFolders) {
    Walk(folder, subFolders, stop, files);
    return files;
  }
  // The sub-folders of the folder are walked side by side; their files join the
  // folder's own in the order one walk would give.
  const QFileInfoList infos =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  // There is one result vector per top-level entry, by position, so the joined order does not
  // depend on which worker ends first.
  std::vector<std::vector<TFoundFile>> parts(static_cast<size_t>(infos.size()));
  {
    // Each index writes only its own parts[i]; top-level files are taken over one by one, and
    // top-level folders are walked in full.
    TParallelRun run(static_cast<int>(infos.size()), workers, [&](int i) {
      const QFileInfo& info = infos[i];
      if (stop && stop->load()) return;
      if (info.isDir()) {
        if (!info.isSymLink()) Walk(info.filePath(), true, stop, parts[static_cast<size_t>(i)]);
      } else if (info.isFile()) {
        parts[static_cast<size_t>(i)].push_back({info.filePath(), info.size()});
      }
    });
    // The threads are joined before parts is read; the destructor at the end of the block would
    // also stop the run first.
    run.Wait();
  }
  // Parts are joined in name order, giving the same list a single walk would give.
  for (std::vector<TFoundFile>& part : parts)
    files.insert(files.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return files;
}

std::vector<TScanEntry> EntriesOfFile(const TFoundFile& file, int mode, const QString& supportedTypes) {
  std::vector<TScanEntry> lines;
  // The locally encoded file name is what the archive reader and the extension test take.
  const std::string native = QFile::encodeName(file.path).toStdString();
  // A plain file gives at most one line, with an empty CRC that is worked out later.
  if (!IsArchiveExtension(native)) {
    if (ExtensionInList(file.path, supportedTypes)) {
      TScanEntry entry;
      entry.path = file.path;
      entry.size = QString::number(file.size);
      lines.push_back(std::move(entry));
    }
    return lines;
  }
  // An archive gives nothing without afArchives, even when its own extension is in the supported
  // list.
  if (!(mode & afArchives)) return lines;
  // Only the entries of supported types are kept (and, where the archive stores no
  // CRC32, decompressed for it).
  const TArchiveListing listing = ListArchive(
      native, [&](const std::string& name) { return ExtensionInList(QString::fromStdString(name), supportedTypes); });
  for (const TArchiveEntry& item : listing.entries) {
    // Directories, links, entries without a stored CRC and entries of size 0 or less give no line.
    if (item.directory || item.link || !item.hasCrc || item.size <= 0) continue;
    TScanEntry entry;
    entry.archive = file.path;
    entry.path = QString::fromStdString(item.name);
    entry.size = QString::number(item.size);
    // The CRC comes from the listing, so a scan of this line can skip reading it.
    entry.crc = QString::fromStdString(Crc32Text(item.crc));
    lines.push_back(std::move(entry));
  }
  return lines;
}

QString SpectrumExtensions() {
  QStringList extensions;
  // Id 0 is not looked at.
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& row = FileTypeRow(id);
    if (!(row.Flags & ftSpectrumFile)) continue;
    for (int k = 0; k < row.ExtensionCount; ++k) {
      const QString extension =
          QString::fromLatin1(row.Extensions[k].data(), static_cast<qsizetype>(row.Extensions[k].size())).toLower();
      // Extensions are lower-cased, and empty or repeated ones are dropped in first-seen order;
      // "TAP" and "tap" give one "tap".
      if (!extension.isEmpty() && !extensions.contains(extension)) extensions.append(extension);
    }
  }
  return extensions.join(QLatin1Char(';'));
}

// --- identifying and naming

// A line's destination is its new path (for an entry: its new path inside the archive).

bool ScanNeedsIdentify(const TScanEntry& entry, const TRenamingRule* rule) {
  // A fixed-text rule names a line without its game, so the callback is not asked.
  return entry.state == ssReady && !(rule && rule->IsFixedText());
}

void ApplyScan(TScanEntry& entry, const TRenamingRule* rule, const TIdentifyResult* result) {
  // Only lines waiting for a scan change; any other state is left as it is.
  if (entry.state != ssReady) return;
  if (rule && rule->IsFixedText()) {
    // The fixed text is evaluated with empty game info; an empty result leaves the line in
    // ssReady.
    entry.destination = rule->Evaluate(QString(), entry.path, QString(), -1);
    if (!entry.destination.isEmpty()) entry.state = ssFixedNameReady;
    return;
  }
  // A null result (not asked) leaves the line in ssReady.
  if (!result) return;
  // A CRC of exactly eight characters is kept whatever the code, even when the line is not
  // identified.
  if (result->crc.size() == 8) entry.crc = result->crc;
  if (result->code == 0) {
    entry.gameInfo = result->gameInfo;
    entry.state = ssIdentified;
    if (rule) {
      // With a rule (renamer mode), the identified line is named at once; an empty name gives
      // ssNoName.
      entry.destination = rule->Evaluate(QString(), entry.path, result->gameInfo, -1);
      entry.state = entry.destination.isEmpty() ? ssNoName : ssNameReady;
    }
  } else if (result->code == 3) {
    // Code 3 keeps the answer's game info too; any other code leaves the line in ssReady.
    entry.gameInfo = result->gameInfo;
    entry.state = ssNotIdentified;
  }
}

bool RecalculateNeedsIdentify(const TScanEntry& entry, const TRenamingRule& rule, bool haveCallback) {
  // All conditions must hold; a fixed-text rule, a missing CRC or a rule without game fields is
  // named without asking.
  return entry.state != ssReady && !rule.IsFixedText() && !entry.crc.isEmpty() && rule.UsesGameInfo() && haveCallback;
}

void ApplyRecalculation(TScanEntry& entry, const TRenamingRule& rule, bool haveCallback,
                        const TIdentifyResult* result) {
  // A line still in ssReady has no CRC or game yet and is left for a scan.
  if (entry.state == ssReady) return;
  const auto nameWithout = [&] {
    // The name is made without game info; an empty result gives ssNoName, a name gives
    // ssFixedNameReady.
    entry.destination = rule.Evaluate(QString(), entry.path, QString(), -1);
    entry.state = entry.destination.isEmpty() ? ssNoName : ssFixedNameReady;
  };
  if (rule.IsFixedText()) {
    nameWithout();
  } else if (entry.crc.isEmpty()) {
    // Without a CRC no rule other than fixed text is evaluated; the line gets ssNoName.
    entry.destination.clear();
    entry.state = ssNoName;
  } else if (rule.UsesGameInfo() && haveCallback) {
    // Not asked, so the line keeps its state and name.
    if (!result) return;
    if (result->code == 0) {
      entry.gameInfo = result->gameInfo;
      entry.destination = rule.Evaluate(QString(), entry.path, result->gameInfo, -1);
      entry.state = entry.destination.isEmpty() ? ssNoName : ssNameReady;
    } else if (result->code == 3) {
      // Code 3 changes only the state; the old destination and game info stay.
      entry.state = ssNotIdentified;
    }
  } else {
    // A rule without game fields, or no callback, is named from the path alone.
    nameWithout();
  }
}

// --- running work on workers

TParallelRun::TParallelRun(int count, int workers, std::function<void(int)> work, std::function<void()> notify)
    : count_(std::max(count, 0)),
      work_(std::move(work)),
      finished_(new std::atomic<uint8_t>[static_cast<size_t>(std::max(count, 1))]()),
      notify_(std::move(notify)) {
  // Workers are kept between 1 and the count; 3 indexes with 8 asked give 3 threads.
  workers = std::clamp(workers, 1, std::max(count_, 1));
  // With nothing to run no thread starts; running_ stays 0, so Done() is true at once.
  if (count_ == 0) return;
  // running_ is set before any thread starts, so Done() cannot read 0 while threads are still
  // starting.
  running_ = workers;
  for (int w = 0; w < workers; ++w)
    threads_.emplace_back([this] {
      for (;;) {
        if (stop_.load()) break;
        // fetch_add gives each index to exactly one thread, and indexes start in rising order.
        const int index = next_.fetch_add(1);
        if (index >= count_) break;
        work_(index);
        // The release store pairs with the acquire in Finished(), so a caller that sees the flag
        // also sees what work_ wrote for that index.
        finished_[static_cast<size_t>(index)].store(1, std::memory_order_release);
        finishedCount_.fetch_add(1);
        // notify_ runs on the worker after each index and once more as the thread ends.
        if (notify_) notify_();
      }
      running_.fetch_sub(1);
      if (notify_) notify_();
    });
}

TParallelRun::~TParallelRun() {
  // An index already running completes; no new one starts before the threads are joined.
  Stop();
  Wait();
}

void TParallelRun::Wait() {
  // The joinable check lets Wait() be called more than once, as by a caller and then by the
  // destructor.
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

// hardware_concurrency() may return 0 when unknown; that gives 1 worker.
int ScanWorkerCount() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

}  // namespace kv
