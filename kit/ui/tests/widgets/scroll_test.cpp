/*
 * Drives scroll views, scroll bars and the bar host through a widget tree, and checks offsets,
 * animation targets, thumb geometry and the bubbling of input. ScrollScene adds one view with
 * content of a fixed size and lays it out; the tests then send input through the base scene, which
 * runs an update step after each event. The viewport's target_y is where an animation is heading
 * and the port node's scroll_y is where it has got to, so several tests compare the two. Time
 * stands still until advance_ms or run_frames moves the clock.
 */
#include "kit/ui/widgets/scroll.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kit/ui/tests/widgets/scene.h"

namespace velk::kit {
namespace scroll_test {

using test::WidgetScene;

// A scroll view at a rectangle with one content box of the given size.
struct ScrollScene : WidgetScene {
  NodeId view, port, content, hbar, vbar;
  ScrollScene(Rect rect, Size content_size) {
    view = add_scroll_view(tree(), root(), rect);
    // The view makes its viewport and bars itself when it is added, so their ids are read back
    // from the widget.
    const ScrollView& v = widget<ScrollView>(view);
    port = v.viewport;
    hbar = v.horizontal_bar;
    vbar = v.vertical_bar;
    content = add_widget_with_rect(tree(), port, {}, test::Box(content_size));
    // Layout sizes the content from this style, which is why it could be added with an empty
    // rectangle.
    node_at(tree(), content).style =
        NodeStyle{.width = {SizeKind::Fixed, content_size.width}, .height = {SizeKind::Fixed, content_size.height}};
    // Tests read bar visibility and rectangles straight after construction, so the layout has to
    // run here.
    layout();
  }
  ScrollViewport& viewport() { return widget<ScrollViewport>(port); }
  ScrollBarWidget& bar(NodeId id) { return widget<ScrollBarWidget>(id); }
  float offset_y() { return node_at(tree(), port).scroll_y; }
  bool shown(NodeId id) { return node_at(tree(), id).shown != 0; }
};

TEST(ScrollView, ShortContentShowsNoBarsAndPassesWheelAndKeys) {
  ScrollScene s({0, 0, 200, 200}, {100, 100});
  EXPECT_FALSE(s.shown(s.vbar));
  EXPECT_FALSE(s.shown(s.hbar));
  const NodeId focusable = add_widget_with_rect(s.tree(), s.content, {0, 0, 10, 10}, test::TestButton{});
  s.layout();
  s.focus(focusable);
  EXPECT_FALSE(s.key(test::kPageDown));
  EXPECT_FALSE(s.key(test::kEnd));
  EventContext requests;
  // Calls the viewport's handler directly, so the false is its own answer and not the result of
  // bubbling.
  NodeContext c = make_node_context(s.tree(), s.port, s.port, requests);
  EXPECT_FALSE(s.viewport().event(WidgetEvent::wheel(5, 5, 0, 96), c));
}

TEST(ScrollView, A400HighViewportPagesBy350AndAgainFromTheTarget) {
  // A page is seven eighths of the viewport: 400 gives 350, and the 100-high inner view further
  // down gives 87.5. The range is 2000 - 400 = 1600, which is where End lands.
  ScrollScene s({0, 0, 200, 400}, {180, 2000});
  EXPECT_TRUE(s.shown(s.vbar));
  const NodeId focusable = add_widget_with_rect(s.tree(), s.content, {0, 0, 10, 10}, test::TestButton{});
  s.layout();
  s.focus(focusable);
  EXPECT_TRUE(s.key(test::kPageDown));
  EXPECT_EQ(s.viewport().target_y, 350);
  s.advance_ms(16);
  EXPECT_GT(s.offset_y(), 0);
  EXPECT_LT(s.offset_y(), 350);
  EXPECT_TRUE(s.key(test::kPageDown));  // accumulates from the target
  EXPECT_EQ(s.viewport().target_y, 700);
  s.run_frames(600);
  EXPECT_EQ(s.offset_y(), 700);  // snapped within 0.5 DIP
  EXPECT_FALSE(s.viewport().clock);
  EXPECT_TRUE(s.key(test::kHome));
  EXPECT_EQ(s.viewport().target_y, 0);
  // Ctrl+PageDown is not the viewport's; End still is.
  EXPECT_FALSE(s.key(test::kPageDown, true, {.ctrl = 1}));
  EXPECT_TRUE(s.key(test::kEnd, true, {.ctrl = 1}));
  EXPECT_EQ(s.viewport().target_y, 1600);
}

TEST(ScrollView, WheelNotchesAnimateAndPreciseDeltasMoveAtOnce) {
  ScrollScene s({0, 0, 200, 400}, {180, 2000});
  EXPECT_TRUE(s.wheel(50, 50, 0, 96, true));
  // The update step inside the send ran with the clock unmoved, so the notch has set a target but
  // moved nothing yet.
  EXPECT_EQ(s.offset_y(), 0);
  EXPECT_EQ(s.viewport().target_y, 96);
  s.run_frames(400);
  EXPECT_EQ(s.offset_y(), 96);
  // A delta that is not a whole notch skips the animation: 96 + 10.5 is there at once.
  EXPECT_TRUE(s.wheel(50, 50, 0, 10.5f, false));
  EXPECT_EQ(s.offset_y(), 106.5f);
}

TEST(ScrollBar, AListOf10000InA100ViewportHasA32DipThumb) {
  // In proportion the thumb would be 100 * 100 / 10000 = 1 DIP, so the minimum of 32 applies. The
  // range is the content less the viewport, 10000 - 100.
  ScrollScene s({0, 0, 200, 100}, {180, 10000});
  const ScrollBarGeometry g = s.bar(s.vbar).geometry(s.rect(s.vbar));
  EXPECT_EQ(g.track, 100);
  EXPECT_EQ(g.thumb, 32);
  EXPECT_EQ(g.position, 0);
  EXPECT_EQ(s.bar(s.vbar).state.range, 9900);
}

TEST(ScrollBar, TwoBarsLeave12DipAtTheirEnds) {
  ScrollBarWidget bar;
  bar.axis = 1;
  bar.state = ScrollBarState{.start_inset = 4, .end_inset = 0, .offset = 900, .range = 900, .viewport = 100};
  // Only the start inset counts here: 100 - 4 = 96.
  EXPECT_EQ(bar.geometry({188, 0, 12, 100}).track, 96);
  bar.state.both = true;
  const ScrollBarGeometry g = bar.geometry({188, 0, 12, 100});
  EXPECT_EQ(g.track_start, 4);
  // With both bars the end inset of 0 is raised to 12: 100 - 4 - 12 = 84.
  EXPECT_EQ(g.track, 84);
  EXPECT_EQ(g.position, 84 - 32);  // at the end of the shortened track
  bar.state.end_inset = 20;  // a larger inset of the window's stands
  // The inset of 20 replaces the 12 and is not added to it: 100 - 4 - 20 = 76.
  EXPECT_EQ(bar.geometry({188, 0, 12, 100}).track, 76);

  // In a tree the vertical bar lies along the right edge, the horizontal one along the bottom.
  ScrollScene s({0, 0, 200, 100}, {180, 1000});
  EXPECT_EQ(s.rect(s.vbar), (Rect{188, 0, 12, 100}));
  EXPECT_FALSE(s.shown(s.hbar));
  EXPECT_FALSE(s.bar(s.vbar).state.both);
}

TEST(ScrollBar, DraggingTheThumbPinsAtBothEnds) {
  ScrollScene s({0, 0, 200, 100}, {180, 400});
  const Rect bar = s.rect(s.vbar);
  s.press(bar.x + 6, 10);  // on the thumb (0 to 25)
  EXPECT_TRUE(s.bar(s.vbar).dragging);
  // The drag goes on far outside the 100-high bar, and the offset is held to the range, 400 - 100
  // = 300.
  s.move(bar.x + 6, 500);
  EXPECT_EQ(s.offset_y(), 300);
  s.move(bar.x + 6, -200);
  EXPECT_EQ(s.offset_y(), 0);
  // Travel counts from the press at 10, not from the last move, so overshooting the ends leaves no
  // error behind: 34 / 68 * 300 = 150.
  s.move(bar.x + 6, 10 + 34);  // half of the free 68 (the thumb is at its 32 minimum)
  EXPECT_EQ(s.offset_y(), 150);
  s.release(bar.x + 6, 10);
  EXPECT_FALSE(s.bar(s.vbar).dragging);
}

TEST(ScrollBar, PageRepeatAt0_400_450ThenStopsAtThePointer) {
  ScrollScene s({0, 0, 200, 100}, {180, 400});
  const Rect bar = s.rect(s.vbar);
  std::vector<std::pair<int, float>> jumps;  // ms after the press, the page's offset
  // A press below the thumb pages by the full viewport, 100. That puts the thumb at 100 / 300 * 68
  // = 22.7, ending near 55, still short of the pointer at 88, so holding the button pages again.
  s.press(bar.x + 6, 88);
  // The press pages at once; its update step has already taken the jump.
  EXPECT_EQ(s.viewport().target_y, 100);
  jumps.emplace_back(0, s.viewport().target_y);
  // Steps of 2 ms land exactly on 400 and 450. Going on to 700 leaves time for further repeats,
  // which must not come once the thumb has reached the pointer.
  for (int t = 2; t <= 700; t += 2) {
    s.advance_ms(2);
    // A page step leaves a jump for the viewport's next tick.
    if (const auto& jump = s.viewport().pending_jump) jumps.emplace_back(t, jump->second);
  }
  ASSERT_EQ(jumps.size(), 3u) << jumps.back().first;
  EXPECT_EQ(jumps[0], (std::pair{0, 100.0f}));
  EXPECT_EQ(jumps[1], (std::pair{400, 200.0f}));
  EXPECT_EQ(jumps[2].first, 450);
  EXPECT_GT(jumps[2].second, 200);  // from where the animation had got to
  EXPECT_TRUE(s.bar(s.vbar).next_repeat);  // still held, no longer paging
  s.release(bar.x + 6, 88);
  EXPECT_FALSE(s.bar(s.vbar).next_repeat);
}

TEST(ScrollBar, HoverThickensOverTheHoverTime) {
  ScrollScene s({0, 0, 200, 100}, {180, 400});
  const Rect bar = s.rect(s.vbar);
  s.move(bar.x + 6, 80);
  EXPECT_TRUE(s.bar(s.vbar).hovered);
  // Half the progress after 60 ms means a hover time of 120 ms; the next 100 ms overshoot it, and
  // progress stops at 1 and the clock is dropped.
  s.advance_ms(60);
  EXPECT_NEAR(s.bar(s.vbar).progress, 0.5f, 1e-4);
  s.advance_ms(100);
  EXPECT_EQ(s.bar(s.vbar).progress, 1);
  EXPECT_FALSE(s.bar(s.vbar).hover_clock);
  s.move(50, 50);
  EXPECT_FALSE(s.bar(s.vbar).hovered);
  s.run_frames(200);
  EXPECT_EQ(s.bar(s.vbar).progress, 0);
}

TEST(ScrollView, WheelAndKeysAtTheTopBubbleToAnOuterView) {
  WidgetScene s;
  const NodeId outer = add_scroll_view(s.tree(), s.root(), {0, 0, 200, 200});
  const NodeId outer_port = s.widget<ScrollView>(outer).viewport;
  const NodeId inner = add_styled_scroll_view(
      s.tree(), outer_port, NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 100}});
  const NodeId inner_port = s.widget<ScrollView>(inner).viewport;
  const NodeId filler = add_empty_child(s.tree(), outer_port);
  node_at(s.tree(), filler).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 500}};
  const NodeId content = add_widget_with_rect(s.tree(), inner_port, {}, test::TestButton{});
  node_at(s.tree(), content).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, 300}};
  s.layout();
  // The outer view holds 100 + 500 in a height of 200, so 50 is within its range. The inner view
  // then spans -50 to 50, and the wheel at y 20 is still over it.
  set_scroll_offset(s.tree(), outer_port, 0, 50);
  s.layout();
  ASSERT_EQ(node_at(s.tree(), outer_port).scroll_y, 50);

  // The inner view is at its top: the notch up moves the outer one.
  s.wheel(20, 20, 0, -32, true);
  EXPECT_FALSE(s.widget<ScrollViewport>(inner_port).clock);
  // 50 - 32 = 18; the later PageUp would go below zero and stops at 0.
  EXPECT_EQ(s.widget<ScrollViewport>(outer_port).target_y, 18);
  s.run_frames(400);
  EXPECT_EQ(node_at(s.tree(), outer_port).scroll_y, 18);

  s.focus(content);
  EXPECT_TRUE(s.key(test::kPageUp));
  EXPECT_EQ(s.widget<ScrollViewport>(outer_port).target_y, 0);
  EXPECT_EQ(node_at(s.tree(), inner_port).scroll_y, 0);
  // Down is the inner view's own.
  EXPECT_TRUE(s.key(test::kPageDown));
  EXPECT_EQ(s.widget<ScrollViewport>(inner_port).target_y, 87.5f);
}

