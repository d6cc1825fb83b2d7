// Prints the MIME type that Qt's reader of the shared MIME database gives each file
// named on the command line, one line each, deciding by name and content as a file
// manager does. The database is the one XDG_DATA_HOME and XDG_DATA_DIRS point to.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList files = QCoreApplication::arguments().mid(1);
  if (files.isEmpty()) {
    QTextStream(stderr) << "usage: kv_mime_type_of FILE...\n";
    return 2;
  }
  const QMimeDatabase database;
  QTextStream out(stdout);
  for (const QString& file : files) out << database.mimeTypeForFile(file).name() << '\n';
  return 0;
}
