#include "ui/ProgressWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace kv {

// ---------------------------------------------------------------------------------
// TProgressState

void TProgressState::Start(int maximum, const QString& caption, bool stoppable,
                           const QString& title, const QString& mainCaption) {
  if (!shown_) {
    savedTitle_ = title;
    savedMainCaption_ = mainCaption;
  }
  shown_ = true;
  stoppable_ = stoppable;
  stop_ = false;
  caption_ = caption;
  position_ = 0;
  SetMaximum(maximum);
}

bool TProgressState::Finish() {
  const bool was = shown_;
  shown_ = false;
  return was;
}

void TProgressState::SetMaximum(int maximum) {
  maximum_ = maximum;
  base_ = maximum == 0 ? 1 : maximum;
}

int64_t TProgressState::Percent() const {
  // 64 bits: byte counts of large files times 100 do not fit in an int.
  return static_cast<int64_t>(position_) * 100 / base_;
}

QString TProgressState::ProgressTitle() const {
  return savedTitle_ + QStringLiteral(" (") + QString::number(Percent()) + QStringLiteral(" %)");
}

bool TProgressState::ApplyAbortAnswer(TAbortAnswer answer) {
  if (answer == TAbortAnswer::Yes) return true;
  if (answer == TAbortAnswer::No) stop_ = false;
  return false;
}

// ---------------------------------------------------------------------------------
// TProgressbarForm

