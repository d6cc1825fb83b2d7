// What the drawing of the file list reads for a row, beside the list itself.
#pragma once

#include <QString>

#include "browser/FileList.h"
#include "browser/ItemCache.h"
#include "browser/Options.h"

namespace kv {

class IRowDrawSource {
 public:
  virtual ~IRowDrawSource() = default;
  virtual const TFileList& List() const = 0;
  // The row's cache entry; null when the row has none.
  virtual const TCacheItem* CacheItem(int row) const = 0;
  virtual const TBrowserOptions& Options() const = 0;
  // True when the detection-state images are shown (automatic detection on, database open).
  virtual bool StateImagesShown() const = 0;
  // The row's full path as LoadedFile holds it: folder path + name part, or in archive
  // mode archive path + delimiter + entry name.
  virtual QString FullPath(int row) const = 0;
  // The row fill that comes before a row is drawn: examination and thumbnail requests.
  virtual void FillRow(int row) = 0;
};

}  // namespace kv
