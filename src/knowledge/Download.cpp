/*
 * Fetches a file with libcurl into a private temporary file, and copies it to the destination only
 * after the whole transfer has succeeded, through QSaveFile, so an old file is replaced in one
 * commit. Each call gives its two callbacks one shared TTransfer. WriteBytes appends to the
 * temporary file and enforces the byte limit. Progress copies libcurl's counters into the optional
 * TDownloadJob and reads its stop flag. The job's status only moves forward from Finding through
 * Connecting, Starting and Downloading, and DownloadFile sets Finished once curl_easy_perform
 * returns.
 */
#include "knowledge/Download.h"

#include "platform/UserFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QSaveFile>
#include <QTemporaryFile>

#include <curl/curl.h>

#include <mutex>

namespace kv {
namespace {

// Per-download state that both callbacks reach through their user pointer. It lives on
// DownloadFile's stack, so it outlasts curl_easy_perform, and afterwards its flags tell
// DownloadFile which of its own checks ended the transfer.
struct TTransfer {
  QFile* file = nullptr;
  TDownloadJob* job = nullptr;
  int64_t limit = 0;
  int64_t written = 0;
  bool writeFailed = false;
  bool tooLarge = false;
};

// libcurl's write callback: any return other than size * count makes libcurl end the transfer with
// a write error. Example: with limit 1000 and 900 bytes written, a 200-byte chunk is refused
// whole, none of it is written, and tooLarge is set.
size_t WriteBytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const qint64 bytes = static_cast<qint64>(size * count);
  // A server that sends without end is stopped at the limit.
  if (transfer->written + bytes > transfer->limit) {
    transfer->tooLarge = true;
    return 0;  // ends the transfer
  }
  if (transfer->file->write(data, bytes) != bytes) {
    transfer->writeFailed = true;
    return 0;
  }
  transfer->written += bytes;
  if (transfer->job) {
    // Status only moves forward: Starting becomes Downloading, Finding or Connecting (below
    // Starting) becomes Starting, and Downloading or Finished stay as they are.
    int expected = TDownloadJob::Starting;
    // The first bytes start the download; the next ones continue it.
    if (!transfer->job->status.compare_exchange_strong(expected, TDownloadJob::Downloading) &&
        expected < TDownloadJob::Starting)
      transfer->job->status = TDownloadJob::Starting;
  }
  return static_cast<size_t>(bytes);
}

// libcurl's transfer-info callback. Its first call moves Finding to Connecting and leaves any
// later status alone; total is libcurl's expected size, 0 while that is unknown.
int Progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<TTransfer*>(user);
  if (!transfer->job) return 0;
  int expected = TDownloadJob::Finding;
  transfer->job->status.compare_exchange_strong(expected, TDownloadJob::Connecting);
  transfer->job->total = static_cast<int64_t>(total);
  transfer->job->received = static_cast<int64_t>(now);
  // A non-zero answer ends the transfer.
  return transfer->job->stop.load() ? 1 : 0;
}

}  // namespace

// Refuses a leading slash or backslash and any text before a colon shaped like a scheme, which
// includes a drive letter such as "C:". Each part between separators is checked both as written
// and percent-decoded, so "a/%2e%2e/b" is refused like "a/../b"; an empty path passes.
bool IsSafeDownloadPath(const QString& path) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
  if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) || scheme.match(path).hasMatch())
    return false;
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  for (const QString& part : path.split(separators))
    if (part == QLatin1String("..") || QUrl::fromPercentEncoding(part.toUtf8()) == QLatin1String("..")) return false;
  return true;
}

// The two are joined as they stand, with no separator added: a base ending in "/pub/" and
// "games/My Game.zip" give ".../pub/games/My%20Game.zip".
QString DownloadUrl(const QString& base, const QString& downloadPath) {
  // Tolerant parsing escapes what an address cannot hold and keeps escapes already made.
  return QString::fromLatin1(QUrl(base + downloadPath, QUrl::TolerantMode).toEncoded());
}

