/*
 * Runs the viewer's zoom, pan, scroll, cursor, strip, window and info panel operations on a real
 * ViewerCore over a recording host. The tests set up a model with known page sizes, move it into
 * the core, call the operations directly and then read the model or what the host logged. Time is
 * the host's now field and timers are entries in a map, so nothing waits: a test moves the clock
 * or calls the timer's handler itself. Most expected numbers follow from a page area of 1000 x
 * 800.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace zoom_test {

using testing::numbered_pages;
using testing::RecordingHost;

// One millisecond in the units of host.now, which therefore counts nanoseconds.
constexpr uint64_t kMs = 1'000'000;

// A book whose pages have known sizes; the host's page area is 1000 x 800
// below the 40 px title band.
ViewerModel sized_book(std::vector<PageSize> sizes) {
  // Sizes are paired with pages by index and entered as already known, so zoom and layout can be
  // worked out without loading an image.
  ViewerModel m;
  m.book.pages = numbered_pages(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) m.book.cache.known_page_sizes[m.book.pages[i]] = sizes[i];
  m.saved.config.settings.start = 1;  // "center"
  return m;
}

// Needs a core with a page to show: the zoom is empty without a book, and the dereference would
// then be undefined. The empty-book test calls viewer_effective_zoom itself for that reason.
float zoom_of(const ViewerCore& core) { return *viewer_effective_zoom(core); }

// The requests the page area's save channel took for state.json.
size_t state_saves(SaveChannel& channel) {
  // Closes and drains the channel, so call it once, after the last save a test wants counted.
  // Matching on the file name keeps saves of other files out of the count.
  channel.close();
  size_t n = 0;
  for (const SaveRequest& r : channel.receive_batch()) n += r.path.ends_with("state.json");
  return n;
}

TEST(ViewerZoom, StepsAroundTheFitWindowZoom) {
  RecordingHost host;
  // The height decides: 1000 / 400 is 2.5, but 800 / 1538 is about 0.52, and the smaller ratio
  // fits the whole page.
  ViewerCore core(host, sized_book({{400, 1538}}));  // fits at 800 / 1538 = 0.52
  const float fit = zoom_of(core);
  ASSERT_NEAR(fit, 0.52f, 0.001f);
  viewer_zoom_step(core, 1, std::nullopt);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Zoom);
  EXPECT_FLOAT_EQ(zoom_of(core), 0.667f);

  viewer_set_fit_mode(core, FitMode::Window);
  // The step below 0.52 would be 0.5, but the two differ by about 4 %, too little to see as a
  // step, so 0.333 is taken. On the way back up the fit zoom stands in for 0.5, and the mode
  // returns to Window so that the page goes on following the window's size.
  viewer_zoom_step(core, -1, std::nullopt);
  EXPECT_FLOAT_EQ(zoom_of(core), 0.333f) << "0.5 lies within 5 % of the fit zoom";
  viewer_zoom_step(core, 1, std::nullopt);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Window) << "back to fit window, not a free zoom";
  EXPECT_EQ(core.model().flow.last_fit.fit, FitMode::Window);
  EXPECT_FLOAT_EQ(zoom_of(core), fit);
}

TEST(ViewerZoom, TheEndsStayAndNoBookDoesNothing) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{1000, 1000}}));
  // Requests beyond the range are clamped, 40 to 16 and 0.01 to 0.1, and a step outward from
  // either end leaves the zoom there.
  viewer_zoom_to(core, 40.0f, std::nullopt);
  EXPECT_FLOAT_EQ(zoom_of(core), 16.0f);
  viewer_zoom_step(core, 1, std::nullopt);
  EXPECT_FLOAT_EQ(zoom_of(core), 16.0f);
  viewer_zoom_to(core, 0.01f, std::nullopt);
  viewer_zoom_step(core, -1, std::nullopt);
  EXPECT_FLOAT_EQ(zoom_of(core), 0.1f);

  RecordingHost empty_host;
  ViewerCore empty(empty_host, ViewerModel{});
  EXPECT_EQ(viewer_effective_zoom(empty), std::nullopt);
  viewer_zoom_step(empty, 1, std::nullopt);
  EXPECT_EQ(empty.model().book.fit.fit, FitMode::Window);
}

// Where a client point falls on the shown page, as fractions of its size.
std::pair<float, float> page_point(const ViewerCore& core, float x, float y) {
  // The page rectangles are measured from below the title band, while x and y are client
  // coordinates, so the band's height comes off y. The first rectangle is used, which suits the
  // one-page book here.
  const std::vector<PageRect> rects = strip_scroll_metrics(core);
  const PageRect& r = rects.front();
  return {(x - r.x) / r.width, (y - float(core.title_band()) - r.y) / r.height};
}

TEST(ViewerZoom, AnAnchoredZoomKeepsTheContentUnderTheAnchor) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{3000, 2000}}));
  viewer_zoom_to(core, 1.0f, std::nullopt);
  // The anchors include places close to the edges: y = 41 is just under the 40 px band and x = 999
  // is the last column. At zoom 1 the page is 3000 x 2000, larger than the page area on both axes,
  // so centring does not move the content away from the anchor.
  const std::pair<float, float> anchors[] = {{700, 300}, {120, 790}, {999, 41}};
  for (const auto& [ax, ay] : anchors) {
    const auto before = page_point(core, ax, ay);
    viewer_zoom_to(core, 2.0f, PanOffset{ax, ay});
    const auto after = page_point(core, ax, ay);
    EXPECT_NEAR(after.first, before.first, 1e-4) << ax;
    EXPECT_NEAR(after.second, before.second, 1e-4) << ay;
    // Back to zoom 1 for the next anchor. The reference point is measured anew each round, so the
    // pan left by this one does not matter.
    viewer_zoom_to(core, 1.0f, PanOffset{ax, ay});
  }
}

TEST(ViewerZoom, AFittingAxisCentresWhateverThePan) {
  RecordingHost host;
  ViewerModel m = sized_book({{600, 3000}});
  m.saved.config.settings.start = 0;  // "edge": the top-left corner
  ViewerCore core(host, std::move(m));
  // The pan is an offset from the centred position, so its range is half the overflow: (5000 -
  // 800) / 2 = 2100 down the page and (1000 - 1000) / 2 = 0 across. The positive limit shows the
  // top edge. The 400 set by hand below is clamped back to that 0.
  viewer_set_fit_mode(core, FitMode::Width);  // 1000 x 5000 in 1000 x 800
  EXPECT_EQ(core.model().book.fit.pan_x, 0.0f);
  EXPECT_EQ(core.model().book.fit.pan_y, 2100.0f);
  core.model().book.fit.pan_x = 400;
  viewer_clamp_pan(core);
  EXPECT_EQ(core.model().book.fit.pan_x, 0.0f);
}

TEST(ViewerZoom, AScrollStepAtTheBottomTurnsAndThePausePushesTheWait) {
  RecordingHost host;
  ViewerModel m = sized_book({{1000, 3000}, {1000, 3000}});
  m.saved.config.settings.wheel_pause = 1;
  ViewerCore core(host, std::move(m));
  viewer_set_fit_mode(core, FitMode::Width);
  ViewerModel& model = core.model();

  // Starting at the centre, the pan is 0 with 1100 px left below, so the step scrolls and does not
  // turn the page. The glide records the page and pan it began from.
  viewer_scroll_step(core, true);  // mid-page: a glide of one step
  const ScrollAnimation& glide = model.zoom.scroll;
  ASSERT_EQ(glide.motion.kind, MotionKind::Glide);
  EXPECT_FLOAT_EQ(glide.motion.distance, 120.0f);
  EXPECT_FALSE(glide.horizontal);
  EXPECT_EQ(glide.anchor_page, 0u);
  EXPECT_EQ(glide.anchor_value, 0.0f);

  // Half the overflow again, (3000 - 800) / 2 = 1100; the negative limit is the bottom edge.
  model.book.fit.pan_y = -1100;  // the bottom edge
  host.now += 100 * kMs;
  viewer_scroll_step(core, true);
  EXPECT_EQ(model.book.current, 0u) << "under 0.35 s since the last step: wait";
  // This is 400 ms after the first step but 300 ms after the second. A step that has to wait
  // restarts the wait, so continuous scrolling does not turn the page until there is a real pause.
  host.now += 300 * kMs;
  viewer_scroll_step(core, true);
  EXPECT_EQ(model.book.current, 0u) << "the wait was pushed on";
  // 360 ms since the last step is past the 0.35 s, so the page turns and the stored time is
  // cleared.
  host.now += 360 * kMs;
  viewer_scroll_step(core, true);
  EXPECT_EQ(model.book.current, 1u);
  EXPECT_FALSE(model.zoom.last_scroll_time);

  // With the pause off, an edge step acts at once; on the last page there is nowhere to go. A step
  // back from the bottom has room and glides.
  model.saved.config.settings.wheel_pause = 0;
  model.book.fit.pan_y = -1100;
  viewer_scroll_step(core, true);
  EXPECT_EQ(model.book.current, 1u) << "the last page: nothing further";
  viewer_scroll_step(core, false);
  EXPECT_EQ(model.zoom.scroll.motion.kind, MotionKind::Glide);
}

TEST(ViewerZoom, ADragReleasedAfterARestDoesNotFling) {
  for (const uint64_t rest : {10 * kMs, 60 * kMs}) {
    RecordingHost host;
    ViewerModel m = sized_book(std::vector<PageSize>(10, PageSize{1000, 2000}));
    m.book.view.layout = kLayoutWebtoon;
    ViewerCore core(host, std::move(m));
    const uint64_t t = host.now;
    // The samples go from y = 500 to 340 in 80 ms, which is 160 px / 0.08 s = 2000 px/s. Moving up
    // the screen gives a positive velocity, forward along the strip.
    core.model().zoom.drag_pan = DragPan{{{t, 500}, {t + 40 * kMs, 420}, {t + 80 * kMs, 340}}};
    host.now = t + 80 * kMs + rest;
    viewer_end_drag(core);
    EXPECT_FALSE(core.model().zoom.drag_pan);
    // The drag was put into the model directly, without a press, so the release of the capture is
    // the sole entry.
    EXPECT_EQ(host.captures, std::vector<bool>{false});
    const ScrollMotion& fling = core.model().zoom.scroll.motion;
    if (rest > 50 * kMs) {
      EXPECT_EQ(fling.kind, MotionKind::None) << "rested " << rest / kMs << " ms";
    } else {
      ASSERT_EQ(fling.kind, MotionKind::Momentum);
      EXPECT_NEAR(fling.velocity, 2000.0f, 0.5f) << "dragged up: the strip moves on";
    }
  }
}

TEST(ViewerZoom, TheGrabCursorOverAnOverflowingPage) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{3000, 2000}}));
  viewer_set_fit_mode(core, FitMode::Window);
  EXPECT_EQ(host.cursors.back(), ViewerCursor::Arrow);
  viewer_set_fit_mode(core, FitMode::Zoom);
  EXPECT_TRUE(viewer_content_overflows(core));
  EXPECT_EQ(host.cursors.back(), ViewerCursor::OpenHand);
  // An empty DragPan is enough: that a drag exists picks the closed hand, not its samples.
  core.model().zoom.drag_pan = DragPan{};
  viewer_refresh_cursor(core);
  EXPECT_EQ(host.cursors.back(), ViewerCursor::ClosedHand);
}

// The system asks for the cursor before the move that reports the pointer's
// place: the answer is for where the pointer is now.
TEST(ViewerZoom, TheCursorMessageKeepsTheGrabHandWhereThePointerIsNow) {
  RecordingHost host;
  host.width = 2000;
  ViewerCore core(host, sized_book({{3000, 2000}}));
  viewer_set_fit_mode(core, FitMode::Window);
  host.cursor = std::pair{500, 400};
  // The count is kept because a false answer must also mean that no cursor was set, leaving the
  // window class's arrow in place.
  const size_t set = host.cursors.size();
  EXPECT_FALSE(viewer_on_set_cursor(core)) << "a fitting page keeps the class's arrow";
  EXPECT_EQ(host.cursors.size(), set);
  viewer_set_fit_mode(core, FitMode::Zoom);
  EXPECT_TRUE(viewer_on_set_cursor(core));
  EXPECT_EQ(host.cursors.back(), ViewerCursor::OpenHand);

  // A stub that returns empty content, so the panel can open without reading the page's file.
  core.model().workers.info_text = [](const PageSource&, KnownSize) { return InfoContent{}; };
  viewer_toggle_info_panel(core);
  // The noted pointer stays at (500, 400), over the page, while host.cursor moves on. An answer
  // taken from the noted point would wrongly give the hand over the panel.
  viewer_note_mouse_move(core, std::pair{500, 400});
  host.cursor = std::pair{1900, 400};
  EXPECT_FALSE(viewer_on_set_cursor(core)) << "over the panel now, whatever the last move said";
  // The splitter is on the panel's left edge, the window's width less the panel's.
  host.cursor = std::pair{2000 - int32_t(info_panel_width(core)), 400};
  EXPECT_TRUE(viewer_on_set_cursor(core));
  EXPECT_EQ(host.cursors.back(), ViewerCursor::SizeWestEast) << "on the splitter";

  // The pointer is still on the splitter here, so hiding has to win over the resize cursor.
  core.model().zoom.cursor_hidden = true;
  EXPECT_TRUE(viewer_on_set_cursor(core));
  EXPECT_EQ(host.cursors.back(), ViewerCursor::Hidden) << "a hidden cursor stays hidden";
}

TEST(ViewerZoom, TheCursorHidesInFullScreenOnly) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{100, 100}}));
  viewer_note_mouse_move(core, std::pair{10, 10});
  EXPECT_FALSE(host.timers.contains(kCursorTimer));
  core.model().frame.full_screen = true;
  viewer_note_mouse_move(core, std::pair{11, 10});
  EXPECT_EQ(host.timers[kCursorTimer], 2000u);
  viewer_hide_cursor_timer(core);
  EXPECT_TRUE(core.model().zoom.cursor_hidden);
  EXPECT_EQ(host.cursors.back(), ViewerCursor::Hidden);
  // Windows can send a mouse move although the pointer has not moved; showing the cursor for it
  // would undo the hiding at once.
  viewer_note_mouse_move(core, std::pair{11, 10});
  EXPECT_TRUE(core.model().zoom.cursor_hidden) << "the same point is no move";
  viewer_note_mouse_move(core, std::pair{12, 10});
  EXPECT_FALSE(core.model().zoom.cursor_hidden);
  EXPECT_EQ(host.cursors.back(), ViewerCursor::Arrow);
}

TEST(ViewerZoom, AFullScreenSwitchArmsOrKillsTheHideTimerWithoutAMove) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{100, 100}}));
  viewer_note_mouse_move(core, std::pair{10, 10});
  core.model().frame.full_screen = true;
  // The full-screen flag was changed without a mouse move, so this call has to re-check the timer
  // from the pointer noted earlier. Leaving full screen must both kill the timer and show a hidden
  // cursor, or the cursor would stay lost until the next move.
  viewer_note_pointer(core);
  EXPECT_EQ(host.timers[kCursorTimer], 2000u) << "entering full screen with the pointer still";
  viewer_hide_cursor_timer(core);
  ASSERT_TRUE(core.model().zoom.cursor_hidden);
  core.model().frame.full_screen = false;
  viewer_note_pointer(core);
  EXPECT_FALSE(host.timers.contains(kCursorTimer)) << "a window keeps its cursor";
  EXPECT_FALSE(core.model().zoom.cursor_hidden) << "and shows it again";
}

TEST(ViewerZoom, LockZoomTwiceLeavesTheStateFalse) {
  RecordingHost host;
  ViewerModel m = sized_book({{100, 100}});
  m.saved.save_channel = std::make_shared<SaveChannel>();
  // A second owner is kept because the model, with its channel, is moved into the core on the next
  // line.
  auto channel = m.saved.save_channel;
  ViewerCore core(host, std::move(m));
  viewer_set_fit_mode(core, FitMode::Height);
  viewer_toggle_zoom_lock(core);
  EXPECT_EQ(read_state_zoom_lock(core.model().saved.config.state_document.doc).kind, ZoomLock::Kind::Height);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Lock zoom: on"});
  viewer_toggle_zoom_lock(core);
  // The raw text is checked because unlocking writes an explicit false and does not drop the key.
  const std::string& text = core.model().saved.config.state_document.doc.text;
  EXPECT_NE(text.find("\"zoom_lock\": false"), std::string::npos) << text;
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Lock zoom: off"});
  viewer_toggle_position_lock(core);
  EXPECT_TRUE(read_state_lock_position(core.model().saved.config.state_document.doc));
  // One save for each of the three toggles; choosing the fit mode adds none.
  EXPECT_EQ(state_saves(*channel), 3u);
}

TEST(ViewerZoom, TheOpenDialogsAnswer) {
  RecordingHost host;
  ViewerModel m = sized_book({{100, 100}});
  ViewerCore core(host, std::move(m));
  open_file_dialog(core, false);
  open_file_dialog(core, false);  // one dialog at a time
  // Taking the queue hands the dialog's task to the test, which decides when it runs. That makes
  // it possible to deliver the message before there is an answer.
  auto tasks = viewer_task_queue().take_all();
  ASSERT_EQ(tasks.size(), 1u);
  auto job = core.model().zoom.open_dialog_job;
  ASSERT_TRUE(job);

  // Before the path: the job is kept.
  viewer_on_app_message(core, kMsgFileChosen, 0, 0);
  EXPECT_EQ(core.model().zoom.open_dialog_job, job);

  host.dialog_answer.reset();  // cancelled
  tasks.front()();
  EXPECT_EQ(host.dialog_starts, std::vector<std::optional<std::string>>{std::string("/book")});
  // With the answer there, even a cancelled one, the same message now ends the job and clears
  // file_dialog_open, which would otherwise keep further dialogs from opening.
  viewer_on_app_message(core, kMsgFileChosen, 0, 0);
  EXPECT_FALSE(core.model().zoom.open_dialog_job);
  EXPECT_FALSE(core.model().zoom.file_dialog_open);
  EXPECT_EQ(core.model().book.pages.size(), 1u) << "the viewer is unchanged";
}

TEST(ViewerStrip, TheLoadsStartWithTheVisiblePages) {
  RecordingHost host;
  ViewerModel m = sized_book(std::vector<PageSize>(30, PageSize{1000, 300}));
  m.book.view.layout = kLayoutWebtoon;
  ViewerCore core(host, std::move(m));
  // At 300 px a page, 800 px show pages 10, 11 and part of 12. These load first, then four pages
  // ahead (13 to 16), then two behind, the nearer one first.
  webtoon_go_to_page(core, 10, 0);
  auto queued = core.model().book.cache.loader_queue->take_queued();
  std::vector<uint64_t> order;
  // The queue holds page sources, so each is matched back to its index in the book to compare the
  // order.
  for (const PageSource& p : queued)
    for (uint64_t i = 0; i < 30; ++i)
      if (page_source_eq(p, core.model().book.pages[i])) order.push_back(i);
  EXPECT_EQ(order, (std::vector<uint64_t>{10, 11, 12, 13, 14, 15, 16, 9, 8}));
}

TEST(ViewerStrip, AHeldEndStaysAtTheBottomWhileSizesArrive) {
  RecordingHost host;
  ViewerModel m = sized_book({{1000, 500}, {1000, 700}});
  for (int i = 0; i < 3; ++i) m.book.pages.push_back(FilePage{"/book/late" + std::to_string(i) + ".png"});
  m.book.view.layout = kLayoutWebtoon;
  ViewerCore core(host, std::move(m));
  webtoon_reanchor(core);
  EXPECT_TRUE(core.model().zoom.strip_anchored_end);
  auto& known = core.model().book.cache.known_page_sizes;
  // The late sizes go straight into the cache, heights 900, 1300 and 1700, and one refresh then
  // takes them in together. The strip grows by thousands of pixels, yet the last page's bottom
  // must stay at 800, the bottom of the page area.
  for (int i = 0; i < 3; ++i) known[core.model().book.pages[2 + i]] = PageSize{500, uint32_t(900 + 400 * i)};
  core.refresh_strip_batched();
  const std::vector<PageRect> shown = strip_scroll_metrics(core);
  ASSERT_FALSE(shown.empty());
  EXPECT_FLOAT_EQ(shown.back().y + shown.back().height, 800.0f);
  EXPECT_EQ(core.model().book.current, 4u);
  webtoon_scroll_pixels(core, -10, false);
  EXPECT_FALSE(core.model().zoom.strip_anchored_end) << "any other move lets go";
}

TEST(ViewerStrip, PushingPastTheEndTurnsOncePerPush) {
  RecordingHost host;
  ViewerModel m = sized_book({{1000, 500}, {1000, 700}});
  m.book.view.layout = kLayoutWebtoon;
  m.saved.config.settings.book_end = 2;  // "stop": a notice each time
  ViewerCore core(host, std::move(m));
  webtoon_reanchor(core);
  // Page and offset are remembered before both pushes and compared after them, so a push that
  // moved the strip would show, even though the notice is what tells the two apart.
  const StripPosition end{core.model().book.current, core.model().zoom.strip_offset};
  webtoon_scroll_pixels(core, 50, false);
  EXPECT_FALSE(core.model().overlay.notice) << "without the edge flag nothing happens";
  webtoon_scroll_pixels(core, 50, true);
  EXPECT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().book.current, end.page);
  EXPECT_EQ(core.model().zoom.strip_offset, end.offset);
}

TEST(ViewerStrip, ZoomScalesTheOffsetAndAShortStripDoesNotOverflow) {
  RecordingHost host;
  ViewerModel m = sized_book(std::vector<PageSize>(3, PageSize{1000, 300}));
  m.book.view.layout = kLayoutWebtoon;
  m.book.fit.fit = FitMode::Width;
  ViewerCore core(host, std::move(m));
  EXPECT_TRUE(viewer_content_overflows(core)) << "900 px of strip in 800";
  webtoon_go_to_page(core, 1, 100);
  EXPECT_FLOAT_EQ(zoom_of(core), 1.0f);
  // The offset is in zoomed pixels, so doubling the zoom turns 100 into 200 and the same content
  // stays at the top of the view.
  viewer_zoom_to(core, 2.0f, std::nullopt);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Zoom);
  EXPECT_FLOAT_EQ(core.model().zoom.strip_offset, 200.0f);

  RecordingHost short_host;
  ViewerModel two = sized_book(std::vector<PageSize>(2, PageSize{1000, 300}));
  two.book.view.layout = kLayoutWebtoon;
  two.book.fit.fit = FitMode::Width;
  ViewerCore short_strip(short_host, std::move(two));
  // Two pages make 600 px of strip in 800, and 1000 px of width in 1000. At zoom 1.5 the width is
  // 1500 and the strip 900, so both axes overflow.
  EXPECT_FALSE(viewer_content_overflows(short_strip)) << "the whole strip fits and no page is wider";
  viewer_zoom_to(short_strip, 1.5f, std::nullopt);
  EXPECT_TRUE(viewer_content_overflows(short_strip)) << "wider than the page area now";
}

TEST(ViewerFlags, SpeedAndInterfaceSizeNotices) {
  RecordingHost host;
  ViewerCore core(host, sized_book({{100, 100}}));
  viewer_change_speed(core, 1);
  EXPECT_EQ(core.model().zoom.animation_speed, 125u);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Playback speed ×1.25"});
  // The argument is a code and not an amount: 2 followed by 0 ends below normal speed, while 1 had
  // raised it. The stored speed is a percentage, 125 for ×1.25.
  viewer_change_speed(core, 2);
  viewer_change_speed(core, 0);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Playback speed ×0.75"});

  // 200 and 110 are the ends of the scale: a step outward changes nothing but still shows the
  // notice at 200, and a step up from 110 goes to 125.
  core.model().saved.config.settings.ui_scale = 200;
  viewer_step_ui_scale(core, 1);
  EXPECT_EQ(core.model().settings().ui_scale, 200u);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Interface size 200%"});
  core.model().saved.config.settings.ui_scale = 110;
  viewer_step_ui_scale(core, -1);
  EXPECT_EQ(core.model().settings().ui_scale, 110u);
  viewer_step_ui_scale(core, 1);
  EXPECT_EQ(core.model().settings().ui_scale, 125u);
}

TEST(ViewerFlags, AlwaysOnTopAndTheBorderColour) {
  RecordingHost host;
  host.border_refused = true;
  ViewerCore core(host, sized_book({{100, 100}}));
  viewer_toggle_topmost(core);
  ASSERT_EQ(host.flags.size(), 1u);
  EXPECT_TRUE(host.flags[0].topmost);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"Always on top: on"});
  // The support state is read without a core, so it outlives this one. It follows the host's
  // latest answer: the second toggle, no longer refused, turns it to Supported.
  EXPECT_EQ(border_colour_support(), BorderColourSupport::Unsupported);
  host.border_refused = false;
  viewer_toggle_topmost(core);
  EXPECT_FALSE(host.flags[1].topmost);
  EXPECT_EQ(border_colour_support(), BorderColourSupport::Supported);
}

TEST(ViewerFlags, FitWindowSizesAroundTheCentreAndWaitsWhileMaximized) {
  RecordingHost host;
  host.work_area = kit::ScreenRect{0, 0, 1920, 1040};
  host.window = kit::ScreenRect{600, 300, 1400, 900};
  host.placement = WindowPlacement{};
  host.placement->maximized = true;
  ViewerCore core(host, sized_book({{4000, 3000}}));
  core.model().flow.fit_window_pending = true;
  viewer_fit_window_to_page(core);
  EXPECT_TRUE(host.moves.empty());
  EXPECT_TRUE(core.model().flow.fit_window_pending) << "kept for after the restore";
  host.placement->maximized = false;
  viewer_fit_window_to_page(core);
  ASSERT_EQ(host.moves.size(), 1u);
  // The height is nine tenths of the work area, 1040 x 0.9 = 936, and the 4:3 page makes the width
  // 1248. The old centre is (1000, 600), so x is 1000 - 624 = 376. For y, 600 - 468 = 132 would
  // put the bottom at 1068, so the window moves up 28 px to 104.
  EXPECT_EQ(host.moves[0], (kit::PlacedRect{376, 104, 1248, 936})) << "the centre kept, inside the work area";
  EXPECT_FALSE(core.model().flow.fit_window_pending);
}

TEST(ViewerInfoPanel, WidthSplitterAndDrag) {
  RecordingHost host;
  host.width = 2000;
  host.window_dpi = 144;
  ViewerModel m = sized_book({{100, 100}, {100, 100}});
  m.saved.config.settings.ui_scale = 125;
  m.saved.save_channel = std::make_shared<SaveChannel>();
  auto channel = m.saved.save_channel;
  ViewerCore core(host, std::move(m));
  EXPECT_EQ(info_panel_width(core), 0u);
  core.model().workers.info_text = [](const PageSource&, KnownSize) { return InfoContent{}; };
  viewer_toggle_info_panel(core);
  // The default width of 320 is scaled by the DPI and the interface size: 320 x 144 / 96 x 1.25 =
  // 600. The panel's left edge is then at 2000 - 600 = 1400, which the splitter checks below are
  // placed around.
  EXPECT_EQ(info_panel_width(core), 600u);
  EXPECT_EQ(core.viewer_view_size().width, 1400u) << "the page area narrows";
  EXPECT_TRUE(info_splitter_hit(core, 1392, 100));
  EXPECT_FALSE(info_splitter_hit(core, 1408, 100));

  EXPECT_TRUE(begin_info_width_drag(core, 1400, 100));
  // Dragging to either side of the window is clamped to 400 and 280. These are unscaled widths, so
  // the stored value holds when the DPI or interface size changes.
  move_info_width_drag(core, 0);
  EXPECT_EQ(core.model().saved.info_width, 400.0f);
  move_info_width_drag(core, 2000);
  EXPECT_EQ(core.model().saved.info_width, 280.0f);
  EXPECT_TRUE(end_info_width_drag(core));
  // The second call finds no drag, so it answers false and must not save again; the count of two
  // below depends on it.
  EXPECT_FALSE(end_info_width_drag(core));
  EXPECT_EQ(read_state_info_width(core.model().saved.config.state_document.doc), 280.0f);
  reset_info_width(core);
  EXPECT_EQ(core.model().saved.info_width, 320.0f);
  EXPECT_EQ(state_saves(*channel), 2u) << "one for the release, one for the double-click";

  // The panel would be 320 x 2 = 640 px wide, more than the window, so it is cut to the window's
  // 500.
  host.width = 500;
  host.window_dpi = 96;
  core.model().saved.config.settings.ui_scale = 200;
  EXPECT_EQ(info_panel_width(core), 500u) << "all panel";
}

}  // namespace zoom_test
}  // namespace velk::app
