// The TIFF files of make_tiff_fixtures.sh, and a chunk decoded back into
// one buffer of its stored rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/decode/tiff_chunk.h"
#include "kit/core/os.h"

namespace velk::image::test {

inline std::optional<std::vector<uint8_t>> tiff_fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_TIFF");
  if (!dir) return std::nullopt;
  auto data = os::read_file(std::string(dir) + "/" + name);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// The bands of one chunk joined in order; fails the test when they do not
// follow one another down the chunk.
inline std::vector<uint8_t> joined_bands(const TiffPageInfo& info, uint64_t index) {
  const auto geo = tiff_chunk_geometry(info, index);
  std::vector<uint8_t> out;
  uint64_t y = geo.y0;
  for (const TiffBand& band : tiff_decode_chunk(info, index)) {
    EXPECT_EQ(band.x, geo.x0);
    EXPECT_EQ(band.y, y);
    EXPECT_EQ(band.width, geo.width);
    y += band.rows;
    out.insert(out.end(), band.data.begin(), band.data.end());
  }
  return out;
}

}  // namespace velk::image::test
