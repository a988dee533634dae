/*
 * Feeds packed window messages to the viewer's input handlers and checks the page, strip position,
 * zoom, glide or panel width that results. A press leaves a pending click or a drag in the model,
 * moves act on it and the release settles it, so the tests must send messages in that order.
 * `Viewer` supplies the host, the core and a book. Speeds and glides depend on `host.now` or
 * `host.input_time`, which the tests set themselves. Mouse bindings are shared between cores and
 * have to be put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/core/base/commands.h"
#include "app/core/command/zoom_pan.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/ui_window.h"

namespace velk::app {
namespace input_test {

using testing::numbered_pages;
using testing::set_strip_position;
using testing::strip_position;
using testing::RecordingHost;
using testing::solid_page;

// Packs a client point as a mouse message's lparam, x in the low 16 bits and y in the next 16. The
// casts keep a negative x out of y's half: at(-1, 2) is 0x2FFFF. The shift is done unsigned, since
// a negative y would overflow a signed 32-bit value.
int64_t at(int32_t x, int32_t y) { return int64_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x))); }
// The wheel message's wparam: the signed delta in the upper half, the held keys in the lower, so
// wheel(-120) is 0xFF880000. `keys` must fit in 16 bits or it would alter the delta.
uint64_t wheel(int32_t delta, uint64_t keys = 0) { return (uint64_t(uint16_t(int16_t(delta))) << 16) | keys; }

// A book of `n` pages (1000 x 800 page area under a 40-pixel band) with
// `edge_click` on; a webtoon book has pages of 800 x 3000.
struct Viewer {
  // Declared before the core, which is built on it, and therefore destroyed after it.
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;

  explicit Viewer(uint8_t layout, size_t n = 5) {
    ViewerModel m;
    m.book.pages = numbered_pages(n);
    m.book.view.layout = layout;
    m.saved.config.settings.edge_click = 1;
    if (layout == kLayoutWebtoon)
      for (const PageSource& p : m.book.pages) {
        // The strip is measured by this size; the decoded image is a mere 2 x 2 pixels, which
        // saves the tests from making large bitmaps.
        m.book.cache.known_page_sizes[p] = {800, 3000};
        m.book.cache.decoded_pages[p] = solid_page(2, 2);
      }
    core = std::make_unique<ViewerCore>(host, std::move(m));
    // Builds the strip from the sizes above, which the core has only after the model was moved
    // into it.
    if (layout == kLayoutWebtoon) core->refresh_strip_batched();
  }
  ViewerModel& m() { return core->model(); }
  // A press and a release with no move between them, so the distance between the two points is all
  // that tells a click from a drag.
  void click(int32_t x, int32_t y, int32_t up_x, int32_t up_y) {
    viewer_on_left_button_down(*core, kWmLButtonDown, 0, at(x, y));
    viewer_on_left_button_up(*core, kWmLButtonUp, 0, at(up_x, up_y));
  }
  // The wheel turns at the middle of the page area, away from bars and edges.
  void on_wheel(int32_t delta, uint64_t keys = 0) { viewer_on_mouse_wheel(*core, wheel(delta, keys), at(500, 400)); }
};

// The turn happens on release, if the pointer is near enough to the press: 3 and 4 pixels still
// count, 5 do not. Right-to-left books swap the edges, so the left one goes forward.
TEST(EdgeClicks, AClickTurnsByItsEdgeWithinFourPixels) {
  struct Case {
    const char* what;
    uint8_t layout;
    int32_t x, up_dx;
    uint64_t want;
  };
  // From page 2: forward to 3, back to 1.
  const Case cases[] = {
      {"right edge, 3 px", kLayoutSingle, 950, 3, 3},
      {"right edge, 5 px", kLayoutSingle, 950, 5, 2},
      {"left edge", kLayoutSingle, 50, -4, 1},
      {"middle", kLayoutSingle, 500, 0, 2},
      {"right to left, left edge", kLayoutRightToLeft, 50, 0, 3},
      {"right to left, right edge", kLayoutRightToLeft, 950, 0, 0},
  };
  for (const Case& c : cases) {
    Viewer v(c.layout, 8);
    // Starts inside the book, so that both directions have a page to go to.
    v.core->go_to_page(2);
    v.click(c.x, 300, c.x + c.up_dx, 300);
    EXPECT_EQ(v.m().book.current, c.want) << c.what;
  }
  Viewer off(kLayoutSingle);
  // With the setting off, the same click that would turn the page leaves it at 0.
  off.m().saved.config.settings.edge_click = 0;
  off.click(950, 300, 950, 300);
  EXPECT_EQ(off.m().book.current, 0u) << "edge_click off";
}

// Back from 200 pixels into page 2 first returns to that page's top; the second click, already at
// a top, goes to page 1. Forward from there gives the top of page 2.
TEST(EdgeClicks, WebtoonBackGoesToThePagesTopThenToThePreviousPage) {
  Viewer v(kLayoutWebtoon);
  set_strip_position(v.m(), {2, 200});
  v.core->refresh_strip_batched();
  v.click(20, 300, 20, 300);
  EXPECT_EQ(strip_position(v.m()), (StripPosition{2, 0}));
  v.click(20, 300, 20, 300);
  EXPECT_EQ(strip_position(v.m()), (StripPosition{1, 0}));
  EXPECT_FALSE(v.m().book.moved_forward);
  v.click(980, 300, 980, 300);
  EXPECT_EQ(strip_position(v.m()), (StripPosition{2, 0}));
}

TEST(EdgeClicks, PastTheStripsEndsTheViewerTurnsPastTheEnd) {
  Viewer v(kLayoutWebtoon, 2);
  // Chosen because a refused turn then shows itself as a notice while the page stays 0.
  v.m().saved.config.settings.book_end = kBookEndStop;
  v.click(20, 300, 20, 300);
  EXPECT_EQ(v.m().book.current, 0u);
  EXPECT_TRUE(v.m().overlay.notice) << "the turn past the start was asked for: book_end stop says so";
}

// A double click sends its second press as `kWmLButtonDblClk` through the same handler as a plain
// press. In the middle it runs the bound command; in an edge zone it has to count as another
// press, or quick clicking would lose every second page turn.
TEST(DoubleClicks, TheGestureRunsInTheMiddleAndAnEdgeDoubleClickIsAPress) {
  MouseBindings bindings = default_mouse_bindings();
  bindings[size_t(MouseGesture::DoubleLeft)] = uint8_t(CommandId::Fullscreen);
  set_mouse_bindings(bindings);
  {
    Viewer v(kLayoutSingle);
    viewer_on_left_button_down(*v.core, kWmLButtonDown, 0, at(500, 300));
    viewer_on_left_button_down(*v.core, kWmLButtonDblClk, 0, at(500, 300));
    EXPECT_EQ(v.host.full_screen_toggles, 1) << "the gesture's command ran";
    // A click left pending here would turn the coming release into a second action.
    EXPECT_FALSE(v.m().pointer.click_pending) << "its release is no click";
  }
  {
    Viewer v(kLayoutSingle);
    viewer_on_left_button_down(*v.core, kWmLButtonDown, 0, at(960, 300));
    viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, at(960, 300));
    viewer_on_left_button_down(*v.core, kWmLButtonDblClk, 0, at(960, 300));
    viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, at(960, 300));
    EXPECT_EQ(v.host.full_screen_toggles, 0) << "no gesture at the edge";
    // One page for each of the two press and release pairs: 0 to 1 to 2.
    EXPECT_EQ(v.m().book.current, 2u) << "both presses clicked forward";
  }
  // Back to the defaults, since the bindings would otherwise reach the tests that follow.
  set_mouse_bindings(default_mouse_bindings());
}

// A delta that is no whole notch comes from a precise device and moves the strip at once; whole
// notches of 120 start a glide.
TEST(Wheel, WebtoonNotchesAnimateAndPreciseDeltasMoveExactly) {
  Viewer v(kLayoutWebtoon);
  set_strip_position(v.m(), {1, 1000});
  v.core->refresh_strip_batched();
  // 0.15 x 800 x 1.0 x (-60 / 120) = -60 pixels, at once.
  v.on_wheel(60);
  EXPECT_EQ(strip_position(v.m()), (StripPosition{1, 940}));
  EXPECT_FALSE(v.m().zoom.scroll.running());
  // Two notches back: 2 x 0.15 x 800 = 240 pixels, held as the glide's distance while the position
  // waits for a tick.
  v.on_wheel(-240);
  EXPECT_EQ(strip_position(v.m()), (StripPosition{1, 940})) << "a notch glides, it does not jump";
  ASSERT_TRUE(v.m().zoom.scroll.running());
  EXPECT_FLOAT_EQ(v.m().zoom.scroll.motion.distance, 240);
  // `wheel_speed` "fast".
  Viewer fast(kLayoutWebtoon);
  fast.m().saved.config.settings.wheel_speed = 2;
  set_strip_position(fast.m(), {1, 1000});
  fast.on_wheel(-30);
  // A quarter notch at 1.7 times the normal speed: 120 x 1.7 x 0.25 = 51 pixels, so the offset
  // becomes 1051.
  EXPECT_FLOAT_EQ(strip_position(fast.m()).offset, 1000 + 0.15f * 800 * 1.7f * 0.25f);
}

// With Shift a notch moves 0.15 of the area's width, 150 pixels of 1000, and the sign follows the
// view, so forward is negative.
TEST(Wheel, ShiftGlidesSidewaysAndExtendsARunningGlide) {
  Viewer v(kLayoutWebtoon);
  // At zoom 1 a 3000-pixel page overhangs the 1000-pixel area by 2000, which gives a pan of up to
  // 1000 to either side.
  for (const PageSource& p : v.m().book.pages) v.m().book.cache.known_page_sizes[p] = {3000, 3000};
  v.m().book.fit = ViewFit{FitMode::Zoom, 1.0f};
  v.core->refresh_strip_batched();
  // The pan reaches +1000 at the left limit; wheel forward moves the view left.
  v.on_wheel(120, kMkShift);
  ASSERT_TRUE(v.m().zoom.scroll.running());
  EXPECT_TRUE(v.m().zoom.scroll.horizontal);
  EXPECT_FLOAT_EQ(v.m().zoom.scroll.motion.distance, -150);
  v.host.now += 10'000'000;
  v.on_wheel(120, kMkShift);
  // No tick ran in between, so the whole 150 is still to go and the second notch adds its own 150.
  EXPECT_FLOAT_EQ(v.m().zoom.scroll.motion.distance, -300) << "one glide, extended";

  v.m().zoom.scroll = {};
  // At this limit a further notch to the left has no distance to cover, so no glide may start.
  v.m().book.fit.pan_x = 1000;
  v.on_wheel(120, kMkShift);
  EXPECT_FALSE(v.m().zoom.scroll.running()) << "already at the limit";
  // Without overhang nothing moves at all.
  Viewer narrow(kLayoutWebtoon);
  // A page 800 wide fits in the area of 1000, so there is nothing to pan.
  narrow.on_wheel(-120, kMkShift);
  EXPECT_FALSE(narrow.m().zoom.scroll.running());
}

// A delete confirmation and a pending choice each swallow the wheel. They are set and cleared one
// after the other, so that each has to block by itself.
TEST(Wheel, NothingDuringAConfirmationOrAChoiceAndTheInfoPanelOffersFirst) {
  Viewer v(kLayoutWebtoon);
  set_strip_position(v.m(), {1, 1000});
  v.m().overlay.delete_confirmation = DeleteConfirmationRecord{};
  v.on_wheel(60);
  v.m().overlay.delete_confirmation.reset();
  v.m().overlay.choice_pending = true;
  v.on_wheel(60);
  v.m().overlay.choice_pending = false;
  EXPECT_EQ(strip_position(v.m()), (StripPosition{1, 1000}));

  // Over the shown bottom bar the wheel stays the viewer's: only the help
  // and info panels take it (the info panel's own test scrolls it).
  layout_viewer_overlay(*v.core);
  viewer_show_bars(*v.core);
  const ViewerOverlay& o = *v.m().overlay_tree;
  // The bar's node is looked up in the tree next, so both must exist by now.
  ASSERT_TRUE(o.window && o.bottom_bar);
  const kit::Rect bar = kit::node_at(o.window->tree, o.bottom_bar->panel).rect;
  // Aims at the centre of the bar's laid-out rectangle.
  viewer_on_mouse_wheel(*v.core, wheel(60), at(int32_t(bar.x + bar.width / 2), int32_t(bar.y + bar.height / 2)));
  EXPECT_NE(strip_position(v.m()), (StripPosition{1, 1000})) << "the strip scrolls under the bar";
}

// A pan drag normally keeps moves from the overlay, so that nothing lights up under the pointer.
// The exception is a tree with a captured node, whose own drag would otherwise stall.
TEST(PointerMove, DuringAPanDragOnlyAnOverlayHoldingTheCaptureGetsTheMove) {
  Viewer v(kLayoutSingle);
  layout_viewer_overlay(*v.core);
  ASSERT_TRUE(v.m().overlay_tree && v.m().overlay_tree->window);
  kit::UiTree& tree = v.m().overlay_tree->window->tree;
  v.m().zoom.drag_pan = DragPan{};
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(300, 300));
  EXPECT_FALSE(tree.pointer_inside) << "the drag keeps the pointer";
  // Any captured node will do; the root stands for a scroll bar held by the pointer.
  tree.captured = tree.root;
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(310, 300));
  EXPECT_TRUE(tree.pointer_inside) << "a scroll bar's drag goes on in the overlay";
  EXPECT_FLOAT_EQ(tree.pointer_x, 310);
  tree.captured.reset();
  v.m().zoom.drag_pan.reset();
  // With capture and drag both gone, the move reaches the overlay by the ordinary way.
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(320, 300));
  EXPECT_FLOAT_EQ(tree.pointer_x, 320) << "no drag: the overlay always sees the move";
}

// With `wheel` at 1 a notch back goes to the next page and a notch forward to the previous one.
// With 2 the same notches zoom out and in, and the page must stay.
TEST(Wheel, PagedViewsFollowTheWheelSetting) {
  Viewer turn(kLayoutSingle);
  turn.m().saved.config.settings.wheel = 1;
  turn.on_wheel(-120);
  EXPECT_EQ(turn.m().book.current, 1u);
  turn.on_wheel(120);
  EXPECT_EQ(turn.m().book.current, 0u);
  Viewer zoom(kLayoutSingle);
  for (const PageSource& p : zoom.m().book.pages) zoom.m().book.cache.known_page_sizes[p] = {1000, 760};
  zoom.m().saved.config.settings.wheel = 2;
  // Read before the first notch, since the later checks compare zooms with each other and not with
  // fixed values.
  const float fit = *viewer_effective_zoom(*zoom.core);
  zoom.on_wheel(-120);
  const float out = *viewer_effective_zoom(*zoom.core);
  EXPECT_LT(out, fit) << "wheel back zooms out";
  zoom.on_wheel(120, kMkControl);
  EXPECT_GT(*viewer_effective_zoom(*zoom.core), out) << "Ctrl and the wheel forward zoom in";
  EXPECT_EQ(zoom.m().book.current, 0u);
}

// The panel is at the right, so moving left widens it. Pixels are divided by the effective scale,
// the sum is rounded to whole DIP and held between 280 and 400: 320 + 100 / 1.5 gives 387.
TEST(Splitter, DragWidthFollowsTheScaleAndStaysInRange) {
  struct Case {
    int32_t dx;  // pointer movement, pixels
    uint32_t dpi, ui_scale;
    float width0, want;
  };
  const Case cases[] = {
      {-100, 144, 100, 320, 387},  // 100 / 1.5 = 66.7 DIP wider
      {-200, 144, 100, 320, 400},  // never past 400
      {100, 96, 100, 320, 280},    // nor below 280
      {-100, 72, 100, 300, 400},   // dpi below 96 counts as 96
      {-50, 96, 150, 300, 333},    // 1.5 pixels per DIP from the UI scale
  };
  for (const Case& c : cases)
    EXPECT_EQ(dragged_info_width(c.width0, 500, 500 + c.dx, effective_dpi(c.dpi, c.ui_scale)), c.want)
        << c.dx << " " << c.dpi;
}

// The splitter is grabbed at the panel's left edge: 320 DIP at 144 dpi are 480 pixels, so it lies
// at 1020 of 1500.
TEST(Splitter, ADragResizesThePanelAndADoubleClickResetsAndSaves) {
  Viewer v(kLayoutSingle);
  v.host.window_dpi = 144;
  v.host.width = 1500;
  v.m().overlay.info_open = true;
  const int32_t edge = 1500 - 480;  // 320 DIP at 1.5
  viewer_on_left_button_down(*v.core, kWmLButtonDown, 0, at(edge, 300));
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(edge - 100, 300));
  EXPECT_EQ(v.m().saved.info_width, 387);
  viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, at(edge - 100, 300));
  EXPECT_FALSE(v.m().zoom.info_drag);
  // The edge after the drag: 387 x 1.5 = 580.5 rounds to 581, so the double click has to land at
  // 919.
  const int32_t moved = 1500 - int32_t(std::lround(387 * 1.5));
  viewer_on_left_button_down(*v.core, kWmLButtonDblClk, 0, at(moved, 300));
  EXPECT_EQ(v.m().saved.info_width, 320);
  // The reset must reach the state document's text too, not just the width in memory.
  EXPECT_EQ(read_state_info_width(v.m().saved.config.state_document.doc), 320);
  EXPECT_NE(v.m().saved.config.state_document.doc.text.find("info_width"), std::string::npos);
}

// The band takes in y 0 to 29. Unlike the splitter's scale, a dpi below 96 is used as reported
// here.
TEST(MouseMove, TheHoverTitleBarFollowsTheBandAtTheReportedDpi) {
  Viewer v(kLayoutSingle);
  v.m().saved.config.settings.title_bar = 1;
  v.host.window_dpi = 72;  // band round(72 x 40 / 96) = 30
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(10, 29));
  EXPECT_TRUE(v.m().pointer.hover_title_bar_shown);
  viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(10, 30));
  EXPECT_FALSE(v.m().pointer.hover_title_bar_shown);
  // One paint for showing the bar and one for hiding it.
  EXPECT_EQ(v.host.title_bar_paints, 2);
}

// The pointer moves up 100 pixels, so the strip advances from 500 to 600. The same 100 pixels in
// 50 ms give the release speed of 2000 pixels a second.
TEST(MouseMove, AWebtoonDragScrollsByThePointerAndFlingsOnRelease) {
  Viewer v(kLayoutWebtoon);
  set_strip_position(v.m(), {1, 500});
  v.core->refresh_strip_batched();
  viewer_on_left_button_down(*v.core, kWmLButtonDown, 0, at(500, 600));
  for (int i = 1; i <= 5; ++i) {
    v.host.now += 10'000'000;  // 10 ms
    viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(500, 600 - 20 * i));
  }
  EXPECT_EQ(strip_position(v.m()), (StripPosition{1, 600}));
  viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, at(500, 500));
  ASSERT_TRUE(v.m().zoom.scroll.running());
  EXPECT_EQ(v.m().zoom.scroll.motion.kind, MotionKind::Momentum);
  EXPECT_NEAR(v.m().zoom.scroll.motion.velocity, 2000, 1);
  EXPECT_EQ(v.m().book.current, 1u) << "a drag is no click";
}

// A stalled window handles a quick drag's messages together, late: the
// speed is the user's, from the times the messages were made.
TEST(MouseMove, AQuickDragHandledLateStillFlings) {
  // The same drag twice. With message times it is 120 pixels in 60 ms, 2000 a second. Without them
  // the clock puts both moves 300 ms after the press, and no fling starts.
  for (const bool message_times : {true, false}) {
    Viewer v(kLayoutWebtoon);
    set_strip_position(v.m(), {1, 500});
    v.core->refresh_strip_batched();
    const uint64_t made = v.host.now;
    if (message_times) v.host.input_time = made;
    viewer_on_left_button_down(*v.core, kWmLButtonDown, 0, at(500, 600));
    v.host.now += 300'000'000;  // the window stalls
    for (int i = 1; i <= 2; ++i) {
      // The clock stands still in this loop; what advances is the time at which the message was
      // made.
      if (message_times) v.host.input_time = made + 30'000'000 * uint64_t(i);
      viewer_on_mouse_move(*v.core, kWmMouseMove, 0, at(500, 600 - 60 * i));
    }
    viewer_on_left_button_up(*v.core, kWmLButtonUp, 0, at(500, 480));
    EXPECT_EQ(v.m().zoom.scroll.motion.kind, message_times ? MotionKind::Momentum : MotionKind::None) << message_times;
    if (message_times) EXPECT_NEAR(v.m().zoom.scroll.motion.velocity, 2000, 1);
  }
}

TEST(Keys, ModifierKeys) {
  // The Windows codes for Shift, Ctrl and Alt, the ends of their left and right variants, and the
  // two Windows keys. 0x10010 is 0x10 with a higher bit set, which must not hide the modifier.
  for (uint32_t k : {0x10u, 0x11u, 0x12u, 0xA0u, 0xA5u, 0x5Bu, 0x5Cu, 0x10010u}) EXPECT_TRUE(is_modifier_key(k)) << k;
  // The codes just outside each of those ranges, and the letter A.
  for (uint32_t k : {0x0Fu, 0x13u, 0x9Fu, 0xA6u, 0x5Au, 0x5Du, 0x41u}) EXPECT_FALSE(is_modifier_key(k)) << k;
}

}  // namespace input_test
}  // namespace velk::app
