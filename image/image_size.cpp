/*
 * Tests picture sizes against the in-memory limits or the wider limits for declared sizes, and
 * computes the scale that meets the in-memory ones.
 */
#include "image/image_size.h"

#include <algorithm>
#include <cmath>

#include "image/messages.h"

namespace velk::image {

namespace {

ImageError size_error(ImageMsg id, uint32_t width, uint32_t height) {
  return format_image_message(id, {{"width", double(width)}, {"height", double(height)}});
}

}  // namespace

Result<ImageSize, ImageError> check_image_size(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide)
    return Err(size_error(ImageMsg::DecodeInvalidImageSizeX, width, height));
  if (uint64_t(width) * height > kMaxImagePixels) return Err(size_error(ImageMsg::DecodeImageTooLargeX, width, height));
  return ImageSize{width, height};
}

Result<void, ImageError> check_declared_size(uint32_t width, uint32_t height) {
  const auto error = [&](ImageMsg id) {
    return Err(format_image_message(id, {{"width", double(width)}, {"height", double(height)}}));
  };
  if (width == 0 || height == 0 || width > kMaxDeclaredSide || height > kMaxDeclaredSide)
    return error(ImageMsg::DecodeInvalidImageSizeX);
  // The widening is needed: 1048576 x 1048576 is 2^40, which would wrap to 0 in 32 bits and pass.
  if (uint64_t(width) * height > kMaxDeclaredArea) return error(ImageMsg::DecodeImageTooLargeX);
  return {};
}

double in_memory_scale(double width, double height) {
  // Area grows with the square of the scale, hence the root: 32768 x 32768 is 2^30 pixels, so 0.5
  // wins over about 2 from the sides.
  return std::min(double(kMaxImageSide) / std::max(width, height),
                  std::sqrt(double(kMaxImagePixels) / (width * height)));
}

}  // namespace velk::image
