// The plausibility check of a picture size read from a file header, made
// before anything is decoded or allocated.
#pragma once

#include <cstdint>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

inline constexpr uint32_t kMaxDeclaredSide = 1u << 20;             // 1048576
inline constexpr uint64_t kMaxDeclaredArea = uint64_t(1) << 36;    // 68719476736

inline constexpr uint32_t kMaxImageSide = 65535;
inline constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;  // 268435456

struct ImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// Whether a width x height picture is held in memory whole: each side at
// most 65535 and at most 2^28 pixels. Beyond it a decode maps its canvas; the
// program and the canvas decide with this one test.
inline constexpr bool fits_in_memory(uint32_t width, uint32_t height) {
  return (width > height ? width : height) <= kMaxImageSide && uint64_t(width) * height <= kMaxImagePixels;
}

// The largest scale at which a width x height picture (sides in pixels, not
// necessarily whole) keeps within the in-memory limits; above 1 for a small
// picture, NaN for a zero side.
double in_memory_scale(double width, double height);

// The limit of a picture held in memory: each side 1 to 65535 and at most
// 2^28 pixels. The error names both sides.
Result<ImageSize, ImageError> check_image_size(uint32_t width, uint32_t height);

// Each side 1 to 1048576 and the area at most 2^36; the error names both
// sides. Decoders still apply the tighter canvas limits before allocating.
Result<void, ImageError> check_declared_size(uint32_t width, uint32_t height);

}  // namespace velk::image
