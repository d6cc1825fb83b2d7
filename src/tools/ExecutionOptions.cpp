/*
 * Decides how a file is opened with an outside program. A table of rows holds an application,
 * parameters and a start folder, written with bracketed placeholders; row 0 is the standard row
 * and the others belong to extensions. GetExecution resolves a shortcut, picks the row by the
 * file's suffix, asks the AssociatedApplication callback for the desktop's program for the file,
 * and expands the placeholders from that program's path and the file's path; StartProgram then
 * runs the result detached. DesktopApplicationFor finds such a program through the XDG association
 * lists, launcher files and MIME caches. Load and Save keep the table in user settings, falling
 * back to machine settings and then to Defaults.
 */
#include "tools/ExecutionOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>

#include "model/FileTypes.h"

namespace kv {

namespace {

const QString kOrganization = QStringLiteral("Tamberlyne");
const QString kApplications = QStringLiteral("Applications");

QString FromView(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The sixteen placeholders form four groups in the order ExpandVariables fills them: application
// only if it exists, application as given, file only if it exists, file as given. Each group holds
// the file name, the folder, the folder with "/" and the full path.
const char* const kExecutionPlaceholders[16] = {
    "[AppShortFile]",  "[AppShortDir]",  "[AppShortPath]",  "[AppShortFilePath]",
    "[AppLongFile]",   "[AppLongDir]",   "[AppLongPath]",   "[AppLongFilePath]",
    "[DestShortFile]", "[DestShortDir]", "[DestShortPath]", "[DestShortFilePath]",
    "[DestLongFile]",  "[DestLongDir]",  "[DestLongPath]",  "[DestLongFilePath]",
};

// Built once, on the first call. Ids 0 and 1 are fixed; after them comes one row per non-empty
// extension of each file type from 1, and each id equals the row's index. A description "Tape
// (old)" with extension "tap" gives "Tape (*.tap)" and "TAP".
const std::vector<TFormatRow>& FormatsTable() {
  static const std::vector<TFormatRow> table = [] {
    std::vector<TFormatRow> rows{{0, QStringLiteral("standard (all files)"), QStringLiteral("*.*")},
                                 {1, QStringLiteral("user-defined"), QString()}};
    for (int id = 1; id < kFileTypeCount; ++id) {
      const TFileTypeRow& type = FileTypeRow(id);
      QString description = FromView(type.Description);
      const int bracket = description.indexOf(QLatin1Char('('));
      if (bracket >= 0) description = description.left(bracket);
      description = description.trimmed();
      for (int k = 0; k < type.ExtensionCount; ++k) {
        const QString extension = FromView(type.Extensions[k]);
        if (extension.isEmpty()) continue;
        rows.push_back({static_cast<int>(rows.size()),
                        description + QStringLiteral(" (*.") + extension.toLower() + QLatin1Char(')'),
                        extension.toUpper()});
      }
    }
    return rows;
  }();
  return table;
}

int FormatIdOfExtension(const QString& extension) {
  // Ids 0 and 1 are skipped because they stand for no real extension. An empty or unknown
  // extension gives 1 (user-defined), and when two rows share an extension the first one wins.
  if (extension.isEmpty()) return 1;
  for (const TFormatRow& row : FormatsTable())
    if (row.id >= 2 && row.extension.compare(extension, Qt::CaseInsensitive) == 0) return row.id;
  return 1;
}

// --- placeholders

namespace {

// The four values of a path: file name, folder without and with its trailing "/", and
// the path itself.
void PathValues(const QString& path, QString values[4]) {
  // An empty path clears all four values, so its placeholders expand to nothing.
  if (path.isEmpty()) {
    for (int i = 0; i < 4; ++i) values[i].clear();
    return;
  }
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  values[0] = path.mid(slash + 1);
  // "/home/a/x.tap" gives "x.tap", "/home/a", "/home/a/" and the path itself. "/x" gives slash 0,
  // so the folder is empty and the value with a slash is "/". A path with no "/" gives -1, so the
  // file name is the whole path.
  values[1] = slash > 0 ? path.left(slash) : QString();
  values[2] = values[1] + QLatin1Char('/');
  values[3] = path;
}

}  // namespace

void ExpandVariables(QString& text, const QString& applicationPath, const QString& filePath) {
  QString values[16];
  // The short values come only from a path that exists on disk. For a missing file they expand
  // empty, while the long ones still hold the text.
  const auto existing = [](const QString& path) { return !path.isEmpty() && QFileInfo::exists(path) ? path : QString(); };
  PathValues(existing(applicationPath), values);
  PathValues(applicationPath, values + 4);
  PathValues(existing(filePath), values + 8);
  PathValues(filePath, values + 12);
  for (int i = 0; i < 16; ++i) {
    const QString placeholder = QString::fromLatin1(kExecutionPlaceholders[i]);
    // The search goes on after each value put in, so that a value holding a
    // placeholder's text (a file named "[DestLongFile].tap") is not replaced again.
    qsizetype at = 0;
    while ((at = text.indexOf(placeholder, at, Qt::CaseInsensitive)) >= 0) {
      text.replace(at, placeholder.size(), values[i]);
      // Moving past the value just put in also keeps a value that contains its own placeholder
      // from being replaced over and over.
      at += values[i].size();
    }
  }
}

// Whitespace separates the words. A single or double quote groups text up to the same quote and is
// itself dropped, and there are no backslash escapes. `-a "b c" ''` gives "-a", "b c" and an empty
// word, since a quote sets inPart. An unclosed quote runs to the end.
QStringList SplitParameters(const QString& parameters) {
  QStringList parts;
  QString part;
  bool inPart = false;
  QChar quote;
  for (const QChar c : parameters) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      else part += c;
    } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      quote = c;
      inPart = true;
    } else if (c.isSpace()) {
      if (inPart) parts.append(part);
      part.clear();
      inPart = false;
    } else {
      part += c;
      inPart = true;
    }
  }
  if (inPart) parts.append(part);
  return parts;
}

