// The sibling programs of the Tamberlyne suite: their table, where their settings live,
// how to find and start them, and how records are handed to a running one.
//
// Every program of the suite keeps its settings under the organisation "Tamberlyne" and
// an application named after its key name (ProgramKey), with the full path of its
// program file in the value "Path" of that application; a sibling is started from there.
//
// A running program is reachable through a local socket named after its key name in a
// per-user folder (SiblingSocketFolder). "Is that program running" means "does its
// socket accept a connection". On the socket a sender writes one record: the 32-bit
// data word and the 32-bit byte count, both little-endian, then the bytes. A receiver
// (TSiblingServer) reads any number of records from one connection.
//
// The launcher of the suite can host other programs inside itself. Such a hosted
// program listens on the launcher's socket path followed by "." and its own key name
// (LauncherHostedSocketPath); while the launcher runs, a record goes to the hosted
// program first, and to the program's own socket only when no hosted one listens.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kv {

// Indexes of the program table.
enum TSiblingIndex : int {
  kKestrelview = 0,
  kTallowmere = 1,   // block editor
  kGlimmerdale = 2,  // preview program
  kDaubhaven = 3,    // paint program
  kQuillmark = 4,    // text editor
  kKeepsakery = 5,   // favourites manager
  kTallyhorn = 6,    // game statistics
  kForgewright = 7,  // assembler
  kLauncher = 8,     // Tamberlyne Central
  kGlyphmoor = 9,    // font editor
  kPelliwick = 10,   // image editor
};
inline constexpr int kSiblingCount = 11;

// The window-title prefix of a program (with its four trailing blanks) and its registry
// name; empty for an index outside the table.
QString SiblingTitlePrefix(int index);
QString SiblingRegistryName(int index);

// The key name of a registry name: digits and ASCII letters are kept, a blank becomes
// "_", every other character is dropped ("Tamberlyne-Central" -> "TamberlyneCentral").
QString KeyName(const QString& registryName);
// The key name of a program of the table; empty for an index outside it.
QString SiblingKeyName(int index);

// Where a program keeps a part of its settings: open it with
//   QSettings settings(scope, key.organisation, key.application);
//   settings.beginGroup(key.group);   // when the group is not empty
// For an index outside the table the application is empty.
struct TProgramKey {
  QString organisation;  // always "Tamberlyne"
  QString application;   // the program's key name
  QString group;         // "", "Settings" or "Settings/Bars"
  bool operator==(const TProgramKey&) const = default;
};
enum class TProgramKeySuffix { None, Settings, Bars };
TProgramKey ProgramKey(int index, TProgramKeySuffix suffix = TProgramKeySuffix::None);

// The program file of a program of the table: the value "Path" of its key, the user's
// when the user's settings hold that value, else the machine-wide one. None when the
// value is empty or does not name an existing executable file.
std::optional<QString> ProgramPath(int index);

// The folder of the sockets: "$XDG_RUNTIME_DIR/tamberlyne" when XDG_RUNTIME_DIR is set,
// else "<temporary folder>/tamberlyne-<user id>". It must be a folder of the user that
// nobody else can enter (mode 0700), so that no other user can pose as a sibling. A
// receiver creates it so and narrows a folder of the user that others can only look
// into; a folder of someone else, or one that others can write into, is not used.
QString SiblingSocketFolder();
// Replaces the folder for this process (tests, or running two suites side by side);
// an empty folder returns to the default one. Safe to call from any thread.
void SetSiblingSocketFolder(const QString& folder);
// The socket of a program of the table, and the socket of that program when the
// launcher hosts it. Empty for an index outside the table.
QString SiblingSocketPath(int index);
QString LauncherHostedSocketPath(int index);

// One record: what the data word means is agreed between sender and receiver.
struct TSiblingRecord {
  quint32 dataWord = 0;
  QByteArray bytes;
  bool operator==(const TSiblingRecord&) const = default;
};
// A record larger than this is neither sent nor read.
inline constexpr quint32 kMaxSiblingRecordBytes = 16u * 1024u * 1024u;

