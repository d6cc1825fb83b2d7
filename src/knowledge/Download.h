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
  enum TStatus { Connecting, Downloading, Finished };
  std::atomic<int> status{Connecting};
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> total{0};  // 0 while unknown
  std::atomic<bool> stop{false};
};

struct TDownloadResult {
  bool ok = false;
  bool stopped = false;
  QString error;  // why it failed, in words
};

// Downloads url to destination (its folder must exist).
TDownloadResult DownloadFile(const QString& url, const QString& destination, TDownloadJob* job = nullptr);

}  // namespace kv
