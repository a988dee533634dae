// PVRTC (first generation) and PVRTC2 at 2 and 4 bits per pixel: 8-byte
// blocks whose colours blend across the four blocks around each pixel.
// Pure, thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/texture.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// Straight RGBA8 pixels into `rgba` (width x height x 4 bytes). `payload`
// holds texture_payload_size bytes. The first generation refuses sides that
// are not powers of two (decode-texture-not-supported).
Result<void, ImageError> decode_pvrtc(std::span<const uint8_t> payload, uint32_t width, uint32_t height,
                                      PvrtcTexture format, std::span<uint8_t> rgba);

}  // namespace velk::image
