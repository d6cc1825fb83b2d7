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
#include "display/DisplaySupport.h"
#include "gui/GuiSupport.h"

namespace kv {
namespace {

using namespace kvtest;

// The processes of the emulator now: pid and arguments.
QMap<qint64, QStringList> EmulatorProcesses() {
  QMap<qint64, QStringList> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!file.open(QIODevice::ReadOnly)) continue;
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
      if (!part.isEmpty()) arguments << QFile::decodeName(part);
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).fileName().startsWith(QStringLiteral("fuse"))) found[pid] = arguments;
  }
  return found;
}

// The emulator's windows on the display, by its title.
bool EmulatorWindowShown() {
  QProcess search;
  search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("Fuse")});
  return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

class Emulator : public testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("fuse")).isEmpty())
      GTEST_SKIP() << "the Fuse emulator is not installed (the test command installs fuse-emulator-sdl)";
    // The emulator's own settings, in a home of the test: the virtual display has no
    // sound device, which would make it give up at its start.
    ASSERT_TRUE(home.isValid());
    oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QFile settings(home.filePath(".fuserc"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("<?xml version=\"1.0\"?>\n<settings>\n  <sound>0</sound>\n</settings>\n");
    settings.close();
    folder = dir.filePath("games");
    QDir().mkpath(folder);
    for (const char* sample : {"tape/Fuller Box & Orator Demonstration.tzx", "snapshot/p48k.z80", "disk/ENJOY.TRD"})
      ASSERT_TRUE(QFile::copy(QStringLiteral(KV_FIXTURES_DIR "/") + sample, folder + "/" + QFileInfo(sample).fileName()));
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
    const QMap<qint64, QStringList> before = EmulatorProcesses();
    Key("Return");
    QStringList arguments;
    WaitFor([&] {
      const QMap<qint64, QStringList> now = EmulatorProcesses();
      for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!before.contains(it.key())) {
          started << it.key();
          arguments = it.value();
          return true;
        }
      return false;
    }, 20000);
    return arguments;
  }
  void EndEmulators() {
    for (qint64 pid : started) ::kill(static_cast<pid_t>(pid), SIGKILL);
    WaitFor([&] {
      const QMap<qint64, QStringList> now = EmulatorProcesses();
      for (qint64 pid : started)
        if (now.contains(pid)) return false;
      return true;
    });
    started.clear();
  }
  QTemporaryDir dir, home;
  QByteArray oldHome, tapeBytes;
  QString folder;
  QList<qint64> started;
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
