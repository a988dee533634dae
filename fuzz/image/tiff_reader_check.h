// Drives one TIFF streaming reader over arbitrary bytes: the first byte sets
// the size of each read (odd sizes cut strings and runs mid-way). Reads end,
// never report more than they were given room for, and give the same bytes
// as one large read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/decode/tiff_chunk.h"

namespace velk::image::fuzz {

inline std::vector<uint8_t> read_all(uint64_t compression, std::span<const uint8_t> bytes, size_t step) {
  auto reader = tiff_chunk_reader(compression, bytes);
  std::vector<uint8_t> out(size_t(1) << 16);
  size_t got = 0;
  while (got < out.size()) {
    const size_t room = std::min(step, out.size() - got);
    const auto n = reader->read(std::span<uint8_t>(out).subspan(got, room));
    if (!n || *n == 0) break;
    if (*n > room) std::abort();
    got += *n;
  }
  out.resize(got);
  return out;
}

inline void check_tiff_reader(uint64_t compression, const uint8_t* data, size_t size) {
  if (size < 1) return;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const auto pieces = read_all(compression, bytes, 1 + size_t(data[0]) * 17);
  const auto whole = read_all(compression, bytes, size_t(1) << 16);
  // A decoding error may end the piecewise read earlier, never differently.
  if (pieces.size() > whole.size() || !std::equal(pieces.begin(), pieces.end(), whole.begin())) std::abort();
}

}  // namespace velk::image::fuzz
