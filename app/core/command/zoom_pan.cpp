/*
 * Computes the numbers behind zooming, panning, scrolling, flings, the cursor and the window-wide
 * steps, from arguments and constants, with no state of its own. Pans are offsets from the centred
 * position, so 0 means centred. zoom_stops supplies the ascending list that next_zoom_stop
 * searches, and the info panel functions share one scale in which 96 means one pixel per unit of
 * width.
 */
#include "app/core/command/zoom_pan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/command/animation_timing.h"

namespace velk::app {

float clamp_pan_axis(float pan, float content, float area) {
  // Content of 1000 in an area of 800 may move 100 either way; content that fits gets a range of
  // 0.
  const float half = content > area ? (content - area) / 2.0f : 0.0f;
  // std::clamp would hand a NaN back, since both of its comparisons are false.
  if (std::isnan(pan)) return 0.0f;
  return std::clamp(pan, -half, half);
}

PanOffset clamp_pan(DisplaySize content, float area_width, float area_height, PanOffset pan) {
  return PanOffset{clamp_pan_axis(pan.x, content.width, area_width),
                   clamp_pan_axis(pan.y, content.height, area_height)};
}

std::vector<float> zoom_stops(std::optional<float> fit_window_zoom) {
  std::vector<float> stops;
  // Closeness is a ratio, not a difference: with a fit zoom of 0.98 the stop 1.0 is about 2 % away
  // and is dropped, while 0.75 and 1.25 stay.
  for (const float t : kZoomStops)
    if (!fit_window_zoom || std::fabs(t / *fit_window_zoom - 1.0f) > 0.05f) stops.push_back(t);
  if (fit_window_zoom) stops.push_back(*fit_window_zoom);
  std::sort(stops.begin(), stops.end());
  return stops;
}

std::optional<float> next_zoom_stop(std::span<const float> stops, float e, bool zoom_in, bool fit_window_mode) {
  if (zoom_in) {
    // The margin skips a stop that is all but reached: from 0.995 the limit is about 1.005, so the
    // result is 1.25 rather than 1.0.
    const float above = fit_window_mode ? e : 1.01f * e;
    for (const float g : stops)
      if (g > above) return g;
    return std::nullopt;
  }
  const float below = fit_window_mode ? e : e / 1.01f;
  for (auto it = stops.rbegin(); it != stops.rend(); ++it)
    if (*it < below) return *it;
  return std::nullopt;
}

PanOffset anchored_pan(PanOffset pan, float ratio, PanOffset anchor) {
  // The anchored content point lies anchor - pan from the content's centre, and that distance
  // grows by the ratio. Anchor 100, pan 20 and ratio 2 give 100 - 160 = -60. The result is not
  // clamped here.
  return PanOffset{anchor.x - ratio * (anchor.x - pan.x), anchor.y - ratio * (anchor.y - pan.y)};
}

float wheel_speed_factor(uint8_t wheel_speed) {
  switch (wheel_speed) {
    case 0: return 0.6f;
    case 2: return 1.7f;
    default: return 1.0f;
  }
}

float scroll_step_pixels(uint32_t area_height, uint8_t wheel_speed, int s) {
  return float(area_height) * -0.15f * wheel_speed_factor(wheel_speed) * float(s);
}

bool wheel_pause_holds(bool wheel_pause, std::optional<uint64_t> last_scroll_ns, uint64_t now_ns) {
  return wheel_pause && last_scroll_ns && now_ns >= *last_scroll_ns && now_ns - *last_scroll_ns < kWheelPauseNs;
}

float drag_release_speed(std::span<const DragSample> samples, uint64_t now_ns) {
  constexpr uint64_t kRestNs = 50'000'000, kWindowNs = 80'000'000, kShortestNs = 5'000'000;
  if (samples.empty()) return 0.0f;
  const DragSample& last = samples.back();
  if (now_ns > last.time_ns && now_ns - last.time_ns > kRestNs) return 0.0f;
  const uint64_t from = last.time_ns > kWindowNs ? last.time_ns - kWindowNs : 0;
  const DragSample* first = &last;
  // Samples must be in time order, so the first hit is the oldest one inside the window. The last
  // sample qualifies itself, so the search cannot come up empty.
  for (const DragSample& s : samples)
    if (s.time_ns >= from) {
      first = &s;
      break;
    }
  // Also covers a lone sample, whose span is 0 and would otherwise be a division by zero.
  if (last.time_ns - first->time_ns < kShortestNs) return 0.0f;
  return (last.position - first->position) / (double(last.time_ns - first->time_ns) / 1e9);
}

std::optional<float> fling_velocity(float release_speed) {
  // The negated comparison rejects NaN too. The sign then flips: a release at 200 becomes a
  // velocity of -200.
  if (!(std::fabs(release_speed) >= kFlingMinSpeed)) return std::nullopt;
  return std::clamp(-release_speed, -kFlingMaxSpeed, kFlingMaxSpeed);
}

std::optional<kit::CursorKind> choose_cursor(const CursorInputs& in) {
  using kit::CursorKind;
  // The order of the tests is the priority: a splitter drag beats the overlay's cursor, which
  // beats the panning hands.
  if (in.hidden) return std::nullopt;
  if (in.splitter_drag || in.on_splitter) return CursorKind::SizeWestEast;
  if (in.ui_cursor != CursorKind::None) return in.ui_cursor;
  if (in.drag_pan) return CursorKind::ClosedHand;
  if (in.overflows && !in.over_panel_bar_or_ui) return CursorKind::OpenHand;
  return CursorKind::None;
}

uint32_t next_animation_speed(uint32_t current, uint32_t choice) {
  if (choice == 2) return 100;
  // Capped before narrowing, as 65536 would otherwise become 0.
  const auto speed = uint16_t(std::min<uint32_t>(current, 65535));
  return choice % 2 == 1 ? faster_speed(speed) : slower_speed(speed);
}

std::string speed_factor_text(uint32_t percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%02u", percent / 100, percent % 100);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

uint32_t stepped_ui_scale(uint32_t current, int step) {
  int index = 0;
  for (size_t i = 0; i < kUiScaleSteps.size(); ++i)
    if (kUiScaleSteps[i] == current) index = int(i);
  const int next = index + step;
  // Past either end the current value comes back unchanged, so an unlisted 110 becomes 125 on a
  // step up but stays 110 on a step down.
  if (next < 0 || next >= int(kUiScaleSteps.size())) return current;
  return kUiScaleSteps[size_t(next)];
}

uint32_t effective_dpi(uint32_t dpi, uint32_t ui_scale) {
  return uint32_t(uint64_t(std::max<uint32_t>(dpi, 96)) * ui_scale / 100);
}

uint32_t info_panel_px(float info_width, uint32_t effective, uint32_t client_width) {
  const double px = std::round(double(info_width) * effective / 96.0);
  if (!(px > 0)) return 0;
  return uint32_t(std::min<double>(px, client_width));
}

bool splitter_hit(int32_t x, int32_t y, uint32_t client_width, uint32_t panel_px, int32_t band, uint32_t effective) {
  if (panel_px == 0 || y < band) return false;
  const int64_t half = std::llround(double(effective) * 4.0 / 96.0);
  // Signed 64-bit arithmetic lets the edge go negative instead of wrapping. At 144, a client of
  // 1200 and a panel of 300 give edge 900 and half 6, so x from 894 to 905 hits.
  const int64_t edge = int64_t(client_width) - panel_px;
  return edge - half <= x && x < edge + half;
}

float dragged_info_width(float start_width, int32_t press_x, int32_t pointer_x, uint32_t effective) {
  const double per_dip = std::max<uint32_t>(effective, 1) / 96.0;
  // Moving left widens the panel: start 300, press 900 and pointer 870 at 144 give 300 + 30 / 1.5
  // = 320.
  const double w = std::round(double(start_width) + double(press_x - pointer_x) / per_dip);
  return float(std::clamp(w, 280.0, 400.0));
}

}  // namespace velk::app
