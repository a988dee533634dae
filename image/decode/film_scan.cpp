#include "image/decode/film_scan.h"

#include <algorithm>

#include "image/decode/film_scan_header.h"

namespace velk::image {
namespace {

// A size read as 64 bits: one beyond 32 bits is refused by the size check.
uint32_t narrowed(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

Orientation film_scan_orientation(std::span<const uint8_t> bytes, uint64_t) {
  const auto h = parse_dpx_header(bytes);
  if (!h) return 1;
  constexpr Orientation kByCode[8] = {1, 2, 4, 3, 5, 6, 8, 7};
  return kByCode[std::min<uint8_t>(h->orientation, 7)];
}

}  // namespace

Result<StoredSize, ImageError> probe_film_scan(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const FilmScanHeader h, parse_dpx_header(bytes));
  return StoredSize{narrowed(h.width), narrowed(h.height)};
}

constinit const FormatRow kDpxRow{.format = ImageFormat::Dpx,
                                  .probe = probe_film_scan,
                                  .orientation = film_scan_orientation,
                                  .renders_sdr_from_plane = true};
constinit const FormatRow kCineonRow{.format = ImageFormat::Cineon,
                                     .probe = probe_film_scan,
                                     .orientation = film_scan_orientation,
                                     .renders_sdr_from_plane = true};

}  // namespace velk::image
