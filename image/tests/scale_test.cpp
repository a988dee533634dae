/*
 * Checks downscaling by area averaging, where a destination pixel is the mean of the source area
 * it covers. The tests start from the fixed-point weights area_weights makes for one axis, then
 * follow them through resize_area for a whole image, resize_area_rect for part of the destination,
 * and AreaRowScaler for a source that arrives in bands. The routes have to agree byte for byte, so
 * the later tests use resize_area output as their expected value. The helpers build images with
 * four bytes per pixel, optionally with a half-float plane beside them.
 */
#include "image/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "image/half_float.h"
#include "image/internal/scale.h"

namespace velk::image {
namespace scale_test {

// Copies the flat weight list into one list per destination pixel, cut by offset and count, so
// that expected weights can be written as nested lists.
std::vector<std::vector<uint32_t>> span_weights(const AreaWeights& w) {
  std::vector<std::vector<uint32_t>> out;
  for (const AreaSpan& s : w.spans)
    out.emplace_back(w.weights.begin() + static_cast<ptrdiff_t>(s.offset),
                     w.weights.begin() + static_cast<ptrdiff_t>(s.offset + s.count));
  return out;
}

// Stored and full size start out equal, and the other fields keep their defaults. The pixel count
// is not checked here, so callers pass w * h * 4 bytes.
DecodedImage make_image(uint32_t w, uint32_t h, std::vector<uint8_t> pixels) {
  DecodedImage img;
  img.pixels.assign(pixels.begin(), pixels.end());
  img.full_width = img.stored_width = w;
  img.full_height = img.stored_height = h;
  return img;
}

// The generator is seeded by the caller, so a failure repeats with the same bytes. Alpha is random
// as well, which means colour bytes may exceed it. Plane values are drawn after the bytes, so
// asking for a plane leaves the pixels of a given seed unchanged.
DecodedImage random_image(uint32_t w, uint32_t h, uint32_t seed, bool with_plane = false) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (auto& b : px) b = static_cast<uint8_t>(rng());
  DecodedImage img = make_image(w, h, std::move(px));
  if (with_plane) {
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    std::vector<uint16_t> plane(size_t(w) * h * 4);
    for (auto& v : plane) v = float_to_half(value(rng));
    img.half_plane = std::move(plane);
  }
  return img;
}

TEST(AreaWeights, MatchTheWorkedExamples) {
  struct Case {
    uint32_t from, to;
    std::vector<std::vector<uint32_t>> weights;
  };
  // Weights are in units of 1/16384 and each span sums to exactly 16384. For 5 -> 3 the first
  // pixel covers 1 and 2/3 of its 5/3 source pixels: 0.6 and 0.4, or 9830 and 6554. For 3 -> 1
  // three times 5461 is one short, and the last weight takes it; for 7 -> 3 the first span would
  // round to 7022, 7022, 2341, one too many, and the later of the two largest gives it back.
  const Case cases[] = {
      {4, 2, {{8192, 8192}, {8192, 8192}}},
      {3, 2, {{10923, 5461}, {5461, 10923}}},
      {3, 1, {{5461, 5461, 5462}}},
      {5, 3, {{9830, 6554}, {3277, 9830, 3277}, {6554, 9830}}},
      {7, 3, {{7022, 7021, 2341}, {4681, 7022, 4681}, {2341, 7022, 7021}}},
      {3, 3, {{16384}, {16384}, {16384}}},
  };
  for (const Case& c : cases) {
    const AreaWeights w = area_weights(c.from, c.to, 0, c.to);
    EXPECT_EQ(span_weights(w), c.weights) << c.from << " -> " << c.to;
  }
  const AreaWeights w73 = area_weights(7, 3, 0, 3);
  ASSERT_EQ(w73.spans.size(), 3u);
  // The spans meet at 7/3 and 14/3, inside source pixels 2 and 4, so neighbouring spans share
  // those pixels and start there.
  EXPECT_EQ(w73.spans[0].first, 0u);
  EXPECT_EQ(w73.spans[1].first, 2u);
  EXPECT_EQ(w73.spans[2].first, 4u);
  EXPECT_EQ(w73.max_span, 3u);
}

TEST(AreaWeights, ARunIsTheMatchingPartOfTheWhole) {
  const AreaWeights whole = area_weights(1000, 37, 0, 37);
  // Asks for 9 destination pixels from number 11 on. Only first and the weights are compared:
  // offset indexes each result's own weight list, so it may differ between the two.
  const AreaWeights part = area_weights(1000, 37, 11, 9);
  ASSERT_EQ(part.spans.size(), 9u);
  const auto all = span_weights(whole);
  const auto some = span_weights(part);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(part.spans[i].first, whole.spans[11 + i].first);
    EXPECT_EQ(some[i], all[11 + i]);
  }
}

