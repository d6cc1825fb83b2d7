#include "platform/Siblings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kv {
namespace {

struct TProgram {
  const char* titlePrefix;
  const char* registryName;
};

constexpr TProgram kPrograms[kSiblingCount] = {
    {"Kestrelview    ", "Kestrelview"},
    {"Tallowmere    ", "Tallowmere"},
    {"Glimmerdale    ", "Glimmerdale"},
    {"Daubhaven    ", "Daubhaven"},
    {"Quillmark    ", "Quillmark Second Edition"},
    {"Keepsakery    ", "Keepsakery"},
    {"Tallyhorn    ", "Tallyhorn"},
    {"Forgewright    ", "Forgewright"},
    {"Tamberlyne Central    ", "Tamberlyne-Central"},
    {"Glyphmoor    ", "Glyphmoor"},
    {"Pelliwick    ", "Pelliwick"},
};

const QString kOrganisation = QStringLiteral("Tamberlyne");
const QString kPathValue = QStringLiteral("Path");

bool InTable(int index) { return index >= 0 && index < kSiblingCount; }

// How long a connection attempt may take. A local socket answers at once; the limit
// only matters when a listener's queue of unaccepted connections is full.
constexpr int kConnectMs = 1000;
// Pause between looks at the socket of a program that is starting.
constexpr unsigned long kStartPollMs = 50;

QMutex folderMutex;
QString folderOverride;

// The socket folder is usable when it is a real folder (not a link) of this user that
// nobody else can enter. With create, a missing folder is made (only its last part: its
// parent is the runtime or temporary folder), and a folder of this user that others
// could only look into is narrowed; one that others could write into may hold sockets
// of theirs and stays unused.
bool PrivateFolder(const QString& folder, bool create) {
  const QByteArray name = QFile::encodeName(folder);
  struct stat info {};
  if (::lstat(name.constData(), &info) != 0) {
    if (!create || errno != ENOENT) return false;
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    if (::lstat(name.constData(), &info) != 0) return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  if ((info.st_mode & 077) == 0) return true;
  return create && (info.st_mode & 022) == 0 && ::chmod(name.constData(), 0700) == 0;
}

// A connection to the socket at path, or none when nothing listens there.
std::unique_ptr<QLocalSocket> Connect(const QString& path) {
  if (path.isEmpty() || !PrivateFolder(QFileInfo(path).absolutePath(), false)) return nullptr;
  auto socket = std::make_unique<QLocalSocket>();
  socket->connectToServer(path, QIODevice::WriteOnly);
  if (socket->state() == QLocalSocket::ConnectedState || socket->waitForConnected(kConnectMs)) return socket;
  return nullptr;
}

bool Listening(const QString& path) {
  const std::unique_ptr<QLocalSocket> socket = Connect(path);
  if (!socket) return false;
  socket->abort();
  return true;
}

// Writes the record and waits until the socket has taken all of it, at most ms.
bool WriteWhole(QLocalSocket& socket, const QByteArray& record, int ms) {
  if (socket.write(record) != record.size()) {
    socket.abort();
    return false;
  }
  const QDeadlineTimer deadline(ms);
  while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
    socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
  const bool written = socket.bytesToWrite() == 0 && socket.state() == QLocalSocket::ConnectedState;
  // Nothing is left to write when the record went out: the connection ends at once, and
  // the receiver reads what the system holds for it before it sees the end.
  socket.abort();
  return written;
}

void AppendLittleEndian(QByteArray& bytes, quint32 value) {
  char word[4];
  qToLittleEndian<quint32>(value, word);
  bytes.append(word, 4);
}

// The worker threads of the asynchronous sends. A send may wait for a starting program
// for seconds, so the sends do not take the threads of the shared pool that the
// exploration of the file list runs on. The pool is never destroyed: a send still
// running at exit must not hold the program's end.
QThreadPool& SendPool() {
  static QThreadPool* pool = [] {
    auto* created = new QThreadPool;
    created->setMaxThreadCount(4);
    return created;
  }();
  return *pool;
}

}  // namespace

QString SiblingTitlePrefix(int index) {
  return InTable(index) ? QString::fromLatin1(kPrograms[index].titlePrefix) : QString();
}

QString SiblingRegistryName(int index) {
  return InTable(index) ? QString::fromLatin1(kPrograms[index].registryName) : QString();
}

QString KeyName(const QString& registryName) {
  QString key;
  for (const QChar c : registryName) {
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
      key += c;
    else if (u == u' ')
      key += QLatin1Char('_');
  }
  return key;
}

QString SiblingKeyName(int index) { return InTable(index) ? KeyName(SiblingRegistryName(index)) : QString(); }

TProgramKey ProgramKey(int index, TProgramKeySuffix suffix) {
  TProgramKey key;
  key.organisation = kOrganisation;
  key.application = SiblingKeyName(index);
  switch (suffix) {
    case TProgramKeySuffix::None: break;
    case TProgramKeySuffix::Settings: key.group = QStringLiteral("Settings"); break;
    case TProgramKeySuffix::Bars: key.group = QStringLiteral("Settings/Bars"); break;
  }
  return key;
}

std::optional<QString> ProgramPath(int index) {
  if (!InTable(index)) return std::nullopt;
  const TProgramKey key = ProgramKey(index);
  QString path;
  {
    // The user's own settings only: without this QSettings would also look at the
    // machine-wide ones and at the organisation-wide file.
    QSettings user(QSettings::UserScope, key.organisation, key.application);
    user.setFallbacksEnabled(false);
    if (user.contains(kPathValue)) {
      path = user.value(kPathValue).toString();
    } else {
      QSettings machine(QSettings::SystemScope, key.organisation, key.application);
      machine.setFallbacksEnabled(false);
      path = machine.value(kPathValue).toString();
    }
  }
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo file(path);
  if (!file.isFile() || !file.isExecutable()) return std::nullopt;
  return file.absoluteFilePath();
}

QString SiblingSocketFolder() {
  {
    const QMutexLocker lock(&folderMutex);
    if (!folderOverride.isEmpty()) return folderOverride;
  }
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QDir::cleanPath(runtime) + QStringLiteral("/tamberlyne");
  return QDir::cleanPath(QDir::tempPath()) + QStringLiteral("/tamberlyne-") + QString::number(::geteuid());
}

void SetSiblingSocketFolder(const QString& folder) {
  const QMutexLocker lock(&folderMutex);
  folderOverride = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString SiblingSocketPath(int index) {
  if (!InTable(index)) return {};
  return SiblingSocketFolder() + QLatin1Char('/') + SiblingKeyName(index);
}

QString LauncherHostedSocketPath(int index) {
  if (!InTable(index)) return {};
  return SiblingSocketPath(kLauncher) + QLatin1Char('.') + SiblingKeyName(index);
}

TSiblingRecord TextRecord(const QString& text, quint16 command) {
  return {static_cast<quint32>(command) << 16, text.toUtf8()};
}

TSiblingRecord TextWithDataRecord(const QByteArray& text, bool flag, const QByteArray& data) {
  TSiblingRecord record;
  record.dataWord = 2u | ((flag ? 4u : 1u) << 16);
  record.bytes.reserve(4 + text.size() + data.size());
  AppendLittleEndian(record.bytes, static_cast<quint32>(text.size()));
  record.bytes += text;
  record.bytes += data;
  return record;
}

TSiblingRecord TextWithDataRecord(const QString& text, bool flag, const QByteArray& data) {
  return TextWithDataRecord(text.toUtf8(), flag, data);
}

QByteArray EncodeSiblingRecord(const TSiblingRecord& record) {
  QByteArray wire;
  wire.reserve(8 + record.bytes.size());
  AppendLittleEndian(wire, record.dataWord);
  AppendLittleEndian(wire, static_cast<quint32>(record.bytes.size()));
  wire += record.bytes;
  return wire;
}

bool SendToSibling(int index, quint32 dataWord, const QByteArray& bytes, bool startIfMissing,
                   const TSiblingTimeouts& limits) {
  if (!InTable(index) || static_cast<quint64>(bytes.size()) > kMaxSiblingRecordBytes) return false;
  std::unique_ptr<QLocalSocket> socket;
  if (index != kLauncher && Listening(SiblingSocketPath(kLauncher))) socket = Connect(LauncherHostedSocketPath(index));
  const QString own = SiblingSocketPath(index);
  if (!socket) socket = Connect(own);
  if (!socket && startIfMissing) {
    if (const std::optional<QString> program = ProgramPath(index)) {
      if (QProcess::startDetached(*program, {}, QFileInfo(*program).absolutePath())) {
        const QDeadlineTimer deadline(limits.startMs);
        while (!(socket = Connect(own)) && !deadline.hasExpired()) QThread::msleep(kStartPollMs);
      }
    }
  }
  if (!socket) return false;
  return WriteWhole(*socket, EncodeSiblingRecord({dataWord, bytes}), limits.writeMs);
}

bool SendText(int index, const QString& text, quint16 command, bool startIfMissing) {
  const TSiblingRecord record = TextRecord(text, command);
  return SendToSibling(index, record.dataWord, record.bytes, startIfMissing);
}

bool SendTextWithData(int index, const QString& text, bool flag, bool startIfMissing, const QByteArray& data) {
  const TSiblingRecord record = TextWithDataRecord(text, flag, data);
  return SendToSibling(index, record.dataWord, record.bytes, startIfMissing);
}

void SendToSiblingAsync(int index, TSiblingRecord record, bool startIfMissing, QObject* context,
                        std::function<void(bool)> done, TSiblingTimeouts limits) {
  // The worker reports to a relay of its own in the thread of context, never to context
  // itself: context may be gone by then, the relay lives until it has been called. The
  // relay calls done only while context still exists, which it can tell safely in the
  // thread of context.
  auto* relay = new QObject;
  if (context && relay->thread() != context->thread()) relay->moveToThread(context->thread());
  const QPointer<QObject> guard(context);
  SendPool().start([=, record = std::move(record), done = std::move(done)]() mutable {
    const bool sent = SendToSibling(index, record.dataWord, record.bytes, startIfMissing, limits);
    QMetaObject::invokeMethod(
        relay,
        [relay, guard, sent, done = std::move(done)] {
          if (guard && done) done(sent);
          relay->deleteLater();
        },
        Qt::QueuedConnection);
  });
}

bool WaitForSiblingSends(int msecs) { return SendPool().waitForDone(msecs); }

QString SiblingNotFoundMessage(int index, bool favourites) {
  return SiblingTitlePrefix(index).trimmed() + (favourites ? QStringLiteral(" not found. Pleae open it and try again!")
                                                           : QStringLiteral(" not found. Please open it and try again!"));
}

// --- TSiblingServer

TSiblingServer::TSiblingServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &TSiblingServer::AcceptConnections);
}

