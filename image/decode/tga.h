// TGA images: colour-mapped, true-colour and greyscale, plain and run-length
// encoded, from any of the four origin corners.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// A straight-alpha colour.
struct TgaColor {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const TgaColor&) const = default;
};

// One stored pixel of `depth` bits (8, 15, 16, 24, 32) as a colour.
TgaColor tga_pixel_value(const uint8_t* bytes, uint32_t depth, bool greyscale);

struct TgaContext {
  bool color_mapped = false;
  uint32_t first_entry = 0;
  uint32_t depth = 0;
  bool greyscale = false;
  uint32_t bytes_per_pixel = 0;
  std::vector<TgaColor> color_map;
};

// A pixel's colour, through the colour map when there is one.
Result<TgaColor, ImageError> tga_read_color(const TgaContext& context, const uint8_t* bytes);

Result<StoredSize, ImageError> probe_tga(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_tga(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kTgaRow;

}  // namespace velk::image
