// Adjustment layers: block parsing, which block a layer uses, curve tables
// and the colour each adjustment makes.
#include "image/decode/psd_adjust.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image/tests/psd_builder.h"

namespace velk::image {
namespace psd_adjust_test {

using namespace psd_test;

// Parses a block and returns the wanted alternative. On failure it records the failure and returns
// a default T, because gtest's ASSERT macros cannot be used in a function that returns a value;
// the caller's own checks then run on defaults.
template <typename T>
T parsed(std::string_view key, const Bytes& data) {
  const auto a = parse_adjustment(key, data);
  if (!a || !std::holds_alternative<T>(*a)) {
    ADD_FAILURE() << key << " did not parse as wanted";
    return T{};
  }
  return std::get<T>(*a);
}

// A "curv" block: the bitmap, then each curve's (input, output) points.
Bytes curves_block(uint32_t bitmap, const std::vector<std::vector<std::pair<uint16_t, uint16_t>>>& curves) {
  // One zero byte, a 16-bit 1 and the 32-bit bitmap put 7 bytes before the first curve.
  Bytes b{0};
  put(b, 1, 2);
  put(b, bitmap, 4);
  for (const auto& points : curves) {
    put(b, points.size(), 2);
    // Callers write (input, output), but the block stores the output first.
    for (const auto& [in, out] : points) put(b, u16s({out, in}));
  }
  return b;
}

// The numbers are stored as 32-bit integers, so a fraction passed in is cut off.
Bytes contrast_descriptor(bool legacy, double brightness, double contrast) {
  return versioned(descriptor("null", {bool_item("useLegacy", legacy), long_item("Brgh", int32_t(brightness)),
                                       long_item("Cntr", int32_t(contrast))}));
}

TEST(PsdAdjust, ParsesAndClampsLevels) {
  struct Case {
    uint16_t stored;
    uint16_t posterize, threshold;
  };
  // Posterize is held to 2..255 and threshold to 1..255: a stored 0 becomes 2 and 1, and 300
  // becomes 255 for both.
  for (const Case c : {Case{0, 2, 1}, Case{1, 2, 1}, Case{2, 2, 2}, Case{3, 3, 3}, Case{128, 128, 128},
                       Case{300, 255, 255}}) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(parsed<adjust::Posterize>("post", u16s({c.stored})).levels, c.posterize);
    EXPECT_EQ(parsed<adjust::Threshold>("thrs", u16s({c.stored})).level, c.threshold);
  }
  // One byte is too short for the 16-bit level. Invert carries no data, so its empty block two
  // lines below is valid.
  EXPECT_FALSE(parse_adjustment("post", Bytes{3}));
  EXPECT_FALSE(parse_adjustment("thrs", Bytes{}));
  EXPECT_TRUE(parse_adjustment("nvrt", Bytes{}));
  // This block needs three 16-bit values, and two are refused.
  EXPECT_FALSE(parse_adjustment("brit", u16s({1, 2})));
  // -20 is stored as its 16-bit two's complement and has to come back signed.
  const auto bc = parsed<adjust::BrightnessContrast>("brit", u16s({uint16_t(-20), 50, 100}));
  EXPECT_EQ(bc.brightness, -20);
  EXPECT_EQ(bc.contrast, 50);
  EXPECT_EQ(bc.mean, 100);
  Bytes expa = u16s({1});
  // The floats go in as big-endian bit patterns in the order exposure, offset, gamma, which makes
  // 14 bytes with the leading word. Dropping one byte below makes the block invalid.
  for (float f : {1.5f, -0.25f, 2.0f}) put(expa, std::bit_cast<uint32_t>(f), 4);
  const auto e = parsed<adjust::Exposure>("expA", expa);
  EXPECT_EQ(e.exposure, 1.5f);
  EXPECT_EQ(e.offset, -0.25f);
  EXPECT_EQ(e.gamma, 2.0f);
  expa.pop_back();
  EXPECT_FALSE(parse_adjustment("expA", expa));
}

TEST(PsdAdjust, LevelsNeedFortyTwoBytes) {
  Bytes levl = u16s({2});
  // Four records of five 16-bit values after the first word give 2 + 4 * 10 = 42 bytes. The floor
  // equals the record number, so a wrong record stride would show in records[3].
  for (int r = 0; r < 4; ++r) put(levl, u16s({uint16_t(r), 250, 5, 240, 120}));
  const auto l = parsed<adjust::Levels>("levl", levl);
  EXPECT_EQ(l.records[3].input_floor, 3);
  EXPECT_EQ(l.records[3].gamma, 120);
  levl.pop_back();
  EXPECT_FALSE(parse_adjustment("levl", levl));
}

TEST(PsdAdjust, LegacyContrastDescriptor) {
  const auto bc = parsed<adjust::BrightnessContrast>("CgEd", contrast_descriptor(true, 10, -30));
  EXPECT_EQ(bc.brightness, 10);
  EXPECT_EQ(bc.contrast, -30);
  // The descriptor holds no mean, so 127 is filled in by the parser.
  EXPECT_EQ(bc.mean, 127);
  EXPECT_FALSE(parse_adjustment("CgEd", contrast_descriptor(false, 10, -30)));
  // The legacy switch alone is not enough; without brightness and contrast the block is refused.
  EXPECT_FALSE(parse_adjustment("CgEd", versioned(descriptor("null", {bool_item("useLegacy", true)}))));
  EXPECT_FALSE(parse_adjustment("CgEd", versioned(descriptor("null", {long_item("useLegacy", 1)}))));
  EXPECT_FALSE(parse_adjustment("CgEd", Bytes{0, 0, 0}));
}

TEST(PsdAdjust, LookupOrder) {
  const Bytes brit = tagged_block("brit", u16s({5, 0, 127}));
  // One byte short of the 42 that levels need. The padding byte added by tagged_block is not
  // counted in the stored length, so the block stays too short.
  const Bytes short_levels = tagged_block("levl", Bytes(41, 0));
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
    int variant;  // index into Adjustment, -1 none
    bool not_rendered;
  };
  // Position in the file does not decide: invert wins although brit comes first, and posterize
  // wins over an earlier hue2. A CgEd without legacy still counts as found, so brit is not used in
  // its place, whereas a short levl is simply skipped.
  const std::vector<Case> cases = {
      {"a short levl is passed over", {short_levels, brit}, 6, false},
      {"CgEd without legacy hides brit", {tagged_block("CgEd", contrast_descriptor(false, 1, 1)), brit}, -1, true},
      {"CgEd with legacy", {brit, tagged_block("CgEd", contrast_descriptor(true, 1, 1))}, 6, false},
      {"brit alone", {brit}, 6, false},
      {"invert before brit", {brit, tagged_block("nvrt", {})}, 0, false},
      {"hue2 is not rendered", {tagged_block("hue2", Bytes(8, 0))}, -1, true},
      {"a rendered one wins over hue2", {tagged_block("hue2", Bytes(8, 0)), tagged_block("post", u16s({4}))}, 1,
       false},
      {"nothing", {tagged_block("luni", Bytes(4, 0))}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes run;
    for (const auto& b : c.blocks) put(run, b);
    const LayerAdjustment got = find_layer_adjustment(run, false);
    // The index is unsigned, so it is cast to int to share one scale with -1 for no adjustment.
    EXPECT_EQ(got.adjustment ? int(got.adjustment->index()) : -1, c.variant);
    EXPECT_EQ(got.not_rendered, c.not_rendered);
  }
}

std::array<uint8_t, 256> identity() {
  std::array<uint8_t, 256> t{};
  for (int j = 0; j < 256; ++j) t[size_t(j)] = uint8_t(j);
  return t;
}

// A natural cubic spline through the points, in doubles.
double reference_spline(const std::vector<std::pair<double, double>>& p, double x) {
  // The points must be non-empty and strictly rising in x, since the gaps between them are
  // divisors.
  const size_t n = p.size();
  // All three start at zero. That sets the second derivative m to 0 at both ends, which makes the
  // spline natural, and gives the elimination its starting c[0] and d[0].
  std::vector<double> m(n), c(n), d(n);
  // Forward elimination of the tridiagonal system for the second derivatives at the inner points.
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = p[i].first - p[i - 1].first, h1 = p[i + 1].first - p[i].first;
    const double diag = 2 * (h0 + h1) - h0 * c[i - 1];
    c[i] = h1 / diag;
    d[i] = (6 * ((p[i + 1].second - p[i].second) / h1 - (p[i].second - p[i - 1].second) / h0) - h0 * d[i - 1]) / diag;
  }
  // Back substitution. The test compares before it decrements, so the body sees n - 2 down to 1
  // and leaves both ends at 0; for two points it does not run.
  for (size_t i = n - 1; i-- > 1;) m[i] = d[i] - c[i] * m[i + 1];
  if (x <= p.front().first) return p.front().second;
  // Besides holding the curve flat past its last point, this return keeps the search below from
  // running off the end.
  if (x >= p.back().first) return p.back().second;
  size_t k = 0;
  while (p[k + 1].first <= x) ++k;
  const double h = p[k + 1].first - p[k].first, a = (p[k + 1].first - x) / h, b = (x - p[k].first) / h;
  // Linear interpolation plus a cubic correction, which is zero at the points: there a and b are 0
  // or 1, so a * a * a - a vanishes.
  return a * p[k].second + b * p[k + 1].second + ((a * a * a - a) * m[k] + (b * b * b - b) * m[k + 1]) * h * h / 6;
}

