// Area-average (box filter) downscaling: each destination pixel is the mean
// of the source pixels it covers, each weighted by the part of it covered.
// The 8-bit path is fixed point with weights in units of 1/16384; the
// half-float path uses single precision with the same weights. Both passes
// run on up to eight worker threads started and joined inside each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "image/decoded_image.h"

namespace velk::image {

inline constexpr uint32_t kAreaWeightOne = 16384;

// The source run of one destination index.
struct AreaSpan {
  uint64_t first = 0;   // first source index
  size_t offset = 0;    // index of the span's first weight in AreaWeights::weights
  uint32_t count = 0;   // source indices covered, at least 1
};

// The weights of one axis for a run of destination indices. The weights of
// each span are each at most 16384 and add up to exactly 16384.
struct AreaWeights {
  std::vector<AreaSpan> spans;
  std::vector<uint32_t> weights;
  uint32_t max_span = 0;  // the largest span count
};

// Weights for destination indices start .. start + count - 1 of a scale from
// source_length to destination_length.
AreaWeights area_weights(uint32_t source_length, uint32_t destination_length, uint32_t start, uint32_t count);

// 4-byte pixels, rows packed (stride = width x 4). With an origin it stands
// for a band or a region of a larger source.
struct PixelView {
  std::span<const uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A rectangle in destination pixels.
struct AreaRect {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Scales the image's pixels, and its half-float plane when it has one, to the
// target size limited to 1 .. the stored size (never enlarged). Full size,
// opaque flag, other flags and pending orientation are kept.
DecodedImage resize_area(const DecodedImage& image, uint32_t target_width, uint32_t target_height);

// The pixels of `rect` of a full_width x full_height source scaled to
// destination_width x destination_height; `view` holds the source from
// (x0, y0) and must contain every pixel the rectangle's spans touch.
PixelBytes resize_area_rect(const PixelView& view, uint32_t x0, uint32_t y0, uint32_t full_width, uint32_t full_height,
                            uint32_t destination_width, uint32_t destination_height, AreaRect rect);

// The 8-bit pass: (horizontal spans) x (vertical spans) x 4 bytes.
PixelBytes scale_bgra8_area(const PixelView& view, uint32_t x0, uint32_t y0, const AreaWeights& horizontal,
                            const AreaWeights& vertical);

// The horizontal stage alone, over whole rows: each source row of
// source_width x 4 bytes becomes an intermediate row of (spans x 4) values,
// each channel's weighted mean x 256, rounded. Rows are as many as both
// buffers hold whole.
void scale_rows_horizontal(std::span<const uint8_t> source_rows, uint32_t source_width,
                           const AreaWeights& horizontal, std::span<uint16_t> intermediate_rows);

// Downscales a source that arrives band by band, top to bottom, without ever
// holding it whole. With every row pushed, the result equals resize_area's.
class AreaRowScaler {
 public:
  AreaRowScaler(uint32_t source_width, uint32_t source_height, uint32_t target_width, uint32_t target_height);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The next whole source rows (4-byte pixels); a trailing partial row is
  // ignored, rows past the source height change nothing.
  void push_rows(std::span<const uint8_t> rows);

  // The destination pixels, width x height x 4 bytes. Rows still in progress
  // come out as summed so far, rows never reached as zero bytes.
  PixelBytes finish();

 private:
  struct PendingRow {
    uint32_t index;
    std::vector<uint32_t> sums;
  };

  uint32_t source_width_;
  uint32_t source_height_;
  uint32_t width_;
  uint32_t height_;
  AreaWeights horizontal_;
  AreaWeights vertical_;
  PixelBytes output_;
  std::deque<PendingRow> pending_;
  uint32_t next_destination_row_ = 0;
  uint64_t next_source_row_ = 0;
};

}  // namespace velk::image
