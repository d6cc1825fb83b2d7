// Runs the tests that need a real X server (started by display.sh, with or without a
// window manager): the window with real focus, real modal dialogs and real input.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/Siblings.h"
#include "platform/UserFiles.h"
#include "ui/Messages.h"

int main(int argc, char** argv) {
  if (qgetenv("DISPLAY").isEmpty()) {
    std::fprintf(stderr, "These tests need an X server: run them through display.sh.\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  // The user's desktop settings and data stay out of it: everything lives in a folder
  // of the run.
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
  qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
  qputenv("HOME", QFile::encodeName(home.filePath("home")));
  QDir().mkpath(home.filePath("home"));
  QApplication app(argc, argv);
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, home.filePath(scope == QSettings::UserScope ? "user" : "system"));
  kv::SetProgramFilesFolder(home.filePath("program"));
  QDir().mkpath(home.filePath("program"));
  QDir().mkpath(home.filePath("sockets"));
  QFile::setPermissions(home.filePath("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  kv::SetSiblingSocketFolder(home.filePath("sockets"));
  // A message a test does not answer itself is written out, and its question answered
  // No; a test that wants the real box takes the hook away.
  kv::SetMessageHook([](kv::TMessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return kv::TAnswer::No;
  });
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
