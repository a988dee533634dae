// The common PNG read without libpng: one inflate of the whole image data
// (while it and the canvas fit in 1 GiB), then the rows unfiltered and
// converted straight into the canvas. It takes
// only plain files (not interlaced; 8- or 16-bit grey, grey and alpha, RGB,
// RGBA, or 8-bit palette without tRNS; every chunk it needs whole and its CRC
// right) and passes anything else, or anything irregular in the data, to the
// libpng route, which then reads the file and judges it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode_context.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::detail {

// The picture, as the libpng route would decode it; an error only when the
// canvas cannot be had (which libpng's route would report alike); none when
// the file is not one this reader takes.
std::optional<Result<DecodedImage, ImageError>> decode_plain_png(std::span<const uint8_t> file,
                                                                 const DecodeContext& context);

// The 8-bit still image through libpng, for every file.
Result<DecodedImage, ImageError> decode_png_with_libpng(std::span<const uint8_t> file, const DecodeContext& context);

}  // namespace velk::image::detail
