/*
 * Pins down how single widgets paint: exact colours in both themes, and icon, border and dash
 * sizes at fractional scales. The fixture paints a widget directly into a list of text lines,
 * without a window or layout, and the tests compare those lines. The theme is a global flag, so it
 * is set to dark before and after each test, and a test that needs light switches it itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/ui/icon_button.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::kit {
namespace paint_rules_test {

using Lines = std::vector<std::string>;

class PaintRules : public ::testing::Test {
 protected:
  void SetUp() override { set_theme_flag(0); }
  void TearDown() override { set_theme_flag(0); }
  // Gives recorded lines with three decimals; calls() gives painter calls with four, which the
  // device-pixel tests read.
  Lines record(Widget& w, Rect r, PaintState s = {}, float scale = 1) {
    return test::recorded("VelkKit.Rules", measure, [&](DrawContext& c) { w.paint(c, r, s); }, scale);
  }
  Lines calls(Widget& w, Rect r, float scale) {
    return test::painter_calls(measure, [&](DrawContext& c) { w.paint(c, r, {}); }, scale);
  }
  test::TableMeasure measure;
};

// The expected pixel sizes are 2 plus a multiple of 4. For 14 at scale 1.5 that is 21 pixels, (21
// - 2) / 4 = 4.75, rounded to 5, so 5 * 4 + 2 = 22. The size in DIP is the pixel count divided by
// the scale, as in 18 / 1.25 = 14.4, and a scale of 0 gives 0.
TEST_F(PaintRules, SnappedIconSizes) {
  EXPECT_EQ(snapped_icon_size(14, 1), 14);
  EXPECT_EQ(snapped_icon_pixels(14, 1.25f), 18);  // round(15.5 / 4) = 4
  EXPECT_FLOAT_EQ(snapped_icon_size(14, 1.25f), 14.4f);
  EXPECT_EQ(snapped_icon_pixels(14, 1.5f), 22);
  EXPECT_EQ(snapped_icon_pixels(0.5f, 1), 2);  // never below 2 device pixels
  EXPECT_EQ(snapped_icon_pixels(0, 3), 2);
  EXPECT_EQ(snapped_icon_size(14, 0), 0);
  EXPECT_EQ(icon_button_icon_pixels(32, 1.25f), 18);  // the icon button follows the same rule
}

TEST_F(PaintRules, RoleTableKeepsItsPlaces) {
  EXPECT_EQ(dark_theme_colors()[ThemeRole::OnAccentDisabled], (ThemeColor{0xffffff, 0.53f}));
  EXPECT_EQ(light_theme_colors()[ThemeRole::OnAccentDisabled], (ThemeColor{0xffffff, 1.0f}));
  EXPECT_EQ(light_theme_colors()[ThemeRole::TagText], (ThemeColor{0x4f4f5a, 1.0f}));
  EXPECT_EQ(dark_theme_colors()[ThemeRole::KnobDisabled], (ThemeColor{0x66666b, 1.0f}));
}

TEST_F(PaintRules, DisabledLightAccentButtonIsBlackAt022WithAnOpaqueWhiteLabel) {
  set_theme_flag(1);
  Button b;
  b.label = "Go";
  b.style = ButtonStyle::Accent;
  // Hover is set as well, to show that the disabled look wins over it. The label box is the 80
  // wide button less 14 on each side.
  EXPECT_EQ(record(b, {0, 0, 80, 32}, {.hovered = 1, .disabled = 1}),
            (Lines{"fill [0.000,0.000 80.000x32.000] r6.000 #000000@0.220",
                   "text \"Go\" 14.0 #ffffff@1.000 [14.000,0.000 52.000x32.000] center"}));
}

// The same Button object is painted twice, so its colours must be looked up while painting and not
// kept from construction.
TEST_F(PaintRules, TheLightFlagSwitchesBetweenTwoPaints) {
  Button b;
  b.label = "Go";
  const Lines dark = record(b, {0, 0, 80, 32});
  set_theme_flag(1);
  const Lines light = record(b, {0, 0, 80, 32});
  ASSERT_EQ(dark.size(), 3u);
  EXPECT_EQ(dark[0], "fill [0.000,0.000 80.000x32.000] r6.000 #17171a@1.000");
  EXPECT_EQ(light[0], "fill [0.000,0.000 80.000x32.000] r6.000 #ffffff@1.000");
  EXPECT_EQ(light[2], "text \"Go\" 14.0 #18181c@1.000 [14.000,0.000 52.000x32.000] center");
}

TEST_F(PaintRules, TargetFrameBorderIs12DevicePixelsAndTheDropZoneDash3At1_5) {
  PageTargetFrame frame;
  frame.highlight = 1;
  const Lines c = calls(frame, {10, 10, 300, 400}, 1.5f);
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[1], "fill_rect [10.0000,10.0000 300.0000x8.0000] r0.0000 #86b2ff@1.0000") << c[1];  // 8 DIP = 12 px
  DropZone zone;
  const Lines z = calls(zone, {0, 0, 400, 300}, 1.5f);
  // A line of 3 device pixels is 3 / 1.5 = 2 DIP wide, and the dash and gap of 6 and 4 are three
  // and two times that. At 1.25 the 3 pixels come to 2.4 DIP.
  ASSERT_EQ(z.size(), 2u);
  EXPECT_NE(z[1].find(" w2.0000 6.0000/4.0000"), std::string::npos) << z[1];  // 3 px
  const Lines odd = calls(zone, {0, 0, 400, 300}, 1.25f);
  EXPECT_NE(odd[1].find(" w2.4000 "), std::string::npos) << odd[1];  // 2.5 px rounds to 3
}

TEST_F(PaintRules, AScrimWithAlpha0StillFillsAndSurfaceEdge7DrawsOnlyItsFill) {
  Scrim scrim;
  EXPECT_EQ(record(scrim, {0, 0, 10, 10}), (Lines{"fill [0.000,0.000 10.000x10.000] r0.000 #141414@0.000"}));
  SurfaceBox box;
  box.edge = 7;
  EXPECT_EQ(record(box, {0, 0, 10, 10}).size(), 1u);
  // The top rule does not depend on edge, so it adds one line to the fill.
  box.top_rule = true;
  EXPECT_EQ(record(box, {0, 0, 10, 10}).size(), 2u);
  PageTargetFrame dim;
  dim.dim = 1;
  EXPECT_EQ(record(dim, {0, 0, 10, 10}), (Lines{"fill [0.000,0.000 10.000x10.000] r0.000 #000000@0.350"}));
  // Dimming follows the theme: black at 0.35 on dark, white at 0.40 on light.
  set_theme_flag(1);
  EXPECT_EQ(record(dim, {0, 0, 10, 10}), (Lines{"fill [0.000,0.000 10.000x10.000] r0.000 #ffffff@0.400"}));
}

}  // namespace paint_rules_test
}  // namespace velk::kit
