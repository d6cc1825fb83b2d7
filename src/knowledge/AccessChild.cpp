/*
 * Runs the full command-line tool as a separate process to read an Access database, and turns the
 * JSON it writes on standard output into a TImportFile. Before the child runs, its processor time
 * and address space are capped. One wall-clock limit bounds both the wait for the child and its
 * processor-time cap. The program is the override if one is set, else a binary beside the
 * application, else a path relative to the application's folder. Failures come back as text in
 * file.error.
 */
#include "knowledge/AccessChild.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <atomic>
#include <mutex>

#include "model/Sanitizer.h"

#ifndef KV_CLI_FULL_FROM_BINDIR
// Relative to the application's folder, and used only when no executable sits beside the
// application.
#define KV_CLI_FULL_FROM_BINDIR "../libexec/kestrelview/kestrelview-cli-full"
#endif

namespace kv {

namespace {

// Guards programOverride alone; wallSeconds is atomic because both the caller and LimitChild in
// the child read it.
std::mutex programMutex;
QString programOverride;
std::atomic<int> wallSeconds{300};

// What the child may use: processor time up to the wall-clock limit, and an address
// space that holds the largest import file and its lines many times over.
void LimitChild() {
  const int seconds = wallSeconds.load();
  // The soft limit is the wall seconds and the hard limit is five more, so 300 gives 300 and 305:
  // past the soft limit the child gets SIGXCPU, past the hard one SIGKILL.
  const rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 5};
  setrlimit(RLIMIT_CPU, &cpu);
#ifndef KV_ADDRESS_SANITIZER
  // AddressSanitizer reserves far more address space than this; its builds go without.
  constexpr rlim_t kChildMemory = rlim_t{4} << 30;
  const rlimit memory{kChildMemory, kChildMemory};
  setrlimit(RLIMIT_AS, &memory);
#endif
}

QString Failed(const QString& path, const QString& why) { return QStringLiteral("%1: %2").arg(path, why); }

}  // namespace

QString AccessReaderProgram() {
  {
    const std::lock_guard<std::mutex> lock(programMutex);
    // The override is copied into the return value while the lock is still held.
    if (!programOverride.isEmpty()) return programOverride;
  }
  const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QStringLiteral(".");
  const QString beside = folder + QStringLiteral("/kestrelview-cli-full");
  if (QFileInfo(beside).isExecutable()) return beside;
  // String-literal concatenation joins the slash and the macro into one path before it is made
  // absolute.
  return QFileInfo(folder + QStringLiteral("/" KV_CLI_FULL_FROM_BINDIR)).absoluteFilePath();
}

void SetAccessReaderProgram(const QString& program) {
  const std::lock_guard<std::mutex> lock(programMutex);
  programOverride = program;
}

// Zero and negative values become one second.
void SetAccessReaderSeconds(int seconds) { wallSeconds = std::max(1, seconds); }

bool ImportFileOfJson(const QByteArray& json, TImportFile& file) {
  // Reset first so a failed parse returns no leftovers from an earlier file.
  file = TImportFile();
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  // Also discards any lines already collected, so a refused answer is never half filled.
  const auto refuse = [&file] {
    file = TImportFile();
    file.error = QStringLiteral("the reader's answer cannot be read");
    return false;
  };
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return refuse();
  const QJsonObject object = document.object();
  // Only lines and skipped are required; a missing source becomes an empty string.
  if (!object.value(QLatin1String("lines")).isArray() || !object.value(QLatin1String("skipped")).isDouble())
    return refuse();
  file.source = object.value(QLatin1String("source")).toString();
  file.skipped = object.value(QLatin1String("skipped")).toInt();
  for (const QJsonValue value : object.value(QLatin1String("lines")).toArray()) {
    const QJsonObject line = value.toObject();
    if (!line.value(QLatin1String("line")).isString() || !line.value(QLatin1String("key")).isString())
      return refuse();
    file.lines.push_back(line.value(QLatin1String("line")).toString());
    file.keys.push_back(line.value(QLatin1String("key")).toString());
    TImportExtras extras;
    // Absent numbers read as 0 and absent texts as empty strings.
    extras.flags = line.value(QLatin1String("flags")).toInt();
    extras.newEntry = line.value(QLatin1String("newEntry")).toInt();
    extras.foundFileDir = line.value(QLatin1String("foundFileDir")).toString();
    extras.foundFileName = line.value(QLatin1String("foundFileName")).toString();
    file.extras.push_back(std::move(extras));
  }
  // A missing referenceValues reads as an empty array, but every table it does list needs a
  // non-empty name.
  for (const QJsonValue value : object.value(QLatin1String("referenceValues")).toArray()) {
    const QJsonObject table = value.toObject();
    QStringList values;
    for (const QJsonValue text : table.value(QLatin1String("values")).toArray()) values << text.toString();
    const QString name = table.value(QLatin1String("table")).toString();
    if (name.isEmpty()) return refuse();
    file.referenceValues.emplace_back(name, values);
  }
  return true;
}

TImportFile ReadAccessDatabaseInChild(const QString& path) {
  TImportFile file;
  const QString program = AccessReaderProgram();
  QProcess child;
  child.setProgram(program);
  child.setArguments({QStringLiteral("db"), QStringLiteral("read-mdb"), QStringLiteral("--json"), path});
  child.setChildProcessModifier(&LimitChild);
  child.start(QIODevice::ReadOnly);
  if (!child.waitForStarted(30000)) {
    file.error = QStringLiteral("The reader of Access databases (%1) cannot be started: %2")
                     .arg(program, child.errorString());
    return file;
  }
  child.closeWriteChannel();
  // With the default of 300 seconds this waits 300000 ms.
  if (!child.waitForFinished(wallSeconds.load() * 1000)) {
    child.kill();
    // Waits so the killed child is reaped before returning.
    child.waitForFinished(5000);
    file.error = Failed(path, QStringLiteral("reading it took too long and was stopped"));
    return file;
  }
  const QByteArray answer = child.readAllStandardOutput();
  const QString said = QString::fromUtf8(child.readAllStandardError()).trimmed();
  // Covers a child ended by a signal, including the ones its resource limits send.
  if (child.exitStatus() != QProcess::NormalExit) {
    file.error = Failed(path, QStringLiteral("the reader stopped on it (the file may be damaged)"));
    return file;
  }
  if (child.exitCode() != 0) {
    // The tool says why on its error channel ("kestrelview-cli: cannot import: ..."),
    // among what mdbtools itself may print there.
    const QString prefix = QStringLiteral("kestrelview-cli: cannot import: ");
    QString why;
    // When several lines carry the prefix, the last one wins.
    for (const QString& line : said.split(QLatin1Char('\n')))
      if (line.startsWith(prefix)) why = line.mid(prefix.size()).trimmed();
    file.error = why.isEmpty() ? Failed(path, QStringLiteral("the reader stopped on it (the file may be damaged)")) : why;
    return file;
  }
  // The path is put in front of the generic error that ImportFileOfJson set.
  if (!ImportFileOfJson(answer, file)) file.error = Failed(path, file.error);
  return file;
}

}  // namespace kv
