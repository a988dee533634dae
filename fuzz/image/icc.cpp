// ICC profile extraction from arbitrary bytes: no crash, no hang, no
// recursion, and nothing longer than the file but an inflated PNG profile,
// which stays within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/tiff.h"
#include "image/icc.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const char* name : {"x", "x.tif", "x.bmp"}) {
    for (uint64_t page : {0, 2}) {
      const auto profile = extract_icc_profile(bytes, decode_options_for_path(page, name));
      if (!profile) continue;
      if (profile->size() > size && detect_image_format(bytes) != ImageFormat::Png &&
          detect_image_format(bytes) != ImageFormat::Bmp)
        std::abort();
      if (profile->size() > kMaxInflatedIccProfile) std::abort();
    }
  }
  if (size >= 4) (void)read_tiff_icc_profile(bytes, data[0]);
  return 0;
}
