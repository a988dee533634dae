// What the webtoon strip asks the loader for and the page sizes its layout
// reads: the known sizes as the view shows them, and the pages wanted around
// the visible part, in the order they matter. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/core/book/webtoon_strip.h"
#include "app/core/loading/page_cache.h"

namespace velk::app {

// One entry per page in order: known with its upright size (swapped again
// for view orientations 5 to 8), or unknown.
std::vector<StripPageSize> strip_page_sizes(std::span<const PageSource> pages, const PageMap<PageSize>& known,
                                            Orientation view_orientation);

// The visible pages top to bottom (or `current` when none is visible), then
// up to four pages after the last, then up to two before the first, nearest
// first; never outside [0, page_count).
std::vector<uint64_t> strip_wanted_pages(std::span<const StripPage> visible, uint64_t current, uint64_t page_count);

// The strip layout of a book in a page area.
StripLayout make_strip_layout(std::vector<StripPageSize> sizes, PageSize area, const ViewFit& fit);

// The size a strip page is decoded at, from its size as the strip shows it:
// the area's width (fit width, or a page wider than the area), zoomed, else
// natural; the area's width by 65535 while unknown. Given in the image's own
// axes for quarter-turn views, never above the page's full size when known,
// and scaled into the in-memory limits.
PageSize strip_decode_size(const StripPageSize& shown, uint32_t area_width, FitMode fit, float zoom,
                           Orientation view_orientation, std::optional<PageSize> full);

}  // namespace velk::app
