// Chunks of files written by tiffcp decode to the stored bytes of their
// uncompressed twins (lossless codings) or to what libtiff decodes (JPEG,
// WebP) within 2 levels.
#include "image/decode/tiff_chunk.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "image/tests/fixtures.h"
#include "image/tests/tiff_fixtures.h"

namespace velk::image {
namespace tiff_chunk_test {

using test::joined_bands;
using test::tiff_fixture;

// Every chunk of `name` equals the chunk of `twin`, up to the rows inside the page.
void expect_same_chunks(const std::string& name, const std::string& twin) {
  // A failed ASSERT returns from this helper alone, so a loop in the caller goes on with its next
  // file; the trace names the one that failed.
  SCOPED_TRACE(name);
  const auto file = tiff_fixture(name), twin_file = tiff_fixture(twin);
  ASSERT_TRUE(file && twin_file) << "fixtures missing";
  const auto info = tiff_read_page_info(*file, 0);
  const auto plain = tiff_read_page_info(*twin_file, 0);
  ASSERT_TRUE(info && plain);
  ASSERT_EQ(info->chunks.size(), plain->chunks.size());
  const uint64_t row_bytes = tiff_row_bytes(*plain);
  for (uint64_t i = 0; i < info->chunks.size(); ++i) {
    const auto geo = tiff_chunk_geometry(*info, i);
    const auto stored = plain->chunks[size_t(i)];
    // The twin stores full tiles even where they hang over the bottom of the page, while decoding
    // stops at the page edge. A tile with one row inside the page is compared over one row of
    // bytes; the minimum covers a stored chunk shorter than that.
    const auto expected = stored.first(std::min<size_t>(stored.size(), size_t(row_bytes * geo.rows)));
    const auto got = joined_bands(*info, i);
    ASSERT_EQ(got.size(), expected.size()) << "chunk " << i;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "chunk " << i;
  }
}

TEST(TiffChunks, LosslessCodingsGiveTheUncompressedTwin) {
  const char* layouts[] = {"s1", "s7", "s193", "t64", "planar", "big", "be", "rgb16", "float", "floatbe"};
  for (const std::string layout : layouts) {
    // Predictor 3 is the floating-point one and 2 is plain horizontal differencing, so the file
    // name suffix depends on the sample type.
    const std::string predictor = layout.starts_with("float") ? "3" : "2";
    for (const std::string& coding : std::vector<std::string>{"lzw", "lzw-" + predictor, "zip", "zip-" + predictor,
                                                              "packbits", "lzma", "zstd"})
      expect_same_chunks(layout + "_" + coding + ".tif", layout + "_none.tif");
  }
}

TEST(TiffChunks, FaxCodingsGiveTheBilevelTwin) {
  // The six codings of one row count share a single twin, so they must all decode to the same
  // bits.
  for (const std::string rows : {"1", "7", "193"})
    for (const std::string coding : {"g3-1d", "g3-2d", "g3-2d-fill", "g4", "g4-lsb2msb", "g3-2d-lsb2msb"})
      expect_same_chunks("fax" + rows + "_" + coding + ".tif", "fax" + rows + "_none.tif");
  expect_same_chunks("faxt64_g4.tif", "faxt64_none.tif");
}

// libtiff's RGB reading of every chunk (its JPEG and WebP decoders).
std::vector<std::vector<uint8_t>> libtiff_chunks(const std::string& name) {
  std::vector<std::vector<uint8_t>> out;
  const std::string dir = fixtures::fixture_folder("VELK_FIXTURES_IMAGE_TIFF");
  // An unset fixture folder or a file that will not open yields an empty list, which the caller's
  // count check turns into a failure.
  TIFF* tif = dir.empty() ? nullptr : TIFFOpen((dir + "/" + name).c_str(), "r");
  if (!tif) return out;
  uint16_t compression = 0, photometric = 0;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // Must come before the size query below: for subsampled YCbCr, libtiff reports the packed size
  // until RGB output is chosen, and the buffer would be too small for the upsampled pixels.
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  for (uint32_t i = 0; i < count; ++i) {
    std::vector<uint8_t> chunk(size_t(size), 0);
    const tmsize_t got = tiled ? TIFFReadEncodedTile(tif, i, chunk.data(), size)
                               : TIFFReadEncodedStrip(tif, i, chunk.data(), size);
    // libtiff returns -1 on failure. The empty chunk pushed for it keeps later entries at their
    // own index.
    chunk.resize(got > 0 ? size_t(got) : 0);
    out.push_back(std::move(chunk));
  }
  TIFFClose(tif);
  return out;
}

TEST(TiffChunks, JpegAndWebpMatchTheirLibrariesWithinTwo) {
  std::vector<std::string> names = {"lossyt64_webp-rgba.tif"};
  for (const std::string layout : {"lossy16", "lossyt64"})
    for (const std::string coding : {"jpeg", "jpeg-r", "webp"}) names.push_back(layout + "_" + coding + ".tif");
  for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const auto file = tiff_fixture(name);
      ASSERT_TRUE(file);
      const auto info = tiff_read_page_info(*file, 0);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->decoded_photometric, tiff_photometric::kRgb);
      const size_t samples = size_t(info->samples);
      const auto oracle = libtiff_chunks(name);
      ASSERT_EQ(oracle.size(), info->chunks.size());
      for (uint64_t i = 0; i < info->chunks.size(); ++i) {
        const auto bands = tiff_decode_chunk(*info, i);
        ASSERT_EQ(bands.size(), 1u) << "chunk " << i;
        EXPECT_EQ(bands[0].form, TiffBandForm::Bytes);
        const auto& got = bands[0].data;
        const auto geo = tiff_chunk_geometry(*info, i);
        ASSERT_EQ(got.size(), info->chunk_width * geo.rows * samples);
        // libtiff returns whole tiles, overhang included, so its chunk may be longer than ours,
        // which ends at the page's last row. Both start at the top and keep the full tile width,
        // so one byte index serves both.
        ASSERT_GE(oracle[size_t(i)].size(), got.size());
        int worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, std::abs(int(got[k]) - oracle[size_t(i)][k]));
        EXPECT_LE(worst, 2) << "chunk " << i;
      }
    }
}

