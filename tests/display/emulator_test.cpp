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

// The parent of a process.
qint64 ParentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const QByteArray stat = file.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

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
    // Debian ships only a free 48K ROM with the emulator; the machines' own ROMs are in
    // contrib. A disk image makes it switch to a machine with TR-DOS, which without its
    // ROMs stops at an error box instead of a running machine. Stand-ins (a loop) in the
    // ROM folder it searches in the home let that machine start.
    const QString roms = home.filePath(".spectrum-roms");
    ASSERT_TRUE(QDir().mkpath(roms));
    for (const char* rom : {"256s-0.rom", "256s-1.rom", "256s-2.rom", "256s-3.rom", "128p-0.rom", "128p-1.rom",
                            "trdos.rom", "gluck.rom"}) {
      QFile file(roms + "/" + rom);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      QByteArray loop;
      for (int i = 0; i < 8192; ++i) loop.append("\x18\xfe", 2);  // JR -2
      ASSERT_EQ(file.write(loop), 16384);
    }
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
  // Enter on the focused row; the emulator started by it, its arguments. (A process the
  // emulator forks, such as the box of a message, carries the same arguments: it is
  // not the one the program started, and is ended with it.)
  QStringList EnterStartsTheEmulator() {
    before = EmulatorProcesses();
    Key("Return");
    QStringList arguments;
    WaitFor([&] {
      const QMap<qint64, QStringList> now = EmulatorProcesses();
      for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!before.contains(it.key()) && !now.contains(ParentOf(it.key()))) {
          started << it.key();
          arguments = it.value();
          return true;
        }
      return false;
    }, 20000);
    return arguments;
  }
  // Ends every emulator process that came since the last Enter.
  void EndEmulators() {
    const auto ours = [&] {
      QList<qint64> pids;
      const QMap<qint64, QStringList> now = EmulatorProcesses();
      for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!before.contains(it.key())) pids << it.key();
      return pids;
    };
    for (qint64 pid : ours() + started) ::kill(static_cast<pid_t>(pid), SIGKILL);
    WaitFor([&] { return ours().isEmpty(); });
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