// A text with a command: the command in the high 16 bits of the data word, 0 in the low
// ones; the bytes are the text in UTF-8 without a terminating zero. Command 0 asks the
// receiver to open the file the text names (a full path, or an archive path, "|" and an
// entry name); command 3 hands the favourites manager the path of a list file.
TSiblingRecord TextRecord(const QString& text, quint16 command);
// A text with attached data: the data word holds 2 in the low 16 bits and 4 (flag set)
// or 1 in the high ones; the bytes are the byte count of the UTF-8 text as a 32-bit
// little-endian number, the text, then the data.
TSiblingRecord TextWithDataRecord(const QString& text, bool flag, const QByteArray& data);
// The same for a text that is bytes already (a block's record text).
TSiblingRecord TextWithDataRecord(const QByteArray& text, bool flag, const QByteArray& data);
// The record as it travels on the socket.
QByteArray EncodeSiblingRecord(const TSiblingRecord& record);

// How long a send may take. The start limit counts from starting the program until its
// socket listens; without one a sibling that never comes up would hold the sender
// forever. The write limit covers writing the record: a receiver that accepts the
// connection and never reads must not hold the sender either.
struct TSiblingTimeouts {
  int startMs = 10000;
  int writeMs = 3000;
};

// Hands a record to a running program: while the launcher listens, to the program the
// launcher hosts, else (or when the launcher hosts none) to the program's own socket.
// When none listens, startIfMissing is set and ProgramPath names the program, the program
// is started in its own folder and the record sent as soon as its socket listens.
// True when the whole record was written to a socket. This blocks for up to the sum of
// the limits: a window uses SendToSiblingAsync.
bool SendToSibling(int index, quint32 dataWord, const QByteArray& bytes, bool startIfMissing,
                   const TSiblingTimeouts& limits = {});
bool SendText(int index, const QString& text, quint16 command, bool startIfMissing);
bool SendTextWithData(int index, const QString& text, bool flag, bool startIfMissing, const QByteArray& data);

// SendToSibling on a worker thread; done gets the result on the thread of context. When
// context is destroyed before the send ends (or is null), done is not called.
void SendToSiblingAsync(int index, TSiblingRecord record, bool startIfMissing, QObject* context,
                        std::function<void(bool)> done, TSiblingTimeouts limits = {});
// Waits until every send on a worker has ended and handed on its answer (which then
// waits in its context's thread for that thread's events); false when they did not end
// within msecs.
bool WaitForSiblingSends(int msecs);

// The message a sender shows when the program could not be reached: its title prefix
// without the blanks, then " not found. Please open it and try again!"; the favourites
// sender has its own wording, spelling included.
QString SiblingNotFoundMessage(int index, bool favourites = false);

// The receiving end: listens on a program's socket and reports every whole record read
// from a connection. A connection that announces a record over kMaxSiblingRecordBytes
// is dropped.
class TSiblingServer : public QObject {
  Q_OBJECT
 public:
  explicit TSiblingServer(QObject* parent = nullptr);
  ~TSiblingServer() override;

  // Listens on the socket of a program of the table, or on any socket path (a launcher
  // listens for its hosted programs on their LauncherHostedSocketPath). A socket file
  // left behind by a program that has ended is replaced; one that still accepts
  // connections belongs to a running program, and the listening fails.
  bool Listen(int index);
  bool ListenAt(const QString& socketPath);
  void Close();
  bool IsListening() const { return server_.isListening(); }
  QString SocketPath() const { return server_.fullServerName(); }
  // Why the last Listen failed.
  QString ErrorText() const { return error_; }

 signals:
  void RecordReceived(quint32 dataWord, QByteArray bytes);

 private:
  void AcceptConnections();
  QLocalServer server_;
  QString error_;
};

}  // namespace kv