TEST(TiffChunks, WorkersSharingOneCounterDecodeEveryChunkOnce) {
  const auto file = tiff_fixture("t64_zip-2.tif");
  ASSERT_TRUE(file);
  const auto info = tiff_read_page_info(*file, 0);
  ASSERT_TRUE(info);
  // Workers report positions in this list, not chunk numbers: position 0 names chunk 19.
  const std::vector<uint64_t> indices = {19, 0, 7, 3, 12, 5, 16, 1};
  std::atomic<size_t> next{0};
  std::vector<std::vector<std::pair<size_t, std::vector<TiffBand>>>> results(3);
  std::vector<std::thread> workers;
  // results has its final size before the threads start, so the references stay valid and each
  // thread writes a slot of its own. The slots may be read only after the joins.
  for (auto& r : results) workers.emplace_back([&] { r = tiff_chunk_worker(next, indices, *info); });
  for (auto& w : workers) w.join();
  std::vector<size_t> seen;
  for (const auto& r : results)
    for (const auto& [position, bands] : r) {
      seen.push_back(position);
      ASSERT_FALSE(bands.empty());
      const auto alone = tiff_decode_chunk(*info, indices[position]);
      EXPECT_EQ(bands.front().data, alone.front().data);
      EXPECT_EQ(bands.front().y, alone.front().y);
    }
  // Which worker takes which position varies from run to run, so the positions are sorted first.
  // Finding 0 to 7 once each shows that none was skipped or decoded twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace tiff_chunk_test
}  // namespace velk::image
