// Kodak Photo CD: the row of the format, its size probe, the orientation its
// image attributes declare, and the decoder: the smallest stored size that
// covers the target, rebuilt from its planes and refinements, PhotoYCC to
// B G R A, and a half-float plane for pictures brighter than SDR white.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/pcd_image.h"
#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_photo_cd(std::span<const uint8_t> bytes, uint64_t page_index);

// The picture at the size the target asks for (the largest stored without
// one). A refinement that cannot be read leaves the picture interpolated as
// far as it got and sets other_flags to 1.
Result<DecodedImage, ImageError> decode_photo_cd(std::span<const uint8_t> bytes, const DecodeCall& call);

// The size index (0 Base/16 to 4 16Base) decoded for `target` from a file
// whose largest stored size is `largest` (2 to 4).
uint32_t photo_cd_size_for(uint32_t largest, const DecodeTarget& target);

// Rows [first_row, end_row) of full-size planes into the B G R A plane `out`
// (the whole picture's); true when a pixel is brighter than SDR white.
bool ycc_to_bgra8(const PcdPlanes& planes, uint32_t first_row, uint32_t end_row, uint8_t* out);
// The same rows as linear-light half floats into the R G B A plane `out`,
// whose alpha is left as it is.
void ycc_to_half(const PcdPlanes& planes, uint32_t first_row, uint32_t end_row, uint16_t* out);

// The format's row in the registry (registry.cpp).
extern const FormatRow kPhotoCdRow;

}  // namespace velk::image
