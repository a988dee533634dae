// The webtoon strip in the viewer: its layout from the viewer's state, the
// refresh of its picture (position, pan, visible pages, detail jobs,
// uploads), and the moves the input and the animation tick make on it.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/core/page_cache.h"
#include "app/core/webtoon_strip.h"

namespace velk::app {

class ViewerCore;

// The strip of the viewer's pages in its page area.
StripLayout viewer_strip_layout(const ViewerCore& viewer);

// viewer_refresh_strip (viewer_ops.h) brings the strip's picture up to
// date; the caller decides about batching.

// The strip's detail jobs against the wanted requests: queued detail jobs no
// longer wanted leave the loader queue (the others keep their place), new
// requests go to its front, the first wanted first, and decoded pieces
// outside `wider` go.
void reconcile_strip_details(PageCache& cache, const std::vector<RegionKey>& wanted,
                             const std::function<std::vector<RegionKey>()>& wider);

// Scrolls the strip by `dy` pixels (positive down); true when it moved. At
// an end, `past_end` asks to move on to the neighbouring book.
bool webtoon_scroll_pixels(ViewerCore& viewer, float dy, bool past_end);
// Scrolls to the top of `page`.
void webtoon_go_to_page(ViewerCore& viewer, uint64_t page);

// The value the scroll animation moves: the horizontal pan, else the strip
// offset in the webtoon view, else the vertical pan.
float scroll_axis_value(const ViewerCore& viewer, bool horizontal);
// Anchors the scroll animation at the current page and axis value.
void viewer_mark_scroll_start(ViewerCore& viewer);

// The pan drag ends: the capture goes and, in the webtoon view, the last
// 0.08 s of samples may start a fling.
void viewer_end_drag(ViewerCore& viewer);

}  // namespace velk::app