// Thousands of source pixels per destination pixel: plain rounding would
// leave more excess than the largest weight can give back.
TEST(AreaWeights, LongSpansStayNonNegativeAndSumToOne) {
  // 6000 -> 1 gives each pixel 2.73 units; rounded to 3 they would total 18000, an excess of 1616
  // over 16384. 2^20 -> 3 is the opposite case: about 0.05 units each, which would all round to 0.
  for (const auto& [from, to] : {std::pair{6000u, 1u}, {100000u, 16u}, {60000u, 9u}, {1u << 20, 3u}}) {
    const AreaWeights w = area_weights(from, to, 0, to);
    for (const auto& span : span_weights(w)) {
      uint64_t sum = 0;
      for (uint32_t v : span) {
        // The weights are unsigned, so one pushed below zero would wrap to a huge number and break
        // this upper bound.
        EXPECT_LE(v, kAreaWeightOne);
        sum += v;
      }
      EXPECT_EQ(sum, kAreaWeightOne) << from << " -> " << to;
    }
  }
  // A flat row stays flat.
  const DecodedImage flat = make_image(6000, 1, std::vector<uint8_t>(6000 * 4, 200));
  EXPECT_EQ(resize_area(flat, 1, 1).pixels, std::vector<uint8_t>(4, 200));
}

