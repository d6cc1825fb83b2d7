/*
 * Gathers what a file says about its game outside the knowledge database: its size and CRC32,
 * either streamed or read whole, and the archive-information lines its reader collects while
 * LoadSpectrumFile loads it. CheckFile ties these together: it picks streaming or a whole read by
 * the listed size, passes the bytes to ArchiveInfoOfBytes, and compares the type they loaded as
 * with the types given by the extension and by the content. CompleteWithArchiveInfo then merges
 * those lines into a tab-joined lookup result. LoadedTypeOtherThanName makes the same comparison
 * on its own, looking at the head first so that most files are never loaded whole.
 */
#include "formats/GameInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <limits>

#include "formats/Loader.h"
#include "model/Bytes.h"
#include "model/CRC32.h"
#include "model/Encoding.h"
#include "model/FileTypes.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

namespace kv {

// The order of the names is the order of the tab-separated fields in a lookup result:
// CompleteWithArchiveInfo fills field i from name i.
const char* const kKnowledgeFieldNames =
    "Source|Game Name|Publisher|Re-Release Game Name|Re-Release Publisher|Genre|Year|Loader|Model|Author(s)|"
    "Joysticks|Language";

bool ExtensionInList(const QString& name, const QString& list) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // A dot counts only after the last slash or backslash, so "dir.v2/game" has no extension, and
  // "game." gives the empty extension, which is looked up like any other.
  const QString extension = dot > slash ? name.mid(dot + 1) : QString();
  return ListContainsValue(list.toStdString(), extension.toStdString());
}

std::vector<std::string> ArchiveInfoOfBytes(const QByteArray& bytes, const QString& name, int* loadedType) {
  std::vector<std::string> infoList;
  TSpectrumFile file;
  TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  TLoadOptions options;
  options.InfoList = &infoList;
  // The information blocks are read either way; the signal's lines are not needed.
  options.SkipInfoBlocks = true;
  const int type = LoadSpectrumFile(file, stream, QFile::encodeName(name).toStdString(), bytes.size(), 0, options);
  // A reader that refuses the file may already have collected lines; they are dropped, so a file
  // that does not load gives no information.
  if (type == 0) infoList.clear();
  if (loadedType) *loadedType = type;
  return infoList;
}

QString CompleteWithArchiveInfo(const QString& result, const std::vector<std::string>& infoList) {
  if (infoList.empty()) return result;
  QStringList fields = result.isEmpty() ? QStringList() : result.split(QLatin1Char('\t'));
  const QStringList names = QString::fromLatin1(kKnowledgeFieldNames).split(QLatin1Char('|'));
  for (int field = 0; field < names.size(); ++field) {
    QString value;
    // The first line whose text equals the field name (ignoring case) wins, whatever its position
    // in the list; a name on the last line gives no value.
    for (size_t line = 0; line < infoList.size(); ++line)
      if (SameText(infoList[line], names[field].toStdString())) {
        // Model texts are Windows-1252 byte strings.
        if (line + 1 < infoList.size()) value = QString::fromStdString(Cp1252ToUtf8(infoList[line + 1]));
        break;
      }
    if (value.isEmpty()) continue;
    while (fields.size() <= field) fields.append(QString());
    // A value that is already present is never overwritten; archive information only fills gaps.
    if (fields[field].isEmpty()) fields[field] = value;
  }
  return fields.join(QLatin1Char('\t'));
}

bool ReadWholeFile(const QString& path, int64_t limit, QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  // The cap of INT_MAX - 1 keeps the size within QByteArray's int length.
  if (size < 0 || size > limit || size > std::numeric_limits<int>::max() - 1) return false;
  bytes.resize(static_cast<int>(size));
  qint64 done = 0;
  while (done < size) {
    // read may return fewer bytes than asked, so the loop goes on until size bytes have arrived; 0
    // or -1 (the file shrank, or an error) fails the whole read.
    const qint64 n = file.read(bytes.data() + done, size - done);
    if (n <= 0) return false;
    done += n;
  }
  // A file that grew while it was read is read again the next time; what is here is its listed length.
  return true;
}

TFileCheck CheckFile(const QString& path, int64_t listedSize, bool archiveInfo, int64_t wholeReadLimit) {
  TFileCheck result;
  // A file too large to be loaded whole only has its CRC taken, a piece at a time.
  if (!archiveInfo || listedSize > wholeReadLimit) {
    uint64_t size = 0;
    if (!Crc32OfFile(QFile::encodeName(path).toStdString(), result.crc, size)) return result;
    result.size = static_cast<int64_t>(size);
    // A file whose length changed since it was listed comes back with ok false, even though its
    // CRC was taken.
    result.ok = result.size == listedSize;
    return result;
  }
  // The archive information needs the whole file loaded: it is read once for both.
  QByteArray bytes;
  // A file that has grown past wholeReadLimit since it was listed is refused here, and ok stays
  // false.
  if (!ReadWholeFile(path, wholeReadLimit, bytes)) return result;
  result.size = bytes.size();
  result.crc = Crc32OfBuffer(bytes.constData(), static_cast<uint64_t>(bytes.size()));
  result.ok = result.size == listedSize;
  // On a length mismatch the load is skipped: infoList stays empty and loadedType stays unset.
  if (!result.ok) return result;
  const QString name = QFileInfo(path).fileName();
  int type = 0;
  result.infoList = ArchiveInfoOfBytes(bytes, name, &type);
  // Only a type its content shows counts (the name's own rules, a Warajevo ".tap", are
  // no mismatch).
  const int named = FileTypeByExtension(QFile::encodeName(name).toStdString());
  TBufferStream head(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  // A "game.tap" holding a TZX loads as TZX, which differs from the named type and matches what
  // the content shows, so loadedType gets the TZX id. A Warajevo ".tap" loads as a type that
  // FileTypeByContent never returns, so loadedType is 0.
  result.loadedType = type != named && type == FileTypeByContent(head, result.size) ? type : 0;
  return result;
}

int LoadedTypeOtherThanName(const QString& path, int64_t size, int64_t limit) {
  const std::string name = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
  const int named = FileTypeByExtension(name);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // 128 bytes is all that FileTypeByContent looks at; its SNA rule uses size, not these bytes.
  const QByteArray head = file.read(128);
  TBufferStream headStream(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<size_t>(head.size()));
  const int shown = FileTypeByContent(headStream, size);
  // The whole file is read only when the head shows a type other than the named one and the file
  // fits within limit.
  if (shown == 0 || shown == named || size > limit) return 0;
  file.close();
  QByteArray bytes;
  if (!ReadWholeFile(path, limit, bytes)) return 0;
  TSpectrumFile loaded;
  TBufferStream stream(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
  TLoadOptions options;
  options.SkipInfoBlocks = true;
  const int type = LoadSpectrumFile(loaded, stream, name, bytes.size(), 0, options);
  // When the extension's reader accepts the file, the named type comes back and the answer is 0,
  // even though the head showed another type.
  return type != 0 && type != named ? type : 0;
}

}  // namespace kv
