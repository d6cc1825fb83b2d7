// Display formats: filling them with values and reading values back. Input: a kind
// byte pair, then values separated by code 1, then (after code 2) a free text that is
// matched against the kind's format and against itself as a format.
#include <cstdlib>
#include <string>

#include "model/BlockFormat.h"
#include "model/BlockKinds.h"
#include "model/SpectrumFile.h"
#include "model/TextFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int kind = (data[0] | (data[1] << 8)) % kv::kBlockKindCount;
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t split = rest.find('\x02');
  const std::string valuesText = rest.substr(0, split);
  const std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);

  kv::TValues values;
  for (const std::string& v : kv::SplitValues(valuesText)) {
    if (const auto n = kv::ParseInt(v)) values.emplace_back(*n);
    else values.emplace_back(v);
  }
  kv::TSpectrumFile file;
  file.AddBlock(kind, values, nullptr, -1, -1, false);
  int gotKind;
  std::string got;
  file.BlockValues(0, gotKind, got);
  if (gotKind != kind) std::abort();

  std::string ignored;
  kv::UnformatText(kv::KindFormatText(kind), text, ignored);
  kv::UnformatText(text, valuesText, ignored);
  kv::FormatValues(text, values);
  file.SetBlockTitle(0, text);
  file.BlockValues(0, gotKind, got);
  return 0;
}
