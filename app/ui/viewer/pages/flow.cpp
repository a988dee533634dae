/*
 * Carries the viewer through a book: page jumps, turns past either end, changes of layout, and
 * closing. The paged jump and the layout change both end in viewer_after_page_change, which
 * settles the fit, refills the page cache, updates the view and then records the reading position.
 * In the strip layout a jump goes to webtoon_go_to_page instead. Settings and the per-book record
 * are saved from here as the layout changes. Most steps are free functions on the shared
 * ViewerModel, with thin ViewerCore methods forwarding to them.
 */
#include "app/ui/viewer/pages/flow.h"

#include <cfloat>
#include <set>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/turning.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/animation.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/strip.h"

namespace velk::app {

namespace {

constexpr uint8_t kStartCenter = 1;
constexpr uint8_t kFitWindowAlways = 1;

// A layout value outside these four, such as 3, has no book mode, and the record is then made
// without one.
std::optional<BookMode> book_mode(uint8_t layout) {
  switch (layout) {
    case 0: return BookMode::TwoPagesLtr;
    case 1: return BookMode::TwoPagesRtl;
    case 2: return BookMode::Single;
    case 4: return BookMode::Webtoon;
  }
  return std::nullopt;
}

void show_notice(ViewerCore& viewer, std::vector<std::string> lines) { viewer.set_notice(std::move(lines), 0); }

}  // namespace

void save_settings_file(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  save_settings(saved.save_channel.get(), saved.config.config_dir, saved.config.settings,
                viewer.model().flow.double_direction == kLayoutRightToLeft, saved.config.settings_document);
}

// FLT_MAX stands for an edge rather than a distance. Right-to-left books start at the opposite
// horizontal edge from the others, with the same vertical one.
StartPan start_pan(uint8_t start_setting, uint8_t layout) {
  if (start_setting == kStartCenter) return {};
  if (layout == kLayoutRightToLeft) return {-FLT_MAX, FLT_MAX};
  return {FLT_MAX, FLT_MAX};
}

// With the zoom locked, fit and zoom carry over and only the pan may restart. The position lock
// counts only together with the zoom lock. Unlocked, a manual zoom falls back to the last fit: a
// page left at FitMode::Zoom after a window fit opens the next one fitted to the window.
ViewFit fit_after_page_change(const ViewFit& old, const LastFit& last_fit, bool zoom_locked, bool position_locked,
                              StartPan pan) {
  ViewFit fit = old;
  if (zoom_locked) {
    if (!position_locked) {
      fit.pan_x = pan.x;
      fit.pan_y = pan.y;
    }
    return fit;
  }
  if (fit.fit == FitMode::Zoom) {
    fit.fit = last_fit.fit;
    fit.zoom = last_fit.zoom;
  }
  fit.pan_x = pan.x;
  fit.pan_y = pan.y;
  return fit;
}

void viewer_stop_animation_players(ViewerCore& viewer) { stop_viewer_animations(viewer); }

void viewer_after_page_change(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  viewer_clear_notice(viewer);
  // The view update keeps a page that stays shown at its size playing and
  // stops the others.
  const StartPan pan = start_pan(m.settings().start, m.book.view.layout);
  const bool zoom_locked = m.saved.zoom_lock.kind != ZoomLock::Kind::None;
  // The fit is settled before the renderer gets the view and before the cache is refreshed, so
  // both work from the new page's fit instead of the old one.
  m.book.fit = fit_after_page_change(m.book.fit, m.flow.last_fit, zoom_locked, m.saved.lock_position, pan);
  if (auto& r = m.workers.renderer) r->set_view(viewer.view_fit(), m.book.orientation);
  evaluate_title_format(viewer.title_viewer());
  refresh_page_cache(viewer);
  m.flow.fit_window_pending = m.settings().fit_window == kFitWindowAlways;
  viewer.refresh_after_turn();
  record_reading_position(viewer);
}

void viewer_turn_past_end(ViewerCore& viewer, bool forward) {
  ViewerModel& m = viewer.model();
  const int8_t d = forward ? 1 : -1;
  switch (m.settings().book_end) {
    case kBookEndWrap:
      // Going back from the start wraps to the last page; the inner test keeps an empty book from
      // computing 0 - 1.
      viewer.go_to_page(forward ? 0 : (viewer.page_count() ? viewer.page_count() - 1 : 0));
      return;
    case kBookEndStop: show_notice(viewer, {first_last_page_notice(forward)}); return;
    case kBookEndAsk: break;
    default: viewer_open_neighbour_book(viewer, d, !forward); return;
  }
  const NeighbourLookup neighbour = lookup_neighbour(viewer, d);
  const uint64_t now = viewer.host().now_ns();
  BookFlow& flow = m.flow;
  // A second turn in the same direction within kTurnAskNs confirms the move. The times are
  // unsigned, so a clock reading earlier than the stored one is tested first; the subtraction
  // would otherwise wrap to a huge value and the ask would seem to have run out.
  if (flow.turn_ask && flow.turn_ask->direction == d &&
      (now < flow.turn_ask->time_ns || now - flow.turn_ask->time_ns < kTurnAskNs)) {
    flow.turn_ask.reset();
    viewer_open_neighbour_book(viewer, d, !forward);
    return;
  }
  // A first turn, a late one or one the other way starts a new ask, replacing any earlier one.
  flow.turn_ask = TurnAsk{d, now};
  const std::string way(app_msg_text(forward ? AppMsg::NoticeNextBook : AppMsg::NoticePreviousBook));
  std::string second;
  switch (neighbour.state) {
    case NeighbourLookup::State::Known:
      second = format_app_message(AppMsg::NoticeTurnOnceMoreGo, {{"way", way}, {"name", file_name_text(neighbour.path)}});
      break;
    case NeighbourLookup::State::None:
      // With no book to go to there is nothing to confirm, so the ask is withdrawn and the next
      // turn looks again.
      flow.turn_ask.reset();
      second = format_app_message(AppMsg::NoticeNoBook, {{"way", way}});
      break;
    case NeighbourLookup::State::Unknown:
      second = format_app_message(AppMsg::NoticeTurnOnceMoreGo2, {{"way", way}});
      break;
  }
  show_notice(viewer, {first_last_page_notice(forward), std::move(second)});
}

void viewer_save_book_record(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Also covers an empty book, where current is 0 and the page count is 0.
  if (m.book.current >= m.book.pages.size()) return;
  const std::set<std::string> solo(m.book.solo.begin(), m.book.solo.end());
  std::optional<RememberedBook> record = make_book_record(m.book.pages[m.book.current], solo, m.book.view.cover,
                                                          book_mode(m.book.view.layout));
  if (!record) return;
  remember_book(m.saved.books, std::move(*record));
  save_books_file(m.saved.save_channel.get(), m.saved.config.config_dir, m.saved.books);
}

void viewer_set_view_mode(ViewerCore& viewer, bool cover, uint8_t layout) {
  ViewerModel& m = viewer.model();
  // Remembers the last paired direction, so that leaving and re-entering a two-page layout can
  // keep it. It has to be set before save_settings_file, which writes it out.
  if (layout_pairs_pages(layout)) m.flow.double_direction = layout;
  // A zoom or fit chosen for one kind of layout isn't carried into another; switching within a
  // kind keeps it.
  if (layout_kind(layout) != layout_kind(m.book.view.layout)) m.book.fit.fit = FitMode::Window;
  m.flow.strip_moving = false;
  m.book.view.cover = cover;
  m.book.view.layout = layout;
  SettingsRecord& settings = m.saved.config.settings;
  settings.cover = cover ? 1 : 0;
  settings.layout = layout;
  save_settings_file(viewer);
  m.flow.book_cover = cover;
  m.flow.book_layout = layout;
  viewer_save_book_record(viewer);
  notify_settings_window(viewer);
  viewer_after_page_change(viewer);
}

void viewer_toggle_right_to_left(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const bool paired = layout_pairs_pages(m.book.view.layout);
  // In a layout without pairs the remembered direction is flipped instead. If it was right to
  // left, a single-page view stays as it is and left to right is saved for the next two-page
  // layout.
  const uint8_t old = paired ? m.book.view.layout : m.flow.double_direction;
  const uint8_t now = old == kLayoutRightToLeft ? kLayoutLeftToRight : kLayoutRightToLeft;
  if (paired) {
    viewer_set_view_mode(viewer, m.book.view.cover, now);
  } else {
    m.flow.double_direction = now;
    save_settings_file(viewer);
  }
  // Shown last, because viewer_set_view_mode ends in viewer_after_page_change, which clears the
  // notice.
  show_notice(viewer, {std::string(app_msg_text(now == kLayoutLeftToRight ? AppMsg::NoticeReadsLeftToRight
                                                                          : AppMsg::NoticeReadsRightToLeft))});
}

// The pages must be in place first, as the saved record is looked up by the current page's book
// key. Without a record the book starts with no solo pages.
void viewer_restore_book_view(ViewerCore& viewer) {
  BookPages& b = viewer.model().book;
  b.solo.clear();
  if (b.current < b.pages.size()) {
    const auto& books = viewer.model().saved.books;
    if (const auto it = books.find(book_key(b.pages[b.current])); it != books.end())
      b.solo.insert(it->second.solo.begin(), it->second.solo.end());
  }
  b.shift_history.clear();
}

void viewer_close_book(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookPages& b = m.book;
  m.flow.strip_moving = false;
  m.zoom.scroll.motion.kind = MotionKind::None;
  // Takes the waiting jobs out of the queue. A job already being decoded can't be recalled this
  // way, so the new generation below makes viewer_on_decoded drop its page when it arrives.
  if (b.cache.loader_queue) take_queued_requests(*b.cache.loader_queue);
  ++b.cache.load_generation;
  b.cache.pending_detail.reset();
  b.pages.clear();
  b.current = 0;
  m.zoom.strip_offset = 0;
  m.zoom.strip_anchored_end = false;
  b.cache.decoded_pages.clear();
  b.cache.known_page_sizes.clear();
  b.formats.clear();
  b.cache.page_transforms.clear();
  b.cache.wanted_pages.clear();
  b.cache.pages_in_flight.clear();
  b.cache.decoded_regions.clear();
  b.cache.regions_in_flight.clear();
  b.pending_colour.clear();
  b.thumbnails.clear();
  b.thumbnail_requests.clear();
  viewer_stop_animation_players(viewer);
  reset_neighbour_listing(viewer);
  m.flow.source_job.reset();
  stop_folder_watch(viewer);
  b.shuffle.reset();
  b.remembered.reset();
  b.resume.reset();
  b.solo.clear();
  b.shift_history.clear();
  m.flow.turn_ask.reset();
  m.flow.shown_detail.reset();
  m.startup_images.reset();
  viewer.reset_shown_view();
  m.view.gdi_copies_stale = true;
  viewer_close_info_panel(viewer);
  // Refreshes only after the book's state has been emptied, so that the view and the title are
  // built from no pages.
  viewer.refresh_after_turn();
  evaluate_title_format(viewer.title_viewer());
  viewer_refresh_cursor(viewer);
}

Spread viewer_visible_page_range(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (viewer.strip_layout()) {
    const std::vector<StripPage> shown = strip_visible(viewer);
    // The end is one past the last page: a strip showing pages 4 to 6 gives 4 and 7. If the strip
    // shows nothing, the spread list below answers instead.
    if (!shown.empty()) return Spread{shown.front().page, shown.back().page + 1};
  }
  const ViewerSpreads s = viewer.viewer_spreads();
  if (s.spreads.empty() || m.book.pages.empty()) return {};
  return s.spreads[std::min<size_t>(s.current, s.spreads.size() - 1)];
}

void viewer_go_to_page(ViewerCore& viewer, uint64_t page) {
  ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return;
  page = std::min<uint64_t>(page, m.book.pages.size() - 1);
  if (viewer.strip_layout()) {
    m.book.moved_forward = page >= m.book.current;
    webtoon_go_to_page(viewer, page, 0);
    return;
  }
  const ViewerSpreads s = viewer.viewer_spreads();
  const size_t target = spread_index_of(s.spreads, page);
  // A page inside the spread already shown is no move: with pages 4 and 5 on screen, going to 5
  // does nothing. Otherwise current becomes the first page of the target spread, not the page
  // asked for.
  if (target == s.current) return;
  m.book.moved_forward = target > s.current;
  m.book.current = s.spreads[target].first;
  m.zoom.strip_offset = 0;
  viewer.viewer_after_page_change();
}

void viewer_random_page(ViewerCore& viewer) {
  const uint64_t n = viewer.model().book.pages.size();
  // Guards the remainder below against division by zero. The draw may land on the page already
  // shown.
  if (n == 0) return;
  viewer_go_to_page(viewer, shuffle_draw() % n);
}

Spread ViewerCore::visible_page_range() const { return viewer_visible_page_range(*this); }

void ViewerCore::save_book_record() { viewer_save_book_record(*this); }

void ViewerCore::go_to_page(uint64_t page) { viewer_go_to_page(*this, page); }

void ViewerCore::turn_past_end(bool forward) { app::viewer_turn_past_end(*this, forward); }

// The member hides the free function of the same name, so the app:: prefix is needed to reach it
// here and in the two methods below.
void ViewerCore::viewer_after_page_change() { app::viewer_after_page_change(*this); }

void ViewerCore::viewer_restore_book_view() { app::viewer_restore_book_view(*this); }

void ViewerCore::viewer_close_book() { app::viewer_close_book(*this); }

}  // namespace velk::app
