/*
 * Moves loader results into the page cache and decides which sharper regions to decode for zoomed
 * pages. viewer_on_decoded drains the channel and sorts each result by its job: region jobs go to
 * the strip or paged detail handler, thumbnail jobs to the thumbnail maker, and whole pages into
 * the cache. The paged view has one pending and one shown detail, and viewer_detail_pass asks for
 * another only when neither covers what is wanted. The strip keeps many regions by key instead.
 * Results from an older load generation are not stored as pages or strip regions.
 */
#include "app/ui/viewer/pages/decoded.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/loading/copy_image.h"
#include "app/core/loading/page_pieces.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/strip.h"

namespace velk::app {

namespace {

// A function-local thread_local gives each thread its own planner, empty until one is set; while
// it is empty the built-in planning is used.
DetailPlanner& detail_planner() {
  thread_local DetailPlanner planner;
  return planner;
}
StripDetailPlanner& strip_detail_planner() {
  thread_local StripDetailPlanner planner;
  return planner;
}

// Orientations 5 to 8 swap the axes, so an image stored as 4000 x 3000 with pending orientation 6
// counts as 3000 x 4000.
PageSize oriented_size(const image::DecodedImage& image) {
  return image.pending_orientation >= 5 ? PageSize{image.full_height, image.full_width}
                                        : PageSize{image.full_width, image.full_height};
}

std::string page_display_path(const PageSource& page) {
  if (const auto* file = std::get_if<FilePage>(&page)) return path_display_text(file->path);
  return page_display_name(page);
}

// Leaves out the region's position on purpose: two keys with the same page and output size belong
// to the same zoom, even if the view has been panned between them.
bool same_detail_target(const RegionKey& a, const RegionKey& b) {
  return page_source_eq(a.page, b.page) && a.output_width == b.output_width && a.output_height == b.output_height;
}

// A detail the renderer refused for a reason other than a lost device.
void log_refused_detail(const RegionKey& key, int32_t code) {
  log_event(LogLevel::Error, LogCategory::Page,
            fmt::format("{}: the detail image was refused (0x{:08X})", page_display_path(key.page), uint32_t(code)));
}

// Frees the pending slot, shows the result if it still suits the view, then runs the detail pass
// again, because the view may have moved while the region was being decoded.
void take_paged_detail(ViewerCore& viewer, const RegionKey& key, const LoaderResult& result) {
  ViewerModel& m = viewer.model();
  PageCache& cache = m.book.cache;
  // A late answer to an earlier request must not clear the slot of a newer one, so the whole key
  // has to match.
  if (cache.pending_detail && RegionKeyEqual{}(*cache.pending_detail, key)) cache.pending_detail.reset();
  const std::optional<RegionKey> wanted = viewer_request_detail(viewer);
  const auto* decoded = std::get_if<DecodedPage>(&result.outcome);
  // What is wanted is worked out afresh. A result for the same zoom is shown even if its region is
  // no longer quite the right one; a result for another zoom is dropped.
  if (wanted && decoded && same_detail_target(*wanted, key)) {
    // The detail goes over the page image on screen.
    std::shared_ptr<const image::DecodedImage> page_image;
    if (const auto it = cache.decoded_pages.find(key.page); it != cache.decoded_pages.end())
      if (const auto* held = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second)) page_image = *held;
    if (auto& renderer = m.workers.renderer) {
      const int32_t code = renderer->set_detail(PieceItem{page_image, decoded->image, decoded->transform, key});
      if (device_lost_code(code))
        renderer->mark_lost();
      else if (code != 0)
        log_refused_detail(key, code);
      // The key is recorded even when the renderer refused the image. Otherwise the pass below
      // would find the region uncovered and request the same decode over and over.
      m.flow.shown_detail = key;
      viewer.request_redraw();
    }
  }
  viewer_detail_pass(viewer);
}

// Keeps a strip region only if it belongs to the current load generation and is still among the
// requests within two view heights of the page area.
void take_strip_detail(ViewerCore& viewer, const RegionKey& key, const LoaderResult& result) {
  ViewerModel& m = viewer.model();
  PageCache& cache = m.book.cache;
  // Cleared before the checks below, so that a failed or outdated region doesn't stay marked as in
  // flight.
  cache.regions_in_flight.erase(key);
  const auto* decoded = std::get_if<DecodedPage>(&result.outcome);
  if (result.job.generation != cache.load_generation || !decoded) return;
  const std::vector<RegionKey> wanted = strip_detail_requests(viewer, 2.0f);
  const bool still_wanted =
      std::any_of(wanted.begin(), wanted.end(), [&](const RegionKey& w) { return RegionKeyEqual{}(w, key); });
  if (!still_wanted) return;
  cache.decoded_regions[key] = decoded->image;
  m.flow.strip_refresh_pending = true;
  // While the strip moves, the refresh is only noted as pending; at rest it is done at once and
  // the note is taken back.
  if (!m.flow.strip_moving) {
    m.flow.strip_refresh_pending = false;
    viewer.refresh_after_turn();
  }
}

// After a batch: a shown page whose decode is too small for its displayed
// size makes one re-plan.
void replan_if_too_small(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const PageCache& cache = m.book.cache;
  const Spread s = viewer.visible_page_range();
  std::vector<PageSize> sizes;
  for (uint64_t i = s.first; i < s.end; ++i) {
    const auto it = cache.known_page_sizes.find(m.book.pages[i]);
    // The layout needs the size of each page in the spread, so a single unknown size ends the
    // check.
    if (it == cache.known_page_sizes.end()) return;
    sizes.push_back(it->second);
  }
  if (sizes.empty()) return;
  const PageSize area = viewer.viewer_view_size();
  const std::vector<PageRect> rects = layout_spread(sizes, area.width, area.height, m.book.view.layout == 1,
                                                    viewer.view_fit(), m.book.orientation);
  for (size_t k = 0; k < rects.size(); ++k) {
    const PageSource& page = m.book.pages[s.first + k];
    // A page already being decoded is skipped, since its new result will bring this check round
    // again.
    if (cache.pages_in_flight.contains(page)) continue;
    const auto w = uint32_t(std::max(1.0f, std::round(rects[k].width)));
    const auto h = uint32_t(std::max(1.0f, std::round(rects[k].height)));
    if (!cached_decode_fits(cache.decoded_pages, page, w, h)) {
      // One refresh plans for the whole view, so the loop ends at the first page that is too
      // small.
      refresh_page_cache(viewer);
      return;
    }
  }
}

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// Returns null for a page that isn't cached, for one whose entry is an error text and for an empty
// image pointer, so callers need a single test.
const image::DecodedImage* cached_image(const ViewerModel& m, const PageSource& page) {
  const auto it = m.book.cache.decoded_pages.find(page);
  if (it == m.book.cache.decoded_pages.end()) return nullptr;
  const auto* image = std::get_if<ImageRef>(&it->second);
  return image && *image ? image->get() : nullptr;
}

// The page's target when it needs detail at its shown rectangle.
std::optional<PageSize> page_detail_target(const ViewerModel& m, const PageSource& page, const PageRect& rect) {
  // Needs both the decoded image and the format recorded when its result arrived; without either
  // the page gets no detail.
  const image::DecodedImage* image = cached_image(m, page);
  const auto format = m.book.formats.find(page);
  if (!image || format == m.book.formats.end()) return std::nullopt;
  const DetailPage detail{image->full_width,         image->full_height, image->stored_width,
                          image->stored_height,      image->pending_orientation,
                          image::ImageFormat(format->second), rect.width, rect.height};
  return detail_target(detail, m.book.orientation);
}

// Joins the turn still owed to the image with the one chosen for the book. Without a cached image
// the first part is orientation 1, which changes nothing.
Orientation combined_orientation(const ViewerModel& m, const PageSource& page) {
  const image::DecodedImage* image = cached_image(m, page);
  return compose_orientations(image ? image->pending_orientation : Orientation(1), m.book.orientation);
}

// The paged view's one detail request: the first shown page needing detail
// that is visible, asked over the page area enlarged by a quarter each side.
std::optional<RegionKey> paged_detail_request(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (viewer.strip_layout() || m.book.pages.empty()) return std::nullopt;
  const Spread s = viewer.visible_page_range();
  std::vector<PageSize> sizes;
  for (uint64_t i = s.first; i < s.end; ++i) {
    const image::DecodedImage* image = cached_image(m, m.book.pages[i]);
    // The spread is laid out from the decoded images' full sizes, so no detail is asked for until
    // each of its pages is decoded.
    if (!image) return std::nullopt;
    sizes.push_back(image->pending_orientation >= 5 ? PageSize{image->full_height, image->full_width}
                                                    : PageSize{image->full_width, image->full_height});
  }
  if (sizes.empty()) return std::nullopt;
  const PageSize area = viewer.viewer_view_size();
  const std::vector<PageRect> rects = layout_spread(sizes, area.width, area.height, m.book.view.layout == 1,
                                                    viewer.view_fit(), m.book.orientation);
  const float w = float(area.width), h = float(area.height);
  for (size_t k = 0; k < rects.size(); ++k) {
    const PageSource& page = m.book.pages[s.first + k];
    const std::optional<PageSize> target = page_detail_target(m, page, rects[k]);
    if (!target) continue;
    const Orientation o = combined_orientation(m, page);
    // The page must touch the real view first; the enlarged area alone would also pick a page
    // lying just outside it. For a 1600 x 1200 view the enlarged area starts at -400, -300 and
    // measures 2400 x 1800, so short pans stay within the decoded region.
    if (!visible_image_rect(rects[k], PageRect{0, 0, w, h}, o, target->width, target->height)) continue;
    const std::optional<ImageRect> wide =
        visible_image_rect(rects[k], PageRect{-w / 4, -h / 4, 1.5f * w, 1.5f * h}, o, target->width, target->height);
    if (!wide) continue;
    return RegionKey{page, wide->x, wide->y, wide->width, wide->height, target->width, target->height};
  }
  return std::nullopt;
}

}  // namespace

