// The decode entry: the bytes of one image file to one DecodedImage, through
// detection, the declared orientation, the probe and size check, the format's
// decoder, the SDR rendering of HDR pictures, and the orientation still to
// apply.
#pragma once

#include <cstdint>
#include <span>

#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "kit/core/result.h"

namespace velk::image {

// The result's pending orientation is left to the caller; its sizes are in
// stored orientation.
Result<DecodedImage, ImageError> decode_image(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                              const DecodeTarget& target);

// decode_image turned upright; the result's pending orientation is 1.
Result<DecodedImage, ImageError> decode_oriented(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                                 const DecodeTarget& target);

// Called first in main() of a program that decodes: in a child process
// started for an isolated decode (SVG, JPEG XR), runs that decode and ends
// the process; anywhere else returns at once.
void serve_isolated_decode();

}  // namespace velk::image