TEST(ResizeArea, AveragesAndRoundsHalvesUp) {
  struct Case {
    std::vector<uint8_t> row;  // one row of pixels
    uint32_t to;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {{0, 1, 10, 255, 255, 2, 11, 255}, 1, {128, 2, 11, 255}},   // 127.5, 1.5, 10.5 round up
      {{0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0}, 1, {85, 85, 85, 85}},
      {{30, 60, 90, 120, 30, 60, 90, 120, 30, 60, 90, 120}, 2, {30, 60, 90, 120, 30, 60, 90, 120}},
      // 3 -> 2: (2 x 0 + 1 x 255) / 3 = 85, (1 x 255 + 2 x 255) / 3 = 255.
      {{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}, 2, {85, 85, 85, 85, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    const auto w = static_cast<uint32_t>(c.row.size() / 4);
    EXPECT_EQ(resize_area(make_image(w, 1, c.row), c.to, 1).pixels, c.want);
  }
  // The same along the other axis.
  const DecodedImage column = make_image(1, 2, {0, 1, 10, 255, 255, 2, 11, 255});
  // Here the halves are rounded by the column stage: 8192 x 65280 + 2^21 is exactly 2^29, and
  // shifted right by 22 that is 128.
  EXPECT_EQ(resize_area(column, 1, 1).pixels, (std::vector<uint8_t>{128, 2, 11, 255}));
}

// Against the exact area mean computed in doubles from the pixel coverage:
// the fixed-point weights and two roundings stay within one level.
TEST(ResizeArea, StaysWithinOneLevelOfTheExactMean) {
  // Length of the overlap between the interval a0 to a1 and source pixel j, which spans j to j +
  // 1; zero when they do not touch. For 1.5 to 3 and j = 1 it is 2 - 1.5 = 0.5.
  const auto coverage = [](double a0, double a1, uint32_t j) {
    return std::max(0.0, std::min(a1, double(j) + 1) - std::max(a0, double(j)));
  };
  struct Size {
    uint32_t w, h, tw, th;
  };
  for (const Size& s : {Size{31, 17, 7, 5}, Size{100, 3, 33, 2}, Size{9, 64, 4, 10}}) {
    const DecodedImage img = random_image(s.w, s.h, s.w * 7 + s.h);
    const DecodedImage out = resize_area(img, s.tw, s.th);
    const double sx = double(s.w) / s.tw, sy = double(s.h) / s.th;
    for (uint32_t y = 0; y < s.th; ++y)
      for (uint32_t x = 0; x < s.tw; ++x)
        for (int c = 0; c < 4; ++c) {
          double sum = 0;
          for (uint32_t j = 0; j < s.h; ++j)
            for (uint32_t i = 0; i < s.w; ++i)
              sum += coverage(x * sx, (x + 1) * sx, i) * coverage(y * sy, (y + 1) * sy, j) *
                     img.pixels[(size_t(j) * s.w + i) * 4 + c];
          // The coverages of one destination pixel add up to its area in source pixels, sx * sy,
          // so dividing by that turns the sum into a mean.
          const double mean = sum / (sx * sy);
          ASSERT_NEAR(out.pixels[(size_t(y) * s.tw + x) * 4 + c], mean, 1.0) << x << "," << y << "," << c;
        }
  }
}

TEST(ResizeArea, ClampsTheTargetAndKeepsTheRecord) {
  DecodedImage img = random_image(5, 4, 1);
  // The full size is made different from the stored size, so the checks below can tell a copied
  // full size from one recomputed from the result.
  img.full_width = 50;
  img.full_height = 40;
  img.opaque = true;
  img.other_flags = 0x5A;
  img.pending_orientation = 6;

  // A target of 0 is raised to 1 on both axes.
  const DecodedImage tiny = resize_area(img, 0, 0);
  EXPECT_EQ(tiny.stored_width, 1u);
  EXPECT_EQ(tiny.stored_height, 1u);
  EXPECT_EQ(tiny.pixels.size(), 4u);

  // Targets above the stored size are lowered to it, 500 to 5 and 9 to 4, so nothing is enlarged
  // and the pixels come back unchanged.
  const DecodedImage same = resize_area(img, 500, 9);
  EXPECT_EQ(same.stored_width, 5u);
  EXPECT_EQ(same.stored_height, 4u);
  EXPECT_EQ(same.pixels, img.pixels);
  EXPECT_EQ(same.full_width, 50u);
  EXPECT_EQ(same.full_height, 40u);
  EXPECT_TRUE(same.opaque);
  EXPECT_EQ(same.other_flags, 0x5A);
  EXPECT_EQ(same.pending_orientation, 6);
  EXPECT_FALSE(same.half_plane.has_value());
}

TEST(ResizeArea, OpaqueStaysOpaque) {
  DecodedImage img = random_image(37, 23, 2);
  // Only alpha is forced to 255. Because the weights of a span sum to exactly one, the mean of
  // equal bytes is that byte, and the result can still be treated as opaque.
  for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
  const DecodedImage out = resize_area(img, 10, 7);
  for (size_t i = 3; i < out.pixels.size(); i += 4) ASSERT_EQ(out.pixels[i], 255);
}

TEST(ResizeArea, ScalesTheHalfPlane) {
  DecodedImage img = make_image(4, 2, std::vector<uint8_t>(4 * 2 * 4, 0));
  const float inf = INFINITY;
  // Row 0: pixels (1,3) then (0.25, 0.75); row 1: (inf-bearing, NaN-bearing).
  const float values[2][4][4] = {
      {{1, 2, 0, 1}, {3, 2, 0, 1}, {0.25f, -1, 8, 1}, {0.75f, 1, 8, 1}},
      {{1, 2, 0, 1}, {3, 2, 0, 1}, {inf, 0, 8, 1}, {0, NAN, 8, 1}},
  };
  std::vector<uint16_t> plane;
  for (const auto& row : values)
    for (const auto& px : row)
      for (float v : px) plane.push_back(float_to_half(v));
  img.half_plane = plane;

  // Each destination pixel averages a 2 x 2 block. The first red value is (1 + 3 + 1 + 3) / 4 = 2,
  // and the 8s in the second block show that values above 1 are not clamped.
  const DecodedImage out = resize_area(img, 2, 1);
  ASSERT_TRUE(out.half_plane.has_value());
  ASSERT_EQ(out.half_plane->size(), 2u * 1 * 4);
  const auto& p = *out.half_plane;
  EXPECT_EQ(p[0], float_to_half(2.0f));
  EXPECT_EQ(p[1], float_to_half(2.0f));
  EXPECT_EQ(p[2], float_to_half(0.0f));
  EXPECT_EQ(p[3], float_to_half(1.0f));
  EXPECT_EQ(p[4], 0x7C00);                    // infinity survives the mean
  // NaN compares unequal to itself and has many bit patterns, so it is tested with isnan instead
  // of against a fixed value.
  EXPECT_TRUE(std::isnan(half_to_float(p[5])));  // and so does NaN
  EXPECT_EQ(p[6], float_to_half(8.0f));
  EXPECT_EQ(p[7], float_to_half(1.0f));
}

TEST(ResizeArea, WorkerCountDoesNotChangeTheBytes) {
  // The plane is included so that both the byte path and the half-float path are compared across
  // worker counts.
  const DecodedImage img = random_image(203, 131, 3, true);
  const DecodedImage one = scale_detail::resize_area(img, 37, 20, 1);
  for (unsigned workers : {2u, 3u, 8u}) {
    const DecodedImage many = scale_detail::resize_area(img, 37, 20, workers);
    EXPECT_EQ(many.pixels, one.pixels) << workers;
    EXPECT_EQ(*many.half_plane, *one.half_plane) << workers;
  }
}

// The bytes are the two fixed-point stages written plainly: each span of a
// row (sum of weight x byte + 32) >> 6, then down the columns (sum of weight
// x value + 2^21) >> 22. The widths give spans of 1 to 13 pixels, odd and
// even, at every start, so each way through the vector pass is taken.
TEST(ResizeArea, EqualsThePlainFixedPointStages) {
  struct Size {
    uint32_t w, h, tw, th;
  };
  // 37 -> 37 gives spans of one pixel, 13 -> 1 a single span of 13, and 4000 -> 96 spans covering
  // 41 2/3 source pixels each.
  for (const Size& s : {Size{13, 5, 1, 2}, Size{61, 7, 9, 3}, Size{64, 9, 6, 4}, Size{37, 11, 37, 5},
                        Size{250, 4, 23, 1}, Size{4000, 3, 96, 1}}) {
    const DecodedImage img = random_image(s.w, s.h, s.w + s.tw);
    const AreaWeights h = area_weights(s.w, s.tw, 0, s.tw), v = area_weights(s.h, s.th, 0, s.th);
    std::vector<uint32_t> inter(size_t(s.h) * s.tw * 4);
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.tw; ++x)
        for (int c = 0; c < 4; ++c) {
          uint32_t sum = 0;
          for (uint32_t j = 0; j < h.spans[x].count; ++j)
            sum += h.weights[h.spans[x].offset + j] * img.pixels[(size_t(y) * s.w + h.spans[x].first + j) * 4 + c];
          // Dropping 6 of the 14 weight bits leaves 8 fraction bits: the mean of 0 and 255 is
          // stored as 32640, which is 127.5 x 256. The largest value is 255 x 256 = 65280, so it
          // fits in 16 bits.
          inter[(size_t(y) * s.tw + x) * 4 + c] = (sum + 32) >> 6;
        }
    std::vector<uint8_t> want(size_t(s.tw) * s.th * 4);
    for (uint32_t y = 0; y < s.th; ++y)
      for (size_t k = 0; k < size_t(s.tw) * 4; ++k) {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < v.spans[y].count; ++j)
          sum += v.weights[v.spans[y].offset + j] * inter[(v.spans[y].first + j) * s.tw * 4 + k];
        // 22 is the 14 weight bits plus the 8 fraction bits kept by the row stage. The largest
        // sum, 65280 x 16384 plus the rounding term, stays below 2^32.
        want[size_t(y) * s.tw * 4 + k] = uint8_t((sum + (1u << 21)) >> 22);
      }
    EXPECT_EQ(resize_area(img, s.tw, s.th).pixels, PixelBytes(want)) << s.w << " -> " << s.tw;
  }
}

