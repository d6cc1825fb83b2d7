// A reference for the whole-process comparison of kv_libspectrum_bench: lists the
// blocks of a tape with libspectrum, one line per block, as a minimal tape lister of
// that library does. Exit status 0 when the tape was read.
#include <libspectrum.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kv_tape_list_reference TAPE\n");
    return 2;
  }
  if (libspectrum_init() != LIBSPECTRUM_ERROR_NONE) return 1;
  std::FILE* file = std::fopen(argv[1], "rb");
  if (!file) return 1;
  std::vector<libspectrum_byte> bytes;
  libspectrum_byte buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  libspectrum_tape* tape = libspectrum_tape_alloc();
  if (libspectrum_tape_read(tape, bytes.data(), bytes.size(), LIBSPECTRUM_ID_UNKNOWN, argv[1]) !=
      LIBSPECTRUM_ERROR_NONE) {
    libspectrum_tape_free(tape);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  libspectrum_tape_iterator it;
  for (libspectrum_tape_block* block = libspectrum_tape_iterator_init(&it, tape); block;
       block = libspectrum_tape_iterator_next(&it)) {
    char description[80];
    libspectrum_tape_block_description(description, sizeof description, block);
    std::printf("  %s\n", description);
  }
  libspectrum_tape_free(tape);
  return 0;
}
