// Runs the widget tests inside a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/Siblings.h"
#include "platform/UserFiles.h"
#include "ui/Messages.h"

namespace {

// Every test starts with no settings: what one test stored is never another's start.
class TCleanSettings : public testing::EmptyTestEventListener {
 public:
  explicit TCleanSettings(QStringList folders) : folders_(std::move(folders)) {}
  void OnTestStart(const testing::TestInfo&) override {
    for (const QString& folder : folders_) {
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
    }
  }

 private:
  QStringList folders_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  // Settings go to a test folder, never the user's.
  QStandardPaths::setTestModeEnabled(true);
  // Settings, the program's own files and the siblings' sockets live in a folder of the
  // test run, never in the user's.
  QTemporaryDir home;
  for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, home.filePath(scope == QSettings::UserScope ? "user" : "system"));
  kv::SetProgramFilesFolder(home.filePath("program"));
  QDir().mkpath(home.filePath("program"));
  QDir().mkpath(home.filePath("sockets"));
  QFile::setPermissions(home.filePath("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  kv::SetSiblingSocketFolder(home.filePath("sockets"));
  // No box ever waits for a person: a message a test does not answer itself is
  // written out, and its question answered No.
  kv::SetMessageHook([](kv::TMessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return kv::TAnswer::No;
  });
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(
      new TCleanSettings({home.filePath("user"), home.filePath("system")}));
  return RUN_ALL_TESTS();
}