TEST(ScrollView, WheelOverABarGoesToTheViewport) {
  ScrollScene s({0, 0, 200, 100}, {180, 400});
  const Rect bar = s.rect(s.vbar);
  EXPECT_TRUE(s.wheel(bar.x + 6, 50, 0, 20, false));
  EXPECT_EQ(s.offset_y(), 20);
  EXPECT_TRUE(s.wheel(bar.x + 6, 50, 0, 96, true));
  // The notch adds to the offset left by the precise delta: 20 + 96.
  EXPECT_EQ(s.viewport().target_y, 116);
}

struct HostScene : WidgetScene {
  // This host is a node id and hides the base scene's host, which the base constructor has already
  // put into the window.
  NodeId host, below, vbar;
  std::shared_ptr<std::vector<ScrollHostScrollTo>> scrolls;
  HostScene() {
    // Added before the bar host and with the same rectangle, so it lies underneath and shows
    // whether presses pass through.
    below = add_widget_with_rect(tree(), root(), {0, 0, 200, 200}, test::TestButton{});
    ScrollBarHost h;
    h.auto_hide = true;
    h.opacity = 0;
    host = add_widget_with_rect(tree(), root(), {0, 0, 200, 200}, h);
    vbar = widget<ScrollBarHost>(host).vertical_bar;
    set_node_visible(tree(), vbar, true);
    // No viewport feeds this bar, so its visibility and state are set by hand.
    widget<ScrollBarWidget>(vbar).state = ScrollBarState{.offset = 0, .range = 300, .viewport = 200};
    scrolls = listen<ScrollHostScrollTo>(host);
    layout();
  }
  float opacity() { return widget<ScrollBarHost>(host).opacity; }
  float bar_opacity() { return widget<ScrollBarWidget>(vbar).opacity; }
};

