/*
 * Keeps the places visited as a list with a position: Record cuts off the forward entries before
 * appending, SetPosition moves within the list, and the menus list the indexes on either side.
 * SaveLines and LoadLines carry the entries up to the position as hex lines. TSelectionMemory
 * keeps one row name per folder or archive.
 */
#include "browser/History.h"

#include <algorithm>

namespace kv {

bool TNavigationHistory::Record(const THistoryEntry& place) {
  if (!Recording) return false;
  if (position_ >= 0 && position_ < Count() && entries_[static_cast<size_t>(position_)] == place) return false;
  // With entries A B C at position 0, recording D erases B and C, leaving A D at position 1; when
  // empty, position -1 erases from the start.
  entries_.erase(entries_.begin() + (position_ + 1), entries_.end());
  entries_.push_back(place);
  position_ = Count() - 1;
  return true;
}

bool TNavigationHistory::SetPosition(int index) {
  if (index < 0 || index >= Count()) return false;
  position_ = index;
  return true;
}

std::vector<int> TNavigationHistory::BackMenu(bool* more) const {
  std::vector<int> indexes;
  for (int i = position_ - 1; i >= 0 && static_cast<int>(indexes.size()) < kMenuEntries; --i) indexes.push_back(i);
  // At position 15 the menu holds 14 down to 5, and more is true since 15 - 1 - 10 = 4 leaves
  // entries 4 to 0 out.
  if (more) *more = position_ - 1 - kMenuEntries >= 0;
  return indexes;
}

std::vector<int> TNavigationHistory::ForwardMenu(bool* more) const {
  std::vector<int> indexes;
  for (int i = position_ + 1; i < Count() && static_cast<int>(indexes.size()) < kMenuEntries; ++i) indexes.push_back(i);
  if (more) *more = position_ + 1 + kMenuEntries < Count();
  return indexes;
}

void TNavigationHistory::Clear() {
  entries_.clear();
  position_ = -1;
}

QStringList TNavigationHistory::SaveLines() const {
  QStringList lines;
  for (int i = std::max(0, Count() - kSavedEntries); i <= position_ && i < Count(); ++i)
    lines.append(HexText(Entry(i).idList) + QLatin1Char('|') + Entry(i).archivePath);
  return lines;
}

void TNavigationHistory::LoadLines(const QStringList& lines) {
  Clear();
  for (const QString& line : lines) {
    const int bar = line.indexOf(QLatin1Char('|'));
    THistoryEntry entry;
    if (!FromHexText(bar < 0 ? line : line.left(bar), entry.idList) || entry.idList.isEmpty()) {
      // Entries already read are dropped too, so a bad file loads nothing.
      Clear();
      return;
    }
    if (bar >= 0) entry.archivePath = line.mid(bar + 1);
    entries_.push_back(entry);
  }
  // No lines leave the position at -1.
  position_ = Count() - 1;
}

QString HexText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex().toUpper()); }

bool FromHexText(const QString& text, QByteArray& bytes) {
  if (text.size() % 2 != 0) return false;
  for (const QChar c : text)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      return false;
  bytes = QByteArray::fromHex(text.toLatin1());
  return true;
}

void TSelectionMemory::RememberFolder(const QByteArray& idList, const QString& name) {
  // A repeated key replaces the name kept before.
  if (!name.isEmpty()) folders_.insert(idList, name);
}

void TSelectionMemory::RememberArchive(const QString& archivePath, const QString& entryName) {
  if (!entryName.isEmpty()) archives_.insert(archivePath, entryName);
}

}  // namespace kv
