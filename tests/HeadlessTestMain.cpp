// Runs the tests of the window's headless floors (the file list, exploring, history,
// file operations, the shell, the siblings) in an application without widgets: they
// need Qt's event loop and pictures, not a window.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "TestHome.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  kvtest::TestHome home;
  testing::InitGoogleTest(&argc, argv);
  home.CleanSettingsBeforeEveryTest();
  return RUN_ALL_TESTS();
}
