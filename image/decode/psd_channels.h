// Channel data of Photoshop documents: the planes of the merged image and
// of each layer channel, raw, run-length, ZIP or ZIP with prediction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// Channel data of `planes` planes of `plane_rows` rows each, read a band of
// rows at a time: raw and run-length data, whose rows are found without
// decoding the ones before them. The data's file must outlive it.
class PsdPlaneBands {
 public:
  // None for ZIP data, which is read whole (the reader then past its
  // compression word); the errors of
  // read_psd_channel_data, told before anything is allocated.
  static Result<std::optional<PsdPlaneBands>, ImageError> open(ByteReader& reader, bool psb, uint32_t planes,
                                                               uint64_t plane_rows, uint64_t row_bytes);

  // Rows [first, first + out.size() / row_bytes) of `plane` into `out`.
  // Bands read in order cost one pass over the data.
  void read(uint32_t plane, uint64_t first, std::span<uint8_t> out);

 private:
  struct Cursor {
    uint64_t row = 0;     // within the plane
    uint64_t offset = 0;  // of that row's data
  };
  PsdPlaneBands(std::span<const uint8_t> counts, std::span<const uint8_t> data, bool packed, bool psb,
                uint64_t plane_rows, uint64_t row_bytes)
      : counts_(counts), data_(data), packed_(packed), psb_(psb), plane_rows_(plane_rows), row_bytes_(row_bytes) {}
  uint64_t packed_length(uint64_t row) const;

  std::span<const uint8_t> counts_;  // run-length data's table of row lengths
  std::span<const uint8_t> data_;
  bool packed_ = false;
  bool psb_ = false;
  uint64_t plane_rows_ = 0;
  uint64_t row_bytes_ = 0;
  std::vector<Cursor> starts_;   // of each plane
  std::vector<Cursor> cursors_;  // where each plane's last band ended
};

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
