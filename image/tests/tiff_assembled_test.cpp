// Pages assembled around one shared strip or tile: the chunk scheduler's
// regimes and batches, pyramids and band-wise reduction of pages too large
// for a canvas, planar refusals, empty chunks and regions of a tiled page.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/tiff_decode.h"
#include "image/decode/tiff_decode.h"
#include "image/decode/tiff_decode_chunks.h"
#include "image/messages.h"
#include "image/page_region.h"
#include "image/scale.h"
#include "image/tests/error_checks.h"
#include "image/tests/fixtures.h"
#include "image/tests/tiff_writer.h"
#include "kit/core/os.h"

namespace velk::image {
namespace tiff_assembled_test {

using Bytes = std::vector<uint8_t>;
using test::long_tag;
using test::short_tag;
using test::TiffTestTag;
using test::TiffWriter;

// Packs data as a zlib stream, the form TIFF compression 8 holds. compressBound gives the largest
// size the result can have, so one call has room enough; compress2 then sets `size` to the bytes
// really written, and the buffer is cut to that.
Bytes deflate(const Bytes& data) {
  uLongf size = compressBound(uLong(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), uLong(data.size()), 6);
  out.resize(size);
  return out;
}

// Describes a page for add_page. The tests fill it by position, as in {6250, 5000, 3, 256, 256,
// false, 8, 1}, so a new field belongs at the end.
struct Layout {
  uint64_t width = 0, height = 0;
  uint64_t samples = 3;
  uint64_t chunk_width = 0;  // 0: strips
  // Rows in a strip or tile. add_page divides by it, so every layout must set it.
  uint64_t chunk_height = 0;
  bool planar = false;
  // 1 stores the chunk as it is, 8 means deflate; the chunk given to add_page must already be in
  // that form.
  uint64_t compression = 1;
  // 1 marks a reduced version of another page, which makes the directory a pyramid level.
  uint64_t subfile = 0;
};

// One directory whose every chunk is `chunk` (or unreadable where `empty` says).
void add_page(TiffWriter& w, const Layout& l, uint64_t chunk_at, uint64_t chunk_size,
              const std::vector<bool>& empty = {}) {
  // Strips span the page, so `across` becomes 1 for them. Both divisions round up to include
  // partly filled edge tiles: 20000 / 256 is 78.1, so 79 tiles each way.
  const uint64_t cw = l.chunk_width ? l.chunk_width : l.width;
  const uint64_t across = (l.width + cw - 1) / cw, down = (l.height + l.chunk_height - 1) / l.chunk_height;
  // Planar pages list a full set of chunks for each sample: 60000 x 60000 in tiles of 4096 is 15 *
  // 15 * 3 = 675 entries.
  const uint64_t count = across * down * (l.planar ? l.samples : 1);
  // All entries point at the same blob, so a page of billions of pixels costs the file one chunk
  // and two lists of numbers.
  std::vector<uint64_t> offsets(count, chunk_at), sizes(count, chunk_size);
  // Chunks past the end of the file read as nothing.
  for (size_t i = 0; i < empty.size() && i < count; ++i)
    if (empty[i]) offsets[i] = 0xFFFFFF00;
  // TIFF wants directory entries in ascending tag order, so the tags are pushed in that order.
  // This is why the strip tags come in two parts around 277 and the tile tags come last.
  std::vector<TiffTestTag> tags = {long_tag(254, {l.subfile}), long_tag(256, {l.width}), long_tag(257, {l.height}),
                                   short_tag(258, std::vector<uint64_t>(l.samples, 8)), short_tag(259, {l.compression}),
                                   short_tag(262, {l.samples >= 3 ? 2u : 1u})};
  if (!l.chunk_width) tags.push_back(long_tag(273, offsets));
  tags.push_back(short_tag(277, {l.samples}));
  if (!l.chunk_width) {
    tags.push_back(long_tag(278, {l.chunk_height}));
    tags.push_back(long_tag(279, sizes));
  }
  tags.push_back(short_tag(284, {l.planar ? 2u : 1u}));
  if (l.chunk_width) {
    tags.push_back(long_tag(322, {l.chunk_width}));
    tags.push_back(long_tag(323, {l.chunk_height}));
    tags.push_back(long_tag(324, offsets));
    tags.push_back(long_tag(325, sizes));
  }
  w.add_ifd(tags);
}

// A chunk of `samples` bytes per pixel whose pixel (x, y) is (x, y, x ^ y)
// (the first samples of it).
Bytes pattern_chunk(uint64_t cw, uint64_t ch, uint64_t samples) {
  Bytes out(cw * ch * samples);
  for (uint64_t y = 0; y < ch; ++y)
    for (uint64_t x = 0; x < cw; ++x)
      for (uint64_t s = 0; s < samples; ++s)
        out[(y * cw + x) * samples + s] = uint8_t(s == 0 ? x : s == 1 ? y : (x ^ y));
  return out;
}

// A whole file with one page. The blob goes in first because the directory has to hold its offset.
// `empty` is indexed in chunk order, row by row, and may be shorter than the chunk list.
Bytes one_chunk_page(const Layout& l, const Bytes& chunk, const std::vector<bool>& empty = {}) {
  TiffWriter w;
  const uint64_t at = w.add_blob(chunk);
  add_page(w, l, at, chunk.size(), empty);
  return w.bytes();
}

// Builds the error expected for a refused size, to be compared with the decoder's error as a whole
// message.
ImageError size_error(ImageMsg id, uint64_t w, uint64_t h) {
  return format_image_message(id, {{"width", double(w)}, {"height", double(h)}});
}

TEST(TiffChunkScheduling, WindowsAndRegimes) {
  // 100 rows in one strip, grey: the batch regime.
  Layout small{100, 100, 1, 0, 100};
  const Bytes grey = pattern_chunk(100, 100, 1);
  const Bytes page = one_chunk_page(small, grey);
  auto info = tiff_read_page_info(page, 0);
  ASSERT_TRUE(info) << info.error().text;
  // The fill of 7 shows up any write: a target that meets no chunk must leave the canvas alone.
  Bytes canvas(100 * 20 * 4, 7);
  // The window starts at column 100, the first one past the 100-pixel page, so no chunk touches it
  // and the call returns false.
  TiffTarget nothing{canvas, {}, {}, 100, 0, 10, 10};
  EXPECT_FALSE(decode_tiff_chunks(*info, nothing, 0, 1));
  EXPECT_EQ(canvas, Bytes(100 * 20 * 4, 7));
  // An empty chunk range, from 0 to 0, returns false as well.
  EXPECT_FALSE(decode_tiff_chunks(*info, nothing, 0, 0));

  // Rows 40 to 59 of the page. The canvas holds the window alone, so page row 40 is written to
  // canvas row 0.
  TiffTarget rows{canvas, {}, {}, 0, 40, 100, 20};
  std::fill(canvas.begin(), canvas.end(), 0);
  ASSERT_TRUE(decode_tiff_chunks(*info, rows, 0, 1));
  // The grey pattern depends on x alone, so this checks the column; the RGB page below checks rows
  // too.
  for (uint64_t y = 0; y < 20; ++y) EXPECT_EQ(canvas[(y * 100 + 3) * 4], 3) << y;

  // 30000 x 100 RGB in one strip of 9 MB: streamed in bands of 93 rows.
  Layout large{30000, 100, 3, 0, 100};
  const Bytes rgb = pattern_chunk(30000, 100, 3);
  const Bytes big = one_chunk_page(large, rgb);
  auto big_info = tiff_read_page_info(big, 0);
  ASSERT_TRUE(big_info);
  // Keeps the test honest: if the band size grew beyond this strip of 30000 * 100 * 3 = 9,000,000
  // bytes, the page would no longer be streamed and the checks below would prove nothing about
  // bands.
  ASSERT_GT(tiff_chunk_bytes(*big_info), kTiffBandBytes);
  Bytes window(30000 * 20 * 4, 0);
  TiffTarget band{window, {}, {}, 0, 40, 30000, 20};
  ASSERT_TRUE(decode_tiff_chunks(*big_info, band, 0, 1));
  for (uint64_t y = 0; y < 20; ++y) {
    // Column 300 wraps to 44 in red, and green holds the page row, 40 + y, so a window taken from
    // the wrong rows is noticed.
    const uint8_t* p = window.data() + (y * 30000 + 300) * 4;
    EXPECT_EQ(p[2], uint8_t(300)) << y;
    EXPECT_EQ(p[1], uint8_t(40 + y)) << y;
  }
}

TEST(TiffChunkScheduling, TileBatchesGiveTheSameCanvasOnAnyWorkerCount) {
  // 256 x 256 RGBA tiles of 256 KiB: batches of 64.
  Layout l{2048, 2048, 4, 256, 256};
  TiffWriter w;
  std::vector<uint64_t> offsets, sizes;
  for (uint64_t t = 0; t < 64; ++t) {
    Bytes tile = pattern_chunk(256, 256, 4);
    // Full alpha keeps the colours unchanged when they are premultiplied.
    for (size_t i = 3; i < tile.size(); i += 4) tile[i] = 255;
    // Red is shifted by the tile number, so a tile written to another tile's place changes the
    // canvas.
    for (size_t i = 0; i < tile.size(); i += 4) tile[i] = uint8_t(tile[i] + t);
    offsets.push_back(w.add_blob(deflate(tile)));
    // The size is the end of the file so far minus the blob's start, so it must be taken before
    // the next blob is added.
    sizes.push_back(w.bytes().size() - offsets.back());
  }
  w.add_ifd({long_tag(256, {l.width}), long_tag(257, {l.height}), short_tag(258, {8, 8, 8, 8}), short_tag(259, {8}),
             short_tag(262, {2}), short_tag(277, {4}), short_tag(284, {1}), long_tag(322, {256}), long_tag(323, {256}),
             long_tag(324, offsets), long_tag(325, sizes), short_tag(338, {2})});
  auto info = tiff_read_page_info(w.bytes(), 0);
  ASSERT_TRUE(info) << info.error().text;
  // The page has 8 x 8 tiles, so one batch of 64 covers it and all workers share that batch.
  EXPECT_EQ(tiff_batch_length(*info), 64u);
  Bytes reference;
  // One worker runs first and gives the reference. Three do not divide 64 tiles evenly, which
  // brings in uneven shares.
  for (unsigned workers : {1u, 8u, 3u}) {
    Bytes canvas(2048 * 2048 * 4, 0);
    TiffTarget t{canvas, {}, {}, 0, 0, 2048, 2048};
    ASSERT_TRUE(decode_tiff_chunks(*info, t, 0, info->chunks.size(), workers));
    if (reference.empty()) {
      reference = canvas;
      // Tile 9 (row 1, column 1), its pixel (5, 6).
      const uint8_t* p = canvas.data() + ((256 + 6) * 2048 + 256 + 5) * 4;
      // Red is x plus the tile number, 5 + 9 = 14; green carries no shift and stays 6.
      EXPECT_EQ(p[2], 5 + 9);
      EXPECT_EQ(p[1], 6);
    } else {
      EXPECT_EQ(canvas, reference) << workers;
    }
  }
}

TEST(TiffDecodeLevels, PyramidsTakeTheSmallestSufficientLevel) {
  const Bytes tile = deflate(pattern_chunk(256, 256, 3));
  TiffWriter w;
  const uint64_t at = w.add_blob(tile);
  add_page(w, {100000, 80000, 3, 256, 256}, at, tile.size());
  // The levels are a quarter and a sixteenth of the page in each direction: 100000 / 16 is 6250
  // and 80000 / 16 is 5000.
  add_page(w, {25000, 20000, 3, 256, 256, false, 8, 1}, at, tile.size());
  add_page(w, {6250, 5000, 3, 256, 256, false, 8, 1}, at, tile.size());
  const Bytes file = w.bytes();
  // Both levels cover 2000 x 1600, and the smaller is taken. The result keeps that level's size
  // instead of being scaled down to the target, while the full size still reports the page itself.
  auto image = decode_tiff(file, 0, DecodeTarget{1, 2000, 1600});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->stored_width, 6250u);
  EXPECT_EQ(image->stored_height, 5000u);
  EXPECT_EQ(image->full_width, 100000u);
  EXPECT_EQ(image->full_height, 80000u);

