/*
 * Checks the viewer's bottom bar, from the values it shows to the page turns, previews and notices
 * its events cause, together with some info panel events. A test builds a ViewerModel, moves it
 * into a ViewerCore over a RecordingHost, calls the viewer's functions as the window would and
 * reads the result back from the model. Bar nodes exist once the bars were shown and gathered, so
 * show() or a hover has to come before bar_of(). Size, dpi, cursor, clock and timers belong to the
 * fake host, which lets a test set them by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"

namespace velk::app {
namespace bottom_bar_test {

using testing::numbered_pages;
using testing::RecordingHost;

// Layout and cover are both fixed because the pairing of pages depends on them: without a cover, a
// two-page layout pairs 0-1, 2-3 and 4-5. Tests that need other settings edit the returned model
// before moving it into a core.
ViewerModel book_model(size_t pages, uint8_t layout) {
  ViewerModel m;
  m.book.pages = numbered_pages(pages);
  m.book.view.layout = layout;
  m.book.view.cover = false;
  return m;
}

// The bars shown and gathered at once, as a hover in the zone does.
void show(ViewerCore& core) {
  core.model().bars.shown = true;
  update_status_bar(core);
}

// The fatal ASSERT macros cannot be used in a function that returns a value, so the check is an
// EXPECT and the caller must have shown the bar first. The reference points into the overlay tree
// and is good as long as that bar stays in place.
const BottomBarNodes& bar_of(ViewerCore& core) {
  const auto& o = core.model().overlay_tree;
  EXPECT_TRUE(o && o->bottom_bar);
  return *o->bottom_bar;
}

// The node must hold a kit::Label, since the widget is fetched as that type and read at once. The
// text comes back as a copy.
std::string label_text(ViewerCore& core, kit::NodeId id) {
  return kit::node_widget_mut<kit::Label>(*core.model().overlay_tree->window, id)->text;
}

// Searches the bar's pairs of code and node in order. An unknown code records a failure and yields
// an empty node id, so the test counts as failed even if its later checks happen to pass.
kit::NodeId item_node(const BottomBarNodes& bar, uint8_t code) {
  for (const auto& [c, node] : bar.items)
    if (c == code) return node;
  ADD_FAILURE() << "no item " << int(code);
  return {};
}

// The current page is counted from 0 and the label from 1: page 4 in a two-page layout is the
// spread of 4 and 5 and reads 5-6, while the single layout reads just 5. The total sits in a label
// of its own.
TEST(BottomBar, TheCounterShowsTheSpreadOrTheVisibleStripPages) {
  RecordingHost host;
  ViewerCore two(host, book_model(200, kLayoutLeftToRight));
  two.model().book.current = 4;
  show(two);
  ASSERT_TRUE(two.model().bars.status);
  EXPECT_EQ(label_text(two, bar_of(two).first_label), "5-6");
  EXPECT_EQ(label_text(two, bar_of(two).second_label), " / 200");
  const kit::UiWindow& w = *two.model().overlay_tree->window;
  EXPECT_GT(kit::node_at(w.tree, bar_of(two).first_label).rect.width, 0) << "laid out in the counter box";

  RecordingHost host1;
  ViewerCore one(host1, book_model(200, kLayoutSingle));
  one.model().book.current = 4;
  show(one);
  EXPECT_EQ(label_text(one, bar_of(one).first_label), "5");
}

// Zoom is a factor, so 2 reads 200%, and it counts under FitMode::Zoom: with the fit set to Window
// the label is the name of that fit, although zoom is still 2. The gathered state is optional, so
// it is asserted before it is read.
TEST(BottomBar, AnExplicitZoomOfTwoReadsTwoHundredPercent) {
  RecordingHost host;
  ViewerCore core(host, book_model(3, kLayoutSingle));
  core.model().book.fit.fit = FitMode::Zoom;
  core.model().book.fit.zoom = 2;
  core.model().bars.shown = true;
  const std::optional<StatusBarState> st = gather_status_bar(core);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->zoom_label, "200%");
  core.model().book.fit.fit = FitMode::Window;
  EXPECT_EQ(gather_status_bar(core)->zoom_label, app_msg_text(AppMsg::NoticeFitWindow));
}

// Forward is leftwards in this layout, so the left arrow follows the forward test and the right
// arrow the backward one. At page 0 with the book set to stop at its ends there is nothing to go
// back to, which turns the right arrow off.
TEST(BottomBar, RightToLeftSwapsTheArrowsAndReversesTheSlider) {
  RecordingHost host;
  ViewerModel m = book_model(10, kLayoutRightToLeft);
  m.saved.config.settings.book_end = 2;  // stop
  ViewerCore core(host, std::move(m));
  show(core);  // at the first spread: back is impossible
  const BottomBarNodes& bar = bar_of(core);
  kit::UiWindow& w = *core.model().overlay_tree->window;
  EXPECT_TRUE(kit::node_at(w.tree, item_node(bar, kBarLeft)).enabled) << "left follows the forward test";
  EXPECT_FALSE(kit::node_at(w.tree, item_node(bar, kBarRight)).enabled);
  EXPECT_TRUE(kit::node_widget_mut<kit::Slider>(w, bar.slider)->reversed);
}

// Page 9 is the last of ten. With book_end at 2 the forward turn is refused and the backward one
// remains; at 1 the same page can turn forward. The setting is read on the call, so changing it in
// the live model is enough.
TEST(BottomBar, StopAtTheLastSpreadDisablesTheForwardArrow) {
  RecordingHost host;
  ViewerModel m = book_model(10, kLayoutSingle);
  m.saved.config.settings.book_end = 2;
  m.book.current = 9;
  ViewerCore core(host, std::move(m));
  EXPECT_FALSE(can_turn_page(core, true));
  EXPECT_TRUE(can_turn_page(core, false));
  core.model().saved.config.settings.book_end = 1;  // wrap
  EXPECT_TRUE(can_turn_page(core, true));
}

// In ten single pages the ends are 0 and 9, and both give no mark; 4 lies between them and gives
// mark 4. One core serves the three cases because gather_status_bar reads resume from the model
// each time.
TEST(BottomBar, TheLastReadMarkIsLeftOutInTheFirstAndLastSpread) {
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutSingle));
  core.model().bars.shown = true;
  for (const auto& [resume, mark] : std::vector<std::pair<uint64_t, std::optional<uint64_t>>>{
           {0, std::nullopt}, {9, std::nullopt}, {4, 4}}) {
    core.model().book.resume = resume;
    EXPECT_EQ(gather_status_bar(core)->last_read_mark, mark) << resume;
  }
}

// The bar needs 292 DIP. In 200 px the dpi that fits is 200 x 96 / 292 = 65.75, cut to 65, and a
// window dpi of 144 gives the same, since the width in pixels is the limit. A wide area keeps the
// window's dpi, and a width of 0 gives 1, so the scale does not become zero.
TEST(BottomBar, ANarrowPageAreaScalesTheBarInsteadOfCuttingIt) {
  EXPECT_EQ(bar_dpi(1000, 96, 100), 96u);
  EXPECT_EQ(bar_dpi(200, 96, 100), 65u);
  EXPECT_EQ(bar_dpi(200, 144, 100), 65u);
  EXPECT_EQ(bar_dpi(0, 96, 100), 1u);
  RecordingHost host;
  host.width = 250;  // below 292 DIP
  ViewerCore core(host, book_model(5, kLayoutSingle));
  show(core);
  const BottomBarNodes& bar = bar_of(core);
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  const kit::UiNode& root = kit::node_at(w.tree, bar.root);
  // For 250 px the fitting dpi is 250 x 96 / 292 = 82.19, cut to 82, a scale of about 0.854. The
  // root's rectangle is in unscaled units, so it has to be about 292.7 wide for the drawn bar to
  // span 250 px.
  EXPECT_NEAR(root.scale, float(bar_dpi(250, 96, 100)) / 96, 1e-6);
  EXPECT_NEAR(root.rect.width * root.scale, 250, 0.01) << "the whole bar spans the page area";
}

TEST(BottomBar, NarrowingDropsItemsInPriorityOrder) {
  RecordingHost host;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  show(core);
  const BottomBarNodes& bar = bar_of(core);
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  // Folds two style fields into one number: -1 stands for an item that is not collapsible,
  // whatever its rank field holds.
  auto rank = [&](uint8_t code) {
    const kit::NodeStyle& s = *kit::node_at(w.tree, item_node(bar, code)).style;
    return s.collapsible ? int(s.collapse_rank) : -1;
  };
  // The two zoom buttons share a rank, so neither is preferred to the other. The arrow and the
  // palette button are not collapsible and keep their place however narrow the bar gets.
  EXPECT_EQ(rank(kBarSingle), 5);
  EXPECT_EQ(rank(kBarZoomOut), 4);
  EXPECT_EQ(rank(kBarZoomIn), 4);
  EXPECT_EQ(rank(kBarRotate), 3);
  EXPECT_EQ(rank(kBarZoom), 2);
  EXPECT_EQ(rank(kBarFullScreen), 1);
  EXPECT_EQ(rank(kBarLeft), -1);
  EXPECT_EQ(rank(kBarPalette), -1);
}

// ---- auto-hiding ----

TEST(Bars, TheGatesKeepTheBarsHidden) {
  // A case breaks one condition for showing the bars. The change is made before the core is built,
  // because the model is moved into it.
  struct Case {
    const char* what;
    std::function<void(ViewerModel&, RecordingHost&)> set;
  };
  const Case cases[] = {
      {"off", [](ViewerModel& m, RecordingHost&) { m.saved.config.settings.bottom_bar = kBottomBarOff; }},
      {"narrow", [](ViewerModel&, RecordingHost& h) { h.width = 218; }},
      {"undo", [](ViewerModel& m, RecordingHost&) { m.trash.undo = TrashUndo{}; }},
      {"mode", [](ViewerModel& m, RecordingHost&) { m.overlay.mode = 0; }},
      {"empty", [](ViewerModel& m, RecordingHost&) { m.book.pages.clear(); }},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerModel m = book_model(5, kLayoutSingle);
    c.set(m, host);
    ViewerCore core(host, std::move(m));
    // The pointer is 5 px above the bottom edge, inside the hover zone, so a hidden bar is the
    // work of the gate and not of the position.
    viewer_show_bars_on_hover(core, 10, int32_t(host.height) - 5);
    EXPECT_FALSE(core.model().bars.shown) << c.what;
  }
  // The same hover with no gate closed does show the bars and starts their timer, so the cases
  // above do not pass for some other reason. Switching the setting off leaves the bars up until
  // the next hover call looks at it.
  RecordingHost host;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  viewer_show_bars_on_hover(core, 10, int32_t(host.height) - 5);
  ASSERT_TRUE(core.model().bars.shown);
  EXPECT_EQ(host.timers.at(kBarsTimer), kBarsTimerMs);
  core.model().saved.config.settings.bottom_bar = kBottomBarOff;
  viewer_show_bars_on_hover(core, 10, int32_t(host.height) - 5);
  EXPECT_FALSE(core.model().bars.shown) << "shown bars go on the next move";
}

TEST(Bars, TheHoverZoneAt144DpiStartsAboveTheBottomUnrounded) {
  RecordingHost host;
  host.window_dpi = 144;
  host.width = 1500;
  host.height = 900;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  // The view height leaves out the title band, while the pointer's y is counted from the top of
  // the window. The band, 144 x 40 / 96 = 60 px, is therefore added back.
  const int32_t title = int32_t(std::lround(144 * 40 / 96.0));
  // The bottom is a whole number and the zone is 201 DIP, or 301.5 px at 144 dpi, so its border
  // falls between two pixels. With a bottom at 900 the border is 598.5: y 599 is inside and 598 is
  // not. Rounding the zone up to 302 could let 598 in.
  const float bottom = float(core.viewer_view_size().height) + float(title);
  // 301.5 above the bottom: y = bottom - 301.5 is outside at .5 below.
  EXPECT_TRUE(in_bars_hover_zone(core, 10, int32_t(std::ceil(bottom - 301.5f))));
  EXPECT_FALSE(in_bars_hover_zone(core, 10, int32_t(std::floor(bottom - 301.5f))));
}

// The press function's result tells whether the press fell in the zone: false at y 10, true near
// the bottom. In click mode a hover cannot bring the bars up, but once they are up a hover in the
// zone leaves them there.
TEST(Bars, ClickModeShowsOnAPressOnly) {
  RecordingHost host;
  ViewerModel m = book_model(5, kLayoutSingle);
  m.saved.config.settings.bottom_bar = kBottomBarClick;
  ViewerCore core(host, std::move(m));
  const int32_t y = int32_t(host.height) - 5;
  viewer_show_bars_on_hover(core, 10, y);
  EXPECT_FALSE(core.model().bars.shown);
  EXPECT_FALSE(viewer_show_bars_on_click(core, 10, 10)) << "a press above the zone";
  EXPECT_TRUE(viewer_show_bars_on_click(core, 10, y));
  EXPECT_TRUE(core.model().bars.shown);
  viewer_show_bars_on_hover(core, 20, y);
  EXPECT_TRUE(core.model().bars.shown) << "moving in the zone keeps them";
}

TEST(Bars, APointerRestingOnTheBarKeepsItPastTheTimer) {
  RecordingHost host;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  viewer_show_bars_on_hover(core, 500, int32_t(host.height) - 40);
  ASSERT_TRUE(core.model().bars.shown);
  const BottomBarNodes& bar = bar_of(core);
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  const kit::Rect root = kit::node_at(w.tree, bar.root).rect;
  const kit::Rect panel = kit::node_at(w.tree, bar.panel).rect;
  // The panel's rectangle is relative to the root, so both origins are added to reach the panel's
  // centre. The timer handler takes the pointer from the host and not from the last mouse move, so
  // host.cursor decides whether the bars stay.
  host.cursor = std::pair<int32_t, int32_t>{int32_t(root.x + panel.x + panel.width / 2),
                                            int32_t(root.y + panel.y + panel.height / 2)};
  viewer_on_bars_timer(core);
  EXPECT_TRUE(core.model().bars.shown);
  host.cursor = std::pair<int32_t, int32_t>{500, 10};
  viewer_on_bars_timer(core);
  EXPECT_FALSE(core.model().bars.shown);
  // Hiding drops the gathered status as well, so no stale values are left for the next showing.
  EXPECT_FALSE(core.model().bars.status);
}

// Without a renderer the fade is skipped: opacity jumps to 1 or 0 within the hover call itself.
// The bar height goes with it and is back at 0 once the bars are hidden.
TEST(Bars, WithoutARendererTheBarsAppearAndGoAtOnce) {
  RecordingHost host;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  viewer_show_bars_on_hover(core, 10, int32_t(host.height) - 5);
  EXPECT_EQ(core.model().bars.opacity, 1.0f);
  EXPECT_GT(core.model().bars.bar_height, 0u);
  viewer_show_bars_on_hover(core, 10, 10);
  EXPECT_EQ(core.model().bars.opacity, 0.0f);
  EXPECT_EQ(core.model().bars.bar_height, 0u);
}

TEST(Bars, TheFadeStepsAreCappedAndStopAtTheTarget) {
  RecordingHost host;
  ViewerCore core(host, book_model(5, kLayoutSingle));
  BarsState& bars = core.model().bars;
  bars.shown = true;
  bars.fade_stamp_ns = host.now;
  host.now += 1'000'000'000;  // a long pause counts 1/30 s
  EXPECT_TRUE(viewer_animate_bars(core));
  EXPECT_NEAR(bars.opacity, (1.0 / 30) / 0.1, 1e-5);
  for (int i = 0; i < 5; ++i) {
    // A hair more than 1/30 s, so the cap applies and a step counts as exactly that long.
    host.now += 33'333'334;
    viewer_animate_bars(core);
  }
  EXPECT_EQ(bars.opacity, 1.0f);
  EXPECT_FALSE(bars.fade_stamp_ns);
  EXPECT_FALSE(viewer_animate_bars(core));
}

using testing::node_centre;
using testing::point_lparam;

TEST(BarInput, AMoveIntoTheZoneShowsTheBarAndAClickOnTheRightArrowTurns) {
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutSingle));
  viewer_on_mouse_move(core, kWmMouseMove, 0, point_lparam({10, int32_t(host.height) - 60}));
  ASSERT_TRUE(core.model().bars.shown);
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  const auto arrow = node_centre(w.tree, item_node(bar_of(core), kBarRight));
  viewer_on_mouse_move(core, kWmMouseMove, 0, point_lparam(arrow));
  EXPECT_TRUE(bar_is_hovered(*core.model().overlay_tree));
  // A click is a press and a release on the same arrow, after a move there that sets the hover. It
  // puts an event in the tree's queue, and the input handlers work the queue off before they
  // return: the page goes from 0 to 1 and the queue is empty again.
  viewer_on_left_button_down(core, kWmLButtonDown, 1, point_lparam(arrow));
  viewer_on_left_button_up(core, kWmLButtonUp, 0, point_lparam(arrow));
  EXPECT_EQ(core.model().book.current, 1u);
  EXPECT_TRUE(core.model().overlay_tree->events->empty()) << "the events were performed";
  // Hidden while the pointer was on the arrow, the bar shows again on the
  // next move into the zone: no hover is left behind.
  viewer_hide_bars(core);
  ASSERT_FALSE(core.model().bars.shown);
  viewer_on_mouse_move(core, kWmMouseMove, 0, point_lparam({10, int32_t(host.height) - 60}));
  EXPECT_TRUE(core.model().bars.shown);
  // A press on the page above the bar is the viewer's own.
  viewer_on_left_button_down(core, kWmLButtonDown, 1, point_lparam({500, 300}));
  EXPECT_TRUE(core.model().pointer.click_pending);
}

// ---- events ----

TEST(BarEvents, ArrowsTurnByTheReadingDirection) {
  // Form 2 is a button press and carries the button's code. This layout shows two pages, so a turn
  // moves by two: from 4 to 6 and back to 4.
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutRightToLeft));
  core.model().book.current = 4;
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarLeft}});
  EXPECT_EQ(core.model().book.current, 6u) << "left turns forward";
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarRight}});
  EXPECT_EQ(core.model().book.current, 4u);
}

TEST(BarEvents, TheWebtoonLeftArrowGoesToThePageTopFirst) {
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutWebtoon));
  // The strip starts 10 into page 7. The first press has that much to go back and stops at the top
  // of page 7; the second finds nothing left above it there and goes to page 6.
  testing::set_strip_position(core.model(), {7, 10});
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarLeft}});
  EXPECT_EQ(testing::strip_position(core.model()).page, 7u);
  EXPECT_EQ(testing::strip_position(core.model()).offset, 0.0f);
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarLeft}});
  EXPECT_EQ(testing::strip_position(core.model()).page, 6u);
  EXPECT_FALSE(core.model().book.moved_forward);
}

TEST(BarEvents, TheTwoPagesButtonSwitchesToDoubleThenTogglesTheDirection) {
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutSingle));
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarDouble}});
  // The layout chosen by the first press is stored and not compared with a fixed value. What
  // counts is that both presses give a layout that pairs pages and that the second differs from
  // the first.
  const uint8_t first = core.model().book.view.layout;
  EXPECT_TRUE(layout_pairs_pages(first));
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 2, .code = kBarDouble}});
  EXPECT_TRUE(layout_pairs_pages(core.model().book.view.layout));
  EXPECT_NE(core.model().book.view.layout, first) << "the direction flips";
}

// Form 0 previews a slider position and form 3 settles on one. Page 2 has its thumbnail put in by
// hand and asks for nothing. Page 3 makes one request, and moving on to page 5 replaces it, so the
// list still holds one entry. Settling on 7 clears the preview slot and turns the page.
TEST(BarEvents, PreviewsSubmitOnlyMissingPagesAndDropTheEarlierSpread) {
  RecordingHost host;
  ViewerCore core(host, book_model(10, kLayoutSingle));
  ViewerModel& m = core.model();
  m.book.cache.loader_queue = std::make_shared<LoaderQueue>();
  m.book.thumbnails[m.book.pages[2]] = testing::solid_page(4, 4);
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 0, .position = 2}});
  EXPECT_TRUE(m.book.thumbnail_requests.empty()) << "a cached preview asks for nothing";
  EXPECT_TRUE(m.book.cache.loader_queue->take_queued().empty());
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 0, .position = 3}});
  ASSERT_EQ(m.book.thumbnail_requests.size(), 1u);
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 0, .position = 5}});
  ASSERT_EQ(m.book.thumbnail_requests.size(), 1u);
  EXPECT_TRUE(page_source_eq(m.book.thumbnail_requests[0], m.book.pages[5]));
  EXPECT_EQ(m.bars.preview_slot, 5u);
  handle_viewer_ui_event(core, {OverlayBottomBarEvent{.form = 3, .position = 7}});
  EXPECT_FALSE(m.bars.preview_slot);
  EXPECT_EQ(m.book.current, 7u);
}

// The size is 96 x 132 at 96 dpi and follows bar_dpi, not the window's dpi. At 65 the height is
// 132 x 65 / 96 = 89.4, cut to 89.
TEST(BarEvents, ThePreviewSizeFollowsTheBarScale) {
  EXPECT_EQ(preview_target_size(1000, 96, 100).width, 96u);
  EXPECT_EQ(preview_target_size(1000, 96, 100).height, 132u);
  EXPECT_EQ(preview_target_size(200, 144, 100).width, 65u);
  EXPECT_EQ(preview_target_size(200, 144, 100).height, 89u);
}

TEST(BarEvents, AVerticalScrollToZeroInWebtoonGoesToTheStripTop) {
  RecordingHost host;
  ViewerModel m = book_model(10, kLayoutWebtoon);
  // Sizes for all the pages are entered up front, so positions along the strip can be worked out
  // without decoding a page.
  for (const PageSource& p : m.book.pages) m.book.cache.known_page_sizes[p] = PageSize{800, 1200};
  ViewerCore core(host, std::move(m));
  testing::set_strip_position(core.model(), {3, 40});
  handle_viewer_ui_event(core, {OverlayScrollEvent{0, 1}});
  EXPECT_EQ(testing::strip_position(core.model()).page, 0u);
  EXPECT_EQ(testing::strip_position(core.model()).offset, 0.0f);
  EXPECT_FALSE(core.model().book.moved_forward);
}

TEST(InfoEvents, ACopyFailureShowsTheTwoLineNoticeAndARefusedMapIsReported) {
  // The shell outlives the viewer: its info worker reads the shown paths through it.
  testing::RecordingShell shell;
  RecordingHost host;
  ViewerCore core(host, book_model(2, kLayoutSingle));
  ViewerModel& m = core.model();
  m.overlay.info_open = true;
  InfoContent content;
  content.position = std::pair{37.5, -122.25};
  content.sections.push_back(InfoSection{{ExifInfoEntry{"a.jpg", {}, "Name"}}, "File"});
  m.zoom.info_panel.content = content;
  shell.clipboard_fails = true;
  shell.web_refuses = true;
  set_viewer_file_shell(&shell);
  handle_viewer_ui_event(core, {OverlayInfoEvent{info_event_value({InfoPanelActionKind::CopyAll, 0})}});
  ASSERT_TRUE(m.overlay.notice);
  EXPECT_EQ(m.overlay.notice->lines,
            (std::vector<std::string>{std::string(app_msg_text(AppMsg::NoticeCouldNotCopyClipboard)),
                                      std::string(app_msg_text(AppMsg::NoticeAnotherProgramUsingClipboard))}));
  // Cleared so that the check after the map event cannot be met by the copy notice.
  m.overlay.notice.reset();
  m.zoom.info_panel.content = content;  // the notice's refresh asked the worker again
  handle_viewer_ui_event(core, {OverlayInfoEvent{info_event_value({InfoPanelActionKind::OpenMap, 0})}});
  // The shell records the address even though it refuses to open it, so the format can be checked
  // too: six decimals, 37.5 becoming 37.500000.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://www.google.com/maps?q=37.500000,-122.250000"});
  ASSERT_TRUE(m.overlay.notice);
  EXPECT_EQ(m.overlay.notice->lines.front(), app_msg_text(AppMsg::NoticeCouldNotOpenMap));
  // The shell is a local of this test, so the pointer to it has to be dropped before it goes out
  // of scope.
  set_viewer_file_shell(nullptr);
}

// Row 64 lies past the last bit of a 64-bit mask counted from 0. It has to survive the packing by
// info_event_value and turn up in forms under its own number.
TEST(InfoEvents, RowSixtyFourSwitchesItsForm) {
  RecordingHost host;
  ViewerCore core(host, book_model(2, kLayoutSingle));
  core.model().overlay.info_open = true;
  handle_viewer_ui_event(core, {OverlayInfoEvent{info_event_value({InfoPanelActionKind::ToggleRowForm, 64})}});
  EXPECT_TRUE(core.model().zoom.info_panel.forms.contains(64));
}

// An accepted base is https, a host that is not empty and one closing slash. A missing slash, a
// path, a query, a user name or another scheme is refused.
TEST(InfoEvents, OnlyABareHttpsHostIsAMapBase) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.google.com/", true}, {"https://maps.example.org/", true}, {"http://www.google.com/", false},
      {"https://www.google.com", false}, {"https://a.com/x/", false},          {"file:///c:/x.exe/", false},
      {"https://a.com/?", false},        {"https:///", false},                  {"https://user@a.com/", false},
  };
  for (const auto& [base, ok] : cases) EXPECT_EQ(web_map_base_acceptable(base), ok) << base;
  // Coordinates are written with six decimals and without an exponent, so 1e-7 becomes 0.000000. A
  // coordinate that is not a number gives no address.
  EXPECT_EQ(web_map_address(kWebMapBase, -0.5, 1e-7), "https://www.google.com/maps?q=-0.500000,0.000000");
  EXPECT_FALSE(web_map_address(kWebMapBase, std::nan(""), 0));
}

}  // namespace bottom_bar_test
}  // namespace velk::app
