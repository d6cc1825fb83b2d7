// The simple snapshot formats: SNA, SP, ZX, SNX, SEM, SIT, SNP, ACH, PRG and RAW.
// Each reader returns 0 on success or a code of its own message list (PRG, RAW and
// ZX show no messages and return 1 when the file is rejected).
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

// Result codes of the readers that have message lists.
constexpr int kSnaReadError = 1;
constexpr int kSnaUnexpectedEnd = 2;
constexpr int kSnaCannotBuild48k = 3;
constexpr int kSnaInvalidStackPointer = 4;
constexpr int kSnaInvalidPageCount = 5;
constexpr int kSnaInvalidFileSize = 6;
constexpr int kSnaPageReadError = 7;

constexpr int kSpReadError = 1;
constexpr int kSpUnexpectedEnd = 2;
constexpr int kSpBadPageSize = 3;
constexpr int kSpBadSignature = 4;

constexpr int kSnxInvalidStackPointer = 1;
constexpr int kSnxInvalidUncompressedSize = 2;
constexpr int kSnxUnexpectedEnd = 3;
constexpr int kSnxReadError = 4;
constexpr int kSnxInvalidHeader = 5;

constexpr int kSemReadError = 1;
constexpr int kSemUnexpectedEnd = 2;
constexpr int kSemInvalidHeader = 3;

// SIT, SNP and ACH.
constexpr int kSimpleSnapshotReadError = 1;
constexpr int kSimpleSnapshotUnexpectedEnd = 2;

// Expands SNX run-length data read from packed until it ends into out. True only
// when every record is complete and the result is exactly expectedSize bytes; out
// never grows beyond expectedSize.
bool ExpandSnxData(TStream& packed, size_t expectedSize, TDataBuffer& out);

// The message of a reader's code; empty when the reader has none for it.
std::string SnaMessage(int code);
std::string SpMessage(int code);
std::string SnxMessage(int code);
std::string SemMessage(int code);
std::string SimpleSnapshotMessage(int code);  // SIT, SNP, ACH

int ReadSnaFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadSpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadZxFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize);
int ReadSnxFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadSemFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadSitFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadSnpFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadAchFile(TSpectrumFile& file, TStream& stream, bool showErrors, const std::string& crcText, int64_t fileSize);
int ReadPrgFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize);
int ReadRawFile(TSpectrumFile& file, TStream& stream, const std::string& crcText, int64_t fileSize);

}  // namespace kv
