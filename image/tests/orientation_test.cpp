#include "image/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace velk::image {
namespace orientation_test {

// A pixel buffer whose pixel i holds the 32-bit number i, so every pixel can
// be traced back to its source.
DecodedImage numbered(uint32_t w, uint32_t h, bool with_plane) {
  DecodedImage img;
  img.stored_width = img.full_width = w;
  img.stored_height = img.full_height = h;
  img.pixels.resize(size_t(w) * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) std::memcpy(&img.pixels[i * 4], &i, 4);
  if (with_plane) {
    std::vector<uint16_t> plane(size_t(w) * h * 4);
    for (uint32_t i = 0; i < w * h; ++i)
      for (int c = 0; c < 4; ++c) plane[i * 4 + c] = uint16_t(i * 4 + c);
    img.half_plane = std::move(plane);
  }
  img.opaque = true;
  img.other_flags = 1;
  return img;
}

uint32_t source_of(const DecodedImage& img, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, &img.pixels[(size_t(y) * img.stored_width + x) * 4], 4);
  return v;
}

// The source index of every output pixel, row by row.
using Grid = std::vector<uint32_t>;
struct Shape {
  uint32_t w, h;
  Grid cells;
};

Shape identity(uint32_t w, uint32_t h) {
  Grid g(size_t(w) * h);
  std::iota(g.begin(), g.end(), 0u);
  return {w, h, g};
}

// The two elementary moves, written out plainly: a left-right mirror and a
// quarter turn clockwise.
Shape mirror(const Shape& s) {
  Shape out{s.w, s.h, Grid(s.cells.size())};
  for (uint32_t y = 0; y < s.h; ++y)
    for (uint32_t x = 0; x < s.w; ++x) out.cells[y * s.w + x] = s.cells[y * s.w + (s.w - 1 - x)];
  return out;
}

Shape turn_cw(const Shape& s) {
  Shape out{s.h, s.w, Grid(s.cells.size())};
  // The source's bottom-left corner lands at the top-left.
  for (uint32_t sy = 0; sy < s.h; ++sy)
    for (uint32_t sx = 0; sx < s.w; ++sx) out.cells[sx * out.w + (s.h - 1 - sy)] = s.cells[sy * s.w + sx];
  return out;
}

// What an orientation means: mirror when mirrored, then `turns` quarter turns.
Shape reference(Orientation o, uint32_t w, uint32_t h) {
  static const int turns[8] = {0, 0, 2, 2, 3, 1, 1, 3};
  static const bool mirrored[8] = {false, true, false, true, true, false, true, false};
  Shape s = identity(w, h);
  if (mirrored[o - 1]) s = mirror(s);
  for (int i = 0; i < turns[o - 1]; ++i) s = turn_cw(s);
  return s;
}

void expect_matches_reference(Orientation o, uint32_t w, uint32_t h, bool plane) {
  SCOPED_TRACE(testing::Message() << "orientation " << int(o) << " " << w << "x" << h);
  const DecodedImage out = apply_orientation(o, numbered(w, h, plane));
  const Shape want = reference(o, w, h);
  ASSERT_EQ(out.stored_width, want.w);
  ASSERT_EQ(out.stored_height, want.h);
  EXPECT_EQ(out.full_width, want.w);
  EXPECT_EQ(out.full_height, want.h);
  EXPECT_EQ(out.pending_orientation, 1);
  EXPECT_TRUE(out.opaque);
  EXPECT_EQ(out.other_flags, 1);
  ASSERT_EQ(out.pixels.size(), size_t(w) * h * 4);
  for (uint32_t y = 0; y < want.h; ++y)
    for (uint32_t x = 0; x < want.w; ++x) ASSERT_EQ(source_of(out, x, y), want.cells[y * want.w + x]) << x << "," << y;
  ASSERT_EQ(out.half_plane.has_value(), plane);
  if (plane) {
    for (size_t i = 0; i < want.cells.size(); ++i)
      for (int c = 0; c < 4; ++c) ASSERT_EQ((*out.half_plane)[i * 4 + c], uint16_t(want.cells[i] * 4 + c));
  }
}

TEST(Orientation, EveryValueOnSmallOddSizes) {
  for (Orientation o = 1; o <= 8; ++o) {
    expect_matches_reference(o, 3, 2, false);
    expect_matches_reference(o, 5, 3, true);
    expect_matches_reference(o, 1, 7, true);
    expect_matches_reference(o, 1, 1, true);
  }
}

TEST(Orientation, ManyChunksAndTilesOnALargerImage) {
  // 1031 x 2053 (2 Mi pixels, a worker each 256 Ki): output rows of 2053 or
  // 1031 span several 32-row chunks and partial tiles in both directions.
  for (Orientation o = 2; o <= 8; ++o) expect_matches_reference(o, 1031, 2053, o == 6 || o == 7);
}

TEST(Orientation, NamedCorners) {
  const DecodedImage six = apply_orientation(6, numbered(3, 2, false));
  EXPECT_EQ(source_of(six, 0, 0), 3u);  // the source's bottom-left pixel (0, 1)
  const DecodedImage eight = apply_orientation(8, numbered(3, 2, false));
  EXPECT_EQ(source_of(eight, 0, 0), 2u);  // the source's top-right pixel (2, 0)
  const DecodedImage five = apply_orientation(5, numbered(3, 2, false));
  EXPECT_EQ(source_of(five, 1, 2), 1 * 3 + 2u);  // (x, y) is the source's (y, x)
}

