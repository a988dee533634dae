// Colour transforms for display: a 33 x 33 x 33 lookup table from an image's
// embedded profile (or sRGB) to the display's profile (or sRGB), built once
// per pair of profiles and shared from a process-wide cache. The viewer's
// renderer applies the table while drawing; pixels are not converted here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/formats.h"

namespace velk::image {

inline constexpr size_t kColorGridSide = 33;
inline constexpr size_t kColorGridPoints = kColorGridSide * kColorGridSide * kColorGridSide;  // 35937
inline constexpr size_t kColorTableValues = kColorGridPoints * 4;                            // 143748

// Grid point (r, g, b), each 0..32, starts at value 4 x (r + 33 g + 1089 b):
// red, green, blue and alpha (always 65535), v standing for v / 65535; grid
// coordinate k stands for the input k / 32.
struct ColorTransform {
  std::vector<uint16_t> table;  // kColorTableValues values
};
using ColorTransformRef = std::shared_ptr<const ColorTransform>;

// The cache key: a hash counts only when its flag is set.
struct ColorTransformKey {
  bool has_source = false;
  uint64_t source_hash = 0;
  bool has_target = false;
  uint64_t target_hash = 0;
  bool operator==(const ColorTransformKey& o) const {
    return has_source == o.has_source && has_target == o.has_target &&
           (!has_source || source_hash == o.source_hash) && (!has_target || target_hash == o.target_hash);
  }
};

// Pairs of profiles whose result is kept; the least recently used goes first.
inline constexpr size_t kColorCacheCapacity = 64;

// The transform from the image's embedded profile (only while colour
// management is on; sRGB otherwise) to `target` (sRGB when none), or null
// when there is nothing to change or a profile cannot be used. Never fails;
// any thread.
ColorTransformRef color_transform_for_image(std::span<const uint8_t> file, const DecodeOptions& options,
                                            std::optional<std::span<const uint8_t>> target);

// The key color_transform_for_image looks up for these profiles.
ColorTransformKey color_transform_key(std::optional<std::span<const uint8_t>> source,
                                      std::optional<std::span<const uint8_t>> target);

// The table between two profiles (sRGB for none), without the cache; null as
// above.
ColorTransformRef build_color_transform(std::optional<std::span<const uint8_t>> source,
                                        std::optional<std::span<const uint8_t>> target);

// The cache, for tests: its size, whether it holds a key, emptying it.
size_t color_cache_size();
bool color_cache_contains(const ColorTransformKey& key);
void clear_color_cache();

}  // namespace velk::image
