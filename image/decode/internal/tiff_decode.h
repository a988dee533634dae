// The TIFF decoder's plans, for tests: which reduced copy a too-large page
// reads, and the slices band-wise reduction decodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/tiff_page_info.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::tiff_detail {

// A page the in-memory canvas cannot hold: a side above 65535 or more than 2^28 pixels.
bool tiff_too_large(uint64_t width, uint64_t height);

// Of the levels at least width x height (and, when `canvas_sized`, not too
// large themselves), the smallest; the first of equal areas.
std::optional<TiffLevel> smallest_covering(std::span<const TiffLevel> levels, uint64_t width, uint64_t height,
                                           bool canvas_sized);

// The level a too-large page is decoded from: smallest_covering, canvas-sized.
std::optional<TiffLevel> choose_tiff_level(std::span<const TiffLevel> levels, uint64_t width, uint64_t height);

// Rows of RGBA pixels held at once while reducing: floor(8 MiB / (width x 4)), at least 1.
uint64_t tiff_reduction_rows(uint64_t width);

// One slice of band-wise reduction: page rows [y, y + rows) and the chunk
// rows [first_chunk_row, end_chunk_row) whose chunks it places.
struct TiffSlice {
  uint64_t y = 0, rows = 0;
  uint64_t first_chunk_row = 0, end_chunk_row = 0;
  bool operator==(const TiffSlice&) const = default;
};
std::vector<TiffSlice> plan_tiff_reduction(const TiffPageInfo& info);

// Band-wise reduction of a too-large chunky page to tw x th; a set `cancel`
// stops it between slices with decode-cancelled.
Result<DecodedImage, ImageError> reduce_tiff_page(const TiffPageInfo& info, uint32_t tw, uint32_t th,
                                                  unsigned processors = 0, const std::atomic<bool>* cancel = nullptr);

}  // namespace velk::image::tiff_detail
