// Orientation: the EXIF value 1 to 8 as quarter turns and a mirror, the
// composers behind rotate and flip, and turning pixel buffers upright on
// worker threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/decoded_image.h"

namespace velk::image {

struct OrientationParts {
  uint8_t turns = 0;  // quarter turns clockwise, 0..3, applied after the mirror
  bool mirrored = false;
};

// By the pair table; a value outside 1..8 is a broken invariant.
OrientationParts orientation_parts(Orientation o);
// Turns are taken modulo 4.
Orientation orientation_from_parts(int turns, bool mirrored);

// The orientation that shows the same stored pixels after a further quarter
// turn clockwise, counter-clockwise, left-right mirror or top-bottom mirror.
Orientation orientation_rotate_cw(Orientation o);
Orientation orientation_rotate_ccw(Orientation o);
Orientation orientation_flip_horizontal(Orientation o);
Orientation orientation_flip_vertical(Orientation o);

// True for 5 to 8, whose output exchanges width and height.
inline bool orientation_swaps_size(Orientation o) { return o >= 5; }

// The image turned upright by `o`, with pending orientation 1. Orientation 1
// moves the image without copying a pixel.
DecodedImage apply_orientation(Orientation o, DecodedImage image);

// The transformed pixels of a width x height source (4 bytes per pixel, or
// 4 half floats per pixel); width and height are the source's.
PixelBytes orient_bgra8_pixels(Orientation o, std::span<const uint8_t> pixels, uint32_t width, uint32_t height);
HalfPlane orient_half_pixels(Orientation o, std::span<const uint16_t> values, uint32_t width,
                                         uint32_t height);

// How the output is cut among workers: consecutive chunks of rows, each a
// multiple of 32 rows but the last.
struct OrientationChunks {
  size_t rows_per_chunk = 0;
  size_t count = 0;
};
OrientationChunks orientation_chunks(size_t output_rows, unsigned workers);
// The processors the system reports, clamped to 1..8.
unsigned orientation_workers();
// The workers for an image of that many pixels: one per 256 Ki pixels, at
// most orientation_workers(); a small image (a thumbnail) is turned on the
// calling thread, where starting threads would cost more than the copy.
unsigned orientation_workers(size_t pixels);

}  // namespace velk::image
