// OpenEXR: the row of the format, its size probe and the decoder, which reads
// the file through the OpenEXR core library.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_exr(std::span<const uint8_t> bytes, uint64_t page_index);

// The full-resolution level of the first part with R, G and B channels (A
// optional, 1.0 without), into both planes; a decode for an 8-bit picture
// with clipping (SDR-only context, no tone mapping) holds no half plane. A
// fit target at most half the part's size gets planes of about the target's
// size, each pixel the mean of its box of the part, summed line by line.
// Errors of the library are "EXR: " and its text.
Result<DecodedImage, ImageError> decode_exr(std::span<const uint8_t> bytes, const DecodeCall& call);

// One line of R G B A floats into the half plane (colour at or below 0 is 0,
// alpha clamped to 0..1) and the 8-bit plane (un-associated, clamped, sRGB,
// premultiplied); `half` may be null.
void store_exr_line(const float* rgba, size_t count, uint16_t* half, uint8_t* pixels);

// The format's row in the registry (registry.cpp).
extern const FormatRow kOpenExrRow;

}  // namespace velk::image
