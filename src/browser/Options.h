// The options of the file browser with their defaults: what is examined, how
// thumbnails are made and the colours the list draws its rows in.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

#include "model/SpectrumFile.h"

namespace kv {

struct TBrowserOptions {
  // Keys and mouse: what moving the cursor, Enter, a click and a double click do with
  // the focused file (the indices of the options dialog's lists).
  int KeyboardMouseMovingCursor = 0;
  int KeyboardMousePressingEnter = 1;  // runs the file (Enter doing nothing left a new user stuck)
  int KeyboardMouseClick = 1;
  int KeyboardMouseDblClick = 2;
  // The layout style: 0 small, 1 medium, 2 large icons and fonts.
  int IconScaling = 0;
  // The folder (and archive) of the last run is listed again at start.
  bool ReturnToLastUsedFolder = false;

  // Examining files
  bool FileScanAllowPlainScanning = true;  // the knowledge database is opened for identification
  bool FileScanLimitizeFileSize = true;
  int64_t FileScanMaximumAllowedFileSize = 512000;  // bytes; a file of exactly this size is examined
  QString SupportedFileTypes = QStringLiteral("tzx;tap;z80;dsk;sna;mgt");
  bool FileScanFindFirstInZippedFiles = true;
  bool FileScanScanForArchiveInfo = true;
  QString ArchiveInfoFileTypes = QStringLiteral("tzx;pzx");
  bool KnowledgeAddFileInfo = true;

  // Thumbnails
  int ThumbnailWidth = 128;
  int ThumbnailHeight = 96;
  bool See6912BlocksAsScreens = true;
  bool AutoExpandFiles = true;
  QString AutoExpandValues = QString::fromLatin1(kDefaultPictureLengths);
  bool FindFirstThumbnailInZippedFiles = true;

  // Colours of the rows. The system colours are taken from the application's palette
  // when the options are made (SystemColours), so that they follow the desktop theme.
  QColor FocusedFileTextColor = QColor(Qt::white);
  QColor FocusedFileBackground = QColor(0x30, 0x8c, 0xc6);
  QColor SelectedFileTextColor = QColor(Qt::black);
  QColor SelectedFileBackground = QColor(0x00, 0xFF, 0xFF);  // aqua
  QColor LoadedFileTextColor = QColor(Qt::black);
  QColor LoadedFileBackground = QColor(0xFF, 0xFF, 0x00);  // yellow
  QColor ReadOnlyFileTextColor = QColor(0xFF, 0x00, 0x00);  // red
  QColor SystemFileTextColor = QColor(0xFF, 0x00, 0x00);
  QColor HiddenFileTextColor = QColor(0x80, 0x80, 0x80);
  QColor UncompressedFileTextColor = QColor(0x00, 0x80, 0x00);  // green

  // Colours of the knowledge database's grid.
  QColor KnowledgeNewRecordBackground = QColor(0xFF, 0xFF, 0x00);      // yellow
  QColor KnowledgeChangedRecordBackground = QColor(0x00, 0xFF, 0xFF);  // aqua
  QColor KnowledgeChangedEntryTextColor = QColor(0xFF, 0x00, 0x00);    // red

  // Takes the defaults that are system colours from a palette.
  void SystemColours(const QPalette& palette) {
    FocusedFileTextColor = palette.color(QPalette::Active, QPalette::HighlightedText);
    FocusedFileBackground = palette.color(QPalette::Active, QPalette::Highlight);
    SelectedFileTextColor = palette.color(QPalette::Active, QPalette::WindowText);
    LoadedFileTextColor = palette.color(QPalette::Active, QPalette::WindowText);
    HiddenFileTextColor = palette.color(QPalette::Active, QPalette::Dark);
  }
};

}  // namespace kv
