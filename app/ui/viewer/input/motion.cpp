/*
 * Advances the viewer's running animations by one tick and keeps the overlay's and docked
 * console's trees updated and woken in time. Each tick steps the scroll, the zone hint, the
 * dimming and the fades from state held in the model, then asks for another redraw while something
 * still moves. A UI sync runs the trees' updates and events first and sets the shared timer last,
 * so deadlines made on the way count.
 */
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/panels/ui_events.h"

#include <algorithm>
#include <cmath>

#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/input/input_pending.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/overlay_modes.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "kit/core/ui_update.h"
#include "kit/core/ui_window.h"

namespace velk::app {

namespace {

// Seconds for a full change between 0 and 1: a fall step of 0.03 s takes 0.03 / 0.12 = 0.25 off
// the level.
constexpr double kDimFall = 0.12, kDimRise = 0.15;

// The overlay's window once a layout pass made it.
kit::UiWindow* overlay_window(ViewerModel& m) {
  return m.overlay_tree && m.overlay_tree->window ? &*m.overlay_tree->window : nullptr;
}

double seconds(ViewerCore& viewer) { return double(viewer.host().now_ns()) / 1e9; }

// 1. The scroll animation moves its axis; another mover ends it.
void step_scroll(ViewerCore& viewer, double now) {
  ViewerModel& m = viewer.model();
  ScrollAnimation& s = m.zoom.scroll;
  if (!s.running()) return;
  // The anchor is the page and pan value the animation expects to find. A difference means
  // something else moved the view, and going on would fight it.
  if (s.anchor_page != m.book.current || s.anchor_value != scroll_axis_value(viewer, s.horizontal)) {
    s.motion.kind = MotionKind::None;
    return;
  }
  const MotionStep step = scroll_motion_step(s.motion, now);
  const bool pushed = step.movement != 0;
  bool moved = false;
  if (s.horizontal) {
    float& pan = m.book.fit.pan_x;
    const float to = viewer_clamped_pan_x(viewer, pan - step.movement);
    moved = to != pan;
    pan = to;
    if (moved) viewer.relayout();
  } else if (viewer.strip_layout()) {
    moved = webtoon_scroll_pixels(viewer, step.movement, false);
    // With no pixels moved, a strip refresh that is still pending would otherwise wait, so it is
    // run here.
    if (!moved && m.flow.strip_refresh_pending) viewer.refresh_strip_batched();
  } else {
    const float to = viewer_clamped_pan_y(viewer, m.book.fit.pan_y - step.movement);
    moved = to != m.book.fit.pan_y;
    m.book.fit.pan_y = to;
    if (moved) viewer.relayout();
  }
  viewer_mark_scroll_start(viewer);
  // A step that pushed without moving has hit the clamp, so the motion ends there. A step of zero
  // movement does not count as a hit.
  if (step.finished || (pushed && !moved)) {
    if (!s.horizontal && viewer.strip_layout()) m.zoom.last_scroll_time = viewer.host().now_ns();
    s.motion.kind = MotionKind::None;
  }
}

// 4. The page-area dimming toward its target.
void step_dim(ViewerCore& viewer, double now) {
  WindowFrame& f = viewer.model().frame;
  if (!f.dim_start) return;
  // The cap keeps a long gap between ticks from finishing the fade in one jump.
  const double dt = std::clamp(now - *f.dim_start, 0.0, kFadeStepLimit);
  f.dim_start = now;
  if (f.dim_level > f.dim_target)
    f.dim_level = std::max(f.dim_target, float(f.dim_level - dt / kDimFall));
  else
    f.dim_level = std::min(f.dim_target, float(f.dim_level + dt / kDimRise));
  // The max and min above land exactly on the target, so this float equality is reached and the
  // fade stops.
  if (f.dim_level == f.dim_target) f.dim_start.reset();
  layout_viewer_overlay(viewer);
  viewer.request_redraw();
}

// An empty optional compares less than any value, so a plain std::min would let a missing deadline
// win.
std::optional<kit::MonoInstant> earlier(std::optional<kit::MonoInstant> a, std::optional<kit::MonoInstant> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

// Empties scroll and returns the motion to put in it. The old motion carries over if it ran on the
// same axis and page and the value is still where it left it: a glide of 100 extended by 50
// becomes 150 and keeps its velocity and step time. Another kind passes on its velocity and step
// time but not its distance.
ScrollMotion extend_or_start(ScrollAnimation& scroll, bool horizontal, uint64_t page, float value, float distance,
                             double now) {
  const ScrollAnimation old = std::exchange(scroll, ScrollAnimation{});
  ScrollMotion motion{MotionKind::Glide, distance, 0, now};
  if (old.running() && old.horizontal == horizontal && old.anchor_page == page && old.anchor_value == value) {
    if (old.motion.kind == MotionKind::Glide) motion.distance += old.motion.distance;
    motion.velocity = old.motion.velocity;
    motion.last_step = old.motion.last_step;
  }
  return motion;
}

kit::MonoInstant mono_instant_of_ns(uint64_t ns) { return {ns / 1'000'000'000, uint32_t(ns % 1'000'000'000)}; }

// The early return keeps the unsigned subtraction from wrapping. From 3.9 s to 5.2 s the parts are
// 2 s and -700,000,000 ns; the borrow makes them 1 s and 300,000,000 ns, so 1300 ms.
uint32_t ui_timer_delay_ms(kit::MonoInstant deadline, kit::MonoInstant now) {
  if (deadline <= now) return 1;
  uint64_t seconds = deadline.seconds - now.seconds;
  int64_t ns = int64_t(deadline.nanoseconds) - int64_t(now.nanoseconds);
  if (ns < 0) {
    --seconds;
    ns += 1'000'000'000;
  }
  constexpr uint64_t kMax = 4294967295u;
  // Checked before multiplying; 4294967 s and 999 ms still exceed the maximum, which the clamp
  // below catches.
  if (seconds > kMax / 1000) return uint32_t(kMax);
  const uint64_t ms = seconds * 1000 + uint64_t(ns) / 1'000'000;
  return uint32_t(std::clamp<uint64_t>(ms, 1, kMax));
}

void viewer_animation_tick(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const double now = seconds(viewer);
  step_scroll(viewer, now);
  if (m.frame.zone_hint.start) step_zone_flash(viewer);
  step_dim(viewer, now);
  step_target_fades(viewer);
  viewer_step_theme_fade(viewer);
  if (m.pointer.overlay_ui_animating) viewer_sync_ui(viewer);
  // Called before the test so that the bars advance even when nothing else is animating.
  const bool bars = viewer_animate_bars(viewer);
  if (!bars && !viewer.animating()) return;
  viewer.request_redraw();
}

void viewer_sync_ui(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (kit::UiWindow* overlay = overlay_window(m)) {
    kit::update_ui_window(*overlay);
    // The single | evaluates both sides, so both flags are cleared; || would leave the second set
    // whenever the first was.
    const bool paint = std::exchange(overlay->tree.needs_paint, 0) | std::exchange(overlay->repaint_wanted, 0);
    if (paint) viewer.request_redraw();
  }
  step_console_panel(viewer);
  drain_overlay_events(viewer);
  schedule_ui_timer(viewer);
}

void viewer_on_mouse_leave(ViewerCore& viewer) {
  if (kit::UiWindow* overlay = overlay_window(viewer.model())) {
    overlay->tree.pointer_inside = false;
    overlay->tree.hovered.reset();
    overlay->tree.needs_paint = 1;
  }
  viewer_undo_bar_hover(viewer, false);
  viewer_sync_ui(viewer);
}

// One timer serves both trees, set to the earlier of their deadlines. Without an overlay window
// the console is not considered either.
void schedule_ui_timer(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerHost& host = viewer.host();
  const kit::UiWindow* overlay = overlay_window(m);
  if (!overlay) {
    m.pointer.overlay_ui_animating = false;
    host.kill_timer(kUiTimer);
    return;
  }
  std::optional<kit::MonoInstant> deadline = kit::wake_up_deadline(*overlay);
  bool animating = !overlay->tick_list.empty();
  if (const kit::UiWindow* console = m.pointer.console_tree) {
    deadline = earlier(deadline, kit::wake_up_deadline(*console));
    animating |= !console->tick_list.empty();
  }
  m.pointer.overlay_ui_animating = animating;
  // Tick lists are driven by frames, not by the timer, so a redraw is what brings their next step.
  if (animating) viewer.request_redraw();
  if (!deadline) {
    host.kill_timer(kUiTimer);
    return;
  }
  host.set_timer(kUiTimer, ui_timer_delay_ms(*deadline, mono_instant_of_ns(host.now_ns())));
}

}  // namespace velk::app