// Cuts the part of each strip page near the view into tiles. With margin 2 and a view 1000 high,
// the area searched starts at -2000 and is 5000 high. Pages that need no detail or have no part in
// that area are left out.
std::vector<StripPiece> strip_pieces(const ViewerCore& viewer, float margin) {
  const ViewerModel& m = viewer.model();
  std::vector<StripPiece> out;
  if (!viewer.strip_layout()) return out;
  const PageSize area = viewer.viewer_view_size();
  const float w = float(area.width), h = float(area.height);
  const PageRect viewport{0, -margin * h, w, (2 * margin + 1) * h};
  for (const StripPage& shown : strip_visible_within(viewer, margin)) {
    const PageSource& page = m.book.pages[shown.page];
    const PageRect rect{shown.x, shown.y, shown.width, shown.height};
    const std::optional<PageSize> target = page_detail_target(m, page, rect);
    if (!target) continue;
    const Orientation o = combined_orientation(m, page);
    const std::optional<ImageRect> part = visible_image_rect(rect, viewport, o, target->width, target->height);
    if (!part) continue;
    // The focus given to piece_tiles is the middle of the page's visible part, unless the page
    // lies under the centre of the view. A tiny square at that centre, mapped to image
    // coordinates, then replaces it.
    double fx = part->x + part->width / 2.0, fy = part->y + part->height / 2.0;
    if (const std::optional<ImageRect> focus =
            visible_image_rect(rect, PageRect{w / 2, h / 2, 0.01f, 0.01f}, o, target->width, target->height)) {
      fx = focus->x + focus->width / 2.0;
      fy = focus->y + focus->height / 2.0;
    }
    out.push_back(StripPiece{page, piece_tiles(*part, *target, fx, fy)});
  }
  return out;
}

