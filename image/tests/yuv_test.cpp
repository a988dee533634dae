// YUV conversion against a double-precision model and the fixed points of
// the ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>

#include "image/decode/yuv.h"

namespace velk::image {
namespace yuv_test {

// Planes owned by the test; the YuvImage borrows them.
struct Picture {
  // The views in image point into these vectors, so the vectors must not be resized once
  // make_picture has set the views. Moving a Picture keeps the views good, as a moved vector hands
  // over its buffer; a copy's image would still point at the original's planes.
  std::vector<uint8_t> y, u, v;
  YuvImage image;
};

// index counts samples, not bytes. A wide sample is stored low byte first: 1100 is 0x044C and goes
// in as 4C 04.
void put(std::vector<uint8_t>& plane, size_t index, unsigned value, bool wide) {
  if (wide) {
    plane[2 * index] = uint8_t(value);
    plane[2 * index + 1] = uint8_t(value >> 8);
  } else {
    plane[index] = uint8_t(value);
  }
}

// sample is asked for plane 0 at picture coordinates and for planes 1 and 2 at chroma coordinates.
// Without sub the U and V planes stay empty. Values are stored without masking to depth, which
// lets a test put 1100 into a 10-bit picture.
Picture make_picture(uint64_t w, uint64_t h, std::optional<ChromaSubsampling> sub, uint32_t depth,
                     const std::function<unsigned(int plane, uint64_t x, uint64_t y)>& sample) {
  Picture p;
  const bool wide = depth > 8;
  const size_t bytes = wide ? 2 : 1;
  p.y.resize(w * h * bytes);
  for (uint64_t r = 0; r < h; ++r)
    for (uint64_t x = 0; x < w; ++x) put(p.y, r * w + x, sample(0, x, r), wide);
  p.image.width = w;
  p.image.height = h;
  p.image.bit_depth = depth;
  p.image.chroma = sub;
  if (sub) {
    // Rounded up, so an odd edge keeps its own chroma sample: width 7 at factor 2 gives (7 + 1) /
    // 2 = 4 columns.
    const uint64_t cw = (w + sub->sx - 1) / sub->sx, ch = (h + sub->sy - 1) / sub->sy;
    p.u.resize(cw * ch * bytes);
    p.v.resize(cw * ch * bytes);
    for (uint64_t r = 0; r < ch; ++r)
      for (uint64_t x = 0; x < cw; ++x) {
        put(p.u, r * cw + x, sample(1, x, r), wide);
        put(p.v, r * cw + x, sample(2, x, r), wide);
      }
    // Taken after the planes have their final size, since a resize could move the bytes. The
    // second value is the row stride in bytes, here without padding.
    p.image.u = {p.u, cw * bytes};
    p.image.v = {p.v, cw * bytes};
  }
  p.image.y = {p.y, w * bytes};
  return p;
}

struct Bgra {
  int b, g, r, a;
  bool operator==(const Bgra&) const = default;
};

// index counts pixels in a packed buffer of four bytes each, in the order blue, green, red, alpha.
Bgra pixel(std::span<const uint8_t> out, size_t index) {
  return {out[index * 4], out[index * 4 + 1], out[index * 4 + 2], out[index * 4 + 3]};
}

// One chroma sample per luma sample, so no interpolation takes part and the result depends just on
// range and matrix. The last argument of the conversion is the worker count.
PixelBytes one_pixel(unsigned y, unsigned u, unsigned v, uint32_t depth, uint16_t matrix, bool full) {
  auto p = make_picture(1, 1, ChromaSubsampling{1, 1}, depth,
                        [&](int plane, uint64_t, uint64_t) { return plane == 0 ? y : plane == 1 ? u : v; });
  return convert_yuv(p.image, matrix, full, 1);
}

// Limited luma runs from 16 to 235 at 8 bits and four times that, 64 to 940, at 10 bits; full
// range runs from 0 to the maximum. Chroma sits at its midpoint, 128 or 512, so the three matrices
// must agree on grey.
TEST(ConvertYuv, RangeEndsAreBlackAndWhite) {
  EXPECT_EQ(pixel(one_pixel(16, 128, 128, 8, 6, false), 0), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(pixel(one_pixel(235, 128, 128, 8, 6, false), 0), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(pixel(one_pixel(0, 128, 128, 8, 1, true), 0), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(pixel(one_pixel(255, 128, 128, 8, 1, true), 0), (Bgra{255, 255, 255, 255}));
  EXPECT_EQ(pixel(one_pixel(64, 512, 512, 10, 9, false), 0), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(pixel(one_pixel(940, 512, 512, 10, 9, false), 0), (Bgra{255, 255, 255, 255}));
}

TEST(ConvertYuv, SamplesAboveTheDepthCountAsItsMaximum) {
  EXPECT_EQ(one_pixel(1100, 512, 512, 10, 6, true), one_pixel(1023, 512, 512, 10, 6, true));
  // Equality alone would also hold if both pixels were wrong in the same way, so the value is
  // pinned to white as well.
  EXPECT_EQ(pixel(one_pixel(1100, 512, 512, 10, 6, true), 0), (Bgra{255, 255, 255, 255}));
}

TEST(ConvertYuv, IdentityMatrixTakesGreenBlueAndRedFromThePlanes) {
  // Y carries green, U blue and V red.
  EXPECT_EQ(pixel(one_pixel(10, 20, 30, 8, 0, true), 0), (Bgra{20, 10, 30, 255}));
  // Chroma at both of its ends: the planes are taken as plain colour samples, with no midpoint
  // subtracted from the result.
  EXPECT_EQ(pixel(one_pixel(200, 0, 255, 8, 0, true), 0), (Bgra{0, 200, 255, 255}));
}

TEST(ConvertYuv, MonochromeIsGrey) {
  // The first row is 16, 116, 216 and the second is one higher, so the first pixel is
  // limited-range black. There are more workers than rows.
  auto p = make_picture(3, 2, std::nullopt, 8, [](int, uint64_t x, uint64_t y) { return unsigned(16 + x * 100 + y); });
  const auto out = convert_yuv(p.image, 6, false, 4);
  ASSERT_EQ(out.size(), 3u * 2 * 4);
  EXPECT_EQ(pixel(out, 0), (Bgra{0, 0, 0, 255}));
  const Bgra mid = pixel(out, 1);
  EXPECT_EQ(mid.b, mid.g);
  EXPECT_EQ(mid.g, mid.r);
  EXPECT_EQ(mid.g, 116);  // (116 - 16) * 255 / 219 rounded
}

TEST(ConvertYuv, EmptyPicturesGiveNothing) {
  // No plane is attached to this image, so both conversions have to finish without reading a
  // sample.
  YuvImage empty;
  empty.chroma = ChromaSubsampling{2, 2};
  EXPECT_TRUE(convert_yuv(empty, 1, true, 8).empty());
  EXPECT_TRUE(convert_yuv_alpha(empty, true).empty());
}

// The conversion in doubles: bilinear chroma at its sited position, then the matrix.
struct Model {
  // The weights of red and blue in luma; green's is what remains up to 1. They go unused when
  // identity is set.
  double kr, kb;
  bool identity = false;
};

// Codes not listed here, 6 and 12 among them, fall through to the BT.601 weights.
Model model_of(uint16_t matrix) {
  if (matrix == 0) return {0, 0, true};
  if (matrix == 1) return {0.2126, 0.0722};
  if (matrix == 9 || matrix == 10) return {0.2627, 0.0593};
  return {0.299, 0.114};
}

// Rounds first and clamps after, so colours outside the range end at 0 or 255. Halves round away
// from zero: 0.5 gives 127.5 and so 128.
int model_byte(double v) { return int(std::clamp(std::round(v * 255), 0.0, 255.0)); }

// Works out one expected pixel. The picture supplies only size, depth and siting; the values come
// from sample, which must be the function the picture was made with. The picture must have chroma,
// as the optional is read unchecked.
Bgra model_pixel(const Picture& p, uint16_t matrix, bool full, uint64_t x, uint64_t y,
                 const std::function<unsigned(int, uint64_t, uint64_t)>& sample) {
  const YuvImage& img = p.image;
  const double max = std::ldexp(1.0, int(img.bit_depth)) - 1, mid = std::ldexp(1.0, int(img.bit_depth) - 1);
  // Scales the 8-bit range limits to the depth. At 10 bits s is 4, so limited luma spans 219 * 4 =
  // 876 steps from 64 and chroma 896 steps around 512.
  const double s = std::ldexp(1.0, int(img.bit_depth) - 8);
  const double ys = full ? 1 / max : 1 / (219 * s), cs = full ? 1 / max : 1 / (224 * s), yoff = full ? 0 : 16 * s;
  const auto sub = *img.chroma;
  const double cw = double((img.width + sub.sx - 1) / sub.sx), ch = double((img.height + sub.sy - 1) / sub.sy);
  // Maps a luma index to a position among the chroma samples. At factor 2, luma 0, 1, 2 lie at
  // -0.25, 0.25, 0.75 when centred and at 0, 0.5, 1 when co-sited.
  auto site = [](double i, uint64_t f, bool centred) {
    return f == 1 ? i : centred ? (i + 0.5) / double(f) - 0.5 : i / double(f);
  };
  // The clamp repeats the edge sample: -0.25 becomes 0. The image's siting flag governs columns
  // alone; rows are taken as centred.
  const double u = std::clamp(site(double(x), sub.sx, img.chroma_centered), 0.0, cw - 1);
  const double v = std::clamp(site(double(y), sub.sy, true), 0.0, ch - 1);
  auto bilinear = [&](int plane) {
    const double x0 = std::floor(u), y0 = std::floor(v);
    // On the last sample the second neighbour has weight 0 but is still looked up, so its index
    // must stay within the plane.
    const double x1 = std::min(x0 + 1, cw - 1), y1 = std::min(y0 + 1, ch - 1);
    const double fx = u - x0, fy = v - y0;
    auto at = [&](double cx, double cy) { return double(sample(plane, uint64_t(cx), uint64_t(cy))); };
    return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
  };
  const double luma = (double(sample(0, x, y)) - yoff) * ys;
  const double cb = (bilinear(1) - mid) * cs, cr = (bilinear(2) - mid) * cs;
  const Model m = model_of(matrix);
  // cb and cr had the midpoint subtracted, so half is added back. At 8-bit full range that gives
  // the sample minus 0.5 before rounding, which may land one step low; the test's tolerance of one
  // covers it.
  if (m.identity) return {model_byte(cb + 0.5), model_byte(luma), model_byte(cr + 0.5), 255};
  const double kg = 1 - m.kr - m.kb;
  const double r = luma + 2 * (1 - m.kr) * cr;
  const double b = luma + 2 * (1 - m.kb) * cb;
  // Green is solved from luma = kr * r + kg * g + kb * b. With the BT.601 weights kg is 0.587 and
  // the factors come to about 0.344 for cb and 0.714 for cr.
  const double g = luma - 2 * m.kb * (1 - m.kb) / kg * cb - 2 * m.kr * (1 - m.kr) / kg * cr;
  return {model_byte(b), model_byte(g), model_byte(r), 255};
}

struct ModelCase {
  uint64_t width, height, sx, sy;
  uint32_t depth;
  uint16_t matrix;
  bool full;
  bool centred;
  unsigned threads;
};

class ConvertYuvModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ConvertYuvModel, AgreesWithTheModelWithinOne) {
  const ModelCase& c = GetParam();
  // Seeded from the case, so a failure repeats with the same samples. The first three cases share
  // width and matrix and therefore samples too; they differ in siting or worker count alone.
  std::mt19937 rng(c.width * 31 + c.matrix);
  const unsigned max = (1u << c.depth) - 1;
  // Chroma planes get luma's size and row length here as well; just their top left part is used
  // when the chroma is subsampled.
  std::vector<std::vector<unsigned>> values(3, std::vector<unsigned>(c.width * c.height));
  for (auto& plane : values)
    for (auto& v : plane) v = unsigned(rng() % (max + 1));
  auto sample = [&](int plane, uint64_t x, uint64_t y) { return values[size_t(plane)][y * c.width + x]; };
  Picture p = make_picture(c.width, c.height, ChromaSubsampling{c.sx, c.sy}, c.depth, sample);
  p.image.chroma_centered = c.centred;
  const auto out = convert_yuv(p.image, c.matrix, c.full, c.threads);
  ASSERT_EQ(out.size(), c.width * c.height * 4);
  // The largest difference over the picture is gathered and judged once at the end, while a wrong
  // alpha stops the test at its pixel.
  int worst = 0;
  for (uint64_t y = 0; y < c.height; ++y)
    for (uint64_t x = 0; x < c.width; ++x) {
      const Bgra got = pixel(out, y * c.width + x), want = model_pixel(p, c.matrix, c.full, x, y, sample);
      worst = std::max({worst, std::abs(got.b - want.b), std::abs(got.g - want.g), std::abs(got.r - want.r)});
      ASSERT_EQ(got.a, 255);
    }
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertYuvModel,
    ::testing::Values(ModelCase{5, 3, 2, 2, 8, 6, false, true, 1},     // odd 4:2:0: 3 x 2 chroma samples
                      ModelCase{5, 3, 2, 2, 8, 6, false, false, 1},    // co-sited columns
                      ModelCase{5, 3, 2, 2, 8, 6, false, true, 8},     // 3 rows on 3 workers
                      ModelCase{16, 9, 2, 1, 10, 1, true, true, 3},    // 4:2:2, BT.709
                      ModelCase{7, 7, 1, 1, 12, 9, false, true, 0},    // 4:4:4, BT.2020
                      ModelCase{9, 5, 2, 2, 8, 12, true, true, 2},     // 12 uses the BT.601 constants
                      ModelCase{6, 4, 1, 1, 8, 0, true, true, 1},      // identity
                      ModelCase{33, 17, 2, 2, 10, 6, false, true, 4}));

// Written into a canvas region: the rows are the packed conversion's, clipped
// to the region, whatever the worker count; bytes around it stay as they were.
TEST(ConvertYuvInto, WritesOnlyItsRegion) {
  struct Case {
    uint64_t width, height;
    std::optional<ChromaSubsampling> sub;
    uint32_t depth;
    // The region's size as passed to the conversion; it may be smaller or larger than the picture.
    uint64_t columns, rows;
    unsigned threads;
  };
  const Case cases[] = {
      {7, 5, ChromaSubsampling{2, 2}, 8, 7, 5, 1},   // the whole picture
      {7, 5, ChromaSubsampling{2, 2}, 8, 4, 3, 4},   // clipped, banded
      {9, 6, ChromaSubsampling{2, 1}, 10, 20, 20, 3},  // a region larger than the picture
      {5, 4, std::nullopt, 8, 3, 4, 2},              // grey
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " into " << c.columns << "x" << c.rows);
    const unsigned max = (1u << c.depth) - 1;
    std::vector<unsigned> values(3 * c.width * c.height);
    for (auto& v : values) v = unsigned(rng() % (max + 1));
    // The three planes lie one after another in values, each given luma's size.
    auto sample = [&](int plane, uint64_t x, uint64_t y) { return values[(size_t(plane) * c.height + y) * c.width + x]; };
    Picture p = make_picture(c.width, c.height, c.sub, c.depth, sample);
    // The expected pixels come from the packed conversion on one worker, so this test judges
    // placement and clipping, not colour.
    const PixelBytes packed = convert_yuv(p.image, 1, false, 1);
    // A canvas with a margin of 2 pixels on each side, filled with a marker.
    const uint64_t cols = std::min(c.columns, c.width), rows = std::min(c.rows, c.height);
    // For the 4 x 3 region the stride is (4 + 4) * 4 = 32 bytes, which puts the region's first
    // pixel at 2 * 32 + 8 = 72.
    const size_t stride = size_t(cols + 4) * 4;
    std::vector<uint8_t> canvas(stride * (rows + 4), 0xA5);
    const size_t at = 2 * stride + 2 * 4;
    // The span reaches two rows past the region's last one, so a conversion that wrote too many
    // rows would spoil the marker instead of leaving the canvas. The region goes in unclipped,
    // although the canvas has room just for the clipped size.
    convert_yuv_into(p.image, 1, false, c.threads,
                     {std::span(canvas).subspan(at, stride * (rows + 1) + cols * 4), stride, c.columns, c.rows});
    for (uint64_t y = 0; y < rows + 4; ++y)
      for (uint64_t x = 0; x < cols + 4; ++x) {
        const uint8_t* got = &canvas[y * stride + x * 4];
        const bool inside = y >= 2 && y < rows + 2 && x >= 2 && x < cols + 2;
        // The packed picture is not clipped, so its rows are c.width pixels long, not cols.
        const uint8_t* want = inside ? &packed[((y - 2) * c.width + x - 2) * 4] : nullptr;
        for (int k = 0; k < 4; ++k) ASSERT_EQ(got[k], want ? want[k] : 0xA5) << x << "," << y;
      }
  }
}

TEST(ConvertYuvAlpha, RangesMapToTheirEnds) {
  // Converts a single alpha sample; at(0) throws should the result be empty.
  auto alpha = [](unsigned a, uint32_t depth, bool full) {
    auto p = make_picture(1, 1, std::nullopt, depth, [&](int, uint64_t, uint64_t) { return a; });
    return convert_yuv_alpha(p.image, full).at(0);
  };
  EXPECT_EQ(alpha(16, 8, false), 0);
  EXPECT_EQ(alpha(235, 8, false), 255);
  EXPECT_EQ(alpha(126, 8, false), 128);  // (126 - 16) * 255 / 219 = 128.08
  EXPECT_EQ(alpha(1023, 10, true), 255);
  EXPECT_EQ(alpha(1100, 10, true), 255);  // read as it is, then clamped
  EXPECT_EQ(alpha(0, 10, true), 0);
  // 512 * 255 / 1023 = 127.6, rounded up.
  EXPECT_EQ(alpha(512, 10, true), 128);
}

}  // namespace yuv_test
}  // namespace velk::image
