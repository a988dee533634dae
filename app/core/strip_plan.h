// What the webtoon strip asks the loader for and the page sizes its layout
// reads: the known sizes as the view shows them, and the pages wanted around
// the visible part, in the order they matter. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/core/page_cache.h"
#include "app/core/webtoon_strip.h"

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

}  // namespace velk::app
