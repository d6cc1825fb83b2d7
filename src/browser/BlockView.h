// The block view's data, apart from its widgets: the rows of a loaded file's blocks
// (the fields the command line's info prints) as a table model, and what a selected
// block holds put into a form a widget can show: a BASIC listing, a picture or a hex
// and character dump.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TSpectrumFile;

// One block as the view lists it: texts as the file's records hold them, in UTF-8.
struct TBlockRow {
  int kind = 0;
  QString title, details, length, address, crc, pause;
};

// The rows of every block of the file.
std::vector<TBlockRow> BlockRowsOf(const TSpectrumFile& file);

// What a block shows below the list.
struct TBlockContent {
  enum Kind { Nothing, Listing, Picture, Dump } kind = Nothing;
  QString text;  // the listing or the dump
  QImage image;  // the picture at its own size
};

// The most bytes a dump shows.
constexpr size_t kBlockDumpLimit = 64 * 1024;

// Lines of 16 bytes: the offset (six hex digits), the bytes in hex (a wider gap after
// the eighth) and the bytes as characters (32 to 126 as themselves, others as "."),
// the last line padded so that its characters line up. At most limit bytes are shown;
// a last line says how many of how many when there are more.
QString HexDumpText(const uint8_t* data, size_t size, size_t limit = kBlockDumpLimit);

// What block index shows: a program block its BASIC listing (with basic128, codes 163
// and 164 are SPECTRUM and PLAY), a block that shows a picture the picture at its own
// size, any other block with data a dump of its data; nothing for a block without data
// or an index outside the file.
TBlockContent BlockContentOf(const TSpectrumFile& file, int index, bool basic128 = false);

// The first block that holds data (the property lines a file starts with hold none);
// 0 when no block does.
int FirstBlockWithData(const TSpectrumFile& file);

// The largest whole factor (at least 1) by which a picture fits into space.
int PictureScale(const QSize& picture, const QSize& space);

// The blocks of one loaded file as a table. The file is shared with the one that
// loaded it and only read here.
class TBlockListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { ColKind, ColTitle, ColDetails, ColLength, ColAddress, ColCrc, ColPause, ColumnCount };

  explicit TBlockListModel(QObject* parent = nullptr);
  // Shows the blocks of file (null: none), with their rows when they were made already
  // (BlockRowsOf on a worker), else made here.
  void SetFile(std::shared_ptr<const TSpectrumFile> file);
  void SetFile(std::shared_ptr<const TSpectrumFile> file, std::vector<TBlockRow> rows);
  const std::shared_ptr<const TSpectrumFile>& File() const { return file_; }
  const std::vector<TBlockRow>& Rows() const { return rows_; }
  // The image of a block kind for the kind column (none without it).
  void SetKindImages(std::function<QImage(int kind)> images) { kindImages_ = std::move(images); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const TSpectrumFile> file_;
  std::vector<TBlockRow> rows_;
  std::function<QImage(int kind)> kindImages_;
};

}  // namespace kv
