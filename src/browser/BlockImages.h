// The 16 x 16 icons of the block kinds: one small glyph per family of kinds (tape
// data, headers, programs, memory, signals, information, pictures, snapshots, disks,
// tape structure), each family in its own colour. They are drawn once, at first use,
// into plain images, so that they need no display.
#pragma once

#include <QImage>

#include <vector>

namespace kv {

// The families of block kinds that share a glyph.
enum class TBlockGroup {
  Unknown,    // no block, broken blocks and fragments
  TapeData,   // data blocks of tapes and recordings
  Header,     // headers that announce a file (tape, cartridge, disk)
  Program,    // BASIC programs, variables, loaders, program lines
  Memory,     // memory regions and RAM pages
  Signal,     // tones, pulses, sync patterns, signal levels
  Pause,      // pauses and stops of the tape
  Info,       // text, messages, descriptions, hardware and creator information
  ArchiveInfo,  // the archive information of a tape (also the list's marker)
  Picture,    // screens, character maps, tiles, palettes
  Snapshot,   // registers, ports, switches and device states of snapshots
  Disk,       // disk formats, geometry, linked or embedded media, files
  Structure,  // groups, loops, jumps, calls, selections, browse points
};

// The family of a block kind; Unknown for kinds outside 0..287.
TBlockGroup BlockGroup(int kind);

class TSpectrumBlockImages {
 public:
  static constexpr int kSize = 16;

  TSpectrumBlockImages();
  // The icon of a block kind; a fully transparent one for kinds outside 0..287.
  const QImage& Image(int kind) const;
  // The marker drawn before texts taken from inside an archive: the archive-info icon.
  const QImage& MarkerImage() const;
  int Count() const { return static_cast<int>(images_.size()); }

 private:
  std::vector<QImage> images_;
  QImage empty_;
};

// The one set of block icons of the program, drawn at its first use.
const TSpectrumBlockImages& SpectrumBlockImages();

}  // namespace kv
