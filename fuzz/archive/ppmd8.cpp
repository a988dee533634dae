// PPMd variant I (zip method 98) decoding of arbitrary bytes: the 2-byte zip
// header, then the stream. Models are held to 256 KiB and output to 2 KiB to
// keep runs quick.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/codec/ppmd8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto params = velk::archive::zip_ppmd_params(uint16_t(data[0] | data[1] << 8));
  if (!params) return 0;
  params->memory_size = std::min<uint32_t>(params->memory_size, uint32_t(256) << 10);
  velk::archive::SpanSource src({data + 2, size - 2});
  auto d = velk::archive::Ppmd8Decoder::create(src, *params);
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