TEST(ResizeArea, RowChunksPerWorker) {
  struct Case {
    uint64_t rows;
    unsigned workers;
    uint32_t per, chunks;
  };
  // Both numbers are quotients rounded up: 20 rows over 8 workers make 3 rows per chunk, and 20 /
  // 3 gives 7 chunks, the last with 2 rows. Zero rows must give zero chunks without dividing by
  // zero.
  const Case cases[] = {{20, 8, 3, 7}, {1, 8, 1, 1}, {7, 8, 1, 7}, {16, 8, 2, 8}, {1000, 1, 1000, 1}, {0, 8, 0, 0}};
  for (const Case& c : cases) {
    const auto plan = scale_detail::plan_row_chunks(c.rows, c.workers);
    EXPECT_EQ(plan.rows_per_chunk, c.per) << c.rows;
    EXPECT_EQ(plan.chunks, c.chunks) << c.rows;
  }
}

TEST(ResizeAreaRect, WholeRectangleEqualsResizeArea) {
  const DecodedImage img = random_image(64, 45, 4);
  const DecodedImage full = resize_area(img, 21, 13);
  const PixelView view{img.pixels, 64, 45};
  EXPECT_EQ(resize_area_rect(view, 0, 0, 64, 45, 21, 13, {0, 0, 21, 13}), full.pixels);
}

