#include "cli/CommandSupport.h"

#include <QFileInfo>

#include <iostream>

#include "platform/UserFiles.h"

#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/KnowledgeImport.h"
#include "model/FileTypes.h"

namespace kv::cli {

std::string Utf8Of(const QString& text) { return text.toStdString(); }

QString DatabasePath(const Arguments& a) {
  if (a.db) return QString::fromStdString(*a.db);
  QString why;
  const QString moved = MoveFileFromBesideProgram(DatabaseFileName(), &why);
  if (!moved.isEmpty())
    std::cerr << "kestrelview-cli: the knowledge database was moved from the program's folder to " << Utf8Of(moved)
              << "\n";
  else if (!why.isEmpty())
    std::cerr << "kestrelview-cli: " << Utf8Of(why) << "\n";
  return DefaultDatabasePath();
}

bool WritesSaved(TKnowledgeBase& knowledge, std::ostream& err) {
  knowledge.Flush();
  const QStringList failures = knowledge.TakeWriteFailures();
  for (const QString& failure : failures) err << "kestrelview-cli: not saved: " << Utf8Of(failure) << "\n";
  return failures.isEmpty();
}

// The game fields as an object: texts, the year as a number when it is one, null for
// empty fields.
void WriteGameJson(JsonWriter& w, const QStringList& fields) {
  w.BeginObject();
  for (int i = 0; i < fields.size() && i < kGameFieldCount; ++i) {
    w.Key(kGameFieldKeys[i]);
    bool isNumber = false;
    const qlonglong year = i == kYearField ? fields[i].toLongLong(&isNumber) : 0;
    if (isNumber) w.Number(year);
    else w.OptionalString(Utf8Of(fields[i]));
  }
  w.EndObject();
}

// The game fields that are not empty, one "Label: value" line each.
void WriteGameText(std::ostream& out, const QStringList& fields) {
  for (int i = 0; i < fields.size() && i < kGameFieldCount; ++i)
    if (!fields[i].isEmpty()) out << kGameFieldLabels[i] << ": " << Utf8Of(fields[i]) << "\n";
}

void WriteImportFileJson(JsonWriter& w, const TImportFile& file) {
  w.BeginObject();
  w.Key("source"); w.String(Utf8Of(file.source));
  w.Key("skipped"); w.Number(file.skipped);
  w.Key("lines");
  w.BeginArray();
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const TImportExtras extras = i < file.extras.size() ? file.extras[i] : TImportExtras();
    w.BeginObject();
    w.Key("line"); w.String(Utf8Of(file.lines[i]));
    w.Key("key"); w.String(Utf8Of(file.keys[i]));
    w.Key("flags"); w.Number(extras.flags);
    w.Key("newEntry"); w.Number(extras.newEntry);
    w.Key("foundFileDir"); w.String(Utf8Of(extras.foundFileDir));
    w.Key("foundFileName"); w.String(Utf8Of(extras.foundFileName));
    w.EndObject();
  }
  w.EndArray();
  w.Key("referenceValues");
  w.BeginArray();
  for (const auto& [table, values] : file.referenceValues) {
    w.BeginObject();
    w.Key("table"); w.String(Utf8Of(table));
    w.Key("values");
    w.BeginArray();
    for (const QString& value : values) w.String(Utf8Of(value));
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
}

// The extensions of every Spectrum file type of the table, ";"-separated: the tool
// lists all the files the program reads, not only the scan window's default types.

bool UndoLogWritable(const QString& path) {
  const QFileInfo info(path);
  return info.exists() ? info.isFile() && info.isWritable() : QFileInfo(info.absolutePath()).isWritable();
}

}  // namespace kv::cli
