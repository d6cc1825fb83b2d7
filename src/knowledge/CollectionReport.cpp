#include "knowledge/CollectionReport.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/EntryCopies.h"
#include "knowledge/DatabaseFilter.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/PlainscanData.h"
#include "model/CRC32.h"

namespace kv {
namespace {

constexpr size_t kRecordsPerRead = 500;

// The key files and records are matched by: the size in plain decimal and the CRC in
// upper case. Empty when either is missing.
QString KeyOf(int64_t size, const QString& crc) {
  if (size < 0 || crc.isEmpty()) return {};
  return QString::number(size) + QLatin1Char('\t') + crc.toUpper();
}

// Why a plain file cannot be read, as the file system says it.
QString ReadError(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return file.errorString();
  return QStringLiteral("cannot be read");
}

}  // namespace

QStringList CompleteChecksums(std::vector<TCollectionFile>& files, int workers) {
  std::vector<QString> errors(files.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      TCollectionFile& file = files[i];
      if (!file.crc.isEmpty()) continue;
      uint32_t crc = 0;
      if (file.archive.isEmpty()) {
        uint64_t size = 0;
        if (!Crc32OfFile(QFile::encodeName(file.path).toStdString(), crc, size)) {
          errors[i] = ReadError(file.path);
          continue;
        }
        file.size = static_cast<int64_t>(size);
      } else {
        // An archive that stores no CRC of its entries: the entry is taken out for it.
        QByteArray bytes;
        if (!ReadFileOrEntry(file.archive, file.path, bytes, &errors[i])) continue;
        crc = Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
        file.size = static_cast<int64_t>(bytes.size());
      }
      file.crc = QString::fromStdString(Crc32Text(crc));
    }
  };
  const int count = std::clamp(workers, 1, static_cast<int>(std::max<size_t>(files.size(), 1)));
  std::vector<std::thread> threads;
  for (int t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  QStringList unreadable;
  for (size_t i = 0; i < files.size(); ++i)
    if (!errors[i].isEmpty()) unreadable << files[i].Text() + QStringLiteral(": ") + errors[i];
  return unreadable;
}

bool CollectionRecords(TKnowledgeBase& knowledge, const std::vector<TCollectionFile>& files, TReportRecords kind,
                       const QString& source, std::vector<TReportRecord>& records, QString& error) {
  records.clear();
  // Where each size and CRC is found in the collection.
  QHash<QString, QStringList> found;
  for (const TCollectionFile& file : files) {
    const QString key = KeyOf(file.size, file.crc);
    if (!key.isEmpty()) found[key].append(file.Text());
  }
  TPlainscanSelection selection;
  if (!source.isEmpty()) selection.filter.push_back({QStringLiteral("Source"), TFilterCondition::Equals, source});
  std::vector<int64_t> ids;
  if (!ReadPlainscanIds(knowledge, selection, ids, error)) return false;
  if (!source.isEmpty() && ids.empty()) {
    error = QStringLiteral("no record has the Source \"%1\"").arg(source);
    return false;
  }
  // The records are read a page at a time: a large table is never held whole.
  for (size_t first = 0; first < ids.size(); first += kRecordsPerRead) {
    const std::vector<int64_t> page(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                    ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kRecordsPerRead)));
    const std::vector<TPlainscanRecord> read = ReadPlainscanRecords(knowledge, page);
    // A page that comes back short could not be read whole (or another program deleted
    // records meanwhile): a report without them would call their files missing.
    if (read.size() != page.size()) {
      error = QStringLiteral("the records cannot be read");
      return false;
    }
    for (const TPlainscanRecord& record : read) {
      TReportRecord line;
      line.id = record.id;
      bool sized = false;
      const qlonglong size = record.Value(QStringLiteral("FileSize")).toLongLong(&sized);
      line.size = sized ? size : -1;
      line.crc = record.Value(QStringLiteral("CRC")).toUpper();
      const auto where = found.constFind(KeyOf(line.size, line.crc));
      const bool inCollection = where != found.cend();
      if (inCollection != (kind == TReportRecords::Found)) continue;
      if (inCollection) line.paths = *where;
      line.source = record.Value(QStringLiteral("Source"));
      line.gameName = record.Value(QStringLiteral("GameName"));
      line.publisher = record.Value(QStringLiteral("Publisher"));
      line.year = record.Value(QStringLiteral("Year"));
      records.push_back(std::move(line));
    }
  }
  return true;
}

std::vector<TDuplicateGroup> DuplicateGroups(const std::vector<TCollectionFile>& files, QStringList& unreadable) {
  // Candidates by size and CRC, in the order of their first file.
  QHash<QString, std::vector<size_t>> byKey;
  std::vector<QString> keys;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].size <= 0) continue;
    const QString key = KeyOf(files[i].size, files[i].crc);
    if (key.isEmpty()) continue;
    auto& members = byKey[key];
    if (members.empty()) keys.push_back(key);
    members.push_back(i);
  }
  std::vector<TDuplicateGroup> groups;
  for (const QString& key : keys) {
    const std::vector<size_t>& members = byKey[key];
    if (members.size() < 2) continue;
    // The members split into classes of equal bytes; each class keeps the bytes of its
    // first member to compare the others with.
    struct TClass {
      QByteArray bytes;
      std::vector<size_t> members;
    };
    std::vector<TClass> classes;
    for (const size_t member : members) {
      QByteArray bytes;
      QString why;
      if (!ReadFileOrEntry(files[member].archive, files[member].path, bytes, &why)) {
        unreadable << files[member].Text() + QStringLiteral(": ") + why;
        continue;
      }
      const auto same = std::find_if(classes.begin(), classes.end(), [&](const TClass& c) { return c.bytes == bytes; });
      if (same != classes.end()) same->members.push_back(member);
      else classes.push_back({std::move(bytes), {member}});
    }
    for (const TClass& c : classes) {
      if (c.members.size() < 2) continue;
      TDuplicateGroup group;
      group.size = files[c.members.front()].size;
      group.crc = files[c.members.front()].crc.toUpper();
      for (const size_t member : c.members) group.paths << files[member].Text();
      groups.push_back(std::move(group));
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const TDuplicateGroup& a, const TDuplicateGroup& b) { return a.paths.size() > b.paths.size(); });
  return groups;
}

}  // namespace kv
