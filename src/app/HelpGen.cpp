// Build tool: renders the README (Markdown) as the HTML help file that "Open help"
// shows in the desktop's browser.
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
  // Text layout needs a GUI application, but no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: kv_helpgen README.md OUTPUT.html\n");
    return 2;
  }
  QFile in(QFile::decodeName(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "kv_helpgen: cannot read %s\n", argv[1]);
    return 1;
  }
  QTextDocument document;
  document.setMarkdown(QString::fromUtf8(in.readAll()));
  document.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Kestrelview help"));
  QFile out(QFile::decodeName(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "kv_helpgen: cannot write %s\n", argv[2]);
    return 1;
  }
  out.write(document.toHtml().toUtf8());
  return out.error() == QFileDevice::NoError ? 0 : 1;
}