TEST(ScrollBarHost, FadesOut1_2sAfterTheLastActivity) {
  HostScene s;
  const Rect bar = s.rect(s.vbar);
  s.move(bar.x + 6, 150);  // below the thumb
  EXPECT_TRUE(s.widget<ScrollBarHost>(s.host).vertical_active);
  s.run_frames(160);
  EXPECT_EQ(s.bar_opacity(), 1);  // faded in within 150 ms
  // Leaving the bar does not restart the wait. The steps below reach 160 + 800 = 960 ms and then
  // 1260 ms after the first move; counted from this one, the last would be only 1100 ms and the
  // bar would still be shown.
  s.move(20, 20);
  EXPECT_FALSE(s.widget<ScrollBarHost>(s.host).vertical_active);
  s.advance_ms(800);  // 0.96 s after the activity
  EXPECT_EQ(s.opacity(), 1);
  s.advance_ms(300);  // past 1.2 s: the fade starts
  EXPECT_FALSE(s.widget<ScrollBarHost>(s.host).shown);
  s.run_frames(320);
  EXPECT_EQ(s.opacity(), 0);
  EXPECT_EQ(s.bar_opacity(), 0);
}

TEST(ScrollBarHost, APageClickReachesTheOwnerAndPressesPassThroughTheHost) {
  HostScene s;
  const Rect bar = s.rect(s.vbar);
  s.press(bar.x + 6, 190);
  ASSERT_EQ(s.scrolls->size(), 1u);
  // One page of the 200 viewport from offset 0, within the range of 300. The bar posts the wish to
  // its owner as a message.
  EXPECT_EQ((*s.scrolls)[0].offset, 200);
  EXPECT_EQ((*s.scrolls)[0].axis, 1);
  s.release(bar.x + 6, 190);
  const PointerOutcome out = press_at(s.tree(), 20, 20);
  EXPECT_EQ(out.target, s.below);
}

}  // namespace scroll_test
}  // namespace velk::kit
