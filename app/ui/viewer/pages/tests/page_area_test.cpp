/*
 * Checks how much of the viewer window is left for pages once the title band, the info panel and
 * the docked console have taken their share. The first two tests hand plain inputs to
 * page_area_size and page_area_rect; the last reaches the same sum through ViewerCore, which
 * gathers the inputs from its host and model. Window sizes and results are in pixels while dock
 * sizes are in DIP, so the expected numbers pass through both the dpi and the interface scale.
 */
#include "app/ui/viewer/pages/page_area.h"

#include <gtest/gtest.h>

#include <utility>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace page_area_test {

using testing::RecordingHost;

TEST(PageArea, TitleBandInfoPanelAndDock) {
  // The console docked below the page area at 280 DIP.
  const kit::DockNode console = kit::DockNode::split(
      kit::DockAxis::Column, {kit::DockNode::central(), kit::DockNode::group({"console"}, 280)});
  struct Case {
    const char* what;
    PageAreaInputs in;
    PageSize want;
  };
  // 1000 x 800 DIP at 144 dpi is 1500 x 1200 pixels below a 60-pixel band.
  // ui_scale 125 gives 1.875 pixels per DIP: the page area is 800 x 640 DIP,
  // its central part 800 x 359 (one DIP of divider), 1500 x 673 pixels.
  const Case cases[] = {
      {"docked console", {1500, 1260, 144, 125, 0, false, false, &console}, {1500, 673}},
      {"window", {1500, 1260, 144, 125, 0, false, false, nullptr}, {1500, 1200}},
      {"hover title bar in a window", {1500, 1260, 144, 125, 0, false, true, nullptr}, {1500, 1260}},
      {"hover title bar in full screen", {1500, 1260, 144, 125, 0, true, true, nullptr}, {1500, 1260}},
      {"full screen", {1500, 1260, 144, 100, 0, true, false, nullptr}, {1500, 1260}},
      {"info panel", {1000, 840, 96, 100, 320, false, false, nullptr}, {680, 800}},
      {"smaller than the band", {300, 20, 96, 100, 400, false, false, nullptr}, {0, 0}},
      // The band follows the dpi as reported (30 pixels); the dock scales
      // as 96 dpi: 810 - 280 - 1.
      {"dpi below 96", {1000, 840, 72, 100, 0, false, false, &console}, {1000, 529}},
  };
  // A side that would go below zero is held at 0: in the row smaller than the band, 300 - 400 and
  // 20 - 40 both end there. The band follows the dpi alone, so it stays 60 pixels at 144 dpi even
  // when ui_scale is 125.
  for (const Case& c : cases) EXPECT_EQ(page_area_size(c.in), c.want) << c.what;
}

TEST(PageArea, ThePlaceFollowsTheTitleBandAndADockOnTheLeftOrAtTheTop) {
  const kit::DockNode left = kit::DockNode::split(
      kit::DockAxis::Row, {kit::DockNode::group({"console"}, 300), kit::DockNode::central()});
  const kit::DockNode top = kit::DockNode::split(
      kit::DockAxis::Column, {kit::DockNode::group({"console"}, 200), kit::DockNode::central()});
  const kit::DockNode below = kit::DockNode::split(
      kit::DockAxis::Column, {kit::DockNode::central(), kit::DockNode::group({"console"}, 200)});
  const PageAreaRect plain = page_area_rect({1000, 840, 96, 100, 0, false, false, nullptr});
  EXPECT_EQ(plain, (PageAreaRect{0, 40, {1000, 800}}));
  EXPECT_EQ(page_area_rect({1000, 840, 96, 100, 0, true, false, nullptr}), (PageAreaRect{0, 0, {1000, 840}}));

  const PageAreaRect l = page_area_rect({1000, 840, 96, 100, 0, false, false, &left});
  // Only a lower bound, since the divider next to the 300-DIP panel pushes x a little further. The
  // next check ties x and width together, so no pixel is lost at the right edge.
  EXPECT_GE(l.x, 300);
  EXPECT_EQ(l.x + int32_t(l.size.width), 1000) << "the page area runs to the right edge";
  EXPECT_EQ(l.y, 40);
  const PageAreaRect t = page_area_rect({1500, 1260, 144, 100, 0, false, false, &top});
  EXPECT_EQ(t.x, 0);
  EXPECT_GE(t.y, 60 + 300) << "below the band and the 200-DIP panel at 1.5 pixels per DIP";
  EXPECT_EQ(t.y + int32_t(t.size.height), 1260);
  const PageAreaRect b = page_area_rect({1500, 1260, 144, 100, 0, false, false, &below});
  EXPECT_EQ(std::pair(b.x, b.y), std::pair(0, 60));
  EXPECT_EQ(b.size.width, t.size.width);
  EXPECT_NEAR(double(b.size.height), double(t.size.height), 1.0) << "the same panel above or below, up to rounding";
}

TEST(PageArea, TheViewerReadsItsHostAndSettings) {
  RecordingHost host;
  host.width = 1500;
  host.height = 1260;
  host.window_dpi = 144;
  ViewerModel m;
  m.saved.config.settings.ui_scale = 125;
  m.view.dock = kit::DockNode::split(kit::DockAxis::Column,
                                     {kit::DockNode::central(), kit::DockNode::group({"console"}, 280)});
  // Same inputs as the docked console row above, hence the same height: 359 DIP x 1.875 = 673.125,
  // rounded to 673.
  ViewerCore core(host, std::move(m));
  EXPECT_EQ(core.viewer_view_size(), (PageSize{1500, 673}));
  // Both changes go straight into the model, and the next size has to show them without any call
  // that announces them.
  core.model().saved.config.settings.title_bar = 1;  // "hover"
  core.model().view.dock.reset();
  EXPECT_EQ(core.viewer_view_size(), (PageSize{1500, 1260}));
}

}  // namespace page_area_test
}  // namespace velk::app
