// The program's defaults open tapes, snapshots, disk images and the entries of archives
// in the Fuse emulator: Enter on the row starts it with exactly that file, and its
// window appears on the display; the test then ends the emulator it started.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include "ZipSupport.h"
#include "display/EmulatorSupport.h"
#include "display/DisplaySupport.h"
#include "gui/GuiSupport.h"

namespace kv {
namespace {

using namespace kvtest;

class Emulator : public testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("fuse")).isEmpty())
      GTEST_SKIP() << "the Fuse emulator is not installed (the test command installs fuse-emulator-sdl)";
    // The emulator's own settings, in a home of the test.
    ASSERT_TRUE(home.isValid());
    oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    ASSERT_TRUE(MakeEmulatorHome(home.path()));
    folder = dir.filePath("games");
    ASSERT_TRUE(CopyEmulatorSamples(folder));
    QFile tape(QStringLiteral(KV_FIXTURES_DIR "/tape/standard-tap.tap"));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    tapeBytes = tape.readAll();
    ASSERT_TRUE(MakeZip(QFile::encodeName(folder + "/pack.zip").toStdString(),
                        {{"tapes/inside.tap", tapeBytes.toStdString()}}));
    window = OpenWindow(folder, dir.filePath("none.mdb"));
    // The program's own defaults: the emulator found on this machine.
    window->ExecutionOptions() = TExecutionOptions::Defaults();
  }
  void TearDown() override {
    for (qint64 pid : started) ::kill(static_cast<pid_t>(pid), SIGKILL);
    window.reset();
    if (!oldHome.isNull()) qputenv("HOME", oldHome);
  }
  // Enter on the focused row; the emulator started by it, its arguments.
  QStringList EnterStartsTheEmulator() {
    before = EmulatorProcesses();
    Key("Return");
    QStringList arguments;
    WaitFor([&] {
      const QMap<qint64, QStringList> now = EmulatorsStartedSince(before);
      if (now.isEmpty()) return false;
      started << now.firstKey();
      arguments = now.first();
      return true;
    }, 20000);
    return arguments;
  }
  // Ends every emulator process that came since the last Enter.
  void EndEmulators() {
    const auto ours = [&] {
      QList<qint64> pids;
      for (qint64 pid : EmulatorProcesses().keys())
        if (!before.contains(pid)) pids << pid;
      return pids;
    };
    for (qint64 pid : ours() + started) ::kill(static_cast<pid_t>(pid), SIGKILL);
    WaitFor([&] { return ours().isEmpty(); });
    // The server takes the window away a moment after the process is gone; a click
    // meanwhile would land on it instead of on the list.
    WaitFor([] { return !EmulatorWindowShown(); });
    started.clear();
  }
  QTemporaryDir dir, home;
  QByteArray oldHome, tapeBytes;
  QString folder;
  QList<qint64> started;
  QMap<qint64, QStringList> before;
  std::unique_ptr<Tmainform> window;
};

TEST_F(Emulator, EnterOpensTapesSnapshotsDisksAndArchiveEntriesInFuse) {
  RecordedMessages messages;
  for (const QString name : {"Fuller Box & Orator Demonstration.tzx", "p48k.z80", "ENJOY.TRD"}) {
    SCOPED_TRACE(name.toStdString());
    ClickRow(*window, name);
    const QStringList arguments = EnterStartsTheEmulator();
    ASSERT_FALSE(arguments.isEmpty()) << "no emulator started; said: " << messages.messages.join(" / ").toStdString();
    // Exactly that file, as its one argument.
    EXPECT_EQ(arguments.mid(1), QStringList{folder + "/" + name});
    EXPECT_TRUE(WaitFor([] { return EmulatorWindowShown(); }, 20000));
    EndEmulators();
  }
  // An entry of a zip: taken out into the program's temporary folder, that copy opened.
  ClickRow(*window, "pack.zip");
  Key("Return");
  ASSERT_TRUE(WaitFor([&] { return window->FileList().Find("tapes/inside.tap", 0, false) >= 0; }));
  ClickRow(*window, "tapes/inside.tap");
  const QStringList arguments = EnterStartsTheEmulator();
  ASSERT_EQ(arguments.size(), 2) << arguments.join(' ').toStdString();
  EXPECT_EQ(QFileInfo(arguments[1]).fileName(), "inside.tap");
  QFile copy(arguments[1]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_TRUE(copy.readAll() == tapeBytes);
  EXPECT_TRUE(WaitFor([] { return EmulatorWindowShown(); }, 20000));
  EndEmulators();
  EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join(" / ").toStdString();
}

}  // namespace
}  // namespace kv
