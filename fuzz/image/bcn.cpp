// The BCn surface decoder on arbitrary bytes: the first four choose the
// format and a surface of up to 64 x 64 pixels and 4 layers; the rest are
// the blocks. Both outputs must agree in size, with no NaN and nothing
// beyond the largest half (signed BC6H can give -infinity, as the format does).
#include <cmath>
#include <cstdlib>

#include "image/decode/bcn.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const BcFormat format = BcFormat(data[0] % 10);
  const BcSurface s{uint32_t(data[1] % 64 + 1), uint32_t(data[2] % 64 + 1), uint32_t(data[3] % 4 + 1), format,
                    std::span<const uint8_t>(data + 4, size - 4)};
  const auto bytes = decode_bc_rgba8(s);
  const auto floats = decode_bc_rgba_float(s);
  if (bool(bytes) != bool(floats)) std::abort();
  if (!bytes) return 0;
  const size_t n = size_t(s.width) * s.height * s.layers * 4;
  if (bytes->size() != n || floats->size() != n) std::abort();
  for (const float v : *floats)
    if (std::isnan(v) || (std::fabs(v) > 65504.0f && !(format == BcFormat::Bc6hS && v == -INFINITY))) std::abort();
  return 0;
}
