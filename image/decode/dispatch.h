// The steps of the decode and probe entries (image/decode.h, image/probe.h)
// for a format already known, as the page decoder and the tests run them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "image/switches.h"
#include "kit/core/result.h"

namespace velk::image {

// The extension of the options as detection takes it: its bytes before the
// first zero byte, none when empty or not UTF-8.
std::optional<std::string_view> decode_extension(const DecodeOptions& options);

// The orientation 1 to 8 the file declares for the page; 1 when EXIF
// orientation is off (by default the program's switch) or nothing readable
// says otherwise.
Orientation read_orientation(std::span<const uint8_t> bytes, ImageFormat format, uint64_t page_index,
                             bool exif_orientation = image_switches().exif_orientation.load());

// The stored size the format's header declares, through the format's probe
// row, checked with check_declared_size.
Result<StoredSize, ImageError> probe_by_format(std::span<const uint8_t> bytes, ImageFormat format, uint64_t page_index);

// Probe, size check, decoder, SDR rendering and orientation for a known
// format; `orientation` (1 to 8) is the one the file declares and the call's
// target is in stored orientation.
Result<DecodedImage, ImageError> decode_by_format(std::span<const uint8_t> bytes, ImageFormat format,
                                                  Orientation orientation, const DecodeCall& call);

// The orientation of a decoder's own pending orientation `decoded` followed by
// the declared one.
Orientation compose_orientation(Orientation decoded, Orientation declared);

// Red, green and blue over alpha of one half-float pixel; 0 when alpha is not
// above 0.
std::array<float, 3> unpremultiply_half_pixel(std::span<const uint16_t, 4> pixel);

// Renders the 8-bit pixels of an image with a half-float plane again, tone
// mapped to the plane's sampled peak, when that peak is above 1.0.
void render_sdr_from_half_plane(DecodedImage& image);

}  // namespace velk::image
