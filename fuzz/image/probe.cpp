// The probe of arbitrary bytes: no crash, no hang, and every size it reports
// lies within the declared-size limits, turned for orientations 5 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/dispatch.h"
#include "image/image_size.h"
#include "image/probe.h"

using namespace velk::image;

// Probes the same bytes under four names and two page numbers, because the options are built from
// both. Each size that passes the limits is then checked against the calls beneath it: format
// detection, orientation and the stored size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const char* name : {"x", "x.nef", "x.pntg", "x.tif"}) {
    for (uint64_t page : {0, 1}) {
      const DecodeOptions options = decode_options_for_path(page, name);
      const auto probe = probe_image(bytes, options);
      if (!probe) continue;
      // The product is taken in 64 bits so it can't wrap before the area test.
      if (probe->width == 0 || probe->height == 0 || probe->width > kMaxDeclaredSide ||
          probe->height > kMaxDeclaredSide || uint64_t(probe->width) * probe->height > kMaxDeclaredArea)
        std::abort();
      const auto format = detect_with_extension(bytes, decode_extension(options));
      const Orientation o = read_orientation(bytes, *format, page);
      if (o < 1 || o > 8) std::abort();
      const auto stored = probe_by_format(bytes, *format, page);
      if (!stored) std::abort();
      const bool turned = o >= 5;
      // Stored 40 x 30 with orientation 6 must probe as 30 wide, so the stored height is compared.
      if ((turned ? stored->height : stored->width) != probe->width) std::abort();
    }
  }
  return 0;
}
