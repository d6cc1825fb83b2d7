#include "browser/Exploring.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <limits>

#include "browser/CompressedFile.h"
#include "browser/FileList.h"
#include "formats/GameInfo.h"
#include "formats/Loader.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/scrformat.h"
#include "model/BlockKinds.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/Encoding.h"
#include "model/FileTypes.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

namespace kv {

namespace {

// The part of a path or entry name after its last delimiter.
QString FilePart(const QString& name) {
  return name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
}

}  // namespace

TExamineResult ExamineFileWork(const QString& path, int64_t listedSize, bool archiveInfo, int64_t wholeReadLimit) {
  TFileCheck check = CheckFile(path, listedSize, archiveInfo, wholeReadLimit);
  TExamineResult result;
  result.ok = check.ok;
  result.crc = check.crc;
  result.size = check.size;
  result.infoList = std::move(check.infoList);
  // A file loaded for its archive information has told its type already.
  if (result.ok) result.loadedType = check.loadedType ? *check.loadedType
                                                      : LoadedTypeOtherThanName(path, result.size, wholeReadLimit);
  return result;
}

TThumbnailResult ThumbnailWork(const QByteArray& bytes, const TThumbnailRequest& request) {
  TThumbnailResult result;
  TSpectrumFile file;
  TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  TLoadOptions options;
  options.ShowErrors = false;
  options.ReaderOption1 = true;
  options.ReaderOption2 = false;
  options.SkipInfoBlocks = true;
  if (LoadSpectrumFile(file, stream, QFile::encodeName(request.name).toStdString(), bytes.size(), 0, options) == 0)
    return result;
  file.SplitAll(true);
  if (request.autoExpand) file.MarkPictureLengths(request.autoExpandValues.toStdString());
  result.pictureCount = file.CountPictureBlocks(request.see6912BlocksAsScreens, ThumbnailPictureKinds());
  result.pictureIndex = request.pictureIndex;
  if (result.pictureCount > 0 && result.pictureIndex < 1) result.pictureIndex = 1;
  if (result.pictureCount < 1) {
    result.outcome = TThumbnailResult::NoPicture;
    return result;
  }
  const int block = file.FindPictureBlock(result.pictureIndex, request.see6912BlocksAsScreens, ThumbnailPictureKinds());
  UseQtImageDecoder();
  TBitmap image(std::max(1, request.width), std::max(1, request.height));
  if (block < 0 || !PictureOfBlock(image, file, block, false)) {
    result.outcome = TThumbnailResult::RenderFailed;
    return result;
  }
  result.pictureKind = static_cast<uint16_t>(file.BlockKind(block));
  result.checksum = BitmapChecksum(image);
  result.image = ImageOfBitmap(std::move(image));
  result.outcome = TThumbnailResult::Done;
  return result;
}

namespace {

// The bytes of the requested file or archive entry, and the request with the entry's
// name filled in. False when there is nothing a reader takes, or it cannot be read.
bool ReadRequested(const TThumbnailRequest& request, QByteArray& bytes, TThumbnailRequest& entry, bool& noEntry) {
  noEntry = false;
  entry = request;
  if (request.archivePath.isEmpty()) {
    // A file that no reader takes would load to nothing: it is not read.
    if (FileTypeByExtension(QFile::encodeName(request.name).toStdString()) == 0) return false;
    return ReadWholeFile(request.path, kThumbnailReadLimit, bytes);
  }
  if (entry.entryName.isEmpty()) {
    // The archive's first entry that the filter lets through; none: no picture.
    Tcompressedfile archive;
    if (archive.ReadEntryList(request.archivePath, true, false, false, false, request.filter) != 0) {
      noEntry = true;
      return false;
    }
    entry.entryName = RowTextField(archive.EntryRows.first(), 1);
  }
  entry.name = FilePart(entry.entryName);
  if (FileTypeByExtension(QFile::encodeName(entry.name).toStdString()) == 0) return false;
  Tcompressedfile archive;
  uint32_t crc = 0;
  int64_t size = 0;
  return archive.ExtractEntry(request.archivePath, entry.entryName, false, crc, size, bytes) == 0;
}

}  // namespace

TThumbnailResult FileThumbnailWork(const TThumbnailRequest& request) {
  QByteArray bytes;
  TThumbnailRequest entry;
  bool noEntry = false;
  if (!ReadRequested(request, bytes, entry, noEntry)) {
    TThumbnailResult none;
    if (noEntry) none.outcome = TThumbnailResult::NoPicture;
    return none;
  }
  return ThumbnailWork(bytes, entry);
}

QByteArray ScreenBytesWork(const TThumbnailRequest& request) {
  QByteArray bytes;
  TThumbnailRequest entry;
  bool noEntry = false;
  if (!ReadRequested(request, bytes, entry, noEntry)) return {};
  TSpectrumFile file;
  TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  TLoadOptions options;
  options.ShowErrors = false;
  options.ReaderOption1 = true;
  options.ReaderOption2 = false;
  options.SkipInfoBlocks = true;
  if (LoadSpectrumFile(file, stream, QFile::encodeName(entry.name).toStdString(), bytes.size(), 0, options) == 0)
    return {};
  file.SplitAll(true);
  if (entry.autoExpand) file.MarkPictureLengths(entry.autoExpandValues.toStdString());
  const int block = file.FindPictureBlock(std::max(1, entry.pictureIndex), entry.see6912BlocksAsScreens,
                                          ThumbnailPictureKinds());
  if (block < 0 || !IsSendableScreenKind(file.BlockKind(block))) return {};
  const TDataBuffer* data = file.BlockData(block);
  if (!data) return {};
  // The screen is the picture's 6,912 bytes: a screen block, a block of 6,912 bytes,
  // or the part of a longer block its picture fields mark.
  const int offset = std::max(0, file.BlockPictureOffset(block));
  const int size = file.BlockPictureSize(block) > 0 ? file.BlockPictureSize(block) : file.BlockLength(block);
  if (size != 6912 || static_cast<size_t>(offset) + 6912 > data->size()) return {};
  return QByteArray(reinterpret_cast<const char*>(data->data()) + offset, 6912);
}

TBlockFileResult BlockFileWork(const TThumbnailRequest& request) {
  TBlockFileResult result;
  QByteArray bytes;
  TThumbnailRequest entry;
  bool noEntry = false;
  if (!ReadRequested(request, bytes, entry, noEntry)) return result;
  result.name = entry.name;
  auto file = std::make_shared<TSpectrumFile>();
  TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  // The file's CRC32 goes into its "FILE INFO" line, which the view shows.
  const uint32_t crc = Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
  // The view shows what the file contains, not how its signal is timed.
  TLoadOptions options;
  options.SkipInfoBlocks = true;
  result.loadedType =
      LoadSpectrumFile(*file, stream, QFile::encodeName(entry.name).toStdString(), bytes.size(), crc, options);
  if (result.loadedType == 0) return result;
  file->SplitAll(true);
  file->MarkPictureLengths(kDefaultPictureLengths);
  // Every record's text is made here, off the window.
  result.rows = BlockRowsOf(*file);
  result.file = std::move(file);
  return result;
}

bool IsSendableScreenKind(int kind) {
  return kind != tzxpictureblock && kind != colouredcharmap && kind != transparentcharmap;
}

TArchiveRowResult ArchiveRowWork(const TArchiveRowRequest& request) {
  TArchiveRowResult result;
  result.code = FirstEntryRow(request.archivePath, request.filter, result.entryRow);
  if (result.code != 0) return result;
  const QString name = RowTextField(result.entryRow, 1);
  result.examinable = !RowTextField(result.entryRow, 6).isEmpty() && !RowTextField(result.entryRow, 2).isEmpty() &&
                      ExtensionInList(name, request.supportedTypes);
  if (result.examinable && request.archiveInfo && ExtensionInList(name, request.archiveInfoTypes))
    result.infoList = EntryArchiveInfoWork(request.archivePath, name);
  return result;
}

std::vector<std::string> EntryArchiveInfoWork(const QString& archivePath, const QString& entryName) {
  Tcompressedfile archive;
  QByteArray bytes;
  uint32_t crc = 0;
  int64_t size = 0;
  if (archive.ExtractEntry(archivePath, entryName, false, crc, size, bytes) != 0) return {};
  return ArchiveInfoOfBytes(bytes, FilePart(entryName));
}

QString FolderInfoKey(const QByteArray& bytes) {
  const uint32_t crc = bytes.isEmpty() ? 0 : Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
  return QString::fromStdString(Crc32Text(crc));
}

QString FolderInfoFileName(const QString& key) { return QStringLiteral("Kestrelview_") + key + QStringLiteral(".$$$"); }

uint8_t StateFromFields(const QString& row) {
  const qsizetype fields = row.count(kFieldSeparator) + 1;
  if (fields <= 5) return dsNotExamined;
  return fields >= 7 && !RowTextField(row, 7).isEmpty() ? dsGameFound : dsNoGame;
}

QStringList FolderInfoLines(const std::vector<QString>& rows, const std::vector<uint8_t>& states) {
  QStringList lines;
  for (size_t row = 0; row < rows.size() && row < states.size(); ++row) {
    uint8_t state = states[row] & 0x03;
    if (state == dsNotExamined) state = StateFromFields(rows[row]);
    // A name with a line break cannot be stored as one line: such a row is examined again.
    if (state == dsNotExamined || rows[row].contains(QLatin1Char('\n')) || rows[row].contains(QLatin1Char('\r')))
      continue;
    lines.append(QString::number(state) + rows[row]);
  }
  return lines;
}

namespace {

// Skips display parts: from a code 3 up to the next tab (or the end).
void SkipDisplayParts(const QString& text, qsizetype& i) {
  while (i < text.size() && text[i] == kDisplaySeparator)
    while (i < text.size() && text[i] != kFieldSeparator) ++i;
}

// The name part of a stored line's or a row's first field (the line past its digit).
QStringView FirstName(const QString& text, qsizetype from) {
  qsizetype end = from;
  while (end < text.size() && text[end] != kFieldSeparator && text[end] != kDisplaySeparator) ++end;
  return QStringView(text).mid(from, end - from);
}

}  // namespace

QString InfoLineName(const QString& line) { return line.isEmpty() ? QString() : FirstName(line, 1).toString(); }

bool InfoLineMatchesRow(const QString& line, const QString& row) {
  if (line.isEmpty() || line[0] < QLatin1Char('0') || line[0] > QLatin1Char('3')) return false;
  qsizetype i = 1, j = 0;
  for (;;) {
    SkipDisplayParts(line, i);
    SkipDisplayParts(row, j);
    // The whole row must be read: a line cut short (a damaged file) would otherwise
    // replace a row with the piece of it that survived.
    if (j >= row.size()) return true;
    if (i >= line.size()) return false;
    if (line[i] != row[j]) return false;
    ++i;
    ++j;
  }
}

int ApplyFolderInfo(std::vector<QString>& rows, std::vector<uint8_t>& states, QStringList lines) {
  // Only lines with the row's name can match it: they are found by name, in file order.
  QHash<QStringView, std::vector<qsizetype>> byName;
  for (qsizetype l = 0; l < lines.size(); ++l)
    if (!lines[l].isEmpty()) byName[FirstName(lines[l], 1)].push_back(l);
  std::vector<bool> used(static_cast<size_t>(lines.size()), false);
  int restored = 0;
  for (size_t row = 0; row < rows.size() && row < states.size(); ++row) {
    if (rows[row].isEmpty() || (states[row] & 0x03) != dsNotExamined) continue;
    const auto it = byName.constFind(FirstName(rows[row], 0));
    if (it == byName.constEnd()) continue;
    for (const qsizetype l : *it) {
      if (used[static_cast<size_t>(l)] || !InfoLineMatchesRow(lines[l], rows[row])) continue;
      used[static_cast<size_t>(l)] = true;
      states[row] = static_cast<uint8_t>((states[row] & ~0x03) | (lines[l][0].unicode() - '0'));
      rows[row] = lines[l].mid(1);
      ++restored;
      break;
    }
  }
  return restored;
}

QStringList ReadFolderInfoFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // An information file is a few lines per row; anything far larger is not one.
  if (file.size() > 64 * 1024 * 1024) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  lines.removeAll(QString());
  return lines;
}

bool WriteFolderInfoFile(const QString& path, const QStringList& lines) {
  if (lines.isEmpty() && !QFileInfo::exists(path)) return true;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const QString& line : lines) {
    file.write(line.toUtf8());
    file.write("\n", 1);
  }
  return file.commit();
}

bool SaveFolderInfoFile(const QString& path, std::vector<QString> rows, std::vector<uint8_t> states,
                        bool mergeStored) {
  if (mergeStored) ApplyFolderInfo(rows, states, ReadFolderInfoFile(path));
  return WriteFolderInfoFile(path, FolderInfoLines(rows, states));
}

}  // namespace kv
