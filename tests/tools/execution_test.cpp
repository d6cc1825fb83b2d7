// Programs by file extension: the formats table, placeholders, the row a file takes,
// links and launchers, the desktop's associations read from real files, the settings,
// and programs started with an argument list that no shell ever reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include "QtPrinters.h"
#include "tools/ExecutionOptions.h"
#include "tools/ScreenMessage.h"

using namespace kv;

namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Sets an environment variable for the life of the object.
class TEnvironment {
 public:
  TEnvironment(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~TEnvironment() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

TExecutionOptions WithRows(std::vector<TApplicationRow> rows, const QString& associated) {
  TExecutionOptions options;
  options.Rows.insert(options.Rows.end(), rows.begin(), rows.end());
  options.AssociatedApplication = [associated](const QString&) { return associated; };
  return options;
}

// Waits for the recording program's file: its arguments and then its working folder.
bool ReadRecord(const QString& path, QList<QByteArray>& arguments, QByteArray& folder) {
  QElapsedTimer timer;
  timer.start();
  while (!QFileInfo::exists(path) && timer.elapsed() < 10000) QThread::msleep(10);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  arguments = file.readAll().split('\0');
  folder = arguments.takeLast();
  return true;
}

}  // namespace

TEST(ExecutionOptions, FormatsTableAndExtensions) {
  const std::vector<TFormatRow>& formats = FormatsTable();
  ASSERT_GT(formats.size(), 10u);
  EXPECT_EQ(formats[0].format, "standard (all files)");
  EXPECT_EQ(formats[0].extension, "*.*");
  EXPECT_EQ(formats[1].format, "user-defined");
  const int tzx = FormatIdOfExtension("tzx");
  ASSERT_GE(tzx, 2);
  EXPECT_EQ(formats[static_cast<size_t>(tzx)].extension, "TZX");
  EXPECT_TRUE(formats[static_cast<size_t>(tzx)].format.endsWith(" (*.tzx)"));
  EXPECT_FALSE(formats[static_cast<size_t>(tzx)].format.contains("  "));
  EXPECT_EQ(FormatIdOfExtension("xyz"), 1);
  EXPECT_EQ(FormatIdOfExtension(""), 1);
}

TEST(ExecutionOptions, PlaceholdersAreReplacedEverywhereInAnyCase) {
  QTemporaryDir dir;
  const QString file = dir.filePath("game.tap");
  Write(file, "x");
  const QString app = "/opt/emu/bin/emu";  // does not exist: its short forms are empty
  struct Case {
    QString text, expected;
  } cases[] = {
      {"[DestLongFilePath]", file},
      {"[destlongfile] and [DESTLONGFILE]", "game.tap and game.tap"},
      {"[DestLongDir]|[DestLongPath]", dir.path() + "|" + dir.path() + "/"},
      {"[DestShortFilePath]", file},
      {"[AppLongFile] in [AppLongDir] [AppLongPath]", "emu in /opt/emu/bin /opt/emu/bin/"},
      {"[AppShortFilePath][AppShortFile]", ""},
      {"[Unknown] [DestLong]", "[Unknown] [DestLong]"},
      {"-x [AppLongFilePath] -y", "-x /opt/emu/bin/emu -y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QString text = c.text;
    ExpandVariables(text, app, file);
    EXPECT_EQ(text, c.expected);
  }
  // A value holding a placeholder's text is not replaced again (and ends).
  QString text = "[DestLongFile] [DestLongFile]";
  ExpandVariables(text, app, "/t/[DestLongFile].tap");
  EXPECT_EQ(text, "[DestLongFile].tap [DestLongFile].tap");
  // A file at the root: no folder, and "/" as its path.
  text = "<[DestLongDir]><[DestLongPath]>";
  ExpandVariables(text, app, "/game.tap");
  EXPECT_EQ(text, "<></>");
  // No application: its values are empty.
  text = "[AppLongFilePath][AppLongDir]";
  ExpandVariables(text, QString(), file);
  EXPECT_EQ(text, "");
}

TEST(ExecutionOptions, ParametersSplitAtBlanksOutsideQuotes) {
  EXPECT_EQ(SplitParameters("a  b\tc"), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(SplitParameters("--tape \"[DestLongFilePath]\" 'x y'z"), (QStringList{"--tape", "[DestLongFilePath]", "x yz"}));
  EXPECT_EQ(SplitParameters("\"\" a"), (QStringList{"", "a"}));
  EXPECT_EQ(SplitParameters("   "), QStringList{});
}

TEST(ExecutionOptions, TheRowOfTheExtensionLinksLaunchersAndPrograms) {
  QTemporaryDir dir;
  const QString tap = dir.filePath("game.tap"), sna = dir.filePath("game.sna"), exe = dir.filePath("setup.EXE");
  for (const QString& f : {tap, sna, exe}) Write(f, "x");
  const QString associated = dir.filePath("viewer");
  TApplicationRow tzxRow{FormatIdOfExtension("TZX"), "TZX", "/usr/bin/emu", "--tape [DestLongFilePath]", "[DestLongDir]"};
  TApplicationRow tapRow{FormatIdOfExtension("TAP"), "TAP", "/usr/bin/emu", "-t [DestLongFilePath]", "/tmp"};
  const TExecutionOptions options = WithRows({tzxRow, tapRow}, associated);

  QString path = dir.filePath("GAME.TZX");
  Write(path, "x");
  TExecution e;
  ASSERT_TRUE(options.GetExecution(path, false, e));
  EXPECT_EQ(e.application, "/usr/bin/emu");
  EXPECT_EQ(e.parameters, "--tape " + dir.filePath("GAME.TZX"));
  EXPECT_EQ(e.arguments, (QStringList{"--tape", dir.filePath("GAME.TZX")}));
  EXPECT_EQ(e.startDirectory, dir.path());

  // No row of its own: the standard row runs the desktop's program with the file.
  path = sna;
  ASSERT_TRUE(options.GetExecution(path, false, e));
  EXPECT_EQ(e.application, associated);
  EXPECT_EQ(e.arguments, QStringList{sna});
  EXPECT_EQ(e.startDirectory, dir.path());

  // A link and a launcher stand for the file they point at.
  const QString link = dir.filePath("game.lnk");
  ASSERT_EQ(::symlink(QFile::encodeName(tap).constData(), QFile::encodeName(link).constData()), 0);
  path = link;
  ASSERT_TRUE(options.GetExecution(path, false, e));
  EXPECT_EQ(path, tap);
  EXPECT_EQ(e.arguments, (QStringList{"-t", tap}));
  const QString launcher = dir.filePath("Game.desktop");
  Write(launcher, "[Desktop Entry]\nType=Link\nName=Game\nURL=file://" + QFile::encodeName(tap) + "\n");
  path = launcher;
  ASSERT_TRUE(options.GetExecution(path, false, e));
  EXPECT_EQ(path, tap);

  // A program runs without the parameters.
  path = exe;
  ASSERT_TRUE(options.GetExecution(path, false, e));
  EXPECT_EQ(e.application, associated);
  EXPECT_TRUE(e.parameters.isEmpty());
  EXPECT_TRUE(e.arguments.isEmpty());

  // Without a desktop program: false, unless relaxed (then only the parameters are left).
  TExecutionOptions none = WithRows({}, QString());
  path = sna;
  EXPECT_FALSE(none.GetExecution(path, false, e));
  EXPECT_TRUE(none.GetExecution(path, true, e));
  EXPECT_TRUE(e.application.isEmpty());
  EXPECT_EQ(e.parameters, sna);
}

TEST(ExecutionOptions, ProgramsGetEveryNameAsOneArgumentAndNoShell) {
  QTemporaryDir dir;
  const QString record = dir.filePath("record");
  TEnvironment env("KV_RECORD_FILE", QFile::encodeName(record));
  const QStringList names{"two words.tap", "quote\"d 'x'.tap", "semi;colon & amp.tap", "$(touch pwned).tap",
                          "-leading dash.tap", "new\nline.tap", "back\\slash `tick`.tap"};
  TApplicationRow row{1, "TAP", KV_RECORD_ARGS, "--load [DestLongFilePath] [DestLongFile]", "[DestLongDir]"};
  const TExecutionOptions options = WithRows({row}, QString());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    QFile::remove(record);
    QString path = dir.filePath(name);
    Write(path, "x");
    TExecution e;
    ASSERT_TRUE(options.GetExecution(path, true, e));
    ASSERT_TRUE(StartProgram(e.application, e.arguments, e.startDirectory));
    QList<QByteArray> arguments;
    QByteArray folder;
    ASSERT_TRUE(ReadRecord(record, arguments, folder));
    EXPECT_EQ(arguments, (QList<QByteArray>{"--load", QFile::encodeName(path), QFile::encodeName(name)}));
    EXPECT_EQ(folder, QFile::encodeName(QDir(dir.path()).canonicalPath()));
  }
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("pwned")));
  EXPECT_FALSE(QFileInfo::exists("pwned"));

