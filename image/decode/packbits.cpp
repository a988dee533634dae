/*
 * Expands PackBits data in one forward pass, with each literal copy or repeated byte clipped to
 * the room left, so neither span is overrun.
 */
#include "image/decode/packbits.h"

#include <algorithm>
#include <cstring>

namespace velk::image {

namespace {

// Runs are short (1 to 128 bytes, mostly a few): small ones are moved by
// hand rather than through a call.
inline void copy_run(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
    return;
  }
  for (size_t k = 0; k < n; ++k) to[k] = from[k];
}

inline void fill_run(uint8_t* to, uint8_t value, size_t n) {
  if (n > 16) {
    std::memset(to, value, n);
    return;
  }
  for (size_t k = 0; k < n; ++k) to[k] = value;
}

}  // namespace

size_t unpack_packbits(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t i = 0;
  size_t o = 0;
  while (o < out.size() && i < in.size()) {
    const uint8_t n = in[i++];
    if (n < 128) {
      const size_t want = size_t(n) + 1;
      // A control byte of 4 announces 5 literals; if only 3 remain in the input, those 3 are
      // copied and the loop ends.
      const size_t count = std::min({want, in.size() - i, out.size() - o});
      copy_run(out.data() + o, in.data() + i, count);
      o += count;
      i += std::min(want, in.size() - i);
    } else if (n > 128) {
      if (i >= in.size()) break;
      // 254 repeats the next byte 257 - 254 = 3 times. The value 128 matches neither branch and is
      // skipped without output.
      const size_t count = std::min(size_t(257 - n), out.size() - o);
      fill_run(out.data() + o, in[i++], count);
      o += count;
    }
  }
  return o;
}

}  // namespace velk::image
