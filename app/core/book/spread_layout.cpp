/*
 * Lays out a row of pages, in a frame turned so that the stored images stand upright, and then
 * maps the result to the screen. prepare_row settles the sizes for the layout, the display size
 * and the zoom factor, so the three agree on frame, gaps and fit. Decode targets are derived from
 * the laid-out rectangles, while visible_image_rect goes the other way, from screen to image
 * pixels. The functions keep no state, and an orientation outside 1 to 8 ends in fatal.
 */
#include "app/core/book/spread_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/core/fatal.h"

namespace velk::app {
namespace {

// The mapping switches below treat an unknown value like 1, so a bad orientation has to be caught
// before them.
void check_orientation(Orientation o) {
  if (o < 1 || o > 8) fatal("an orientation outside 1 to 8");
}

// Orientations 5 to 8 exchange the axes, so width and height change places between image and
// screen.
bool swaps_sides(Orientation o) { return o >= 5; }

struct Point {
  double x, y;
};

// Stored (u, v) to screen (x, y), both divided by their frame's size.
Point stored_to_screen(Orientation o, double u, double v) {
  // Orientation 6, for example, sends the stored top-left corner (0, 0) to (1, 0), the top right
  // of the screen.
  switch (o) {
    case 2: return {1 - u, v};
    case 3: return {1 - u, 1 - v};
    case 4: return {u, 1 - v};
    case 5: return {v, u};
    case 6: return {1 - v, u};
    case 7: return {1 - v, 1 - u};
    case 8: return {v, 1 - u};
    default: return {u, v};
  }
}

// The exact inverse of stored_to_screen. Orientations 6 and 8 undo each other and the rest undo
// themselves, so those two cases are swapped here; a change to one function needs the matching
// change in the other.
Point screen_to_stored(Orientation o, double x, double y) {
  switch (o) {
    case 2: return {1 - x, y};
    case 3: return {1 - x, 1 - y};
    case 4: return {x, 1 - y};
    case 5: return {y, x};
    case 6: return {y, 1 - x};
    case 7: return {1 - y, 1 - x};
    case 8: return {1 - y, x};
    default: return {x, y};
  }
}

// screen_to_stored without its "1 -" offsets, because a pan is a distance and not a position:
// under orientation 6 a pan of (10, 0) becomes (0, -10).
Point pan_into_stored(Orientation o, double px, double py) {
  switch (o) {
    case 2: return {-px, py};
    case 3: return {-px, -py};
    case 4: return {px, -py};
    case 5: return {py, px};
    case 6: return {py, -px};
    case 7: return {-py, -px};
    case 8: return {-py, px};
    default: return {px, py};
  }
}

// Every rounding here is half away from zero.
double round_half_away(double v) { return std::round(v); }

// The common preparation of a row: frame, tallest page, scaled widths, gaps
// and the row's size in the frame.
struct Row {
  double frame_w = 0, frame_h = 0;  // W, H
  FitMode fit = FitMode::Window;    // exchanged for quarter turns
  double tallest = 1;               // T
  std::vector<double> scaled;       // s_i
  double natural = 0;               // S
  double gap = 0;                   // g
  double gaps = 0;                  // G
  double available = 1;             // A
  double width = 1, height = 1;     // P, R
};

Row prepare_row(std::span<const PageSize> pages, uint32_t viewport_w, uint32_t viewport_h, const ViewFit& view,
                Orientation o) {
  check_orientation(o);
  Row row;
  // For a quarter turn the frame is the viewport on its side: 1000 x 600 becomes 600 wide and 1000
  // high. The fit modes are exchanged with it, as the screen's width is then the frame's height.
  row.frame_w = swaps_sides(o) ? viewport_h : viewport_w;
  row.frame_h = swaps_sides(o) ? viewport_w : viewport_h;
  row.fit = view.fit;
  if (swaps_sides(o)) {
    if (row.fit == FitMode::Width)
      row.fit = FitMode::Height;
    else if (row.fit == FitMode::Height)
      row.fit = FitMode::Width;
  }
  uint32_t tallest = 0;
  for (const PageSize& p : pages) tallest = std::max(tallest, p.height);
  row.tallest = tallest == 0 ? 1 : tallest;
  row.scaled.reserve(pages.size());
  for (const PageSize& p : pages) {
    // Brings each page to the height of the tallest: pages of 100 x 200 and 300 x 400 give T =
    // 400, widths 200 and 300, and S = 500. A height of 0 counts as 1 to avoid dividing by zero.
    const double s = double(p.width) * row.tallest / double(std::max<uint32_t>(p.height, 1));
    row.scaled.push_back(s);
    row.natural += s;
  }
  // Pages of width 0 would make the row infinitely tall; count them as one
  // pixel wide together.
  if (row.natural <= 0) row.natural = 1;
  row.gap = std::max(double(std::round(view.gap)), 0.0);
  row.gaps = pages.size() < 2 ? 0 : row.gap * double(pages.size() - 1);
  // Gaps are screen pixels and do not scale with the pages, so they come off the frame before the
  // pages share it. The floor of 1 keeps A positive when the gaps fill the frame.
  row.available = std::floor(std::max(row.frame_w - row.gaps, 1.0));
  row.available = std::min(row.available, double(std::numeric_limits<uint32_t>::max()));

  const double T = row.tallest, S = row.natural, A = row.available, H = row.frame_h;
  // With T = 400, S = 500, A = 250 and H = 300, width_sizes gives 250 x 200 and height_sizes gives
  // 375 x 300.
  auto width_sizes = [&] { return std::pair{A, round_half_away(T * A / S)}; };
  auto height_sizes = [&] { return std::pair{round_half_away(S * H / T), H}; };
  std::pair<double, double> size;
  switch (row.fit) {
    case FitMode::Width: size = width_sizes(); break;
    case FitMode::Height: size = height_sizes(); break;
    case FitMode::Zoom: size = {round_half_away(S * view.zoom), round_half_away(T * view.zoom)}; break;
    case FitMode::Window:
    default:
      // Window fit does not enlarge: a row that fits keeps its natural size. Otherwise the tighter
      // side decides; with the numbers above H / T = 0.75 and A / S = 0.5, so the width does.
      if (T <= H && S <= A)
        size = {round_half_away(S), round_half_away(T)};
      else if (H / T >= A / S)
        size = width_sizes();
      else
        size = height_sizes();
      break;
  }
  row.width = std::max(size.first, 1.0);
  row.height = std::max(size.second, 1.0);
  return row;
}

float round_f32(double v) { return std::round(static_cast<float>(v)); }

uint32_t to_u32(double v) {
  // The negated test also catches NaN. Together with the upper bound it keeps the cast in range,
  // where it would otherwise be undefined; fractions are cut off.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(v);
}

// The largest factor, at most 1, that keeps the longer side within 65535 and the area within
// 268435456. For 32768 x 16384 the area decides: the factor is about 0.7071, and the sides become
// 23170 x 11585.
float reduction_scale(uint32_t w, uint32_t h) {
  const double side = 65535.0 / std::max<double>(std::max(w, h), 1.0);
  const double area = std::sqrt(268435456.0 / std::max(double(w) * double(h), 1.0));
  return static_cast<float>(std::min({side, area, 1.0}));
}

uint32_t scaled_side(uint32_t side, float scale) { return std::max<uint32_t>(to_u32(double(side) * scale), 1); }

}  // namespace

std::vector<PageRect> layout_spread(std::span<const PageSize> pages, uint32_t viewport_width,
                                    uint32_t viewport_height, bool right_to_left, const ViewFit& view,
                                    Orientation orientation) {
  // prepare_row, which checks the orientation otherwise, is not reached for an empty spread, so
  // the check is made here.
  if (pages.empty()) {
    check_orientation(orientation);
    return {};
  }
  const Row row = prepare_row(pages, viewport_width, viewport_height, view, orientation);
  const double W = row.frame_w, H = row.frame_h, P = row.width, R = row.height;

  Point pan = pan_into_stored(orientation, view.pan_x, view.pan_y);
  const double row_w = row.gaps + P;
  // Half the overhang on either side: a row of 1400 in a frame of 1000 may move by 200, which
  // brings its left edge to exactly 0. A row that fits has a limit of 0 and stays centred.
  const double limit_x = row_w > W ? (row_w - W) / 2 : 0;
  const double limit_y = R > H ? (R - H) / 2 : 0;
  pan.x = std::clamp(pan.x, -limit_x, limit_x);
  pan.y = std::clamp(pan.y, -limit_y, limit_y);
  const double x0 = round_half_away(pan.x + (W - (row.gaps + P)) / 2);
  const double y0 = round_half_away(pan.y + (H - R) / 2);

  std::vector<PageRect> rects(pages.size());
  double running = 0, previous_edge = 0;
  for (size_t k = 0; k < pages.size(); ++k) {
    // Reading direction changes only the place along the row; the rectangles are still returned in
    // the order of `pages`.
    const size_t page = right_to_left ? pages.size() - 1 - k : k;
    running += row.scaled[page];
    // Rounds the running edge and not each width, so that the widths add up to P without holes or
    // overlaps. Three equal pages in P = 100 have edges 33, 67 and 100, hence widths 33, 34 and
    // 33.
    const double edge = k + 1 == pages.size() ? P : round_half_away(P * running / row.natural);
    rects[page] = PageRect{static_cast<float>(x0 + previous_edge + double(k) * row.gap), static_cast<float>(y0),
                           static_cast<float>(edge - previous_edge), static_cast<float>(R)};
    previous_edge = edge;
  }
  if (orientation == 1) return rects;

  for (PageRect& r : rects) {
    // Two opposite corners are mapped through fractions of the frame and scaled by the real
    // viewport. A turn or mirroring can exchange them, so the minimum and the absolute difference
    // restore a proper rectangle.
    const Point a = stored_to_screen(orientation, r.x / W, r.y / H);
    const Point b = stored_to_screen(orientation, (double(r.x) + r.width) / W, (double(r.y) + r.height) / H);
    const float ax = round_f32(a.x * viewport_width), ay = round_f32(a.y * viewport_height);
    const float bx = round_f32(b.x * viewport_width), by = round_f32(b.y * viewport_height);
    r = PageRect{std::min(ax, bx), std::min(ay, by), std::abs(ax - bx), std::abs(ay - by)};
  }
  return rects;
}

DisplaySize spread_display_size(std::span<const PageSize> pages, uint32_t viewport_width, uint32_t viewport_height,
                                const ViewFit& view, Orientation orientation) {
  // The size is computed in the turned frame, gaps included, and its sides are exchanged on return
  // for quarter turns. Pan plays no part.
  const Row row = prepare_row(pages, viewport_width, viewport_height, view, orientation);
  const float w = static_cast<float>(row.gaps + row.width), h = static_cast<float>(row.height);
  return swaps_sides(orientation) ? DisplaySize{h, w} : DisplaySize{w, h};
}

float spread_zoom_factor(std::span<const PageSize> pages, uint32_t viewport_width, uint32_t viewport_height,
                         const ViewFit& view, Orientation orientation) {
  const Row row = prepare_row(pages, viewport_width, viewport_height, view, orientation);
  // These factors are relative to the tallest page's stored pixels and come before the rounding to
  // whole pixels. The switch uses the fit of the row, already exchanged for quarter turns, so that
  // it matches these frame measures.
  const double by_width = row.available / row.natural, by_height = row.frame_h / row.tallest;
  switch (row.fit) {
    case FitMode::Width: return static_cast<float>(by_width);
    case FitMode::Height: return static_cast<float>(by_height);
    case FitMode::Zoom: return view.zoom;
    case FitMode::Window:
    default: return static_cast<float>(std::min({by_width, by_height, 1.0}));
  }
}

// Gives one target per page of [first, end), in the image's stored orientation. Each starts as the
// viewing area, turned on its side for quarter turns, and is replaced only when the page's drawn
// size can be worked out.
std::vector<PageSize> spread_decode_targets(const SpreadView& view, uint64_t first, uint64_t end) {
  check_orientation(view.orientation);
  if (first > end || end > view.known_page_sizes.size()) fatal("a page range outside the book");
  const PageSize fallback = swaps_sides(view.orientation) ? PageSize{view.area_height, view.area_width}
                                                          : PageSize{view.area_width, view.area_height};
  const size_t count = static_cast<size_t>(end - first);
  std::vector<PageSize> targets(count, fallback);
  if (count == 0 || view.fit.fit == FitMode::Window) return targets;

  std::vector<PageSize> sizes;
  sizes.reserve(count);
  for (uint64_t i = first; i < end; ++i) {
    // One unknown size leaves the fallback for the whole range, because a page's drawn size
    // depends on all pages of its row.
    if (!view.known_page_sizes[i]) return targets;
    sizes.push_back(*view.known_page_sizes[i]);
  }
  ViewFit fit = view.fit;
  fit.pan_x = fit.pan_y = 0;
  const auto rects = layout_spread(sizes, view.area_width, view.area_height, false, fit, view.orientation);
  for (size_t i = 0; i < count; ++i) {
    const PageSize stored = sizes[i];
    const float own = reduction_scale(stored.width, stored.height);
    // A page that would itself have to be reduced to meet the limits keeps the fallback.
    if (PageSize{scaled_side(stored.width, own), scaled_side(stored.height, own)} != stored) continue;
    // Rounded up so that the target is not smaller than the drawn page. The rectangle is in screen
    // terms, so under orientation 6 a page drawn 600 x 400 asks for 400 x 600.
    double w = std::ceil(double(rects[i].width)), h = std::ceil(double(rects[i].height));
    if (swaps_sides(view.orientation)) std::swap(w, h);
    // Capped at the stored size: a 1000 x 1500 page drawn at 2000 x 3000 asks for 1000 x 1500. A
    // side that the layout rounded down to 0 is lifted to 1 by scaled_side below.
    const uint32_t tw = std::min(to_u32(w), stored.width), th = std::min(to_u32(h), stored.height);
    const float scale = reduction_scale(tw, th);
    targets[i] = PageSize{scaled_side(tw, scale), scaled_side(th, scale)};
  }
  return targets;
}

PageSize first_page_target_size(uint32_t width, uint32_t height, uint32_t viewport_width, uint32_t viewport_height) {
  const PageSize page{width, height};
  // Lays the page out alone, upright and without a gap: 3000 x 2000 in a viewport of 1500 x 1500
  // gives 1500 x 1000, and a smaller page keeps its size.
  const auto rects = layout_spread(std::span(&page, 1), viewport_width, viewport_height, false,
                                   ViewFit{FitMode::Window, 0.0f, 0.0f, 0.0f, 0.0f}, 1);
  return PageSize{std::max<uint32_t>(to_u32(round_f32(rects[0].width)), 1),
                  std::max<uint32_t>(to_u32(round_f32(rects[0].height)), 1)};
}

std::optional<ImageRect> visible_image_rect(const PageRect& page, const PageRect& visible, Orientation orientation,
                                            uint32_t image_width, uint32_t image_height) {
  check_orientation(orientation);
  const double left = std::max(page.x, visible.x), top = std::max(page.y, visible.y);
  const double right = std::min(double(page.x) + page.width, double(visible.x) + visible.width);
  const double bottom = std::min(double(page.y) + page.height, double(visible.y) + visible.height);
  // Written as negations so that NaN counts as nothing visible too; the page size tests also
  // protect the divisions below.
  if (!(right > left) || !(bottom > top) || !(page.width > 0) || !(page.height > 0)) return std::nullopt;

  double min_u = 1, min_v = 1, max_u = 0, max_v = 0;
  // Maps the corners of the overlap into the image and keeps their extremes, since a turn changes
  // which corner is which. Under orientation 6 the left half of the page on screen is the lower
  // half of the stored image.
  for (const double cx : {left, right})
    for (const double cy : {top, bottom}) {
      const Point p = screen_to_stored(orientation, (cx - page.x) / page.width, (cy - page.y) / page.height);
      min_u = std::min(min_u, p.x), max_u = std::max(max_u, p.x);
      min_v = std::min(min_v, p.y), max_v = std::max(max_v, p.y);
    }
  auto clamp_side = [](double v, uint32_t side) { return to_u32(std::clamp(v, 0.0, double(side))); };
  // The near edges round down and the far edges up, so partly visible pixels are included: 0.2504
  // to 0.5001 of a width of 1000 gives 250 to 501, a width of 251.
  const uint32_t x0 = clamp_side(std::floor(min_u * image_width), image_width);
  const uint32_t y0 = clamp_side(std::floor(min_v * image_height), image_height);
  const uint32_t x1 = clamp_side(std::ceil(max_u * image_width), image_width);
  const uint32_t y1 = clamp_side(std::ceil(max_v * image_height), image_height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return ImageRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace velk::app
