// FNV-1a 64, the hash that keys profiles in the colour caches and the
// content hash of a decode.
#pragma once

#include <cstdint>
#include <span>

namespace velk::image {

inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Continues `state` over `bytes`; from the offset basis, the hash of the bytes.
inline uint64_t fnv1a64(std::span<const uint8_t> bytes, uint64_t state = kFnvOffsetBasis) {
  for (uint8_t b : bytes) state = (state ^ b) * kFnvPrime;
  return state;
}

}  // namespace velk::image
