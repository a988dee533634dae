// The loader's results on the UI thread (WM_APP+1): pages and their errors
// into the page cache, what each decode taught about its page, the detail
// decodes of a zoomed page and of the webtoon strip; then one view update
// per batch. Also the detail pass (timer 14). UI thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/core/loading/page_cache.h"
#include "app/core/loading/page_pieces.h"

namespace velk::app {

class ViewerCore;

// The key of a detail decode's job; none for a whole-page job.
std::optional<RegionKey> detail_key(const LoaderJob& job);
// Same page and target size, and a region holding `wanted`'s.
bool detail_covers(const RegionKey& slot, const RegionKey& wanted);

// The detail the paged view wants now. Only a graphics renderer keeps
// detail images, so without one nothing is wanted; with one, the first
// visible page of the spread that needs detail (a test may stand a planner in).
using DetailPlanner = std::function<std::optional<RegionKey>(const ViewerCore&)>;
void set_detail_planner(DetailPlanner planner);
std::optional<RegionKey> viewer_request_detail(const ViewerCore& viewer);

// The strip's shown pages that need detail, with their tiles, within
// `margin` view heights above and below the page area.
struct StripPiece {
  PageSource page;
  std::vector<PieceTile> tiles;
};
std::vector<StripPiece> strip_pieces(const ViewerCore& viewer, float margin);

// The webtoon strip's detail requests within `margin` view heights.
using StripDetailPlanner = std::function<std::vector<RegionKey>(const ViewerCore&, float margin)>;
void set_strip_detail_planner(StripDetailPlanner planner);
std::vector<RegionKey> strip_detail_requests(const ViewerCore& viewer, float margin);

// WM_APP+1: drains the result channel.
void viewer_on_decoded(ViewerCore& viewer);
// Timer 14 and after every paged detail result.
void viewer_detail_pass(ViewerCore& viewer);
// A thumbnail from a thumbnail-only result; comes with the page list's thumbnails.
void viewer_make_thumbnail(ViewerCore& viewer, const PageSource& page, const DecodedPage& decoded);

}  // namespace velk::app