TSiblingServer::~TSiblingServer() { Close(); }

bool TSiblingServer::Listen(int index) {
  if (!InTable(index)) {
    error_ = QStringLiteral("no such program");
    return false;
  }
  return ListenAt(SiblingSocketPath(index));
}

bool TSiblingServer::ListenAt(const QString& socketPath) {
  Close();
  error_.clear();
  if (!PrivateFolder(QFileInfo(socketPath).absolutePath(), true)) {
    error_ = QStringLiteral("the socket folder cannot be made private");
    return false;
  }
  // A socket file that still accepts connections belongs to a running program; one
  // that does not was left behind and is replaced.
  if (Listening(socketPath)) {
    error_ = QStringLiteral("another program listens there");
    return false;
  }
  QLocalServer::removeServer(socketPath);
  if (!server_.listen(socketPath)) {
    error_ = server_.errorString();
    return false;
  }
  return true;
}

void TSiblingServer::Close() {
  if (server_.isListening()) server_.close();
}

void TSiblingServer::AcceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // Records may arrive in pieces and several may follow each other on one
    // connection; whatever is whole is reported, the rest waits in the socket.
    auto readRecords = [this, socket] {
      const QPointer<QLocalSocket> alive(socket);
      while (alive && socket->bytesAvailable() >= 8) {
        char header[8];
        if (socket->peek(header, 8) != 8) return;
        const quint32 dataWord = qFromLittleEndian<quint32>(header);
        const quint32 count = qFromLittleEndian<quint32>(header + 4);
        if (count > kMaxSiblingRecordBytes) {
          socket->abort();
          return;
        }
        if (socket->bytesAvailable() < 8 + static_cast<qint64>(count)) return;
        socket->skip(8);
        const QByteArray bytes = socket->read(count);
        // A receiver may close or destroy this server while handling the record; the
        // socket goes with it, and the loop ends.
        emit RecordReceived(dataWord, bytes);
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, readRecords);
    connect(socket, &QLocalSocket::disconnected, this, [socket, readRecords] {
      readRecords();
      socket->deleteLater();
    });
    readRecords();
  }
}

}  // namespace kv
