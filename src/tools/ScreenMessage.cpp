/*
 * Wraps screen bytes in a one-block TSpectrumFile as a screensblock data block and returns the
 * record text of that block 0 only.
 */
#include "tools/ScreenMessage.h"

#include "model/BlockKinds.h"
#include "model/Bytes.h"
#include "model/SpectrumFile.h"

namespace kv {

QByteArray ScreenRecordText(const QByteArray& screen) {
  TSpectrumFile file;
  file.AddDataBlock(screensblock, MakeBuffer(reinterpret_cast<const uint8_t*>(screen.constData()),
                                             static_cast<size_t>(screen.size())),
                    screen.size(), -1, false);
  return QByteArray::fromStdString(file.BlockRecord(0));
}

}  // namespace kv
