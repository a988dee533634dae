#include "app/core/command/zoom_pan.h"

#include <gtest/gtest.h>

#include "app/core/process/initial_size.h"

namespace velk::app {
namespace zoom_pan_test {

TEST(ZoomPan, PanClampCentresAFittingAxisAndStopsAtTheEdges) {
  struct Case {
    DisplaySize content;
    PanOffset pan, want;
  };
  const Case cases[] = {
      {{800, 600}, {300, -250}, {0, 0}},         // fits both ways: centred whatever the pan
      {{1400, 600}, {500, 40}, {200, 0}},        // 200 px to spare each side
      {{1400, 1300}, {-900, -900}, {-200, -250}},
      {{1400, 1300}, {3.4e38f, 3.4e38f}, {200, 250}},  // the start corner's "max"
      {{1000, 800}, {10, 10}, {0, 0}},           // exactly the area
  };
  for (const Case& c : cases) EXPECT_EQ(clamp_pan(c.content, 1000, 800, c.pan), c.want) << c.content.width;
}

TEST(ZoomPan, ZoomStepsAroundAFitWindowOfPointFiveTwo) {
  const std::vector<float> stops = zoom_stops(0.52f);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), 0.5f), 0);  // within 5 % of 0.52
  EXPECT_TRUE(std::is_sorted(stops.begin(), stops.end()));
  EXPECT_EQ(next_zoom_stop(stops, 0.52f, true, true), 0.667f);
  EXPECT_EQ(next_zoom_stop(stops, 0.52f, false, true), 0.333f);
  // From a free 0.333 the next stop up is the fit zoom itself.
  EXPECT_EQ(next_zoom_stop(stops, 0.333f, true, false), 0.52f);
  // Out of fit window a stop must be more than 1 % away.
  EXPECT_EQ(next_zoom_stop(stops, 0.996f, true, false), 1.25f);
  EXPECT_EQ(next_zoom_stop(stops, 0.996f, true, true), 1.0f);
}

TEST(ZoomPan, TheEndsOfTheTableStay) {
  const std::vector<float> table = zoom_stops(std::nullopt);
  ASSERT_EQ(table.size(), 18u);
  EXPECT_EQ(next_zoom_stop(table, 16.0f, true, false), std::nullopt);
  EXPECT_EQ(next_zoom_stop(table, 0.1f, false, false), std::nullopt);
  EXPECT_EQ(next_zoom_stop(table, 12.0f, true, false), 16.0f);
}

TEST(ZoomPan, AnchoredZoomKeepsTheContentPointUnderTheAnchor) {
  // A content point at c (relative to the content's centre, at zoom z) sits
  // on screen at pan + c; after the zoom it is at pan' + c x ratio.
  const PanOffset pan{30, -20}, anchor{-250, 140};
  for (const float ratio : {0.5f, 1.25f, 4.0f}) {
    const PanOffset content_point{anchor.x - pan.x, anchor.y - pan.y};
    const PanOffset after = anchored_pan(pan, ratio, anchor);
    EXPECT_NEAR(after.x + content_point.x * ratio, anchor.x, 1e-3) << ratio;
    EXPECT_NEAR(after.y + content_point.y * ratio, anchor.y, 1e-3) << ratio;
  }
  // Without an anchor the centre stays: the pan scales.
  EXPECT_EQ(anchored_pan({40, 10}, 2.0f, {0, 0}), (PanOffset{80, 20}));
}

TEST(ZoomPan, WheelStepsAndThePauseAtAnEdge) {
  EXPECT_FLOAT_EQ(scroll_step_pixels(1000, 0, -1), 90.0f);
  EXPECT_FLOAT_EQ(scroll_step_pixels(1000, 1, -1), 150.0f);
  EXPECT_FLOAT_EQ(scroll_step_pixels(1000, 2, 1), -255.0f);
  const uint64_t t = 5'000'000'000;
  EXPECT_TRUE(wheel_pause_holds(true, t, t + 349'000'000));
  EXPECT_FALSE(wheel_pause_holds(true, t, t + 350'000'000));
  EXPECT_FALSE(wheel_pause_holds(false, t, t + 1));
  EXPECT_FALSE(wheel_pause_holds(true, std::nullopt, t));
}

TEST(ZoomPan, ReleaseSpeedUsesTheLastEightyMillisecondsAndARestKillsIt) {
  const uint64_t ms = 1'000'000;
  const std::vector<DragSample> drag{{0, 0}, {100 * ms, 10}, {140 * ms, 50}, {180 * ms, 90}};
  // Samples of 100..180 ms: 80 px in 0.08 s.
  EXPECT_NEAR(drag_release_speed(drag, 185 * ms), 1000.0f, 1e-2);
  EXPECT_EQ(drag_release_speed(drag, 231 * ms), 0.0f);  // rested 51 ms
  EXPECT_EQ(drag_release_speed({}, 0), 0.0f);
  const std::vector<DragSample> tap{{100 * ms, 0}, {103 * ms, 40}};
  EXPECT_EQ(drag_release_speed(tap, 103 * ms), 0.0f);  // under 5 ms
  EXPECT_EQ(fling_velocity(149.0f), std::nullopt);
  EXPECT_EQ(fling_velocity(150.0f), -150.0f);
  EXPECT_EQ(fling_velocity(-50000.0f), 12000.0f);
}

