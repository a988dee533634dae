// The JPEG and PNG codecs as other decoders embed them (BMP's JPEG and PNG
// bitmaps, PNG icon entries): decoded whole at full size, errors passed through.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::detail {

Result<StoredSize, ImageError> probe_embedded_png(std::span<const uint8_t> stream);
Result<StoredSize, ImageError> probe_embedded_jpeg(std::span<const uint8_t> stream);
Result<DecodedImage, ImageError> decode_embedded_png(std::span<const uint8_t> stream, const DecodeCall& call);
Result<DecodedImage, ImageError> decode_embedded_jpeg(std::span<const uint8_t> stream);

}  // namespace velk::image::detail
