// Where the browser has been: the places visited (a folder, and the archive open in it)
// with the current position, as the back and forward buttons and their menus use them,
// and the row that was focused in each folder and archive when it was left.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

struct THistoryEntry {
  QByteArray idList;    // the folder (TShellPlace::IdList)
  QString archivePath;  // the archive open as a folder, empty for a plain folder
  bool operator==(const THistoryEntry& other) const {
    return idList == other.idList && archivePath == other.archivePath;
  }
};

class TNavigationHistory {
 public:
  static constexpr int kMenuEntries = 10;  // entries a back or forward menu shows
  static constexpr int kSavedEntries = 50;

  const std::vector<THistoryEntry>& Entries() const { return entries_; }
  int Position() const { return position_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  const THistoryEntry& Entry(int index) const { return entries_[static_cast<size_t>(index)]; }

  // Arriving at a place while recording: unless it is the entry at the position, the
  // entries after the position go and the place becomes the new last entry. True when
  // an entry was added.
  bool Record(const THistoryEntry& place);
  // Off while a jump through the history is carried out.
  bool Recording = true;

  bool CanGoBack() const { return position_ > 0; }
  bool CanGoForward() const { return position_ >= 0 && position_ < Count() - 1; }
  // Moves the position to index (for a back, forward or menu jump); false outside.
  bool SetPosition(int index);

  // The entries of the back menu (position - 1 down to 0) and the forward menu
  // (position + 1 up), at most kMenuEntries each; more says whether others were left out.
  std::vector<int> BackMenu(bool* more = nullptr) const;
  std::vector<int> ForwardMenu(bool* more = nullptr) const;

  void Clear();

  // The history file: one line per entry, from max(0, count - 50) up to the position
  // (later entries are dropped): the folder in upper-case hex, "|", the archive path.
  QStringList SaveLines() const;
  // Reads such lines; any line whose first part is not upper-case hex of even length
  // (or an empty line) clears the whole history. The position becomes the last entry.
  void LoadLines(const QStringList& lines);

 private:
  std::vector<THistoryEntry> entries_;
  int position_ = -1;
};

// Bytes as upper-case hex digits; and back, false for anything but upper-case hex digits
// of even length.
QString HexText(const QByteArray& bytes);
bool FromHexText(const QString& text, QByteArray& bytes);

// The row focused in each folder and each archive when it was left, by name.
class TSelectionMemory {
 public:
  void RememberFolder(const QByteArray& idList, const QString& name);
  void RememberArchive(const QString& archivePath, const QString& entryName);
  QString FolderRow(const QByteArray& idList) const { return folders_.value(idList); }
  QString ArchiveRow(const QString& archivePath) const { return archives_.value(archivePath); }

 private:
  QHash<QByteArray, QString> folders_;
  QHash<QString, QString> archives_;
};

}  // namespace kv
