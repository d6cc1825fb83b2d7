// Kestrelview: the desktop explorer of ZX Spectrum files.
#include <QApplication>

#include <cstdio>
#include <cstring>

#include "app/MainWindow.h"
#include "app/Startup.h"

namespace {

// What --help says; the manual page is made from it.
const char* const kUsage =
    "Usage: kestrelview [OPTION]... [FOLDER | FILE]\n"
    "Browse folders and archives of ZX Spectrum files: every tape image, snapshot,\n"
    "disk image, screen and BASIC file with its type, size, date, CRC32 and a\n"
    "thumbnail of its screen, known games identified by size and CRC32.\n"
    "\n"
    "The window starts in FOLDER, or in the folder of FILE with FILE focused (as a\n"
    "file manager opens it), else in the home folder.\n"
    "\n"
    "Options:\n"
    "  --db FILE              open the knowledge database FILE instead of the usual one\n"
    "  --write-protection     change no file and no database (also /WRITEPROTECTION=ON)\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Per-user files (settings, history, the knowledge database, temporary copies)\n"
    "live in the XDG folders of the user. Everything the window does can be scripted\n"
    "with kestrelview-cli(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered without a display: the manual page is made from these.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kestrelview %s\n", KV_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrelview"));
  QApplication::setOrganizationName(QStringLiteral("Tamberlyne"));
  QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

  // The folder for entries taken out of archives exists from the start; those of
  // earlier runs that ended without cleaning up go.
  const QString temporary = kv::TemporaryFolder();
  (void)temporary;
  kv::RemoveFoldersOfEndedRuns();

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
