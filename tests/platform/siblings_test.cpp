// The sibling programs of the suite: their key names and settings, finding and starting
// them, and records handed to them over real local sockets in a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "QtPrinters.h"
#include "platform/Siblings.h"

namespace kv {
namespace {

// A socket file bound at path without a program behind it, as a program that ended
// without cleaning up leaves it; with listen, a peer the test drives by hand.
int BindSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A receiver that accepts connections on a thread of its own and then either never
// reads from them or closes them at once.
class RawPeer {
 public:
  RawPeer(const QString& path, bool closeAtOnce) : listener_(BindSocket(path)), closeAtOnce_(closeAtOnce) {
    if (listener_ >= 0) ::listen(listener_, 4);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 50) <= 0) continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) continue;
        if (closeAtOnce_) ::close(connection);
        else held_.push_back(connection);
      }
    });
  }
  ~RawPeer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  bool Ok() const { return listener_ >= 0; }

 private:
  int listener_;
  bool closeAtOnce_;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

QByteArray LittleEndian32(quint32 value) {
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// Bytes that differ from position to position, so that a lost or repeated piece shows.
QByteArray Pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

bool WriteFile(const QString& path, const QByteArray& content, bool executable) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return false;
  file.close();
  QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
  if (executable) permissions |= QFile::ExeOwner;
  return file.setPermissions(permissions);
}

struct TReceived {
  quint32 dataWord;
  QByteArray bytes;
};

TReceived Record(const QSignalSpy& spy, int i) {
  return {spy.at(i).at(0).value<quint32>(), spy.at(i).at(1).toByteArray()};
}

// Each test gets an empty socket folder and settings of its own; the user's settings
// are never touched.
class Siblings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    userSettings_ = SettingsRoot(QSettings::UserScope);
    systemSettings_ = SettingsRoot(QSettings::SystemScope);
    sockets_ = SiblingSocketFolder();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Folder("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, Folder("system"));
    SetSiblingSocketFolder(Folder("sockets"));
  }
  void TearDown() override {
    SetSiblingSocketFolder(sockets_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings_);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, systemSettings_);
  }

  QString Folder(const QString& name) const { return root_.filePath(name); }
  QString sockets_;  // the folder of the test run, given back afterwards

  // The folder that settings of a scope lie in: their file is <folder>/<organisation>/<application>.conf.
  static QString SettingsRoot(QSettings::Scope scope) {
    const QSettings probe(QSettings::NativeFormat, scope, QStringLiteral("Tamberlyne"), QStringLiteral("Probe"));
    return QFileInfo(QFileInfo(probe.fileName()).absolutePath()).absolutePath();
  }

  // Sets (or with none, removes) the "Path" of a program in one scope.
  static void SetPath(QSettings::Scope scope, int index, const std::optional<QString>& path) {
    const TProgramKey key = ProgramKey(index);
    QSettings settings(scope, key.organisation, key.application);
    settings.setFallbacksEnabled(false);
    settings.clear();
    if (path) settings.setValue(QStringLiteral("Path"), *path);
    settings.sync();
  }

  QTemporaryDir root_;
  QString userSettings_, systemSettings_;
};

