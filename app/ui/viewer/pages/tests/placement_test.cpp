/*
 * Checks the arithmetic between a saved or default placement and the outer rectangle of the viewer
 * window. fit_rect_to_monitor turns an outer rectangle into a placement with a client size, and
 * viewer_window_rect goes back by adding the frame. The tests share a made-up frame from metrics,
 * so no real window is needed.
 */
#include <gtest/gtest.h>

#include "app/ui/viewer/pages/placement.h"

namespace velk::app {
namespace placement_test {

// A frame 8 px wide on each side and 31 px of caption, at 96 and 144 dpi.
FrameMetrics metrics(uint32_t dpi, bool hover = false) {
  // Whole-number division: 144 / 96 is 1, so the frame keeps its 96-dpi size there and doubles
  // only at 192.
  const int32_t s = int32_t(dpi) / 96;
  return FrameMetrics{ScreenRect{-8 * s, -31 * s, 8 * s, 8 * s}, -31 * s, dpi, hover};
}

TEST(ViewerPlacement, TheOuterSizeSwapsTheSystemCaptionForTheTitleBand) {
  struct Case {
    uint32_t dpi;
    bool hover;
    OuterSize expected;
  };
  // The frame adds 31 + 8 = 39 to the height; the caption's 31 are taken off and a 40-DIP band is
  // put on, unless the title bar hovers.
  const Case cases[] = {
      {96, false, {1016, 600 + 39 - 31 + 40}},  // 1000 x 600 client
      {96, true, {1016, 600 + 39 - 31}},
      {192, false, {1000 + 32, 600 + 78 - 62 + 80}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(window_size_for_client(metrics(c.dpi, c.hover), 1000, 600), c.expected) << c.dpi << c.hover;
}

TEST(ViewerPlacement, ARectangleOnNoMonitorIsCentredAndNeverAboveTheWorkArea) {
  const FrameMetrics m = metrics(96);
  const ViewerPlacement lost = fit_rect_to_monitor(m, 9000, 9000, 800, 600, std::nullopt);
  EXPECT_EQ(lost.kind, PlacementKind::Centre);

  ViewerPlacement def;
  def.work_area = ScreenRect{0, 30, 1280, 800};
  def.client_width = 1024;
  def.client_height = 720;
  const ScreenRect r = viewer_window_rect(m, def);
  EXPECT_EQ(r.width(), 1040);
  EXPECT_EQ(r.height(), 720 + 8 + 40);
  EXPECT_EQ(r.left, (1280 - 1040) / 2);
  EXPECT_EQ(r.top, 30 + (770 - 768) / 2);

  // Taller than the work area: the top stays at the work area's top.
  def.client_height = 2000;
  // Centring alone would give 30 + (770 - 2048) / 2 = -609, with the title band off the screen.
  EXPECT_EQ(viewer_window_rect(m, def).top, 30);
}

TEST(ViewerPlacement, ATinySavedWindowGrowsToTheClientMinimum) {
  for (const uint32_t dpi : {96u, 144u}) {
    const FrameMetrics m = metrics(dpi);
    const ViewerPlacement p = fit_rect_to_monitor(m, 10, 20, 100, 100, ScreenRect{0, 0, 1920, 1080});
    EXPECT_EQ(p.kind, PlacementKind::UseRect);
    // The minimum is 320 x 240 DIP, thus 480 x 360 pixels at 144 dpi.
    EXPECT_EQ(p.client_width, 320 * dpi / 96);
    EXPECT_EQ(p.client_height, 240 * dpi / 96);
    const OuterSize least = window_size_for_client(m, p.client_width, p.client_height);
    EXPECT_EQ(viewer_window_rect(m, p), (ScreenRect{10, 20, 10 + least.width, 20 + least.height}));
  }
  // A large one is kept as it was.
  const FrameMetrics m = metrics(96);
  const ViewerPlacement big = fit_rect_to_monitor(m, 5, 6, 1200, 900, ScreenRect{0, 0, 1920, 1080});
  EXPECT_EQ(viewer_window_rect(m, big), (ScreenRect{5, 6, 1205, 906}));
  EXPECT_EQ(big.client_width, 1200u - 16);
}

}  // namespace placement_test
}  // namespace velk::app