  // Fit off: the target is the largest in-memory size, which neither level
  // serves, so the page is reduced band by band.
  const ImageSize full = reduced_canvas_size(100000, 80000, DecodeTarget{});
  const auto levels = tiff_reduced_levels(file, 0);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_FALSE(tiff_detail::choose_tiff_level(levels, full.width, full.height));
  auto info = tiff_read_page_info(file, 0);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_LE(tiff_chunk_bytes(*info), kTiffBatchBytes);

  // The first three levels have the same area of 12,000,000 pixels and all cover 2000 x 1500. The
  // first in the list wins, although its directory number is the highest of the three.
  const std::vector<TiffLevel> equal = {{3, 4000, 3000}, {1, 3000, 4000}, {2, 4000, 3000}, {4, 8000, 6000}};
  EXPECT_EQ(tiff_detail::choose_tiff_level(equal, 2000, 1500), (TiffLevel{3, 4000, 3000}));
  // A width of 5000 rules out all but the last level, and 9000 rules that one out too, which
  // leaves no level at all.
  EXPECT_EQ(tiff_detail::choose_tiff_level(equal, 5000, 3000), (TiffLevel{4, 8000, 6000}));
  EXPECT_FALSE(tiff_detail::choose_tiff_level(equal, 9000, 3000));
}

TEST(TiffDecodeLevels, WideStripsAreReducedInSlices) {
  // 70,000 x 1,000 RGB, one row per strip: slices of 29 rows. (A page file
  // cannot hold strips wider than 65536, so the plan is shown on its
  // description alone.)
  TiffPageInfo wide;
  // The expected slice is the most rows whose RGBA pixels fit in 8 MiB (8,388,608 bytes): 70000 *
  // 4 * 29 is 8,120,000, and a 30th row would make 8,400,000.
  wide.width = wide.chunk_width = 70000;
  wide.height = 1000;
  wide.chunk_height = 1;
  wide.samples = 3;
  wide.bits = 8;
  const auto slices = tiff_detail::plan_tiff_reduction(wide);
  // 1000 / 29 is 34.5, so there are 34 full slices, which end at row 986, and one of the remaining
  // 14 rows.
  ASSERT_EQ(slices.size(), 35u);
  // A slice holds its first row, its row count and its chunk range with the end excluded. With one
  // row per strip the chunk numbers equal the row numbers.
  for (size_t i = 0; i + 1 < slices.size(); ++i)
    EXPECT_EQ(slices[i], (tiff_detail::TiffSlice{i * 29, 29, i * 29, i * 29 + 29}));
  EXPECT_EQ(slices.back(), (tiff_detail::TiffSlice{986, 14, 986, 1000}));

  // 64 x 70,000, one row per strip, is too tall for a canvas: reduced in
  // slices of 32,768 rows, reported at its full size.
  Layout l{64, 70000, 3, 0, 1};
  Bytes row(64 * 3);
  // All rows are equal and grey, so averaging any number of them must give the same row again.
  for (size_t x = 0; x < 64; ++x) row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = uint8_t(x * 4);
  const Bytes page = one_chunk_page(l, row);
  auto image = decode_tiff(page, 0, DecodeTarget{});
  ASSERT_TRUE(image) << image.error().text;
  const ImageSize stored = reduced_canvas_size(64, 70000, DecodeTarget{});
  EXPECT_EQ(image->stored_width, stored.width);
  EXPECT_EQ(image->stored_height, stored.height);
  EXPECT_EQ(image->full_width, 64u);
  EXPECT_EQ(image->full_height, 70000u);
  // A row left out at the seam between slices would stay transparent and clear this flag.
  EXPECT_TRUE(image->opaque);
  const uint32_t w = stored.width;
  // The first, middle and last rows must equal the first one, which shows any fault that builds up
  // down the page.
  for (uint32_t y : {0u, stored.height / 2, stored.height - 1})
    EXPECT_EQ(Bytes(image->pixels.begin() + size_t(y) * w * 4, image->pixels.begin() + size_t(y + 1) * w * 4),
              Bytes(image->pixels.begin(), image->pixels.begin() + size_t(w) * 4));
}

TEST(TiffDecodeLevels, TallStripsAreDecodedOnceAcrossTheirSlicesAndMatchAWholeReduction) {
  // Grey strips of 128 rows, 60,000 wide: slices of 34 rows, four per strip.
  Layout l{60000, 256, 1, 0, 128};
  // The page's two strips share this blob. The values wrap, as 127 * 2 + 59 is 313, so there are
  // sharp jumps that a wrongly weighted average would show.
  Bytes strip(60000 * 128);
  for (size_t y = 0; y < 128; ++y)
    for (size_t x = 0; x < 60000; ++x) strip[y * 60000 + x] = uint8_t(y * 2 + x / 1000);
  const Bytes page = one_chunk_page(l, deflate(strip));
  auto info = tiff_read_page_info(page, 0);
  ASSERT_TRUE(info) << info.error().text;
  const auto slices = tiff_detail::plan_tiff_reduction(*info);
  // Each strip of 128 rows splits into 34 + 34 + 34 + 26, four slices for each of the two strips.
  ASSERT_EQ(slices.size(), 8u);
  // The fourth slice stops at 26 rows so as not to reach into the next strip. Each slice then
  // needs one strip, and the next strip starts a fresh slice at row 128.
  EXPECT_EQ(slices[3], (tiff_detail::TiffSlice{102, 26, 0, 1}));
  EXPECT_EQ(slices[4], (tiff_detail::TiffSlice{128, 34, 1, 2}));
  // Each output row averages 256 / 20 = 12.8 page rows, so some straddle two slices: output row 2
  // covers rows 25.6 to 38.4, across the seam at 34. Its partial sum has to carry over from one
  // slice to the next.
  auto reduced = tiff_detail::reduce_tiff_page(*info, 600, 20);
  ASSERT_TRUE(reduced) << reduced.error().text;
  // At 60000 x 256 the page still fits a canvas, so it can be decoded whole and then resized as
  // the reference.
  auto whole = decode_tiff(page, 0, DecodeTarget{});
  ASSERT_TRUE(whole) << whole.error().text;
  const DecodedImage expected = resize_area(*whole, 600, 20);
  // The match is exact, without tolerance: working in slices must not change the rounding.
  EXPECT_EQ(reduced->pixels, expected.pixels);
  EXPECT_EQ(reduced->stored_width, 600u);
  EXPECT_EQ(reduced->full_width, 60000u);
}

TEST(TiffDecodeLevels, PlanarPagesBeyondTheCanvasAreRefused) {
  const Bytes plane = pattern_chunk(4096, 4096, 1);
  // Both sides would be accepted, but the area is too large: 60000 * 60000 * 4 is 14.4 GB. Pages
  // with interleaved samples are reduced in slices at such sizes; planar ones are refused.
  auto a = decode_tiff(one_chunk_page({60000, 60000, 3, 4096, 4096, true}, deflate(plane)), 0, DecodeTarget{});
  ASSERT_FALSE(a);
  EXPECT_TRUE(testing::same_message(a.error(), size_error(ImageMsg::DecodeImageTooLargeX, 60000, 60000)));
  // Here the width of 70000 is refused by itself, which gives a different message from the one for
  // too large an area.
  auto b = decode_tiff(one_chunk_page({70000, 4000, 3, 4096, 4096, true}, deflate(plane)), 0, DecodeTarget{});
  ASSERT_FALSE(b);
  EXPECT_TRUE(testing::same_message(b.error(), size_error(ImageMsg::DecodeInvalidImageSizeX, 70000, 4000)));
}

TEST(TiffDecodeLevels, EmptyAndMissingChunks) {
  const Bytes tile = pattern_chunk(16, 16, 3);
  // 64 x 64 in tiles of 16 makes 16 tiles, all of them empty. A page without one readable chunk is
  // an error, not a blank image.
  auto none = decode_tiff(one_chunk_page({64, 64, 3, 16, 16}, tile, std::vector<bool>(16, true)), 0, DecodeTarget{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, image_message_text(ImageMsg::DecodeTiffCouldNotDecode));
  // Strips 2 and 3 of 4 are empty: the lower half stays transparent.
  auto half = decode_tiff(one_chunk_page({16, 64, 3, 0, 16}, tile, {false, false, true, true}), 0, DecodeTarget{});
  ASSERT_TRUE(half) << half.error().text;
  EXPECT_FALSE(half->opaque);
  // Row 31 is the last one of the second strip and row 32 the first of the empty third, so these
  // two lines pin the exact border.
  EXPECT_EQ(half->pixels[(31 * 16 + 5) * 4 + 3], 255);
  EXPECT_EQ(half->pixels[(32 * 16 + 5) * 4 + 3], 0);
  EXPECT_EQ(half->pixels[(63 * 16 + 15) * 4 + 3], 0);
}

TEST(TiffDecodeLevels, AHugePageListingFewTilesEndsWithItsLastTile) {
  // 262,144 x 262,144 declared, four 16 x 16 tiles listed: the reduction
  // stops after the first row of tiles instead of walking 16,384 of them.
  const Bytes tile = pattern_chunk(16, 16, 3);
  TiffWriter w;
  const uint64_t at = w.add_blob(tile);
  // Written by hand because add_page would list every tile, 16384 * 16384 or about 268 million
  // entries. The four listed ones all lie in the first row of tiles.
  w.add_ifd({long_tag(256, {262144}), long_tag(257, {262144}), short_tag(258, {8, 8, 8}), short_tag(259, {1}),
             short_tag(262, {2}), short_tag(277, {3}), short_tag(284, {1}), long_tag(322, {16}), long_tag(323, {16}),
             long_tag(324, {at, at, at, at}), long_tag(325, {tile.size(), tile.size(), tile.size(), tile.size()})});
  auto image = decode_tiff(w.bytes(), 0, DecodeTarget{1, 64, 64});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->full_width, 262144u);
  EXPECT_EQ(image->stored_width, 64u);
  // The tiles that are not listed leave most of the page transparent.
  EXPECT_FALSE(image->opaque);
}

TEST(TiffRegion, RegionOfATiledPageEqualsThatCropOfTheTiles) {
  const Bytes pixels = pattern_chunk(256, 256, 3);
  const Bytes page = one_chunk_page({20000, 20000, 3, 256, 256, false, 8}, deflate(pixels));
  // 300 x 200 at (10,100, 5,000) of the page at full scale, across tile edges.
  auto region = decode_page_region(page, DecodeOptions{}, {10100, 5000, 300, 200, 20000, 20000});
  // Column 10100 is column 116 of its tile and row 5000 is row 136. The region crosses tile edges
  // at column 10240 and row 5120, so it is put together from four tiles.
  ASSERT_TRUE(region) << region.error().text;
  ASSERT_EQ(region->stored_width, 300u);
  ASSERT_EQ(region->stored_height, 200u);
  for (uint32_t y = 0; y < 200; y += 7) {
    for (uint32_t x = 0; x < 300; x += 3) {
      // Every tile is the same, so the expected pixel follows from the page position modulo 256.
      const uint32_t px = (10100 + x) % 256, py = (5000 + y) % 256;
      const uint8_t* p = region->pixels.data() + (size_t(y) * 300 + x) * 4;
      ASSERT_EQ(p[2], uint8_t(px)) << x << "," << y;
      ASSERT_EQ(p[1], uint8_t(py)) << x << "," << y;
      ASSERT_EQ(p[0], uint8_t(px ^ py)) << x << "," << y;
    }
  }
}

TEST(TiffDecodeCmyk, APageWithAProfileGoesThroughItsTransform) {
  const auto profile = os::read_file(fixtures::fixture_folder("VELK_FIXTURES_IMAGE_ICC") + "/cmyk.icc");
  ASSERT_TRUE(profile) << "fixture cmyk.icc missing";
  Bytes inks(8 * 2 * 4);
  // 37 is odd, so the 64 ink bytes are all different and a swapped ink or pixel cannot go
  // unnoticed.
  for (size_t i = 0; i < inks.size(); ++i) inks[i] = uint8_t(i * 37);
  TiffWriter w;
  const uint64_t at = w.add_blob(inks);
  // Photometric 5 is CMYK with four inks per pixel, and tag 34675 carries the ICC profile.
  w.add_ifd({long_tag(256, {8}), long_tag(257, {2}), short_tag(258, {8, 8, 8, 8}), short_tag(259, {1}),
             short_tag(262, {5}), long_tag(273, {at}), short_tag(277, {4}), long_tag(278, {2}),
             long_tag(279, {inks.size()}), {34675, test::tiff_type::kUndefined, {profile->begin(), profile->end()}}});
  auto info = tiff_read_page_info(w.bytes(), 0);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->cmyk_transform);
  Bytes rgb(16 * 3);
  // The expected colours come from the page's own transform, so the test checks that the decoder
  // applies it and in which order it stores the result, not the colour values as such.
  info->cmyk_transform->convert(inks, rgb);
  auto image = decode_tiff(w.bytes(), 0, DecodeTarget{});
  ASSERT_TRUE(image) << image.error().text;
  for (size_t i = 0; i < 16; ++i) {
    // The transform writes red first, while the canvas stores blue first.
    EXPECT_EQ(image->pixels[i * 4 + 2], rgb[i * 3]) << i;
    EXPECT_EQ(image->pixels[i * 4 + 1], rgb[i * 3 + 1]) << i;
    EXPECT_EQ(image->pixels[i * 4], rgb[i * 3 + 2]) << i;
  }
  // The naive product formula gives other colours for these inks.
  const uint8_t naive_red = uint8_t((255 - inks[0]) * (255 - inks[3]) / 255);
  // The first pixel has inks[0] = 0 and inks[3] = 111, for which the formula gives a red of 144.
  // Seeing that value would mean the profile was ignored.
  EXPECT_NE(image->pixels[2], naive_red);
}