TEST_F(Siblings, KeyNamesSettingsLocationsAndSocketPaths) {
  const struct {
    const char* registryName;
    const char* keyName;
  } names[] = {
      {"Tamberlyne-Central", "TamberlyneCentral"},
      {"Quillmark Second Edition", "Quillmark_Second_Edition"},
      {"Kestrelview", "Kestrelview"},
      {"", ""},
      {" 2 A-b.c_d!", "_2_Abcd"},  // "_" itself is no letter and goes
      {"Grüße 48K", "Gre_48K"},    // letters beyond ASCII go
  };
  for (const auto& name : names)
    EXPECT_EQ(KeyName(QString::fromUtf8(name.registryName)), QString::fromUtf8(name.keyName)) << name.registryName;

  const char* keyNames[kSiblingCount] = {"Kestrelview", "Tallowmere",  "Glimmerdale",       "Daubhaven",
                                         "Quillmark_Second_Edition",    "Keepsakery",  "Tallyhorn",
                                         "Forgewright", "TamberlyneCentral", "Glyphmoor", "Pelliwick"};
  for (int i = 0; i < kSiblingCount; ++i) {
    EXPECT_EQ(SiblingKeyName(i), QString::fromLatin1(keyNames[i]));
    EXPECT_TRUE(SiblingTitlePrefix(i).endsWith(QStringLiteral("    ")) && !SiblingTitlePrefix(i).endsWith(QStringLiteral("     ")))
        << i;
  }
  EXPECT_EQ(SiblingTitlePrefix(kLauncher), "Tamberlyne Central    ");
  EXPECT_TRUE(SiblingKeyName(kSiblingCount).isEmpty());
  EXPECT_TRUE(SiblingKeyName(-1).isEmpty());

  EXPECT_EQ(ProgramKey(kKestrelview), (TProgramKey{"Tamberlyne", "Kestrelview", ""}));
  EXPECT_EQ(ProgramKey(kKestrelview, TProgramKeySuffix::Settings), (TProgramKey{"Tamberlyne", "Kestrelview", "Settings"}));
  EXPECT_EQ(ProgramKey(kQuillmark, TProgramKeySuffix::Bars),
            (TProgramKey{"Tamberlyne", "Quillmark_Second_Edition", "Settings/Bars"}));

  // The failure messages, as the senders show them.
  EXPECT_EQ(SiblingNotFoundMessage(kDaubhaven), "Daubhaven not found. Please open it and try again!");
  EXPECT_EQ(SiblingNotFoundMessage(kLauncher), "Tamberlyne Central not found. Please open it and try again!");
  EXPECT_EQ(SiblingNotFoundMessage(kKeepsakery, true), "Keepsakery not found. Pleae open it and try again!");

  const QString sockets = Folder("sockets");
  EXPECT_EQ(SiblingSocketPath(kQuillmark), sockets + "/Quillmark_Second_Edition");
  EXPECT_EQ(LauncherHostedSocketPath(kGlimmerdale), sockets + "/TamberlyneCentral.Glimmerdale");

  // Without a folder of its own the process uses the user's runtime folder, or a folder
  // of the user in the temporary folder when there is none.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  SetSiblingSocketFolder({});
  qputenv("XDG_RUNTIME_DIR", Folder("run").toLocal8Bit());
  EXPECT_EQ(SiblingSocketPath(kKestrelview), Folder("run") + "/tamberlyne/Kestrelview");
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SiblingSocketFolder(), QDir::cleanPath(QDir::tempPath()) + "/tamberlyne-" + QString::number(::geteuid()));
  if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
  else qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST_F(Siblings, ProgramPathTakesTheUsersValueFirstAndOnlyExecutableFiles) {
  const QString userProgram = Folder("user-keepsakery"), systemProgram = Folder("system-keepsakery");
  const QString plainFile = Folder("notes.txt"), missing = Folder("gone"), folder = Folder("a-folder");
  ASSERT_TRUE(WriteFile(userProgram, "#!/bin/sh\n", true));
  ASSERT_TRUE(WriteFile(systemProgram, "#!/bin/sh\n", true));
  ASSERT_TRUE(WriteFile(plainFile, "text\n", false));
  ASSERT_TRUE(QDir().mkpath(folder));
  const std::optional<QString> none;
  const struct {
    const char* name;
    std::optional<QString> user, system, expected;
  } cases[] = {
      {"user and machine", userProgram, systemProgram, userProgram},
      {"machine only", none, systemProgram, systemProgram},
      {"user's file gone", missing, systemProgram, none},
      {"user's value empty", QStringLiteral(""), systemProgram, none},
      {"not executable", plainFile, none, none},
      {"a folder", folder, none, none},
      {"no value at all", none, none, none},
  };
  for (const auto& c : cases) {
    SetPath(QSettings::UserScope, kKeepsakery, c.user);
    SetPath(QSettings::SystemScope, kKeepsakery, c.system);
    EXPECT_EQ(ProgramPath(kKeepsakery), c.expected) << c.name;
  }
  // The values went to this test's settings, not to the user's.
  const TProgramKey key = ProgramKey(kKeepsakery);
  EXPECT_TRUE(QSettings(QSettings::UserScope, key.organisation, key.application).fileName().startsWith(Folder("user")));
  EXPECT_EQ(ProgramPath(kSiblingCount), none);
}

