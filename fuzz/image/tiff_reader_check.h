// Drives one TIFF streaming reader over arbitrary bytes: the first byte sets
// the size of each read (odd sizes cut strings and runs mid-way); reads end
// and never report more than they were given room for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/decode/tiff_chunk.h"

namespace velk::image::fuzz {

inline void check_tiff_reader(uint64_t compression, const uint8_t* data, size_t size) {
  if (size < 1) return;
  auto reader = tiff_chunk_reader(compression, {data + 1, size - 1});
  std::vector<uint8_t> out(size_t(1) << 16);
  const size_t step = 1 + size_t(data[0]) * 17;
  size_t got = 0;
  while (got < out.size()) {
    const size_t room = std::min(step, out.size() - got);
    const auto n = reader->read(std::span<uint8_t>(out).subspan(got, room));
    if (!n || *n == 0) break;
    if (*n > room) std::abort();
    got += *n;
  }
}

}  // namespace velk::image::fuzz
