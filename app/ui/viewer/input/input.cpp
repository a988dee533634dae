/*
 * Turns the window's mouse messages into page turns, scrolling, panning and zooming. Handlers
 * offer a message to parts with a prior claim, such as the splitter, a pending choice or the
 * embedded trees, before the picture gets it. A press records a pending click and, if the picture
 * overflows, a drag; moves advance the drag, and the release ends it and may count as an edge
 * click. This state lives in the model's pointer and zoom records, and losing the capture clears
 * it. Wheel messages run through a similar order of claims.
 */
#include "app/ui/viewer/input/input.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/commands.h"
#include "app/core/book/turning.h"
#include "app/core/store/window_state.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/input_pending.h"
#include "app/ui/viewer/input/routing.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/overlay_modes.h"
#include "app/ui/viewer/overlay/undo_bar.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/info_panel.h"

namespace velk::app {

namespace input_detail {

// Share of the width at each side that counts as an edge: 150 pixels of a 1000 pixel wide area.
constexpr float kEdgeZone = 0.15f;
constexpr int32_t kClickSlop = 4;
// How far back drag samples are kept, 160 ms, so that they describe the latest movement and not
// the whole drag.
constexpr uint64_t kDragSampleWindowNs = 160'000'000;
constexpr float kWheelStep = 0.15f;
constexpr int32_t kWheelNotch = 120;
constexpr uint8_t kOverlayHelp = 0;
constexpr uint8_t kWheelTurn = 1;
constexpr uint8_t kWheelZoom = 2;
constexpr uint32_t kTmeLeaveNonClient = 0x12;

struct Point {
  int32_t x, y;
};
Point point_of(int64_t lparam) {
  // Each half goes through a signed 16-bit type, because coordinates can be negative, as on a
  // monitor left of the main one: 0xFFFF must become -1, not 65535.
  return {int32_t(int16_t(uint16_t(lparam & 0xFFFF))), int32_t(int16_t(uint16_t((lparam >> 16) & 0xFFFF)))};
}

bool webtoon(const ViewerCore& viewer) { return viewer.strip_layout(); }

// A press: the pending click, and a pan drag when the picture can move.
void start_press(ViewerCore& viewer, Point p) {
  ViewerModel& m = viewer.model();
  PointerInput& in = m.pointer;
  in.click_pending = true;
  in.click_x = p.x;
  in.click_y = p.y;
  // The click stays pending even when nothing can be dragged, so edge clicks work on a page that
  // fits the window.
  if (!viewer_content_overflows(viewer)) return;
  // Clamped before the pan is recorded, since paged drags are measured from this starting value.
  viewer_clamp_pan(viewer);
  in.press_x = p.x;
  in.press_y = p.y;
  in.pan_x0 = m.book.fit.pan_x;
  in.pan_y0 = m.book.fit.pan_y;
  in.last_x = p.x;
  in.last_y = p.y;
  m.zoom.drag_pan = DragPan{};
  if (webtoon(viewer)) {
    // Pressing on the strip stops a glide that is still running, which would otherwise scroll
    // against the hand.
    m.zoom.scroll.motion.kind = MotionKind::None;
    m.zoom.drag_pan->samples.push_back({viewer.host().input_time_ns(), float(p.y)});
  }
  // With the capture held, moves and the release still arrive when the pointer leaves the window.
  viewer.host().set_capture(true);
  viewer_refresh_cursor(viewer);
}

void start_horizontal_glide(ViewerCore& viewer, float step) {
  ViewerModel& m = viewer.model();
  const float pan = scroll_axis_value(viewer, true);
  // The pan moves against the view: a step right lowers it.
  ScrollMotion motion = extend_or_start(m.zoom.scroll, true, m.book.current, pan, step, double(viewer.host().now_ns()) / 1e9);
  // The distance is cut to what the pan limits allow. With pan 0, a step of 100 and a limit of
  // -60, the clamped target is -60 and the distance becomes 60; at the limit it is 0 and no glide
  // starts.
  const float distance = pan - viewer_clamped_pan_x(viewer, pan - motion.distance);
  if (distance == 0) return;
  motion.distance = distance;
  m.zoom.scroll.motion = motion;
  m.zoom.scroll.horizontal = true;
  viewer_mark_scroll_start(viewer);
}

// The embedded trees' share of a pointer message, before the viewer's own.
bool routed(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  return viewer_route_ui_message(viewer, message, wparam, lparam).handled;
}

}  // namespace input_detail

bool is_modifier_key(uint32_t virtual_key) {
  // Compares the low 16 bits with the Windows virtual-key codes: Shift, Ctrl and Alt, their left
  // and right variants, and the two Windows keys.
  const uint32_t k = virtual_key & 0xFFFF;
  return (k >= 0x10 && k <= 0x12) || (k >= 0xA0 && k <= 0xA5) || k == 0x5B || k == 0x5C;
}

// Returns -1 for back, 1 for forward and 0 between the zones. At a width of 1000, x = 100 gives
// -1, 500 gives 0 and 900 gives 1; reading right to left swaps the signs.
int edge_click_direction(int32_t x, uint32_t area_width, bool right_to_left) {
  const float w = float(area_width), zone = input_detail::kEdgeZone * w;
  int direction = 0;
  if (float(x) < zone)
    direction = -1;
  else if (float(x) > w - zone)
    direction = 1;
  return right_to_left ? -direction : direction;
}

void viewer_on_mouse_move(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  ViewerModel& m = viewer.model();
  PointerInput& in = m.pointer;
  WindowFrame& f = m.frame;
  ViewerHost& host = viewer.host();
  const input_detail::Point p = input_detail::point_of(lparam);
  // 1-3. Leave tracking, caption buttons, pointer activity.
  if (in.hover_title_bar_shown && !f.tracking_leave)
    f.tracking_leave = host.track_mouse_leave(input_detail::kTmeLeaveNonClient);
  if (f.hovered_button != kNoButton) {
    // A move in the client area means the pointer has left the caption buttons, so hover and press
    // are both dropped.
    f.hovered_button = f.pressed_button = kNoButton;
    host.paint_title_bar(false);
  }
  viewer_note_mouse_move(viewer, std::pair<int32_t, int32_t>{p.x, p.y});
  // 4. The hover title bar's band, from the dpi as reported.
  if (!f.full_screen && m.settings().title_bar == kTitleBarHover && f.pressed_button == kNoButton) {
    // The band is 40 pixels high at 96 dpi and grows with the scale: at 144 dpi it reaches down to
    // 60. The title bar is repainted only when the pointer crosses its border.
    const bool in_band = p.y >= 0 && p.y < int32_t(std::lround(host.dpi() * 40.0 / 96.0));
    if (in_band != in.hover_title_bar_shown) {
      in.hover_title_bar_shown = in_band;
      host.paint_title_bar(false);
    }
  }
  // 5. The splitter.
  if (m.zoom.info_drag) {
    move_info_width_drag(viewer, p.x);
    return;
  }
  // 6. The bars and the overlay.
  const bool dragging = m.zoom.drag_pan.has_value();
  if (!dragging) viewer_show_bars_on_hover(viewer, p.x, p.y);
  // During a drag the trees are left out, so passing over a bar does not interrupt the pan, unless
  // the overlay itself holds the capture.
  if ((!dragging || viewer_overlay_holds_capture(viewer)) && input_detail::routed(viewer, message, wparam, lparam))
    return;
  // 7-9. The drag.
  if (m.overlay.choice_pending || !dragging) return;
  if (input_detail::webtoon(viewer)) {
    // The strip moves by the difference from the last message. The vertical one is reversed
    // because pulling the page up scrolls forward: from y 300 to 290 gives 10.
    const int32_t dx = p.x - in.last_x, dy = in.last_y - p.y;
    in.last_x = p.x;
    in.last_y = p.y;
    const uint64_t now = host.input_time_ns();
    std::vector<DragSample>& samples = m.zoom.drag_pan->samples;
    samples.push_back({now, float(p.y)});
    // The window is added to the sample's time instead of being subtracted from `now`, which as an
    // unsigned value could wrap. At 500 ms, a sample from 300 ms is dropped and one from 340 ms
    // stays.
    std::erase_if(samples, [&](const DragSample& d) { return d.time_ns + input_detail::kDragSampleWindowNs < now; });
    m.book.fit.pan_x = viewer_clamped_pan_x(viewer, m.book.fit.pan_x + float(dx));
    webtoon_scroll_pixels(viewer, float(dy), false);
    return;
  }
  // Paged drags are measured from the press, not from the last move, so cutting at the limits adds
  // up no error. A press at 100 with pan 20, moved to 130, gives pan 50.
  m.book.fit.pan_x = float(p.x - in.press_x) + in.pan_x0;
  m.book.fit.pan_y = float(p.y - in.press_y) + in.pan_y0;
  viewer_clamp_pan(viewer);
  viewer.relayout();
}

void viewer_on_left_button_down(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  ViewerModel& m = viewer.model();
  PointerInput& in = m.pointer;
  const input_detail::Point p = input_detail::point_of(lparam);
  const bool double_click = message == kWmLButtonDblClk;
  // 1. A press on the help panel stays with it; one beside it closes it.
  if (m.overlay.mode == input_detail::kOverlayHelp) {
    if (viewer_help_panel_hit(viewer, p.x, p.y)) {
      (void)input_detail::routed(viewer, message, wparam, lparam);
    } else {
      // The press that closes the help is used up by it and does not also turn a page.
      m.overlay.mode = kNoOverlayMode;
      update_viewer_overlay(viewer);
    }
    return;
  }
  // 2. The splitter.
  if (info_splitter_hit(viewer, p.x, p.y)) {
    if (double_click) {
      reset_info_width(viewer);
    } else {
      begin_info_width_drag(viewer, p.x, p.y);
    }
    return;
  }
  // 3. A pending page-target choice takes every press.
  if (m.overlay.choice_pending) {
    viewer_pick_target_at(viewer, p.x, p.y, double_click);
    return;
  }
  // 4. Bars on click: the press shows them and does nothing else.
  if (viewer_show_bars_on_click(viewer, p.x, p.y)) return;
  const PageSize area = viewer.viewer_view_size();
  // 5. The overlay.
  if (input_detail::routed(viewer, message, wparam, lparam)) return;
  // 6. A double click runs its command, except inside an edge zone.
  if (double_click) {
    // Reading direction is passed as false because only being inside a zone matters here, not
    // which side it is. Inside one the second press falls through to start_press, so quick
    // clicking keeps turning pages.
    const bool edge = m.settings().edge_click != 0 && edge_click_direction(p.x, area.width, false) != 0;
    if (!edge && mouse_gesture_command(MouseGesture::DoubleLeft) != kNoCommand) {
      // Cleared so that the release after the double click is not taken for an edge click as well.
      in.click_pending = false;
      viewer_run_mouse_gesture(viewer, MouseGesture::DoubleLeft);
      return;
    }
  }
  // 7.
  input_detail::start_press(viewer, p);
}

void viewer_on_left_button_up(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  ViewerModel& m = viewer.model();
  PointerInput& in = m.pointer;
  const input_detail::Point p = input_detail::point_of(lparam);
  if (m.zoom.info_drag) {
    viewer.host().set_capture(false);
    end_info_width_drag(viewer);
    return;
  }
  if (input_detail::routed(viewer, message, wparam, lparam)) return;
  viewer_end_drag(viewer);
  // Taken and cleared in one step, so a release without its own press can never turn a page.
  const bool pending = std::exchange(in.click_pending, false);
  // Up to 4 pixels of movement on either axis still count as a click: from x 100 to 104 it does,
  // to 105 it does not.
  if (!pending || std::abs(p.x - in.click_x) > input_detail::kClickSlop ||
      std::abs(p.y - in.click_y) > input_detail::kClickSlop || m.settings().edge_click == 0)
    return;
  const bool rtl = m.book.view.layout == kLayoutRightToLeft;
  const int direction = edge_click_direction(p.x, viewer.viewer_view_size().width, rtl);
  if (direction == 0) return;
  const bool forward = direction > 0;
  if (!input_detail::webtoon(viewer)) {
    turn_page(viewer, forward ? 1 : -1);
    return;
  }
  const StripPosition at{m.book.current, m.zoom.strip_offset};
  // Signed, so that stepping back from page 0 gives -1 and is caught below instead of wrapping to
  // a huge number. Going back from an offset above 0.5 returns to the top of the same page: page 3
  // at offset 200 goes to 3, at offset 0 to 2.
  int64_t page = int64_t(at.page);
  if (forward)
    ++page;
  else if (!(at.offset > 0.5f))
    --page;
  if (page < 0 || uint64_t(page) >= m.book.pages.size()) {
    viewer.turn_past_end(forward);
    return;
  }
  // Set before the jump, so the direction is already known when the strip goes to the page.
  m.book.moved_forward = forward;
  webtoon_go_to_page(viewer, uint64_t(page));
}

void viewer_on_capture_lost(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  end_info_width_drag(viewer);
  // A slider or scroll-bar thumb held in a tree lets go too.
  viewer_forward_ui_message(viewer, kit::wm::kCaptureChanged, 0, 0);
  // The drag is discarded here without the viewer_end_drag that a normal release goes through, and
  // the pending click goes with it.
  m.zoom.drag_pan.reset();
  m.pointer.click_pending = false;
  viewer_refresh_cursor(viewer);
}

void viewer_on_mouse_wheel(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  ViewerModel& m = viewer.model();
  const input_detail::Point screen = input_detail::point_of(lparam);
  // Wheel messages carry screen coordinates, unlike the button and move messages, so they are
  // converted before being used as a zoom anchor.
  const auto [x, y] = viewer.host().screen_to_client(screen.x, screen.y);
  // The high word is signed: 120 is one notch forward and -120 one notch back.
  const int32_t delta = int16_t(uint16_t((wparam >> 16) & 0xFFFF));
  // 1-3. Nothing during a confirmation or a choice; the embedded trees first.
  if (m.overlay.delete_confirmation || m.overlay.choice_pending) return;
  if (m.overlay.mode == input_detail::kOverlayHelp) {
    (void)input_detail::routed(viewer, kWmMouseWheel, wparam, lparam);
    return;
  }
  if (input_detail::routed(viewer, kWmMouseWheel, wparam, lparam)) return;
  // 4. Ctrl zooms about the pointer.
  if (wparam & kMkControl) {
    viewer_zoom_step(viewer, delta >= 0 ? 1 : -1, PanOffset{float(x), float(y)});
    return;
  }
  const float speed = wheel_speed_factor(m.settings().wheel_speed);
  const PageSize area = viewer.viewer_view_size();
  // 5. Shift glides sideways; wheel forward moves the view left.
  if (wparam & kMkShift) {
    // One step is 15 percent of the width times the speed factor, 150 pixels at width 1000 and
    // factor 1. The size of the delta plays no part here, only its sign.
    float step = float(area.width) * input_detail::kWheelStep * speed;
    if (delta >= 0) step = -step;
    // Puts the pan within its limits first, so the glide does not start from a position that is
    // out of range.
    if (!input_detail::webtoon(viewer)) viewer_clamp_pan(viewer);
    input_detail::start_horizontal_glide(viewer, step);
    return;
  }
  // 6. The webtoon strip: whole notches animate, the rest moves exactly.
  if (input_detail::webtoon(viewer)) {
    // Dividing by -120 makes a forward turn scroll up: delta 120 at height 1000 and factor 1 gives
    // -150, and delta -60 gives 75.
    const float amount =
        float(area.height) * input_detail::kWheelStep * speed * (float(delta) / -float(input_detail::kWheelNotch));
    // A delta of 240 is two whole notches and animates, while 30, as a finer wheel or touchpad can
    // send, moves the strip directly so that small steps do not lag.
    if (delta % input_detail::kWheelNotch == 0)
      webtoon_scroll_by(viewer, amount);
    else
      webtoon_scroll_pixels(viewer, amount, true);
    return;
  }
  // 7. The paged views by `wheel`.
  switch (m.settings().wheel) {
    // Turning the wheel back, a negative delta, goes to the next page; one message turns by one
    // step whatever its size.
    case input_detail::kWheelTurn: turn_page(viewer, delta < 0 ? 1 : -1); break;
    case input_detail::kWheelZoom: viewer_zoom_step(viewer, delta >= 0 ? 1 : -1, PanOffset{float(x), float(y)}); break;
    default: viewer_scroll_step(viewer, delta < 0); break;
  }
}

}  // namespace velk::app
