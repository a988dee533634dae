// DDS files as pictures: the top mip level of the first layer (the first
// face of a cube map, the first slice of an array or volume).
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// Premultiplied B G R A with no half-float plane (files whose colour is
// premultiplied already are only reordered); float and BC6H surfaces are
// clamped to 8 bits. Errors read "DDS: " and the reason.
Result<DecodedImage, ImageError> decode_dds(std::span<const uint8_t> bytes, const DecodeCall& call);

// The size the header declares.
Result<StoredSize, ImageError> probe_dds(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kDdsRow;

}  // namespace velk::image
