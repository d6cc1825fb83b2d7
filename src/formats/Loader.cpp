/*
 * Maps a file to its reader and runs it. Each Read* adapter unpacks a TReaderCall into one format
 * reader's argument list and turns that reader's result into the table's rule: 0 for success,
 * otherwise an error reported through the file. LoadSpectrumFile picks the reader by extension
 * through kReaders and applies the Warajevo, size and +3DOS overrides. It runs the reader with
 * exceptions caught, and on a refusal it tries once more with the reader of the type
 * FileTypeByContent finds, seeking back to the same start first. The error left on the file is the
 * one from the extension's own reader, or none when the extension has no reader.
 */
#include "formats/Loader.h"

#include <cstring>
#include <exception>

#include "model/CRC32.h"
#include "model/FileTypes.h"
#include "formats/disk/dskimage.h"
#include "formats/disk/mgtimage.h"
#include "formats/disk/trdimage.h"
#include "formats/picture/paintformat.h"
#include "formats/picture/pictureformats.h"
#include "formats/picture/scrformat.h"
#include "formats/snapshot/rzxformat.h"
#include "formats/snapshot/sltformat.h"
#include "formats/snapshot/snaformat.h"
#include "formats/snapshot/szxformat.h"
#include "formats/snapshot/z80format.h"
#include "formats/tape/basformat.h"
#include "formats/tape/cswformat.h"
#include "formats/tape/mdrformat.h"
#include "model/MetaFile.h"
#include "formats/tape/pzxformat.h"
#include "formats/tape/tapformat.h"
#include "formats/tape/tzxformat.h"
#include "formats/tape/warajevoformat.h"