TEST(PsdAdjust, CurveTables) {
  EXPECT_EQ(parsed<adjust::Curves>("curv", curves_block(1, {{{0, 0}, {255, 255}}})).curves.table[0], identity());
  // Bitmap 2 is bit 1, so the curve lands in table 1. A single point makes a constant curve, and
  // its output 300 is clamped to 255.
  const auto one = parsed<adjust::Curves>("curv", curves_block(2, {{{10, 300}}})).curves;
  EXPECT_TRUE(one.present[1]);
  EXPECT_FALSE(one.present[0]);
  for (uint8_t v : one.table[1]) ASSERT_EQ(v, 255);
  // No points: the identity.
  EXPECT_EQ(parsed<adjust::Curves>("curv", curves_block(1, {{}})).curves.table[0], identity());
  // Equal x: the first stays.
  const auto dup = parsed<adjust::Curves>("curv", curves_block(1, {{{255, 255}, {128, 50}, {0, 0}, {128, 200}}}));
  // The same curve already sorted and without the second point at 128, so equal tables show both
  // the sorting and that (128, 50) was kept.
  const auto first = parsed<adjust::Curves>("curv", curves_block(1, {{{0, 0}, {128, 50}, {255, 255}}}));
  EXPECT_EQ(dup.curves.table[0], first.curves.table[0]);
  // The spline agrees with one in doubles.
  const std::vector<std::pair<double, double>> pts = {{0, 10}, {64, 90}, {128, 100}, {200, 230}, {255, 240}};
  std::vector<std::pair<uint16_t, uint16_t>> points;
  for (const auto& [x, y] : pts) points.emplace_back(uint16_t(x), uint16_t(y));
  // Bitmap 8 is bit 3, hence table 3 below.
  const auto spline = parsed<adjust::Curves>("curv", curves_block(8, {points})).curves;
  for (int j = 0; j < 256; ++j) {
    // A spline can overshoot its points, so the reference is clamped before rounding. The
    // comparison then allows one step of rounding difference.
    const double want = std::round(std::clamp(reference_spline(pts, j), 0.0, 255.0));
    ASSERT_NEAR(spline.table[3][size_t(j)], want, 1) << j;
  }
  // Bit 4 is read and dropped; a curve cut short drops the whole block.
  const auto high = parsed<adjust::Curves>("curv", curves_block(0x11, {{{0, 255}, {255, 0}}, {{0, 0}, {9, 9}}})).curves;
  EXPECT_TRUE(high.present[0]);
  EXPECT_FALSE(high.present[1] || high.present[2] || high.present[3]);
  EXPECT_EQ(high.table[0][0], 255);
  Bytes cut = curves_block(0x11, {{{0, 255}, {255, 0}}, {{0, 0}, {9, 9}}});
  // The missing byte belongs to the curve for bit 4, which would be dropped anyway, yet the whole
  // block is refused.
  cut.pop_back();
  EXPECT_FALSE(parse_adjustment("curv", cut));
  // Six bytes are one short of the part before the curves.
  EXPECT_FALSE(parse_adjustment("curv", Bytes(6, 0)));
}

