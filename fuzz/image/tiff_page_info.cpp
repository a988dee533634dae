// The TIFF page description over arbitrary bytes, and the chunks of small
// pages decoded: every range lies in the file, every band in its chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/tiff_chunk.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const auto& level : tiff_reduced_levels(bytes, 0))
    if (level.width == 0 || level.height == 0) std::abort();
  auto info = tiff_read_page_info(bytes, 0);
  if (!info) return 0;
  for (const auto& chunk : info->chunks)
    if (chunk.data() < data || chunk.data() + chunk.size() > data + size) std::abort();
  if (info->chunks.empty() || info->chunk_width * info->chunk_height > (1u << 16)) return 0;
  const uint64_t row_bytes = tiff_row_bytes(*info);
  for (uint64_t i = 0; i < info->chunks.size() && i < 4; ++i) {
    const auto geo = tiff_chunk_geometry(*info, i);
    for (const TiffBand& band : tiff_decode_chunk(*info, i)) {
      if (band.y + band.rows > geo.y0 + info->chunk_height) std::abort();
      if (band.form == TiffBandForm::Packed && band.data.size() > band.rows * row_bytes) std::abort();
    }
  }
  return 0;
}
