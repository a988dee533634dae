/*
 * Renders the title from the viewer's state, then compares the page and zoom texts with those of
 * the previous call to decide what to log and whether to show a notice. The log and the notice
 * keep separate previous values in TitleRefreshState, because the log also starts afresh with each
 * new location. The position text is the one piece of state outside the viewer; it sits behind a
 * mutex so that another thread can ask for it through try_position_text.
 */
#include "app/core/command/title_refresh.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/core/base/paths.h"
#include "app/core/book/turning_viewer.h"
#include "app/core/store/record_rows.h"
#include "kit/core/fatal.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

constexpr size_t kNoticeChars = 90;

struct PositionText {
  std::mutex lock;
  std::string text;
};
// A function-local static is built on first use, and C++ makes that safe when two threads arrive
// together.
PositionText& position() {
  static PositionText p;
  return p;
}

void set_position_text(std::string text) {
  PositionText& p = position();
  const std::lock_guard lock(p.lock);
  p.text = std::move(text);
}

void show_title(TitleViewer& viewer, std::string title) {
  viewer.title_state().title = std::move(title);
  viewer.set_window_title(viewer.title_state().title);
  viewer.paint_title_bar();
  viewer.update_status_bar();
}

// Spread counts from zero and its end is exclusive: first 4, end 6 of 20 pages gives "5-6 / 20",
// and first 4, end 5 gives "5 / 20".
std::string page_text(const Spread& shown, uint64_t count) {
  if (shown.end >= shown.first + 2) return fmt::format("{}-{} / {}", shown.first + 1, shown.end, count);
  return fmt::format("{} / {}", shown.first + 1, count);
}

std::string zoom_text(const TitleViewer& viewer) {
  const ViewFit fit = viewer.view_fit();
  return title_zoom_text(uint32_t(fit.fit), fit.zoom);
}

// The zoom the {zoom} keyword shows; none in fit-window mode or without a layout.
std::optional<float> shown_zoom(const TitleViewer& viewer) {
  const ViewFit fit = viewer.view_fit();
  if (fit.fit == FitMode::Window) return std::nullopt;
  const auto layout = viewer.spread_layout();
  if (!layout) return std::nullopt;
  const auto [view_w, view_h] = viewer.view_size();
  if (viewer.page_layout() != kLayoutWebtoon)
    return spread_zoom_factor(*layout, view_w, view_h, fit, viewer.orientation());
  // In the strip the factor is the current page's drawn width over its own width. A page whose
  // size isn't known yet reads as 1.0.
  const auto& sizes = viewer.known_page_sizes();
  const auto it = sizes.find(size_t(viewer.current_page()));
  if (it == sizes.end()) return 1.0f;
  // A width of zero would otherwise divide by zero below.
  const uint32_t w = std::max<uint32_t>(it->second.width, 1);
  float d = 0;
  switch (fit.fit) {
    case FitMode::Width: d = float(view_w); break;
    // Shrinks to the view but never enlarges: in a view 1000 px wide, a page of 2000 gives 0.5 and
    // one of 800 gives 1.0.
    case FitMode::Height: d = float(std::min(it->second.width, view_w)); break;
    // Rounded to whole pixels, so the result can differ slightly from the set zoom: 333 px at 0.5
    // becomes 167 px, about 0.5015.
    default: d = std::floor(float(it->second.width) * fit.zoom + 0.5f); break;
  }
  return std::max(d, 1.0f) / float(w);
}

// Empty text counts as blank too. The range from tab to carriage return covers the ASCII line and
// tab characters; bytes of multi-byte UTF-8 characters fall outside it whether char is signed or
// not.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

void evaluate_title_format(TitleViewer& viewer) {
  const std::span<const PageSource> pages = viewer.pages();
  const uint64_t count = pages.size();
  // Returns before the remembered texts are touched, so they outlast a spell without pages.
  if (count == 0) {
    show_title(viewer, std::string(kAppName));
    return;
  }
  const SettingsRecord& settings = viewer.settings();
  if (settings.title_len > kTitleCapacity) fatal("a stored title longer than its buffer");
  std::string_view tmpl = settings.title_text();
  // A template that isn't valid UTF-8 is replaced by an empty one before rendering.
  if (!is_valid_utf8(tmpl)) tmpl = {};

  const Spread shown = viewer.visible_page_range();
  TitleContext ctx;
  const std::optional<float> zoom = shown_zoom(viewer);
  ctx.zoom_shown = zoom.has_value();
  ctx.zoom = zoom.value_or(1.0f);
  ctx.pages = pages;
  ctx.sizes = &viewer.known_page_sizes();
  ctx.details = &viewer.known_page_details();
  ctx.first = size_t(shown.first);
  ctx.end = size_t(shown.end);
  ctx.orientation = viewer.orientation();
  std::string title = render_title(tmpl, ctx).text;
  show_title(viewer, is_blank(title) ? std::string(kAppName) : std::move(title));

  TitleRefreshState& state = viewer.title_state();
  // Guards the index into pages; when the range starts past the end, only logging and the position
  // text are skipped.
  if (shown.first < count) {
    const std::string location = page_container_path(pages[shown.first]);
    if (!state.logged_location || !same_path(*state.logged_location, location)) {
      log_event(LogLevel::Info, LogCategory::Book,
                format_app_message(AppMsg::LogOpened, {{"path", path_display_text(location)}}));
      state.logged_location = location;
      // Without this, going from "1 / 20" in one book to "1 / 20" in the next would log no page
      // and leave the old location in the position text.
      state.logged_page.reset();
    }
    std::string page = page_text(shown, count);
    std::string zoom_label = zoom_text(viewer);
    // On the same page only a changed zoom is logged. With a new page the zoom is stored silently,
    // so one turn doesn't write two lines.
    if (state.logged_page == page) {
      if (state.logged_zoom != zoom_label) log_event(LogLevel::Info, LogCategory::Page, zoom_label);
      state.logged_zoom = std::move(zoom_label);
    } else {
      log_event(LogLevel::Info, LogCategory::Page, page);
      set_position_text(fmt::format("{} ({})", path_display_text(location), page));
      state.logged_page = std::move(page);
      state.logged_zoom = std::move(zoom_label);
    }
  }

  const std::string status_page = page_text(viewer.visible_page_range(), count);
  const std::string status_zoom = zoom_text(viewer);
  // Stored before any of the returns below, so a change that can't be shown now is dropped and
  // doesn't turn up as a late notice.
  const std::optional<std::string> previous_page = std::exchange(state.status_page, status_page);
  const std::optional<std::string> previous_zoom = std::exchange(state.status_zoom, status_zoom);
  // The first refresh has nothing to compare with and stays quiet.
  if (!previous_page) return;
  std::string notice;
  // When both changed, the page wins and the zoom change goes unannounced.
  if (*previous_page != status_page)
    notice = status_page;
  else if (previous_zoom != status_zoom)
    notice = status_zoom;
  else
    return;
  if (!settings.osd || !viewer.notice_idle()) return;
  viewer.set_notice(ellipsize_middle(notice, kNoticeChars), 1);
  if (!viewer.refresh_batch_open()) viewer.refresh_after_turn();
}

// An empty string means that no page has been logged yet, none that the lock wasn't obtained. The
// copy is made while the lock is held.
std::optional<std::string> try_position_text() {
  PositionText& p = position();
  const std::unique_lock lock(p.lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return p.text;
}

}  // namespace velk::app
