/*
 * Turns one texture level of 16-byte UASTC blocks into RGBA pixels, 8-bit for LDR and half floats
 * for HDR. Both entry points first get the block bytes from one helper, which inflates them when
 * needed and refuses a short level. LDR then decodes block by block into a small tile and copies
 * out the visible part, while HDR hands the whole level to the ASTC decoder and narrows its
 * floats.
 */
#include "image/decode/internal/basis_uastc.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "image/decode/internal/texture_inflate.h"
#include "image/half_float.h"
#include "native/astc_bridge.h"

namespace velk::image::basis {
namespace {

// The level's blocks, inflated when supercompressed; nothing when short.
std::optional<std::span<const uint8_t>> level_blocks(const UastcLevel& level, std::vector<uint8_t>& inflated) {
  if (level.zstd) {
    auto out = inflate_zstd(level.stored, level.block_bytes);
    if (!out || out->size() < level.block_bytes) return std::nullopt;
    // The returned span points into the caller's vector, so that vector must outlive the span.
    inflated = std::move(*out);
    return std::span<const uint8_t>(inflated).first(size_t(level.block_bytes));
  }
  if (level.stored.size() < level.block_bytes) return std::nullopt;
  return level.stored.first(size_t(level.block_bytes));
}

}  // namespace

BasisStatus transcode_uastc_ldr(const UastcLevel& level, uint8_t* rgba) {
  std::vector<uint8_t> inflated;
  const auto blocks = level_blocks(level, inflated);
  if (!blocks) return BasisStatus::LevelFailed;
  const uint32_t bx = (level.width + 3) / 4, by = (level.height + 3) / 4;
  uint8_t tile[64];
  for (uint32_t y = 0; y < by; ++y)
    for (uint32_t x = 0; x < bx; ++x) {
      if (!decode_uastc_ldr_block(blocks->data() + (size_t(y) * bx + x) * 16, tile)) return BasisStatus::LevelFailed;
      // Edge blocks are clipped: at width 10 the third block has 10 - 8 = 2 visible columns.
      const uint32_t w = std::min(4u, level.width - x * 4), h = std::min(4u, level.height - y * 4);
      for (uint32_t j = 0; j < h; ++j)
        std::memcpy(rgba + (size_t(y * 4 + j) * level.width + x * 4) * 4, tile + j * 16, size_t(w) * 4);
    }
  return BasisStatus::Done;
}

BasisStatus transcode_uastc_hdr(const UastcLevel& level, uint16_t* rgba) {
  std::vector<uint8_t> inflated;
  const auto blocks = level_blocks(level, inflated);
  if (!blocks) return BasisStatus::LevelFailed;
  const size_t values = size_t(level.width) * level.height * 4;
  std::vector<float> floats(values, 0.0f);
  if (astc_decode(blocks->data(), blocks->size(), 4, 4, level.width, level.height, ASTC_BRIDGE_HDR, floats.data()) != 0)
    return BasisStatus::LevelFailed;
  for (size_t i = 0; i < values; ++i) rgba[i] = float_to_half(floats[i]);
  return BasisStatus::Done;
}

}  // namespace velk::image::basis
