#include "tools/ScreenMessage.h"

#include "model/BlockKinds.h"
#include "model/Bytes.h"
#include "model/SpectrumFile.h"

namespace kv {

QByteArray TextWithDataBytes(const QByteArray& text, const QByteArray& data) {
  QByteArray bytes;
  bytes.reserve(4 + text.size() + data.size());
  const uint32_t length = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes.append(static_cast<char>((length >> (8 * i)) & 0xFF));
  bytes.append(text);
  bytes.append(data);
  return bytes;
}

QByteArray ScreenRecordText(const QByteArray& screen) {
  TSpectrumFile file;
  file.AddDataBlock(screensblock, MakeBuffer(reinterpret_cast<const uint8_t*>(screen.constData()),
                                             static_cast<size_t>(screen.size())),
                    screen.size(), -1, false);
  return QByteArray::fromStdString(file.BlockRecord(0));
}

QByteArray ScreenMessage(const QByteArray& screen) {
  if (screen.size() != kScreenBytes) return {};
  return TextWithDataBytes(ScreenRecordText(screen), screen);
}

}  // namespace kv
