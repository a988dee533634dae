/*
 * Keeps the webtoon strip's picture in step with its scroll position. Scrolling and page jumps
 * store a new position, plan the loads and ask for a batched refresh; the refresh clamps the
 * position, gathers the decoded pages in view, reconciles their detail jobs and hands images and
 * pieces to the renderer. A drag that ends fast enough leaves a momentum animation behind. The
 * position in the input state and the book's current page are written together, and the layout is
 * rebuilt from viewer state on each use rather than stored.
 */
#include "app/ui/viewer/viewer_strip.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/app_log.h"
#include "app/core/title_refresh.h"
#include "app/ui/viewer/spread_update.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_decoded.h"
#include "app/ui/viewer/viewer_ops.h"

namespace velk::app {

namespace {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// In seconds, like the sample times.
constexpr double kFlingWindow = 0.08;
constexpr double kNsPerSecond = 1e9;

bool listed(const std::vector<RegionKey>& keys, const RegionKey& key) {
  return std::any_of(keys.begin(), keys.end(), [&](const RegionKey& k) { return RegionKeyEqual{}(k, key); });
}

// The removal reason is asked for only after a failed upload. A lost device is marked on the
// renderer, not torn down here; other failures are logged as unsigned hex, so -2147024809 reads
// 0x80070057.
void judge_upload(ViewerCore& viewer, int32_t code) {
  PageRenderer& r = *viewer.model().workers.renderer;
  const int32_t reason = code != 0 ? r.device_removed_reason() : 0;
  switch (check_upload_result(code, reason)) {
    case UploadVerdict::Ok: break;
    case UploadVerdict::DeviceLost: r.mark_lost(); break;
    case UploadVerdict::Report:
      log_event(LogLevel::Error, LogCategory::Page, fmt::format("GPU: 0x{:08X}", uint32_t(code)));
      break;
  }
}

// The strip's page and the book's current page must agree, so moves go through here instead of
// setting either alone.
void store_position(ViewerModel& m, const StripPosition& p) {
  m.input.strip.position = p;
  m.book.current = p.page;
}

double seconds_now(ViewerCore& viewer) { return double(viewer.host().now_ns()) / kNsPerSecond; }

}  // namespace

StripLayout viewer_strip_layout(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  StripLayout layout;
  layout.fit = m.book.fit.fit;
  layout.zoom = m.book.fit.zoom;
  // Orientations 5 to 8 include a quarter turn, so width and height swap: a 4000 x 3000 page is
  // laid out as 3000 x 4000.
  const bool turned = m.book.orientation >= 5 && m.book.orientation <= 8;
  layout.page_sizes.reserve(m.book.pages.size());
  for (const PageSource& page : m.book.pages) {
    const auto it = m.book.cache.known_page_sizes.find(page);
    if (it == m.book.cache.known_page_sizes.end()) {
      // A page of unknown size still gets an entry, because the strip's page numbers index both
      // this list and the book's pages.
      layout.page_sizes.push_back({});
      continue;
    }
    const PageSize s = it->second;
    layout.page_sizes.push_back({1, turned ? s.height : s.width, turned ? s.width : s.height});
  }
  const PageSize area = viewer.viewer_view_size();
  layout.strip_width = area.width;
  layout.viewport_height = area.height;
  layout.gap = m.frame.page_gap_px;
  return layout;
}

void reconcile_strip_details(PageCache& cache, const std::vector<RegionKey>& wanted,
                             const std::function<std::vector<RegionKey>()>& wider) {
  if (wanted.empty() && cache.decoded_regions.empty() && cache.regions_in_flight.empty()) return;
  LoaderQueue* queue = cache.loader_queue.get();
  // Queued detail jobs left the wanted area: out of the queue, order kept.
  if (queue && !cache.regions_in_flight.empty()) {
    const std::vector<LoaderJob> removed = queue->retain_queued([&](const LoaderJob& job) {
      const std::optional<RegionKey> key = detail_key(job);
      return !key || listed(wanted, *key);
    });
    // A dropped job's key must leave the in-flight set too, or its region would count as requested
    // with no job behind it. The dereference holds because the filter keeps each job that has no
    // detail key.
    for (const LoaderJob& job : removed) cache.regions_in_flight.erase(*detail_key(job));
  }
  // New requests, last first, so the first wanted lands at the front.
  std::vector<const RegionKey*> fresh;
  for (auto cursor = wanted.cbegin();;) {
    const RegionKey* key = next_unfilled_request(cursor, wanted.cend(), cache.decoded_regions, cache.regions_in_flight);
    if (!key) break;
    fresh.push_back(key);
  }
  // Without a queue nothing is marked in flight, so the same regions can be requested on a later
  // pass.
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
    // The wider list is built only when there are pieces to judge. Pieces between the wanted and
    // the wider area are kept but not requested, so a short scroll back finds them still decoded.
    const std::vector<RegionKey> keep = wider();
    std::erase_if(cache.decoded_regions, [&](const auto& entry) { return !listed(keep, entry.first); });
  }
}

