// The BPG file header and its extension records (EXIF data, ICC profile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

inline constexpr uint32_t kBpgExtensionExif = 1;
inline constexpr uint32_t kBpgExtensionIcc = 2;

struct BpgHeader {
  // Byte offsets of the extension data in the file; equal when there is none.
  size_t extension_start = 0;
  size_t extension_end = 0;
  // Byte offset of the first HEVC header (the alpha plane's when there is one).
  size_t hevc_header_pos = 0;
  uint32_t bit_depth = 8;  // 8 to 14
  uint32_t width = 0;      // 1 to 2^30 - 1
  uint32_t height = 0;
  uint8_t chroma_format = 0;  // 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
  bool chroma_centred = false;
  uint8_t color_space = 0;  // 0 BT.601, 1 RGB, 2 YCgCo, 3 BT.709, 4 BT.2020
  bool alpha = false;
  bool premultiplied = false;
  bool cmyk = false;
  bool limited_range = false;
};

// Reads the fixed fields, the sizes and the extension range.
Result<BpgHeader, ImageError> parse_bpg_header(std::span<const uint8_t> file);

// One ue7 number: 1 to 5 bytes of 7 bits each, most significant first, at
// most 32 bits. The reader advances past it.
Result<uint32_t, ImageError> read_bpg_ue7(ByteReader& reader);

// A ue7 number below 2^30, as the header's lengths are; a larger one is
// decode-bpg-header-corrupt.
Result<uint32_t, ImageError> read_bpg_ue7_limited(ByteReader& reader);

// The data of the first extension record with `tag`; nothing when the header
// or the extension area is damaged or the tag is absent. The data may be empty.
std::optional<std::span<const uint8_t>> bpg_find_extension(std::span<const uint8_t> file, uint32_t tag);

}  // namespace velk::image
