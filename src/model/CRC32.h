// CRC-32 of ISO 3309 / IEEE 802.3 (zip, PNG): reflected polynomial 0xEDB88320,
// start value 0xFFFFFFFF, result inverted. Shown as eight upper-case hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {

// The 256-entry table of the polynomial.
const uint32_t* Crc32Table();

// Feeds count bytes into the running register crc (no start value, no final
// inversion): for each byte b, crc = Table[(crc ^ b) & 255] ^ (crc >> 8).
void Crc32Update(const void* data, size_t count, uint32_t& crc);

// Copies n bytes from src to dst and feeds them into the register crc in the same
// pass; parity receives their 8-bit exclusive-or. Returns the new register.
uint32_t Crc32CopyUpdate(uint8_t* dst, const uint8_t* src, size_t n, uint32_t crc, uint8_t& parity);

// CRC32 of size bytes; 0 for an empty pointer or size 0.
uint32_t Crc32OfBuffer(const void* data, uint64_t size);

// CRC32 and size of a file read in 8192-byte pieces; false when it cannot be opened
// or read (crc and size then hold what was computed so far, size starting at 0).
bool Crc32OfFile(const std::string& fileName, uint32_t& crc, uint64_t& size);

// Eight upper-case hexadecimal digits.
std::string Crc32Text(uint32_t crc);

}  // namespace kv