TEST(ResizeAreaRect, ARegionOfTheSourceGivesThoseDestinationPixels) {
  const DecodedImage img = random_image(50, 40, 5);
  const DecodedImage full = resize_area(img, 17, 11);
  const AreaRect rect{5, 3, 7, 4};
  // The spans of the wanted rectangle tell which source pixels it needs, here columns 14 to 35 and
  // rows 10 to 25. Only those are copied into region.
  const AreaWeights hw = area_weights(50, 17, rect.x, rect.width);
  const AreaWeights vw = area_weights(40, 11, rect.y, rect.height);
  const auto x0 = static_cast<uint32_t>(hw.spans.front().first);
  const auto y0 = static_cast<uint32_t>(vw.spans.front().first);
  const auto rw = static_cast<uint32_t>(hw.spans.back().first + hw.spans.back().count - x0);
  const auto rh = static_cast<uint32_t>(vw.spans.back().first + vw.spans.back().count - y0);
  std::vector<uint8_t> region;
  for (uint32_t y = y0; y < y0 + rh; ++y) {
    const auto* row = img.pixels.data() + (size_t(y) * 50 + x0) * 4;
    region.insert(region.end(), row, row + size_t(rw) * 4);
  }
  // The view holds just the cut-out, so its origin x0, y0 and the whole 50 x 40 source size are
  // passed too; the span positions depend on them.
  const auto got = resize_area_rect(PixelView{region, rw, rh}, x0, y0, 50, 40, 17, 11, rect);
  ASSERT_EQ(got.size(), size_t(rect.width) * rect.height * 4);
  // The result is packed at the rectangle's own width, while the full image has 17 pixels per row,
  // hence the two different row steps.
  for (uint32_t y = 0; y < rect.height; ++y)
    for (uint32_t i = 0; i < rect.width * 4; ++i)
      ASSERT_EQ(got[y * rect.width * 4 + i], full.pixels[((rect.y + y) * 17 + rect.x) * 4 + i]) << y << ", " << i;
}

TEST(ScaleRowsHorizontal, KeepsEightFractionBitsAndSkipsAPartialRow) {
  const AreaWeights w = area_weights(2, 1, 0, 1);
  const std::vector<uint8_t> rows = {0, 1, 10, 255, 255, 2, 11, 255, 7, 7, 7, 7, 9, 9, 9, 9};
  // The filler 0xEEEE shows that the half row at the end is left untouched. In the first row
  // 127.5, 1.5, 10.5 and 255 appear multiplied by 256, not yet rounded to bytes.
  std::vector<uint16_t> out(2 * 4 + 2, 0xEEEE);  // two whole rows and a partial one
  scale_rows_horizontal(rows, 2, w, out);
  EXPECT_EQ(out, (std::vector<uint16_t>{32640, 384, 2688, 65280, 2048, 2048, 2048, 2048, 0xEEEE, 0xEEEE}));
}

