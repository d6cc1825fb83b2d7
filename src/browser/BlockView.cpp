/*
 * Turns the blocks of a TSpectrumFile into what the block view shows. BlockRowsOf gives one row of
 * texts per block, in the file's order. TBlockListModel serves those rows to a table, with the
 * kind's icon taken from a callback. BlockContentOf picks how one block is shown: a BASIC listing,
 * a picture, or a hex dump. FirstBlockWithData chooses the block to open first, and PictureScale
 * chooses the whole-number zoom.
 */
#include "browser/BlockView.h"

#include <algorithm>

#include "formats/picture/Bitmap.h"
#include "formats/picture/ImageBridge.h"
#include "formats/picture/scrformat.h"
#include "formats/tape/BasicListing.h"
#include "model/BlockKinds.h"
#include "model/Encoding.h"
#include "model/SpectrumFile.h"

namespace kv {

namespace {

// Record texts are kept in the Windows code page.
QString TextOf(const std::string& modelText) { return QString::fromStdString(Cp1252ToUtf8(modelText)); }

// Only the low four bits count, so the caller can pass a whole byte and get its low digit.
QLatin1Char HexDigit(unsigned value) { return QLatin1Char("0123456789ABCDEF"[value & 0x0F]); }

}  // namespace

std::vector<TBlockRow> BlockRowsOf(const TSpectrumFile& file) {
  std::vector<TBlockRow> rows;
  // Clamped at zero so that a negative count never turns into a huge size_t.
  rows.reserve(static_cast<size_t>(std::max(0, file.BlockCount())));
  for (int i = 0; i < file.BlockCount(); ++i) {
    TBlockRow row;
    row.kind = file.BlockKind(i);
    row.title = TextOf(file.BlockTitle(i));
    row.details = TextOf(file.BlockDetails(i));
    row.length = TextOf(file.BlockField(i, rfLength));
    row.address = TextOf(file.BlockField(i, rfAddress));
    row.crc = TextOf(file.BlockCRC(i));
    row.pause = TextOf(file.BlockField(i, rfPause));
    rows.push_back(std::move(row));
  }
  return rows;
}

QString HexDumpText(const uint8_t* data, size_t size, size_t limit) {
  // A null buffer shows no bytes. The note below then still reports the size given.
  const size_t shown = data ? std::min(size, limit) : 0;
  QString text;
  // Each line: 6 offset digits, 2 spaces, 16 x 3 hex columns, 1 extra gap, 1 space, 16 characters, newline.
  text.reserve(static_cast<qsizetype>((shown / 16 + 2) * 76));
  for (size_t line = 0; line < shown; line += 16) {
    // Six hex digits from bits 20..23 down to bits 0..3. For example, the line at offset 416
    // starts "0001A0".
    for (int shift = 20; shift >= 0; shift -= 4) text += HexDigit(static_cast<unsigned>(line >> shift));
    text += QLatin1String("  ");
    const size_t count = std::min<size_t>(16, shown - line);
    for (size_t i = 0; i < 16; ++i) {
      // The extra space between the eighth and ninth bytes splits each line into two groups of
      // eight.
      if (i == 8) text += QLatin1Char(' ');
      if (i < count) {
        text += HexDigit(data[line + i] >> 4);
        text += HexDigit(data[line + i]);
        text += QLatin1Char(' ');
      } else {
        // A short last line is padded with three spaces per missing byte, so its characters start
        // in the same column as on full lines.
        text += QLatin1String("   ");
      }
    }
    text += QLatin1Char(' ');
    for (size_t i = 0; i < count; ++i) {
      const uint8_t byte = data[line + i];
      // Only printable ASCII, 32..126, is shown as itself. Every other byte becomes a dot.
      text += byte >= 32 && byte <= 126 ? QLatin1Char(static_cast<char>(byte)) : QLatin1Char('.');
    }
    text += QLatin1Char('\n');
  }
  // Added only when the limit cut the dump short.
  if (shown < size)
    text += QStringLiteral("(the first %1 of %2 bytes are shown)\n").arg(shown).arg(size);
  return text;
}

TBlockContent BlockContentOf(const TSpectrumFile& file, int index, bool basic128) {
  TBlockContent content;
  if (index < 0 || index >= file.BlockCount()) return content;
  const TDataBuffer* data = file.BlockData(index);
  if (!data || data->empty()) return content;
  // The block's stated length, never below zero and never past the buffer. For example, a
  // 6912-byte buffer with a length of 6000 gives 6000.
  const size_t length = std::min(data->size(), static_cast<size_t>(std::max(0, file.BlockLength(index))));
  // A program block is always a listing and is never tried as a picture.
  if (file.BlockKind(index) == programblock) {
    // The program block holds the program alone: its variables are a block of their own.
    content.kind = TBlockContent::Listing;
    content.text = QString::fromStdString(BasicListingText(ListBasicProgram(data->data(), length, length, basic128)));
    return content;
  }
  // Called before every picture attempt, so the picture code can use the Qt decoders.
  UseQtImageDecoder();
  TBitmap picture;
  if (PictureOfBlock(picture, file, index, true) && picture.Width() > 0 && picture.Height() > 0) {
    content.kind = TBlockContent::Picture;
    content.image = ImageOfBitmap(std::move(picture));
    return content;
  }
  content.kind = TBlockContent::Dump;
  // The dump covers the whole buffer, not the clamped length.
  content.text = HexDumpText(data->data(), data->size());
  return content;
}

int FirstBlockWithData(const TSpectrumFile& file) {
  for (int index = 0; index < file.BlockCount(); ++index) {
    const TDataBuffer* data = file.BlockData(index);
    if (data && !data->empty() && file.BlockLength(index) > 0) return index;
  }
  // No block holds data, or the file has no blocks. Index 0 then gives an empty content from
  // BlockContentOf.
  return 0;
}

int PictureScale(const QSize& picture, const QSize& space) {
  if (picture.width() < 1 || picture.height() < 1) return 1;
  // The largest whole factor at which the picture fits both ways, and never less than 1. For
  // example, 256 x 192 in 800 x 500 gives min(3, 2) = 2.
  return std::max(1, std::min(space.width() / picture.width(), space.height() / picture.height()));
}

// --- TBlockListModel

TBlockListModel::TBlockListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TBlockListModel::SetFile(std::shared_ptr<const TSpectrumFile> file) {
  // A null file gives no rows, and the rows are built before the reset starts.
  std::vector<TBlockRow> rows = file ? BlockRowsOf(*file) : std::vector<TBlockRow>();
  SetFile(std::move(file), std::move(rows));
}

void TBlockListModel::SetFile(std::shared_ptr<const TSpectrumFile> file, std::vector<TBlockRow> rows) {
  beginResetModel();
  file_ = std::move(file);
  // Rows given without a file are dropped, so the table never shows rows of no file.
  rows_ = file_ ? std::move(rows) : std::vector<TBlockRow>();
  endResetModel();
}

int TBlockListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TBlockListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TBlockListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TBlockRow& row = rows_[static_cast<size_t>(index.row())];
  if (index.column() == ColKind) {
    // The kind column shows only the icon, and only when a callback is set. Its tooltip gives the
    // kind's number and name. No other role gets text there.
    if (role == Qt::DecorationRole && kindImages_) return kindImages_(row.kind);
    if (role == Qt::ToolTipRole) {
      const std::string_view name = BlockKindName(row.kind);
      return QStringLiteral("%1 %2").arg(row.kind).arg(
          QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    return {};
  }
  // This relies on the column order: Length, Address and Pause are right-aligned, while CRC32
  // stays left-aligned.
  if (role == Qt::TextAlignmentRole && index.column() >= ColLength && index.column() != ColCrc)
    return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  switch (index.column()) {
    case ColTitle: return row.title;
    case ColDetails: return row.details;
    case ColLength: return row.length;
    case ColAddress: return row.address;
    case ColCrc: return row.crc;
    case ColPause: return row.pause;
    default: return {};
  }
}

QVariant TBlockListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"", "Title", "Details", "Length", "Address", "CRC32", "Pause"};
  // kHeaders follows the column order, with an empty title over the icon column. Sections outside
  // that range get no header.
  return section >= 0 && section < ColumnCount ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

}  // namespace kv
