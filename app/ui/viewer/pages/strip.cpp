/*
 * Turns the viewer's model (the pages, their known sizes, the fit, the pan and a position made of
 * a page and an offset into it) into the vertical strip on screen. A move computes a new position
 * from a layout, stores it, plans the loads and then refreshes the picture. The refresh clamps
 * position and pan, gathers the decoded pages, settles the detail jobs, uploads and stores what is
 * shown. The layout is derived from the model on demand, except during a refresh, when one copy
 * held in the view state serves every lookup.
 */
#include "app/ui/viewer/pages/strip.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/command/title_refresh.h"
#include "app/core/command/zoom_pan.h"
#include "app/core/loading/page_cache.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/decoded.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/spread_update.h"

namespace velk::app {

namespace {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// Used as the height of a preview request, so that in practice the strip's width alone decides the
// size of the decode.
constexpr uint32_t kUnboundedSide = 65535;

StripPosition position_of(const ViewerCore& viewer) {
  return StripPosition{viewer.model().book.current, viewer.model().zoom.strip_offset};
}

// Page and offset are written together, because an offset has a meaning only within its own page.
void store_position(ViewerCore& viewer, StripPosition p) {
  viewer.model().book.current = p.page;
  viewer.model().zoom.strip_offset = p.offset;
}

// Holds the strip's layout while a refresh runs. Nothing the refresh does
// changes the page sizes, the page area or the fit, and each of its parts
// (pieces, animations, the title) would look every page's size up again.
class HeldStripLayout {
 public:
  // The value held before is kept and put back by the destructor, so a hold inside another one
  // restores the outer layout instead of clearing it.
  HeldStripLayout(SpreadViewState& view, StripLayout layout)
      : view_(view), before_(std::exchange(view.strip_layout_held, std::move(layout))) {}
  ~HeldStripLayout() { view_.strip_layout_held = std::move(before_); }
  HeldStripLayout(const HeldStripLayout&) = delete;
  HeldStripLayout& operator=(const HeldStripLayout&) = delete;