TEST(AreaRowScaler, BandsOfAnyHeightGiveResizeAreaBytes) {
  std::mt19937 rng(6);
  struct Size {
    uint32_t w, h, tw, th;
  };
  // 40 x 40 to itself covers the unscaled case, and the target 0 x 100 for a 64 x 64 source must
  // be clamped to 1 x 64, as resize_area does.
  const Size sizes[] = {{97, 211, 13, 29}, {40, 40, 40, 40}, {300, 75, 7, 2}, {5, 333, 5, 1}, {64, 64, 0, 100}};
  for (const Size& s : sizes) {
    const DecodedImage img = random_image(s.w, s.h, rng());
    const DecodedImage want = resize_area(img, s.tw, s.th);
    for (int round = 0; round < 4; ++round) {
      AreaRowScaler scaler(s.w, s.h, s.tw, s.th);
      EXPECT_EQ(scaler.width(), want.stored_width);
      EXPECT_EQ(scaler.height(), want.stored_height);
      const size_t stride = size_t(s.w) * 4;
      size_t row = 0;
      while (row < s.h) {
        // Bands have 0 to 39 rows, cut off at the bottom of the image. The generator runs on
        // between rounds, so the same image is split in different places.
        const size_t band = std::min<size_t>(s.h - row, rng() % 40);  // empty bands too
        scaler.push_rows(std::span<const uint8_t>(img.pixels).subspan(row * stride, band * stride));
        row += band;
      }
      scaler.push_rows(std::span<const uint8_t>(img.pixels).first(3 * stride));  // past the bottom: no change
      EXPECT_EQ(scaler.finish(), want.pixels) << s.w << "x" << s.h << " round " << round;
    }
  }
}

TEST(AreaRowScaler, ShortSourceEndsInPartRowsAndZeros) {
  // 6 rows to 3: each destination row takes two source rows of weight 1/2.
  const std::vector<uint8_t> flat(4 * 4 * 3, 200);
  // The scaler is told 6 rows but gets 3. Row 0 has both its sources and gives 200; row 1 has only
  // source row 2, so it gives 200 / 2 = 100; row 2 has none and stays 0. Missing rows count as
  // zero, and the weights are not stretched to make up for them.
  AreaRowScaler scaler(4, 6, 4, 3);
  scaler.push_rows(flat);
  PixelBytes out = scaler.finish();
  ASSERT_EQ(out.size(), 4u * 3 * 4);
  const std::vector<uint8_t> full(16, 200), half(16, 100), none(16, 0);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), full);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 32), half);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), none);
}

TEST(AreaRowScaler, IgnoresATrailingPartialRow) {
  const DecodedImage img = random_image(9, 8, 7);
  const DecodedImage want = resize_area(img, 4, 3);
  AreaRowScaler scaler(9, 8, 4, 3);
  std::vector<uint8_t> band(img.pixels.begin(), img.pixels.begin() + 3 * 36);
  band.insert(band.end(), {1, 2, 3, 4, 5});  // a broken piece of row 3, dropped
  scaler.push_rows(band);
  // Starts again at the beginning of row 3. If the five stray bytes had been kept for the next
  // push, every later row would be shifted.
  scaler.push_rows(std::span<const uint8_t>(img.pixels).subspan(3 * 36));
  EXPECT_EQ(scaler.finish(), want.pixels);
}

TEST(AreaScalingDeathTest, BrokenInvariantsStop) {
  // This style runs the test binary again for each death check instead of only forking, which
  // matters once a process may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const DecodedImage img = random_image(8, 8, 8);
  // The rectangle below starts at column 2 and is 3 wide, so it ends at 5 in a destination only 4
  // wide.
  const PixelView view{img.pixels, 8, 8};
  // A rectangle reaching outside the destination.
  EXPECT_DEATH(resize_area_rect(view, 0, 0, 8, 8, 4, 4, {2, 0, 3, 1}), "outside the destination");
  // A view that lacks pixels the spans need.
  const PixelView band{std::span<const uint8_t>(img.pixels).first(4 * 8 * 4), 8, 4};
  // The view holds source rows 0 to 3, but the whole 4 x 4 destination needs all 8.
  EXPECT_DEATH(resize_area_rect(band, 0, 0, 8, 8, 4, 4, {0, 0, 4, 4}), "lacks pixels");
  EXPECT_DEATH(resize_area(DecodedImage{}, 1, 1), "without pixels");
}

}  // namespace scale_test
}  // namespace velk::image
