// Downloads against an HTTP server on loopback that the test starts: a whole file, a
// missing one, an empty body, a connection dropped in the middle and a stop. No
// partial file is ever left, and a file already there is replaced only by a complete one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "LoopbackServer.h"
#include "knowledge/Download.h"

namespace kv {
namespace {

using kvtest::LoopbackServer;

QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Download, WholeFilesOnlyAndNothingPartialLeftBehind) {
  LoopbackServer server;
  QTemporaryDir dir;
  const QString target = dir.filePath("rainbow-wos.zip");

  TDownloadJob job;
  const TDownloadResult ok = DownloadFile(server.Url("/ok"), target, &job);
  ASSERT_TRUE(ok.ok) << ok.error.toStdString();
  EXPECT_EQ(Read(target).toStdString(), LoopbackServer::Body());
  EXPECT_EQ(job.received.load(), static_cast<int64_t>(LoopbackServer::Body().size()));
  EXPECT_EQ(job.status.load(), TDownloadJob::Finished);

  // Failures leave the file that was there as it was, and nothing beside it.
  const QByteArray before = Read(target);
  for (const char* path : {"/missing", "/empty", "/drop"}) {
    const TDownloadResult failed = DownloadFile(server.Url(path), target);
    EXPECT_FALSE(failed.ok) << path;
    EXPECT_FALSE(failed.error.isEmpty()) << path;
    EXPECT_EQ(Read(target), before) << path;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"rainbow-wos.zip"}) << path;
  }
  // Without a file there, a failure makes none.
  EXPECT_FALSE(DownloadFile(server.Url("/drop"), dir.filePath("new.zip")).ok);
  EXPECT_FALSE(QFile::exists(dir.filePath("new.zip")));
  // An address no server answers.
  EXPECT_FALSE(DownloadFile(QStringLiteral("http://127.0.0.1:1/none"), dir.filePath("none.zip")).ok);
}

TEST(Download, AStopEndsItWithoutAFile) {
  LoopbackServer server;
  QTemporaryDir dir;
  const QString target = dir.filePath("slow.zip");
  TDownloadJob job;
  TDownloadResult result;
  std::thread download([&] { result = DownloadFile(server.Url("/slow"), target, &job); });
  // Stopped once some bytes have come.
  for (int wait = 0; wait < 500 && job.received.load() < 2048; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(job.received.load(), 2048);
  job.stop = true;
  download.join();
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.stopped);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace
}  // namespace kv
