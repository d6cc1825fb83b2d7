#include "browser/Explorer.h"

#include <QCoreApplication>
#include <QTimer>
#include <QFile>
#include <QThread>

#include "model/CRC32.h"
#include "model/FileTypes.h"

namespace kv {

// --- queue items

bool Tlocatefileitem::Execute(TExplorer& explorer, bool) { return explorer.LocateFile(FileName); }

bool Tshellopenitem::Execute(TExplorer& explorer, bool previousResult) {
  if (!previousResult) explorer.OpenFocused();
  return false;
}

bool Texploreitemdata::Execute(TExplorer& explorer, bool) {
  explorer.ExecuteExploreJob(explorer.List().RowOfItem(ItemId, RowIndex), JobKind);
  return false;
}

bool Texploreitemdata_zipped::Execute(TExplorer& explorer, bool) {
  // The entry's archive and name travel with the job for the compressed-folders work.
  explorer.ExecuteExploreJob(explorer.List().RowOfItem(ItemId, RowIndex), JobKind);
  return false;
}

bool Tschedulelist::ExecuteHead(TExplorer& explorer) {
  if (items_.empty()) return false;
  std::unique_ptr<Tscheduleitem> item = std::move(items_.front());
  items_.pop_front();
  const bool previous = LastResult;
  LastResult = false;
  LastResult = item->Execute(explorer, previous);
  return true;
}

// --- TExplorer

struct TExplorer::TScanAll {
  std::vector<std::function<void(bool)>> thens;
  IScanProgress* progress = nullptr;
  bool detect = false;
  bool rowsStarted = false;
  bool handedOut = false;
  bool complete = true;
  int count = 0;
  int nextRow = 0;
  int started = 0;  // pieces of work the scan started
};

TExplorer::TExplorer(TFileList& list, TBrowserOptions& options, QObject* parent)
    : QObject(parent), list_(list), options_(options) {
  connect(&list_, &TFileList::RowsReplaced, this, &TExplorer::ForgetWork);
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
  infoPool_.setMaxThreadCount(1);
}

TExplorer::~TExplorer() {
  // Work not started is dropped; information files being written are finished.
  cancel_->store(true);
  pool_.clear();
  pool_.waitForDone();
  infoPool_.waitForDone();
}

void TExplorer::SetWorkerCount(int count) { pool_.setMaxThreadCount(std::max(1, count)); }

template <class Result, class Work, class Apply>
void TExplorer::StartRowJob(Work work, Result failed, Apply apply) {
  const auto cancel = cancel_;
  ++underWay_;
  pool_.start([this, work = std::move(work), failed = std::move(failed), apply = std::move(apply), cancel]() mutable {
    // Work not started before the rows were replaced is skipped. Work that breaks (the
    // memory exhausted by a huge file, say) gives the failed result: the program runs on.
    const bool cancelled = cancel->load();
    Result result;
    if (!cancelled) {
      try {
        result = work();
      } catch (...) {
        result = failed;
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, apply = std::move(apply), result = std::move(result), cancelled]() mutable {
          --underWay_;
          apply(std::move(result), cancelled);
          UpdateScanCaption();
          WorkerDone();
          if (scan_) ScanProgressed();
        },
        Qt::QueuedConnection);
  });
  UpdateScanCaption();
}

void TExplorer::ForgetWork() {
  // A scan of the rows being replaced ends, stopped: what follows it must not take the
  // new rows for the scanned ones.
  FinishScan(false);
  ExploreQueue.Clear();
  // Results of work for the old rows are dropped when they arrive; work not yet
  // started skips its file.
  ++generation_;
  cancel_->store(true);
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  examining_.clear();
  UpdateScanCaption();
}

const TCacheItem* TExplorer::CacheItem(int row) const { return list_.ValidRow(row) ? &list_.Item(row).Cache : nullptr; }

QString TExplorer::RowName(int row) const { return list_.Name(row); }

QString TExplorer::RowPath(int row) const { return list_.FullPath(row); }

int TExplorer::FindRow(quint64 id, int hint) const { return list_.RowOfItem(id, hint); }

void TExplorer::Redraw(int row) {
  host_->RedrawRow(row);
  emit RowChanged(row);
}

// --- the row fill

void TExplorer::FillRow(int row) {
  if (list_.UpdateCount > 0 || row < 0 || row >= list_.RowCount()) return;
  // Rows are examined once the stored information of their folder has been applied,
  // so that a restored row is never read again.
  StartRowWork(row, host_->ReportStyle() && DetectionActive() && !infoPending_, true);
}

void TExplorer::StartRowWork(int row, bool detect, bool deferred) {
  if (list_.ArchiveMode()) {
    if (detect) ExamineArchiveEntry(row);
    if (list_.ThumbnailMode) RequestEntryThumbnail(row, list_.CurrentArchive, RowName(row), deferred);
    return;
  }
  switch (list_.Kind(row)) {
    case ik_file:
      if (detect) ExamineFileRow(row);
      if (list_.ThumbnailMode) RequestFileThumbnail(row, deferred);
      break;
    case ik_archive:
      if (detect && options_.FileScanFindFirstInZippedFiles) ExamineArchiveRow(row, deferred);
      if (list_.ThumbnailMode && options_.FindFirstThumbnailInZippedFiles) RequestArchiveThumbnail(row, deferred);
      break;
    default: break;
  }
}

void TExplorer::ExamineFileRow(int row) {
  if (list_.ArchiveMode() || list_.Kind(row) != ik_file || list_.DetectionState(row) != dsNotExamined) return;
  if (list_.CurrentPlace.Path().isEmpty()) return;
  const TListItem& item = list_.Item(row);
  if (item.Size < 0 || (options_.FileScanLimitizeFileSize && item.Size > options_.FileScanMaximumAllowedFileSize) ||
      !ExtensionInList(item.Name, options_.SupportedFileTypes)) {
    list_.SetDetectionState(row, dsNotExaminable);
    return;
  }
  // Examined before (restored, or before the row count was set again): the state
  // comes back from the fields without reading the file.
  if (item.Examined()) {
    list_.SetDetectionState(row, item.StateFromFields());
    return;
  }
  StartFileExamination(row);
}

void TExplorer::StartFileExamination(int row) {
  const TListItem& item = list_.Item(row);
  const quint64 id = item.Id;
  if (examining_.contains(id)) return;
  examining_.insert(id);
  const QString name = item.Name;
  const QString path = RowPath(row);
  const int64_t size = item.Size;
  const bool archiveInfo =
      options_.FileScanScanForArchiveInfo && ExtensionInList(name, options_.ArchiveInfoFileTypes);
  // Only files within the examination limit are loaded whole for their archive information.
  const int64_t wholeReadLimit = options_.FileScanMaximumAllowedFileSize;
  const quint64 generation = generation_;
  TExamineResult failed;
  failed.failed = true;
  // The lookup runs on the worker too, right after the CRC32.
  StartRowJob(
      [work = work_, identifier = identifier_, addInfo = options_.KnowledgeAddFileInfo, folder = IdentifyFolder(),
       name, path, size, archiveInfo, wholeReadLimit] {
        TExamineResult result = work.examine(path, size, archiveInfo, wholeReadLimit);
        if (result.ok)
          result.found = identifier->IdentifyFile(addInfo, folder, QString::fromStdString(Crc32Text(result.crc)),
                                                  QString::number(size), name);
        return result;
      },
      failed,
      [this, generation, id, row](TExamineResult result, bool cancelled) {
        if (!cancelled) ApplyExamination(generation, id, row, result);
        else if (generation == generation_) examining_.remove(id);
      });
}

void TExplorer::ApplyExamination(quint64 generation, quint64 id, int hint, const TExamineResult& result) {
  if (generation != generation_) return;
  examining_.remove(id);
  const int row = FindRow(id, hint);
  if (row < 0 || list_.ArchiveMode()) return;
  TListItem& item = list_.Item(row);
  // Restored from the information file meanwhile: that result stands.
  if (item.Examined()) return;
  if (!result.ok) {
    list_.SetDetectionState(row, dsNotExaminable);
    Redraw(row);
    return;
  }
  // A file whose content is of another type than its name says: the type column says
  // what it is and what it is named.
  if (result.loadedType != 0) {
    std::string type = LoadedTypeDescription(result.loadedType, QFile::encodeName(item.Name).toStdString());
    const size_t open = type.find(" ("), close = type.find(')', open);
    if (open != std::string::npos && close != std::string::npos) type.erase(open, close - open + 1);
    item.Type = QString::fromStdString(type);
  }
  const uint8_t state = result.found.isEmpty() ? dsNoGame : dsGameFound;
  // Fields from the file's own archive information complete what the lookup found.
  const QString found = CompleteWithArchiveInfo(result.found, result.infoList);
  item.HasCrc = true;
  item.Crc = QString::fromStdString(Crc32Text(result.crc));
  item.HasGame = !found.isEmpty();
  item.Game = item.HasGame ? found.split(kFieldSeparator) : QStringList();
  item.Detection = state;
  Redraw(row);
}

QString TExplorer::IdentifyFolder() const {
  const QString folder = list_.CurrentPlace.Path();
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void TExplorer::ExamineArchiveRow(int row, bool deferred) {
  if (list_.ArchiveMode() || list_.Kind(row) != ik_archive || list_.DetectionState(row) != dsNotExamined) return;
  if (list_.CurrentPlace.Path().isEmpty()) return;
  TListItem& row_ = list_.Item(row);
  TCacheItem& item = row_.Cache;
  // Examined before the states were set back (a sort): the state comes back from what
  // was learned, without opening the archive again.
  switch (item.ArchiveScanState) {
    case wsNotFound: list_.SetDetectionState(row, dsNoGame); return;
    case wsFound: list_.SetDetectionState(row, dsGameFound); return;
    case wsUnderWay:
      // Under way, or done without an examinable entry.
      if (!examining_.contains(row_.Id)) list_.SetDetectionState(row, dsNotExaminable);
      return;
    default: break;
  }
  if (row_.Examined()) {
    // Restored from the information file before a sort.
    list_.SetDetectionState(row, row_.StateFromFields());
    return;
  }
  if (deferred && item.ArchiveScanState == wsNothing) {
    item.ArchiveScanState = wsQueued;
    QueueJob(std::make_unique<Texploreitemdata>(row, ej_archivegame));
    return;
  }
  if (deferred && item.ArchiveScanState == wsQueued) return;
  StartArchiveExamination(row);
}

void TExplorer::StartArchiveExamination(int row) {
  TListItem& row_ = list_.Item(row);
  const quint64 id = row_.Id;
  row_.Cache.ArchiveScanState = wsUnderWay;
  examining_.insert(id);
  TArchiveRowRequest request;
  request.archivePath = RowPath(row);
  request.filter = list_.CurrentFilter();
  request.supportedTypes = options_.SupportedFileTypes;
  request.archiveInfoTypes = options_.ArchiveInfoFileTypes;
  request.archiveInfo = options_.FileScanScanForArchiveInfo;
  const quint64 generation = generation_;
  TArchiveRowResult failed;
  failed.failed = true;
  // The archive's path stands for the folder of its entries.
  StartRowJob(
      [work = work_, identifier = identifier_, addInfo = options_.KnowledgeAddFileInfo, request] {
        TArchiveRowResult result = work.archiveRow(request);
        if (result.code == 0 && result.examinable)
          result.found = identifier->IdentifyFile(addInfo, request.archivePath, RowTextField(result.entryRow, 6),
                                                  RowTextField(result.entryRow, 2), RowTextField(result.entryRow, 1));
        return result;
      },
      failed,
      [this, generation, id, row](TArchiveRowResult result, bool cancelled) {
        if (!cancelled) {
          ApplyArchiveExamination(generation, id, row, result);
          return;
        }
        // Not started: the row asks again when it is shown.
        const int at = generation == generation_ ? FindRow(id, row) : -1;
        if (at < 0) return;
        examining_.remove(id);
        if (list_.Item(at).Cache.ArchiveScanState == wsUnderWay) list_.Item(at).Cache.ArchiveScanState = wsNothing;
      });
}

void TExplorer::ApplyArchiveExamination(quint64 generation, quint64 id, int hint, const TArchiveRowResult& result) {
  if (generation != generation_ || list_.ArchiveMode()) return;
  examining_.remove(id);
  const int row = FindRow(id, hint);
  if (row < 0) return;
  TListItem& row_ = list_.Item(row);
  TCacheItem& item = row_.Cache;
  if (item.ArchiveScanState != wsUnderWay) return;
  if (result.failed || result.code != 0 || !result.examinable || row_.Examined()) {
    // No entry, or none that can be examined: the archive shows its own facts, and
    // the detection state says it cannot be examined (the entry keeps "under way").
    list_.SetDetectionState(row, row_.Examined() ? row_.StateFromFields() : uint8_t{dsNotExaminable});
    Redraw(row);
    return;
  }
  QString found = result.found;
  item.ArchiveScanState = found.isEmpty() ? wsNotFound : wsFound;
  found = CompleteWithArchiveInfo(found, result.infoList);
  // The row shows the entry's facts beside its own name, size, type, date and
  // attributes (those stay for sorting and for the information file); the game's
  // fields follow.
  TListItem entry;
  entry.Kind = ik_archiveentry;
  ParseRowText(result.entryRow, entry);
  row_.Entry = TEntryFacts{entry.Name, entry.Size >= 0 ? QString::number(entry.Size) : QString(),
                           entry.Type, entry.Modified, entry.Attributes, entry.Crc};
  row_.HasCrc = true;
  row_.Crc.clear();
  row_.HasGame = !found.isEmpty();
  row_.Game = row_.HasGame ? found.split(kFieldSeparator) : QStringList();
  list_.SetDetectionState(row, item.ArchiveScanState == wsFound ? dsGameFound : dsNoGame);
  Redraw(row);
}

void TExplorer::ExamineArchiveEntry(int row) {
  if (!list_.ArchiveMode() || list_.DetectionState(row) != dsNotExamined || !list_.ValidRow(row)) return;
  const TListItem& item = list_.Item(row);
  // Examined before the states were set back (a sort): the state comes from its fields.
  if (item.Examined()) {
    list_.SetDetectionState(row, item.StateFromFields());
    return;
  }
  if (item.Crc.isEmpty() || item.Size < 0 || item.Kind != ik_archiveentry ||
      !ExtensionInList(item.Name, options_.SupportedFileTypes)) {
    list_.SetDetectionState(row, dsNotExaminable);
    return;
  }
  StartEntryExamination(row);
}

void TExplorer::StartEntryExamination(int row) {
  const TListItem& item = list_.Item(row);
  const quint64 id = item.Id;
  if (examining_.contains(id)) return;
  examining_.insert(id);
  const QString name = item.Name;
  // The CRC32 comes from the archive's directory; the entry is only taken out for its
  // archive information. The lookup runs on the worker, the archive's path standing
  // for the folder.
  const bool archiveInfo =
      options_.FileScanScanForArchiveInfo && ExtensionInList(name, options_.ArchiveInfoFileTypes);
  const quint64 generation = generation_;
  StartRowJob(
      [work = work_, identifier = identifier_, addInfo = options_.KnowledgeAddFileInfo,
       archive = list_.CurrentArchive, name, crc = item.Crc, size = QString::number(item.Size), archiveInfo] {
        TEntryResult result;
        result.found = identifier->IdentifyFile(addInfo, archive, crc, size, name);
        if (archiveInfo) result.infoList = work.entryInfo(archive, name);
        return result;
      },
      TEntryResult(),
      [this, generation, id, row](TEntryResult result, bool cancelled) {
        if (generation != generation_) return;
        examining_.remove(id);
        const int at = cancelled ? -1 : FindRow(id, row);
        if (at >= 0 && list_.ArchiveMode()) FinishEntryExamination(at, result);
      });
}

void TExplorer::FinishEntryExamination(int row, const TEntryResult& result) {
  TListItem& item = list_.Item(row);
  if (item.Examined()) return;
  const uint8_t state = result.found.isEmpty() ? dsNoGame : dsGameFound;
  // The game fields follow the six entry fields (present also when nothing was found).
  item.HasGame = true;
  item.Game = CompleteWithArchiveInfo(result.found, result.infoList).split(kFieldSeparator);
  item.Detection = state;
  Redraw(row);
}

// --- looking rows up again

void TExplorer::CheckIdentifierVersion() {
  if (!identifier_->DatabaseOpen()) return;
  const unsigned long long version = identifier_->ContentVersion();
  if (version == lookedUpVersion_) return;
  lookedUpVersion_ = version;
  RelookupRows();
}

void TExplorer::RelookupRows() {
  if (!identifier_->DatabaseOpen()) return;
  std::vector<TRelookup> asked;
  for (int row = 0; row < list_.RowCount(); ++row) {
    const TListItem& row_ = list_.Item(row);
    if (!row_.Examined()) continue;
    TRelookup item;
    item.id = row_.Id;
    item.hint = row;
    if (list_.ArchiveMode()) {
      if (row_.Kind != ik_archiveentry) continue;
      item.folder = list_.CurrentArchive;
      item.crc = row_.Crc;
      item.size = row_.Size >= 0 ? QString::number(row_.Size) : QString();
      item.entryName = row_.Name;
    } else if (row_.Kind == ik_file) {
      item.folder = IdentifyFolder();
      item.crc = row_.Crc;
      item.size = row_.Size >= 0 ? QString::number(row_.Size) : QString();
      item.entryName = row_.Name;
    } else if (row_.Kind == ik_archive && row_.Entry) {
      // The row carries its first entry.
      item.folder = RowPath(row);
      item.crc = row_.Entry->Crc;
      item.size = row_.Entry->Size;
      item.entryName = row_.Entry->Name;
    } else {
      continue;
    }
    if (item.crc.size() != 8 || item.size.isEmpty() || examining_.contains(item.id)) continue;
    asked.push_back(std::move(item));
  }
  if (asked.empty()) return;
  const quint64 generation = generation_;
  auto answers = std::make_shared<std::vector<QString>>();
  RunInBackground(
      [identifier = identifier_, addInfo = options_.KnowledgeAddFileInfo, asked, answers] {
        answers->reserve(asked.size());
        for (const TRelookup& item : asked)
          answers->push_back(identifier->IdentifyFile(addInfo, item.folder, item.crc, item.size, item.entryName));
      },
      [this, generation, asked, answers] {
        if (answers->size() == asked.size()) ApplyRelookup(generation, asked, *answers);
      });
}

void TExplorer::ApplyRelookup(quint64 generation, const std::vector<TRelookup>& asked,
                              const std::vector<QString>& answers) {
  if (generation != generation_) return;
  for (size_t i = 0; i < asked.size(); ++i) {
    const int row = FindRow(asked[i].id, asked[i].hint);
    if (row < 0 || examining_.contains(asked[i].id)) continue;
    TListItem& item = list_.Item(row);
    // Still the row that was asked about (not examined afresh meanwhile).
    if (!item.Examined()) continue;
    const QStringList old = item.HasGame ? item.Game : QStringList();
    const uint8_t state = item.Detection;
    const bool wasFound = state == dsGameFound || (state == dsNotExamined && item.StateFromFields() == dsGameFound);
    const QString& answer = answers[i];
    if (wasFound) {
      // The game known until now: what the row shows besides it (from the file's own
      // archive information) cannot be told apart from the game's fields when the game
      // is gone or another one: the row is examined afresh.
      const QStringList now = answer.split(kFieldSeparator);
      if (answer.isEmpty() || now.value(1) != old.value(1)) {
        item.ForgetExamination();
        Redraw(row);
        continue;
      }
    } else if (answer.isEmpty()) {
      continue;
    }
    // The database's fields, the row's others (the file's archive information) where
    // the database has none.
    QStringList fields = answer.split(kFieldSeparator);
    for (int f = 0; f < old.size(); ++f) {
      while (fields.size() <= f) fields.append(QString());
      if (fields[f].isEmpty()) fields[f] = old[f];
    }
    while (!fields.isEmpty() && fields.back().isEmpty()) fields.removeLast();
    if (item.HasGame && fields == item.Game && state == dsGameFound) continue;
    item.HasCrc = true;
    item.HasGame = true;
    item.Game = fields;
    item.Detection = dsGameFound;
    if (!list_.ArchiveMode() && item.Kind == ik_archive) item.Cache.ArchiveScanState = wsFound;
    Redraw(row);
  }
}

void TExplorer::RequestArchiveThumbnail(int row, bool deferred) {
  if (!list_.ArchiveMode() && list_.Kind(row) == ik_archive) RequestThumbnail(row, deferred, ej_archivethumbnail);
}

void TExplorer::RequestEntryThumbnail(int row, const QString& archivePath, const QString& entryName, bool deferred) {
  if (list_.ArchiveMode() && archivePath == list_.CurrentArchive && entryName == RowName(row) &&
      list_.Kind(row) == ik_archiveentry)
    RequestThumbnail(row, deferred, ej_entrythumbnail);
}

void TExplorer::RequestFileThumbnail(int row, bool deferred) { RequestThumbnail(row, deferred, ej_filethumbnail); }

void TExplorer::RequestThumbnail(int row, bool deferred, TJobKind kind) {
  if (!list_.ValidRow(row)) return;
  TCacheItem& item = list_.Item(row).Cache;
  if (item.ThumbnailState > wsReady) return;
  if (!deferred || item.ThumbnailState == wsReady) {
    StartThumbnail(row, kind);
  } else if (item.ThumbnailState == wsNothing) {
    item.ThumbnailState = wsQueued;
    if (kind == ej_entrythumbnail)
      QueueJob(std::make_unique<Texploreitemdata_zipped>(row, kind, list_.CurrentArchive, RowName(row)));
    else
      QueueJob(std::make_unique<Texploreitemdata>(row, kind));
  }
}

TThumbnailRequest TExplorer::ThumbnailRequestFor(int row) const {
  const TJobKind kind = list_.ArchiveMode() ? ej_entrythumbnail
                        : list_.Kind(row) == ik_archive ? ej_archivethumbnail
                                                        : ej_filethumbnail;
  return ThumbnailRequest(row, kind);
}

TThumbnailRequest TExplorer::ThumbnailRequest(int row, TJobKind kind) const {
  const QString rowName = RowName(row);
  TThumbnailRequest request;
  switch (kind) {
    case ej_archivethumbnail:
      request.archivePath = RowPath(row);
      request.filter = list_.CurrentFilter();
      break;
    case ej_entrythumbnail:
      request.archivePath = list_.CurrentArchive;
      request.entryName = rowName;
      break;
    default:
      request.path = RowPath(row);
      request.name = rowName;
      break;
  }
  request.pictureIndex = list_.ValidRow(row) ? list_.Item(row).Cache.PictureIndex : 0;
  request.width = options_.ThumbnailWidth;
  request.height = options_.ThumbnailHeight;
  request.see6912BlocksAsScreens = options_.See6912BlocksAsScreens;
  request.autoExpand = options_.AutoExpandFiles;
  request.autoExpandValues = options_.AutoExpandValues;
  return request;
}

void TExplorer::StartThumbnail(int row, TJobKind kind) {
  TCacheItem& item = list_.Item(row).Cache;
  item.ThumbnailState = wsUnderWay;
  const quint64 id = list_.Item(row).Id;
  const TThumbnailRequest request = ThumbnailRequest(row, kind);
  const quint64 generation = generation_;
  TThumbnailResult failed;
  failed.outcome = TThumbnailResult::Failed;
  StartRowJob(
      [work = work_, request] { return work.thumbnail(request); }, failed,
      [this, generation, id, row](TThumbnailResult result, bool cancelled) {
        if (!cancelled) {
          ApplyThumbnail(generation, id, row, std::move(result));
          return;
        }
        // Not started: the row asks again when it is shown.
        const int at = generation == generation_ ? FindRow(id, row) : -1;
        if (at >= 0 && list_.Item(at).Cache.ThumbnailState == wsUnderWay) list_.Item(at).Cache.ThumbnailState = wsNothing;
      });
}

void TExplorer::ApplyThumbnail(quint64 generation, quint64 id, int hint, TThumbnailResult result) {
  if (generation != generation_) return;
  const int row = FindRow(id, hint);
  if (row < 0) return;
  TCacheItem& item = list_.Item(row).Cache;
  if (item.ThumbnailState != wsUnderWay) return;
  if (result.outcome == TThumbnailResult::Failed) {
    // An unexpected error: the entry keeps "under way" and is not tried again.
    item.Reset();
  } else if (result.outcome != TThumbnailResult::Done) {
    item.Reset();
    item.ThumbnailState = wsNotFound;
  } else {
    item.PictureCount = result.pictureCount;
    item.PictureIndex = result.pictureIndex;
    item.PictureKind = result.pictureKind;
    item.Thumbnail = std::move(result.image);
    item.ThumbnailChecksum = result.checksum;
    item.ThumbnailState = wsFound;
  }
  Redraw(row);
}

// --- queues

bool TExplorer::RunQueues() {
  CheckIdentifierVersion();
  CommandQueue.ExecuteHead(*this);
  // As many jobs as the workers can take at once; jobs of rows no longer shown end
  // without work, so they are run off in the same pass.
  while (!ExploreQueue.Empty() && underWay_ < Capacity()) ExploreQueue.ExecuteHead(*this);
  UpdateScanCaption();
  return !ExploreQueue.Empty() || underWay_ > 0;
}

void TExplorer::QueueJob(std::unique_ptr<Texploreitemdata> job) {
  if (list_.ValidRow(job->RowIndex)) job->ItemId = list_.Item(job->RowIndex).Id;
  ExploreQueue.Add(std::move(job));
  UpdateScanCaption();
  if (underWay_ < Capacity()) emit WorkCanStart();
}

bool TExplorer::CanHandOut() const {
  return !CommandQueue.Empty() || (!ExploreQueue.Empty() && underWay_ < Capacity());
}

void TExplorer::WorkerDone() {
  if (!ExploreQueue.Empty() && underWay_ < Capacity()) emit WorkCanStart();
}

void TExplorer::UpdateScanCaption() {
  const int count = ExploreQueue.Count() + underWay_;
  if (count == lastCaptionCount_) return;
  lastCaptionCount_ = count;
  if (count > 0) host_->SetScanCaption(QStringLiteral("Kestrelview (scanning %1 files)").arg(count));
  else host_->RestoreCaption();
}

void TExplorer::ExecuteExploreJob(int row, TJobKind kind) {
  if (!list_.ValidRow(row)) return;
  TCacheItem& item = list_.Item(row).Cache;
  if (item.ThumbnailState != wsQueued && item.ArchiveScanState != wsQueued) return;
  if (!host_->RowVisible(row)) {
    // Scrolled away: the row queues a new job when it is shown again.
    if (item.ThumbnailState == wsQueued) item.ThumbnailState = wsNothing;
    if (item.ArchiveScanState == wsQueued) item.ArchiveScanState = wsNothing;
    return;
  }
  if (item.ThumbnailState == wsQueued) {
    item.ThumbnailState = wsReady;
    // The redraw's row fill does the work of a ready state that a job of another kind found.
    if (kind != ej_archivegame) StartThumbnail(row, kind);
    Redraw(row);
  }
  if (item.ArchiveScanState == wsQueued) {
    item.ArchiveScanState = wsReady;
    if (kind == ej_archivegame) ExamineArchiveRow(row, false);
    Redraw(row);
  }
}

bool TExplorer::LocateFile(const QString& name) { return !list_.FocusRowByName(name); }

void TExplorer::ScanAllItems(std::function<void(bool complete)> then) {
  const bool report = host_->ReportStyle();
  if (!report && !list_.ThumbnailMode) {
    if (then) then(false);
    return;
  }
  if (scan_) {
    if (then) scan_->thens.push_back(std::move(then));
    return;
  }
  if (!AutomaticGameDetection) {
    AutomaticGameDetection = true;
    host_->DetectionSwitchedOn();
  }
  scan_ = std::make_unique<TScanAll>();
  if (then) scan_->thens.push_back(std::move(then));
  if (!scanTimer_) {
    // A stop is looked for also while no result comes back.
    scanTimer_ = new QTimer(this);
    scanTimer_->setInterval(100);
    connect(scanTimer_, &QTimer::timeout, this, &TExplorer::ScanProgressed);
  }
  scanTimer_->start();
  // The folder's stored information comes first: rows restored from it are not read
  // again. Its arrival starts the rows otherwise.
  if (!infoPending_) StartScanRows();
}

bool TExplorer::ScanAllItems() {
  bool done = false;
  bool complete = false;
  ScanAllItems([&](bool result) {
    done = true;
    complete = result;
  });
  while (!done) {
    pool_.waitForDone(20);
    infoPool_.waitForDone(20);
    QCoreApplication::sendPostedEvents(this);
    ScanProgressed();
  }
  return complete;
}

void TExplorer::StartScanRows() {
  if (!scan_ || scan_->rowsStarted) return;
  scan_->rowsStarted = true;
  scan_->progress = host_->Progress();
  scan_->count = list_.RowCount();
  scan_->detect = host_->ReportStyle() && DetectionActive();
  if (scan_->progress)
    scan_->progress->ShowProgress(scan_->count,
                                  list_.ThumbnailMode ? QStringLiteral("Calculating thumbnail data...")
                                                      : QStringLiteral("Calculating column data..."),
                                  true);
  HandOutScanRows();
}

void TExplorer::HandOutScanRows() {
  if (!scan_ || scan_->handedOut) return;
  // Thousands of rows are handed out 64 at a time; the window's events turn in between.
  const int end = std::min(scan_->count, scan_->nextRow + 64);
  for (; scan_->nextRow < end; ++scan_->nextRow) {
    if (scan_->progress && scan_->progress->StopPressed()) {
      scan_->complete = false;
      scan_->nextRow = scan_->count;
      break;
    }
    const int before = underWay_;
    StartRowWork(scan_->nextRow, scan_->detect, false);
    scan_->started += std::max(0, underWay_ - before);
  }
  if (scan_->nextRow < scan_->count) {
    QMetaObject::invokeMethod(this, [this] { HandOutScanRows(); }, Qt::QueuedConnection);
    return;
  }
  scan_->handedOut = true;
  ScanProgressed();
}

void TExplorer::ScanProgressed() {
  if (!scan_ || !scan_->handedOut) return;
  if (scan_->progress) {
    const int started = scan_->started;
    const int done = started > 0 ? started - std::min(underWay_, started) : 0;
    scan_->progress->SetProgress(started > 0 ? static_cast<int>(static_cast<int64_t>(scan_->count) * done / started)
                                             : scan_->count);
    if (scan_->progress->StopPressed() && scan_->complete) {
      // Work not yet started is skipped: its rows go back to "nothing requested".
      scan_->complete = false;
      cancel_->store(true);
      cancel_ = std::make_shared<std::atomic<bool>>(false);
    }
  }
  if (!scan_ || underWay_ > 0) return;
  FinishScan(scan_->complete);
}

void TExplorer::ForgetScan() {
  if (scan_) scan_->thens.clear();
  FinishScan(false);
}

void TExplorer::FinishScan(bool complete) {
  if (!scan_) return;
  if (scanTimer_) scanTimer_->stop();
  if (scan_->rowsStarted && scan_->progress) scan_->progress->HideProgress();
  std::vector<std::function<void(bool)>> thens = std::move(scan_->thens);
  scan_.reset();
  UpdateScanCaption();
  for (const auto& then : thens) then(complete);
}

bool TExplorer::NextPicture(int row) {
  if (!list_.ThumbnailMode || !list_.ValidRow(row)) return false;
  TCacheItem& item = list_.Item(row).Cache;
  if (item.ThumbnailState != wsFound || item.PictureCount < 2) return false;
  item.PictureIndex = item.PictureIndex >= item.PictureCount ? 1 : item.PictureIndex + 1;
  item.Thumbnail = QImage();
  item.ThumbnailState = wsReady;
  Redraw(row);
  return true;
}

bool TExplorer::PreviousPicture(int row) {
  if (!list_.ThumbnailMode || !list_.ValidRow(row)) return false;
  TCacheItem& item = list_.Item(row).Cache;
  if (item.ThumbnailState != wsFound || item.PictureCount < 2) return false;
  item.PictureIndex = item.PictureIndex <= 1 ? item.PictureCount : item.PictureIndex - 1;
  item.Thumbnail = QImage();
  item.ThumbnailState = wsReady;
  Redraw(row);
  return true;
}

// --- the per-folder information file

QString TExplorer::CurrentInfoKey() const {
  return list_.ArchiveMode() ? FolderInfoKey(list_.CurrentArchive.toUtf8()) : FolderInfoKey(list_.CurrentPlace.IdList());
}

void TExplorer::SaveFolderInfo() {
  const bool abandon = AbandonFolderInfo;
  AbandonFolderInfo = false;
  if (infoKey_.isEmpty() || infoFolder_.isEmpty()) return;
  const QString path = infoFolder_ + QLatin1Char('/') + FolderInfoFileName(infoKey_);
  // The load of this file may not have been applied yet: the save then takes the
  // stored lines into the rows not examined, instead of writing over them. Both run
  // on the one information thread, so the file is read before anything replaces it.
  const bool merge = infoPending_;
  // The items are copied here (their texts and pictures are shared, not copied); their
  // row texts are made on the information thread.
  std::vector<TListItem> items;
  if (!abandon) items = list_.Items();
  ++infoUnderWay_;
  infoPool_.start([this, path, abandon, merge, items = std::move(items)]() mutable {
    try {
      if (abandon) {
        WriteFolderInfoFile(path, {});
      } else {
        std::vector<QString> rows;
        std::vector<uint8_t> states;
        rows.reserve(items.size());
        states.reserve(items.size());
        for (const TListItem& item : items) {
          rows.push_back(FormatRowText(item));
          states.push_back(item.Detection);
        }
        items.clear();
        SaveFolderInfoFile(path, std::move(rows), std::move(states), merge);
      }
    } catch (...) {
      // Not saved: the folder is examined again on the next visit.
    }
    QMetaObject::invokeMethod(this, [this] { --infoUnderWay_; }, Qt::QueuedConnection);
  });
}

void TExplorer::LoadFolderInfo() {
  infoKey_ = CurrentInfoKey();
  const quint64 load = ++infoLoad_;
  infoPending_ = !infoFolder_.isEmpty();
  if (!infoPending_) return;
  const QString path = infoFolder_ + QLatin1Char('/') + FolderInfoFileName(infoKey_);
  ++infoUnderWay_;
  infoPool_.start([this, path, load] {
    QStringList lines;
    QSet<QString> names;
    try {
      lines = ReadFolderInfoFile(path);
      for (const QString& line : lines) names.insert(InfoLineName(line));
    } catch (...) {
      lines.clear();
      names.clear();
    }
    QMetaObject::invokeMethod(
        this,
        [this, load, lines = std::move(lines), names = std::move(names)] {
          --infoUnderWay_;
          // A newer listing has its own load queued behind this one.
          if (load != infoLoad_) return;
          infoPending_ = false;
          // Lines match rows by content, so a sort in the meantime does no harm.
          if (!lines.isEmpty() && RestoreFolderInfo(lines, names) > 0)
            // What the file says was found or not found against the database of that
            // day: the rows are looked up in the database of today.
            RelookupRows();
          // The rows held back from examination are filled now.
          Redraw(-1);
          StartScanRows();
        },
        Qt::QueuedConnection);
  });
}

int TExplorer::RestoreFolderInfo(const QStringList& lines, const QSet<QString>& names) {
  // The stored lines are matched against the texts of the rows that can take one: not
  // examined, their name among the lines' (the others get no text and are passed
  // over). A row given a line takes its texts and its state from it.
  std::vector<QString> rows(static_cast<size_t>(list_.RowCount()));
  std::vector<uint8_t> states(static_cast<size_t>(list_.RowCount()), dsNotExamined);
  for (int row = 0; row < list_.RowCount(); ++row) {
    const TListItem& item = list_.Item(row);
    if (item.Detection == dsNotExamined && names.contains(kv::RowName(item.Name)))
      rows[static_cast<size_t>(row)] = FormatRowText(item);
  }
  const std::vector<QString> before = rows;  // shared texts, not copies
  const int restored = ApplyFolderInfo(rows, states, lines);
  if (restored == 0) return 0;
  for (int row = 0; row < list_.RowCount(); ++row) {
    const size_t r = static_cast<size_t>(row);
    if (before[r].isEmpty() || (rows[r] == before[r] && states[r] == dsNotExamined)) continue;
    TListItem& item = list_.Item(row);
    ParseRowText(rows[r], item);
    item.Detection = states[r];
  }
  return restored;
}

void TExplorer::WaitForFolderInfo() {
  infoPool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void TExplorer::DetachFolderInfo() {
  infoKey_.clear();
  infoPending_ = false;
  ++infoLoad_;
  StartScanRows();
}

void TExplorer::RunInBackground(std::function<void()> work, std::function<void()> then) {
  ++tasksUnderWay_;
  pool_.start([this, work = std::move(work), then = std::move(then)]() mutable {
    try {
      work();
    } catch (...) {
      // The task's own result says what it found before it failed.
    }
    QMetaObject::invokeMethod(
        this,
        [this, then = std::move(then)] {
          --tasksUnderWay_;
          if (then) then();
        },
        Qt::QueuedConnection);
  });
}

void TExplorer::WaitForWork() {
  while (underWay_ > 0 || infoUnderWay_ > 0 || tasksUnderWay_ > 0) {
    pool_.waitForDone();
    infoPool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
  }
}

}  // namespace kv
