// The pages handed to the render thread around the view, and the bottom
// bar's thumbnails. The index and size rules are pure; the viewer calls
// them on the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/loading/loader.h"
#include "app/core/loading/loader_viewer.h"

namespace velk::app {

class ViewerCore;

// The webtoon strip: 2 pages before the first visible one to 4 after the
// last, ascending.
inline constexpr uint64_t kStripUploadBefore = 2;
inline constexpr uint64_t kStripUploadAfter = 4;
std::vector<uint64_t> strip_preupload_pages(uint64_t first_visible, uint64_t last_visible, uint64_t page_count);
// The paged views: the next spread's pages, then the previous spread's.
std::vector<uint64_t> spread_preupload_pages(const ViewerSpreads& spreads);

// A thumbnail's size: the 96 x 132 box at the thumbnail scale (the dpi by
// `ui_scale`, shrunk in a view narrower than 292 DIPs) over the stored
// pixels, never enlarged.
inline constexpr uint32_t kThumbnailBoxWidth = 96;
inline constexpr uint32_t kThumbnailBoxHeight = 132;
inline constexpr size_t kThumbnailLimit = 256;
struct ThumbnailSize {
  uint32_t width = 0, height = 0;
  bool operator==(const ThumbnailSize&) const = default;
};
ThumbnailSize thumbnail_size(uint32_t view_width_px, uint32_t dpi, uint32_t ui_scale, uint32_t stored_width,
                             uint32_t stored_height);

// The decoded page scaled to its thumbnail and turned upright, into the
// bottom bar's map (emptied first when it holds more than 256).
void viewer_make_thumbnail(ViewerCore& viewer, const PageSource& page, const DecodedPage& decoded);

}  // namespace velk::app
