// The program itself, started as a desktop starts it: a process of its own on a folder
// of games, with a home of its own and nothing else set up. On its first start it asks
// whether to make its database, makes it in the user's data folder, and then the
// keyboard alone finds a game and opens it in the emulator; Ctrl+Q ends it cleanly. On
// the next start nothing is asked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>

#include <unistd.h>

#include "display/EmulatorSupport.h"
#include "display/XInput.h"

namespace kv {
namespace {

using namespace kvtest;

QString XdoOutput(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0) return {};
  QString output = QString::fromUtf8(xdotool.readAllStandardOutput());
  if (output.endsWith(QLatin1Char('\n'))) output.chop(1);
  return output;
}

// The title of the window that has the keyboard.
QString ActiveWindowName() { return XdoOutput({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}); }
QString ActiveWindow() { return XdoOutput({QStringLiteral("getactivewindow")}); }

// The windows of a process shown on the display.
QStringList ShownWindowsOf(qint64 pid) {
  return XdoOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid)})
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class Program : public testing::Test {
 protected:
  void SetUp() override {
    if (!WindowManagerRunning()) GTEST_SKIP() << "which window has the keyboard is the window manager's to say";
    program = qEnvironmentVariable("KV_PROGRAM");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "KV_PROGRAM names the program to start";
    if (QStandardPaths::findExecutable(QStringLiteral("fuse")).isEmpty())
      GTEST_SKIP() << "the Fuse emulator is not installed (the test command installs fuse-emulator-sdl)";
    ASSERT_TRUE(QDir().mkpath(dir.filePath("home")));
    ASSERT_TRUE(MakeEmulatorHome(dir.filePath("home")));
    folder = dir.filePath("games");
    ASSERT_TRUE(CopyEmulatorSamples(folder));
    // A desktop session's environment with a new home: the user's folders are the
    // ones the home implies.
    environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) environment.remove(name);
    environment.insert(QStringLiteral("HOME"), dir.filePath("home"));
  }
  void TearDown() override {
    for (qint64 pid : EmulatorsStartedSince(before).keys()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  void Start() {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {folder});
    ASSERT_TRUE(process.waitForStarted(10000));
    pid = process.processId();
    // The main window comes first, alone.
    ASSERT_TRUE(WaitFor([&] { return ShownWindowsOf(process.processId()).size() == 1; }, 30000));
    mainWindow = ShownWindowsOf(process.processId()).first();
  }
  // Ctrl+Q in the main window ends the program, which reports success.
  void Quit() {
    Xdo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow});
    ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == mainWindow; }));
    Key(QStringLiteral("ctrl+q"));
    ASSERT_TRUE(WaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
  }
  QTemporaryDir dir;
  QString program, folder, mainWindow;
  QProcessEnvironment environment;
  QProcess process;
  QMap<qint64, QStringList> before;
  qint64 pid = 0;
};

TEST_F(Program, FirstStartMakesTheDatabaseAndTheKeyboardOpensAGameInTheEmulator) {
  Start();
  // The question, over the main window and holding the keyboard; Enter answers Yes.
  ASSERT_TRUE(WaitFor([&] { return ShownWindowsOf(process.processId()).size() == 2 && ActiveWindow() != mainWindow; },
                      30000));
  EXPECT_EQ(ActiveWindowName(), "Kestrelview");
  const QString question = ActiveWindow();
  Key(QStringLiteral("Return"));
  // The database is made in the user's data folder (a window shows the steps), and a box
  // says so; Enter closes it and the main window has the keyboard again. (The box is told
  // from the main window by its window, not by its title alone: both have the same one,
  // and an Enter sent to the main window would open the focused game.)
  const QString database = dir.filePath("home/.local/share/Tamberlyne/Kestrelview/Knowledge.mdb");
  ASSERT_TRUE(WaitFor(
      [&] {
        const QString active = ActiveWindow();
        return QFileInfo::exists(database) && active != mainWindow && active != question &&
               ShownWindowsOf(process.processId()).contains(active) && ActiveWindowName() == "Kestrelview";
      },
      30000));
  Key(QStringLiteral("Return"));
  ASSERT_TRUE(WaitFor([&] { return ShownWindowsOf(process.processId()).size() == 1 && ActiveWindow() == mainWindow; },
                      30000));

  // A letter goes to the first file that begins with it; Enter opens it in the emulator.
  before = EmulatorProcesses();
  Key(QStringLiteral("p"));
  Key(QStringLiteral("Return"));
  QMap<qint64, QStringList> started;
  ASSERT_TRUE(WaitFor([&] { return !(started = EmulatorsStartedSince(before)).isEmpty(); }, 20000));
  EXPECT_EQ(started.first().mid(1), QStringList{folder + "/p48k.z80"});
  EXPECT_TRUE(WaitFor([] { return EmulatorWindowShown(); }, 20000));
  // KV_DISPLAY_SHOTS names a folder for a picture of the screen at this point.
  if (const QString shots = qEnvironmentVariable("KV_DISPLAY_SHOTS"); !shots.isEmpty()) {
    Settle(1500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/emulator-opened-from-the-window.png");
  }
  for (qint64 pid : EmulatorsStartedSince(before).keys()) ::kill(static_cast<pid_t>(pid), SIGKILL);
  WaitFor([] { return !EmulatorWindowShown(); });

  // The run's folder for entries taken out of archives is there while it runs.
  const QString runFolder =
      QStringLiteral("%1/kestrelview-%2/unzip/run-%3").arg(QDir::tempPath()).arg(::getuid()).arg(pid);
  EXPECT_TRUE(QFileInfo(runFolder).isDir()) << runFolder.toStdString();
  Quit();
  // It is gone with the run, lock file and all.
  EXPECT_FALSE(QFileInfo::exists(runFolder));
  EXPECT_FALSE(QFileInfo::exists(runFolder + ".lock"));
  // The user's files are in the user's folders; the games' folder is as it was.
  EXPECT_TRUE(QFileInfo::exists(dir.filePath("home/.config/Tamberlyne/Kestrelview.conf")));
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"ENJOY.TRD", "Fuller Box & Orator Demonstration.tzx", "p48k.z80"}));

  // The next start finds its database: the main window alone, with the keyboard. (The
  // database is looked for a second after the window shows.)
  Start();
  ASSERT_TRUE(WaitFor([&] { return ActiveWindow() == mainWindow; }, 30000));
  Settle(3000);
  EXPECT_EQ(ShownWindowsOf(process.processId()).size(), 1);
  Quit();
}

}  // namespace
}  // namespace kv
