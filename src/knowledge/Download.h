// Downloads over HTTP, HTTPS and FTP (libcurl) into a file. The bytes go to a temporary
// file in the program's private folder, and to the destination only when the download
// is complete: a failed, stopped, empty or too large download never leaves a partial
// file and never replaces a file that was there. Runs on the calling thread (a worker);
// its progress and a stop go through the job, which the interface thread reads.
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
  bool stopped = false;   // the user stopped it
  bool tooLarge = false;  // it grew beyond the limit
  QString error;          // why it failed, in words
};

// The most a download may bring unless the settings say otherwise.
inline constexpr int64_t kDefaultDownloadLimit = 256LL * 1024 * 1024;

// A record's download path, which goes after the archive's base address: relative,
// without a ".." step (also percent-encoded) and without an address scheme of its own.
bool IsSafeDownloadPath(const QString& path);
// The archive's base address and a download path as one address: what an address
// cannot hold as it stands (a blank, say) escaped, escapes already there kept.
QString DownloadUrl(const QString& base, const QString& downloadPath);
// The name a record's file is saved under: the last part of its download path, its
// escapes undone; empty when that is no file's name (empty, ".", "..", or holding a
// path separator or a zero).
QString DownloadFileName(const QString& downloadPath);

// Downloads url to destination (its folder must exist), stopping at limit bytes.
TDownloadResult DownloadFile(const QString& url, const QString& destination, TDownloadJob* job = nullptr,
                             int64_t limit = kDefaultDownloadLimit);

}  // namespace kv
