// BCJ2 decoding of arbitrary bytes. Layout: output size (u24 LE), the sizes
// of the main, call and jump streams (u16 LE each), those streams, then the
// selector stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/codec/bcj2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  std::span<const uint8_t> in(data, size);
  const uint64_t out_size = in[0] | in[1] << 8 | in[2] << 16;
  size_t sizes[3];
  for (int i = 0; i < 3; ++i) sizes[i] = in[3 + 2 * i] | in[4 + 2 * i] << 8;
  in = in.subspan(9);
  std::span<const uint8_t> parts[4];
  for (int i = 0; i < 3; ++i) {
    const size_t n = std::min(sizes[i], in.size());
    parts[i] = in.first(n);
    in = in.subspan(n);
  }
  parts[3] = in;
  velk::archive::SpanSource main(parts[0]), call(parts[1]), jump(parts[2]), rc(parts[3]);
  velk::archive::Bcj2Decoder d(main, call, jump, rc, out_size);
  std::vector<uint8_t> out(4096);
  for (;;) {
    auto n = d.read(out);
    if (!n || *n == 0) break;
  }
  return 0;
}
