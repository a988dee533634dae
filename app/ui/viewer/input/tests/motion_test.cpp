/*
 * Steps the viewer's scroll animation and its UI timer by hand: a test moves `host.now`, calls a
 * tick and reads the position or the armed timers. A movement starts through `Strip::start` or a
 * scroll function, `viewer_animation_tick` carries it on, and `viewer_redraw_tick` lets its timer
 * go once nothing moves. `Overlay` does the same for tooltips and timed ticks, whose window reads
 * a clock of its own that must agree with the host's.
 */
#include <gtest/gtest.h>

#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/ui_window.h"

namespace velk::app {
namespace motion_test {

using testing::numbered_pages;
using testing::set_strip_position;
using testing::strip_position;
using testing::RecordingHost;
using testing::solid_page;

// One millisecond in nanoseconds, the unit of `host.now`.
constexpr uint64_t kMs = 1'000'000;

// A webtoon book of five 800 x 3000 pages in a 1000 x 800 page area.
struct Strip {
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;
  explicit Strip(size_t n = 5) {
    ViewerModel m;
    m.book.pages = numbered_pages(n);
    m.book.view.layout = kLayoutWebtoon;
    for (const PageSource& p : m.book.pages) {
      m.book.cache.known_page_sizes[p] = {800, 3000};
      m.book.cache.decoded_pages[p] = solid_page(2, 2);
    }
    core = std::make_unique<ViewerCore>(host, std::move(m));
  }
  ViewerModel& m() { return core->model(); }
  // `ScrollMotion` takes its start time in seconds, while the host counts nanoseconds.
  double seconds() const { return double(host.now) / 1e9; }
  // Puts a motion straight into the model, without any input. The mark must come after it: it
  // notes where the strip stands, and a tick that finds the strip elsewhere ends the animation.
  void start(MotionKind kind, float distance, float velocity) {
    m().zoom.scroll = ScrollAnimation{};
    m().zoom.scroll.motion = ScrollMotion{kind, distance, velocity, seconds()};
    viewer_mark_scroll_start(*core);
  }
  // Ticks every `ms` until the animation ends; the number of ticks.
  int run(uint64_t ms) {
    int ticks = 0;
    // The cap turns an animation that does not end into a failed check instead of a hang.
    while (m().zoom.scroll.running() && ticks < 10000) {
      host.now += ms * kMs;
      viewer_animation_tick(*core);
      ++ticks;
    }
    return ticks;
  }
  // Pixels from the top of the whole strip, so that two values can be subtracted even when a page
  // boundary lies between them.
  float offset() { return strip_distance(strip_layout_now(*core), {0, 0}, strip_position(m())); }
};

// The distance is compared for equality: the last tick has to land on the target itself, with no
// rounding left over from the steps before it.
TEST(AnimationTick, AGlideEndsExactlyOnItsTarget) {
  Strip s;
  set_strip_position(s.m(), {1, 0});
  s.start(MotionKind::Glide, 300, 0);
  const float from = s.offset();
  const int ticks = s.run(16);
  EXPECT_GT(ticks, 5);
  EXPECT_EQ(s.offset() - from, 300);
  EXPECT_TRUE(s.m().book.moved_forward);
  // The time of the final tick, from which the pause at a strip's end is later counted.
  EXPECT_EQ(s.m().zoom.last_scroll_time, s.host.now);
}

// A fling has no set distance. It slows down from its starting speed, and 1000 pixels a second
// carry it about 318 pixels.
TEST(AnimationTick, AFlingMovesAbout318PixelsAndStopsAtTheStripsEnd) {
  Strip s;
  set_strip_position(s.m(), {2, 0});
  s.start(MotionKind::Momentum, 0, 1000);
  const float from = s.offset();
  s.run(16);
  EXPECT_NEAR(s.offset() - from, 318.5, 2);

  // 100 pixels before the end: one tick reaches it and the fling stops.
  Strip end;
  const StripPosition last = strip_end_position(strip_layout_now(*end.core));
  set_strip_position(end.m(), strip_advance(strip_layout_now(*end.core), last, -100));
  // At this speed 16 ms would cover some 320 pixels, far more than the 100 that are left, so the
  // strip's end has to stop it.
  end.start(MotionKind::Momentum, 0, 20000);
  EXPECT_LE(end.run(16), 2);
  EXPECT_EQ(strip_position(end.m()), last);
  EXPECT_EQ(end.m().zoom.last_scroll_time, end.host.now);
}

// A glide that went on after another movement would pull the strip back to its own path. The tick
// therefore gives up and leaves the position as the other mover set it.
TEST(AnimationTick, AnotherMoverBetweenTicksEndsTheGlide) {
  Strip s;
  set_strip_position(s.m(), {1, 0});
  s.start(MotionKind::Glide, 600, 0);
  s.host.now += 16 * kMs;
  viewer_animation_tick(*s.core);
  ASSERT_TRUE(s.m().zoom.scroll.running());
  // A key scrolls the strip: the axis value no longer matches the anchor.
  ASSERT_TRUE(webtoon_scroll_pixels(*s.core, 40, false));
  const StripPosition moved = strip_position(s.m());
  s.host.now += 16 * kMs;
  viewer_animation_tick(*s.core);
  EXPECT_FALSE(s.m().zoom.scroll.running());
  EXPECT_EQ(strip_position(s.m()), moved);
}

TEST(AnimationTick, ALongGapFinishesTheGlideInOneTick) {
  // Two seconds and thirty days: even a very long sleep must neither overshoot the target nor need
  // a second tick.
  for (uint64_t gap_ms : {2000ull, 1000ull * 3600 * 24 * 30}) {
    Strip s;
    set_strip_position(s.m(), {1, 0});
    s.start(MotionKind::Glide, 300, 0);
    const float from = s.offset();
    EXPECT_EQ(s.run(gap_ms), 1) << gap_ms;
    EXPECT_EQ(s.offset() - from, 300);
  }
}

// The animation tick arms the redraw timer while the glide runs. The first redraw tick that finds
// nothing moving removes it, and asks for no repaint.
TEST(AnimationTick, TheGdiPathKeepsTimer10OnlyWhileSomethingMoves) {
  Strip s;
  set_strip_position(s.m(), {1, 0});
  s.start(MotionKind::Glide, 100, 0);
  s.host.now += 16 * kMs;
  viewer_animation_tick(*s.core);
  EXPECT_EQ(s.host.timers.count(kRedrawTimer), 1u);
  s.run(16);
  // Taken after the glide has ended, so that a repaint asked for by the idle tick would show.
  const int invalidations = s.host.invalidations;
  viewer_redraw_tick(*s.core);
  EXPECT_EQ(s.host.timers.count(kRedrawTimer), 0u);
  EXPECT_EQ(s.host.invalidations, invalidations) << "nothing moves: no redraw";
}

// The checks fall at 0.1, 0.6 and 1.5 s after the start: half way up, at full strength, and past
// the end at 1.4 s.
TEST(AnimationTick, TheTickRunsTheEdgeZoneFlashToItsEnd) {
  Strip s;
  s.m().saved.start_ns = s.host.now;
  start_zone_flash(*s.core, true);
  const ZoneHint& z = s.m().frame.zone_hint;
  s.host.now += 100 * kMs;
  viewer_animation_tick(*s.core);
  EXPECT_NEAR(z.intensity, 0.5f, 1e-4) << "half way up its fade-in";
  s.host.now += 500 * kMs;
  viewer_animation_tick(*s.core);
  EXPECT_FLOAT_EQ(z.intensity, 1.0f);
  EXPECT_TRUE(z.on);
  s.host.now += 900 * kMs;
  viewer_animation_tick(*s.core);
  EXPECT_FALSE(z.on) << "gone after 1.4 s";
  EXPECT_FALSE(z.start);
  viewer_redraw_tick(*s.core);
  EXPECT_EQ(s.host.timers.count(kRedrawTimer), 0u) << "and timer 10 stops with it";
}

// The keys' and whole notches' glide: 0.15 x 800 = 120 pixels a Down press.
TEST(StripScrollBy, TwoQuickDownPressesMergeIntoOneMovementOf0_3H) {
  Strip s;
  set_strip_position(s.m(), {1, 0});
  const float from = s.offset();
  webtoon_scroll_by(*s.core, 120);
  s.host.now += 16 * kMs;
  viewer_animation_tick(*s.core);
  const float moved_once = s.offset() - from;
  EXPECT_GT(moved_once, 0);
  EXPECT_LT(moved_once, 120);
  const float velocity = s.m().zoom.scroll.motion.velocity;
  webtoon_scroll_by(*s.core, 120);
  EXPECT_EQ(s.m().zoom.scroll.motion.velocity, velocity) << "the running glide carries on";
  // What was left of the first press plus the second: had the tick moved 5 pixels, 115 + 120 = 235
  // would remain. The total stays 240, however the ticks fall.
  EXPECT_NEAR(s.m().zoom.scroll.motion.distance, 240 - moved_once, 0.01);
  s.run(16);
  EXPECT_NEAR(s.offset() - from, 240, 0.01);
}

// The glide takes over the fling's speed, so the strip does not jerk, but its distance is the
// press's own 120.
TEST(StripScrollBy, AFlingsVelocityStartsTheGlide) {
  Strip s;
  set_strip_position(s.m(), {1, 0});
  s.start(MotionKind::Momentum, 0, 1000);
  webtoon_scroll_by(*s.core, 120);
  EXPECT_EQ(s.m().zoom.scroll.motion.kind, MotionKind::Glide);
  EXPECT_EQ(s.m().zoom.scroll.motion.velocity, 1000);
  EXPECT_EQ(s.m().zoom.scroll.motion.distance, 120) << "a fling's own motion is not added";
}

// Someone who holds a key or keeps turning the wheel should come to rest at the end and not fall
// into the next turn. A press there after 0.2 s only renews the pause; one after 0.4 s turns,
// which with wrapping leads to page 0.
TEST(StripScrollBy, AtTheEndAPressWithinThePauseRenewsItALaterOneTurnsPastTheEnd) {
  Strip s;
  s.m().saved.config.settings.book_end = kBookEndWrap;
  const StripLayout layout = strip_layout_now(*s.core);
  const StripPosition end = strip_end_position(layout);
  set_strip_position(s.m(), strip_advance(layout, end, -100));
  s.start(MotionKind::Momentum, 0, 20000);  // comes to rest at the end
  s.run(16);
  // The loop below means something only from the exact end, with the pause just begun.
  ASSERT_EQ(strip_position(s.m()), end);
  ASSERT_EQ(s.m().zoom.last_scroll_time, s.host.now);
  // Presses (or notches) every 0.2 s never turn: each renews the pause.
  for (int i = 1; i <= 5; ++i) {
    s.host.now += 200 * kMs;
    webtoon_scroll_by(*s.core, 120);
    EXPECT_EQ(strip_position(s.m()), end) << i;
    EXPECT_EQ(s.m().zoom.last_scroll_time, s.host.now) << i;
    EXPECT_FALSE(s.m().zoom.scroll.running());
  }
  // After a longer pause the next press turns past the end (wrapping here).
  s.host.now += 400 * kMs;
  const std::optional<uint64_t> before = s.m().zoom.last_scroll_time;
  webtoon_scroll_by(*s.core, 120);
  EXPECT_EQ(s.m().book.current, 0u);
  EXPECT_EQ(s.m().zoom.last_scroll_time, before) << "the turn leaves the end time";
}

TEST(StripScrollBy, QuickPagedWheelStepsMergeIntoOneGlide) {
  // The paged wheel step: two quick steps are one glide of both.
  Strip s;
  // Out of the strip and into a single page fitted to the width, scaled by 1.25, so its height
  // runs far beyond the 800-pixel view.
  s.m().book.view.layout = kLayoutSingle;
  s.m().book.fit.fit = FitMode::Width;  // 1000 x 3750: the page overflows
  s.core->update_view();
  viewer_scroll_step(*s.core, true);
  const float first = s.m().zoom.scroll.motion.distance;
  ASSERT_NE(first, 0);
  viewer_scroll_step(*s.core, true);
  // No time passes between the steps, so nothing of the first is used up and the distance is
  // exactly twice as long.
  EXPECT_FLOAT_EQ(s.m().zoom.scroll.motion.distance, 2 * first);
}

// The delay is rounded down, but never to 0: 0.4 ms ahead gives 1, as does a deadline that has
// passed. 499.999999 ms gives 499. Beyond the 32-bit range, about 49.7 days, the largest value is
// used.
TEST(UiTimer, DelayIsWholeMillisecondsWithinItsRange) {
  const kit::MonoInstant now{100, 999'900'000};
  struct Case {
    kit::MonoInstant deadline;
    uint32_t want;
  };
  const Case cases[] = {
      {{101, 300'000}, 1},                // 0.4 ms ahead
      {{101, 499'899'999}, 499},          // rounded down
      {{101, 499'900'000}, 500},
      {{100, 0}, 1},                      // already passed
      {now, 1},
      {{100 + 5'000'000, 0}, 4294967295u},  // beyond 49 days
  };
  for (const Case& c : cases) EXPECT_EQ(ui_timer_delay_ms(c.deadline, now), c.want) << c.deadline.seconds;
}

// Global because `fake_clock` takes no argument and has no object to read the time from.
uint64_t g_clock = 0;
uint64_t fake_clock() { return g_clock; }

// Gives the core a new overlay tree with an empty window. The reference points into that tree and
// lasts as long as the core keeps it.
kit::UiWindow& new_overlay_window(ViewerCore& core) {
  core.model().overlay_tree = std::make_shared<ViewerOverlay>();
  return core.model().overlay_tree->window.emplace();
}

// The members are built in order: the core needs the host, and the window is made inside the
// core's model. Reordering them would use one before it exists.
struct Overlay {
  RecordingHost host;
  ViewerCore core{host, ViewerModel{}};
  kit::UiWindow& window = new_overlay_window(core);
  Overlay() {
    // Both clocks start equal, since deadlines are made from `host.now` and judged by the window's
    // clock.
    g_clock = host.now;
    window.clock_ns = fake_clock;
  }
  kit::MonoInstant in_ms(uint64_t ms) const { return mono_instant_of_ns(host.now + ms * kMs); }
  // Moves both clocks together; with the host's alone, a due tick would still look early to the
  // window.
  void advance(uint64_t ms) {
    host.now += ms * kMs;
    g_clock = host.now;
  }
};

// One timer serves all deadlines, so it is set for the nearest and set again after each sync.
TEST(UiTimer, ArmedForTheEarliestDeadlineAndRearmedForTheRest) {
  Overlay o;
  o.window.tooltip_candidate = kit::TooltipCandidate{o.window.tree.root, kit::TooltipCandidate::State::Waiting,
                                                     o.in_ms(500)};
  schedule_ui_timer(o.core);
  EXPECT_EQ(o.host.timers.at(kUiTimer), 500u);

  o.window.tooltip_candidate.reset();
  // The later deadline is listed first, so taking the front entry would wrongly give 300.
  o.window.timed_ticks = {{o.window.tree.root, o.in_ms(300)}, {o.window.tree.root, o.in_ms(100)}};
  schedule_ui_timer(o.core);
  EXPECT_EQ(o.host.timers.at(kUiTimer), 100u);
  o.advance(100);
  viewer_sync_ui(o.core);
  ASSERT_EQ(o.window.timed_ticks.size(), 1u) << "the due one fired";
  // The remaining tick was due at 300 ms and 100 have passed.
  EXPECT_EQ(o.host.timers.at(kUiTimer), 200u);
  o.window.timed_ticks.clear();
  viewer_sync_ui(o.core);
  // With no deadline left the timer is removed, not left to fire for nothing.
  EXPECT_EQ(o.host.timers.count(kUiTimer), 0u);
}

// The timer and the flag are left over from an overlay that is gone. Scheduling must clear both,
// or the viewer would go on as if something were animating.
TEST(UiTimer, WithoutAnOverlayTimer9GoesAndTheAnimatingFlagClears) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().pointer.overlay_ui_animating = true;
  host.timers[kUiTimer] = 5;
  schedule_ui_timer(core);
  EXPECT_FALSE(core.model().pointer.overlay_ui_animating);
  EXPECT_EQ(host.timers.count(kUiTimer), 0u);
  EXPECT_EQ(host.killed, std::vector<uint32_t>{kUiTimer});
}

// Both fields must go: a hovered node kept after the pointer has left would stay highlighted.
TEST(UiTimer, APointerLeaveClearsTheOverlaysHover) {
  Overlay o;
  o.window.tree.pointer_inside = true;
  o.window.tree.hovered = o.window.tree.root;
  viewer_on_mouse_leave(o.core);
  EXPECT_FALSE(o.window.tree.pointer_inside);
  EXPECT_FALSE(o.window.tree.hovered);
}

}  // namespace motion_test
}  // namespace velk::app
