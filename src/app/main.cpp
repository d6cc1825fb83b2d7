// Kestrelview: the desktop explorer of ZX Spectrum files.
#include <QApplication>

#include "app/MainWindow.h"
#include "app/Startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrelview"));
  QApplication::setOrganizationName(QStringLiteral("Tamberlyne"));
  QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

  // The folder for entries taken out of archives exists from the start.
  const QString temporary = kv::TemporaryFolder();
  (void)temporary;

  int result = 0;
  {
    kv::Tmainform window(kv::ParseCommandLine(QApplication::arguments().mid(1)));
    window.show();
    result = QApplication::exec();
    // The last step of the run, with the window still there to say so.
    window.DeleteTemporaryFiles();
  }
  return result;
}
