// FNV-1a 64, the hash that keys profiles in the colour caches and the
// content hash of a decode.
#pragma once

#include <algorithm>
#include <cstddef>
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

// FNV-1a 64 over the first min(size, 65536) bytes, continued over the last
// min(size, 65536).
inline uint64_t decode_content_hash(std::span<const uint8_t> bytes) {
  constexpr size_t kHashWindow = 65536;
  const size_t n = std::min(bytes.size(), kHashWindow);
  return fnv1a64(bytes.last(n), fnv1a64(bytes.first(n)));
}

}  // namespace velk::image
