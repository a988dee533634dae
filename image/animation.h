// Animated pages: whether a file plays, and the source its composited frames
// are pulled from, one at a time, in file order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The file's bytes, shared with the source for as long as it lives.
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// One composited frame: the whole canvas (full size = stored size, B G R A
// premultiplied, no half-float plane, orientation 1) and how long it shows.
struct AnimationFrame {
  DecodedImage image;
  uint32_t delay_ms = 0;
};

// A frame, nothing (the animation has ended) or an error.
using NextFrame = Result<std::optional<AnimationFrame>, ImageError>;

// Used by one thread at a time; dropping it releases its decoder and its
// share of the bytes.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual NextFrame next_frame() = 0;
};

// The source of an animated file, or null: a still file, a format without a
// source, or any failure while opening (the caller keeps the still image).
std::unique_ptr<FrameSource> open_animation_decoder(SharedBytes bytes);

// Whether the file's headers say it plays: any GIF, a PNG with an animation
// chunk, an animated WebP or JPEG XL file, an AVIF or HEIC image sequence
// with a playable picture track.
bool image_animates(std::span<const uint8_t> bytes);

}  // namespace velk::image
