// The window title refresh: renders the user's title template against the
// viewer's state, sets the title, repaints the title bar and the status
// bar, logs book and page changes, keeps the position text for the panic
// log line and offers a changed page or zoom as a one-second notice while
// the viewer is idle with its bars hidden. Runs on the UI thread; only the
// position text is shared, behind its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"
#include "app/core/store/settings.h"
#include "app/core/store/title_format.h"

namespace velk::app {

// What the refresh keeps in the viewer's state between calls.
struct TitleRefreshState {
  std::string title;
  std::optional<std::string> logged_location;
  std::optional<std::string> logged_page;
  std::optional<std::string> logged_zoom;
  std::optional<std::string> status_page;
  std::optional<std::string> status_zoom;
};

// What the refresh reads and calls of the viewer. The viewer implements it;
// tests fake it.
class TitleViewer {
 public:
  virtual ~TitleViewer() = default;

  virtual std::span<const PageSource> pages() const = 0;  // empty when no book is open
  virtual const SettingsRecord& settings() const = 0;
  virtual ViewFit view_fit() const = 0;
  virtual uint8_t page_layout() const = 0;  // kLayoutWebtoon is the strip
  virtual uint64_t current_page() const = 0;
  virtual Orientation orientation() const = 0;
  // By page index; sizes as shown (swapped for a quarter turn). At least
  // those of the visible pages and the current one.
  virtual const std::unordered_map<size_t, PageSize>& known_page_sizes() const = 0;
  virtual const std::unordered_map<size_t, PageDetails>& known_page_details() const = 0;
  // The pages shown: the webtoon strip's visible ones, else the current spread.
  virtual Spread visible_page_range() const = 0;
  // The sizes of the current spread's pages; none when there is no layout.
  virtual std::optional<std::vector<PageSize>> spread_layout() const = 0;
  // The page area in pixels.
  virtual std::pair<uint32_t, uint32_t> view_size() const = 0;
  // Bars hidden, no overlay action pending, no lasting notice, no scroll,
  // drag or pointer held by the overlay.
  virtual bool notice_idle() const = 0;
  virtual bool refresh_batch_open() const = 0;

  virtual TitleRefreshState& title_state() = 0;
  virtual void set_window_title(std::string_view title) = 0;
  virtual void paint_title_bar() = 0;
  virtual void update_status_bar() = 0;
  // A notice of one line; kind 1 stays one second.
  virtual void set_notice(std::string line, uint8_t kind) = 0;
  virtual void refresh_after_turn() = 0;
};

void evaluate_title_format(TitleViewer& viewer);

// The latest "{location} ({page text})"; none while another thread holds
// its lock, so that the panic hook never waits.
std::optional<std::string> try_position_text();

}  // namespace velk::app
