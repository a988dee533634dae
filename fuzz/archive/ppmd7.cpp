// PPMd variant H (7z) decoding of arbitrary bytes. Byte 0 picks the order,
// byte 1 the model size (up to 256 KiB, so that a full model and its restart
// come soon); the rest is the stream, decoded to at most 2 KiB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/codec/ppmd7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned order = 2 + data[0] % 63;
  const uint32_t memory = uint32_t(2048) << (data[1] % 8);
  velk::archive::SpanSource src({data + 2, size - 2});
  auto d = velk::archive::Ppmd7Decoder::create(src, order, memory);
  if (!d) return 0;
  std::vector<uint8_t> out(1 << 14);
  size_t total = 0;
  while (total < (size_t(2) << 10)) {
    auto n = (*d)->read(out);
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
