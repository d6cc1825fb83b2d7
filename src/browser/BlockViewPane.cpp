/*
 * Builds and drives the block view pane: a caption and a 128K BASIC box above a splitter holding
 * the block list and a stack of pages (an empty label, a text view, a scrollable picture).
 * ShowRequest numbers each load and hands it to the runner or runs it at once, and Apply shows a
 * result only while its number is still the newest. Every change of selection, from the list, the
 * box or a load, goes through SelectBlock, which recomputes content_ and lets ShowContent pick the
 * page. The picture is scaled again through the event filter whenever the scroll area's viewport
 * is resized.
 */
#include "browser/BlockViewPane.h"

#include <QCheckBox>
#include <QDataStream>
#include <QEvent>
#include <QHBoxLayout>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "browser/BlockImages.h"
#include "model/SpectrumFile.h"

namespace kv {

TBlockViewPane::TBlockViewPane(QWidget* parent) : QWidget(parent), model_(this) {
  setObjectName(QStringLiteral("BlockViewPane"));
  model_.SetKindImages([](int kind) { return SpectrumBlockImages().Image(kind); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("BlockViewCaption"));
  top->addWidget(caption_, 1);
  basic128_ = new QCheckBox(QStringLiteral("128K BASIC"), this);
  basic128_->setObjectName(QStringLiteral("Basic128Box"));
  basic128_->setToolTip(QStringLiteral("List programs with the 128K keywords SPECTRUM and PLAY"));
  // Listing the same block again makes the listing follow the keyword set; with selected_ at -1
  // this only clears the pages.
  connect(basic128_, &QCheckBox::toggled, this, [this] { SelectBlock(selected_); });
  top->addWidget(basic128_);
  layout->addLayout(top);

  auto* splitter = splitter_ = new QSplitter(Qt::Vertical, this);
  list_ = new QTreeView(splitter);
  list_->setObjectName(QStringLiteral("BlockList"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setModel(&model_);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(TBlockListModel::ColKind, QHeaderView::Fixed);
  list_->header()->resizeSection(TBlockListModel::ColKind, TSpectrumBlockImages::kSize + 10);
  // Indexed by column; index 0 is skipped by the loop because the kind column gets its fixed icon
  // width above.
  const int widths[] = {0, 220, 260, 60, 60, 80, 60};
  for (int c = TBlockListModel::ColTitle; c < TBlockListModel::ColumnCount; ++c)
    list_->header()->resizeSection(c, widths[c]);
  // An invalid current index, as after the model is reset, clears the selection.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { SelectBlock(current.isValid() ? current.row() : -1); });

  pages_ = new QStackedWidget(splitter);
  empty_ = new QLabel(pages_);
  empty_->setAlignment(Qt::AlignCenter);
  text_ = new QPlainTextEdit(pages_);
  text_->setObjectName(QStringLiteral("BlockText"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  pictureArea_ = new QScrollArea(pages_);
  pictureArea_->setAlignment(Qt::AlignCenter);
  picture_ = new QLabel(pictureArea_);
  picture_->setObjectName(QStringLiteral("BlockPicture"));
  pictureArea_->setWidget(picture_);
  // The viewport is watched rather than the scroll area because its size is the room the picture
  // actually gets.
  pictureArea_->viewport()->installEventFilter(this);
  pages_->addWidget(empty_);
  pages_->addWidget(text_);
  pages_->addWidget(pictureArea_);
  splitter->addWidget(list_);
  splitter->addWidget(pages_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);
}

void TBlockViewPane::ShowRequest(const TThumbnailRequest& request) {
  // Raising the counter before the load starts makes every earlier load's number stale, so its
  // result is dropped in Apply.
  const quint64 number = ++requested_;
  model_.SetFile(nullptr);
  SelectBlock(-1);
  caption_->setText(QStringLiteral("Loading ..."));
  // The worker fills result and never touches it again once then runs.
  auto result = std::make_shared<TBlockFileResult>();
  auto work = [request, result] { *result = BlockFileWork(request); };
  // The QPointer lets then do nothing if the pane was destroyed first; result is shared so the
  // worker and then see the same object.
  auto then = [pane = QPointer<TBlockViewPane>(this), number, result] {
    if (pane) pane->Apply(number, *result);
  };
  // Without a runner, work and then run here in order, so Apply has run before ShowRequest
  // returns.
  if (runner_) runner_(std::move(work), std::move(then));
  else {
    work();
    then();
  }
}

void TBlockViewPane::Clear(const QString& caption) {
  // A load under way is dropped when it arrives: its number is no longer the newest.
  shown_ = ++requested_;
  model_.SetFile(nullptr);
  SelectBlock(-1);
  caption_->setText(caption);
}

void TBlockViewPane::Apply(quint64 number, TBlockFileResult& result) {
  // Stale results end here: with loads 1 and 2 in flight and Clear raising the counter to 3, both
  // arrive without effect.
  if (number != requested_) return;
  shown_ = number;
  // result is taken by non-const reference so its rows can be moved into the model instead of
  // copied.
  model_.SetFile(result.file, std::move(result.rows));
  if (!result.file) {
    caption_->setText(result.name.isEmpty() ? QStringLiteral("Not a file of a known type")
                                            : QStringLiteral("%1: not loaded").arg(result.name));
  } else {
    caption_->setText(QStringLiteral("%1: %2 block(s)").arg(result.name).arg(model_.rowCount()));
    // The first block that has something to show, rather than the file's type line.
    if (model_.rowCount() > 0) {
      // FirstBlockWithData gives 0 when no block holds data, so row 0 is still selected;
      // setCurrentIndex reaches SelectBlock through currentRowChanged.
      const QModelIndex first = model_.index(FirstBlockWithData(*result.file), TBlockListModel::ColTitle);
      list_->setCurrentIndex(first);
      list_->scrollTo(first);
    }
  }
  // Emitted for every applied result, failed loads included.
  emit FileShown();
}

void TBlockViewPane::SelectBlock(int index) {
  const std::shared_ptr<const TSpectrumFile>& file = model_.File();
  // No file or an index out of range becomes -1, so -1 from Clear or an invalid list index yields
  // empty content.
  selected_ = file && index >= 0 && index < model_.rowCount() ? index : -1;
  content_ = selected_ >= 0 ? BlockContentOf(*file, selected_, Basic128()) : TBlockContent();
  // Keeps the list in step when called from outside; the row check stops the currentRowChanged it
  // triggers from looping.
  if (selected_ >= 0 && list_->currentIndex().row() != selected_)
    list_->setCurrentIndex(model_.index(selected_, TBlockListModel::ColTitle));
  ShowContent();
}

void TBlockViewPane::ShowContent() {
  switch (content_.kind) {
    case TBlockContent::Listing:
    case TBlockContent::Dump:
      text_->setPlainText(content_.text);
      pages_->setCurrentWidget(text_);
      break;
    case TBlockContent::Picture:
      ScalePicture();
      pages_->setCurrentWidget(pictureArea_);
      break;
    default:
      text_->clear();
      picture_->clear();
      // An empty text tells no selection apart from a selected block without data.
      empty_->setText(selected_ >= 0 ? QStringLiteral("The block holds no data.") : QString());
      pages_->setCurrentWidget(empty_);
      break;
  }
}

void TBlockViewPane::ScalePicture() {
  if (content_.kind != TBlockContent::Picture) return;
  // Whole factors keep every Spectrum pixel a square of the same size.
  factor_ = PictureScale(content_.image.size(), pictureArea_->viewport()->size() - QSize(4, 4));
  // scaled uses Qt's default fast transformation, so pixels are repeated, not blended.
  picture_->setPixmap(QPixmap::fromImage(content_.image.scaled(content_.image.size() * factor_)));
  // The label is sized to its pixmap so that the scroll area can scroll a picture larger than the
  // viewport.
  picture_->resize(picture_->sizeHint());
}

bool TBlockViewPane::Basic128() const { return basic128_->isChecked(); }

void TBlockViewPane::SetBasic128(bool on) { basic128_->setChecked(on); }

QByteArray TBlockViewPane::SaveLayout() const {
  QByteArray layout;
  QDataStream out(&layout, QIODevice::WriteOnly);
  // The leading version lets RestoreLayout refuse data of any other layout.
  out << quint32(1) << list_->header()->saveState() << splitter_->saveState();
  return layout;
}

void TBlockViewPane::RestoreLayout(const QByteArray& layout) {
  QDataStream in(layout);
  quint32 version = 0;
  QByteArray header, split;
  in >> version >> header >> split;
  // Truncated or foreign data leaves the current layout as it is.
  if (in.status() != QDataStream::Ok || version != 1) return;
  list_->header()->restoreState(header);
  // The kind column keeps the width of its icons whatever was kept.
  list_->header()->setSectionResizeMode(TBlockListModel::ColKind, QHeaderView::Fixed);
  list_->header()->resizeSection(TBlockListModel::ColKind, TSpectrumBlockImages::kSize + 10);
  splitter_->restoreState(split);
}

bool TBlockViewPane::eventFilter(QObject* watched, QEvent* event) {
  if (watched == pictureArea_->viewport() && event->type() == QEvent::Resize) ScalePicture();
  // The event is passed on so the viewport still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

}  // namespace kv
