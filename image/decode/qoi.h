// QOI images: the chunk stream of QOI 1.0, always read as straight RGBA.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// Width and height from the 14-byte header.
Result<StoredSize, ImageError> probe_qoi(std::span<const uint8_t> bytes, uint64_t page_index);

Result<DecodedImage, ImageError> decode_qoi(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kQoiRow;

}  // namespace velk::image