// The last part is taken before it is decoded, so an encoded separator ends up inside the name and
// gets it refused: "games/a%2Fb.zip" gives empty, "games/a%20b.zip" gives "a b.zip", and a path
// ending in a separator gives empty.
QString DownloadFileName(const QString& downloadPath) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QString last = downloadPath.section(separators, -1);
  const QString name = QUrl::fromPercentEncoding(last.toUtf8());
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
      name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
    return {};
  return name;
}

// Runs in order: temporary file, transfer, checks of the outcome, copy to the destination. Each
// failure returns with ok false and a message, and the QTemporaryFile is removed when it goes out
// of scope.
TDownloadResult DownloadFile(const QString& url, const QString& destination, TDownloadJob* job, int64_t limit) {
  static std::once_flag init;
  // curl_global_init must run before any handle is made and is not thread-safe, so call_once
  // guards it against concurrent workers.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  TDownloadResult result;
  // The bytes arrive in the program's private folder, where nobody else can meddle.
  const QString folder = PrivateTemporaryFolder(QStringLiteral("downloads"));
  if (folder.isEmpty()) {
    result.error = QStringLiteral("the program's temporary folder cannot be made");
    return result;
  }
  QTemporaryFile file(folder + QStringLiteral("/downloadXXXXXX"));
  if (!file.open()) {
    result.error = QStringLiteral("a temporary file cannot be written: %1").arg(file.errorString());
    return result;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = QStringLiteral("the download cannot be started");
    return result;
  }
  // Aggregate order fills file, job and limit; written and both flags keep their defaults.
  TTransfer transfer{&file, job, limit};
  char message[CURL_ERROR_SIZE] = {};
  const QByteArray address = url.toUtf8();
  curl_easy_setopt(curl, CURLOPT_URL, address.constData());
  // Only these protocols are allowed, for the first request and for redirects, with at most 8
  // redirects.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 8L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an HTTP error status is a failure
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);     // safe on a worker thread
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A file the server says is too large is not even started.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  // A server that stops sending is given up after a minute of (almost) nothing.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit of 1 byte per second above: a transfer that stays below that rate for
  // 60 seconds ends with an error.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // libcurl calls Progress only while NOPROGRESS is 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Kestrelview");
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Finished is set on success and failure alike, before the outcome is examined.
  if (job) job->status = TDownloadJob::Finished;

  if (code != CURLE_OK) {
    // A too-large transfer, ended by WriteBytes' check or by libcurl's own size check, outranks a
    // stop, and the message follows the same order. Example: a limit of 268435456 is shown as 256
    // MB, and integer division drops any part of a MB.
    result.tooLarge = transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    result.stopped = !result.tooLarge && code == CURLE_ABORTED_BY_CALLBACK;
    result.error = result.stopped ? QStringLiteral("the download was stopped")
                   : result.tooLarge
                       ? QStringLiteral("the file is larger than the download limit of %1 MB").arg(limit / (1024 * 1024))
                   : transfer.writeFailed ? QStringLiteral("the temporary file cannot be written")
                   : message[0]           ? QString::fromUtf8(message)
                                          : QString::fromUtf8(curl_easy_strerror(code));
    return result;
  }
  // Nothing arrived: no file at all.
  if (transfer.written == 0) {
    result.error = QStringLiteral("the download delivered nothing");
    return result;
  }
  // Whole: now it goes to its place, replacing what was there only in one step.
  QSaveFile target(destination);
  // The temporary file is flushed and rewound before it is read back. QSaveFile writes to a file
  // of its own and replaces the destination only at commit.
  if (!file.flush() || !file.seek(0) || !target.open(QIODevice::WriteOnly)) {
    result.error = QStringLiteral("%1 cannot be written: %2").arg(destination, target.errorString());
    return result;
  }
  while (!file.atEnd()) {
    // Copies 1 MiB at a time so a large download is never held whole in memory; an empty read
    // before the end counts as a failure.
    const QByteArray chunk = file.read(1 << 20);
    if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
      // Discards the partial copy and leaves the destination as it was.
      target.cancelWriting();
      result.error = QStringLiteral("%1 cannot be written: %2").arg(destination, target.errorString());
      return result;
    }
  }
  if (!target.commit()) {
    result.error = QStringLiteral("%1 cannot be written: %2").arg(destination, target.errorString());
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace kv
