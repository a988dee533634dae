// Fill layers: reading solid and gradient fills and the gradient's colour
// and alpha at a pixel.
#include "image/decode/psd_fill.h"

#include <gtest/gtest.h>

#include "image/tests/psd_builder.h"

namespace velk::image {
namespace psd_fill_test {

using namespace psd_test;

// Checks fills in two halves: turning tagged blocks into a PsdFill, and evaluating a fill at a
// pixel. The reading tests build block bytes and pass them through fill_of(), which yields nothing
// when no supported fill is found. The evaluation tests mostly skip the parser, taking a
// GradientFill from gradient() with values already scaled to 0..1 and calling psd_fill_at() or
// gradient_ease().
const std::vector<GradientStop> kBlackToWhite = {{0, 50, 0, 0, 0}, {4096, 50, 255, 255, 255}};
const std::vector<GradientStop> kOpaque = {{0, 50, 100, 0, 0}, {4096, 50, 100, 0, 0}};

// Takes values in file units: scale in percent, smoothness and stop locations out of 4096. The
// defaults give a plain linear gradient at full scale.
Bytes gradient_block(const std::vector<GradientStop>& colors, const std::vector<GradientStop>& opacities, double angle,
                     double scale = 100, bool reverse = false, double smoothness = 0, std::string_view type = "Lnr ") {
  return tagged_block("GdFl", versioned(gradient_descriptor(colors, opacities, angle, scale, reverse, smoothness, type)));
}

// Joins the blocks into one run, as they follow each other in a layer record, so a test can check
// which block wins.
std::optional<PsdFill> fill_of(const std::vector<Bytes>& blocks) {
  Bytes run;
  for (const auto& b : blocks) put(run, b);
  return read_psd_fill(run, false);
}

TEST(PsdFill, SolidColours) {
  auto fill = fill_of({solid_fill_block(255, 0, 51)});
  ASSERT_TRUE(fill);
  EXPECT_EQ(std::get<SolidFill>(*fill).color, (PsdRgb{1, 0, 0.2f}));
  EXPECT_EQ(psd_fill_at(*fill, 3, 4, 10, 10, false), (PsdRgba{1, 0, 0.2f, 1}));
  // The last argument asks for a grey document's value: red, here 1, is repeated in all three
  // channels, giving white instead of the fill's colour.
  EXPECT_EQ(psd_fill_at(*fill, 3, 4, 10, 10, true), (PsdRgba{1, 1, 1, 1}));
  // "Grsc" 25 is 25 % ink: 0.75.
  fill = fill_of({tagged_block("SoCo", versioned(descriptor("null", {object_item("Clr ", "Grsc", {double_item("Gry ", 25)})})))});
  ASSERT_TRUE(fill);
  EXPECT_EQ(std::get<SolidFill>(*fill).color, (PsdRgb{0.75f, 0.75f, 0.75f}));
  // A colour of another class: no fill, and no gradient either.
  const Bytes hsb = tagged_block("SoCo", versioned(descriptor("null", {object_item("Clr ", "HSBC", {double_item("H   ", 1)})})));
  // An empty result here shows that an unsupported colour class is rejected rather than read as
  // black.
  EXPECT_FALSE(fill_of({hsb}));
  // "SoCo" without a colour gives way to "GdFl".
  fill = fill_of({hsb, gradient_block(kBlackToWhite, kOpaque, 0)});
  ASSERT_TRUE(fill);
  EXPECT_TRUE(std::holds_alternative<GradientFill>(*fill));
}

TEST(PsdFill, GradientReading) {
  // Every field differs from its usual value, so a mixed-up or unscaled one shows. Scale 150
  // becomes 1.5, smoothness 2048 / 4096 becomes 0.5, and midpoint 30 becomes 0.3.
  auto fill = fill_of({gradient_block(kBlackToWhite, {{0, 30, 100, 0, 0}, {2048, 50, 40, 0, 0}}, 45, 150, true, 2048)});
  ASSERT_TRUE(fill);
  const auto& g = std::get<GradientFill>(*fill);
  EXPECT_EQ(g.angle, 45);
  EXPECT_EQ(g.scale, 1.5f);
  EXPECT_TRUE(g.reverse);
  EXPECT_EQ(g.smoothness, 0.5f);
  ASSERT_EQ(g.color_stops.size(), 2u);
  EXPECT_EQ(g.color_stops[1].location, 1.0f);
  EXPECT_EQ(g.color_stops[1].color, (PsdRgb{1, 1, 1}));
  ASSERT_EQ(g.opacity_stops.size(), 2u);
  EXPECT_EQ(g.opacity_stops[0].midpoint, 0.3f);
  EXPECT_EQ(g.opacity_stops[1].location, 0.5f);
  EXPECT_EQ(g.opacity_stops[1].opacity, 0.4f);
  // Smoothness is clamped to 0..1.
  EXPECT_EQ(std::get<GradientFill>(*fill_of({gradient_block(kBlackToWhite, kOpaque, 0, 100, false, 9000)})).smoothness, 1);

  // No fill comes back for a radial gradient or when either stop list is empty.
  EXPECT_FALSE(fill_of({gradient_block(kBlackToWhite, kOpaque, 0, 100, false, 0, "Rdl ")}));
  EXPECT_FALSE(fill_of({gradient_block({}, kOpaque, 0)}));
  EXPECT_FALSE(fill_of({gradient_block(kBlackToWhite, {}, 0)}));
  // A stop without its location is no fill.
  const Bytes bad_stop = versioned(descriptor(
      "null", {object_item("Grad", "Grdn",
                           {object_list_item("Clrs", "Clrt", {items_of({rgb_item("Clr ", 1, 2, 3), long_item("Mdpn", 50)})}),
                            object_list_item("Trns", "TrnS", {items_of({unit_item("Opct", "#Prc", 100),
                                                                         long_item("Lctn", 0), long_item("Mdpn", 50)})})})}));
  // The colour stop carries only "Clr " and "Mdpn", while the opacity stop does have its "Lctn".
  EXPECT_FALSE(fill_of({tagged_block("GdFl", bad_stop)}));
}

// Runs from black to white while opacity falls from 1 to 0.5, so a colour channel reads back the
// eased position and alpha checks it separately. The midpoint parameter goes on the first colour
// stop, which shapes the span up to the second.
GradientFill gradient(float angle, float scale = 1, bool reverse = false, float smoothness = 0, float midpoint = 0.5f) {
  GradientFill g;
  g.color_stops = {{0, midpoint, {0, 0, 0}}, {1, 0.5f, {1, 1, 1}}};
  g.opacity_stops = {{0, 0.5f, 1}, {1, 0.5f, 0.5f}};
  g.angle = angle, g.scale = scale, g.reverse = reverse, g.smoothness = smoothness;
  return g;
}

TEST(PsdFill, GradientPositions) {
  const uint32_t w = 8, h = 4;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Positions are taken at pixel centres, so column 0 of 8 is at 0.0625. Alpha there is 1 -
      // 0.5 * 0.0625 = 0.96875.
      const float t = (x + 0.5f) / w;
      EXPECT_NEAR(psd_fill_at(gradient(0), x, y, w, h, false)[0], t, 1e-5);
      EXPECT_NEAR(psd_fill_at(gradient(0), x, y, w, h, false)[3], 1 - 0.5f * t, 1e-5);
      EXPECT_NEAR(psd_fill_at(gradient(0, 1, true), x, y, w, h, false)[0], 1 - t, 1e-5);
      // 90 degrees runs from the bottom edge up.
      EXPECT_NEAR(psd_fill_at(gradient(90), x, y, w, h, false)[1], (h - y - 0.5f) / h, 1e-5);
    }
  // Scale 50: the end stops are reached halfway between centre and edges.
  const GradientFill half = gradient(0, 0.5f);
  // The ramp is 8 pixels long and centred on 8, so it covers 4 to 12. Pixel centres 0.5 and 15.5
  // lie outside and take the end colours exactly.
  EXPECT_EQ(psd_fill_at(half, 0, 0, 16, 1, false)[0], 0);
  EXPECT_EQ(psd_fill_at(half, 15, 0, 16, 1, false)[0], 1);
  // Centre 5.5 gives -2.5 / 8 + 0.5 = 0.1875, and 9.5 below gives 0.6875.
  EXPECT_NEAR(psd_fill_at(half, 5, 0, 16, 1, false)[0], (5.5f - 8) / 8 + 0.5f, 1e-5);
  EXPECT_NEAR(psd_fill_at(half, 9, 0, 16, 1, false)[0], (9.5f - 8) / 8 + 0.5f, 1e-5);
  // Midpoint 0.5: t = 0.25 is a quarter of the way; midpoint 0.25: half.
  EXPECT_NEAR(psd_fill_at(gradient(0), 2, 0, 10, 1, false)[0], 0.25f, 1e-5);
  // Column 2 of 10 has its centre at 0.25, right on the midpoint, where the blend is half by
  // definition.
  EXPECT_NEAR(psd_fill_at(gradient(0, 1, false, 0, 0.25f), 2, 0, 10, 1, false)[0], 0.5f, 1e-5);
  // Grey documents take red for all three.
  GradientFill red = gradient(0);
  // A pure red end stop separates the modes: in colour the blue channel would be 0, in grey it has
  // to equal red's 0.9375.
  red.color_stops[1].color = {1, 0, 0};
  EXPECT_EQ(psd_fill_at(red, 7, 0, 8, 1, true)[2], psd_fill_at(red, 7, 0, 8, 1, false)[0]);
}

TEST(PsdFill, Easing) {
  // At full smoothness the result is halfway between the linear 0.25 and the smoothstep 3t² - 2t³
  // = 0.15625.
  EXPECT_FLOAT_EQ(gradient_ease(0.25f, 0.5f, 1), 0.203125f);
  EXPECT_FLOAT_EQ(gradient_ease(0.25f, 0.5f, 0), 0.25f);
  // A position equal to the midpoint maps to 0.5: the exponent log 0.5 / log 0.25 is 0.5, and the
  // square root of 0.25 is 0.5.
  EXPECT_NEAR(gradient_ease(0.25f, 0.25f, 0), 0.5f, 1e-6);
  // The centre is a fixed point of both the linear and the smooth curve, so smoothness can't move
  // it.
  EXPECT_NEAR(gradient_ease(0.5f, 0.5f, 1), 0.5f, 1e-6);
  // Midpoints outside 0.01..0.99 are clamped, not divided by log 1.
  EXPECT_TRUE(std::isfinite(gradient_ease(0.5f, 1.0f, 0)));
  EXPECT_TRUE(std::isfinite(gradient_ease(0.5f, 0.0f, 0)));
}

TEST(PsdFill, StopsBeyondTheEnds) {
  GradientFill g = gradient(0);
  g.color_stops = {{0.25f, 0.5f, {1, 0, 0}}, {0.75f, 0.5f, {0, 0, 1}}};
  // The centre of column 0 is at 0.0625, below the first stop at 0.25, so that stop's colour is
  // held rather than extrapolated.
  EXPECT_EQ(psd_fill_at(g, 0, 0, 8, 1, false)[0], 1);  // before the first stop
  EXPECT_EQ(psd_fill_at(g, 7, 0, 8, 1, false)[2], 1);  // past the last
  // Stops at one location: no division by zero.
  g.color_stops = {{0.5f, 0.5f, {1, 0, 0}}, {0.5f, 0.5f, {0, 0, 1}}};
  // With both stops at 0.5 the gradient becomes a hard step: positions past it take the last stop,
  // positions before it the first.
  EXPECT_EQ(psd_fill_at(g, 7, 0, 8, 1, false)[2], 1);
  EXPECT_EQ(psd_fill_at(g, 0, 0, 8, 1, false)[0], 1);
}

}  // namespace psd_fill_test
}  // namespace velk::image
