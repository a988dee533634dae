// X11 bitmaps (XBM) and pixmaps (XPM2 and XPM3): C source text read without
// outside help.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decode/registry.h"
#include "image/decode/x11_header.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_xbm(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_xbm(std::span<const uint8_t> bytes, const DecodeCall& call);

// The strings of an XPM file: the lines after "! XPM2", or the contents of
// the double-quoted runs outside comments.
std::vector<std::string_view> parse_xpm_header(std::span<const uint8_t> bytes);

// The next whitespace-separated token of `text` from `pos` as an unsigned
// decimal ("+" allowed); nothing when it is missing or not a number.
std::optional<uint64_t> next_xpm_number(std::string_view text, size_t& pos);

Result<StoredSize, ImageError> probe_xpm(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_xpm(std::span<const uint8_t> bytes, const DecodeCall& call);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kXbmRow;
extern const FormatRow kXpmRow;

}  // namespace velk::image
