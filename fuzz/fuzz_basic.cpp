// The BASIC text tokenizer and the BASin readers.
#include <cstdint>
#include <cstddef>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