TEST_F(Siblings, RecordsArriveWholeAndOversizedOnesAreDropped) {
  TSiblingServer paint;
  ASSERT_TRUE(paint.Listen(kDaubhaven)) << paint.ErrorText().toStdString();
  QSignalSpy spy(&paint, &TSiblingServer::RecordReceived);

  // A block record text holds NUL separators; its length counts UTF-8 bytes.
  const QString text = QStringLiteral("P\u00e4int") + QChar(0) + QStringLiteral("6912");
  const QByteArray textBytes = QByteArray("P\xC3\xA4int") + QByteArray(1, '\0') + "6912";
  const QByteArray screen = Pattern(6912);
  ASSERT_TRUE(SendTextWithData(kDaubhaven, text, true, false, screen));
  ASSERT_TRUE(SendTextWithData(kDaubhaven, text, false, false, {}));
  ASSERT_TRUE(SendText(kDaubhaven, QStringLiteral("/games/Ant Attack.zip|ANT.TAP"), 3, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 3; }, 5000));
  EXPECT_EQ(Record(spy, 0).dataWord, 0x00040002u);
  EXPECT_EQ(Record(spy, 0).bytes, LittleEndian32(11) + textBytes + screen);
  EXPECT_EQ(Record(spy, 1).dataWord, 0x00010002u);
  EXPECT_EQ(Record(spy, 1).bytes, LittleEndian32(11) + textBytes);
  EXPECT_EQ(Record(spy, 2).dataWord, 0x00030000u);
  EXPECT_EQ(Record(spy, 2).bytes, QByteArray("/games/Ant Attack.zip|ANT.TAP"));

  // Records in pieces, and two on one connection.
  QLocalSocket client;
  client.connectToServer(SiblingSocketPath(kDaubhaven));
  ASSERT_TRUE(client.waitForConnected(1000));
  const QByteArray first = EncodeSiblingRecord({0x11223344, "first"});
  const QByteArray second = EncodeSiblingRecord({7, {}});
  client.write(first.left(6));
  client.flush();
  QTest::qWait(50);
  EXPECT_EQ(spy.size(), 3);
  client.write(first.mid(6) + second);
  client.flush();
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 5; }, 5000));
  EXPECT_EQ(Record(spy, 3).dataWord, 0x11223344u);
  EXPECT_EQ(Record(spy, 3).bytes, QByteArray("first"));
  EXPECT_EQ(Record(spy, 4).dataWord, 7u);
  EXPECT_TRUE(Record(spy, 4).bytes.isEmpty());

  // A record announced over the limit ends the connection; the server goes on serving.
  QLocalSocket greedy;
  greedy.connectToServer(SiblingSocketPath(kDaubhaven));
  ASSERT_TRUE(greedy.waitForConnected(1000));
  greedy.write(LittleEndian32(1) + LittleEndian32(kMaxSiblingRecordBytes + 1) + "x");
  greedy.flush();
  EXPECT_TRUE(QTest::qWaitFor([&] { return greedy.state() == QLocalSocket::UnconnectedState; }, 5000));
  EXPECT_EQ(spy.size(), 5);
  EXPECT_FALSE(SendToSibling(kDaubhaven, 0, QByteArray(kMaxSiblingRecordBytes + 1, 'x'), false));
  EXPECT_TRUE(SendText(kDaubhaven, QStringLiteral("again"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 6; }, 5000));
  EXPECT_EQ(Record(spy, 5).bytes, QByteArray("again"));
}

