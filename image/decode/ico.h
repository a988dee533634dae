// ICO and CUR files: the chosen entry decoded as a PNG stream, or as a
// bitmap through the BMP decoder with its transparency mask applied.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/ico_dir.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The chosen entry's width and height.
Result<StoredSize, ImageError> probe_ico_size(std::span<const uint8_t> bytes, uint64_t page_index);

Result<DecodedImage, ImageError> decode_ico(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kIcoRow;

}  // namespace velk::image
