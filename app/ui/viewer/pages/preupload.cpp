/*
 * Chooses the pages near the view whose images go to the render thread before they are shown, and
 * shrinks decoded pages to thumbnails. The index rules give page numbers only;
 * preupload_nearby_pages matches them against the decoded-page cache and skips what is not there,
 * so it starts no decoding itself.
 */
#include "app/ui/viewer/pages/preupload.h"

#include <algorithm>
#include <cmath>

#include "app/ui/viewer/core/core.h"
#include "image/orientation.h"
#include "image/scale.h"

namespace velk::app {

// last_visible is inclusive. Pages 10 to 11 of 100 give 8 to 15; pages 1 to 3 of 6 give 0 to 5.
// Comparing before subtracting keeps the unsigned start from wrapping.
std::vector<uint64_t> strip_preupload_pages(uint64_t first_visible, uint64_t last_visible, uint64_t page_count) {
  std::vector<uint64_t> out;
  const uint64_t from = first_visible > kStripUploadBefore ? first_visible - kStripUploadBefore : 0;
  const uint64_t to = std::min(last_visible + kStripUploadAfter + 1, page_count);
  for (uint64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

std::vector<uint64_t> spread_preupload_pages(const ViewerSpreads& spreads) {
  std::vector<uint64_t> out;
  const auto add = [&](const Spread& s) {
    for (uint64_t i = s.first; i < s.end; ++i) out.push_back(i);
  };
  if (spreads.current + 1 < spreads.spreads.size()) add(spreads.spreads[spreads.current + 1]);
  // The size check also covers a current index past the end of the list.
  if (spreads.current > 0 && spreads.current - 1 < spreads.spreads.size()) add(spreads.spreads[spreads.current - 1]);
  return out;
}

// The strip's own visible range comes with its layout; until then the
// current spread stands for it.
void ViewerCore::preupload_nearby_pages() {
  ViewerModel& m = model_;
  if (m.book.pages.empty() || !m.workers.renderer) return;
  // Outside the strip, uploads wait while a frame is owed; the flag records that this call was put
  // off.
  if (m.frame.frame_owed && !strip_layout()) {
    m.frame.preupload_held = true;
    return;
  }
  std::vector<uint64_t> pages;
  if (strip_layout()) {
    const Spread shown = visible_page_range();
    const bool any = shown.end > shown.first;
    const uint64_t first = any ? shown.first : m.book.current;
    const uint64_t last = any ? shown.end - 1 : m.book.current;
    pages = strip_preupload_pages(first, last, m.book.pages.size());
  } else {
    pages = spread_preupload_pages(viewer_spreads());
  }
  // Holding a reference to each image keeps it alive through the requests, whatever happens to its
  // cache entry.
  std::vector<std::shared_ptr<const image::DecodedImage>> kept;
  for (uint64_t i : pages) {
    if (i >= m.book.pages.size()) continue;
    const auto it = m.book.cache.decoded_pages.find(m.book.pages[i]);
    if (it == m.book.cache.decoded_pages.end()) continue;
    // A cache entry can hold something other than an image, or a null one; both are passed over.
    if (const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second); image && *image) kept.push_back(*image);
  }
  for (const std::shared_ptr<const image::DecodedImage>& image : kept) m.workers.renderer->request_page_upload(image);
}

ThumbnailSize thumbnail_size(uint32_t view_width_px, uint32_t dpi, uint32_t ui_scale, uint32_t stored_width,
                             uint32_t stored_height) {
  // A 292-pixel view gives 96, full scale; a 146-pixel view gives 48, which halves the box to 48 x
  // 66.
  const float by_width = std::floor(float(view_width_px) * 96.0f / 292.0f);
  const uint64_t a = by_width <= 0 ? 0 : by_width >= 4294967295.0f ? 4294967295u : uint64_t(by_width);
  const uint64_t b = uint64_t(scale_dpi(dpi)) * ui_scale / 100;
  const uint64_t g = std::max<uint64_t>(std::min(a, b), 1);
  const double s = double(g) / 96.0;
  const double bw = std::round(kThumbnailBoxWidth * s), bh = std::round(kThumbnailBoxHeight * s);
  const double w = std::max<uint32_t>(stored_width, 1), h = std::max<uint32_t>(stored_height, 1);
  // The tighter side decides: at scale 1 a 1000 x 1500 page gets min(0.096, 0.088), so 88 x 132.
  // The 1.0 keeps small pages at their own size.
  const double f = std::min({bw / w, bh / h, 1.0});
  return {uint32_t(std::max(1.0, std::round(w * f))), uint32_t(std::max(1.0, std::round(h * f)))};
}

void viewer_make_thumbnail(ViewerCore& viewer, const PageSource& page, const DecodedPage& decoded) {
  // Without an image the map and the pending request stay as they are.
  if (!decoded.image) return;
  ViewerModel& m = viewer.model();
  const image::DecodedImage& source = *decoded.image;
  const ThumbnailSize size = thumbnail_size(viewer.viewer_view_size().width, viewer.host().dpi(),
                                            m.settings().ui_scale, source.stored_width, source.stored_height);
  // Scaled and turned in place; the thumbnail keeps no half-float plane.
  auto made = std::make_shared<image::DecodedImage>(
      image::apply_orientation(source.pending_orientation, image::resize_area(source, size.width, size.height)));
  made->half_plane.reset();
  std::shared_ptr<const image::DecodedImage> thumbnail = std::move(made);
  PageMap<std::shared_ptr<const image::DecodedImage>>& map = m.book.thumbnails;
  // Emptying comes before the insert, so the new thumbnail survives: the map can reach 257
  // entries, and the next call starts again from one.
  if (map.size() > kThumbnailLimit) map.clear();
  std::erase_if(m.book.thumbnail_requests, [&](const PageSource& p) { return page_source_eq(p, page); });
  map[page] = std::move(thumbnail);
  viewer.update_status_bar();
}

}  // namespace velk::app
