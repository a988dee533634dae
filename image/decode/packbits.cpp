#include "image/decode/packbits.h"

#include <algorithm>
#include <cstring>

namespace velk::image {

size_t unpack_packbits(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t i = 0;
  size_t o = 0;
  while (o < out.size() && i < in.size()) {
    const uint8_t n = in[i++];
    if (n < 128) {
      const size_t want = size_t(n) + 1;
      const size_t count = std::min({want, in.size() - i, out.size() - o});
      std::memcpy(out.data() + o, in.data() + i, count);
      o += count;
      i += std::min(want, in.size() - i);
    } else if (n > 128) {
      if (i >= in.size()) break;
      const size_t count = std::min(size_t(257 - n), out.size() - o);
      std::memset(out.data() + o, in[i++], count);
      o += count;
    }
  }
  return o;
}

}  // namespace velk::image