 private:
  SpreadViewState& view_;
  std::optional<StripLayout> before_;
};

// A linear search by RegionKeyEqual; used as a filter, it runs once for each job or piece tested.
bool listed(const std::vector<RegionKey>& keys, const RegionKey& key) {
  return std::any_of(keys.begin(), keys.end(), [&](const RegionKey& k) { return RegionKeyEqual{}(k, key); });
}

}  // namespace

std::vector<StripPageSize> page_sizes(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  return strip_page_sizes(m.book.pages, m.book.cache.known_page_sizes, m.book.orientation);
}

StripLayout strip_layout_now(const ViewerCore& viewer) {
  // Returned by value even when held: strip_visible_within stretches the viewport of its copy, and
  // the held layout must not change with it.
  if (const std::optional<StripLayout>& held = viewer.model().view.strip_layout_held) return *held;
  return make_strip_layout(page_sizes(viewer), viewer.viewer_view_size(), viewer.view_fit());
}

std::vector<StripPage> strip_visible(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return {};
  // Inside a refresh the held layout serves every listing without a copy.
  if (const std::optional<StripLayout>& held = m.view.strip_layout_held)
    return strip_visible_pages(*held, position_of(viewer), m.book.fit.pan_x);
  return strip_visible_pages(strip_layout_now(viewer), position_of(viewer), m.book.fit.pan_x);
}

std::vector<StripPage> strip_visible_within(const ViewerCore& viewer, float margin) {
  std::vector<StripPage> visible = strip_visible(viewer);
  // Written as a negation so that a NaN margin also takes this way out.
  if (!(margin > 0) || visible.empty()) return visible;
  StripLayout layout = strip_layout_now(viewer);
  const float height = float(layout.viewport_height);
  const StripPosition here = position_of(viewer);
  // The advance stops at the strip's start, so the real lift can be smaller than asked. With a
  // height of 1000, a margin of 1 and only 300 pixels above, `lifted` is 300 and the viewport
  // becomes 300 + 2000 = 2300: 300 above, the 1000 shown and 1000 below.
  const StripPosition top = strip_advance(layout, here, -margin * height);
  const float lifted = strip_distance(layout, top, here);
  layout.viewport_height = uint32_t(std::ceil(lifted + (1 + margin) * height));
  std::vector<StripPage> out;
  for (StripPage p : strip_visible_pages(layout, top, viewer.model().book.fit.pan_x)) {
    // The visible pages go in as one block when the first of them turns up, and the others fall
    // through both tests. Their placement is copied, not computed again, so rounding cannot shift
    // them against strip_visible.
    if (p.page == visible.front().page) {
      out.insert(out.end(), visible.begin(), visible.end());
    } else if (p.page < visible.front().page || p.page > visible.back().page) {
      // The listing placed this page relative to `top`; taking the lift off makes it relative to
      // the page area, so a page above it gets a negative y.
      p.y = std::round(p.y - lifted);
      out.push_back(p);
    }
  }
  return out;
}

bool webtoon_scroll_pixels(ViewerCore& viewer, float dy, bool edge) {
  ViewerModel& m = viewer.model();
  if (m.book.pages.empty() || !viewer.strip_layout()) return false;
  const StripLayout layout = strip_layout_now(viewer);
  const StripPosition from = position_of(viewer);
  const StripPosition to = strip_advance(layout, from, dy);
  // A scroll releases the hold on the strip's end even when it does not move, or the next refresh
  // would pull the position back there.
  m.zoom.strip_anchored_end = false;
  if (to != from) {
    // Set before the loads are planned, because the plan reads it to choose the direction it lists
    // first.
    m.book.moved_forward = dy > 0;
    store_position(viewer, to);
    viewer.plan_strip_loads();
    viewer.refresh_strip_batched();
    return true;
  }
  if (!edge || dy == 0) return false;
  if (dy > 0) {
    const StripPosition end = strip_end_position(layout);
    // The end position is where the last screenful begins, which can lie on a page before the last
    // one. A position on a later page, or further down the same page, therefore counts as at the
    // end too.
    if (from.page > end.page || (from.page == end.page && from.offset >= end.offset))
      viewer_turn_past_end(viewer, true);
  } else if (from.page == 0 && from.offset <= 0) {
    viewer_turn_past_end(viewer, false);
  }
  // Also reached after a turn past the end: the result tells only whether the position moved
  // within the strip.
  return false;
}

void webtoon_scroll_by(ViewerCore& viewer, float dy) {
  ViewerModel& m = viewer.model();
  if (!viewer.strip_layout()) return;
  const uint64_t now = viewer.host().now_ns();
  const StripLayout layout = strip_layout_now(viewer);
  const StripPosition from = position_of(viewer);
  ScrollMotion motion = extend_or_start(m.zoom.scroll, false, from.page, from.offset, dy, double(now) / 1e9);
  // The merged distance is cut to what the strip still has in that direction: 800 pixels asked
  // with 300 left gives a glide of 300, so the motion ends exactly at the end.
  const float available = strip_distance(layout, from, strip_advance(layout, from, motion.distance));
  if (available != 0) {
    motion.distance = available;
    m.zoom.scroll.motion = motion;
    viewer_mark_scroll_start(viewer);
    return;
  }
  // At the end: held while the pause lasts, else past it.
  if (wheel_pause_holds(true, m.zoom.last_scroll_time, now)) {
    // Each request inside the pause starts it anew, so a steady run of wheel notches stays at the
    // end and only a request after a gap turns past it.
    m.zoom.last_scroll_time = now;
    return;
  }
  webtoon_scroll_pixels(viewer, dy, true);
}

void webtoon_go_to_page(ViewerCore& viewer, uint64_t page, float offset) {
  ViewerModel& m = viewer.model();
  // The hold and the running glide are dropped before the page is checked, so a call with a page
  // out of range still stops the motion.
  m.zoom.strip_anchored_end = false;
  m.zoom.scroll.motion.kind = MotionKind::None;
  if (m.book.pages.empty() || page >= m.book.pages.size()) return;
  // An advance by zero moves nothing but clamps the position, so a page or offset beyond the last
  // screenful ends up at the strip's end.
  store_position(viewer, strip_advance(strip_layout_now(viewer), StripPosition{page, offset}, 0));
  viewer.plan_strip_loads();
  viewer.refresh_strip_batched();
}

void webtoon_reanchor(ViewerCore& viewer) {
  if (viewer.model().book.pages.empty()) return;
  const StripPosition end = strip_end_position(strip_layout_now(viewer));
  webtoon_go_to_page(viewer, end.page, end.offset);
  // Set last, because webtoon_go_to_page clears it. From then on each refresh recomputes the end
  // from its layout, so sizes that arrive later do not leave the view short of it.
  viewer.model().zoom.strip_anchored_end = true;
}

// The axis is read from the animation itself, so it has to be set before this call.
void viewer_mark_scroll_start(ViewerCore& viewer) {
  ScrollAnimation& s = viewer.model().zoom.scroll;
  s.anchor_page = viewer.model().book.current;
  s.anchor_value = scroll_axis_value(viewer, s.horizontal);
  viewer.request_redraw();
}

void viewer_plan_strip_loads(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  PageCache& cache = m.book.cache;
  if (m.book.pages.empty()) return;
  // Requests still waiting are withdrawn and planned again from the new position. Their in-flight
  // marks go too, or these pages would count as loading with no request behind them.
  if (cache.loader_queue)
    for (const PageSource& taken : take_queued_requests(*cache.loader_queue)) cache.pages_in_flight.erase(taken);
  const int first_direction = m.book.moved_forward ? 1 : -1;
  viewer.start_book_listing_job(first_direction);
  viewer.start_book_listing_job(-first_direction);
  const std::vector<PageSource> previews = viewer.next_book_preview();

  const StripLayout layout = strip_layout_now(viewer);
  const std::vector<StripPage> visible =
      strip_visible_pages(layout, position_of(viewer), m.book.fit.pan_x);
  // The order of this list is kept in the requests, with the book previews behind the strip's own
  // pages; the visible count passed on below refers to the head of it.
  const std::vector<uint64_t> wanted = strip_wanted_pages(visible, m.book.current, m.book.pages.size());
  std::vector<LoaderRequest> requests;
  for (const uint64_t page : wanted) request_strip_page(viewer, page, requests);
  for (const PageSource& preview : previews) {
    LoaderRequest r{preview, kDecode, layout.strip_width, kUnboundedSide};
    // Orientations from 5 up exchange the sides, so the limit has to sit on the stored height: a
    // strip 800 wide gives a target of 65535 by 800.
    if (m.book.orientation >= 5) std::swap(r.target_width, r.target_height);
    requests.push_back(std::move(r));
  }
  plan_loader_requests(viewer, requests, visible.size());
  viewer.preupload_nearby_pages();
}

PageSize strip_page_decode_size(const ViewerCore& viewer, uint64_t page) {
  const ViewerModel& m = viewer.model();
  // A page out of range gives a size that is not zero, instead of an index past the layout's
  // sizes.
  if (page >= m.book.pages.size()) return {1, 1};
  const StripPageSize shown = strip_layout_now(viewer).page_sizes[page];
  // The full size is passed on only when it is known; otherwise the decode size rests on the shown
  // size, the view and the orientation.
  const auto& known = m.book.cache.known_page_sizes;
  const auto full = known.find(m.book.pages[page]);
  const ViewFit fit = viewer.view_fit();
  return strip_decode_size(shown, viewer.viewer_view_size().width, fit.fit, fit.zoom, m.book.orientation,
                           full != known.end() ? std::optional<PageSize>(full->second) : std::nullopt);
}

// `page` must be below the page count, since it indexes the page list here.
PageSize request_strip_page(const ViewerCore& viewer, uint64_t page, std::vector<LoaderRequest>& requests) {
  const PageSize size = strip_page_decode_size(viewer, page);
  requests.push_back(LoaderRequest{viewer.model().book.pages[page], kDecode, size.width, size.height});
  return size;
}

std::vector<uint64_t> strip_visible_cached_pages(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<uint64_t> out;
  for (const StripPage& p : strip_visible(viewer)) {
    const auto it = m.book.cache.decoded_pages.find(m.book.pages[p.page]);
    if (it == m.book.cache.decoded_pages.end()) continue;
    // A cache entry can hold something other than an image, or a null image; neither counts as
    // cached here.
    const auto* image = std::get_if<ImageRef>(&it->second);
    if (image && *image) out.push_back(p.page);
  }
  return out;
}

std::vector<PageRect> strip_scroll_metrics(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<PageRect> rects;
  if (m.book.pages.empty()) return rects;
  if (viewer.strip_layout()) {
    for (const StripPage& p : strip_visible(viewer)) rects.push_back(PageRect{p.x, p.y, p.width, p.height});
    return rects;
  }
  // Outside the strip the rectangles come from the spread layout; while the spread has no sizes
  // the list stays empty.
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes) return rects;
  const PageSize area = viewer.viewer_view_size();
  return layout_spread(*sizes, area.width, area.height, m.book.view.layout == kLayoutRightToLeft, viewer.view_fit(),
                       viewer.view_orientation());
}

