// The TIFF files of make_tiff_fixtures.sh, a chunk decoded back into one
// buffer of its stored rows, and pages written by libtiff.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/decode/tiff_chunk.h"
#include "image/tests/fixtures.h"
#include "kit/core/os.h"

namespace velk::image::test {

inline std::optional<std::vector<uint8_t>> tiff_fixture(const std::string& name) {
  const std::string dir = fixtures::fixture_folder("VELK_FIXTURES_IMAGE_TIFF");
  if (dir.empty()) return std::nullopt;
  auto data = os::read_file(dir + "/" + name);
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

// A page written by libtiff into a temporary file, read back into memory.
template <class Write>
std::vector<uint8_t> libtiff_file(const char* name, Write&& write) {
  const std::string path = os::temp_dir() + "/velk-tiff-" + name + "-" + std::to_string(os::process_id()) + ".tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (!tif) return {};
  write(tif);
  TIFFClose(tif);
  auto data = os::read_file(path);
  EXPECT_TRUE(os::remove_file(path));
  return data ? std::move(*data) : std::vector<uint8_t>{};
}

}  // namespace velk::image::test
