// The header readers of PSD, OpenEXR, Photo CD, DPX/Cineon and the HEIF item
// geometry from arbitrary bytes: no crash, no hang, and what they accept
// keeps to their own limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/decode/exr_header.h"
#include "image/decode/film_scan_header.h"
#include "image/decode/heif_geometry.h"
#include "image/decode/pcd_header.h"
#include "image/decode/psd_header.h"
#include "kit/core/byte_reader.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);

  velk::ByteReader psd(file);
  if (parse_psd_header(psd) && psd.position() != kPsdHeaderSize) std::abort();

  if (auto exr = read_exr_header(file); exr && (exr->width == 0 || exr->height == 0)) std::abort();

  if (auto pcd = parse_pcd_header(file); pcd && pcd->width > 3072) std::abort();

  if (auto scan = parse_dpx_header(file)) {
    if (scan->width == 0 || scan->height == 0 || scan->orientation > 7) std::abort();
  }

  // The same bytes read as a HEIF item's size and transforms: 9 bytes per
  // transform after the 8-byte size.
  velk::ByteReader r(file);
  const uint32_t width = r.u32le();
  const uint32_t height = r.u32le();
  std::vector<HeifTransform> transforms;
  while (r.remaining() >= 1 && transforms.size() < 16) {
    const uint8_t kind = r.u8();
    if (kind % 3 == 0) {
      transforms.push_back(HeifRotation{uint8_t(r.u8() & 3)});
    } else if (kind % 3 == 1) {
      transforms.push_back(HeifMirror{uint8_t(r.u8() & 1)});
    } else {
      HeifCleanAperture a;
      for (uint32_t* v : {&a.width_n, &a.width_d, &a.height_n, &a.height_d, &a.horiz_off_n, &a.horiz_off_d,
                          &a.vert_off_n, &a.vert_off_d})
        *v = r.u32le();
      transforms.push_back(a);
    }
  }
  const HeifDisplaySize d = heif_display_size(width, height, transforms);
  if (d.orientation < 1 || d.orientation > 8) std::abort();
  if (uint64_t(d.x) + d.width > width || uint64_t(d.y) + d.height > height) std::abort();
  return 0;
}
