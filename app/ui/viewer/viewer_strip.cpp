#include "app/ui/viewer/viewer_strip.h"

#include <algorithm>
#include <cmath>

#include "app/core/page_cache.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_flow.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/ui/viewer/viewer_services.h"

namespace velk::app {

namespace {

constexpr uint32_t kUnboundedSide = 65535;

StripPosition position_of(const ViewerCore& viewer) {
  return StripPosition{viewer.model().book.current, viewer.model().zoom.strip_offset};
}

void store_position(ViewerCore& viewer, StripPosition p) {
  viewer.model().book.current = p.page;
  viewer.model().zoom.strip_offset = p.offset;
}

// The decode target of a strip page: the size the strip shows it at (its
// width-fitted size while not visible, the page area while unknown). The
// overlay's own extent rule replaces this once it exists.
LoaderRequest strip_request(const PageSource& page, const StripLayout& layout, uint64_t index,
                            const StripPage* shown) {
  double w = layout.strip_width, h = layout.viewport_height;
  if (shown) {
    w = shown->width;
    h = shown->height;
  } else if (const StripPageSize& s = layout.page_sizes[index]; s.known && s.width > 0) {
    h = double(s.height) * w / s.width;
  }
  const auto side = [](double v) { return uint32_t(std::clamp<double>(std::round(v), 1, kUnboundedSide)); };
  return LoaderRequest{page, kDecode, side(w), side(h)};
}

}  // namespace

std::vector<StripPageSize> page_sizes(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  return strip_page_sizes(m.book.pages, m.book.cache.known_page_sizes, m.book.orientation);
}

StripLayout strip_layout_now(const ViewerCore& viewer) {
  return make_strip_layout(page_sizes(viewer), viewer.viewer_view_size(), viewer.view_fit());
}

std::vector<StripPage> strip_visible(const ViewerCore& viewer) {
  if (viewer.model().book.pages.empty()) return {};
  return strip_visible_pages(strip_layout_now(viewer), position_of(viewer), viewer.model().book.fit.pan_x);
}

void webtoon_scroll_pixels(ViewerCore& viewer, float x, bool edge) {
  ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return;
  const StripLayout layout = strip_layout_now(viewer);
  const StripPosition from = position_of(viewer);
  const StripPosition to = strip_advance(layout, from, x);
  m.zoom.strip_anchored_end = false;
  if (to != from) {
    m.book.moved_forward = x > 0;
    store_position(viewer, to);
    viewer.plan_strip_loads();
    viewer.refresh_strip_batched();
    return;
  }
  if (!edge) return;
  if (x > 0) {
    const StripPosition end = strip_end_position(layout);
    if (from.page > end.page || (from.page == end.page && from.offset >= end.offset))
      viewer_turn_past_end(viewer, true);
  } else if (from.page == 0 && from.offset <= 0) {
    viewer_turn_past_end(viewer, false);
  }
}

void webtoon_go_to_page(ViewerCore& viewer, uint64_t page, float offset) {
  ViewerModel& m = viewer.model();
  m.zoom.strip_anchored_end = false;
  m.zoom.strip_motion = std::monostate{};
  if (m.book.pages.empty()) return;
  store_position(viewer, strip_advance(strip_layout_now(viewer), StripPosition{page, offset}, 0));
  viewer.plan_strip_loads();
  viewer.refresh_strip_batched();
}

void webtoon_reanchor(ViewerCore& viewer) {
  if (viewer.model().book.pages.empty()) return;
  const StripPosition end = strip_end_position(strip_layout_now(viewer));
  webtoon_go_to_page(viewer, end.page, end.offset);
  viewer.model().zoom.strip_anchored_end = true;
}

void viewer_mark_scroll_start(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  float coordinate = m.book.fit.pan_y;
  if (m.zoom.motion_horizontal)
    coordinate = m.book.fit.pan_x;
  else if (viewer.strip_layout())
    coordinate = m.zoom.strip_offset;
  m.zoom.scroll_mark = ScrollMark{m.book.current, coordinate};
  viewer.request_redraw();
}

void viewer_plan_strip_loads(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  PageCache& cache = m.book.cache;
  if (m.book.pages.empty()) return;
  if (cache.loader_queue)
    for (const PageSource& taken : take_queued_requests(*cache.loader_queue)) cache.pages_in_flight.erase(taken);
  const int first_direction = m.book.moved_forward ? 1 : -1;
  viewer.start_book_listing_job(first_direction);
  viewer.start_book_listing_job(-first_direction);
  const std::vector<PageSource> previews = viewer.next_book_preview();

  const StripLayout layout = strip_layout_now(viewer);
  const std::vector<StripPage> visible =
      strip_visible_pages(layout, position_of(viewer), m.book.fit.pan_x);
  const std::vector<uint64_t> wanted = strip_wanted_pages(visible, m.book.current, m.book.pages.size());
  std::vector<LoaderRequest> requests;
  for (size_t i = 0; i < wanted.size(); ++i)
    requests.push_back(
        strip_request(m.book.pages[wanted[i]], layout, wanted[i], i < visible.size() ? &visible[i] : nullptr));
  for (const PageSource& preview : previews) {
    LoaderRequest r{preview, kDecode, layout.strip_width, kUnboundedSide};
    if (m.book.orientation >= 5) std::swap(r.target_width, r.target_height);
    requests.push_back(std::move(r));
  }
  plan_loader_requests(viewer, requests, visible.size());
  viewer.preupload_nearby_pages();
}

std::vector<PageRect> strip_scroll_metrics(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<PageRect> rects;
  if (m.book.pages.empty()) return rects;
  if (viewer.strip_layout()) {
    for (const StripPage& p : strip_visible(viewer)) rects.push_back(PageRect{p.x, p.y, p.width, p.height});
    return rects;
  }
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes) return rects;
  const PageSize area = viewer.viewer_view_size();
  return layout_spread(*sizes, area.width, area.height, m.book.view.layout == kLayoutRightToLeft, viewer.view_fit(),
                       viewer.view_orientation());
}

// The strip's per-frame refresh as far as the strip's own state goes: a held
// end follows the sizes known now, and the drawn rectangles are kept.
void viewer_refresh_strip(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!viewer.strip_layout()) return;
  if (m.zoom.strip_anchored_end) store_position(viewer, strip_end_position(strip_layout_now(viewer)));
  m.view.strip_rects = strip_scroll_metrics(viewer);
  if (auto& r = m.workers.renderer) r->set_rectangles(m.view.strip_rects);
  viewer.request_redraw();
}

}  // namespace velk::app
