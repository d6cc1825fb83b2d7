// The simple snapshot formats: SNA, SP, ZX, SNX, SEM, SIT, SNP, ACH, PRG and RAW.
// Each reader returns 0 on success or a code of its own message list (PRG, RAW and
// ZX show no messages and return 1 when the file is rejected).
#pragma once

#include <string>

#include "model/SpectrumFile.h"

namespace kv {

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