// Works in three steps: withdraw what is queued and no longer wanted, queue what is missing, then
// drop decoded pieces. `wider` is a function so that its list is built only when there are pieces
// to test against it.
void reconcile_strip_details(PageCache& cache, const std::vector<RegionKey>& wanted,
                             const std::function<std::vector<RegionKey>()>& wider) {
  if (wanted.empty() && cache.decoded_regions.empty() && cache.regions_in_flight.empty()) return;
  LoaderQueue* queue = cache.loader_queue.get();
  // Queued detail jobs left the wanted area: out of the queue, order kept.
  if (queue && !cache.regions_in_flight.empty()) {
    // Jobs without a detail key are kept, so page loads are untouched. Only the queue is filtered:
    // a job already taken from it keeps its in-flight key.
    const std::vector<LoaderJob> removed = queue->retain_queued([&](const LoaderJob& job) {
      const std::optional<RegionKey> key = detail_key(job);
      return !key || listed(wanted, *key);
    });
    // The dereference holds because the filter above gives up only jobs that have a key.
    for (const LoaderJob& job : removed) cache.regions_in_flight.erase(*detail_key(job));
  }
  // New requests, last first, so the first wanted lands at the front.
  std::vector<const RegionKey*> fresh;
  // Each call moves the cursor past the key it returns and skips keys already decoded or in
  // flight; null ends the walk. The pointers collected refer into `wanted`, which outlives them.
  for (auto cursor = wanted.cbegin();;) {
    const RegionKey* key = next_unfilled_request(cursor, wanted.cend(), cache.decoded_regions, cache.regions_in_flight);
    if (!key) break;
    fresh.push_back(key);
  }
  if (queue)
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
      const RegionKey& k = **it;
      cache.regions_in_flight.insert(k);
      LoaderJob job;
      job.source = k.page;
      job.region = image::PageRegion{k.x, k.y, k.width, k.height, k.output_width, k.output_height};
      job.generation = cache.load_generation;
      loader_submit(*queue, std::move(job));
    }
  // Decoded pieces stay while they lie in the wider wanted area.
  if (!cache.decoded_regions.empty()) {
    // Tested against the wider list, not `wanted`, so a short scroll away and back does not decode
    // the same piece twice.
    const std::vector<RegionKey> keep = wider();
    std::erase_if(cache.decoded_regions, [&](const auto& entry) { return !listed(keep, entry.first); });
  }
}

