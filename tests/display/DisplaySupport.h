// What the tests on the real display share: a folder of tapes, the main window on it,
// and where a row is on the screen.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

#include "app/MainWindow.h"
#include "browser/FileListView.h"
#include "display/XInput.h"

namespace kvtest {

// A folder of copies of one sample tape under the names given.
inline void MakeTapes(const QString& folder, const QStringList& names) {
  const QString sample = QStringLiteral(KV_FIXTURES_DIR "/tape/standard-tap.tap");
  for (const QString& name : names) QFile::copy(sample, folder + QLatin1Char('/') + name);
}

// The main window on a folder, shown, listed and holding the keyboard.
inline std::unique_ptr<kv::Tmainform> OpenWindow(const QString& folder, const QString& database) {
  auto window = std::make_unique<kv::Tmainform>(kv::ParseCommandLine({folder, QStringLiteral("--db"), database}));
  // No program of this machine is started by a test that did not ask for one.
  window->ExecutionOptions() = kv::TExecutionOptions();
  window->ExecutionOptions().AssociatedApplication = [](const QString&) { return QString(); };
  window->resize(1000, 700);
  window->move(40, 40);
  window->show();
  Activate(window.get());
  WaitFor([&] { return window->FileList().RowCount() > 0; });
  // The database is looked for a second after the window shows (and its question
  // answered No): nothing of it comes between the test's own steps.
  WaitFor([&] { return window->DatabaseStartDone(); });
  window->ListView().ActiveView()->setFocus();
  Settle(100);
  return window;
}

// A test with the main window on a folder of tapes of its own, below the test's
// temporary folder.
class WindowOnTapes : public testing::Test {
 protected:
  void OpenOnTapes(const QString& subfolder, const QStringList& tapes) {
    folder = QDir(dir.filePath(subfolder)).absolutePath();
    QDir().mkpath(folder);
    MakeTapes(folder, tapes);
    window = OpenWindow(folder, dir.filePath("none.mdb"));
  }
  void TearDown() override { window.reset(); }
  QTemporaryDir dir;
  QString folder;
  std::unique_ptr<kv::Tmainform> window;
};

// The middle of a row's caption in the view shown now.
inline QPoint RowPoint(kv::Tmainform& window, int row) {
  QAbstractItemView* view = window.ListView().ActiveView();
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  return QPoint(rect.left() + 40, rect.center().y());
}

inline void ClickRow(kv::Tmainform& window, const QString& name, const QStringList& modifiers = {}) {
  const int row = window.FileList().Find(name, 0, false);
  ASSERT_GE(row, 0) << name.toStdString();
  Click(window.ListView().ActiveView()->viewport(), RowPoint(window, row), modifiers);
}

// The names of the marked rows.
inline QStringList MarkedNames(kv::Tmainform& window) {
  QStringList names;
  for (int row = 0; row < window.FileList().RowCount(); ++row)
    if (window.FileList().Marked(row)) names << window.FileList().Caption(row);
  names.sort();
  return names;
}

inline QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace kvtest
