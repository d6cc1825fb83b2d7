// Choosing and running the reader of a file: one dispatch table from file-type id
// to reader, plus the content and size rules that change a file's type.
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

// Loads a file into file (emptied first by the caller when it held another): the reader
// of the name's extension, with the content rules that change a file's type, and when
// that reader refuses the file or there is none, the reader of the type its content
// shows. Returns the id of the file type loaded, or 0 (the reader's error is then
// file.LastReaderError() and LastReaderMessage()).
int LoadSpectrumFile(TSpectrumFile& file, TStream& stream, const std::string& fileName, int64_t fileSize,
                     uint32_t fileCRC, const TLoadOptions& options = {});

// Everything a reader gets from the loader.
struct TReaderCall {
  TSpectrumFile& File;
  TStream& Stream;
  const std::string& CRCText;
  int64_t FileSize;
  const std::string& FileName;
  const TLoadOptions& Options;
};

// A reader returns 0 on success or its error number (which it reports through
// TSpectrumFile::ReportReaderError).
using TReaderFunction = int (*)(TReaderCall& call);

// The reader of a file-type id as chosen by extension; none for types without one.
TReaderFunction ReaderForType(int typeId);

// The file type that the bytes at the stream's position show (the position is
// restored), 0 when none: the signatures of TZX, PZX, CSW, SZX, RZX, SCL, DSK and meta
// files, a valid +3DOS header, and the exact sizes of the 48K and 128K SNA layouts.
int FileTypeByContent(TStream& stream, int64_t fileSize);

// True when the bytes at the stream's position start a Warajevo tape (the position
// is restored).
bool IsWarajevoTape(TStream& stream);

}  // namespace kv