// A baseline 4:2:0 JPEG of `rgb`, and TurboJPEG's RGB decoding of it.
Bytes jpeg_of(const Bytes& rgb, int w, int h) {
  tjhandle tj = tjInitCompress();
  // With a null buffer and size 0 TurboJPEG allocates the output itself. It has to be released
  // with tjFree, after the copy into the vector.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}
// JPEG is lossy, so the source pixels cannot serve as the expected result; this decode of the same
// stream does.
Bytes rgb_of(const Bytes& jpeg, int w, int h) {
  tjhandle tj = tjInitDecompress();
  Bytes rgb(size_t(w) * h * 3);
  tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0);
  tjDestroy(tj);
  return rgb;
}

// An old-style JPEG page of 64 x 48 of one strip and an interchange stream.
Bytes old_jpeg_page(const Bytes& jpeg, const Bytes& strip) {
  TiffWriter w;
  // The stream and the strip are separate blobs, so a test can spoil one and show which of them
  // the decoder read.
  const uint64_t at = w.add_blob(jpeg);
  const uint64_t strip_at = w.add_blob(strip);
  // Compression 6 is old-style JPEG. Tags 513 and 514 give the stream's offset and length, and the
  // 2, 2 of tag 530 matches the 4:2:0 sampling that jpeg_of uses.
  w.add_ifd({long_tag(256, {64}), long_tag(257, {48}), short_tag(258, {8, 8, 8}), short_tag(259, {6}),
             short_tag(262, {6}), long_tag(273, {strip_at}), short_tag(277, {3}), long_tag(278, {48}),
             long_tag(279, {strip.size()}), long_tag(513, {at}), long_tag(514, {jpeg.size()}), short_tag(530, {2, 2})});
  return w.bytes();
}

