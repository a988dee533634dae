// Shared by the raster decoder tests: hand-built bytes, the files the raster
// fixture script writes, and the comparison with ImageMagick's own decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode/internal/pixel_store.h"
#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image::testing {

using Bytes = std::vector<uint8_t>;
using DecodeFn = Result<DecodedImage, ImageError> (*)(std::span<const uint8_t>, const DecodeCall&);

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

inline std::string raster_fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_RASTER"); }

inline Bytes raster_fixture(const std::string& name) {
  auto data = os::read_file(raster_fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}

// The text of a message without variables, to compare errors with.
inline std::string text_of(ImageMsg id) { return image_error(id).text; }

inline DecodedImage decoded(DecodeFn decode, const Bytes& file) {
  auto r = decode(file, DecodeCall{});
  if (!r) {
    ADD_FAILURE() << "decode failed: " << r.error().text;
    return {};
  }
  return std::move(r).value();
}

inline std::string error_of(DecodeFn decode, const Bytes& file) {
  auto r = decode(file, DecodeCall{});
  return r ? std::string("(decoded)") : r.error().text;
}

// The B G R A bytes of pixel (x, y).
inline std::array<uint8_t, 4> pixel(const DecodedImage& img, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * img.stored_width + x) * 4;
  if (i + 4 > img.pixels.size()) return {0, 0, 0, 0};
  return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}
inline std::array<uint8_t, 4> bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return {b, g, r, a}; }

// Decodes NAME and compares every pixel with NAME.rgba, ImageMagick's
// straight R G B A decode, premultiplied and reordered here.
inline void expect_same_as_imagemagick(DecodeFn decode, const std::string& name, uint32_t width, uint32_t height) {
  SCOPED_TRACE(name);
  const Bytes file = raster_fixture(name);
  const Bytes want = raster_fixture(name + ".rgba");
  const DecodedImage img = decoded(decode, file);
  ASSERT_EQ(img.stored_width, width);
  ASSERT_EQ(img.stored_height, height);
  ASSERT_EQ(img.full_width, width);
  ASSERT_EQ(img.pixels.size(), size_t(width) * height * 4);
  ASSERT_EQ(want.size(), img.pixels.size());
  bool all_opaque = true;
  size_t mismatches = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    uint8_t expect[4];
    detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
    all_opaque = all_opaque && want[i + 3] == 255;
    for (int k = 0; k < 4; ++k)
      if (img.pixels[i + k] != expect[k] && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << int(img.pixels[i + k]) << " want "
                      << int(expect[k]);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(img.opaque, all_opaque);
  EXPECT_EQ(img.pending_orientation, 1);
}

}  // namespace velk::image::testing
