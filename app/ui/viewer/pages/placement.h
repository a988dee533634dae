// The viewer window's first placement, as pure arithmetic over the frame
// sizes and work areas the system reports: the outer size for a client
// size, the saved rectangle fitted to its monitor (at least 320 x 240 DIP of
// client area), and the centring in a work area.
#pragma once

#include <cstdint>
#include <optional>

#include "app/ui/viewer/pages/pixel_rect.h"

namespace velk::app {

using ScreenRect = PixelRect;

// What the system says of a WS_OVERLAPPEDWINDOW frame at the system dpi.
struct FrameMetrics {
  // AdjustWindowRectEx of a 0 x 0 client: how far the frame reaches out on
  // each side (left and top negative).
  ScreenRect frame;
  // The top of AdjustWindowRectExForDpi of an empty rectangle: the negative
  // height of the system caption and frame.
  int32_t caption_top = 0;
  uint32_t system_dpi = 96;
  bool hover_title_bar = false;  // `title_bar` is "hover": no title band
};

struct OuterSize {
  int32_t width = 0, height = 0;
  friend bool operator==(const OuterSize&, const OuterSize&) = default;
};

// The custom 40-DIP title bar replaces the system caption in the outer size.
OuterSize window_size_for_client(const FrameMetrics& metrics, uint32_t client_width, uint32_t client_height);

enum class PlacementKind : uint32_t { UseRect = 1, Centre = 2 };

struct ViewerPlacement {
  PlacementKind kind = PlacementKind::Centre;
  ScreenRect window;
  ScreenRect work_area;
  uint32_t client_width = 0, client_height = 0;
};

// A saved rectangle (x, y, w, h); `work_area` is that of the monitor it lies
// on, none when it lies on none.
ViewerPlacement fit_rect_to_monitor(const FrameMetrics& metrics, int32_t x, int32_t y, int32_t width, int32_t height,
                                    std::optional<ScreenRect> work_area);

// The rectangle the window is created with: the placement's own, or its
// client size centred in the work area, never above the work area's top.
ScreenRect viewer_window_rect(const FrameMetrics& metrics, const ViewerPlacement& placement);

}  // namespace velk::app
