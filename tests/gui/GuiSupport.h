// What several window tests share: a file's bytes, and the program's messages kept
// and its questions answered in place of a person.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include "browser/Messages.h"

namespace kvtest {

inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps every message shown while it lives and answers the questions as told.
class RecordedMessages {
 public:
  QStringList messages;
  kv::TAnswer answer = kv::TAnswer::Yes;
  RecordedMessages() {
    kv::SetMessageHook([this](kv::TMessageKind, const QString& text) {
      messages << text;
      return answer;
    });
  }
  ~RecordedMessages() {
    kv::SetMessageHook([](kv::TMessageKind, const QString&) { return kv::TAnswer::No; });
  }
  RecordedMessages(const RecordedMessages&) = delete;
  RecordedMessages& operator=(const RecordedMessages&) = delete;
};

}  // namespace kvtest