void viewer_refresh_strip(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookPages& b = m.book;
  WindowFrame& f = m.frame;
  StripScroll& strip = m.input.strip;
  // 1-3. The position, clamped to the strip or stuck to its end.
  viewer_update_info_panel(viewer);
  // Cleared before the empty-book return, so a refresh with nothing to draw also settles the
  // request.
  m.flow.strip_refresh_pending = false;
  if (b.pages.empty()) return;
  const StripLayout layout = viewer_strip_layout(viewer);
  // Advancing by 0 clamps the old position to the new layout. While stick_to_end is set the end is
  // worked out afresh on each refresh, so it follows page sizes that become known later.
  store_position(m, strip.stick_to_end ? strip_end_position(layout) : strip_advance(layout, strip.position, 0));

  // 4. The pan, within half the overhang of the widest visible page.
  float widest = 0;
  for (const StripPage& p : strip_visible_pages(layout, strip.position, strip.pan_x)) widest = std::max(widest, p.width);
  const float view_width = float(layout.strip_width);
  const float limit = widest > view_width ? (widest - view_width) / 2 : 0.0f;
  // A widest page of 1500 in a view of 1000 allows a pan from -250 to 250; when all visible pages
  // fit, the pan returns to 0.
  strip.pan_x = std::clamp(strip.pan_x, -limit, limit);

  // 5. The drawn pages: decoded ones only; a playing animation's frame.
  std::vector<ImageRef> images;
  std::vector<image::ColorTransformRef> transforms;
  std::vector<PageRect> rects;
  std::vector<uint64_t> drawn;
  bool current_drawn = false;
  // Asked again because the clamp may have changed the pan. Images, transforms, rectangles and
  // page numbers grow together, one entry per drawn page, so an index in one is valid in the
  // others but is not a page number.
  for (const StripPage& p : strip_visible_pages(layout, strip.position, strip.pan_x)) {
    const PageSource& page = b.pages[p.page];
    const auto it = b.cache.decoded_pages.find(page);
    if (it == b.cache.decoded_pages.end()) continue;
    const auto* decoded = std::get_if<ImageRef>(&it->second);
    if (!decoded || !*decoded) continue;
    ImageRef image = *decoded;
    // The slot refers to the images shown by the previous refresh, which is why the shown list is
    // replaced only after this loop.
    for (const AnimationPlayback& a : m.view.animations)
      if (a.playing && a.page == p.page && a.slot < b.shown_images.size()) image = b.shown_images[a.slot];
    images.push_back(std::move(image));
    const auto t = b.cache.page_transforms.find(page);
    transforms.push_back(t != b.cache.page_transforms.end() ? t->second : image::ColorTransformRef{});
    rects.push_back(PageRect{p.x, p.y, p.width, p.height});
    drawn.push_back(p.page);
    if (p.page == strip.position.page) current_drawn = true;
  }

  // 6, 7. The caption, then the detail jobs.
  update_file_name_caption(viewer);
  reconcile_strip_details(b.cache, strip_detail_requests(viewer, 1.0f),
                          [&] { return strip_detail_requests(viewer, 2.0f); });

  // 8. The decoded pieces of the drawn pages.
  std::vector<PieceItem> pieces;
  // Runs after the reconcile, which may have erased pieces. A piece needs a drawn page with the
  // same source, whose image and transform go along with it; the break gives it to the first match
  // only.
  for (const RegionKey& key : strip_detail_requests(viewer, 1.0f)) {
    const auto piece = b.cache.decoded_regions.find(key);
    if (piece == b.cache.decoded_regions.end()) continue;
    for (size_t i = 0; i < drawn.size(); ++i)
      if (page_source_eq(b.pages[drawn[i]], key.page)) {
        pieces.push_back(PieceItem{images[i], piece->second, transforms[i], key});
        break;
      }
  }

  // 9. Uploads; the strip is never right to left.
  if (m.workers.renderer) {
    judge_upload(viewer, m.workers.renderer->upload_pages(images, transforms, false));
    if (m.workers.renderer) m.workers.renderer->set_rectangles(rects);
    if (m.workers.renderer) judge_upload(viewer, m.workers.renderer->upload_pieces(pieces));
  }

  // 10-12.
  viewer.request_redraw();
  f.view_changed = false;
  // The start-up images stand in only until the strip draws its own pages.
  if (!images.empty()) m.startup_images.reset();
  // The vectors are moved out only after the uploads have read them, and before the animation
  // start below.
  b.shown_images = std::move(images);
  b.shown_transforms = std::move(transforms);
  m.view.strip_rects = std::move(rects);
  b.uploaded_right_to_left = false;
  viewer_start_animation(viewer);
  m.view.gdi_copies_stale = true;

  // 13, 14.
  evaluate_title_format(viewer.title_viewer());
  viewer_record_history(viewer);
  // The present mark is for the current page, so a refresh that drew only its neighbours leaves it
  // alone. It is recorded at once only outside a batch and without a renderer.
  if (!current_drawn) return;
  if (f.batch_depth == 0 && !m.workers.renderer)
    record_present_mark(viewer);
  else
    f.present_mark_pending = m.saved.handoff_bench.has_value();
}

