// The webtoon strip's moves (by pixels, to a page, to the end and held
// there), where a scroll motion started, the loads planned around the
// visible part and the rectangles of the pages shown. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/strip_plan.h"

namespace velk::app {

class ViewerCore;

// The known page sizes as the view shows them, one per page.
std::vector<StripPageSize> page_sizes(const ViewerCore& viewer);
// The strip layout for the page area and fit now, and its visible pages.
StripLayout strip_layout_now(const ViewerCore& viewer);
std::vector<StripPage> strip_visible(const ViewerCore& viewer);

// Scrolls by x pixels (positive forward); at an end, with `edge`, turns
// past it by the `book_end` rule.
void webtoon_scroll_pixels(ViewerCore& viewer, float x, bool edge);
void webtoon_go_to_page(ViewerCore& viewer, uint64_t page, float offset);
// Goes to the strip's end and holds it there while sizes arrive.
void webtoon_reanchor(ViewerCore& viewer);
void viewer_mark_scroll_start(ViewerCore& viewer);
// The loader plan of the strip: visible pages first, always kept.
void viewer_plan_strip_loads(ViewerCore& viewer);
// The shown pages' rectangles in the page area.
std::vector<PageRect> strip_scroll_metrics(const ViewerCore& viewer);

}  // namespace velk::app
