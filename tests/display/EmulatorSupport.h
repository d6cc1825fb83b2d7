// What the tests that open files in the Fuse emulator share: its processes as /proc
// shows them, its window on the display, and a home in which it starts quietly.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvtest {

// The parent of a process (0 when it is gone).
inline qint64 ParentOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const QByteArray stat = file.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// The display a process was started on (its DISPLAY).
inline QByteArray DisplayOf(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& variable : file.readAll().split('\0'))
    if (variable.startsWith("DISPLAY=")) return variable.mid(8);
  return {};
}

// The processes of the emulator on this display now (the runs with and without a
// window manager go at the same time, each on a display of its own): pid and arguments.
inline QMap<qint64, QStringList> EmulatorProcesses() {
  QMap<qint64, QStringList> found;
  const QByteArray display = qgetenv("DISPLAY");
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const qint64 pid = entry.toLongLong(&number);
    if (!number) continue;
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
    if (!file.open(QIODevice::ReadOnly)) continue;
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
      if (!part.isEmpty()) arguments << QFile::decodeName(part);
    if (!arguments.isEmpty() && QFileInfo(arguments.first()).fileName().startsWith(QStringLiteral("fuse")) &&
        DisplayOf(pid) == display)
      found[pid] = arguments;
  }
  return found;
}

// The emulator processes that are not in before and were not forked by another of them
// (the box of a message, say, is a fork carrying the same arguments).
inline QMap<qint64, QStringList> EmulatorsStartedSince(const QMap<qint64, QStringList>& before) {
  const QMap<qint64, QStringList> now = EmulatorProcesses();
  QMap<qint64, QStringList> started;
  for (auto it = now.cbegin(); it != now.cend(); ++it)
    if (!before.contains(it.key()) && !now.contains(ParentOf(it.key()))) started.insert(it.key(), it.value());
  return started;
}

// The emulator's windows on the display, by its title.
inline bool EmulatorWindowShown() {
  QProcess search;
  search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral("Fuse")});
  return search.waitForFinished(5000) && search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

// Makes home a home the emulator starts in without a fault: its settings turn the sound
// off (the virtual display has no sound device, which would make it give up at its
// start), and stand-in ROMs sit in the ROM folder it searches there. Debian ships only a
// free 48K ROM with the emulator, the machines' own ROMs are in contrib; a disk image
// makes it switch to a machine with TR-DOS, which without its ROMs stops at an error box
// instead of running. A stand-in is a loop (JR -2), enough to run and show the window.
inline bool MakeEmulatorHome(const QString& home) {
  QFile settings(home + QStringLiteral("/.fuserc"));
  if (!settings.open(QIODevice::WriteOnly) ||
      settings.write("<?xml version=\"1.0\"?>\n<settings>\n  <sound>0</sound>\n</settings>\n") < 0)
    return false;
  const QString roms = home + QStringLiteral("/.spectrum-roms");
  if (!QDir().mkpath(roms)) return false;
  QByteArray loop;
  for (int i = 0; i < 8192; ++i) loop.append("\x18\xfe", 2);
  for (const char* rom : {"256s-0.rom", "256s-1.rom", "256s-2.rom", "256s-3.rom", "128p-0.rom", "128p-1.rom",
                          "trdos.rom", "gluck.rom"}) {
    QFile file(roms + QLatin1Char('/') + QLatin1String(rom));
    if (!file.open(QIODevice::WriteOnly) || file.write(loop) != loop.size()) return false;
  }
  return true;
}

// A folder of games the emulator opens: a tape, a snapshot and a disk image of the
// shared samples.
inline bool CopyEmulatorSamples(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  for (const char* sample : {"tape/Fuller Box & Orator Demonstration.tzx", "snapshot/p48k.z80", "disk/ENJOY.TRD"})
    if (!QFile::copy(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(sample),
                     folder + QLatin1Char('/') + QFileInfo(QLatin1String(sample)).fileName()))
      return false;
  return true;
}

}  // namespace kvtest
