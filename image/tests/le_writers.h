// Little-endian fields written into a byte vector at an offset, growing it
// as needed: the hand-built headers of the format tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk::image::testing {

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace velk::image::testing
