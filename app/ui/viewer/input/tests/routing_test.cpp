#include "app/ui/viewer/input/routing.h"

#include <gtest/gtest.h>

#include "app/core/base/commands.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/ui_window.h"
#include "kit/win/logic/popup_rules.h"

namespace velk::app {
namespace routing_test {

namespace wm = kit::wm;
using testing::node_centre;
using testing::numbered_pages;
using testing::point_lparam;
using testing::RecordingHost;

constexpr uint16_t kEnd = 0x23, kHome = 0x24, kPageUp = 0x21, kPageDown = 0x22, kShift = 0x10;

// A 30-page book in the single layout with the bars shown.
struct Viewer {
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;

  Viewer() {
    ViewerModel m;
    m.book.pages = numbered_pages(30);
    m.book.view.layout = kLayoutSingle;
    core = std::make_unique<ViewerCore>(host, std::move(m));
    layout_viewer_overlay(*core);
    viewer_show_bars(*core);
  }
  ViewerModel& m() { return core->model(); }
  kit::UiWindow& overlay() { return *m().overlay_tree->window; }
  std::pair<int32_t, int32_t> slider_at(float fraction) {
    const kit::NodeId slider = m().overlay_tree->bottom_bar->slider;
    const kit::Rect& r = kit::node_at(overlay().tree, slider).rect;
    return testing::client_point(overlay().tree, slider, r.width * fraction, r.height / 2);
  }
  RouteAnswer key(uint16_t key) { return viewer_route_ui_message(*core, wm::kKeyDown, key, 1); }
  void press(std::pair<int32_t, int32_t> p) {
    viewer_on_mouse_move(*core, kWmMouseMove, 0, point_lparam(p));
    viewer_on_left_button_down(*core, kWmLButtonDown, 1, point_lparam(p));
  }
  void release(std::pair<int32_t, int32_t> p) { viewer_on_left_button_up(*core, kWmLButtonUp, 0, point_lparam(p)); }
};

TEST(ViewerRouting, APressOnThePageSliderGivesItThePageKeys) {
  Viewer v;
  ASSERT_TRUE(v.m().overlay_tree->bottom_bar);
  EXPECT_FALSE(v.key(kEnd).handled) << "nothing holds the keyboard: the viewer's End";
  const auto middle = v.slider_at(0.5f);
  v.press(middle);
  v.release(middle);
  ASSERT_EQ(v.m().book.current, 15u) << "the click picked the middle page";
  ASSERT_EQ(v.overlay().tree.focused, v.m().overlay_tree->bottom_bar->slider);

  // The slider's own rule: Page Up is ten positions on, Page Down ten back.
  struct Case {
    uint16_t key;
    std::vector<uint16_t> held;
    bool handled;
    uint64_t page;
  };
  const Case cases[] = {
      {kPageUp, {}, true, 25},   // the viewer's Page Up would go back a page
      {kPageDown, {}, true, 15},
      {kEnd, {}, true, 29},
      {kHome, {kShift}, false, 29},  // with Shift the key is the viewer's
      {kHome, {}, true, 0},
  };
  for (const Case& c : cases) {
    v.host.held_keys = c.held;
    const RouteAnswer answer = v.key(c.key);
    EXPECT_EQ(answer.handled, c.handled) << c.key;
    EXPECT_EQ(v.m().book.current, c.page) << c.key;
  }
  v.host.held_keys.clear();
  EXPECT_FALSE(viewer_route_ui_message(*v.core, wm::kKeyUp, kEnd, 0).handled) << "key-ups stay the viewer's";

  // A press on the page takes the keyboard back from the bar.
  v.press({500, 300});
  v.release({500, 300});
  EXPECT_FALSE(v.overlay().tree.focused);
  EXPECT_FALSE(v.key(kEnd).handled);
}

TEST(ViewerRouting, ADragReleasedOutsideTheWindowEndsAndALostCaptureCancelsIt) {
  Viewer v;
  const auto from = v.slider_at(0.2f);
  v.press(from);
  ASSERT_EQ(v.host.captures, std::vector<bool>{true}) << "the thumb's press holds the window's capture";
  viewer_on_mouse_move(*v.core, kWmMouseMove, 1, point_lparam(v.slider_at(0.8f)));
  // Released beyond the window: the captured window still gets the release.
  viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, point_lparam({1200, 900}));
  EXPECT_EQ(v.host.captures, (std::vector<bool>{true, false}));
  const uint64_t picked = v.m().book.current;
  EXPECT_EQ(picked, 23u) << "the release picks the page the thumb was dragged to";
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, point_lparam(v.slider_at(0.1f)));
  EXPECT_EQ(v.m().book.current, picked) << "moving back in, the thumb stays";
  EXPECT_FALSE(v.m().bars.preview_slot);

  // The capture lost mid-drag: the drag ends with no pick.
  v.press(v.slider_at(0.5f));
  ASSERT_TRUE(v.overlay().tree.captured);
  ASSERT_TRUE(v.m().bars.preview_slot);
  viewer_on_capture_lost(*v.core);
  EXPECT_FALSE(v.overlay().tree.captured);
  EXPECT_FALSE(v.m().bars.preview_slot) << "the preview ends";
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, point_lparam(v.slider_at(0.9f)));
  EXPECT_EQ(v.m().book.current, picked) << "the thumb no longer follows";
}

// The cursor over each part of the window, in the window and in full screen.
TEST(ViewerRouting, TheTreeUnderThePointerChoosesTheCursorBeforeThePage) {
  Viewer v;
  v.m().book.fit = ViewFit{FitMode::Zoom, 1.0f};
  v.m().book.cache.known_page_sizes[v.m().book.pages[0]] = {4000, 4000};  // larger than the window: a hand
  ASSERT_TRUE(viewer_content_overflows(*v.core));
  v.m().overlay.info_open = true;
  const BottomBarNodes& bar = *v.m().overlay_tree->bottom_bar;
  const kit::UiTree& tree = v.overlay().tree;
  struct Case {
    const char* what;
    std::pair<int32_t, int32_t> at;
    ViewerCursor want;
  };
  const std::vector<Case> cases = {
      {"page", {300, 300}, ViewerCursor::OpenHand},
      {"bar button", node_centre(tree, bar.items.front().second), ViewerCursor::Arrow},
      {"slider", v.slider_at(0.5f), ViewerCursor::Arrow},
      {"bar panel", node_centre(tree, bar.panel), ViewerCursor::Arrow},
      {"info panel", {990, 300}, ViewerCursor::Arrow},
  };
  for (const bool full : {false, true}) {
    v.m().frame.full_screen = full;
    for (const Case& c : cases) {
      v.host.cursors.clear();
      v.host.cursor = c.at;
      // No cursor of its own: the class's arrow.
      const ViewerCursor got = viewer_on_set_cursor(*v.core) ? v.host.cursors.back() : ViewerCursor::Arrow;
      EXPECT_EQ(got, c.want) << c.what << (full ? " in full screen" : "");
    }
  }
  // Full screen hides a resting pointer only while the bars are away.
  v.m().zoom.pointer = std::pair{300, 300};
  viewer_hide_cursor_timer(*v.core);
  EXPECT_FALSE(v.m().zoom.cursor_hidden) << "the bars are shown";
  viewer_hide_bars(*v.core);
  viewer_hide_cursor_timer(*v.core);
  EXPECT_TRUE(v.m().zoom.cursor_hidden);
}

}  // namespace routing_test
}  // namespace velk::app