TEST(TiffDecodeOldJpeg, AWholeInterchangeStreamIsDecodedInOneCall) {
  const Bytes rgb = pattern_chunk(64, 48, 3);
  const Bytes jpeg = jpeg_of(rgb, 64, 48);
  const Bytes expected = rgb_of(jpeg, 64, 48);
  // The strip itself is unreadable: only the whole stream can give pixels.
  auto image = decode_tiff(old_jpeg_page(jpeg, Bytes(64, 0x5A)), 0, DecodeTarget{});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_TRUE(image->opaque);
  // Exact equality holds because the whole stream decodes to the same pixels as one direct
  // TurboJPEG call.
  for (size_t i = 0; i < size_t(64) * 48; ++i) {
    ASSERT_EQ(image->pixels[i * 4 + 2], expected[i * 3]) << i;
    ASSERT_EQ(image->pixels[i * 4 + 1], expected[i * 3 + 1]) << i;
    ASSERT_EQ(image->pixels[i * 4], expected[i * 3 + 2]) << i;
  }
  // A stream 10 pixels narrower than the page goes strip by strip: it fills
  // the strip's left part.
  const Bytes narrow = jpeg_of(pattern_chunk(54, 48, 3), 54, 48);
  const Bytes narrow_rgb = rgb_of(narrow, 54, 48);
  // The narrow stream serves as the strip's data too, so the strip can be decoded by itself.
  auto strips = decode_tiff(old_jpeg_page(narrow, narrow), 0, DecodeTarget{});
  ASSERT_TRUE(strips) << strips.error().text;
  EXPECT_EQ(strips->stored_width, 64u);
  const uint8_t* inside = strips->pixels.data() + (10 * 64 + 10) * 4;
  // The same pixel sits at a different index on each side: the page is 64 pixels wide, the stream
  // 54. A difference of up to 2 is allowed here, unlike in the whole-stream case.
  EXPECT_NEAR(inside[2], narrow_rgb[(10 * 54 + 10) * 3], 2);
  const uint8_t* outside = strips->pixels.data() + (10 * 64 + 60) * 4;
  // Column 60 lies beyond the 54 columns of the stream, so nothing is drawn there.
  EXPECT_EQ(outside[2], 0);
}

}  // namespace tiff_assembled_test
}  // namespace velk::image
