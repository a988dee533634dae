// What a frame source promises of arbitrary bytes: every frame is the whole
// canvas, premultiplied, with its opaque flag right and a delay of at least
// 20 ms; no crash, no hang.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "image/decode/anim.h"

namespace velk::image::fuzz {

inline void check_frames(FrameSource* source, size_t max_frames) {
  if (!source) return;
  uint32_t width = 0, height = 0;
  for (size_t n = 0; n < max_frames; ++n) {
    auto next = source->next_frame();
    if (!next || !*next) return;
    const DecodedImage& img = (*next)->image;
    if (n == 0) width = img.stored_width, height = img.stored_height;
    if (img.stored_width != width || img.stored_height != height || img.full_width != width) std::abort();
    if (img.pixels.size() != size_t(width) * height * 4 || img.half_plane) std::abort();
    if ((*next)->delay_ms < kMinFrameDelayMs) std::abort();
    bool opaque = true;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
      const uint8_t a = img.pixels[i + 3];
      opaque = opaque && a == 255;
      if (img.pixels[i] > a || img.pixels[i + 1] > a || img.pixels[i + 2] > a) std::abort();
    }
    if (opaque != img.opaque) std::abort();
  }
}

}  // namespace velk::image::fuzz
