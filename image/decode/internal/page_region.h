// The page decoder's inner steps, for the tests of their rules: the crop a
// JPEG region is decompressed with, and cropping and scaling a picture.
#pragma once

#include <cstdint>

#include "image/decode/canvas.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decoded_image.h"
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

namespace velk::image {

// The rectangle of a page scaled to target_width x target_height, cut from
// the full-resolution pixels of a mapped canvas or of an image in memory. The
// target is limited to the source size (a zero side becomes 1), the rectangle
// to the target.
DecodedImage crop_scale_canvas(const MappedCanvas& canvas, uint32_t target_width, uint32_t target_height,
                               AreaRect rect);
DecodedImage crop_scale_image(const DecodedImage& image, uint32_t target_width, uint32_t target_height,
                              AreaRect rect);

}  // namespace velk::image
