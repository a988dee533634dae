/*
 * Turns decoded pictures into upright ones of a wanted size, flattened for display or unflattened
 * for a preview. Scaling runs in stored axes, before the pending orientation is applied, so a
 * display target is swapped first when the turn exchanges width and height. Flattening follows
 * scaling and takes its colour from the transparency setting at that moment.
 */
#include "image/fit.h"

#include <algorithm>
#include <utility>

#include "image/orientation.h"
#include "image/scale.h"
#include "image/switches.h"

namespace velk::image {
namespace {

// Composites every whole premultiplied B G R A pixel over the colour.
void composite_over(std::span<uint8_t> pixels, uint32_t color) {
  const uint8_t shade[3] = {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)};  // B, G, R
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    const uint32_t inverse = 255u - pixels[i + 3];
    // Adding 127 rounds the division to nearest: colour 100 at alpha 128 over a shade of 255 gains
    // 32512 / 255 = 127 and becomes 227. The clamp catches colour values above their alpha.
    for (int k = 0; k < 3; ++k)
      pixels[i + k] = uint8_t(std::min<uint32_t>(255, pixels[i + k] + (shade[k] * inverse + 127) / 255));
    pixels[i + 3] = 255;
  }
}

}  // namespace

DecodedImage flatten_onto_color(const DecodedImage& image, uint32_t color) {
  DecodedImage out;
  out.pixels = image.pixels;
  if (!image.opaque) composite_over(out.pixels, color);
  out.full_width = image.full_width;
  out.full_height = image.full_height;
  out.stored_width = image.stored_width;
  out.stored_height = image.stored_height;
  out.pending_orientation = image.pending_orientation;
  out.opaque = true;
  return out;
}

uint32_t transparency_color() {
  switch (transparency_mode()) {
    case TransparencyMode::Background:
      return image_switches().background.load() & 0xFFFFFF;
    case TransparencyMode::Checker:
      return 0xB3B3B3;
    case TransparencyMode::White:
      return 0xFFFFFF;
    case TransparencyMode::Black:
      break;
  }
  return 0x000000;
}

std::optional<DecodedImage> fit_flatten_orient(const DecodedImage& image, uint32_t target_width,
                                               uint32_t target_height) {
  const Orientation o = image.pending_orientation;
  if (orientation_swaps_size(o)) std::swap(target_width, target_height);
  if (target_width == image.stored_width && target_height == image.stored_height) {
    if (o == 1 && image.opaque) return std::nullopt;
    return apply_orientation(o, flatten_onto_color(image, transparency_color()));
  }
  DecodedImage scaled = resize_area(image, target_width, target_height);
  if (!scaled.opaque) composite_over(scaled.pixels, transparency_color());
  // Only the 8-bit pixels are flattened, so a half plane left here could disagree with them.
  scaled.half_plane.reset();
  scaled.opaque = true;
  scaled.other_flags = 0;
  scaled.pending_orientation = o;
  return apply_orientation(o, std::move(scaled));
}

SharedImage fit_preview_thumbnail(SharedImage image, int32_t dpi) {
  if (!image) return nullptr;
  const float box = float(dpi) * 88.0f / 96.0f;
  const auto w = float(image->stored_width);
  const auto h = float(image->stored_height);
  // A 352 x 176 picture at 96 dpi gives 0.25, hence 88 x 44; the 1.0 prevents enlargement.
  const float s = std::min({box / w, box / h, 1.0f});
  const auto side = [](float v) {
    v = std::max(v, 1.0f);
    // As a float the literal is 2^32; casting that or more to 32 bits would be undefined.
    return v >= 4294967295.0f ? UINT32_MAX : uint32_t(v);
  };
  DecodedImage scaled = resize_area(*image, side(s * w), side(h * s));
  image.reset();
  const Orientation o = scaled.pending_orientation;
  return std::make_shared<const DecodedImage>(apply_orientation(o, std::move(scaled)));
}

}  // namespace velk::image