void viewer_refresh_strip(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookPages& b = m.book;
  WindowFrame& f = m.frame;
    // 1-3. The position, clamped to the strip or stuck to its end.
  viewer_update_info_panel(viewer);
  // Cleared before the check for pages, so a refresh of an empty book also settles the pending
  // one.
  m.flow.strip_refresh_pending = false;
  if (b.pages.empty()) return;
  const StripLayout layout = strip_layout_now(viewer);
  // Lives to the end of the function, early returns included, so the animation start and the title
  // below use this same layout.
  const HeldStripLayout held(m.view, layout);
  // A held end is computed afresh from this layout; any other position is clamped by an advance of
  // zero.
  store_position(viewer, m.zoom.strip_anchored_end ? strip_end_position(layout)
                                                    : strip_advance(layout, position_of(viewer), 0));

  // 4. The pan, within half the overhang of the widest visible page.
  float widest = 0;
  for (const StripPage& p : strip_visible_pages(layout, position_of(viewer), b.fit.pan_x)) widest = std::max(widest, p.width);
  const float view_width = float(layout.strip_width);
  // A page 1200 wide in a view of 800 overhangs by 400, so the pan stays within -200 and 200. When
  // no page is wider than the view the limit is 0 and the pan returns to the centre.
  const float limit = widest > view_width ? (widest - view_width) / 2 : 0.0f;
  b.fit.pan_x = std::clamp(b.fit.pan_x, -limit, limit);

  // 5. The drawn pages: decoded ones only; a playing animation's frame.
  std::vector<ImageRef> images;
  std::vector<image::ColorTransformRef> transforms;
  std::vector<PageRect> rects;
  std::vector<uint64_t> drawn;
  bool current_drawn = false;
  // Listed again because the clamped pan can change where the pages lie. `images`, `transforms`,
  // `rects` and `drawn` grow together, one entry a page, and the pieces below rely on equal
  // indexes.
  for (const StripPage& p : strip_visible_pages(layout, position_of(viewer), b.fit.pan_x)) {
    const PageSource& page = b.pages[p.page];
    const auto it = b.cache.decoded_pages.find(page);
    if (it == b.cache.decoded_pages.end()) continue;
    const auto* decoded = std::get_if<ImageRef>(&it->second);
    if (!decoded || !*decoded) continue;
    ImageRef image = *decoded;
    // `shown_images` still holds the previous picture here. A playing page takes its current frame
    // from its old slot, so the refresh does not throw it back to the first frame.
    for (const RunningAnimation& a : m.animation.running)
      if (a.shown && a.slot < b.shown_images.size() && page_source_eq(a.page, page)) image = b.shown_images[a.slot];
    images.push_back(std::move(image));
    const auto t = b.cache.page_transforms.find(page);
    transforms.push_back(t != b.cache.page_transforms.end() ? t->second : image::ColorTransformRef{});
    rects.push_back(PageRect{p.x, p.y, p.width, p.height});
    drawn.push_back(p.page);
    if (p.page == b.current) current_drawn = true;
  }

  // 6, 7. The caption, then the detail jobs.
  update_file_name_caption(viewer);
  reconcile_strip_details(b.cache, strip_detail_requests(viewer, 1.0f),
                          [&] { return strip_detail_requests(viewer, 2.0f); });

  // 8. The decoded pieces of the drawn pages.
  std::vector<PieceItem> pieces;
  for (const RegionKey& key : strip_detail_requests(viewer, 1.0f)) {
    const auto piece = b.cache.decoded_regions.find(key);
    if (piece == b.cache.decoded_regions.end()) continue;
    // A piece is drawn with the image and transform of its own page; a key whose page is not among
    // the drawn ones yields nothing.
    for (size_t i = 0; i < drawn.size(); ++i)
      if (page_source_eq(b.pages[drawn[i]], key.page)) {
        pieces.push_back(PieceItem{images[i], piece->second, transforms[i], key});
        break;
      }
  }

  // 9. Uploads; the strip is never right to left.
  if (m.workers.renderer) {
    judge_upload_result(*m.workers.renderer, m.workers.renderer->upload_pages(images, transforms, false));
    // The pointer is read anew before each step, so the uploads end here if the renderer goes away
    // while a result is judged.
    if (m.workers.renderer) m.workers.renderer->set_rectangles(rects);
    if (m.workers.renderer) judge_upload_result(*m.workers.renderer, m.workers.renderer->upload_pieces(pieces));
  }

  // 10-12.
  viewer.request_redraw();
  f.view_changed = false;
  // The start-up images stand in only until the strip draws its own pages.
  if (!images.empty()) m.startup_images.reset();
  // Moved only now, because the uploads and the pieces above still read these lists.
  b.shown_images = std::move(images);
  b.shown_transforms = std::move(transforms);
  m.view.strip_rects = std::move(rects);
  b.uploaded_right_to_left = false;
  // Called after the new lists are stored, as an animation's slot is an index into `shown_images`.
  viewer_start_animation(viewer);
  m.view.gdi_copies_stale = true;

  // 13, 14.
  evaluate_title_format(viewer.title_viewer());
  record_reading_position(viewer);
  // The present mark belongs to the current page, so a picture without it neither writes the mark
  // nor changes the pending flag.
  if (!current_drawn) return;
  // With no renderer and no open batch the mark is written at once. Otherwise it is left pending,
  // and only when a hand-off timeline is being kept.
  if (f.batch_depth == 0 && !m.workers.renderer)
    record_present_mark(viewer);
  else
    f.present_mark_pending = m.saved.handoff_bench.has_value();
}

float scroll_axis_value(const ViewerCore& viewer, bool horizontal) {
  const ViewerModel& m = viewer.model();
  if (horizontal) return m.book.fit.pan_x;
  return viewer.strip_layout() ? m.zoom.strip_offset : m.book.fit.pan_y;
}

void ViewerCore::plan_strip_loads() { viewer_plan_strip_loads(*this); }

}  // namespace velk::app
