// Channel data of Photoshop documents: the planes of the merged image and
// of each layer channel, raw, run-length, ZIP or ZIP with prediction.
#pragma once

#include <cstdint>

#include "image/decode/canvas.h"
#include "kit/core/byte_reader.h"

namespace velk::image {

// A plane larger than this, in bytes, is refused.
inline constexpr uint64_t kMaxPsdPlaneBytes = uint64_t(1) << 40;

// Decodes rows x row_bytes bytes of channel data at the reader's position,
// up to the end of its range, into a zero-filled plane sized for a width x
// height picture. Rows the data does not reach stay 0.
Result<ImageCanvas, ImageError> read_psd_channel_data(ByteReader& reader, bool psb, uint32_t depth, uint64_t rows,
                                                      uint64_t row_bytes, uint32_t width, uint32_t height,
                                                      const DecodeContext& context);

// The part of a channel's plane that is kept: `rows` rows from `first_row`,
// `bytes` bytes of each from `first_byte`.
struct PsdPlaneCrop {
  uint64_t first_row = 0;
  uint64_t rows = 0;
  uint64_t first_byte = 0;
  uint64_t bytes = 0;
};

// The same data, of which only `crop` (inside the rows x row_bytes plane) is
// kept, in a zero-filled plane of crop.rows x crop.bytes bytes: a layer
// reaching past the canvas costs only what the canvas shows.
Result<ImageCanvas, ImageError> read_psd_channel_crop(ByteReader& reader, bool psb, uint32_t depth, uint64_t rows,
                                                      uint64_t row_bytes, const PsdPlaneCrop& crop,
                                                      const DecodeContext& context);

}  // namespace velk::image
