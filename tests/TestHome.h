// The home of a test run: settings, the program's own files and the siblings' sockets
// live in a folder of the run, never in the user's; and every test starts with no
// settings, so that what one test stored is never another's start.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/Siblings.h"
#include "platform/UserFiles.h"

namespace kvtest {

class TestHome {
 public:
  TestHome() {
    QStandardPaths::setTestModeEnabled(true);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
        QSettings::setPath(format, scope, home_.filePath(scope == QSettings::UserScope ? "user" : "system"));
    kv::SetProgramFilesFolder(home_.filePath("program"));
    QDir().mkpath(home_.filePath("program"));
    QDir().mkpath(home_.filePath("sockets"));
    QFile::setPermissions(home_.filePath("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    kv::SetSiblingSocketFolder(home_.filePath("sockets"));
  }
  // Clears the settings folders before every test of the run (call after InitGoogleTest).
  void CleanSettingsBeforeEveryTest() {
    testing::UnitTest::GetInstance()->listeners().Append(
        new TCleanSettings({home_.filePath("user"), home_.filePath("system")}));
  }

 private:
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
  QTemporaryDir home_;
};

}  // namespace kvtest
