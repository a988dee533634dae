// Turning a decoded image into one that can be shown at once: flattened onto
// a solid colour, fitted to a size and turned upright.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "image/decoded_image.h"

namespace velk::image {

// An opaque copy of the image composited over 0xRRGGBB, without a half-float
// plane and with other flags 0.
DecodedImage flatten_onto_color(const DecodedImage& image, uint32_t color);

// The colour that stands for the transparency setting in force.
uint32_t transparency_color();

// The first page prepared for a target in display axes: scaled down to it,
// flattened onto the transparency colour and upright. Nothing when the image
// can be shown as it is.
std::optional<DecodedImage> fit_flatten_orient(const DecodedImage& image, uint32_t target_width,
                                               uint32_t target_height);

using SharedImage = std::shared_ptr<const DecodedImage>;

// The upright preview of the page-deletion dialog: fitted into a square of 88
// pixels at 96 dpi, never enlarged. No image gives no preview.
SharedImage fit_preview_thumbnail(SharedImage image, int32_t dpi);

}  // namespace velk::image