TEST_F(Siblings, WhileTheLauncherRunsTheProgramItHostsGetsTheRecord) {
  TSiblingServer own, hosted, launcher;
  ASSERT_TRUE(own.Listen(kGlimmerdale));
  ASSERT_TRUE(hosted.ListenAt(LauncherHostedSocketPath(kGlimmerdale)));
  ASSERT_TRUE(launcher.Listen(kLauncher));
  QSignalSpy ownSpy(&own, &TSiblingServer::RecordReceived), hostedSpy(&hosted, &TSiblingServer::RecordReceived),
      launcherSpy(&launcher, &TSiblingServer::RecordReceived);

  ASSERT_TRUE(SendText(kGlimmerdale, QStringLiteral("hosted.tap"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return hostedSpy.size() == 1; }, 5000));
  EXPECT_EQ(Record(hostedSpy, 0).bytes, QByteArray("hosted.tap"));

  // The launcher runs but hosts no preview program: the program's own socket.
  hosted.Close();
  ASSERT_TRUE(SendText(kGlimmerdale, QStringLiteral("own.tap"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ownSpy.size() == 1; }, 5000));
  EXPECT_EQ(Record(ownSpy, 0).bytes, QByteArray("own.tap"));

  // Without the launcher a hosted socket is not looked at.
  launcher.Close();
  ASSERT_TRUE(hosted.ListenAt(LauncherHostedSocketPath(kGlimmerdale)));
  ASSERT_TRUE(SendText(kGlimmerdale, QStringLiteral("alone.tap"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ownSpy.size() == 2; }, 5000));
  EXPECT_EQ(Record(ownSpy, 1).bytes, QByteArray("alone.tap"));
  // One record goes to one place: the own socket had it, so the others did not.
  EXPECT_EQ(hostedSpy.size(), 1);
  EXPECT_EQ(launcherSpy.size(), 0);
}

