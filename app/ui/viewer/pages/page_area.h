// The page area: the client area less the info panel and the title band,
// and, with a dock, its central area; and the UI's pixels per DIP it is
// measured in. UI thread only.
#pragma once

#include <cstdint>

#include "app/core/book/turning.h"
#include "kit/ui/dock/dock.h"

namespace velk::app {

class ViewerCore;

struct PageAreaInputs {
  uint32_t client_width = 0, client_height = 0;
  uint32_t dpi = 96;  // as reported
  uint32_t ui_scale = 100;
  uint32_t info_width_px = 0;  // 0 when the info panel is closed
  bool full_screen = false;
  bool hover_title_bar = false;
  const kit::DockNode* dock = nullptr;  // none without an overlay UI tree
};
// The page area in pixels: the client area less the info panel and the
// title band, and, with a dock, its central area.
PageSize page_area_size(const PageAreaInputs& in);
// Where the page area lies in the client area, in pixels: below the title
// band and past a dock's panels on the left or at the top.
struct PageAreaRect {
  int32_t x = 0, y = 0;
  PageSize size;
  bool operator==(const PageAreaRect&) const = default;
};
PageAreaRect page_area_rect(const PageAreaInputs& in);
// The viewer's page area as its host and settings give it.
PageAreaRect viewer_page_area(const ViewerCore& viewer);

// q / 96 as pixels per DIP, q = max(dpi, 96) x ui_scale / 100 in integers.
double ui_pixels_per_dip(uint32_t dpi, uint32_t ui_scale);

}  // namespace velk::app
