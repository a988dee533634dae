// A window's saved placement and the rectangle arithmetic behind restoring,
// clamping and snapping it: monitors come in as plain work areas, so the
// rules run without a screen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/core/jsonc.h"

namespace velk::kit {

// A window's normal (restored) rectangle in screen pixels and its state.
struct WindowPlacement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool maximized = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Edges of a screen rectangle (right and bottom exclusive).
struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// One display monitor as the placement rules see it.
struct MonitorArea {
  bool primary = false;
  ScreenRect work;
};

// x, y, width, height of a window rectangle.
struct PlacedRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PlacedRect&, const PlacedRect&) = default;
};

// The placement of a state file's object: "frame" (four integers, positive
// width and height, every edge inside 32 bits) and "maximized"; none when
// the shape is wrong.
std::optional<WindowPlacement> window_placement_from_json(const JsonValue& value);
JsonValue window_placement_to_json(const WindowPlacement& placement);

// The rectangle a saved placement is shown at: unchanged when its caption
// strip (full width, `caption_height` tall) meets a work area; otherwise
// shrunk to and centred in the primary (else first) monitor's work area.
// None without monitors.
std::optional<PlacedRect> restore_rect_on_monitors(const WindowPlacement& placement,
                                                   std::span<const MonitorArea> monitors,
                                                   int32_t caption_height);

// A window of `width` × `height` centred on `current` and kept inside `area`.
PlacedRect clamp_rect_to_area(const ScreenRect& current, const ScreenRect& area, int32_t width,
                              int32_t height);

// Snaps a proposed window rectangle onto the work area's edges when its
// visible edges (the window rectangle less the invisible frame `frame`) come
// within dpi / 6 pixels of them. The size never changes.
ScreenRect snap_rect_to_area(const ScreenRect& proposed, const ScreenRect& area, const ScreenRect& frame,
                             uint32_t dpi);

// Dimmed caption and text colours (0xRRGGBB) of a theme.
struct CaptionColors {
  uint32_t caption = 0;
  uint32_t text = 0;
};
CaptionColors dimmed_caption_colors(bool light_theme);

// 0xRRGGBB as DWM's COLORREF (blue-green-red).
uint32_t colorref_of(uint32_t rgb);

// One wheel notch in DIP from SPI_GETWHEELSCROLLLINES / CHARS: the value × 32,
// 96 for page scrolling (0xFFFFFFFF) or a failed query (none).
float wheel_notch_dip(std::optional<uint32_t> lines);

}  // namespace velk::kit
