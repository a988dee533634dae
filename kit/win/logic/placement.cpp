/*
 * Reads and writes a saved window placement as JSON and computes where a window rectangle goes
 * when it is restored, resized or dragged near an edge. The rectangle functions are pure: they
 * take monitors and areas as arguments and keep no state. Sums of coordinates are made in 64 bits
 * and narrowed to 32 at the end, so extreme edges do not overflow on the way. The last functions
 * are small conversions for caption colours and wheel steps.
 */
#include "kit/win/logic/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace velk::kit {

namespace {

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

bool fits_i32(int64_t v) { return v >= kI32Min && v <= kI32Max; }

// Accepts a JSON number that is a whole 32-bit value: 800.0 passes, 800.5 and text do not. The
// magnitude is checked before the cast because converting a double outside the range of int64_t is
// undefined.
std::optional<int32_t> integral_i32(const JsonValue& v) {
  const double* n = v.as_number();
  if (!n || !std::isfinite(*n) || std::fabs(*n) >= 9e15 || std::trunc(*n) != *n) return std::nullopt;
  auto i = static_cast<int64_t>(*n);
  if (!fits_i32(i)) return std::nullopt;
  return static_cast<int32_t>(i);
}

// A centred offset: (outer - inner) / 2 rounded toward zero, in 64 bits.
int64_t centred(int64_t start, int64_t outer, int64_t inner) { return start + (outer - inner) / 2; }

// When the range is inverted, the low bound wins, so a rectangle too large for its area lines up
// with the left or top edge.
int32_t clamp_i32(int64_t v, int64_t lo, int64_t hi) {
  if (hi < lo) hi = lo;
  return static_cast<int32_t>(std::clamp(std::clamp(v, lo, hi), kI32Min, kI32Max));
}

// The subtraction is done in double because `toward` may be below `base`, which would wrap in
// unsigned arithmetic. Base 244 toward 20 at 0.28 gives 181.28, so 181.
uint32_t blend_channel(uint32_t base, uint32_t toward, double alpha) {
  double v = base + (static_cast<double>(toward) - base) * alpha;
  return static_cast<uint32_t>(std::lround(v));
}

uint32_t blend_rgb(uint32_t base, uint32_t toward, double alpha) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0})
    out |= blend_channel((base >> shift) & 0xFF, (toward >> shift) & 0xFF, alpha) << shift;
  return out;
}

}  // namespace

std::optional<WindowPlacement> window_placement_from_json(const JsonValue& value) {
  if (!value.as_object()) return std::nullopt;
  const JsonValue* frame = jsonc_object_get(value, "frame");
  if (!frame || !frame->as_array()) return std::nullopt;
  const auto& items = *frame->as_array();
  if (items.size() != 4) return std::nullopt;
  int32_t n[4];
  for (size_t i = 0; i < 4; ++i) {
    auto v = integral_i32(items[i]);
    if (!v) return std::nullopt;
    n[i] = *v;
  }
  if (n[2] <= 0 || n[3] <= 0) return std::nullopt;
  // The file is the user's to edit: a right or bottom edge past 32 bits would
  // overflow every later sum, so such a rectangle is refused here.
  if (!fits_i32(int64_t{n[0]} + n[2]) || !fits_i32(int64_t{n[1]} + n[3])) return std::nullopt;
  WindowPlacement p{n[0], n[1], n[2], n[3], false};
  // Unlike a bad frame, a missing or non-boolean "maximized" does not refuse the placement; it
  // stays false.
  if (const JsonValue* m = jsonc_object_get(value, "maximized"); m && m->as_bool()) p.maximized = *m->as_bool();
  return p;
}

JsonValue window_placement_to_json(const WindowPlacement& p) {
  JsonValue::Array frame{JsonValue(p.x), JsonValue(p.y), JsonValue(p.width), JsonValue(p.height)};
  JsonValue::Object object;
  object.push_back({"frame", JsonValue(std::move(frame))});
  object.push_back({"maximized", JsonValue(p.maximized)});
  return JsonValue(std::move(object));
}