// Until the strip's own read-ahead lands: the visible pages, at their
// displayed size, current page first.
void ViewerCore::plan_strip_loads() {
  if (!strip_layout()) return;
  const StripLayout layout = viewer_strip_layout(*this);
  std::vector<LoaderRequest> requests;
  // Only page numbers and sizes are read here, so a pan of 0 will do. The floor of 1 keeps a page
  // 0.4 px wide from asking for a zero-sized decode.
  for (const StripPage& p : strip_visible_pages(layout, model_.input.strip.position, 0))
    requests.push_back(LoaderRequest{model_.book.pages[p.page], kDecode, uint32_t(std::max(p.width, 1.0f)),
                                     uint32_t(std::max(p.height, 1.0f))});
  if (requests.empty()) return;
  plan_loader_requests(*this, requests, requests.size());
}

bool webtoon_scroll_pixels(ViewerCore& viewer, float dy, bool past_end) {
  ViewerModel& m = viewer.model();
  if (!viewer.strip_layout()) return false;
  const StripLayout layout = viewer_strip_layout(viewer);
  const StripPosition to = strip_advance(layout, m.input.strip.position, dy);
  // An unchanged position means the strip could not move that way, or dy was 0; only a real push
  // may turn to the neighbouring book.
  if (to == m.input.strip.position) {
    if (past_end && dy != 0) viewer.turn_past_end(dy > 0);
    return false;
  }
  // Left set, this would make the next refresh jump back to the end.
  m.input.strip.stick_to_end = false;
  m.input.strip.moving_down = dy > 0;
  store_position(m, to);
  viewer.plan_strip_loads();
  viewer.refresh_strip_batched();
  return true;
}

void webtoon_go_to_page(ViewerCore& viewer, uint64_t page) {
  ViewerModel& m = viewer.model();
  if (!viewer.strip_layout() || page >= m.book.pages.size()) return;
  // A running animation would carry the strip away from the page just chosen.
  m.input.scroll.motion.kind = MotionKind::None;
  m.input.strip.stick_to_end = false;
  store_position(m, StripPosition{page, 0});
  viewer.plan_strip_loads();
  viewer.refresh_strip_batched();
}

float scroll_axis_value(const ViewerCore& viewer, bool horizontal) {
  const ViewerModel& m = viewer.model();
  if (horizontal) return viewer.strip_layout() ? m.input.strip.pan_x : m.book.fit.pan_x;
  // The strip's offset counts from the top of its page, so 100 on page 3 and 100 on page 4 look
  // alike; the anchor therefore stores the page as well.
  return viewer.strip_layout() ? m.input.strip.position.offset : m.book.fit.pan_y;
}

// Reads the animation's axis, so the animation must be set up before this call.
void viewer_mark_scroll_start(ViewerCore& viewer) {
  ScrollAnimation& s = viewer.model().input.scroll;
  s.anchor_page = viewer.model().book.current;
  s.anchor_value = scroll_axis_value(viewer, s.horizontal);
}

void viewer_end_drag(ViewerCore& viewer) {
  PointerInput& in = viewer.model().input;
  if (in.pan_drag == 0) return;
  // Cleared before the capture is released, so a call that comes back in during the release
  // returns at the guard.
  in.pan_drag = 0;
  viewer.host().set_capture(false);
  viewer.host().set_cursor(ViewerCursor::Arrow);
  if (!viewer.strip_layout() || in.samples.size() < 2) return;
  const VelocitySample last = in.samples.back();
  // The last sample meets its own limit, so the search cannot fail. With samples at 1.00, 1.05 and
  // 1.10 s the limit is 1.02 and the one at 1.05 is taken.
  const auto first = std::find_if(in.samples.begin(), in.samples.end(),
                                  [&](const VelocitySample& s) { return s.time >= last.time - kFlingWindow; });
  const double dt = last.time - first->time;
  // A lone sample in the window gives 0, which must not reach the division.
  if (dt <= 0) return;
  // The pointer moving up scrolls down the strip.
  const auto v = float((first->y - last.y) / dt);
  if (std::fabs(v) < kFlingStopVelocity) return;
  in.scroll = ScrollAnimation{};
  in.scroll.motion = ScrollMotion{MotionKind::Momentum, 0, v, seconds_now(viewer)};
  viewer_mark_scroll_start(viewer);
  viewer.request_redraw();
}

}  // namespace velk::app
