// Shared by the BMP and ICO tests: the files the BMP fixture script writes,
// hand-built bitmap headers, and the comparison with ImageMagick's decode.
#pragma once

#include <cstring>

#include "image/tests/fixtures.h"
#include "image/tests/le_writers.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image::testing {

inline std::string bmp_fixture_dir() { return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_BMP"); }

inline Bytes bmp_fixture(const std::string& name) {
  auto data = os::read_file(bmp_fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? *data : Bytes{};
}


// Compares every pixel of `img` with ImageMagick's straight R G B A decode,
// premultiplied and reordered here; bytes may differ by `tolerance`.
inline void expect_same_pixels(const DecodedImage& img, const Bytes& want, uint32_t width, uint32_t height,
                               int tolerance = 0) {
  ASSERT_EQ(img.stored_width, width);
  ASSERT_EQ(img.stored_height, height);
  ASSERT_EQ(img.full_width, width);
  ASSERT_EQ(img.full_height, height);
  ASSERT_EQ(want.size(), size_t(width) * height * 4);
  ASSERT_EQ(img.pixels.size(), want.size());
  bool all_opaque = true;
  size_t mismatches = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    uint8_t expect[4];
    detail::store_rgba(expect, want[i], want[i + 1], want[i + 2], want[i + 3]);
    all_opaque = all_opaque && want[i + 3] == 255;
    for (int k = 0; k < 4; ++k)
      if (std::abs(int(img.pixels[i + k]) - int(expect[k])) > tolerance && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << int(img.pixels[i + k]) << " want "
                      << int(expect[k]);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(img.opaque, all_opaque);
  EXPECT_EQ(img.pending_orientation, 1);
}

}  // namespace velk::image::testing