std::optional<RegionKey> detail_key(const LoaderJob& job) {
  if (!job.region) return std::nullopt;
  const image::PageRegion& r = *job.region;
  return RegionKey{job.source, r.x, r.y, r.width, r.height, r.target_width, r.target_height};
}

// The edges are added in 64 bits so that large coordinates can't wrap. A slot at x 100 with width
// 800 ends at 900: it holds a region at 300 with width 500, but not one with width 700, which ends
// at 1000.
bool detail_covers(const RegionKey& slot, const RegionKey& wanted) {
  return same_detail_target(slot, wanted) && slot.x <= wanted.x && slot.y <= wanted.y &&
         uint64_t(wanted.x) + wanted.width <= uint64_t(slot.x) + slot.width &&
         uint64_t(wanted.y) + wanted.height <= uint64_t(slot.y) + slot.height;
}

void set_detail_planner(DetailPlanner planner) { detail_planner() = std::move(planner); }

std::optional<RegionKey> viewer_request_detail(const ViewerCore& viewer) {
  // The GDI painter drops detail images: asking for one would repeat forever.
  if (!viewer.model().workers.renderer) return std::nullopt;
  return detail_planner() ? detail_planner()(viewer) : paged_detail_request(viewer);
}

void set_strip_detail_planner(StripDetailPlanner planner) { strip_detail_planner() = std::move(planner); }