TEST_F(Siblings, ASocketFileLeftBehindIsReplacedButALiveOneIsKept) {
  const QString sockets = Folder("sockets");
  ASSERT_TRUE(QDir().mkdir(sockets));
  ASSERT_TRUE(QFile::setPermissions(sockets, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const int stale = BindSocket(SiblingSocketPath(kTallyhorn));
  ASSERT_GE(stale, 0);
  ::close(stale);
  ASSERT_TRUE(QFileInfo::exists(SiblingSocketPath(kTallyhorn)));
  EXPECT_FALSE(SendText(kTallyhorn, QStringLiteral("nobody"), 0, false));

  TSiblingServer first;
  ASSERT_TRUE(first.Listen(kTallyhorn)) << first.ErrorText().toStdString();
  QSignalSpy spy(&first, &TSiblingServer::RecordReceived);
  TSiblingServer second;
  EXPECT_FALSE(second.Listen(kTallyhorn));
  EXPECT_FALSE(second.ErrorText().isEmpty());
  ASSERT_TRUE(SendText(kTallyhorn, QStringLiteral("still mine"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 1; }, 5000));
  EXPECT_EQ(Record(spy, 0).bytes, QByteArray("still mine"));

  // A socket folder that others may enter is not trusted: nothing is sent there and
  // no server listens there until it is the user's alone again.
  ASSERT_TRUE(QFile::setPermissions(sockets, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadOther | QFile::ExeOther));
  EXPECT_FALSE(SendText(kTallyhorn, QStringLiteral("exposed"), 0, false));
  TSiblingServer other;
  EXPECT_TRUE(other.Listen(kGlyphmoor));  // the folder is narrowed again first
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(sockets).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(SendText(kTallyhorn, QStringLiteral("private again"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() == 2; }, 5000));
  // Nothing was sent while the folder was open to others: the next record is the second.
  EXPECT_EQ(Record(spy, 1).bytes, QByteArray("private again"));

  // One that others could write into may hold their sockets: it stays unused.
  ASSERT_TRUE(QFile::setPermissions(sockets, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
  TSiblingServer refused;
  EXPECT_FALSE(refused.Listen(kPelliwick));
  EXPECT_FALSE(SendText(kTallyhorn, QStringLiteral("shared"), 0, false));
  // Private again, the next record that arrives is the one sent then.
  ASSERT_TRUE(QFile::setPermissions(sockets, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  EXPECT_TRUE(SendText(kTallyhorn, QStringLiteral("after"), 0, false));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 3; }, 5000));
  EXPECT_EQ(spy.size(), 3);
  EXPECT_EQ(Record(spy, 2).bytes, QByteArray("after"));
}

TEST_F(Siblings, ServerMakesAPrivateSocketFolder) {
  const QString sockets = Folder("sockets");
  ASSERT_FALSE(QFileInfo::exists(sockets));
  TSiblingServer server;
  ASSERT_TRUE(server.Listen(kKestrelview));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(sockets).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(server.SocketPath(), SiblingSocketPath(kKestrelview));
}

TEST_F(Siblings, AnUnreachableProgramFailsAtOnce) {
  ASSERT_TRUE(WriteFile(Folder("notes.txt"), "text\n", false));
  SetPath(QSettings::UserScope, kForgewright, Folder("notes.txt"));  // not a program
  const struct {
    const char* name;
    int index;
    bool start;
  } cases[] = {
      {"nothing listens", kPelliwick, false},
      {"nothing listens, no program to start", kPelliwick, true},
      {"nothing listens, program not executable", kForgewright, true},
      {"outside the table", kSiblingCount, true},
  };
  for (const auto& c : cases) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SendText(c.index, QStringLiteral("x.tap"), 0, c.start)) << c.name;
    EXPECT_LT(clock.elapsed(), 1000) << c.name;
  }
}

TEST_F(Siblings, AReceiverThatDoesNotReadCannotHoldTheSender) {
  // Far more than the system buffers of a local socket hold, so that the writing
  // really has to wait for the receiver.
  const QByteArray big = Pattern(8 << 20);
  const TSiblingTimeouts limits{2000, 1000};
  const struct {
    const char* name;
    bool closeAtOnce;
    qint64 atLeastMs;
  } cases[] = {
      {"accepts and never reads", false, 900},
      {"accepts and closes at once", true, 0},
  };
  for (const auto& c : cases) {
    QFile::remove(SiblingSocketPath(kTallowmere));
    QDir().mkdir(Folder("sockets"));
    QFile::setPermissions(Folder("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RawPeer peer(SiblingSocketPath(kTallowmere), c.closeAtOnce);
    ASSERT_TRUE(peer.Ok()) << c.name;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SendToSibling(kTallowmere, 0, big, false, limits)) << c.name;
    EXPECT_GE(clock.elapsed(), c.atLeastMs) << c.name;
    EXPECT_LT(clock.elapsed(), 2 * limits.writeMs) << c.name;
  }
}

TEST_F(Siblings, TheAsynchronousSendAnswersOnTheContextThread) {
  TSiblingServer imageEditor;
  ASSERT_TRUE(imageEditor.Listen(kPelliwick));
  QSignalSpy spy(&imageEditor, &TSiblingServer::RecordReceived);
  QObject context;
  QThread* const mainThread = QThread::currentThread();

  // A record that takes the receiver many reads: the sender must not wait on this thread.
  const TSiblingRecord big{0x00010002, Pattern(8 << 20)};
  std::optional<bool> result;
  QThread* answeredOn = nullptr;
  SendToSiblingAsync(kPelliwick, big, false, &context, [&](bool sent) {
    result = sent;
    answeredOn = QThread::currentThread();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value() && spy.size() == 1; }, 15000));
  EXPECT_TRUE(*result);
  EXPECT_EQ(answeredOn, mainThread);
  EXPECT_EQ(Record(spy, 0).dataWord, big.dataWord);
  EXPECT_TRUE(Record(spy, 0).bytes == big.bytes);

  // Unreachable: false, on this thread too. A context gone before the answer gets none.
  bool goneAnswered = false;
  auto* gone = new QObject;
  SendToSiblingAsync(kGlyphmoor, TextRecord(QStringLiteral("x"), 0), false, gone, [&](bool) { goneAnswered = true; });
  delete gone;
  result.reset();
  answeredOn = nullptr;
  SendToSiblingAsync(kGlyphmoor, TextRecord(QStringLiteral("x"), 0), false, &context, [&](bool sent) {
    result = sent;
    answeredOn = QThread::currentThread();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
  EXPECT_FALSE(*result);
  EXPECT_EQ(answeredOn, mainThread);
  // Every send has ended and its answer has been handed on: none for the context gone.
  ASSERT_TRUE(WaitForSiblingSends(5000));
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(goneAnswered);
}

TEST_F(Siblings, AProgramThatNeverListensIsWaitedForOnlySoLong) {
  // The program records the folder it was started in and ends without listening.
  const QString program = Folder("bin/forgewright");
  ASSERT_TRUE(QDir().mkpath(Folder("bin")));
  ASSERT_TRUE(WriteFile(program, "#!/bin/sh\npwd > started.txt\n", true));
  SetPath(QSettings::UserScope, kForgewright, program);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(SendToSibling(kForgewright, 0, "x.asm", true, TSiblingTimeouts{800, 1000}));
  EXPECT_GE(clock.elapsed(), 800);
  EXPECT_LT(clock.elapsed(), 3000);
  QFile started(Folder("bin/started.txt"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.exists() && started.size() > 0; }, 5000));
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(started.readAll()).trimmed(), QFileInfo(Folder("bin")).canonicalFilePath());
}

// A sibling that is not running: its program comes up a moment after being started,
// listens on its socket and writes what it was sent, after its working folder.
constexpr char kSiblingScript[] = R"(import os, socket, sys, time
path, out = sys.argv[1], sys.argv[2]
time.sleep(0.3)
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(4)
server.settimeout(20)
data = b""
while not data:
    connection, _ = server.accept()
    connection.settimeout(20)
    while True:
        piece = connection.recv(65536)
        if not piece:
            break
        data += piece
    connection.close()
server.close()
os.unlink(path)
with open(out + ".part", "wb") as f:
    f.write(os.getcwd().encode() + b"\n" + data)
os.rename(out + ".part", out)
)";

