// WebP still images through libwebp, scaled while decoding; animations
// through its demux library's animation decoder, which composites each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/anim.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

enum class WebpBitstream : uint8_t { Mixed = 0, Lossy = 1, Lossless = 2 };

struct WebpFeatures {
  uint32_t width = 0;
  uint32_t height = 0;
  bool has_alpha = false;
  bool has_animation = false;
  WebpBitstream format = WebpBitstream::Mixed;
};

// The bitstream features libwebp reads from the header; a status other than
// success is decode-webp-could-not-read with the status code.
Result<WebpFeatures, ImageError> read_webp_features(std::span<const uint8_t> bytes);

// The size the features give (the canvas of an animation).
Result<StoredSize, ImageError> probe_webp(std::span<const uint8_t> bytes, uint64_t page_index);

// A still is decoded straight to the size that covers a fit target (aspect
// kept); an animation gives its first composited frame, area-scaled the same way.
Result<DecodedImage, ImageError> decode_webp(std::span<const uint8_t> bytes, const DecodeCall& call);

// The size, never larger than width x height and keeping its aspect, that
// covers a target smaller on both axes; the full size otherwise.
StoredSize webp_output_size(uint32_t width, uint32_t height, const DecodeTarget& target);

// A frame's delay from its timestamp and the previous one (0 before the first):
// their difference, but 100 ms when that is below 20 ms.
uint32_t webp_frame_delay(int previous_ms, int timestamp_ms);

// The animation decoder over the shared bytes: each frame_source call gives
// the next composited canvas. Opening fails with decode-webp-* messages, or
// with the size error when the canvas is beyond the memory limits.
Result<std::unique_ptr<FrameSource>, ImageError> open_webp_animation(SharedBytes bytes);

// The format row's opener: the source of an animated file, else null.
std::unique_ptr<FrameSource> open_webp_frames(SharedBytes bytes);

// The data of the file's "EXIF" chunk, less a leading "Exif\0\0".
std::optional<std::span<const uint8_t>> webp_find_exif(std::span<const uint8_t> file);

// The format's row in the registry (registry.cpp).
extern const FormatRow kWebPRow;

}  // namespace velk::image
