// Downloads over HTTP, HTTPS and FTP (libcurl) into a file. The bytes go to a temporary
// file beside the destination, which replaces the destination only when the download
// is complete: a failed, stopped or empty download never leaves a partial file and
// never replaces a file that was there. Runs on the calling thread (a worker); its
// progress and a stop go through the job, which the interface thread reads.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace kv {

class TDownloadJob {
 public:
  // Finding the server, connecting to it, the first bytes arrived, more bytes arrived,
  // the transfer ended.
  enum TStatus { Finding, Connecting, Starting, Downloading, Finished };
  std::atomic<int> status{Finding};
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> total{0};  // 0 while unknown
  std::atomic<bool> stop{false};
};

struct TDownloadResult {
  bool ok = false;
  bool stopped = false;
  QString error;  // why it failed, in words
};

// A record's download path, which goes after the archive's base address: relative,
// without a ".." step (also percent-encoded) and without an address scheme of its own.
bool IsSafeDownloadPath(const QString& path);
// path with " (n)" before its extension for the first n from 2 whose file does not
// exist ("game.tap.zip" -> "game.tap (2).zip").
QString NumberedFileName(const QString& path);

// Downloads url to destination (its folder must exist).
TDownloadResult DownloadFile(const QString& url, const QString& destination, TDownloadJob* job = nullptr);

}  // namespace kv