std::vector<RegionKey> strip_detail_requests(const ViewerCore& viewer, float margin) {
  if (strip_detail_planner()) return strip_detail_planner()(viewer, margin);
  std::vector<RegionKey> keys;
  for (const StripPiece& piece : strip_pieces(viewer, margin))
    for (const PieceTile& t : piece.tiles)
      keys.push_back(RegionKey{piece.page, t.x, t.y, t.width, t.height, t.target_width, t.target_height});
  return keys;
}

void viewer_on_decoded(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const auto& channel = m.workers.loader_results;
  if (!channel) return;
  PageCache& cache = m.book.cache;
  bool changed = false;
  while (std::optional<LoaderResult> r = channel->try_receive()) {
    const PageSource& page = r->job.source;
    // Stored before the result is sorted, so region and thumbnail results teach the format too. A
    // failed read leaves an earlier known format in place.
    if (r->format != kFormatReadFailed) m.book.formats[page] = r->format;
    if (const std::optional<RegionKey> key = detail_key(r->job)) {
      if (viewer.strip_layout())
        take_strip_detail(viewer, *key, *r);
      else
        take_paged_detail(viewer, *key, *r);
      continue;
    }
    if (r->job.generation == kThumbnailGeneration) {
      if (const auto* decoded = std::get_if<DecodedPage>(&r->outcome)) viewer_make_thumbnail(viewer, page, *decoded);
      continue;
    }
    cache.pages_in_flight.erase(page);
    // The in-flight mark is already gone at this point. A result from before a generation change,
    // or for a page no longer wanted, is dropped without a view update.
    if (r->job.generation != cache.load_generation || !cache.wanted_pages.contains(page)) continue;
    if (const auto* decoded = std::get_if<DecodedPage>(&r->outcome)) {
      cache.decoded_pages[page] = decoded->image;
      cache.known_page_sizes[page] = oriented_size(*decoded->image);
      if (decoded->transform)
        cache.page_transforms[page] = decoded->transform;
      else
        cache.page_transforms.erase(page);
    } else {
      const std::string& error = std::get<std::string>(r->outcome);
      log_event(LogLevel::Error, LogCategory::Page, page_display_path(page) + ": " + error);
      // The error takes the image's place in the cache, so the page has an entry that the view can
      // tell apart from one still loading.
      cache.decoded_pages[page] = error;
    }
    changed = true;
  }
  // Region and thumbnail results don't set the flag; their handlers look after their own redraws.
  if (!changed) return;
  viewer.preupload_nearby_pages();
  if (viewer.strip_layout()) {
    if (m.flow.strip_moving) {
      m.flow.strip_refresh_pending = true;
    } else {
      viewer.refresh_after_turn();
    }
    return;
  }
  viewer.refresh_after_turn();
  // Comes after the refresh and only for the paged view, as the sizes just learnt may have changed
  // the layout.
  replan_if_too_small(viewer);
}

void viewer_detail_pass(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Stops the settle timer first, so one firing leads to one pass, and a pass started by a result
  // makes a waiting timer needless.
  viewer.host().kill_timer(kSettleTimer);
  const std::optional<RegionKey> wanted = viewer_request_detail(viewer);
  PageCache& cache = m.book.cache;
  if (!wanted) {
    // The exchange forgets the shown detail and tells whether there was one, so the renderer is
    // cleared and redrawn once, not on each idle pass.
    if (std::exchange(m.flow.shown_detail, std::nullopt)) {
      if (auto& r = m.workers.renderer) r->clear_details();
      viewer.request_redraw();
    }
    return;
  }
  const bool covered = (m.flow.shown_detail && detail_covers(*m.flow.shown_detail, *wanted)) ||
                       (cache.pending_detail && detail_covers(*cache.pending_detail, *wanted));
  if (covered || !cache.loader_queue) return;
  // Marked as pending before the job is submitted, so that further passes see the region as
  // covered until its result frees the slot.
  cache.pending_detail = *wanted;
  LoaderJob job;
  job.source = wanted->page;
  job.region = image::PageRegion{wanted->x, wanted->y, wanted->width, wanted->height, wanted->output_width,
                                 wanted->output_height};
  job.generation = cache.load_generation;
  loader_submit(*cache.loader_queue, std::move(job));
}

void ViewerCore::on_decoded() {
  ++decoded_drains_;
  viewer_on_decoded(*this);
}

}  // namespace velk::app
