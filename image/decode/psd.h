// Photoshop documents (PSD and PSB): the decoder of the merged image, which
// hands documents saved without a real composite to the layer compositor,
// and the format's row with its size probe, ICC profile and EXIF block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/decode/psd_header.h"
#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_psd(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_psd(std::span<const uint8_t> bytes, const DecodeCall& call);

// Colour channels of a colour mode: 3 RGB and Lab, 4 CMYK, else 1.
uint32_t psd_colour_channels(uint16_t mode);

struct MergedTransparency {
  uint32_t channel = 0;  // the merged image's channel holding alpha
};

// Which channel of the merged image is its transparency, if any, read from
// the layer and mask section at the reader's position (left at its end, the
// image data) and resource 1053 of `resources`.
Result<std::optional<MergedTransparency>, ImageError> psd_merged_transparency(ByteReader& reader,
                                                                               const PsdHeader& header,
                                                                               std::span<const uint8_t> resources);

// The format's row in the registry (registry.cpp).
extern const FormatRow kPsdRow;

}  // namespace velk::image
