// The progress window shared by all long operations.
//
// One small tool window (always on top, centred on the screen) with a progress bar and
// a stop button. While a stoppable operation runs, every other window of the program is
// disabled so that the stop button is the only control the user can reach; the
// application title and the main window's caption show the percentage done.
//
// The bookkeeping (shown or hidden, range, percentage, saved texts, stop flag) lives in
// TProgressState, which needs no window; TProgressbarForm shows it.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QToolButton;

namespace kv {

// The answers to the question "Are you sure to abort?".
enum class TAbortAnswer { Yes, No, Cancel };

class TProgressState {
 public:
  // Starts a run: range 0..maximum, position 0, the caption, the texts to restore at
  // the end and the percentage base; clears the stop flag. Starting again while shown
  // keeps the texts saved by the first start (the current ones show a percentage).
  void Start(int maximum, const QString& caption, bool stoppable, const QString& title,
             const QString& mainCaption);
  // Ends the run; false when it was not shown.
  bool Finish();

  bool Shown() const { return shown_; }
  bool Stoppable() const { return stoppable_; }
  int Maximum() const { return maximum_; }
  int Position() const { return position_; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }
  // A new maximum is also the new percentage base (1 when it is 0).
  void SetMaximum(int maximum);
  void SetPosition(int position) { position_ = position; }
  // position * 100 div base, truncated toward zero like an integer division.
  int64_t Percent() const;
  // The saved title followed by " (<percent> %)".
  QString ProgressTitle() const;
  const QString& SavedTitle() const { return savedTitle_; }
  const QString& SavedMainCaption() const { return savedMainCaption_; }
  int64_t Base() const { return base_; }

  bool StopRequested() const { return stop_; }
  void RequestStop() { stop_ = true; }
  void ClearStop() { stop_ = false; }
  // Applies the caller's answer to "Are you sure to abort?" after a stop request:
  // true (stop) only for Yes; No clears the request, Cancel leaves it pending so that
  // the question comes again at the next check.
  bool ApplyAbortAnswer(TAbortAnswer answer);

 private:
  bool shown_ = false;
  bool stoppable_ = false;
  bool stop_ = false;
  int maximum_ = 0;
  int position_ = 0;
  int64_t base_ = 1;
  QString caption_;
  QString savedTitle_;
  QString savedMainCaption_;
};

class TProgressbarForm : public QWidget {
  Q_OBJECT
 public:
  explicit TProgressbarForm(QWidget* parent = nullptr);
  ~TProgressbarForm() override;

  // The window whose caption shows the percentage (none by default).
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  QWidget* MainWindow() const { return mainWindow_; }
  // How the application title is read and written; by default
  // the program's own title (ApplicationTitleText). Empty functions restore the default.
  void SetTitleAccess(std::function<QString()> get, std::function<void(const QString&)> set);

  void ShowProgress(int maximum, const QString& caption, bool stoppable);
  void SetProgress(int position);
  void HideProgress();
  void SetCaption(const QString& caption);
  void SetMaximum(int maximum);

  bool StopPressed() const { return state_.StopRequested(); }
  void SetStopPressed(bool pressed);
  // The common caller pattern after SetProgress: when a stop was requested, asks
  // "Are you sure to abort?" (Yes / No / Cancel) and returns true only for Yes; No
  // clears the request. ask replaces the question box (tests, callers with their own
  // dialog). Returns false without asking when no stop was requested.
  bool ConfirmStop(const std::function<TAbortAnswer()>& ask = {});

  const TProgressState& State() const { return state_; }
  QProgressBar* ProgressBar() const { return bar_; }
  QToolButton* StopButton() const { return stopButton_; }
  // The caption inside the window (its title says it too, where a window manager draws one).
  QLabel* CaptionLabel() const { return label_; }
  // The window that was active when the progress was shown.
  QWidget* RememberedWindow() const { return remembered_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString ApplicationTitle() const;
  void SetApplicationTitle(const QString& title);
  // Gives back the titles and the enabled states saved by ShowProgress.
  void RestoreSaved();
  void CentreOnScreen();

  TProgressState state_;
  QProgressBar* bar_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QLabel* label_ = nullptr;
  QPointer<QWidget> mainWindow_;
  QPointer<QWidget> remembered_;
  std::vector<std::pair<QPointer<QWidget>, bool>> enabledStates_;
  std::function<QString()> getTitle_;
  std::function<void(const QString&)> setTitle_;
};

// The program's title as the progress window last set it ("Kestrelview", or with the
// percentage of a run: "Kestrelview (75 %)").
QString ApplicationTitleText();

// The program's one progress window, created on first use (a QApplication must exist)
// and deleted together with the application object.
TProgressbarForm& ProgressbarForm();

}  // namespace kv
