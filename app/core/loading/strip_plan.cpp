/*
 * Turns the page sizes known so far into the strip's layout input, its loading order and its
 * decode sizes. Sizes enter the layout as the view shows them, and strip_decode_size turns them
 * back into the image's own axes.
 */
#include "app/core/loading/strip_plan.h"

#include <algorithm>
#include <cmath>

#include "image/image_size.h"

namespace velk::app {

std::vector<StripPageSize> strip_page_sizes(std::span<const PageSource> pages, const PageMap<PageSize>& known,
                                            Orientation view_orientation) {
  std::vector<StripPageSize> sizes;
  sizes.reserve(pages.size());
  for (const PageSource& page : pages) {
    const auto it = known.find(page);
    if (it == known.end()) {
      sizes.push_back(StripPageSize{});
      continue;
    }
    const PageSize s = it->second;
    sizes.push_back(view_orientation >= 5 ? StripPageSize{1, s.height, s.width} : StripPageSize{1, s.width, s.height});
  }
  return sizes;
}

// With pages 3 and 4 visible out of 10, the result is 3, 4, 5, 6, 7, 8, 2, 1.
std::vector<uint64_t> strip_wanted_pages(std::span<const StripPage> visible, uint64_t current, uint64_t page_count) {
  std::vector<uint64_t> wanted;
  if (page_count == 0) return wanted;
  uint64_t first = std::min(current, page_count - 1), last = first;
  if (!visible.empty()) {
    first = visible.front().page;
    last = visible.back().page;
    for (const StripPage& p : visible) wanted.push_back(p.page);
  } else {
    wanted.push_back(first);
  }
  for (uint64_t p = last + 1; p <= last + 4 && p < page_count; ++p) wanted.push_back(p);
  // The test d <= first keeps first - d from wrapping below page 0.
  for (uint64_t d = 1; d <= 2 && d <= first; ++d) wanted.push_back(first - d);
  return wanted;
}

StripLayout make_strip_layout(std::vector<StripPageSize> sizes, PageSize area, const ViewFit& fit) {
  StripLayout layout;
  layout.fit = fit.fit;
  layout.zoom = fit.zoom;
  layout.page_sizes = std::move(sizes);
  layout.strip_width = area.width;
  layout.viewport_height = area.height;
  layout.gap = fit.gap;
  return layout;
}

PageSize strip_decode_size(const StripPageSize& shown, uint32_t area_width, FitMode fit, float zoom,
                           Orientation view_orientation, std::optional<PageSize> full) {
  const double W = std::max<uint32_t>(area_width, 1);
  const auto side = [](double v) { return std::max(std::round(v), 1.0); };
  double w = W, h = 65535;
  if (shown.known) {
    const double pw = std::max<uint32_t>(shown.width, 1), ph = std::max<uint32_t>(shown.height, 1);
    // A 2000 x 3000 page in an area 1000 wide becomes 1000 x 1500. Fit width also enlarges
    // narrower pages, while the zoom mode ignores the area.
    if (fit == FitMode::Width || (fit != FitMode::Zoom && pw > W)) {
      h = side(W * ph / pw);
    } else if (fit == FitMode::Zoom) {
      w = side(pw * zoom);
      h = side(ph * zoom);
    } else {
      w = pw;
      h = ph;
    }
  }
  // Must precede the limit below, because `full` is in the image's own axes.
  if (view_orientation >= 5) std::swap(w, h);
  if (full) {
    w = std::min(w, double(std::max<uint32_t>(full->width, 1)));
    h = std::min(h, double(std::max<uint32_t>(full->height, 1)));
  }
  // Capped at 1, so this step can only shrink.
  const double s = std::min(image::in_memory_scale(w, h), 1.0);
  return PageSize{std::max<uint32_t>(uint32_t(w * s), 1), std::max<uint32_t>(uint32_t(h * s), 1)};
}

}  // namespace velk::app