TProgressbarForm::TProgressbarForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
  setObjectName(QStringLiteral("ProgressbarForm"));
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(280);
  stopButton_ = new QToolButton(this);
  stopButton_->setObjectName(QStringLiteral("StopButton"));
  stopButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  stopButton_->setText(tr("Stop"));
  stopButton_->setAccessibleName(tr("Stop"));
  stopButton_->setToolTip(QStringLiteral("click here to break the current procedure..."));
  stopButton_->setEnabled(false);
  connect(stopButton_, &QToolButton::clicked, this, [this] { state_.RequestStop(); });

  // What runs, also where no window manager draws the window's title.
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("CaptionLabel"));
  auto* row = new QHBoxLayout;
  row->addWidget(bar_, 1);
  row->addWidget(stopButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(label_);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TProgressbarForm::~TProgressbarForm() {
  // Destroyed in the middle of a run (the application closing): leave the other
  // windows and the titles as they were.
  if (state_.Shown()) RestoreSaved();
}

void TProgressbarForm::SetTitleAccess(std::function<QString()> get,
                                      std::function<void(const QString&)> set) {
  getTitle_ = std::move(get);
  setTitle_ = std::move(set);
}

namespace {
// The program's title as the percentage decorates it. (Qt's application display name
// would be appended to every window's title by the window system.)
QString& ProgramTitle() {
  static QString title = QStringLiteral("Kestrelview");
  return title;
}
}  // namespace

QString ApplicationTitleText() { return ProgramTitle(); }

QString TProgressbarForm::ApplicationTitle() const { return getTitle_ ? getTitle_() : ProgramTitle(); }

void TProgressbarForm::SetApplicationTitle(const QString& title) {
  if (setTitle_)
    setTitle_(title);
  else
    ProgramTitle() = title;
}

void TProgressbarForm::ShowProgress(int maximum, const QString& caption, bool stoppable) {
  // Showing again while shown restarts: the windows get their recorded states back
  // first, so that the new run records the states from before the first one.
  if (state_.Shown()) RestoreSaved();
  state_.Start(maximum, caption, stoppable, ApplicationTitle(),
               mainWindow_ ? mainWindow_->windowTitle() : QString());
  bar_->setRange(0, std::max(0, maximum));
  bar_->setValue(0);
  setWindowTitle(caption);
  label_->setText(caption);
  stopButton_->setEnabled(stoppable);

  QWidget* active = QApplication::activeWindow();
  if (active && active != this) remembered_ = active;
  else if (!active) remembered_ = nullptr;

  enabledStates_.clear();
  if (stoppable) {
    // What is recorded is each window's own enabled state, not the one it shows: a
    // dialog is disabled with its parent window, and which of the two comes first in
    // the list of windows differs from one run to the next. All are recorded before
    // any is disabled.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != this && w->isVisible()) enabledStates_.emplace_back(w, !w->testAttribute(Qt::WA_ForceDisabled));
    for (auto& [window, enabled] : enabledStates_) window->setEnabled(false);
  }
  show();
  // After show: only then does the frame include the window decorations.
  CentreOnScreen();
  raise();
}

void TProgressbarForm::SetProgress(int position) {
  state_.SetPosition(position);
  bar_->setValue(std::clamp(position, bar_->minimum(), bar_->maximum()));
  if (!state_.Shown()) return;
  const QString title = state_.ProgressTitle();
  SetApplicationTitle(title);
  if (mainWindow_) mainWindow_->setWindowTitle(title);
}

void TProgressbarForm::HideProgress() {
  if (!state_.Shown()) {
    hide();
    return;
  }
  RestoreSaved();
  state_.Finish();
  hide();
  if (remembered_) {
    remembered_->raise();
    remembered_->activateWindow();
  }
}

void TProgressbarForm::RestoreSaved() {
  SetApplicationTitle(state_.SavedTitle());
  if (mainWindow_) mainWindow_->setWindowTitle(state_.SavedMainCaption());
  for (auto& [window, enabled] : enabledStates_)
    if (window) window->setEnabled(enabled);
  enabledStates_.clear();
}

void TProgressbarForm::SetCaption(const QString& caption) {
  state_.SetCaption(caption);
  setWindowTitle(caption);
  label_->setText(caption);
}

void TProgressbarForm::SetMaximum(int maximum) {
  state_.SetMaximum(maximum);
  bar_->setMaximum(std::max(0, maximum));
}

void TProgressbarForm::SetStopPressed(bool pressed) {
  if (pressed)
    state_.RequestStop();
  else
    state_.ClearStop();
}

bool TProgressbarForm::ConfirmStop(const std::function<TAbortAnswer()>& ask) {
  if (!state_.StopRequested()) return false;
  TAbortAnswer answer;
  if (ask) {
    answer = ask();
  } else {
    // Parented to this window: every other window may be disabled.
    const auto button = QMessageBox::question(
        this, windowTitle(), QStringLiteral("Are you sure to abort?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    answer = button == QMessageBox::Yes  ? TAbortAnswer::Yes
             : button == QMessageBox::No ? TAbortAnswer::No
                                         : TAbortAnswer::Cancel;
  }
  return state_.ApplyAbortAnswer(answer);
}

void TProgressbarForm::keyPressEvent(QKeyEvent* event) {
  // Escape asks a stoppable operation to stop, as the stop button does.
  if (event->key() == Qt::Key_Escape) {
    if (state_.Shown() && state_.Stoppable()) state_.RequestStop();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TProgressbarForm::closeEvent(QCloseEvent* event) {
  // The close box asks the running operation to stop, like the stop button; the
  // window stays until the operation ends with HideProgress, which also gives the
  // other windows back their enabled states.
  state_.RequestStop();
  if (state_.Shown())
    event->ignore();
  else
    event->accept();
}

void TProgressbarForm::CentreOnScreen() {
  QScreen* screen = mainWindow_ ? mainWindow_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

namespace {
QPointer<TProgressbarForm> theProgressbarForm;

// Post routines run first thing in the application object's destructor, while
// widgets can still be deleted safely.
void DeleteProgressbarForm() { delete theProgressbarForm.data(); }
}  // namespace

TProgressbarForm& ProgressbarForm() {
  if (!theProgressbarForm) {
    theProgressbarForm = new TProgressbarForm;
    qAddPostRoutine(DeleteProgressbarForm);
  }
  return *theProgressbarForm;
}

}  // namespace kv