TEST_F(Siblings, AMissingProgramIsStartedAndGetsTheRecordOnceItListens) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "no python3 to play the sibling";
  // The interpreter itself, not a wrapper that may look at the working folder.
  QProcess ask;
  ask.start(python, {QStringLiteral("-c"), QStringLiteral("import sys; print(sys.executable)")});
  if (!ask.waitForFinished(10000) || ask.exitCode() != 0) GTEST_SKIP() << "python3 does not run";
  const QString interpreter = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();

  ASSERT_TRUE(QDir().mkpath(Folder("sockets")));
  ASSERT_TRUE(QFile::setPermissions(Folder("sockets"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(QDir().mkpath(Folder("tallowmere")));
  const QString out = Folder("received");
  ASSERT_TRUE(WriteFile(Folder("tallowmere/sibling.py"), kSiblingScript, false));
  const QString program = Folder("tallowmere/tallowmere");
  ASSERT_TRUE(WriteFile(program,
                        "#!/bin/sh\nexec '" + interpreter.toLocal8Bit() + "' sibling.py '" +
                            SiblingSocketPath(kTallowmere).toLocal8Bit() + "' '" + out.toLocal8Bit() + "'\n",
                        true));
  SetPath(QSettings::UserScope, kTallowmere, program);

  EXPECT_FALSE(SendText(kTallowmere, QStringLiteral("/games/Knight Lore.tap"), 0, false));
  ASSERT_TRUE(SendText(kTallowmere, QStringLiteral("/games/Knight Lore.tap"), 0, true));
  QFile received(out);
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.exists(); }, 20000));
  ASSERT_TRUE(received.open(QIODevice::ReadOnly));
  EXPECT_EQ(received.readAll(), QFileInfo(Folder("tallowmere")).canonicalFilePath().toLocal8Bit() + "\n" +
                                    EncodeSiblingRecord(TextRecord(QStringLiteral("/games/Knight Lore.tap"), 0)));
}

}  // namespace
}  // namespace kv
