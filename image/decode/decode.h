// The decode entry: the bytes of one image file to one DecodedImage, through
// detection, the declared orientation, the probe and size check, the format's
// decoder, the SDR rendering of HDR pictures, and the orientation still to
// apply.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/decode/formats.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/hash.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The result's pending orientation is left to the caller; its sizes are in
// stored orientation.
Result<DecodedImage, ImageError> decode_image(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                              const DecodeTarget& target);

// decode_image turned upright; the result's pending orientation is 1.
Result<DecodedImage, ImageError> decode_oriented(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                                 const DecodeTarget& target);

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
