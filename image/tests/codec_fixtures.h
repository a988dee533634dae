// Shared by the WebP, JPEG XL and JPEG 2000 tests: the files the codec
// fixture script writes and the comparison with the reference tools' decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdlib>
#include <string>

#include "image/decode/internal/pixel_store.h"
#include "image/decoded_image.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes codec_fixture(const std::string& name) {
  return fixtures::read_fixture("VELK_FIXTURES_IMAGE_CODECS", name);
}

// Compares premultiplied B G R A pixels with a straight R G B A reference,
// each byte within `tolerance`; returns the largest difference.
inline int max_difference(std::span<const uint8_t> bgra, std::span<const uint8_t> straight_rgba) {
  if (bgra.size() != straight_rgba.size()) {
    ADD_FAILURE() << "sizes differ: " << bgra.size() << " and " << straight_rgba.size();
    return 256;
  }
  int worst = 0;
  for (size_t i = 0; i + 4 <= bgra.size(); i += 4) {
    uint8_t want[4];
    detail::store_rgba(want, straight_rgba[i], straight_rgba[i + 1], straight_rgba[i + 2], straight_rgba[i + 3]);
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(bgra[i + k]) - int(want[k])));
  }
  return worst;
}

inline bool every_alpha_opaque(std::span<const uint8_t> bgra) {
  for (size_t i = 3; i < bgra.size(); i += 4)
    if (bgra[i] != 255) return false;
  return true;
}

}  // namespace velk::image::testing