TEST(ZoomPan, CursorChoiceInOrder) {
  using kit::CursorKind;
  CursorInputs in;
  in.overflows = true;
  EXPECT_EQ(choose_cursor(in), CursorKind::OpenHand);
  in.over_panel_bar_or_ui = true;
  EXPECT_EQ(choose_cursor(in), CursorKind::None);
  in.drag_pan = true;
  EXPECT_EQ(choose_cursor(in), CursorKind::ClosedHand);
  in.ui_cursor = CursorKind::IBeam;
  EXPECT_EQ(choose_cursor(in), CursorKind::IBeam);
  in.on_splitter = true;
  EXPECT_EQ(choose_cursor(in), CursorKind::SizeWestEast);
  in.hidden = true;
  EXPECT_EQ(choose_cursor(in), std::nullopt);
}

TEST(ZoomPan, SpeedStepsAndTheirNotices) {
  std::vector<uint32_t> faster, slower;
  for (uint32_t s = 100, i = 0; i < 6; ++i) faster.push_back(s = next_animation_speed(s, 1));
  for (uint32_t s = 100, i = 0; i < 4; ++i) slower.push_back(s = next_animation_speed(s, 4));
  EXPECT_EQ(faster, (std::vector<uint32_t>{125, 150, 200, 300, 400, 400}));
  EXPECT_EQ(slower, (std::vector<uint32_t>{75, 50, 25, 25}));
  EXPECT_EQ(next_animation_speed(250, 3), 300u);
  EXPECT_EQ(next_animation_speed(10, 1), 25u);
  EXPECT_EQ(next_animation_speed(500, 0), 400u);
  EXPECT_EQ(next_animation_speed(40, 0), 25u);
  EXPECT_EQ(next_animation_speed(300, 2), 100u);
  const std::pair<uint32_t, const char*> texts[] = {{125, "1.25"}, {150, "1.5"}, {200, "2"}, {300, "3"},
                                                     {400, "4"},    {75, "0.75"}, {50, "0.5"}, {25, "0.25"}};
  for (const auto& [percent, text] : texts) EXPECT_EQ(speed_factor_text(percent), text);
}

TEST(ZoomPan, InterfaceSizeSteps) {
  EXPECT_EQ(stepped_ui_scale(200, 1), 200u);
  EXPECT_EQ(stepped_ui_scale(100, -1), 100u);
  EXPECT_EQ(stepped_ui_scale(110, 1), 125u);
  EXPECT_EQ(stepped_ui_scale(110, -1), 110u);
  EXPECT_EQ(stepped_ui_scale(150, -1), 125u);
}

TEST(ZoomPan, InfoPanelWidthAndSplitter) {
  const uint32_t e = effective_dpi(144, 125);
  EXPECT_EQ(e, 180u);
  EXPECT_EQ(effective_dpi(72, 100), 96u);
  EXPECT_EQ(info_panel_px(320, e, 2000), 600u);
  EXPECT_EQ(info_panel_px(320, effective_dpi(96, 200), 500), 500u);  // all panel
  // Edge at 1400; 8 px each side at 180 dpi; nothing above the band.
  EXPECT_TRUE(splitter_hit(1392, 100, 2000, 600, 60, e));
  EXPECT_TRUE(splitter_hit(1407, 100, 2000, 600, 60, e));
  EXPECT_FALSE(splitter_hit(1391, 100, 2000, 600, 60, e));
  EXPECT_FALSE(splitter_hit(1408, 100, 2000, 600, 60, e));
  EXPECT_FALSE(splitter_hit(1400, 59, 2000, 600, 60, e));
  EXPECT_FALSE(splitter_hit(1400, 100, 2000, 0, 60, e));
  EXPECT_EQ(dragged_info_width(320, 1000, 0, 96), 400.0f);
  EXPECT_EQ(dragged_info_width(320, 0, 1000, 96), 280.0f);
  EXPECT_EQ(dragged_info_width(320, 1000, 970, 192), 335.0f);
}

// The start-up rule sizes the window for fit_window too: the height cut to an
// integer.
TEST(ZoomPan, FitWindowSizesOnAWorkArea) {
  struct Case {
    uint32_t w, h;
    ClientSize want;
  };
  const Case cases[] = {{1000, 3000, {1000, 936}}, {4000, 3000, {1248, 936}}, {100, 100, {320, 240}}};
  for (const Case& c : cases) EXPECT_EQ(initial_client_size(c.w, c.h, 1920, 1040, 96), c.want) << c.w;
}

}  // namespace zoom_pan_test
}  // namespace velk::app
