#include "browser/Explorer.h"

#include <QCoreApplication>
#include <QThread>

#include "model/CRC32.h"

namespace kv {

// --- queue items

bool Tlocatefileitem::Execute(TExplorer& explorer, bool) { return explorer.LocateFile(FileName); }

bool Tshellopenitem::Execute(TExplorer& explorer, bool previousResult) {
  if (!previousResult) explorer.OpenFocused();
  return false;
}

bool Texploreitemdata::Execute(TExplorer& explorer, bool) {
  explorer.ExecuteExploreJob(RowIndex, JobKind);
  return false;
}

bool Texploreitemdata_zipped::Execute(TExplorer& explorer, bool) {
  // The entry's archive and name travel with the job for the compressed-folders work.
  explorer.ExecuteExploreJob(RowIndex, JobKind);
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

TExplorer::TExplorer(TFileList& list, TBrowserOptions& options, QObject* parent)
    : QObject(parent), list_(list), options_(options) {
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

void TExplorer::RebuildCache(int count) {
  ExploreQueue.Clear();
  cache_.assign(static_cast<size_t>(std::max(0, count)), TCacheItem());
  // Results of work for the old rows are dropped when they arrive; work not yet
  // started skips its file.
  ++generation_;
  cancel_->store(true);
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  examining_.clear();
  UpdateScanCaption();
}

void TExplorer::SwapCache(int a, int b) {
  if (a < 0 || b < 0 || a >= CacheCount() || b >= CacheCount()) return;
  std::swap(cache_[static_cast<size_t>(a)], cache_[static_cast<size_t>(b)]);
}

QString TExplorer::ThumbnailKey(int row) const {
  const TCacheItem* item = CacheItem(row);
  return QString::fromStdString(Crc32Text(item ? item->ThumbnailChecksum : 0));
}

const TCacheItem* TExplorer::CacheItem(int row) const {
  return row >= 0 && row < CacheCount() ? &cache_[static_cast<size_t>(row)] : nullptr;
}

QString TExplorer::RowName(int row) const {
  if (row < 0 || row >= list_.RowCount()) return {};
  const QString& text = list_.RowTable()[static_cast<size_t>(row)];
  return list_.ArchiveMode() ? RowField(text, 1) : NamePart(text, 1);
}

QString TExplorer::RowPath(int row) const {
  const QString folder = list_.CurrentPlace.Path();
  return folder.endsWith(QLatin1Char('/')) ? folder + RowName(row) : folder + QLatin1Char('/') + RowName(row);
}

int TExplorer::FindRow(const QString& name, int hint) const {
  if (name.isEmpty()) return -1;
  if (RowName(hint) == name) return hint;
  for (int row = 0; row < list_.RowCount(); ++row)
    if (RowName(row) == name) return row;
  return -1;
}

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
  const QString& text = list_.Rows[static_cast<size_t>(row)];
  bool sized = false;
  const qlonglong size = RowField(text, 2).toLongLong(&sized);
  if (!sized || (options_.FileScanLimitizeFileSize && size > options_.FileScanMaximumAllowedFileSize) ||
      !ExtensionInList(RowName(row), options_.SupportedFileTypes)) {
    list_.SetDetectionState(row, dsNotExaminable);
    return;
  }
  // Examined before (restored, or before the row count was set again): the state
  // comes back from the fields without reading the file.
  const int fields = static_cast<int>(text.count(kFieldSeparator)) + 1;
  if (fields > 5) {
    list_.SetDetectionState(row, fields >= 7 && !RowField(text, 7).isEmpty() ? dsGameFound : dsNoGame);
    return;
  }
  StartFileExamination(row);
}

void TExplorer::StartFileExamination(int row) {
  const QString name = RowName(row);
  if (examining_.contains(name)) return;
  examining_.insert(name);
  const QString path = RowPath(row);
  const int64_t size = RowField(list_.Rows[static_cast<size_t>(row)], 2).toLongLong();
  const bool archiveInfo =
      options_.FileScanScanForArchiveInfo && ExtensionInList(name, options_.ArchiveInfoFileTypes);
  // Only files within the examination limit are loaded whole for their archive information.
  const int64_t wholeReadLimit = options_.FileScanMaximumAllowedFileSize;
  const quint64 generation = generation_;
  const auto cancel = cancel_;
  ++underWay_;
  pool_.start([this, work = work_, path, name, row, size, archiveInfo, wholeReadLimit, generation, cancel] {
    TExamineResult result;
    const bool cancelled = cancel->load();
    if (!cancelled) {
      // A file that breaks the work (memory exhausted, say) is not examinable; the
      // program runs on.
      try {
        result = work.examine(path, size, archiveInfo, wholeReadLimit);
      } catch (...) {
        result = TExamineResult();
        result.failed = true;
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, name, row, result = std::move(result), cancelled] {
          --underWay_;
          if (cancelled) {
            if (generation == generation_) examining_.remove(name);
          } else {
            ApplyExamination(generation, name, row, result);
          }
          WorkerDone();
        },
        Qt::QueuedConnection);
  });
  UpdateScanCaption();
}

void TExplorer::ApplyExamination(quint64 generation, const QString& name, int hint, const TExamineResult& result) {
  if (generation != generation_) return;
  examining_.remove(name);
  const int row = FindRow(name, hint);
  if (row < 0 || list_.ArchiveMode()) return;
  QString& text = list_.Rows[static_cast<size_t>(row)];
  // Restored from the information file meanwhile: that result stands.
  if (text.count(kFieldSeparator) + 1 > 5) return;
  if (!result.ok) {
    list_.SetDetectionState(row, dsNotExaminable);
    Redraw(row);
    return;
  }
  const QString crcText = QString::fromStdString(Crc32Text(result.crc));
  const QString sizeText = RowField(text, 2);
  QString folder = list_.CurrentPlace.Path();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  QString found = identifier_->IdentifyFile(options_.KnowledgeAddFileInfo, folder, crcText, sizeText, name);
  const uint8_t state = found.isEmpty() ? dsNoGame : dsGameFound;
  // Fields from the file's own archive information complete what the lookup found.
  found = CompleteWithArchiveInfo(found, result.infoList);
  text += kFieldSeparator + crcText;
  if (!found.isEmpty()) text += kFieldSeparator + found;
  list_.SetDetectionState(row, state);
  Redraw(row);
}

void TExplorer::ExamineArchiveRow(int, bool) {}

void TExplorer::ExamineArchiveEntry(int) {}

void TExplorer::RequestArchiveThumbnail(int, bool) {}

void TExplorer::RequestEntryThumbnail(int, const QString&, const QString&, bool) {}

void TExplorer::RequestFileThumbnail(int row, bool deferred) {
  if (row < 0 || row >= CacheCount() || row >= list_.RowCount()) return;
  TCacheItem& item = cache_[static_cast<size_t>(row)];
  if (item.ThumbnailState > wsReady) return;
  if (!deferred || item.ThumbnailState == wsReady) {
    StartFileThumbnail(row);
  } else if (item.ThumbnailState == wsNothing) {
    item.ThumbnailState = wsQueued;
    ExploreQueue.Add(std::make_unique<Texploreitemdata>(row, ej_filethumbnail));
    UpdateScanCaption();
    if (underWay_ < Capacity()) emit WorkCanStart();
  }
}

void TExplorer::StartFileThumbnail(int row) {
  TCacheItem& item = cache_[static_cast<size_t>(row)];
  item.ThumbnailState = wsUnderWay;
  TThumbnailRequest request;
  request.name = RowName(row);
  request.path = RowPath(row);
  request.pictureIndex = item.PictureIndex;
  request.width = options_.ThumbnailWidth;
  request.height = options_.ThumbnailHeight;
  request.see6912BlocksAsScreens = options_.See6912BlocksAsScreens;
  request.autoExpand = options_.AutoExpandFiles;
  request.autoExpandValues = options_.AutoExpandValues;
  const quint64 generation = generation_;
  const auto cancel = cancel_;
  ++underWay_;
  pool_.start([this, work = work_, request, row, generation, cancel] {
    const bool cancelled = cancel->load();
    TThumbnailResult result;
    if (!cancelled) {
      try {
        result = work.thumbnail(request);
      } catch (...) {
        result = TThumbnailResult();
        result.outcome = TThumbnailResult::Failed;
      }
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, name = request.name, row, result = std::move(result), cancelled]() mutable {
          --underWay_;
          if (cancelled) {
            // Not started: the row asks again when it is shown.
            const int at = generation == generation_ ? FindRow(name, row) : -1;
            if (at >= 0 && cache_[static_cast<size_t>(at)].ThumbnailState == wsUnderWay)
              cache_[static_cast<size_t>(at)].ThumbnailState = wsNothing;
            UpdateScanCaption();
          } else {
            ApplyThumbnail(generation, name, row, std::move(result));
          }
          WorkerDone();
        },
        Qt::QueuedConnection);
  });
  UpdateScanCaption();
}

void TExplorer::ApplyThumbnail(quint64 generation, const QString& name, int hint, TThumbnailResult result) {
  UpdateScanCaption();
  if (generation != generation_) return;
  const int row = FindRow(name, hint);
  if (row < 0 || row >= CacheCount()) return;
  TCacheItem& item = cache_[static_cast<size_t>(row)];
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
  CommandQueue.ExecuteHead(*this);
  // As many jobs as the workers can take at once; jobs of rows no longer shown end
  // without work, so they are run off in the same pass.
  while (!ExploreQueue.Empty() && underWay_ < Capacity()) ExploreQueue.ExecuteHead(*this);
  UpdateScanCaption();
  return !ExploreQueue.Empty() || underWay_ > 0;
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
  if (row < 0 || row >= list_.RowCount() || row >= CacheCount()) return;
  TCacheItem& item = cache_[static_cast<size_t>(row)];
  if (item.ThumbnailState != wsQueued && item.ArchiveScanState != wsQueued) return;
  if (!host_->RowVisible(row)) {
    // Scrolled away: the row queues a new job when it is shown again.
    if (item.ThumbnailState == wsQueued) item.ThumbnailState = wsNothing;
    if (item.ArchiveScanState == wsQueued) item.ArchiveScanState = wsNothing;
    return;
  }
  if (item.ThumbnailState == wsQueued) {
    item.ThumbnailState = wsReady;
    switch (kind) {
      case ej_filethumbnail: StartFileThumbnail(row); break;
      case ej_archivethumbnail: RequestArchiveThumbnail(row, false); break;
      case ej_entrythumbnail: RequestEntryThumbnail(row, list_.CurrentArchive, RowName(row), false); break;
      default: break;  // the redraw's row fill does the work of the ready state
    }
    Redraw(row);
  }
  if (row < CacheCount() && cache_[static_cast<size_t>(row)].ArchiveScanState == wsQueued) {
    cache_[static_cast<size_t>(row)].ArchiveScanState = wsReady;
    if (kind == ej_archivegame) ExamineArchiveRow(row, false);
    Redraw(row);
  }
}

bool TExplorer::LocateFile(const QString& name) { return !list_.FocusRowByName(name); }

bool TExplorer::ScanAllItems() {
  const bool report = host_->ReportStyle();
  if (!report && !list_.ThumbnailMode) return false;
  if (!AutomaticGameDetection) {
    AutomaticGameDetection = true;
    host_->DetectionSwitchedOn();
  }
  // The folder's stored information comes first: rows restored from it are not read again.
  while (infoPending_) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  IScanProgress* progress = host_->Progress();
  const int count = list_.RowCount();
  if (progress)
    progress->ShowProgress(count,
                           list_.ThumbnailMode ? QStringLiteral("Calculating thumbnail data...")
                                               : QStringLiteral("Calculating column data..."),
                           true);
  bool complete = true;
  const bool detect = report && DetectionActive();
  const int before = underWay_;
  // Every row's work is started at once; the workers take it in row order.
  for (int row = 0; row < count; ++row) {
    // Handing out thousands of rows takes a while: the event loop turns in between.
    if (row % 64 == 63) QCoreApplication::processEvents();
    if (progress && progress->StopPressed()) {
      complete = false;
      break;
    }
    StartRowWork(row, detect, false);
  }
  // The results come back as the workers finish; the window stays responsive meanwhile.
  const int started = underWay_ - before;
  while (underWay_ > 0) {
    if (progress) {
      const int done = started > 0 ? started - std::min(underWay_, started) : 0;
      progress->SetProgress(started > 0 ? static_cast<int>(static_cast<int64_t>(count) * done / started) : count);
      if (progress->StopPressed() && complete) {
        // Work not yet started is skipped: its rows go back to "nothing requested".
        complete = false;
        cancel_->store(true);
        cancel_ = std::make_shared<std::atomic<bool>>(false);
      }
    }
    if (underWay_ == 0) break;
    // Each piece of work posts one result, which ends this wait.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  if (progress) progress->HideProgress();
  UpdateScanCaption();
  return complete;
}

bool TExplorer::NextPicture(int row) {
  if (!list_.ThumbnailMode || row < 0 || row >= CacheCount()) return false;
  TCacheItem& item = cache_[static_cast<size_t>(row)];
  if (item.ThumbnailState != wsFound || item.PictureCount < 2) return false;
  item.PictureIndex = item.PictureIndex >= item.PictureCount ? 1 : item.PictureIndex + 1;
  item.Thumbnail = QImage();
  item.ThumbnailState = wsReady;
  Redraw(row);
  return true;
}

bool TExplorer::PreviousPicture(int row) {
  if (!list_.ThumbnailMode || row < 0 || row >= CacheCount()) return false;
  TCacheItem& item = cache_[static_cast<size_t>(row)];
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
  std::vector<QString> rows;
  std::vector<uint8_t> states;
  if (!abandon) {
    rows = list_.RowTable();
    states = list_.ItemStates;
  }
  ++infoUnderWay_;
  infoPool_.start([this, path, abandon, merge, rows = std::move(rows), states = std::move(states)]() mutable {
    try {
      if (abandon) WriteFolderInfoFile(path, {});
      else SaveFolderInfoFile(path, std::move(rows), std::move(states), merge);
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
    try {
      lines = ReadFolderInfoFile(path);
    } catch (...) {
      lines.clear();
    }
    QMetaObject::invokeMethod(
        this,
        [this, load, lines = std::move(lines)] {
          --infoUnderWay_;
          // A newer listing has its own load queued behind this one.
          if (load != infoLoad_) return;
          infoPending_ = false;
          // Lines match rows by content, so a sort in the meantime does no harm.
          if (!lines.isEmpty() && list_.ItemStates.size() == list_.RowTable().size())
            ApplyFolderInfo(list_.RowTable(), list_.ItemStates, lines);
          // The rows held back from examination are filled now.
          Redraw(-1);
        },
        Qt::QueuedConnection);
  });
}

void TExplorer::WaitForFolderInfo() {
  infoPool_.waitForDone();
  QCoreApplication::sendPostedEvents(this);
}

void TExplorer::WaitForWork() {
  while (underWay_ > 0 || infoUnderWay_ > 0) {
    pool_.waitForDone();
    infoPool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
  }
}

}  // namespace kv
