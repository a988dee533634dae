// Vector-mask blocks of PSD layers on arbitrary bytes: two bytes give the
// document size (1 to 64 each), the rest is the block, rasterised and
// combined into a coverage plane that must stay within 0..1.
#include <cstdlib>
#include <vector>

#include "image/decode/psd_vector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::image;
  if (size < 2) return 0;
  const uint32_t w = data[0] % 64 + 1, h = data[1] % 64 + 1;
  const auto mask = parse_vector_mask({data + 2, size - 2}, w, h);
  if (!mask) return 0;
  std::vector<float> plane(size_t(w) * h), scratch(size_t(w) * h);
  if (!vector_mask_coverage(w, h, *mask, plane, scratch)) return 0;
  for (float v : plane)
    if (!(v >= -1e-4f && v <= 1 + 1e-4f)) std::abort();
  return 0;
}
