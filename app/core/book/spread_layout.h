// The geometry of a spread: where the pages shown together are drawn in the
// page area, at which size, how far the view pans, at which zoom it is shown,
// how large each page is decoded and which part of a page is visible.
// Pure arithmetic; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decoded_image.h"

namespace velk::app {

using image::Orientation;

// The pages shown together: page indices [first, end).
struct Spread {
  uint64_t first = 0;
  uint64_t end = 0;
};

enum class FitMode : int32_t { Window = 0, Width = 1, Height = 2, Zoom = 3 };

struct ViewFit {
  FitMode fit = FitMode::Window;
  float zoom = 1.0f;  // FitMode::Zoom only
  float pan_x = 0.0f;  // offset of the spread's centre from the page area's centre
  float pan_y = 0.0f;
  float gap = 0.0f;  // horizontal distance between neighbouring pages
};

// A page's stored width and height, before the view's orientation.
struct PageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PageSize&) const = default;
};

// A page's place on screen, relative to the page area's top-left corner.
struct PageRect {
  float x = 0, y = 0, width = 0, height = 0;
};

struct ImageRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ImageRect&) const = default;
};

// One rectangle per page, in the spread's page order (empty for no pages).
std::vector<PageRect> layout_spread(std::span<const PageSize> pages, uint32_t viewport_width,
                                    uint32_t viewport_height, bool right_to_left, const ViewFit& view,
                                    Orientation orientation);

// The on-screen width and height of the whole row, gaps included.
struct DisplaySize {
  float width = 0, height = 0;
};
DisplaySize spread_display_size(std::span<const PageSize> pages, uint32_t viewport_width, uint32_t viewport_height,
                                const ViewFit& view, Orientation orientation);

// The scale of the row relative to the pages' natural size at the tallest
// page's height.
float spread_zoom_factor(std::span<const PageSize> pages, uint32_t viewport_width, uint32_t viewport_height,
                         const ViewFit& view, Orientation orientation);

// What the decode targets read of the viewer: the stored size of each page of
// the book once known, the page area, the fit and the orientation.
struct SpreadView {
  std::span<const std::optional<PageSize>> known_page_sizes;  // one per page of the book
  uint32_t area_width = 0;
  uint32_t area_height = 0;
  ViewFit fit;
  Orientation orientation = 1;
};

// The size at which each page of [first, end) is to be decoded.
std::vector<PageSize> spread_decode_targets(const SpreadView& view, uint64_t first, uint64_t end);

// The displayed size of one page in fit mode Window, each side at least 1.
PageSize first_page_target_size(uint32_t width, uint32_t height, uint32_t viewport_width, uint32_t viewport_height);

// The part of a page's stored pixels that lies inside the visible area.
std::optional<ImageRect> visible_image_rect(const PageRect& page, const PageRect& visible, Orientation orientation,
                                            uint32_t image_width, uint32_t image_height);

}  // namespace velk::app
