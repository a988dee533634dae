// Deflate64 decoding of arbitrary bytes: no crash, no hang, bounded output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/codec/deflate64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::archive::SpanSource src({data, size});
  velk::archive::Deflate64Decoder d(src);
  std::vector<uint8_t> out(1 << 16);
  size_t total = 0;
  while (total < (size_t(1) << 20)) {
    auto n = d.read(out);
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