TEST(PsdAdjust, SortKeepsFileOrderOfEqualX) {
  for (size_t n : {5u, 40u}) {
    std::vector<CurvePoint> p;
    // Integer division gives falling x in equal pairs: for n = 5 they are 2, 2, 1, 1, 0. y records
    // the original position, so a stable sort must leave y rising within each pair.
    for (size_t i = 0; i < n; ++i) p.push_back({float((n - i) / 2), float(i)});
    sort_curve_points(p);
    for (size_t i = 1; i < n; ++i) {
      ASSERT_LE(p[i - 1].x, p[i].x);
      if (p[i - 1].x == p[i].x) ASSERT_LT(p[i - 1].y, p[i].y);
    }
  }
}

PsdRgb adjusted(const Adjustment& a, float r, float g, float b, bool grey = false, float gamma = 2.2f) {
  return psd_adjust_color(a, {r, g, b}, grey, gamma);
}

TEST(PsdAdjust, PixelFormulas) {
  const float c127 = 127 / 255.0f, c128 = 128 / 255.0f;
  // Two levels split the range between 127 and 128, so the neighbours go to 0 and 1.
  EXPECT_EQ(adjusted(adjust::Posterize{2}, c127, c128, 0.49f), (PsdRgb{0, 1, 0}));
  EXPECT_EQ(adjusted(adjust::Posterize{2}, 0.51f, 0, 1), (PsdRgb{1, 0, 1}));
  // Four levels are 0, 85, 170 and 255, and 0.5 falls to 170.
  EXPECT_NEAR(adjusted(adjust::Posterize{4}, 0.5f, 0, 0)[0], 170 / 255.0f, 1e-6);
  // The threshold is inclusive: a value equal to the level turns white.
  EXPECT_EQ(adjusted(adjust::Threshold{128}, c128, c128, c128), (PsdRgb{1, 1, 1}));
  EXPECT_EQ(adjusted(adjust::Threshold{128}, c127, c127, c127), (PsdRgb{0, 0, 0}));
  // Grey documents use red alone; colour ones the weighted sum.
  EXPECT_EQ(adjusted(adjust::Threshold{128}, c128, 0, 0, true), (PsdRgb{1, 1, 1}));
  // With green and blue at 0, the weighted sum of red 128 stays under the level, so the result is
  // black.
  EXPECT_EQ(adjusted(adjust::Threshold{128}, c128, 0, 0, false), (PsdRgb{0, 0, 0}));
  EXPECT_EQ(adjusted(adjust::Invert{}, 0.25f, 1, 0), (PsdRgb{0.75f, 0, 1}));

  adjust::Levels levels;
  for (float v : {0.0f, 0.2f, 0.5f, 1.0f}) EXPECT_NEAR(adjusted(levels, v, v, v)[1], v, 1e-6);
  // Gamma is stored in hundredths, so 200 means an exponent of 1/2 and 0.5 becomes 0.7071. Record
  // 1 acts on red only in a colour document, so green stays at 0.5.
  levels.records[1].gamma = 200;
  const PsdRgb l = adjusted(levels, 0.5f, 0.5f, 0.5f);
  EXPECT_NEAR(l[0], std::sqrt(0.5f), 1e-4);
  EXPECT_NEAR(l[1], 0.5f, 1e-6);
  // Grey documents take record 1 for every channel.
  EXPECT_NEAR(adjusted(levels, 0.5f, 0.5f, 0.5f, true)[2], std::sqrt(0.5f), 1e-4);

  adjust::Curves curves;
  curves.curves.table = {identity(), identity(), identity(), identity()};
  curves.curves.present = {true, false, true, false};
  // Green 0 becomes 255 in its reversed table, then 100 in the composite table 0. In the other
  // order 0 would stay 0 and then become 255, so the result shows which table runs first.
  for (auto& v : curves.curves.table[2]) v = 255 - v;
  curves.curves.table[0][255] = 100;
  const PsdRgb cv = adjusted(curves, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(cv[1], 100 / 255.0f, 1e-6);  // green through its own, then the composite
  EXPECT_NEAR(cv[0], 0.0f, 1e-6);

  for (float gamma : {1.0f, 1.8f, 2.2f})
    for (float v : {0.0f, 0.3f, 0.9f, 1.0f}) EXPECT_NEAR(adjusted(adjust::Exposure{0, 0, 1}, v, v, v, false, gamma)[0], v, 1e-5);
  // One stop of exposure doubles the value when the document gamma is 1.
  EXPECT_NEAR(adjusted(adjust::Exposure{1, 0, 1}, 0.5f, 0, 0, false, 1.0f)[0], 1.0f, 1e-6);

  for (float mean : {0.0f, 127.0f, 200.0f})
    for (int v = 0; v < 256; v += 15)
      EXPECT_NEAR(adjusted(adjust::BrightnessContrast{0, 0, mean}, v / 255.0f, 0, 0)[0], v / 255.0f, 1e-6);
  // Contrast -100 flattens all values to the mean, and brightness is then added: 100 + 20 = 120.
  const PsdRgb flat = adjusted(adjust::BrightnessContrast{20, -100, 100}, 0.1f, 0.5f, 0.9f);
  EXPECT_EQ(flat, (PsdRgb{120 / 255.0f, 120 / 255.0f, 120 / 255.0f}));
  // Contrast 50 doubles the distance from the mean: 0.6 is 153, which is 26 above 127, so the
  // result is 127 + 52 = 179.
  EXPECT_NEAR(adjusted(adjust::BrightnessContrast{0, 50, 127}, 0.6f, 0, 0)[0], std::round(127 + 2 * (153 - 127)) / 255.0f,
              1e-6);
}

TEST(PsdAdjust, MixByWeight) {
  float c[3] = {0.2f, 0.4f, 0.6f};
  mix_adjusted(c, {1, 1, 1}, 0);
  EXPECT_EQ(c[0], 0.2f);
  // The weight 0 call left c unchanged, so this one blends the initial values halfway: 0.2 with 1
  // gives 0.6, 0.4 with 0 gives 0.2, and 0.6 with itself stays.
  mix_adjusted(c, {1, 0, 0.6f}, 0.5f);
  EXPECT_NEAR(c[0], 0.6f, 1e-6);
  EXPECT_NEAR(c[1], 0.2f, 1e-6);
  EXPECT_NEAR(c[2], 0.6f, 1e-6);
}

}  // namespace psd_adjust_test
}  // namespace velk::image
