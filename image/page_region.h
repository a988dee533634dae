// Regions of zoomed pages: the rectangle of a page, at the scale the viewer
// shows it, decoded without decoding more of the file than the format needs.
// JPEG is decompressed scaled and cropped, JPEG 2000 reduced and limited to an
// area, SVG and metafiles drawn again for the rectangle; the other formats that allow
// regions are decoded once at full resolution, and a picture that needed a
// mapped canvas is kept for the next region of the same page.
#pragma once

#include <cstdint>
#include <span>

#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "kit/core/result.h"

namespace velk::image {

// A rectangle of a page shown at target_width x target_height; x, y, width
// and height are in the pixels of that target.
struct PageRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
};

// The region's pixels: stored and full size are the (clamped) region size,
// pending orientation 1 (the region is cut from the page as stored), no
// half-float plane. SVG documents and metafiles keep their own size as the
// full size.
// A mapped canvas the call finds or makes is keyed with this thread's page
// source (ScopedPageSource) as well as the file's size and hash.
Result<DecodedImage, ImageError> decode_page_region(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                                    const PageRegion& region);

}  // namespace velk::image
