// The format badge on an archive cover: a rounded dark plate in the
// bottom-right corner with the file type in light text. The platform renders
// the text into a coverage mask; the sizes and the blending are here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decoded_image.h"

namespace velk::thumbs {

// The sizes that follow from the picture alone.
struct BadgeMetrics {
  uint32_t side = 0;         // the smaller of width and height
  uint32_t font_height = 0;  // the character height in pixels
  uint32_t margin = 0;       // from the right and bottom edges
  uint32_t inset_x = 0;      // text to plate, left and right
  uint32_t inset_y = 0;      // text to plate, top and bottom
};

// None when the picture's smaller side is below 48 pixels (no badge).
std::optional<BadgeMetrics> badge_metrics(uint32_t width, uint32_t height);

// The rendered text: one coverage byte (0 ... 255) a pixel, rows packed.
struct BadgeTextMask {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> coverage;  // width x height bytes
};

// Lays the plate and then the text over the premultiplied pixels. Nothing is
// drawn when the plate does not fit inside the picture, or when the mask's
// bytes do not match its size.
void composite_badge(image::DecodedImage& image, const BadgeMetrics& metrics, const BadgeTextMask& text);

}  // namespace velk::thumbs
