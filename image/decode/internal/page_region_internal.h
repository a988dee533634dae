// The crop a JPEG region is decompressed with, for the tests of its rules.
#pragma once

#include <cstdint>

#include "image/decode/internal/turbojpeg.h"
#include "image/scale.h"

namespace velk::image::page_detail {

// The scale and the scaled source rectangle (x0, y0)-(x1, y1) for the
// rectangle `rect` of a page shown at dw x dh, from a w x h JPEG of the
// subsampling level given; x0 lies on the scaled iMCU grid.
struct JpegCrop {
  tj::ScalingFactor scale;
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
JpegCrop plan_jpeg_crop(uint32_t w, uint32_t h, int subsampling, uint32_t dw, uint32_t dh, AreaRect rect);

}  // namespace velk::image::page_detail
