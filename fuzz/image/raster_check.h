// What every raster decoder promises of arbitrary bytes: no crash, no hang,
// and a decoded image that keeps the record's invariants and the probe's size.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/registry.h"

namespace velk::image::fuzz {

// A picture of its stored size, premultiplied, marked opaque exactly when it is.
inline void check_raster(const DecodedImage& img) {
  if (img.stored_width == 0 || img.stored_height == 0) std::abort();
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
  if (opaque != img.opaque) std::abort();
}

// Pictures declared larger than `max_pixels` are only probed: a few bytes
// claiming a large canvas would spend the fuzzer's turn filling it.
inline void check_decoder(std::span<const uint8_t> file, ProbeFn probe, DecodeFn decode,
                          uint64_t max_pixels = UINT64_MAX) {
  const auto size = probe(file, 0);
  if (size && uint64_t(size->width) * size->height > max_pixels) return;
  const auto img = decode(file, DecodeCall{});
  if (!img) return;
  if (size && (size->width != img->full_width || size->height != img->full_height)) std::abort();
  check_raster(*img);
}

}  // namespace velk::image::fuzz