namespace kv {
namespace {

int ReadSimpleTape(TReaderCall& c) {
  return LoadTapFile(c.File, c.Stream, c.CRCText, c.Options.Progress, c.Options.ShowErrors, c.FileSize);
}

int ReadMetaFile(TReaderCall& c) {
  const int error = LoadMetaFile(c.File, c.Stream, c.CRCText, c.Options.Progress, true, c.FileSize);
  if (error) c.File.ReportReaderError(error, MetaErrorDescription(error), false);  // the reader shows no messages
  return error;
}

int ReadComplexTape(TReaderCall& c) {
  return LoadTzxFile(c.File, c.Stream, c.CRCText, c.Options.InfoList, c.Options.Progress, c.Options.ReaderOption2,
                     c.Options.ShowErrors, c.FileSize, c.Options.SkipInfoBlocks);
}

int ReadPerfectTape(TReaderCall& c) {
  return LoadPzxFile(c.Options.ReaderOption1, c.File, c.Stream, c.Options.InfoList, c.Options.Progress,
                     c.Options.ShowErrors, c.FileSize, c.CRCText, c.Options.SkipInfoBlocks);
}

int ReadCswRecording(TReaderCall& c) {
  return LoadCswFile(c.File, c.Stream, c.CRCText, c.Options.ShowErrors, c.FileSize);
}

int ReadMicrodrive(TReaderCall& c) {
  // LoadMdrFile gives a truth value, which becomes 0 or the generic error 1; no message is
  // reported for it.
  return LoadMdrFile(c.File, c.Stream, c.CRCText, c.Options.Progress, c.FileSize) ? 0 : 1;
}

int ReadWarajevoTape(TReaderCall& c) {
  const int error = LoadWarajevoFile(c.Options.ReaderOption1, c.File, c.Stream, c.CRCText, c.FileSize);
  if (error) c.File.ReportReaderError(error, WarajevoErrorDescription(error), false);  // the reader shows no messages
  return error;
}

// Readers that show no messages report a plain rejection, so that callers can tell why.
int Rejected(TReaderCall& c, int code, const char* what) {
  // Code 0 passes through untouched; any other code is reported with the format's name, for
  // example "SZX snapshot: the file was rejected".
  if (code) c.File.ReportReaderError(code, std::string(what) + ": the file was rejected", false);
  return code;
}

int ReadZ80(TReaderCall& c) {
  return ReadZ80File(c.File, c.Stream, c.Options.ShowErrors, false, c.CRCText, c.FileSize);
}
int ReadSna(TReaderCall& c) { return ReadSnaFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadSzx(TReaderCall& c) {
  // ReadSzxFile gives true on success, so its result becomes 0 or 1 before Rejected sees it;
  // ReadPrg, ReadZx and ReadRaw pass their readers' codes straight through.
  return Rejected(c, ReadSzxFile(c.File, c.Stream, c.CRCText, c.FileSize, c.Options.Progress, c.Options.SkipInfoBlocks)
                         ? 0
                         : 1,
                  "SZX snapshot");
}
int ReadText(TReaderCall& c) {
  // One document reader serves several ids; the id of the name's extension tells it which one it
  // is reading.
  return Rejected(c, ReadDocumentFile(c.File, c.Stream, FileTypeByExtension(c.FileName), c.CRCText, c.FileSize) ? 0 : 1,
                  "Document");
}
int ReadPoke(TReaderCall& c) { return ReadPokeFile(c.File, c.Stream, c.CRCText, c.FileSize) ? 0 : 1; }
int ReadSlt(TReaderCall& c) { return ReadSltFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadAch(TReaderCall& c) { return ReadAchFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadSit(TReaderCall& c) { return ReadSitFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadSnp(TReaderCall& c) { return ReadSnpFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadPrg(TReaderCall& c) { return Rejected(c, ReadPrgFile(c.File, c.Stream, c.CRCText, c.FileSize), "PRG snapshot"); }
int ReadZx(TReaderCall& c) { return Rejected(c, ReadZxFile(c.File, c.Stream, c.CRCText, c.FileSize), "ZX snapshot"); }
int ReadSp(TReaderCall& c) { return ReadSpFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadSem(TReaderCall& c) { return ReadSemFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadRaw(TReaderCall& c) { return Rejected(c, ReadRawFile(c.File, c.Stream, c.CRCText, c.FileSize), "RAW code file"); }
int ReadSnx(TReaderCall& c) { return ReadSnxFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }

int ReadRzx(TReaderCall& c) {
  return ReadRzxFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.SkipInfoBlocks);
}
int ReadPlus3Dos(TReaderCall& c) {
  return ReadPlus3DosFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.FileName);
}

int ReadDsk(TReaderCall& c) {
  return ReadDskFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.Progress);
}
int ReadTrd(TReaderCall& c) {
  return ReadTrdFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.Progress);
}
int ReadScl(TReaderCall& c) {
  return ReadSclFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.Progress);
}
int ReadMgt(TReaderCall& c) {
  return ReadMgtFile(TMgtLayout::Mgt, c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.Progress);
}
int ReadImg(TReaderCall& c) {
  return ReadMgtFile(TMgtLayout::Img, c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, c.Options.Progress);
}
int ReadHobeta(TReaderCall& c) {
  const int type = FileTypeByExtension(c.FileName);
  // Only 25 and 26 are tested here; 27, or any other id, gets the third text.
  const char* text = type == 25 ? "$B" : type == 26 ? "$C" : "$D";
  return ReadHobetaFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize, type, text);
}

int ReadScreen(TReaderCall& c) {
  // SCR and MLT share this reader; the flag is true only when the extension's id is ftidMlt.
  return ReadScreenFile(c.File, c.Stream, FileTypeByExtension(c.FileName) == ftidMlt, c.Options.ShowErrors, c.FileSize,
                        c.CRCText);
}
int ReadImage(TReaderCall& c) {
  return ReadImageFile(c.File, c.Stream, FileTypeByExtension(c.FileName), c.Options.ShowErrors, c.CRCText, c.FileSize);
}
int ReadSevenUp(TReaderCall& c) { return ReadSevenUpFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadChx(TReaderCall& c) { return ReadChxFile(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadCtile(TReaderCall& c) { return ReadTileFile(c.File, c.Stream, true, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadBtile(TReaderCall& c) { return ReadTileFile(c.File, c.Stream, false, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadDhp(TReaderCall& c) { return ReadPaintPicture(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }
int ReadDhm(TReaderCall& c) { return ReadPaintMap(c.File, c.Stream, c.Options.ShowErrors, c.CRCText, c.FileSize); }

int ReadBasinCode(TReaderCall& c) { return LoadBasinCode(c.File, c.Stream, c.CRCText, c.Options.ShowErrors, c.FileSize); }
int ReadBasinData(TReaderCall& c) { return LoadBasinData(c.File, c.Stream, c.CRCText, c.Options.ShowErrors, c.FileSize); }
int ReadBasinText(TReaderCall& c) {
  // Success when the reader reports no error text.
  const size_t slash = c.FileName.find_last_of("/\\");
  // The reader gets the bare file name, the part after the last "/" or "\".
  const std::string name = slash == std::string::npos ? c.FileName : c.FileName.substr(slash + 1);
  std::string error;
  // The return value of LoadBasinText is not used; only the error text decides success.
  LoadBasinText(name, c.File, c.Stream, error, c.Options.ShowErrors, c.FileSize, c.CRCText);
  if (!error.empty()) c.File.ReportReaderError(1, error, false);
  return error.empty() ? 0 : 1;
}

struct TReaderEntry {
  int typeId;
  TReaderFunction reader;
};

// One row per file type that has a reader. Adding a reader is adding a row.
const TReaderEntry kReaders[] = {
    {ftidTap, &ReadSimpleTape},
    {ftidTzx, &ReadComplexTape},
    {ftidPzx, &ReadPerfectTape},
    {ftidZ80, &ReadZ80},
    {ftidSna, &ReadSna},
    {ftidSzx, &ReadSzx},
    {ftidMdr, &ReadMicrodrive},
    {ftidScr, &ReadScreen},
    {ftidMlt, &ReadScreen},
    {13, &ReadSevenUp},
    {14, &ReadText},
    {15, &ReadPoke},
    {16, &ReadBasinCode},
    {17, &ReadBasinData},
    {18, &ReadBasinText},
    {19, &ReadChx},
    {20, &ReadDsk},
    {21, &ReadTrd},
    {22, &ReadScl},
    {23, &ReadMgt},
    {24, &ReadImg},
    {25, &ReadHobeta},
    {26, &ReadHobeta},
    {27, &ReadHobeta},
    {ftidCsw, &ReadCswRecording},
    {33, &ReadImage},
    {34, &ReadImage},
    {35, &ReadImage},
    {36, &ReadImage},
    {43, &ReadSlt},
    {44, &ReadAch},
    {45, &ReadSit},
    {46, &ReadSnp},
    {47, &ReadPrg},
    {48, &ReadZx},
    {49, &ReadSp},
    {50, &ReadSem},
    {51, &ReadRaw},
    {52, &ReadSnx},
    {53, &ReadText},
    {54, &ReadText},
    {ftidMeta, &ReadMetaFile},
    {56, &ReadText},
    {57, &ReadDhp},
    {58, &ReadDhm},
    {65, &ReadCtile},
    {66, &ReadBtile},
    {ftidPlus3Dos, &ReadPlus3Dos},
    {ftidRzx, &ReadRzx},
};

// The reader reached through the content rule of ".tap" files rather than by extension.
constexpr TReaderFunction kWarajevoReader = &ReadWarajevoTape;

// Equal to the id of the ReadBasinText row in kReaders: the type whose name gives way to a +3DOS
// header.
constexpr int kBasinTextType = 18;
// Exact sizes that change the choice by name: a ".dsk" of exactly 819200 bytes is read as ftidImg,
// and an ".mdr" of any size other than 137923 gets no reader by name.
constexpr int64_t kPlusDImageSize = 819200;
constexpr int64_t kMicrodriveSize = 137923;

// Sets the progress position back to 0 whenever LoadSpectrumFile returns, by whichever path; a
// null progress is allowed.
class ProgressReset {
 public:
  explicit ProgressReset(IProgress* progress) : progress_(progress) {}
  ~ProgressReset() {
    if (progress_) progress_->SetPosition(0);
  }

 private:
  IProgress* progress_;
};

}  // namespace

TReaderFunction ReaderForType(int typeId) {
  // A linear search in which the first matching row wins. An id with no row gives nullptr, which
  // LoadSpectrumFile takes as "read by content".
  for (const TReaderEntry& entry : kReaders)
    if (entry.typeId == typeId) return entry.reader;
  return nullptr;
}

int FileTypeByContent(TStream& stream, int64_t fileSize) {
  const int64_t start = stream.Position();
  // The buffer starts zeroed and got may be below 128, so starts() requires got to cover the whole
  // signature: "ZXTape!\x1A" needs 8 bytes.
  uint8_t head[128] = {};
  const size_t got = stream.Read(head, sizeof head);
  // The position is restored before any test, so the reader that runs next starts where the caller
  // left the stream.
  stream.Seek(start);
  const auto starts = [&](const char* signature) {
    const size_t length = std::strlen(signature);
    return got >= length && std::memcmp(head, signature, length) == 0;
  };
  if (starts("ZXTape!\x1A")) return ftidTzx;
  if (starts("PZXT")) return ftidPzx;
  if (starts("Compressed Square Wave\x1A")) return ftidCsw;
  if (starts("ZXST")) return ftidSzx;
  if (starts("RZX!")) return ftidRzx;
  // 22 is the id of the ReadScl row in kReaders.
  if (starts("SINCLAIR")) return 22;
  if (starts("MV - CPC") || starts("EXTENDED")) return ftidDsk;
  if (starts("Tamberlyne Meta File\x1A")) return ftidMeta;
  // The +3DOS test comes after every signature, so a file that starts with one of them is never
  // taken for +3DOS.
  if (IsPlus3DosHeader(head, got)) return ftidPlus3Dos;
  // The two snapshot layouts of SNA files, 48K and 128K (with one or two copies of a
  // paged bank), have exact sizes.
  if (fileSize == 49179 || fileSize == 131103 || fileSize == 147487) return ftidSna;
  return 0;
}

bool IsWarajevoTape(TStream& stream) {
  const int64_t start = stream.Position();
  int32_t p0, p1, p2;
  const bool read = stream.ReadI32(p0) && stream.ReadI32(p1) && stream.ReadI32(p2);
  stream.Seek(start);
  const int64_t size = stream.Size();
  // For a 1000-byte stream, the values 100, 200, -1 pass; a first or second value outside 0..999,
  // a third value other than -1, or a stream shorter than 12 bytes fails.
  return read && p2 == -1 && p0 >= 0 && p0 < size && p1 >= 0 && p1 < size;
}

int LoadSpectrumFile(TSpectrumFile& file, TStream& stream, const std::string& fileName, int64_t fileSize,
                     uint32_t fileCRC, const TLoadOptions& options) {
  // A CRC of 0 gives an empty CRC text, so 0 stands for "no CRC given".
  const std::string crcText = fileCRC != 0 ? Crc32Text(fileCRC) : std::string();
  // Cleared first, so that an error from an earlier load is never taken for this one.
  file.ResetReaderError();
  ProgressReset progressReset(options.Progress);
  TSpectrumFile::UpdateScope update(file);

  int typeId = FileTypeByExtension(fileName);
  TReaderFunction reader = ReaderForType(typeId);
  // The overrides are exclusive: only the first whose test holds changes the type or the reader.
  if (typeId == ftidTap && IsWarajevoTape(stream)) {
    typeId = ftidWarajevo;
    reader = kWarajevoReader;
  } else if (typeId == ftidDsk && fileSize == kPlusDImageSize) {
    typeId = ftidImg;
    reader = ReaderForType(ftidImg);
  } else if (typeId == ftidMdr && fileSize != kMicrodriveSize) {
    reader = nullptr;
  } else if (typeId == kBasinTextType && FileTypeByContent(stream, fileSize) == ftidPlus3Dos) {
    // A tokenized program behind a +3DOS header is no BASIC text, whatever it is named.
    typeId = ftidPlus3Dos;
    reader = ReaderForType(ftidPlus3Dos);
  }
  // Taken after the peeks above, which all restore the position, so this is where the caller left
  // the stream.
  const int64_t start = stream.Position();
  const auto run = [&](TReaderFunction function) {
    // TReaderCall holds references to crcText, fileName and options, which live only for this
    // call.
    TReaderCall call{file, stream, crcText, fileSize, fileName, options};
    try {
      // A thrown exception becomes error -1 with its text, so it counts as a refusal like any
      // other and the content retry still runs.
      return function(call) == 0;
    } catch (const std::exception& e) {
      file.ReportReaderError(-1, e.what(), false);
    } catch (...) {
      file.ReportReaderError(-1, "Unexpected reader failure", false);
    }
    return false;
  };
  if (reader && run(reader)) return typeId;

  // A file of its extension's type is never second-guessed; one that its extension's
  // reader refuses, or that has no reader by its name, is read by what it contains.
  const int error = file.LastReaderError();
  const std::string message = file.LastReaderMessage();
  stream.Seek(start);
  const int content = FileTypeByContent(stream, fileSize);
  // A content type equal to typeId is not retried, since the same reader would run again. Example:
  // a ".tap" that its TAP reader refuses and whose head is a TZX signature is read by the TZX
  // reader and returns ftidTzx.
  if (content != 0 && content != typeId) {
    // Clear drops whatever the refused reader had half loaded before the next reader starts.
    file.Clear();
    file.ResetReaderError();
    stream.Seek(start);
    if (run(ReaderForType(content))) return content;
    file.Clear();
  }
  // The failure that stands is the reader's of the file's own type.
  if (reader) file.ReportReaderError(error, message, false);
  else file.ResetReaderError();
  return 0;
}

}  // namespace kv
