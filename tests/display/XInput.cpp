/*
 * Drives real keyboard and mouse input by running xdotool as a child process, then letting the Qt
 * event loop catch up. Each input helper runs its xdotool commands through RunXdotool and then
 * calls Settle, so the events the server made are handled before the helper returns. WaitFor polls
 * a condition while the loop turns, and Activate and TBackgroundInput are built on it.
 * TBackgroundInput runs its steps on a thread of its own and shares only the done_ and ok_ atomics
 * with the test's thread.
 */
#include "display/XInput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace kvtest {
namespace {

// A hung xdotool is killed after 30 seconds and waited for again, so the process has ended before
// the QProcess goes away. A crash and a nonzero exit both count as failure. xdotool's stderr is
// forwarded, so its own messages appear with the test's.
bool RunXdotool(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QStringLiteral("xdotool"), arguments);
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    std::fprintf(stderr, "xdotool %s did not finish\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "xdotool %s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return false;
  }
  return true;
}

// Going through window() means a child widget yields its top-level window's id, which is what
// xdotool's window commands take.
QString WindowId(QWidget* window) { return QString::number(window->window()->winId()); }

}  // namespace

bool Xdo(const QStringList& arguments) { return RunXdotool(arguments); }

// The loop runs at least once even when ms is 0, so there is always one round trip and one pass of
// events. Each pass handles events for up to 10 ms, so the total can overrun ms by about that
// much.
void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    // A round trip: everything the server made before it is in the program's queue.
    QGuiApplication::sync();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < ms);
}

void Key(const QString& keys) {
  // Each space-separated key gets its own xdotool call and its own Settle. For example, "ctrl+a
  // End" becomes two calls, and the first is handled before the second is sent.
  for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    RunXdotool({QStringLiteral("key"), key});
    Settle();
  }
}

void KeyDown(const QString& key) {
  RunXdotool({QStringLiteral("keydown"), key});
  Settle();
}

void KeyUp(const QString& key) {
  RunXdotool({QStringLiteral("keyup"), key});
  Settle();
}

void Type(const QString& text) {
  RunXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
  Settle();
}

// Moves the pointer there and waits until it is (a pointer already there would never
// report the move).
void MovePointer(const QPoint& global) {
  if (QCursor::pos() == global) return;
  RunXdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
              QString::number(global.y())});
  Settle();
}

void Click(QWidget* widget, const QPoint& at, const QStringList& modifiers, int count) {
  MovePointer(widget->mapToGlobal(at));
  // Modifiers are pressed in the listed order and released in that same order, only after the
  // click has been settled. With count 2, --repeat and 60 ms between clicks give a double click of
  // button 1.
  for (const QString& modifier : modifiers) RunXdotool({QStringLiteral("keydown"), modifier});
  RunXdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count), QStringLiteral("--delay"),
              QStringLiteral("60"), QStringLiteral("1")});
  Settle();
  for (const QString& modifier : modifiers) RunXdotool({QStringLiteral("keyup"), modifier});
  Settle();
}

void Click(QWidget* widget, const QStringList& modifiers) { Click(widget, widget->rect().center(), modifiers); }

void ClickButton(QWidget* widget, const QPoint& at, int button) {
  MovePointer(widget->mapToGlobal(at));
  RunXdotool({QStringLiteral("click"), QString::number(button)});
  Settle();
}

void Activate(QWidget* window) {
  QWidget* top = window->window();
  // The exposure wait keeps xdotool from being asked to activate a window that is not yet mapped.
  // Its result is ignored, so a window not shown within 5 s still gets the attempt.
  WaitFor([top] { return top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed(); }, 5000);
  if (WindowManagerRunning()) {
    RunXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), WindowId(top)});
  } else {
    // Without a window manager the window that has the focus is simply set.
    RunXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), WindowId(top)});
  }
  // Focus arrives asynchronously, so this waits until Qt itself reports the window active; a
  // timeout here is ignored too.
  WaitFor([top] { return top->isActiveWindow(); }, 5000);
  Settle();
}

bool WindowManagerRunning() { return qgetenv("KV_DISPLAY_WM") == "1"; }

// The thread starts during construction and owns the moved steps. The first failing step clears
// ok_ and skips the rest; done_ is set either way.
TBackgroundInput::TBackgroundInput(std::vector<QStringList> steps)
    : thread_([this, steps = std::move(steps)] {
        for (const QStringList& step : steps)
          if (!RunXdotool(step)) {
            ok_ = false;
            break;
          }
        done_ = true;
      }) {}

TBackgroundInput::~TBackgroundInput() {
  if (thread_.joinable()) thread_.join();
}

// The event loop turns while done_ is polled, so a modal dialog the steps talk to keeps working.
// The thread is joined only after done_ is set, so the join does not block; after a timeout the
// destructor joins instead.
bool TBackgroundInput::Join(int timeoutMs) {
  const bool finished = WaitFor([this] { return done_.load(); }, timeoutMs);
  if (finished && thread_.joinable()) thread_.join();
  return finished && ok_;
}

std::vector<QStringList> WhenShown(const QString& title) {
  const QStringList search{QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--name"), QRegularExpression::escape(title)};
  std::vector<QStringList> steps{search};
  if (WindowManagerRunning())
    steps.push_back(search + QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync")});
  else
    steps.push_back(search + QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync")});
  // The window's own events (mapping, focus) are handled before keys arrive.
  steps.push_back({QStringLiteral("sleep"), QStringLiteral("0.3")});
  return steps;
}

// A condition that already holds returns at once without touching the loop, and a timeout of 0
// still allows at least one pass. Between checks it syncs with the server, handles events for up
// to 20 ms and sleeps 5 ms.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qSleep(5);
  }
  return true;
}

}  // namespace kvtest
