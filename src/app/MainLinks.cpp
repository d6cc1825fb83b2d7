/*
 * Three adapters answer what navigation, the tools and the database window ask of the main window,
 * by forwarding to a Tmainform they hold by reference and reaching its pages, views and
 * controllers. Each Make function returns a new adapter on the heap. An adapter keeps no state but
 * that reference, so the window must outlive it.
 */
#include "app/MainLinks.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeView>

#include "app/MainWindow.h"
#include "browser/FileListView.h"

namespace kv {

// The moves' way to the window.
class TNavigationLink : public INavigationHost {
 public:
  explicit TNavigationLink(Tmainform& window) : window_(window) {}
  QWidget* DialogParent() override { return &window_; }
  void PlaceChanged() override { window_.UpdateActions(); }
  void PlaceRefused() override { window_.UpdateStatus(); }
  // Has the database window mark the find, then shows the first page.
  void FileLocated() override {
    window_.knowledgeForm_->MarkFound();
    window_.pages_->setCurrentIndex(0);
  }
  void BringToFront() override {
    // A minimized window is restored first, since raising it alone would leave it minimized.
    if (window_.isMinimized()) window_.showNormal();
    window_.raise();
    window_.activateWindow();
  }

 private:
  Tmainform& window_;
};

// The tools' way to the window.
class TToolsLink : public IToolsHost {
 public:
  explicit TToolsLink(Tmainform& window) : window_(window) {}
  QWidget* DialogParent() override { return &window_; }
  void ShowFilesPage() override {
    if (window_.pages_->currentWidget() != window_.filesPage_) window_.pages_->setCurrentWidget(window_.filesPage_);
  }
  void RefreshView() override { window_.navigation_->RefreshView(); }
  void MarksShown() override {
    window_.view_->ActiveView()->viewport()->update();
    window_.UpdateStatus();
  }
  bool ReportStyle() const override { return window_.ReportStyle(); }
  // Returns logical column numbers in on-screen order, with hidden columns left out, and an empty
  // list when the active view is not a tree view. Example: a visual order of 2, 0, 1 with column 1
  // hidden gives {2, 0}.
  std::vector<int> ShownColumns() const override {
    std::vector<int> columns;
    if (auto* tree = qobject_cast<QTreeView*>(window_.view_->ActiveView())) {
      const QHeaderView* header = tree->header();
      for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column)) columns.push_back(column);
      }
    }
    return columns;
  }
  void Deliver(int index, const QByteArray& bytes, uint32_t dataWord, bool start,
               std::function<void(bool delivered)> done) override {
    // The completion callback is moved on to the file controller unchanged.
    window_.files_->Deliver(index, bytes, dataWord, start, std::move(done));
  }
  void ShowMessage(const QString& text) override { window_.ShowMessage(text); }

 private:
  Tmainform& window_;
};

// The database window's way to the file list.
class TKnowledgeLink : public IKnowledgeFileHost {
 public:
  explicit TKnowledgeLink(Tmainform& window) : window_(window) {}
  bool GoToFile(const QString& path, const QString& name) override { return window_.navigation_->GoToFile(path, name); }
  void LocateAndOpen(const QString& path, const QString& name) override {
    window_.navigation_->LocateAndOpen(path, name);
  }
  bool RunFile(const QString& path) override { return window_.files_->RunFile(path); }
  // Returns an empty string when the dialog is cancelled. The dialog asks nothing about
  // overwriting an existing file.
  QString SaveFileName(QWidget* parent, const QString& proposedPath) override {
    return QFileDialog::getSaveFileName(parent, QString(), proposedPath, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  }

 private:
  Tmainform& window_;
};

std::unique_ptr<INavigationHost> MakeNavigationLink(Tmainform& window) { return std::make_unique<TNavigationLink>(window); }

std::unique_ptr<IToolsHost> MakeToolsLink(Tmainform& window) { return std::make_unique<TToolsLink>(window); }

std::unique_ptr<IKnowledgeFileHost> MakeKnowledgeLink(Tmainform& window) { return std::make_unique<TKnowledgeLink>(window); }

}  // namespace kv