// --- the desktop's programs

namespace {

// The items are split on ':' and cleaned, and empty or relative items are dropped. The fallback is
// used only when the variable is unset or empty: a variable holding only relative paths gives an
// empty list.
QStringList EnvironmentPaths(const char* name, const QString& fallback) {
  const QString value = qEnvironmentVariable(name);
  QStringList paths;
  for (const QString& p : (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(p)) paths.append(QDir::cleanPath(p));
  return paths;
}

QStringList ConfigHome() {
  return EnvironmentPaths("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}
QStringList DataHome() {
  return EnvironmentPaths("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}
// DataHome comes first, so the user's own launchers and lists outrank the system's.
QStringList DataDirs() { return DataHome() + EnvironmentPaths("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")); }

// The association lists, most important first.
QStringList MimeAppsFiles() {
  // XDG_CURRENT_DESKTOP "A:B" makes each folder give "a-mimeapps.list", "b-mimeapps.list", then
  // "mimeapps.list". The config folders come before the applications folders of the data folders.
  QStringList desktops;
  for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    desktops.append(d.toLower());
  QStringList files;
  const auto add = [&](const QString& folder) {
    for (const QString& d : desktops) files.append(folder + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list"));
    files.append(folder + QStringLiteral("/mimeapps.list"));
  };
  for (const QString& dir : ConfigHome() + EnvironmentPaths("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"))) add(dir);
  for (const QString& dir : DataDirs()) add(dir + QStringLiteral("/applications"));
  return files;
}

// The keys of one group of a desktop-style file with their values as written (the
// first line of a key counts); empty when the file cannot be read.
QHash<QString, QString> ReadGroup(const QString& file, const QString& group) {
  QHash<QString, QString> values;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return values;
  QTextStream in(&f);
  const QString header = QLatin1Char('[') + group + QLatin1Char(']');
  bool inGroup = false;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // A later header with the same name opens the group again; a key read earlier keeps its
      // first value. Lines before any header are ignored.
      inGroup = line == header;
      continue;
    }
    const int equals = line.indexOf(QLatin1Char('='));
    // equals > 0 skips lines without '=' and lines that start with it.
    if (inGroup && equals > 0) {
      const QString key = line.left(equals).trimmed();
      if (!values.contains(key)) values.insert(key, line.mid(equals + 1).trimmed());
    }
  }
  return values;
}

// A list value ("a.desktop;b.desktop;") as its items.
QStringList Items(const QString& value) { return value.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// The launcher file of a desktop id ("org.app.Name.desktop"; "-" may stand for a folder).
QString DesktopFile(const QString& id) {
  for (const QString& dir : DataDirs()) {
    const QString folder = dir + QStringLiteral("/applications/");
    if (QFileInfo(folder + id).isFile()) return folder + id;
    QString nested = id;
    // The dashes are turned into "/" cumulatively, left to right. "a-b-c.desktop" tries
    // "a-b-c.desktop", then "a/b-c.desktop", then "a/b/c.desktop". The first data folder with a
    // match wins.
    for (qsizetype dash = nested.indexOf(QLatin1Char('-')); dash >= 0; dash = nested.indexOf(QLatin1Char('-'), dash + 1)) {
      nested[dash] = QLatin1Char('/');
      if (QFileInfo(folder + nested).isFile()) return folder + nested;
    }
  }
  return {};
}

// The program a launcher runs: the first word of its Exec line, found on PATH.
QString LauncherProgram(const QString& desktopFile) {
  const QHash<QString, QString> entry = ReadGroup(desktopFile, QStringLiteral("Desktop Entry"));
  // A launcher marked Hidden counts as absent.
  if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true")) return {};
  const QStringList words = SplitParameters(entry.value(QStringLiteral("Exec")));
  if (words.isEmpty()) return {};
  const QString program = words.first();
  // Only the first word counts, so field codes such as %f later on the Exec line are ignored. An
  // absolute program must be executable; a bare name is looked up on PATH.
  if (QDir::isAbsolutePath(program)) return QFileInfo(program).isExecutable() ? program : QString();
  return QStandardPaths::findExecutable(program);
}

}  // namespace

QString DesktopApplicationFor(const QString& path) {
  const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(path);
  if (!type.isValid()) return {};
  // The exact type comes first, then its aliases, then its ancestors, so a specific association is
  // preferred over a broader one.
  QStringList types{type.name()};
  types += type.aliases();
  types += type.allAncestors();
  return DesktopApplicationForTypes(types);
}

// For each type in turn, every list's Default Applications are tried in priority order, then every
// list's Added Associations, then each mimeinfo.cache. The first desktop id whose launcher yields
// a program wins.
QString DesktopApplicationForTypes(const QStringList& types) {
  // Every association list is read once.
  struct TList {
    QHash<QString, QString> defaults, added, removed;
  };
  std::vector<TList> lists;
  for (const QString& file : MimeAppsFiles())
    lists.push_back({ReadGroup(file, QStringLiteral("Default Applications")),
                     ReadGroup(file, QStringLiteral("Added Associations")),
                     ReadGroup(file, QStringLiteral("Removed Associations"))});
  std::vector<QHash<QString, QString>> caches;
  for (const QString& dir : DataDirs())
    caches.push_back(ReadGroup(dir + QStringLiteral("/applications/mimeinfo.cache"), QStringLiteral("MIME Cache")));
  // The ids in any list's Removed Associations, for any of the types, are gathered before the
  // search and skipped everywhere.
  QStringList removed;
  for (const TList& list : lists)
    for (const QString& t : types) removed += Items(list.removed.value(t));
  const auto program = [&](const QString& value) {
    for (const QString& id : Items(value)) {
      if (removed.contains(id)) continue;
      const QString file = DesktopFile(id);
      const QString found = file.isEmpty() ? QString() : LauncherProgram(file);
      if (!found.isEmpty()) return found;
    }
    return QString();
  };
  for (const QString& t : types) {
    for (const bool defaults : {true, false})
      for (const TList& list : lists) {
        const QString found = program((defaults ? list.defaults : list.added).value(t));
        if (!found.isEmpty()) return found;
      }
    for (const auto& cache : caches) {
      const QString found = program(cache.value(t));
      if (!found.isEmpty()) return found;
    }
  }
  return {};
}

// A symlink gives its final target, and a broken one (empty canonical path) gives the path
// unchanged. A .desktop file gives its target only when it has Type=Link and a local file URL;
// otherwise the path is returned as it is.
QString ResolveShortcut(const QString& path) {
  const QFileInfo info(path);
  if (info.isSymLink()) {
    const QString target = info.canonicalFilePath();
    return target.isEmpty() ? path : target;
  }
  if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0 && info.isFile()) {
    const QHash<QString, QString> entry = ReadGroup(path, QStringLiteral("Desktop Entry"));
    const QUrl url(entry.value(QStringLiteral("URL")));
    if (entry.value(QStringLiteral("Type")) == QLatin1String("Link") && url.isLocalFile())
      return QFileInfo(url.toLocalFile()).absoluteFilePath();
  }
  return path;
}

// --- the table

TExecutionOptions::TExecutionOptions() { Rows.push_back(StandardRow()); }

// This row runs the associated program with the file's short path, which is empty for a file that
// does not exist, in the program's folder. Its extension stays empty.
TApplicationRow TExecutionOptions::StandardRow() {
  TApplicationRow row;
  row.application = QStringLiteral("[AppLongFilePath]");
  row.parameters = QStringLiteral("[DestShortFilePath]");
  row.startDirectory = QStringLiteral("[AppLongDir]");
  return row;
}

// findProgram replaces the PATH search when it is given. The first emulator name found is used,
// and with none found only the standard row is kept. Each tape, snapshot, disk or microdrive
// extension of a type that is not an archive gets one upper-case row, even when several types
// share that extension.
TExecutionOptions TExecutionOptions::Defaults(const std::function<QString(const QString&)>& findProgram) {
  TExecutionOptions options;
  const auto find = findProgram ? findProgram : [](const QString& name) { return QStandardPaths::findExecutable(name); };
  QString emulator;
  for (const char* name : {"fuse", "fuse-gtk", "fuse-sdl", "zesarux"}) {
    emulator = find(QString::fromLatin1(name));
    if (!emulator.isEmpty()) break;
  }
  if (emulator.isEmpty()) return options;
  QStringList done;
  for (int id = 1; id < kFileTypeCount; ++id) {
    const TFileTypeRow& type = FileTypeRow(id);
    if (!(type.Flags & (ftTape | ftSnapshot | ftDisk | ftMicrodrive)) || (type.Flags & ftArchive)) continue;
    for (int k = 0; k < type.ExtensionCount; ++k) {
      const QString extension = FromView(type.Extensions[k]).toUpper();
      if (extension.isEmpty() || done.contains(extension)) continue;
      done.append(extension);
      TApplicationRow row;
      row.extension = extension;
      row.format = FormatIdOfExtension(extension);
      row.application = emulator;
      row.parameters = QStringLiteral("[DestLongFilePath]");
      row.startDirectory = QStringLiteral("[DestLongDir]");
      options.Rows.push_back(row);
    }
  }
  return options;
}

// Row 0 is never matched by extension. The first row whose extension matches, case-insensitively,
// wins, and an empty or unknown extension gets row 0. Rows must not be empty.
const TApplicationRow& TExecutionOptions::RowFor(const QString& extension) const {
  for (size_t i = 1; i < Rows.size(); ++i)
    if (!extension.isEmpty() && Rows[i].extension.compare(extension, Qt::CaseInsensitive) == 0) return Rows[i];
  return Rows.front();
}

// path is changed in place to the shortcut's target. With no associated program the call fails
// unless relaxed is set; when it is, the App placeholders expand empty. .exe and .com files get no
// parameters or arguments.
bool TExecutionOptions::GetExecution(QString& path, bool relaxed, TExecution& execution) const {
  execution = TExecution();
  path = ResolveShortcut(path);
  const QString extension = QFileInfo(path).suffix();
  const TApplicationRow& row = RowFor(extension);
  const QString associated = AssociatedApplication ? AssociatedApplication(path) : QString();
  if (associated.isEmpty() && !relaxed) return false;
  execution.application = row.application;
  ExpandVariables(execution.application, associated, path);
  const bool program = extension.compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0 ||
                       extension.compare(QLatin1String("com"), Qt::CaseInsensitive) == 0;
  if (!program) {
    execution.parameters = row.parameters;
    // parameters is the expanded text, kept for display. arguments is split first and expanded
    // after: for "/t/my game.tap" with "[DestLongFilePath]", it holds one argument, not two.
    ExpandVariables(execution.parameters, associated, path);
    // Split before the values go in: a path stays one argument whatever it holds.
    for (QString argument : SplitParameters(row.parameters)) {
      ExpandVariables(argument, associated, path);
      if (!argument.isEmpty()) execution.arguments.append(argument);
    }
  }
  execution.startDirectory = row.startDirectory;
  ExpandVariables(execution.startDirectory, associated, path);
  // The call succeeds when any of the three fields ends up non-empty.
  return !execution.application.isEmpty() || !execution.parameters.isEmpty() || !execution.startDirectory.isEmpty();
}

void TExecutionOptions::Load() {
  QSettings user(QSettings::UserScope, kOrganization, kApplications);
  user.setFallbacksEnabled(false);
  QSettings machine(QSettings::SystemScope, kOrganization, kApplications);
  // User settings are used unless they hold no keys at all. Fallbacks are off, so machine keys
  // cannot make the user scope look filled. If neither marker key is there, Defaults is used,
  // which searches PATH.
  QSettings& settings = user.allKeys().isEmpty() ? machine : user;
  if (!settings.contains(QStringLiteral("Standard application")) &&
      !settings.contains(QStringLiteral("Special extensions"))) {
    *this = Defaults();
    return;
  }
  Rows.clear();
  TApplicationRow standard = StandardRow();
  standard.application = settings.value(QStringLiteral("Standard application"), standard.application).toString();
  standard.parameters = settings.value(QStringLiteral("Standard parameters"), standard.parameters).toString();
  standard.startDirectory =
      settings.value(QStringLiteral("Standard start directory"), standard.startDirectory).toString();
  Rows.push_back(standard);
  for (const QString& extension :
       settings.value(QStringLiteral("Special extensions")).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    TApplicationRow row;
    row.extension = extension.trimmed().toUpper();
    if (row.extension.isEmpty()) continue;
    row.format = FormatIdOfExtension(row.extension);
    row.application = settings.value(row.extension + QStringLiteral(" application")).toString();
    row.parameters = settings.value(row.extension + QStringLiteral(" parameters")).toString();
    row.startDirectory = settings.value(row.extension + QStringLiteral(" start directory")).toString();
    Rows.push_back(row);
  }
}

void TExecutionOptions::Save() const {
  QSettings settings(QSettings::UserScope, kOrganization, kApplications);
  settings.setFallbacksEnabled(false);
  // The user scope is cleared first, so the keys of removed rows do not survive.
  settings.clear();
  const TApplicationRow& standard = Rows.front();
  settings.setValue(QStringLiteral("Standard application"), standard.application);
  settings.setValue(QStringLiteral("Standard parameters"), standard.parameters);
  settings.setValue(QStringLiteral("Standard start directory"), standard.startDirectory);
  QStringList extensions;
  for (size_t i = 1; i < Rows.size(); ++i) {
    const TApplicationRow& row = Rows[i];
    // Each extension is written once (the first row wins, case-insensitively), and rows with no
    // extension are skipped.
    if (row.extension.isEmpty() || extensions.contains(row.extension, Qt::CaseInsensitive)) continue;
    extensions.append(row.extension);
    settings.setValue(row.extension + QStringLiteral(" application"), row.application);
    settings.setValue(row.extension + QStringLiteral(" parameters"), row.parameters);
    settings.setValue(row.extension + QStringLiteral(" start directory"), row.startDirectory);
  }
  // This key is written even when it is empty, so the next Load finds settings and keeps the table
  // instead of turning to Defaults.
  settings.setValue(QStringLiteral("Special extensions"), extensions.join(QLatin1Char(';')));
}

QString TExecutionOptions::Preview(int row, const QString& folder) const {
  if (row < 0 || row >= static_cast<int>(Rows.size())) return {};
  // The standard row, or a row with no extension, is previewed on "testfile.tzx"; a TAP row with
  // folder "/tmp" uses "/tmp/testfile.tap". If that file does not exist, its short placeholders
  // come out empty.
  const QString extension = row == 0 || Rows[static_cast<size_t>(row)].extension.isEmpty()
                                ? QStringLiteral("tzx")
                                : Rows[static_cast<size_t>(row)].extension.toLower();
  QString path = folder + QStringLiteral("/testfile.") + extension;
  TExecution execution;
  // The row itself is previewed, whatever row the extension would find.
  TExecutionOptions single;
  single.AssociatedApplication = AssociatedApplication;
  // Holding only this row as row 0, single's RowFor always returns it. relaxed lets the preview
  // show even without an associated program.
  single.Rows = {Rows[static_cast<size_t>(row)]};
  single.GetExecution(path, true, execution);
  return execution.application + QLatin1Char(' ') + execution.parameters;
}

bool StartProgram(const QString& application, const QStringList& arguments, const QString& workingDirectory) {
  if (application.isEmpty()) return false;
  QString program = application;
  // A bare name is searched on PATH, and a path containing "/" is used as given. A working folder
  // that does not exist is replaced by an empty one, so the new process uses the caller's current
  // folder. The result says only whether the process could be started.
  if (!QDir::isAbsolutePath(program) && !program.contains(QLatin1Char('/'))) {
    program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) return false;
  }
  const QString folder = QFileInfo(workingDirectory).isDir() ? workingDirectory : QString();
  return QProcess::startDetached(program, arguments, folder);
}

}  // namespace kv
