// UASTC levels of a Basis-coded KTX2 file: 16-byte 4x4 blocks, stored plain
// or as one Zstandard frame.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/basis.h"

namespace velk::image::basis {

struct UastcLevel {
  std::span<const uint8_t> stored;
  bool zstd = false;
  uint64_t block_bytes = 0;  // what the blocks of the image take
  uint32_t width = 0, height = 0;
};

// One UASTC LDR block into 16 RGBA8 texels, rows top down; false for a
// reserved mode or a pattern, group code or size the format does not have.
bool decode_uastc_ldr_block(const uint8_t* block, uint8_t* texels);

// UASTC LDR into width x height RGBA8 pixels.
BasisStatus transcode_uastc_ldr(const UastcLevel& level, uint8_t* rgba);
// UASTC HDR (ASTC HDR 4x4 blocks) into width x height RGBA halves.
BasisStatus transcode_uastc_hdr(const UastcLevel& level, uint16_t* rgba);

}  // namespace velk::image::basis
