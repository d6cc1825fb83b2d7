#include "tools/TabExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <numeric>

namespace kv {
namespace {

// The characters of the bytes 80h..9Fh of Windows-1252. The five bytes the code page
// leaves undefined stand for the C1 controls of the same value, as the program reads
// them (Cp1252ToUtf8): such a character goes back to its byte.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int Windows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c) return 0x80 + i;
  return -1;
}

// A text of the list as one field of a line: the code-1 mark of data taken from inside
// an archive goes, and a TAB or a line break (a file name may hold one) would split the
// line or its fields: each is written as a blank.
QString FieldText(QString text) {
  if (text.endsWith(kArchiveMark)) text.chop(1);
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

QString WithSlash(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

}  // namespace

std::vector<int> DefaultColumnOrder() {
  std::vector<int> columns(kColumnCount);
  std::iota(columns.begin(), columns.end(), 0);
  return columns;
}

QStringList ExportHeader(bool archiveMode, bool gameScan, const std::vector<int>& columns) {
  QStringList header{QStringLiteral("Directory")};
  if (archiveMode) header.append(QStringLiteral("Archive"));
  if (gameScan) header.append(QStringLiteral("Found?"));
  for (int column : columns) header.append(QString::fromLatin1(ColumnInfo(column).Title));
  return header;
}

QString ExportDirectory(const TFileList& list) {
  if (list.ArchiveMode()) return WithSlash(QFileInfo(list.CurrentArchive).absolutePath());
  return WithSlash(list.CurrentPlace.Path());
}

QString ExportArchive(const TFileList& list) {
  return list.ArchiveMode() ? QFileInfo(list.CurrentArchive).fileName() + QLatin1Char('/') : QString();
}

bool ExportIncludes(const TFileList& list, int row, const TExportSettings& settings) {
  const bool found = list.DetectionState(row) == dsGameFound;
  switch (list.Kind(row)) {
    case ik_file:
    case ik_archiveentry: return found || settings.ExportIncludingNotFound;
    case ik_folder:
    case ik_archivedir: return settings.ExportIncludingFolders;
    case ik_archive: return settings.ExportIncludingCompressed && (found || settings.ExportIncludingNotFound);
    default: return settings.ExportIncludingSystemFolders;
  }
}

TExportResult BuildExport(const TFileList& list, const TExportSettings& settings, const TExportRequest& request) {
  TExportResult result;
  if (!request.DetailsView) return result;
  std::vector<int> columns;
  for (int column : request.ColumnOrder.empty() ? DefaultColumnOrder() : request.ColumnOrder)
    if (column >= 0 && column < kColumnCount) columns.push_back(column);
  const bool archiveMode = list.ArchiveMode();
  const bool gameScan = settings.ExportScanAllFiles;
  result.Lines.append(ExportHeader(archiveMode, gameScan, columns).join(kFieldSeparator));

  // The fields every line of this place starts with.
  QStringList placeFields{FieldText(ExportDirectory(list))};
  if (archiveMode) placeFields.append(FieldText(ExportArchive(list)));

  const int focused = list.FocusedRow();
  for (int row = 0; row < list.RowCount(); ++row) {
    // An export of the selection writes each selected entry whatever it is.
    if (request.SelectedOnly) {
      if (!list.Marked(row) && row != focused) continue;
    } else if (!ExportIncludes(list, row, settings)) {
      continue;
    }
    QStringList fields = placeFields;
    if (gameScan) {
      switch (list.DetectionState(row)) {
        case dsGameFound: fields.append(QString::fromLatin1(kFoundYes)); break;
        case dsNoGame: fields.append(QString::fromLatin1(kFoundNo)); break;
        default: fields.append(QString()); break;  // not examined, or not examinable
      }
    }
    // The texts the list's columns show; the first column holds the entry's caption. An
    // archive's row that carries its first entry names it inside the archive
    // (ARCHIVE/ENTRY, as the command-line tool does) with the entry's own facts, so that
    // the directory and the name lead to the file the CRC32 and the game are of.
    const bool entry = list.CarriesFirstEntry(row);
    for (int column : columns) {
      QString text = column == 0 ? list.Caption(row) : list.RowText(row, column);
      if (entry && column == 0) text = list.Caption(row) + QLatin1Char('/') + list.EntryText(row, 0);
      else if (entry && column < 5) text = list.EntryText(row, column);
      fields.append(FieldText(text));
    }
    result.Lines.append(fields.join(kFieldSeparator));
    ++result.EntryCount;
  }
  result.Ok = result.EntryCount > 0;
  return result;
}

QByteArray EncodeWindows1252(const QString& text, int* replaced) {
  QByteArray bytes;
  bytes.reserve(text.size());
  int count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A character outside the basic plane is one character in two code units.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    const int byte = c.isSurrogate() ? -1 : Windows1252Byte(c.unicode());
    if (byte < 0) ++count;
    bytes.append(static_cast<char>(byte < 0 ? '?' : byte));
  }
  if (replaced) *replaced = count;
  return bytes;
}

bool WriteExportFile(const QString& path, const QStringList& lines, int* replaced, QString* error) {
  QString text;
  for (const QString& line : lines) {
    text += line;
    text += QLatin1String("\r\n");
  }
  int count = 0;
  const QByteArray bytes = EncodeWindows1252(text, &count);
  if (replaced) *replaced = count;
  QSaveFile file(path);
  // The file is replaced only once it is written completely.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

QString ResolveExportPath(const QString& fileName, const QString& baseFolder) {
  if (fileName.isEmpty()) return {};
  return QDir::cleanPath(QDir(baseFolder).absoluteFilePath(fileName));
}

bool AnyEntryMarked(const TFileList& list) {
  for (int row = 0; row < list.RowCount(); ++row)
    if (list.Marked(row)) return true;
  return false;
}

TExportOutcome ExportFileList(const TFileList& list, const TExportSettings& settings, const TExportRequest& request,
                              const QString& path) {
  TExportOutcome outcome;
  const TExportResult result = BuildExport(list, settings, request);
  if (!result.Ok) return outcome;
  if (!WriteExportFile(path, result.Lines, &outcome.Replaced, &outcome.Error)) {
    outcome.status = TExportOutcome::WriteFailed;
    return outcome;
  }
  outcome.status = TExportOutcome::Written;
  outcome.EntryCount = result.EntryCount;
  return outcome;
}

QString ExportMessage(const TExportOutcome& outcome, const QString& path) {
  switch (outcome.status) {
    case TExportOutcome::NothingToExport: return QString::fromLatin1(kNoFilesToExport);
    case TExportOutcome::WriteFailed: return QString::fromLatin1(kErrorWritingFile).arg(path);
    case TExportOutcome::Written:
      return outcome.Replaced > 0 ? QString::fromLatin1(kCharactersReplaced).arg(outcome.Replaced) : QString();
  }
  return {};
}

}  // namespace kv
