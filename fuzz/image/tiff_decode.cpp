// The TIFF decoder over arbitrary bytes, pages of up to a million pixels: a
// decoded image holds exactly its stored size, never more than its full size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/tiff_decode.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (uint64_t page = 0; page < 2; ++page) {
    auto info = tiff_read_page_info(bytes, page);
    if (!info) continue;
    // Small limits: the page and every reduced copy a decode may read.
    if (info->width * info->height > (uint64_t(1) << 20)) continue;
    bool small = true;
    for (const auto& level : tiff_reduced_levels(bytes, page)) small &= uint64_t(level.width) * level.height <= (1u << 20);
    if (!small) continue;
    const DecodeTarget target = page == 0 ? DecodeTarget{} : DecodeTarget{1, 16, 16};
    auto image = decode_tiff(bytes, page, target);
    if (!image) continue;
    if (image->pixels.size() != uint64_t(image->stored_width) * image->stored_height * 4) std::abort();
    if (image->stored_width > image->full_width || image->stored_height > image->full_height) std::abort();
    if (image->half_plane && image->half_plane->size() != image->pixels.size()) std::abort();
  }
  return 0;
}
