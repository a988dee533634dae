// Band-wise reduction of a chunky TIFF page too large for a canvas: slices of
// at most 8 MiB of RGBA rows are decoded, scaled across and added into the
// output rows they cover. A strip taller than a slice is decoded once and
// kept while its slices are placed.
#include <algorithm>
#include <cstdint>

#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/tiff_decode.h"
#include "image/decode/tiff_decode_chunks.h"
#include "image/messages.h"
#include "image/scale.h"

namespace velk::image::tiff_detail {
namespace {


}  // namespace

uint64_t tiff_reduction_rows(uint64_t width) {
  return std::max<uint64_t>(1, (uint64_t(8) << 20) / std::max<uint64_t>(width * 4, 1));
}

std::vector<TiffSlice> plan_tiff_reduction(const TiffPageInfo& info) {
  std::vector<TiffSlice> slices;
  if (info.chunk_height == 0 || info.chunk_width == 0) return slices;
  const uint64_t per_band = tiff_reduction_rows(info.width);
  const uint64_t ch = info.chunk_height;
  const uint64_t chunk_rows = (info.height + ch - 1) / ch;
  const bool strips = info.chunk_width >= info.width;
  for (uint64_t r = 0; r < chunk_rows;) {
    const uint64_t top = r * ch;
    uint64_t end = r + 1;
    while (end < chunk_rows && std::min(info.height, (end + 1) * ch) - top <= per_band) ++end;
    const uint64_t bottom = std::min(info.height, end * ch);
    if (strips) {
      for (uint64_t y = top; y < bottom; y += per_band) slices.push_back({y, std::min(per_band, bottom - y), r, end});
    } else {
      slices.push_back({top, bottom - top, r, end});
    }
    r = end;
  }
  return slices;
}

Result<DecodedImage, ImageError> reduce_tiff_page(const TiffPageInfo& info, uint32_t tw, uint32_t th,
                                                  unsigned processors, const std::atomic<bool>* cancel) {
  const uint32_t w = uint32_t(info.width), h = uint32_t(info.height);
  AreaRowScaler scaler(w, h, std::clamp(tw, 1u, w), std::clamp(th, 1u, h));
  const uint64_t across = (info.width + info.chunk_width - 1) / info.chunk_width;
  bool placed = false;
  uint64_t held_row = UINT64_MAX;  // the strip `held` was decoded from
  std::vector<TiffBand> held;
  std::vector<uint8_t> buffer;
  for (const TiffSlice& s : plan_tiff_reduction(info)) {
    // Past the last listed chunk nothing more lands: the rows left stay zero.
    if (s.first_chunk_row * across >= info.chunks.size()) break;
    buffer.assign(size_t(info.width * s.rows * 4), 0);
    TiffTarget target{buffer, {}, info.cmyk_transform, 0, s.y, info.width, s.rows, cancel};
    if (target.cancelled()) return Err(image_error(ImageMsg::DecodeCancelled));
    const uint64_t chunk_top = s.first_chunk_row * info.chunk_height;
    const bool one_strip_of_many_slices = across == 1 && s.end_chunk_row == s.first_chunk_row + 1 &&
                                          std::min(info.height - chunk_top, info.chunk_height) > s.rows;
    if (one_strip_of_many_slices) {
      if (held_row != s.first_chunk_row) {
        held = tiff_decode_chunk(info, s.first_chunk_row);
        held_row = s.first_chunk_row;
      }
      for (const TiffBand& band : held) placed |= place_tiff_band(info, target, band);
    } else {
      held.clear();
      held_row = UINT64_MAX;
      placed |= decode_tiff_chunks(info, target, s.first_chunk_row * across, s.end_chunk_row * across, processors);
    }
    scaler.push_rows(buffer);
  }
  if (cancel && cancel->load()) return Err(image_error(ImageMsg::DecodeCancelled));
  if (!placed) return Err(image_error(ImageMsg::DecodeTiffCouldNotDecode));
  DecodedImage image;
  image.pixels = scaler.finish();
  image.opaque = detail::all_opaque(image.pixels);
  image.full_width = w, image.full_height = h;
  image.stored_width = scaler.width(), image.stored_height = scaler.height();
  return image;
}

}  // namespace velk::image::tiff_detail
