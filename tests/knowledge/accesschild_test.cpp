// Access databases read by a child process: the real tool's answer read back, and a
// child that crashes, hangs, eats memory, says nothing useful or is missing.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>

#include "cli/CommandSupport.h"
#include "knowledge/AccessChild.h"
#include "knowledge/KnowledgeImport.h"
#include "model/Sanitizer.h"

namespace kv {
namespace {

// Writes bytes to path; with executable, the owner may run it, so a shell script can act as the
// reader; a failed open only ends this helper.
void WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Puts the default program and time limit back after a test.
struct TChildScope {
  // Points the reader at program and sets its time limit in seconds, 300 by default.
  explicit TChildScope(const QString& program, int seconds = 300) {
    SetAccessReaderProgram(program);
    SetAccessReaderSeconds(seconds);
  }
  // An empty program brings back the default reader and 300 the default limit; the destructor also
  // runs when an assertion leaves a test early.
  ~TChildScope() {
    SetAccessReaderProgram(QString());
    SetAccessReaderSeconds(300);
  }
};

TEST(AccessChild, TheAnswerOfTheToolReadsBackAsTheImportFile) {
  TImportFile file;
  file.source = QStringLiteral("WoS");
  // The second line holds non-ASCII characters, quotes and a backslash, which must survive writing
  // and reading the JSON.
  file.lines = {QStringLiteral("WoS\tJet Set Willy\tSoftware Projects\t\t\t1984\tArcade\t48K\t\t\tMatthew Smith\t"
                               "English\t38912\tA1B2C3D4\tTZX\t/pub/j.tzx.zip"),
                QString::fromUtf8("WoS\tCaf\u00e9 \u2192 \"quoted\" \\ back\t\t\t\t\t\t\t\t\t\t\t100\t0000000A\t\t")};
  file.keys = {QStringLiteral("WoS\t38912\tA1B2C3D4"), QStringLiteral("WoS\t100\t0000000A")};
  file.extras = {{3, -1, QStringLiteral("/games/j"), QStringLiteral("jsw.tzx")}, {0, 0, QString(), QString()}};
  file.referenceValues = {{QStringLiteral("Genre"), {QStringLiteral("Arcade"), QStringLiteral("Puzzle")}},
                          {QStringLiteral("Language"), {QString::fromUtf8("Espa\u00f1ol")}}};
  file.skipped = 2;
  std::ostringstream out;
  cli::JsonWriter writer(out);
  // Writes the import file as JSON with the command-line tool's writer, then ImportFileOfJson
  // reads it back on the parent's side.
  cli::WriteImportFileJson(writer, file);

  TImportFile back;
  ASSERT_TRUE(ImportFileOfJson(QByteArray::fromStdString(out.str()), back)) << back.error.toStdString();
  EXPECT_EQ(back.source, file.source);
  EXPECT_EQ(back.lines, file.lines);
  EXPECT_EQ(back.keys, file.keys);
  ASSERT_EQ(back.extras.size(), 2u);
  EXPECT_EQ(back.extras[0].flags, 3);
  EXPECT_EQ(back.extras[0].newEntry, -1);
  EXPECT_EQ(back.extras[0].foundFileDir, "/games/j");
  EXPECT_EQ(back.extras[0].foundFileName, "jsw.tzx");
  EXPECT_EQ(back.referenceValues, file.referenceValues);
  EXPECT_EQ(back.skipped, 2);
  EXPECT_TRUE(back.error.isEmpty());

  // Each of these texts is refused; the import file stays empty and gets an error.
  for (const char* bad : {"", "[]", "{\"lines\": []}", "{\"skipped\": 0}", "{\"skipped\": 0, \"lines\": [{}]}",
                          "{\"skipped\": 0, \"lines\": [], \"referenceValues\": [{\"values\": []}]}", "{\"skipped\": 0,"}) {
    TImportFile refused;
    EXPECT_FALSE(ImportFileOfJson(bad, refused)) << bad;
    EXPECT_TRUE(refused.Empty()) << bad;
    EXPECT_FALSE(refused.error.isEmpty()) << bad;
  }
}

TEST(AccessChild, TheToolSaysWhyItRefusesAFile) {
  // The real command-line tool runs as the child.
  const TChildScope child(QStringLiteral(KV_CLI_FULL));
  QTemporaryDir dir;
  QByteArray jet(64 * 1024, '\x5A');
  jet.replace(0, 24, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24));
  WriteFile(dir.filePath("jet.mdb"), jet);
  // A text file with an .mdb name and, below, a path that does not exist: every file is refused
  // with no lines.
  WriteFile(dir.filePath("text.mdb"), "Source\tCRC\n");
  for (const char* name : {"jet.mdb", "text.mdb", "missing.mdb"}) {
    SCOPED_TRACE(name);
    const QString path = dir.filePath(name);
    const TImportFile read = ReadAccessDatabaseInChild(path);
    EXPECT_TRUE(read.Empty());
    // The same words as the reader in this process.
    EXPECT_EQ(read.error, ReadAccessDatabase(path).error);
  }
}

TEST(AccessChild, AChildThatCrashesHangsOrSaysNothingUsefulEndsInAMessage) {
  QTemporaryDir dir;
  const QString file = dir.filePath("old.mdb");
  WriteFile(file, "whatever");
  // Each case pairs a shell script run as the reader with words its error must contain.
  const struct {
    const char* name;
    const char* script;
    const char* said;
  } cases[] = {
      {"crash", "#!/bin/sh\nkill -SEGV $$\n", "the reader stopped on it"},
      {"hang", "#!/bin/sh\nexec sleep 60\n", "took too long and was stopped"},
      {"mumble", "#!/bin/sh\necho 'not an answer'\n", "the reader's answer cannot be read"},
      {"silent failure", "#!/bin/sh\nexit 1\n", "the reader stopped on it"},
      {"its own words", "#!/bin/sh\necho 'kestrelview-cli: cannot import: the file is odd' >&2\nexit 1\n",
       "the file is odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Spaces become dashes in the script's file name.
    const QString program = dir.filePath(QString::fromLatin1(c.name).replace(' ', '-'));
    WriteFile(program, c.script, true);
    // A 2-second limit ends the hang case long before its 60-second sleep; the 20-second check
    // bounds the whole wait.
    const TChildScope child(program, 2);
    QElapsedTimer timer;
    timer.start();
    const TImportFile read = ReadAccessDatabaseInChild(file);
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(read.Empty());
    // Both a crash signal and a non-zero exit without words give "the reader stopped on it"; text
    // on standard error is carried into the message.
    EXPECT_TRUE(read.error.contains(QLatin1String(c.said))) << read.error.toStdString();
  }
  // A program path that does not exist gives "cannot be started".
  const TChildScope missing(dir.filePath("no-such-program"));
  const TImportFile read = ReadAccessDatabaseInChild(file);
  EXPECT_TRUE(read.Empty());
  EXPECT_TRUE(read.error.contains(QLatin1String("cannot be started"))) << read.error.toStdString();
}

#ifndef KV_ADDRESS_SANITIZER
TEST(AccessChild, TheChildCannotTakeMoreMemoryThanItsLimit) {
  // dd asks for one buffer of 6 GB: refused under the limit, the child fails; without
  // the limit it would be given and the stand-in would answer with no lines.
  QTemporaryDir dir;
  const QString program = dir.filePath("greedy");
  WriteFile(program,
            "#!/bin/sh\ndd if=/dev/zero of=/dev/null bs=6G count=1 2>/dev/null || exit 1\n"
            "echo '{\"skipped\": 0, \"lines\": []}'\n",
            true);
  // The default 300-second limit stays, so time cannot end this child; only the memory limit can.
  const TChildScope child(program);
  const TImportFile read = ReadAccessDatabaseInChild(dir.filePath("any.mdb"));
  EXPECT_TRUE(read.error.contains(QLatin1String("the reader stopped on it"))) << read.error.toStdString();
}
#endif

}  // namespace
}  // namespace kv
