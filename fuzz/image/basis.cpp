// The Basis Universal bridge on arbitrary bytes: no crash, no hang, results
// only from the defined set, and a size from the information step that the
// transcode then holds to.
#include <cstdlib>
#include <vector>

#include "image/decode/basis_bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t width = 0, height = 0;
  uint8_t hdr = 0, two_channel = 0;
  const int32_t info = basis_get_info(data, size, &width, &height, &hdr, &two_channel);
  if (info != 0 && info != 1) std::abort();
  if (info != 0) return 0;
  if (width == 0 || height == 0 || hdr > 1 || two_channel > 1) std::abort();
  const uint64_t pixels = uint64_t(width) * height;
  // Keep the buffers small; larger sizes take the same paths.
  if (pixels > (uint64_t(1) << 16)) return 0;
  std::vector<uint8_t> out(size_t(pixels) * (hdr ? 8 : 4), 0);
  const int32_t r = basis_transcode(data, size, hdr, out.data(), pixels);
  if (r < 0 || r > 3) std::abort();
  // The other output kind is refused before any decoding.
  if (basis_transcode(data, size, !hdr, out.data(), pixels) == 0) std::abort();
  return 0;
}
