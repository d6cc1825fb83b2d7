// What the background work learned about a listed object's pictures and archive
// (each item of the file list holds one).
#pragma once

#include <QImage>

#include <cstdint>

namespace kv {

// States of a thumbnail and of an archive's first-entry detection.
enum TWorkState : uint8_t {
  wsNothing = 0,    // nothing requested
  wsQueued = 1,     // a job is queued
  wsReady = 2,      // the work is done at the row's next fill
  wsNotFound = 3,   // done, nothing found
  wsFound = 4,      // done, found (a picture; for archives a known game)
  wsUnderWay = 5,   // work under way; kept when the work failed unexpectedly
};

struct TCacheItem {
  uint16_t PictureKind = 0;
  uint32_t ThumbnailChecksum = 0;
  QImage Thumbnail;
  int32_t PictureCount = 0;
  int32_t PictureIndex = 0;
  uint8_t ThumbnailState = wsNothing;
  uint8_t ArchiveScanState = wsNothing;

  // Frees the picture and forgets what was learned about it; the states stay.
  void Reset() {
    Thumbnail = QImage();
    PictureKind = 0;
    ThumbnailChecksum = 0;
    PictureCount = 0;
    PictureIndex = 0;
  }
  void FullReset() {
    Reset();
    ThumbnailState = wsNothing;
    ArchiveScanState = wsNothing;
  }
};

}  // namespace kv
