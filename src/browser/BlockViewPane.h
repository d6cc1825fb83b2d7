// The block view pane: the blocks of one file or archive entry in a list, and below
// it what the selected block holds (a BASIC listing, a picture or a dump). The file is
// loaded on a worker; only the newest request is shown, older results are dropped.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "browser/BlockView.h"
#include "browser/Exploring.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTreeView;

namespace kv {

class TBlockViewPane : public QWidget {
  Q_OBJECT
 public:
  // Runs work on a worker, then then on the interface thread.
  using TRunner = std::function<void(std::function<void()> work, std::function<void()> then)>;

  explicit TBlockViewPane(QWidget* parent = nullptr);
  // How loads run; unset, they run at once on the calling thread.
  void SetRunner(TRunner runner) { runner_ = std::move(runner); }

  // Loads the request's file or archive entry and shows its blocks once it arrives;
  // what is shown meanwhile is cleared.
  void ShowRequest(const TThumbnailRequest& request);
  // Shows nothing (a folder focused, no row); a load under way is dropped.
  void Clear(const QString& caption = {});
  // The number of the newest request, and of the one shown.
  quint64 Requested() const { return requested_; }
  quint64 Shown() const { return shown_; }
  bool Loading() const { return shown_ != requested_; }

  TBlockListModel& Model() { return model_; }
  QTreeView& BlockList() { return *list_; }
  QLabel& Caption() { return *caption_; }
  // The selected block and what it shows (nothing selected: -1 and nothing).
  int SelectedBlock() const { return selected_; }
  void SelectBlock(int index);
  const TBlockContent& Content() const { return content_; }
  QPlainTextEdit& TextView() { return *text_; }
  QLabel& PictureLabel() { return *picture_; }
  // The factor the picture is shown enlarged by.
  int PictureFactor() const { return factor_; }
  // Programs listed as 128K BASIC (codes 163 and 164 are SPECTRUM and PLAY), as the
  // pane's "128K BASIC" box says.
  bool Basic128() const;
  void SetBasic128(bool on);
  QCheckBox& Basic128Box() { return *basic128_; }
  // The widths and order of the list's columns and the split between list and content,
  // to keep in the settings; RestoreLayout ignores what it cannot read.
  QByteArray SaveLayout() const;
  void RestoreLayout(const QByteArray& layout);

 signals:
  // The result of the newest request was applied.
  void FileShown();

 protected:
  // The picture is scaled again whenever the space it has changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply(quint64 number, TBlockFileResult& result);
  void ShowContent();
  void ScalePicture();

  TRunner runner_;
  TBlockListModel model_;
  QLabel* caption_ = nullptr;
  QCheckBox* basic128_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QTreeView* list_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* empty_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QScrollArea* pictureArea_ = nullptr;
  QLabel* picture_ = nullptr;
  quint64 requested_ = 0;
  quint64 shown_ = 0;
  int selected_ = -1;
  int factor_ = 1;
  TBlockContent content_;
};

}  // namespace kv
