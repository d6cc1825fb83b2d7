// What several window tests share: a file's bytes, the program's messages kept and its
// questions answered in place of a person, and a dialog acted on once it shows.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <QTest>

#include "knowledge/KnowledgeDBForm.h"
#include "ui/Messages.h"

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
  explicit RecordedMessages(kv::TAnswer given = kv::TAnswer::Yes) : answer(given) {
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

// Runs act once the dialog is on screen (a modal dialog's exec() turns the events).
inline void WhenShown(QDialog& dialog, std::function<void()> act) {
  auto* timer = new QTimer(&dialog);
  QObject::connect(timer, &QTimer::timeout, &dialog, [timer, &dialog, act] {
    if (!dialog.isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start(5);
}

// Opens a database in the knowledge window and waits for the worker that opens it;
// true when it opened.
inline bool OpenDatabase(kv::TKnowledgeDBForm& form, const QString& path, bool writeProtected, bool& updateRan) {
  bool done = false, opened = false;
  form.OpenKnowledgeDatabase(path, writeProtected, true, [&](bool open, bool ran) {
    done = true;
    opened = open;
    updateRan = ran;
  });
  return QTest::qWaitFor([&] { return done; }, 20000) && opened;
}

}  // namespace kvtest
