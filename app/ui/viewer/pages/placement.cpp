/*
 * Converts between client and outer window sizes and picks the rectangle the window opens with. A
 * saved rectangle is fitted into a ViewerPlacement first, which viewer_window_rect then turns into
 * screen coordinates; both steps share window_size_for_client.
 */
#include "app/ui/viewer/pages/placement.h"

#include <algorithm>
#include <cmath>

#include "app/ui/viewer/core/core.h"

namespace velk::app {

OuterSize window_size_for_client(const FrameMetrics& m, uint32_t client_width, uint32_t client_height) {
  const int32_t band = title_band_px(m.system_dpi, false, m.hover_title_bar);
  const int32_t width = int32_t(client_width) + m.frame.right - m.frame.left;
  const int32_t height = int32_t(client_height) + m.frame.bottom - m.frame.top;
  // caption_top is negative and cancels the system caption: with frame top -31, bottom 8,
  // caption_top -31 and a band of 40, the outer height is the client's plus 48.
  return OuterSize{width, height + m.caption_top + band};
}

ViewerPlacement fit_rect_to_monitor(const FrameMetrics& m, int32_t x, int32_t y, int32_t width, int32_t height,
                                    std::optional<ScreenRect> work_area) {
  ViewerPlacement p;
  // The default placement has a zero client size and work area, which must be filled in before it
  // can be centred.
  if (!work_area) return p;
  p.kind = PlacementKind::UseRect;
  p.window = ScreenRect{x, y, x + width, y + height};
  p.work_area = *work_area;
  const OuterSize frame = window_size_for_client(m, 0, 0);
  const double s = double(m.system_dpi) / 96.0;
  // At 144 dpi the minimum is 480 x 360 pixels.
  const int64_t min_w = std::lround(320 * s), min_h = std::lround(240 * s);
  p.client_width = uint32_t(std::max<int64_t>(std::max<int64_t>(int64_t(width) - frame.width, 0), min_w));
  p.client_height = uint32_t(std::max<int64_t>(std::max<int64_t>(int64_t(height) - frame.height, 0), min_h));
  // The rectangle itself grows with the client minimum, or a tiny saved
  // window would open as it was.
  const OuterSize least = window_size_for_client(m, p.client_width, p.client_height);
  p.window.right = x + std::max(width, least.width);
  p.window.bottom = y + std::max(height, least.height);
  return p;
}

ScreenRect viewer_window_rect(const FrameMetrics& m, const ViewerPlacement& p) {
  if (p.kind == PlacementKind::UseRect) return p.window;
  const OuterSize size = window_size_for_client(m, p.client_width, p.client_height);
  const ScreenRect& w = p.work_area;
  const int32_t x = w.left + (w.right - w.left - size.width) / 2;
  // A 1000-pixel window in an 800-pixel work area would start at -100; the clamp keeps its title
  // bar on screen.
  const int32_t y = std::max(w.top + (w.bottom - w.top - size.height) / 2, w.top);
  return ScreenRect{x, y, x + size.width, y + size.height};
}

}  // namespace velk::app
