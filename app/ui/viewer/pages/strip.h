// The webtoon strip in the viewer: its layout from the viewer's state, its
// moves (by pixels, to a page, to the end and held there), where a scroll
// motion started, the loads planned around the visible part, the refresh of
// its picture (position, pan, visible pages, detail jobs, uploads) and the
// rectangles of the pages shown. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/core/loading/page_cache.h"
#include "app/core/loading/strip_plan.h"

namespace velk::app {

class ViewerCore;

// The known page sizes as the view shows them, one per page.
std::vector<StripPageSize> page_sizes(const ViewerCore& viewer);
// The strip layout for the page area and fit now, and its visible pages.
StripLayout strip_layout_now(const ViewerCore& viewer);
std::vector<StripPage> strip_visible(const ViewerCore& viewer);
// The pages within `margin` page-area heights above and below it as well,
// in strip order, placed relative to the page area's top-left corner; the
// visible ones exactly as strip_visible places them.
std::vector<StripPage> strip_visible_within(const ViewerCore& viewer, float margin);

// viewer_refresh_strip (viewer_ops.h) brings the strip's picture up to
// date; the caller decides about batching.

// The strip's detail jobs against the wanted requests: queued detail jobs no
// longer wanted leave the loader queue (the others keep their place), new
// requests go to its front, the first wanted first, and decoded pieces
// outside `wider` go.
void reconcile_strip_details(PageCache& cache, const std::vector<RegionKey>& wanted,
                             const std::function<std::vector<RegionKey>()>& wider);

// Scrolls by `dy` pixels (positive forward, down the strip); true when it
// moved. At an end, with `edge`, turns past it by the `book_end` rule.
bool webtoon_scroll_pixels(ViewerCore& viewer, float dy, bool edge);
// The animated scroll of keys and whole wheel notches: a glide over the
// distance the strip has, merged into a running one; at an end, a request
// within 0.35 s of the strip coming to rest there only renews that pause,
// a later one turns past the end.
void webtoon_scroll_by(ViewerCore& viewer, float dy);
void webtoon_go_to_page(ViewerCore& viewer, uint64_t page, float offset = 0);
// Goes to the strip's end and holds it there while sizes arrive.
void webtoon_reanchor(ViewerCore& viewer);

// The value the scroll animation moves: the horizontal pan, else the strip
// offset in the webtoon view, else the vertical pan.
float scroll_axis_value(const ViewerCore& viewer, bool horizontal);
// Anchors the scroll animation at the current page and axis value.
void viewer_mark_scroll_start(ViewerCore& viewer);
// The loader plan of the strip: visible pages first, always kept.
void viewer_plan_strip_loads(ViewerCore& viewer);
// The size strip page `page` is decoded at (strip_decode_size over the view).
PageSize strip_page_decode_size(const ViewerCore& viewer, uint64_t page);
// Appends the loader request of a strip page at its decode size; the size.
PageSize request_strip_page(const ViewerCore& viewer, uint64_t page, std::vector<LoaderRequest>& requests);
// The visible strip pages whose decoded image the page cache holds, in strip order.
std::vector<uint64_t> strip_visible_cached_pages(const ViewerCore& viewer);
// The shown pages' rectangles in the page area.
std::vector<PageRect> strip_scroll_metrics(const ViewerCore& viewer);

}  // namespace velk::app
