// CRC-32 with the zip polynomial (0xEDB88320, reflected), as zip, 7z, RAR and
// gzip store it.
#pragma once

#include <cstdint>
#include <span>

namespace velk::archive {

// Continues `crc` (0 to start) over `bytes`.
uint32_t crc32_update(uint32_t crc, std::span<const uint8_t> bytes);
inline uint32_t crc32(std::span<const uint8_t> bytes) { return crc32_update(0, bytes); }

// One byte into a raw CRC register, without the pre- and post-inversion
// (the step ZipCrypto's key schedule takes).
uint32_t crc32_register_step(uint32_t reg, uint8_t byte);

}  // namespace velk::archive
