// What the codec bridges promise of arbitrary bytes: no crash, no hang, and
// images that keep the record's invariants.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/decode/anim.h"
#include "image/decoded_image.h"

namespace velk::image::fuzz {

inline void check_image(const DecodedImage& img) {
  if (img.stored_width == 0 || img.stored_height == 0) std::abort();
  if (img.stored_width > img.full_width || img.stored_height > img.full_height) std::abort();
  const size_t n = size_t(img.stored_width) * img.stored_height * 4;
  if (img.pixels.size() != n) std::abort();
  if (img.half_plane && img.half_plane->size() != n) std::abort();
  bool opaque = true;
  for (size_t i = 0; i < n; i += 4) {
    const uint8_t a = img.pixels[i + 3];
    opaque = opaque && a == 255;
    // Premultiplied: no colour above its alpha.
    if (img.pixels[i] > a || img.pixels[i + 1] > a || img.pixels[i + 2] > a) std::abort();
  }
  // An image marked opaque is; one with an alpha channel may be marked
  // translucent without being scanned.
  if (img.opaque && !opaque) std::abort();
}

// A few frames of the file's animation, if it has one.
inline void check_frames(const uint8_t* data, size_t size, int max_frames) {
  auto source = open_animation_decoder(std::make_shared<const std::vector<uint8_t>>(data, data + size));
  if (!source) return;
  for (int i = 0; i < max_frames; ++i) {
    auto frame = source->next_frame();
    if (!frame || !*frame) return;
    const DecodedImage& img = (*frame)->image;
    check_image(img);
    if (img.half_plane || img.full_width != img.stored_width) std::abort();
    if ((*frame)->delay_ms < 20) std::abort();
  }
}

}  // namespace velk::image::fuzz