  // A program that is not there fails at once.
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(StartProgram(dir.filePath("no-such-program"), {}, dir.path()));
  EXPECT_FALSE(StartProgram("kv-no-such-program-anywhere", {}, QString()));
  EXPECT_FALSE(StartProgram(QString(), {}, QString()));
  EXPECT_LT(timer.elapsed(), 5000);
}

TEST(ExecutionOptions, TheDesktopsDefaultProgramComesFromItsAssociationFiles) {
  QTemporaryDir dir;
  const QString config = dir.filePath("config"), data = dir.filePath("data");
  TEnvironment c("XDG_CONFIG_HOME", QFile::encodeName(config)), d("XDG_DATA_HOME", QFile::encodeName(data)),
      cd("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath("none"))),
      dd("XDG_DATA_DIRS", QFile::encodeName(dir.filePath("none"))), desk("XDG_CURRENT_DESKTOP", "Test");
  const QString viewer = dir.filePath("bin/viewer"), editor = dir.filePath("bin/editor");
  for (const QString& program : {viewer, editor}) {
    Write(program, "#!/bin/true\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  Write(data + "/applications/viewer.desktop", "[Desktop Entry]\nType=Application\nExec=\"" + QFile::encodeName(viewer) + "\" %f\n");
  Write(data + "/applications/vendor/editor.desktop", "[Desktop Entry]\nType=Application\nExec=" + QFile::encodeName(editor) + " %U\n");
  const QStringList text{"text/plain"};
  EXPECT_EQ(DesktopApplicationForTypes(text), "");

  // The shared list names the editor (found through its vendor folder); the desktop's own list wins.
  Write(data + "/applications/mimeapps.list", "[Default Applications]\ntext/plain=vendor-editor.desktop;\n");
  EXPECT_EQ(DesktopApplicationForTypes(text), editor);
  Write(config + "/test-mimeapps.list", "[Default Applications]\ntext/plain=missing.desktop;viewer.desktop\n");
  EXPECT_EQ(DesktopApplicationForTypes(text), viewer);
  // A type a file's type derives from (a C source is plain text).
  EXPECT_EQ(DesktopApplicationForTypes({"text/x-csrc", "text/plain"}), viewer);
  // An association taken away is not used.
  Write(config + "/mimeapps.list", "[Removed Associations]\ntext/plain=viewer.desktop\n");
  EXPECT_EQ(DesktopApplicationForTypes(text), editor);
}

TEST(ExecutionOptions, SettingsAndTheTableANewUserGets) {
  QTemporaryDir dir;
  for (auto scope : {QSettings::UserScope, QSettings::SystemScope})
    QSettings::setPath(QSettings::NativeFormat, scope, dir.filePath(scope == QSettings::UserScope ? "user" : "system"));
  // Without an emulator: only the standard row; with one, tapes, snapshots and disks run it.
  EXPECT_EQ(TExecutionOptions::Defaults([](const QString&) { return QString(); }).Rows,
            std::vector<TApplicationRow>{TExecutionOptions::StandardRow()});
  const TExecutionOptions fuse =
      TExecutionOptions::Defaults([](const QString& name) { return name == "fuse-sdl" ? "/usr/bin/fuse-sdl" : ""; });
  const TApplicationRow& tzx = fuse.RowFor("tzx");
  EXPECT_EQ(tzx.application, "/usr/bin/fuse-sdl");
  EXPECT_EQ(tzx.format, FormatIdOfExtension("TZX"));
  EXPECT_EQ(fuse.RowFor("Z80").application, "/usr/bin/fuse-sdl");
  EXPECT_EQ(fuse.RowFor("trd").application, "/usr/bin/fuse-sdl");
  EXPECT_EQ(fuse.RowFor("scr").application, "[AppLongFilePath]");
  EXPECT_EQ(fuse.RowFor("zip").application, "[AppLongFilePath]");

  // Machine-wide values serve a user without any.
  {
    QSettings machine(QSettings::SystemScope, "Tamberlyne", "Applications");
    machine.setValue("Standard application", "/usr/bin/machine");
    machine.setValue("Special extensions", "tap");
    machine.setValue("TAP application", "/usr/bin/tapes");
  }
  TExecutionOptions loaded;
  loaded.Load();
  ASSERT_EQ(loaded.Rows.size(), 2u);
  EXPECT_EQ(loaded.Rows[0].application, "/usr/bin/machine");
  EXPECT_EQ(loaded.Rows[0].parameters, "[DestShortFilePath]");  // missing: default
  EXPECT_EQ(loaded.Rows[1].extension, "TAP");
  EXPECT_EQ(loaded.Rows[1].format, FormatIdOfExtension("TAP"));
  EXPECT_EQ(loaded.Rows[1].parameters, "");

  // Saved for the user, read back as it was; an extension of no known type is user-defined.
  TExecutionOptions saved;
  saved.Rows.push_back({1, "XYZ", "/usr/bin/x", "-a [DestLongFilePath]", "/tmp"});
  saved.Rows.push_back({FormatIdOfExtension("TZX"), "TZX", "/usr/bin/t", "", ""});
  saved.Save();
  TExecutionOptions again;
  again.Load();
  EXPECT_EQ(again.Rows, saved.Rows);
}

TEST(ScreenMessage, TheRecordTextOfTheScreenBlock) {
  QByteArray screen(kScreenBytes, '\0');
  for (int i = 0; i < screen.size(); ++i) screen[i] = static_cast<char>(i * 7);
  const QByteArray record = ScreenRecordText(screen);
  ASSERT_FALSE(record.isEmpty());
  EXPECT_TRUE(record.contains('\0'));  // fields separated by NUL
  // The record describes the bytes: another screen, another record (its CRC32).
  screen[0] = static_cast<char>(screen[0] + 1);
  EXPECT_NE(ScreenRecordText(screen), record);
}
