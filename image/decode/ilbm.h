// IFF ILBM and PBM pictures (Amiga bit planes, Extra Half-Brite, HAM, masks)
// and MacPaint documents with or without a MacBinary header.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct IlbmHeader {
  std::span<const uint8_t> palette;  // CMAP: R G B triples
  std::span<const uint8_t> body;     // BODY, cut at the end of the file
  uint8_t planes = 0;
  uint16_t transparent_color = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t masking = 0;      // 1 mask plane, 2 transparent colour
  uint8_t compression = 0;  // 0 none, 1 ByteRun1
  uint32_t display_mode = 0;
  bool is_pbm = false;
};

Result<IlbmHeader, ImageError> parse_ilbm_header(std::span<const uint8_t> bytes);

Result<StoredSize, ImageError> probe_ilbm(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_ilbm(std::span<const uint8_t> bytes, const DecodeCall& call);

inline constexpr uint32_t kMacPaintWidth = 576;
inline constexpr uint32_t kMacPaintHeight = 720;

Result<StoredSize, ImageError> probe_macpaint(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_macpaint(std::span<const uint8_t> bytes, const DecodeCall& call);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kIffIlbmRow;
extern const FormatRow kMacPaintRow;

}  // namespace velk::image
