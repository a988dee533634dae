// The paged view's geometry rules: the pan clamp, the zoom stops and the
// anchored zoom, wheel steps and their pause at an edge, the speed of a drag
// at its release, the cursor over the page area, and the window-wide steps
// (animation speed, interface size) and the info panel's width and splitter.
// Pure arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "kit/core/ui_types.h"

namespace velk::app {

struct PanOffset {
  float x = 0, y = 0;
  friend bool operator==(const PanOffset&, const PanOffset&) = default;
};

// Each axis kept within half the content's overflow; a fitting axis centres.
float clamp_pan_axis(float pan, float content, float area);
PanOffset clamp_pan(DisplaySize content, float area_width, float area_height, PanOffset pan);

inline constexpr float kZoomMin = 0.1f;
inline constexpr float kZoomMax = 16.0f;
inline constexpr std::array<float, 18> kZoomStops{0.1f, 0.125f, 0.167f, 0.25f, 0.333f, 0.5f,  0.667f, 0.75f, 1.0f,
                                                 1.25f, 1.5f,   2.0f,   3.0f,  4.0f,   6.0f, 8.0f,   12.0f, 16.0f};

// The stops, ascending. With the fit-window zoom of a paged view, every stop
// within 5 % of it gives way to it.
std::vector<float> zoom_stops(std::optional<float> fit_window_zoom);
// The next stop from the effective zoom `e`, or none at the end. Out of fit
// window a stop must differ from `e` by more than 1 %.
std::optional<float> next_zoom_stop(std::span<const float> stops, float e, bool zoom_in, bool fit_window_mode);
// The pan after zooming by `ratio` with the anchor `a` (relative to the page
// area's centre) kept over the same content point.
PanOffset anchored_pan(PanOffset pan, float ratio, PanOffset anchor);

// 0.6, 1.0 or 1.7 for `wheel_speed` 0, 1, 2.
float wheel_speed_factor(uint8_t wheel_speed);
// One wheel notch in pan pixels: s is -1 forward, +1 backward.
float scroll_step_pixels(uint32_t area_height, uint8_t wheel_speed, int s);
inline constexpr uint64_t kWheelPauseNs = 350'000'000;
// At an edge with `wheel_pause` on: true while the last step is under 0.35 s
// old (the wait is then pushed on instead of turning the page).
bool wheel_pause_holds(bool wheel_pause, std::optional<uint64_t> last_scroll_ns, uint64_t now_ns);

// A pointer sample of a drag, on the axis that moves.
struct DragSample {
  uint64_t time_ns = 0;
  float position = 0;
};
// Pixels per second over the last 80 ms; 0 after a 50 ms rest or with too
// short a span.
float drag_release_speed(std::span<const DragSample> samples, uint64_t now_ns);
inline constexpr float kFlingMinSpeed = 150.0f;
inline constexpr float kFlingMaxSpeed = 12000.0f;
// The strip's fling velocity for a release speed; none below 150 px/s.
std::optional<float> fling_velocity(float release_speed);

// What the cursor over the viewer depends on.
struct CursorInputs {
  bool hidden = false;
  bool splitter_drag = false;
  bool on_splitter = false;
  kit::CursorKind ui_cursor = kit::CursorKind::None;  // the overlay's, then the console's
  bool drag_pan = false;
  bool overflows = false;
  bool over_panel_bar_or_ui = false;
};
// None: set no cursor (hidden). CursorKind::None: the caller's default.
std::optional<kit::CursorKind> choose_cursor(const CursorInputs& in);

inline constexpr std::array<uint32_t, 9> kSpeedSteps{25, 50, 75, 100, 125, 150, 200, 300, 400};
inline constexpr std::array<uint32_t, 5> kUiScaleSteps{100, 125, 150, 175, 200};
// The animation speed after a choice: 2 normal, odd faster, other even slower.
uint32_t next_animation_speed(uint32_t current, uint32_t choice);
// percent / 100 with two decimals, trailing zeros and point cut: 1.5, 0.25, 2.
std::string speed_factor_text(uint32_t percent);
// The interface size one step up (+1) or down (-1); an unlisted value counts
// as 100's place.
uint32_t stepped_ui_scale(uint32_t current, int step);

// max(dpi, 96) x ui_scale / 100, rounded down.
uint32_t effective_dpi(uint32_t dpi, uint32_t ui_scale);
// The info panel's displayed width: round(info_width x effective / 96),
// never more than the client.
uint32_t info_panel_px(float info_width, uint32_t effective, uint32_t client_width);
// Whether (x, y) lies on the splitter: a band of 4 px at 96 dpi each side of
// the panel's left edge, below the title band.
bool splitter_hit(int32_t x, int32_t y, uint32_t client_width, uint32_t panel_px, int32_t band, uint32_t effective);
// The width while the splitter is dragged from `press_x` with `start_width`.
float dragged_info_width(float start_width, int32_t press_x, int32_t pointer_x, uint32_t effective);

}  // namespace velk::app
