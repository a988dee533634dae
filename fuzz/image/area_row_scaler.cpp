// The band-by-band row scaler on arbitrary sizes and bands: no crash, and
// with every row pushed it gives the bytes of resize_area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/internal/scale.h"
#include "image/scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t sw = data[0] % 64 + 1;
  const uint32_t sh = data[1] % 64 + 1;
  const uint32_t tw = data[2] % 72;
  const uint32_t th = data[3] % 72;
  const unsigned workers = data[4] % 8 + 1;
  const bool whole_rows = (data[5] & 1) == 0;
  const std::span<const uint8_t> rest(data + 6, size - 6);

  velk::image::DecodedImage img;
  img.stored_width = img.full_width = sw;
  img.stored_height = img.full_height = sh;
  img.pixels.resize(size_t(sw) * sh * 4);
  for (size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = rest.empty() ? uint8_t(i * 37) : uint8_t(rest[i % rest.size()] + i / rest.size());

  velk::image::AreaRowScaler scaler(sw, sh, tw, th);
  const size_t stride = size_t(sw) * 4;
  size_t row = 0;
  for (size_t i = 0; row < sh; ++i) {
    const size_t band = rest.empty() ? sh : std::min<size_t>(sh - row, rest[i % rest.size()] % 24);
    size_t bytes = band * stride;
    // A ragged band loses its partial row; the result is then only checked for size.
    if (!whole_rows && row + band < sh && i < rest.size()) bytes += rest[i] % stride;
    scaler.push_rows(std::span<const uint8_t>(img.pixels).subspan(row * stride, bytes));
    row += band + (bytes % stride != 0 ? 1 : 0);
    if (i > 4 * size_t(sh) + 16) break;  // bands of zero rows only
  }
  const std::vector<uint8_t> got = scaler.finish();
  if (got.size() != size_t(scaler.width()) * scaler.height() * 4) std::abort();
  if (whole_rows && row >= sh) {
    const auto want = velk::image::scale_detail::resize_area(img, tw, th, workers);
    if (got != want.pixels) std::abort();
  }
  return 0;
}
