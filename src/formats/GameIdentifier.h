// The game lookup of the knowledge database, as the file list, the property dialog and
// the batch tools ask it: which known game or program a file is, by its size and CRC32.
#pragma once

#include <QString>

namespace kv {

class IGameIdentifier {
 public:
  virtual ~IGameIdentifier() = default;
  // True while a database is open to answer.
  virtual bool DatabaseOpen() const = 0;
  // The twelve knowledge fields of the first record with this size and CRC32, joined
  // by tabs, or empty when the file is not known. folder and name say where the file
  // is (for an archive's entry: the archive's path and the entry's name); with
  // addFileInfo a record found for the first time remembers them. Callable from any
  // thread.
  virtual QString IdentifyFile(bool addFileInfo, const QString& folder, const QString& crcText, const QString& size,
                               const QString& name) = 0;
  // A number that changes whenever the answers may have changed (another database
  // opened, records imported, edited or deleted), once the change can be read: an
  // answer given under another number is looked up again. Any thread.
  virtual unsigned long long ContentVersion() const { return 0; }
};

// The lookup used while no knowledge database is open: nothing is known.
class TUnknownGames : public IGameIdentifier {
 public:
  bool DatabaseOpen() const override { return false; }
  QString IdentifyFile(bool, const QString&, const QString&, const QString&, const QString&) override { return {}; }
};

}  // namespace kv
