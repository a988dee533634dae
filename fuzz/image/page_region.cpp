// Region decoding of arbitrary pages: the first twelve bytes choose the
// rectangle and the target (16 bits each), the rest is the file. Every route
// runs: JPEG crops, JPEG 2000 areas, SVG drawing and full decodes. Isolated
// decodes run in this process, for speed; JPEG XR, whose library may end
// the process on damaged data, is left to its own target.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/formats.h"
#include "image/page_region.h"
#include "image/probe.h"
#include "kit/core/os_isolated.h"

namespace {

using namespace velk::image;

// Larger pages are only probed, to keep the fuzzer's memory bounded.
constexpr uint64_t kMaxFuzzPixels = uint64_t(1) << 22;

uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velk::os::run_isolated_jobs_in_process(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return 0;
  const PageRegion region{u16(data), u16(data + 2), u16(data + 4), u16(data + 6), u16(data + 8), u16(data + 10)};
  const std::span<const uint8_t> file(data + 12, size - 12);
  if (detect_image_format(file) == ImageFormat::JpegXr) return 0;
  const auto probe = probe_image(file, DecodeOptions{});
  if (!probe || uint64_t(probe->width) * probe->height > kMaxFuzzPixels) return 0;
  if (uint64_t(region.target_width) * region.target_height > kMaxFuzzPixels) return 0;
  if (uint64_t(std::max(region.width, 1u)) * std::max(region.height, 1u) > kMaxFuzzPixels) return 0;
  const auto out = decode_page_region(file, DecodeOptions{}, region);
  if (!out) return 0;
  if (out->stored_width == 0 || out->stored_height == 0) std::abort();
  if (out->pixels.size() != size_t(out->stored_width) * out->stored_height * 4) std::abort();
  if (out->half_plane || out->pending_orientation != 1) std::abort();
  if (out->stored_width > std::max(region.width, 1u) || out->stored_height > std::max(region.height, 1u)) std::abort();
  return 0;
}
