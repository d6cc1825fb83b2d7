// Real keyboard and mouse input for the tests on a real X server: the events are made
// by the server itself (xdotool, through the XTEST extension), so they travel the way
// a person's do: to the window that has the focus, through the window manager, into
// modal dialogs and out of them.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

class QWidget;

namespace kvtest {

// Runs xdotool with these arguments and waits for it; true when it succeeded. The
// events it made are handled here only afterwards (see Settle).
bool Xdo(const QStringList& arguments);

// Lets the program handle everything the server has for it: a round trip to the server,
// then the events, for at least ms milliseconds.
void Settle(int ms = 50);

// Keys as xdotool names them ("ctrl+a", "F2", "Return", "Escape"), one after the
// other; each is handled before the function returns (unless it opens a modal dialog,
// which then runs its own loop until it closes).
void Key(const QString& keys);
void KeyDown(const QString& key);
void KeyUp(const QString& key);
// Types a text into whatever has the focus.
void Type(const QString& text);

// Moves the pointer to a point of a widget and clicks the left button (with the
// modifier keys held, as xdotool names them: "ctrl", "shift"); a double click with
// count 2.
void Click(QWidget* widget, const QPoint& at, const QStringList& modifiers = {}, int count = 1);
// The middle of a widget.
void Click(QWidget* widget, const QStringList& modifiers = {});
// A button of the mouse other than the left one (8 back, 9 forward).
void ClickButton(QWidget* widget, const QPoint& at, int button);

// Gives a top-level window the keyboard as a click on it would: through the window
// manager when there is one, else directly.
void Activate(QWidget* window);

// True when the tests run under a window manager.
bool WindowManagerRunning();

// Runs steps on a thread of their own while the test goes on (into a modal dialog,
// say): each step is a list of xdotool arguments, run one after the other. Join waits
// for them (the event loop turns meanwhile).
class TBackgroundInput {
 public:
  explicit TBackgroundInput(std::vector<QStringList> steps);
  ~TBackgroundInput();
  bool Join(int timeoutMs = 20000);
  bool Succeeded() const { return ok_; }

 private:
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> ok_{true};
};

// The steps that wait until a window whose title contains text is shown and give it the
// keyboard (for TBackgroundInput).
std::vector<QStringList> WhenShown(const QString& title);

// Waits while the event loop turns until condition holds; false after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace kvtest
