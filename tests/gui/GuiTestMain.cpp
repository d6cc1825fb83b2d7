// Runs the widget tests inside a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include "TestHome.h"
#include "ui/Messages.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  kvtest::TestHome home;
  // No box ever waits for a person: a message a test does not answer itself is
  // written out, and its question answered No.
  kv::SetMessageHook([](kv::TMessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return kv::TAnswer::No;
  });
  testing::InitGoogleTest(&argc, argv);
  home.CleanSettingsBeforeEveryTest();
  return RUN_ALL_TESTS();
}
