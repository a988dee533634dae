// The scaling passes with an explicit worker count, and the row chunking they
// share, for tests and benchmarks; the public calls use default_workers().
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/scale.h"

namespace velk::image::scale_detail {

inline constexpr unsigned kMaxWorkers = 8;

// The processors the system reports, clamped to 1 .. 8.
unsigned default_workers();

// Destination rows cut into consecutive chunks, one worker each: rows per
// chunk = rows / workers rounded up (at least 1); the last chunk holds the rest.
struct RowChunks {
  uint32_t rows_per_chunk = 0;
  uint32_t chunks = 0;
};
RowChunks plan_row_chunks(uint64_t rows, unsigned workers);

PixelBytes scale_bgra8_area(const PixelView& view, uint32_t x0, uint32_t y0, const AreaWeights& horizontal,
                            const AreaWeights& vertical, unsigned workers);

// The half-float pass over a whole plane of width x height RGBA halves.
HalfPlane scale_half_area(std::span<const uint16_t> plane, uint32_t width, uint32_t height,
                                      const AreaWeights& horizontal, const AreaWeights& vertical,
                                      unsigned workers);

DecodedImage resize_area(const DecodedImage& image, uint32_t target_width, uint32_t target_height,
                         unsigned workers);

}  // namespace velk::image::scale_detail