std::optional<PlacedRect> restore_rect_on_monitors(const WindowPlacement& p, std::span<const MonitorArea> monitors,
                                                   int32_t caption_height) {
  if (monitors.empty()) return std::nullopt;
  int64_t left = p.x, top = p.y, right = left + p.width;
  // The strip is at least 24 pixels tall, so a caption height of 0 still leaves something to test
  // against the monitors.
  int64_t bottom = top + std::max<int64_t>(caption_height, 24);
  for (const MonitorArea& m : monitors) {
    // The comparisons are strict, so touching is not meeting: a window starting at x 1920 does not
    // meet a work area that ends at 1920.
    const ScreenRect& a = m.work;
    if (std::max<int64_t>(left, a.left) < std::min<int64_t>(right, a.right) &&
        std::max<int64_t>(top, a.top) < std::min<int64_t>(bottom, a.bottom))
      return PlacedRect{p.x, p.y, p.width, p.height};
  }
  auto primary = std::find_if(monitors.begin(), monitors.end(), [](const MonitorArea& m) { return m.primary; });
  const ScreenRect& a = (primary != monitors.end() ? *primary : monitors.front()).work;
  int64_t area_w = std::max<int64_t>(0, int64_t{a.right} - a.left);
  int64_t area_h = std::max<int64_t>(0, int64_t{a.bottom} - a.top);
  // On an area 1920 wide starting at 0, a saved width of 800 is kept and starts at 560, while a
  // width of 3000 becomes 1920 and starts at 0.
  int64_t w = std::min<int64_t>(p.width, area_w), h = std::min<int64_t>(p.height, area_h);
  return PlacedRect{static_cast<int32_t>(centred(a.left, area_w, w)), static_cast<int32_t>(centred(a.top, area_h, h)),
                    static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

PlacedRect clamp_rect_to_area(const ScreenRect& current, const ScreenRect& area, int32_t width, int32_t height) {
  int64_t w = std::clamp<int64_t>(width, 0, std::max<int64_t>(0, int64_t{area.right} - area.left));
  int64_t h = std::clamp<int64_t>(height, 0, std::max<int64_t>(0, int64_t{area.bottom} - area.top));
  // Half the sum of both edges is the centre, so a width of 200 on a current rectangle from 100 to
  // 500 starts at (600 - 200) / 2 = 200. The size is limited to the area first, because the
  // position limits below depend on it.
  int64_t x = (int64_t{current.left} + current.right - w) / 2;
  int64_t y = (int64_t{current.top} + current.bottom - h) / 2;
  return PlacedRect{clamp_i32(x, area.left, int64_t{area.right} - w), clamp_i32(y, area.top, int64_t{area.bottom} - h),
                    static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

ScreenRect snap_rect_to_area(const ScreenRect& proposed, const ScreenRect& area, const ScreenRect& frame,
                             uint32_t dpi) {
  // 16 pixels at 96 dpi and 24 at 144; anything below 96, including 0, counts as 96.
  const int64_t tolerance = std::max<uint32_t>(dpi, 96) / 6;
  auto within = [&](int64_t a, int64_t b) { return (a > b ? a - b : b - a) <= tolerance; };
  auto shift_by = [](int64_t start, int64_t edge_now, int64_t edge_want) { return start + (edge_want - edge_now); };
  int64_t dx = 0, dy = 0;
  // `frame` holds a thickness for each side, not coordinates. With a left frame of 7 and an area
  // starting at 0, a proposed left of 5 is visible at 12; the shift is -12 and the window's left
  // becomes -7, which puts the visible edge on 0.
  int64_t vis_left = int64_t{proposed.left} + frame.left, vis_right = int64_t{proposed.right} - frame.right;
  int64_t vis_top = int64_t{proposed.top} + frame.top, vis_bottom = int64_t{proposed.bottom} - frame.bottom;
  // Left is tried before right and top before bottom, so the first wins when both are in reach.
  // The two axes snap independently.
  if (within(vis_left, area.left)) dx = shift_by(0, vis_left, area.left);
  else if (within(vis_right, area.right)) dx = shift_by(0, vis_right, area.right);
  if (within(vis_top, area.top)) dy = shift_by(0, vis_top, area.top);
  else if (within(vis_bottom, area.bottom)) dy = shift_by(0, vis_bottom, area.bottom);
  auto moved = [](int32_t v, int64_t d) { return static_cast<int32_t>(std::clamp(v + d, kI32Min, kI32Max)); };
  return ScreenRect{moved(proposed.left, dx), moved(proposed.top, dy), moved(proposed.right, dx),
                    moved(proposed.bottom, dy)};
}

CaptionColors dimmed_caption_colors(bool light_theme) {
  // The light caption comes out as 0xB5B5BA: each channel moves 28 percent of the way to the
  // second colour.
  if (light_theme) return {blend_rgb(0xF4F4F6, 0x14141E, 0.28), blend_rgb(0x18181C, 0x14141E, 0.28)};
  return {blend_rgb(0x141417, 0x08080A, 0.55), blend_rgb(0xECECF1, 0x08080A, 0.55)};
}

// Swaps the outer bytes and drops the top one: 0x112233 becomes 0x332211.
uint32_t colorref_of(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The usual 3 lines give 96 as well, and a setting of 0 gives 0, so the wheel then moves nothing.
float wheel_notch_dip(std::optional<uint32_t> lines) {
  if (!lines || *lines == 0xFFFFFFFFu) return 96.0f;
  return static_cast<float>(*lines) * 32.0f;
}

}  // namespace velk::kit
