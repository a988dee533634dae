// The display transforms of a HEIF item (rotation, mirror, clean aperture)
// and the crop and orientation they amount to.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "image/decoded_image.h"

namespace velk::image {

// irot: quarter turns anticlockwise, 0 to 3.
struct HeifRotation {
  uint8_t turns = 0;
};
// imir: axis 0 exchanges top and bottom, axis 1 left and right.
struct HeifMirror {
  uint8_t axis = 0;
};
// clap: numerator and denominator pairs; the offsets are signed.
struct HeifCleanAperture {
  uint32_t width_n = 0, width_d = 0;
  uint32_t height_n = 0, height_d = 0;
  uint32_t horiz_off_n = 0, horiz_off_d = 0;
  uint32_t vert_off_n = 0, vert_off_d = 0;
};

using HeifTransform = std::variant<HeifRotation, HeifMirror, HeifCleanAperture>;

// The orientation of the rotations and mirrors in order; clean apertures
// are passed over.
Orientation heif_orientation_from_transforms(std::span<const HeifTransform> transforms);

struct HeifDisplaySize {
  uint32_t x = 0;  // crop origin and size, in stored pixels
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  Orientation orientation = 1;
  bool operator==(const HeifDisplaySize&) const = default;
};

// The crop of a width x height item after its transforms, each clean aperture
// read in the picture as the transforms before it show it; one that does not
// fit evenly is skipped. Never fails.
HeifDisplaySize heif_display_size(uint32_t width, uint32_t height, std::span<const HeifTransform> transforms);

}  // namespace velk::image