TEST(Orientation, OneMovesTheBufferWithoutCopying) {
  DecodedImage img = numbered(4, 3, false);
  img.pending_orientation = 6;
  const uint8_t* data = img.pixels.data();
  const DecodedImage out = apply_orientation(1, std::move(img));
  EXPECT_EQ(out.pixels.data(), data);
  EXPECT_EQ(out.pending_orientation, 1);
  EXPECT_EQ(out.stored_width, 4u);
}

TEST(Orientation, EmptyBufferStartsNoWork) {
  EXPECT_TRUE(orient_bgra8_pixels(6, {}, 0, 5).empty());
  EXPECT_TRUE(orient_half_pixels(7, {}, 5, 0).empty());
}

TEST(Orientation, ComposersForEveryValue) {
  // value: rotate cw, rotate ccw, flip horizontal, flip vertical
  const Orientation table[8][4] = {
      {6, 8, 2, 4}, {7, 5, 1, 3}, {8, 6, 4, 2}, {5, 7, 3, 1},
      {2, 4, 6, 8}, {3, 1, 5, 7}, {4, 2, 8, 6}, {1, 3, 7, 5},
  };
  for (Orientation o = 1; o <= 8; ++o) {
    SCOPED_TRACE(int(o));
    EXPECT_EQ(orientation_rotate_cw(o), table[o - 1][0]);
    EXPECT_EQ(orientation_rotate_ccw(o), table[o - 1][1]);
    EXPECT_EQ(orientation_flip_horizontal(o), table[o - 1][2]);
    EXPECT_EQ(orientation_flip_vertical(o), table[o - 1][3]);
    const auto parts = orientation_parts(o);
    EXPECT_EQ(orientation_from_parts(parts.turns, parts.mirrored), o);
    EXPECT_EQ(orientation_from_parts(parts.turns + 4, parts.mirrored), o);
    EXPECT_EQ(orientation_from_parts(int(parts.turns) - 4, parts.mirrored), o);
    EXPECT_EQ(orientation_swaps_size(o), parts.turns % 2 == 1);
  }
}

TEST(Orientation, ComposersAgreeWithThePixels) {
  // Showing the stored pixels at o and then turning the view once more is the
  // same picture as showing them at the composed orientation.
  for (Orientation o = 1; o <= 8; ++o) {
    const Shape base = reference(o, 3, 2);
    const Shape cw = turn_cw(base);
    const Shape want_cw = reference(orientation_rotate_cw(o), 3, 2);
    EXPECT_EQ(cw.cells, want_cw.cells) << int(o);
    const Shape mirrored = mirror(base);
    EXPECT_EQ(mirrored.cells, reference(orientation_flip_horizontal(o), 3, 2).cells) << int(o);
  }
}

TEST(OrientationChunks, RowsPerChunkAreWholeTilesOfRows) {
  struct Case {
    size_t rows;
    unsigned workers;
    size_t per_chunk, count;
  };
  const Case cases[] = {
      {100, 8, 32, 4}, {40, 8, 32, 2}, {20, 8, 32, 1}, {5000, 8, 640, 8},
      {1, 8, 32, 1},   {33, 1, 64, 1}, {0, 8, 0, 0},   {256, 8, 32, 8}, {257, 8, 64, 5},
  };
  for (const auto& c : cases) {
    const auto chunks = orientation_chunks(c.rows, c.workers);
    EXPECT_EQ(chunks.rows_per_chunk, c.per_chunk) << c.rows << " rows, " << c.workers << " workers";
    EXPECT_EQ(chunks.count, c.count) << c.rows << " rows, " << c.workers << " workers";
  }
  // The last chunk holds the rest: 5000 rows leave 520 for the eighth.
  const auto big = orientation_chunks(5000, 8);
  EXPECT_EQ(5000 - (big.count - 1) * big.rows_per_chunk, 520u);
  EXPECT_GE(orientation_workers(), 1u);
  EXPECT_LE(orientation_workers(), 8u);
  // A thumbnail is turned on the calling thread; a 12 MP page by them all.
  EXPECT_EQ(orientation_workers(96 * 72), 1u);
  EXPECT_EQ(orientation_workers(0), 1u);
  EXPECT_EQ(orientation_workers((size_t(1) << 19) + 1), std::min(orientation_workers(), 2u));
  EXPECT_EQ(orientation_workers(4000 * 3000), orientation_workers());
}

TEST(OrientationDeathTest, ValuesOutsideOneToEightStop) {
  EXPECT_DEATH(orientation_parts(0), "orientation");
  EXPECT_DEATH(orientation_rotate_cw(9), "orientation");
  EXPECT_DEATH(apply_orientation(9, numbered(2, 2, false)), "orientation");
  std::vector<uint8_t> short_buffer(4 * 3);
  EXPECT_DEATH(orient_bgra8_pixels(6, short_buffer, 2, 2), "width x height");
}

}  // namespace orientation_test
}  // namespace velk::image
